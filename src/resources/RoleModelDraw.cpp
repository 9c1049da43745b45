#include "resources/RoleModelDraw.h"

#include "engine/Light.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/RoleModelInfo.h"
#include "scene/MeshBinding.h"
#include "scene/MeshObject.h"
#include "scene/MeshRender.h"
#include "scene/MeshShadow.h"

CRoleModelDraw::CRoleModelDraw() {
    D3DXMatrixIdentity(&m_CurrentMatrix);
}

CRoleModelDraw::~CRoleModelDraw() = default;

CRoleModelInfo* CRoleModelDraw::Self() {
    return static_cast<CRoleModelInfo*>(this);
}

bool CRoleModelDraw::BindAnimate(CRoleAnimateInfo* animation) {
    if (!animation)
        return false;
    if (m_pAnimate && m_pAnimate != animation)
        UnBindAnimate();
    m_pAnimate = animation;
    animation->AddModel(Self());
    TryBind();
    return true;
}

void CRoleModelDraw::TryBind() {
    if (m_bBound || !m_pAnimate || !Self()->GetCompleteFlag() || !m_pAnimate->GetCompleteFlag())
        return;
    // With key-bone update on, the set positions rigid meshes itself: nothing to bind.
    if (!m_pAnimate->GetKeyBoneUpdate()) {
        for (auto it = Self()->MeshMapBegin(); it != Self()->MeshMapEnd(); ++it)
            D3D_Engine::BindMeshToBoneGroup(it->second, m_pAnimate->GetBG(), m_pAnimate->GetRefID(),
                                            D3D_Engine::MESHBIND_SKIN | D3D_Engine::MESHBIND_ATTACH);
    }
    m_bBound = true;
}

void CRoleModelDraw::UnBindAnimate() {
    if (m_bBound && m_pAnimate) {
        for (auto it = Self()->MeshMapBegin(); it != Self()->MeshMapEnd(); ++it)
            D3D_Engine::UnbindMeshFromBoneGroup(it->second, m_pAnimate->GetBG(),
                                                D3D_Engine::MESHBIND_SKIN | D3D_Engine::MESHBIND_ATTACH);
    }
    if (m_pAnimate)
        m_pAnimate->DeleteModel(Self());
    m_bBound = false;
    m_pAnimate = nullptr;
}

void CRoleModelDraw::Logic(float dt) {
    TryBind();
    if (!Self()->GetCompleteFlag())
        return;
    m_fTotalTime += dt;
    for (auto it = Self()->MeshMapBegin(); it != Self()->MeshMapEnd(); ++it) {
        for (D3DXMATRIX& uv : it->second->m_UVTM)
            D3DXMatrixIdentity(&uv);
        D3D_Engine::SetMeshParam(it->second, 7, m_fTotalTime * 30.0f);
    }
}

void CRoleModelDraw::SetMatrix(const D3DXMATRIX& matrix) {
    m_CurrentMatrix = matrix;
    if (!Self()->GetCompleteFlag())
        return;
    for (auto it = Self()->MeshMapBegin(); it != Self()->MeshMapEnd(); ++it) {
        D3D_Engine::CMesh* mesh = it->second;
        if (m_bRigidBodyAni) {
            mesh->m_CurrentTM = matrix;
        } else {
            D3DXMATRIX placed;
            D3DXMatrixMultiply(&placed, &mesh->m_CurrentTM, &matrix);
            mesh->m_CurrentTM = placed;
        }
        m_mapSaved[mesh] = mesh->m_CurrentTM;
    }
}

void CRoleModelDraw::Restore(D3D_Engine::CMesh* mesh) {
    auto saved = m_mapSaved.find(mesh);
    if (saved != m_mapSaved.end())
        mesh->m_CurrentTM = saved->second;
}

namespace {

void ScaleLights(float scale) {
    D3D_Engine::SetAmbientScale(scale);
    for (int light = 0; light < 5; ++light)
        D3D_Engine::SetLightScale(light, scale);
}

}  // namespace

void CRoleModelDraw::Render(DWORD flags, float alpha, bool bright, bool restoreMatrix, bool noDepthWrite) {
    if (!Self()->GetCompleteFlag())
        return;
    if (alpha < 0.999f)
        flags |= 1;
    if (noDepthWrite)
        flags |= D3D_Engine::RENDER_NOZWRITE;
    if (bright)
        ScaleLights(1.8f);
    for (auto it = Self()->MeshMapBegin(); it != Self()->MeshMapEnd(); ++it) {
        if (restoreMatrix)
            Restore(it->second);
        D3D_Engine::RenderMesh(it->second, flags, alpha);
    }
    if (bright)
        ScaleLights(1.0f);
}

void CRoleModelDraw::RenderShadow(bool restoreMatrix) {
    if (!Self()->GetCompleteFlag())
        return;
    for (auto it = Self()->MeshMapBegin(); it != Self()->MeshMapEnd(); ++it) {
        if (restoreMatrix)
            Restore(it->second);
        D3D_Engine::ComputeMeshShadow(it->second, 1000.0f, nullptr);
        D3D_Engine::DrawMeshShadow(it->second, 0, nullptr);
    }
}
