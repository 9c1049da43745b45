#pragma once
// Pooled sounds (meta type 5): a sound file played through the engine's audio system with the play
// mode, volume factor and category (music, sound effect, NPC voice) the game needs. PreLoadData
// hands out the prototype with its own engine sound (also the first of its shareable sounds),
// CloneData a clone with an engine sound of its own, ShareData a clone that borrows one of the
// prototype's shareable engine sounds, so that many users of one short sound play through a few.
// Everything runs on the main thread except Load.
#include "d3d9/d3dx/D3DX9Math.h"
#include "foundation/Win32Types.h"
#include "resources/BasePool.h"

#include <set>
#include <string>
#include <vector>

namespace D3D_Engine {
class AudioSystem;
class Sound;
}  // namespace D3D_Engine

class CAudioPool;

// Sound kinds.
enum EAudioKind {
    EAudio_Music = 0,
    EAudio_SoundEffect = 1,
    EAudio_NpcVoice = 2,
};

// Play-mode flags of the meta record's play-mode text (names separated by ';').
enum : uint32_t {
    Play_LoopOff = 0x2,
    Play_LoopNoraml = 0x4,
    Play_LoopBiDi = 0x8,
    Play_2D = 0x10,
    Play_3D = 0x20,
    Play_25D = 0x40,
    Load_Asy = 0x400,
    Sort_Distance = 0x800,
    Head_Relative = 0x1000,
    Data_Streaming = 0x2000,
    Data_File = 0x40000000,
    Data_Memory = 0x80000000,
};

namespace resources {
// Where sounds are created: the game's audio system unless a test installs another source.
typedef D3D_Engine::AudioSystem* (*AudioSystemAccessor)();
void SetAudioSystemAccessor(AudioSystemAccessor accessor);
D3D_Engine::AudioSystem* GetResourceAudioSystem();
}  // namespace resources

class CAudioInfo : public CBaseResouce {
public:
    struct TShareSound {
        D3D_Engine::Sound* pSound = nullptr;
        CAudioInfo* pUser = nullptr;  // null when free
        float fTime = -2.0f;          // seconds since the user took it; -2 when released
    };

    explicit CAudioInfo(CAudioPool* pool = nullptr) : m_pPool(pool) {}
    ~CAudioInfo() override;

    bool Load() override;
    void Unload() override;
    bool LoadFromTab(CTabFileW* table) override;
    bool InitFromMeta(CMetaData* record) override;
    CBaseResouce* Clone() override;
    void Finalize() override;
    void Unfinalize() override {}  // the complete flag is cleared by Unload

    void Play(bool loop);
    void Stop(unsigned int, unsigned int);
    void Set3DAttributes(const D3DXVECTOR3* position, const D3DXVECTOR3* velocity);
    // Volume in hundredths of a decibel (0 full, -10000 silent).
    int SetVolume(int volume, DWORD extra);
    int GetVolume();
    int Set3DMaxDistence(float distance);
    int Set3DMinDistence(float distance);
    int SetLoopCount(unsigned int count);
    int SetLoopPoint(unsigned int start, unsigned int end);
    bool Is3DSound() const { return (m_dwPlayMode & Play_3D) != 0; }
    bool IsPlaying();
    unsigned int Execute();
    void SetMusicFlag(int category);
    unsigned int GetMusicFlag() const { return static_cast<unsigned int>(m_iCategory); }
    void SetMuteFlag(bool mute);
    bool GetMuteFlag() const { return m_bMute; }
    void SetSoundVolume(int percent);
    int GetSoundVolume() const { return m_iCategoryVolume; }

    // Shared engine sounds, called on a prototype.
    D3D_Engine::Sound* CreateShareSound(CAudioInfo* user);
    D3D_Engine::Sound* ReloadRelation(D3D_Engine::Sound* sound, CAudioInfo* user);
    bool CheckAndCutLink(D3D_Engine::Sound* sound, CAudioInfo* user);
    void UpdatePlayTime(float dt);

    D3D_Engine::Sound* GetSound() const { return m_pSound; }
    const std::vector<TShareSound>& GetShareSounds() const { return m_vecShare; }
    uint32_t GetPlayMode() const { return m_dwPlayMode; }
    const std::string& GetFile() const { return m_strFile; }
    int GetBufferNumber() const { return m_iBufferNumber; }
    float GetVolumeScale() const { return m_fVolumeScale; }

    // "Play_3D; Data_File" -> 0x40000020; unknown names are ignored.
    static uint32_t ParsePlayMode(const std::string& text);

private:
    bool Complete() const { return GetCompleteFlag(); }
    TShareSound* ChooseShare(CAudioInfo* user, bool allowTaking, bool claim);
    TShareSound* FindShare(D3D_Engine::Sound* sound);
    void DestroyEngineSound(D3D_Engine::Sound* sound);

    CAudioPool* m_pPool;
    D3D_Engine::Sound* m_pSound = nullptr;
    std::vector<TShareSound> m_vecShare;
    std::string m_strFile;
    uint32_t m_dwPlayMode = 0;
    int m_iBufferNumber = 1;
    float m_fVolumeScale = 1.0f;
    int m_iPlayResult = -1;
    bool m_bPlaying = false;
    bool m_bPlayParam = false;
    D3DXVECTOR3 m_vPos{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_vVel{0.0f, 0.0f, 0.0f};
    int m_iVolume = 0;
    DWORD m_dwVolumeExtra = 0;
    float m_fMaxDistance = 0.0f;
    float m_fMinDistance = 0.0f;
    int m_iLoopCount = -1;
    int m_iLoopStart = -1;
    int m_iLoopEnd = -1;
    int m_iCategory = EAudio_Music;
    bool m_bMute = false;
    int m_iCategoryVolume = 100;
    bool m_bShareOnFinalize = false;  // a shared sound is to be chosen
};

class CAudioPool : public CBasePool {
public:
    ~CAudioPool() override;

    CBaseResouce* NewResouce() override { return new CAudioInfo(this); }
    void Logic(float dt) override;

    CAudioInfo* Get(int id, int type, bool async);
    void Put(CAudioInfo* sound);
    // Every resource of this pool leaves the live set before it is given back.
    void Put(CBaseResouce* resource) override;

    void SetMusic(bool enabled, int volume);
    void SetSoundEffect(bool enabled, int volume);
    void SetNpcVoice(bool enabled, int volume);
    bool HaveMusic() const { return m_bHaveMusic; }
    bool HaveSoundEffect() const { return m_bHaveSoundEffect; }
    bool HaveNpcVoice() const { return m_bHaveNpcVoice; }
    int GetMusicVolume() const { return m_iMusicVolume; }
    int GetSoundEffectVolume() const { return m_iSoundEffectVolume; }
    int GetNpcVoiceVolume() const { return m_iNpcVoiceVolume; }
    // The switch and volume of a category (0 to 2); false for another value.
    bool GetCategory(int category, bool& enabled, int& volume) const;
    bool IsLive(CAudioInfo* sound) const { return m_setLive.count(sound) != 0; }

private:
    void ApplyCategory(int category, bool enabled, int volume);

    bool m_bHaveMusic = true;
    bool m_bHaveSoundEffect = true;
    bool m_bHaveNpcVoice = true;
    int m_iMusicVolume = 100;
    int m_iSoundEffectVolume = 100;
    int m_iNpcVoiceVolume = 100;
    std::set<CBaseResouce*> m_setLive;  // every one a CAudioInfo
};
