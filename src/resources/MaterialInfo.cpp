/*
 * Ties one engine material to the role models that use it. A prototype acquires the material by
 * file, name and flags in Load, while clones copy the prototype's index. Finalize puts the
 * material on the registered models. Unfinalize, Unload and the destructor take it off again, the
 * last two before the engine reference is released.
 */
#include "resources/MaterialInfo.h"

#include "engine/EngineResourcePool.h"
#include "foundation/text/StringConvert.h"
#include "game/meta/MetaData.h"
#include "game/meta/TabFileW.h"
#include "resources/MetaFields.h"
#include "resources/RoleModelInfo.h"

namespace {

const resources::FlagName kLoadFlags[] = {
    {"LOADMESH_BUILD", 0x3000000},
    {"LOADMESH_REDUCEMAT", 0x4000000},
    {"LOADMESH_ORDERMAT", 0x8000000},
    {"LOADMESH_BUILD_SHADOW", 0x10000000},
};

}  // namespace

uint32_t CMaterialInfo::ParseLoadFlags(const std::string& text) {
    return resources::ParseFlagText(text, '|', kLoadFlags, 4);
}

CMaterialInfo::~CMaterialInfo() {
    DetachModels();
    // Only an object that acquired its own reference gives it back. After Unload the index is -1,
    // so the reference is not released twice.
    if (GetLoadedFlag() && m_iType == DataLoadType::PreLoadData && !m_pProto && m_iMaterial >= 0)
        D3D_Engine::ReleaseMaterial(static_cast<UINT>(m_iMaterial));
}

D3D_Engine::MATERIAL* CMaterialInfo::GetMaterial() const {
    const int index = m_iMaterial.load();
    return index < 0 ? nullptr : D3D_Engine::GetMaterialByIndex(static_cast<UINT>(index), FALSE);
}

void CMaterialInfo::AddModel(CRoleModelInfo* model) {
    if (model)
        m_setModel.insert(model);
}

void CMaterialInfo::DeleteModel(CRoleModelInfo* model) {
    m_setModel.erase(model);
}

void CMaterialInfo::DetachModels() {
    // A model taking its override off calls DeleteModel: walk a copy.
    std::set<CRoleModelInfo*> users;
    users.swap(m_setModel);
    // A model that has switched to another material in the meantime keeps that one.
    for (CRoleModelInfo* model : users)
        if (model->GetMaterial() == this)
            model->SetMaterialID(nullptr);
    m_setModel.clear();
}

bool CMaterialInfo::InitFromMeta(CMetaData* record) {
    if (!ReadMetaIdAndPath(record, m_strFile))
        return false;
    std::string flags;
    resources::ReadMetaText(record, resources::kMetaMaterialName, m_strName);
    resources::ReadMetaText(record, resources::kMetaMaterialFlags, flags);
    // A record without flag text parses to 0, which replaces the member's default of 0x3000000.
    m_dwLoadFlag = ParseLoadFlags(flags);
    return true;
}

bool CMaterialInfo::LoadFromTab(CTabFileW* table) {
    if (!table)
        return false;
    std::wstring name;
    std::wstring flag;
    const bool id = table->GetInt(L"ID", m_iID) != 0;
    const bool named = table->GetString(L"MaterialName", name) != 0;
    const bool flagged = table->GetString(L"Flag", flag) != 0;
    if (named) {
        std::string utf8;
        WideToUtf8String(name.c_str(), utf8);
        m_strName = utf8;
    }
    return id && named && flagged;
}

CBaseResouce* CMaterialInfo::Clone() {
    CMaterialInfo* clone = StartClone(new CMaterialInfo());
    // This copies -1 when the prototype has not loaded yet; the clone's own Load then fetches the
    // index.
    clone->m_iMaterial = m_iMaterial.load();
    clone->m_strFile = m_strFile;
    clone->m_strName = m_strName;
    clone->m_dwLoadFlag = m_dwLoadFlag;
    return clone;
}

bool CMaterialInfo::Load() {
    if (GetLoadedFlag())
        return true;
    if (m_pProto && m_pProto->GetLoadedFlag()) {
        m_iMaterial = static_cast<CMaterialInfo*>(m_pProto)->m_iMaterial.load();
    } else if (!m_pProto) {
        m_iMaterial =
            D3D_Engine::AcquireMaterial(resources::WidePath(m_strFile).c_str(), m_strName.c_str(), m_dwLoadFlag);
    } else {
        m_iMaterial = -1;  // a clone never takes a reference of its own
    }
    // A failed acquire, or a clone whose prototype is not loaded, ends here without reaching the
    // base Load.
    if (m_iMaterial < 0)
        return false;
    return CBaseResouce::Load();
}

void CMaterialInfo::Finalize() {
    // Models that registered before the material was ready receive it now.
    CBaseResouce::Finalize();
    for (CRoleModelInfo* model : m_setModel)
        model->SetMaterialID(this);
}

void CMaterialInfo::Unfinalize() {
    CBaseResouce::Unfinalize();
    DetachModels();
}

void CMaterialInfo::Unload() {
    // Models let go first, while the engine material they refer to is still held.
    DetachModels();
    if (GetLoadedFlag() && m_iType == DataLoadType::PreLoadData && !m_pProto && m_iMaterial >= 0)
        D3D_Engine::ReleaseMaterial(static_cast<UINT>(m_iMaterial));
    m_iMaterial = -1;
    CBaseResouce::Unload();
}
