// The ground and grass under the map's weather, drawn headless and read back: the environment's
// light scales darken the ground and the grass, its wind leans the grass, and the frame's passes
// before and after the ground draw the sky and the weather's own layers.
#include <array>

#include "TerrainDrawFixture.h"
#include "d3d9/D3D9Surface.h"
#include "world/weather/WeatherManager.h"

namespace {

using namespace D3D_Engine;
using terraindraw::Describe;
using terraindraw::Pixel;

class TerrainWeatherDrawTest : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string solid = testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, sky)));
        dir.write("sky.tga", solid);
        dir.write("sky.txt", "SKY\nSkyNum = 1\nName = S\nTimeNum = 1\n"
                             "Time:\nSkyFile = sky.tga\nCloudFile = NULL\nReflectFile = NULL\n");
        dir.write("flare.txt", "FLARE\nFlareNum = 0\n");
        dir.write("weather.txt", "WEATHER\nWeatherNum = 1\nName = W\nEnvironment = E\nSky = S\nFlare = NULL\n");
    }

    // The map with one weather whose environment holds `env` sections, applied at time 0.
    void LoadWithEnvironment(const std::string& env) {
        dir.write("environment.txt", "ENVIRONMENT\nEnvironmentNum = 1\nName = E\nTimeNum = 1\nTime:\n" + env);
        LoadMap(40.0f, 60.0f, 40, 64);
        if (HasFatalFailure())
            return;
        LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
        weather = terrain->GetRegionManager() ? terrain->GetRegionManager()->GetWeatherManager() : nullptr;
        ASSERT_TRUE(weather);
        ASSERT_GE(weather->GetWeatherCount(), 1) << weather->GetLastError();
        weather->SetSkySize(200);
        ASSERT_EQ(weather->SetWeather(0), 1);
        weather->SetTime(0.0f);
        ASSERT_EQ(weather->ApplyEnvironment(40.0f, 60.0f, 7.0f, 1.0f, 0, nullptr), 1);
        // The environment's own lights are left out: white ambient light only.
        PlainLight();
    }

    // Mean screen column of the white (grass) pixels.
    static double WhiteColumn(const std::vector<uint8_t>& pixels) {
        double sum = 0;
        int n = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            if (pixels[i] > 235 && pixels[i + 1] > 235 && pixels[i + 2] > 235) {
                sum += static_cast<double>((i / 4) % kSize);
                ++n;
            }
        return n ? sum / n : -1.0;
    }

    static constexpr uint32_t sky = 0xFF2080C0;
    CWeatherManager* weather = nullptr;
};

// PRT lighting under white ambient light only, on the shader path: the environment's ambient
// scale for the ground darkens the ground alone, the one for the grass the grass alone; without a
// weather both keep the plain light.
TEST_F(TerrainWeatherDrawTest, EnvironmentScalesTheLight) {
    auto prt = [](const char* section, float ambient) {
        return std::string(section) + ":\nPRTAmbientScale = " + std::to_string(ambient) +
               "\nPRTSunScale = 1\nPRTAmbientContrast = 1\nPRTSunContrast = 1\n";
    };
    const struct { float ground, grass; } cases[] = {{0.5f, 1.0f}, {1.0f, 0.5f}};
    UseShaders(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ground) + " / " + std::to_string(c.grass));
        LoadWithEnvironment(prt("PRT", c.ground) + prt("PRTGrass", c.grass));
        ASSERT_FALSE(HasFatalFailure());
        terrain->SetLightingSource(LIGHTING_PRT);
        const std::vector<uint8_t> scaled = Frame([&] { terrain->Render(0, SHOW_TERRAIN | SHOW_GRASS); });
        terrain->GetRegionManager()->Release();
        const std::vector<uint8_t> plain = Frame([&] { terrain->Render(0, SHOW_TERRAIN | SHOW_GRASS); });
        for (const float x : {27.0f, 33.0f}) {
            const Pixel a = AtGround(scaled, x, 61.0f), b = AtGround(plain, x, 61.0f);
            const int sumA = a[0] + a[1] + a[2], sumB = b[0] + b[1] + b[2];
            EXPECT_GT(sumB, 60) << Describe(b);
            EXPECT_NEAR(sumA, sumB * c.ground, sumB / 8 + 6) << Describe(a) << " against " << Describe(b);
        }
        EXPECT_GT(CountWhite(plain), 40) << "white grass in the plain light";
        if (c.grass < 1.0f)
            EXPECT_EQ(CountWhite(scaled), 0) << "darkened grass";
        else
            EXPECT_GT(CountWhite(scaled), 40);
    }
}

// The environment's wind leans the grass tops along the wind direction, by the grass strength;
// a strength of 0 stands them up again.
TEST_F(TerrainWeatherDrawTest, WindLeansTheGrass) {
    LoadWithEnvironment("Speed:\nWaterSpeed = 0\nCloudSpeed = 0\nGrassSpeed = 2\nGrassStrength:\nStr = 1\n");
    ASSERT_FALSE(HasFatalFailure());
    UseShaders(true);
    weather->SetWaterMoveVector(0.0f, 0.0f, 0.0f);
    const double still = WhiteColumn(Frame([&] { terrain->Render(0, SHOW_TERRAIN | SHOW_GRASS); }));
    ASSERT_GT(still, 0.0) << "grass in view";
    // +1 when world x grows to the right of the screen.
    _POINT2_INT a{0, 0}, b{0, 0};
    const _POINT3 pa(30.0f, 62.0f, 5.0f), pb(31.0f, 62.0f, 5.0f);
    ASSERT_TRUE(WorldToScreen(&pa, &a) && WorldToScreen(&pb, &b));
    const int right = b.x > a.x ? 1 : -1;
    const struct {
        float windX;
        int side;
    } cases[] = {{1.0f, 1}, {-1.0f, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windX);
        weather->SetWaterMoveVector(c.windX, 0.0f, 0.0f);
        const double leaning = WhiteColumn(Frame([&] { terrain->Render(0, SHOW_TERRAIN | SHOW_GRASS); }));
        EXPECT_GT((leaning - still) * c.side * right, 1.0) << still << " -> " << leaning;
    }
}

// A layer whose texture table entry has a scroll speed (u, v) moves by (u, v) per second of the
// weather's clock: the layer offsets the ground's vertex shader takes (c187, two layers a
// register) follow the weather's seconds.
TEST_F(TerrainWeatherDrawTest, LayersScrollWithTheWeatherClock) {
    static const char* kNames[] = {"grass", "rock", "sand", "mud", "snow", "gravel", "moss", "clay"};
    std::string table = "TTTable\r\nTextureNum = " + std::to_string(spec.textureCount) + "\r\n";
    for (int i = 0; i < spec.textureCount; ++i)
        table += std::string("\"") + kNames[i % 8] + "\" \"d=" + kNames[i % 8] + ".dds\" \"w=2|u=0.25|v=-0.5\"\r\n";
    dir.write("tttable.txt", table);
    LoadWithEnvironment("Fog:\nColor = 0,0,0\nRange = 400,500\n");
    ASSERT_FALSE(HasFatalFailure());
    UseShaders(true);
    auto offsets = [&] {
        std::array<float, 8> c187{};
        Frame([&] {
            terrain->Render(0, SHOW_TERRAIN);
            g_lpD3DDevice->GetVertexShaderConstantF(187, c187.data(), 2);
        });
        return c187;
    };
    const std::array<float, 8> still = offsets();
    const float seconds = weather->GetTimeCounter();
    weather->Update(2.0f);
    ASSERT_FLOAT_EQ(weather->GetTimeCounter(), seconds + 2.0f);
    const std::array<float, 8> moved = offsets();
    for (int layer = 0; layer < 2; ++layer) {
        SCOPED_TRACE("layer " + std::to_string(layer));
        EXPECT_NEAR(moved[2 * layer] - still[2 * layer], 0.5f, 1e-4f);
        EXPECT_NEAR(moved[2 * layer + 1] - still[2 * layer + 1], -1.0f, 1e-4f);
    }
}

// The pass before the scene draws the region manager's sky for the show flags (nothing without
// TER_SKY); the pass after it leaves the picture alone when there is no water or rain to draw.
// Both answer 0 on a terrain that is not loaded.
TEST_F(TerrainWeatherDrawTest, FramePassesDrawTheSky) {
    LoadWithEnvironment("Fog:\nColor = 0,0,0\nRange = 400,500\nAmbient:\nColor = 1,1,1\nStrength = 1\n");
    ASSERT_FALSE(HasFatalFailure());
    UseShaders(true);
    // Over the ground, looking at the horizon: sky above the ground.
    const _POINT3 eye(30.0f, 40.0f, 20.0f);
    LookAt(eye, _POINT3(30.0f, 90.0f, 15.0f));
    const struct {
        DWORD show;
        bool sky;
    } cases[] = {{TER_SKY | SHOW_TERRAIN, true}, {SHOW_TERRAIN, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.show);
        int before = -1, after = -1;
        const std::vector<uint8_t> pixels = Frame([&] {
            before = terrain->Render_PreProcess(0, c.show, &eye);
            terrain->Render(0, c.show);
            after = terrain->Render_PostProcess(0, c.show | SHOW_WEATHER);
        });
        EXPECT_EQ(before, 1);
        EXPECT_EQ(after, 1);
        int skyPixels = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            skyPixels += terraindraw::Near({pixels[i], pixels[i + 1], pixels[i + 2], 255}, 0x20, 0x80, 0xC0, 16);
        const Pixel ground = AtGround(pixels, 30.0f, 55.0f);
        EXPECT_GT(ground[0] + ground[1] + ground[2], 60) << "the ground in front " << Describe(ground);
        if (c.sky)
            EXPECT_GT(skyPixels, kSize * kSize / 8);
        else
            EXPECT_EQ(skyPixels, 0);
    }
    CTerrain bare;
    EXPECT_EQ(bare.Render_PreProcess(0, TER_SKY, &eye), 0);
    EXPECT_EQ(bare.Render_PostProcess(0, SHOW_WEATHER), 0);
}

// The scene manager's order: the sky's layers set their states before the ground but wait for it,
// and are drawn behind it, where the ground left the depth buffer clear. The picture is the one of
// drawing them first, with a translucent cloud layer, on both ground paths, and with the sun's glow
// on the screen. Where that cannot be shown for the frame (a depth buffer of another size) the
// layers are drawn at once, first.
TEST_F(TerrainWeatherDrawTest, SkyDrawnBehindTheGroundGivesThePictureOfTheSkyDrawnFirst) {
    dir.write("cloud.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0x80FFFFFF))));
    dir.write("glow.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0xFFFFFF00))));
    dir.write("sky.txt", "SKY\nSkyNum = 1\nName = S\nTimeNum = 1\n"
                         "Time:\nSkyFile = sky.tga\nCloudFile = cloud.tga\nReflectFile = NULL\n");
    dir.write("flare.txt", "FLARE\nFlareNum = 1\nName = F\nTimeNum = 1\nTime:\nBackground:\n"
                           "File = glow.tga\nSize = 0.25,1\nMode = NORMAL\nFrontground = 0\n");
    dir.write("weather.txt", "WEATHER\nWeatherNum = 1\nName = W\nEnvironment = E\nSky = S\nFlare = F\n");
    // The sun behind the camera, or straight ahead in the view.
    const auto load = [&](const char* sun) {
        LoadWithEnvironment(std::string("Ambient:\nColor = 1,1,1\nStrength = 1\nLight:\nColor = 1,1,1\n"
                                        "Strength = 1\nPosition = ") +
                            sun + "\n");
    };
    load("0,-100,10");
    ASSERT_FALSE(HasFatalFailure());
    const _POINT3 eye(30.0f, 40.0f, 20.0f);
    LookAt(eye, _POINT3(30.0f, 90.0f, 15.0f));
    const DWORD show = TER_SKY | TER_FLARE | TER_CLOUD | SHOW_TERRAIN | SHOW_OBJECT;
    // A frame of the game has set these before its scene; a device that never set them cannot
    // give them back after the sky, which is then drawn first.
    g_lpD3DDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    g_lpD3DDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    const auto skyPixels = [](const std::vector<uint8_t>& pixels) {
        int n = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += pixels[i + 2] > 150 && pixels[i] < pixels[i + 2];
        return n;
    };
    const auto drawFirst = [&] {
        terrain->Render_PreProcess(0, show, &eye);
        terrain->Render(0, show);
        terrain->Render_PostProcess(0, show | SHOW_WEATHER);
    };
    const auto drawBehind = [&] {
        EXPECT_EQ(terrain->Render_PreProcessBehindGround(0, show, &eye), 1);
        terrain->Render(0, show);
        terrain->Render_PostProcess(0, show | SHOW_WEATHER);
    };
    for (const bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shader path" : "fixed path");
        UseShaders(shaders);
        const std::vector<uint8_t> first = Frame(drawFirst);
        EXPECT_GT(skyPixels(first), kSize * kSize / 8);
        EXPECT_TRUE(Frame(drawBehind) == first);
        // Before the ground nothing of the sky is drawn yet.
        EXPECT_EQ(skyPixels(Frame([&] { terrain->Render_PreProcessBehindGround(0, show, &eye); })), 0);
    }

    // A depth surface that does not fit the target gives no depth test to keep the sky behind.
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(
        g_lpD3DDevice->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr),
        D3D_OK);
    EXPECT_GT(skyPixels(Frame([&] {
                  EXPECT_EQ(SetDepthStencilSurface(small), true);
                  terrain->Render_PreProcessBehindGround(0, show, &eye);
                  SetDepthStencilSurface(nullptr);
              })),
              kSize * kSize / 8);
    small->Release();

    // The sun's glow in the middle of the view, on the horizon: the ground covers its lower part
    // and the clouds lie over the rest. It waits for the ground with the sky and the clouds, keeps
    // its place between them and stays off the ground, blended over the sky or screened onto it.
    const auto glowPixels = [](const std::vector<uint8_t>& pixels) {
        int n = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += pixels[i] > 250 && pixels[i + 1] > 250 && pixels[i + 2] < 200;
        return n;
    };
    for (const char* mode : {"NORMAL", "SCREEN"}) {
        SCOPED_TRACE(mode);
        dir.write("flare.txt", std::string("FLARE\nFlareNum = 1\nName = F\nTimeNum = 1\nTime:\nBackground:\n"
                                           "File = glow.tga\nSize = 0.25,1\nMode = ") +
                                   mode + "\nFrontground = 0\n");
        load("0,100,-10");
        ASSERT_FALSE(HasFatalFailure());
        LookAt(eye, _POINT3(30.0f, 90.0f, 15.0f));
        for (const bool shaders : {true, false}) {
            SCOPED_TRACE(shaders ? "shader path" : "fixed path");
            UseShaders(shaders);
            const std::vector<uint8_t> glowing = Frame(drawFirst);
            const int glowAlone = glowPixels(Frame([&] { terrain->Render_PreProcess(0, show, &eye); }));
            EXPECT_GT(glowPixels(glowing), kSize * kSize / 40) << "the glow over the sky";
            EXPECT_LT(glowPixels(glowing), glowAlone - kSize) << "the ground over the glow";
            EXPECT_TRUE(Frame(drawBehind) == glowing);
            const std::vector<uint8_t> beforeGround =
                Frame([&] { EXPECT_EQ(terrain->Render_PreProcessBehindGround(0, show, &eye), 1); });
            EXPECT_EQ(skyPixels(beforeGround), 0);
            EXPECT_EQ(glowPixels(beforeGround), 0);
        }
    }
}

// The environment's sun on the shader path, with no ambient light: a sun the table places above
// the map lights the ground's upward faces almost to their layer colours, on both lighting paths;
// one placed below it leaves them dark.
TEST_F(TerrainWeatherDrawTest, EnvironmentSunLightsTheGroundFromItsPosition) {
    const struct {
        const char* position;
        int lighting;
        bool lit;
    } cases[] = {
        {"30,20,400", LIGHTING_PHONG, true}, {"30,20,400", LIGHTING_PRT, true}, {"30,20,-400", LIGHTING_PHONG, false}};
    UseShaders(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.position) + (c.lighting == LIGHTING_PRT ? " PRT" : " Phong"));
        LoadWithEnvironment(std::string("Ambient:\nColor = 0,0,0\nStrength = 1\n"
                                        "Light:\nColor = 1,1,1\nStrength = 1\nPosition = ") +
                            c.position + "\n");
        ASSERT_FALSE(HasFatalFailure());
        terrain->SetLightingSource(c.lighting);
        ASSERT_EQ(weather->ApplyEnvironment(40.0f, 60.0f, 7.0f, 1.0f, TER_ENV_LIGHT, nullptr), 1);
        const std::vector<uint8_t> pixels = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
        for (const float x : {27.0f, 33.0f}) {
            const Pixel p = AtGround(pixels, x, 61.0f);
            const std::array<int, 3> mix = LayerMix(x, 61.0f);
            const int sum = p[0] + p[1] + p[2], full = mix[0] + mix[1] + mix[2];
            ASSERT_GT(full, 120);
            if (c.lit)
                EXPECT_GT(sum, full * 3 / 4) << Describe(p) << " of " << full;
            else
                EXPECT_LT(sum, 12) << Describe(p);
        }
    }
}

// Water over the ground. The shader path's water covers what lies under it by the environment's
// opacity; the fixed-function path's water blends by the destination alpha, which the ground's
// second sweep fills through the light ramp with that opacity scaled by the depth under the water
// (full a depth value down). Ground 4 units under water with a depth value of 1 shows the same
// cover on both paths; with a depth value of 8 the fixed path covers it half as much. Ground above
// the water keeps its colour.
TEST_F(TerrainWeatherDrawTest, WaterCoversTheGroundAlikeOnBothPaths) {
    dir.write("red.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0xFFFF0000))));
    dir.write("flat.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0xFF8080FF))));
    const struct {
        const char* deep;
        float fixedCover;
    } cases[] = {{"1", 0.5f}, {"8", 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("depth value ") + c.deep);
        LoadWithEnvironment(std::string("Water:\nColor = 1,0,0\nOpacity = 0.5\nDeep = ") + c.deep +
                            "\nRefStr = 0\nHeight = 9\n"
                            "WaterEx:\nAmbientStr = 0\nDiffuseStr = 0\nSpecularStr = 0\nGlossnessStr = 0\n");
        ASSERT_FALSE(HasFatalFailure());
        weather->SetWeatherParam(200);  // the water plane's extent round the viewer
        // The flat ground (height 5) under 4 units of water, and the slope rising out of it.
        LookAt(_POINT3(40.0f, 40.0f, 40.0f), _POINT3(40.0f, 62.0f, 5.0f));
        std::vector<uint8_t> plain[2], watered[2];
        for (const bool shaders : {true, false}) {
            UseShaders(shaders);
            // Each path takes its own picture: the shaders the bump picture, the fixed stages the
            // colour one (red, as the shader path's water colour).
            ASSERT_EQ(weather->SetWaterTexture(L"red.tga", L"flat.tga", 64.0f, 0), 1);
            plain[shaders] = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
            watered[shaders] = Frame([&] {
                terrain->Render(0, SHOW_TERRAIN);
                EXPECT_EQ(terrain->Render_PostProcess(0, SHOW_WEATHER | TER_WATER), 1);
            });
        }
        UseShaders(true);
        // How far a point went from the plain ground towards the water's red.
        const auto cover = [&](int path, float x, float y, float z) {
            const Pixel before = At(plain[path], x, y, z), after = At(watered[path], x, y, z);
            const float to[3] = {255.0f - before[0], -static_cast<float>(before[1]), -static_cast<float>(before[2])};
            const float length = to[0] * to[0] + to[1] * to[1] + to[2] * to[2];
            float went = 0.0f;
            for (int i = 0; i < 3; ++i)
                went += (after[i] - before[i]) * to[i];
            return length > 80.0f * 80.0f ? went / length : -1.0f;
        };
        int measured = 0;
        for (float x = 28.0f; x <= 38.0f; x += 2.0f)
            for (float y = 56.0f; y <= 66.0f; y += 2.0f) {
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                const float shaders = cover(1, x, y, 9.0f), fixed = cover(0, x, y, 9.0f);
                if (shaders < 0.0f || fixed < 0.0f)
                    continue;
                ++measured;
                EXPECT_NEAR(shaders, 0.5f, 0.1f);
                EXPECT_NEAR(fixed, c.fixedCover, 0.08f) << "fixed function";
            }
        EXPECT_GT(measured, 10);
        // High on the slope, above the water: the ground as it was on both paths.
        for (const int path : {0, 1}) {
            const float z = terrain->GetTerrainHeight(70.0f, 62.0f);
            ASSERT_GT(z, 10.0f);
            EXPECT_EQ(At(watered[path], 70.0f, 62.0f, z), At(plain[path], 70.0f, 62.0f, z)) << path;
        }
    }
}

// The light-map picture's grass (PRTRender) is blended over what is drawn and tested at half
// alpha: blades whose texels are a little over half opaque show there, partly see-through, where
// the ground pass's grass (tested higher, not blended) leaves them out.
TEST_F(TerrainWeatherDrawTest, LightMapPictureBlendsGrassTestedAtHalfAlpha) {
    const std::string map = dir.read("terrain.txt");
    const std::string from = "GrassTexFile = null";
    ASSERT_NE(map.find(from), std::string::npos);
    dir.write("terrain.txt", std::string(map).replace(map.find(from), from.size(), "GrassTexFile = blades.tga"));
    dir.write("blades.tga",
              testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0x90FFFFFF))));
    LoadWithEnvironment("Speed:\nWaterSpeed = 0\nCloudSpeed = 0\nGrassSpeed = 2\nGrassStrength:\nStr = 0\n");
    ASSERT_FALSE(HasFatalFailure());
    UseShaders(true);
    // Over black: a blade alone shows at its alpha (0x90), two over each other brighter; none white.
    const auto count = [](const std::vector<uint8_t>& pixels, int lo, int hi) {
        int n = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += pixels[i] >= lo && pixels[i] <= hi && pixels[i + 1] >= lo && pixels[i + 1] <= hi;
        return n;
    };
    const std::vector<uint8_t> lightMap = Frame([&] { EXPECT_EQ(terrain->PRTRender(4), 1); });
    EXPECT_GT(count(lightMap, 0x90 - 8, 0x90 + 8), 40) << "single blades";
    EXPECT_EQ(count(lightMap, 236, 255), 0) << "nothing drawn opaque";
    const std::vector<uint8_t> ground = Frame([&] { terrain->Render(0, SHOW_GRASS); });
    EXPECT_EQ(count(ground, 16, 255), 0) << "the ground pass's test leaves these blades out";
}

}  // namespace
