#pragma once
// The pool of role animation sets (meta type 1) with the settings every set reads: the root bone
// name, per-bone correction types, the general texture animations, and animation sets loaded in
// advance that the next renderable object can take over. Sets handed out are visited every frame
// (ResetKeyBones) until given back through this pool's own Put. Main thread.
#include "resources/BasePool.h"
#include "resources/FakeGlobalList.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/TexAnimKey.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CAnimatePool : public CBasePool {
public:
    ~CAnimatePool() override;

    CBaseResouce* NewResouce() override { return new CRoleAnimateInfo(); }
    void Logic(float dt) override;

    CRoleAnimateInfo* Get(int id, int type, bool async);
    void Put(CRoleAnimateInfo* animation);
    // Every resource of this pool leaves the live set before it is given back.
    void Put(CBaseResouce* resource) override;

    void SetRootBoneName(const char* name) { m_strRootBoneName = name ? name : ""; }
    const std::string& GetRootBoneName() const { return m_strRootBoneName; }
    // The first entry of a bone wins.
    void AddBoneRefixType(const char* bone, int type, bool flag);
    // The stored type (flag written to `flag`); 0 for an unknown bone (flag untouched).
    int GetBoneRefixType(const char* bone, bool& flag) const;
    // Appends the rows of a tab table (columns "TextureAnimateBone" and "TextureAnim"); a table
    // that does not open adds nothing.
    void LoadGeneralTextureAnim(const char* path);
    const std::vector<std::string>& GetTexAnimBones() const { return m_vecTexAnimBone; }
    const std::vector<TTexAnimKey>& GetTexAnimKeys() const { return m_arrTexAnim; }
    // "(0.5,0,1)" -> (0.5, 0, 1); missing numbers are 0.
    static TTexAnimKey ParseTexAnimKey(const char* text);

    void FakeLoadGlobalAnim(int id, int tag = -1);
    bool CheckFakeLoadGlobalAnims() const;
    void ReleaseFakeLoadGlobalAnims();
    void MarkTagFakeGlobal(int tag);
    // Removes the marked entry and clears the mark; the entry when its id matches, else null (the
    // entry is then given back to the pool).
    CRoleAnimateInfo* TakeTaggedFakeGlobal(int id);

    bool IsLive(CRoleAnimateInfo* animation) const { return m_setLive.count(animation) != 0; }
    int GetFakeGlobalCount() const { return m_FakeGlobal.Count(); }
    int GetTagIndex() const { return m_FakeGlobal.TagIndex(); }

private:
    std::set<CBaseResouce*> m_setLive;  // every one a CRoleAnimateInfo
    std::string m_strRootBoneName;
    std::map<std::string, std::pair<int, bool>> m_mapBoneRefix;
    std::vector<std::string> m_vecTexAnimBone;
    std::vector<TTexAnimKey> m_arrTexAnim;
    resources::FakeGlobalList<CRoleAnimateInfo> m_FakeGlobal;
};
