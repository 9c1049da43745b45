// The placed objects' lean passes on a running engine, read back: a decal projected onto the
// left half of a cube on the shader and the fixed-function paths (and never onto a blended one),
// and the PRT pass drawing the objects in view black over what was there; and an object's own PRT
// texture shading it on a terrain whose lighting is loaded.
#include <fstream>
#include <iterator>

#include "engine/EngineCoreTestSupport.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"
#include "support/FakeTerrainModels.h"
#include "support/ImageWriters.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/terrain/TerrainLightingFile.h"

namespace {

using namespace D3D_Engine;

// Starts an engine on a temporary bundle, places small cubes with a terrain object manager, draws
// single frames and checks the pixels read back. SetUp writes the shader pack before the engine
// starts and the model pack before the manager is loaded. A test then adds objects, calls
// SetPosition so that they get their instances, and hands Frame a callback that runs the pass
// under test right after the collecting pass. Screen turns a world point into a pixel with the
// camera the latest Frame built, so it is used only after a frame. The lighting test draws a
// generated map through the terrain's own manager instead, and the last test checks plain matrix
// arithmetic without the fixture.
class ObjectPassRenderTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the rest would run on an engine that did not come up.
        if (HasFatalFailure())
            return;
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        // The extra parentheses round the first iterator keep this from being parsed as a function
        // declaration.
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(pack.empty()) << "the shader_pack target writes it";
        dir.write("shader.shp", pack);
        SetBundleDirectory(dir.path().c_str());
        ASSERT_EQ(Start(), 0u) << report;
        // The tests build both the shader and the fixed-function settings from this saved value,
        // and TearDown puts it back, so no change of the flag carries over into another test.
        m_caps = g_DeviceCaps.dwDeviceCaps;
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile(
            {p3dwriter::Cube("green", 1.0f, 0x00FF00), p3dwriter::Cube("grey", 1.0f, 0x808080)}, false);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
        const std::wstring base(dir.path().begin(), dir.path().end());
        m.Load(1000, 250, nullptr, nullptr, base.c_str(), nullptr, base.c_str(), base.c_str(), nullptr);
        m.SetSceneRange(250, 0);
    }
    void TearDown() override {
        // The manager is a member, so its destructor runs only after the base TearDown. Releasing
        // it here gives up its objects first. A test may already have released it, so this can be
        // a second call.
        m.Release();
        g_DeviceCaps.dwDeviceCaps = m_caps;
        // The global viewport points at the fixture's camera, which is destroyed with the fixture;
        // clearing the pointer keeps it from dangling.
        g_Viewport.lpCamera = nullptr;
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }
    // Places a cube from the shared pack with its centre at (x, 100, 1) and returns the index that
    // GetObject and SetObjectRenderState take. The box is given in the object's own space and the
    // matrix holds the translation in its fourth row, so Add("green", 100) covers x 99 to 101, y
    // 99 to 101 and heights 0 to 2.
    int Add(const char* mesh, float x) {
        TObjectAABB box;
        box.vMin = _POINT3(-1, -1, -1);
        box.vMax = _POINT3(1, 1, 1);
        D3DXMATRIX at;
        D3DXMatrixIdentity(&at);
        at._41 = x;
        at._42 = 100.0f;
        at._43 = 1.0f;
        const std::wstring path = std::wstring(dir.path().begin(), dir.path().end()) + L"/models/m.p3d";
        return m.AddObject(path.c_str(), mesh, &box, &at, -1, 3, -1);
    }
    // Looks at (x, 100, 1) from the south: the pixel a world point shows at.
    std::pair<int, int> Screen(float x, float y, float z) const {
        D3DXMATRIX vp;
        // Vectors are rows here, so the camera matrix comes first and the projection second;
        // D3DXVec3TransformCoord also divides by w, which leaves s in the range -1 to 1 for points
        // in view.
        D3DXMatrixMultiply(&vp, &camera.MatrixCamera, &camera.MatrixProjection);
        D3DXVECTOR3 p(x, y, z), s;
        D3DXVec3TransformCoord(&s, &p, &vp);
        // Maps -1..1 to pixels, with y turned over because rows count downwards: s.x = 0 gives
        // kWidth / 2, and s.y = 1 gives row 0.
        return {static_cast<int>((s.x + 1) * 0.5f * kWidth), static_cast<int>((1 - s.y) * 0.5f * kHeight)};
    }
    // One frame: the objects drawn by the collecting pass, then `after`.
    template <class After>
    std::vector<uint8_t> Frame(float x, DWORD background, After after) {
        // The eye is 6 units south of the object's centre, so a cube from Add shows its front
        // face, y = 99, from 5 units away.
        const _POINT3 eye(x, 94.0f, 1.0f), target(x, 100.0f, 1.0f);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        SetBackgroundColor(background);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        TObjectViewInfo info;
        info.inFrustum = OBBInFrustum;
        m.SetViewInfo(info);
        m.Render(0, nullptr);
        // The callback runs between BeginDraw and EndDraw and after the collecting pass, so
        // whatever it draws lands on top of the objects and is in the pixels read below.
        after();
        EndDraw(true);
        return view->ReadPixels();
    }
    // Each channel must differ by less than the tolerance: with 16, a red of 240 passes for 255
    // and 239 does not. Alpha is not compared.
    static bool Near(const enginetest::Pixel& p, int r, int g, int b, int tolerance = 16) {
        return std::abs(p[0] - r) < tolerance && std::abs(p[1] - g) < tolerance && std::abs(p[2] - b) < tolerance;
    }
    enginetest::Pixel At(const std::vector<uint8_t>& pixels, std::pair<int, int> xy) const {
        return ViewPixel(pixels, xy.first, xy.second);
    }

    testsupport::TempDir dir;
    TCamera camera;
    CTerrainObjectManager m;
    DWORD m_caps = 0;
};

TEST_F(ObjectPassRenderTest, DecalsLandOnTheObjectsInTheirRectangleOnBothPaths) {
    // One solid colour makes the result independent of how the decal's texture coordinates fall on
    // the cube. The test owns the texture and releases it at the end.
    Texture* red = CreateTexture(4, 4, 1.0f, 0.0f, 0.0f, 1.0f, 0);
    ASSERT_NE(red, nullptr);
    const int green = Add("green", 100.0f);
    const int blended = Add("green", 110.0f);
    m.SetObjectRenderState(blended, 1, 128);
    // The position lies midway between the two cubes, 5 units from each and well within the scene
    // range of 250, so one call serves both.
    ASSERT_EQ(m.SetPosition(105.0f, 100.0f, 0, -1, 0), 1);
    ASSERT_NE(m.GetObject(green)->pInstance, nullptr);
    // The left half of the cube (x 99..100) under the decal; the cube's front face is y = 99.
    const float rect[4] = {98.0f, 97.0f, 100.0f, 103.0f};
    for (const bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        g_DeviceCaps.dwDeviceCaps = shaders ? (m_caps | DEVICECAPS_SHADER20) : (m_caps & ~DWORD(DEVICECAPS_SHADER20));
        // Starts at a value that neither outcome returns, so a callback that never ran cannot pass
        // for a result.
        int result = -1;
        std::vector<uint8_t> pixels = Frame(
            100.0f, 0xFF000000, [&] { result = m.RenderDecal(rect, red, 0.0f, 0xFFFFFFFF, 0, 0.0f, 0, nullptr, 0); });
        EXPECT_EQ(result, 1);
        // Both points are on the front face, half a unit either side of x = 100, where the
        // rectangle ends: the first must take the decal and the second must keep the cube's green.
        const enginetest::Pixel left = At(pixels, Screen(99.5f, 99.0f, 1.0f)),
                                right = At(pixels, Screen(100.5f, 99.0f, 1.0f));
        EXPECT_TRUE(Near(left, 255, 0, 0)) << enginetest::Describe(left);
        EXPECT_TRUE(Near(right, 0, 255, 0)) << enginetest::Describe(right);

        // Half opaque (blend mode 1, colour alpha 0x80): red over green by half.
        pixels = Frame(100.0f, 0xFF000000, [&] { m.RenderDecal(rect, red, 0.0f, 0x80FFFFFF, 0, 0.0f, 1, nullptr, 0); });
        // Alpha 0x80 is 128 / 255, about 0.502, so red comes to 128 and the green beneath keeps
        // about 127.
        const enginetest::Pixel half = At(pixels, Screen(99.5f, 99.0f, 1.0f));
        EXPECT_TRUE(Near(half, 128, 128, 0, 24)) << enginetest::Describe(half);

        // A height band far above the cube leaves it alone.
        const float band[2] = {50.0f, 60.0f};
        // The cube covers heights 0 to 2, well below the band of 50 to 60. The other arguments
        // match the first decal, which did turn this point red, so only the band can account for
        // the green.
        pixels = Frame(100.0f, 0xFF000000, [&] { m.RenderDecal(rect, red, 0.0f, 0xFFFFFFFF, 0, 0.0f, 0, band, 0.0f); });
        EXPECT_TRUE(Near(At(pixels, Screen(99.5f, 99.0f, 1.0f)), 0, 255, 0));

        // The blended cube gets no decal: its half-transparent green over blue stays free of red.
        const float over[4] = {108.0f, 97.0f, 112.0f, 103.0f};
        // The blended pass comes first so that the cube is already on the screen when the decal is
        // asked for. The rectangle covers the whole cube, x 109 to 111, and neither green nor blue
        // adds red, so a decal landing here would show in the red channel.
        pixels = Frame(110.0f, 0xFF0000FF, [&] {
            m.Render(OBJECT_PASS_BLENDED, nullptr);
            m.RenderDecal(over, red, 0.0f, 0xFFFFFFFF, 0, 0.0f, 0, nullptr, 0);
        });
        const enginetest::Pixel mixed = At(pixels, Screen(110.0f, 99.0f, 1.0f));
        EXPECT_LT(mixed[0], 40) << enginetest::Describe(mixed);
    }
    // Nothing to draw: no texture, an empty rectangle, or one outside the loaded blocks.
    const float empty[4] = {100.0f, 100.0f, 100.0f, 101.0f};
    const float away[4] = {5000.0f, 5000.0f, 5010.0f, 5010.0f};
    // These calls are made outside a frame, and each must report 0. Only one thing is wrong in
    // each: the texture is null, the rectangle has no width (100 to 100), or it lies thousands of
    // units away.
    EXPECT_EQ(m.RenderDecal(rect, nullptr, 0.0f, 0xFFFFFFFF, 0, 0.0f, 0, nullptr, 0), 0);
    EXPECT_EQ(m.RenderDecal(empty, red, 0.0f, 0xFFFFFFFF, 0, 0.0f, 0, nullptr, 0), 0);
    EXPECT_EQ(m.RenderDecal(away, red, 0.0f, 0xFFFFFFFF, 0, 0.0f, 0, nullptr, 0), 0);
    ReleaseTexture(red);
}

TEST_F(ObjectPassRenderTest, ThePRTPassDrawsTheObjectsInViewBlack) {
    g_DeviceCaps.dwDeviceCaps = m_caps | DEVICECAPS_SHADER20;
    const int grey = Add("grey", 100.0f);
    ASSERT_EQ(m.SetPosition(100.0f, 100.0f, 0, -1, 0), 1);
    ASSERT_NE(m.GetObject(grey)->pInstance, nullptr);
    // The frame without the pass shows that the cube is drawn grey, so black in the next frame can
    // only come from PRTRender. The white background also keeps a missing cube from being taken
    // for a black one.
    std::vector<uint8_t> pixels = Frame(100.0f, 0xFFFFFFFF, [] {});
    const enginetest::Pixel lit = At(pixels, Screen(100.0f, 99.0f, 1.0f));
    EXPECT_GT(lit[0], 60) << enginetest::Describe(lit);
    int result = -1;
    pixels = Frame(100.0f, 0xFFFFFFFF, [&] { result = m.PRTRender(); });
    EXPECT_EQ(result, 1);
    const enginetest::Pixel dark = At(pixels, Screen(100.0f, 99.0f, 1.0f));
    EXPECT_TRUE(Near(dark, 0, 0, 0)) << enginetest::Describe(dark);
    // The corner keeps the background, so the pass blackens the objects and not the whole view.
    EXPECT_TRUE(Near(ViewPixel(pixels, 1, 1), 255, 255, 255));
    // The batches are emptied by the pass: a second one draws the same.
    EXPECT_EQ(m.GetModelRenderFront(), 0);
    EXPECT_EQ(m.GetBatch(m.GetObject(grey)->iModel, 0)->iListed, 0);
    // A manager that was never loaded has nothing to draw and must report 0.
    CTerrainObjectManager none;
    EXPECT_EQ(none.PRTRender(), 0);
}

// A grey cube with a PRT texture of level 64 on a generated map with a lighting grid: with object
// PRT on, the PRT shader variant scales its colour by 2 x 64 / 255; without, it shows its colour.
TEST_F(ObjectPassRenderTest, APRTTextureShadesItsObjectWhileTheTerrainLightingIsLoaded) {
    g_DeviceCaps.dwDeviceCaps = m_caps | DEVICECAPS_SHADER20;
    // Kept locally because the fixture restores only dwDeviceCaps; the terrain flags are put back
    // after the loop.
    const DWORD terrainCaps = g_DeviceCaps.dwTerrainCaps;
    std::string error;
    ASSERT_TRUE(GenerateTerrainMap(dir.path() + "/map", TerrainMapSpec(), error)) << error;
    ObjectModelTable models;
    // The path is relative to the map's folder, where the same mesh is written below as
    // map/models/m.p3d. The object refers to this entry by its number, 0.
    models.models.push_back({0, "models\\m.p3d", "grey", 0, 0});
    std::vector<ObjectTableObject> objects(1);
    ObjectTableObject& o = objects[0];
    o.used = true;
    o.flags = TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_RENDER | TERRAIN_OBJECT_FLAGS_PRTTEX;
    o.model = 0;
    o.placement._41 = 40.0f;
    o.placement._42 = 100.0f;
    o.placement._43 = 1.0f;
    o.boxMin[0] = o.boxMin[1] = o.boxMin[2] = -1.0f;
    o.boxMax[0] = o.boxMax[1] = o.boxMax[2] = 1.0f;
    o.prtNumber = 0;
    o.prtFlag = 1;
    testsupport::PngFile png;
    png.width = png.height = 4;
    for (int i = 0; i < 16; ++i)
        png.data.insert(png.data.end(), {64, 64, 64});
    // The file holds PNG data under a .dds name, so loading it depends on the contents being
    // recognised and not the extension. Its number is the object's prtNumber.
    dir.write("map/objects/0.dds", testsupport::WritePng(png));
    const std::vector<uint8_t> table = WriteObjectModelTable(models), list = WriteObjectTable(objects);
    dir.write("map/objects/scene.fl", std::string(table.begin(), table.end()));
    dir.write("map/objects/scene.ol", std::string(list.begin(), list.end()));
    const std::vector<uint8_t> mesh = p3dwriter::WriteFile({p3dwriter::Cube("grey", 1.0f, 0x808080)}, false);
    dir.write("map/models/m.p3d", std::string(mesh.begin(), mesh.end()));
    TerrainLightingGrid grid;
    grid.size = 8;
    // 8 x 8 cells, to match the size of 8.
    grid.cells.resize(64);
    const std::vector<uint8_t> lighting = WriteTerrainLighting(grid);
    dir.write("map/lighting.lt", std::string(lighting.begin(), lighting.end()));
    std::string text = dir.read("map/terrain.txt");
    const std::string null = "TerrainLightingFile = null";
    // Without this check a missing entry would give npos, and replace would throw instead of
    // failing with the text shown.
    ASSERT_NE(text.find(null), std::string::npos) << text;
    text.replace(text.find(null), null.size(), "TerrainLightingFile = lighting.lt");
    dir.write("map/terrain.txt", text);

    enginetest::Pixel shown[2];
    for (const bool prt : {false, true}) {
        SCOPED_TRACE(prt ? "object PRT" : "no object PRT");
        // Set before the map is loaded and the position given, because the flag also decides
        // whether the object has a PRT texture at all, as checked below.
        g_DeviceCaps.dwTerrainCaps = prt ? (terrainCaps | TC_OBJECT_PRT) : (terrainCaps & ~DWORD(TC_OBJECT_PRT));
        CTerrain terrain;
        const std::string path = dir.path() + "/map/terrain.txt";
        ASSERT_EQ(terrain.Load(std::wstring(path.begin(), path.end()).c_str(), 0), 1) << terrain.GetLastError();
        ASSERT_GT(terrain.GetLightingSize(), 0);
        CTerrainObjectManager& objectsOfMap = *terrain.GetObjectManager();
        terrain.SetSceneRange(32, 0);
        terrain.SetPosition(40.0f, 100.0f, 0.0f, -1);
        ASSERT_NE(objectsOfMap.GetObject(0)->pInstance, nullptr);
        EXPECT_EQ(objectsOfMap.GetObject(0)->pPRTTexture.load() != nullptr, prt);
        // Frame draws the fixture's manager, so the same steps are written out here for the
        // manager that belongs to the terrain.
        const _POINT3 eye(40.0f, 94.0f, 1.0f), target(40.0f, 100.0f, 1.0f);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        SetBackgroundColor(0xFF000000);
        ASSERT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        TObjectViewInfo info;
        info.inFrustum = OBBInFrustum;
        objectsOfMap.SetViewInfo(info);
        objectsOfMap.Render(0, nullptr);
        EndDraw(true);
        shown[prt ? 1 : 0] = ViewPixel(view->ReadPixels(), kWidth / 2, kHeight / 2);
        terrain.Release();
    }
    g_DeviceCaps.dwTerrainCaps = terrainCaps;
    EXPECT_GT(shown[0][0], 100) << enginetest::Describe(shown[0]);
    // Compared with the measured colour and not a fixed one, so the ambient light's own effect
    // cancels out: a plain 128 should become about 64. The lower bound of 100 above keeps the
    // halved value at least 50 away, well outside the tolerance of 16.
    EXPECT_NEAR(shown[1][0], shown[0][0] * 128 / 255, 16)
        << enginetest::Describe(shown[0]) << " " << enginetest::Describe(shown[1]);
}

// With markers on, an emitter (drawn by a stand-in that draws nothing) shows its marker lines
// round the middle of the view; without, the view stays empty.
TEST_F(ObjectPassRenderTest, EmittersShowTheirMarkersWhileMarkersAreOn) {
    m.Release();
    faketerrain::ScopedTerrainModels fake;
    const std::wstring base(dir.path().begin(), dir.path().end());
    m.Load(1000, 250, nullptr, nullptr, base.c_str(), nullptr, base.c_str(), base.c_str(), nullptr);
    m.SetSceneRange(250, 0);
    TObjectAABB box;
    box.vMin = _POINT3(-1, -1, -1);
    box.vMax = _POINT3(1, 1, 1);
    D3DXMATRIX at;
    D3DXMatrixIdentity(&at);
    at._41 = 100.0f;
    at._42 = 100.0f;
    at._43 = 1.0f;
    ASSERT_GE(m.AddObject(L"spark.ptl", "spark", &box, &at, -1, 3, -1), 0);
    ASSERT_EQ(m.SetPosition(100.0f, 100.0f, 0, -1, 0), 1);
    for (const bool markers : {false, true}) {
        SCOPED_TRACE(markers ? "markers" : "no markers");
        m.SetObjectMarker(markers);
        const std::vector<uint8_t> pixels = Frame(100.0f, 0xFF000000, [] {});
        int lit = 0;
        // The camera aims at the emitter, so its markers should cross this 9 x 9 window at the
        // centre. A pixel counts when red or green passes 100, which the black background cannot
        // reach.
        for (int y = kHeight / 2 - 4; y <= kHeight / 2 + 4; ++y)
            for (int x = kWidth / 2 - 4; x <= kWidth / 2 + 4; ++x) {
                const enginetest::Pixel p = ViewPixel(pixels, x, y);
                lit += (p[0] > 100 || p[1] > 100) ? 1 : 0;
            }
        if (markers)
            EXPECT_GE(lit, 3);
        else
            EXPECT_EQ(lit, 0);
    }
    EXPECT_FALSE(fake.models.draws.empty());
    m.Release();
}

// Texture-coordinate animation: turned about the middle, then moved by the fractional distances.
TEST(UVAnimationMatrixTest, TurnsAboutTheMiddleAndMovesByTheFractions) {
    const float still[3] = {0, 0, 0};
    // With no speed in any component, the 10 seconds that pass must leave the coordinates as they
    // were.
    D3DXMATRIX m = UVAnimationMatrix(still, 10.0f);
    EXPECT_FLOAT_EQ(m._31, 0.0f);
    EXPECT_FLOAT_EQ(m._11, 1.0f);
    // Coordinates are rows (u, v, 1): u' = u m11 + v m21 + m31.
    const auto apply = [](const D3DXMATRIX& t, float u, float v) {
        return std::make_pair(u * t._11 + v * t._21 + t._31, u * t._12 + v * t._22 + t._32);
    };
    const float move[3] = {0.25f, 0.5f, 0.0f};
    m = UVAnimationMatrix(move, 3.0f);  // travelled 0.75 and 1.5: fractions 0.75 and 0.5
    auto p = apply(m, 0.1f, 0.2f);
    // 0.1 + 0.75 = 0.85 and 0.2 + 0.5 = 0.7; the whole turn in the travelled 1.5 is dropped.
    EXPECT_NEAR(p.first, 0.85f, 1e-5f);
    EXPECT_NEAR(p.second, 0.7f, 1e-5f);
    const float turn[3] = {0.0f, 0.0f, 90.0f};
    m = UVAnimationMatrix(turn, 5.0f);  // 450 degrees: a quarter turn
    p = apply(m, 0.5f, 0.5f);
    // The middle of the texture stays in place, which holds only if the turn is about (0.5, 0.5)
    // and not the origin.
    EXPECT_NEAR(p.first, 0.5f, 1e-5f);
    EXPECT_NEAR(p.second, 0.5f, 1e-5f);
    p = apply(m, 1.0f, 0.5f);
    // The offset from the middle, (0.5, 0), turns into (0, 0.5), so the point lands on (0.5, 1).
    // This fixes the direction of the turn: from u towards v.
    EXPECT_NEAR(p.first, 0.5f, 1e-5f);
    EXPECT_NEAR(p.second, 1.0f, 1e-5f);
}

}  // namespace
