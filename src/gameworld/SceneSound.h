#pragma once
// The ambient sounds placed on a map: a brook, wind, machinery. Each row of the scene's sound table
// (a wide-character table, game/meta/TabFileW.h) is a CSceneSoundEffect: a sound at a position that
// starts when the listener comes within its outer radius, plays at its table volume inside the
// inner radius, fades linearly to its minimum volume at the outer radius and is silenced beyond.
// A source either plays in its own loop, or repeats with random pauses up to a number of plays
// per entry of the listener. CSceneSoundManager owns the sources of one scene.
//
// Load, InitAll and Start may run on the scene loading thread; everything else runs on the main
// thread once the load has finished. The sounds come from an ISceneAudio (the audio pool by
// default).
#include "engine/EngineMath.h"

#include <cstddef>
#include <list>
#include <string>

class CAudioInfo;
class CTabFileW;
class ISceneAudio;

class CSceneSoundEffect {
public:
    explicit CSceneSoundEffect(ISceneAudio* audio = nullptr);
    ~CSceneSoundEffect();
    CSceneSoundEffect(const CSceneSoundEffect&) = delete;
    CSceneSoundEffect& operator=(const CSceneSoundEffect&) = delete;

    // Reads the columns the table has; the others keep their values.
    void LoadFromTable(CTabFileW& table);
    // Gets the sound (when the pool's sound effects are on) and makes the source ready to start
    // when the listener is in range. A sound the pool cannot give leaves the source not ready.
    void Init();
    // Stops and hands the sound back; the source waits for Init.
    void Release();
    // Forgets the cycle: the next Logic in range starts a new one.
    void SetAttributes();
    void Logic(float dt);
    void Stop();
    void Reinit();

    // The start of a play cycle.
    void Start();
    // The volume at the last measured distance.
    int GetVolumeByDistance() const;
    // A pause between two plays.
    float GetRandomCycle() const;

    void SetAudio(ISceneAudio* audio);
    CAudioInfo* GetAudio() const { return m_pAudio; }
    const std::wstring& GetDescription() const { return m_strDescription; }
    bool IsPlaying() const { return m_bPlaying; }
    bool IsReady() const { return m_bReady; }
    bool IsWaitingForEntry() const { return m_bWaitEnter; }
    bool IsMuted() const { return m_bMuted; }
    int GetPlayedTimes() const { return m_iPlayedTimes; }
    float GetWaitTime() const { return m_fWaitTime; }
    float GetDistance() const { return m_fDistance; }
    // Sets the distance as Logic would measure it (for the volume without a listener).
    void SetDistance(float distance) { m_fDistance = distance; }

    int m_iID = -1;
    int m_iAudioID = -1;
    float m_fInnerRadius = 5.0f;
    float m_fOuterRadius = 10.0f;
    bool m_bLoop = false;
    float m_fCycleMin = 0.0f;
    float m_fCycleMax = 0.0f;
    int m_iPlayTimes = 0;
    int m_iMaxVolume = 0;
    int m_iMinVolume = -10000;
    D3D_Engine::_POINT3 m_Pos;
    D3D_Engine::_POINT3 m_Dir;

private:
    void MeasureDistance();

    ISceneAudio* m_pSceneAudio;
    std::wstring m_strDescription;
    CAudioInfo* m_pAudio = nullptr;
    bool m_bPlaying = false;
    bool m_bWaitEnter = false;
    bool m_bReady = false;
    bool m_bMuted = false;
    bool m_bInRange = false;
    bool m_bContinuous = false;
    int m_iPlayedTimes = 0;
    float m_fWaitTime = 0.0f;
    float m_fDistance = 0.0f;
};

class CSceneSoundManager {
public:
    explicit CSceneSoundManager(ISceneAudio* audio = nullptr);
    ~CSceneSoundManager();
    CSceneSoundManager(const CSceneSoundManager&) = delete;
    CSceneSoundManager& operator=(const CSceneSoundManager&) = delete;

    // Clears, then makes one source per row of the table. False when the table cannot be opened
    // (no ambient sounds); a malformed row ends the table there, the rows before it stay.
    bool Load(const char* fileName);
    // The same on a table already in memory.
    bool LoadMemory(const void* bytes, size_t size, const char* fileName);
    int InitAll();
    void Start();
    void ReleaseAll();
    // Only once InitAll and Start have run.
    void Logic(float dt);
    // Releases every source; deleteSounds also deletes them.
    void Clear(bool deleteSounds);

    // The sounds of the scene (tests and the sound's script entries use it).
    void SetAudio(ISceneAudio* audio);
    ISceneAudio* GetAudio() const { return m_pAudio; }
    const std::list<CSceneSoundEffect*>& GetSounds() const { return m_Sounds; }
    bool IsInit() const { return m_bInit; }
    bool IsStarted() const { return m_bStart; }

private:
    bool LoadRows(CTabFileW& table);

    ISceneAudio* m_pAudio;
    std::list<CSceneSoundEffect*> m_Sounds;
    bool m_bInit = false;
    bool m_bStart = false;
};
