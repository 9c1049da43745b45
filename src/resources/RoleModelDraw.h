#pragma once
// The drawing half of a role model: its mesh parts (the drawn meshes in draw order and the meshes
// of its shadow file), binding them to an animation set's skeleton, placing them every frame,
// their model and emissive colours, and drawing them in the colour and shadow passes.
// CRoleModelInfo derives from this class and loads the parts. Main thread only.
#include "d3d9/d3dx/D3DX9Math.h"
#include "foundation/Win32Types.h"
#include "scene/mesh/MaterialEdit.h"
#include "scene/shape/Shape.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class CRoleAnimateInfo;
class CRoleModelInfo;
namespace D3D_Engine {
class CMesh;
}

// One mesh of a model.
struct TModelMeshPart {
    int iKey = 0;
    std::string strName;
    int iMaterialIndex = -1;  // the mesh's material as loaded
    D3D_Engine::CMesh* pMesh = nullptr;
    std::vector<D3D_Engine::FRGB> vecLoadedEmissive;  // per sub-material, as loaded
    std::vector<D3D_Engine::FRGB> vecBaseEmissive;    // per sub-material, what a reset goes back to
    std::vector<int> vecLayerNum;                     // per sub-material, layers as loaded
    D3DXMATRIX SavedMatrix;
    bool bFakeShadow = false;
    bool bMaskable = true;
    int iUVSet = -1;                             // the duplicated texture-coordinate set, -1 none
    int iMaskMaterial = -1;                      // the mask material in use, -1 none
    std::map<std::string, int> mapMaskMaterial;  // prototype: mask key -> duplicated engine material

    TModelMeshPart() { D3DXMatrixIdentity(&SavedMatrix); }
};

class CRoleModelDraw {
public:
    typedef std::map<int, TModelMeshPart> MeshPartMap;

    CRoleModelDraw();
    virtual ~CRoleModelDraw();

    // Stores the set and binds the meshes to its skeleton once both are complete (at once, from
    // the model's or the set's Finalize, or on a later Logic); false for a null set.
    bool BindAnimate(CRoleAnimateInfo* animation);
    // Unbinds the skin and the attachment of every mesh and shadow mesh, and leaves the set.
    void UnBindAnimate();
    CRoleAnimateInfo* GetAnimate() const { return m_pAnimate; }
    bool IsBound() const { return m_bBound; }

    // The colour of every sub-material (kept as the base a reset goes back to).
    void SetModelColor(const D3D_Engine::FRGB& colour);
    // A tint over the model colour until ResetEmissiveColor.
    void SetEmissiveColor(const D3D_Engine::FRGB& colour);
    void ResetEmissiveColor();
    bool HaveSetEmissive() const { return m_bEmissiveSet; }
    bool HaveShadow() const { return !m_mapShadowPart.empty(); }

    // Per frame, before SetMatrix: the mesh frames follow the model's own clock, the texture
    // matrices start from identity (a coat scaled by the pool's factor).
    void Logic(float dt);
    // Places every mesh: the matrix itself, or the mesh's own frame transform times it.
    void SetMatrix(const D3DXMATRIX& matrix);
    const D3DXMATRIX& GetCurrentMatrix() const { return m_CurrentMatrix; }
    void SetRigidBodyAni(bool rigid) { m_bRigidBodyAni = rigid; }
    bool GetRigidBodyAni() const { return m_bRigidBodyAni; }
    // Draws every mesh but fake shadows in part order; an alpha below 0.999 draws translucent.
    // restoreMatrix puts back the placement of the last SetMatrix; noDepthWrite leaves the depth
    // buffer alone.
    void Render(DWORD flags, float alpha, bool bright, bool restoreMatrix, bool noDepthWrite);
    void RenderShadow(bool restoreMatrix);

    // The mesh of a drawn part by key or by exact name, the shadow mesh of a name; null while not
    // complete or missing.
    D3D_Engine::CMesh* GetMesh(int key) const;
    D3D_Engine::CMesh* GetMesh(const char* name) const;
    D3D_Engine::CMesh* GetShadowMesh(const char* name) const;
    const MeshPartMap& GetMeshParts() const { return m_mapMeshPart; }
    const MeshPartMap& GetShadowParts() const { return m_mapShadowPart; }
    // The union of the mesh boxes (empty until loaded).
    const D3D_Engine::ShapeAABB& GetBoundingBox() const { return m_BoundingBox; }

protected:
    // Colours and matrix stored while incomplete, applied when the model completes.
    void ApplyStoredState();
    void ForEachSubMaterial(const std::function<void(TModelMeshPart&, D3D_Engine::MATERIAL*, int)>& visit);

    MeshPartMap m_mapMeshPart;
    MeshPartMap m_mapShadowPart;
    D3D_Engine::ShapeAABB m_BoundingBox;
    bool m_bColorMask = false;  // the clone's mask request asks for a colour
    float m_fMaskColor[3] = {0.0f, 0.0f, 0.0f};
    bool m_bCoatMask = false;
    bool m_bModelColorSet = false;
    D3D_Engine::FRGB m_ModelColor;
    bool m_bEmissiveSet = false;
    D3D_Engine::FRGB m_EmissiveColor;

protected:
    // A clone takes its prototype's set (bound once both are complete) and is one of the set's
    // models from then on, so that the set unbinds it when the set goes.
    void TakeAnimateOf(const CRoleModelDraw& prototype);
    // Leaves the set without touching the meshes (the model is going).
    void ForgetAnimate();

private:
    CRoleModelInfo* Self();
    const CRoleModelInfo* Self() const;
    void TryBind();
    void DrawShadowOf(TModelMeshPart& part);

    CRoleAnimateInfo* m_pAnimate = nullptr;
    bool m_bBound = false;
    bool m_bRigidBodyAni = false;
    float m_fLastDt = 0.0f;
    float m_fTotalTime = 0.0f;
    D3DXMATRIX m_CurrentMatrix;
};
