// Light maps (PRT textures) of the height blocks: loaded at once for centre blocks, through the
// engine loading thread for ring blocks, multiplied into the sun light on the PRT ground path,
// white where a block has none, and reloaded after a device loss.
#include <chrono>
#include <thread>

#include <unistd.h>

#include "TerrainDrawFixture.h"
#include "d3d9/D3D9Etc1.h"
#include "scene/particles/ParticleSystem.h"
#include "support/P3DWriters.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/objects/TerrainObjectTable.h"
#include "world/weather/WeatherManager.h"

namespace {

using namespace D3D_Engine;
using terraindraw::Describe;
using terraindraw::Near;
using terraindraw::Pixel;

class TerrainLightMapTest : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        g_DeviceCaps.dwTerrainCaps |= TC_TERRAIN_PRT;
        g_DeviceCaps.dwTerrainCaps &= ~static_cast<DWORD>(TC_DYNAMICLOAD_PRT);
    }

    // A light map for block (bx, by) whose light (blue) is `light`.
    void WriteLightMap(int bx, int by, uint8_t light) {
        testsupport::PvrFile pvr;
        pvr.width = pvr.height = 16;
        pvr.mipCount = 4;
        pvr.levelColors.assign(5, 0xFFFF00u | light);
        dir.write("heights/" + std::to_string(bx) + "_" + std::to_string(by) + ".pvr", testsupport::WritePvr(pvr));
    }

    static int Slot(int bx, int by) { return by * 8 + bx; }

    static bool WaitForLoadQueueEmpty() {
        for (int i = 0; i < 1000 && g_LoadQueue.GetCount() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return g_LoadQueue.GetCount() == 0;
    }

    // Runs the terrain's update until the slot holds a texture (the loading thread's hand-over).
    bool WaitForTexture(int slot) {
        for (int i = 0; i < 500; ++i) {
            terrain->Update(0.0f);
            if (terrain->GetPRTSlot(slot)->texture.load())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// Block (1, 3) has a light map of a quarter light: under a white sun and a quarter ambient its
// ground is (0.25 + 0.25) / (0.25 + 1) of what the Phong path shows; block (2, 3) has none and
// looks the same on both paths.
TEST_F(TerrainLightMapTest, LightMapDarkensItsBlockOnly) {
    const uint8_t quarter = testsupport::Etc1FlatValue(0x40);
    WriteLightMap(1, 3, 0x40);
    LoadMap(40.0f, 60.0f);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(terrain->GetPRTSlotNum(), 64);
    TerrainPRTSlot* lit = terrain->GetPRTSlot(Slot(1, 3));
    EXPECT_EQ(lit->state.load(), 2);
    EXPECT_NE(lit->texture.load(), nullptr) << "a centre block loads at once";
    TerrainPRTSlot* none = terrain->GetPRTSlot(Slot(2, 3));
    EXPECT_EQ(none->state.load(), 2);
    EXPECT_EQ(none->texture.load(), nullptr) << "no file: drawn with the white texture";
    EXPECT_EQ(lit->count.load(), 1);

    LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
    SetAmbientLight(1.0f, 1.0f, 1.0f, 0.25f, 1.0f);
    ASSERT_EQ(SetSceneLight(0, 1, 0, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1000.0f, 0.0f), 1);
    terrain->SetLightingSource(LIGHTING_PHONG);
    const std::vector<uint8_t> phong = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
    terrain->SetLightingSource(LIGHTING_PRT);
    const std::vector<uint8_t> prt = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
    const float ratio = (0.25f + quarter / 255.0f) / 1.25f;
    const Pixel a = AtGround(phong, 25.0f, 57.0f), b = AtGround(prt, 25.0f, 57.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(b[k], a[k] * ratio, 8.0) << Describe(a) << " -> " << Describe(b);
    EXPECT_EQ(AtGround(phong, 35.0f, 59.0f), AtGround(prt, 35.0f, 59.0f));
}

// A scene drawn twice in a frame (the dual camera's two views, after the first view's particles)
// shows the same ground the second time: the ground does not inherit a blended pass's states.
TEST_F(TerrainLightMapTest, GroundAfterABlendedPassLooksTheSame) {
    LoadMap(40.0f, 60.0f);
    ASSERT_FALSE(HasFatalFailure());
    // Light maps baked under a low sun, as the sample maps' are.
    ASSERT_EQ(terrain->PRTBuilder({_POINT2_INT{16, 48}, _POINT2_INT{32, 48}}, 16, 0, 4, _POINT3(1.0f, 0.3f, 0.45f), 0,
                                  0, 0, 0, 40.0f, 0, 0.0f),
              512);
    terrain->SetPosition(40.0f, 60.0f, 7.0f, 0);
    LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
    SetAmbientLight(1.0f, 1.0f, 1.0f, 0.25f, 1.0f);
    ASSERT_EQ(SetSceneLight(0, 1, 0, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1000.0f, 0.0f), 1);
    for (int source : {LIGHTING_PHONG, LIGHTING_PRT}) {
        for (bool shaders : {true, false}) {
            SCOPED_TRACE(std::string(source == LIGHTING_PRT ? "light maps, " : "Phong, ") +
                         (shaders ? "shaders" : "fixed function"));
            UseShaders(shaders);
            terrain->SetLightingSource(source);
            const std::vector<uint8_t> once = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
            const std::vector<uint8_t> again = Frame([&] {
                terrain->Render(0, SHOW_TERRAIN);
                // The particles' pass (nothing queued) leaves its blending states behind.
                RenderAllBillBoard();
                g_lpD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
                terrain->Render(0, SHOW_TERRAIN);
            });
            EXPECT_EQ(AtGround(again, 25.0f, 57.0f), AtGround(once, 25.0f, 57.0f));
            EXPECT_EQ(AtGround(again, 35.0f, 59.0f), AtGround(once, 35.0f, 59.0f));
            const Pixel lit = AtGround(once, 35.0f, 59.0f);
            EXPECT_GT(lit[0] + lit[1] + lit[2], 30) << "the ground shows at all";
        }
    }
}

// Baked light maps are written beside the height tiles and read back by the loader: block (1, 3)
// baked under a sun from below is dark (no sun term), block (2, 3) under a sun from above fully
// lit. The light maps alone (PRTRender) show ambient 0.25 and 1.25 there.
TEST_F(TerrainLightMapTest, BakedLightMapsAreLoadedAndDrawn) {
    LoadMap(40.0f, 60.0f);
    ASSERT_FALSE(HasFatalFailure());
    auto bake = [&](std::vector<_POINT2_INT> blocks, int r, float sunZ) {
        return terrain->PRTBuilder(std::move(blocks), r, 0, 4, _POINT3(0.0f, 0.0f, sunZ), 0, 0, 0, 0, 40.0f, 0, 0.0f);
    };
    // Block origins in world units: block (1, 3) starts at (16, 48), block (2, 3) at (32, 48).
    EXPECT_EQ(bake({_POINT2_INT{16, 48}}, 16, -1.0f), 256);
    EXPECT_EQ(bake({_POINT2_INT{32, 48}, _POINT2_INT{64, 96}}, 16, 1.0f), 512);
    EXPECT_TRUE(std::ifstream(dir.path() + "/heights/4_6.pvr").good());
    EXPECT_EQ(bake({_POINT2_INT{16, 48}}, 12, 1.0f), 0) << "not a power of two";
    EXPECT_EQ(bake({}, 16, 1.0f), 0);
    // The builder moved the viewer; back to the start.
    terrain->SetPosition(40.0f, 60.0f, 7.0f, 0);
    LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
    SetAmbientLight(1.0f, 1.0f, 1.0f, 0.25f, 1.0f);
    ASSERT_EQ(SetSceneLight(0, 1, 0, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1000.0f, 0.0f), 1);
    terrain->SetLightingSource(LIGHTING_PRT);
    const std::vector<uint8_t> lightOnly = Frame([&] { EXPECT_EQ(terrain->PRTRender(1), 1); });
    const Pixel dark = AtGround(lightOnly, 25.0f, 57.0f), lit = AtGround(lightOnly, 37.0f, 59.0f);
    EXPECT_TRUE(Near(dark, 64, 64, 64, 8)) << Describe(dark);
    EXPECT_TRUE(Near(lit, 255, 255, 255, 8)) << Describe(lit);
    const std::vector<uint8_t> none = Frame([&] { EXPECT_EQ(terrain->PRTRender(2), 1); });
    EXPECT_TRUE(Near(AtGround(none, 25.0f, 57.0f), 0, 0, 0, 2)) << "objects only: no ground";
    CTerrain bare;
    EXPECT_EQ(bare.PRTRender(7), 0);
}

// A light map that stands for one of the client's own files (here a second name of the account
// file) is not written: the folder is named by the terrain's table, which a script may have written.
TEST_F(TerrainLightMapTest, BakeLeavesTheClientsOwnFilesAlone) {
    LoadMap(40.0f, 60.0f);
    ASSERT_FALSE(HasFatalFailure());
    dir.write("account.cfg", "token");
    ASSERT_EQ(::link((dir.path() + "/account.cfg").c_str(), (dir.path() + "/heights/4_6.pvr").c_str()), 0);
    EXPECT_EQ(terrain->PRTBuilder({_POINT2_INT{64, 96}, _POINT2_INT{32, 48}}, 16, 0, 4, _POINT3(0.0f, 0.0f, 1.0f), 0, 0,
                                  0, 0, 40.0f, 0, 0.0f),
              256)
        << "only the ordinary block";
    EXPECT_NE(terrain->GetLastError().find("the client's own file account.cfg"), std::string::npos)
        << terrain->GetLastError();
    EXPECT_EQ(dir.read("account.cfg"), "token");
    EXPECT_TRUE(std::ifstream(dir.path() + "/heights/2_3.pvr").good());
}

// A low sun from the east: the step where the slope begins (x = 42) shades the flat ground west
// of it, the slope itself stays lit.
TEST_F(TerrainLightMapTest, TerrainCastsShadowsIntoTheLightMap) {
    LoadMap(40.0f, 60.0f);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(
        terrain->PRTBuilder({_POINT2_INT{32, 48}}, 32, 0, 4, _POINT3(1.0f, 0.0f, 0.4f), 0, 0, 0, 0, 40.0f, 0, 0.0f),
        1024);
    terrain->SetPosition(40.0f, 60.0f, 7.0f, 0);
    LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(36.0f, 62.0f, 5.0f));
    SetAmbientLight(1.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_EQ(SetSceneLight(0, 1, 0, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1000.0f, 0.0f), 1);
    const std::vector<uint8_t> pixels = Frame([&] { terrain->PRTRender(1); });
    const Pixel shaded = AtGround(pixels, 38.0f, 56.0f), slope = AtGround(pixels, 45.0f, 56.0f);
    EXPECT_LT(shaded[2], 60) << Describe(shaded);
    EXPECT_GT(slope[2], 200) << Describe(slope);
}

// The light (blue) of every texel of a baked light map's first level: r x r values, row by row.
std::vector<int> BakedLight(const std::string& path, int r) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = 52;
    if (bytes.size() < header + static_cast<size_t>(r) * r / 2)
        return {};
    std::vector<uint8_t> rgb(static_cast<size_t>(r) * r * 3);
    D3D9DecodeEtc1Image(reinterpret_cast<const uint8_t*>(bytes.data()) + header, static_cast<unsigned>(r),
                        static_cast<unsigned>(r), rgb.data());
    std::vector<int> light(static_cast<size_t>(r) * r);
    for (size_t i = 0; i < light.size(); ++i)
        light[i] = rgb[i * 3 + 2];
    return light;
}

// Placed pick objects cast shadows into the light map with flag 8: under a sun straight overhead
// the texels under a cube floating above block (1, 3) are dark, those beside it lit; a second cube
// of another kind casts none; without flag 8 neither does. The cubes (8 units
// a side, their undersides 4 units above the ground) each cover whole 4 x 4 blocks of the
// compressed light map, so that the texels read back are those baked.
TEST_F(TerrainLightMapTest, PlacedObjectsCastShadowsIntoTheLightMap) {
    ObjectModelTable models;
    models.models.push_back({0, "models\\cube.p3d", "cube", -1, 0});
    std::vector<ObjectTableObject> objects(2);
    const float ground = 5.0f;  // the flat third of the generated map
    const float centres[2][2] = {{22.0f, 54.0f}, {31.0f, 61.0f}};
    for (size_t i = 0; i < objects.size(); ++i) {
        ObjectTableObject& o = objects[i];
        o.used = true;
        // The first is a pick object (the kind the bake's pick admits), the second is not.
        o.flags = TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_RENDER | TERRAIN_OBJECT_FLAGS_BITMARK |
                  (i == 0 ? DWORD(TERRAIN_OBJECT_FLAGS_PICK) : 0u);
        o.model = 0;
        o.placement._41 = centres[i][0];
        o.placement._42 = centres[i][1];
        o.placement._43 = ground + 8.0f;
        for (int c = 0; c < 3; ++c) {
            o.boxMin[c] = -4.0f;
            o.boxMax[c] = 4.0f;
        }
        o.bitMark = i == 0 ? 0x10u : 0x20u;
    }
    const std::vector<uint8_t> fl = WriteObjectModelTable(models), ol = WriteObjectTable(objects);
    dir.write("objects/scene.fl", std::string(fl.begin(), fl.end()));
    dir.write("objects/scene.ol", std::string(ol.begin(), ol.end()));
    const std::vector<uint8_t> cube = p3dwriter::WriteFile({p3dwriter::Cube("cube", 4.0f)}, false);
    dir.write("models/cube.p3d", std::string(cube.begin(), cube.end()));
    LoadMap(40.0f, 60.0f);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(terrain->GetObjectManager()->GetObjectNum(), 2);
    ASSERT_NEAR(terrain->GetTerrainHeight(22.0f, 54.0f), ground, 0.01f);
    terrain->SetSceneRange(128, 0);

    constexpr int r = 16;  // one texel a world unit: texel (i, j) of block (1, 3) lies at (16.5 + j, 48.5 + i)
    auto bake = [&](int flags) {
        EXPECT_EQ(terrain->PRTBuilder({_POINT2_INT{16, 48}}, r, 0, flags, _POINT3(0.0f, 0.0f, 1.0f), 0, 0, 0, 0, 40.0f,
                                      0, 0.0f),
                  r * r);
        return BakedLight(dir.path() + "/heights/1_3.pvr", r);
    };
    auto at = [](const std::vector<int>& light, int i, int j) { return light[static_cast<size_t>(i * r + j)]; };
    const struct {
        int flags;
        bool shadow;
    } cases[] = {{8, true}, {12, true}, {4, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        const std::vector<int> light = bake(c.flags);
        ASSERT_EQ(light.size(), static_cast<size_t>(r * r));
        const int under = at(light, 5, 5), beside = at(light, 1, 13), unmarked = at(light, 13, 13);
        if (c.shadow)
            EXPECT_LT(under, 40) << "the texel under the cube";
        else
            EXPECT_GT(under, 215) << "the texel under the cube";
        EXPECT_GT(beside, 215) << "a texel in the open";
        EXPECT_GT(unmarked, 215) << "under the cube that is no pick object";
    }
    // With a fall-off the shadow lightens with the distance to the cube's underside (4 of 40
    // units above the ground, under a sun straight overhead: f = 0.1).
    EXPECT_EQ(
        terrain->PRTBuilder({_POINT2_INT{16, 48}}, r, 0, 8, _POINT3(0.0f, 0.0f, 1.0f), 0, 0, 0, 0, 40.0f, 0, 1.0f),
        r * r);
    const std::vector<int> faded = BakedLight(dir.path() + "/heights/1_3.pvr", r);
    ASSERT_EQ(faded.size(), static_cast<size_t>(r * r));
    EXPECT_NEAR(at(faded, 5, 5), 26, 12);
}

class TerrainLightMapAsyncTest : public TerrainLightMapTest {
protected:
    TerrainLightMapAsyncTest() { startFlags |= INIT3DFLAG_ASYNCLOADMESH; }
};

// A ring block's light map comes through the loading thread and the terrain's update; after a
// device loss every referenced block's light map is back.
TEST_F(TerrainLightMapAsyncTest, RingBlocksLoadThroughTheLoadingThreadAndSurviveDeviceLoss) {
    WriteLightMap(0, 3, 0x80);
    WriteLightMap(2, 3, 0x80);
    LoadMap(40.0f, 60.0f);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(g_hLoadThread.load(), nullptr);
    EXPECT_NE(terrain->GetPRTSlot(Slot(2, 3))->texture.load(), nullptr) << "centre block: at once";
    EXPECT_TRUE(WaitForTexture(Slot(0, 3))) << "ring block: through the loading thread";
    const int loaded = g_PerformanceMeter.m_iLoadTerrainPRTTexNum;

    terrain->OnLost();
    EXPECT_EQ(terrain->GetPRTSlot(Slot(0, 3))->texture.load(), nullptr);
    EXPECT_EQ(terrain->GetPRTSlot(Slot(2, 3))->texture.load(), nullptr);
    EXPECT_EQ(terrain->GetPRTSlot(Slot(0, 3))->count.load(), 1) << "counts survive";
    EXPECT_EQ(g_PerformanceMeter.m_iLoadTerrainPRTTexNum, loaded - 2);
    terrain->OnReset();
    EXPECT_TRUE(WaitForTexture(Slot(0, 3)));
    EXPECT_TRUE(WaitForTexture(Slot(2, 3)));
    EXPECT_EQ(g_PerformanceMeter.m_iLoadTerrainPRTTexNum, loaded);
}

// Moving the viewer by many blocks gives back the old slots: their textures leave at the block
// change when nobody took them again.
TEST_F(TerrainLightMapTest, SlotsGivenBackReleaseTheirTextures) {
    WriteLightMap(2, 3, 0x80);
    LoadMap(40.0f, 60.0f);
    ASSERT_FALSE(HasFatalFailure());
    TerrainPRTSlot* slot = terrain->GetPRTSlot(Slot(2, 3));
    ASSERT_NE(slot->texture.load(), nullptr);
    EXPECT_EQ(terrain->GetShadowBlockTex(40.0f, 60.0f, 0), Slot(2, 3));
    EXPECT_EQ(slot->count.load(), 2);
    EXPECT_EQ(terrain->PutShadowBlockTex(40.0f, 60.0f), 1);
    EXPECT_EQ(slot->count.load(), 1);
    EXPECT_EQ(terrain->GetShadowBlockTex(-1.0f, 60.0f, 0), -1);
    EXPECT_EQ(terrain->GetShadowBlockTex(400.0f, 60.0f, 0), -1);
    ASSERT_TRUE(terrain->SetPosition(120.0f, 120.0f, 20.0f, 0));
    EXPECT_EQ(slot->count.load(), 0);
    EXPECT_EQ(slot->texture.load(), nullptr);
    EXPECT_EQ(slot->state.load(), 0);
}

}  // namespace

namespace {

using namespace D3D_Engine;

// The main thread streams back and forth, updates and loses the device while the loading thread
// serves light-map requests; the terrain is released with requests still queued. Run under the
// thread sanitizer in CI.
TEST_F(TerrainLightMapAsyncTest, HandOverStress) {
    for (int by = 0; by < 8; ++by)
        for (int bx = 0; bx < 8; ++bx)
            WriteLightMap(bx, by, static_cast<uint8_t>(16 * (bx + by)));
    LoadMap(40.0f, 60.0f, 64);
    ASSERT_FALSE(HasFatalFailure());
    const float path[][2] = {{40.0f, 60.0f}, {100.0f, 100.0f}, {20.0f, 110.0f}, {110.0f, 20.0f}, {64.0f, 64.0f}};
    for (int i = 0; i < 40; ++i) {
        const auto& p = path[i % 5];
        terrain->SetPosition(p[0], p[1], 10.0f, 0);
        terrain->Update(0.01f);
        if (i % 7 == 3) {
            terrain->OnLost();
            terrain->OnReset();
        }
    }
    // Every slot in use gets its light map.
    terrain->SetPosition(64.0f, 64.0f, 10.0f, 0);
    for (int slot = 0; slot < terrain->GetPRTSlotNum(); ++slot) {
        if (terrain->GetPRTSlot(slot)->count.load() > 0) {
            EXPECT_TRUE(WaitForTexture(slot)) << "slot " << slot;
        }
    }
    // Released while the loading thread may still hold requests for it.
    terrain->SetPosition(20.0f, 20.0f, 10.0f, 0);
    EXPECT_EQ(terrain->Release(), 1);
    terrain.reset();
    // Every request still queued for it meets the released terrain before the engine's release joins
    // the loading thread.
    EXPECT_TRUE(WaitForLoadQueueEmpty());
}

}  // namespace

namespace {

using namespace D3D_Engine;

// Dynamic loading: a ring block's light map waits until the camera comes near (here, without a
// weather environment, only a block the camera stands in), and goes again when it is far.
TEST_F(TerrainLightMapAsyncTest, DynamicLoadingWaitsForTheCamera) {
    g_DeviceCaps.dwTerrainCaps |= TC_DYNAMICLOAD_PRT;
    WriteLightMap(0, 3, 0x80);
    LoadMap(40.0f, 60.0f);
    ASSERT_FALSE(HasFatalFailure());
    TerrainPRTSlot* slot = terrain->GetPRTSlot(Slot(0, 3));
    EXPECT_EQ(slot->state.load(), 1) << "deferred";
    CTerrainBlock* block = terrain->GetHeightBlockByPosition(4.0f, 28.0f);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->m_iOriginX, 0);
    LookAt(_POINT3(40.0f, 20.0f, 60.0f), _POINT3(8.0f, 56.0f, 5.0f));
    terrain->GetBlockPRTTexture(Slot(0, 3), block);
    EXPECT_EQ(slot->texture.load(), nullptr) << "far: still waiting";
    LookAt(_POINT3(8.0f, 56.0f, 7.0f), _POINT3(8.0f, 100.0f, 7.0f));
    terrain->GetBlockPRTTexture(Slot(0, 3), block);
    EXPECT_NE(slot->texture.load(), nullptr) << "near: loaded";
    EXPECT_EQ(slot->state.load(), 2);
    LookAt(_POINT3(40.0f, 20.0f, 60.0f), _POINT3(8.0f, 56.0f, 5.0f));
    terrain->Update(0.0f);
    EXPECT_EQ(slot->texture.load(), nullptr) << "far again: dropped";
    EXPECT_EQ(slot->state.load(), 1);
}

}  // namespace

namespace {

using namespace D3D_Engine;

// Dynamic loading measures the distance against the fog end of the weather's current
// environment: a block outside the camera's own block but within the fog has its light map
// loaded and kept, one beyond the fog waits.
TEST_F(TerrainLightMapAsyncTest, DynamicLoadingReachesAsFarAsTheFog) {
    g_DeviceCaps.dwTerrainCaps |= TC_DYNAMICLOAD_PRT;
    WriteLightMap(0, 3, 0x80);
    dir.write("sky.txt", "SKY\nSkyNum = 1\nName = S\nTimeNum = 1\nTime:\nSkyFile = NULL\nCloudFile = NULL\n"
                         "ReflectFile = NULL\n");
    dir.write("flare.txt", "FLARE\nFlareNum = 0\n");
    dir.write("weather.txt", "WEATHER\nWeatherNum = 1\nName = W\nEnvironment = E\nSky = S\nFlare = NULL\n");
    const struct {
        int fogEnd;
        bool loaded;
    } cases[] = {{40, false}, {400, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("fog end " + std::to_string(c.fogEnd));
        dir.write("environment.txt", "ENVIRONMENT\nEnvironmentNum = 1\nName = E\nTimeNum = 1\nTime:\nFog:\n"
                                     "Color = 0,0,0\nRange = 10," +
                                         std::to_string(c.fogEnd) + "\n");
        LoadMap(40.0f, 60.0f);
        ASSERT_FALSE(HasFatalFailure());
        CWeatherManager* weather = terrain->GetRegionManager()->GetWeatherManager();
        ASSERT_TRUE(weather);
        ASSERT_EQ(weather->SetWeather(0), 1) << weather->GetLastError();
        weather->SetTime(0.0f);
        ASSERT_EQ(weather->ApplyEnvironment(40.0f, 60.0f, 7.0f, 1.0f, 0, nullptr), 1);
        TerrainPRTSlot* slot = terrain->GetPRTSlot(Slot(0, 3));
        ASSERT_EQ(slot->state.load(), 1) << "deferred";
        CTerrainBlock* block = terrain->GetHeightBlockByPosition(4.0f, 28.0f);
        ASSERT_NE(block, nullptr);
        // About 73 units from the block's centre, outside its sphere.
        LookAt(_POINT3(40.0f, 20.0f, 60.0f), _POINT3(8.0f, 56.0f, 5.0f));
        terrain->GetBlockPRTTexture(Slot(0, 3), block);
        EXPECT_EQ(slot->texture.load() != nullptr, c.loaded);
        terrain->Update(0.0f);
        EXPECT_EQ(slot->texture.load() != nullptr, c.loaded) << "after the frame's update";
    }
}

}  // namespace
