// The game manager's scene switching (with scenes kept for a quick return and the music handed
// from scene to scene), its sound effects and voices, and the small helpers bound beside it.
#include "engine/audio/AudioSystem.h"
#include "engine/frame/Camera.h"
#include "engine/image/Texture.h"
#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/NumberConversions.h"
#include "game/GameManager.h"
#include "game/GameSceneServices.h"
#include "game/Scene.h"
#include "game/SceneMeta.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// The scene and sound layer this file works through. It is not owned here and may be null, so the
// methods below test it before use.
std::atomic<IGameSceneServices*> g_services{nullptr};
}  // namespace

namespace game {
void SetGameSceneServices(IGameSceneServices* services) {
    // Replaces the pointer without freeing the previous services; whoever installed them keeps
    // them.
    g_services.store(services);
}
IGameSceneServices* GetGameSceneServices() {
    return g_services.load();
}
}  // namespace game

namespace {

IGameSceneServices* Services() {
    return g_services.load();
}

// Camera 1 (the land-scene camera) becomes current and looks from the description's position.
void PlaceLandCamera(CCameraManager* cameras, const CSimpleMetaScene& info) {
    if (!cameras)
        return;
    cameras->ChangeCamera(CCameraManager::LAND_SCENE_CAMERA);
    // Looked up again after the switch, so that position and target go to the camera that is now
    // current, if there is one.
    if (CCamera* camera = cameras->GetCurrentCamera()) {
        camera->SetCameraPosition(info.m_CameraPos);
        camera->SetCameraTargetPos(info.m_CameraTarget);
    }
}

}  // namespace

// ---- Scenes ------------------------------------------------------------------------------------

CSimpleMetaScene* CGameManager::TakeNextDescription(CSimpleMetaScene* info, const CSimpleMetaScene& wanted) {
    // Both old descriptions may be freed before the copy is made, so `wanted` must refer to
    // neither of them. CreateScene passes its own local copy for this reason.
    delete m_pCurSceneInfo;
    if (m_pNextSceneInfo && m_pNextSceneInfo == info) {
        // The description from NewSMScene is taken over without a copy: ownership moves from
        // m_pNextSceneInfo to m_pCurSceneInfo.
        m_pCurSceneInfo = m_pNextSceneInfo;
    } else {
        // A description the scripts made themselves is theirs to free: the scene gets a copy.
        delete m_pNextSceneInfo;
        m_pCurSceneInfo = new CSimpleMetaScene(wanted);
    }
    m_pNextSceneInfo = nullptr;
    return m_pCurSceneInfo;
}

CSimpleMetaScene* CGameManager::NewSMScene() {
    // A description not yet used by CreateScene is replaced, so only the pointer from the latest
    // call may be used.
    delete m_pNextSceneInfo;
    m_pNextSceneInfo = new CSimpleMetaScene();
    return m_pNextSceneInfo;
}

CSceneManager* CGameManager::CreateScene(CSimpleMetaScene* info, int sceneParam, float x, float y, float z,
                                         bool async) {
    IGameSceneServices* services = Services();
    // Without a description or scene services no scene can be made; the current one is still
    // released, terrain and music included.
    if (!info || !services) {
        ReleaseScene(true, true);
        return nullptr;
    }
    const int id = info->m_iID;
    // The description is read before anything below may free it (it may be m_pNextSceneInfo).
    const CSimpleMetaScene wanted = *info;

    CAudioInfo* music = nullptr;
    D3D_Engine::CTerrain* terrain = nullptr;
    // Leaving the current scene has three outcomes: the same id resets it in place, a registered
    // id parks it in m_LandScenes, and otherwise it is released.
    if (CSceneManager* current = m_pSceneManager) {
        CSimpleMetaScene* currentInfo = services->GetMetaScene(current);
        const int currentId = currentInfo ? currentInfo->m_iID : -1;
        if (currentInfo && currentId == id) {
            // The waiting description is freed unless it is the one the scene or the manager still
            // uses; that one must survive, since the scene stays current.
            if (m_pNextSceneInfo != currentInfo && m_pNextSceneInfo != m_pCurSceneInfo)
                delete m_pNextSceneInfo;
            m_pNextSceneInfo = nullptr;
            // The same scene goes on with a new parameter; position and async play no part on this
            // path.
            services->Reset(current, sceneParam);
            return current;
        }
        // The music moves to the next scene: the old one must not give it back when it goes.
        music = services->GetBackgroundMusic(current);
        services->SetBackgroundMusic(current, nullptr);
        // Parking needs an id registered with AddLandScene whose slot is empty or already holds
        // this scene. After AddLandScene(5), leaving scene 5 for 7 stores it under 5, and a later
        // request for 5 finds it there.
        auto kept = m_LandScenes.find(currentId);
        if (currentInfo && kept != m_LandScenes.end() && (!kept->second || kept->second == current)) {
            // Parked: the scene keeps its description; a newer one the scripts held goes.
            kept->second = current;
            if (m_pCurSceneInfo == currentInfo) {
                // Ownership of the description moves to m_KeptSceneInfos, because the parked scene
                // goes on referring to it.
                m_KeptSceneInfos[current] = currentInfo;
            } else {
                if (m_pNextSceneInfo == m_pCurSceneInfo)
                    m_pNextSceneInfo = nullptr;
                // This happens to a scene that was parked, returned to and left again: its own
                // description is still in m_KeptSceneInfos, while m_pCurSceneInfo holds the one
                // made for the return.
                delete m_pCurSceneInfo;
            }
            m_pCurSceneInfo = nullptr;
            m_pSceneManager = nullptr;
        } else {
            // Only a loaded terrain of a scene that goes away is handed over.
            if (async && currentInfo && currentInfo->m_strSceneFileName == wanted.m_strSceneFileName &&
                services->GetLoadState(current) == 1)
                terrain = services->GetTerrain(current);
            // A terrain to be handed over must outlive its old scene, so the release leaves it
            // alone; Initialize receives it below. Otherwise the terrain goes with the scene.
            if (terrain)
                ReleaseScene(false, true);
            else
                ReleaseScene(true, false);
        }
    }
    // The slot of the requested id, if it is registered. The iterator is used again after loading,
    // which is sound because nothing here erases from m_LandScenes.
    auto entry = m_LandScenes.find(id);
    if (entry != m_LandScenes.end() && entry->second) {
        CSceneManager* scene = entry->second;
        m_pSceneManager = scene;
        // A parked scene is not loaded again: it is cleared for the return, takes over the running
        // music and becomes current. It keeps its own description, as the new one goes to the
        // manager alone.
        services->ClearForReturn(scene);
        services->SetBackgroundMusic(scene, music);
        TakeNextDescription(info, wanted);
        PlaceLandCamera(m_pCameraManager, wanted);
        if (!async)
            services->OnInitComplete(scene, false);
        return scene;
    }

    CSceneManager* scene = services->NewScene();
    // Set before the scene is prepared and loaded, so that code running during the load already
    // finds it as the current scene.
    m_pSceneManager = scene;
    // The manager owns the description and the scene merely refers to it, so it has to stay alive
    // as long as the scene does.
    CSimpleMetaScene* description = TakeNextDescription(info, wanted);
    services->Prepare(scene, description, sceneParam, D3D_Engine::_POINT3(x, y, z), m_pCameraManager, music);
    PlaceLandCamera(m_pCameraManager, wanted);

    bool ok;
    if (async) {
        // The two loaders report differently: Initialize succeeds with any non-zero value,
        // InitializeImpl with exactly 1.
        ok = services->Initialize(scene, terrain) != 0;
    } else {
        ok = services->InitializeImpl(scene) == 1;
        if (ok)
            services->OnInitComplete(scene, true);
    }
    if (ok) {
        // A scene with a registered id enters its slot at once, not first when it is left. The
        // current scene can therefore be in m_LandScenes, which is why the clean-up loops below
        // treat it apart.
        if (entry != m_LandScenes.end())
            entry->second = scene;
        return scene;
    }
    // The music handed to the failed scene waits for the next one.
    services->SetBackgroundMusic(scene, nullptr);
    services->DeleteScene(scene);
    // Tested because SetSceneMusic(nullptr) would put away music that is already waiting.
    if (music)
        SetSceneMusic(music);
    m_pSceneManager = nullptr;
    // Freed after the scene that referred to it.
    delete m_pCurSceneInfo;
    m_pCurSceneInfo = nullptr;
    return nullptr;
}

void CGameManager::ReleaseScene(bool releaseTerrain, bool releaseMusic) {
    if (m_pCameraManager)
        m_pCameraManager->ChangeCamera(0);
    IGameSceneServices* services = Services();
    if (CSceneManager* scene = m_pSceneManager) {
        // Cleared before the release, so that code called during it no longer finds this scene as
        // the current one.
        m_pSceneManager = nullptr;
        // A kept scene destroyed here leaves its entry (the id stays registered) and its
        // description.
        for (auto& entry : m_LandScenes)
            if (entry.second == scene)
                entry.second = nullptr;
        auto kept = m_KeptSceneInfos.find(scene);
        CSimpleMetaScene* keptInfo = nullptr;
        if (kept != m_KeptSceneInfos.end()) {
            keptInfo = kept->second;
            // The map is keyed by address, and a later scene may get the same address; a stale
            // entry would give it the wrong description.
            m_KeptSceneInfos.erase(kept);
        }
        if (services) {
            // Load state 0 is a scene still loading, which cannot be torn down yet. It is given up
            // to the services, and ReleaseAbandonedScenes frees it later.
            if (services->GetLoadState(scene) != 0) {
                services->Release(scene, releaseTerrain, releaseMusic);
                services->DeleteScene(scene);
            } else {
                services->AbandonScene(scene);
            }
        }
        // The kept description and m_pCurSceneInfo may be the same object, which is then freed
        // once, below.
        if (keptInfo != m_pCurSceneInfo)
            delete keptInfo;
    }
    // Keeps m_pNextSceneInfo from pointing at the description deleted on the next line.
    if (m_pNextSceneInfo == m_pCurSceneInfo)
        m_pNextSceneInfo = nullptr;
    delete m_pCurSceneInfo;
    m_pCurSceneInfo = nullptr;
}

CSimpleMetaScene* CGameManager::ForgetScene(CSceneManager* scene) {
    if (!scene)
        return nullptr;
    if (m_pSceneManager == scene)
        m_pSceneManager = nullptr;
    // The slot is emptied but the id stays registered, so a later scene with this id can be parked
    // again.
    for (auto& entry : m_LandScenes)
        if (entry.second == scene)
            entry.second = nullptr;
    CSimpleMetaScene* description = nullptr;
    auto kept = m_KeptSceneInfos.find(scene);
    if (kept != m_KeptSceneInfos.end()) {
        // A description the manager still holds as current or next is not handed out, because the
        // caller would delete it and the manager would then free it a second time.
        if (kept->second != m_pCurSceneInfo && kept->second != m_pNextSceneInfo)
            description = kept->second;
        m_KeptSceneInfos.erase(kept);
    }
    return description;
}

void CGameManager::AddLandScene(int id) {
    // emplace leaves an existing entry alone, so registering an id twice does not lose the scene
    // parked under it.
    m_LandScenes.emplace(id, nullptr);
}

void CGameManager::ResetLandSceneMap() {
    IGameSceneServices* services = Services();
    CSceneManager* current = m_pSceneManager;
    // Frees the parked scenes but keeps the ids. With slots 1: A, 2: B (current) and 3: empty, A
    // is freed in the loop, B is released after it, and all three slots end up empty.
    bool currentFound = false;
    for (auto& entry : m_LandScenes) {
        CSceneManager* scene = entry.second;
        if (!scene)
            continue;
        entry.second = nullptr;
        if (scene == current) {
            // Put off until the loop is done, since its music has to be saved and ReleaseScene
            // walks the same map. A current scene found in no slot is left running.
            currentFound = true;
            continue;
        }
        auto kept = m_KeptSceneInfos.find(scene);
        if (services) {
            services->Release(scene, true, false);
            services->DeleteScene(scene);
        }
        if (kept != m_KeptSceneInfos.end()) {
            delete kept->second;
            m_KeptSceneInfos.erase(kept);
        }
    }
    if (currentFound && services) {
        CAudioInfo* music = services->GetBackgroundMusic(current);
        // Detached before the release and stored as m_pSceneMusic, so that the music outlives the
        // scene.
        services->SetBackgroundMusic(current, nullptr);
        SetSceneMusic(music);
        // The current scene is no longer kept: it goes with its description.
        m_pSceneManager = current;
        ReleaseScene(true, false);
    }
}

void CGameManager::SetSceneMusic(CAudioInfo* music) {
    // The manager holds one waiting piece of music. Another one, or null, stops it and returns it
    // to the services; passing the same pointer again leaves it playing.
    if (m_pSceneMusic && m_pSceneMusic != music) {
        if (IGameSceneServices* services = Services()) {
            if (services->IsPlaying(m_pSceneMusic))
                services->Stop(m_pSceneMusic);
            services->PutSound(m_pSceneMusic);
        }
    }
    m_pSceneMusic = music;
}

void CGameManager::AddBindPointBoneParentMap(const char* bindPoint, const char* parentBone) {
    if (!bindPoint || !parentBone)
        return;
    // The first bone given for a bind point stays; a repeated call for the same point changes
    // nothing.
    m_BindPointBoneParentMap.emplace(bindPoint, parentBone);
}

bool CGameManager::LoadTerrainObjRectTex(int id, const wchar_t* path) {
    // An id that is already loaded counts as success without a look at the path, so a different
    // path for it has no effect.
    if (m_TerrainObjRectTex.count(id))
        return true;
    if (!path)
        return false;
    D3D_Engine::TEXTURE* texture = D3D_Engine::LoadTexture(path, 1, 1);
    if (!texture)
        return false;
    // The manager holds the texture from here until ReleaseScenesAndSounds releases it.
    m_TerrainObjRectTex.emplace(id, texture);
    return true;
}

// ---- Sounds ------------------------------------------------------------------------------------

bool CGameManager::PlayAudio(int id, bool reuse, bool loop) {
    IGameSceneServices* services = Services();
    if (id < 0 || !services || !services->HaveSoundEffect())
        return false;
    // Restarts the first listed sound with this id instead of adding a second one that would
    // overlap it. If there is none, a new sound is fetched as usual.
    if (reuse) {
        for (CAudioInfo* sound : m_AudioList) {
            if (services->GetSoundID(sound) == id) {
                services->Stop(sound);
                services->Play(sound, loop);
                return true;
            }
        }
    }
    CAudioInfo* sound = services->GetSound(id);
    if (!sound)
        return false;
    services->SetCategory(sound, 1);
    // 0 is full volume: the value is an attenuation, as SetAllVoiceVolume works it out.
    services->SetVolume(sound, 0);
    services->Play(sound, loop);
    // The list holds the sound until UpdateAudio finds it no longer playing and returns it with
    // PutSound.
    m_AudioList.push_back(sound);
    return true;
}

bool CGameManager::StopAudioByID(int id, bool keep) {
    IGameSceneServices* services = Services();
    if (!services)
        return false;
    for (CAudioInfo* sound : m_AudioList) {
        if (services->GetSoundID(sound) == id) {
            services->Stop(sound);
            // A kept sound stays in the list after stopping, ready for PlayAudio with reuse. There
            // is one such id at a time: keeping another lets UpdateAudio return the earlier one.
            if (keep)
                m_iKeepAudioID = id;
            return true;
        }
    }
    return false;
}

void CGameManager::StopAllAudio() {
    if (IGameSceneServices* services = Services())
        for (CAudioInfo* sound : m_AudioList)
            services->Stop(sound);
    // No sound started here has a negative id, so -1 keeps nothing. The stopped sounds, the kept
    // one included, leave the list in the next UpdateAudio.
    m_iKeepAudioID = -1;
}

bool CGameManager::PlayVoice(int id, D3D_Engine::_POINT3 position, D3D_Engine::_POINT3 velocity, float minDistance,
                             float maxDistance, bool loop) {
    IGameSceneServices* services = Services();
    if (id < 0 || !services || !services->HaveNpcVoice())
        return false;
    CAudioInfo* sound = services->GetSound(id);
    if (!sound)
        return false;
    services->SetCategory(sound, 2);
    services->SetVolume(sound, 0);
    // Position, velocity and distances apply to a 3D sound; any other voice plays without them.
    if (services->Is3DSound(sound))
        services->Set3D(sound, position, velocity, minDistance, maxDistance);
    services->Play(sound, loop);
    m_VoiceList.push_back(sound);
    return true;
}

bool CGameManager::StopVoiceByID(int id) {
    IGameSceneServices* services = Services();
    if (!services)
        return false;
    for (CAudioInfo* sound : m_VoiceList) {
        if (services->GetSoundID(sound) == id) {
            services->Stop(sound);
            return true;
        }
    }
    return false;
}

void CGameManager::StopAllVoice() {
    if (IGameSceneServices* services = Services())
        for (CAudioInfo* sound : m_VoiceList)
            services->Stop(sound);
}

void CGameManager::SetAllVoiceVolume(float volume) {
    IGameSceneServices* services = Services();
    if (!services)
        return;
    // Maps 1 to 0 (full volume), 0.5 to -5000 and 0 to -10000. It reaches the voices in the list
    // now; one started afterwards begins at 0 again.
    const int attenuation = NumberConversions::SaturateToInt32((1.0f - volume) * -10000.0f);
    for (CAudioInfo* sound : m_VoiceList)
        services->SetVolume(sound, attenuation);
}

void CGameManager::UpdateAudio() {
    if (m_pAudioSystem) {
        if (m_pCameraManager) {
            const D3D_Engine::TCamera* camera = m_pCameraManager->GetCamera();
            const D3DXMATRIX& m = camera->MatrixCamera;
            const float position[3] = {camera->Body.x, camera->Body.y, camera->Body.z};
            // The listener counts as standing still, so camera movement adds no Doppler shift.
            const float velocity[3] = {0.0f, 0.0f, 0.0f};
            // The listener's axes are columns of the camera matrix, the third one negated. An
            // identity matrix gives forward (0, 0, -1) and up (0, 1, 0).
            const float forward[3] = {-m._13, -m._23, -m._33};
            const float up[3] = {m._12, m._22, m._32};
            m_pAudioSystem->SetListener(position, velocity, forward, up);
        }
        m_pAudioSystem->Update();
    }
    IGameSceneServices* services = Services();
    if (!services)
        return;
    // The iterator moves on either by ++ or through the result of erase, never both, so removing a
    // finished sound skips no neighbour.
    for (auto it = m_AudioList.begin(); it != m_AudioList.end();) {
        CAudioInfo* sound = *it;
        if (services->IsPlaying(sound)) {
            // Uses the delta measured by the latest Logic, so Logic should come before UpdateAudio
            // in a frame.
            services->UpdatePlayTime(sound, m_fDeltaFrameTime);
            ++it;
        } else if (services->GetSoundID(sound) == m_iKeepAudioID) {
            ++it;
        } else {
            // Finished and not kept: the sound goes back to the services, and the pointer must not
            // be used after that.
            services->PutSound(sound);
            it = m_AudioList.erase(it);
        }
    }
    // Voices follow the same rule without a kept id, so a voice that has stopped leaves at once.
    for (auto it = m_VoiceList.begin(); it != m_VoiceList.end();) {
        CAudioInfo* sound = *it;
        if (services->IsPlaying(sound)) {
            services->UpdatePlayTime(sound, m_fDeltaFrameTime);
            ++it;
        } else {
            services->PutSound(sound);
            it = m_VoiceList.erase(it);
        }
    }
}

void CGameManager::ReleaseScenesAndSounds() {
    IGameSceneServices* services = Services();
    // Kept scenes first (the current one among them goes with ReleaseScene).
    CSceneManager* current = m_pSceneManager;
    // The slots are emptied as the loop goes, and the current scene is left for ReleaseScene, so
    // that it is not freed twice.
    for (auto& entry : m_LandScenes) {
        CSceneManager* scene = entry.second;
        entry.second = nullptr;
        if (!scene || scene == current)
            continue;
        if (services) {
            services->Release(scene, true, false);
            services->DeleteScene(scene);
        }
    }
    for (auto& kept : m_KeptSceneInfos)
        if (kept.second != m_pCurSceneInfo)
            delete kept.second;
    m_KeptSceneInfos.clear();
    ReleaseScene(true, true);
    delete m_pNextSceneInfo;
    m_pNextSceneInfo = nullptr;
    if (services) {
        // Scenes given up while they loaded (by ReleaseScene, ResetLandSceneMap or a script's Free)
        // are freed now, while the engine and the device their parts use still exist.
        services->ReleaseAbandonedScenes();
        // Each sound is stopped before it is returned, as it may still be playing.
        for (CAudioInfo* sound : m_AudioList) {
            services->Stop(sound);
            services->PutSound(sound);
        }
        for (CAudioInfo* sound : m_VoiceList) {
            services->Stop(sound);
            services->PutSound(sound);
        }
    }
    m_AudioList.clear();
    m_VoiceList.clear();
    // Stops and returns the music still waiting for a scene.
    SetSceneMusic(nullptr);
    for (auto& entry : m_TerrainObjRectTex)
        D3D_Engine::ReleaseTexture(entry.second);
    m_TerrainObjRectTex.clear();
}

// ---- Helpers -----------------------------------------------------------------------------------

CSceneManager* GetCurrentLoadedScene() {
    // Asked with create 0: a query for the scene should not bring the manager into being.
    CGameManager* game = CGameManager::GetGameManager(0);
    IGameSceneServices* services = Services();
    if (!game || !services || !game->m_pSceneManager)
        return nullptr;
    return services->GetLoadState(game->m_pSceneManager) == 1 ? game->m_pSceneManager : nullptr;
}

std::wstring UTF8ToWString(const std::string& text) {
    std::wstring out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int length;
        unsigned long code;
        // The lead byte gives the length of the sequence and the top bits of the code point; the
        // old five- and six-byte forms are read too.
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else if ((lead & 0xFC) == 0xF8) {
            length = 5;
            code = lead & 0x03;
        } else if ((lead & 0xFE) == 0xFC) {
            length = 6;
            code = lead & 0x01;
        } else if ((lead & 0xC0) == 0x80) {
            // A stray continuation byte carries its six bits as a one-byte sequence.
            length = 1;
            code = lead & 0x3F;
        } else {
            // Only the lead bytes 0xFE and 0xFF get here.
            return std::wstring();
        }
        // Checked before the loop below reads the following bytes, so it cannot run past the end
        // of the text.
        if (n - i < static_cast<size_t>(length))
            return std::wstring();
        // Each following byte adds six bits. E4 B8 AD starts with 4, becomes 0x138 and then
        // 0x4E2D.
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(code > 0xFFFF ? L'?' : static_cast<wchar_t>(code));
        i += static_cast<size_t>(length);
    }
    return out;
}

float VectorToAngle(float x, float y, float z) {
    return CameraVectorToAngle(x, y, z);
}

Int64 GenSceneObjectID(const char* text) {
    // A null text is treated like an empty one and asks the loaded scene for its next object id,
    // or gives 0 without such a scene.
    const std::string value = text ? text : "";
    if (value.empty()) {
        if (CSceneManager* scene = GetCurrentLoadedScene())
            if (IGameSceneServices* services = Services())
                return services->GenObjectID(scene);
        return Int64(0);
    }
    // strtoll sets errno on overflow but does not clear it, so a leftover ERANGE would spoil a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(value.c_str(), &end, 10);
    // No digits or a value beyond 64 bits gives 0. Text after the number is ignored: "42abc" gives
    // 42.
    if (end == value.c_str() || errno == ERANGE)
        return Int64(0);
    return Int64::FromValue(static_cast<int64_t>(parsed));
}

bool CreateRecordDirectory(const char* root, const char* name, const char* sub) {
    const std::string base = root ? root : "";
    std::string lower = name ? name : "";
    // Only ASCII letters are lowered, so the bytes of multi-byte UTF-8 characters stay intact.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // No separator is put between root and name, so root has to end with its own. "rec\" with
    // "Bob" and "a" gives "rec\bob" and "rec\bob\a".
    const std::string record = base + lower;
    const std::string full = record + "\\" + (sub ? sub : "");
    // Scripts make no folder where the client keeps its own files, nor one in their place.
    for (const std::string* folder : {&base, &record, &full}) {
        std::string location;
        if (!GetDirectoryWriteLocationA(folder->c_str(), location))
            continue;  // refused by the file layer: not made either
        if (const char* own = clientfiles::FolderReachesClientFile(location)) {
            std::printf("CreateRecordDirectory: %s: the client's own file %s is out of the scripts' reach\n",
                        folder->c_str(), own);
            std::fflush(stdout);
            return false;
        }
    }
    // Parents come first. The results of the first two calls are ignored, so a parent that already
    // exists does not stop the last folder from being made.
    CreateDirectoryA(base.c_str(), nullptr);
    CreateDirectoryA(record.c_str(), nullptr);
    return CreateDirectoryA(full.c_str(), nullptr) != 0;
}
