#pragma once
// The drawable mesh. Its behaviour (creation from the pools, drawing, skinning, release) belongs
// to the scene content; the engine constructs it: no pool references yet, every counter and
// pointer zero. Only the mesh release routine drops its pool references: never delete a mesh
// that holds some.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/draw/Renderable.h"
#include "foundation/Win32Types.h"

#include <cstdint>

namespace D3D_Engine {

class CBoneGroup;

// One bone of the mesh data matched to a bone of the skinning bone group.
struct TSkinBone {
    int32_t iBoneIndex;  // index in the skinning group, -1 when unmatched
    D3DXMATRIX SkinTM;
};

class CMesh : public CRenderable {
public:
    CMesh();
    ~CMesh() override;

    D3DXMATRIX m_CurrentTM;  // node transform of the frame shown
    D3DXMATRIX m_UVTM[3];    // one per texture-coordinate channel
    D3DXMATRIX m_FirstFrameTM;
    int32_t m_iMeshDataIndex;     // mesh-data pool slot in use, -1 = no reference
    int32_t m_iMaterialIndex;     // material pool slot in use, -1 = no reference
    int32_t m_iOrgMeshDataIndex;  // the slots taken at creation, -1 = none
    int32_t m_iOrgMaterialIndex;
    int32_t m_iFrameNum;
    float m_fParam[10];  // 7: frame shown, 8: vertex set shown
    int32_t m_iSkinBoneNum;
    TSkinBone* m_pSkinBones;
    CBoneGroup* m_pSkinGroup;
    int32_t m_iSkinInstance;
    int32_t m_iAttachBone;
    D3DXMATRIX m_WorldTM;
    CBoneGroup* m_pAttachGroup;
    int32_t m_iAttachInstance;
    int32_t* m_pSubMeshMaterials;  // one sub-material per sub-mesh of the mesh data
};

}  // namespace D3D_Engine
