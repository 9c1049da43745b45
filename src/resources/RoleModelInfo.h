#pragma once
// Role models (meta type 0): the meshes of a P3D file named in the meta record, optionally only
// those of the record's ';'-separated mesh list, loaded as one pooled resource. This is the part of
// the role model the pools need: loading and releasing its meshes, the mask request a clone
// carries, and the material applied to it. Drawing, masks, coats and bindings belong to the role
// model itself.
#include "resources/BasePool.h"
#include "resources/RoleModelDraw.h"

#include <map>
#include <string>
#include <vector>

class CMaterialInfo;
namespace D3D_Engine {
class CMesh;
}

// What a model is asked to carry: a colour mask and a coat texture.
struct ModelMaskRequire {
    bool bColor = false;
    float fColor[3] = {0.0f, 0.0f, 0.0f};
    bool bCoat = false;
    std::string strCoat;

    void SetColor(float r, float g, float b) {
        bColor = true;
        fColor[0] = r;
        fColor[1] = g;
        fColor[2] = b;
    }
    void SetCoat(const char* name) {
        bCoat = true;
        strCoat = name ? name : "";
    }
    // 1 colour only, 2 coat only, 3 both, 0 neither.
    int GetMaskKind() const { return (bColor ? 1 : 0) | (bCoat ? 2 : 0); }
};

class CRoleModelInfo : public CBaseResouce, public CRoleModelDraw {
public:
    typedef std::map<std::string, D3D_Engine::CMesh*> MeshMap;

    CRoleModelInfo() = default;
    ~CRoleModelInfo() override;

    int GetID() override { return m_iID; }
    bool Load() override;
    void Unload() override;
    bool InitFromMeta(CMetaData* record) override;
    CBaseResouce* Clone() override;
    void SetLoadParam(void* param) override;
    bool IsLoadComplete(void* param) override;

    // Whether what the mask asks for is loaded (a null mask asks for nothing).
    bool IsMaskLoaded(const ModelMaskRequire* mask) const;
    const ModelMaskRequire* GetMaskRequire() const { return m_bHasMask ? &m_Mask : nullptr; }
    void SetMaterialID(CMaterialInfo* material) { m_pMaterial = material; }
    CMaterialInfo* GetMaterial() const { return m_pMaterial; }

    MeshMap::iterator MeshMapBegin() { return m_mapMesh.begin(); }
    MeshMap::iterator MeshMapEnd() { return m_mapMesh.end(); }
    int GetMeshCount() const { return static_cast<int>(m_mapMesh.size()); }
    const std::string& GetFile() const { return m_strFile; }

private:
    std::string m_strFile;
    std::vector<std::string> m_vecMeshName;
    MeshMap m_mapMesh;
    bool m_bHasMask = false;
    ModelMaskRequire m_Mask;
    CMaterialInfo* m_pMaterial = nullptr;
};
