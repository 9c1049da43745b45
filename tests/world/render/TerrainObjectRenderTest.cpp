// Terrain objects on a running engine with the scene content's own model services: a P3D mesh
// streamed in gives its real triangles to the collision grid and its pool references back when it
// streams out; PRT textures load from disk, directly and through the engine loading thread, and
// are drawn to check what was loaded.
#include <chrono>
#include <thread>

#include "d3d9/D3D9Texture.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/EngineResourcePool.h"
#include "foundation/FileSystem.h"
#include "support/ImageWriters.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"
#include "support/TextureDraw.h"
#include "support/WideText.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"

namespace {

using namespace D3D_Engine;

using testsupport::Wide;

// A 4 x 4 PNG of one colour (the texture loader goes by the bytes, not the name).
std::string SolidPng(uint8_t r, uint8_t g, uint8_t b) {
    testsupport::PngFile png;
    png.width = png.height = 4;
    for (int i = 0; i < 16; ++i)
        png.data.insert(png.data.end(), {r, g, b});
    return testsupport::WritePng(png);
}

class TerrainObjectRenderTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Start(INIT3DFLAG_AUTOVSPS | INIT3DFLAG_ASYNCLOADMESH), 0u) << report;
        SetBundleDirectory(dir.path().c_str());
        SetDocumentsDirectory(dir.path().c_str());
        m_caps[0] = g_DeviceCaps.dwTerrainCaps;
        m_caps[1] = g_DeviceCaps.dwDeviceCaps;
    }
    void TearDown() override {
        g_DeviceCaps.dwTerrainCaps = m_caps[0];
        g_DeviceCaps.dwDeviceCaps = m_caps[1];
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
        EngineCoreTest::TearDown();
    }
    // The object tables of the map in `folder`: one model and `count` objects with PRT textures on
    // the diagonal, 8 units apart.
    void WriteObjects(const std::string& folder, int count) {
        ObjectModelTable models;
        models.models.push_back({0, "models\\m.p3d", "cube", -1, 0});
        std::vector<ObjectTableObject> objects(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            ObjectTableObject& o = objects[size_t(i)];
            o.used = true;
            o.flags = TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_RENDER | TERRAIN_OBJECT_FLAGS_PRTTEX;
            o.model = 0;
            o.placement._41 = o.placement._42 = 4.0f + 8.0f * static_cast<float>(i);
            o.boxMin[0] = o.boxMin[1] = o.boxMin[2] = -1.0f;
            o.boxMax[0] = o.boxMax[1] = o.boxMax[2] = 1.0f;
            o.prtNumber = i;
            o.prtFlag = 1;
            dir.write(folder + "/objects/" + std::to_string(i) + ".dds",
                      SolidPng(static_cast<uint8_t>(40 * i), 200, static_cast<uint8_t>(255 - 40 * i)));
        }
        const auto put = [&](const char* name, const std::vector<uint8_t>& b) {
            dir.write(folder + "/objects/" + name, std::string(b.begin(), b.end()));
        };
        put("scene.fl", WriteObjectModelTable(models));
        put("scene.ol", WriteObjectTable(objects));
        const std::vector<uint8_t> mesh = p3dwriter::WriteFile({p3dwriter::Cube("cube", 2.0f)}, false);
        dir.write(folder + "/models/m.p3d", std::string(mesh.begin(), mesh.end()));
    }
    // The colour the texture shows when drawn.
    enginetest::Pixel Drawn(IDirect3DTexture9* texture) {
        const auto pixels =
            testsupport::DrawTexture(static_cast<IDirect3DTextureDefault9*>(texture)->GetGLTexture(), 4);
        return {pixels[0], pixels[1], pixels[2], pixels[3]};
    }

    testsupport::TempDir dir;
    DWORD m_caps[2] = {};
};

TEST_F(TerrainObjectRenderTest, AMeshGivesItsTrianglesAndItsPoolReferencesBack) {
    const std::vector<uint8_t> mesh = p3dwriter::WriteFile({p3dwriter::Cube("cube", 2.0f)}, false);
    dir.write("models/m.p3d", std::string(mesh.begin(), mesh.end()));
    const std::wstring base = Wide(dir.path());
    CTerrainObjectManager m;
    m.Load(1000, 250, nullptr, nullptr, base.c_str(), nullptr, base.c_str(), base.c_str(), nullptr);
    m.SetSceneRange(250, 10);
    TObjectAABB box;
    box.vMin = _POINT3(-2, -2, -2);
    box.vMax = _POINT3(2, 2, 2);
    D3DXMATRIX at;
    D3DXMatrixIdentity(&at);
    at._41 = at._42 = 100.0f;
    at._43 = 5.0f;
    const int cube = m.AddObject(Wide(dir.path() + "/models/m.p3d").c_str(), "cube", &box, &at, -1,
                                 3 | TERRAIN_OBJECT_FLAGS_COLLISION, -1);
    EXPECT_EQ(m.GetModel(0)->pResource, nullptr);
    ASSERT_EQ(m.SetPosition(100.0f, 100.0f, 0, -1, 0), 1);
    const TTerrainObject* o = m.GetObject(cube);
    ASSERT_NE(o->pInstance, nullptr);
    EXPECT_EQ(o->iTriNum, 12);
    EXPECT_GE(o->iMeshDataIndex, 0);
    // Cells of 10 units: the cube covers x and y 98..102, so cells 9 and 10 of both axes.
    EXPECT_EQ(o->iTriX0, 9);
    EXPECT_EQ(o->iTriX1, 10);
    const TTerrainTriCell* cell = m.GetTriCell(9, 9);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->bCollisionSet, 1);
    EXPECT_FLOAT_EQ(cell->fCollisionMin, 3.0f);
    EXPECT_FLOAT_EQ(cell->fCollisionMax, 7.0f);
    const int meshData = o->iMeshDataIndex;
    ASSERT_NE(GetMeshDataByIndex(static_cast<UINT>(meshData), FALSE), nullptr);

    // Streamed out: the mesh goes back to the pool, the cells empty.
    m.SetPosition(900.0f, 900.0f, 0, -1, 0);
    EXPECT_EQ(o->pInstance, nullptr);
    EXPECT_EQ(m.GetModel(0)->pResource, nullptr);
    EXPECT_TRUE(m.GetTriCell(9, 9)->Entries.empty());
    // And in again: made anew.
    m.SetPosition(100.0f, 100.0f, 0, -1, 0);
    EXPECT_NE(m.GetObject(cube)->pInstance, nullptr);
    EXPECT_EQ(m.GetObject(cube)->iTriNum, 12);
    m.Release();
}

TEST_F(TerrainObjectRenderTest, PRTTexturesLoadAtOnceAndThroughTheLoadingThread) {
    // Object PRT textures on, far ones asked for at once rather than when drawn.
    g_DeviceCaps.dwTerrainCaps = (g_DeviceCaps.dwTerrainCaps | TC_OBJECT_PRT) & ~DWORD(TC_DYNAMICLOAD_PRT);
    g_DeviceCaps.dwDeviceCaps |= 0x4;
    ASSERT_NE(g_hLoadThread.load(), nullptr);
    std::string error;
    ASSERT_TRUE(GenerateTerrainMap(dir.path() + "/map", TerrainMapSpec(), error)) << error;
    WriteObjects("map", 4);
    const int counter = g_PerformanceMeter.m_iLoadObjectPRTTexNum;

    CTerrain terrain;
    ASSERT_EQ(terrain.Load(Wide(dir.path() + "/map/terrain.txt").c_str(), 0), 1) << terrain.GetLastError();
    CTerrainObjectManager& m = *terrain.GetObjectManager();
    ASSERT_EQ(m.GetObjectNum(), 4);
    terrain.SetSceneRange(32, 0);
    // Near radius -1: every block near, every texture loaded at once.
    terrain.SetPosition(10.0f, 10.0f, 0.0f, -1);
    IDirect3DTexture9* first = m.GetObject(0)->pPRTTexture.load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Drawn(first), (enginetest::Pixel{0, 200, 255, 255}));
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum - counter, 4);

    // Near radius 0 after a forced reload: every block far, every texture asked of the loading
    // thread and taken when the terrain updates.
    terrain.SetPosition(10.0f, 10.0f, 0.0f, 0, nullptr, true);
    EXPECT_EQ(m.GetObject(1)->pPRTTexture.load(), nullptr);
    EXPECT_EQ(m.GetObject(1)->iPRTState.load(), 2);
    int holding = 0;
    for (int wait = 0; wait < 4000 && holding < 4; ++wait) {
        terrain.Update(0.016f);
        holding = 0;
        for (int i = 0; i < 4; ++i)
            holding += m.GetObject(i)->pPRTTexture.load() ? 1 : 0;
        if (holding < 4)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(holding, 4);
    EXPECT_EQ(Drawn(m.GetObject(2)->pPRTTexture.load()), (enginetest::Pixel{80, 200, 175, 255}));
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum - counter, 4);
    terrain.Release();
    EXPECT_EQ(g_PerformanceMeter.m_iLoadObjectPRTTexNum, counter);
}

}  // namespace
