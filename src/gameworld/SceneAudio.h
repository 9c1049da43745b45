#pragma once
// What a scene needs of the sound resources for its ambient sounds and its background music: the
// audio pool's switches, getting and putting back a sound, the calls on a held sound, and the
// listener position. The client uses the resource manager's audio pool and the game's audio
// system (GetPoolSceneAudio); tests give a recording double. Sounds are held as CAudioInfo
// pointers, which the scene only passes back here.
#include "d3d9/d3dx/D3DX9Math.h"

class CAudioInfo;

class ISceneAudio {
public:
    virtual ~ISceneAudio() = default;
    // The pool's music and sound-effect switches.
    virtual bool HaveMusic() = 0;
    virtual bool HaveSoundEffect() = 0;
    // The pool's voice switch (the game manager's voices).
    virtual bool HaveNpcVoice() { return true; }
    // A sound of the audio id shared with its prototype, loaded asynchronously; null when the pool
    // cannot give it.
    virtual CAudioInfo* Get(int audioId) = 0;
    virtual void Put(CAudioInfo* sound) = 0;
    virtual int GetID(CAudioInfo* sound) = 0;
    virtual void Play(CAudioInfo* sound, bool loop) = 0;
    virtual void Stop(CAudioInfo* sound) = 0;
    // Hundredths of a decibel: 0 full, -10000 silent.
    virtual void SetVolume(CAudioInfo* sound, int volume) = 0;
    virtual bool IsPlaying(CAudioInfo* sound) = 0;
    virtual bool Is3DSound(CAudioInfo* sound) = 0;
    // The category whose switch and volume the sound follows (EAudio_Music, EAudio_SoundEffect).
    virtual void SetCategory(CAudioInfo* sound, int category) = 0;
    virtual void Set3DAttributes(CAudioInfo* sound, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) = 0;
    virtual void Set3DMaxDistance(CAudioInfo* sound, float distance) = 0;
    virtual void Set3DMinDistance(CAudioInfo* sound, float distance) = 0;
    // Where the listener is: the position last given to the game's audio system, the origin
    // without one.
    virtual D3DXVECTOR3 GetListenerPosition() = 0;
    // Advances a playing sound's play time.
    virtual void UpdatePlayTime(CAudioInfo*, float) {}
};

// The resource manager's audio pool and the game's audio system (one process-wide instance).
ISceneAudio* GetPoolSceneAudio();
