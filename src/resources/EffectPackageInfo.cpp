/*
 * Wraps an engine effect package that is borrowed from the prototype for ShareData and read from
 * the file otherwise. A Play request made before completion is remembered and carried out by
 * Finalize. Updating and drawing wait for completion, while the stored transform reaches the
 * package only through ApplyTransform.
 */
#include "resources/EffectPackageInfo.h"

#include "game/meta/MetaData.h"
#include "game/meta/TabFileW.h"
#include "resources/MetaFields.h"
#include "resources/ResouceManager.h"
#include "scene/effectpackage/EffectPackage.h"

using D3D_Engine::CEffectPackage;

CEffectPackageInfo::CEffectPackageInfo() {
    D3DXMatrixIdentity(&m_matTransform);
}

CEffectPackageInfo::~CEffectPackageInfo() {
    if (GetLoadedFlag())
        CEffectPackageInfo::Unload();
}

bool CEffectPackageInfo::InitFromMeta(CMetaData* record) {
    return ReadMetaIdAndPath(record, m_strFile);
}

bool CEffectPackageInfo::LoadFromTab(CTabFileW* table) {
    return ReadTabId(table);
}

// The clone does not own the package pointer it starts with, and neither the transform nor the
// playing state carries over.
CBaseResouce* CEffectPackageInfo::Clone() {
    CEffectPackageInfo* clone = StartClone(new CEffectPackageInfo());
    clone->m_pPackage = m_pPackage.load();  // replaced when the clone loads
    clone->m_strFile = m_strFile;
    return clone;
}

bool CEffectPackageInfo::Load() {
    if (GetLoadedFlag())
        return true;
    CEffectPackageInfo* prototype = static_cast<CEffectPackageInfo*>(m_pProto);
    // A shared package needs a prototype that has one; otherwise the load fails and the loaded
    // flag stays clear.
    if (m_iType == DataLoadType::ShareData) {
        m_pPackage = prototype ? prototype->m_pPackage.load() : nullptr;
    } else {
        // A clone's package is read from the same file rather than copied from the prototype's,
        // which the main thread may be playing while this runs on the loading thread.
        CEffectPackage* package = D3D_Engine::CreateEffectPackage(resources::WidePath(m_strFile).c_str());
        m_bOwnPackage = package != nullptr;
        m_pPackage = package;
    }
    if (!m_pPackage)
        return false;
    return CBaseResouce::Load();
}

void CEffectPackageInfo::Unload() {
    if (!GetLoadedFlag())
        return;
    // A borrowed package is only forgotten here, since the prototype frees it.
    if (m_bOwnPackage)
        D3D_Engine::FreeEffectPackage(m_pPackage.load());
    m_pPackage = nullptr;
    m_bOwnPackage = false;
    CBaseResouce::Unload();
}

void CEffectPackageInfo::Finalize() {
    // The complete flag must be set first, or Play would merely store the request again.
    CBaseResouce::Finalize();
    if (m_bPlaying)
        Play(m_bPlayParam);
}

// Before completion only the wish and its loop setting are kept. On a completed object without a
// package the call has no effect.
void CEffectPackageInfo::Play(bool loop) {
    if (!GetCompleteFlag()) {
        m_bPlaying = true;
        m_bPlayParam = loop;
        return;
    }
    if (!m_pPackage)
        return;
    m_pPackage.load()->Play(loop ? 1 : 0, 0.0f);
    m_bPlaying = true;
}

int CEffectPackageInfo::Stop() {
    if (Usable())
        m_pPackage.load()->Stop(0);
    // Also cancels a Play still waiting for completion, so Finalize will not start it.
    m_bPlaying = false;
    return 0;
}

// Before completion this reports the waiting request. Afterwards the package is asked too, because
// m_bPlaying stays set when playback ends by itself.
bool CEffectPackageInfo::IsPlaying() {
    if (!GetCompleteFlag())
        return m_bPlaying;
    return m_bPlaying && m_pPackage && m_pPackage.load()->IsPlaying() != 0;
}

bool CEffectPackageInfo::IsLive() {
    return Usable() && m_pPackage.load()->IsLive() != 0;
}

void CEffectPackageInfo::SetTransform(const D3DXMATRIX* matrix) {
    if (matrix)
        m_matTransform = *matrix;
}

// Call after SetTransform, which only stores the matrix; completion is not required.
void CEffectPackageInfo::ApplyTransform() {
    if (m_pPackage)
        m_pPackage.load()->SetTransform(&m_matTransform);
}

void CEffectPackageInfo::SetTargetPos(int index, const D3D_Engine::_POINT3* position) {
    if (!m_pPackage || !position)
        return;
    // The target is a pure translation: position (1, 2, 3) gives an identity matrix whose fourth
    // row is 1, 2, 3, 1.
    D3DXMATRIX target;
    D3DXMatrixIdentity(&target);
    target._41 = position->x;
    target._42 = position->y;
    target._43 = position->z;
    m_pPackage.load()->SetTargetPos(resources::GetEffectTargetName(index).c_str(), &target);
}

void CEffectPackageInfo::Logic(float dt) {
    if (Usable())
        m_pPackage.load()->Update(dt, 0);
}

void CEffectPackageInfo::Render(DWORD flags, float alpha) {
    // A ShareData clone does not draw, so the shared package is not drawn once more for each
    // clone.
    if (!Usable() || m_iType == DataLoadType::ShareData)
        return;
    CEffectPackage* package = m_pPackage.load();
    package->BeginRender(flags, alpha);
    package->Render(flags, alpha);
    package->EndRender(flags, alpha);
}
