-- What the packages register: modules, classes and constants.
eq(type(D3D_Engine), "table", "engine table")
-- The class D3D_Engine (the engine globals) and the module D3D_Engine are one table.
eq(tolua.type(D3D_Engine), "class D3D_Engine", "module D3D_Engine is the class table")
eq(type(tolua), "table", "tolua module")
eq(type(tolua.cast), "function", "tolua.cast")

local codes = {
  PDLWM_STARTDOWNLOAD = 37888, PDLWM_DOWNLOADING = 37889, PDLWM_ENDDOWNLOAD = 37890,
  PDLWM_STOPDOWNLOAD = 37891, PDLWM_FAILEDDOWNLOAD = 37892,
  PWM_READYFORBEGIN = 29696, PWM_READYFORDOWNLOAD = 29697, PWM_READYFORUPDATE = 29698, PWM_READYFORRUN = 29699,
  PUWM_STARTUPDATE = 33792, PUWM_UPDATING = 33793, PUWM_ENDUPDATE = 33794, PUWM_STOPUPDATE = 33795,
  PUWM_CHECKUPDATE = 33796, PUWM_VERSIONUPDATED = 25600, PUWM_NEWESTVERSION = 25601,
  PUWM_PATCHSUCCESS = 25602, PUWM_PATCHFINISH = 25603, PUWM_PATCHFAILED = 25604,
  PUWM_DOWNLOADVERFILEFAILED = 25605, PUWM_OPENVERFILEFAILED = 25606, PUWM_CHECKVERSIONFAILED = 25607,
  PUWM_CHECKSIGNFILEFAILED = 25608,
  EAudio_Music = 0, EAudio_SoundEffect = 1, EAudio_NpcVoice = 2,
  ObjEffect_Base = 2, ObjEffect_Mounts = 16,
}
for name, value in pairs(codes) do
  eq(rawget(_G, name), value, name)
end
eq(type(DataLoadType), "table", "module DataLoadType")
eq(DataLoadType.PreLoadData, 1, "PreLoadData")
eq(DataLoadType.CloneData, 2, "CloneData")
eq(DataLoadType.ShareData, 3, "ShareData")

-- Constants are plain numbers in their tables; the probe package's module and enumeration.
eq(probe.PROBE_LIMIT, 42, "module constant")
eq(PROBE_LIMIT, 42, "global constant")
eq(ProbeBlue, 7, "enumeration constant")
eq(type(std), "table", "module std")
eq(type(std.vector_ProbeValue_), "table", "template class in module std")
eq(type(MapIterator_int_ProbeValue__), "table", "template class name")
