// The weather on the ground, drawn headless and read back: rain darkening the ground by its
// strength with glints where the splash picture says, snow whitening the faces turned up enough,
// the cloud shadow moving with the drift, and the water mirroring the ground.
#include "TerrainDrawFixture.h"

#include <cmath>

#include "engine/draw/RenderFlags.h"
#include "world/terrain/TerrainWeather.h"
#include "world/weather/WeatherManager.h"

namespace {

using namespace D3D_Engine;
using terraindraw::Describe;
using terraindraw::Pixel;

int Sum(const Pixel& p) {
    return p[0] + p[1] + p[2];
}

// Columns of 4 x 4 pictures: the first two `on`, the last two `off` (x grows to the right).
std::string Columns(uint32_t on, uint32_t off) {
    std::vector<uint32_t> texels(16);
    for (int i = 0; i < 16; ++i)
        texels[static_cast<size_t>(i)] = (i % 4) < 2 ? on : off;
    return testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, texels));
}

class TerrainGroundWeatherTest : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        dir.write("sky.txt", "SKY\nSkyNum = 0\n");
        dir.write("flare.txt", "FLARE\nFlareNum = 0\n");
        dir.write("weather.txt", "WEATHER\nWeatherNum = 1\nName = W\nEnvironment = E\nSky = NULL\nFlare = NULL\n");
    }

    // Replaces `key = value` lines of the generated TERRAIN table.
    void EditTable(const std::string& from, const std::string& to) {
        std::ifstream in(dir.path() + "/terrain.txt", std::ios::binary);
        std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = table.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        table.replace(at, from.size(), to);
        dir.write("terrain.txt", table);
    }

    // The map under one weather whose environment holds `env`, applied at time 0; white ambient
    // light only.
    void LoadWithEnvironment(const std::string& env) {
        dir.write("environment.txt", "ENVIRONMENT\nEnvironmentNum = 1\nName = E\nTimeNum = 1\nTime:\n" + env);
        LoadMap(40.0f, 60.0f, 40, 0);
        if (HasFatalFailure())
            return;
        LookAt(_POINT3(30.0f, 40.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
        weather = terrain->GetRegionManager() ? terrain->GetRegionManager()->GetWeatherManager() : nullptr;
        ASSERT_TRUE(weather);
        ASSERT_EQ(weather->SetWeather(0), 1);
        weather->SetTime(0.0f);
        ASSERT_EQ(weather->ApplyEnvironment(40.0f, 60.0f, 7.0f, 1.0f, 0, nullptr), 1);
        PlainLight();
    }

    std::vector<uint8_t> Ground(DWORD flags = 0) {
        return Frame([&] { terrain->Render(flags, SHOW_TERRAIN); });
    }

    CWeatherManager* weather = nullptr;
};

// The ground rain darkens the ground by its strength (none at 0 and none in the water's mirror
// image) and adds glints where the splash picture's blue is set: x mod 16 below 8 here.
TEST_F(TerrainGroundWeatherTest, RainDarkensAndStreaksTheGroundByItsStrength) {
    dir.write("bump.tga", Columns(0xFF8080FF, 0xFF808000));
    dir.write("shine.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, ~0u))));
    EditTable("TerrainRain = 0\r\n", "TerrainRain = 1\r\nTerrainRainBumpFile = bump.tga\r\n"
                                     "TerrainRainBumpWaterFile = null\r\nTerrainRainRefFile = shine.tga\r\n"
                                     "TerrainRainBumpTexSize = 16\r\nTerrainRainBumpWaterTexSize = 16\r\n"
                                     "TerrainRainDistance = 100\r\n");
    UseShaders(true);
    const float glint = 36.0f, plain = 28.0f;  // 36 mod 16 = 4 (splash), 28 mod 16 = 12 (none)
    Pixel dryGlint{}, dryPlain{};
    const struct {
        const char* strength;
        DWORD flags;
        double darkest, lightest;  // of the plain point against the dry ground
    } cases[] = {{"0", 0, 0.97, 1.03}, {"0.5", 0, 0.70, 0.92}, {"1", 0, 0.45, 0.80}, {"1", RENDER_REFLECT, 0.97, 1.03}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.strength) + " " + std::to_string(c.flags));
        LoadWithEnvironment(std::string("Rain:\nTerrainRainStr = ") + c.strength + "\nWeatherRainStr = 0\n");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(terrain->GetTerrainRain()->IsCreated());
        if (Sum(dryPlain) == 0) {
            terrain->GetTerrainRain()->SetColor(0x00FFFFFF);
            weather->Release();
            const std::vector<uint8_t> dry = Ground();
            dryGlint = AtGround(dry, glint, 61.0f);
            dryPlain = AtGround(dry, plain, 61.0f);
            ASSERT_GT(Sum(dryPlain), 100) << Describe(dryPlain);
            LoadWithEnvironment(std::string("Rain:\nTerrainRainStr = ") + c.strength + "\nWeatherRainStr = 0\n");
            ASSERT_FALSE(HasFatalFailure());
        }
        const std::vector<uint8_t> wet = Ground(c.flags);
        const Pixel p = AtGround(wet, plain, 61.0f), g = AtGround(wet, glint, 61.0f);
        const double ratio = static_cast<double>(Sum(p)) / Sum(dryPlain);
        EXPECT_GE(ratio, c.darkest) << Describe(p) << " against " << Describe(dryPlain);
        EXPECT_LE(ratio, c.lightest) << Describe(p) << " against " << Describe(dryPlain);
        if (c.flags == 0 && std::string(c.strength) == "1") {
            const double glintRatio = static_cast<double>(Sum(g)) / Sum(dryGlint);
            EXPECT_GT(glintRatio, ratio + 0.08) << "splash " << Describe(g) << ", plain " << Describe(p);
        }
    }
}

// Snow on the ground: the faces whose normal's z reaches the threshold take the snow entry's
// colour by the ground snow strength (blended by the falloff); a threshold above 1 keeps every
// face bare. Without shaders the snow covers the ground in one pass.
TEST_F(TerrainGroundWeatherTest, SnowWhitensTheFacesTurnedUp) {
    EditTable("Snow = 0\r\n", "Snow = 1\r\nSnowMatID = 4\r\nSnowEmitterAroundFile = null\r\n"
                              "SnowEmitterCenterFile = null\r\n");
    const uint32_t snowColour = terraindraw::LayerColour(4);
    const int sr = snowColour >> 16, sg = (snowColour >> 8) & 0xFF, sb = snowColour & 0xFF;
    const struct {
        const char* env;
        float weight;  // of the snow on flat ground
        bool shaders;
    } cases[] = {
        {"TerrainSnowStr = 1\nWeatherSnowStr = 0\nSnowAngleThreshold = 0.5\nSnowAngleFalloff = 0\n", 1.0f, true},
        {"TerrainSnowStr = 0.5\nWeatherSnowStr = 0\nSnowAngleThreshold = 0.5\nSnowAngleFalloff = 0\n", 0.5f, true},
        {"TerrainSnowStr = 1\nWeatherSnowStr = 0\nSnowAngleThreshold = 0\nSnowAngleFalloff = 2\n", 0.5f, true},
        {"TerrainSnowStr = 1\nWeatherSnowStr = 0\nSnowAngleThreshold = 1.01\nSnowAngleFalloff = 0\n", 0.0f, true},
        {"TerrainSnowStr = 0\nWeatherSnowStr = 0\nSnowAngleThreshold = 0\nSnowAngleFalloff = 0\n", 0.0f, true},
        {"TerrainSnowStr = 1\nWeatherSnowStr = 0\nSnowAngleThreshold = 0.5\nSnowAngleFalloff = 0\n", 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.env) + (c.shaders ? " shaders" : " fixed"));
        UseShaders(c.shaders);
        LoadWithEnvironment(std::string("Snow:\n") + c.env);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<uint8_t> pixels = Ground();
        // Flat ground (the first third of the map along x).
        for (const float x : {27.0f, 33.0f}) {
            const Pixel p = AtGround(pixels, x, 61.0f);
            const std::array<int, 3> bare = LayerMix(x, 61.0f);
            ASSERT_GT(std::abs(bare[0] - sr) + std::abs(bare[1] - sg) + std::abs(bare[2] - sb), 150)
                << "the bare ground differs from the snow";
            const int want[3] = {static_cast<int>(bare[0] + (sr - bare[0]) * c.weight),
                                 static_cast<int>(bare[1] + (sg - bare[1]) * c.weight),
                                 static_cast<int>(bare[2] + (sb - bare[2]) * c.weight)};
            if (c.shaders) {
                EXPECT_TRUE(terraindraw::Near(p, want[0], want[1], want[2], 20))
                    << Describe(p) << " wanted (" << want[0] << "," << want[1] << "," << want[2] << ")";
            } else {
                // The fixed-function light is scaled down: the snow's hue, dimmer.
                EXPECT_LT(p[0], 20) << Describe(p);
                EXPECT_GT(p[1], 60) << Describe(p);
                EXPECT_NEAR(p[1], p[2], 15) << Describe(p);
            }
        }
    }
}

// A cloud shadow picture dark in stripes 8 units wide darkens the ground under its bright
// columns by the environment's cloud shadow colour and strength; half a period of drift swaps
// the shaded and the lit stripes.
TEST_F(TerrainGroundWeatherTest, CloudShadowMovesWithTheDrift) {
    dir.write("cloud.tga", Columns(0xFFFFFFFF, 0xFF000000));
    EditTable("CloudShadowFile = null\r\nCloudShadowSize = 0\r\n",
              "CloudShadowFile = cloud.tga\r\nCloudShadowSize = 16\r\n");
    UseShaders(true);
    LoadWithEnvironment("CloudShadow:\nColor = 0,0,0\nStr = 0.75\nSpeed:\nWaterSpeed = 1\nCloudSpeed = 0\n"
                        "GrassSpeed = 0\n");
    ASSERT_FALSE(HasFatalFailure());
    weather->SetWaterMoveVector(0.0f, 0.0f, 0.0f);
    const float a = 36.0f, b = 28.0f;  // under a cloud column and between two
    auto ratio = [&](const std::vector<uint8_t>& pixels, float x) {
        const std::array<int, 3> bare = LayerMix(x, 61.0f);
        return static_cast<double>(Sum(AtGround(pixels, x, 61.0f))) / (bare[0] + bare[1] + bare[2]);
    };
    std::vector<uint8_t> pixels = Ground();
    EXPECT_NEAR(ratio(pixels, a), 0.25, 0.12);
    EXPECT_NEAR(ratio(pixels, b), 1.0, 0.1);
    // Half a picture (0.5 in picture units) of drift along -x moves the shadow by 8 units.
    weather->SetWaterMoveVector(-1.0f, 0.0f, 0.0f);
    terrain->Update(0.5f);
    weather->SetWaterMoveVector(0.0f, 0.0f, 0.0f);
    pixels = Ground();
    EXPECT_NEAR(ratio(pixels, a), 1.0, 0.1);
    EXPECT_NEAR(ratio(pixels, b), 0.25, 0.12);
}

// The snow emitters stand round the viewer: each turned a quarter further about z, all at the
// camera.
TEST(SnowEmitters, StandRoundTheViewer) {
    const _POINT3 camera(10.0f, 20.0f, 5.0f);
    _POINT3 sides[4];
    for (int k = 0; k < 4; ++k) {
        const D3DXMATRIX m = SnowEmitterTransform(k, camera);
        EXPECT_NEAR(m._33, std::cos(15.0f * 3.14159265f / 180.0f), 1e-5f) << "tilted by 15 degrees";
        EXPECT_FLOAT_EQ(m._41, 10.0f);
        EXPECT_FLOAT_EQ(m._42, 20.0f);
        EXPECT_FLOAT_EQ(m._43, 5.0f);
        sides[k] = _POINT3(m._21, m._22, m._23);  // where the emitter's +y points
    }
    for (int k = 0; k < 4; ++k) {
        const _POINT3& a = sides[k];
        const _POINT3& b = sides[(k + 1) % 4];
        EXPECT_NEAR(a.x * b.x + a.y * b.y, 0.0f, 1e-4f) << k;  // a quarter turn apart
    }
    const D3DXMATRIX centre = SnowEmitterTransform(-1, camera);
    EXPECT_NEAR(centre._21, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(centre._42, 20.0f);
}

}  // namespace

namespace {

// The water mirrors the ground: over a black scene, clear black water shows the ground only
// through its reflection of the terrain, and nothing without it.
TEST_F(TerrainGroundWeatherTest, TheWaterMirrorsTheGround) {
    dir.write("flat.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0xFF8080FF))));
    EditTable("WaterBumpFile = null\r\n", "WaterBumpFile = flat.tga\r\n");
    UseShaders(true);
    g_DeviceCaps.dwEnvironmentEffect |= EE_REFLECT;
    const float water = GeneratedHeight(spec, 15, 30) + 1.0f;
    LoadWithEnvironment("Water:\nColor = 0,0,0\nOpacity = 0\nDeep = 1\nRefStr = 1\nHeight = " + std::to_string(water) +
                        "\n");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(CWeatherManager::WaterShaderPath());
    ASSERT_TRUE(weather->HasReflectionTarget());
    weather->SetWeatherParam(1000);
    // Low over the water of the flat third, looking along x at the rising ground.
    LookAt(_POINT3(30.0f, 60.0f, water + 3.0f), _POINT3(120.0f, 60.0f, water - 6.0f));
    auto lit = [&](DWORD reflect) {
        const std::vector<uint8_t> pixels =
            Frame([&] { EXPECT_EQ(terrain->Render_PostProcess(0, SHOW_WEATHER | TER_WATER | reflect), 1); });
        int n = 0;
        for (size_t i = static_cast<size_t>(kSize) * kSize * 2; i + 3 < pixels.size(); i += 4)
            n += pixels[i] + pixels[i + 1] + pixels[i + 2] > 60 ? 1 : 0;
        return n;
    };
    EXPECT_GT(lit(TER_WATER_REF_TER), kSize * kSize / 16) << "the mirrored ground";
    EXPECT_EQ(lit(0), 0) << "black water without a reflection";
    g_DeviceCaps.dwEnvironmentEffect &= ~static_cast<DWORD>(EE_REFLECT);
}

// The mirror shows only what stands above the water. Over the hills of the map's last third
// (heights 8 to 16) under water at 17, seen low from the west: the mirrored eye (3 under the
// water) looks up at the hills' west flanks from their front side, and without a clip at the
// water plane they would show in the reflection. Nothing else stands above the water, so the
// water stays black.
TEST_F(TerrainGroundWeatherTest, TheMirrorLeavesOutWhatLiesUnderTheWater) {
    dir.write("flat.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0xFF8080FF))));
    EditTable("WaterBumpFile = null\r\n", "WaterBumpFile = flat.tga\r\n");
    UseShaders(true);
    g_DeviceCaps.dwEnvironmentEffect |= EE_REFLECT;
    const float water = 17.0f;
    LoadWithEnvironment("Water:\nColor = 0,0,0\nOpacity = 0\nDeep = 1\nRefStr = 1\nHeight = " + std::to_string(water) +
                        "\n");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(weather->HasReflectionTarget());
    ASSERT_TRUE(terrain->SetPosition(104.0f, 60.0f, water + 3.0f, 0));
    weather->SetWeatherParam(1000);
    for (const float y : {40.0f, 60.0f, 80.0f}) {
        SCOPED_TRACE(y);
        LookAt(_POINT3(86.0f, y, water + 3.0f), _POINT3(120.0f, y, water - 4.0f));
        const std::vector<uint8_t> pixels =
            Frame([&] { EXPECT_EQ(terrain->Render_PostProcess(0, SHOW_WEATHER | TER_WATER | TER_WATER_REF_TER), 1); });
        int lit = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 30 ? 1 : 0;
        EXPECT_EQ(lit, 0) << "what lies under the water shows in its mirror";
    }
    g_DeviceCaps.dwEnvironmentEffect &= ~static_cast<DWORD>(EE_REFLECT);
}

}  // namespace
