#pragma once
// A role animation set seen through the interface effects bind to: the sub-effects of a model
// element follow the element's own animation set as they would follow a game object's. Frame
// listeners are wrapped into the set's delegate records, which this binding owns. Main thread.
#include "game/IObject.h"
#include "resources/RoleAnimatePlayback.h"

#include <map>
#include <memory>
#include <tuple>

class CRoleAnimateInfo;

class CRoleAnimateBinding : public IObjectAnimate {
public:
    explicit CRoleAnimateBinding(CRoleAnimateInfo* animation) : m_pAnimation(animation) {}
    ~CRoleAnimateBinding() override;
    CRoleAnimateBinding(const CRoleAnimateBinding&) = delete;
    CRoleAnimateBinding& operator=(const CRoleAnimateBinding&) = delete;

    bool AddActionFrameListener(int actionId, int frame, IActionFrameListener* listener) override;
    void RemoveActionFrameListener(int actionId, int frame, IActionFrameListener* listener) override;
    void GetCurrentMatrix(D3DXMATRIX* out) override;
    bool GetCurrentBoneMatrix(const char* bone, D3DXMATRIX* out) override;

    // A delegate record calling `listener`, owned by the caller.
    static std::unique_ptr<TActionFrameListener> MakeRecord(IActionFrameListener* listener);

private:
    typedef std::tuple<int, int, IActionFrameListener*> Key;
    CRoleAnimateInfo* m_pAnimation;
    std::map<Key, std::unique_ptr<TActionFrameListener>> m_mapRecords;
};
