#pragma once
// The drawing half of a role model: binding its meshes to an animation set's skeleton, placing
// them every frame and drawing them in the colour and shadow passes. CRoleModelInfo derives from
// this class. Main thread only.
#include "d3d9/d3dx/D3DX9Math.h"
#include "foundation/Win32Types.h"

#include <map>

class CRoleAnimateInfo;
class CRoleModelInfo;
namespace D3D_Engine {
class CMesh;
}

class CRoleModelDraw {
public:
    CRoleModelDraw();
    virtual ~CRoleModelDraw();

    // Stores the set and binds the meshes to its skeleton once both are complete (at once, or on a
    // later Logic); false for a null set.
    bool BindAnimate(CRoleAnimateInfo* animation);
    void UnBindAnimate();
    CRoleAnimateInfo* GetAnimate() const { return m_pAnimate; }
    bool IsBound() const { return m_bBound; }

    // Per frame, before SetMatrix: the mesh frames follow the model's own clock.
    void Logic(float dt);
    // Places every mesh: the matrix itself, or the mesh's own frame transform times it.
    void SetMatrix(const D3DXMATRIX& matrix);
    const D3DXMATRIX& GetCurrentMatrix() const { return m_CurrentMatrix; }
    void SetRigidBodyAni(bool rigid) { m_bRigidBodyAni = rigid; }
    // Draws every mesh; an alpha below 0.999 draws translucent. restoreMatrix puts back the
    // placement of the last SetMatrix; noDepthWrite leaves the depth buffer alone.
    void Render(DWORD flags, float alpha, bool bright, bool restoreMatrix, bool noDepthWrite);
    void RenderShadow(bool restoreMatrix);

private:
    CRoleModelInfo* Self();
    void TryBind();
    void Restore(D3D_Engine::CMesh* mesh);

    CRoleAnimateInfo* m_pAnimate = nullptr;
    bool m_bBound = false;
    bool m_bRigidBodyAni = false;
    float m_fTotalTime = 0.0f;
    D3DXMATRIX m_CurrentMatrix;
    // Each mesh's placement from the last SetMatrix.
    std::map<D3D_Engine::CMesh*, D3DXMATRIX> m_mapSaved;
};
