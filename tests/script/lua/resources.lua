-- The resource entries: the manager and its pools, a sound fetched asynchronously, completed by
-- the loading thread, played on completion and given back; prototypes shared, pool settings, the
-- lists of resources loaded in advance and the argument checks.
for _, name in ipairs({"CBasePool", "CAnimatePool", "CAudioPool", "CEffectPool", "CMaterialPool", "CModelPool",
                       "CBaseResouce", "CAudioInfo", "CEffectInfo", "CMaterialInfo", "CResouceManager",
                       "CMetaResouceDataManager"}) do
  eq(type(_G[name]), "table", name)
  eq(rawget(_G[name], "new"), nil, name .. " has no constructor")
end
-- A sound's and a material's engine objects are opaque values, with no class tables.
eq(rawget(_G, "Music"), nil, "no Music module")
eq(rawget(D3D_Engine, "MATERIAL"), nil, "no MATERIAL class")
eq(DataLoadType.PreLoadData, 1, "PreLoadData")
eq(DataLoadType.ShareData, 3, "ShareData")
eq(EAudio_NpcVoice, 2, "EAudio_NpcVoice")

eq(CMetaResouceDataManager:GetManager():Initialize(0), true, "catalogues")
local rm = CResouceManager:GetResouceManager()
check(rawequal(rm, CResouceManager:GetResouceManager()), "one manager")
eq(rm:Initialize(), true, "Initialize")
local audio = rm:GetAudioPool()
eq(tolua.type(audio), "CAudioPool", "pool type")
eq(audio:Get(99, DataLoadType.CloneData), nil, "no such id")

-- Asynchronous: the sound comes back at once and completes in a later frame.
local sound = audio:Get(2, DataLoadType.CloneData, true)
eq(tolua.type(sound), "CAudioInfo", "resource type")
eq(sound:GetCompleteFlag(), false, "queued")
eq(sound:GetAsynLoadFlag(), true, "asynchronous")
eq(sound:GetType(), DataLoadType.CloneData, "type")
sound:SetMusicFlag(EAudio_SoundEffect)
sound:Play(true)
eq(sound:IsPlaying(), true, "play request stands")
-- The second volume argument is a DWORD object, as the entry declares it.
fails(function() sound:SetVolume(-1000, 0) end, argerror("SetVolume", 3, "number", "DWORD"))
local frames = 0
while not sound:GetCompleteFlag() and frames < 2000000 do
  rm:Logic(0.001)
  frames = frames + 1
end
eq(sound:GetCompleteFlag(), true, "completed by the loading thread")
eq(sound:GetLoadedFlag(), true, "loaded")
eq(sound:IsPlaying(), true, "played on completion")
eq(sound:GetID(), 2, "id")
eq(sound:GetMusicFlag(), EAudio_SoundEffect, "kind")
fails(function() sound:Stop() end, argerror("Stop", 2, "[no object]", "number"))
sound:Stop(0, 0)
eq(sound:IsPlaying(), false, "stopped")
audio:Put(sound)
-- A clone handed back is freed: the script's value of it is dead.
fails(function() sound:Play(true) end, "error in function 'Play'.\n     argument #1 is a deleted 'CAudioInfo' object.\n")

-- Synchronous prototypes: every caller gets the same object.
local a = audio:Get(1, DataLoadType.PreLoadData)
local b = audio:Get(1, DataLoadType.PreLoadData)
check(rawequal(a, b), "the prototype twice")
eq(a:GetCompleteFlag(), true, "complete at once")
local shared = audio:Get(1, DataLoadType.ShareData)
check(not rawequal(shared, a), "a clone")
shared:Play(false)
audio:Put(shared)
check(not pcall(function() return shared:IsPlaying() end), "the shared clone handed back is dead")
audio:Put(b)
rm:GetAudioPool():Put(a)
eq(a:GetCompleteFlag(), true, "a prototype handed back stays with its pool, alive")

audio:SetMusic(false, 40)
eq(audio:HaveMusic(), false, "music off")
eq(audio:GetMusicVolume(), 40, "music volume")
eq(audio:GetNpcVoiceVolume(), 100, "voice volume untouched")

-- Animation sets loaded in advance: kept until released (the skeleton file is missing, so they
-- never complete).
local animations = rm:GetAnimatePool()
eq(animations:CheckFakeLoadGlobalAnims(), false, "empty list")
animations:FakeLoadGlobalAnim(1)
animations:FakeLoadGlobalAnim(99, 4)
animations:MarkTagFakeGlobal(-1)
eq(animations:CheckFakeLoadGlobalAnims(), false, "not complete")
animations:ReleaseFakeLoadGlobalAnims()
animations:AddBoneRefixType("Bip01 Spine", 2, true)
animations:SetRootBoneName("Bip01")
local models = rm:GetModelPool()
eq(models:CheckFakeLoadGlobalModels(), false, "no models kept")
eq(models:Get(1, DataLoadType.CloneData), nil, "no model records")
models:AddNoMaskMeshName("turret")
models:SetMaskNameReplace("_body", "_mask", ".dds")
eq(rm:GetEffectPool():Get(1, DataLoadType.CloneData), nil, "no effect records")
eq(rm:GetMaterialPool():Get(1, DataLoadType.CloneData), nil, "no material records")

eq(rm:GetID(), 0, "first id")
eq(rm:GetID(), 1, "second id")
rm:DeleteID(0)
rm:Release()
eq(audio:Get(1, DataLoadType.PreLoadData), nil, "released pools are empty")
