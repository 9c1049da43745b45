#pragma once
// A role animation set as the effects see it (IObjectAnimate): frame listeners of the effects go
// onto the set as listener records this view owns, and matrices are read from the set. The view
// withdraws every registration before it is pointed at another set or destroyed, so no record
// outlives its registration. Main thread only.
#include "game/IObject.h"
#include "resources/RoleAnimatePlayback.h"

#include <memory>
#include <vector>

class CRoleAnimateInfo;

class CGameObjectAnimate : public IObjectAnimate {
public:
    CGameObjectAnimate() = default;
    ~CGameObjectAnimate() override;
    CGameObjectAnimate(const CGameObjectAnimate&) = delete;
    CGameObjectAnimate& operator=(const CGameObjectAnimate&) = delete;

    // Withdraws what was registered on the set held so far, then views `animate` (or nothing).
    void Bind(CRoleAnimateInfo* animate);
    CRoleAnimateInfo* GetBound() const { return m_pAnimate; }
    // Frees the records of listeners that asked to be dropped during a delivery.
    void CollectDropped();
    int GetListenerCount() const { return static_cast<int>(m_Records.size()); }

    bool AddActionFrameListener(int actionId, int frame, IActionFrameListener* listener) override;
    void RemoveActionFrameListener(int actionId, int frame, IActionFrameListener* listener) override;
    void GetCurrentMatrix(D3DXMATRIX* out) override;
    bool GetCurrentBoneMatrix(const char* bone, D3DXMATRIX* out) override;

private:
    struct Record : TActionFrameListener {
        CGameObjectAnimate* pView = nullptr;
        IActionFrameListener* pListener = nullptr;
        int iActionID = -1;
        int iFrame = -1;
    };
    static bool Invoke(TActionFrameListener* self, int actionId, int frame);
    void Withdraw(Record* record);

    CRoleAnimateInfo* m_pAnimate = nullptr;
    std::vector<std::unique_ptr<Record>> m_Records;
    // Records withdrawn while the set may still be delivering to a copy of its list.
    std::vector<std::unique_ptr<Record>> m_Dropped;
};
