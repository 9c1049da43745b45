// The scene manager on generated maps: loading on the calling thread and on loading threads
// (states, cancelling, giving a loading scene up), the scene's ambient sounds and music through
// the audio double, reset and release.
#include <gtest/gtest.h>

#include "engine/LoadStop.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "game/SceneMeta.h"
#include "gameworld/SceneLoadThreads.h"
#include "gameworld/SceneManager.h"
#include "support/MetaTableWriters.h"
#include "support/RecordingSceneAudio.h"
#include "support/RecordingSceneObject.h"
#include "support/TempDir.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"

#include <atomic>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <vector>

using scenetest::RecordingSceneAudio;
using scenetest::RecordingSceneObject;

namespace {

// A scene whose load waits until the test opens the gate, and that reports its deletion.
class ReportingGatedScene : public CSceneManager {
public:
    // The flag is optional. When given, it must outlive the scene, because the destructor writes
    // to it.
    explicit ReportingGatedScene(std::atomic<bool>* deleted = nullptr) : m_deleted(deleted) {}
    ~ReportingGatedScene() override {
        // The wait belongs in this destructor: the loading thread runs this class's InitializeImpl
        // and reads m_opened, and both are gone once the destructor has finished. A started load
        // must therefore have had its gate opened before the scene is destroyed, or the wait does
        // not end.
        CSceneLoadThreads::Instance().Wait(this);
        if (m_deleted)
            m_deleted->store(true);
    }
    // Initialize gets here on its loading thread, so the test thread stays free to look at a load
    // that has begun but done nothing yet. Called directly before Open, it would block the caller.
    int InitializeImpl() override {
        WaitForTheGate();
        return CSceneManager::InitializeImpl();
    }
    // To be called once per scene: a promise takes one value and a second set_value throws.
    void Open() { m_gate.set_value(); }
    void WaitForTheGate() { m_opened.wait(); }

private:
    std::atomic<bool>* m_deleted;
    std::promise<void> m_gate;
    // Declared after m_gate because its initialiser calls get_future on it, which a promise allows
    // once. The shared form can be waited on repeatedly and returns at once when the gate is open.
    std::shared_future<void> m_opened = m_gate.get_future().share();
};

// Gives each test a generated map, a description pointing at it and an audio double. These are
// fixture members, so they outlive the scenes declared in a test body, which hold pointers to the
// description and the audio.
class SceneManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBundleDirectory(m_dir.path().c_str());
        SetDocumentsDirectory(m_dir.path().c_str());
        std::string error;
        ASSERT_TRUE(D3D_Engine::GenerateTerrainMap(m_dir.path() + "/map", D3D_Engine::TerrainMapSpec(), error))
            << error;
        m_meta.m_iID = 12;
        m_meta.m_strSceneFileName = m_dir.path() + "/map/terrain.txt";
        m_meta.m_iDefaultTime = 48;
        // The music that SetBackgroundMusic picks when called without an id.
        m_meta.m_iBackgroundSound = 500;
        // Two ambient sounds: one where the listener stands, one far away.
        const std::string table = "ID\tAudioID\tPosition\tRadiusMin\tRadiusMax\tLoop\n"
                                  "d\td\td\td\td\td\n"
                                  "0\t0\t(0,0,0)\t5\t10\t0\n"
                                  "1\t21\t(0,0,0)\t5\t10\t1\n"
                                  "2\t22\t(500,0,0)\t5\t10\t1\n";
        // The 12 in the name is the scene id set above. The scene asks for
        // GameData\Scene\SceneSound_12.txt, so the look-up has to cope with the other case and
        // slashes. Of the three rows, the tests expect two sounds: the one with AudioID 0 yields
        // none.
        m_dir.write("gamedata/scene/scenesound_12.txt", metatables::Utf32(table));
        // The clear colour is global state that scenes change, so it is kept here and put back in
        // TearDown.
        m_previousColour = D3D_Engine::GetBackgroundColor();
        D3D_Engine::SetBackgroundColor(0xFF336699u);
    }
    void TearDown() override {
        // Has to come first: a thread still loading could read files through the directories that
        // are reset below. It also frees abandoned scenes.
        CSceneLoadThreads::Instance().WaitAll();
        D3D_Engine::SetBackgroundColor(m_previousColour);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }
    // Sets what a load needs, so it must be called before Initialize or InitializeImpl. The scene
    // gets the address of m_meta, and 3 as its line id.
    void Prepare(CSceneManager& scene) {
        scene.SetAudio(&m_audio);
        scene.SetLoadPosition(64.0f, 64.0f, 0.0f);
        scene.SetSceneID(&m_meta, 3);
    }

    testsupport::TempDir m_dir;
    CSimpleMetaScene m_meta;
    RecordingSceneAudio m_audio;
    DWORD m_previousColour = 0;
};

TEST_F(SceneManagerTest, LoadsOnTheCallingThread) {
    CSceneManager scene;
    Prepare(scene);
    // Without a terrain the height is 0; the point's own z of 7 is not passed through.
    EXPECT_FLOAT_EQ(scene.GetHeight(D3D_Engine::_POINT3(1, 1, 7)), 0.0f);
    // Called directly, InitializeImpl does the whole load before it returns. Initialize would
    // start a thread for it instead.
    ASSERT_EQ(scene.InitializeImpl(), 1);
    EXPECT_EQ(scene.GetInitComplete(), 1);
    ASSERT_NE(scene.GetTerrainPtr(), nullptr);
    EXPECT_EQ(scene.GetTerrainPtr()->GetLightingSource(), 1);
    EXPECT_EQ(scene.GetMetaSceneID(), 12);
    EXPECT_EQ(scene.GetSceneLineID(), 3);
    // Hidden until a script shows it: the clear colour is saved and black meanwhile.
    EXPECT_FALSE(scene.GetRenderSceneFlag());
    EXPECT_TRUE(scene.GetOnlyRenderFlag());
    EXPECT_EQ(D3D_Engine::GetBackgroundColor(), 0xFF000000u);
    scene.SetRenderSceneFlag(true);
    D3D_Engine::SetBackgroundColor(0xFF112233u);
    scene.SetOnlyRenderFlag(false);
    EXPECT_EQ(D3D_Engine::GetBackgroundColor(), 0xFF000000u);
    EXPECT_FALSE(scene.GetOnlyRenderFlag());
    scene.SetRenderSceneFlag(true);
    // The colour restored is the one in force when the scene was last hidden. 0xFF112233 was set
    // while the scene was shown, so hiding saved that and not the 0xFF336699 of SetUp.
    EXPECT_EQ(D3D_Engine::GetBackgroundColor(), 0xFF112233u);
    // Heights come from the map once loaded.
    const float ground = scene.GetTerrainHeight(64.0f, 64.0f);
    // The z of 999 plays no part: x and y alone choose the ground height.
    EXPECT_FLOAT_EQ(scene.GetHeight(D3D_Engine::_POINT3(64, 64, 999)), ground);
    EXPECT_FLOAT_EQ(scene.GetTerrainHeight(64.0f, 64.0f),
                    scene.GetTerrainPtr()->GetHeight(64.0f, 64.0f, nullptr, nullptr, 0));
    // The sounds of the table are loaded, initialised and started.
    CSceneSoundManager* sounds = scene.GetSceneSoundManager();
    ASSERT_EQ(sounds->GetSounds().size(), 2u);
    // A load on the calling thread also initialises and starts the sounds. A load on a loading
    // thread leaves that to Logic, as LoadsOnALoadingThread checks.
    EXPECT_TRUE(sounds->IsInit());
    EXPECT_TRUE(sounds->IsStarted());
    // Loaded already: nothing is done again.
    const D3D_Engine::CTerrain* terrain = scene.GetTerrainPtr();
    EXPECT_EQ(scene.InitializeImpl(), 1);
    EXPECT_EQ(scene.GetTerrainPtr(), terrain);

    // The listener at the first sound: it starts with the scene's logic.
    m_audio.listener = D3DXVECTOR3(3, 4, 0);
    // The listener at (3,4,0) is 5 from the sound at the origin, within its outer radius of 10,
    // and about 497 from the one at (500,0,0). So only 21 plays.
    scene.Logic(0.1f);
    ASSERT_EQ(m_audio.log.size(), 1u);
    EXPECT_EQ(m_audio.log[0], "play 21 loop");

    scene.Release(true, true);
    EXPECT_EQ(scene.GetInitComplete(), 0);
    EXPECT_EQ(scene.GetTerrainPtr(), nullptr);
    EXPECT_TRUE(sounds->GetSounds().empty());
    EXPECT_TRUE(m_audio.live.empty());
}

TEST_F(SceneManagerTest, LoadFailures) {
    {
        CSceneManager scene;
        scene.SetAudio(&m_audio);
        // With no description the load returns 0 and the state stays 0, unlike the -1 of a load
        // that was started on a thread and failed.
        EXPECT_EQ(scene.InitializeImpl(), 0);  // no description
        EXPECT_EQ(scene.GetInitComplete(), 0);
    }
    m_meta.m_strSceneFileName = m_dir.path() + "/nowhere/terrain.txt";
    CSceneManager scene;
    Prepare(scene);
    // The capture spans both failing loads below, since the reasons are printed while they run and
    // are checked together at the end.
    testing::internal::CaptureStdout();
    // The 1 says only that the load was started. Its failure shows in the state, which is settled
    // once Wait returns.
    ASSERT_EQ(scene.Initialize(nullptr), 1);
    CSceneLoadThreads::Instance().Wait(&scene);
    EXPECT_EQ(scene.GetInitComplete(), -1);
    EXPECT_EQ(scene.GetTerrainPtr(), nullptr);
    // Release acts in state 1 only.
    scene.Release(true, true);
    EXPECT_EQ(scene.GetInitComplete(), -1);

    // A refused table says why.
    m_dir.write("huge/terrain.txt", "TERRAIN\r\nWorldSize = 65536\r\nBlockSize = 64\r\nHeightFileDir = null\r\n"
                                    "HeightFileSize = 0\r\nVertexStep = 1\r\nCollisionMapRadius = 1\r\nTexWarp = 1\r\n"
                                    "TexMaskSize = 0\r\nTexMaskFileDir = null\r\nTexMaskFileSize = 0\r\n"
                                    "TexTabFile = null\r\nSceneBlockSize = 1\r\n");
    m_meta.m_strSceneFileName = m_dir.path() + "/huge/terrain.txt";
    CSceneManager huge;
    Prepare(huge);
    ASSERT_EQ(huge.Initialize(nullptr), 1);
    CSceneLoadThreads::Instance().Wait(&huge);
    EXPECT_EQ(huge.GetInitComplete(), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Scene 12: terrain " + m_dir.path() + "/nowhere/terrain.txt refused: cannot read"),
              std::string::npos)
        << out;
    // Here 65536 x 1 / 1 gives 65536, far above the limit of 1024, so the table is refused
    // although it can be read.
    EXPECT_NE(out.find("huge/terrain.txt refused: WorldSize x VertexStep / SceneBlockSize gives more than 1024"),
              std::string::npos)
        << out;
}

// A load that throws on its thread is a failed load, not the end of the process.
TEST_F(SceneManagerTest, AnExceptionOnTheLoadingThreadFailsTheLoad) {
    // InitializeImpl is the virtual call the loading thread makes, so throwing from it acts like
    // memory running out in the middle of a load.
    struct ThrowingScene : CSceneManager {
        int InitializeImpl() override { throw std::bad_alloc(); }
    } scene;
    Prepare(scene);
    testing::internal::CaptureStdout();
    ASSERT_EQ(scene.Initialize(nullptr), 1);
    CSceneLoadThreads::Instance().Wait(&scene);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene.GetInitComplete(), -1);
    EXPECT_NE(out.find("Scene loading failed: not enough memory"), std::string::npos) << out;
}

TEST_F(SceneManagerTest, LoadsOnALoadingThread) {
    ReportingGatedScene scene;
    Prepare(scene);
    ASSERT_EQ(scene.Initialize(nullptr), 1);
    // The closed gate keeps the load from finishing, so a state of 0 and a count of one thread can
    // be checked without a race.
    EXPECT_EQ(scene.GetInitComplete(), 0);
    EXPECT_EQ(CSceneLoadThreads::Instance().GetThreadCount(), 1);
    scene.Open();
    CSceneLoadThreads::Instance().Wait(&scene);
    EXPECT_EQ(CSceneLoadThreads::Instance().GetThreadCount(), 0);
    EXPECT_EQ(scene.GetInitComplete(), 1);
    ASSERT_NE(scene.GetTerrainPtr(), nullptr);
    // The thread read the sound table; the sounds are taken from the pool on the main thread, by
    // the first logic of the shown scene.
    CSceneSoundManager* sounds = scene.GetSceneSoundManager();
    EXPECT_EQ(sounds->GetSounds().size(), 2u);
    EXPECT_FALSE(sounds->IsInit());
    // No sound was fetched during the load, which keeps the audio off the loading thread.
    EXPECT_EQ(m_audio.gets, 0);
    // The scene has to be shown first, because the logic of a hidden scene does not get as far as
    // the sounds.
    scene.SetRenderSceneFlag(true);
    scene.Logic(0.1f);
    EXPECT_TRUE(sounds->IsInit());
    EXPECT_TRUE(sounds->IsStarted());
    EXPECT_EQ(m_audio.gets, 2);
    scene.Release(true, true);
    EXPECT_TRUE(m_audio.live.empty());
}

TEST_F(SceneManagerTest, ATerrainHandedOverIsKept) {
    CSceneManager first;
    Prepare(first);
    ASSERT_EQ(first.InitializeImpl(), 1);
    D3D_Engine::CTerrain* terrain = first.GetTerrainPtr();
    // With both flags false the terrain survives the release and can be passed on. From here the
    // second scene is the one that frees it.
    first.Release(false, false);
    EXPECT_EQ(first.GetTerrainPtr(), terrain);

    CSceneManager second;
    Prepare(second);
    second.SetLoadPosition(20.0f, 20.0f, 0.0f);
    // Passing a terrain makes the load reuse it; the other tests pass null and get a new one.
    ASSERT_EQ(second.Initialize(terrain), 1);
    CSceneLoadThreads::Instance().Wait(&second);
    EXPECT_EQ(second.GetInitComplete(), 1);
    EXPECT_EQ(second.GetTerrainPtr(), terrain);
    second.Release(true, true);
}

TEST_F(SceneManagerTest, ACancelledLoadStaysCancelled) {
    ReportingGatedScene scene;
    Prepare(scene);
    ASSERT_EQ(scene.Initialize(nullptr), 1);
    // Set while the gate is closed, so the cancel surely precedes the load's own steps. The load
    // must not overwrite -2 with its result when it ends.
    scene.SetInitComplete(-2);
    scene.Open();
    CSceneLoadThreads::Instance().Wait(&scene);
    EXPECT_EQ(scene.GetInitComplete(), -2);
    // The cancelled scene's terrain is freed with the scene by its owner.
    scene.SetInitComplete(1);
    // Release acts in state 1 only, hence the state forced to 1 just above; without it the terrain
    // would not be freed here.
    scene.Release(true, true);
}

// A scene's load knows when its scene is given up (LoadStop.h): the client's end gives up a loading
// scene and then waits for its thread, so the load's long steps (a picture's decode) stop.
TEST_F(SceneManagerTest, ALoadKnowsWhenItsSceneIsGivenUp) {
    // Replaces the whole load with one question asked on the loading thread, so no map is read.
    // The answer is atomic because one thread writes it and another reads it.
    struct ProbingScene : ReportingGatedScene {
        int InitializeImpl() override {
            WaitForTheGate();
            // The call takes no scene, so it has to be made on the thread running the load it asks
            // about.
            givenUp = D3D_Engine::LoadGivenUp();
            return 0;
        }
        std::atomic<bool> givenUp{false};
    };
    // Both cases are needed: the plain load shows that the answer is not simply true whenever a
    // load runs.
    for (const bool giveUp : {false, true}) {
        SCOPED_TRACE(giveUp ? "given up" : "loading");
        ProbingScene scene;
        Prepare(scene);
        ASSERT_EQ(scene.Initialize(nullptr), 1);
        if (giveUp)
            scene.SetInitComplete(-2);
        scene.Open();
        CSceneLoadThreads::Instance().Wait(&scene);
        EXPECT_EQ(scene.givenUp.load(), giveUp);
    }
    EXPECT_FALSE(D3D_Engine::LoadGivenUp());  // outside a load
}

TEST_F(SceneManagerTest, AnAbandonedSceneIsFreedWhenItsThreadEnds) {
    std::atomic<bool> deleted{false};
    // On the heap because Abandon takes the scene over and deletes it later; the test must not
    // delete it.
    ReportingGatedScene* scene = new ReportingGatedScene(&deleted);
    Prepare(*scene);
    ASSERT_EQ(scene->Initialize(nullptr), 1);
    CSceneLoadThreads::Instance().Abandon(scene);
    // The scene may still be read here, because its thread is held at the gate and it cannot be
    // freed before that thread ends.
    EXPECT_EQ(scene->GetInitComplete(), -2);
    CSceneLoadThreads::Instance().Reap();
    EXPECT_FALSE(deleted.load());  // still loading: not freed under its thread
    scene->Open();
    // Waits for the thread and then frees the scene, so the pointer must not be used from here on.
    CSceneLoadThreads::Instance().WaitAll();
    EXPECT_TRUE(deleted.load());
    EXPECT_TRUE(m_audio.live.empty());
}

TEST_F(SceneManagerTest, ResetMovesTheObjectsOut) {
    std::vector<std::string> log;
    CSceneManager scene;
    Prepare(scene);
    ASSERT_EQ(scene.InitializeImpl(), 1);
    // The objects are declared after the scene and so destroyed before it. They must have left it
    // by then, which Reset sees to.
    RecordingSceneObject a(1, &log), b(2, &log);
    scene.RequestEnterScene(&a);
    scene.RequestEnterScene(&b);
    // Hidden: the queues wait.
    scene.Logic(0.0f);
    EXPECT_TRUE(scene.m_Objects.empty());
    scene.SetRenderSceneFlag(true);
    scene.Logic(0.0f);
    EXPECT_EQ(scene.m_Objects.size(), 2u);
    // Drops what entering the scene logged, so that the list below holds the calls made by Reset
    // alone.
    log.clear();
    EXPECT_EQ(scene.Reset(9), 1);
    EXPECT_EQ(scene.GetSceneLineID(), 9);
    EXPECT_TRUE(scene.m_Objects.empty());
    // Reset goes phase by phase and not object by object: one logic for both, then both requests
    // to leave, then both departures.
    EXPECT_EQ(log, (std::vector<std::string>{"1 logic", "2 logic", "1 request-leave", "2 request-leave", "1 leave",
                                             "2 leave"}));
    EXPECT_EQ(a.GetScene(), nullptr);
    scene.Release(true, true);
}

TEST_F(SceneManagerTest, BackgroundMusic) {
    CSceneManager scene;
    Prepare(scene);
    // Without an id the description's music is taken, here 500.
    EXPECT_EQ(scene.SetBackgroundMusic(), 1);
    CAudioInfo* music = scene.GetBackgroundMusic();
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(m_audio.Of(music).id, 500);
    EXPECT_EQ(m_audio.Of(music).category, EAudio_Music);
    EXPECT_FALSE(m_audio.Of(music).playing);  // chosen, not started
    // The same id again: kept, not fetched again.
    EXPECT_EQ(scene.SetBackgroundMusic(500), 1);
    EXPECT_EQ(m_audio.gets, 1);
    m_audio.music = false;
    EXPECT_EQ(scene.PlayBackgroundMusic(), 0);
    m_audio.music = true;
    EXPECT_EQ(scene.PlayBackgroundMusic(), 1);
    EXPECT_TRUE(m_audio.Of(music).playing);
    EXPECT_TRUE(m_audio.Of(music).loop);
    EXPECT_EQ(scene.PlayBackgroundMusic(), 1);
    // Playing music that already plays reports success but does not start it over.
    EXPECT_EQ(m_audio.Of(music).plays, 1);
    // Another id replaces it (stopped and given back).
    EXPECT_EQ(scene.SetBackgroundMusic(501), 1);
    EXPECT_EQ(m_audio.Of(music).stops, 1);
    // One live sound means 501 was fetched and 500 given back.
    EXPECT_EQ(m_audio.live.size(), 1u);
    m_audio.missing.insert(502);
    EXPECT_EQ(scene.SetBackgroundMusic(502), 0);
    // The old music 501 is let go even though its replacement cannot be fetched, so the scene ends
    // up with none.
    EXPECT_EQ(scene.GetBackgroundMusic(), nullptr);
    // A hand-over is stored as it is.
    CAudioInfo* handed = m_audio.Get(600);
    EXPECT_EQ(scene.SetBackgroundMusic(-2, handed), 1);
    EXPECT_EQ(scene.GetBackgroundMusic(), handed);
    // Stopping also gives the music back. The scene thus owns a handed-over sound, and the test
    // does not return it itself.
    scene.StopBackgroundMusic();
    EXPECT_EQ(scene.GetBackgroundMusic(), nullptr);
    EXPECT_TRUE(m_audio.live.empty());

    // Without a description there is no music of the scene.
    CSceneManager bare;
    bare.SetAudio(&m_audio);
    EXPECT_EQ(bare.SetBackgroundMusic(), 0);
    EXPECT_EQ(bare.PlayBackgroundMusic(), 0);
}

TEST_F(SceneManagerTest, OnInitCompleteStartsTheMusicUnlessBlocked) {
    CSceneManager scene;
    Prepare(scene);
    ASSERT_EQ(scene.InitializeImpl(), 1);
    // The block lasts for one OnInitComplete: the first call below uses it up and the second
    // starts the music.
    scene.BlockInitBgm();
    scene.OnInitComplete();
    EXPECT_EQ(scene.GetBackgroundMusic(), nullptr);
    scene.OnInitComplete();
    ASSERT_NE(scene.GetBackgroundMusic(), nullptr);
    EXPECT_TRUE(m_audio.Of(scene.GetBackgroundMusic()).playing);
    // Released with its terrain: the music goes back too.
    scene.Release(true, true);
    EXPECT_EQ(scene.GetBackgroundMusic(), nullptr);
    EXPECT_TRUE(m_audio.live.empty());
}

TEST(SceneManagerRules, NamesRangesAndIds) {
    EXPECT_EQ(CSceneManager::SceneSoundFileName(12), "GameData\\Scene\\SceneSound_12.txt");
    // The fraction is cut off, so 250.7 gives 250. Values below 100, negative ones included, are
    // raised to 100, and one too large for an int, such as 1e30, also falls back to 100.
    const struct {
        float fog;
        int range;
    } ranges[] = {{80.0f, 100}, {100.0f, 100}, {250.7f, 250}, {-5.0f, 100}, {1e30f, 100}};
    for (const auto& r : ranges)
        EXPECT_EQ(CSceneManager::SceneRangeForFog(r.fog), r.range) << r.fog;
    CSceneManager scene;
    // Ids count up from 1 in a new scene, which leaves out 0, the id of the object manager's
    // default object.
    EXPECT_EQ(scene.GenObjectID(), Int64(1));
    EXPECT_EQ(scene.GenObjectID(), Int64(2));
    EXPECT_FALSE(scene.CheckAndStartGameIntroduce());
    EXPECT_EQ(scene.GetTerrainPtr(), nullptr);
    EXPECT_FLOAT_EQ(scene.GetTerrainHeight(1, 2), 0.0f);
}

TEST_F(SceneManagerTest, TheLoadingThreadReadsTheDescriptionAsGiven) {
    // A copy on the heap, so that the description can be freed in the middle of the load; Prepare
    // would pass the fixture's own.
    auto meta = std::make_unique<CSimpleMetaScene>(m_meta);
    ReportingGatedScene scene;
    scene.SetAudio(&m_audio);
    scene.SetSceneID(meta.get(), 0);
    scene.SetLoadPosition(64.0f, 64.0f, 0.0f);
    ASSERT_EQ(scene.Initialize(nullptr), 1);
    // The owner frees the description while the thread waits to load.
    meta.reset();
    // Clears the scene's pointer as well. The load must therefore work from what was taken when
    // Initialize was called, both for the map and for the id that names the sound table.
    scene.SetSceneID(nullptr, 0);
    scene.Open();
    CSceneLoadThreads::Instance().Wait(&scene);
    EXPECT_EQ(scene.GetInitComplete(), 1);
    EXPECT_NE(scene.GetTerrainPtr(), nullptr);
    EXPECT_EQ(scene.GetSceneSoundManager()->GetSounds().size(), 2u);
    scene.Release(true, true);
}

}  // namespace
