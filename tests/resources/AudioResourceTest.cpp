// Pooled sounds on OpenAL Soft's null device: play-mode texts, the volume formula, requests stored
// before completion, the category switches, and the shareable engine sounds of a prototype.
#include "ResourceFixture.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/Sound.h"
#include "resources/AudioInfo.h"
#include "support/SoundWriters.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// CAudioPool is taken through its cycle: Get hands out a CAudioInfo, Put takes it back, and an
// asynchronous one is completed in between by ProcessPending, which may run on a loader thread,
// followed by Logic. The fixture fills a catalogue with four records and loads it, so the tests
// can ask for prototypes, clones and sharing users of the same sound. What a CAudioInfo reports is
// compared with the engine sound behind it. The pool reaches the engine through an accessor
// function, which reads this pointer.
D3D_Engine::AudioSystem* g_audio = nullptr;
D3D_Engine::AudioSystem* TestAudio() {
    return g_audio;
}

class AudioResources : public restest::ResourceBundle {
protected:
    void SetUp() override {
        restest::ResourceBundle::SetUp();
        ASSERT_EQ(audio.Init(0), 1);
        g_audio = &audio;
        // The accessor must be in place before LoadAll, because nothing loads without an audio
        // system.
        resources::SetAudioSystemAccessor(TestAudio);
        testsupport::WavFormat format;
        dir.write("sound/tone.wav", testsupport::WavFile(format, testsupport::SampleBytes(
                                                                     testsupport::SineSamples(1, 22050, 0.5, 440.0))));
        // Records 1 and 2 are good, one 2D and one 3D. Record 3 names a file that does not exist,
        // and record 4 lacks Data_File. The backslash paths have to find the file written above
        // with a forward slash.
        Catalogue(5, {Sound(1, "sound\\tone.wav", "Play_2D; Data_File", 1.0f),
                      Sound(2, "sound\\tone.wav", "Play_3D;Data_File", 1.0f),
                      Sound(3, "sound\\missing.wav", "Data_File", 1.0f), Sound(4, "sound\\tone.wav", "Play_2D", 1.0f)});
        LoadCatalogues();
        // Succeeds even though records 3 and 4 yield no sound; that shows only when they are asked
        // for.
        ASSERT_TRUE(pool.LoadAll(5));
    }
    void TearDown() override {
        // The pool gives up its sounds while the engine is still there; the rest undoes SetUp in
        // reverse.
        pool.ReleaseAll();
        resources::SetAudioSystemAccessor(nullptr);
        audio.Release();
        g_audio = nullptr;
        restest::ResourceBundle::TearDown();
    }

    static metatables::RecordWriter Sound(int id, const std::string& path, const std::string& mode, float scale) {
        return metatables::RecordWriter::Main(id).String(path).String(mode).Int(1).Float(scale);
    }

    // Declared before the pool, so it is destroyed after it.
    D3D_Engine::AudioSystem audio;
    CAudioPool pool;
};

TEST(AudioPlayModes, NamesAreOredAndUnknownOnesIgnored) {
    struct Case {
        const char* text;
        uint32_t flags;
    };
    // Names are split at semicolons and stripped of spaces. In the third row `Nothing` adds no
    // bit, leaving 0x3000 from the two names around it.
    for (const Case c :
         {Case{"Play_3D; Data_File", 0x40000020u}, Case{"Play_LoopNoraml;Play_25D", 0x44u},
          Case{" Head_Relative ; Nothing ;Data_Streaming", 0x3000u}, Case{"", 0u}, Case{"Data_Memory", 0x80000000u}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CAudioInfo::ParsePlayMode(c.text), c.flags);
    }
}

TEST_F(AudioResources, SoundsLoadOnlyFromFilesThatOpen) {
    CAudioInfo* sound = pool.Get(2, DataLoadType::PreLoadData, false);
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->Is3DSound());
    EXPECT_EQ(sound->GetShareSounds().size(), 1u);
    EXPECT_EQ(pool.Get(3, DataLoadType::CloneData, false), nullptr);  // no such file
    EXPECT_EQ(pool.Get(4, DataLoadType::CloneData, false), nullptr);  // no "Data_File"
    // Without an audio system nothing loads, and an asynchronous request stays incomplete.
    resources::SetAudioSystemAccessor([]() -> D3D_Engine::AudioSystem* { return nullptr; });
    CAudioInfo* pending = pool.Get(1, DataLoadType::CloneData, true);
    pool.ProcessPending();
    pool.Logic(0.0f);
    EXPECT_FALSE(pending->GetCompleteFlag());
    pool.Put(pending);
    // `sound` was loaded with the real engine, so the accessor is restored before it is given
    // back.
    resources::SetAudioSystemAccessor(TestAudio);
    pool.Put(sound);
}

TEST_F(AudioResources, VolumeFollowsTheCategoryVolumeAndIsAppliedFromTheFirstPlay) {
    struct Case {
        int categoryVolume;
        int volume;
        int engine;
    };
    // The rows fit (volume + 10000) * category / 100 - 10000. For 50 and -2000 that is 8000 * 50 /
    // 100 - 10000 = -6000; category 0 always ends at -10000, silence.
    for (const Case c : {Case{50, -2000, -6000}, Case{100, -2000, -2000}, Case{0, 0, -10000}}) {
        SCOPED_TRACE(c.categoryVolume);
        CAudioInfo* sound = pool.Get(1, DataLoadType::CloneData, false);
        ASSERT_NE(sound, nullptr);
        sound->SetSoundVolume(c.categoryVolume);
        EXPECT_EQ(sound->SetVolume(c.volume, 0), 1);  // stored: not played yet
        // The engine's sound keeps its own 0 until Play applies the stored volume.
        EXPECT_EQ(sound->GetSound()->GetVolume(), 0);
        sound->Play(true);
        EXPECT_NEAR(sound->GetVolume(), c.engine, 2);
        EXPECT_TRUE(sound->IsPlaying());
        pool.Put(sound);
    }
}

TEST_F(AudioResources, RequestsBeforeCompletionAreCarriedOut) {
    CAudioInfo* sound = pool.Get(2, DataLoadType::CloneData, true);
    ASSERT_FALSE(sound->GetCompleteFlag());
    sound->Play(true);
    EXPECT_TRUE(sound->IsPlaying());  // the request stands
    // Returns 1 because the value is stored for later. Until completion GetVolume gives back
    // exactly that value; afterwards it is compared with a slack of 2.
    EXPECT_EQ(sound->SetVolume(-1000, 0), 1);
    EXPECT_EQ(sound->GetVolume(), -1000);
    EXPECT_EQ(sound->Set3DMaxDistence(50.0f), 1);
    EXPECT_EQ(sound->SetLoopCount(3), 1);
    // Loading happens on another thread, as with a real loader. The join comes before Logic, which
    // completes the sound on the test's thread.
    std::thread loader([this] { pool.ProcessPending(); });
    loader.join();
    pool.Logic(0.0f);
    ASSERT_TRUE(sound->GetCompleteFlag());
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_NEAR(sound->GetVolume(), -1000, 2);
    // The same call returned 1 before completion, when it was merely stored.
    EXPECT_EQ(sound->SetLoopCount(3), 0);  // the engine sounds have no loop counts
    sound->Stop(0, 0);
    EXPECT_FALSE(sound->IsPlaying());

    // A Stop before completion cancels the play request.
    CAudioInfo* cancelled = pool.Get(1, DataLoadType::CloneData, true);
    cancelled->Play(false);
    cancelled->Stop(0, 0);
    pool.ProcessPending();
    pool.Logic(0.0f);
    EXPECT_FALSE(cancelled->IsPlaying());
    pool.Put(cancelled);
    pool.Put(sound);
}

TEST_F(AudioResources, CategorySwitchesReachEveryLiveSoundOfTheirKind) {
    CAudioInfo* music = pool.Get(1, DataLoadType::CloneData, false);
    // Both sounds come from the same record, so only the category set below can tell them apart.
    CAudioInfo* effect = pool.Get(1, DataLoadType::CloneData, false);
    music->SetMusicFlag(EAudio_Music);
    effect->SetMusicFlag(EAudio_SoundEffect);
    music->Play(true);
    effect->Play(true);
    pool.SetMusic(false, 80);
    EXPECT_FALSE(pool.HaveMusic());
    EXPECT_EQ(pool.GetMusicVolume(), 80);
    EXPECT_TRUE(music->GetMuteFlag());
    EXPECT_FALSE(music->IsPlaying());
    EXPECT_EQ(music->GetSoundVolume(), 80);
    EXPECT_TRUE(effect->IsPlaying());
    // Still the initial 100: the music volume of 80 must not spill over into another category.
    EXPECT_EQ(effect->GetSoundVolume(), 100);
    // A sound given back is no longer reached.
    pool.Put(effect);
    EXPECT_FALSE(pool.IsLive(effect));
    pool.SetSoundEffect(true, 30);
    // A new sound takes its category's switch and volume.
    CAudioInfo* voice = pool.Get(1, DataLoadType::CloneData, false);
    // The switch is set while `voice` has no category yet, so it can only take effect through
    // SetMusicFlag below.
    pool.SetNpcVoice(false, 10);
    voice->SetMusicFlag(EAudio_NpcVoice);
    EXPECT_TRUE(voice->GetMuteFlag());
    EXPECT_EQ(voice->GetSoundVolume(), 10);
    pool.Put(voice);
    pool.Put(music);
}

TEST_F(AudioResources, SharedSoundsAreLentAndTakenOverByTheLongestPlaying) {
    CAudioInfo* prototype = pool.Get(1, DataLoadType::PreLoadData, false);
    CAudioInfo* a = pool.Get(1, DataLoadType::ShareData, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetSound(), prototype->GetSound());  // the free entry
    a->Play(true);
    // Logic adds to the playing time. When `d` arrives, `a` has played 1.5 s, `b` 1.0 s and `c`
    // 0.5 s, which makes `a` the one to give way.
    pool.Logic(0.5f);
    CAudioInfo* b = pool.Get(1, DataLoadType::ShareData, false);
    b->Play(true);
    pool.Logic(0.5f);
    // The only entry was busy with `a`, so `b` added a second one.
    EXPECT_EQ(prototype->GetShareSounds().size(), 2u);
    // A third user of two busy entries gets a new engine sound.
    CAudioInfo* c = pool.Get(1, DataLoadType::ShareData, false);
    c->Play(true);
    ASSERT_EQ(prototype->GetShareSounds().size(), 3u);
    EXPECT_NE(c->GetSound(), a->GetSound());
    EXPECT_NE(c->GetSound(), b->GetSound());
    pool.Logic(0.5f);
    // With three busy entries the longest-playing one is taken over.
    CAudioInfo* d = pool.Get(1, DataLoadType::ShareData, false);
    d->Play(true);
    EXPECT_EQ(prototype->GetShareSounds().size(), 3u);
    // `a` still points to the engine sound it has lost, so who may control it depends on the
    // entry's pUser, not on the pointer.
    EXPECT_EQ(d->GetSound(), a->GetSound());
    EXPECT_EQ(prototype->GetShareSounds()[0].pUser, d);
    // The former user's Stop no longer reaches the sound.
    a->Stop(0, 0);
    EXPECT_TRUE(d->IsPlaying());
    // Giving a user back frees its claim.
    pool.Put(d);
    // Only the claim is cleared; the entry stays and can be lent again.
    EXPECT_EQ(prototype->GetShareSounds()[0].pUser, nullptr);
    // The link is cut only for the entry's current user: `a` is refused for the sound of `b`, and
    // `b` itself is accepted.
    EXPECT_FALSE(prototype->CheckAndCutLink(b->GetSound(), a));
    EXPECT_TRUE(prototype->CheckAndCutLink(b->GetSound(), b));
    // The prototype goes last, since the others borrow engine sounds from its list.
    for (CAudioInfo* s : {a, b, c, prototype})
        pool.Put(s);
}

}  // namespace
