-- The scene entries: the classes, a description, a scene loaded on the calling thread and on a
-- loading thread from the generated map "gamedata/maps/sample", its states and flags, heights,
-- picks, music switch, release and the scene host's giving up of scenes.
local E = D3D_Engine
for _, name in ipairs({"IScene", "CSimpleMetaScene", "CSceneManager", "CSceneSoundEffect", "CSceneSoundManager"}) do
  eq(type(_G[name]), "table", name)
end
eq(rawget(CSceneManager, "new"), nil, "scenes are made by their owner")
eq(rawget(CSceneSoundEffect, "new"), nil, "scene sounds are made by their scene")

local meta = CSimpleMetaScene:new()
eq(meta.m_iID, -1, "new description id")
eq(meta.m_bIsShowTerrain, true, "terrain shown by default")
meta.m_iID = 4
meta.m_strSceneFileName = "gamedata/maps/sample/terrain.txt"
meta.m_iDefaultTime = 40
meta.m_iBackgroundSound = 77
meta.m_CameraPos.x = 3
eq(meta.m_CameraPos.x, 3, "camera position in place")
-- The camera points are data-table cells of three floats, assigned whole from a cell.
eq(tolua.type(meta.m_CameraPos), "Array3<float,float,float>", "camera position type")
meta.m_CameraTarget = meta.m_CameraPos
eq(meta.m_CameraTarget.x, 3, "camera target copied from a cell")

-- Loaded on the calling thread.
local scene = NewSceneManager()
eq(tolua.type(scene), "CSceneManager", "scene type")
eq(scene:GetInitComplete(), 0, "not loaded")
-- The height's point and the load position are class-less Vector3 points, as the segments' ends:
-- a script re-types the points it made.
local function V(x, y, z) return tolua.cast(E._POINT3(x, y, z), "Vector3") end
eq(scene:GetHeight(V(1, 2, 3)), 0, "no height before the load")
fails(function() scene:GetHeight(E._POINT3(1, 2, 3)) end,
      argerror("GetHeight", 2, "D3D_Engine::_POINT3", "const Vector3"))
fails(function() scene:SetLoadPosition(E._POINT3(64, 64, 0)) end,
      argerror("SetLoadPosition", 2, "D3D_Engine::_POINT3", "Vector3"))
scene:SetSceneID(meta, 2)
scene:SetLoadPosition(V(64, 64, 0))
eq(scene:GetMetaSceneID(), 4, "GetMetaSceneID")
eq(scene:InitializeImpl(), true, "InitializeImpl")
eq(scene:GetInitComplete(), 1, "loaded")
eq(scene:GetRenderSceneFlag(), false, "hidden after the load")
eq(scene:GetOnlyRenderFlag(), true, "only-render after the load")
eq(tolua.type(scene:GetTerrainPtr()), "D3D_Engine::CTerrain", "terrain")
eq(tolua.type(scene:GetSceneSoundManager()), "CSceneSoundManager", "sound manager")
local ground = scene:GetTerrainPtr():GetHeight(64, 64)
eq(scene:GetHeight(V(64, 64, 500)), ground, "height from the map")
scene:SetRenderSceneFlag(true)
eq(scene:GetRenderSceneFlag(), true, "shown")
scene:Logic(0.1)
scene:SetCameraPosition(E._POINT3(60, 60, 20))
scene:SetWeatherTime(12)
eq(scene:CheckAndStartGameIntroduce(), false, "no introductions")
eq(scene:GetCurIntroduce(), nil, "no introduction")

-- No objects: the pick finds nothing and writes the segment back; the map is empty. The segments
-- are tables of class-less Vector3 points and the mouse position a class-less D3D_Engine::POINT3:
-- a script re-types the points it made.
eq(scene.m_Objects:size(), 0, "no objects")
local ends = {E._POINT3(0, 0, 10), E._POINT3(128, 128, -10)}
local segment = {tolua.cast(ends[1], "Vector3"), tolua.cast(ends[2], "Vector3")}
local object, distance = scene:PickSceneObject(segment, 0, 1, nil, Int64(0))
eq(object, nil, "nothing picked")
check(distance > 3.39e38 and distance < 3.41e38, "distance of no hit")
eq(tolua.type(segment[2]), "Vector3", "segment end written back")
check(segment[2] ~= ends[2], "a new point written back")
eq(tolua.cast(segment[2], "D3D_Engine::_POINT3").y, 128, "segment end kept")
eq(scene:Pick(segment, 0, nil), false, "Pick")
local mouse = tolua.cast(E._POINT3(1, 2, 3), "D3D_Engine::POINT3")
eq(scene:GetMousePosOnTerrain(mouse), false, "GetMousePosOnTerrain")
eq(tolua.cast(mouse, "D3D_Engine::_POINT3").z, 3, "the mouse point untouched")
eq(scene:GetMousePosOnTerrain(nil), false, "GetMousePosOnTerrain without a point")
local arrayerror = "error in function '%s'.\n     argument #2 is array of 'table'; array of 'Vector3' expected.\n"
fails(function() scene:PickSceneObject(ends, 0, 1, nil, Int64(0)) end, string.format(arrayerror, "PickSceneObject"))
fails(function() scene:Pick(ends, 0, nil) end, string.format(arrayerror, "Pick"))
fails(function() scene:GetMousePosOnTerrain(E._POINT3()) end,
      argerror("GetMousePosOnTerrain", 2, "D3D_Engine::_POINT3", "D3D_Engine::POINT3"))
eq(scene:GetSceneObject(Int64(1)), nil, "GetSceneObject")
eq(scene:GetSceneEnterObject(Int64(1)), nil, "GetSceneEnterObject")
scene:RequestLeaveScene(Int64(1))
scene:CancelLeaveScene(Int64(1))
scene:LogicEnterLeave(0)
scene:ClearAllObjects()

-- The music: with no such sound in the pool nothing is chosen.
eq(scene:SetBackgroundMusic(), false, "no music 77")
eq(scene:GetBackgroundMusic(), nil, "no music held")
scene:StopBackgroundMusic()

-- Drawing on a scene without a started engine: the mask of the description comes back.
meta.m_bIsShowTerrain = false
eq(scene:RenderTerrain(), 4294967294, "mask without the terrain bit")
meta.m_bIsShowTerrain = true

-- Scene services on a map without placed objects: neutral answers, the light's position kept.
eq(tolua.type(scene:PickInTerrainObj(0, 0, 1, 2)), "CSceneManager::TObjPickResult", "TObjPickResult")
eq(scene:PickInTerrainObj(10, 10, 5, 4).iID, -1, "an empty id range picks nothing")
eq(scene:GetTerrainObjPositionByID(7, false).x, 0, "no object 7")
eq(scene:GetTerrainObjDirectionByID(7, false).z, 0, "no direction of 7")
-- Not from an introduction unless asked.
eq(scene:GetTerrainObjPositionByID(7).y, 0, "no object 7, the flag left out")
eq(scene:GetTerrainObjDirectionByID(7).x, 0, "no direction of 7, the flag left out")
scene:SetTerrainObjVisible(7, false)
scene:SetTerrainObjRectState(7, 2)
eq(scene:GetTerrainObjRectState(7), 0, "no state for an id no object has")
scene:ClearTerrainObjRectStates()
scene:RenderTerrainObjRects()
scene:DrawTexToRect(E._POINT4(60, 60, 62, 62), nil, 0, 4294967295, 1, true, ground, 0.06)
scene:RenderAllTexRect()
scene:LoadDriveDynAnimate(1, 2)
scene:SetDriveDynFrame(2)
eq(scene:GetDriveDynPosition(3).y, 0, "no drive-dyn anchor")
eq(scene:GetDriveDynDirection(2).z, 0, "no drive-dyn direction")
eq(scene:CheckFakeLoadModels(), false, "nothing fake-loaded")
scene:FakeLoadSpecialModel(12345)
scene:ReleaseFakeLoadModels()
CSceneManager:FakeLoadSpecialEffect(12345)
eq(CSceneManager:GetFakeLoadEffect(12345), nil, "no such effect")
local light = scene:SetLightPosition(1, 2, 3)
eq(scene:SetLightPosition(light.x, light.y, light.z).z, 3, "the previous light position")
eq(scene:SetLightPosition(E._POINT3(7, 8, 9)).y, light.y, "the previous light position, given a point")
eq(scene:SetLightPosition(light).z, 9, "the light's place as a point")

eq(scene:Reset(5), true, "Reset")
-- What the scene freed or frees goes dead in the script: the terrain and its parts with the
-- release, the scene's own parts with Free.
local terrain = scene:GetTerrainPtr()
local objects = terrain:GetObjectManager()
scene:Release(true)
eq(scene:GetInitComplete(), 0, "released")
eq(scene:GetTerrainPtr(), nil, "terrain released")
fails(function() return terrain:GetHeight(64, 64) end,
      "error in function 'GetHeight'.\n     argument #1 is a deleted 'D3D_Engine::CTerrain' object.\n")
local ok, message = pcall(function() return objects:GetVisibleItem() end)
check(not ok and string.find(message, "is a deleted", 1, true), "the terrain's object manager is dead: " .. tostring(message))
scene:Free()
fails(function() scene:GetInitComplete() end,
      "error in function 'GetInitComplete'.\n     argument #1 is a deleted 'CSceneManager' object.\n")

-- Loaded on a loading thread while the script goes on, then given up.
local threaded = NewSceneManager()
threaded:SetSceneID(meta, 0)
threaded:SetLoadPosition(V(64, 64, 0))
eq(threaded:Initialize(nil), true, "Initialize starts the thread")
local started = os.clock()
while threaded:GetInitComplete() == 0 and os.clock() - started < 60 do
  ReapSceneLoads()
end
eq(threaded:GetInitComplete(), 1, "loaded on the thread")
threaded:Free()

-- A load that fails, and one given up while it loads.
local missing = CSimpleMetaScene:new()
missing.m_iID = 5
missing.m_strSceneFileName = "gamedata/maps/nowhere/terrain.txt"
local failing = NewSceneManager()
failing:SetSceneID(missing, 0)
failing:Initialize(nil)
started = os.clock()
while failing:GetInitComplete() == 0 and os.clock() - started < 60 do
  ReapSceneLoads()
end
eq(failing:GetInitComplete(), -1, "failed")
eq(failing:GetTerrainPtr(), nil, "no terrain after a failed load")
failing:Free()
local abandoned = NewSceneManager()
abandoned:SetSceneID(meta, 0)
abandoned:Initialize(nil)
abandoned:Free()
ReapSceneLoads()
missing:delete()
meta:delete()
