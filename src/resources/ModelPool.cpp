/*
 * Holds the mesh-name sets and the mask-name rule for role models, plus clones fetched ahead of
 * need. FakeLoadGlobalModel adds such a clone, TakeTaggedFakeGlobal removes the marked one, and
 * releasing the list puts the rest back in the pool.
 */
#include "resources/ModelPool.h"

CModelPool::~CModelPool() {
    // Runs here because Put needs the base pool, which is still alive at this point.
    ReleaseFakeLoadGlobalModels();
}

bool CModelPool::IsLoaded(int id, void* mask) {
    const TPoolMember* member = FindMember(id);
    return member && member->pResouce->GetLoadedFlag() &&
           static_cast<CRoleModelInfo*>(member->pResouce)->IsMaskLoaded(static_cast<ModelMaskRequire*>(mask));
}

void CModelPool::AddFakeShadowMeshName(const char* name) {
    if (name)
        m_setFakeShadowMesh.insert(name);
}

void CModelPool::AddRenderAfterMeshName(const char* name) {
    if (name)
        m_setRenderAfterMesh.insert(name);
}

void CModelPool::AddNoMaskMeshName(const char* name) {
    if (name)
        m_setNoMaskMesh.insert(name);
}

void CModelPool::SetMaskNameReplace(const char* find, const char* replace, const char* ext) {
    m_strMaskFind = find ? find : "";
    m_strMaskReplace = replace ? replace : "";
    m_strMaskExt = ext ? ext : "";
}

std::string CModelPool::MakeMaskName(const std::string& modelFile) const {
    const size_t at = modelFile.find(m_strMaskFind);
    // An empty search text would be found at 0, so it is ruled out separately. With "_a", "_m" and
    // ".dds", "x_a.p3d" becomes "x_m.p3d" and then "x_m.dds".
    if (m_strMaskFind.empty() || at == std::string::npos)
        return std::string();
    std::string name = modelFile;
    name.replace(at, m_strMaskFind.size(), m_strMaskReplace);
    if (name.size() >= 4)
        name.replace(name.size() - 4, 4, m_strMaskExt);
    return name;
}

void CModelPool::FakeLoadGlobalModel(int id, ModelMaskRequire* mask, int tag) {
    // A mask of kind 0 is handled as no mask at all.
    if (mask && mask->GetMaskKind() == 0)
        mask = nullptr;
    if (CRoleModelInfo* model = Get(id, DataLoadType::CloneData, true, mask))
        m_FakeGlobal.Add(model, tag);
}

bool CModelPool::CheckFakeLoadGlobalModels() const {
    return m_FakeGlobal.AllComplete();
}

void CModelPool::ReleaseFakeLoadGlobalModels() {
    m_FakeGlobal.Release([this](CRoleModelInfo* r) { Put(r); });
}

void CModelPool::MarkTagFakeGlobal(int tag) {
    m_FakeGlobal.MarkTag(tag);
}

CRoleModelInfo* CModelPool::TakeTaggedFakeGlobal(int id) {
    return m_FakeGlobal.TakeTagged(id, [this](CRoleModelInfo* r) { Put(r); });
}
