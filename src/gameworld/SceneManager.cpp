// The scene manager: loading, the frame's logic and render passes, music, reset and release.
#include "gameworld/SceneManager.h"

#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceManager.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "foundation/Profile.h"
#include "foundation/ScriptValues.h"
#include "foundation/text/StringConvert.h"
#include "game/GameManager.h"
#include "game/IObject.h"
#include "game/SceneMeta.h"
#include "game/camera/CameraManager.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "gameworld/GameObject.h"
#include "gameworld/SceneAudio.h"
#include "gameworld/SceneLoadThreads.h"
#include "resources/AudioInfo.h"
#include "scene/mesh/MeshShadow.h"
#include "scene/particles/ParticleSystem.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainRender.h"
#include "world/weather/RegionManager.h"
#include "world/weather/WeatherManager.h"

#include <cstdio>
#include <memory>
#include <string>

using D3D_Engine::_POINT3;
using D3D_Engine::CTerrain;

namespace {

// Carries one scene through loading, its frames and its release. Initialize starts a load thread
// that runs InitializeImpl, and the atomic m_iInitComplete tells how far it got: 0 under way or
// released, 1 loaded, -1 failed, -2 given up by the owner. Logic and Render3D do nothing until the
// scene is loaded and SetRenderSceneFlag has switched it on. The scene description is either
// shared, with this scene registered as a holder, or a private copy made when the shared one goes
// away. Release takes the scene back to 0.
const DWORD kOpaqueBlack = 0xFF000000u;
const int kMinSceneRange = 100;
// The terrain is lit from its precomputed-lighting textures.
const int kLightingPRT = 1;

D3D_Engine::CWeatherManager* WeatherOf(CTerrain* terrain) {
    if (!terrain)
        return nullptr;
    D3D_Engine::CTerrainRegionManager* regions = terrain->GetRegionManager();
    return regions ? regions->GetWeatherManager() : nullptr;
}

}  // namespace

// m_SceneSoundManager is built from m_pAudio, and members are initialized in the order of their
// declaration, so m_pAudio has to be declared before it.
CSceneManager::CSceneManager() : m_pAudio(GetPoolSceneAudio()), m_SceneSoundManager(m_pAudio) {}

CSceneManager::~CSceneManager() {
    // This comes first because a load thread may still be writing to this object's members;
    // nothing below may run until it has been joined.
    CSceneLoadThreads::Instance().Wait(this);
    if (m_pMetaScene != m_pOwnMeta.get())
        LetGoSceneMeta(m_pMetaScene, this);
    // The camera manager outlives its scenes: it must not keep a freed one.
    if (m_pCameraManager && m_pCameraManager->GetScene() == this)
        m_pCameraManager->SetScene(nullptr);
    m_pCameraManager = nullptr;
    // The scene and what it holds by value.
    ScriptValues::GoneRange(this, sizeof(*this));
}

// A background sound already held would later be stopped and put back through the new audio, so
// the audio should be set before any sound is taken.
void CSceneManager::SetAudio(ISceneAudio* audio) {
    m_pAudio = audio ? audio : GetPoolSceneAudio();
    m_SceneSoundManager.SetAudio(m_pAudio);
}

std::string CSceneManager::SceneSoundFileName(int sceneId) {
    return "GameData\\Scene\\SceneSound_" + std::to_string(sceneId) + ".txt";
}

int CSceneManager::SceneRangeForFog(float fogEnd) {
    // The upper bound is the largest float below 2^31, so the cast cannot overflow an int. A fog
    // end of 250.7 gives 250 and one of 80 gives the minimum of 100; a NaN fails both comparisons
    // and gives 100 too.
    if (fogEnd > static_cast<float>(kMinSceneRange) && fogEnd < 2147483520.0f)
        return static_cast<int>(fogEnd);
    return kMinSceneRange;
}

void CSceneManager::SetSceneID(CSimpleMetaScene* meta, int lineID) {
    if (meta != m_pMetaScene) {
        // The private copy has no holder registered, so only a shared description is let go. The
        // same test below registers the new one and then drops the copy, which is no longer used.
        if (m_pMetaScene != m_pOwnMeta.get())
            LetGoSceneMeta(m_pMetaScene, this);
        m_pMetaScene = meta;
        if (meta != m_pOwnMeta.get()) {
            HoldSceneMeta(meta, this);
            m_pOwnMeta.reset();
        }
    }
    m_iSceneLineID = lineID;
}

void CSceneManager::SceneMetaGoing(const CSimpleMetaScene* meta) {
    if (meta != m_pMetaScene)
        return;
    // The copy is taken while the shared description still exists. From here on m_pMetaScene
    // equals m_pOwnMeta.get(), which is how the other methods know that there is nothing to let
    // go.
    m_pOwnMeta = std::make_unique<CSimpleMetaScene>(*meta);
    m_pMetaScene = m_pOwnMeta.get();
}

void CSceneManager::SetLoadPosition(float x, float y, float z) {
    m_LoadPosition = _POINT3(x, y, z);
}

int CSceneManager::GetMetaSceneID() {
    return m_pMetaScene ? m_pMetaScene->m_iID : -1;
}

Int64 CSceneManager::GenObjectID() {
    const Int64 id = m_i64NextObjectID;
    m_i64NextObjectID = m_i64NextObjectID + Int64(1);
    return id;
}

// ---------------------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------------------

int CSceneManager::Initialize(CTerrain* terrain) {
    // One load at a time: a thread still loading this scene finishes first.
    CSceneLoadThreads::Instance().Wait(this);
    SetInitComplete(0);
    m_pTerrain = terrain;
    // The load thread reads this copy instead of m_pMetaScene, because SetSceneID or
    // SceneMetaGoing may change that pointer during the load. Both fields must be filled before
    // Start, as the thread may run at once.
    m_bLoadMetaTaken = m_pMetaScene != nullptr;
    if (m_pMetaScene)
        m_LoadMeta = *m_pMetaScene;
    if (!CSceneLoadThreads::Instance().Start(this)) {
        SetInitComplete(-1);
        return 0;
    }
    return 1;
}

int CSceneManager::InitializeImpl() {
    if (GetInitComplete() == 1)
        return 1;
    m_bRenderSceneFlag = false;
    m_bOnlyRenderFlag = true;
    const CSimpleMetaScene* meta = m_bLoadMetaTaken ? &m_LoadMeta : m_pMetaScene;
    if (!meta)
        return 0;
    // A terrain handed to Initialize is used as it is: its lighting, weather, range and the
    // background colour are left alone, and only the position below is set.
    if (!m_pTerrain) {
        std::wstring path;
        Utf8ToWideString(meta->m_strSceneFileName.c_str(), path);
        // The terrain stays in the local pointer until it has loaded, so a refused file frees it
        // and leaves m_pTerrain null. The 0 returned then becomes state -1 in the thread's own
        // SettleLoad call.
        std::unique_ptr<CTerrain> loading(new CTerrain());
        if (!loading->Load(path.c_str(), 4)) {
            std::printf("Scene %d: terrain %s refused: %s\n", meta->m_iID, meta->m_strSceneFileName.c_str(),
                        loading->GetLastError().c_str());
            return 0;
        }
        CTerrain* terrain = loading.release();
        m_pTerrain = terrain;
        terrain->SetLightingSource(kLightingPRT);
        int range = kMinSceneRange;
        if (D3D_Engine::CWeatherManager* weather = WeatherOf(terrain)) {
            weather->SetSkySize(500);
            weather->SetWeatherParam(1000);
            weather->SetCloudRotateSpeed(1.0f);
            weather->SetWaterMoveVector(-1.0f, -1.0f, 0.0f);
            weather->SetWeather(0);
            // The description counts in quarters of the weather's time unit: a default time of 50
            // sets 12.5.
            weather->SetTime(static_cast<float>(meta->m_iDefaultTime) * 0.25f);
            weather->ApplyEnvironment(0.0f, 0.0f, 0.0f, 1.0f, 0, nullptr);
            if (const D3D_Engine::TEnvironmentData* environment = weather->GetEnvironmentData())
                range = SceneRangeForFog(environment->FogRange[1]);
        }
        m_bRenderSceneFlag = false;
        m_dwSavedBackgroundColor = D3D_Engine::GetBackgroundColor();
        m_iBackgroundColorSaved = 0;
        D3D_Engine::SetBackgroundColor(kOpaqueBlack);
        m_pTerrain->SetSceneRange(range, 0);
    }
    m_pTerrain->SetPosition(m_LoadPosition.x, m_LoadPosition.y, 0.0f, -1, nullptr, false);
    m_bSoundsPending = false;
    if (m_SceneSoundManager.Load(SceneSoundFileName(meta->m_iID).c_str())) {
        // With a copied description this may be the load thread, so the sounds are only read from
        // the file here; the first active Logic call initializes and starts them. Without a copy
        // they start at once.
        if (m_bLoadMetaTaken) {
            m_bSoundsPending = true;
        } else {
            m_SceneSoundManager.InitAll();
            m_SceneSoundManager.Start();
        }
    }
    SettleLoad(1);
    return 1;
}

void CSceneManager::SettleLoad(int state) {
    // A scene the owner cancelled meanwhile stays cancelled.
    int current = GetInitComplete();
    // A failed exchange reloads current, so the loop looks at the newest state each time. If the
    // owner stores -2 after current was read as 0, the exchange fails, current becomes -2 and the
    // loop ends without overwriting it. The weak form may also fail for no reason, and then simply
    // tries again.
    while (current != -2 && !m_iInitComplete.compare_exchange_weak(current, state, std::memory_order_acq_rel)) {
    }
}

void CSceneManager::ReleaseAbandoned() {
    // Release returns at once for a scene that is not loaded, and an abandoned one stands at -2.
    // It is therefore marked loaded for the length of the call and set back to -2 afterwards.
    SetInitComplete(1);
    Release(true, true);
    SetInitComplete(-2);
}

void CSceneManager::OnInitComplete() {
    CGameManager* game = CGameManager::GetGameManager(0);
    if (game && game->m_bSceneCompleteShow) {
        if (game->m_pLuaManager)
            game->m_pLuaManager->CallEvent(ScriptEvent::Scene, ScriptEvent::CompleteShow, nullptr);
        game->m_bSceneCompleteShow = false;
    }
    // The block holds for one completion only. Music handed over from the previous scene then
    // stays with the game manager and this scene's own is not started.
    if (m_bBlockInitBgm) {
        m_bBlockInitBgm = false;
        return;
    }
    // The music handed over from the previous scene gives way to this scene's own.
    if (game && game->m_pSceneMusic) {
        CAudioInfo* handedOver = game->m_pSceneMusic;
        game->m_pSceneMusic = nullptr;
        if (m_pAudio->IsPlaying(handedOver))
            m_pAudio->Stop(handedOver);
        m_pAudio->Put(handedOver);
    }
    if (!m_pMetaScene)
        return;
    // -1 chooses the description's music. If that sound is already held, it is kept and
    // PlayBackgroundMusic does not restart it.
    SetBackgroundMusic(-1, nullptr);
    PlayBackgroundMusic();
}

// ---------------------------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------------------------

void CSceneManager::Logic(float dt) {
    Profile::ProfileSample sample("CSceneManager::Logic");
    if (!m_pTerrain || !Loaded() || !m_bRenderSceneFlag)
        return;
    {
        Profile::ProfileSample terrain("m_pTerrain->Update");
        m_pTerrain->Update(dt);
    }
    {
        Profile::ProfileSample sounds("m_SceneSoundManager.Logic");
        if (m_bSoundsPending) {
            m_bSoundsPending = false;
            m_SceneSoundManager.InitAll();
            m_SceneSoundManager.Start();
        }
        m_SceneSoundManager.Logic(dt);
    }
    {
        Profile::ProfileSample objects("IScene::Logic");
        IScene::Logic(dt);
    }
}

unsigned CSceneManager::TerrainShowMask() {
    // Only bit 0 depends on the description; the other bits stay set, so the remaining parts of
    // the terrain passes are still asked for when the ground is hidden.
    return m_pMetaScene && !m_pMetaScene->m_bIsShowTerrain ? 0xFFFFFFFEu : 0xFFFFFFFFu;
}

_POINT3 CSceneManager::CameraEye() {
    if (m_pCameraManager)
        if (D3D_Engine::TCamera* camera = m_pCameraManager->GetCamera())
            return camera->Body;
    // Without a camera manager: the camera the frame draws with.
    if (g_Viewport.lpCamera)
        return g_Viewport.lpCamera->Body;
    return _POINT3();
}

void CSceneManager::RenderTerrainPasses(unsigned show) {
    g_DeviceManager.Flush();
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetPixelShader(nullptr);
    D3D_Engine::SetVertexDeclaration(nullptr);
    const _POINT3 eye = CameraEye();
    // Render follows at once: the sky is drawn behind the ground it draws first.
    m_pTerrain->Render_PreProcessBehindGround(0, show, &eye);
    m_pTerrain->Render(0, show);
}

unsigned CSceneManager::RenderTerrain() {
    const unsigned show = TerrainShowMask();
    // A scene without a description or a loaded map draws nothing.
    if (!m_pTerrain || !m_pMetaScene || !m_pTerrain->IsInit())
        return show;
    RenderTerrainPasses(show);
    return show;
}

void CSceneManager::Render3D() {
    if (!m_pTerrain || !Loaded() || !m_bRenderSceneFlag)
        return;
    const unsigned show = TerrainShowMask();
    D3D_Engine::CTerrainObjectManager* objects = m_pTerrain->GetObjectManager();
    // The visible-item flags are read before the passes and put back at the end, so a change made
    // while drawing does not reach the next frame.
    const DWORD savedFlags = objects->GetVisibleItem();
    RenderTerrainPasses(show);
    D3D_Engine::ClearShadow(128);
    // The game objects' shadow volumes go into the stencil over the ground just drawn, before it is
    // darkened: otherwise a game object's shadow never shows in the scene.
    for (auto& entry : m_Objects)
        if (auto* object = dynamic_cast<CGameObject*>(entry.second))
            object->RenderShadow();
    D3D_Engine::RenderShadow(0.32f, -1.0f, 128, false);
    for (auto& entry : m_Objects)
        entry.second->Render();
    g_DeviceManager.Flush();
    RenderAllTexRect();
    g_DeviceManager.Flush();
    RenderPostPasses(show);
    objects->SetVisibleItem(savedFlags);
    g_DeviceManager.Flush();
}

void CSceneManager::RenderPostPasses(unsigned show) {
    // The objects' transparent pass leaves colour writes without alpha behind it; what is drawn
    // after the scene (the GUI, the frame's copy to the view) must write alpha again.
    DWORD colourWrites = 0xF;
    if (g_lpD3DDevice)
        g_lpD3DDevice->GetRenderState(D3DRS_COLORWRITEENABLE, &colourWrites);
    // The billboards are drawn between two post passes: the first gets the mask without bit 0, the
    // second bit 1 alone.
    m_pTerrain->Render_PostProcess(0, show & ~1u);
    D3D_Engine::RenderAllBillBoard();
    m_pTerrain->Render_PostProcess(0, 2);
    if (g_lpD3DDevice)
        g_lpD3DDevice->SetRenderState(D3DRS_COLORWRITEENABLE, colourWrites);
}

void CSceneManager::RenderPost(unsigned flags) {
    if (!m_pTerrain || !m_pMetaScene || !m_pTerrain->IsInit())
        return;
    RenderPostPasses(flags);
}

void CSceneManager::SetBackgroundVisible(bool visible) {
    if (visible) {
        if (m_iBackgroundColorSaved >= 0)
            D3D_Engine::SetBackgroundColor(m_dwSavedBackgroundColor);
        return;
    }
    m_dwSavedBackgroundColor = D3D_Engine::GetBackgroundColor();
    m_iBackgroundColorSaved = 0;
    D3D_Engine::SetBackgroundColor(kOpaqueBlack);
}

void CSceneManager::SetRenderSceneFlag(bool on) {
    m_bRenderSceneFlag = on;
    SetBackgroundVisible(on);
}

void CSceneManager::SetOnlyRenderFlag(bool on) {
    m_bOnlyRenderFlag = on;
    SetBackgroundVisible(on);
}

// ---------------------------------------------------------------------------------------------
// Heights and camera
// ---------------------------------------------------------------------------------------------

float CSceneManager::GetHeight(const _POINT3& point) {
    if (!Loaded())
        return 0.0f;
    // The two fallbacks differ: an unloaded scene gives 0, while a loaded one without terrain
    // gives the point's own z back, so the point keeps its height.
    if (!m_pTerrain)
        return point.z;
    return m_pTerrain->GetHeight(point.x, point.y, nullptr, nullptr, 2);
}

float CSceneManager::GetTerrainHeight(float x, float y) {
    if (!m_pTerrain)
        return 0.0f;
    return m_pTerrain->GetHeight(x, y, nullptr, nullptr, 0);
}

void CSceneManager::SetCameraPosition(float x, float y, float z) {
    // Exactly (0, 0, 0) counts as no position and is ignored; a point with one coordinate other
    // than zero, such as (0, 0, 5), is passed on.
    if ((x == 0.0f && y == 0.0f && z == 0.0f) || !m_pTerrain || !Loaded())
        return;
    m_pTerrain->SetPosition(x, y, z, 0, nullptr, false);
}

void CSceneManager::SetWeatherTime(float t) {
    if (!m_pTerrain || !Loaded())
        return;
    // The value goes to the weather unscaled, unlike the description's default time, which the
    // load multiplies by 0.25.
    if (D3D_Engine::CWeatherManager* weather = WeatherOf(m_pTerrain))
        weather->SetTime(t);
}

// ---------------------------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------------------------

int CSceneManager::SetBackgroundMusic(int id, CAudioInfo* music) {
    // Two ids are special: -1 stands for the description's music, and -2 takes the given sound as
    // it is, without touching its volume or category. Any other id is fetched from the audio.
    if (id == -1) {
        // Without a description there is no music of the scene to choose.
        if (!m_pMetaScene)
            return 0;
        id = m_pMetaScene->m_iBackgroundSound;
    } else if (id == -2) {
        m_pBackgroundMusic = music;
        return 1;
    }
    if (m_pBackgroundMusic) {
        // Asking for the music already held succeeds without a new fetch, so it plays on without a
        // break. Another id first stops the old sound and puts it back.
        if (m_pAudio->GetID(m_pBackgroundMusic) == id)
            return 1;
        StopBackgroundMusic();
    }
    CAudioInfo* sound = m_pAudio->Get(id);
    if (!sound)
        return 0;
    m_pBackgroundMusic = sound;
    m_pAudio->SetVolume(sound, 0);
    m_pAudio->SetCategory(sound, EAudio_Music);
    return 1;
}

int CSceneManager::PlayBackgroundMusic() {
    if (!m_pAudio->HaveMusic())
        return 0;
    if (!m_pBackgroundMusic) {
        if (!m_pMetaScene)
            return 0;
        CAudioInfo* sound = m_pAudio->Get(m_pMetaScene->m_iBackgroundSound);
        if (!sound)
            return 0;
        m_pBackgroundMusic = sound;
        m_pAudio->SetVolume(sound, 0);
        m_pAudio->SetCategory(sound, EAudio_Music);
        m_pAudio->Play(sound, true);
        return 1;
    }
    // A sound that is already playing is left alone, so repeated calls do not start it over.
    if (!m_pAudio->IsPlaying(m_pBackgroundMusic))
        m_pAudio->Play(m_pBackgroundMusic, true);
    return 1;
}

void CSceneManager::StopBackgroundMusic() {
    if (!m_pBackgroundMusic)
        return;
    if (m_pAudio->IsPlaying(m_pBackgroundMusic))
        m_pAudio->Stop(m_pBackgroundMusic);
    // The sound is stopped before it goes back, because the scene has no hold on it afterwards.
    m_pAudio->Put(m_pBackgroundMusic);
    m_pBackgroundMusic = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reset and release
// ---------------------------------------------------------------------------------------------

int CSceneManager::Reset(int lineID) {
    m_iSceneLineID = lineID;
    // Both Logic calls pass zero time, so the work around the leave requests does not advance the
    // scene's clock.
    Logic(0.0f);
    // Collected first: a leave request may change the map.
    std::list<Int64> ids;
    for (auto& entry : m_Objects)
        ids.push_back(entry.first);
    for (const Int64& id : ids)
        RequestLeaveScene(id);
    Logic(0.0f);
    if (m_pTerrain)
        m_pTerrain->SetPosition(m_LoadPosition.x, m_LoadPosition.y, 0.0f, -1, nullptr, false);
    return 1;
}

void CSceneManager::Release(bool releaseTerrain, bool releaseMusic) {
    if (!Loaded())
        return;
    IScene::Release();
    if (releaseTerrain) {
        if (m_pTerrain) {
            m_pTerrain->ReleaseCollisionTexture();
            m_pTerrain->Release();
            delete m_pTerrain;
            m_pTerrain = nullptr;
        }
        // releaseMusic is looked at only when the terrain is released too. With releaseTerrain
        // false the terrain stays in m_pTerrain and the music is neither stopped nor put back
        // here.
        if (releaseMusic && m_pBackgroundMusic) {
            if (m_pAudio->IsPlaying(m_pBackgroundMusic))
                m_pAudio->Stop(m_pBackgroundMusic);
            m_pAudio->Put(m_pBackgroundMusic);
        }
    }
    // Music not released here has been taken over by the game manager.
    m_pBackgroundMusic = nullptr;
    m_SceneSoundManager.Clear(true);
    m_bSoundsPending = false;
    // Back at 0 the scene no longer counts as loaded, so a second Release returns at its first
    // check and Initialize can load again.
    SetInitComplete(0);
    m_TerrainObjRectStates.clear();
    PutDriveDynAnimates();
}
