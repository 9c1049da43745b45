// Registers the scene-content doubles (support/FakeSceneServices.h) at start-up, for the test
// binaries of the layers below the scene content (client_tests ... SCENE_DOUBLES).
#include "scene/SceneContent.h"
#include "support/FakeSceneServices.h"

namespace {

using namespace D3D_Engine;

// Stands in for the scene content behind the engine's interface: a call arriving through the
// registered pointer is passed on with its arguments and result unchanged, to the `fake` functions
// or, for the four bone group methods, to the engine's own ones. The class holds no state, so
// whatever a double remembers between calls lives behind the `fake` functions. Every method is
// marked `override`, so a signature changed in the interface stops the build here instead of
// leaving a method that nothing calls.
class SceneDoubles final : public ISceneContent {
public:
    void InitParticle() override { fake::InitParticle(); }
    void ReleaseParticle() override { fake::ReleaseParticle(); }

    // The real bone groups.
    CBoneGroup* LoadBoneGroupByName(const wchar_t* path, const char* name) override {
        // The namespace must be spelled out: inside this class the bare name finds the member
        // itself first, and the call would recurse without end. The same holds for the other bone
        // group methods and for the `fake::` calls below.
        return D3D_Engine::LoadBoneGroupByName(path, name);
    }
    void FreeBoneGroup(CBoneGroup* group) override { D3D_Engine::FreeBoneGroup(group); }
    void UpdateBoneGroupInstance(CBoneGroup* group, UINT instance, float step, float time) override {
        D3D_Engine::UpdateBoneGroupInstance(group, instance, step, time);
    }
    CBoneGroup* GetBoneGroupByHandle(TBoneGroupHandle* handle) override {
        return D3D_Engine::GetBoneGroupByHandle(handle);
    }

    TEmitterData* LoadEmitterData(const wchar_t* path) override { return fake::LoadEmitterData(path); }
    TEmitterData* CreateEmitterData() override { return fake::CreateEmitterData(); }
    void FreeEmitterData(TEmitterData* data) override { fake::FreeEmitterData(data); }

    MATERIAL* LoadMaterial(const wchar_t* path, const char* name, DWORD flags) override {
        return fake::LoadMaterial(path, name, flags);
    }
    MATERIAL* LoadMeshMaterial(const wchar_t* path, const char* meshName) override {
        return fake::LoadMeshMaterial(path, meshName);
    }
    MATERIAL* CloneMaterial(MATERIAL* source, const char* name) override { return fake::CloneMaterial(source, name); }

    TMeshData* LoadMeshData(const wchar_t* path, const char* meshName, DWORD flags) override {
        return fake::LoadMeshData(path, meshName, flags);
    }
    int BuildMeshBuffers(TMeshData* data, DWORD flags, int generation) override {
        return fake::BuildMeshBuffers(data, flags, generation);
    }
    int FreeMeshData(TMeshData* data) override { return fake::FreeMeshData(data); }
    int OnLostMeshData(TMeshData* data) override { return fake::OnLostMeshData(data); }
    int OnResetMeshData(TMeshData* data) override { return fake::OnResetMeshData(data); }

    int SetMeshParam(CMesh* mesh, DWORD index, float value) override { return fake::SetMeshParam(mesh, index, value); }
    float GetMeshParam(CMesh* mesh, DWORD index) override { return fake::GetMeshParam(mesh, index); }

    FrangibilityMesh2D* NewFrangibilityMesh2D() override { return fake::NewFrangibilityMesh2D(); }
    void DeleteFrangibilityMesh2D(FrangibilityMesh2D* mesh) override { fake::DeleteFrangibilityMesh2D(mesh); }
    int CreateFrangibilityMesh2D(FrangibilityMesh2D* mesh, const wchar_t* path, const char* meshName, TCamera* camera,
                                 float depth, float thickness, const int* rect, DWORD frontColor, DWORD backColor,
                                 bool groupById) override {
        return fake::CreateFrangibilityMesh2D(mesh, path, meshName, camera, depth, thickness, rect, frontColor,
                                              backColor, groupById);
    }
    int BreakFrangibilityMesh2D(FrangibilityMesh2D* mesh, const _POINT3& point, float radius, float speed,
                                float minSpin, float maxSpin) override {
        return fake::BreakFrangibilityMesh2D(mesh, point, radius, speed, minSpin, maxSpin);
    }
    int UpdateFrangibilityMesh2D(FrangibilityMesh2D* mesh, float dt) override {
        return fake::UpdateFrangibilityMesh2D(mesh, dt);
    }
    int RenderFrangibilityMesh2D(FrangibilityMesh2D* mesh, int param) override {
        return fake::RenderFrangibilityMesh2D(mesh, param);
    }
    int GetFrangibilityMesh2DFragmentCount(const FrangibilityMesh2D* mesh) override {
        return fake::GetFrangibilityMesh2DFragmentCount(mesh);
    }
    void ReleaseFrangibilityMesh2D(FrangibilityMesh2D* mesh) override { fake::ReleaseFrangibilityMesh2D(mesh); }

    void ScreenToRay(TCamera* camera, int x, int y, _POINT3* ray) override { fake::ScreenToRay(camera, x, y, ray); }
};

// Defined above `g_registered` on purpose: objects of one source file are initialized in the order
// of their definition, so the doubles exist before their address is handed out. Static storage
// keeps that address valid for as long as tests run.
SceneDoubles g_doubles;

// The flag's value is not read; its initializer is what matters, as it makes the registration run
// during static initialization without a call from any test. Linking this source into a binary is
// therefore what selects the doubles.
const bool g_registered = [] {
    SetSceneContent(&g_doubles);
    return true;
}();

}  // namespace
