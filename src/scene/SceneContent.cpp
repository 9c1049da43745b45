/*
 * Connects the engine core to the scene's functions by forwarding each ISceneContent call to the
 * free function of the same name. The one adapter object holds no data and changes neither
 * arguments nor results, so null handling, ownership and return codes are those of the functions
 * it calls. RegisterSceneContent hands its address to the engine, which must happen before the
 * core makes a call through the interface, and SceneContentServices gives the same object to
 * direct callers.
 */
#include "scene/SceneContent.h"

namespace scene {

namespace {

using namespace D3D_Engine;

class SceneContentImpl final : public ISceneContent {
public:
    // The leading :: is needed in both calls: inside the class the bare name finds this member
    // first, and it would call itself without end.
    void InitParticle() override { ::InitParticle(); }
    void ReleaseParticle() override { ::ReleaseParticle(); }

    // The D3D_Engine:: prefix does the same job here and in the forwarders below. The using
    // directive makes the bare type names work in the signatures, but it does not get past a
    // member that hides a function of the same name.
    CBoneGroup* LoadBoneGroupByName(const wchar_t* path, const char* name) override {
        return D3D_Engine::LoadBoneGroupByName(path, name);
    }
    void FreeBoneGroup(CBoneGroup* group) override { D3D_Engine::FreeBoneGroup(group); }
    void UpdateBoneGroupInstance(CBoneGroup* group, UINT instance, float step, float time) override {
        D3D_Engine::UpdateBoneGroupInstance(group, instance, step, time);
    }
    CBoneGroup* GetBoneGroupByHandle(TBoneGroupHandle* handle) override {
        return D3D_Engine::GetBoneGroupByHandle(handle);
    }

    TEmitterData* LoadEmitterData(const wchar_t* path) override { return D3D_Engine::LoadEmitterData(path); }
    TEmitterData* CreateEmitterData() override { return D3D_Engine::CreateEmitterData(); }
    void FreeEmitterData(TEmitterData* data) override { D3D_Engine::FreeEmitterData(data); }

    MATERIAL* LoadMaterial(const wchar_t* path, const char* name, DWORD flags) override {
        return D3D_Engine::LoadMaterial(path, name, flags);
    }
    MATERIAL* LoadMeshMaterial(const wchar_t* path, const char* meshName) override {
        return D3D_Engine::LoadMeshMaterial(path, meshName);
    }
    MATERIAL* CloneMaterial(MATERIAL* source, const char* name) override {
        return D3D_Engine::CloneMaterial(source, name);
    }

    TMeshData* LoadMeshData(const wchar_t* path, const char* meshName, DWORD flags) override {
        return D3D_Engine::LoadMeshData(path, meshName, flags);
    }
    int BuildMeshBuffers(TMeshData* data, DWORD flags, int generation) override {
        return D3D_Engine::BuildMeshBuffers(data, flags, generation);
    }
    int FreeMeshData(TMeshData* data) override { return D3D_Engine::FreeMeshData(data); }
    int OnLostMeshData(TMeshData* data) override { return D3D_Engine::OnLostMeshData(data); }
    int OnResetMeshData(TMeshData* data) override { return D3D_Engine::OnResetMeshData(data); }

    int SetMeshParam(CMesh* mesh, DWORD index, float value) override {
        return D3D_Engine::SetMeshParam(mesh, index, value);
    }
    float GetMeshParam(CMesh* mesh, DWORD index) override { return D3D_Engine::GetMeshParam(mesh, index); }

    FrangibilityMesh2D* NewFrangibilityMesh2D() override { return D3D_Engine::NewFrangibilityMesh2D(); }
    void DeleteFrangibilityMesh2D(FrangibilityMesh2D* mesh) override { D3D_Engine::DeleteFrangibilityMesh2D(mesh); }
    int CreateFrangibilityMesh2D(FrangibilityMesh2D* mesh, const wchar_t* path, const char* meshName, TCamera* camera,
                                 float depth, float thickness, const int* rect, DWORD frontColor, DWORD backColor,
                                 bool groupById) override {
        return D3D_Engine::CreateFrangibilityMesh2D(mesh, path, meshName, camera, depth, thickness, rect, frontColor,
                                                    backColor, groupById);
    }
    int BreakFrangibilityMesh2D(FrangibilityMesh2D* mesh, const _POINT3& point, float radius, float speed,
                                float minSpin, float maxSpin) override {
        return D3D_Engine::BreakFrangibilityMesh2D(mesh, point, radius, speed, minSpin, maxSpin);
    }
    int UpdateFrangibilityMesh2D(FrangibilityMesh2D* mesh, float dt) override {
        return D3D_Engine::UpdateFrangibilityMesh2D(mesh, dt);
    }
    int RenderFrangibilityMesh2D(FrangibilityMesh2D* mesh, int param) override {
        return D3D_Engine::RenderFrangibilityMesh2D(mesh, param);
    }
    int GetFrangibilityMesh2DFragmentCount(const FrangibilityMesh2D* mesh) override {
        return D3D_Engine::GetFrangibilityMesh2DFragmentCount(mesh);
    }
    void ReleaseFrangibilityMesh2D(FrangibilityMesh2D* mesh) override { D3D_Engine::ReleaseFrangibilityMesh2D(mesh); }

    // The pointer stands for the two-element array of the free function, so the caller must
    // provide room for two points.
    void ScreenToRay(TCamera* camera, int x, int y, _POINT3* ray) override {
        D3D_Engine::ScreenToRay(camera, x, y, ray);
    }
};

// Lives for the whole program, so the pointer given to the engine does not dangle while the
// program runs.
SceneContentImpl g_content;

}  // namespace

D3D_Engine::ISceneContent& SceneContentServices() {
    return g_content;
}

// Passes the address of the same object each time, so a repeated call registers nothing different.
// The engine gets no ownership: the object is static and must not be deleted.
void RegisterSceneContent() {
    D3D_Engine::SetSceneContent(&g_content);
}

}  // namespace scene
