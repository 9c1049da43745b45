// Placed objects drawn by the object passes on a running engine and read back, on the shader and
// the fixed-function paths: an opaque cube in its colour, a blended cube mixed into the
// background in the blended pass only, and a highlight pass that leaves the colours alone.
#include <fstream>
#include <iterator>

#include "engine/Camera.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/Frame.h"
#include "engine/Light.h"
#include "foundation/FileSystem.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"
#include "world/TerrainObjectManager.h"

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

class ObjectDrawRenderTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(pack.empty()) << "the shader_pack target writes it";
        dir.write("shader.shp", pack);
        SetBundleDirectory(dir.path().c_str());
        ASSERT_EQ(Start(), 0u) << report;
        m_caps = g_DeviceCaps.dwDeviceCaps;
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile(
            {p3dwriter::Cube("green", 1.0f, 0x00FF00), p3dwriter::Cube("red", 1.0f, 0xFF0000)}, false);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
    }
    void TearDown() override {
        g_DeviceCaps.dwDeviceCaps = m_caps;
        g_Viewport.lpCamera = nullptr;
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }
    int Add(CTerrainObjectManager& m, const char* mesh, float x) {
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
    // One frame looking at (x, 100, 1) from the south: the collecting pass, then the given passes.
    std::vector<uint8_t> Frame(CTerrainObjectManager& m, float x, std::initializer_list<DWORD> passes,
                               DWORD background = 0xFF000000) {
        const _POINT3 eye(x, 94.0f, 1.0f), target(x, 100.0f, 1.0f);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        SetBackgroundColor(background);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        TObjectViewInfo view;
        view.inFrustum = OBBInFrustum;
        m.SetViewInfo(view);
        for (const DWORD pass : passes)
            m.Render(pass, nullptr);
        EndDraw(true);
        return this->view->ReadPixels();
    }
    static bool Near(const Pixel& p, int r, int g, int b, int tolerance = 12) {
        return std::abs(p[0] - r) < tolerance && std::abs(p[1] - g) < tolerance && std::abs(p[2] - b) < tolerance;
    }

    testsupport::TempDir dir;
    TCamera camera;
    DWORD m_caps = 0;
};

TEST_F(ObjectDrawRenderTest, OpaqueBlendedAndHighlightedObjects) {
    for (const bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        g_DeviceCaps.dwDeviceCaps = shaders ? (m_caps | DEVICECAPS_SHADER20) : (m_caps & ~DWORD(DEVICECAPS_SHADER20));
        CTerrainObjectManager m;
        const std::wstring base(dir.path().begin(), dir.path().end());
        m.Load(1000, 250, nullptr, nullptr, base.c_str(), nullptr, base.c_str(), base.c_str(), nullptr);
        m.SetSceneRange(250, 0);
        const int green = Add(m, "green", 100.0f);
        const int red = Add(m, "red", 110.0f);
        m.SetObjectRenderState(red, 1, 128);  // blended, half opaque
        ASSERT_EQ(m.SetPosition(105.0f, 100.0f, 0, -1, 0), 1);

        ASSERT_NE(m.GetObject(green)->pInstance, nullptr);
        // The opaque cube fills the middle of the view; the corner keeps the background.
        std::vector<uint8_t> pixels = Frame(m, 100.0f, {0});
        EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 255, 0))
            << enginetest::Describe(ViewPixel(pixels, kWidth / 2, kHeight / 2));
        EXPECT_TRUE(Near(ViewPixel(pixels, 1, 1), 0, 0, 0));

        // The blended cube: absent from the collecting pass, drawn in its replay; on the fixed
        // path the blue background shows through by half. (The mesh pixel shaders of the pack
        // give an opaque cube full alpha whatever the object's opacity.)
        pixels = Frame(m, 110.0f, {0}, 0xFF0000FF);
        EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 0, 255))
            << enginetest::Describe(ViewPixel(pixels, kWidth / 2, kHeight / 2));
        pixels = Frame(m, 110.0f, {0, OBJECT_PASS_BLENDED}, 0xFF0000FF);
        const Pixel mixed = ViewPixel(pixels, kWidth / 2, kHeight / 2);
        EXPECT_TRUE(shaders ? Near(mixed, 255, 0, 0, 24) : Near(mixed, 128, 0, 128, 24)) << enginetest::Describe(mixed);

        // A highlight pass writes no colour: the frame is what the collecting pass drew.
        m.SetObjectRenderState(green, 0x80, 255);
        pixels = Frame(m, 100.0f, {0, OBJECT_PASS_HIGHLIGHT});
        EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 255, 0));
        m.SetObjectVisible(green, 0);
        pixels = Frame(m, 100.0f, {0, OBJECT_PASS_HIGHLIGHT});
        EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 0, 0));
        m.Release();
    }
}

}  // namespace
