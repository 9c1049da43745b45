-- The sample scene: a generated map (gamedata/maps/sample) loaded on the scene loading thread
-- while the frames run on, then shown with its ambient sound (a brook at the map's centre playing
-- the bundle's sound 1) and a particle effect over the ground. The frame polls the load state:
-- 1 shows the scene, -1 reports the failure. The camera circles slowly over the map. A game object
-- stands on the ground at the centre: the generated role (model 2 on bone set 1, a column that
-- bends through its action's enter, main and leave phases), entering the scene once it is shown,
-- playing its action again and again, with the glow effect (effect 1) at its feet.
local E = D3D_Engine
local manager = CGameManager:GetGameManager()

local meta = CSimpleMetaScene:new()
meta.m_iID = 1
meta.m_strSceneFileName = "gamedata/maps/sample/terrain.txt"
meta.m_iDefaultTime = 48 -- noon, in quarter hours
meta.m_bIsShowTerrain = true
meta.m_iBackgroundSound = -1

local scene = NewSceneManager()
scene:SetLoadPosition(E._POINT3(64, 64, 0))
scene:SetSceneID(meta, 0)
if not scene:Initialize(nil) then
    Log("scene.lua: the loading thread could not be started")
    return
end
Log("scene.lua: loading the sample scene on the loading thread")

local camera = E.CAMERA:CreateNew()
local state, frames, angle = "loading", 0, 0
local centre = E._POINT3(64, 64, 0)

-- The sparks over the ground: the bundle's particle effect 1, once the resource loader has it.
local resources = CResouceManager:GetResouceManager()
local sparks = resources:GetEffectPool():Get(1, DataLoadType.CloneData, true)

-- The role: a game object whose role model the resource pools load while the scene loads.
local ROLE_MODEL, ROLE_BONES, ROLE_ACTION, GLOW = 2, 1, 1, 1
local objects = CObjectManager:GetObjectManager()
local effects = CEffectManager:GetEffectManager()
local role, roleState, actionFrames
if objects:Initialize() and effects:Initialize() then
    resources:GetAnimatePool():SetRootBoneName("bip01")
    role = objects:CreateGameObject(Int64(1001), Int64(0))
    roleState = "new"
else
    Log("scene.lua: the object or effect manager could not start")
end

-- The role's model set is asked for on the first frame, once the game's clock exists: the role's
-- animation runs on it.
local function LoadRole()
    local clock = role:GetSystemTimeControler()
    if clock < 0 then
        return
    end
    local parts = CRenderableObj.ModelInfoList()
    local body = CRenderableObj.ModelInfo()
    body.iModelID = ROLE_MODEL
    parts:Add(body)
    if role:GetRenderObj():SetModels(ROLE_BONES, clock, parts, nil) then
        roleState = "loading"
    else
        Log("scene.lua: the role's model set was refused")
        objects:DeleteObject(role)
        role = nil
    end
end

local function RoleLogic()
    if not role or roleState == "new" then
        return
    end
    if roleState == "loading" then
        local ground = scene:GetTerrainPtr():GetHeight(64, 64)
        role:SetPosition(E._POINT3(64, 64, ground))
        role:SetScale(3)
        scene:RequestEnterScene(role)
        roleState = "entering"
    elseif roleState == "entering" and role:IsSceneEntered() and role:GetRenderObj():IsComplete() then
        roleState = "acting"
        actionFrames = 0
        local glow = role:PlayEffect(GLOW, CGameObject.EffectTargets())
        Log("scene.lua: the role entered the scene; glow effect " ..
            (glow >= 0 and ("playing as instance " .. glow) or "did not start"))
    end
    if roleState == "acting" then
        if actionFrames % 60 == 0 then
            local played = role:PlayAction(ROLE_ACTION)
            local playing = role:GetRenderObj():GetAnimation():GetCurrentPlayingAction(CRoleAnimateInfo.Part_Up)
            Log("scene.lua: the role plays action " .. ROLE_ACTION .. (played and playing and
                (" (record " .. playing.ID .. ")") or " but nothing plays"))
        end
        actionFrames = actionFrames + 1
    end
    effects:Logic(1.0 / 30.0)
end

local frame = GameRunOnce
function GameRunOnce(eventType, eventId, stream)
    frames = frames + 1
    ReapSceneLoads()
    if role and roleState == "new" then
        LoadRole()
    end
    if state == "loading" then
        local loaded = scene:GetInitComplete()
        if loaded == 1 then
            state = "shown"
            scene:OnInitComplete()
            scene:SetRenderSceneFlag(true)
            -- The ground streams in rings round the camera, up to 48 units away.
            scene:GetTerrainPtr():SetRange(48, 0, 0)
            Log("scene.lua: scene " .. scene:GetMetaSceneID() .. " loaded after " .. frames .. " frames, " ..
                "ground at the centre " .. string.format("%.2f", scene:GetTerrainPtr():GetHeight(64, 64)))
            -- The map's object tables place four crates (ids 100 to 103) round the centre.
            local crates = 0
            for id = 100, 103 do
                local at = scene:GetTerrainObjPositionByID(id, false)
                if at.x ~= 0 or at.y ~= 0 then
                    crates = crates + 1
                end
            end
            Log("scene.lua: " .. crates .. " crates stand on the map")
        elseif loaded < 0 then
            state = "failed"
            Log("scene.lua: the sample scene did not load (state " .. loaded .. ")")
        end
    end
    if state == "shown" then
        angle = angle + 0.01
        local eye = E._POINT3(64 + 40 * math.cos(angle), 64 + 40 * math.sin(angle), 70)
        E.BuildCamera(eye, centre, 70, 50, camera, 1, 600)
        scene:SetCameraPosition(eye)
        E.LoopTime(1.0 / 30.0)
        RoleLogic()
        scene:Logic(1.0 / 30.0)
        if sparks and sparks:GetCompleteFlag() then
            sparks:ShootPar(1.0 / 30.0, E._POINT3(64, 64, scene:GetTerrainPtr():GetHeight(64, 64) + 2), E._POINT3(0, 0, 1))
            sparks:UpdatePar(1.0 / 30.0)
        end
        if frames % 30 == 0 then
            local sounds = scene:GetSceneSoundManager() and "with its ambient sound" or ""
            local pose = ""
            if roleState == "acting" then
                pose = ", the role's spine at animation frame " ..
                       role:GetRenderObj():GetAnimation():GetCurrentBoneFrame(2) ..
                       (role:HaveEffect(GLOW) and ", glowing" or ", its glow ended")
            end
            LOG.Log("scene.lua: frame " .. frames .. " drawn " .. sounds .. pose)
        end
    end
    return frame(eventType, eventId, stream)
end
manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "GameRunOnce")

-- Drawn by the sample's frame (engineview.lua) before its 2D pass.
function SampleRender3D()
    if state ~= "shown" then
        return
    end
    E.SetViewport(camera)
    E.Begin3D()
    if sparks and sparks:GetCompleteFlag() then
        sparks:Render(1.0 / 30.0)
    end
    scene:Render3D()
    E.End3D()
end
