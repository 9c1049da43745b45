-- The sample scenes, switched by the game manager: the green hills (gamedata/maps/sample, scene 1,
-- with four crates, its ambient brook and a role) and the sand dunes (gamedata/maps/sample2, scene
-- 2). Both are kept scenes: leaving one parks it, and coming back finds the same scene object,
-- loaded, with its objects cleared. The hills load first on the scene loading thread while the
-- frames run on; the frame polls the load state (1 shown, -1 failed). Then, counting frames from
-- the first showing:
--   150: the screen breaks into the pieces of the slide mesh (gamedata/models/slide.p3d), which fly
--        off over the dunes, loaded on this thread meanwhile;
--   300: the dual camera opens on the dunes: the game camera's view circling them above, the
--        special camera's from the other side, nearer, below, split by the seam of the mask
--        pictures (gamedata/scene/*.tga); the sample's windows step aside meanwhile;
--   450: it closes, and the slide breaks the dunes away to show the hills again;
-- and so on every 450 frames. The hills stand in water (the lake over their flat western third,
-- refracting, mirroring and rippling); the dunes come in under rain, which turns to snow at shown
-- frame 220 of the round. The GUI steps aside while the camera shows the lake and the crates
-- (shown frames 10 to 34 of each round), the sky (70 to 99), the rain (175 to 214) and the snow
-- (255 to 299), until the player uses the sample window. A fountain of sparks (particle effect 1)
-- stands beside the role; from shown frame 108 the role plays the emblem (effect 2: effect package
-- 2, a picture in the middle of the screen, for three seconds), shown with the GUI aside from 132;
-- it goes with the hills at frame 150 (the parked scene's effects stand still). The role (model 2
-- on bone set 1, a column that bends through its action) stands at the hills' centre, playing its
-- action again and again with the glow effect (effect 1) at its feet; a new one enters each time
-- the hills come back (leaving a scene frees a game object).
local E = D3D_Engine
local manager = CGameManager:GetGameManager()
local cameras = manager:GetCameraManager()
local DT = 1.0 / 30.0
local CENTRE = E._POINT3(64, 64, 0)

-- sun: the direction towards the sun of the map's weather (tools/scenegen).
local SCENES = {
    {id = 1, file = "gamedata/maps/sample/terrain.txt", name = "the hills", radius = 60, height = 36,
     sun = {1, 0.3, 0.45}},
    {id = 2, file = "gamedata/maps/sample2/terrain.txt", name = "the dunes", radius = 55, height = 26,
     sun = {-0.6, -0.8, 0.6}},
}
for _, s in ipairs(SCENES) do
    manager:AddLandScene(s.id)
end

-- A description from the manager, for CreateScene to take over.
local function Describe(s)
    local meta = manager:NewSMScene()
    meta.m_iID = s.id
    meta.m_strSceneFileName = s.file
    meta.m_iDefaultTime = 2 -- noon: the weather takes a quarter of it as its time, a fraction of the day
    meta.m_bIsShowTerrain = true
    meta.m_iBackgroundSound = -1
    local pos, target = meta.m_CameraPos, meta.m_CameraTarget
    pos.x, pos.y, pos.z = CENTRE.x + s.radius, CENTRE.y, s.height
    target.x, target.y, target.z = CENTRE.x, CENTRE.y, CENTRE.z
    return meta
end

-- The water's refraction, reflection and ripples, off on this platform unless asked for: on
-- before the hills load, so that their weather makes the pictures the lake draws with.
E.g_DeviceCaps:SetEnvironmentEffect(7, true) -- ripples 1, water 2, reflection 4

local current = SCENES[1]
local scene = manager:CreateScene(Describe(current), 0, CENTRE.x, CENTRE.y, 0, true)
if not scene then
    Log("scene.lua: the loading thread could not be started")
    return
end
Log("scene.lua: loading " .. current.name .. " on the loading thread")

local state, frames, shownFrames, angle = "loading", 0, 0, 0
local loadedOnce = {}
local hills = nil -- the hills' scene object, to see that it comes back the same

-- The sparks over the ground: the bundle's particle effect 1, once the resource loader has it.
local resources = CResouceManager:GetResouceManager()
local sparks = resources:GetEffectPool():Get(1, DataLoadType.CloneData, true)
local SPARKS = E._POINT3(CENTRE.x - 6, CENTRE.y - 6, 0) -- a fountain of them beside the role

-- The role: a game object whose role model the resource pools load while the scene loads.
local ROLE_MODEL, ROLE_BONES, ROLE_ACTION, GLOW, EMBLEM = 2, 1, 1, 1, 2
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

-- The role stands in the hills only.
local function RoleLogic()
    if not role or roleState == "new" or current.id ~= 1 then
        return
    end
    if roleState == "loading" then
        local ground = scene:GetTerrainPtr():GetHeight(CENTRE.x, CENTRE.y)
        role:SetPosition(E._POINT3(CENTRE.x, CENTRE.y, ground))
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
        -- The emblem (effect 2, a picture on the screen) from shown frame 108 of the round, until
        -- the hills are left.
        if shownFrames % 450 == 108 then
            local emblem = role:PlayEffect(EMBLEM, CGameObject.EffectTargets())
            Log("scene.lua: the emblem " .. (emblem >= 0 and "shows" or "did not show"))
        end
        if actionFrames % 60 == 0 then
            local played = role:PlayAction(ROLE_ACTION)
            local playing = role:GetRenderObj():GetAnimation():GetCurrentPlayingAction(CRoleAnimateInfo.Part_Up)
            Log("scene.lua: the role plays action " .. ROLE_ACTION .. (played and playing and
                (" (record " .. playing.ID .. ")") or " but nothing plays"))
        end
        actionFrames = actionFrames + 1
    end
end

-- A scene just shown: its ground streams in rings round the camera, up to 48 units away.
local function OnShown(how)
    scene:SetRenderSceneFlag(true)
    scene:GetTerrainPtr():SetRange(48, 0, 0)
    -- The new range streams in at the next move of the viewer's place; the place stays at the
    -- centre, so it is streamed here at once.
    scene:GetTerrainPtr():SetPosition(CENTRE.x, CENTRE.y, current.height, 0, nil, true)
    Log("scene.lua: scene " .. scene:GetMetaSceneID() .. " (" .. current.name .. ") " .. how)
    if current.id == 1 then
        -- The map's object tables place four crates (ids 100 to 103) round the centre.
        local crates = 0
        for id = 100, 103 do
            local at = scene:GetTerrainObjPositionByID(id, false)
            if at.x ~= 0 or at.y ~= 0 then
                crates = crates + 1
            end
        end
        Log("scene.lua: " .. crates .. " crates stand on the map")
        if loadedOnce[1] and role then
            -- Coming back cleared the scene: the role left it, and a game object leaving its scene
            -- is freed. A new one takes its place.
            role = objects:CreateGameObject(Int64(1001), Int64(0))
            roleState = "new"
        end
    end
    loadedOnce[current.id] = true
end

-- The dunes' weather: rain when they come in (time 0 of their weather), turning to snow (time 0.5)
-- over 30 frames from shown frame 220 of the round, snow until they leave.
local function DunesWeather(phase)
    local t = 0
    if phase >= 250 or phase < 150 then
        t = 1
    elseif phase >= 220 then
        t = (phase - 220) / 30
    end
    scene:SetWeatherTime(0.5 * t)
end

-- The screen breaks away (the last frame drawn, cut into the slide's pieces) and the other scene
-- comes in under it, loaded on this thread the first time.
local function SwitchScene()
    cameras:PlaySlide("slide", 10, 0.05, true, E._POINT3(0, 0, 12), 100, 9, 90, 360, 0)
    local before = scene
    current = current.id == 1 and SCENES[2] or SCENES[1]
    local wasLoaded = loadedOnce[current.id]
    scene = manager:CreateScene(Describe(current), 0, CENTRE.x, CENTRE.y, 0, false)
    if not scene then
        state = "failed"
        Log("scene.lua: " .. current.name .. " did not load")
        return
    end
    local how = "loaded on the main thread behind the slide"
    if wasLoaded then
        how = (current.id == 1 and scene == hills) and "came back, the same scene object, not loaded again" or
              "came back without loading"
    end
    OnShown(how)
    Log("scene.lua: the slide breaks " .. (before == hills and "the hills" or "the dunes") .. " away")
end

-- The dual camera: the game camera (id 2) is current while it is open.
local dual = false
local dualReady = false
local function OpenDual(open)
    if open then
        cameras:ChangeCamera(2)
        if not dualReady then
            cameras:InitDualCamera("gamedata/scene/dualseam.tga", 70, 70, 70)
            cameras:LoadDualCameraMask("gamedata/scene/dualmask1.tga", "gamedata/scene/dualmask2.tga", 16, 24)
            dualReady = true
        end
        cameras:OpenDualCamera(true, nil, nil, false)
        cameras:UpdateDualCameraViewRatio(2.0)
        dual = cameras:IsDualCamera()
        manager.m_bShowGUI = false
        if SampleShowGui then
            SampleShowGui(false)
        end
        Log("scene.lua: the dual camera " .. (dual and
            ("opens: side 1 " .. cameras:GetDCViewData(false, 3) .. "x" .. cameras:GetDCViewData(false, 4) ..
             ", side 2 " .. cameras:GetDCViewData(true, 3) .. "x" .. cameras:GetDCViewData(true, 4) ..
             " from row " .. cameras:GetDCViewData(true, 2)) or "did not open"))
    else
        cameras:OpenDualCamera(false, nil, nil, false)
        dual = false
        manager.m_bShowGUI = true
        if SampleShowGui then
            SampleShowGui(true)
        end
        Log("scene.lua: the dual camera closes")
    end
end

-- A camera of the given view size looking at `target` (the centre when nil), 70 degrees wide.
local function Aim(camera, eye, width, height, target)
    local fovV = 2 * math.deg(math.atan(math.tan(math.rad(35)) * height / width))
    E.BuildCamera(eye, target or CENTRE, 70, fovV, camera, 1, 600)
end

-- How far the camera has turned from the centre up to the sun: once a round, from shown frame 40
-- of it, it turns up over 30 frames, holds the sky, the sun and its flare ghosts for 30 (with the
-- GUI hidden) and comes back over 30 (frames 70 to 100 of `scripts/run` show the sky).
local skyHidesGui = false
local function SkyLook()
    local phase = shownFrames % 450
    local t = 0
    if phase >= 40 and phase < 70 then
        t = (phase - 40) / 30
    elseif phase >= 70 and phase < 100 then
        t = 1
    elseif phase >= 100 and phase < 130 then
        t = (130 - phase) / 30
    end
    return t * t * (3 - 2 * t)
end

-- How far the camera has flown out over the hills' lake (their flat western third), looking back
-- east over the water at the crates and the role: from shown frame 1 it flies over 9 frames, holds
-- for 25 and comes back over 5, just before the sky look.
local LAKE_EYE = E._POINT3(6, 58, 32)
local function LakeLook()
    local phase = shownFrames % 450
    local t = 0
    if phase >= 1 and phase < 10 then
        t = (phase - 1) / 9
    elseif phase >= 10 and phase < 35 then
        t = 1
    elseif phase >= 35 and phase < 40 then
        t = (40 - phase) / 5
    end
    return t * t * (3 - 2 * t)
end

local function Eye(radius, height, a)
    return E._POINT3(CENTRE.x + radius * math.cos(a), CENTRE.y + radius * math.sin(a), height)
end

local function UpdateCameras()
    angle = angle + 0.01
    local eye = Eye(current.radius, current.height, angle)
    local W, H = manager:GetWidth(), manager:GetHeight()
    if dual then
        -- Side 1 circles the scene; side 2 looks at it from the other side, nearer.
        Aim(cameras:GetCamera(), eye, cameras:GetDCViewData(false, 3), cameras:GetDCViewData(false, 4))
        Aim(cameras:GetGayCamera(false), Eye(current.radius * 0.5, current.height, angle + math.pi),
            cameras:GetDCViewData(true, 3), cameras:GetDCViewData(true, 4))
    else
        local t = SkyLook()
        local target = CENTRE
        local lake = current.id == 1 and LakeLook() or 0
        if lake > 0 then
            eye = E._POINT3(eye.x + lake * (LAKE_EYE.x - eye.x), eye.y + lake * (LAKE_EYE.y - eye.y),
                            eye.z + lake * (LAKE_EYE.z - eye.z))
        end
        if t > 0 then
            -- Below and to the right of the sun, so that the sun stands up to the left with its
            -- ghosts strung through the middle of the view, and the hills' rim at the bottom.
            local s = current.sun
            local az = math.atan2(s[2], s[1]) - 0.3
            local el = 0.4 * math.atan2(s[3], math.sqrt(s[1] * s[1] + s[2] * s[2]))
            local d = {math.cos(el) * math.cos(az), math.cos(el) * math.sin(az), math.sin(el)}
            target = E._POINT3(CENTRE.x + t * (eye.x + 100 * d[1] - CENTRE.x),
                               CENTRE.y + t * (eye.y + 100 * d[2] - CENTRE.y),
                               CENTRE.z + t * (eye.z + 100 * d[3] - CENTRE.z))
        end
        Aim(cameras:GetCamera(), eye, W, H, target)
        -- While the camera holds the sky the GUI steps aside, so that the sun's ghosts, strung
        -- through the middle of the view, can be seen; so it does over the hills' lake and
        -- crates, and over the dunes in the rain and in the snow.
        local phase = shownFrames % 450
        -- Once the player uses the sample window (gui.lua) it stays where it is.
        local holding = not SampleGuiInUse and
                            (t >= 1 or (current.id == 1 and phase >= 10 and phase < 35) or
                             (current.id == 1 and phase >= 132 and phase < 150) or (phase >= 175 and phase < 215) or
                             (phase >= 255 and phase < 300))
        if holding ~= skyHidesGui then
            skyHidesGui = holding
            manager.m_bShowGUI = not holding
            if SampleShowGui then
                SampleShowGui(not holding)
            end
        end
    end
    -- The viewer's place on the map, round which the ground streams and near which placed
    -- objects cast shadows: where a player would stand, at the centre by the role and the
    -- crates, while the camera circles it.
    scene:SetCameraPosition(E._POINT3(CENTRE.x, CENTRE.y, eye.z))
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
            hills = scene
            OnShown("loaded after " .. frames .. " frames")
        elseif loaded < 0 then
            state = "failed"
            Log("scene.lua: " .. current.name .. " did not load (state " .. loaded .. ")")
        end
    end
    if state == "shown" then
        shownFrames = shownFrames + 1
        local phase = shownFrames % 450
        if phase == 150 or phase == 0 then
            if dual then
                OpenDual(false)
            end
            SwitchScene()
        elseif phase == 300 then
            OpenDual(true)
        end
    end
    if state == "shown" then
        if current.id == 2 then
            DunesWeather(shownFrames % 450)
        end
        UpdateCameras()
        E.LoopTime(DT)
        RoleLogic()
        effects:Logic(DT)
        scene:Logic(DT)
        cameras:LogicSlide(DT)
        if sparks and sparks:GetCompleteFlag() then
            sparks:ShootPar(DT, E._POINT3(SPARKS.x, SPARKS.y, scene:GetTerrainPtr():GetHeight(SPARKS.x, SPARKS.y)),
                            E._POINT3(0, 0, 1))
            sparks:UpdatePar(DT)
        end
        if frames % 30 == 0 then
            local sounds = (current.id == 1 and scene:GetSceneSoundManager()) and " with its brook" or ""
            local pose = ""
            if current.id == 1 and roleState == "acting" then
                pose = ", the role's spine at animation frame " ..
                       role:GetRenderObj():GetAnimation():GetCurrentBoneFrame(2) ..
                       (role:HaveEffect(GLOW) and ", glowing" or ", its glow ended")
            end
            LOG.Log("scene.lua: frame " .. frames .. ", " .. current.name .. " drawn" ..
                    (dual and " by the dual camera" or "") .. sounds .. pose)
        end
    end
    return frame(eventType, eventId, stream)
end
manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "GameRunOnce")

local function DrawScene(camera)
    E.SetViewport(camera)
    E.Begin3D()
    if sparks and sparks:GetCompleteFlag() then
        sparks:Render(DT)
    end
    -- The scene's pass darkens by the placed objects' and the role's shadows.
    scene:Render3D()
    E.End3D()
end

-- Drawn by the sample's frame (engineview.lua) before its 2D pass.
function SampleRender3D()
    if state ~= "shown" then
        return
    end
    if dual then
        cameras:ChangeDualCameraRenderTarget(1)
        DrawScene(cameras:GetCamera())
        cameras:ChangeDualCameraRenderTarget(2)
        DrawScene(cameras:GetGayCamera(false))
        cameras:ChangeDualCameraRenderTarget(0)
        E.SetViewport(cameras:GetCamera())
        cameras:DualCameraBlt()
    else
        DrawScene(cameras:GetCamera())
    end
    -- The slide's pieces, over whichever scene is drawn.
    cameras:Render()
end
