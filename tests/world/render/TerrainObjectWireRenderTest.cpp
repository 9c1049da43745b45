// Placed objects drawn by the terrain's own frame with the ground, on the shader and the
// fixed-function paths, read back: a cube standing on the generated map shows in its colour where
// the ground showed before, only when the object flag is in the show flags; and a pick through the
// cube's screen point finds the cube before the ground.
#include "TerrainDrawFixture.h"

#include "engine/EngineCoreTestSupport.h"
#include "engine/draw/RenderState.h"
#include "engine/draw/Renderable.h"
#include "scene/shape/Shape.h"
#include "support/P3DWriters.h"
#include "world/objects/TerrainObjectManager.h"

namespace {

using namespace D3D_Engine;
using terraindraw::Describe;
using terraindraw::Near;
using terraindraw::Pixel;

class TerrainObjectWireRenderTest : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile({p3dwriter::Cube("cube", 2.0f, 0xFF00FF)}, false);
        dir.write("models/cube.p3d", std::string(bytes.begin(), bytes.end()));
        LoadMap(40.0f, 60.0f);
        if (HasFatalFailure())
            return;
        LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
        PlainLight();
        // The cube stands on the flat ground (height 5) at (30, 62).
        ground = terrain->GetTerrainHeight(30.0f, 62.0f);
        TObjectAABB box;
        box.vMin = _POINT3(-2, -2, -2);
        box.vMax = _POINT3(2, 2, 2);
        D3DXMATRIX at;
        D3DXMatrixIdentity(&at);
        at._41 = 30.0f;
        at._42 = 62.0f;
        at._43 = ground + 2.0f;
        const std::wstring path = std::wstring(dir.path().begin(), dir.path().end()) + L"/models/cube.p3d";
        cube = terrain->GetObjectManager()->AddObject(path.c_str(), "cube", &box, &at, -1,
                                                      TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_RENDER, -1);
        ASSERT_GE(cube, 0);
        terrain->SetSceneRange(128, 0);
        ASSERT_TRUE(terrain->SetPosition(40.0f, 60.0f, ground + 2.0f, -1, nullptr, true));
    }

    float ground = 0.0f;
    int cube = -1;
};

TEST_F(TerrainObjectWireRenderTest, ObjectsAreDrawnWithTheGround) {
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        UseShaders(shaders);
        TerrainRenderInfo bare, with;
        const std::vector<uint8_t> groundOnly = Frame([&] { bare = terrain->Render(0, SHOW_TERRAIN); });
        const std::vector<uint8_t> both = Frame([&] { with = terrain->Render(0, SHOW_TERRAIN | SHOW_OBJECT); });
        EXPECT_EQ(bare.iObjects[0], 0);
        EXPECT_GE(with.iObjects[0], 1) << "the cube listed by the collecting pass";
        EXPECT_GE(with.iObjects[3], 1) << "its model drew";
        EXPECT_GT(with.iBlocks, 4);
        // The cube's top face where the ground showed; the ground beside it unchanged.
        const Pixel top = At(both, 30.0f, 62.0f, ground + 4.0f);
        EXPECT_TRUE(Near(top, 255, 0, 255, 40)) << Describe(top);
        EXPECT_FALSE(Near(At(groundOnly, 30.0f, 62.0f, ground + 4.0f), 255, 0, 255, 60));
        const Pixel beside = AtGround(both, 22.0f, 58.0f);
        const Pixel before = AtGround(groundOnly, 22.0f, 58.0f);
        EXPECT_TRUE(Near(beside, before[0], before[1], before[2], 4)) << Describe(beside) << " " << Describe(before);
    }
}

// A blended cube waits for the frame's last pass: Render leaves the ground there as it was, and
// Render_PostProcess draws the cube over it.
TEST_F(TerrainObjectWireRenderTest, BlendedObjectsWaitForThePostProcess) {
    terrain->GetObjectManager()->SetObjectRenderState(cube, 1, 128);
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        UseShaders(shaders);
        const std::vector<uint8_t> groundOnly = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
        const std::vector<uint8_t> opaquePasses = Frame([&] { terrain->Render(0, SHOW_TERRAIN | SHOW_OBJECT); });
        const std::vector<uint8_t> whole = Frame([&] {
            terrain->Render(0, SHOW_TERRAIN | SHOW_OBJECT);
            EXPECT_EQ(terrain->Render_PostProcess(0, SHOW_TERRAIN | SHOW_OBJECT), 1);
        });
        const Pixel before = At(groundOnly, 30.0f, 62.0f, ground + 4.0f);
        const Pixel opaque = At(opaquePasses, 30.0f, 62.0f, ground + 4.0f);
        const Pixel after = At(whole, 30.0f, 62.0f, ground + 4.0f);
        EXPECT_TRUE(Near(opaque, before[0], before[1], before[2], 4)) << Describe(opaque) << " " << Describe(before);
        EXPECT_FALSE(Near(after, before[0], before[1], before[2], 30)) << Describe(after);
        EXPECT_GT(after[0], before[0] + 30) << "magenta over the ground: " << Describe(after);
    }
}

// What the water asks for: the reflection draws the objects marked for reflections (mode 2) and
// the ground (mode 1); the water mask writes the stencil where the objects marked for it stand,
// and no colour.
TEST_F(TerrainObjectWireRenderTest, WaterReflectionAndMask) {
    UseShaders(true);
    CTerrainObjectManager& objects = *terrain->GetObjectManager();
    const auto centre = [&](const std::vector<uint8_t>& pixels) { return At(pixels, 30.0f, 62.0f, ground + 4.0f); };
    objects.SetObjectRenderState(cube, 0, 255);
    EXPECT_TRUE(Near(centre(Frame([&] { terrain->RenderWaterReflection(2); })), 0, 0, 0, 4)) << "not marked";
    objects.SetObjectRenderState(cube, OBJECT_PASS_NEAR, 255);
    const Pixel reflected = centre(Frame([&] { terrain->RenderWaterReflection(2); }));
    EXPECT_TRUE(Near(reflected, 255, 0, 255, 60)) << Describe(reflected);
    const std::vector<uint8_t> groundOnly = Frame([&] { terrain->RenderWaterReflection(1); });
    EXPECT_FALSE(Near(centre(groundOnly), 255, 0, 255, 60));
    EXPECT_FALSE(Near(AtGround(groundOnly, 22.0f, 58.0f), 0, 0, 0, 4)) << "the ground drawn";

    // The mask: a white screen quad drawn where the stencil holds 1.
    const auto masked = [&] {
        return Frame([&] {
            terrain->Render(0, SHOW_TERRAIN | SHOW_OBJECT);
            IDirect3DDevice9* d = g_lpD3DDevice;
            d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
            terrain->RenderWaterMask();
            enginetest::UsePixelProjection(d, kSize, kSize);
            struct V {
                float x, y, z, rhw;
                DWORD colour;
            };
            const float w = static_cast<float>(kSize);
            const V quad[4] = {
                {0, 0, 0, 1, 0xFFFFFFFF}, {w, 0, 0, 1, 0xFFFFFFFF}, {0, w, 0, 1, 0xFFFFFFFF}, {w, w, 0, 1, 0xFFFFFFFF}};
            d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
            d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
            d->SetRenderState(D3DRS_STENCILREF, 1);
            d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
            d->SetRenderState(D3DRS_ZENABLE, FALSE);
            d->SetRenderState(D3DRS_LIGHTING, FALSE);
            d->SetTexture(0, nullptr);
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            D3D_Engine::SetVertexShader(nullptr);
            D3D_Engine::SetPixelShader(nullptr);
            D3D_Engine::SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
            d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
            d->SetRenderState(D3DRS_ZENABLE, TRUE);
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            SetViewportConstant();
        });
    };
    std::vector<uint8_t> pixels = masked();
    EXPECT_TRUE(Near(centre(pixels), 255, 0, 255, 60)) << "not marked for the mask: " << Describe(centre(pixels));
    objects.SetObjectRenderState(cube, 0x80, 255);
    pixels = masked();
    EXPECT_TRUE(Near(centre(pixels), 255, 255, 255, 8)) << Describe(centre(pixels));
    const Pixel beside = AtGround(pixels, 22.0f, 58.0f);
    EXPECT_FALSE(Near(beside, 255, 255, 255, 8)) << Describe(beside);
}

TEST_F(TerrainObjectWireRenderTest, ScreenPicksFindTheCubeBeforeTheGround) {
    const _POINT3 top(30.0f, 62.0f, ground + 4.0f);
    _POINT2_INT px{0, 0};
    g_Viewport.lpCamera = &camera;
    ASSERT_TRUE(WorldToScreen(&top, &px));
    TerrainPickResult r;
    ASSERT_TRUE(terrain->Pick(static_cast<float>(px.x), static_cast<float>(px.y), 129, &r, nullptr, 0));
    EXPECT_EQ(r.object, cube);
    EXPECT_NEAR(r.point.z, ground + 4.0f, 0.3f) << "on the cube's top face";
    EXPECT_NEAR(r.terrainPoint.z, ground, 0.05f) << "the ground hit behind it";
    // The ground alone: the terrain point under the same pixel.
    ASSERT_TRUE(
        terrain->Pick(static_cast<float>(px.x), static_cast<float>(px.y), TERRAIN_PICK_TERRAIN, &r, nullptr, 0));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.object, -1);
}

// The draw records of the ground blocks under a box: one per block the box overlaps, with the
// block's buffers and its placement; none for a box outside the view range.
TEST_F(TerrainObjectWireRenderTest, RenderDataOfTheBlocksUnderABox) {
    UseShaders(false);
    Frame([&] { terrain->Render(0, SHOW_TERRAIN); });  // the blocks' buffers exist after a draw
    const float side = static_cast<float>(terrain->GetHeightBlockSize());
    // Inside one block, then across the corner of four.
    const float x = 2.0f * side + 1.0f, y = 3.0f * side + 1.0f;
    std::vector<TRenderData> list;
    ASSERT_TRUE(terrain->GetRenderData(ShapeAABB(_POINT3(x + 2, y + 2, 100), _POINT3(x, y, -100)), &list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].TM._41, 2.0f * side);
    EXPECT_EQ(list[0].TM._42, 3.0f * side);
    EXPECT_NE(list[0].PTData.GetStream(0), nullptr);
    EXPECT_NE(list[0].PTData.GetIB(), nullptr);
    EXPECT_GT(list[0].PTData.GetPrimitiveCount(), 0u);
    list.clear();
    ASSERT_TRUE(terrain->GetRenderData(ShapeAABB(_POINT3(x + 1, y + 1, 100), _POINT3(x - 3, y - 3, -100)), &list));
    EXPECT_EQ(list.size(), 4u);
    list.clear();
    EXPECT_FALSE(terrain->GetRenderData(ShapeAABB(_POINT3(-10, -10, 1), _POINT3(-20, -20, 0)), &list));
    EXPECT_TRUE(list.empty());
}

}  // namespace
