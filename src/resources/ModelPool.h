#pragma once
// The pool of role models (meta type 0) with the settings every role model reads while it loads
// and draws: meshes with special treatment, the mask-name rule, two material factors, and models
// loaded in advance that the next renderable object can take over. Main thread.
#include "resources/BasePool.h"
#include "resources/FakeGlobalList.h"
#include "resources/RoleModelInfo.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

class CModelPool : public CBasePool {
public:
    ~CModelPool() override;

    CBaseResouce* NewResouce() override { return new CRoleModelInfo(); }
    // The member exists, its prototype is loaded and carries what the mask asks for.
    bool IsLoaded(int id, void* mask) override;
    CRoleModelInfo* Get(int id, int type, bool async, ModelMaskRequire* mask = nullptr) {
        return static_cast<CRoleModelInfo*>(GetResouce(id, type, async, mask));
    }

    void AddFakeShadowMeshName(const char* name);
    void AddRenderAfterMeshName(const char* name);
    void AddNoMaskMeshName(const char* name);
    bool IsFakeShadowMesh(const char* name) const { return name && m_setFakeShadowMesh.count(name); }
    bool IsRenderAfterMesh(const char* name) const { return name && m_setRenderAfterMesh.count(name); }
    bool IsNoMaskMesh(const char* name) const { return name && m_setNoMaskMesh.count(name); }
    void SetMaskNameReplace(const char* find, const char* replace, const char* ext);
    const std::string& GetMaskFind() const { return m_strMaskFind; }
    const std::string& GetMaskReplace() const { return m_strMaskReplace; }
    const std::string& GetMaskExt() const { return m_strMaskExt; }
    // The mask file name of a model file: the first `find` replaced, then the last four characters
    // replaced by the extension; empty when the name does not contain `find`.
    std::string MakeMaskName(const std::string& modelFile) const;
    void SetNoColorSpecularChange(float value) { m_fNoColorSpecular = value; }
    float GetNoColorSpecularChange() const { return m_fNoColorSpecular; }
    void SetCoatTexScale(float value) { m_fCoatTexScale = value; }
    float GetCoatTexScale() const { return m_fCoatTexScale; }

    void FakeLoadGlobalModel(int id, ModelMaskRequire* mask, int tag = -1);
    bool CheckFakeLoadGlobalModels() const;
    void ReleaseFakeLoadGlobalModels();
    void MarkTagFakeGlobal(int tag);
    // Removes the marked entry and clears the mark; the entry when its id matches, else null (the
    // entry is then given back to the pool).
    CRoleModelInfo* TakeTaggedFakeGlobal(int id);
    int GetFakeGlobalCount() const { return m_FakeGlobal.Count(); }
    int GetTagIndex() const { return m_FakeGlobal.TagIndex(); }

private:
    std::set<std::string> m_setFakeShadowMesh;
    std::set<std::string> m_setRenderAfterMesh;
    std::string m_strMaskFind;
    std::string m_strMaskReplace;
    std::string m_strMaskExt;
    float m_fNoColorSpecular = 1.0f;
    float m_fCoatTexScale = 1.0f;
    std::set<std::string> m_setNoMaskMesh;
    resources::FakeGlobalList<CRoleModelInfo> m_FakeGlobal;
};
