#pragma once
// The audio system's sound: a WAV or Ogg Vorbis file played from one OpenAL buffer holding the
// whole file, or streamed through up to eight queued buffers of the system's pool; 2D, 2D
// attenuated by distance, or 3D positional.
#include "engine/audio/AudioSystem.h"

#include <AL/al.h>

#include <cstdint>
#include <vector>

class CSoundFileBase;

namespace D3D_Engine {

class DSSound : public Sound {
public:
    enum { STREAM_QUEUE_LENGTH = 8 };

    DSSound();
    ~DSSound() override;

    int SetVolume(int volume) override;
    int GetVolume() override;
    int SetPitch(float pitch) override;
    float GetPitch() override;
    int Set3DPosition(const float* position, const float* velocity) override;
    int SetPlayPosition(float seconds) override;
    int SetConeOrientation(const float* orientation) override;
    int SetMaxDistance(float distance) override;
    int SetMinDistance(float distance) override;
    int SetConeAngles(int inner, int outer, int outerVolume) override;
    int Play(int loop, int restart) override;
    int Stop() override;
    int IsPlaying() override;
    int Release() override;
    int Update() override;

private:
    friend class Loader_WavOgg;

    // The gain to give the source: the volume, attenuated by distance for 2D attenuated sounds.
    float ComputeGain();
    // Fills `buffer` from the reader at the next start byte; 0 bytes when nothing is left.
    int FillStreamBuffer(ALuint buffer);
    // Unqueues the stopped source's buffers and gives them back to the pool.
    void UnqueueAllBuffers();
    bool IsStreamed() const { return (m_dwFlags & SOUND_STREAM) != 0; }
    // 3D and attenuated 2D sounds: the ones whose position, distances and cone count.
    bool IsPlacedInSpace() const { return (m_dwFlags & (SOUND_3D | SOUND_2D_ATTENUATED)) != 0; }
    // Keeps a new volume or pitch and marks it for the source (under the sound's lock).
    void ChangeSourceSetting(float& setting, float value, bool& changed);

    DWORD m_dwFlags = 0;
    int m_iFileIndex = -1;
    CSoundFileBase* m_pReader = nullptr;
    float m_vPosition[3] = {0.0f, 0.0f, 0.0f};
    float m_vVelocity[3] = {0.0f, 0.0f, 0.0f};
    int m_iConeInner = 360;
    int m_iConeOuter = 360;
    float m_vConeOrientation[3] = {0.0f, 0.0f, 0.0f};
    int m_iConeOuterVolume = 0;
    float m_fMinDistance = 1.0f;
    float m_fMaxDistance = 3.4028235e38f;
    float m_fVolume = 1.0f;
    float m_fPitch = 1.0f;
    float m_fStartTime = 0.0f;
    int m_iStartByte = 0;
    ALuint m_uSource = 0;
    int m_iPlayRequest = 0;
    int m_iLoop = 0;
    int m_iNextStartByte = 0;
    bool m_bPositionChanged = false;
    bool m_bVolumeChanged = false;
    bool m_bPitchChanged = false;
    bool m_bStopRequested = false;
    ALuint m_uBuffer = 0;
    CSpinLock m_Lock;
    AudioSystem* m_pSystem = nullptr;
    std::vector<uint8_t> m_Scratch;  // where streamed data is read before it is uploaded
};

// Makes DSSounds from WAV and Ogg Vorbis files (registered as "wavogg").
class Loader_WavOgg : public AudioLoader {
public:
    static AudioLoader* Create();
    int Load(const wchar_t* path, Sound** out, DWORD flags, AudioSystem* system) override;
};

}  // namespace D3D_Engine
