#pragma once
// The interfaces of the audio system's sounds and of the loaders that make them.
#include "foundation/Win32Types.h"

namespace D3D_Engine {

class AudioSystem;

// A sound of the audio system. Parameter changes are recorded under the sound's lock and applied
// to its OpenAL source by Update, which the audio system runs for every active sound.
class Sound {
public:
    virtual ~Sound() {}
    // Volume from -10000 (silence) to 0 (full), mapped linearly onto the gain.
    virtual int SetVolume(int volume) = 0;
    virtual int GetVolume() = 0;
    virtual int SetPitch(float pitch) = 0;
    virtual float GetPitch() = 0;
    virtual int Set3DPosition(const float* position, const float* velocity) = 0;
    virtual int SetPlayPosition(float seconds) = 0;
    virtual int SetConeOrientation(const float* orientation) = 0;
    virtual int SetMaxDistance(float distance) = 0;
    virtual int SetMinDistance(float distance) = 0;
    virtual int SetConeAngles(int inner, int outer, int outerVolume) = 0;
    virtual int Play(int loop, int restart) = 0;
    virtual int Stop() = 0;
    virtual int IsPlaying() = 0;
    virtual int Release() = 0;
    // The OpenAL source name while the sound stays active, else 0.
    virtual int Update() = 0;
};

// Makes sounds from files.
class AudioLoader {
public:
    virtual ~AudioLoader() {}
    // 1 and the new sound in *out, or 0.
    virtual int Load(const wchar_t* path, Sound** out, DWORD flags, AudioSystem* system) = 0;
};

typedef AudioLoader* (*AudioLoaderFactory)();

// The process-wide loader registry, by wide name.
void RegisterAudioLoader(const wchar_t* name, AudioLoaderFactory factory);
// A new loader of that name (the caller deletes it), or null when none is registered.
AudioLoader* CreateAudioLoader(const wchar_t* name);

}  // namespace D3D_Engine
