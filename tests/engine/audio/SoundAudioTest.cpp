// The audio system and its sounds, mixed through an OpenAL Soft loopback device whose output the
// tests measure.
#include "engine/EngineResourcePool.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/DSSound.h"
#include "engine/audio/SoundFileBase.h"
#include "engine/audio/SoundOggWriter.h"
#include "engine/audio/SoundTestUtil.h"
#include "foundation/Win32.h"
#include "support/SoundWriters.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace D3D_Engine;
using namespace testsupport;
using soundtest::Rms;

namespace {

const DWORD kFile = SOUND_FILE;
const double kSilence = 1e-4;  // RMS below this counts as silence
const double kSound = 0.02;    // a half-amplitude tone mixes well above this
const double kSettle = 0.06;   // OpenAL Soft ramps gain changes over one mixing block

class SoundAudioTest : public soundtest::SoundFileFixture {
protected:
    void SetUp() override {
        SoundFileFixture::SetUp();
        ASSERT_TRUE(m_loopback.Open(ALC_STEREO_SOFT, 2, 44100));
        ASSERT_EQ(1, m_system.Init(0, m_loopback.Device(), m_loopback.Attributes()));
    }
    void TearDown() override {
        m_system.Release();
        SoundFileFixture::TearDown();
    }

    // Renders `seconds` in steps of 20 ms with a system update before each, as the game's frame
    // would; gives the RMS of every step (of one channel, or all).
    std::vector<double> Run(double seconds, int channel = -1) {
        std::vector<double> steps;
        for (double t = 0.0; t < seconds - 1e-9; t += 0.02) {
            m_system.Update();
            steps.push_back(Rms(m_loopback.Render(0.02), m_loopback.Channels(), channel));
        }
        return steps;
    }
    // One update, then the RMS of `seconds` of output after OpenAL's gain ramp (one mixing block).
    double RunRms(double seconds, int channel = -1) {
        m_system.Update();
        m_loopback.Render(kSettle);
        return Rms(m_loopback.Render(seconds), m_loopback.Channels(), channel);
    }
    Sound* Create(const wchar_t* name, DWORD flags) {
        Sound* sound = nullptr;
        EXPECT_EQ(1, m_system.CreateSound(name, flags, &sound)) << "creating a sound";
        return sound;
    }
    void WriteTone(const std::string& name, int channels, int rate, double seconds, double frequency = 440.0) {
        WavFormat format;
        format.channels = channels;
        format.sampleRate = rate;
        Write(name, WavFile(format, SampleBytes(SineSamples(channels, rate, seconds, frequency))));
    }

    soundtest::Loopback m_loopback;
    AudioSystem m_system;
};

TEST_F(SoundAudioTest, InitCreateAndDestroyFollowTheirRules) {
    EXPECT_EQ(0, m_system.Init(0, m_loopback.Device(), m_loopback.Attributes()));  // already initialised
    WriteTone("tone.wav", 1, 22050, 0.2);
    Sound* sound = reinterpret_cast<Sound*>(1);
    EXPECT_EQ(0, m_system.CreateSound(L"tone.wav", 0, &sound));  // not a file sound
    EXPECT_EQ(nullptr, sound);
    EXPECT_EQ(0, m_system.CreateSound(L"missing.wav", kFile, &sound));
    EXPECT_EQ(0, m_system.CreateSound(L"tone.mp3", kFile, &sound));
    EXPECT_EQ(nullptr, sound);
    EXPECT_EQ(0, m_system.DestroySound(nullptr));

    // A 3D sound needs a mono file.
    WriteTone("stereo.wav", 2, 22050, 0.2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, m_system.CreateSound(L"stereo.wav", kFile | SOUND_3D, &sound));
    EXPECT_EQ("3D Sound Wav File:stereo.wav channel != 1\n", testing::internal::GetCapturedStdout());

    sound = Create(L"tone.wav", kFile);
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ(0, sound->GetVolume());
    EXPECT_EQ(0, sound->Set3DPosition(nullptr, nullptr));  // neither 3D nor attenuated
    EXPECT_EQ(0, sound->SetMaxDistance(5.0f));
    EXPECT_EQ(1, m_system.DestroySound(sound));

    // Without a system nothing is created or updated.
    AudioSystem idle;
    EXPECT_EQ(0, idle.CreateSound(L"tone.wav", kFile, &sound));
    EXPECT_EQ(0, idle.Update());
    EXPECT_EQ(0, idle.Release());
}

TEST_F(SoundAudioTest, VolumeMapsOntoGain) {
    WriteTone("tone.wav", 1, 22050, 0.2);
    Sound* sound = Create(L"tone.wav", kFile);
    ASSERT_NE(nullptr, sound);
    const struct {
        int set;
        int get;
    } cases[] = {{-10000, -10000}, {-5000, -5000}, {500, 0}, {-20000, -10000}, {0, 0}};
    for (const auto& c : cases) {
        sound->SetVolume(c.set);
        EXPECT_EQ(c.get, sound->GetVolume()) << c.set;
    }
    sound->SetPitch(1.5f);
    EXPECT_FLOAT_EQ(1.5f, sound->GetPitch());
    m_system.DestroySound(sound);
}

TEST_F(SoundAudioTest, WavAndOggFilesPlayAndStopToSilence) {
    WriteTone("pcm.wav", 1, 22050, 1.0);
    WavFormat ext;
    ext.channels = 2;
    ext.extensible = true;
    ext.channelMask = 3;
    Write("ext.wav", WavFile(ext, SampleBytes(SineSamples(2, 22050, 1.0, 440.0))));
    Write("tone.ogg", soundtest::OggVorbisBytes(SineSamples(2, 22050, 1.0, 440.0), 2, 22050));

    for (const wchar_t* name : {L"pcm.wav", L"ext.wav", L"tone.ogg"}) {
        for (DWORD stream : {DWORD(0), DWORD(SOUND_STREAM)}) {
            SCOPED_TRACE(testing::Message() << (name[0] == 'p'   ? "pcm"
                                                : name[0] == 'e' ? "ext"
                                                                 : "ogg")
                                            << (stream ? " streamed" : " whole"));
            Sound* sound = Create(name, kFile | stream);
            ASSERT_NE(nullptr, sound);
            EXPECT_LT(RunRms(0.2), kSilence);  // nothing before Play
            EXPECT_EQ(1, sound->Play(0, 0));
            EXPECT_TRUE(sound->IsPlaying());
            EXPECT_GT(RunRms(0.3), kSound);
            EXPECT_EQ(1, sound->Stop());
            EXPECT_FALSE(sound->IsPlaying());
            m_system.Update();
            EXPECT_LT(RunRms(0.2), kSilence);
            EXPECT_EQ(0, m_system.Update());  // nothing left active
            m_system.DestroySound(sound);
        }
    }
}

TEST_F(SoundAudioTest, ShortSoundEndsUnlessLooped) {
    WriteTone("short.wav", 1, 22050, 0.2);
    Write("short.ogg", soundtest::OggVorbisBytes(SineSamples(1, 22050, 0.2, 440.0), 1, 22050));
    for (const wchar_t* name : {L"short.wav", L"short.ogg"}) {
        for (DWORD stream : {DWORD(0), DWORD(SOUND_STREAM)}) {
            SCOPED_TRACE(testing::Message() << (name[6] == 'w' ? "wav" : "ogg") << (stream ? " streamed" : " whole"));
            Sound* once = Create(name, kFile | stream);
            once->Play(0, 0);
            const std::vector<double> steps = Run(0.6);
            EXPECT_GT(steps[2], kSound);
            EXPECT_LT(steps.back(), kSilence);
            EXPECT_FALSE(once->IsPlaying());
            m_system.DestroySound(once);

            Sound* looped = Create(name, kFile | stream);
            looped->Play(1, 0);
            for (double rms : Run(1.0))  // five times the sound's length, without a gap
                EXPECT_GT(rms, kSound);
            EXPECT_TRUE(looped->IsPlaying());
            m_system.DestroySound(looped);
        }
    }
}

TEST_F(SoundAudioTest, StreamedLongFilePlaysThroughItsBufferQueue) {
    // Five seconds of 16-bit mono at 44100 Hz: 441000 bytes, far more than the eight queued
    // buffers of 32000 bytes hold at once.
    WriteTone("long.wav", 1, 44100, 5.0);
    Write("long.ogg", soundtest::OggVorbisBytes(SineSamples(1, 44100, 5.0, 440.0), 1, 44100));
    for (const wchar_t* name : {L"long.wav", L"long.ogg"}) {
        SCOPED_TRACE(name[5] == 'w' ? "wav" : "ogg");
        Sound* sound = Create(name, kFile | SOUND_STREAM);
        sound->Play(0, 0);
        const int source = sound->Update();
        ASSERT_NE(0, source);
        ALint queued = 0;
        alGetSourcei(static_cast<ALuint>(source), AL_BUFFERS_QUEUED, &queued);
        EXPECT_EQ(DSSound::STREAM_QUEUE_LENGTH, queued);

        const std::vector<double> steps = Run(5.4);
        for (size_t i = 1; i < 245; ++i)  // up to 4.9 s
            ASSERT_GT(steps[i], kSound) << "at " << i * 0.02 << " s";
        EXPECT_LT(steps.back(), kSilence);
        EXPECT_FALSE(sound->IsPlaying());
        m_system.DestroySound(sound);
    }
}

TEST_F(SoundAudioTest, PlayRestartAndPlayPosition) {
    // Ten seconds: a tone for the first five, silence after.
    std::vector<int16_t> samples = SineSamples(1, 8000, 10.0, 440.0);
    std::fill(samples.begin() + 5 * 8000, samples.end(), 0);
    Write("half.wav", WavFile(WavFormat{1, 8000}, SampleBytes(samples)));
    for (DWORD stream : {DWORD(0), DWORD(SOUND_STREAM)}) {
        SCOPED_TRACE(stream ? "streamed" : "whole");
        Sound* sound = Create(L"half.wav", kFile | stream);
        // 25 seconds into a 10-second file is 5 seconds in: the silent half.
        sound->SetPlayPosition(25.0f);
        sound->Play(0, 0);
        EXPECT_LT(RunRms(0.5), kSilence);
        // Play without restart changes nothing; with restart it starts again at the start byte.
        sound->Play(0, 0);
        EXPECT_LT(RunRms(0.3), kSilence);
        sound->SetPlayPosition(0.0f);
        EXPECT_GT(RunRms(0.3), kSound);  // a new play position restarts a playing sound
        sound->SetPlayPosition(7.0f);
        sound->Play(0, 1);
        EXPECT_LT(RunRms(0.3), kSilence);
        m_system.DestroySound(sound);
    }
}

TEST_F(SoundAudioTest, DistantSoundsAreQuieter) {
    WriteTone("mono.wav", 1, 22050, 1.0);

    // 3D sounds, positioned by OpenAL with inverse distance from the minimum distance.
    double rms3d[2];
    const float distances[2] = {1.0f, 20.0f};
    for (int i = 0; i < 2; ++i) {
        Sound* sound = Create(L"mono.wav", kFile | SOUND_3D);
        const float position[3] = {0.0f, 0.0f, -distances[i]};
        EXPECT_EQ(1, sound->Set3DPosition(position, nullptr));
        sound->Play(1, 0);
        rms3d[i] = RunRms(0.3);
        m_system.DestroySound(sound);
    }
    EXPECT_GT(rms3d[0], kSound);
    EXPECT_LT(rms3d[1], rms3d[0] / 5);

    // 2D attenuated sounds: full volume at the minimum distance, silent at the maximum.
    Sound* flat = Create(L"mono.wav", kFile | SOUND_2D_ATTENUATED);
    flat->SetMinDistance(2.0f);
    flat->SetMaxDistance(10.0f);
    const float near[3] = {0.0f, 2.0f, 0.0f};
    flat->Set3DPosition(near, nullptr);
    flat->Play(1, 0);
    const double nearRms = RunRms(0.3);
    EXPECT_GT(nearRms, kSound);
    const float middle[3] = {6.0f, 0.0f, 0.0f};
    flat->Set3DPosition(middle, nullptr);
    const double middleRms = RunRms(0.3);  // (1 - 0.5)^6 of the volume
    EXPECT_NEAR(nearRms / 64, middleRms, nearRms / 200);
    const float far[3] = {0.0f, 0.0f, 10.0f};
    flat->Set3DPosition(far, nullptr);
    EXPECT_LT(RunRms(0.3), kSilence);
    // Beyond the fade's end it stays silent, whatever the rolloff factor.
    m_system.SetDoppler(1.0f, 1.0f, 2.0f);
    EXPECT_LT(RunRms(0.3), kSilence);
    // The listener moving next to it brings it back.
    const float listener[3] = {0.0f, 0.0f, 9.0f};
    m_system.SetDoppler(1.0f, 1.0f, 1.0f);
    m_system.SetListener(listener, nullptr, nullptr, nullptr);
    EXPECT_GT(RunRms(0.3), kSound);
    m_system.DestroySound(flat);
}

TEST_F(SoundAudioTest, WorldSpaceSoundsAreHeardWhereTheyAreAroundTheListener) {
    WriteTone("mono.wav", 1, 22050, 1.0);
    // The listener at (10, 0, 0) looks along +x with +y up: +z is on its right.
    const float position[3] = {10.0f, 0.0f, 0.0f};
    const float at[3] = {1.0f, 0.0f, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    m_system.SetListener(position, nullptr, at, up);
    const struct {
        float z;
        int louder;  // output channel: 0 left, 1 right
    } cases[] = {{3.0f, 1}, {-3.0f, 0}};
    for (const auto& c : cases) {
        for (DWORD world : {DWORD(SOUND_WORLD_SPACE), DWORD(0)}) {
            SCOPED_TRACE(testing::Message() << "z " << c.z << (world ? " world space" : " OpenAL space"));
            Sound* sound = Create(L"mono.wav", kFile | SOUND_3D | world);
            const float p[3] = {10.0f, 0.0f, c.z};
            sound->Set3DPosition(p, nullptr);
            sound->Play(1, 0);
            m_system.Update();
            const std::vector<float> out = m_loopback.Render(0.3);
            const double louder = Rms(out, 2, c.louder), quieter = Rms(out, 2, 1 - c.louder);
            EXPECT_GT(louder, 2 * quieter);
            m_system.DestroySound(sound);
        }
    }
}

TEST_F(SoundAudioTest, SourcesAreReusedBeforeMoreAreMade) {
    std::set<ALuint> first;
    for (int i = 0; i < 5; ++i)
        first.insert(m_system.AllocSource());
    EXPECT_EQ(5u, first.size());
    EXPECT_EQ(0u, first.count(0));
    const ALuint given = *first.begin();
    m_system.FreeSource(given);
    EXPECT_EQ(given, m_system.AllocSource());
    const ALuint sixth = m_system.AllocSource();  // the pool grows by five more
    EXPECT_NE(0u, sixth);
    EXPECT_EQ(0u, first.count(sixth));
    for (ALuint s : first)
        m_system.FreeSource(s);
    m_system.FreeSource(sixth);

    const AudioSystem::_STREAMBUFFER b = m_system.AllocStreamBuffer();
    ASSERT_NE(0u, b.uBuffer);
    EXPECT_EQ(b.uBuffer, m_system.FindStreamBuffer(b.uBuffer).uBuffer);
    EXPECT_EQ(0u, m_system.FindStreamBuffer(b.uBuffer + 1000).uBuffer);
    m_system.FreeStreamBuffer(b.uBuffer);
    EXPECT_EQ(b.uBuffer, m_system.AllocStreamBuffer().uBuffer);
}

// Sounds destroyed in any order leave the system's list: the system's release then releases the
// others, each once, and gives their pool slots back.
TEST_F(SoundAudioTest, DestroyedSoundsLeaveTheListInAnyOrder) {
    WriteTone("a.wav", 1, 22050, 1.0);
    WriteTone("b.wav", 1, 22050, 1.0);
    const int before = g_SoundFilePool.iUsedCount;
    std::vector<Sound*> a, b;
    for (int i = 0; i < 4; ++i) {
        a.push_back(Create(L"a.wav", kFile));
        b.push_back(Create(L"b.wav", kFile));
        ASSERT_TRUE(a.back() && b.back());
    }
    EXPECT_EQ(before + 2, g_SoundFilePool.iUsedCount);
    for (Sound* sound : b)
        sound->Play(1, 0);
    for (int i : {2, 0, 3, 1}) {
        EXPECT_EQ(1, m_system.DestroySound(a[static_cast<size_t>(i)]));
        if (i == 3 || i == 0) {
            EXPECT_EQ(1, m_system.DestroySound(b[static_cast<size_t>(i)]));
        }
    }
    EXPECT_EQ(before + 1, g_SoundFilePool.iUsedCount) << "every sound of a.wav is gone";
    EXPECT_EQ(2, m_system.Update()) << "b's two sounds left play on";
    EXPECT_EQ(1, m_system.Release());
    EXPECT_EQ(before, g_SoundFilePool.iUsedCount);
}

// Sounds take their readers from the engine's sound-file pool: one slot per file and stream flag,
// given back when the last sound of it is released, while the other sounds keep playing.
TEST_F(SoundAudioTest, SoundsOfOneFileShareOnePoolSlot) {
    WriteTone("tone.wav", 1, 22050, 1.0);
    const int before = g_SoundFilePool.iUsedCount;
    Sound* a = Create(L"tone.wav", kFile);
    Sound* b = Create(L"TONE.WAV", kFile);
    Sound* streamed = Create(L"tone.wav", kFile | SOUND_STREAM);
    ASSERT_TRUE(a && b && streamed);
    EXPECT_EQ(before + 2, g_SoundFilePool.iUsedCount);

    // The slot stays while b still uses it: b's whole-file buffer and reader keep sounding.
    m_system.DestroySound(a);
    EXPECT_EQ(before + 2, g_SoundFilePool.iUsedCount);
    b->Play(0, 0);
    EXPECT_GT(RunRms(0.1), kSound);
    m_system.DestroySound(b);
    EXPECT_EQ(before + 1, g_SoundFilePool.iUsedCount);
    streamed->Play(0, 0);
    EXPECT_GT(RunRms(0.1), kSound);
    m_system.DestroySound(streamed);
    EXPECT_EQ(before, g_SoundFilePool.iUsedCount);

    // A file the pool cannot open makes no sound and keeps no slot.
    Sound* none = nullptr;
    EXPECT_EQ(0, m_system.CreateSound(L"missing.wav", kFile, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(before, g_SoundFilePool.iUsedCount);
}

TEST_F(SoundAudioTest, UpdateThreadPlaysSoundsWithoutFrameUpdates) {
    m_system.Release();
    ASSERT_EQ(1, m_system.Init(AUDIO_INIT_UPDATE_THREAD, m_loopback.Device(), m_loopback.Attributes()));
    WriteTone("long.wav", 1, 44100, 2.0);
    Sound* sound = Create(L"long.wav", kFile | SOUND_STREAM);
    sound->Play(0, 0);
    // The thread starts and refills the stream; wait (bounded) until it has started it.
    for (int i = 0; i < 500 && Rms(m_loopback.Render(0.01), 2) < kSound; ++i)
        Sleep(2);
    double total = 0.0;
    for (int i = 0; i < 60; ++i) {
        total += Rms(m_loopback.Render(0.02), 2);
        Sleep(5);
    }
    EXPECT_GT(total / 60, kSound);
    m_system.DestroySound(sound);
}

TEST(SoundDefaultDeviceTest, GameStartsOnTheDefaultDevice) {
    // CTest selects OpenAL Soft's null backend: mixing happens, nothing is heard.
    ALCdevice* probe = alcOpenDevice(nullptr);
    if (!probe)
        GTEST_SKIP() << "no default OpenAL device (CTest runs with ALSOFT_DRIVERS=null)";
    alcCloseDevice(probe);
    AudioSystem system;
    ASSERT_EQ(1, system.Init(0));
    EXPECT_EQ(0, system.Init(0));
    EXPECT_EQ(1, system.SetDoppler(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(1, system.Release());
    EXPECT_EQ(0, system.Release());
}

// Init answers whether the system can play: 0 when no device or context can be made, and the
// system stays uninitialised and silent, ready for another Init. The default device may be opened
// ahead, on a thread of its own, and the next Init takes it.
class SoundDeviceOpeningTest : public soundtest::SoundFileFixture {};

TEST_F(SoundDeviceOpeningTest, TheDeviceOpenedAheadIsTakenByInit) {
    ALCdevice* probe = alcOpenDevice(nullptr);
    if (!probe)
        GTEST_SKIP() << "no default OpenAL device (CTest runs with ALSOFT_DRIVERS=null)";
    alcCloseDevice(probe);
    WavFormat format;
    format.channels = 1;
    format.sampleRate = 22050;
    Write("tone.wav", WavFile(format, SampleBytes(SineSamples(1, 22050, 0.1, 440.0))));

    AudioSystem::BeginOpeningDefaultDevice();
    AudioSystem::BeginOpeningDefaultDevice();  // once: a second call changes nothing
    AudioSystem system;
    ASSERT_EQ(1, system.Init(0));
    EXPECT_TRUE(system.IsInitialised());
    EXPECT_TRUE(system.WaitForDevice());
    EXPECT_EQ(0, system.Init(0)) << "initialised already";
    const float position[3] = {3.0f, 4.0f, 5.0f};
    system.SetListener(position, nullptr, nullptr, nullptr);
    float heard[3] = {};
    alGetListenerfv(AL_POSITION, heard);
    EXPECT_EQ(std::vector<float>(heard, heard + 3), std::vector<float>(position, position + 3));
    Sound* sound = nullptr;
    ASSERT_EQ(1, system.CreateSound(L"tone.wav", SOUND_FILE, &sound));
    EXPECT_EQ(1, system.DestroySound(sound));
    EXPECT_EQ(1, system.Release());
    // Taken: nothing is left to close, and the next Init opens a device of its own.
    AudioSystem::CloseUntakenDefaultDevice();
    ASSERT_EQ(1, system.Init(0));
    EXPECT_EQ(1, system.Release());
}

// A device that does not open within the bound (a sound server that lets the client in and never
// answers) counts as none: Init answers 0 rather than hold the start; the next opening is the
// next Init's. (Released after a while whatever happens: an Init that waited for it would answer 1.)
TEST_F(SoundDeviceOpeningTest, ADeviceThatDoesNotOpenWithinTheBoundCountsAsNone) {
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    AudioSystem::BeginOpeningDefaultDevice(std::chrono::milliseconds(50), [released] {
        released.wait();
        return alcOpenDevice(nullptr);
    });
    std::thread releaser([released, &go] {
        if (released.wait_for(std::chrono::seconds(5)) == std::future_status::timeout)
            go.set_value();
    });
    AudioSystem system;
    const int answer = system.Init(0);
    if (released.wait_for(std::chrono::seconds(0)) == std::future_status::timeout)
        go.set_value();
    releaser.join();
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(system.IsInitialised());
    EXPECT_EQ(0, system.Release());
    AudioSystem::CloseUntakenDefaultDevice();

    ALCdevice* probe = alcOpenDevice(nullptr);
    if (!probe)
        return;  // no default device to open afresh
    alcCloseDevice(probe);
    ASSERT_EQ(1, system.Init(0)) << "the next Init opens a device of its own";
    EXPECT_EQ(1, system.Release());
}

// The bound holds for every Init, not the first alone: an Init after one that gave up waits no
// longer than the bound either, for the same stuck opening (no second one beside it).
TEST_F(SoundDeviceOpeningTest, EveryInitWaitsForTheDeviceNoLongerThanTheBound) {
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    AudioSystem::BeginOpeningDefaultDevice(std::chrono::milliseconds(50), [released, calls] {
        ++*calls;
        released.wait();
        return alcOpenDevice(nullptr);
    });
    AudioSystem system;
    EXPECT_EQ(system.Init(0), 0);
    EXPECT_EQ(system.Init(0), 0) << "the second Init waited for the device without a bound";
    EXPECT_EQ(calls->load(), 1);
    go.set_value();
    ALCdevice* probe = alcOpenDevice(nullptr);
    if (probe) {
        alcCloseDevice(probe);
        // Opened at last: a later Init takes a device (the same opening's or a new one's).
        EXPECT_EQ(system.Init(0), 1);
        EXPECT_EQ(1, system.Release());
    }
    AudioSystem::BeginOpeningDefaultDevice();  // back to the default device for later tests
    AudioSystem::CloseUntakenDefaultDevice();
}

TEST_F(SoundDeviceOpeningTest, NoDeviceGivesZeroAndLeavesTheSystemSilentAndReadyForAnotherInit) {
    WavFormat format;
    format.channels = 1;
    format.sampleRate = 22050;
    Write("tone.wav", WavFile(format, SampleBytes(SineSamples(1, 22050, 0.1, 440.0))));
    for (int flags : {0, static_cast<int>(AUDIO_INIT_UPDATE_THREAD)}) {
        SCOPED_TRACE(flags);
        AudioSystem system;
        EXPECT_EQ(0, system.Init(flags, [] { return static_cast<ALCdevice*>(nullptr); }));
        EXPECT_FALSE(system.WaitForDevice());
        EXPECT_FALSE(system.IsInitialised());
        Sound* sound = nullptr;
        EXPECT_EQ(0, system.CreateSound(L"tone.wav", SOUND_FILE, &sound));
        EXPECT_EQ(sound, nullptr);
        EXPECT_EQ(0, system.Update());
        EXPECT_EQ(0, system.SetDoppler(1.0f, 1.0f, 1.0f));
        EXPECT_EQ(0, system.Release());

        soundtest::Loopback loopback;
        ASSERT_TRUE(loopback.Open(ALC_STEREO_SOFT, 2, 44100));
        EXPECT_EQ(1, system.Init(flags, loopback.Device(), loopback.Attributes()));
        EXPECT_EQ(1, system.CreateSound(L"tone.wav", SOUND_FILE, &sound));
        EXPECT_EQ(1, system.Release());
    }
}

class SoundFiveOneTest : public soundtest::SoundFileFixture {};

TEST_F(SoundFiveOneTest, SixChannelFilesReachTheirSpeakers) {
    soundtest::Loopback loopback;
    ASSERT_TRUE(loopback.Open(ALC_5POINT1_SOFT, 6, 44100));
    AudioSystem system;
    ASSERT_EQ(1, system.Init(0, loopback.Device(), loopback.Attributes()));

    // A tone on one channel of a six-channel file must come out of that speaker. Vorbis orders
    // 5.1 as FL, C, FR, RL, RR, LFE; WAVE files and OpenAL's output as FL, FR, C, LFE, RL, RR.
    // (OpenAL Soft images a centre input between the front speakers, so the front right and the
    // rear left tones tell the orders apart.)
    const struct {
        int vorbisChannel;
        int speaker;
    } cases[] = {{2, 1}, {3, 4}, {4, 5}};
    for (const auto& c : cases) {
        Write("six.ogg", soundtest::OggVorbisBytes(SineSamples(6, 22050, 1.0, 440.0, 1u << c.vorbisChannel), 6, 22050));
        WavFormat six;
        six.channels = 6;
        six.extensible = true;
        six.channelMask = 63;
        Write("six.wav", WavFile(six, SampleBytes(SineSamples(6, 22050, 1.0, 440.0, 1u << c.speaker))));
        for (const wchar_t* name : {L"six.ogg", L"six.wav"}) {
            for (DWORD stream : {DWORD(0), DWORD(SOUND_STREAM)}) {
                SCOPED_TRACE(testing::Message() << (name[4] == 'o' ? "ogg" : "wav") << (stream ? " streamed" : "")
                                                << " speaker " << c.speaker);
                Sound* sound = nullptr;
                ASSERT_EQ(1, system.CreateSound(name, SOUND_FILE | stream, &sound));
                sound->Play(1, 0);
                system.Update();
                loopback.Render(kSettle);
                const std::vector<float> out = loopback.Render(0.3);
                const double wanted = Rms(out, 6, c.speaker);
                EXPECT_GT(wanted, kSound);
                for (int other = 0; other < 6; ++other) {
                    if (other != c.speaker) {
                        EXPECT_LT(Rms(out, 6, other), wanted / 3) << "speaker " << other;
                    }
                }
                system.DestroySound(sound);
            }
        }
    }
    system.Release();
}

}  // namespace
