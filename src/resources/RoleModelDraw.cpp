/*
 * Ties a model's meshes to an animation set and turns stored state into mesh transforms, material
 * values and draw calls. Setters may be called before the model is complete: they keep their
 * value, and ApplyStoredState replays it. In a frame, Logic comes first and gives the meshes a
 * fresh start, then SetMatrix places them and saves the result, which the draw calls can put back.
 * The model and its set point at each other, so binding and leaving always update both sides.
 */
#include "resources/RoleModelDraw.h"

#include "engine/EngineMath.h"
#include "engine/Mesh.h"
#include "engine/frame/Light.h"
#include "foundation/Profile.h"
#include "resources/ModelPool.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/RoleModelInfo.h"
#include "scene/mesh/MeshBinding.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshRender.h"
#include "scene/mesh/MeshShadow.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

const CModelPool* Pool() {
    CResouceManager* manager = CResouceManager::GetResouceManager(0);
    return manager ? manager->GetModelPool() : nullptr;
}

void ScaleLights(float scale) {
    D3D_Engine::SetAmbientScale(scale);
    for (int light = 0; light < 5; ++light)
        D3D_Engine::SetLightScale(light, scale);
}

}  // namespace

// Identity lets ApplyStoredState place the model even if SetMatrix was never called.
CRoleModelDraw::CRoleModelDraw() {
    D3DXMatrixIdentity(&m_CurrentMatrix);
}

CRoleModelDraw::~CRoleModelDraw() = default;

// The cast is unchecked and holds only because the object is the base of a CRoleModelInfo; a
// CRoleModelDraw created alone would break it.
CRoleModelInfo* CRoleModelDraw::Self() {
    return static_cast<CRoleModelInfo*>(this);
}

const CRoleModelInfo* CRoleModelDraw::Self() const {
    return static_cast<const CRoleModelInfo*>(this);
}

// Leaves a different set first, so that the model is never listed in two sets. Binding the same
// set again changes nothing, since the set holds each model once. True means the set was stored,
// not that the meshes are bound yet.
bool CRoleModelDraw::BindAnimate(CRoleAnimateInfo* animation) {
    if (!animation)
        return false;
    if (m_pAnimate && m_pAnimate != animation)
        UnBindAnimate();
    m_pAnimate = animation;
    TryBind();
    animation->AddModel(Self());
    return true;
}

void CRoleModelDraw::TryBind() {
    // Returning here is normal while either side is loading; Logic calls again every frame. The
    // m_bBound test keeps the meshes from being bound twice.
    if (m_bBound || !m_pAnimate || !Self()->GetCompleteFlag() || !m_pAnimate->GetCompleteFlag())
        return;
    // With key-bone update on, the set places rigid meshes itself: nothing to bind.
    if (!m_pAnimate->GetKeyBoneUpdate()) {
        for (MeshPartMap* parts : {&m_mapMeshPart, &m_mapShadowPart})
            for (auto& entry : *parts)
                if (entry.second.pMesh)
                    D3D_Engine::BindMeshToBoneGroup(entry.second.pMesh, m_pAnimate->GetBG(), m_pAnimate->GetRefID(),
                                                    D3D_Engine::MESHBIND_SKIN | D3D_Engine::MESHBIND_ATTACH);
    }
    // Also set when key-bone update left nothing to bind, which ends the retries. A later change
    // of that mode therefore has no effect here until the model is unbound and bound again.
    m_bBound = true;
}

void CRoleModelDraw::UnBindAnimate() {
    // Both bindings are undone, as both were made: a mesh left attached would keep following this
    // set's bone instance (another role's once the instance is handed on), and a later BindAnimate
    // could not attach it to the new set, the mesh being attached already.
    if (m_bBound && m_pAnimate) {
        for (MeshPartMap* parts : {&m_mapMeshPart, &m_mapShadowPart})
            for (auto& entry : *parts)
                if (entry.second.pMesh)
                    D3D_Engine::UnbindMeshFromBoneGroup(entry.second.pMesh, m_pAnimate->GetBG(),
                                                        D3D_Engine::MESHBIND_SKIN | D3D_Engine::MESHBIND_ATTACH);
    }
    ForgetAnimate();
}

// Taking the model out of the set keeps the set from holding a pointer to a model that is going
// away.
void CRoleModelDraw::ForgetAnimate() {
    if (m_pAnimate)
        m_pAnimate->DeleteModel(Self());
    m_bBound = false;
    m_pAnimate = nullptr;
}

// Expects a clone that has no set yet, as an earlier one would not be told. The meshes are not
// bound here; the next TryBind does that.
void CRoleModelDraw::TakeAnimateOf(const CRoleModelDraw& prototype) {
    m_pAnimate = prototype.m_pAnimate;
    if (m_pAnimate)
        m_pAnimate->AddModel(Self());
}

// The part is passed by reference so that a visitor can change its stored colours. Shadow parts
// are not visited.
void CRoleModelDraw::ForEachSubMaterial(const std::function<void(TModelMeshPart&, D3D_Engine::MATERIAL*, int)>& visit) {
    for (auto& entry : m_mapMeshPart) {
        TModelMeshPart& part = entry.second;
        D3D_Engine::MATERIAL* material = D3D_Engine::GetMeshMaterial(part.pMesh);
        const int count = D3D_Engine::GetSubMaterialNum(material);
        for (int i = 0; i < count; ++i)
            visit(part, material, i);
    }
}

// Besides colouring, this rewrites the base colours, so ResetEmissiveColor returns to this colour
// and not to the loaded one. It also paints over a tint that is showing.
void CRoleModelDraw::SetModelColor(const D3D_Engine::FRGB& colour) {
    m_bModelColorSet = true;
    m_ModelColor = colour;
    if (!Self()->GetCompleteFlag())
        return;
    ForEachSubMaterial([&](TModelMeshPart& part, D3D_Engine::MATERIAL* material, int sub) {
        D3D_Engine::SetSubMaterialEmissive(material, sub, colour);
        if (static_cast<size_t>(sub) < part.vecBaseEmissive.size())
            part.vecBaseEmissive[sub] = colour;
    });
}

void CRoleModelDraw::SetEmissiveColor(const D3D_Engine::FRGB& colour) {
    m_bEmissiveSet = true;
    m_EmissiveColor = colour;
    if (!Self()->GetCompleteFlag())
        return;
    // Leaves vecBaseEmissive alone; otherwise a reset could not find the colour under the tint.
    ForEachSubMaterial([&](TModelMeshPart&, D3D_Engine::MATERIAL* material, int sub) {
        D3D_Engine::SetSubMaterialEmissive(material, sub, colour);
    });
}

void CRoleModelDraw::ResetEmissiveColor() {
    ForEachSubMaterial([&](TModelMeshPart& part, D3D_Engine::MATERIAL* material, int sub) {
        // The sizes must match before the base is indexed: a part with two base colours and three
        // sub-materials keeps its present colours.
        if (part.vecBaseEmissive.size() == static_cast<size_t>(D3D_Engine::GetSubMaterialNum(material)))
            D3D_Engine::SetSubMaterialEmissive(material, sub, part.vecBaseEmissive[sub]);
    });
    m_bEmissiveSet = false;
}

void CRoleModelDraw::ApplyStoredState() {
    // The order matters: the tint has to follow the model colour, which would otherwise cover it.
    TryBind();
    if (m_bModelColorSet)
        SetModelColor(m_ModelColor);
    if (m_bEmissiveSet)
        SetEmissiveColor(m_EmissiveColor);
    SetMatrix(m_CurrentMatrix);
}

void CRoleModelDraw::Logic(float dt) {
    TryBind();
    m_fLastDt = dt;
    if (!Self()->GetCompleteFlag())
        return;
    m_fTotalTime += dt;
    const CModelPool* pool = Pool();
    const float coatScale = pool ? pool->GetCoatTexScale() : 1.0f;
    for (auto& entry : m_mapMeshPart) {
        TModelMeshPart& part = entry.second;
        if (!part.pMesh)
            continue;
        // Texture animations multiply onto these matrices, so without the reset each frame's move
        // would add to the last.
        for (D3DXMATRIX& uv : part.pMesh->m_UVTM)
            D3DXMatrixIdentity(&uv);
        // The range test keeps -1, meaning no duplicated set, from being used as an index.
        if (m_bCoatMask && part.bMaskable && !part.bFakeShadow && part.iUVSet >= 0 && part.iUVSet <= 2)
            D3D_Engine::ScaleMatrix(&part.pMesh->m_UVTM[part.iUVSet], coatScale, coatScale, 0.0f);
        // The clock is turned into frames at 30 a second: 1.5 seconds gives frame 45.
        D3D_Engine::SetMeshParam(part.pMesh, 7, m_fTotalTime * 30.0f);
    }
    // The shadow parts are placed by SetMatrix like the mesh parts, onto their frame's transform:
    // without this fresh start every frame they would take the placement again on top of the last
    // one, and the shadow would walk away from the model.
    for (auto& entry : m_mapShadowPart)
        if (entry.second.pMesh)
            D3D_Engine::SetMeshParam(entry.second.pMesh, 7, m_fTotalTime * 30.0f);
}

void CRoleModelDraw::SetMatrix(const D3DXMATRIX& matrix) {
    m_CurrentMatrix = matrix;
    if (!Self()->GetCompleteFlag())
        return;
    for (MeshPartMap* parts : {&m_mapMeshPart, &m_mapShadowPart}) {
        for (auto& entry : *parts) {
            D3D_Engine::CMesh* mesh = entry.second.pMesh;
            if (!mesh)
                continue;
            // A rigid model drops the mesh's own transform. Otherwise the model matrix is applied
            // after it: a mesh at x 2 in a model at x 10 lands at 12, and a second call without a
            // fresh start in between would give 22.
            if (m_bRigidBodyAni) {
                mesh->m_CurrentTM = matrix;
            } else {
                D3DXMATRIX placed;
                D3DXMatrixMultiply(&placed, &mesh->m_CurrentTM, &matrix);
                mesh->m_CurrentTM = placed;
            }
            entry.second.SavedMatrix = mesh->m_CurrentTM;
        }
    }
}

void CRoleModelDraw::Render(DWORD flags, float alpha, bool bright, bool restoreMatrix, bool noDepthWrite) {
    if (!Self()->GetCompleteFlag())
        return;
    // The limit sits just under 1 so that a rounded full alpha still draws as opaque.
    if (alpha < 0.999f)
        flags |= 1;
    if (noDepthWrite)
        flags |= D3D_Engine::RENDER_NOZWRITE;
    const CModelPool* pool = Pool();
    const float specular = pool ? pool->GetNoColorSpecularChange() : 1.0f;
    for (auto& entry : m_mapMeshPart) {
        TModelMeshPart& part = entry.second;
        if (!part.pMesh || part.bFakeShadow)
            continue;
        D3D_Engine::MATERIAL* material = D3D_Engine::GetMeshMaterial(part.pMesh);
        const int count = D3D_Engine::GetSubMaterialNum(material);
        // The values changed for this draw, put back after it.
        std::vector<std::array<float, 3>> saved(static_cast<size_t>(count));
        // Decides what saved holds: three colour values for a masked part, or the opacity in the
        // first one. Both loops must use the same answer. An unmasked opacity of 0.8 with a pool
        // factor of 0.5 is drawn at 0.4.
        const bool masked = m_bColorMask && part.bMaskable;
        for (int i = 0; i < count; ++i) {
            if (masked) {
                const int layer = static_cast<size_t>(i) < part.vecLayerNum.size() ? part.vecLayerNum[i] : -1;
                if (D3D_Engine::GetMaterialLayerParam(material, i, layer, saved[i].data()))
                    D3D_Engine::SetMaterialLayerParam(material, i, layer, m_fMaskColor);
            } else {
                saved[i][0] = D3D_Engine::GetSubMaterialOpacity(material, i);
                D3D_Engine::SetSubMaterialOpacity(material, i, saved[i][0] * specular);
            }
        }
        if (bright)
            ScaleLights(1.8f);
        // Must come before RenderMesh, since m_CurrentTM may have been changed after SetMatrix
        // saved it.
        if (restoreMatrix)
            part.pMesh->m_CurrentTM = part.SavedMatrix;
        D3D_Engine::RenderMesh(part.pMesh, flags, alpha);
        if (bright)
            ScaleLights(1.0f);
        for (int i = 0; i < count; ++i) {
            if (masked) {
                const int layer = static_cast<size_t>(i) < part.vecLayerNum.size() ? part.vecLayerNum[i] : -1;
                D3D_Engine::SetMaterialLayerParam(material, i, layer, saved[i].data());
            } else {
                D3D_Engine::SetSubMaterialOpacity(material, i, saved[i][0]);
            }
        }
    }
}

// The mesh must not be null; both callers check it.
void CRoleModelDraw::DrawShadowOf(TModelMeshPart& part) {
    D3D_Engine::ComputeMeshShadow(part.pMesh, 1000.0f, nullptr);
    D3D_Engine::DrawMeshShadow(part.pMesh, 0, nullptr);
}

void CRoleModelDraw::RenderShadow(bool restoreMatrix) {
    if (!Self()->GetCompleteFlag())
        return;
    Profile::ProfileSample sample("RenderShadow");
    // A model with shadow parts casts its shadow from those alone: the return also skips its fake
    // shadow meshes.
    if (!m_mapShadowPart.empty()) {
        for (auto& entry : m_mapShadowPart)
            if (entry.second.pMesh)
                DrawShadowOf(entry.second);
        return;
    }
    for (auto& entry : m_mapMeshPart) {
        TModelMeshPart& part = entry.second;
        if (!part.pMesh)
            continue;
        DrawShadowOf(part);
        // Render leaves fake shadows out, so this is where they are drawn as meshes.
        if (part.bFakeShadow) {
            if (restoreMatrix)
                part.pMesh->m_CurrentTM = part.SavedMatrix;
            D3D_Engine::RenderMesh(part.pMesh, 0x100001, 1.0f);
        }
    }
}

D3D_Engine::CMesh* CRoleModelDraw::GetMesh(int key) const {
    if (!Self()->GetCompleteFlag())
        return nullptr;
    auto it = m_mapMeshPart.find(key);
    return it == m_mapMeshPart.end() ? nullptr : it->second.pMesh;
}

// Compares names exactly, including case; if two parts share a name, the one with the lower key is
// found.
D3D_Engine::CMesh* CRoleModelDraw::GetMesh(const char* name) const {
    if (!name || !Self()->GetCompleteFlag())
        return nullptr;
    for (const auto& entry : m_mapMeshPart)
        if (entry.second.strName == name)
            return entry.second.pMesh;
    return nullptr;
}

// CRoleAnimatePlayback uses this to give a shadow mesh the same bone matrix as the drawn mesh of
// that name.
D3D_Engine::CMesh* CRoleModelDraw::GetShadowMesh(const char* name) const {
    if (!name || !Self()->GetCompleteFlag())
        return nullptr;
    for (const auto& entry : m_mapShadowPart)
        if (entry.second.strName == name)
            return entry.second.pMesh;
    return nullptr;
}
