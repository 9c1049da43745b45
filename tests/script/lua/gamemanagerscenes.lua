-- The game manager's scene and sound entries and the global helpers, over the generated map
-- "gamedata/maps/sample" with a recording audio (RecordedPlays counts the plays of a sound id).
local E = D3D_Engine
local gm = CGameManager:GetGameManager()

-- Descriptions come from the manager.
local info = gm:NewSMScene()
eq(tolua.type(info), "CSimpleMetaScene", "NewSMScene")
eq(info.m_iID, -1, "new id")
eq(info.m_iBackgroundSound, -1, "new music")
eq(info.m_bIsShowTerrain, true, "terrain shown")
info.m_iID = 4
info.m_strSceneFileName = "gamedata/maps/sample/terrain.txt"
info.m_iBackgroundSound = 500
info.m_CameraPos.x, info.m_CameraPos.y, info.m_CameraPos.z = 10, 20, 30
info.m_CameraTarget.x, info.m_CameraTarget.y, info.m_CameraTarget.z = 64, 64, 0

gm:AddLandScene(4)
local land = gm:CreateScene(info, 2, 64, 64, 0)
eq(tolua.type(land), "CSceneManager", "CreateScene")
eq(land:GetInitComplete(), 1, "loaded on the calling thread")
eq(rawequal(gm:GetSceneManager(), land), true, "the current scene")
eq(RecordedPlays(500), 1, "the scene's music plays")

-- Object ids: parsed text, or the loaded scene's counter.
eq(GenSceneObjectID("42"):toInt(), 42, "GenSceneObjectID(42)")
local first = GenSceneObjectID(""):toInt()
eq(GenSceneObjectID(""):toInt(), first + 1, "consecutive scene ids")

-- Away to another scene and back to the kept one.
local other = gm:NewSMScene()
other.m_iID = 5
other.m_strSceneFileName = "gamedata/maps/sample/terrain.txt"
other.m_iBackgroundSound = 500
local battle = gm:CreateScene(other, 0, 64, 64, 0)
eq(tolua.type(battle), "CSceneManager", "second scene")
eq(RecordedPlays(500), 1, "the music plays on")
local back = gm:NewSMScene()
back.m_iID = 4
back.m_strSceneFileName = "gamedata/maps/sample/terrain.txt"
eq(rawequal(gm:CreateScene(back, 0, 64, 64, 0), land), true, "the kept scene comes back")
gm:ResetLandSceneMap()
eq(gm:GetSceneManager(), nil, "the map reset releases the current kept scene")
eq(gm:CreateScene(nil, 0, 0, 0, 0), nil, "no description")

-- A map that cannot be loaded.
local broken = gm:NewSMScene()
broken.m_iID = 6
broken.m_strSceneFileName = "gamedata/maps/none/terrain.txt"
eq(gm:CreateScene(broken, 0, 0, 0, 0), nil, "failed load")
gm:ReleaseScene(true)

-- A scene a script frees leaves the manager: neither the current one nor a parked one is handed
-- out again.
local function description(id)
  local d = gm:NewSMScene()
  d.m_iID = id
  d.m_strSceneFileName = "gamedata/maps/sample/terrain.txt"
  return d
end
gm:AddLandScene(7)
local parked = gm:CreateScene(description(7), 0, 64, 64, 0)
local current = gm:CreateScene(description(8), 0, 64, 64, 0)
parked:Free()
current:Free()
eq(gm:GetSceneManager(), nil, "the freed current scene is gone")
local fresh = gm:CreateScene(description(7), 0, 64, 64, 0)
eq(fresh:GetInitComplete(), 1, "a new scene in place of the freed parked one")
check(not rawequal(fresh, parked), "not the freed scene's value")
fails(function() return parked:GetInitComplete() end,
      "error in function 'GetInitComplete'.\n     argument #1 is a deleted 'CSceneManager' object.\n")

-- A description freed while a scene points at it (NewSMScene frees the manager's last one, a script
-- deletes its own): the scene keeps a copy, and the script's value of it goes dead.
local handed = description(9)
fresh:SetSceneID(handed, 3)
gm:NewSMScene()
eq(fresh:GetMetaSceneID(), 9, "the scene keeps the freed description's copy")
fails(function() return handed.m_iID end, "invalid 'self' in accessing variable 'm_iID': the object was deleted")
local own = CSimpleMetaScene:new()
own.m_iID = 10
fresh:SetSceneID(own, 3)
own:delete()
eq(fresh:GetMetaSceneID(), 10, "the scene keeps the deleted description's copy")
fresh:SetSceneID(description(11), 3)
eq(fresh:GetMetaSceneID(), 11, "a new description in place of the copy")
gm:ReleaseScene(true)

-- Sounds.
eq(gm:PlayAudio(-1), false, "negative id")
eq(gm:PlayAudio(30), true, "PlayAudio")
eq(gm:PlayAudio(30, true, true), true, "PlayAudio reuse")
eq(gm:StopAudioByID(30, true), true, "StopAudioByID")
eq(gm:StopAudioByID(31), false, "StopAudioByID unknown")
gm:UpdateAudio()
gm:StopAllAudio()
eq(gm:PlayVoice(40, E._POINT3(1, 2, 3), E._POINT3(0, 0, 0), 5, 50), true, "PlayVoice")
gm:SetAllVoiceVolume(0.5)
eq(gm:StopVoiceByID(40), true, "StopVoiceByID")
gm:StopAllVoice()
gm:UpdateAudio()
fails(function() gm:PlayVoice(40, 1, 2, 3, 4) end, argerror("PlayVoice", 3, "number", "D3D_Engine::_POINT3"))

gm:AddBindPointBoneParentMap("gun", "turret")
eq(gm:LoadTerrainObjRectTex(1, "gamedata/none.png"), false, "missing texture")

eq(CreateRecordDirectory("record/", "PlayerOne", "1"), true, "CreateRecordDirectory")
eq(type(HelperFunction1.LoadSurface), "function", "LoadSurface")
eq(HelperFunction1.LoadSurface("gamedata/none.png"), nil, "missing surface")
