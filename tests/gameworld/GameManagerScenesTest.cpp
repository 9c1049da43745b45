// The game manager's scene switching over real scenes on generated maps (kept scenes, resets,
// terrain and music hand-over, cancelled loads, failures), its sound effects and voices through the
// audio double, and the global helpers.
#include <gtest/gtest.h>

#include "GameWorldTestSupport.h"
#include "effects/Effect.h"
#include "effects/EffectDefinition.h"
#include "effects/EffectElement.h"
#include "effects/EffectManager.h"
#include "engine/audio/AudioSystem.h"
#include "engine/frame/Camera.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/GameSceneServices.h"
#include "game/SceneMeta.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "game/camera/LandSceneCamera.h"
#include "game/script/ScriptEvents.h"
#include "gameworld/GameObject.h"
#include "gameworld/GameSceneServicesInstall.h"
#include "gameworld/ObjectManager.h"
#include "gameworld/SceneLoadThreads.h"
#include "gameworld/SceneManager.h"
#include "support/RecordingSceneAudio.h"
#include "support/RecordingSceneObject.h"
#include "support/TempDir.h"
#include "world/terrain/TerrainGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

using scenetest::RecordingSceneAudio;
using scenetest::RecordingSceneObject;

namespace {

// A scene whose load on a loading thread waits until the test opens the gate.
class GatedScene : public CSceneManager {
public:
    // Waits for the loading thread before anything here is destroyed: that thread may still be
    // inside InitializeImpl reading m_opened. The flag is raised after the wait, so a true value
    // also means that the load has ended.
    ~GatedScene() override {
        CSceneLoadThreads::Instance().Wait(this);
        if (freed)
            *freed = true;
    }
    // Runs on the thread that loads the scene. It blocks until the test calls Open, then does the
    // normal load and returns its result, so what the test does before Open is sure to meet a
    // scene that is still loading.
    int InitializeImpl() override {
        m_opened.wait();
        return CSceneManager::InitializeImpl();
    }
    // May come before the load reaches its wait, as the future then is ready already. Call it once
    // per scene: a second set_value on the same promise throws std::future_error.
    void Open() { m_gate.set_value(); }
    // Optional and owned by the test; the bool must outlive the scene, because the destructor
    // writes to it. With null the end is not reported.
    bool* freed = nullptr;

private:
    std::promise<void> m_gate;
    // Must stay declared after m_gate: members are initialised in declaration order, and this
    // initialiser asks the promise for its future. A promise hands out its future once, so the
    // shared copy is kept here.
    std::shared_future<void> m_opened = m_gate.get_future().share();
};

// The installed services with every scene made and freed counted (gated scenes on request).
class CountingServices : public IGameSceneServices {
public:
    // Both pointers are borrowed and must stay valid as long as this wrapper is used.
    CountingServices(IGameSceneServices* real, ISceneAudio* audio) : m_real(real), m_audio(audio) {}

    // The request for a gated scene is used up by one call, so the scene after it is a normal one.
    // A gated scene does not come from the wrapped services, so it is given the audio double here.
    // Both kinds enter the live set and the count.
    CSceneManager* NewScene() override {
        CSceneManager* scene = nullptr;
        if (gateNext) {
            gateNext = false;
            lastGated = new GatedScene();
            lastGated->SetAudio(m_audio);
            scene = lastGated;
        } else {
            scene = m_real->NewScene();
        }
        live.insert(scene);
        ++made;
        return scene;
    }
    // The set's erase returns 1 for a scene that is in it and 0 otherwise, so a second delete of
    // the same pointer fails the expectation. The entry goes before the call is forwarded, while
    // the pointer is still valid.
    void DeleteScene(CSceneManager* scene) override {
        EXPECT_EQ(live.erase(scene), 1u) << "a scene freed twice or never made";
        m_real->DeleteScene(scene);
    }
    // An abandoned scene leaves the live set at once, although its loading thread may still be
    // using it. An empty live set therefore means that no scene is still owed a delete, not that
    // the memory is gone; GatedScene::freed tells the latter.
    void AbandonScene(CSceneManager* scene) override {
        EXPECT_EQ(live.erase(scene), 1u);
        ++abandoned;
        m_real->AbandonScene(scene);
    }
    void ReleaseAbandonedScenes() override { m_real->ReleaseAbandonedScenes(); }
    CSimpleMetaScene* GetMetaScene(CSceneManager* s) override { return m_real->GetMetaScene(s); }
    int GetLoadState(CSceneManager* s) override { return m_real->GetLoadState(s); }
    void Prepare(CSceneManager* s, CSimpleMetaScene* info, int p, const D3D_Engine::_POINT3& at, CCameraManager* c,
                 CAudioInfo* music) override {
        m_real->Prepare(s, info, p, at, c, music);
    }
    int Initialize(CSceneManager* s, D3D_Engine::CTerrain* t) override { return m_real->Initialize(s, t); }
    // Counted before forwarding, so a load that fails counts too. The tests compare this number
    // before and after a switch to show that nothing was loaded.
    int InitializeImpl(CSceneManager* s) override {
        ++loads;
        return m_real->InitializeImpl(s);
    }
    void OnInitComplete(CSceneManager* s, bool i) override { m_real->OnInitComplete(s, i); }
    int Reset(CSceneManager* s, int p) override {
        ++resets;
        return m_real->Reset(s, p);
    }
    void Release(CSceneManager* s, bool t, bool m) override { m_real->Release(s, t, m); }
    void ClearForReturn(CSceneManager* s) override { m_real->ClearForReturn(s); }
    CAudioInfo* GetBackgroundMusic(CSceneManager* s) override { return m_real->GetBackgroundMusic(s); }
    void SetBackgroundMusic(CSceneManager* s, CAudioInfo* m) override { m_real->SetBackgroundMusic(s, m); }
    D3D_Engine::CTerrain* GetTerrain(CSceneManager* s) override { return m_real->GetTerrain(s); }
    Int64 GenObjectID(CSceneManager* s) override { return m_real->GenObjectID(s); }
    bool PlayCombineEffect(CSceneManager* s, int effectId) override { return m_real->PlayCombineEffect(s, effectId); }
    bool HaveSoundEffect() override { return m_real->HaveSoundEffect(); }
    bool HaveNpcVoice() override { return m_real->HaveNpcVoice(); }
    CAudioInfo* GetSound(int id) override { return m_real->GetSound(id); }
    void PutSound(CAudioInfo* s) override { m_real->PutSound(s); }
    int GetSoundID(CAudioInfo* s) override { return m_real->GetSoundID(s); }
    void Play(CAudioInfo* s, bool l) override { m_real->Play(s, l); }
    void Stop(CAudioInfo* s) override { m_real->Stop(s); }
    bool IsPlaying(CAudioInfo* s) override { return m_real->IsPlaying(s); }
    void SetVolume(CAudioInfo* s, int v) override { m_real->SetVolume(s, v); }
    void SetCategory(CAudioInfo* s, int c) override { m_real->SetCategory(s, c); }
    bool Is3DSound(CAudioInfo* s) override { return m_real->Is3DSound(s); }
    void Set3D(CAudioInfo* s, const D3D_Engine::_POINT3& p, const D3D_Engine::_POINT3& v, float mn, float mx) override {
        m_real->Set3D(s, p, v, mn, mx);
    }
    void UpdatePlayTime(CAudioInfo* s, float dt) override { m_real->UpdatePlayTime(s, dt); }

    // Scenes handed out by NewScene and so far neither deleted nor abandoned. TearDown expects it
    // to be empty.
    std::set<CSceneManager*> live;
    int made = 0, abandoned = 0, loads = 0, resets = 0;
    bool gateNext = false;
    // Borrowed, for opening the gate from the test. It is not cleared when the scene goes, so it
    // must not be used after that.
    GatedScene* lastGated = nullptr;

private:
    IGameSceneServices* m_real;
    ISceneAudio* m_audio;
};

// Runs the game manager on a terrain map generated into a temporary directory, with recorded audio
// and with the installed scene services wrapped by the counting ones. Tests look at the manager's
// own fields, at the counters and at the audio log.
class GameManagerScenesTest : public ::testing::Test {
protected:
    // The order matters: the real services must be installed before they can be fetched and
    // wrapped, and the wrapper is set before the game manager is asked for, so that scenes made by
    // the manager are counted from the first one.
    void SetUp() override {
        SetBundleDirectory(m_dir.path().c_str());
        SetDocumentsDirectory(m_dir.path().c_str());
        std::string error;
        ASSERT_TRUE(D3D_Engine::GenerateTerrainMap(m_dir.path() + "/map", D3D_Engine::TerrainMapSpec(), error))
            << error;
        gameworld::InstallGameSceneServices(&m_audio);
        m_counting.reset(new CountingServices(game::GetGameSceneServices(), &m_audio));
        game::SetGameSceneServices(m_counting.get());
        m_game = CGameManager::GetGameManager(1);
        CCamera* land = new CLandSceneCamera();
        // The camera manager takes the camera over when AddCamera returns true; on false it still
        // belongs to the caller.
        if (!m_game->m_pCameraManager->AddCamera(land, CCameraManager::LAND_SCENE_CAMERA))
            delete land;
    }
    // The manager goes first, since its release gives back the scenes and sounds it still holds,
    // and it needs the services for that. Then the loading threads are waited for, and after that
    // the live sets are checked and the services uninstalled.
    void TearDown() override {
        // The null check is needed because a test may have released the manager itself, as the one
        // about scenes given up while loading does.
        if (CGameManager* g = CGameManager::GetGameManager(0))
            g->ReleaseInstance();
        CSceneLoadThreads::Instance().WaitAll();
        EXPECT_TRUE(m_counting->live.empty()) << "scenes left alive";
        EXPECT_TRUE(m_audio.live.empty()) << "sounds not given back";
        gameworld::UninstallGameSceneServices();
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }
    // A description from NewSMScene (the way scripts make them).
    CSimpleMetaScene* Describe(int id, int music = 500, const std::string& map = "/map/terrain.txt") {
        // The description belongs to the manager, which keeps it as the next scene's and frees it
        // on the next NewSMScene. So callers do not delete it, and a result should go straight
        // into CreateScene before Describe is called again.
        CSimpleMetaScene* info = m_game->NewSMScene();
        info->m_iID = id;
        info->m_strSceneFileName = m_dir.path() + map;
        info->m_iBackgroundSound = music;
        info->m_CameraPos = D3D_Engine::_POINT3(10.0f, 20.0f, 30.0f);
        info->m_CameraTarget = D3D_Engine::_POINT3(11.0f, 21.0f, 0.0f);
        return info;
    }
    // Matches the start of the line, so text after the id is allowed. An id that begins another
    // would count both: 50 also matches "play 500". The ids in these tests do not begin one
    // another.
    int Plays(int id) {
        int n = 0;
        for (const std::string& line : m_audio.log)
            n += line.rfind("play " + std::to_string(id), 0) == 0 ? 1 : 0;
        return n;
    }
    // Compares the whole line, unlike Plays, so nothing may follow the id.
    int Stops(int id) {
        int n = 0;
        for (const std::string& line : m_audio.log)
            n += line == "stop " + std::to_string(id) ? 1 : 0;
        return n;
    }

    testsupport::TempDir m_dir;
    RecordingSceneAudio m_audio;
    // Declared after m_audio, which it points to, so it is destroyed first.
    std::unique_ptr<CountingServices> m_counting;
    CGameManager* m_game = nullptr;
};

TEST_F(GameManagerScenesTest, NewSMSceneGivesTheInitialDescription) {
    CSimpleMetaScene* first = m_game->NewSMScene();
    EXPECT_EQ(first->m_iID, -1);
    EXPECT_EQ(first->m_strSceneFileName, "");
    EXPECT_EQ(first->m_iDefaultTime, 0);
    EXPECT_TRUE(first->m_bIsShowTerrain);
    EXPECT_EQ(first->m_iBackgroundSound, -1);
    CSimpleMetaScene* second = m_game->NewSMScene();  // the first is freed (ASan would see a leak)
    EXPECT_EQ(m_game->m_pNextSceneInfo, second);
}

TEST_F(GameManagerScenesTest, CreatesResetsAndReleasesAScene) {
    // CreateScene takes over the pending description: afterwards the next-scene field is null and
    // the current description is the very object the scene holds, not a copy. That is why the
    // checks below compare pointers.
    CSceneManager* scene = m_game->CreateScene(Describe(12), 3, 64.0f, 64.0f, 0.0f);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(m_game->m_pSceneManager, scene);
    EXPECT_EQ(scene->GetInitComplete(), 1);
    EXPECT_EQ(scene->GetSceneLineID(), 3);
    EXPECT_EQ(m_game->m_pCurSceneInfo, scene->GetMetaScene());
    EXPECT_EQ(m_game->m_pNextSceneInfo, nullptr);
    EXPECT_EQ(GetCurrentLoadedScene(), scene);
    EXPECT_EQ(Plays(500), 1);  // the scene's own music starts
    // Camera 1 is current and looks from the description's position.
    CCamera* camera = m_game->m_pCameraManager->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->GetCameraPosition().x, 10.0f);

    // The same id again: reset in place, the new description discarded.
    std::vector<std::string> log;
    // Writes what the scene asks of it into the log, under its id 7. The log is declared first so
    // that it outlives the object. The line found below shows that a reset in place asks the
    // objects to leave.
    RecordingSceneObject object(7, &log);
    scene->AddSceneObject(&object);
    EXPECT_EQ(m_game->CreateScene(Describe(12), 5, 0, 0, 0), scene);
    // Still one scene made and now one reset: the equal id 12 sends CreateScene through Reset,
    // which passes on the new line id 5.
    EXPECT_EQ(m_counting->made, 1);
    EXPECT_EQ(m_counting->resets, 1);
    EXPECT_EQ(scene->GetSceneLineID(), 5);
    EXPECT_EQ(m_game->m_pNextSceneInfo, nullptr);
    EXPECT_NE(std::find(log.begin(), log.end(), "7 request-leave"), log.end()) << log.size();

    m_game->ReleaseScene(true, true);
    EXPECT_EQ(m_game->m_pSceneManager, nullptr);
    EXPECT_EQ(m_game->m_pCurSceneInfo, nullptr);
    EXPECT_EQ(m_game->m_pCameraManager->GetCurrentCamera(), nullptr);
    EXPECT_TRUE(m_counting->live.empty());
    EXPECT_EQ(Stops(500), 1);
    EXPECT_TRUE(m_audio.live.empty());
    // A null description releases whatever is current.
    m_game->CreateScene(Describe(13), 0, 64, 64, 0);
    EXPECT_EQ(m_game->CreateScene(nullptr, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(m_game->m_pSceneManager, nullptr);
    EXPECT_TRUE(m_counting->live.empty());
}

TEST_F(GameManagerScenesTest, AKeptSceneComesBackWithoutLoading) {
    // An id must be registered before its scene is left for that scene to be kept. Scene 1 is
    // registered and gets parked; scene 2 is not, so leaving it releases it. This explains the
    // live counts: two while away, one when back.
    m_game->AddLandScene(1);
    CSceneManager* land = m_game->CreateScene(Describe(1, 500), 0, 64, 64, 0);
    ASSERT_NE(land, nullptr);
    EXPECT_EQ(m_game->m_LandScenes[1], land);
    std::vector<std::string> log;
    RecordingSceneObject object(7, &log);
    land->AddSceneObject(&object);

    // Away to a battle scene: the land scene is parked, not released.
    CSceneManager* battle = m_game->CreateScene(Describe(2, 501), 0, 64, 64, 0);
    ASSERT_NE(battle, nullptr);
    EXPECT_NE(battle, land);
    EXPECT_EQ(m_counting->live.size(), 2u);
    EXPECT_EQ(land->GetInitComplete(), 1);

    // Back: the same object, its objects gone, nothing loaded.
    const int loads = m_counting->loads;
    // The pointer equals the first scene and the load count has not moved, so the parked scene
    // itself came back. Its object list is empty, so the object on this test's stack is no longer
    // held by the scene.
    EXPECT_EQ(m_game->CreateScene(Describe(1, 500), 0, 64, 64, 0), land);
    EXPECT_EQ(m_counting->loads, loads);
    EXPECT_TRUE(land->m_Objects.empty());
    EXPECT_EQ(m_counting->live.size(), 1u);  // the battle scene was released
    EXPECT_EQ(land->GetMetaSceneID(), 1);

    // And away and back once more: descriptions do not pile up or go twice (ASan).
    ASSERT_NE(m_game->CreateScene(Describe(2, 501), 0, 64, 64, 0), nullptr);
    EXPECT_EQ(m_game->CreateScene(Describe(1, 500), 0, 64, 64, 0), land);

    // Resetting the map frees every kept scene; the entry stays registered.
    ASSERT_NE(m_game->CreateScene(Describe(2, 501), 0, 64, 64, 0), nullptr);
    // Scene 1 is parked and scene 2 is current here, so one scene is left alive: the current one
    // is not in the map and is not touched.
    m_game->ResetLandSceneMap();
    EXPECT_EQ(m_counting->live.size(), 1u);
    // The count must be checked before the subscript below: operator[] inserts a null entry for an
    // id that is not there, and the null check would then pass for an entry that had been lost.
    ASSERT_EQ(m_game->m_LandScenes.count(1), 1u);
    EXPECT_EQ(m_game->m_LandScenes[1], nullptr);
    // Coming back now loads a new scene.
    const int made = m_counting->made;
    EXPECT_NE(m_game->CreateScene(Describe(1, 500), 0, 64, 64, 0), nullptr);
    EXPECT_EQ(m_counting->made, made + 1);
}

TEST_F(GameManagerScenesTest, ResettingTheMapWhileAKeptSceneIsCurrentParksItsMusic) {
    m_game->AddLandScene(1);
    CSceneManager* land = m_game->CreateScene(Describe(1, 500), 0, 64, 64, 0);
    ASSERT_NE(land, nullptr);
    CAudioInfo* music = land->GetBackgroundMusic();
    ASSERT_NE(music, nullptr);
    // Here the current scene is itself the kept one, so freeing the kept scenes leaves the manager
    // without a scene. Its music moves to m_pSceneMusic rather than being stopped.
    m_game->ResetLandSceneMap();
    EXPECT_EQ(m_game->m_pSceneManager, nullptr);
    EXPECT_TRUE(m_counting->live.empty());
    EXPECT_EQ(m_game->m_pSceneMusic, music);
    EXPECT_TRUE(m_audio.Of(music).playing);  // still playing, waiting for the next scene
    // The next scene with other music stops and gives back the parked one.
    ASSERT_NE(m_game->CreateScene(Describe(3, 502), 0, 64, 64, 0), nullptr);
    EXPECT_EQ(m_game->m_pSceneMusic, nullptr);
    // The pointer is used just as a key here; the sound has been given back and must not be read
    // through it.
    EXPECT_EQ(m_audio.live.count(music), 0u);
    EXPECT_EQ(Plays(502), 1);
}

TEST_F(GameManagerScenesTest, MusicHandsOver) {
    CSceneManager* first = m_game->CreateScene(Describe(1, 500), 0, 64, 64, 0);
    ASSERT_NE(first, nullptr);
    CAudioInfo* music = first->GetBackgroundMusic();
    // The same music: it plays on without a break.
    CSceneManager* second = m_game->CreateScene(Describe(2, 500), 0, 64, 64, 0);
    ASSERT_NE(second, nullptr);
    // The second scene holds the same sound object as the first. One play and no stop in the log
    // confirm that it was handed over, not stopped and started again.
    EXPECT_EQ(second->GetBackgroundMusic(), music);
    EXPECT_EQ(Plays(500), 1);
    EXPECT_EQ(Stops(500), 0);
    // Other music: the old one stops and goes back.
    CSceneManager* third = m_game->CreateScene(Describe(3, 501), 0, 64, 64, 0);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Stops(500), 1);
    EXPECT_EQ(m_audio.live.count(music), 0u);
    EXPECT_EQ(Plays(501), 1);
}

TEST_F(GameManagerScenesTest, AsyncSwitchOnTheSameMapKeepsTheTerrain) {
    CSceneManager* first = m_game->CreateScene(Describe(1), 0, 64, 64, 0);
    ASSERT_NE(first, nullptr);
    const D3D_Engine::CTerrain* terrain = first->GetTerrainPtr();
    // The last argument loads the scene on a loading thread, so CreateScene can return before the
    // load ends. The state and the terrain are checked after the Wait for that reason. The equal
    // terrain pointer shows that the first scene's terrain was handed on and not built again.
    CSceneManager* second = m_game->CreateScene(Describe(2), 0, 64, 64, 0, true);
    ASSERT_NE(second, nullptr);
    CSceneLoadThreads::Instance().Wait(second);
    EXPECT_EQ(second->GetInitComplete(), 1);
    EXPECT_EQ(second->GetTerrainPtr(), terrain);
    EXPECT_EQ(GetCurrentLoadedScene(), second);
}

TEST_F(GameManagerScenesTest, ReleasingALoadingSceneCancelsIt) {
    // Without the gate the load could end before ReleaseScene is reached, and the test would then
    // cover an ordinary release.
    m_counting->gateNext = true;
    CSceneManager* scene = m_game->CreateScene(Describe(1), 0, 64, 64, 0, true);
    ASSERT_EQ(scene, m_counting->lastGated);
    EXPECT_EQ(GetCurrentLoadedScene(), nullptr);  // still loading
    // With an empty text the id comes from the loaded scene; while there is none the result is 0.
    EXPECT_EQ(GenSceneObjectID("").Value(), 0);
    m_game->ReleaseScene(true, true);
    EXPECT_EQ(m_counting->abandoned, 1);
    // The scene can still be read after its release because the closed gate holds its loading
    // thread, and an abandoned scene is not freed before that thread is done. -2 is the load state
    // of a cancelled scene.
    EXPECT_EQ(scene->GetInitComplete(), -2);
    EXPECT_EQ(m_game->m_pSceneManager, nullptr);
    EXPECT_EQ(m_game->m_pCurSceneInfo, nullptr);
    // Needed before the test ends: TearDown waits for the loading threads, and this one would not
    // finish with its gate closed.
    m_counting->lastGated->Open();  // the thread ends and the scene is freed
}

// A kept scene that was still loading when the map was reset is given up; it is freed when the
// game manager goes (the client's shutdown does that before the engine and its device), not later
// by the loading threads' static object at exit.
TEST_F(GameManagerScenesTest, ScenesGivenUpWhileLoadingGoWithTheGameManager) {
    m_game->AddLandScene(1);
    m_counting->gateNext = true;
    CSceneManager* land = m_game->CreateScene(Describe(1), 0, 64, 64, 0, true);
    ASSERT_EQ(land, m_counting->lastGated);
    bool freed = false;
    m_counting->lastGated->freed = &freed;
    m_game->ResetLandSceneMap();
    EXPECT_EQ(m_counting->abandoned, 1);
    EXPECT_EQ(land->GetInitComplete(), -2);
    m_counting->lastGated->Open();
    // Opening the gate lets the load finish but does not free the scene. An abandoned scene stays
    // until it is collected, which the release of the manager does before it returns.
    EXPECT_FALSE(freed);
    m_game->ReleaseInstance();
    EXPECT_TRUE(freed);
}

TEST_F(GameManagerScenesTest, AFailedSceneIsDeletedAndTheMusicWaits) {
    CSceneManager* first = m_game->CreateScene(Describe(1, 500), 0, 64, 64, 0);
    ASSERT_NE(first, nullptr);
    CAudioInfo* music = first->GetBackgroundMusic();
    // The description names a map that does not exist, so the load fails after the first scene has
    // been left. Its music, with the same id 500, was on its way to the new scene and ends up
    // parked in m_pSceneMusic.
    EXPECT_EQ(m_game->CreateScene(Describe(2, 500, "/missing/terrain.txt"), 0, 64, 64, 0), nullptr);
    EXPECT_EQ(m_game->m_pSceneManager, nullptr);
    EXPECT_EQ(m_game->m_pCurSceneInfo, nullptr);
    EXPECT_TRUE(m_counting->live.empty());
    EXPECT_EQ(m_game->m_pSceneMusic, music);
    // The next scene with the same music takes it over.
    ASSERT_NE(m_game->CreateScene(Describe(3, 500), 0, 64, 64, 0), nullptr);
}

TEST_F(GameManagerScenesTest, SoundEffects) {
    // Three separate reasons to refuse a sound: the id -1, an id for which the audio has no sound,
    // and sound effects switched off.
    EXPECT_FALSE(m_game->PlayAudio(-1));
    m_audio.missing.insert(99);
    EXPECT_FALSE(m_game->PlayAudio(99));
    m_audio.soundEffects = false;
    EXPECT_FALSE(m_game->PlayAudio(30));
    m_audio.soundEffects = true;

    // The second argument allows reuse of a sound with the same id that is already in the list;
    // the third makes it loop. Volume 0 is no attenuation, that is full volume.
    ASSERT_TRUE(m_game->PlayAudio(30, false, true));
    ASSERT_EQ(m_game->m_AudioList.size(), 1u);
    CAudioInfo* loop = m_game->m_AudioList.front();
    EXPECT_EQ(m_audio.Of(loop).category, 1);
    EXPECT_EQ(m_audio.Of(loop).volume, 0);
    EXPECT_TRUE(m_audio.Of(loop).loop);
    // Reuse restarts the sound in the list instead of taking another.
    ASSERT_TRUE(m_game->PlayAudio(30, true, false));
    EXPECT_EQ(m_game->m_AudioList.size(), 1u);
    EXPECT_EQ(m_audio.Of(loop).stops, 1);
    // One play from the first call and one from the restart, with a single stop between them.
    EXPECT_EQ(m_audio.Of(loop).plays, 2);

    ASSERT_TRUE(m_game->PlayAudio(31));
    CAudioInfo* once = m_game->m_AudioList.back();
    // No frame runs in this test, so the frame time is set by hand; UpdateAudio adds it to the
    // play time of the sounds in the list.
    m_game->m_fDeltaFrameTime = 0.25f;
    m_game->UpdateAudio();
    EXPECT_FLOAT_EQ(m_audio.Of(once).playTime, 0.25f);
    // Ended sounds go back to the pool; a kept one stays and is restarted by reuse.
    m_audio.Finish(once);
    // The second argument marks the sound as kept: it stops but survives the next UpdateAudio,
    // while the finished sound 31 is dropped. The result tells whether a sound with that id was
    // found.
    EXPECT_TRUE(m_game->StopAudioByID(30, true));
    EXPECT_FALSE(m_game->StopAudioByID(77));
    m_game->UpdateAudio();
    ASSERT_EQ(m_game->m_AudioList.size(), 1u);
    EXPECT_EQ(m_game->m_AudioList.front(), loop);
    EXPECT_EQ(m_audio.live.count(once), 0u);
    ASSERT_TRUE(m_game->PlayAudio(30, true));
    EXPECT_EQ(m_game->m_AudioList.front(), loop);
    EXPECT_TRUE(m_audio.Of(loop).playing);

    // Stopping does not shorten the list; UpdateAudio removes stopped sounds later. The kept id is
    // reset to -1 here, so this time the loop goes too.
    m_game->StopAllAudio();
    EXPECT_EQ(m_game->m_iKeepAudioID, -1);
    m_game->UpdateAudio();
    EXPECT_TRUE(m_game->m_AudioList.empty());
}

TEST_F(GameManagerScenesTest, Voices) {
    m_audio.npcVoice = false;
    EXPECT_FALSE(m_game->PlayVoice(40, {1, 2, 3}, {0, 0, 0}, 5, 50));
    m_audio.npcVoice = true;
    m_audio.threeD = true;
    // The double's 3D switch is on for this voice and off for the next one, so the same call gives
    // one voice placed in space and one that ignores its position and distances. Voices use
    // category 2, sound effects category 1.
    ASSERT_TRUE(m_game->PlayVoice(40, {1, 2, 3}, {0, 0, 0}, 5, 50));
    m_audio.threeD = false;
    ASSERT_TRUE(m_game->PlayVoice(41, {7, 7, 7}, {0, 0, 0}, 5, 50, true));
    ASSERT_EQ(m_game->m_VoiceList.size(), 2u);
    CAudioInfo* spatial = m_game->m_VoiceList.front();
    CAudioInfo* flat = m_game->m_VoiceList.back();
    EXPECT_EQ(m_audio.Of(spatial).category, 2);
    EXPECT_FLOAT_EQ(m_audio.Of(spatial).minDistance, 5.0f);
    EXPECT_FLOAT_EQ(m_audio.Of(spatial).maxDistance, 50.0f);
    EXPECT_FLOAT_EQ(m_audio.Of(spatial).position.z, 3.0f);
    EXPECT_FLOAT_EQ(m_audio.Of(flat).maxDistance, 0.0f);  // not a 3D sound

    // The expected values fit (volume - 1) * 10000: 0.5 gives -5000 and 1 gives 0.
    m_game->SetAllVoiceVolume(0.5f);
    EXPECT_EQ(m_audio.Of(spatial).volume, -5000);
    EXPECT_EQ(m_audio.Of(flat).volume, -5000);
    m_game->SetAllVoiceVolume(1.0f);
    EXPECT_EQ(m_audio.Of(flat).volume, 0);
    // Volumes from scripts beyond any range saturate the attenuation instead of overflowing it.
    const struct {
        float volume;
        int attenuation;
    } extremes[] = {{-2147483648.0f, INT32_MIN}, {1e30f, INT32_MAX}, {std::nanf(""), 0}};
    // Converting a float outside the range of int, or NaN, to int is undefined in C++, so the
    // value has to be limited before the conversion. Scaled, the first two volumes lie far below
    // and above the range and end at its limits; NaN becomes 0.
    for (const auto& e : extremes) {
        m_game->SetAllVoiceVolume(e.volume);
        EXPECT_EQ(m_audio.Of(flat).volume, e.attenuation) << e.volume;
    }

    EXPECT_TRUE(m_game->StopVoiceByID(40));
    EXPECT_FALSE(m_game->StopVoiceByID(42));
    m_game->UpdateAudio();
    ASSERT_EQ(m_game->m_VoiceList.size(), 1u);
    EXPECT_EQ(m_game->m_VoiceList.front(), flat);
    m_game->StopAllVoice();
    m_game->UpdateAudio();
    EXPECT_TRUE(m_game->m_VoiceList.empty());
}

TEST_F(GameManagerScenesTest, SceneObjectIds) {
    // A number in the text is taken as the id, in 64 bits: -9000000000 would not fit into 32. Text
    // that is not a number gives 0. An empty or null text asks the loaded scene for a new id, and
    // those count up by one.
    EXPECT_EQ(GenSceneObjectID("42").Value(), 42);
    EXPECT_EQ(GenSceneObjectID("-9000000000").Value(), -9000000000LL);
    EXPECT_EQ(GenSceneObjectID("tank").Value(), 0);
    EXPECT_EQ(GenSceneObjectID("").Value(), 0);  // no scene
    ASSERT_NE(m_game->CreateScene(Describe(1), 0, 64, 64, 0), nullptr);
    const int64_t first = GenSceneObjectID("").Value();
    EXPECT_EQ(GenSceneObjectID("").Value(), first + 1);
    EXPECT_EQ(GenSceneObjectID(nullptr).Value(), first + 2);
}

TEST_F(GameManagerScenesTest, RecordDirectories) {
    const std::string root = m_dir.path() + "/record/";
    EXPECT_TRUE(CreateRecordDirectory(root.c_str(), "PlayerOne", "2026"));
    // The player's name is turned to lower case in the path, so PlayerOne becomes playerone.
    EXPECT_TRUE(std::filesystem::is_directory(root + "playerone/2026"));
}

// Decodes by sequence length: E4 B8 AD gives 4, 38 and 2D in hex, joined to 4E2D. A character
// above FFFF becomes one question mark, while a broken sequence empties the whole result, so "ok"
// is lost as well. The split literal keeps the letter b, a hex digit, out of the escape before it.
TEST(GameManagerHelpers, Utf8ToWide) {
    struct Case {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"", L""},
        {"tank", L"tank"},
        {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
        {"\xE4\xB8\xAD", L"\u4E2D"},
        {"a\xF0\x9F\x98\x80"
         "b",
         L"a?b"},             // above 0xFFFF
        {"ok\xE4\xB8", L""},  // cut off inside a sequence
        {"x\xFE", L""},       // seven leading one bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(UTF8ToWString(c.in), c.out) << c.in;
}

// Angles are in degrees, counted from +x towards +y and kept from 0 up to 360, so (1, -1) gives
// 315 and not -45. The third argument, 99, equals none of the expected angles, so a case answered
// with it would fail.
TEST(GameManagerHelpers, VectorToAngle) {
    struct Case {
        float x, y, angle;
    } cases[] = {
        {1, 0, 0}, {1, 1, 45}, {0, 1, 90}, {-1, 1, 135}, {-1, 0, 180}, {-1, -1, 225}, {0, -1, 270}, {1, -1, 315},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VectorToAngle(c.x, c.y, 99.0f), c.angle, 1e-3) << c.x << "," << c.y;
}

TEST_F(GameManagerScenesTest, TheListenerFollowsTheCamera) {
    m_game->InitAudioSystem();  // the null OpenAL device
    ASSERT_NE(m_game->GetAudioSystem(), nullptr);
    D3D_Engine::TCamera* camera = m_game->m_pCameraManager->GetCamera();
    camera->Body = D3D_Engine::_POINT3(5.0f, -6.0f, 7.0f);
    m_game->UpdateAudio();
    D3D_Engine::AudioSystem::LISTENER listener;
    m_game->GetAudioSystem()->GetListener(listener);
    EXPECT_FLOAT_EQ(listener.vPosition[0], 5.0f);
    EXPECT_FLOAT_EQ(listener.vPosition[1], -6.0f);
    EXPECT_FLOAT_EQ(listener.vPosition[2], 7.0f);
    // The camera was just put in a new place, yet the listener gets no speed from that jump.
    EXPECT_FLOAT_EQ(listener.vVelocity[0], 0.0f);
}

// The end of the dual camera's combine fade: the first object (lowest id) of the loaded scene
// plays the combine effect, and the game camera hears of the end when that effect ends; the
// action's end then raises WarPreEnd. Without a scene, an object or a known effect the combine
// ends at once.
TEST_F(GameManagerScenesTest, TheCombineEndsWithTheFirstObjectsEffect) {
    CEffectManager* effects = CEffectManager::GetEffectManager(1);
    // Loaded at its first update (nothing to load), ended a few updates later.
    const char shortEffect[] = "<E TotleTime='1'><Frame><KeyFrame StartTime='0' DurationTime='-1'/></Frame></E>";
    std::unique_ptr<CEffect> prototype(new CEffect());
    std::string error;
    ASSERT_TRUE(
        effects::ReadEffectDefinition(shortEffect, std::strlen(shortEffect), "combine.xml", prototype.get(), &error))
        << error;
    prototype->SetID(7);
    effects->AddMetaEffect(prototype.release());
    CCameraManager* cameras = m_game->m_pCameraManager;
    CGameCamera* camera = new CGameCamera();
    ASSERT_TRUE(cameras->AddCamera(camera, CCameraManager::GAME_CAMERA));
    gameworldtest::EventRecorder events;
    // Plays one whole combine with the given effect id. Ten updates of 0.05 add up to 0.5, well
    // past the 0.1 set in the parameters, so the fade is over when this returns.
    auto fadeToTheEnd = [&](int effectId) {
        cameras->SetDualCameraCombineParams(0.0f, 0.1f, 0.0f, effectId);
        cameras->ChangeCamera(CCameraManager::GAME_CAMERA);
        cameras->SkipSlide(1);  // the action's end is pending; the fade starts
        for (int i = 0; i < 10; ++i)
            cameras->LogicSlide(0.05f);
    };
    // Counts the events since the recorder was made, so the expected numbers add up over the test:
    // 1 without a scene, 2 after the unknown effect, 3 after the real one.
    auto preEnds = [&] {
        int n = 0;
        for (const auto& e : events.Events())
            n += e.first == ScriptEvent::WarPreEnd ? 1 : 0;
        return n;
    };

    // No scene: at once.
    fadeToTheEnd(7);
    EXPECT_EQ(preEnds(), 1);

    CSceneManager* scene = m_game->CreateScene(Describe(12), 0, 64.0f, 64.0f, 0.0f);
    ASSERT_NE(scene, nullptr);
    CObjectManager* objects = CObjectManager::GetObjectManager(1);
    // The object with the higher id is created and added first, so "first" can only mean the
    // lowest id, 4, and not the order of creation or adding.
    CGameObject* second = objects->CreateGameObject(Int64(9));
    CGameObject* first = objects->CreateGameObject(Int64(4));
    scene->AddSceneObject(second);
    scene->AddSceneObject(first);
    ASSERT_EQ(scene->m_Objects.size(), 2u);

    // An effect that does not exist: at once.
    fadeToTheEnd(70);
    EXPECT_EQ(preEnds(), 2);

    // The first object plays it; the end waits for the effect.
    fadeToTheEnd(7);
    EXPECT_TRUE(first->HaveEffect(7));
    EXPECT_FALSE(second->HaveEffect(7));
    // Still 2 although the fade is over: the end is held back until the effect has finished. The
    // updates below drive the effect by hand, and its end removes it from the object and raises
    // the third event.
    EXPECT_EQ(preEnds(), 2);
    for (int i = 0; i < 5; ++i)
        first->LogicEffects(0.1f);
    EXPECT_FALSE(first->HaveEffect(7));
    EXPECT_EQ(preEnds(), 3);

    // TearDown does not release the effect manager, the element factory or the object manager, so
    // this test does. The scene goes first because it still holds the two objects.
    m_game->ReleaseScene(true, true);
    effects->ReleaseInstance();
    if (ElementFactory* factory = ElementFactory::GetElementFactory(0))
        factory->ReleaseInstance();
    objects->ReleaseInstance();
}

}  // namespace
