/*
 * Connects IActionFrameListener objects to an animation that takes TActionFrameListener records.
 * Each registration owns one record, keyed by action, frame and listener, while the animation is
 * given its raw address. A record must therefore be removed from the animation before it is freed.
 * Without an animation, adding fails and the matrix queries give identity.
 */
#include "effects/RoleAnimateBinding.h"

#include "resources/RoleAnimateInfo.h"

namespace {

// The cast must name the same interface type that MakeRecord stored in pObject.
bool InvokeListener(TActionFrameListener* self, int actionId, int frame) {
    return static_cast<IActionFrameListener*>(self->pObject)->OnActionFrame(actionId, frame);
}

}  // namespace

// The map frees its records only after this body ends, so every address is withdrawn while still
// valid.
CRoleAnimateBinding::~CRoleAnimateBinding() {
    if (m_pAnimation)
        for (auto& entry : m_mapRecords)
            m_pAnimation->RemoveActionFrameListener(std::get<0>(entry.first), std::get<1>(entry.first),
                                                    entry.second.get());
}

std::unique_ptr<TActionFrameListener> CRoleAnimateBinding::MakeRecord(IActionFrameListener* listener) {
    std::unique_ptr<TActionFrameListener> record(new TActionFrameListener());
    record->pObject = listener;
    record->Invoke = &InvokeListener;
    return record;
}

bool CRoleAnimateBinding::AddActionFrameListener(int actionId, int frame, IActionFrameListener* listener) {
    if (!m_pAnimation || !listener)
        return false;
    const Key key(actionId, frame, listener);
    // Adding the same triple again counts as success without a second record, so one removal
    // undoes it.
    if (m_mapRecords.count(key))
        return true;
    std::unique_ptr<TActionFrameListener> record = MakeRecord(listener);
    if (!m_pAnimation->AddActionFrameListener(actionId, frame, record.get()))
        return false;
    // Stored only once the animation has accepted it; on refusal the local pointer frees the
    // record. Moving it keeps the registered address unchanged.
    m_mapRecords.emplace(key, std::move(record));
    return true;
}

void CRoleAnimateBinding::RemoveActionFrameListener(int actionId, int frame, IActionFrameListener* listener) {
    auto it = m_mapRecords.find(Key(actionId, frame, listener));
    if (it == m_mapRecords.end())
        return;
    if (m_pAnimation)
        m_pAnimation->RemoveActionFrameListener(actionId, frame, it->second.get());
    m_mapRecords.erase(it);
}

void CRoleAnimateBinding::GetCurrentMatrix(D3DXMATRIX* out) {
    if (!out)
        return;
    if (m_pAnimation)
        *out = m_pAnimation->GetCurrentMatrix();
    else
        D3DXMatrixIdentity(out);
}

bool CRoleAnimateBinding::GetCurrentBoneMatrix(const char* bone, D3DXMATRIX* out) {
    if (!out)
        return false;
    // Set first, so the caller has a usable matrix even when there is no animation.
    D3DXMatrixIdentity(out);
    return m_pAnimation && m_pAnimation->GetCurrentBoneMatrix(bone, out) != 0;
}
