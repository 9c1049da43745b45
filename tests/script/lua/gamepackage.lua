-- The game package's game manager, message stream, input manager, script thread and log entries.

-- Event types and ids sit in the class table CGameManager.
local events = {
  System = 0, Scene = 1, Script = 2,
  GameStart = 0, GameRunOnce = 1, OnRecvJson = 2, OnNetworkClose = 3, OnPlatformInit = 4,
  OnLoginResult = 5, OnLeavePlatform = 7, OnGameContinue = 8, OnLocation = 9, OnMemory = 10,
  OnUpdatePatchProcess = 11, OnGameUpdate = 12, OnLogout = 13,
  LandInit = 0, OnEnterScene = 1, OnLeaveScene = 2, CameraInit = 3, WarActionEnd = 4,
  CompleteShow = 5, OnAnimLoaded = 6, WarPreEnd = 7, GayCameraInit = 8, SwapCamera = 9,
  WAEEnterActEnd = 10,
}
for name, value in pairs(events) do
  eq(rawget(CGameManager, name), value, "CGameManager." .. name)
end
eq(rawget(CGameManager, "new"), nil, "no constructor")
eq(type(HelperFunction1), "table", "module HelperFunction1")
eq(type(LOG), "table", "module LOG")
eq(type(MouseInfoStruct), "table", "class MouseInfoStruct")
eq(rawget(MouseInfoStruct, "new"), nil, "MouseInfoStruct has no constructor")

-- The singleton.
local gm = CGameManager:GetGameManager()
eq(tolua.type(gm), "CGameManager", "GetGameManager")
check(rawequal(gm, CGameManager:GetGameManager()), "the same object twice")
fails(function() CGameManager:GetGameManager(1) end, argerror("GetGameManager", 2, "number", "[no object]"))
fails(function() CGameManager.GetGameManager(gm) end, argerror("GetGameManager", 1, "CGameManager", "CGameManager"))

-- Method checks and messages; entries whose helper stands in for the native method name it.
fails(function() CGameManager.Logic(nil) end, "invalid 'self' in function 'Logic'")
fails(function() CGameManager.SetCanNotExecuteLua(nil, true) end, "invalid 'self' in function 'SetCanNotExecuteLua'")
fails(function() CGameManager.UpdateAudio(nil) end, "invalid 'self' in function 'UpdateAudio'")
-- Entries bound through a helper of another name, in both packages, name the function they stand
-- for (the input's Acquire helper serves Unacquire too).
local P = D3D_Engine._POINT3
for _, row in ipairs({
  {D3D_Engine.CInput.Unacquire, {}, "Unacquire"},
  {D3D_Engine.CInput.GetKeyState, {1}, "GetKeyState"},
  {D3D_Engine.CTerrain.GetVertexNum, {17, 0}, "GetVertexNum"},
  {CEffectManager.GetEffect, {1}, "GetEffect"},
  {CLandSceneCamera.GetUnMidOffset, {P(), P(), 0, 0}, "GetUnMidOffset"},
}) do
  fails(function() row[1](nil, unpack(row[2])) end, "invalid 'self' in function '" .. row[3] .. "'")
end
fails(function() gm.Render(5) end, argerror("Render", 1, "number", "CGameManager"))
fails(function() gm:FingerBegin(1) end, argerror("FingerBegin", 3, "[no object]", "number"))
fails(function() gm:RegistProcess("a", 1, "f") end, argerror("RegistProcess", 2, "string", "number"))
fails(function() gm:RegistProcess(0, 1, {}) end, argerror("RegistProcess", 4, "table", "string"))
fails(function() gm:SetCanNotExecuteLua(1) end, argerror("SetCanNotExecuteLua", 2, "number", "boolean"))
fails(function() gm:CreateDevice({}, 1, 1, nil) end, argerror("CreateDevice", 2, "table", "userdata"))

-- Results and fields.
eq(gm:RegistProcess(CGameManager.Script, 77, "OnSeventySeven"), true, "RegistProcess")
eq(gm:RegistProcess(CGameManager.Script, 78, nil), false, "RegistProcess without a name")
eq(gm:GetTimeControler(), gm.m_iTimeControler, "GetTimeControler is m_iTimeControler")
gm.m_iTimeControler = 1e10
eq(gm:GetTimeControler(), 2147483647, "int field saturates")
gm.m_iTimeControler = -1
eq(gm:GetOrientation(), 1, "orientation")
eq(gm:IsSceneCompleteShow(), false, "scene not shown after construction")
gm:SetSceneCompleteShow(true)
eq(gm:IsSceneCompleteShow(), true, "SetSceneCompleteShow")
gm:SetSceneCompleteShow(false)
gm.m_strLanguage = "de"
eq(gm.m_strLanguage, "de", "m_strLanguage")
gm.m_strLanguage = nil
eq(gm.m_strLanguage, "", "nil language is empty")
gm.m_fDeltaRenderTime = 0.1
eq(gm.m_fDeltaRenderTime, single(0.1), "float field")
gm.m_fLastRenderTime = 0.1
eq(gm.m_fLastRenderTime, 0.1, "double field")
gm.m_bShowGUI = false
eq(gm.m_bShowGUI, false, "bool field")
fails(function() gm.m_bShowGUI = 1 end, "invalid type in variable assignment.\n     value is 'number'; 'boolean' expected.\n")
eq(gm:GetSceneManager(), nil, "no scene")
eq(gm.m_pSceneManager, nil, "no scene field")
eq(tolua.type(gm.m_pLuaManager), "CLuaManager", "script host field")
eq(tolua.type(gm:GetCameraManager()), "CCameraManager", "camera manager")
check(rawequal(gm:GetCameraManager(), gm.m_pCameraManager), "camera manager field")
-- The manager's cameras and a pair's are parts of their holders: Release refuses them and they live on.
local cameras = gm:GetCameraManager()
local point = D3D_Engine._POINT3()
for _, camera in ipairs({cameras:GetCamera(), cameras:GetGayCamera(false), cameras:GetGayCamera(true),
                         cameras:UpdateAndGetDriveCamera(false, point, point), cameras:SwapDualCameraSide().camera}) do
  fails(function() camera:Release() end,
        "Release would delete a camera that is part of its holder (its holder frees it)")
  camera.FOV_H = 1
end
eq(gm:GetAudioSystem(), nil, "no audio system before InitAudioSystem")
eq(gm:GetWidth(), 0, "width before CreateDevice")
eq(gm:GetMainWin(), 0, "no view")
eq(type(gm:GetGlobalTime()), "number", "GetGlobalTime")
gm:UpdateAudio()  -- nothing to update

-- Global helpers, Translate and HelperFunction1.
eq(IsSysMultiThread(), true, "IsSysMultiThread")
check(GetUseMemory() > 0, "GetUseMemory")
eq(type(exit), "function", "exit")
fails(function() exit("x") end, argerror("exit", 1, "string", "number"))
local centre = HelperFunction1.GetRenderCenterFlag(1)
eq(tolua.type(centre) .. " " .. centre.x .. "," .. centre.y, "D3D_Engine::_POINT2_INT 0,0", "GetRenderCenterFlag")
eq(tolua.type(Translate), "D3D_Engine::_POINT2", "Translate")
check(rawequal(Translate, Translate), "Translate is the global point itself")
Translate = Translate
fails(function() Translate = 5 end, "invalid type in variable assignment.\n     value is 'number'; 'D3D_Engine::_POINT2' expected.\n")
plainGlobal = 3
eq(plainGlobal, 3, "other globals stay plain")

-- The input manager.
local input = gm.m_pInputManager
eq(tolua.type(input), "CInputManager", "m_pInputManager")
input:InitInputManager(0, 0)
eq(input:GetFingerNum(), 2, "at least two finger slots")
input:InitInputManager(0, 1)
eq(input:GetFingerNum(), 2, "one slot asked")
input:InitInputManager(0)
eq(input:GetFingerNum(), 2, "default slot count")
input:InitInputManager(0, 3)
eq(input:GetFingerNum(), 3, "three slots")
fails(function() input:InitInputManager() end, argerror("InitInputManager", 2, "[no object]", "number"))
eq(input:IsPtInRect(nil), 0, "IsPtInRect")
eq(input:IsPtInRect(nil, 4), 0, "IsPtInRect with a state")
eq(input:IsFingerState(0), 0, "IsFingerState")
eq(input:IsFingerState(1, 2), 0, "IsFingerState with a state")
for _, slot in ipairs({-1, 0, 3, 1e10}) do
  local p = input:GetFingerPt(slot)
  eq(tolua.type(p), "POINT", "GetFingerPt type")
  local x, y = PointXY(p)
  eq(x, -1, "no finger x " .. slot)
  eq(y, -1, "no finger y " .. slot)
end
fails(function() CInputManager.GetFingerPt(nil, 0) end, "invalid 'self' in function 'GetFingerPt'")
input:Logic()
input:Clear()
-- The same native object under the engine's input type (a class of its own to the library).
local engineInput = input:GetInput()
eq(tolua.type(engineInput), "D3D_Engine::CInput", "seen as the engine input")
check(SameObject(engineInput, input), "GetInput is the input manager itself")
eq(tolua.type(input), "CInputManager", "the input manager keeps its type")
input:ReleaseInputManager()

-- The script thread: constructors, collector and the thread body without a started handler.
local worker = CGameThreadManager:new_local()
eq(tolua.type(worker), "CGameThreadManager", "new_local")
eq(worker:svc(), 0, "svc without a handler")
worker:stop()
fails(function() worker:start(1, 2, 3) end, argerror("start", 5, "[no object]", "string"))
local worker2 = CGameThreadManager:new()
worker2:delete()
eq(type(CGameThreadManager()), "userdata", ".call")

-- The log: two lines in call order; a nil text is an empty line.
LOG.Log("first line")
LOG.Log("second line")
LOG.Log(nil)
fails(function() LOG.Log({}) end, argerror("Log", 1, "table", "string"))
