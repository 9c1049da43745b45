#include "resources/ModelPool.h"

CModelPool::~CModelPool() {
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
    if (m_strMaskFind.empty() || at == std::string::npos)
        return std::string();
    std::string name = modelFile;
    name.replace(at, m_strMaskFind.size(), m_strMaskReplace);
    if (name.size() >= 4)
        name.replace(name.size() - 4, 4, m_strMaskExt);
    return name;
}

void CModelPool::FakeLoadGlobalModel(int id, ModelMaskRequire* mask, int tag) {
    if (mask && mask->GetMaskKind() == 0)
        mask = nullptr;
    if (CRoleModelInfo* model = Get(id, DataLoadType::CloneData, true, mask))
        m_vecFakeGlobal.emplace_back(model, tag);
}

bool CModelPool::CheckFakeLoadGlobalModels() const {
    if (m_vecFakeGlobal.empty())
        return false;
    for (const auto& entry : m_vecFakeGlobal)
        if (!entry.first->GetCompleteFlag())
            return false;
    return true;
}

void CModelPool::ReleaseFakeLoadGlobalModels() {
    std::vector<std::pair<CRoleModelInfo*, int>> entries;
    entries.swap(m_vecFakeGlobal);
    for (const auto& entry : entries)
        Put(entry.first);
}

void CModelPool::MarkTagFakeGlobal(int tag) {
    for (int i = static_cast<int>(m_vecFakeGlobal.size()) - 1; i >= 0; --i)
        if (m_vecFakeGlobal[static_cast<size_t>(i)].second == tag) {
            m_iTagIndex = i;
            return;
        }
}

CRoleModelInfo* CModelPool::TakeTaggedFakeGlobal(int id) {
    if (m_iTagIndex < 0)
        return nullptr;
    if (m_iTagIndex >= static_cast<int>(m_vecFakeGlobal.size())) {
        m_iTagIndex = -1;
        return nullptr;
    }
    CRoleModelInfo* model = m_vecFakeGlobal[static_cast<size_t>(m_iTagIndex)].first;
    m_vecFakeGlobal.erase(m_vecFakeGlobal.begin() + m_iTagIndex);
    m_iTagIndex = -1;
    if (model->GetID() == id)
        return model;
    Put(model);  // nobody takes it over: its count goes back to the pool
    return nullptr;
}
