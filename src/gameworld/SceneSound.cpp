// The ambient sounds of a scene and their play cycles.
#include "gameworld/SceneSound.h"

#include "foundation/RandomUtility.h"
#include "game/meta/TabFileW.h"
#include "gameworld/SceneAudio.h"
#include "resources/AudioInfo.h"

#include <cmath>

namespace {
// Turns table rows into sound sources and drives each one by the listener's distance.
// CSceneSoundManager creates the sources while loading, InitAll and Start make them borrow sounds
// from the ISceneAudio, and its Logic then steps every source. A source's Logic measures the
// distance, starts or mutes the sound and, when a play ends, either repeats it or waits for the
// listener to come back. The flags m_bReady, m_bPlaying, m_bWaitEnter and m_bInRange carry that
// cycle between calls.
const int kSilent = -10000;
// 3D sounds get distances past any scene range: the table's radii decide what is heard.
const float k3DDistance = 10000.0f;
}  // namespace

// ---------------------------------------------------------------------------------------------
// CSceneSoundEffect
// ---------------------------------------------------------------------------------------------

CSceneSoundEffect::CSceneSoundEffect(ISceneAudio* audio) : m_pSceneAudio(audio ? audio : GetPoolSceneAudio()) {}

// A source still holding a sound hands it back here, so the ISceneAudio has to outlive it.
CSceneSoundEffect::~CSceneSoundEffect() {
    Release();
}

void CSceneSoundEffect::SetAudio(ISceneAudio* audio) {
    // The sound must go back to the audio it came from, so this precedes the pointer change. The
    // source then needs Init again.
    Release();
    m_pSceneAudio = audio ? audio : GetPoolSceneAudio();
}

void CSceneSoundEffect::LoadFromTable(CTabFileW& table) {
    D3DXVECTOR3 point;
    table.GetInt(L"ID", m_iID);
    table.GetInt(L"AudioID", m_iAudioID);
    if (table.GetPoint3(L"Position", &point))
        m_Pos = D3D_Engine::_POINT3::From(point);
    if (table.GetPoint3(L"Direction", &point))
        m_Dir = D3D_Engine::_POINT3::From(point);
    table.GetFloat(L"RadiusMin", m_fInnerRadius);
    table.GetFloat(L"RadiusMax", m_fOuterRadius);
    table.GetBool(L"Loop", m_bLoop);
    table.GetString(L"Description", m_strDescription);
    table.GetFloat(L"CycleMin", m_fCycleMin);
    table.GetFloat(L"CycleMax", m_fCycleMax);
    table.GetInt(L"PlayTimes", m_iPlayTimes);
    table.GetInt(L"MaxVolume", m_iMaxVolume);
    table.GetInt(L"MinVolume", m_iMinVolume);
}

void CSceneSoundEffect::Init() {
    // A sound already held is kept, so InitAll followed by Start borrows only once. With sound
    // effects off the source still becomes ready but has no sound, which is why Start, Stop and
    // Logic test both.
    if (!m_pAudio && m_pSceneAudio->HaveSoundEffect()) {
        CAudioInfo* sound = m_pSceneAudio->Get(m_iAudioID);
        if (!sound)
            return;
        m_pAudio = sound;
        m_pSceneAudio->SetCategory(sound, EAudio_SoundEffect);
    }
    if (m_pAudio && m_pSceneAudio->Is3DSound(m_pAudio)) {
        m_pSceneAudio->Set3DAttributes(m_pAudio, m_Pos.ToD3DX(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        m_pSceneAudio->Set3DMaxDistance(m_pAudio, k3DDistance);
        m_pSceneAudio->Set3DMinDistance(m_pAudio, k3DDistance);
    }
    m_bWaitEnter = false;
    m_bReady = true;
    m_bInRange = false;
}

void CSceneSoundEffect::Stop() {
    if (!m_bReady || !m_pAudio)
        return;
    if (m_pSceneAudio->IsPlaying(m_pAudio))
        m_pSceneAudio->Stop(m_pAudio);
    m_iPlayedTimes = 0;
    m_bPlaying = false;
}

// Stop has to come first: it needs m_bReady and m_pAudio, which are cleared below.
void CSceneSoundEffect::Release() {
    Stop();
    if (m_pAudio) {
        m_pSceneAudio->Put(m_pAudio);
        m_pAudio = nullptr;
    }
    m_bReady = false;
    m_bPlaying = false;
    m_bMuted = false;
    m_bInRange = false;
    m_bWaitEnter = true;
    m_iPlayedTimes = 0;
}

// Leaves the sound itself alone. Start sets the play count and the pause afresh when Logic next
// calls it.
void CSceneSoundEffect::SetAttributes() {
    m_bPlaying = false;
    m_bWaitEnter = false;
    m_bInRange = false;
}

void CSceneSoundEffect::Reinit() {
    Release();
    Init();
}

int CSceneSoundEffect::GetVolumeByDistance() const {
    const float d = m_fDistance - m_fInnerRadius;
    if (d <= 0.0f)
        return m_iMaxVolume;
    // With radii 5 and 10 and volumes 0 and -10000, a distance of 7.5 gives 0 + 2.5 * -10000 / 5 =
    // -5000. A distance of 12 gives -14000, which is raised to -10000 below.
    const float volume =
        static_cast<float>(m_iMaxVolume) +
        d * (static_cast<float>(m_iMinVolume) - static_cast<float>(m_iMaxVolume)) / (m_fOuterRadius - m_fInnerRadius);
    // Past the outer radius (or with the two radii equal) the line runs beyond the table's range:
    // keep the value between the two volumes so that the conversion stays defined.
    const int low = m_iMinVolume < m_iMaxVolume ? m_iMinVolume : m_iMaxVolume;
    const int high = m_iMinVolume < m_iMaxVolume ? m_iMaxVolume : m_iMinVolume;
    // Written as a negated comparison so that NaN also ends here: equal radii with equal volumes
    // give 0 / 0.
    if (!(volume > static_cast<float>(low)))
        return low;
    if (volume >= static_cast<float>(high))
        return high;
    return static_cast<int>(volume);
}

float CSceneSoundEffect::GetRandomCycle() const {
    // Negative or reversed bounds, such as 5 and 2, mean no pause.
    if (m_fCycleMin < 0.0f || m_fCycleMax < 0.0f || m_fCycleMin > m_fCycleMax)
        return 0.0f;
    if (m_fCycleMin == m_fCycleMax)
        return m_fCycleMax;
    return RandomUtility::RandFloat(m_fCycleMin, m_fCycleMax);
}

void CSceneSoundEffect::Start() {
    if (!m_bReady || !m_pAudio)
        return;
    // Without pauses or a play limit the audio does the looping itself. Otherwise each play is
    // single and Logic starts the next one.
    m_bContinuous = m_fCycleMax == 0.0f && m_fCycleMin == 0.0f && m_iPlayTimes == 0;
    m_pSceneAudio->SetVolume(m_pAudio, GetVolumeByDistance());
    m_pSceneAudio->Play(m_pAudio, m_bContinuous ? m_bLoop : false);
    m_bPlaying = true;
    m_bMuted = false;
    // This play already counts, so PlayTimes 3 leaves two repeats to Logic.
    m_iPlayedTimes = 1;
    m_fWaitTime = GetRandomCycle();
}

void CSceneSoundEffect::MeasureDistance() {
    const D3DXVECTOR3 listener = m_pSceneAudio->GetListenerPosition();
    const float dx = m_Pos.x - listener.x;
    const float dy = m_Pos.y - listener.y;
    const float dz = m_Pos.z - listener.z;
    m_fDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
}

void CSceneSoundEffect::Logic(float dt) {
    if (!m_bReady || !m_pAudio)
        return;
    MeasureDistance();
    const bool wasInRange = m_bInRange;
    m_bInRange = m_fDistance <= m_fOuterRadius;
    // After a finished cycle only a step from outside to inside starts a new one. A listener who
    // stays in range hears nothing more until they leave and return.
    if (m_bWaitEnter) {
        if (wasInRange || !m_bInRange)
            return;
    }
    if (m_bInRange) {
        if (!m_bPlaying) {
            m_bWaitEnter = false;
            Start();
        }
        if (m_pSceneAudio->IsPlaying(m_pAudio)) {
            m_pSceneAudio->SetVolume(m_pAudio, GetVolumeByDistance());
            m_bMuted = false;
        }
    } else if (m_pSceneAudio->IsPlaying(m_pAudio) && !m_bMuted) {
        // The sound keeps running at silent volume, so coming back resumes it mid-play instead of
        // restarting it. m_bMuted limits this to one call per exit.
        m_pSceneAudio->SetVolume(m_pAudio, kSilent);
        m_bMuted = true;
    }
    if (!m_bPlaying || m_pSceneAudio->IsPlaying(m_pAudio))
        return;
    // Reached once a play has ended, in range or not, so repeats also count while the listener is
    // away. PlayTimes of 0 or less repeats without limit.
    if (!m_bContinuous && m_bLoop && (m_iPlayTimes <= 0 || m_iPlayedTimes < m_iPlayTimes)) {
        // The pause runs only between plays. A pause of 2.0 with dt 0.5 takes four calls to reach
        // 0, and the fifth plays.
        if (m_fWaitTime > 0.0f) {
            m_fWaitTime -= dt;
            return;
        }
        m_pSceneAudio->Play(m_pAudio, false);
        m_fWaitTime = GetRandomCycle();
        ++m_iPlayedTimes;
        return;
    }
    // Stop resets the count and m_bPlaying, so the next entry begins a full cycle through Start.
    Stop();
    m_bWaitEnter = true;
}

// ---------------------------------------------------------------------------------------------
// CSceneSoundManager
// ---------------------------------------------------------------------------------------------

CSceneSoundManager::CSceneSoundManager(ISceneAudio* audio) : m_pAudio(audio ? audio : GetPoolSceneAudio()) {}

CSceneSoundManager::~CSceneSoundManager() {
    Clear(true);
}

// Every source releases its sound here, so they stay idle until Init runs on them again.
void CSceneSoundManager::SetAudio(ISceneAudio* audio) {
    m_pAudio = audio ? audio : GetPoolSceneAudio();
    for (CSceneSoundEffect* sound : m_Sounds)
        sound->SetAudio(m_pAudio);
}

bool CSceneSoundManager::Load(const char* fileName) {
    // Clearing before the open means a failed load leaves an empty scene, not the previous one's
    // sounds.
    Clear(true);
    CTabFileW table;
    if (!fileName || !table.Open(fileName))
        return false;
    return LoadRows(table);
}

bool CSceneSoundManager::LoadMemory(const void* bytes, size_t size, const char* fileName) {
    Clear(true);
    CTabFileW table;
    if (!table.OpenMemory(bytes, size, fileName ? fileName : ""))
        return false;
    return LoadRows(table);
}

bool CSceneSoundManager::LoadRows(CTabFileW& table) {
    // Any result other than 1 ends the loop, and a table without rows still counts as loaded.
    while (table.ReadRow(0) == 1) {
        CSceneSoundEffect* sound = new CSceneSoundEffect(m_pAudio);
        sound->LoadFromTable(table);
        m_Sounds.push_back(sound);
    }
    return true;
}

int CSceneSoundManager::InitAll() {
    for (CSceneSoundEffect* sound : m_Sounds)
        sound->Init();
    m_bInit = true;
    return 1;
}

void CSceneSoundManager::Start() {
    m_bStart = true;
    for (CSceneSoundEffect* sound : m_Sounds)
        sound->Init();
}

// m_bInit stays set, so Start alone brings the sources back, while Clear requires InitAll as well.
void CSceneSoundManager::ReleaseAll() {
    for (CSceneSoundEffect* sound : m_Sounds)
        sound->Release();
    m_bStart = false;
}

void CSceneSoundManager::Logic(float dt) {
    if (!m_bInit || !m_bStart)
        return;
    for (CSceneSoundEffect* sound : m_Sounds)
        sound->Logic(dt);
}

void CSceneSoundManager::Clear(bool deleteSounds) {
    ReleaseAll();
    // Without deletion the sources stay in the list with their table values, ready for another
    // InitAll and Start.
    if (deleteSounds) {
        for (CSceneSoundEffect* sound : m_Sounds)
            delete sound;
        m_Sounds.clear();
    }
    m_bInit = false;
}
