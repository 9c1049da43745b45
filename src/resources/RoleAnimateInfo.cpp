/*
 * Gives a role animation set its skeleton and answers questions about its bones. The paths are
 * read first; Load then reads the skeleton for a prototype or borrows the prototype's for a clone,
 * and Finalize creates the set's own instance of it. Bone queries meet in CurrentBoneMatrix, which
 * fails until the set is complete and has an instance. Unload lets go of playback, instance and
 * skeleton in that order. Only a set without a prototype deletes the skeleton, so a clone's
 * pointer is good only while its prototype stays loaded.
 */
#include "resources/RoleAnimateInfo.h"

#include "game/meta/MetaData.h"
#include "resources/MetaFields.h"
#include "scene/anim/BoneGroup.h"

CRoleAnimateInfo::~CRoleAnimateInfo() {
    // Whatever way the set goes (a set still loading is deleted without Unfinalize), its models
    // let go of it first.
    UnbindModels();
    // Released here because the base destructor can no longer reach this class's override.
    if (GetLoadedFlag())
        CRoleAnimateInfo::Unload();
}

bool CRoleAnimateInfo::DeriveTablePaths() {
    // The animation and action tables are named after the BON file with its four-character
    // extension replaced: a shorter path names none of them.
    if (m_strFile.size() < 5)
        return false;
    // With "role.bon" the stem is "role", giving "role.bal" and "role.txt".
    const std::string stem = m_strFile.substr(0, m_strFile.size() - 4);
    m_strAnimateTable = stem + ".bal";
    m_strActionTable = stem + ".txt";
    return true;
}

bool CRoleAnimateInfo::InitFromMeta(CMetaData* record) {
    return ReadMetaIdAndPath(record, m_strFile) && DeriveTablePaths();
}

bool CRoleAnimateInfo::LoadFromTab(CTabFileW* table) {
    // The row gives the id alone; the file path is the one set before (by InitFromMeta).
    return ReadTabId(table) && DeriveTablePaths();
}

CBaseResouce* CRoleAnimateInfo::Clone() {
    CRoleAnimateInfo* clone = StartClone(new CRoleAnimateInfo());
    // Only the names are copied; the clone gets its skeleton from the prototype in its own Load.
    clone->m_strFile = m_strFile;
    clone->m_strAnimateTable = m_strAnimateTable;
    clone->m_strActionTable = m_strActionTable;
    return clone;
}

bool CRoleAnimateInfo::Load() {
    if (GetLoadedFlag())
        return true;
    if (m_pProto) {
        CRoleAnimateInfo* prototype = static_cast<CRoleAnimateInfo*>(m_pProto);
        m_pBoneGroup = prototype->m_pBoneGroup.load();
        if (m_pBoneGroup)
            CopyBoneRefix(*prototype);
    } else {
        // Published only once it is set up.
        const std::wstring path = resources::WidePath(m_strFile);
        D3D_Engine::CBoneGroup* group = D3D_Engine::LoadBoneGroup(path.c_str(), 0);
        // The action table is read only after the animation table loaded. If either is missing the
        // skeleton is still published and the load succeeds.
        if (group && !m_strAnimateTable.empty() &&
            group->LoadAnimateTable(resources::WidePath(m_strAnimateTable).c_str()) == 1)
            LoadActionTable(m_strActionTable);
        if (group)
            BuildBoneRefix(group);
        m_pBoneGroup = group;
    }
    if (!m_pBoneGroup)
        return false;
    return CBaseResouce::Load();
}

void CRoleAnimateInfo::Finalize() {
    CBaseResouce::Finalize();
    // The instance must exist before FinalizePlayback, which returns at once without one.
    if (m_iInstance < 0 && GetBG())
        m_iInstance = GetBG()->CreateInstance();
    FinalizePlayback();
}

void CRoleAnimateInfo::Unfinalize() {
    CBaseResouce::Unfinalize();
    UnbindModels();
}

void CRoleAnimateInfo::Unload() {
    // Playback goes first, since it needs the skeleton and the instance to detach its callbacks
    // and time controller.
    UnloadPlayback();
    ClearBoneRefix();
    if (GetBG() && m_iInstance >= 0)
        GetBG()->ReleaseInstance(m_iInstance);
    m_iInstance = -1;
    if (!m_pProto)
        delete GetBG();
    m_pBoneGroup = nullptr;
    CBaseResouce::Unload();
}

void CRoleAnimateInfo::SetBoneFrame(int frame) {
    D3D_Engine::CBoneGroup* group = GetCompleteFlag() ? GetBG() : nullptr;
    if (group && m_iInstance >= 0)
        group->SetBoneFrame(m_iInstance, -1, static_cast<float>(frame), 0);
}

int CRoleAnimateInfo::CurrentBoneMatrix(const char* name, int index, D3DXMATRIX* out) {
    if (!out)
        return 0;
    D3DXMatrixIdentity(out);
    D3D_Engine::CBoneGroup* group = GetCompleteFlag() ? GetBG() : nullptr;
    if (!group || m_iInstance < 0 || (!name && (index < 0 || index >= group->GetBoneNum())))
        return 0;
    D3DXMATRIX matrix;
    // The key-bone path needs a name, so a lookup by index first takes the name from the skeleton.
    if (m_iModelAni != 0 && m_bKeyBoneUpdate) {
        // Rigid-body roles: the bone's computed key-bone matrix.
        ComputeKeyBones();
        const D3D_Engine::BONE* indexed = name ? nullptr : group->GetBone(index);
        const TBoneRefix* refix = GetBoneRefix(name ? std::string(name) : indexed ? indexed->name : std::string());
        if (!refix)
            return 0;
        matrix = refix->Matrix;
    } else {
        group->ComputeBone(m_iInstance);
        const int found = name ? group->GetBoneMatrixByName(m_iInstance, name, &matrix, 0)
                               : group->GetBoneMatrix(m_iInstance, index, &matrix, 0);
        if (!found)
            return 0;
    }
    // Multiplied on the right, so the set's rotation is applied after the bone's own transform.
    if (GetTotalRotate() != 0.0f) {
        const D3DXMATRIX rotate = GetTotalRotateMatrix();
        D3DXMatrixMultiply(&matrix, &matrix, &rotate);
    }
    *out = matrix;
    return 1;
}

int CRoleAnimateInfo::GetCurrentBoneMatrix(const char* bone, D3DXMATRIX* out) {
    // CurrentBoneMatrix takes a null name as a lookup by index, so a null is answered here.
    if (!bone) {
        if (out)
            D3DXMatrixIdentity(out);
        return 0;
    }
    return CurrentBoneMatrix(bone, -1, out);
}

int CRoleAnimateInfo::GetCurrentBoneMatrix(int bone, D3DXMATRIX* out) {
    return CurrentBoneMatrix(nullptr, bone, out);
}

// The translation of a bone's current matrix; `out` is written only when the bone is found.
static int BoneTranslationInto(int found, const D3DXMATRIX& matrix, D3D_Engine::_POINT3* out) {
    if (!found)
        return 0;
    out->x = matrix._41;
    out->y = matrix._42;
    out->z = matrix._43;
    return 1;
}

int CRoleAnimateInfo::GetCurrentBonePos(const char* bone, D3D_Engine::_POINT3* out) {
    D3DXMATRIX matrix;
    // The matrix is passed by reference and read inside the helper, after the call that fills it,
    // whatever the order of evaluation.
    return out ? BoneTranslationInto(GetCurrentBoneMatrix(bone, &matrix), matrix, out) : 0;
}

int CRoleAnimateInfo::GetCurrentBonePos(int bone, D3D_Engine::_POINT3* out) {
    D3DXMATRIX matrix;
    return out ? BoneTranslationInto(GetCurrentBoneMatrix(bone, &matrix), matrix, out) : 0;
}
