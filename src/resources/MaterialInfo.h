#pragma once
// Pooled materials (meta type 4): a named material of a P3D material file, taken from the engine
// material pool and applied to the role models that use it. CloneData and ShareData alike: a clone
// uses its prototype's engine material and never releases it. Main thread except Load.
#include "resources/BasePool.h"

#include <atomic>
#include <set>
#include <string>

class CRoleModelInfo;
namespace D3D_Engine {
struct MATERIAL;
}

class CMaterialInfo : public CBaseResouce {
public:
    CMaterialInfo() = default;
    // Takes itself off every model that uses it.
    ~CMaterialInfo() override;

    int GetMaterialID() const { return m_iMaterial; }
    // The engine material record, or null.
    D3D_Engine::MATERIAL* GetMaterial() const;
    void AddModel(CRoleModelInfo* model);
    void DeleteModel(CRoleModelInfo* model);

    bool Load() override;
    void Unload() override;
    bool LoadFromTab(CTabFileW* table) override;
    bool InitFromMeta(CMetaData* record) override;
    CBaseResouce* Clone() override;
    void Finalize() override;
    void Unfinalize() override;

    const std::string& GetFile() const { return m_strFile; }
    const std::string& GetName() const { return m_strName; }
    uint32_t GetLoadFlag() const { return m_dwLoadFlag; }

    // "LOADMESH_BUILD | LOADMESH_BUILD_SHADOW" -> 0x13000000; unknown names are ignored.
    static uint32_t ParseLoadFlags(const std::string& text);

private:
    void DetachModels();

    std::atomic<int> m_iMaterial{-1};  // written by Load on the loading thread
    std::string m_strFile;
    std::string m_strName;
    uint32_t m_dwLoadFlag = 0x3000000;
    std::set<CRoleModelInfo*> m_setModel;
};

class CMaterialPool : public CBasePool {
public:
    CBaseResouce* NewResouce() override { return new CMaterialInfo(); }
    CMaterialInfo* Get(int id, int type, bool async) {
        return static_cast<CMaterialInfo*>(GetResouce(id, type, async, nullptr));
    }
};
