// PRT textures of terrain objects: direct loads and releases, device loss, distance releases, and
// requests served by a loading thread of the test's own while the terrain streams (sanitizers).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "engine/Engine.h"
#include "engine/WorldServices.h"
#include "foundation/LockedQueue.h"
#include "foundation/Memory.h"
#include "foundation/Win32.h"
#include "support/FakeTerrainModels.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainMapFixture.h"

using namespace D3D_Engine;

namespace {

// Object PRT textures switched on for the test, the engine's settings restored after.
class PRTCaps {
public:
    explicit PRTCaps(DWORD extra = 0) : m_terrain(g_DeviceCaps.dwTerrainCaps), m_device(g_DeviceCaps.dwDeviceCaps) {
        g_DeviceCaps.dwTerrainCaps = TC_OBJECT_PRT | extra;
        g_DeviceCaps.dwDeviceCaps |= 0x4;
    }
    ~PRTCaps() {
        g_DeviceCaps.dwTerrainCaps = m_terrain;
        g_DeviceCaps.dwDeviceCaps = m_device;
    }

private:
    DWORD m_terrain, m_device;
};

// The map's object tables: `count` objects with PRT textures on a diagonal of the 128-unit world
// (4 x 4 blocks of 32), one per 8 units.
class ObjectPRTTest : public terraintest::TerrainMapTest {
protected:
    void WriteObjects(int count) {
        ObjectModelTable models;
        models.models.push_back({0, "house.p3d", "house", -1, 0});
        std::vector<ObjectTableObject> objects(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            ObjectTableObject& o = objects[size_t(i)];
            o.used = true;
            o.flags = TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_RENDER | TERRAIN_OBJECT_FLAGS_PRTTEX;
            o.model = 0;
            o.placement._41 = o.placement._42 = 4.0f + 8.0f * static_cast<float>(i % 16);
            o.boxMin[0] = o.boxMin[1] = -1.0f;
            o.boxMax[0] = o.boxMax[1] = o.boxMax[2] = 1.0f;
            o.prtNumber = i;
            o.prtFlag = 1;
        }
        const auto put = [this](const char* name, const std::vector<uint8_t>& b) {
            m_dir.write(std::string("objects/") + name, std::string(b.begin(), b.end()));
        };
        put("scene.fl", WriteObjectModelTable(models));
        put("scene.ol", WriteObjectTable(objects));
    }
    bool LoadMap() {
        const std::string table = File("terrain.txt");
        return m_terrain.Load(std::wstring(table.begin(), table.end()).c_str(), 0) == 1;
    }
    CTerrainObjectManager& Objects() { return *m_terrain.GetObjectManager(); }
    int Holding() {
        int n = 0;
        for (int i = 0; i < Objects().GetObjectNum(); ++i)
            n += Objects().GetObject(i)->pPRTTexture.load() ? 1 : 0;
        return n;
    }

    faketerrain::ScopedTerrainModels m_fake;
    CTerrain m_terrain;
};

TEST_F(ObjectPRTTest, DirectLoadsReleasesDeviceLossAndDistance) {
    WriteObjects(16);
    PRTCaps caps;
    ASSERT_TRUE(LoadMap()) << m_terrain.GetLastError();
    ASSERT_EQ(Objects().GetObjectNum(), 16);
    Objects().SetLoadThreadAvailable(0);
    m_fake.models.missing.insert(Objects().PRTFileName(3, L"dds"));
    const int counter = g_PerformanceMeter.m_iLoadObjectPRTTexNum;

    // Without the loading thread every texture loads at once, near or far.
    m_terrain.SetSceneRange(32, 0);
    testing::internal::CaptureStdout();
    m_terrain.SetPosition(20.0f, 20.0f, 0.0f, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("PRT Texture file "), std::string::npos);
    EXPECT_NE(printed.find("3.dds not found!"), std::string::npos) << printed;
    const TTerrainObject* missing = Objects().GetObject(3);
    EXPECT_EQ(missing->iPRTState.load(), 2);
    EXPECT_EQ(missing->pPRTTexture.load(), nullptr);
    const int holding = Holding();
    EXPECT_GT(holding, 4);
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum - counter, holding);
    EXPECT_EQ(faketerrain::Texture::Live().load(), holding);

    // Device loss drops every texture and keeps the states; the reset brings them back.
    m_terrain.GetObjectManager()->OnLost();
    EXPECT_EQ(Holding(), 0);
    EXPECT_EQ(faketerrain::Texture::Live().load(), 0);
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum, counter);
    m_terrain.GetObjectManager()->OnReset();
    EXPECT_EQ(Holding(), holding);
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum - counter, holding);

    // Beyond 1.2 times the PRT distance (the fog distance, 10 units here) a texture goes and the
    // object waits in state 1.
    {
        PRTCaps dynamic(TC_DYNAMICLOAD_PRT);
        TObjectViewInfo view;
        view.bCamera = true;
        view.vCameraPos = _POINT3(0, 0, 0);
        D3DXMatrixIdentity(&view.View);  // the camera looks down -z from the origin
        view.fFogFar = 10.0f;
        Objects().SetViewInfo(view);
        const TTerrainObject* o = Objects().GetObject(2);
        ASSERT_NE(o->pPRTTexture.load(), nullptr);
        D3DXMATRIX high = o->World;
        high._43 = -20.0f;  // its nearest point 19 units in front of the camera
        Objects().SetObjectTransform(2, &high);
        Objects().Update(0.1f);
        EXPECT_EQ(o->dwFrameBits & (TOVF_PRTLOAD | TOVF_OVERPRTRELEASE), TOVF_PRTLOAD | TOVF_OVERPRTRELEASE);
        EXPECT_EQ(o->iPRTState.load(), 1);
        EXPECT_EQ(o->pPRTTexture.load(), nullptr);
    }

    // Leaving the blocks releases everything: states 0, the counter back where it was.
    m_terrain.Release();
    EXPECT_EQ(faketerrain::Texture::Live().load(), 0);
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum, counter);
}

// Scripts may write any int on the engine's meter: the count of loaded textures at an end of the range stays
// there as textures load and go, instead of overflowing.
TEST_F(ObjectPRTTest, TheMetersLoadedCountStaysWithinAnIntWhateverAScriptWroteThere) {
    WriteObjects(16);
    PRTCaps caps;
    ASSERT_TRUE(LoadMap()) << m_terrain.GetLastError();
    Objects().SetLoadThreadAvailable(0);
    const int32_t kept = g_PerformanceMeter.m_iLoadObjectPRTTexNum;
    g_PerformanceMeter.m_iLoadObjectPRTTexNum = INT32_MAX;
    m_terrain.SetSceneRange(32, 0);
    m_terrain.SetPosition(20.0f, 20.0f, 0.0f, 0);
    ASSERT_GT(Holding(), 0);
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum, INT32_MAX);
    g_PerformanceMeter.m_iLoadObjectPRTTexNum = INT32_MIN;
    Objects().OnLost();
    EXPECT_EQ(Holding(), 0);
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum, INT32_MIN);
    g_PerformanceMeter.m_iLoadObjectPRTTexNum = kept;
}

TEST_F(ObjectPRTTest, FarObjectsWaitForTheDrawingWithDynamicLoading) {
    WriteObjects(4);
    PRTCaps caps(TC_DYNAMICLOAD_PRT);
    ASSERT_TRUE(LoadMap());
    Objects().SetLoadThreadAvailable(1);
    m_terrain.SetSceneRange(32, 0);
    m_terrain.SetPosition(20.0f, 20.0f, 0.0f, 0);  // near radius 0: every block is far
    EXPECT_EQ(Objects().GetObject(0)->iPRTState.load(), 1);
    EXPECT_EQ(Holding(), 0);
    EXPECT_EQ(g_LoadQueue.GetCount(), 0);
    m_terrain.Release();
}

// A loading thread of the test's own serves the requests the way the engine's does: it looks the
// terrain up under the registry lock, asks whether the request is still wanted and hands a texture
// back through the terrain's result queue. The main thread streams the viewer back and forth, so
// requests go stale and textures arrive for released objects; in the end every texture is given
// back and the counter matches the objects holding one.
TEST_F(ObjectPRTTest, RequestsAndArrivalsWithALoadingThread) {
    WriteObjects(16);
    PRTCaps caps;
    ASSERT_TRUE(LoadMap());
    Objects().SetLoadThreadAvailable(1);
    const int counter = g_PerformanceMeter.m_iLoadObjectPRTTexNum;
    std::atomic<bool> stop{false};
    std::atomic<int> served{0}, refused{0};
    std::thread loader([&] {
        while (!stop.load()) {
            auto* request = static_cast<TLoadRequest*>(g_LoadQueue.Pop(nullptr, nullptr, nullptr, 1, 0));
            if (!request) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            bool handed = false;
            EnterCriticalSection(&g_PRTRequestCriticalSection);
            const auto found = g_PRTRequestMap.find(request->dwFlags);
            auto* owner = found != g_PRTRequestMap.end() ? static_cast<CTerrain*>(found->second) : nullptr;
            if (owner && request->dwKind == 2 && TerrainRequests().CheckPRTTextureRequest(owner, request, 1) == 1) {
                auto* texture = new faketerrain::Texture();
                request->dwParam = reinterpret_cast<uintptr_t>(texture);
                handed = TerrainRequests().GetPRTResultQueue(owner)->Push(request, 0, 0, 1) == 1;
                if (!handed)
                    texture->Release();
            }
            LeaveCriticalSection(&g_PRTRequestCriticalSection);
            ++(handed ? served : refused);
            if (!handed)
                MemFree(request);
        }
    });
    m_terrain.SetSceneRange(32, 0);
    for (int round = 0; round < 40; ++round) {
        const float at = round % 2 ? 110.0f : 10.0f;
        m_terrain.SetPosition(at, at, 0.0f, 0);
        for (int frame = 0; frame < 5; ++frame) {
            m_terrain.Update(0.016f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Let the last requests arrive.
    const auto wantingNum = [this] {
        int n = 0;
        for (int i = 0; i < Objects().GetObjectNum(); ++i) {
            const TTerrainObject* o = Objects().GetObject(i);
            n += o->iRefCount.load() > 0 && !o->pPRTTexture.load() ? 1 : 0;
        }
        return n;
    };
    for (int wait = 0; wait < 5000 && wantingNum() > 0; ++wait) {
        m_terrain.Update(0.016f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int wanting = 0;
    for (int i = 0; i < Objects().GetObjectNum(); ++i) {
        const TTerrainObject* o = Objects().GetObject(i);
        if (o->iRefCount.load() > 0) {
            EXPECT_EQ(o->iPRTState.load(), 2) << i;
            wanting += o->pPRTTexture.load() ? 0 : 1;
        } else {
            EXPECT_EQ(o->iPRTState.load(), 0) << i;
            EXPECT_EQ(o->pPRTTexture.load(), nullptr) << i;
        }
    }
    EXPECT_EQ(wanting, 0);
    EXPECT_GT(served.load(), 0);
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum - counter, Holding());
    EXPECT_EQ(faketerrain::Texture::Live().load(), Holding());

    // A texture arriving for an object without references is released and not counted.
    TLoadRequest* late = static_cast<TLoadRequest*>(MemAlloc(sizeof(TLoadRequest)));
    std::memset(late, 0, sizeof(TLoadRequest));
    late->dwKind = 2;
    late->iIndex = 0;  // at (4, 4): dropped while the viewer stands at (110, 110)
    late->iID = 0;
    late->dwFlags = m_terrain.GetTerrainGUID();
    late->dwParam = reinterpret_cast<uintptr_t>(new faketerrain::Texture());
    const int before = g_PerformanceMeter.m_iLoadObjectPRTTexNum;
    const int live = faketerrain::Texture::Live().load();
    ASSERT_EQ(Objects().GetObject(0)->iRefCount.load(), 0);
    m_terrain.GetRequestQueue()->Push(late, 0, 0, 1);
    m_terrain.Update(0.016f);
    EXPECT_EQ(faketerrain::Texture::Live().load(), live - 1);
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum, before);

    stop = true;
    loader.join();
    while (auto* request = static_cast<TLoadRequest*>(g_LoadQueue.Pop(nullptr, nullptr, nullptr, 1, 0)))
        MemFree(request);
    m_terrain.Release();
    EXPECT_EQ(faketerrain::Texture::Live().load(), 0);
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum, counter);
}

}  // namespace
