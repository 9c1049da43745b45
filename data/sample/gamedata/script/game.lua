-- The main script of the sample bundle. It shows the main road of the client: the game manager
-- runs this file once the device exists, then raises the frame event (System, GameRunOnce) every
-- frame, and the handler below counts the frames and writes every 30th into "lua_log.txt".

Log("game.lua: started (" .. _VERSION .. ", md5 of 'tank' = " .. T_MD5UTF8("tank") .. ")")

local frames = 0

-- The frame handler: a global function, so that it can be registered by name.
function GameRunOnce(eventType, eventId, stream)
    frames = frames + 1
    if frames % 30 == 0 then
        Log("GameRunOnce: frame " .. frames)
    end
    return true
end

-- With the game script package the script registers its handler itself, and drives the frame
-- through the game manager; without it, the client registers "GameRunOnce" and draws the frame.
if CGameManager and CGameManager.GetGameManager then
    local manager = CGameManager:GetGameManager(1)
    manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "GameRunOnce")
end

Log("game.lua: frame handler ready")
