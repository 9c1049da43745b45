// The weather manager without a device: weather switches and their cross-fade on a fake clock,
// the environment blended and handed to a recording engine double, the pictures the time of day
// loads and frees, the sky and water geometry, ripples, rain and the region map.
#include "world/weather/WeatherManager.h"
#include "camera_guard.h"
#include "engine/Engine.h"
#include "engine/frame/Camera.h"
#include "engine/image/Texture.h"
#include "support/FakeWeatherEngine.h"
#include "support/WeatherTableWriters.h"
#include "world/weather/RegionManager.h"
#include "world/weather/WeatherDevice.h"
#include "world/weather/WeatherRain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace D3D_Engine;
using testsupport::FakeWeatherEngine;

// The engine double serves the tables from memory, keeps the time, records the calls and counts
// the live pictures. It is declared before the manager that points to it, so it is destroyed after
// it.
class WeatherManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.files[L"sky.txt"] = testsupport::SampleSkyTable();
        engine.files[L"env.txt"] = testsupport::SampleEnvironmentTable();
        engine.files[L"flare.txt"] = testsupport::SampleFlareTable();
        engine.files[L"weather.txt"] = testsupport::SampleWeatherTable();
        engine.files[L"region.txt"] = testsupport::SampleRegionTable();
        wm.SetEngine(&engine);
    }

    // Reset has to come first, since the tables are refused before it. The weather table is loaded
    // last because its entries name the environments, skies and flares of the other three. Its
    // count is only a lower bound, as one test puts in a table with three weathers.
    void Load(int skySegments = 8) {
        wm.Reset(skySegments);
        ASSERT_EQ(wm.LoadEnvironmentTable(L"env.txt", L"map"), 2) << wm.GetLastError();
        ASSERT_EQ(wm.LoadSkyTable(L"sky.txt", L"map"), 2) << wm.GetLastError();
        ASSERT_EQ(wm.LoadFlareTable(L"flare.txt", L"map"), 1) << wm.GetLastError();
        ASSERT_GE(wm.LoadWeatherTable(L"weather.txt"), 2) << wm.GetLastError();
    }

    FakeWeatherEngine engine;
    CWeatherManager wm;
};

TEST_F(WeatherManagerTest, NothingWorksBeforeResetAndTablesFallBackWhenMissing) {
    // The file exists here; the load is refused only because Reset has not run.
    EXPECT_EQ(wm.LoadSkyTable(L"sky.txt", nullptr), 0);
    EXPECT_EQ(wm.SetWeather(0), 0);
    EXPECT_EQ(wm.GetBlendFactor(), 0.0f);
    EXPECT_EQ(wm.ApplyEnvironment(0, 0, 0, 1, 0, nullptr), 0);
    EXPECT_EQ(wm.GetWaterRipple(), nullptr);
    wm.Reset(4);
    // A missing file returns 0 but leaves one default entry in the table, so index 0 stays usable.
    // The default weather points to entry 0 of the other tables.
    EXPECT_EQ(wm.LoadSkyTable(L"missing.txt", nullptr), 0);
    EXPECT_EQ(wm.LoadEnvironmentTable(L"missing.txt", nullptr), 0);
    EXPECT_EQ(wm.LoadFlareTable(L"missing.txt", nullptr), 0);
    EXPECT_EQ(wm.LoadWeatherTable(L"missing.txt"), 0);
    ASSERT_EQ(wm.GetSkyTable().size(), 1u);
    EXPECT_EQ(wm.GetSkyTable()[0].name, "Unnamed");
    EXPECT_EQ(wm.GetSkyTable()[0].times.size(), 1u);
    ASSERT_EQ(wm.GetEnvironmentTable()[0].blocks.size(), 1u);
    EXPECT_EQ(wm.GetEnvironmentTable()[0].blocks[0].AmbientColor[0], 0.3f);
    EXPECT_EQ(wm.GetWeatherTable()[0].sky, 0);
    EXPECT_EQ(wm.GetWeatherTable()[0].flare, 0);
    // A refused file leaves the table empty and says why.
    engine.files[L"bad.txt"] = "WEATHER\nWeatherNum = 1\nName = x\n";
    EXPECT_EQ(wm.LoadWeatherTable(L"bad.txt"), 0);
    EXPECT_EQ(wm.GetWeatherCount(), 0);
    EXPECT_NE(wm.GetLastError().find("Environment"), std::string::npos) << wm.GetLastError();
}

TEST_F(WeatherManagerTest, WeatherChangesCrossFadeAndTurnBackWithoutAJump) {
    Load();
    wm.SetBlendTime(10.0f);
    // The sample table has two weathers, so 2 is one past the end.
    EXPECT_EQ(wm.SetWeather(2), 0);
    EXPECT_EQ(wm.SetWeather(0), 1);
    EXPECT_EQ(wm.GetBlendFactor(), 1.0f);  // the first weather shows at once
    // Setting the weather that is already current succeeds and changes nothing.
    EXPECT_EQ(wm.SetWeather(0), 1);
    EXPECT_EQ(wm.SetWeather(1), 1);
    EXPECT_EQ(wm.GetCurrentWeather(), 1);
    EXPECT_EQ(wm.GetPreviousWeather(), 0);
    // The fade runs on the engine's clock: 3 s of 10 s give 0.3.
    engine.now += 3.0;
    EXPECT_NEAR(wm.GetBlendFactor(), 0.3f, 1e-5f);
    // Back to the weather that is fading out: it returns from 70 %.
    EXPECT_EQ(wm.SetWeather(0), 1);
    EXPECT_EQ(wm.GetCurrentWeather(), 0);
    EXPECT_EQ(wm.GetPreviousWeather(), 1);
    EXPECT_NEAR(wm.GetBlendFactor(), 0.7f, 1e-5f);
    // 0.7 + 3 / 10 = 1, so turning back takes only the time that the broken-off fade had used.
    engine.now += 3.0;
    EXPECT_EQ(wm.GetBlendFactor(), 1.0f);
    EXPECT_EQ(wm.GetPreviousWeather(), 0);  // the fade is over
    // With no blend time every change is immediate.
    wm.SetBlendTime(0.0f);
    EXPECT_EQ(wm.SetWeather(1), 1);
    EXPECT_EQ(wm.GetBlendFactor(), 1.0f);
    // With no fade running the previous weather equals the current one.
    EXPECT_EQ(wm.GetPreviousWeather(), 1);
}

TEST_F(WeatherManagerTest, ApplyEnvironmentBlendsAndHandsTheValuesToTheEngine) {
    Load();
    EXPECT_EQ(wm.SetWeather(0), 1);
    // SetWeather alone is not enough: until SetTime is called there are no values to blend.
    EXPECT_EQ(wm.ApplyEnvironment(0, 0, 0, 1.0f, 0, nullptr), 0);  // no time yet
    wm.SetTime(0.0f);
    wm.SetBlendTime(4.0f);
    ASSERT_EQ(wm.SetWeather(1), 1);
    // 1 s of the 4 s blend time gives the weight 0.25 for rain and 0.75 for day, on which the
    // numbers below rest.
    engine.now += 1.0;
    const float blend = wm.GetBlendFactor();
    ASSERT_NEAR(blend, 0.25f, 1e-6f);
    wm.SetCloudRotateSpeed(1.0f);
    // The recorder is emptied so that Last can only find what the next call sends.
    engine.calls.clear();
    const _POINT3 eye(10, 20, 130);  // straight above: full upper HDR strength
    ASSERT_EQ(wm.ApplyEnvironment(10, 20, 30, blend, TER_ENV_FOG | TER_ENV_LIGHT | TER_ENV_HDR, &eye), 1);
    // Fog far: rain 400 x 0.25 + day 900 x 0.75; the colour (0.5375, 0.6125, 0.7) as int(c x 255).
    const TEnvironmentData* applied = wm.GetEnvironmentData();
    ASSERT_NE(applied, nullptr);
    EXPECT_NEAR(applied->FogRange[1], 775.0f, 1e-3f);
    // The colour channels come out as 137, 156 and 178, in hex 89, 9C and B2; the fraction is cut
    // off, not rounded.
    EXPECT_EQ(engine.Last("Fog "), "Fog 1 FF899CB2 162.5 775 3");
    // HDR from the eye direction, glow from the blended strength (rain has no Glow section).
    EXPECT_EQ(engine.Last("HDR"), "HDR 1 0.45");
    // Day's 0.5 x 0.75 = 0.375; a weather without the section adds 0 and does not leave the
    // other's value at full strength.
    EXPECT_EQ(engine.Last("Glow"), "Glow 1 0.375");
    EXPECT_EQ(engine.Last("ShadowLight"), "ShadowLight 0 1 0 0 400 300");
    // A directional light's vector points towards the light: the sun's position.
    EXPECT_EQ(engine.Last("SceneLight").substr(0, 30), "SceneLight 0 1 0 0 400 300 0.9");
    EXPECT_NEAR(wm.GetWeatherRainStrength(), 0.2f, 1e-6f);
    // Day's 3 x 0.75 = 2.25 replaces the 1 set by hand above.
    EXPECT_NEAR(wm.GetCloudRotateSpeed(), 2.25f, 1e-6f);  // the environment's speed wins
    EXPECT_EQ(engine.Last("EnvColors"), "EnvColors 1 1 1 1 1 1 1 1");
    EXPECT_FALSE(engine.Last("FogConstants").empty());

    // Without the HDR flag HDR and glow go off whatever the strengths; without light the lights.
    engine.directionalSun = false;
    engine.calls.clear();
    ASSERT_EQ(wm.ApplyEnvironment(10, 20, 30, 1.0f, TER_ENV_LIGHT, nullptr), 1);
    EXPECT_EQ(engine.Last("HDR"), "HDR 0 0");
    EXPECT_EQ(engine.Last("Glow"), "Glow 0 0");
    EXPECT_EQ(engine.Last("Fog ").substr(0, 5), "Fog 0");
    // A sun that is not directional moves with the viewer: (0, 400) + (10, 20) = (10, 420). Only x
    // and y are shifted; the height stays 300.
    EXPECT_EQ(engine.Last("SceneLight").substr(0, 27), "SceneLight 0 1 1 10 420 300");
    // Parts left out of the flags are switched off in the engine by explicit calls. They do not
    // keep what an earlier call had set.
    ASSERT_EQ(wm.ApplyEnvironment(10, 20, 30, 1.0f, 0, nullptr), 1);
    EXPECT_EQ(engine.Last("ShadowLight"), "ShadowLight 0 0 0 0 0 0");
    EXPECT_EQ(engine.Last("EnableSceneLight"), "EnableSceneLight 0 0");
    // Index 2 is outside the PRT blocks and gives -1; index 1 exists and holds the default 1.
    EXPECT_EQ(wm.GetPRTSunScale(2), -1.0f);
    EXPECT_EQ(wm.GetPRTSunScale(1), 1.0f);
}

TEST_F(WeatherManagerTest, AWeatherWithoutEnvironmentBlendsFromZeros) {
    // Weather B names an environment that is not in the table. It is still accepted and counts as
    // zeros in the blend.
    engine.files[L"weather.txt"] = "WEATHER\nWeatherNum = 2\nName = A\nEnvironment = Day\nSky = Clear\n"
                                   "Flare = Sun\nName = B\nEnvironment = Nothing\nSky = Clear\nFlare = Sun\n";
    Load();
    wm.SetWeather(0);
    wm.SetTime(0.0f);
    wm.SetWeather(1);
    ASSERT_EQ(wm.ApplyEnvironment(0, 0, 0, 0.5f, TER_ENV_FOG, nullptr), 1);
    // Day's far distance of 900 x 0.5 plus nothing from B gives 450; at a blend of 1 only B's
    // zeros remain. The blend is the caller's argument, not the state of the fade.
    EXPECT_NEAR(wm.GetEnvironmentData()->FogRange[1], 450.0f, 1e-3f);
    ASSERT_EQ(wm.ApplyEnvironment(0, 0, 0, 1.0f, TER_ENV_FOG, nullptr), 1);
    EXPECT_EQ(wm.GetEnvironmentData()->FogRange[1], 0.0f);
}

TEST_F(WeatherManagerTest, TheTimeOfDayLoadsThePicturesOfItsPairAndFreesTheRest) {
    Load();
    wm.SetWeather(0);
    wm.SetTime(0.25f);  // Clear: slots 0 and 1; Sun: its one slot
    // The sky has two pictures for each of its two slots and the flare has three. The engine's
    // live count goes up with a load and down with a release.
    EXPECT_EQ(engine.live, 4 + 3);
    EXPECT_EQ(engine.loaded.front(), L"map/sky_day.tga");
    const TSkyOutput out = CWeatherManager::GetSkyOutput(wm.GetSkyTable()[0], false);
    ASSERT_EQ(out.count, 2);
    // Two slots divide the day at 0 and 0.5, so 0.25 is halfway between them and each weighs 0.5.
    EXPECT_FLOAT_EQ(out.weight[0], 0.5f);
    wm.SetTime(0.0f);  // slot 0 alone: slot 1's pictures go
    EXPECT_EQ(engine.live, 2 + 3);
    EXPECT_EQ(CWeatherManager::GetSkyOutput(wm.GetSkyTable()[0], false).count, 1);
    // A change while a fade runs retires the weather that was fading out.
    wm.SetBlendTime(5.0f);
    wm.SetWeather(1);  // Overcast's one picture
    // The outgoing weather keeps its five pictures for as long as it is still fading out.
    EXPECT_EQ(engine.live, 2 + 3 + 1);
    wm.SetTime(0.5f);
    wm.SetWeather(0);  // turning back keeps both
    wm.SetWeather(1);
    // Going back and forth between the same two weathers neither loads a picture twice nor frees
    // one that is still shown.
    EXPECT_EQ(engine.live, 2 + 3 + 1);
    // Release frees the pictures of both weathers in the fade and also switches the engine's HDR
    // off.
    wm.Release();
    EXPECT_EQ(engine.live, 0);
    EXPECT_EQ(engine.Last("HDR"), "HDR 0 0");
}

// Pictures belong to a sky, not to a weather. Before a leaving weather's sky is freed, the
// weathers that remain have to be checked for the same sky.
TEST_F(WeatherManagerTest, AWeatherThatLeavesMidFadeKeepsTheSkyItShares) {
    engine.files[L"weather.txt"] = "WEATHER\nWeatherNum = 3\n"
                                   "Name = A\nEnvironment = Day\nSky = Clear\nFlare = Sun\n"
                                   "Name = B\nEnvironment = Day\nSky = Clear\nFlare = Sun\n"
                                   "Name = C\nEnvironment = Rain\nSky = Overcast\nFlare = None\n";
    Load();
    wm.SetBlendTime(5.0f);
    wm.SetWeather(0);
    wm.SetTime(0.0f);
    wm.SetWeather(1);  // A fades out, B (same sky) comes in
    wm.SetWeather(2);  // A leaves mid-fade: B still shows the Clear sky
    TWeightedPicture pictures[4];
    // One picture from the Clear sky and one from Overcast; at time 0 only the first slot counts.
    EXPECT_EQ(wm.CollectPictures(0.5f, false, pictures), 2);
    EXPECT_NE(CWeatherManager::GetSkyOutput(wm.GetSkyTable()[0], false).texture[0], nullptr);
}

TEST_F(WeatherManagerTest, SkyPicturesAreWeightedByTimeAndBlend) {
    // Each time has one picture of its own, so a weight can be traced to a single file. Two
    // weathers with two times each fill all four places of the array.
    engine.files[L"sky.txt"] = "SKY\nSkyNum = 2\nName = Clear\nTimeNum = 2\n"
                               "Time:\nSkyFile = a.tga\nCloudFile = NULL\nReflectFile = NULL\n"
                               "Time:\nSkyFile = b.tga\nCloudFile = NULL\nReflectFile = NULL\n"
                               "Name = Overcast\nTimeNum = 2\n"
                               "Time:\nSkyFile = c.tga\nCloudFile = NULL\nReflectFile = NULL\n"
                               "Time:\nSkyFile = d.tga\nCloudFile = NULL\nReflectFile = NULL\n";
    Load();
    wm.SetWeather(0);
    wm.SetTime(0.2f);  // f = 0.4: weights 0.6 and 0.4
    wm.SetBlendTime(1.0f);
    // The change comes after SetBlendTime, so a fade is running and the first weather still takes
    // part.
    wm.SetWeather(1);
    TWeightedPicture pictures[4];
    ASSERT_EQ(wm.CollectPictures(0.25f, false, pictures), 4);
    // The incoming weather comes first: 0.25 x 0.6 and 0.25 x 0.4, then the outgoing one with 0.75
    // x 0.6 and 0.75 x 0.4. Together they make 1.
    const float expected[4] = {0.15f, 0.1f, 0.45f, 0.3f};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(pictures[k].weight, expected[k], 1e-5f) << k;
    EXPECT_EQ(wm.CollectPictures(0.25f, true, pictures), 0);  // no cloud pictures
    TFlareList flares;
    // The return value is not the number of flares; that is in the list's count.
    ASSERT_EQ(wm.CollectFlares(0.25f, flares), 1);
    EXPECT_EQ(flares.count, 2);  // the rainy weather has no flare
    // The two weights share what the outgoing weather still has, 1 - 0.25 = 0.75.
    EXPECT_NEAR(flares.weight[0] + flares.weight[1], 0.75f, 1e-5f);
}

TEST_F(WeatherManagerTest, UpdateDriftsTheWaterAndTurnsTheClouds) {
    Load();
    wm.SetWeather(0);
    wm.SetTime(0.0f);
    wm.ApplyEnvironment(0, 0, 0, 1.0f, 0, nullptr);  // WaterSpeed 2, CloudSpeed 3
    wm.SetWaterMoveVector(-1, -1, 0);
    wm.SetWaterTexture(L"water.tga", L"bump.tga", 64.0f, 10);
    wm.Update(0.5f);
    // The move vector is used at its given length: -1 x speed 2 x 0.5 s = -1.
    EXPECT_FLOAT_EQ(wm.GetWaterDrift().x, -1.0f);
    // The picture speed is separate from the drift: 10 frames a second x 0.5 s = 5.
    EXPECT_FLOAT_EQ(wm.GetWaterFrameCounter(), 5.0f);
    EXPECT_FLOAT_EQ(wm.GetTimeCounter(), 0.5f);
    // The angle is speed x seconds, wrapped at 360: 10 x 100 = 1000 leaves 280, and 375 leaves 15.
    // The product 3e38 x 100 is past the range of a float and must not reach the angle, where it
    // would stay in every later sum.
    const struct {
        float speed, seconds, angle;
    } turns[] = {{10.0f, 100.0f, 280.0f},
                 {10.0f, 37.5f, 15.0f},
                 {3.0f, 0.5f, 1.5f},
                 {3.0e38f, 100.0f, 0.0f},  // a speed past what the turn's float holds: none
                 {1.0e30f, 1.0f, std::fmod(1.0e30f, 360.0f)}};
    for (const auto& t : turns) {
        // Each row has a manager of its own, so the angle starts at 0. With no environment
        // applied, the speed set here is the one that counts.
        CWeatherManager m;
        m.SetEngine(&engine);
        m.Reset(4);
        m.SetCloudRotateSpeed(t.speed);
        m.Update(t.seconds);
        EXPECT_NEAR(m.GetCloudAngle(), t.angle, 1e-3f) << t.seconds;
    }
}

// The position is scaled by 1 - 2 x length: 0 is the sun, 0.5 the centre of the screen and 1 the
// point opposite the sun. The sun at (0.5, 0.5) on 320 x 160 is x = 1.5 / 2 x 320 = 240 and y =
// 0.5 / 2 x 160 = 40, as y is counted from the top.
TEST(Flares, GhostsLieOnTheLineFromTheSunThroughTheCentre) {
    const struct {
        float length;
        int x, y;
    } cases[] = {{0.0f, 240, 40}, {0.5f, 160, 80}, {1.0f, 80, 120}, {0.25f, 200, 60}};
    for (const auto& c : cases) {
        const _POINT2_INT p = FlareGhostPosition(0.5f, 0.5f, c.length, 320, 160);
        EXPECT_EQ(p.x, c.x) << c.length;
        EXPECT_EQ(p.y, c.y) << c.length;
    }
}

TEST(SkyGeometry, DomeAndBoxHaveTheirCountsAndStayInside) {
    const struct {
        int segments, vertices, triangles;
    } cases[] = {{0, 24, 12}, {1, 5, 4}, {4, 65, 112}, {16, 1025, 1984}};
    for (const auto& c : cases) {
        FakeWeatherEngine engine;
        CWeatherManager wm;
        wm.SetEngine(&engine);
        wm.Reset(c.segments);
        EXPECT_EQ(wm.GetSkyVertexCount(), c.vertices) << c.segments;
        EXPECT_EQ(wm.GetSkyPrimitiveCount(), c.triangles) << c.segments;
        // A vertex is five floats, the position and then two texture coordinates; the indices form
        // a plain triangle list.
        ASSERT_EQ(wm.GetSkyVertices().size(), static_cast<size_t>(c.vertices) * 5);
        ASSERT_EQ(wm.GetSkyIndices().size(), static_cast<size_t>(c.triangles) * 3);
        // An index past the last vertex would make the device read beyond the buffer.
        for (uint16_t i : wm.GetSkyIndices())
            ASSERT_LT(i, c.vertices);
        for (size_t v = 0; v < wm.GetSkyVertices().size(); v += 5) {
            const float* p = &wm.GetSkyVertices()[v];
            // The dome lies on the upper half of the unit sphere. The box does not, so only its
            // texture coordinate is checked.
            if (c.segments > 0) {
                EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-5f);
                EXPECT_GE(p[2], 0.0f);
            }
            EXPECT_GE(p[3], 0.0f);
            EXPECT_LE(p[3], 1.0f);
        }
    }
}

TEST(WaterGrid, SeventeenBySeventeenVerticesSpanTheUnitSquare) {
    std::vector<float> v;
    std::vector<uint16_t> i;
    BuildWaterGrid(v, i);
    // 17 x 17 = 289 vertices of five floats each, and 16 x 16 cells of two triangles, which is 256
    // x 6 = 1536 indices.
    ASSERT_EQ(v.size(), 289u * 5);
    ASSERT_EQ(i.size(), 1536u);
    EXPECT_EQ(v[0], -1.0f);
    EXPECT_EQ(v[1], -1.0f);
    // The last texture coordinate runs against y: it is 1 at y = -1 and -1 at y = 1.
    EXPECT_EQ(v[4], 1.0f);
    EXPECT_EQ(v[288 * 5], 1.0f);
    EXPECT_EQ(v[288 * 5 + 1], 1.0f);
    EXPECT_EQ(v[288 * 5 + 4], -1.0f);
    // A row has 17 vertices, so 17 lies next to 0 in the following row and 18 is the opposite
    // corner, shared by the cell's two triangles.
    EXPECT_EQ((std::vector<uint16_t>(i.begin(), i.begin() + 6)), (std::vector<uint16_t>{0, 17, 18, 18, 1, 0}));
}

// The device capabilities are a global that other tests read too, so they are saved, extended by
// what ripples need and put back afterwards. They have to be set before CreateBuffers is called.
class RippleTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_DeviceCaps;
        g_DeviceCaps.dwDeviceCaps |= DEVICECAPS_SHADER20 | DEVICECAPS_G16R16FTEX;
        g_DeviceCaps.dwEnvironmentEffect |= EE_RIPPER;
        ripples.CreateBuffers();
    }
    void TearDown() override { g_DeviceCaps = saved; }
    DeviceCaps saved;
    CWaterRipple ripples;
};

TEST_F(RippleTest, TheListKeepsEightyEightAndAgesThemOut) {
    ASSERT_TRUE(ripples.IsCreated());
    // Each ripple is tagged with its number. The 89th pushes out the oldest, so tag 1 is at the
    // front and tag 88 at the back.
    for (int k = 0; k < 89; ++k)
        ASSERT_EQ(ripples.AddRipple(float(k), 0, 0, 1, 1, 1, 0.1f, 2, 1, 0, k), 1);
    ASSERT_EQ(ripples.GetRipples().size(), 88u);
    EXPECT_EQ(ripples.GetRipples().front().tag, 1);
    // Refused: born dead, or no strength to fade from.
    EXPECT_EQ(ripples.AddRipple(0, 0, 0, 1, 1, 1, 0.1f, 2, 1, 2, -1), 1);
    EXPECT_EQ(ripples.AddRipple(0, 0, 0, 1, 0, 1, 0.1f, 2, 1, 0, -1), 1);
    EXPECT_EQ(ripples.GetRipples().back().tag, 88);
    ripples.Update(2.0f);
    EXPECT_EQ(ripples.GetRipples().size(), 88u);  // age 2 is not beyond 2
    ripples.Update(0.01f);
    EXPECT_TRUE(ripples.GetRipples().empty());
}

TEST_F(RippleTest, DefaultsAndDecaysFollowTheGivenValues) {
    // Zeros and negative numbers are replaced: the speed becomes a tiny positive number, the wave
    // length 0.5, the strength its absolute value. Lives of 0 give the fixed decays 5 and 0.5.
    ASSERT_EQ(ripples.AddRipple(1, 2, 3, 0, -4, 0, 1, 0, 0, -1, -1), 1);
    ASSERT_EQ(ripples.AddRipple(1, 2, 3, 2, 4, 3, 1, 2, 4, 0.5f, -1), 1);
    const TRipple& a = ripples.GetRipples().front();
    EXPECT_EQ(a.speed, 0.000001f);
    EXPECT_EQ(a.waveLength, 0.5f);
    EXPECT_EQ(a.strength, 4.0f);
    EXPECT_EQ(a.decayH, 5.0f);
    EXPECT_EQ(a.decayV, 0.5f);
    const TRipple& b = ripples.GetRipples().back();
    // The decay is a factor per second, chosen so that the strength is down to 1 at the end of the
    // life. With strength 4 and a life of 2 it is 0.5, since 4 x 0.5 x 0.5 = 1.
    EXPECT_NEAR(b.strength * std::pow(b.decayH, 2.0f), 1.0f, 1e-4f);
    EXPECT_NEAR(b.strength * std::pow(b.decayV, 4.0f), 1.0f, 1e-4f);
    EXPECT_EQ(b.age, 0.5f);
    // CreateBuffers was not called on this one, so it takes no ripples and says so with 0.
    CWaterRipple unsupported;
    EXPECT_EQ(unsupported.AddRipple(0, 0, 0, 1, 1, 1, 1, 1, 1, 0, -1), 0);
}

TEST(Rain, TheCylinderStripStopsOneStepShortOfAFullTurn) {
    const struct {
        int quality;
        size_t vertices;
    } cases[] = {{0, 720}, {1, 360}, {2, 120}, {7, 120}};
    for (const auto& c : cases)
        EXPECT_EQ(BuildRainCylinder(c.quality, 10, 50, 8).size(), c.vertices) << c.quality;
    const std::vector<TRainVertex> v = BuildRainCylinder(2, 10, 50, 8);
    // Pair 59 of 60 is at 354 degrees.
    EXPECT_NEAR(std::atan2(v[118].x, v[118].y) * 180.0f / 3.14159265f, -6.0f, 1e-3f);
    // The cylinder is 50 high but reaches from -10 to 40, so there is rain below the camera as
    // well as above it.
    EXPECT_EQ(v[0].z, -10.0f);
    EXPECT_EQ(v[1].z, 40.0f);
    EXPECT_FLOAT_EQ(v[1].v0, 50.0f / 8.0f);
    EXPECT_EQ(v[1].v1, 0.0f);
    // A texture size of 0 must not lead to a division by zero; the coordinate is 0 instead.
    EXPECT_EQ(BuildRainCylinder(2, 10, 50, 0)[3].u0, 0.0f);
}

TEST(Rain, TheAnchoredCylinderJumpsWhenTheCameraLeavesItsRadius) {
    FakeWeatherEngine engine;
    TCamera camera;
    camera.Body = _POINT3(0, 0, 0);
    CameraGuard guard(&camera);
    CWeatherRain rain;
    rain.SetEngine(&engine);
    // Before Init an Update returns 0. It also leaves the scrolling alone, as the exact values
    // below show.
    EXPECT_EQ(rain.Update(0.1f), 0);
    ASSERT_EQ(rain.Init(nullptr, nullptr, L"rain.tga", L"mask.tga", 8, 2, 50, 10), 1);
    // A second Init is refused while the rain exists, so the first one's two pictures are neither
    // replaced nor lost.
    EXPECT_EQ(rain.Init(nullptr, nullptr, nullptr, nullptr, 8, 2, 50, 10), 0);
    EXPECT_EQ(engine.live, 2);
    EXPECT_EQ(rain.GetVertexCount(), 120);
    // A strip has two triangles fewer than vertices: 120 - 2 = 118.
    EXPECT_EQ(rain.GetPrimitiveCount(), 118);
    // 9.9 is still within the radius of 10, so the anchor stays where it was. At exactly 10 it
    // jumps to the camera.
    camera.Body = _POINT3(9.9f, 0, 0);
    rain.Update(0.25f);
    EXPECT_EQ(rain.GetAnchor().x, 0.0f);
    // The two layers scroll at different speeds, 4 and 4.13 a second; the second one also starts
    // at 0.16. After 0.25 s they have moved by 1 and 1.0325.
    EXPECT_FLOAT_EQ(rain.GetScroll(0), 1.0f);
    EXPECT_FLOAT_EQ(rain.GetScroll(1), 0.16f + 1.0325f);
    camera.Body = _POINT3(10, 0, 0);
    rain.Update(0.25f);
    EXPECT_EQ(rain.GetAnchor().x, 10.0f);
    rain.SetColor(0x00FFFFFF);
    EXPECT_EQ(rain.GetColor(), 0x00FFFFFFu);
    EXPECT_EQ(rain.Render(), 1);  // no device: nothing drawn, still created
    EXPECT_EQ(rain.Release(), 1);
    // The second Release reports that there was nothing left to free.
    EXPECT_EQ(rain.Release(), 0);
    EXPECT_EQ(engine.live, 0);
}

TEST(Rain, TheGroundRainAsksForTheBlocksRoundTheCamera) {
    CTerrainRain rain;
    rain.SetSizes(1, 1, 100);
    _POINT3 lo, hi;
    // The box reaches 100 to each side of the camera, in height as well: 20 - 100 = -80 and 20 +
    // 100 = 120.
    rain.GetRainBox(_POINT3(500, 500, 20), lo, hi);
    EXPECT_EQ(lo.x, 400.0f);
    EXPECT_EQ(lo.z, -80.0f);
    EXPECT_EQ(hi.y, 600.0f);
    EXPECT_EQ(hi.z, 120.0f);
    // Without any files the ground rain is not created, and Update then does not advance its
    // counter.
    EXPECT_EQ(rain.Init(nullptr, nullptr, nullptr, nullptr), 0);
    rain.Update(1.0f);
    EXPECT_EQ(rain.GetCounter(), 0.0f);
}

// Takes over the tables in the engine double but not the base's weather manager: the region
// manager has one of its own, reached through Weather().
class RegionTest : public WeatherManagerTest {
protected:
    // The names match the tables of the base's SetUp. The region map is not among them, so a test
    // that needs one adds it itself.
    TRegionInit Init(unsigned world, int cell) {
        TRegionInit init;
        init.worldSize = world;
        init.cellSize = cell;
        init.skySegments = 4;
        init.environmentFile = L"env.txt";
        init.skyFile = L"sky.txt";
        init.flareFile = L"flare.txt";
        init.weatherFile = L"weather.txt";
        init.regionFile = L"region.txt";
        init.regionMapFile = L"region.map";
        init.directory = L"map";
        return init;
    }
    // A 4 x 4 map: cells of the right half hold 3 (region 3 mod 2 = 1, the marsh).
    static std::string Map() {
        std::string bytes;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Two bytes per cell, low byte first.
                bytes.push_back(x >= 2 ? 3 : 0);
                bytes.push_back(0);
            }
        return bytes;
    }
    CTerrainRegionManager regions;
};

TEST_F(RegionTest, BadLayoutsAreRefusedBeforeAnythingIsLoaded) {
    // Weather() is there from the start, while GetWeatherManager gives null until a load succeeds.
    // The engine therefore has to be set this way.
    regions.Weather().SetEngine(&engine);
    engine.files[L"region.map"] = Map();
    const struct {
        unsigned world;
        int cell;
        const char* error;
    } cases[] = {{400, 0, "cells of 0"},
                 {400, -5, "cells of -5"},
                 {0, 100, "world of 0"},
                 {400, 150, "multiple"},
                 {1u << 30, 1, "4096"}};
    for (const auto& c : cases) {
        EXPECT_EQ(regions.Init(Init(c.world, c.cell)), 0);
        EXPECT_FALSE(regions.IsLoaded());
        EXPECT_EQ(regions.GetWeatherManager(), nullptr);
        EXPECT_NE(regions.GetLastError().find(c.error), std::string::npos) << regions.GetLastError();
    }
}

TEST_F(RegionTest, WalkingIntoARegionSwitchesItsWeather) {
    regions.Weather().SetEngine(&engine);
    engine.files[L"region.map"] = Map();
    ASSERT_EQ(regions.Init(Init(400, 100)), 1) << regions.GetLastError();
    CWeatherManager* wm = regions.GetWeatherManager();
    ASSERT_NE(wm, nullptr);
    // 250 / 100 is column 2, in the right half of the map.
    EXPECT_EQ(regions.GetRegionAt(250, 10), 1);  // 3 wraps to region 1
    // The weather follows a change of x or y. Asking for the starting point is no change, so no
    // weather has been chosen yet and the current one is -1.
    EXPECT_EQ(regions.SetPosition(0, 0, 5), 0);  // Init starts the viewer at 0, 0
    EXPECT_EQ(wm->GetCurrentWeather(), -1);
    EXPECT_EQ(regions.SetPosition(0, 10, 5), 1);
    EXPECT_EQ(wm->GetCurrentWeather(), 0);
    EXPECT_EQ(regions.SetPosition(0, 10, 9), 0);  // same position: no change, height kept
    EXPECT_EQ(regions.GetPosition().z, 9.0f);
    EXPECT_EQ(regions.SetPosition(250, 399, 5), 1);
    EXPECT_EQ(wm->GetCurrentWeather(), 1);
    // Valid coordinates run from 0 up to, but not including, 400; a refused position returns 0.
    EXPECT_EQ(regions.SetPosition(400, 10, 5), 0);  // the world's edge is outside
    EXPECT_EQ(regions.SetPosition(10, -1, 5), 0);
    regions.Release();
    // After Release the position is -1, outside any world, and further moves are ignored.
    EXPECT_EQ(regions.GetPosition().x, -1.0f);
    EXPECT_EQ(regions.SetPosition(10, 10, 5), 0);
}

TEST_F(RegionTest, MissingRegionFilesGiveOneUnnamedRegionWithTheFirstWeather) {
    regions.Weather().SetEngine(&engine);
    TRegionInit init = Init(400, 100);
    init.regionFile = L"none.txt";
    init.regionMapFile = L"none.map";
    // Init returns 0 for the missing files yet leaves the manager loaded and usable. IsLoaded, not
    // the return value, tells whether there are regions.
    EXPECT_EQ(regions.Init(init), 0);
    ASSERT_TRUE(regions.IsLoaded());
    ASSERT_EQ(regions.GetRegions().size(), 1u);
    EXPECT_EQ(regions.GetRegions()[0].name, "Unnamed");
    EXPECT_EQ(regions.GetRegionAt(399, 399), 0);
    // The far corner belongs to region 0 as well, and stepping there selects the first weather.
    EXPECT_EQ(regions.SetPosition(399, 399, 0), 1);
    EXPECT_EQ(regions.GetWeatherManager()->GetCurrentWeather(), 0);
    // A missing file leaves the error text empty; only a file that exists and cannot be read puts
    // something there.
    EXPECT_TRUE(regions.GetLastError().empty()) << regions.GetLastError();
    // A damaged table is named.
    engine.files[L"bad.txt"] = "REGION\nRegionNum = 1\nName = x\n";
    init.regionFile = L"bad.txt";
    // Init runs again on a manager that is already loaded, and it ends up with one region once
    // more.
    EXPECT_EQ(regions.Init(init), 0);
    EXPECT_NE(regions.GetLastError().find("WeatherNum"), std::string::npos) << regions.GetLastError();
    EXPECT_EQ(regions.GetRegions().size(), 1u);
}

TEST(WeatherTextureFrame, ACounterOfAnyValueNamesOneOfThePicturesFrames) {
    // The frames' device textures are only handed back, never used: addresses of the test's own stand for them.
    int standIns[3];
    TEXTUREFRAME frames[3] = {};
    TEXTUREFRAME* list[3];
    for (int i = 0; i < 3; ++i) {
        frames[i].lpTexture = reinterpret_cast<IDirect3DTexture9*>(&standIns[i]);
        list[i] = &frames[i];
    }
    Texture picture;
    picture.iFrameNum = 3;
    picture.lpFrames = list;
    const float inf = std::numeric_limits<float>::infinity();
    // The counter is cut to a whole number and wrapped at 3 frames: 7.5 gives 7 and then 1. The
    // two large values do not fit an int, and 2^53 leaves 2. Negative, infinite and undefined
    // counters all give frame 0, because an index taken from them could lie outside the list.
    const struct {
        float counter;
        int frame;
    } rows[] = {{0.0f, 0},          {1.9f, 1}, {7.5f, 1}, {-4.0f, 0}, {3e9f, 0}, {9007199254740992.0f, 2},
                {std::nanf(""), 0}, {inf, 0},  {-inf, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(WeatherTextureFrame(&picture, row.counter), frames[row.frame].lpTexture) << row.counter;
    picture.lpFrames = nullptr;  // the test's own, not the pool's
}

}  // namespace
