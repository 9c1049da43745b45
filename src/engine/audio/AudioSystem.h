#pragma once
// The engine's sound output on OpenAL: the device and context, pools of sources and of streaming
// buffers, the listener, and the update that lets every active sound start, change and stream.
// The game owns one system, initialises it on the default device and calls Update once per frame;
// tests run it on a loopback device and render the mixed samples themselves.
//
// OpenAL stays inside the engine: this header names sources and buffers by their OpenAL names
// (ALuint is unsigned int) and the device and context by OpenAL's own struct tags, so the game
// layer and the bindings that include it need no OpenAL header.
#include "engine/audio/Sound.h"
#include "foundation/SpinLock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// OpenAL's ALCdevice and ALCcontext (AudioSystem.cpp checks that the tags match alc.h's).
struct ALCdevice_struct;
struct ALCcontext_struct;

namespace D3D_Engine {

// Sound flags.
enum {
    SOUND_3D = 0x20,             // positional (mono files only)
    SOUND_2D_ATTENUATED = 0x40,  // 2D, quieter with distance from the listener
    SOUND_WORLD_SPACE = 0x1000,  // position and velocity given in world space
    SOUND_STREAM = 0x2000,       // streamed from the file through queued buffers
    SOUND_FILE = 0x40000000,     // a file sound (required by CreateSound)
};

// Init flags.
enum { AUDIO_INIT_UPDATE_THREAD = 1 };

class AudioSystem {
public:
    struct _ALSOURCE {
        unsigned int uSource;
    };
    struct _STREAMBUFFER {
        unsigned int uBuffer;
        void* pMemory = nullptr;  // a block OpenAL reads in place; OpenAL Soft copies instead, so always null
    };
    // What sounds read of the listener, copied under the listener lock.
    struct LISTENER {
        float vPosition[3];
        float vVelocity[3];
        float mMatrix[16];  // row-major; a row vector p maps to p * mMatrix
        float fRolloffFactor;
    };

    enum { STREAM_BUFFER_BYTES = 32000 };

    AudioSystem();
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // A machine without any sound output runs silent on OpenAL Soft's null backend, said in one
    // line; a backend chosen from outside (ALSOFT_DRIVERS) is left alone. OpenAL Soft reads the
    // choice from the environment, which may change only while no other thread reads it: the
    // client's main calls this first, before any thread starts.
    static void ChooseBackendBeforeThreads();

    // Finding and opening a sound device takes OpenAL a good part of the client's start (a tenth
    // of a second, more where a sound server is asked and does not answer): the client begins
    // opening the default device on a thread of its own as its window and GL start, and the
    // first Init takes that device, waiting for it until `bound` has passed since the opening
    // began: a device not open by then counts as none (said in one line) and is closed once it
    // opens. Every later Init opens the default device the same way, bounded as long from its own
    // start (taking up an opening still stuck rather than starting a second). Once per process;
    // the client's main calls it after reading its options and once it may start threads.
    // `openDevice` stands in for opening the default device (tests), for the later Inits too.
    static void BeginOpeningDefaultDevice(std::chrono::milliseconds bound = std::chrono::seconds(3),
                                          std::function<ALCdevice_struct*()> openDevice = nullptr);
    // Closes a device opened early that no Init took (at the client's end).
    static void CloseUntakenDefaultDevice();

    // Opens the default device (or takes the one opened early, waiting for it) with a 22050 Hz
    // mixer. Flag bit 0 starts the update thread, which updates the sounds every 10 ms. 1 when
    // started; 0 when already initialised or when no device or context can be made (the game
    // then destroys the system).
    int Init(int flags);
    // The same with the device made by `openDevice` (the system owns it and closes it; null when
    // there is none).
    int Init(int flags, std::function<ALCdevice_struct*()> openDevice);
    // On a device the caller opened (e.g. an ALC_SOFT_loopback device), with its context
    // attributes (may be null). The caller keeps the device and closes it after Release. 1 on
    // success; 0 when already initialised or when the context cannot be made.
    int Init(int flags, ALCdevice_struct* device, const int* contextAttributes);
    // True when the device is open (the system is initialised).
    bool WaitForDevice();
    // 0 when not initialised; else destroys every sound, buffer and source, the context and (when
    // the system opened it) the device, and gives 1.
    int Release();
    // Updates every active sound; gives the number still active.
    int Update();

    int CreateSound(const wchar_t* path, DWORD flags, Sound** out);
    int DestroySound(Sound* sound);

    void SetListener(const float* position, const float* velocity, const float* at, const float* up);
    int SetDoppler(float factor, float dopplerFactor, float rolloffFactor);

    // Pools used by the sounds.
    unsigned int AllocSource();
    void FreeSource(unsigned int source);
    _STREAMBUFFER AllocStreamBuffer();
    void FreeStreamBuffer(unsigned int buffer);
    _STREAMBUFFER FindStreamBuffer(unsigned int buffer);
    void ActivateSound(Sound* sound);

    void GetListener(LISTENER& out);
    bool IsInitialised() const { return m_bInitialised.load(std::memory_order_acquire); }

private:
    enum class DeviceState { None, Open };

    static DWORD WINAPI UpdateThread(LPVOID self);
    void RebuildListenerMatrix();
    // The state every Init starts from: loader, volume, listener and doppler values.
    void Prepare();
    // Makes the context on the device (closing an owned device when it cannot) and hands OpenAL
    // the kept listener and doppler values; false when the context cannot be made.
    bool OpenContext(ALCdevice_struct* device, const int* contextAttributes, bool ownsDevice);
    void StartUpdateThread(int flags);
    void StopUpdateThread();

    float m_vPosition[3];
    float m_vVelocity[3];
    float m_vOrientation[6];  // at, then up
    float m_fDopplerParam;    // stored only
    float m_fRolloffFactor;
    float m_fDopplerFactor;
    ALCdevice_struct* m_pDevice = nullptr;
    ALCcontext_struct* m_pContext = nullptr;
    bool m_bOwnsDevice = false;
    std::atomic<int> m_iStopThread{1};
    HANDLE m_hThread = nullptr;
    std::atomic<bool> m_bInitialised{false};
    // Open once the context is current; changed under m_ListenerLock.
    std::atomic<DeviceState> m_DeviceState{DeviceState::None};
    CSpinLock m_SoundLock;     // sound list and active map
    CSpinLock m_ListenerLock;  // listener fields and matrix (taken last, briefly)
    float m_mListener[16];
    int m_iDefaultVolume = 0;
    std::list<Sound*> m_Sounds;
    // Where each sound stands in m_Sounds, so that destroying one does not walk the list.
    std::unordered_map<Sound*, std::list<Sound*>::iterator> m_SoundPlaces;
    std::map<Sound*, int> m_ActiveSounds;

    std::vector<_ALSOURCE> m_Sources;
    std::map<unsigned int, size_t> m_AllSources;
    std::map<unsigned int, size_t> m_FreeSources;
    CSpinLock m_SourceLock;

    std::vector<_STREAMBUFFER> m_StreamBuffers;
    std::map<unsigned int, size_t> m_FreeBuffers;
    std::map<unsigned int, size_t> m_AllBuffers;
    CSpinLock m_BufferLock;
};

}  // namespace D3D_Engine
