#include "resources/RoleModelInfo.h"

#include "game/MetaData.h"
#include "resources/MetaFields.h"
#include "scene/MeshBuffers.h"
#include "scene/MeshObject.h"

namespace {

// Meshes build their buffers and shaders on the engine loading thread when it runs.
const DWORD kMeshFlags = D3D_Engine::LOADMESH_BUILD | D3D_Engine::LOADMESH_ASYNC;

}  // namespace

CRoleModelInfo::~CRoleModelInfo() {
    if (GetLoadedFlag())
        CRoleModelInfo::Unload();
}

bool CRoleModelInfo::InitFromMeta(CMetaData* record) {
    if (!record)
        return false;
    m_iID = record->GetId();
    resources::ReadMetaText(record, resources::kMetaPath, m_strFile);
    std::string list;
    resources::ReadMetaText(record, resources::kMetaModelMeshes, list);
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            m_vecMeshName.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

CBaseResouce* CRoleModelInfo::Clone() {
    CRoleModelInfo* clone = new CRoleModelInfo();
    clone->m_iID = m_iID;
    clone->m_strFile = m_strFile;
    clone->m_vecMeshName = m_vecMeshName;
    clone->m_pProto = this;
    return clone;
}

void CRoleModelInfo::SetLoadParam(void* param) {
    m_bHasMask = param != nullptr;
    m_Mask = param ? *static_cast<const ModelMaskRequire*>(param) : ModelMaskRequire();
}

bool CRoleModelInfo::IsMaskLoaded(const ModelMaskRequire* mask) const {
    if (!mask || mask->GetMaskKind() == 0)
        return true;
    // A model carries what it was loaded for.
    return m_bHasMask && (m_Mask.GetMaskKind() & mask->GetMaskKind()) == mask->GetMaskKind() &&
           (!mask->bCoat || m_Mask.strCoat == mask->strCoat);
}

bool CRoleModelInfo::IsLoadComplete(void* param) {
    return GetCompleteFlag() && IsMaskLoaded(static_cast<const ModelMaskRequire*>(param));
}

bool CRoleModelInfo::Load() {
    if (GetLoadedFlag())
        return true;
    const std::wstring path = resources::WidePath(m_strFile);
    if (m_vecMeshName.empty()) {
        if (D3D_Engine::CMesh* mesh = D3D_Engine::CreateMeshByIndex(path.c_str(), 0, kMeshFlags, 0))
            m_mapMesh[""] = mesh;
    } else {
        for (const std::string& name : m_vecMeshName)
            if (!m_mapMesh.count(name))
                if (D3D_Engine::CMesh* mesh = D3D_Engine::CreateMesh(path.c_str(), name.c_str(), kMeshFlags, 0))
                    m_mapMesh[name] = mesh;
    }
    if (m_mapMesh.empty())
        return false;
    return CBaseResouce::Load();
}

void CRoleModelInfo::Unload() {
    for (auto& entry : m_mapMesh)
        D3D_Engine::ReleaseMesh(entry.second);
    m_mapMesh.clear();
    CBaseResouce::Unload();
}
