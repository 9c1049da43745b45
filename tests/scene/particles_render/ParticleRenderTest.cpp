// Particle effects drawn headless and read back: a fountain rising and falling back, sparks that
// leave smoke trails, and a beam between two points. The camera looks down +Z with pixel
// coordinates as world x and y (y down), so gravity along +y pulls particles down the picture.
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "scene/particles/Linkboard.h"
#include "scene/particles/PEmitter.h"
#include "scene/particles/ParticleSystem.h"
#include "support/ImageWriters.h"
#include "support/PixelSceneTest.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <functional>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

std::string Source() {
    return "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
           "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n";
}

std::string Board(float size) {
    return "EmitterObjType = 64\r\nBillWidth = " + std::to_string(size) + "\r\nBillHeight = " + std::to_string(size) +
           "\r\nBillCameraBoard = 0\r\nBillTex = white.tga\r\nNorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\n"
           "BillTexTotle = 1\r\nBillRenderType = 0\r\nBillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n";
}

class ParticleRender : public enginetest::PixelSceneTest {
protected:
    void SetUp() override {
        PixelSceneTest::SetUp();
        std::srand(7);
    }

    void TearDown() override {
        GetDefaultEnvironment()->SetGravity(_POINT3(0.0f, 0.0f, -9.8f));
        PixelSceneTest::TearDown();
    }

    // Particles leave the picture plane in their cones: a deep depth range keeps them in view.
    void PrepareFrame() override {
        D3DXMATRIX projection;
        g_lpD3DDevice->GetTransform(D3DTS_PROJECTION, &projection);
        projection._33 = 0.001f;
        projection._43 = 0.5f;
        g_lpD3DDevice->SetTransform(D3DTS_PROJECTION, &projection);
    }

    PEmitter* MakeEmitter(const std::string& file, float x, float y) {
        auto* e = static_cast<PEmitter*>(CreatePEmitter());
        EXPECT_NE(e, nullptr);
        const std::wstring path(file.begin(), file.end());
        EXPECT_EQ(e->SetEmitterFile(path.c_str()), 1);
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        m._41 = x;
        m._42 = y;
        m._43 = 0.5f;
        e->SetTransform(&m);
        return e;
    }

    // Pixels in the box [x0, x1) x [y0, y1) whose colour is close to (r, g, b).
    int Count(const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1, int r, int g, int b) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Pixel p = ViewPixel(pixels, x, y);
                n += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
            }
        return n;
    }
};

TEST_F(ParticleRender, FountainRisesAndFallsBack) {
    ASSERT_EQ(Start(), 0u) << report;
    dir.write("fountain.emt", "OriDirX = 0\r\nOriDirY = -1\r\nOriDirZ = 0\r\nMinAngle = 0\r\nMaxAngle = 30\r\n"
                              "MinFroce = 40\r\nMaxFroce = 40\r\nMinCount = 60\r\nMaxCount = 60\r\n"
                              "MinParticleLife = 1.5\r\nMaxParticleLife = 1.5\r\nAlphaEnd = 1\r\nEnvMode = 2\r\n"
                              "ColorStart = 1,0.5,0\r\nColorEnd = 1,0.5,0\r\n" +
                                  Source() + Board(2.0f));
    GetDefaultEnvironment()->SetGravity(_POINT3(0.0f, 60.0f, 0.0f));
    PEmitter* fountain = MakeEmitter("fountain.emt", 32.0f, 28.0f);
    for (int i = 0; i < 45; ++i)
        fountain->Update(1.0f / 30.0f);
    EXPECT_GT(fountain->GetLiveCount(), 40u);
    const std::vector<uint8_t> pixels = Frame([&] { fountain->Render(nullptr, 1.0f); });
    // Orange droplets above the nozzle, none above the top of the arc (40^2 / (2 x 60) = 13 pixels).
    EXPECT_GT(Count(pixels, 16, 14, 48, 28, 255, 128, 0), 20);
    EXPECT_EQ(Count(pixels, 0, 0, 64, 12, 255, 128, 0), 0);
    // The fall spreads the droplets to both sides.
    EXPECT_GT(Count(pixels, 16, 14, 31, 32, 255, 128, 0), 0);
    EXPECT_GT(Count(pixels, 33, 14, 48, 32, 255, 128, 0), 0);
    EXPECT_EQ(Count(pixels, 0, 0, 8, 32, 255, 128, 0), 0);
    fountain->Release();
}

TEST_F(ParticleRender, SparksLeaveSmokeTrails) {
    ASSERT_EQ(Start(), 0u) << report;
    dir.write("smoke.emt", "MinFroce = 0\r\nMaxFroce = 0\r\nMinCount = 60\r\nMaxCount = 60\r\n"
                           "MinParticleLife = 0.6\r\nMaxParticleLife = 0.6\r\nAlphaEnd = 1\r\n"
                           "ColorStart = 1,0,0\r\nColorEnd = 1,0,0\r\n" +
                               Source() + Board(2.0f));
    dir.write("sparks.emt", "OriDirX = 1\r\nOriDirY = 0\r\nOriDirZ = 0\r\nMinAngle = 0\r\nMaxAngle = 0\r\n"
                            "MinFroce = 60\r\nMaxFroce = 60\r\nMinParticleLife = 2\r\nMaxParticleLife = 2\r\n"
                            "EmitterObjType = 128\r\nEmitterFileName = smoke.emt\r\n" +
                                Source());
    PEmitter* sparks = MakeEmitter("sparks.emt", 8.0f, 16.0f);
    ASSERT_NE(sparks->GetEmitterData(), nullptr);
    sparks->ShootCount(1, 0.0f);
    for (int i = 0; i < 15; ++i)
        sparks->Update(1.0f / 30.0f);
    const std::vector<uint8_t> pixels = Frame([&] { sparks->Render(nullptr, 1.0f); });
    // After half a second the spark is near x = 38; its smoke lies along the way behind it.
    EXPECT_GT(Count(pixels, 12, 14, 36, 19, 255, 0, 0), 20);
    EXPECT_EQ(Count(pixels, 0, 0, 6, 32, 255, 0, 0), 0);
    EXPECT_EQ(Count(pixels, 44, 0, 64, 32, 255, 0, 0), 0);
    EXPECT_EQ(Count(pixels, 0, 0, 64, 12, 255, 0, 0), 0);
    sparks->Release();
}

TEST_F(ParticleRender, BeamJoinsTwoPoints) {
    ASSERT_EQ(Start(), 0u) << report;
    dir.write("beam.lbd", "Tex = white.tga\r\nLayer = 0,0,4,0,0.5,0,0\r\nLayerColor = 0,255,0,255,0,0,0,0\r\n");
    CLinkboard* beam = LoadLinkboard(L"beam.lbd");
    ASSERT_NE(beam, nullptr);
    beam->SetPoint(0, 10.0f, 16.0f, 0.5f);
    beam->SetPoint(1, 54.0f, 16.0f, 0.5f);
    std::vector<uint8_t> pixels = Frame([&] { beam->Render(1.0f); });
    EXPECT_GT(Count(pixels, 12, 15, 52, 17, 0, 255, 0), 70);
    EXPECT_EQ(Count(pixels, 0, 0, 8, 32, 0, 255, 0), 0);
    EXPECT_EQ(Count(pixels, 56, 0, 64, 32, 0, 255, 0), 0);
    EXPECT_EQ(Count(pixels, 0, 20, 64, 32, 0, 255, 0), 0);

    // Equal points draw nothing; the switch off draws nothing either.
    beam->SetPoint(1, 10.0f, 16.0f, 0.5f);
    pixels = Frame([&] { beam->Render(1.0f); });
    EXPECT_EQ(Count(pixels, 0, 0, 64, 32, 0, 255, 0), 0);
    beam->SetPoint(1, 54.0f, 16.0f, 0.5f);
    SetRenderBillBoard(false);
    pixels = Frame([&] { beam->Render(1.0f); });
    SetRenderBillBoard(true);
    EXPECT_EQ(Count(pixels, 0, 0, 64, 32, 0, 255, 0), 0);
    FreeLinkboard(beam);
}

// Tex lines apply where they stand: each layer takes the texture current at its line (a red layer,
// then a blue one beside it), and a layer before any Tex line has no texture.
TEST_F(ParticleRender, LinkBoardLayersTakeTheTextureCurrentAtTheirLine) {
    ASSERT_EQ(Start(), 0u) << report;
    dir.write("red.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0xFFFF0000))));
    dir.write("blue.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0xFF0000FF))));
    dir.write("two.lbd", "Tex = red.tga\r\nLayer = 0,0,4,0,1.0,0,0\r\nTex = blue.tga\r\nLayer = 0,0,4,0,0.0,0,0\r\n");
    dir.write("late.lbd", "Layer = 0,0,4,0,0.5,0,0\r\nTex = blue.tga\r\n");
    const auto draw = [&](const wchar_t* file) {
        CLinkboard* beam = LoadLinkboard(file);
        EXPECT_NE(beam, nullptr);
        if (!beam)
            return std::vector<uint8_t>();
        beam->SetPoint(0, 10.0f, 16.0f, 0.5f);
        beam->SetPoint(1, 54.0f, 16.0f, 0.5f);
        std::vector<uint8_t> pixels = Frame([&] { beam->Render(1.0f); });
        FreeLinkboard(beam);
        return pixels;
    };
    std::vector<uint8_t> pixels = draw(L"two.lbd");
    EXPECT_GT(Count(pixels, 12, 10, 52, 22, 255, 0, 0), 70) << "the first layer is red";
    EXPECT_GT(Count(pixels, 12, 10, 52, 22, 0, 0, 255), 70) << "the second layer is blue";
    // The layer of late.lbd has no texture (and draws nothing); the board keeps the later one.
    pixels = draw(L"late.lbd");
    EXPECT_EQ(Count(pixels, 0, 0, 64, 32, 0, 0, 255), 0) << "a later Tex line does not reach the layer";
    CLinkboard* late = LoadLinkboard(L"late.lbd");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->GetLayers().size(), 1u);
    EXPECT_NE(late->GetTexture(), nullptr);
    FreeLinkboard(late);
}

}  // namespace
