// Effect packages drawn headless and read back: a package moving a cube across the view and fading
// it, and a camera shake moving the picture while the package draws.
#include "engine/EngineCoreTestSupport.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "scene/anim/BoneGroup.h"
#include "scene/effectpackage/EffectPackage.h"
#include "scene/mesh/MeshRender.h"
#include "support/BonWriters.h"
#include "support/EffectPackageWriters.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <tuple>
#include <utility>

namespace {

using namespace D3D_Engine;
using namespace effectwrite;
using enginetest::Pixel;

// Writes a package, plays it and reads back what it draws. A test calls Start, Load, Play and
// Update in that order, and Frame then draws the package in its current state. The shader pack,
// the models and the package file share one temporary directory, which serves both as the bundle
// and as the file root.
class EffectPackageRender : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        // A fatal assertion in the base SetUp ends that function alone, so this one has to stop by
        // itself.
        if (HasFatalFailure())
            return;
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(pack.empty()) << "the shader_pack target writes it";
        dir.write("shader.shp", pack);
        // The colour 0x40C0FF is red 64, green 192, blue 255, the values the pixel checks below
        // compare with.
        const std::vector<uint8_t> cube = p3dwriter::WriteFile({p3dwriter::Cube("cube", 1.0f, 0x40C0FF)}, false);
        dir.write("cube.p3d", std::string(cube.begin(), cube.end()));
        SetBundleDirectory(dir.path().c_str());
        const std::wstring root(dir.path().begin(), dir.path().end());
        SetFileRootDirectoryW(root.c_str());
        std::srand(1);
    }

    // Runs after a failed test too, so package may still be null. The package is freed and the
    // viewport lets go of the camera, a member of this fixture, before the base class tears down.
    void TearDown() override {
        FreeEffectPackage(package);
        g_Viewport.lpCamera = nullptr;
        EngineCoreTest::TearDown();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }

    void Load(const Package& p) {
        dir.write("fx.epk", File(p));
        package = CreateEffectPackage(L"fx.epk");
        ASSERT_NE(package, nullptr);
    }

    // Draws the package alone on black. The camera is rebuilt each time, 10 units from the origin,
    // so no frame starts from a camera moved by the one before. BeginRender and EndRender enclose
    // the package's Render, and the pixels are read after EndDraw.
    std::vector<uint8_t> Frame() {
        const _POINT3 eye(0, -10, 0), target(0, 0, 0);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        SetViewport(&camera);
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        Begin3D();
        package->BeginRender(0, 1.0f);
        package->Render(RENDER_FIXPIPELINE, 1.0f);
        package->EndRender(0, 1.0f);
        End3D();
        EndDraw(true);
        return view->ReadPixels();
    }

    // Screen column of world x on the camera above (half-width 10 tan 30 degrees at the cube).
    static int Column(float x) { return kWidth / 2 + static_cast<int>(x / 5.7735f * (kWidth / 2)); }

    // A channel may be off by 15 but not by 16, which leaves room for rounding in blending.
    static bool Near(const Pixel& p, int r, int g, int b) {
        return std::abs(p[0] - r) < 16 && std::abs(p[1] - g) < 16 && std::abs(p[2] - b) < 16;
    }

    testsupport::TempDir dir;
    CEffectPackage* package = nullptr;
    TCamera camera;
};

TEST_F(EffectPackageRender, MovesAndFadesAMesh) {
    ASSERT_EQ(Start(), 0u) << report;
    Package p;
    p.resources = {{0, 1, kMesh, "cube.p3d", "cube"}};
    // The first move puts the cube at x = -2 at once, as it starts and ends at 0 s. The second has
    // a duration and brings it to x = 2 at 1 s, while the alpha goes to 0.5 over the same second.
    p.events = {Move(1, 1, 0.0f, 0.0f, 0x20000, -2, 0, 0), Move(2, 1, 0.0f, 1.0f, 0x20000 | kDuration, 2, 0, 0),
                Ev(3, kAlpha, 1, 0.0f, 1.0f, kDuration, {0.5f})};
    Load(p);
    ASSERT_NE(package->GetResource(1)->pMesh, nullptr);
    package->Play(0, 0.0f);
    package->Update(0.0f, 0);
    std::vector<uint8_t> pixels = Frame();
    // In the 64 pixel wide view Column(-2) is 32 - 11 = 21 and Column(2) is 43. Checking both
    // shows that the cube is at one place and not at the other.
    Pixel left = ViewPixel(pixels, Column(-2.0f), kHeight / 2);
    Pixel right = ViewPixel(pixels, Column(2.0f), kHeight / 2);
    EXPECT_TRUE(Near(left, 64, 192, 255)) << enginetest::Describe(left);
    EXPECT_TRUE(Near(right, 0, 0, 0)) << enginetest::Describe(right);

    package->Update(1.0f, 0);
    pixels = Frame();
    left = ViewPixel(pixels, Column(-2.0f), kHeight / 2);
    right = ViewPixel(pixels, Column(2.0f), kHeight / 2);
    EXPECT_TRUE(Near(left, 0, 0, 0)) << enginetest::Describe(left);
    EXPECT_TRUE(Near(right, 32, 96, 128)) << enginetest::Describe(right);  // half over black
}

TEST_F(EffectPackageRender, CameraShakeMovesThePictureWhileThePackageDraws) {
    ASSERT_EQ(Start(), 0u) << report;
    Package p;
    p.resources = {{0, 1, kMesh, "cube.p3d", "cube"}, {0, 2, kCameraShake}};
    // A held shake (parameter 0 > 0) of exactly 3 units along x; off again at 1.0 s.
    p.events = {Ev(1, kShake, 2, 0.5f, 0.5f, 0, {1.0f, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                Ev(2, kShake, 2, 1.0f, 1.0f, 0, {0.0f})};
    Load(p);
    package->Play(0, 0.0f);
    // Update takes steps, not times, so the frames are drawn at 0.25, 0.75 and 1.25 s: before the
    // shake, while it is held and after it is switched off.
    const struct {
        float step;
        float cubeAt;  // where the cube shows
    } frames[] = {{0.25f, 0.0f}, {0.5f, 3.0f}, {0.5f, 0.0f}};
    for (const auto& f : frames) {
        package->Update(f.step, 0);
        const std::vector<uint8_t> pixels = Frame();
        SCOPED_TRACE(package->GetTime());
        const Pixel at = ViewPixel(pixels, Column(f.cubeAt), kHeight / 2);
        // Where the cube must not show: column 48 (x = 3) while it stands in column 32, and the
        // other way round.
        const Pixel other = ViewPixel(pixels, Column(f.cubeAt == 0.0f ? 3.0f : 0.0f), kHeight / 2);
        EXPECT_TRUE(Near(at, 64, 192, 255)) << enginetest::Describe(at);
        EXPECT_TRUE(Near(other, 0, 0, 0)) << enginetest::Describe(other);
    }
    // The camera is back where it was after every frame.
    EXPECT_NEAR(camera.Body.x, 0.0f, 1e-5f);
}

// Checks the state of the binding without drawing. The parameter of a bind event is the id of the
// skeleton resource, here 2; -1 takes the mesh off it again.
TEST_F(EffectPackageRender, BindsAMeshSkinToASkeletonAndBack) {
    ASSERT_EQ(Start(), 0u) << report;
    const std::vector<uint8_t> tube = p3dwriter::WriteFile({p3dwriter::SkinnedTube("tube")}, false);
    dir.write("tube.p3d", std::string(tube.begin(), tube.end()));
    bonwrite::Group g;
    g.name = "arm";
    g.flags = 0x80000000u;
    g.frameCount = 4;
    bonwrite::Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = "root";
    for (int k = 0; k < 4; ++k) {
        bonwrite::PushTranslation(root.frames, 0, 0, 0);
        bonwrite::PushTranslation(tip.frames, static_cast<float>(k), 1, 0);
    }
    // The order gives the bone indices: root is 0 and tip is 1, the index expected of the second
    // skin bone below.
    g.bones = {root, tip};
    dir.write("arm.bon", bonwrite::File({g}));
    Package p;
    p.resources = {{0, 1, kMesh, "tube.p3d", "tube"}, {0, 2, kSkeleton, "arm.bon", "arm"}};
    p.events = {Ev(1, kBind, 1, 0.0f, 0.0f, 0, {2.0f}), Ev(2, kBind, 1, 1.0f, 1.0f, 0, {-1.0f})};
    Load(p);
    CMesh* mesh = package->GetResource(1)->pMesh;
    TBoneGroupHandle* skeleton = package->GetResource(2)->pSkeleton;
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(skeleton, nullptr);
    package->Play(0, 0.0f);
    package->Update(0.5f, 0);
    EXPECT_EQ(mesh->m_pSkinGroup, GetBoneGroupByHandle(skeleton));
    EXPECT_EQ(mesh->m_iSkinInstance, skeleton->iInstance);
    EXPECT_EQ(mesh->m_iSkinBoneNum, 2);
    EXPECT_EQ(mesh->m_pSkinBones[1].iBoneIndex, 1);
    EXPECT_EQ(package->GetResource(1)->pLinkTarget, package->GetResource(2));
    package->Update(0.75f, 0);
    // The time is now 0.5 + 0.75 = 1.25 s, past the second event at 1 s.
    EXPECT_EQ(mesh->m_pSkinGroup, nullptr);
    EXPECT_EQ(mesh->m_pSkinBones[1].iBoneIndex, -1);
    EXPECT_EQ(package->GetResource(1)->pLinkTarget, nullptr);
}

// A 4 x 4 TGA of one colour (uncompressed, 32 bits).
std::string SolidTga(uint32_t argb) {
    // A TGA header has 18 bytes. Type 2 is uncompressed true colour, bytes 12 and 14 are the low
    // bytes of width and height, and 0x28 in byte 17 means 8 alpha bits and rows from the top.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 4;
    bytes[14] = 4;
    bytes[16] = 32;
    bytes[17] = 0x28;
    // Low byte first gives TGA's order of blue, green, red, alpha: 0xFFFF8000 becomes 00 80 FF FF.
    // Sixteen pixels take 64 bytes, 82 with the header.
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k)
            bytes += static_cast<char>((argb >> (8 * k)) & 0xFF);
    return bytes;
}

// A screen texture is drawn by the frame overlay's 2D pass where its motion put it: started on the
// top half of its picture (source 4 x 2) at half the view's width (32 x 16 pixels), moved to the
// middle of the 64 x 32 view, then faded to half by an alpha event; stopped, it is gone.
TEST_F(EffectPackageRender, ScreenTexturesShowWhereTheirMotionPutsThemFadedByTheirAlpha) {
    ASSERT_EQ(Start(), 0u) << report;
    dir.write("pic.tga", SolidTga(0xFFFF8000));
    Package p;
    p.resources = {{0, 1, kScreenTexture, "pic.tga"}};
    p.events = {Move(1, 1, 0.0f, 0.0f, 0x20000 | 0x1000000 | 0x8000000, 0, 0, 0),
                Ev(2, kStart, 1, 0.0f, 0.0f, 0, {0, 0, 4, 2, 0, 0, 0.5f}), Ev(3, kAlpha, 1, 1.0f, 1.0f, 0, {0.5f})};
    Load(p);
    ASSERT_NE(package->GetResource(1)->pSurface, nullptr);
    EXPECT_FALSE(EffectPackageScreenTexturesShowing()) << "not started";
    const auto overlay = [&] {
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        Begin2D();
        const int drawn = RenderEffectPackageScreenTextures();
        End2D();
        EndDraw(true);
        return std::make_pair(drawn, view->ReadPixels());
    };
    package->Play(0, 0.0f);
    package->Update(0.0f, 0);
    EXPECT_TRUE(EffectPackageScreenTexturesShowing());
    // 0xFFFF8000 is red 255, green 128. The second round steps 1 s to reach the alpha event and
    // expects half of each over black, 128 and 64.
    for (const auto& [alpha, r, g] : {std::tuple<float, int, int>{1.0f, 255, 128}, {0.5f, 128, 64}}) {
        SCOPED_TRACE(alpha);
        if (alpha < 1.0f)
            package->Update(1.0f, 0);
        const auto [drawn, pixels] = overlay();
        EXPECT_EQ(drawn, 1);
        // Columns 16..47, rows 8..23.
        for (const auto& [x, y] : {std::pair<int, int>{32, 16}, {18, 10}, {45, 21}}) {
            const Pixel in = ViewPixel(pixels, x, y);
            EXPECT_TRUE(Near(in, r, g, 0)) << x << "," << y << ": " << enginetest::Describe(in);
        }
        // Each point lies 4 pixels outside one edge: 12 left of 16, 51 right of 47, 4 above 8 and
        // 27 below 23.
        for (const auto& [x, y] : {std::pair<int, int>{12, 16}, {51, 16}, {32, 4}, {32, 27}}) {
            const Pixel out = ViewPixel(pixels, x, y);
            EXPECT_TRUE(Near(out, 0, 0, 0)) << x << "," << y << ": " << enginetest::Describe(out);
        }
    }
    // Stopped, it shows nothing any more, though nothing updates it again.
    package->Stop(0);
    EXPECT_FALSE(EffectPackageScreenTexturesShowing());
    const auto [drawn, pixels] = overlay();
    EXPECT_EQ(drawn, 0);
    EXPECT_TRUE(Near(ViewPixel(pixels, 32, 16), 0, 0, 0)) << enginetest::Describe(ViewPixel(pixels, 32, 16));
}

}  // namespace
