-- The main script of the sample bundle. It shows the main road of the client: the game manager
-- runs this file once the device exists, then raises the frame event (System, GameRunOnce) every
-- frame; the handler registered below runs the frame through the game package (input, logic,
-- sound, drawing) and writes every 30th frame into "lua_log.txt".

Log("game.lua: started (" .. _VERSION .. ", md5 of 'tank' = " .. T_MD5UTF8("tank") .. ")")

local manager = CGameManager:GetGameManager()
local input = manager.m_pInputManager

-- What the frame needs: the input state (two fingers) and the sound system.
manager:InitInPut()
manager:InitAudioSystem()

-- The sample data tables, read and logged once.
dofile("gamedata/script/datatables.lua")
dofile("gamedata/script/engineview.lua")

local frames = 0

-- The frame handler: a global function, so that it can be registered by name.
function GameRunOnce(eventType, eventId, stream)
    frames = frames + 1
    input:Logic()
    manager:Logic()
    manager:UpdateAudio()
    manager:Render()
    manager:Clear()
    if frames % 30 == 0 then
        LOG.Log("GameRunOnce: frame " .. frames .. ", " .. manager:GetWidth() .. "x" .. manager:GetHeight())
    end
    return true
end

manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "GameRunOnce")
dofile("gamedata/script/resources.lua")
dofile("gamedata/script/scene.lua")
dofile("gamedata/script/network.lua")
dofile("gamedata/script/platform.lua")
dofile("gamedata/script/patching.lua")

dofile("gamedata/script/gui.lua")
dofile("gamedata/script/richtext.lua")

Log("game.lua: frame handler ready")
