// Material builds on the engine loading thread: one request per material, cancelled by its
// generation when the material is released or goes away, and the cache shared by the main thread
// and the loading thread at once.
#include "engine/EngineCoreTestSupport.h"
#include "engine/shader/MaterialShaderTestSupport.h"

#include "engine/EngineResourcePool.h"
#include "foundation/Win32.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace D3D_Engine;

namespace {

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

fakescene::SubMaterialSpec ColourAndMask() {
    fakescene::SubMaterialSpec spec;
    fakescene::LayerSpec colour, mask;
    colour.flags = MAPTYPE_COLOR;
    mask.flags = MAPTYPE_OPACITY | MATLAYER_MASK;
    mask.uv = 1;
    spec.layers = {colour, mask};
    return spec;
}

class MaterialAsyncTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Start(INIT3DFLAG_ASYNCLOADMESH), 0u) << report;
        ASSERT_NE(g_hLoadThread.load(), nullptr);
        ASSERT_GE(g_DeviceCaps.dwShaderVersion, 2u);
        ASSERT_NE(g_dwInit3DFlags & INIT3DFLAG_OPENGLES, 0u);
        bundle.write("shader.shp", materialtest::ReadSamplePack());
        SetBundleDirectory(bundle.path().c_str());
        SetCurrentDirectoryW(nullptr);
        testing::internal::CaptureStdout();
        const int loaded = UpdateShader(UPDATESHADER_PIXEL);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(loaded, 1) << printed;
    }

    void TearDown() override {
        g_iLoadPauseCount = 0;
        for (int index : pooled)
            ReleaseMaterial(static_cast<UINT>(index));
        EngineCoreTest::TearDown();
        EXPECT_EQ(GetMaterialPixelShaderCache().GetCount(), 0u);
        SetBundleDirectory(nullptr);
    }

    // A pooled material with one sub-material of `spec`.
    MATERIAL* Pooled(const std::string& name, const fakescene::SubMaterialSpec& spec, int* index = nullptr) {
        const int slot = AcquireMaterial(L"models/tank.p3d", name.c_str(), 0);
        EXPECT_GE(slot, 0);
        if (slot < 0)
            return nullptr;
        pooled.push_back(slot);
        if (index)
            *index = slot;
        MATERIAL* material = GetMaterialByIndex(static_cast<UINT>(slot), FALSE);
        material->lpSubMaterials = new SUBMATERIAL[1];
        material->dwSubMaterialNum = 1;
        fakescene::FillSubMaterial(material->lpSubMaterials[0], spec);
        return material;
    }

    // Waits until the material is built and checks that what was published is whole.
    void WaitBuilt(MATERIAL* material) {
        ASSERT_TRUE(WaitFor([&] { return material->bBuilt.load() == 1; }));
        for (UINT i = 0; i < material->dwSubMaterialNum; ++i) {
            EXPECT_NE(material->lpSubMaterials[i].lpShaders[0], nullptr);
            EXPECT_NE(material->lpSubMaterials[i].lpShaders[4], nullptr);
        }
    }

    testsupport::TempDir bundle;
    std::vector<int> pooled;
};

TEST_F(MaterialAsyncTest, OneRequestPerMaterialAndAReleasedRequestDoesNothing) {
    MATERIAL* material = Pooled("paint", ColourAndMask());
    ASSERT_NE(material, nullptr);
    g_iLoadPauseCount = 1;
    ASSERT_EQ(BuildMaterialShaders(material, MATBUILD_ASYNC | MATBUILD_PRT_VARIANTS, -1), 1);
    ASSERT_EQ(BuildMaterialShaders(material, MATBUILD_ASYNC, -1), 1);  // already queued
    EXPECT_EQ(material->iGeneration.load(), 1);
    EXPECT_EQ(material->bQueued.load(), 1);
    EXPECT_EQ(material->bBuilt.load(), 0);

    // Released before the thread got to it, then asked again without the PRT variants: the first
    // request is stale and only the second one builds.
    ASSERT_EQ(ReleaseMaterialShaders(material), 1);
    EXPECT_EQ(material->bQueued.load(), 0);
    ASSERT_EQ(BuildMaterialShaders(material, MATBUILD_ASYNC, -1), 1);
    EXPECT_EQ(material->iGeneration.load(), 2);
    g_iLoadPauseCount = 0;
    WaitBuilt(material);
    EXPECT_EQ(material->bQueued.load(), 0);
    EXPECT_EQ(material->dwBuildFlags, static_cast<DWORD>(MATBUILD_LOAD_THREAD));
    EXPECT_EQ(material->lpSubMaterials[0].lpShaders[1], nullptr);

    // A built material is not queued again; a rebuild keeps it built; a wrong index changes nothing.
    ASSERT_EQ(BuildMaterialShaders(material, MATBUILD_ASYNC, -1), 1);
    EXPECT_EQ(material->iGeneration.load(), 2);
    IDirect3DPixelShader9* before = material->lpSubMaterials[0].lpShaders[0];
    EXPECT_EQ(RebuildMaterialShader(material, 1), 0);
    EXPECT_EQ(material->lpSubMaterials[0].lpShaders[0], before);
    EXPECT_EQ(RebuildMaterialShader(material, 0), 1);
    EXPECT_EQ(material->bBuilt.load(), 1);
    EXPECT_NE(material->lpSubMaterials[0].lpShaders[0], nullptr);
    EXPECT_EQ(GetMaterialPixelShaderCache().GetCount(), 1u);
    EXPECT_EQ(BuildMaterialShaders(nullptr, 0, 0), 0);
    EXPECT_EQ(ReleaseMaterialShaders(nullptr), 0);
    EXPECT_EQ(RebuildMaterialShader(nullptr, -1), 0);
}

TEST_F(MaterialAsyncTest, AMaterialThatGoesAwayIsNotBuilt) {
    int index = -1;
    MATERIAL* gone = Pooled("gone", ColourAndMask(), &index);
    ASSERT_NE(gone, nullptr);
    g_iLoadPauseCount = 1;
    ASSERT_EQ(BuildMaterialShaders(gone, MATBUILD_ASYNC, -1), 1);
    pooled.clear();
    EXPECT_EQ(ReleaseMaterial(static_cast<UINT>(index)), 1);  // destroyed with its request queued
    // The slot is taken again by another material: the old request's id does not match it.
    int again = -1;
    MATERIAL* other = Pooled("other", ColourAndMask(), &again);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(again, index);
    ASSERT_EQ(BuildMaterialShaders(other, MATBUILD_ASYNC, -1), 1);
    g_iLoadPauseCount = 0;
    WaitBuilt(other);
    EXPECT_EQ(GetMaterialPixelShaderCache().GetCount(), 1u);
}

// The main thread builds and releases half of the materials while the loading thread builds the
// other half, all with one recipe: every round they end up sharing one shader set, and the cache
// is empty when they are released.
TEST_F(MaterialAsyncTest, TheMainAndLoadingThreadsShareTheCache) {
    constexpr int kMaterials = 8;
    constexpr int kRounds = 6;
    std::vector<MATERIAL*> materials;
    for (int i = 0; i < kMaterials; ++i)
        materials.push_back(Pooled("m" + std::to_string(i), ColourAndMask()));
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kMaterials; i += 2)
            BuildMaterialShaders(materials[static_cast<size_t>(i) + 1], MATBUILD_ASYNC, -1);
        for (int i = 0; i < kMaterials; i += 2)
            BuildMaterialShaders(materials[static_cast<size_t>(i)], 0, -1);
        for (MATERIAL* material : materials)
            WaitBuilt(material);
        for (MATERIAL* material : materials)
            EXPECT_EQ(material->lpSubMaterials[0].lpShaders[0], materials[0]->lpSubMaterials[0].lpShaders[0]);
        EXPECT_EQ(GetMaterialPixelShaderCache().GetCount(), 1u);
        for (MATERIAL* material : materials)
            ReleaseMaterialShaders(material);
        EXPECT_EQ(GetMaterialPixelShaderCache().GetCount(), 0u);
        if (HasFailure())
            return;
    }
}

}  // namespace
