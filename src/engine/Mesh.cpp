#include "engine/Mesh.h"

namespace D3D_Engine {

CMesh::CMesh()
    : m_iMeshDataIndex(-1), m_iMaterialIndex(-1), m_iOrgMeshDataIndex(-1), m_iOrgMaterialIndex(-1),
      m_iFrameNum(0), m_fParam{}, m_iSkinBoneNum(0), m_pSkinBones(nullptr), m_pSkinGroup(nullptr), m_iSkinInstance(0),
      m_iAttachBone(0), m_pAttachGroup(nullptr), m_iAttachInstance(0), m_pSubMeshMaterials(nullptr) {
    SetName("");
    m_dwType = EMesh;
    // The matrices start as identity rather than garbage; the creation routine sets them.
    D3DXMatrixIdentity(&m_CurrentTM);
    for (D3DXMATRIX& uv : m_UVTM)
        D3DXMatrixIdentity(&uv);
    D3DXMatrixIdentity(&m_FirstFrameTM);
    D3DXMatrixIdentity(&m_WorldTM);
}

CMesh::~CMesh() = default;

}  // namespace D3D_Engine
