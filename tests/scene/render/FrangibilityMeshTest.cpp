// The breakable screen drawn headless and read back: the captured frame shown on the pieces, the
// pieces flying apart frame by frame until they have left the view, and the bookkeeping of the
// pieces (groups, centres, breaking radius, spin rates).
#include "d3d9/D3D9Device.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "scene/SceneContent.h"
#include "scene/mesh/FrangibilityMesh2D.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"

#include <cmath>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

// A mesh in the unit square: the left half (two faces) in group 0, the right half (two faces) in
// group 2; no face uses group 1.
p3dwriter::Mesh Halves() {
    p3dwriter::Mesh m;
    m.name = "glass";
    m.material = {p3dwriter::SubMaterial()};
    const float points[6][2] = {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto& p : points) {
        p3dwriter::Vertex v;
        v.pos[0] = p[0], v.pos[1] = p[1];
        v.normals.push_back({0, 0, 1});
        m.vertices.push_back(v);
    }
    const int faces[4][4] = {{0, 1, 2, 0}, {0, 2, 3, 0}, {1, 4, 5, 2}, {1, 5, 2, 2}};
    for (const auto& f : faces) {
        p3dwriter::Face face;
        face.v[0] = f[0], face.v[1] = f[1], face.v[2] = f[2];
        face.group = f[3];
        m.faces.push_back(face);
    }
    return m;
}

// Ten thin faces in ten groups of their own: a strip of triangles along x.
p3dwriter::Mesh Strip() {
    p3dwriter::Mesh m;
    m.name = "strip";
    m.material = {p3dwriter::SubMaterial()};
    for (int i = 0; i < 10; ++i) {
        for (const auto& p : {std::array<float, 2>{i * 0.1f, 0}, {i * 0.1f + 0.1f, 0}, {i * 0.1f, 1}}) {
            p3dwriter::Vertex v;
            v.pos[0] = p[0], v.pos[1] = p[1];
            v.normals.push_back({0, 0, 1});
            m.vertices.push_back(v);
        }
        p3dwriter::Face face;
        face.v[0] = 3 * i, face.v[1] = 3 * i + 1, face.v[2] = 3 * i + 2;
        face.group = i;
        m.faces.push_back(face);
    }
    return m;
}

class FrangibilityMeshTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile({Halves(), Strip()}, false);
        dir.write("models/slide.p3d", std::string(bytes.begin(), bytes.end()));
        SetBundleDirectory(dir.path().c_str());
        ASSERT_EQ(Start(), 0u) << report;
        const _POINT3 eye(0, -10, 0), target(0, 0, 0);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        g_Viewport.lpCamera = &camera;
    }

    void TearDown() override {
        g_Viewport.lpCamera = nullptr;
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }

    // A frame whose left half is red and right half blue.
    void DrawHalves() {
        const D3DRECT left = {0, 0, kWidth / 2, kHeight};
        const D3DRECT right = {kWidth / 2, 0, kWidth, kHeight};
        g_lpD3DDevice->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
        g_lpD3DDevice->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    }

    // One frame on a green background with the pieces drawn over it.
    std::vector<uint8_t> RenderFrame(FrangibilityMesh2D& mesh) {
        SetBackgroundColor(0xFF00FF00);
        EXPECT_TRUE(BeginDraw(true));
        EXPECT_EQ(mesh.Render(0), 1);
        EndDraw(true);
        return view->ReadPixels();
    }

    int Create(FrangibilityMesh2D& mesh, const char* name, bool groupById, DWORD front = 0xFFFFFFFF) {
        return mesh.Create(path.c_str(), name, &camera, 10.0f, 0.01f, nullptr, front, front, groupById);
    }

    static bool Near(const Pixel& p, int r, int g, int b) {
        return std::abs(p[0] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - b) < 12;
    }

    testsupport::TempDir dir;
    std::wstring path = L"models/slide.p3d";
    TCamera camera;
};

TEST_F(FrangibilityMeshTest, CapturedFrameBreaksAndFliesOutOfView) {
    FrangibilityMesh2D mesh;
    SetBackgroundColor(0xFF000000);
    ASSERT_TRUE(BeginDraw(true));
    DrawHalves();
    ASSERT_EQ(Create(mesh, "glass", true), 1);
    EndDraw(true);
    ASSERT_NE(mesh.GetCaptureTexture(), nullptr);
    EXPECT_EQ(mesh.GetFragmentCount(), 3);

    // Frame 1: the whole pieces show the capture where it was; the empty group is dropped.
    std::vector<uint8_t> pixels = RenderFrame(mesh);
    EXPECT_EQ(mesh.GetFragmentCount(), 2);
    for (int y : {4, kHeight / 2, kHeight - 5}) {
        const Pixel left = ViewPixel(pixels, 8, y), right = ViewPixel(pixels, kWidth - 9, y);
        EXPECT_TRUE(Near(left, 255, 0, 0)) << y << " " << enginetest::Describe(left);
        EXPECT_TRUE(Near(right, 0, 0, 255)) << y << " " << enginetest::Describe(right);
    }

    // Frame 2: broken from the centre, the halves move apart and the background shows between.
    ASSERT_EQ(mesh.Break(_POINT3(0, 0, 10.0f), 100.0f, 4.0f, 0.0f, 0.0f), 1);
    ASSERT_EQ(mesh.Update(0.5f), 1);
    pixels = RenderFrame(mesh);
    EXPECT_EQ(mesh.GetFragmentCount(), 2);
    const Pixel middle = ViewPixel(pixels, kWidth / 2, kHeight / 2);
    EXPECT_TRUE(Near(middle, 0, 255, 0)) << enginetest::Describe(middle);
    EXPECT_TRUE(Near(ViewPixel(pixels, 2, kHeight / 2), 255, 0, 0));
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth - 3, kHeight / 2), 0, 0, 255));

    // Frame 3: far out of the view, both pieces are removed and nothing is drawn.
    ASSERT_EQ(mesh.Update(10.0f), 1);
    pixels = RenderFrame(mesh);
    EXPECT_EQ(mesh.GetFragmentCount(), 0);
    for (int x : {2, kWidth / 2, kWidth - 3})
        EXPECT_TRUE(Near(ViewPixel(pixels, x, kHeight / 2), 0, 255, 0)) << x;

    // With no pieces left, the next update frees the capture; a later draw draws nothing.
    ASSERT_EQ(mesh.Update(0.1f), 1);
    EXPECT_EQ(mesh.GetCaptureTexture(), nullptr);
    pixels = RenderFrame(mesh);
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 255, 0));
}

TEST_F(FrangibilityMeshTest, FrontColourTintsThePieces) {
    FrangibilityMesh2D mesh;
    ASSERT_TRUE(BeginDraw(true));
    DrawHalves();
    ASSERT_EQ(Create(mesh, "glass", false, 0xFF808080), 1);
    EndDraw(true);
    const std::vector<uint8_t> pixels = RenderFrame(mesh);
    EXPECT_TRUE(Near(ViewPixel(pixels, 8, kHeight / 2), 128, 0, 0));
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth - 9, kHeight / 2), 0, 0, 128));
}

TEST_F(FrangibilityMeshTest, PiecesFollowFacesOrGroups) {
    FrangibilityMesh2D mesh;
    ASSERT_EQ(Create(mesh, "strip", false), 1);
    ASSERT_EQ(mesh.GetFragmentCount(), 10);
    for (const auto& fragment : mesh.GetFragments())
        EXPECT_EQ(fragment.subFragments.size(), 1u);
    ASSERT_EQ(Create(mesh, "glass", false), 1);
    EXPECT_EQ(mesh.GetFragmentCount(), 4);
    ASSERT_EQ(Create(mesh, "glass", true), 1);
    ASSERT_EQ(mesh.GetFragmentCount(), 3);
    EXPECT_EQ(mesh.GetFragments()[0].subFragments.size(), 2u);
    EXPECT_TRUE(mesh.GetFragments()[1].subFragments.empty());

    // The centre is the mean of the corners; the first strip face is (0,0)-(0.1,0)-(0,1).
    ASSERT_EQ(Create(mesh, "strip", true), 1);
    const auto& first = mesh.GetFragments()[0];
    const auto& c = first.subFragments[0].corner;
    EXPECT_FLOAT_EQ(first.centre.x, (c[0].x + c[1].x + c[2].x) / 3.0f);
    EXPECT_FLOAT_EQ(first.centre.y, (c[0].y + c[1].y + c[2].y) / 3.0f);
    EXPECT_FLOAT_EQ(first.centre.z, -10.0f);
    EXPECT_FLOAT_EQ(c[1].u, 0.1f);
    EXPECT_FLOAT_EQ(c[2].v, 1.0f);
}

TEST_F(FrangibilityMeshTest, BreakingIsStrictlyInsideTheRadiusAndSpinsInRadians) {
    FrangibilityMesh2D mesh;
    ASSERT_EQ(Create(mesh, "glass", true), 1);
    const auto& left = mesh.GetFragments()[0];
    const _POINT3 point(left.centre.x + 1.0f, left.centre.y, -left.centre.z);
    // Exactly one unit away: not broken; a hair further out still not, inside it is.
    ASSERT_EQ(mesh.Break(point, 1.0f, 2.0f, 180.0f, 180.0f), 1);
    EXPECT_EQ(mesh.GetFragments()[0].broken, 0);
    ASSERT_EQ(mesh.Break(point, 1.001f, 2.0f, 180.0f, 180.0f), 1);
    const auto& broken = mesh.GetFragments()[0];
    EXPECT_EQ(broken.broken, 1);
    EXPECT_FLOAT_EQ(broken.spinRate, 3.1415927f);
    EXPECT_FLOAT_EQ(broken.velocity.x, -2.0f);
    EXPECT_FLOAT_EQ(broken.velocity.y, 0.0f);
    ASSERT_EQ(mesh.Update(0.5f), 1);
    EXPECT_FLOAT_EQ(mesh.GetFragments()[0].offset.x, -1.0f);
    EXPECT_FLOAT_EQ(mesh.GetFragments()[0].spinAngle, 3.1415927f / 2.0f);
}

TEST_F(FrangibilityMeshTest, MissingMeshLeavesNothingBehind) {
    FrangibilityMesh2D mesh;
    ASSERT_EQ(Create(mesh, "glass", true), 1);
    ASSERT_NE(mesh.GetCaptureTexture(), nullptr);
    EXPECT_EQ(Create(mesh, "nothing", true), 0);
    EXPECT_EQ(mesh.GetFragmentCount(), 0);
    EXPECT_EQ(mesh.GetCaptureTexture(), nullptr);
    EXPECT_EQ(mesh.Create(L"models/absent.p3d", "glass", &camera, 10.0f, 0.01f, nullptr, 0, 0, false), 0);

    // The seam answers 0 for a null mesh and reaches the object otherwise.
    EXPECT_EQ(CreateFrangibilityMesh2D(nullptr, path.c_str(), "glass", &camera, 10, 0, nullptr, 0, 0, true), 0);
    EXPECT_EQ(GetFrangibilityMesh2DFragmentCount(nullptr), 0);
    FrangibilityMesh2D* made = NewFrangibilityMesh2D();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CreateFrangibilityMesh2D(made, path.c_str(), "glass", &camera, 10, 0, nullptr, 0, 0, false), 1);
    EXPECT_EQ(GetFrangibilityMesh2DFragmentCount(made), 4);
    ReleaseFrangibilityMesh2D(made);
    EXPECT_EQ(GetFrangibilityMesh2DFragmentCount(made), 0);
    DeleteFrangibilityMesh2D(made);
}

}  // namespace
