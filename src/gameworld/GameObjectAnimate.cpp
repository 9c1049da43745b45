// The effects' view of a game object's role animation set.
#include "gameworld/GameObjectAnimate.h"

#include "resources/RoleAnimateInfo.h"

#include <algorithm>

// Bind(nullptr) takes the records off the set and moves them to the dropped list, which is then
// freed. The bound set must therefore still exist at this point.
CGameObjectAnimate::~CGameObjectAnimate() {
    Bind(nullptr);
    m_Dropped.clear();
}

void CGameObjectAnimate::Bind(CRoleAnimateInfo* animate) {
    if (animate == m_pAnimate)
        return;
    if (m_pAnimate)
        for (const std::unique_ptr<Record>& record : m_Records)
            m_pAnimate->RemoveActionFrameListener(record->iActionID, record->iFrame, record.get());
    // A set being replaced may be in the middle of a delivery: keep the records until collected.
    for (std::unique_ptr<Record>& record : m_Records)
        m_Dropped.push_back(std::move(record));
    m_Records.clear();
    m_pAnimate = animate;
}

// Call this only when no delivery is running: a set working through a copy of its list may still
// reach a dropped record.
void CGameObjectAnimate::CollectDropped() {
    m_Dropped.clear();
}

bool CGameObjectAnimate::Invoke(TActionFrameListener* self, int actionId, int frame) {
    Record* record = static_cast<Record*>(self);
    // A withdrawn record can still be reached from such a copy; its null listener marks it as
    // dead.
    if (!record->pListener)
        return false;
    // A listener that returns false is asking to be removed, and Withdraw keeps the record alive
    // while this call is still using it.
    if (!record->pListener->OnActionFrame(actionId, frame))
        record->pView->Withdraw(record);
    return false;  // the set goes on delivering to the other listeners
}

// Unregisters the record and parks it instead of freeing it. A record no longer in m_Records is
// ignored, so withdrawing twice does no harm.
void CGameObjectAnimate::Withdraw(Record* record) {
    auto it = std::find_if(m_Records.begin(), m_Records.end(),
                           [record](const std::unique_ptr<Record>& r) { return r.get() == record; });
    if (it == m_Records.end())
        return;
    if (m_pAnimate)
        m_pAnimate->RemoveActionFrameListener(record->iActionID, record->iFrame, record);
    record->pListener = nullptr;
    m_Dropped.push_back(std::move(*it));
    m_Records.erase(it);
}

bool CGameObjectAnimate::AddActionFrameListener(int actionId, int frame, IActionFrameListener* listener) {
    if (!m_pAnimate || !listener)
        return false;
    std::unique_ptr<Record> record(new Record());
    record->pView = this;
    record->pListener = listener;
    record->iActionID = actionId;
    record->iFrame = frame;
    record->pObject = this;
    record->Invoke = &CGameObjectAnimate::Invoke;
    // If the set refuses, the unique_ptr frees the record and nothing stays behind.
    if (!m_pAnimate->AddActionFrameListener(actionId, frame, record.get()))
        return false;
    m_Records.push_back(std::move(record));
    return true;
}

void CGameObjectAnimate::RemoveActionFrameListener(int actionId, int frame, IActionFrameListener* listener) {
    for (const std::unique_ptr<Record>& record : m_Records)
        if (record->iActionID == actionId && record->iFrame == frame && record->pListener == listener) {
            Withdraw(record.get());
            // Leaving at once is required, since Withdraw has erased from the vector being walked.
            // Of several equal registrations, one is removed per call.
            return;
        }
}

void CGameObjectAnimate::GetCurrentMatrix(D3DXMATRIX* out) {
    if (!out)
        return;
    if (m_pAnimate)
        *out = m_pAnimate->GetCurrentMatrix();
    else
        D3DXMatrixIdentity(out);
}

bool CGameObjectAnimate::GetCurrentBoneMatrix(const char* bone, D3DXMATRIX* out) {
    if (!out)
        return false;
    // Without a set or a bone name the caller still gets a usable identity matrix along with the
    // false result.
    if (!m_pAnimate || !bone) {
        D3DXMatrixIdentity(out);
        return false;
    }
    return m_pAnimate->GetCurrentBoneMatrix(bone, out) == 1;
}
