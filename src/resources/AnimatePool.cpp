/*
 * Hands out role animation sets through the base pool and remembers which are in use. Get adds a
 * set to the live set, both Put overloads take it out before the base pool receives it, and Logic
 * walks the live set after the base pool's own step. Sets loaded in advance go through the same
 * Get and Put, so they count as live while they wait in the fake-global list.
 */
#include "resources/AnimatePool.h"

#include "foundation/TableFile.h"

#include <cstdlib>
#include <sstream>

CAnimatePool::~CAnimatePool() {
    // The waiting sets go back while the live set and the base pool still exist, because releasing
    // them runs Put, which uses both.
    ReleaseFakeLoadGlobalAnims();
    m_setLive.clear();
}

CRoleAnimateInfo* CAnimatePool::Get(int id, int type, bool async) {
    CRoleAnimateInfo* animation = static_cast<CRoleAnimateInfo*>(GetResouce(id, type, async, nullptr));
    if (animation)
        m_setLive.insert(animation);
    return animation;
}

void CAnimatePool::Put(CRoleAnimateInfo* animation) {
    Put(static_cast<CBaseResouce*>(animation));
}

void CAnimatePool::Put(CBaseResouce* resource) {
    m_setLive.erase(resource);
    CBasePool::Put(resource);
}

void CAnimatePool::Logic(float dt) {
    CBasePool::Logic(dt);
    for (CBaseResouce* animation : m_setLive)
        static_cast<CRoleAnimateInfo*>(animation)->ResetKeyBones();
}

void CAnimatePool::AddBoneRefixType(const char* bone, int type, bool flag) {
    if (!bone)
        return;
    m_mapBoneRefix.emplace(bone, std::make_pair(type, flag));
}

int CAnimatePool::GetBoneRefixType(const char* bone, bool& flag) const {
    if (!bone)
        return 0;
    auto it = m_mapBoneRefix.find(bone);
    if (it == m_mapBoneRefix.end())
        return 0;
    flag = it->second.second;
    return it->second.first;
}

TTexAnimKey CAnimatePool::ParseTexAnimKey(const char* text) {
    std::string cleaned;
    // Reading stops at the first ')', tab or line end, so "(0.5,0,1) x" is cleaned to "0.5 0 1".
    // Null text counts as empty and gives three zeros.
    for (const char* c = text ? text : ""; *c && *c != ')' && *c != '\t' && *c != '\n' && *c != '\r'; ++c) {
        if (*c == '(')
            continue;
        cleaned += (*c == '\'' || *c == ',') ? ' ' : *c;
    }
    float values[3] = {0.0f, 0.0f, 0.0f};
    std::istringstream stream(cleaned);
    for (float& value : values)
        if (!(stream >> value)) {
            // The first unreadable number ends the parse: "(0.5,x,1)" gives (0.5, 0, 0), as the 1
            // is not reached.
            value = 0.0f;
            break;
        }
    TTexAnimKey key;
    key.fUSpeed = values[0];
    key.fVSpeed = values[1];
    key.fRotSpeed = values[2];
    return key;
}

void CAnimatePool::LoadGeneralTextureAnim(const char* path) {
    CTableFile table;
    if (!path || !table.Open(path))
        return;
    while (table.ReadRow(0)) {
        std::string bone;
        table.GetString("TextureAnimateBone", bone);
        std::string key;
        m_vecTexAnimBone.push_back(bone);
        // Both lists grow by one entry per row, so an index in one matches the other; a row
        // without a key gets a default one.
        m_arrTexAnim.push_back(table.GetString("TextureAnim", key) ? ParseTexAnimKey(key.c_str()) : TTexAnimKey());
    }
}

void CAnimatePool::FakeLoadGlobalAnim(int id, int tag) {
    if (CRoleAnimateInfo* animation = Get(id, DataLoadType::CloneData, true))
        m_FakeGlobal.Add(animation, tag);
}

bool CAnimatePool::CheckFakeLoadGlobalAnims() const {
    return m_FakeGlobal.AllComplete();
}

void CAnimatePool::ReleaseFakeLoadGlobalAnims() {
    m_FakeGlobal.Release([this](CRoleAnimateInfo* r) { Put(r); });
}

void CAnimatePool::MarkTagFakeGlobal(int tag) {
    m_FakeGlobal.MarkTag(tag);
}

CRoleAnimateInfo* CAnimatePool::TakeTaggedFakeGlobal(int id) {
    // A set that is returned stays in the live set, so its new holder must give it back through
    // Put.
    return m_FakeGlobal.TakeTagged(id, [this](CRoleAnimateInfo* r) { Put(r); });
}
