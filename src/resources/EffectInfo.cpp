/*
 * Gives each pooled effect an engine emitter and keeps the game's settings for it. Load picks the
 * emitter's source by type: borrowed from the prototype, due to be copied from it, or created from
 * the file. Finalize then makes the due copy and applies the callback, alpha and scale lock that
 * were set earlier. Shooting, updating and drawing do nothing until that has happened. The
 * transform is stored first and reaches the emitter only through SetTransform.
 */
#include "resources/EffectInfo.h"

#include "foundation/Profile.h"
#include "game/meta/MetaData.h"
#include "game/meta/TabFileW.h"
#include "resources/MetaFields.h"
#include "scene/particles/EmitterData.h"

#include <cmath>
#include <cstring>

namespace {

// The callback holds no state, so one instance serves every effect: particles already shot into a
// shared emitter keep a valid callback after the effect that installed it has gone.
CGroundBounceCallback s_CallBack;

// The cast is unchecked, so the renderable passed in must be an emitter.
D3D_Engine::PEmitter* AsEmitter(D3D_Engine::CRenderable* renderable) {
    return static_cast<D3D_Engine::PEmitter*>(renderable);
}

}  // namespace

// Particles above height 0 are left alone. One landing with speed 0.4 leaves with 0.2; at its next
// landing 0.1 is below 0.15, so its speed, rotation and environment factor become 0. Taking the
// absolute value of the direction's z turns it upward whichever way it pointed.
void CGroundBounceCallback::OnParticle(D3D_Engine::PEmitter*, D3D_Engine::Particle* particle, DWORD) {
    if (!particle || particle->m_vPosition.z > 0.0f)
        return;
    particle->m_vPosition.z = 0.0f;
    particle->m_vDirection.z = std::fabs(particle->m_vDirection.z);
    particle->m_fSpeed *= 0.5f;
    if (std::fabs(particle->m_fSpeed) < 0.15f) {
        particle->m_fSpeed = 0.0f;
        particle->m_fEnvFactor = 0.0f;
        particle->m_fRotateSpeed = 0.0f;
        particle->m_iEnvMode = 0;
    }
}

CEffectInfo::CEffectInfo() {
    D3DXMatrixIdentity(&m_matTranslate);
}

// An object that never loaded owns no emitter, so there is nothing to free. The qualified call
// names the version that runs, since overrides of a derived class are out of reach in a
// destructor.
CEffectInfo::~CEffectInfo() {
    if (GetLoadedFlag())
        CEffectInfo::Unload();
}

bool CEffectInfo::InitFromMeta(CMetaData* record) {
    return ReadMetaIdAndPath(record, m_strFile);
}

bool CEffectInfo::LoadFromTab(CTabFileW* table) {
    return ReadTabId(table);
}

// Only the id, prototype, emitter pointer and file carry over. Alpha, scale lock, callback and
// transform start at their defaults, and m_bOwnEmitter stays false, so the borrowed emitter is not
// released by the clone.
CBaseResouce* CEffectInfo::Clone() {
    CEffectInfo* clone = StartClone(new CEffectInfo());
    clone->m_pEmitter = m_pEmitter.load();  // replaced when the clone loads
    clone->m_strFile = m_strFile;
    return clone;
}

bool CEffectInfo::Load() {
    if (GetLoadedFlag())
        return true;
    CEffectInfo* prototype = static_cast<CEffectInfo*>(m_pProto);
    // The emitter is borrowed: m_bOwnEmitter stays false and Unload only forgets the pointer.
    if (m_iType == DataLoadType::ShareData && m_pProto) {
        m_pEmitter = prototype->m_pEmitter.load();
    } else if (prototype && prototype->m_pEmitter) {
        // The copy is made by Finalize on the main thread, which is the one that changes the
        // prototype's emitter.
        m_bCopyOnFinalize = true;
        return CBaseResouce::Load();
    } else {
        // Published only once it is set up: the main thread may look at it meanwhile.
        D3D_Engine::PEmitter* emitter = AsEmitter(D3D_Engine::CreatePEmitter());
        if (emitter && !emitter->SetEmitterFile(resources::WidePath(m_strFile).c_str())) {
            // Released here because Unload returns at once for an object that was never marked
            // loaded.
            emitter->Release();
            emitter = nullptr;
        }
        m_bOwnEmitter = emitter != nullptr;
        m_pEmitter = emitter;
    }
    // Leaving the loaded flag clear lets a later call try again.
    if (!m_pEmitter)
        return false;
    return CBaseResouce::Load();
}

void CEffectInfo::Unload() {
    if (!GetLoadedFlag())
        return;
    if (m_pEmitter && m_bOwnEmitter)
        m_pEmitter.load()->Release();
    m_pEmitter = nullptr;
    m_bOwnEmitter = false;
    m_bCopyOnFinalize = false;
    // SetCallback has to be called again after a reload, whereas alpha, scale lock and transform
    // survive the unload.
    m_pCallBack = nullptr;
    CBaseResouce::Unload();
}

// Needs an emitter; both callers check for one first.
void CEffectInfo::InstallCallback() {
    m_pEmitter.load()->SetParticleCallback(nullptr, m_pCallBack, 1, 10000.0f);
}

// The copy comes before the settings so that they land on the clone's own emitter and not on the
// prototype's. For ShareData they do reach the prototype's emitter, and so everyone sharing it.
void CEffectInfo::Finalize() {
    CBaseResouce::Finalize();
    if (m_bCopyOnFinalize) {
        m_bCopyOnFinalize = false;
        CEffectInfo* prototype = static_cast<CEffectInfo*>(m_pProto);
        // If the prototype or its emitter is gone, the object is complete but has no emitter, and
        // Usable stays false.
        m_pEmitter =
            prototype && prototype->m_pEmitter.load() ? AsEmitter(prototype->m_pEmitter.load()->Clone()) : nullptr;
        m_bOwnEmitter = m_pEmitter != nullptr;
    }
    if (!m_pEmitter)
        return;
    if (m_pCallBack)
        InstallCallback();
    // A negative alpha means none was set. The state takes a DWORD, so the float's bits are copied
    // unchanged: 0.5 is passed as 0x3F000000, not converted to 0.
    if (m_fAlpha >= 0.0f) {
        DWORD bits = 0;
        std::memcpy(&bits, &m_fAlpha, sizeof(bits));
        m_pEmitter.load()->SetRenderableState(D3D_Engine::RS_ALPHA, bits);
    }
    // Only a requested lock is applied; otherwise the emitter data keeps its own value.
    if (m_bLockScale)
        if (TEmitterData* data = m_pEmitter.load()->GetEmitterData())
            data->P.LockScale = true;
}

int CEffectInfo::ShootPar(float dt) {
    return Usable() ? m_pEmitter.load()->Shoot(dt, -1.0f) : 0;
}

int CEffectInfo::ShootPar(int count) {
    return Usable() ? m_pEmitter.load()->ShootCount(count, 0.0f) : 0;
}

int CEffectInfo::ShootPar(float dt, const D3D_Engine::_POINT3& position, const D3D_Engine::_POINT3& direction) {
    return Usable() ? m_pEmitter.load()->ShootAt(dt, position, direction, -1.0f) : 0;
}

void CEffectInfo::UpdatePar(float dt) {
    // With three ShareData clones of one emitter, updating through each would advance its
    // particles three times per frame.
    if (!Usable() || m_iType == DataLoadType::ShareData)
        return;
    Profile::ProfileSample sample("m_pEmitter->UpdatePar");
    m_pEmitter.load()->UpdateParticle(dt);
}

void CEffectInfo::Render(float) {
    if (!Usable() || m_iType == DataLoadType::ShareData)
        return;
    m_pEmitter.load()->Render(nullptr, 1.0f);
}

// Only stores the matrix; SetTransform must follow for the emitter to see it.
void CEffectInfo::SetTranslateTM(const D3DXMATRIX* matrix) {
    if (matrix)
        m_matTranslate = *matrix;
}

void CEffectInfo::SetTransform() {
    if (m_pEmitter)
        m_pEmitter.load()->SetTransform(&m_matTranslate);
}

void CEffectInfo::SetLockScale(bool lock) {
    m_bLockScale = lock;
    if (m_pEmitter)
        if (TEmitterData* data = m_pEmitter.load()->GetEmitterData())
            data->P.LockScale = lock;
}

void CEffectInfo::SetEffectAlpha(float alpha) {
    // Stored even before completion, for Finalize to apply. A negative value is stored but not
    // sent, so the emitter keeps its current alpha.
    m_fAlpha = alpha;
    if (Usable() && alpha >= 0.0f) {
        DWORD bits = 0;
        std::memcpy(&bits, &alpha, sizeof(bits));
        m_pEmitter.load()->SetRenderableState(D3D_Engine::RS_ALPHA, bits);
    }
}

int CEffectInfo::GetCurParticleNum() {
    return Usable() ? static_cast<int>(m_pEmitter.load()->GetLiveCount()) : 0;
}

// The first call remembers the shared callback; further calls change nothing until Unload clears
// it.
bool CEffectInfo::SetCallback() {
    if (m_pCallBack)
        return true;
    m_pCallBack = &s_CallBack;
    if (!GetCompleteFlag())
        return true;  // installed by Finalize
    if (!m_pEmitter)
        return false;
    InstallCallback();
    return true;
}

// Clones are not visited, so a holder of a CloneData effect has to draw it itself. A prototype
// loaded but not yet completed is skipped inside CEffectInfo::Render.
void CEffectPool::Render(float dt) {
    ForEachPrototype([dt](CBaseResouce* prototype) {
        if (prototype->GetLoadedFlag())
            static_cast<CEffectInfo*>(prototype)->Render(dt);
    });
}
