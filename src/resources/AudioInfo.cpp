/*
 * Turns meta records into engine sounds, keeps requests made before a sound is complete, and lends
 * a prototype's engine sounds to its shared clones. Load creates the engine sound, or for shared
 * data only notes that one must be chosen; Finalize makes that choice and, if a play request is
 * waiting, applies the stored settings and starts it. A shared clone checks with its prototype
 * again on each Play, because another user may have taken the sound meanwhile. The pool holds a
 * switch and a volume per category and passes changes on to the live sounds of that category.
 */
#include "resources/AudioInfo.h"

#include "engine/audio/AudioSystem.h"
#include "engine/audio/Sound.h"
#include "game/GameManager.h"
#include "game/meta/MetaData.h"
#include "game/meta/TabFileW.h"
#include "resources/MetaFields.h"

#include <atomic>

namespace {

const resources::FlagName kPlayModes[] = {
    {"Play_LoopOff", Play_LoopOff},
    {"Play_LoopNoraml", Play_LoopNoraml},
    {"Play_LoopBiDi", Play_LoopBiDi},
    {"Play_2D", Play_2D},
    {"Play_3D", Play_3D},
    {"Play_25D", Play_25D},
    {"Load_Asy", Load_Asy},
    {"Sort_Distance", Sort_Distance},
    {"Head_Relative", Head_Relative},
    {"Data_Streaming", Data_Streaming},
    {"Data_File", Data_File},
    {"Data_Memory", Data_Memory},
};

D3D_Engine::AudioSystem* GameAudioSystem() {
    CGameManager* manager = CGameManager::GetGameManager(0);
    return manager ? manager->GetAudioSystem() : nullptr;
}

// Atomic because Load reads it through CreateEngineSound, away from the main thread.
std::atomic<resources::AudioSystemAccessor> g_audioAccessor{GameAudioSystem};

D3D_Engine::Sound* CreateEngineSound(const std::string& file, uint32_t mode) {
    D3D_Engine::AudioSystem* system = resources::GetResourceAudioSystem();
    if (!system || !system->IsInitialised())
        return nullptr;
    D3D_Engine::Sound* sound = nullptr;
    if (!system->CreateSound(resources::WidePath(file).c_str(), mode, &sound))
        return nullptr;
    return sound;
}

}  // namespace

namespace resources {

void SetAudioSystemAccessor(AudioSystemAccessor accessor) {
    // Null brings back the game's own accessor, so the stored pointer is never null and can be
    // called without a check.
    g_audioAccessor.store(accessor ? accessor : GameAudioSystem);
}

D3D_Engine::AudioSystem* GetResourceAudioSystem() {
    return g_audioAccessor.load()();
}

}  // namespace resources

uint32_t CAudioInfo::ParsePlayMode(const std::string& text) {
    return resources::ParseFlagText(text, ';', kPlayModes,
                                    static_cast<int>(sizeof(kPlayModes) / sizeof(kPlayModes[0])));
}

CAudioInfo::~CAudioInfo() {
    // Once the base destructor runs, a virtual call no longer reaches this class's Unload, so the
    // engine sounds and any share claim are let go here.
    if (GetLoadedFlag())
        CAudioInfo::Unload();
}

bool CAudioInfo::InitFromMeta(CMetaData* record) {
    if (!record)
        return false;
    m_iID = record->GetId();
    std::string mode;
    // A path needs at least five characters, so "a.ogg" passes and ".ogg" is refused.
    if (!resources::ReadMetaText(record, resources::kMetaPath, m_strFile) || m_strFile.size() < 5)
        return false;
    resources::ReadMetaText(record, resources::kMetaSoundMode, mode);
    m_dwPlayMode = ParsePlayMode(mode);
    int32_t buffers = 1;
    float scale = 1.0f;
    // A value that cannot be read leaves the member as it was, by default one buffer and a volume
    // factor of 1.
    if (record->ReadInt(resources::kMetaSoundBuffers, buffers))
        m_iBufferNumber = buffers;
    if (record->ReadFloat(resources::kMetaSoundVolume, scale))
        m_fVolumeScale = scale;
    return true;
}

bool CAudioInfo::LoadFromTab(CTabFileW* table) {
    if (!table)
        return false;
    std::vector<std::wstring> modes;
    const bool id = table->GetInt(L"ID", m_iID) != 0;
    const bool mode = table->GetStringList(L"PlayMode", modes) != 0;
    const bool buffers = table->GetInt(L"BufferNumber", m_iBufferNumber) != 0;
    table->GetFloat(L"Volume", m_fVolumeScale);
    // Volume is optional and does not affect the result. The three reads were made beforehand, so
    // a missing ID does not keep the buffer number from being read.
    return id && mode && buffers;
}

CBaseResouce* CAudioInfo::Clone() {
    CAudioInfo* clone = StartClone(new CAudioInfo(m_pPool));
    // This pointer is provisional: Load replaces it for a clone with its own sound, and Finalize
    // for a shared one. The share list is not copied, as it belongs to the prototype.
    clone->m_pSound = m_pSound;
    clone->m_strFile = m_strFile;
    clone->m_dwPlayMode = m_dwPlayMode;
    clone->m_iBufferNumber = m_iBufferNumber;
    clone->m_fVolumeScale = m_fVolumeScale;
    return clone;
}

void CAudioInfo::DestroyEngineSound(D3D_Engine::Sound* sound) {
    if (!sound)
        return;
    sound->Stop();
    if (D3D_Engine::AudioSystem* system = resources::GetResourceAudioSystem())
        if (system->IsInitialised() && system->DestroySound(sound))
            return;
}

bool CAudioInfo::Load() {
    if (GetLoadedFlag())
        return true;
    CAudioInfo* prototype = static_cast<CAudioInfo*>(m_pProto);
    if (m_iType == DataLoadType::ShareData) {
        // The shared sound is chosen by Finalize on the main thread, which is the one that changes
        // the prototype's list.
        if (!prototype || !prototype->GetLoadedFlag())
            return false;
        m_bShareOnFinalize = true;
        return CBaseResouce::Load();
    } else {
        m_pSound = CreateEngineSound(m_strFile, m_dwPlayMode);
        if (!m_pSound)
            return false;
        // Without a prototype this object is the prototype itself. Its sound enters the list with
        // no user, so the first shared clone can borrow it.
        if (!m_pProto) {
            TShareSound entry;
            entry.pSound = m_pSound;
            m_vecShare.push_back(entry);
        }
    }
    if (!m_pSound)
        return false;
    return CBaseResouce::Load();
}

void CAudioInfo::Unload() {
    if (!GetLoadedFlag())
        return;
    // A shared clone gives up its claim and leaves the engine sound alive, a clone with its own
    // sound destroys it, and a prototype destroys its whole list.
    if (m_iType == DataLoadType::ShareData) {
        // Lets go of its claim, so that the prototype never names a destroyed user.
        if (CAudioInfo* prototype = static_cast<CAudioInfo*>(m_pProto))
            prototype->CheckAndCutLink(m_pSound, this);
    } else if (m_pProto) {
        DestroyEngineSound(m_pSound);
    } else {
        // The prototype's m_pSound is in this list too, so destroying it separately would destroy
        // it twice.
        for (TShareSound& entry : m_vecShare)
            DestroyEngineSound(entry.pSound);
        m_vecShare.clear();
    }
    m_pSound = nullptr;
    m_bShareOnFinalize = false;
    // With -1, SetVolume and IsPlaying treat the sound as not started.
    m_iPlayResult = -1;
    CBaseResouce::Unload();
}

void CAudioInfo::Finalize() {
    // The base step comes first: the Play further down starts the sound only when Complete() holds
    // and would otherwise just store the request again.
    CBaseResouce::Finalize();
    if (m_bShareOnFinalize) {
        m_bShareOnFinalize = false;
        CAudioInfo* prototype = static_cast<CAudioInfo*>(m_pProto);
        m_pSound = prototype ? prototype->CreateShareSound(this) : nullptr;
    }
    if (!m_bPlaying || !m_pSound)
        return;
    // Zero means that no distance was asked for, and the engine sound keeps its own.
    if (m_fMinDistance > 0.0f)
        m_pSound->SetMinDistance(m_fMinDistance);
    if (m_fMaxDistance > 0.0f)
        m_pSound->SetMaxDistance(m_fMaxDistance);
    m_pSound->Set3DPosition(&m_vPos.x, &m_vVel.x);
    Play(m_bPlayParam);
    if (m_iVolume < 1)
        SetVolume(m_iVolume, m_dwVolumeExtra);
}

void CAudioInfo::Play(bool loop) {
    if (!Complete() || !m_pSound) {
        // Too early to start: the request and its loop choice are kept for Finalize.
        m_bPlaying = true;
        m_bPlayParam = loop;
        return;
    }
    // Claims the borrowed sound before starting it. A non-null answer is a replacement, given when
    // another user holds the present sound; null means keep the present one.
    if (m_iType == DataLoadType::ShareData)
        if (CAudioInfo* prototype = static_cast<CAudioInfo*>(m_pProto))
            if (D3D_Engine::Sound* other = prototype->ReloadRelation(m_pSound, this))
                m_pSound = other;
    m_iPlayResult = m_pSound->Play(loop ? 1 : 0, 1);
    // Must follow the engine's Play, because SetVolume only stores the volume while m_iPlayResult
    // is -1.
    SetVolume(m_iVolume, m_dwVolumeExtra);
    m_bPlaying = true;
}

void CAudioInfo::Stop(unsigned int, unsigned int) {
    if (Complete() && m_pSound) {
        if (m_iType == DataLoadType::ShareData) {
            CAudioInfo* prototype = static_cast<CAudioInfo*>(m_pProto);
            TShareSound* entry = prototype ? prototype->FindShare(m_pSound) : nullptr;
            if (!entry || (entry->pUser && entry->pUser != this))
                return;  // the sound belongs to another user now
            entry->pUser = nullptr;
            entry->fTime = -2.0f;
        }
        m_pSound->Stop();
    }
    // On an incomplete sound this cancels the play request that Finalize would have started.
    m_bPlaying = false;
}

void CAudioInfo::Set3DAttributes(const D3DXVECTOR3* position, const D3DXVECTOR3* velocity) {
    // A null argument keeps the earlier value. Both vectors are stored even when the sound is
    // incomplete, so that Finalize can apply them.
    if (position)
        m_vPos = *position;
    if (velocity)
        m_vVel = *velocity;
    if (Complete() && m_pSound)
        m_pSound->Set3DPosition(&m_vPos.x, &m_vVel.x);
}

int CAudioInfo::SetVolume(int volume, DWORD extra) {
    m_iVolume = volume;
    m_dwVolumeExtra = extra;
    if (!Complete() || !m_pSound || m_iPlayResult == -1)
        return 1;
    // Category percentage and volume factor scale the distance above silence, not the decibel
    // value itself. Volume -2000 at 50 percent and factor 1 gives 8000 * 0.5 - 10000 = -6000, and
    // 0 percent gives -10000 whatever the volume.
    const float value =
        static_cast<float>(volume + 10000) * static_cast<float>(m_iCategoryVolume) / 100.0f * m_fVolumeScale - 10000.0f;
    return m_pSound->SetVolume(static_cast<int>(value));
}

int CAudioInfo::GetVolume() {
    // A complete sound answers with the engine's value, which SetVolume has scaled, so it can
    // differ from the volume asked for.
    return Complete() && m_pSound ? m_pSound->GetVolume() : m_iVolume;
}

int CAudioInfo::Set3DMaxDistence(float distance) {
    if (Complete() && m_pSound)
        return m_pSound->SetMaxDistance(distance);
    // Kept only for an incomplete sound; Finalize passes it on if it is above zero.
    m_fMaxDistance = distance;
    return 1;
}

int CAudioInfo::Set3DMinDistence(float distance) {
    if (Complete() && m_pSound)
        return m_pSound->SetMinDistance(distance);
    m_fMinDistance = distance;
    return 1;
}

// The engine sounds have no loop counts or loop points: complete sounds answer 0.
int CAudioInfo::SetLoopCount(unsigned int count) {
    if (Complete() && m_pSound)
        return 0;
    m_iLoopCount = static_cast<int>(count);
    return 1;
}

int CAudioInfo::SetLoopPoint(unsigned int start, unsigned int end) {
    if (Complete() && m_pSound)
        return 0;
    m_iLoopStart = static_cast<int>(start);
    m_iLoopEnd = static_cast<int>(end);
    return 1;
}

bool CAudioInfo::IsPlaying() {
    if (!Complete())
        return m_bPlaying;
    if (!m_pSound || m_iPlayResult == -1 || !m_bPlaying)
        return false;
    return m_pSound->IsPlaying() != 0;
}

unsigned int CAudioInfo::Execute() {
    return Complete() && m_pSound ? static_cast<unsigned int>(m_pSound->Update()) : 0u;
}

void CAudioInfo::SetMusicFlag(int category) {
    m_iCategory = category;
    bool enabled = true;
    int volume = 100;
    // A sound takes over the category's present switch and volume at once. Without a pool, or with
    // an unknown category, it keeps its own.
    if (m_pPool && m_pPool->GetCategory(category, enabled, volume)) {
        SetMuteFlag(!enabled);
        SetSoundVolume(volume);
    }
}

void CAudioInfo::SetMuteFlag(bool mute) {
    if (mute == m_bMute)
        return;
    m_bMute = mute;
    // Muting stops a running sound. Unmuting only clears the flag, and the sound stays silent
    // until the next Play.
    if (mute && Complete() && m_pSound && m_iPlayResult != -1 && m_pSound->IsPlaying())
        Stop(0, 0);
}

void CAudioInfo::SetSoundVolume(int percent) {
    if (percent == m_iCategoryVolume)
        return;
    m_iCategoryVolume = percent;
    // m_iVolume holds the unscaled volume, so repeated percentage changes do not add up.
    SetVolume(m_iVolume, m_dwVolumeExtra);
}

// The result points into m_vecShare and is valid only until the list grows in CreateShareSound or
// is cleared in Unload.
CAudioInfo::TShareSound* CAudioInfo::FindShare(D3D_Engine::Sound* sound) {
    for (TShareSound& entry : m_vecShare)
        if (entry.pSound == sound)
            return &entry;
    return nullptr;
}

// Picks the first free entry. If taking is allowed, it falls back to the last used entry whose
// sound is not playing, then to the one held longest: with times 0.5, 3.0 and 1.2, all playing,
// the second is taken. The earlier user is not told; it finds out from pUser at its next Play or
// Stop.
CAudioInfo::TShareSound* CAudioInfo::ChooseShare(CAudioInfo* user, bool allowTaking, bool claim) {
    TShareSound* chosen = nullptr;
    for (TShareSound& entry : m_vecShare)
        if (entry.pSound && !entry.pUser) {
            chosen = &entry;
            break;
        }
    if (!chosen && allowTaking) {
        for (TShareSound& entry : m_vecShare)
            if (entry.pUser && entry.pSound && !entry.pSound->IsPlaying())
                chosen = &entry;  // the last one
        if (!chosen) {
            for (TShareSound& entry : m_vecShare)
                if (entry.pUser && entry.pSound && entry.fTime > 0.0f && (!chosen || entry.fTime > chosen->fTime))
                    chosen = &entry;
        }
    }
    if (chosen && claim) {
        // A claim without a user restarts the time but leaves the entry's user as it is.
        if (user)
            chosen->pUser = user;
        chosen->fTime = 0.0f;
    }
    return chosen;
}

D3D_Engine::Sound* CAudioInfo::CreateShareSound(CAudioInfo* user) {
    // With one or two entries only a free one is reused, otherwise a new engine sound is made;
    // from three on, a used entry may be taken. An entry found here is not claimed yet, which
    // happens in ReloadRelation when the clone plays.
    if (TShareSound* entry = ChooseShare(user, m_vecShare.size() > 2, false))
        return entry->pSound;
    D3D_Engine::Sound* sound = CreateEngineSound(m_strFile, m_dwPlayMode);
    if (!sound)
        return nullptr;
    TShareSound entry;
    entry.pSound = sound;
    // A new entry is claimed at once, but its time stays at -2 until the first Play.
    entry.pUser = user;
    m_vecShare.push_back(entry);
    return sound;
}

D3D_Engine::Sound* CAudioInfo::ReloadRelation(D3D_Engine::Sound* sound, CAudioInfo* user) {
    TShareSound* entry = FindShare(sound);
    if (!entry)
        return nullptr;
    if (entry->pUser && entry->pUser != user) {
        // Someone else holds the sound, so another entry is chosen and claimed for this user. Null
        // comes back if none can be had.
        TShareSound* other = ChooseShare(user, true, true);
        return other ? other->pSound : nullptr;
    }
    entry->pUser = user;
    entry->fTime = 0.0f;
    return nullptr;
}

bool CAudioInfo::CheckAndCutLink(D3D_Engine::Sound* sound, CAudioInfo* user) {
    TShareSound* entry = FindShare(sound);
    // Only the present user can cut the link, so a clone whose sound was taken over does not wipe
    // out the new user's claim.
    if (!entry || entry->pUser != user)
        return false;
    entry->pUser = nullptr;
    entry->fTime = -2.0f;
    return true;
}

void CAudioInfo::UpdatePlayTime(float dt) {
    // Only a complete prototype keeps time, as the share list is its own.
    if (!Complete() || m_iType != DataLoadType::PreLoadData || m_pProto)
        return;
    for (TShareSound& entry : m_vecShare)
        if (entry.fTime > -1.0f)
            entry.fTime += dt;
}

// ---- CAudioPool --------------------------------------------------------------------------------

CAudioPool::~CAudioPool() {
    m_setLive.clear();
}

CAudioInfo* CAudioPool::Get(int id, int type, bool async) {
    CAudioInfo* sound = static_cast<CAudioInfo*>(GetResouce(id, type, async, nullptr));
    if (sound)
        m_setLive.insert(sound);
    return sound;
}

void CAudioPool::Put(CAudioInfo* sound) {
    Put(static_cast<CBaseResouce*>(sound));
}

void CAudioPool::Put(CBaseResouce* resource) {
    // ApplyCategory walks the live set, so the sound must leave it before the base pool takes it
    // back.
    m_setLive.erase(resource);
    CBasePool::Put(resource);
}

void CAudioPool::Logic(float dt) {
    CBasePool::Logic(dt);
    // Goes over the prototypes rather than the live set, because a prototype's list needs its
    // times even when only clones were handed out.
    ForEachPrototype([dt](CBaseResouce* prototype) { static_cast<CAudioInfo*>(prototype)->UpdatePlayTime(dt); });
}

bool CAudioPool::GetCategory(int category, bool& enabled, int& volume) const {
    switch (category) {
    case EAudio_Music:
        enabled = m_bHaveMusic;
        volume = m_iMusicVolume;
        return true;
    case EAudio_SoundEffect:
        enabled = m_bHaveSoundEffect;
        volume = m_iSoundEffectVolume;
        return true;
    case EAudio_NpcVoice:
        enabled = m_bHaveNpcVoice;
        volume = m_iNpcVoiceVolume;
        return true;
    default:
        // The output arguments stay untouched here, and SetMusicFlag relies on the false to skip
        // them.
        return false;
    }
}

void CAudioPool::ApplyCategory(int category, bool enabled, int volume) {
    for (CBaseResouce* live : m_setLive) {
        CAudioInfo* sound = static_cast<CAudioInfo*>(live);
        if (static_cast<int>(sound->GetMusicFlag()) == category) {
            // Mute and volume setters return early when nothing changes, so applying the same
            // settings again does not disturb playing sounds.
            sound->SetMuteFlag(!enabled);
            sound->SetSoundVolume(volume);
        }
    }
}

void CAudioPool::SetMusic(bool enabled, int volume) {
    // The values are stored as well as applied, so a sound put into this category later picks them
    // up through GetCategory.
    m_bHaveMusic = enabled;
    m_iMusicVolume = volume;
    ApplyCategory(EAudio_Music, enabled, volume);
}

void CAudioPool::SetSoundEffect(bool enabled, int volume) {
    m_bHaveSoundEffect = enabled;
    m_iSoundEffectVolume = volume;
    ApplyCategory(EAudio_SoundEffect, enabled, volume);
}

void CAudioPool::SetNpcVoice(bool enabled, int volume) {
    m_bHaveNpcVoice = enabled;
    m_iNpcVoiceVolume = volume;
    ApplyCategory(EAudio_NpcVoice, enabled, volume);
}
