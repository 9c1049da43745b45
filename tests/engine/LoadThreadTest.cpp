// The engine loading thread: mesh-buffer and material builds, PRT textures for the terrain, the
// pause counter and the stop at release.
#include "engine/EngineCoreTestSupport.h"

#include "d3d9/D3D9Texture.h"
#include "engine/EngineResourcePool.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "foundation/Win32.h"
#include "support/FakeWorldServices.h"
#include "support/ImageWriters.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace D3D_Engine;
using enginetest::EngineCoreTest;

// Waits (without limit in practice) for a condition another thread makes true.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

TLoadRequest* NewRequest(DWORD kind, int32_t index, int32_t id, const std::wstring& path, DWORD flags,
                         uintptr_t param) {
    auto* request = static_cast<TLoadRequest*>(MemAlloc(sizeof(TLoadRequest)));
    std::memset(request, 0, sizeof(*request));
    request->dwKind = kind;
    request->iIndex = index;
    request->iID = id;
    std::wcsncpy(request->szPath, path.c_str(), MAX_PATH - 1);
    request->dwFlags = flags;
    request->dwParam = param;
    return request;
}

void Queue(TLoadRequest* request) {
    ASSERT_EQ(g_LoadQueue.Push(request, 0, 0, 1), 1);
}

class LoadThreadTest : public EngineCoreTest {
protected:
    static constexpr DWORD kMarkerKey = 900;
    static constexpr DWORD kTerrainKey = 77;

    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Start(INIT3DFLAG_ASYNCLOADMESH), 0u) << report;
        ASSERT_NE(g_hLoadThread.load(), nullptr);
        marker.wanted = 0;
        EnterCriticalSection(&g_PRTRequestCriticalSection);
        g_PRTRequestMap[kMarkerKey] = &marker;
        g_PRTRequestMap[kTerrainKey] = &terrain;
        LeaveCriticalSection(&g_PRTRequestCriticalSection);
    }

    void TearDown() override {
        // Out of the map first (under the lock the thread serves with): nothing more reaches the
        // fakes, and the textures already served go while the device still exists.
        EnterCriticalSection(&g_PRTRequestCriticalSection);
        g_PRTRequestMap.clear();
        LeaveCriticalSection(&g_PRTRequestCriticalSection);
        while (auto* served = static_cast<TLoadRequest*>(terrain.results.Pop(nullptr, nullptr, nullptr, 1, 0))) {
            if (served->dwParam)
                reinterpret_cast<IDirect3DTexture9*>(served->dwParam)->Release();
            MemFree(served);
        }
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }

    // Queues a request the marker terrain refuses and waits until the thread has looked at it:
    // everything queued before it has been served then.
    void Drain() {
        const int seen = marker.checks.load();
        Queue(NewRequest(3, 0, 1, L"/marker", kMarkerKey, 0));
        ASSERT_TRUE(WaitFor([&] { return marker.checks.load() > seen; }));
    }

    D3D_Engine::CTerrain marker;
    D3D_Engine::CTerrain terrain;
};

TEST_F(LoadThreadTest, BuildsMeshBuffersAndMaterialsOfLiveRecords) {
    const int meshIndex = AcquireMeshData(L"models/tank.p3d", "hull", 0);
    ASSERT_GE(meshIndex, 0);
    TMeshData* mesh = GetMeshDataByIndex(static_cast<UINT>(meshIndex), FALSE);
    ASSERT_NE(mesh, nullptr);
    const int materialIndex = AcquireMaterial(L"models/tank.p3d", "paint", 0);
    ASSERT_GE(materialIndex, 0);
    MATERIAL* material = GetMaterialByIndex(static_cast<UINT>(materialIndex), FALSE);
    ASSERT_NE(material, nullptr);

    // Void and stale requests are dropped without a build.
    Queue(NewRequest(0, -1, mesh->iId, L"", 0x800000, 1));
    Queue(NewRequest(0, meshIndex, -1, L"", 0x800000, 1));
    Queue(NewRequest(0, meshIndex, mesh->iId + 1, L"", 0x800000, 1));
    Queue(NewRequest(1, materialIndex, material->iId + 1, L"", 0x800000, 1));
    Queue(NewRequest(9, meshIndex, mesh->iId, L"", 0, 0));
    Drain();
    EXPECT_EQ(fakescene::counters.bufferBuilds.load(), 0);
    EXPECT_EQ(material->bBuilt.load(), 0);

    // The material waits for the request of generation 4 (as its own build would have queued it).
    material->iGeneration = 4;
    material->bQueued = 1;
    Queue(NewRequest(0, meshIndex, mesh->iId, L"", 0x800000 | 0x10, 3));
    Queue(NewRequest(1, materialIndex, material->iId, L"", 0x800000 | 0x2000000, 4));
    Drain();
    EXPECT_EQ(fakescene::counters.bufferBuilds.load(), 1);
    EXPECT_EQ(material->bBuilt.load(), 1);
    EXPECT_EQ(material->bQueued.load(), 0);
    // Built on the loading thread: the queue bit cleared, the thread bit set.
    EXPECT_EQ(mesh->dwBuildFlags, 0x400000u | 0x10u);
    EXPECT_EQ(material->dwBuildFlags, 0x400000u | 0x2000000u);
    EXPECT_EQ(mesh->iBusy.load(), 0);
    EXPECT_EQ(material->bBusy.load(), 0);

    EXPECT_EQ(ReleaseMeshData(static_cast<UINT>(meshIndex)), 1);
    EXPECT_EQ(ReleaseMaterial(static_cast<UINT>(materialIndex)), 1);
}

TEST_F(LoadThreadTest, PRTTexturesGoToTheirOwnersQueue) {
    testsupport::TempDir dir;
    testsupport::BmpFile image;
    image.width = 4;
    image.height = 4;
    image.bitCount = 24;
    image.pixels.assign(16, 0x336699);
    const std::string file = dir.write("prt/object.bmp", testsupport::WriteBmp(image));
    SetBundleDirectory(dir.path().c_str());

    Queue(NewRequest(2, 3, 11, Wide(file), kTerrainKey, 0));
    ASSERT_TRUE(WaitFor([&] { return terrain.results.GetCount() == 1; }));
    auto* served = static_cast<TLoadRequest*>(terrain.results.Pop(nullptr, nullptr, nullptr, 1, 0));
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(served->iIndex, 3);
    EXPECT_EQ(terrain.lastObjectFlag.load(), 1u);
    auto* texture = reinterpret_cast<IDirect3DTexture9*>(served->dwParam);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    texture->Release();
    MemFree(served);

    // A block texture asks with object flag 0.
    Queue(NewRequest(3, 5, 0, Wide(file), kTerrainKey, 0));
    ASSERT_TRUE(WaitFor([&] { return terrain.results.GetCount() == 1; }));
    EXPECT_EQ(terrain.lastObjectFlag.load(), 0u);

    // A missing object texture is reported and the request dropped; an unwanted one is not
    // loaded; a void key and a key without owner are dropped unasked.
    const int checks = terrain.checks.load();
    testing::internal::CaptureStdout();
    Queue(NewRequest(2, 1, 1, Wide(dir.path() + "/prt/missing.bmp"), kTerrainKey, 0));
    Drain();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Object PRT Texture file " + dir.path() + "/prt/missing.bmp not found!"), std::string::npos)
        << printed;
    terrain.wanted = 0;
    Queue(NewRequest(2, 1, 1, Wide(file), kTerrainKey, 0));
    Queue(NewRequest(2, 1, 1, Wide(file), 0xFFFFFFFF, 0));
    Queue(NewRequest(2, 1, 1, Wide(file), 12345, 0));
    Drain();
    EXPECT_EQ(terrain.checks.load(), checks + 2);
    EXPECT_EQ(terrain.results.GetCount(), 1);
}

TEST_F(LoadThreadTest, PauseHoldsTheLoaderAndReleaseStillJoinsIt) {
    g_iLoadPauseCount = 1;
    Queue(NewRequest(3, 0, 1, L"/paused", kTerrainKey, 0));
    Queue(NewRequest(3, 0, 1, L"/paused", kTerrainKey, 0));
    // The loader takes the first request off the queue, then holds it while paused.
    ASSERT_TRUE(WaitFor([&] { return g_LoadQueue.GetCount() == 1; }));
    EXPECT_EQ(terrain.checks.load(), 0);

    g_iLoadPauseCount = 0;
    ASSERT_TRUE(WaitFor([&] { return terrain.checks.load() == 2; }));

    // Paused again with work queued: the release stops, joins and empties the queue.
    g_iLoadPauseCount = 1;
    for (int i = 0; i < 3; ++i)
        Queue(NewRequest(3, 0, 1, L"/paused", kTerrainKey, 0));
    ReleaseEngine();
    EXPECT_EQ(g_hLoadThread.load(), nullptr);
    EXPECT_EQ(g_iLoadPauseCount.load(), 0);
    EXPECT_EQ(g_LoadQueue.GetCount(), 0);
    EXPECT_EQ(terrain.checks.load(), 2);
}

}  // namespace
