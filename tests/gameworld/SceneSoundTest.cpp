// Ambient sounds: the table, the distance volumes, the play cycles and counts per entry of the
// listener, the switches of the audio pool and the manager's life, recorded through the audio
// double.
#include <gtest/gtest.h>

#include "gameworld/SceneSound.h"
#include "support/MetaTableWriters.h"
#include "support/RecordingSceneAudio.h"

#include <string>

using scenetest::RecordingSceneAudio;

namespace {

const std::string kHeader =
    "ID\tAudioID\tPosition\tDirection\tRadiusMin\tRadiusMax\tLoop\tDescription\tCycleMin\tCycleMax\tPlayTimes\t"
    "MaxVolume\tMinVolume\n"
    "d\td\td\td\td\td\td\td\td\td\td\td\td\n"
    "0\t0\t(0,0,0)\t(0,0,0)\t5\t10\t0\t\t0\t0\t0\t0\t-10000\n";

bool LoadText(CSceneSoundManager& manager, const std::string& utf8) {
    const std::string bytes = metatables::Utf32(utf8);
    return manager.LoadMemory(bytes.data(), bytes.size(), "SceneSound_1.txt");
}

// A source at the origin (radii 5 and 10, volumes 0 and -10000) on the double, ready.
struct Source {
    RecordingSceneAudio audio;
    CSceneSoundEffect sound{&audio};
    Source() {
        sound.m_iAudioID = 7;
        sound.Init();
    }
    RecordingSceneAudio::State& State() { return audio.Of(sound.GetAudio()); }
    void At(float x) { audio.listener = D3DXVECTOR3(x, 0, 0); }
    void Frame(float dt = 0.1f) { sound.Logic(dt); }
    void End() { audio.Finish(sound.GetAudio()); }
};

}  // namespace

TEST(SceneSoundTest, TableRowsColumnsAndDefaults) {
    RecordingSceneAudio audio;
    CSceneSoundManager manager(&audio);
    // Columns in another order, one missing (MinVolume keeps its default); the third data row has
    // a wrong cell count and ends the table.
    const std::string text =
        "AudioID\tID\tPosition\tDirection\tRadiusMin\tRadiusMax\tLoop\tDescription\tCycleMin\tCycleMax\tPlayTimes\t"
        "MaxVolume\n"
        "d\td\td\td\td\td\td\td\td\td\td\td\n"
        "0\t0\t(0,0,0)\t(0,0,0)\t5\t10\t0\tnone\t0\t0\t0\t0\n"
        "31\t1\t(1.5,2,3)\t(0,0,90)\t2\t20\t1\tbrook\t1\t2\t3\t-200\n"
        "32\t2\t\t\t\t\t\t\t\t\t\t\n"
        "33\t3\t(1,1,1)\n"
        "34\t4\t(0,0,0)\t(0,0,0)\t5\t10\t0\t\t0\t0\t0\t0\n";
    ASSERT_TRUE(LoadText(manager, text));
    ASSERT_EQ(manager.GetSounds().size(), 2u);
    const CSceneSoundEffect& a = *manager.GetSounds().front();
    EXPECT_EQ(a.m_iID, 1);
    EXPECT_EQ(a.m_iAudioID, 31);
    EXPECT_FLOAT_EQ(a.m_Pos.x, 1.5f);
    EXPECT_FLOAT_EQ(a.m_Pos.z, 3.0f);
    EXPECT_FLOAT_EQ(a.m_Dir.z, 90.0f);
    EXPECT_FLOAT_EQ(a.m_fInnerRadius, 2.0f);
    EXPECT_FLOAT_EQ(a.m_fOuterRadius, 20.0f);
    EXPECT_TRUE(a.m_bLoop);
    EXPECT_EQ(a.GetDescription(), L"brook");
    EXPECT_FLOAT_EQ(a.m_fCycleMin, 1.0f);
    EXPECT_FLOAT_EQ(a.m_fCycleMax, 2.0f);
    EXPECT_EQ(a.m_iPlayTimes, 3);
    EXPECT_EQ(a.m_iMaxVolume, -200);
    EXPECT_EQ(a.m_iMinVolume, -10000);
    // Empty cells read the defaults line.
    const CSceneSoundEffect& b = *manager.GetSounds().back();
    EXPECT_EQ(b.m_iAudioID, 32);
    EXPECT_FLOAT_EQ(b.m_fInnerRadius, 5.0f);
    EXPECT_FLOAT_EQ(b.m_fOuterRadius, 10.0f);
    EXPECT_FALSE(b.m_bLoop);

    // A table that cannot be opened: no sounds.
    EXPECT_FALSE(manager.Load("GameData\\Scene\\SceneSound_404.txt"));
    EXPECT_TRUE(manager.GetSounds().empty());
    EXPECT_FALSE(LoadText(manager, "ID\tAudioID\n"));
}

TEST(SceneSoundTest, DistanceVolumes) {
    CSceneSoundEffect sound;
    const struct {
        float distance;
        int volume;
    } cases[] = {{0.0f, 0}, {4.0f, 0}, {5.0f, 0}, {7.5f, -5000}, {9.0f, -8000}, {10.0f, -10000}};
    for (const auto& c : cases) {
        sound.SetDistance(c.distance);
        EXPECT_EQ(sound.GetVolumeByDistance(), c.volume) << c.distance;
    }
    // Truncated towards zero.
    sound.m_iMaxVolume = -100;
    sound.m_iMinVolume = -1001;
    sound.SetDistance(5.5f);
    EXPECT_EQ(sound.GetVolumeByDistance(), -190);
    // Equal radii (a script may set them): the volume stays within the two volumes.
    sound.m_fOuterRadius = sound.m_fInnerRadius;
    sound.SetDistance(6.0f);
    EXPECT_EQ(sound.GetVolumeByDistance(), -1001);
}

TEST(SceneSoundTest, PauseBetweenPlays) {
    CSceneSoundEffect sound;
    const struct { float min, max, expected; } fixed[] = {{3, 2, 0}, {-1, 2, 0}, {1, -2, 0}, {2, 2, 2}, {0, 0, 0}};
    for (const auto& c : fixed) {
        sound.m_fCycleMin = c.min;
        sound.m_fCycleMax = c.max;
        EXPECT_FLOAT_EQ(sound.GetRandomCycle(), c.expected) << c.min << ".." << c.max;
    }
    sound.m_fCycleMin = 1;
    sound.m_fCycleMax = 2;
    for (int i = 0; i < 50; ++i) {
        const float pause = sound.GetRandomCycle();
        EXPECT_GE(pause, 1.0f);
        EXPECT_LE(pause, 2.0f);
    }
}

TEST(SceneSoundTest, InitTakesTheSoundAndPlacesIt) {
    RecordingSceneAudio audio;
    audio.threeD = true;
    CSceneSoundEffect sound(&audio);
    sound.m_iAudioID = 9;
    sound.m_Pos = D3D_Engine::_POINT3(1, 2, 3);
    sound.Init();
    ASSERT_NE(sound.GetAudio(), nullptr);
    EXPECT_TRUE(sound.IsReady());
    const RecordingSceneAudio::State& s = audio.Of(sound.GetAudio());
    EXPECT_EQ(s.id, 9);
    EXPECT_EQ(s.category, EAudio_SoundEffect);
    EXPECT_FLOAT_EQ(s.position.y, 2.0f);
    EXPECT_FLOAT_EQ(s.maxDistance, 10000.0f);
    EXPECT_FLOAT_EQ(s.minDistance, 10000.0f);
    // Init again keeps the sound it holds.
    sound.Init();
    EXPECT_EQ(audio.gets, 1);
    sound.Release();
    EXPECT_EQ(audio.puts, 1);
    EXPECT_TRUE(audio.live.empty());
    EXPECT_FALSE(sound.IsReady());

    // A sound the pool cannot give: not ready, silent.
    audio.missing.insert(9);
    sound.Init();
    EXPECT_FALSE(sound.IsReady());
    EXPECT_EQ(sound.GetAudio(), nullptr);

    // Sound effects switched off: ready without a sound; Logic does nothing.
    audio.soundEffects = false;
    audio.missing.clear();
    sound.Init();
    EXPECT_TRUE(sound.IsReady());
    EXPECT_EQ(sound.GetAudio(), nullptr);
    sound.Logic(0.1f);
    EXPECT_TRUE(audio.log.empty());
}

TEST(SceneSoundTest, ContinuousLoopIsSilencedNotStoppedOutOfRange) {
    Source src;
    src.sound.m_bLoop = true;
    src.At(7.5f);  // already inside at the start: plays at the first Logic
    src.Frame();
    ASSERT_TRUE(src.State().playing);
    EXPECT_TRUE(src.State().loop);
    EXPECT_EQ(src.State().volume, -5000);
    src.At(4.0f);
    src.Frame();
    EXPECT_EQ(src.State().volume, 0);
    // Out of range: silenced once, however many frames it stays out.
    src.At(12.0f);
    const int before = src.State().volumeCalls;
    for (int i = 0; i < 5; ++i)
        src.Frame();
    EXPECT_EQ(src.State().volume, -10000);
    EXPECT_EQ(src.State().volumeCalls, before + 1);
    EXPECT_TRUE(src.State().playing);
    EXPECT_EQ(src.State().stops, 0);
    EXPECT_TRUE(src.sound.IsMuted());
    // Back in: audible again, the same play.
    src.At(10.0f);
    src.Frame();
    EXPECT_EQ(src.State().volume, -10000 + 0);
    EXPECT_FALSE(src.sound.IsMuted());
    EXPECT_EQ(src.State().plays, 1);
}

TEST(SceneSoundTest, OncePerEntryWithoutLoop) {
    Source src;
    src.At(3.0f);
    src.Frame();
    EXPECT_EQ(src.State().plays, 1);
    EXPECT_FALSE(src.State().loop);
    src.End();
    src.Frame();
    EXPECT_TRUE(src.sound.IsWaitingForEntry());
    // Staying inside: silent.
    for (int i = 0; i < 5; ++i)
        src.Frame();
    EXPECT_EQ(src.State().plays, 1);
    // Leaving and entering again starts a new cycle.
    src.At(20.0f);
    src.Frame();
    src.At(3.0f);
    src.Frame();
    EXPECT_EQ(src.State().plays, 2);
}

TEST(SceneSoundTest, CountedRepeatsWithPauses) {
    Source src;
    src.sound.m_bLoop = true;
    src.sound.m_iPlayTimes = 3;
    src.sound.m_fCycleMin = 1.0f;
    src.sound.m_fCycleMax = 2.0f;
    src.At(0.0f);
    src.Frame();
    ASSERT_EQ(src.State().plays, 1);
    EXPECT_FALSE(src.State().loop);
    // Each pause lasts between 1 and 2 time units of Logic, counted while the sound is over.
    for (int play = 2; play <= 3; ++play) {
        src.End();
        int frames = 0;
        while (src.State().plays < play && frames < 100) {
            src.Frame(0.1f);
            ++frames;
        }
        EXPECT_EQ(src.State().plays, play);
        EXPECT_GE(frames, 10);
        EXPECT_LE(frames, 21);
    }
    // After the third play the cycle is over: the source waits for a new entry.
    src.End();
    for (int i = 0; i < 40; ++i)
        src.Frame(0.1f);
    EXPECT_EQ(src.State().plays, 3);
    EXPECT_TRUE(src.sound.IsWaitingForEntry());
    EXPECT_FALSE(src.sound.IsPlaying());
    src.At(30.0f);
    src.Frame();
    src.At(1.0f);
    src.Frame();
    EXPECT_EQ(src.State().plays, 4);
    EXPECT_EQ(src.sound.GetPlayedTimes(), 1);
}

TEST(SceneSoundTest, SetAttributesStartsANewCycle) {
    Source src;
    src.At(1.0f);
    src.Frame();
    src.End();
    src.Frame();
    ASSERT_TRUE(src.sound.IsWaitingForEntry());
    src.sound.SetAttributes();
    src.Frame();
    EXPECT_EQ(src.State().plays, 2);
    src.sound.Reinit();
    EXPECT_EQ(src.audio.puts, 1);
    EXPECT_EQ(src.audio.live.size(), 1u);
}

TEST(SceneSoundTest, ManagerRunsOnlyWhenInitialisedAndStarted) {
    RecordingSceneAudio audio;
    {
        CSceneSoundManager manager(&audio);
        ASSERT_TRUE(LoadText(manager, kHeader + "1\t11\t(0,0,0)\t(0,0,0)\t5\t10\t1\t\t0\t0\t0\t0\t-10000\n"
                                                "2\t12\t(100,0,0)\t(0,0,0)\t5\t10\t0\t\t0\t0\t0\t0\t-10000\n"));
        manager.Logic(0.1f);
        EXPECT_TRUE(audio.log.empty());
        manager.InitAll();
        manager.Logic(0.1f);
        EXPECT_TRUE(audio.log.empty());
        manager.Start();
        manager.Logic(0.1f);
        ASSERT_EQ(audio.log.size(), 1u);
        EXPECT_EQ(audio.log[0], "play 11 loop");
        EXPECT_EQ(audio.live.size(), 2u);
        // ReleaseAll gives every sound back and stops the logic.
        manager.ReleaseAll();
        EXPECT_TRUE(audio.live.empty());
        EXPECT_EQ(audio.log.back(), "stop 11");
        EXPECT_FALSE(manager.IsStarted());
        manager.InitAll();
        manager.Start();
        // The destructor releases and deletes the sources it holds.
    }
    EXPECT_TRUE(audio.live.empty());
    EXPECT_EQ(audio.gets, audio.puts);
}
