/*
 * Plays one sound on an OpenAL source, either from a single buffer holding the whole file or from
 * a queue of small buffers refilled as they play. Setters, Play and Stop just record requests
 * under the sound's lock; Update carries them out on the source, so nothing is heard to change
 * until it next runs. A source is borrowed from the AudioSystem when Update starts the sound and
 * goes back when it stops or runs out. The loader builds the sound around a shared file entry,
 * which Release gives back.
 */
#include "engine/audio/DSSound.h"

#include "engine/EngineResourcePool.h"
#include "engine/audio/SoundFileBase.h"
#include "foundation/text/StringConvert.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace D3D_Engine {

namespace {

// Holds the sound's lock for a scope, so the many early returns below all unlock it.
class SoundHold {
public:
    explicit SoundHold(CSpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~SoundHold() { m_lock.Unlock(); }
    SoundHold(const SoundHold&) = delete;
    SoundHold& operator=(const SoundHold&) = delete;

private:
    CSpinLock& m_lock;
};

// One fill of a streaming buffer. For 16-bit mono at 22050 Hz, 44100 bytes a second, that is about
// 0.73 s of sound between refills.
const int kScratchBytes = AudioSystem::STREAM_BUFFER_BYTES;

}  // namespace

DSSound::DSSound() = default;

// Release clears m_pSystem, so a sound already released, or one the loader gave up on before
// setting it, is not released here.
DSSound::~DSSound() {
    if (m_pSystem)
        Release();
}

// Gives the plain volume unless the sound is 2D attenuated with a usable distance range; equal
// distances would divide by zero below. Reads the sound's fields, so the caller holds its lock.
float DSSound::ComputeGain() {
    if (!(m_dwFlags & SOUND_2D_ATTENUATED) || !m_pSystem || !(m_fMaxDistance > 0.0f) ||
        m_fMaxDistance == m_fMinDistance)
        return m_fVolume;
    AudioSystem::LISTENER listener;
    m_pSystem->GetListener(listener);
    const double dx = static_cast<double>(m_vPosition[0]) - listener.vPosition[0];
    const double dy = static_cast<double>(m_vPosition[1]) - listener.vPosition[1];
    const double dz = static_cast<double>(m_vPosition[2]) - listener.vPosition[2];
    double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < m_fMinDistance)
        d = m_fMinDistance;
    if (d > m_fMaxDistance)
        d = m_fMaxDistance;
    // Linear fade from 1 at the minimum distance, then raised to the sixth power. With distances
    // 10 and 110, rolloff 1 and the listener 60 away, base is 0.5 and the volume is multiplied by
    // about 0.0156.
    double base =
        1.0 - (d - m_fMinDistance) * listener.fRolloffFactor / (static_cast<double>(m_fMaxDistance) - m_fMinDistance);
    // Past the point where the fade reaches silence the sound stays silent: an even power of a
    // negative base would make it loud again.
    if (base < 0.0)
        base = 0.0;
    if (base > 1.0)
        base = 1.0;
    return static_cast<float>(m_fVolume * std::pow(base, 6.0));
}

// A setting of the sound's source: a new value is kept, and marked to reach the source (when the
// sound has one) at the next update.
void DSSound::ChangeSourceSetting(float& setting, float value, bool& changed) {
    if (value == setting)
        return;
    setting = value;
    // Without a source there is nothing to mark: Update sends every setting when it starts the
    // sound.
    if (m_uSource)
        changed = true;
}

int DSSound::SetVolume(int volume) {
    SoundHold hold(m_Lock);
    // Volume runs from -10000 (silent) to 0 (full) and maps linearly to gain: -2500 gives 0.75.
    // Values outside are clamped, so GetVolume reports the clamped volume, not the one passed in.
    float gain = static_cast<float>(volume) / 10000.0f + 1.0f;
    if (gain < 0.0f)
        gain = 0.0f;
    if (gain > 1.0f)
        gain = 1.0f;
    ChangeSourceSetting(m_fVolume, gain, m_bVolumeChanged);
    return 1;
}

int DSSound::GetVolume() {
    SoundHold hold(m_Lock);
    return static_cast<int>((1.0f - m_fVolume) * -10000.0f);
}

int DSSound::SetPitch(float pitch) {
    SoundHold hold(m_Lock);
    ChangeSourceSetting(m_fPitch, pitch, m_bPitchChanged);
    return 1;
}

float DSSound::GetPitch() {
    SoundHold hold(m_Lock);
    return m_fPitch;
}

int DSSound::Set3DPosition(const float* position, const float* velocity) {
    SoundHold hold(m_Lock);
    if (!IsPlacedInSpace())
        return 0;
    // A 2D attenuated sound needs its position just for ComputeGain, which Update calls again on
    // every pass, so no change is marked and the velocity is ignored.
    if (!(m_dwFlags & SOUND_3D)) {
        if (position)
            std::memcpy(m_vPosition, position, sizeof m_vPosition);
        return 1;
    }
    // World-space input is turned into listener space here, with the listener as it stands at this
    // call; Update then makes the source listener-relative to match.
    if (m_dwFlags & SOUND_WORLD_SPACE) {
        AudioSystem::LISTENER listener;
        m_pSystem->GetListener(listener);
        const float* m = listener.mMatrix;
        if (position) {
            for (int c = 0; c < 3; ++c)
                m_vPosition[c] = position[0] * m[c] + position[1] * m[4 + c] + position[2] * m[8 + c] + m[12 + c];
        }
        if (velocity) {
            // Velocity is taken relative to the listener and only rotated: the translation in
            // m[12] to m[14] applies to points, not to directions.
            const float v[3] = {velocity[0] - listener.vVelocity[0], velocity[1] - listener.vVelocity[1],
                                velocity[2] - listener.vVelocity[2]};
            for (int c = 0; c < 3; ++c)
                m_vVelocity[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c];
        }
    } else {
        if (position)
            std::memcpy(m_vPosition, position, sizeof m_vPosition);
        if (velocity)
            std::memcpy(m_vVelocity, velocity, sizeof m_vVelocity);
    }
    if (m_uSource)
        m_bPositionChanged = true;
    return 1;
}

// Keeps the start point twice: in seconds for a sound in one buffer, in bytes for a stream. Zero,
// negative or unusable times mean the beginning.
int DSSound::SetPlayPosition(float seconds) {
    SoundHold hold(m_Lock);
    m_fStartTime = 0.0f;
    m_iStartByte = 0;
    if (seconds > 0.0f && m_pReader) {
        const float duration = m_pReader->GetDuration();
        if (duration > 0.0f) {
            // Times past the end wrap round: 7 s into a 5 s file is 1.4 passes, so playback starts
            // at 2 s. The byte is held inside the data and aligned, so that reading never starts
            // in the middle of a sample frame.
            const double passes = static_cast<double>(seconds) / duration;
            const double t = duration * (passes - std::floor(passes));
            m_fStartTime = static_cast<float>(t);
            double byte = t * m_pReader->GetBytesPerSecond();
            const double last = static_cast<double>(m_pReader->GetSize()) - 1.0;
            if (byte > last)
                byte = last;
            m_iStartByte = byte > 0.0 ? m_pReader->AlignToBlock(static_cast<int>(byte)) : 0;
        }
    }
    // A sound that has a source restarts from the new point at the next update. One being stopped
    // is left to stop, which keeps a play request and a stop request from standing together.
    if (m_uSource && !m_bStopRequested) {
        m_iPlayRequest = 1;
        m_iNextStartByte = m_iStartByte;
    }
    return 1;
}

int DSSound::SetConeOrientation(const float* orientation) {
    SoundHold hold(m_Lock);
    if (!IsPlacedInSpace())
        return 0;
    if (orientation)
        std::memcpy(m_vConeOrientation, orientation, sizeof m_vConeOrientation);
    return 1;
}

int DSSound::SetMaxDistance(float distance) {
    SoundHold hold(m_Lock);
    if (!IsPlacedInSpace())
        return 0;
    m_fMaxDistance = distance;
    return 1;
}

// A 3D source takes this as its reference distance when it is next started; an attenuated 2D sound
// uses it at its next update.
int DSSound::SetMinDistance(float distance) {
    SoundHold hold(m_Lock);
    if (!IsPlacedInSpace())
        return 0;
    m_fMinDistance = distance;
    return 1;
}

int DSSound::SetConeAngles(int inner, int outer, int outerVolume) {
    SoundHold hold(m_Lock);
    if (!IsPlacedInSpace())
        return 0;
    m_iConeInner = inner;
    m_iConeOuter = outer;
    m_iConeOuterVolume = outerVolume;
    return 1;
}

// Asking again for a sound already playing, without restart, changes nothing, not even the loop
// setting. Otherwise a pending stop is cancelled and Update starts the sound from the set
// position, reusing the source if it still has one.
int DSSound::Play(int loop, int restart) {
    bool activate = false;
    AudioSystem* system = nullptr;
    {
        SoundHold hold(m_Lock);
        if (m_uSource && !m_bStopRequested && !restart)
            return 1;
        m_iPlayRequest = 1;
        m_iLoop = loop;
        m_iNextStartByte = m_iStartByte;
        m_bStopRequested = false;
        activate = m_uSource == 0;
        system = m_pSystem;
    }
    // The system's lock is never taken while holding the sound's own.
    if (activate && system)
        system->ActivateSound(this);
    return 1;
}

// Also withdraws a Play that Update has not yet acted on, so such a sound never starts.
int DSSound::Stop() {
    SoundHold hold(m_Lock);
    if (m_uSource)
        m_bStopRequested = true;
    m_iPlayRequest = 0;
    return 1;
}

// True from the moment Play is called, before a source exists, and false as soon as Stop is,
// though the source may sound until the next update.
int DSSound::IsPlaying() {
    SoundHold hold(m_Lock);
    return !m_bStopRequested && (m_uSource != 0 || m_iPlayRequest != 0);
}

// Stop and Update run first, each taking the lock itself, to hand the source back. OpenAL refuses
// to delete a buffer still attached to a source, so this must come before alDeleteBuffers.
int DSSound::Release() {
    Stop();
    Update();
    SoundHold hold(m_Lock);
    if (m_uBuffer) {
        alDeleteBuffers(1, &m_uBuffer);
        m_uBuffer = 0;
    }
    m_pReader = nullptr;
    if (m_iFileIndex != -1) {
        ReleaseSoundFile(static_cast<UINT>(m_iFileIndex));
        m_iFileIndex = -1;
    }
    m_pSystem = nullptr;
    return 1;
}

// Reads the next piece of the file into the buffer and returns its bytes, 0 when there is no more
// to play. The read position is kept in m_iNextStartByte, so successive calls continue where the
// last one ended. Called with the lock held.
int DSSound::FillStreamBuffer(ALuint buffer) {
    if (!m_pReader)
        return 0;
    if (m_Scratch.size() < static_cast<size_t>(kScratchBytes))
        m_Scratch.resize(kScratchBytes);
    const int bytes =
        m_pReader->Read(m_Scratch.data(), m_pReader->AlignToBlock(kScratchBytes), m_iNextStartByte, m_iLoop);
    if (bytes <= 0)
        return 0;
    m_iNextStartByte = m_pReader->GetPosition();
    alBufferData(buffer, m_pReader->GetALFormat(alGetEnumValue), m_Scratch.data(), bytes, m_pReader->GetSampleRate());
    return bytes;
}

// The source must be stopped first: OpenAL unqueues only processed buffers, and stopping marks the
// whole queue as processed.
void DSSound::UnqueueAllBuffers() {
    ALint queued = 0;
    alGetSourcei(m_uSource, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_uSource, 1, &buffer);
        if (buffer)
            m_pSystem->FreeStreamBuffer(buffer);
    }
}

// Carries out a start, then pending changes or a stop, then refills a stream. Returns the source
// name while the sound plays on and 0 once it is finished and its source given back. The system's
// source, buffer and listener calls are made with the sound's lock held.
int DSSound::Update() {
    SoundHold hold(m_Lock);
    if (!m_pSystem)
        return 0;
    const bool streamed = IsStreamed();

    if (m_iPlayRequest) {
        if (m_uSource) {
            alSourceStop(m_uSource);
            if (streamed)
                UnqueueAllBuffers();
        } else {
            // With no source to be had, the request is dropped below and the sound counts as
            // finished.
            m_uSource = m_pSystem->AllocSource();
            if (m_uSource)
                alSourcei(m_uSource, AL_BUFFER, streamed ? 0 : static_cast<ALint>(m_uBuffer));
        }
        if (m_uSource) {
            const ALuint s = m_uSource;
            AudioSystem::LISTENER listener;
            m_pSystem->GetListener(listener);
            alSourcef(s, AL_GAIN, ComputeGain());
            alSourcef(s, AL_PITCH, m_fPitch);
            alSourcef(s, AL_MIN_GAIN, 0.0f);
            alSourcef(s, AL_MAX_GAIN, 1.0f);
            const bool positional = (m_dwFlags & SOUND_3D) != 0;
            // World-space positions were already made listener-relative in Set3DPosition. Sounds
            // that are not 3D are relative too, at zero, which places them on the listener.
            alSourcei(s, AL_SOURCE_RELATIVE, (positional && !(m_dwFlags & SOUND_WORLD_SPACE)) ? AL_FALSE : AL_TRUE);
            if (positional) {
                alSourcefv(s, AL_POSITION, m_vPosition);
                alSourcefv(s, AL_VELOCITY, m_vVelocity);
                alSourcef(s, AL_REFERENCE_DISTANCE, m_fMinDistance);
                alSourcef(s, AL_MAX_DISTANCE, FLT_MAX);
                alSourcef(s, AL_ROLLOFF_FACTOR, listener.fRolloffFactor);
            } else {
                const float zero[3] = {0.0f, 0.0f, 0.0f};
                alSourcefv(s, AL_POSITION, zero);
                alSourcefv(s, AL_VELOCITY, zero);
                alSourcef(s, AL_REFERENCE_DISTANCE, 1.0f);
                alSourcef(s, AL_MAX_DISTANCE, 1.0f);
                alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
            }
            const float direction[3] = {0.0f, 0.0f, 0.0f};
            alSourcefv(s, AL_DIRECTION, direction);
            alSourcef(s, AL_CONE_INNER_ANGLE, 360.0f);
            alSourcef(s, AL_CONE_OUTER_ANGLE, 360.0f);
            alSourcef(s, AL_CONE_OUTER_GAIN, 0.0f);
            // A stream loops in the reader instead: on a looping source, OpenAL never reports
            // queued buffers as processed, so none would be refilled.
            alSourcei(s, AL_LOOPING, (!streamed && m_iLoop) ? AL_TRUE : AL_FALSE);
            alSourcef(s, AL_SEC_OFFSET, streamed ? 0.0f : m_fStartTime);
            if (streamed) {
                // Fills the queue before playing. A short file may end before all the buffers are
                // used; the spare one goes back to the pool.
                for (int i = 0; i < STREAM_QUEUE_LENGTH; ++i) {
                    const AudioSystem::_STREAMBUFFER b = m_pSystem->AllocStreamBuffer();
                    if (!b.uBuffer)
                        continue;
                    if (FillStreamBuffer(b.uBuffer) == 0) {
                        m_pSystem->FreeStreamBuffer(b.uBuffer);
                        break;
                    }
                    alSourceQueueBuffers(s, 1, &b.uBuffer);
                }
            }
            alSourcePlay(s);
        }
    }
    m_iPlayRequest = 0;

    if (m_uSource) {
        const ALuint s = m_uSource;
        if (m_bPositionChanged) {
            alSourcefv(s, AL_POSITION, m_vPosition);
            alSourcefv(s, AL_VELOCITY, m_vVelocity);
            m_bPositionChanged = false;
        }
        if (m_bVolumeChanged) {
            alSourcef(s, AL_GAIN, ComputeGain());
            m_bVolumeChanged = false;
        }
        if (m_bPitchChanged) {
            alSourcef(s, AL_PITCH, m_fPitch);
            m_bPitchChanged = false;
        }
        if (m_bStopRequested) {
            alSourceStop(s);
            if (streamed)
                UnqueueAllBuffers();
            m_bStopRequested = false;
        } else {
            // The listener may have moved since the last pass, so the distance fade is worked out
            // anew each time.
            if (m_dwFlags & SOUND_2D_ATTENUATED)
                alSourcef(s, AL_GAIN, ComputeGain());
            ALint state = 0;
            if (streamed) {
                ALint processed = 0;
                alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
                for (ALint i = 0; i < processed; ++i) {
                    ALuint buffer = 0;
                    alSourceUnqueueBuffers(s, 1, &buffer);
                    if (!buffer)
                        continue;
                    if (FillStreamBuffer(buffer) == 0)
                        m_pSystem->FreeStreamBuffer(buffer);
                    else
                        alSourceQueueBuffers(s, 1, &buffer);
                }
                // Once the file has no more data, emptied buffers return to the pool while the
                // source plays out the rest. Only when it has stopped with an empty queue does the
                // code fall through and free it.
                alGetSourcei(s, AL_SOURCE_STATE, &state);
                if (state == AL_PLAYING)
                    return static_cast<int>(s);
                ALint queued = 0;
                alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
                if (queued > 0) {
                    // The queue ran dry before it was refilled: carry on with what is queued now.
                    alSourcePlay(s);
                    return static_cast<int>(s);
                }
            } else {
                alGetSourcei(s, AL_SOURCE_STATE, &state);
                if (state == AL_PLAYING)
                    return static_cast<int>(s);
            }
        }
    }

    if (m_uSource) {
        alSourceStop(m_uSource);
        // Detaches the buffer before the source returns to the pool; otherwise the pooled source
        // would keep it in use and it could not be deleted.
        alSourcei(m_uSource, AL_BUFFER, 0);
        m_pSystem->FreeSource(m_uSource);
        m_uSource = 0;
    }
    return 0;
}

AudioLoader* Loader_WavOgg::Create() {
    return new Loader_WavOgg;
}

int Loader_WavOgg::Load(const wchar_t* path, Sound** out, DWORD flags, AudioSystem* system) {
    if (!path || !out || !system)
        return 0;
    *out = nullptr;
    DSSound* sound = new DSSound;
    const int index = AcquireSoundFile(path, flags);
    if (index == -1) {
        delete sound;
        return 0;
    }
    // Undoes a failed load. m_pSystem is still null, so the destructor skips Release and the file
    // entry is given back just once, here.
    auto fail = [&]() {
        ReleaseSoundFile(static_cast<UINT>(index));
        delete sound;
        return 0;
    };
    CSoundFileBase* reader = GetSoundFileByIndex(static_cast<UINT>(index), 0);
    if (!reader)
        return fail();
    sound->m_iFileIndex = index;
    sound->m_pReader = reader;
    sound->m_dwFlags = flags;
    // OpenAL positions mono buffers only; one with more channels would play without any placement.
    if ((flags & SOUND_3D) && reader->GetChannels() != 1) {
        std::string name;
        WideToUtf8String(path, name);
        std::printf("3D Sound Wav File:%s channel != 1\n", name.c_str());
        return fail();
    }
    if (!(flags & SOUND_STREAM)) {
        // Clears any earlier error, so the check below sees only what alGenBuffers reports.
        alGetError();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR || buffer == 0)
            return fail();
        sound->m_uBuffer = buffer;
        alBufferData(buffer, reader->GetALFormat(alGetEnumValue), reader->GetData(), reader->GetSize(),
                     reader->GetSampleRate());
        alGetError();  // an unsupported format leaves the buffer empty; the sound then plays nothing
    }
    // Set last, when nothing can fail any more: from here on the destructor releases the buffer
    // and the file entry.
    sound->m_pSystem = system;
    *out = sound;
    return 1;
}

}  // namespace D3D_Engine
