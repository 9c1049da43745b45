// The rigid-body half of role animation playback: bones whose meshes are rigid parts (a turret, a
// barrel) get matrices corrected from the model's bind matrices, and the bound models' meshes are
// placed by them; and the texture animations of the playing action move the meshes' texture
// matrices.
#include "engine/EngineMath.h"
#include "engine/Mesh.h"
#include "resources/AnimatePool.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/RoleAnimatePlayback.h"
#include "resources/RoleModelInfo.h"

namespace {

const CAnimatePool* Pool() {
    CResouceManager* manager = CResouceManager::GetResouceManager(0);
    return manager ? manager->GetAnimatePool() : nullptr;
}

// Multiplies the mesh's texture matrices by the rotation and offset of the key over `time`.
void MoveTexture(D3D_Engine::CMesh* mesh, const TTexAnimKey& key, float time, D3DXVECTOR3* offset) {
    // The move is worked out from the whole elapsed time, not added up frame by frame: a fUSpeed
    // of 0.5 at time 3 gives 1.5. It needs texture matrices that start fresh, which
    // CRoleModelDraw::Logic provides.
    const D3DXVECTOR3 value(key.fUSpeed * time, key.fVSpeed * time, key.fRotSpeed * time);
    if (offset)
        *offset = value;
    D3DXMATRIX move;
    D3DXMatrixIdentity(&move);
    D3D_Engine::RotateMatrix_Z(&move, value.z);
    move._41 = value.x;
    move._42 = value.y;
    move._43 = 0.0f;
    for (D3DXMATRIX& uv : mesh->m_UVTM)
        D3DXMatrixMultiply(&uv, &uv, &move);
}

void AnimateTextures(CRoleModelInfo* model, const std::vector<std::string>& bones, float time,
                     std::vector<D3DXVECTOR3>& offsets, const std::vector<TTexAnimKey>& keys) {
    // Counts only the bones that have a mesh, while offsets go by position in the list. With bones
    // A, B, C and no mesh for B, C takes keys[1] but writes offsets[2]. Bones beyond the last key
    // are not moved.
    size_t key = 0;
    for (size_t i = 0; i < bones.size(); ++i) {
        D3D_Engine::CMesh* mesh = model->GetMesh(bones[i].c_str());
        if (!mesh)
            continue;
        if (key < keys.size())
            MoveTexture(mesh, keys[key], time, i < offsets.size() ? &offsets[i] : nullptr);
        ++key;
    }
}

}  // namespace

// Each bone gets an entry, even with type 0, because ComputeKeyBone stops at a bone without one
// and would not reach its children.
void CRoleAnimatePlayback::BuildBoneRefix(D3D_Engine::CBoneGroup* group) {
    m_mapBoneRefix.clear();
    const CAnimatePool* pool = Pool();
    for (int i = 0; group && i < group->GetBoneNum(); ++i) {
        const D3D_Engine::BONE* bone = group->GetBone(i);
        if (!bone)
            continue;
        TBoneRefix entry;
        bool flag = false;
        entry.iType = pool ? pool->GetBoneRefixType(bone->name.c_str(), flag) : 0;
        entry.bFlag = flag;
        m_mapBoneRefix[bone->name] = entry;
    }
}

const TBoneRefix* CRoleAnimatePlayback::GetBoneRefix(const std::string& bone) const {
    auto it = m_mapBoneRefix.find(bone);
    return it == m_mapBoneRefix.end() ? nullptr : &it->second;
}

void CRoleAnimatePlayback::UnbindModels() {
    // Iterates over a copy: UnBindAnimate comes back through DeleteModel and erases the model from
    // m_setModels, which would invalidate an iterator into it.
    const std::set<CRoleModelInfo*> models = m_setModels;
    for (CRoleModelInfo* model : models)
        model->UnBindAnimate();
    m_setModels.clear();
}

// Runs once per reset flag. An early return leaves the flag alone, so a later call tries again
// once a model and an instance exist. The set is ordered by pointer, so the model used is not
// necessarily the one bound first.
void CRoleAnimatePlayback::ComputeKeyBones() {
    CRoleAnimateInfo* self = Self();
    D3D_Engine::CBoneGroup* group = self->GetBG();
    if (!self->IsKeyBonesReset() || m_setModels.empty() || !group || self->GetRefID() < 0)
        return;
    group->ComputeBone(self->GetRefID());
    const CAnimatePool* pool = Pool();
    if (pool)
        ComputeKeyBone(group->GetBoneIndex(pool->GetRootBoneName().c_str()), *m_setModels.begin());
    self->MarkKeyBonesDone();
}

// Walks the skeleton from parent to child. Each early return ends its branch, so the bones below
// one without a mesh keep the matrices they had.
void CRoleAnimatePlayback::ComputeKeyBone(int index, CRoleModelInfo* model) {
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    if (!group || index < 0 || index >= group->GetBoneNum())
        return;
    D3DXMATRIX a;
    if (!group->GetBoneMatrix(Self()->GetRefID(), index, &a, 2))
        return;
    const D3D_Engine::BONE* bone = group->GetBone(index);
    D3D_Engine::CMesh* mesh = bone ? model->GetMesh(bone->name.c_str()) : nullptr;
    if (!mesh)
        return;
    // Becomes the bind matrix relative to the parent's mesh: without rotation, a mesh at x 5 under
    // a parent at x 3 gives 2. If the parent has no mesh or its matrix no inverse, the mesh's own
    // matrix is used.
    D3DXMATRIX local = mesh->m_FirstFrameTM;
    const D3D_Engine::BONE* parent = bone->iParentBoneID >= 0 ? group->GetBone(bone->iParentBoneID) : nullptr;
    if (parent) {
        if (D3D_Engine::CMesh* parentMesh = model->GetMesh(parent->name.c_str())) {
            D3DXMATRIX inverse;
            if (D3DXMatrixInverse(&inverse, nullptr, &parentMesh->m_FirstFrameTM))
                D3DXMatrixMultiply(&local, &local, &inverse);
        }
    }
    auto entry = m_mapBoneRefix.find(bone->name);
    if (entry == m_mapBoneRefix.end())
        return;
    // The animated matrix keeps whatever the type does not name. With an animated translation of
    // (1, 2, 3) and a local one of (2, 0, 0), type 2 gives (2, 2, 3).
    switch (entry->second.iType) {
    case 1:
        a._41 = local._41, a._42 = local._42, a._43 = local._43;
        break;
    case 2:
        a._41 = local._41;
        break;
    case 3:
        a._42 = local._42;
        break;
    case 4:
        a._43 = local._43;
        break;
    case 5:
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                a.m[row][column] = local.m[row][column];
        break;
    default:
        break;
    }
    // The parent's entry was stored before the recursion came here, so it already holds its own
    // ancestors' corrections.
    if (parent) {
        auto above = m_mapBoneRefix.find(parent->name);
        if (above != m_mapBoneRefix.end())
            D3DXMatrixMultiply(&a, &a, &above->second.Matrix);
    }
    entry->second.Matrix = a;
    for (int child : bone->children)
        ComputeKeyBone(child, model);
}

void CRoleAnimatePlayback::ApplyToModel(CRoleModelInfo* model, bool partTexture, bool generalTexture) {
    if (!model || !model->GetCompleteFlag())
        return;
    // SetMatrix multiplies this placement by the model's matrix, so it has to be written first.
    if (Self()->GetKeyBoneUpdate()) {
        for (const auto& entry : m_mapBoneRefix) {
            for (D3D_Engine::CMesh* mesh :
                 {model->GetMesh(entry.first.c_str()), model->GetShadowMesh(entry.first.c_str())}) {
                if (mesh)
                    mesh->m_CurrentTM = entry.second.bFlag ? mesh->m_FirstFrameTM : entry.second.Matrix;
            }
        }
    }
    if (!partTexture && !generalTexture)
        return;
    const CAnimatePool* pool = Pool();
    TActionPart& up = m_Parts[Part_Up];
    const TActionSlot* slot = up.iSlot >= 0 ? &m_Slots[up.iSlot] : nullptr;
    const std::vector<TTexAnimKey>* keys = nullptr;
    // The phase is checked because -1 and 3 have no entry in TexAnims. The phase's own keys win
    // over the pool's, which need a general time of at least 0.
    if (slot && slot->pAction && slot->iPhase >= 0 && slot->iPhase <= 2 &&
        !slot->pAction->TexAnims[slot->iPhase].empty())
        keys = &slot->pAction->TexAnims[slot->iPhase];
    else if (m_fGeneralTextureTime >= 0.0f && pool)
        keys = &pool->GetTexAnimKeys();
    if (!keys)
        return;
    // The general animation runs only when the action names no texture bones.
    if (partTexture && !up.vecTextureBones.empty())
        AnimateTextures(model, up.vecTextureBones, up.fTextureTime, up.vecTextureOffsets, *keys);
    else if (up.vecTextureBones.empty() && generalTexture && pool)
        AnimateTextures(model, pool->GetTexAnimBones(), m_fGeneralTextureTime, m_vecGeneralOffsets, *keys);
}
