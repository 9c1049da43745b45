#include "engine/audio/AudioSystem.h"

#include "engine/Engine.h"
#include "engine/audio/DSSound.h"
#include "foundation/Win32.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <glob.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

static_assert(std::is_same<ALuint, unsigned int>::value, "AudioSystem.h names OpenAL objects by unsigned int");
static_assert(std::is_same<ALCdevice, ALCdevice_struct>::value && std::is_same<ALCcontext, ALCcontext_struct>::value,
              "AudioSystem.h names the OpenAL device and context by alc.h's struct tags");
static_assert(std::is_same<ALCint, int>::value, "AudioSystem.h passes context attributes as int");

namespace D3D_Engine {

namespace {

// The registry is created on first use and lives until the process ends.
struct LoaderRegistry {
    std::mutex lock;
    std::map<std::wstring, AudioLoaderFactory> factories;
};

LoaderRegistry& Registry() {
    static LoaderRegistry registry;
    return registry;
}

// True when the machine shows some way to play sound: a sound server's socket, an ALSA playback
// device or configuration, or an OSS device. Without any, OpenAL Soft's backends each print their
// failures (screens of ALSA errors) before giving up.
bool SoundOutputLikely() {
    auto exists = [](const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; };
    if (std::getenv("PULSE_SERVER"))
        return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        if (exists(std::string(runtime) + "/pulse/native") || exists(std::string(runtime) + "/pipewire-0"))
            return true;
    if (const char* home = std::getenv("HOME"))
        if (exists(std::string(home) + "/.asoundrc"))
            return true;
    if (exists("/etc/asound.conf") || exists("/dev/dsp"))
        return true;
    glob_t found = {};
    const bool playback = glob("/dev/snd/pcmC*D*p", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return playback;
}

const int kSourceGrowth = 5;
const int kBufferGrowth = 16;
const ALCint kMixerRate = 22050;

void Identity(float* m) {
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Normalise(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Scoped hold of a spin lock.
class Hold {
public:
    explicit Hold(CSpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~Hold() { m_lock.Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    CSpinLock& m_lock;
};

// The pools of OpenAL sources and stream buffers: every name made is a record in `records`;
// `allNames` and `freeNames` map names to their record. A pool with no free name first grows by up
// to `growth` names from `generate` (alGenSources, alGenBuffers; a failed one is skipped). Null
// when no name is free.
template <class Record>
const Record* TakeFromALPool(std::vector<Record>& records, std::map<unsigned int, size_t>& allNames,
                             std::map<unsigned int, size_t>& freeNames, int growth,
                             void(AL_APIENTRY* generate)(ALsizei, ALuint*)) {
    if (freeNames.empty()) {
        for (int i = 0; i < growth; ++i) {
            alGetError();
            ALuint name = 0;
            generate(1, &name);
            if (alGetError() != AL_NO_ERROR || name == 0)
                continue;
            records.push_back(Record{name});
            allNames[name] = records.size() - 1;
            freeNames[name] = records.size() - 1;
        }
    }
    if (freeNames.empty())
        return nullptr;
    const auto first = freeNames.begin();
    const Record* record = &records[first->second];
    freeNames.erase(first);
    return record;
}

// A name back into its pool's freeNames ones (a name the pool did not make is ignored).
void ReturnToALPool(const std::map<unsigned int, size_t>& allNames, std::map<unsigned int, size_t>& freeNames,
                    ALuint name) {
    const auto it = allNames.find(name);
    if (it != allNames.end())
        freeNames[name] = it->second;
}

}  // namespace

void RegisterAudioLoader(const wchar_t* name, AudioLoaderFactory factory) {
    if (!name || !factory)
        return;
    LoaderRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.factories[name] = factory;
}

AudioLoader* CreateAudioLoader(const wchar_t* name) {
    if (!name)
        return nullptr;
    LoaderRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    const auto it = registry.factories.find(name);
    return it == registry.factories.end() ? nullptr : it->second();
}

AudioSystem::AudioSystem() {
    std::memset(m_vPosition, 0, sizeof m_vPosition);
    std::memset(m_vVelocity, 0, sizeof m_vVelocity);
    const float orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    std::memcpy(m_vOrientation, orientation, sizeof m_vOrientation);
    m_fDopplerParam = m_fRolloffFactor = m_fDopplerFactor = 1.0f;
    Identity(m_mListener);
}

AudioSystem::~AudioSystem() {
    Release();
}

void AudioSystem::ChooseBackendBeforeThreads() {
    if (!std::getenv("ALSOFT_DRIVERS") && !SoundOutputLikely()) {
        OutputInfo("No sound device found: running without sound.");
        setenv("ALSOFT_DRIVERS", "null", 1);
    }
}

namespace {

// The default device opened on a thread of its own, ahead of Init or for it. Made once and never
// destroyed: an opening thread is detached and may outlive everything else, so it only ever
// touches this. At most one opening runs: one given up on is taken up again by the next Init
// rather than a second thread stuck beside it.
struct EarlyDevice {
    std::mutex lock;
    std::condition_variable opened;
    bool running = false;  // an opening thread has not returned yet
    bool wanted = false;   // its device goes to the next Init; else the thread closes it
    bool done = false;     // a wanted opening returned, with `device` (null when it failed)
    ALCdevice* device = nullptr;
    std::chrono::milliseconds bound{std::chrono::seconds(3)};
    std::chrono::steady_clock::time_point deadline;  // the bound counted from the wait's start
    std::function<ALCdevice*()> openDevice;          // null: the default device
};

EarlyDevice& TheEarlyDevice() {
    static EarlyDevice* early = new EarlyDevice;
    return *early;
}

// Wants an opening's device by `bound` from now, starting one unless one runs. Under the lock.
void WantDefaultDevice(EarlyDevice& early) {
    early.wanted = true;
    early.deadline = std::chrono::steady_clock::now() + early.bound;
    if (early.running || early.done)
        return;
    early.running = true;
    early.device = nullptr;
    std::function<ALCdevice*()> open = early.openDevice;
    if (!open)
        open = [] { return alcOpenDevice(nullptr); };
    std::thread([&early, open] {
        ALCdevice* device = open();
        std::unique_lock<std::mutex> done(early.lock);
        early.running = false;
        if (!early.wanted) {
            done.unlock();
            if (device)
                alcCloseDevice(device);
            return;
        }
        early.device = device;
        early.done = true;
        early.opened.notify_all();
    }).detach();
}

// The default device, waiting for it no longer than the bound: from the early opening's start
// for the first Init, from its own start for every later one. Null when it failed or did not
// open in time (it is then closed once it opens); `said` is set when the wait's end was said.
ALCdevice* TakeDefaultDevice(bool* said) {
    EarlyDevice& early = TheEarlyDevice();
    std::unique_lock<std::mutex> hold(early.lock);
    if (!early.wanted)
        WantDefaultDevice(early);
    const bool opened = early.opened.wait_until(hold, early.deadline, [&early] { return early.done; });
    early.wanted = false;
    if (!opened) {
        const double waited = static_cast<double>(early.bound.count()) / 1000.0;
        hold.unlock();
        // A sound server that lets the client in and never answers holds OpenAL half a minute.
        char line[128];
        std::snprintf(line, sizeof line, "The sound device did not open within %.1f s: running without sound.", waited);
        OutputInfo(line);
        *said = true;
        return nullptr;
    }
    early.done = false;
    ALCdevice* device = early.device;
    early.device = nullptr;
    return device;
}

}  // namespace

void AudioSystem::BeginOpeningDefaultDevice(std::chrono::milliseconds bound,
                                            std::function<ALCdevice_struct*()> openDevice) {
    EarlyDevice& early = TheEarlyDevice();
    std::lock_guard<std::mutex> hold(early.lock);
    if (early.wanted)
        return;
    early.bound = bound;
    early.openDevice = std::move(openDevice);
    WantDefaultDevice(early);
}

void AudioSystem::CloseUntakenDefaultDevice() {
    EarlyDevice& early = TheEarlyDevice();
    std::unique_lock<std::mutex> hold(early.lock);
    if (!early.wanted)
        return;
    early.wanted = false;
    early.done = false;
    ALCdevice* device = early.device;
    early.device = nullptr;
    // One still opening closes its device itself once it has it.
    hold.unlock();
    if (device)
        alcCloseDevice(device);
}

int AudioSystem::Init(int flags) {
    if (IsInitialised())
        return 0;
    // Every way the client ends up silent is said once, in the client's own words: OpenAL's and
    // the sound library's lines about a device the player named say why, but not what follows.
    bool said = false;
    bool opened = false;
    const int initialised = Init(flags, [&said, &opened] {
        ALCdevice* device = TakeDefaultDevice(&said);
        opened = device != nullptr;
        return device;
    });
    if (!initialised && !said)
        OutputInfo(opened ? "The sound device could not start: running without sound."
                          : "No sound device found: running without sound.");
    return initialised;
}

int AudioSystem::Init(int flags, std::function<ALCdevice*()> openDevice) {
    if (IsInitialised() || !openDevice)
        return 0;
    // Sound data is always uploaded with alBufferData: OpenAL Soft has no static-buffer
    // extension. No audio session needs opening before the device.
    Prepare();
    ALCdevice* device = openDevice();
    if (!device || !OpenContext(device, nullptr, true))
        return 0;
    m_bInitialised.store(true, std::memory_order_release);
    StartUpdateThread(flags);
    return 1;
}

int AudioSystem::Init(int flags, ALCdevice* device, const ALCint* contextAttributes) {
    if (IsInitialised() || !device)
        return 0;
    Prepare();
    if (!OpenContext(device, contextAttributes, false))
        return 0;
    m_bInitialised.store(true, std::memory_order_release);
    StartUpdateThread(flags);
    return 1;
}

void AudioSystem::Prepare() {
    m_iDefaultVolume = 0;
    RegisterAudioLoader(L"wavogg", &Loader_WavOgg::Create);
    Hold hold(m_ListenerLock);
    Identity(m_mListener);
    std::memset(m_vPosition, 0, sizeof m_vPosition);
    std::memset(m_vVelocity, 0, sizeof m_vVelocity);
    const float orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    std::memcpy(m_vOrientation, orientation, sizeof m_vOrientation);
    m_fDopplerParam = m_fRolloffFactor = m_fDopplerFactor = 1.0f;
}

bool AudioSystem::OpenContext(ALCdevice* device, const ALCint* contextAttributes, bool ownsDevice) {
    // The mixer runs at 22050 Hz, asked for when the context is made.
    const ALCint defaultAttributes[] = {ALC_FREQUENCY, kMixerRate, 0};
    ALCcontext* context = alcCreateContext(device, ownsDevice ? defaultAttributes : contextAttributes);
    if (!context) {
        if (ownsDevice)
            alcCloseDevice(device);
        return false;
    }
    alcMakeContextCurrent(context);
    m_pDevice = device;
    m_pContext = context;
    m_bOwnsDevice = ownsDevice;
    // The kept listener and doppler values reach OpenAL now; later changes go straight to it.
    Hold hold(m_ListenerLock);
    alListenerfv(AL_POSITION, m_vPosition);
    alListenerfv(AL_VELOCITY, m_vVelocity);
    alListenerfv(AL_ORIENTATION, m_vOrientation);
    alDopplerFactor(m_fDopplerFactor);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    m_DeviceState.store(DeviceState::Open, std::memory_order_release);
    return true;
}

void AudioSystem::StopUpdateThread() {
    m_iStopThread.store(1, std::memory_order_release);
    if (m_hThread) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
}

void AudioSystem::StartUpdateThread(int flags) {
    StopUpdateThread();
    if (!(flags & AUDIO_INIT_UPDATE_THREAD))
        return;
    m_iStopThread.store(0, std::memory_order_release);
    m_hThread = CreateThread(nullptr, 0, &AudioSystem::UpdateThread, this, 0, nullptr);
    if (!m_hThread)
        m_iStopThread.store(1, std::memory_order_release);
}

bool AudioSystem::WaitForDevice() {
    return m_DeviceState.load(std::memory_order_acquire) == DeviceState::Open;
}

DWORD WINAPI AudioSystem::UpdateThread(LPVOID self) {
    AudioSystem* system = static_cast<AudioSystem*>(self);
    while (!system->m_iStopThread.load(std::memory_order_acquire)) {
        system->Update();
        Sleep(10);
    }
    return 0;
}

int AudioSystem::Release() {
    StopUpdateThread();
    if (!IsInitialised())
        return 0;

    std::list<Sound*> sounds;
    {
        Hold hold(m_SoundLock);
        sounds.swap(m_Sounds);
        m_SoundPlaces.clear();
        m_ActiveSounds.clear();
    }
    for (Sound* sound : sounds) {
        sound->Release();
        delete sound;
    }

    {
        Hold hold(m_BufferLock);
        for (const _STREAMBUFFER& b : m_StreamBuffers)
            alDeleteBuffers(1, &b.uBuffer);
        m_StreamBuffers.clear();
        m_FreeBuffers.clear();
        m_AllBuffers.clear();
    }
    {
        Hold hold(m_SourceLock);
        for (const _ALSOURCE& s : m_Sources) {
            alSourceStop(s.uSource);
            alDeleteSources(1, &s.uSource);
        }
        m_Sources.clear();
        m_AllSources.clear();
        m_FreeSources.clear();
    }

    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_pContext);
    if (m_bOwnsDevice)
        alcCloseDevice(m_pDevice);
    m_pContext = nullptr;
    m_pDevice = nullptr;
    m_bOwnsDevice = false;
    {
        Hold hold(m_ListenerLock);
        m_DeviceState.store(DeviceState::None, std::memory_order_release);
    }
    m_bInitialised.store(false, std::memory_order_release);
    return 1;
}

int AudioSystem::Update() {
    // No sound exists before the device is open.
    if (!IsInitialised() || m_DeviceState.load(std::memory_order_acquire) != DeviceState::Open)
        return 0;
    Hold hold(m_SoundLock);
    for (auto it = m_ActiveSounds.begin(); it != m_ActiveSounds.end();) {
        if (it->first->Update() == 0)
            it = m_ActiveSounds.erase(it);
        else
            ++it;
    }
    return static_cast<int>(m_ActiveSounds.size());
}

int AudioSystem::CreateSound(const wchar_t* path, DWORD flags, Sound** out) {
    if (out)
        *out = nullptr;
    if (!out || !IsInitialised() || !(flags & SOUND_FILE) || !WaitForDevice())
        return 0;
    AudioLoader* loader = CreateAudioLoader(L"wavogg");
    if (!loader)
        return 0;
    Sound* sound = nullptr;
    const int loaded = loader->Load(path, &sound, flags, this);
    delete loader;
    if (!loaded || !sound)
        return 0;
    sound->SetVolume(m_iDefaultVolume);
    {
        Hold hold(m_SoundLock);
        m_SoundPlaces[sound] = m_Sounds.insert(m_Sounds.end(), sound);
    }
    *out = sound;
    return 1;
}

int AudioSystem::DestroySound(Sound* sound) {
    if (!sound || !IsInitialised())
        return 0;
    {
        Hold hold(m_SoundLock);
        const auto place = m_SoundPlaces.find(sound);
        if (place != m_SoundPlaces.end()) {
            m_Sounds.erase(place->second);
            m_SoundPlaces.erase(place);
        }
        m_ActiveSounds.erase(sound);
    }
    sound->Release();
    delete sound;
    return 1;
}

void AudioSystem::SetListener(const float* position, const float* velocity, const float* at, const float* up) {
    Hold hold(m_ListenerLock);
    if (position)
        std::memcpy(m_vPosition, position, sizeof m_vPosition);
    if (velocity)
        std::memcpy(m_vVelocity, velocity, sizeof m_vVelocity);
    if (at)
        std::memcpy(m_vOrientation, at, 3 * sizeof(float));
    if (up)
        std::memcpy(m_vOrientation + 3, up, 3 * sizeof(float));
    if (position || at || up)
        RebuildListenerMatrix();
    // Kept until a device is open (it takes them then).
    if (m_DeviceState.load(std::memory_order_acquire) != DeviceState::Open)
        return;
    if (position)
        alListenerfv(AL_POSITION, m_vPosition);
    if (velocity)
        alListenerfv(AL_VELOCITY, m_vVelocity);
    if (at || up)
        alListenerfv(AL_ORIENTATION, m_vOrientation);
}

void AudioSystem::RebuildListenerMatrix() {
    // World space into OpenAL's listener space: x to the listener's right, y up, z backwards, as
    // OpenAL reads the positions of listener-relative sources. Columns (up x at, at, up) would give
    // the listener's frame as (side, ahead, up): OpenAL would then play a sound ahead of the
    // listener above it and one on its right on its left.
    float a[3] = {m_vOrientation[0], m_vOrientation[1], m_vOrientation[2]};
    float u[3] = {m_vOrientation[3], m_vOrientation[4], m_vOrientation[5]};
    Normalise(a);
    Normalise(u);
    float r[3];
    Cross(a, u, r);
    Normalise(r);
    Cross(r, a, u);  // up made perpendicular to at, as OpenAL does
    const float* p = m_vPosition;
    const float columns[3][3] = {{r[0], r[1], r[2]}, {u[0], u[1], u[2]}, {-a[0], -a[1], -a[2]}};
    Identity(m_mListener);
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row)
            m_mListener[row * 4 + c] = columns[c][row];
        m_mListener[12 + c] = -(p[0] * columns[c][0] + p[1] * columns[c][1] + p[2] * columns[c][2]);
    }
}

int AudioSystem::SetDoppler(float factor, float dopplerFactor, float rolloffFactor) {
    if (!IsInitialised())
        return 0;
    Hold hold(m_ListenerLock);
    m_fDopplerParam = factor;
    m_fDopplerFactor = dopplerFactor;
    m_fRolloffFactor = rolloffFactor;
    if (m_DeviceState.load(std::memory_order_acquire) == DeviceState::Open)
        alDopplerFactor(dopplerFactor);
    return 1;
}

void AudioSystem::GetListener(LISTENER& out) {
    Hold hold(m_ListenerLock);
    std::memcpy(out.vPosition, m_vPosition, sizeof out.vPosition);
    std::memcpy(out.vVelocity, m_vVelocity, sizeof out.vVelocity);
    std::memcpy(out.mMatrix, m_mListener, sizeof out.mMatrix);
    out.fRolloffFactor = m_fRolloffFactor;
}

ALuint AudioSystem::AllocSource() {
    Hold hold(m_SourceLock);
    const _ALSOURCE* source = TakeFromALPool(m_Sources, m_AllSources, m_FreeSources, kSourceGrowth, alGenSources);
    return source ? source->uSource : 0;
}

void AudioSystem::FreeSource(ALuint source) {
    Hold hold(m_SourceLock);
    ReturnToALPool(m_AllSources, m_FreeSources, source);
}

AudioSystem::_STREAMBUFFER AudioSystem::AllocStreamBuffer() {
    Hold hold(m_BufferLock);
    const _STREAMBUFFER* buffer =
        TakeFromALPool(m_StreamBuffers, m_AllBuffers, m_FreeBuffers, kBufferGrowth, alGenBuffers);
    return buffer ? *buffer : _STREAMBUFFER{0, nullptr};
}

void AudioSystem::FreeStreamBuffer(ALuint buffer) {
    Hold hold(m_BufferLock);
    ReturnToALPool(m_AllBuffers, m_FreeBuffers, buffer);
}

AudioSystem::_STREAMBUFFER AudioSystem::FindStreamBuffer(ALuint buffer) {
    Hold hold(m_BufferLock);
    const auto it = m_AllBuffers.find(buffer);
    if (it == m_AllBuffers.end())
        return _STREAMBUFFER{0, nullptr};
    return m_StreamBuffers[it->second];
}

void AudioSystem::ActivateSound(Sound* sound) {
    if (!sound)
        return;
    Hold hold(m_SoundLock);
    m_ActiveSounds[sound] = 1;
}

}  // namespace D3D_Engine
