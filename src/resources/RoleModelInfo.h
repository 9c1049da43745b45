#pragma once
// Role models (meta type 0): the meshes of a P3D file named in the meta record, optionally only
// those of the record's ';'-separated mesh list, and the meshes of its shadow file ("_sd" before
// the extension), loaded as one pooled resource. A clone copies its prototype's meshes (sharing
// their data); a clone asked for a colour mask or a coat draws with private copies of the
// materials carrying the mask layers, cached in the prototype per mask kind and coat so that
// clones asking the same share them. Drawing and binding are in CRoleModelDraw.
#include "resources/BasePool.h"
#include "resources/RoleModelDraw.h"

#include <map>
#include <mutex>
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
    // The material cache key: the kind in decimal followed by the coat name (the colour is set
    // per draw, so it is not part of it).
    std::string GetMaskKey() const { return std::to_string(GetMaskKind()) + strCoat; }
};

class CRoleModelInfo : public CBaseResouce, public CRoleModelDraw {
public:
    typedef std::map<std::string, D3D_Engine::CMesh*> MeshMap;

    CRoleModelInfo() = default;
    ~CRoleModelInfo() override;

    bool Load() override;
    void Unload() override;
    bool LoadFromTab(CTabFileW* table) override;
    bool InitFromMeta(CMetaData* record) override;
    CBaseResouce* Clone() override;
    void SetLoadParam(void* param) override;
    bool IsLoadComplete(void* param) override;
    void Finalize() override;

    // Whether the mask materials the request needs exist (in the prototype's cache); a null mask
    // or one asking for nothing needs none.
    bool IsMaskLoaded(const ModelMaskRequire* mask) const;
    const ModelMaskRequire* GetMaskRequire() const { return m_bHasMask ? &m_Mask : nullptr; }
    // The material override: applied now when both are complete, else when the later completes.
    void SetMaterialID(CMaterialInfo* material);
    CMaterialInfo* GetMaterial() const { return m_pMaterial; }

    // The drawn meshes by name (scripts walk it).
    MeshMap::iterator MeshMapBegin() { return m_mapMesh.begin(); }
    MeshMap::iterator MeshMapEnd() { return m_mapMesh.end(); }
    int GetMeshCount() const { return static_cast<int>(m_mapMesh.size()); }
    const std::string& GetFile() const { return m_strFile; }
    const std::string& GetShadowFile() const { return m_strShadowFile; }
    const std::string& GetMaskFile() const { return m_strMaskFile; }
    DWORD GetMeshFlags() const { return m_dwMeshFlags; }
    // Mask materials cached for a part of this (prototype) model.
    int GetMaskMaterialCount() const;

private:
    void SetFileName(const std::string& file, bool maskFlag);
    void SetMeshNames(const std::string& list);
    // Loads the parts of one file: by the listed names, or every mesh by index without a list.
    void LoadParts(const std::string& file, DWORD flags, bool shadow, MeshPartMap& parts);
    void ClonePartsFrom(CRoleModelInfo* prototype);
    void PrepareParts();
    void ApplyMask(CRoleModelInfo* prototype);
    void ApplyMaterial();
    void ReleaseParts(MeshPartMap& parts);

    DWORD m_dwMeshFlags = 0x0B000000;
    std::string m_strFile;
    std::string m_strShadowFile;
    std::string m_strMaskFile;
    std::vector<std::string> m_vecMeshName;
    MeshMap m_mapMesh;
    bool m_bHasMask = false;
    ModelMaskRequire m_Mask;
    CMaterialInfo* m_pMaterial = nullptr;
    // Guards the parts' mask-material caches of a prototype (clones fill them on the loading
    // thread while the main thread asks IsLoadComplete).
    mutable std::mutex m_CacheLock;
};
