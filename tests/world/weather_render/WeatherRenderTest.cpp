// The weather drawn headless and read back: the sky dome with cross-faded pictures and its colour,
// the rotating cloud layer, the sun's background sprite, the rain cylinder round the camera and
// the water plane with its stencil mask.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/draw/RenderState.h"
#include "engine/draw/VertexStructures.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/PostProcess.h"
#include "foundation/FileSystem.h"
#include "scene/particles/PEmitter.h"
#include "support/ImageWriters.h"
#include "support/TempDir.h"
#include "world/weather/WeatherManager.h"
#include "world/weather/WeatherRain.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

// The tests draw weather elements into a small view, read the pixels back and compare a few of
// them with colours worked out by hand. Solid makes one-coloured pictures, and the fixture writes
// them with matching tables into a temporary directory that serves as the engine's file root. A
// typical test calls Start, then Load to read the tables and apply a time, then Frame, which runs
// the test's draw calls between BeginDraw and EndDraw. A shader pack has to be in place before
// Start, and device switches before the Load or Reset that builds what depends on them. Several
// tests change global caps, the camera pointer or a vertex format, and put them back for those
// that follow.
std::string Solid(uint32_t argb) {
    return testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, argb)));
}

// Each test gets a new fixture with its own directory, camera and manager. The device comes from
// the base class and exists only once the test has called Start.
class WeatherRender : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        // Both roots point at the temporary directory, so short names such as L"sky.txt" and the
        // picture names inside the tables are found there.
        SetBundleDirectory(dir.path().c_str());
        const std::wstring root(dir.path().begin(), dir.path().end());
        SetFileRootDirectoryW(root.c_str());
        dir.write("red.tga", Solid(0xFFFF0000));
        dir.write("blue.tga", Solid(0xFF0000FF));
        dir.write("white.tga", Solid(0xFFFFFFFF));
        dir.write("haze.tga", Solid(0x80FFFFFF));
        dir.write("water.tga", Solid(0xFF0080FF));
        // Two slots, red and blue, make the time readable as a colour: with t x 2 as the position,
        // 0 is pure red, 0.25 an even mix and 0.5 pure blue. Both slots share one cloud picture,
        // so the clouds look the same at any time.
        dir.write("sky.txt", "SKY\nSkyNum = 1\nName = S\nTimeNum = 2\n"
                             "Time:\nSkyFile = red.tga\nCloudFile = haze.tga\nReflectFile = NULL\n"
                             "Time:\nSkyFile = blue.tga\nCloudFile = haze.tga\nReflectFile = NULL\n");
        dir.write("flare.txt", "FLARE\nFlareNum = 1\nName = F\nTimeNum = 1\nTime:\nBackground:\n"
                               "File = white.tga\nSize = 0.25,1\nMode = NORMAL\nFrontground = 0\n");
        // E, S and F must match the names in the other tables, or the weather would have nothing
        // to refer to. E is written later by Load.
        dir.write("weather.txt", "WEATHER\nWeatherNum = 1\nName = W\nEnvironment = E\nSky = S\nFlare = F\n");
    }

    void TearDown() override {
        // The manager is a member and would be destroyed only after this function, when the base
        // class has already torn down. Releasing it first frees its device resources while the
        // engine still stands.
        weather.Release();
        // The global points at this fixture's camera, which goes away with the test.
        g_Viewport.lpCamera = nullptr;
        EngineCoreTest::TearDown();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }

    // The weather with one environment block of `env` sections, at time `t`.
    void Load(const std::string& env, float t, int skySegments = 8) {
        // Rewritten on every call, so one test can run through several environments. An empty
        // `env` leaves a block with no sections, which then takes the reader's absent-section
        // values.
        dir.write("env.txt", "ENVIRONMENT\nEnvironmentNum = 1\nName = E\nTimeNum = 1\nTime:\n" + env);
        // Reset comes before the tables and takes the dome's segment count; 0 asks for the box
        // instead. It also builds the water grid and ripple list, so changes to g_DeviceCaps have
        // to be made before Load.
        weather.Reset(skySegments);
        ASSERT_EQ(weather.LoadEnvironmentTable(L"env.txt", L""), 1) << weather.GetLastError();
        ASSERT_EQ(weather.LoadSkyTable(L"sky.txt", L""), 1) << weather.GetLastError();
        ASSERT_EQ(weather.LoadFlareTable(L"flare.txt", L""), 1) << weather.GetLastError();
        // Loaded last of the four, as it refers by name to entries of the three tables above.
        ASSERT_EQ(weather.LoadWeatherTable(L"weather.txt"), 1) << weather.GetLastError();
        weather.SetSkySize(500);
        weather.SetWeatherParam(1000);
        ASSERT_EQ(weather.SetWeather(0), 1);
        // The time has to be set before ApplyEnvironment, which works out the values for that
        // moment. The render calls later rely on both.
        weather.SetTime(t);
        ASSERT_EQ(weather.ApplyEnvironment(0, 0, 0, 1.0f, 0, nullptr), 1);
    }

    // One frame over a black background seen from `eye` towards `target`.
    std::vector<uint8_t> Frame(const _POINT3& eye, const _POINT3& target, const std::function<void()>& draw) {
        BuildCamera(&camera, &eye, &target, 90.0f, 45.0f, 0.5f, 2000.0f);
        // Opaque black, so a pixel that nothing has drawn on reads as 0, 0, 0. Many checks use
        // that to prove that something was not drawn.
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        // The weather code reads the camera through this global, so it is set before the viewport
        // constants are sent and before `draw` runs. It stays set after the frame until TearDown.
        g_Viewport.lpCamera = &camera;
        SetViewportConstant();
        draw();
        EndDraw(true);
        // Read after EndDraw, when the frame is complete.
        return view->ReadPixels();
    }

    // The engine will start on the sample shader pack (with the water programs).
    void UseShaderPack() {
        // Binary mode matters, as text mode on Windows would alter line-end bytes inside the pack.
        // This has to run before Start, which is when the engine picks up shader.shp.
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file would read as an empty string and leave the engine without the water
        // programs, so it is caught here with a hint at the build target that makes it. A failed
        // ASSERT returns from this helper but not from the test that called it.
        ASSERT_FALSE(pack.empty()) << "the shader_pack target writes it";
        dir.write("shader.shp", pack);
    }

    // The terrain's water mask drawer: it marks the left half of the screen in the stencil.
    void SetHalfScreenMask() {
        // Only registered here; the manager calls it back while drawing water. It captures nothing
        // and takes the device from the global when it runs.
        weather.SetWaterMaskDrawer([] {
            IDirect3DDevice9* d = g_lpD3DDevice;
            enginetest::UsePixelProjection(d, kWidth, kHeight);
            // Positions are already in screen pixels, with rhw = 1, so the camera has no influence
            // on where the mask lands.
            struct V {
                float x, y, z, rhw;
            };
            const float w = kWidth / 2.0f, h = static_cast<float>(kHeight);
            const V quad[4] = {{0, 0, 0, 1}, {w, 0, 0, 1}, {0, h, 0, 1}, {w, h, 0, 1}};
            // Test always passes and replaces with reference 1, so every pixel under the quad gets
            // stencil value 1 and the right half keeps what it had.
            d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
            d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
            d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
            d->SetRenderState(D3DRS_STENCILREF, 1);
            // Colour writes are off so that the quad marks the stencil without showing in the
            // picture the tests read back.
            d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
            // With the depth test off, nothing drawn earlier can punch holes in the mask.
            d->SetRenderState(D3DRS_ZENABLE, FALSE);
            D3D_Engine::SetVertexShader(nullptr);
            D3D_Engine::SetPixelShader(nullptr);
            D3D_Engine::SetFVF(D3DFVF_XYZRHW);
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
            // Colour writes must come back on, or the water drawn next would leave no pixels at
            // all.
            d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
            // The pixel projection set at the top is replaced by the camera's again, as the water
            // is drawn in world space.
            SetViewportConstant();
        });
    }

    // Compares red, green and blue and ignores alpha. The tolerance of 12 out of 255 absorbs
    // rounding and filtering, yet is small enough to tell 128 from 64 or 192.
    static bool Near(const Pixel& p, int r, int g, int b, int tolerance = 12) {
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    }

    testsupport::TempDir dir;
    TCamera camera;
    CWeatherManager weather;
};

TEST_F(WeatherRender, TheSkyCrossFadesItsPicturesAndTakesItsColour) {
    ASSERT_EQ(Start(), 0u) << report;
    // The real caps are kept because the loop hides one bit of them to force the other drawing
    // path.
    const DWORD caps = g_d3dCaps.PrimitiveMiscCaps;
    const struct {
        const char* what;
        float t;
        std::string env;
        int segments;
        // Whether the device claims constants per texture stage. Without them the sky is drawn in
        // additive passes, and the expected colour shows that the sky colour has no effect there:
        // 128, 0, 128 instead of 128, 0, 64 for the same input.
        bool perStage;
        // Worked from the pictures: at t = 0.25 half red and half blue give 128, 0, 128, and a sky
        // colour of 1, 0, 0.5 scales that to 128, 0, 64. A strength of 0.5 halves red to 128.
        int r, g, b;
    } cases[] = {
        {"first slot", 0.0f, "", 8, true, 255, 0, 0},
        {"half way", 0.25f, "", 8, true, 128, 0, 128},
        {"second slot", 0.5f, "", 8, true, 0, 0, 255},
        {"sky colour", 0.25f, "SkyColor:\nColor = 1,0,0.5\n", 8, true, 128, 0, 64},
        {"sky strength", 0.0f, "SkyStrength:\nStr = 0.5\n", 8, true, 128, 0, 0},
        {"additive passes", 0.25f, "SkyColor:\nColor = 1,0,0.5\n", 8, false, 128, 0, 128},
        {"box", 0.0f, "", 0, true, 255, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.env, c.t, c.segments);
        // Cleared after Load and restored straight after the frame, so just the drawing sees the
        // reduced caps.
        g_d3dCaps.PrimitiveMiscCaps = c.perStage ? caps : (caps & ~D3DPMISCCAPS_PERSTAGECONSTANT);
        const std::vector<uint8_t> pixels =
            Frame(_POINT3(0, 0, 10), _POINT3(0, 100, 20), [&] { EXPECT_EQ(weather.RenderSky(0, 0, 10, 1.0f), 1); });
        g_d3dCaps.PrimitiveMiscCaps = caps;
        const Pixel top = ViewPixel(pixels, kWidth / 2, 2);
        EXPECT_TRUE(Near(top, c.r, c.g, c.b)) << enginetest::Describe(top);
        // The box has no horizon edge to look for, so its lower pixels are left unchecked.
        if (c.segments > 0) {
            // The dome stops at its horizon just below the eye: the ground stays background.
            const Pixel bottom = ViewPixel(pixels, kWidth / 2, kHeight - 2);
            EXPECT_TRUE(Near(bottom, 0, 0, 0)) << enginetest::Describe(bottom);
        }
        // Each case loads everything anew with its own segment count, so the previous resources go
        // first.
        weather.Release();
    }
}

TEST_F(WeatherRender, TheSkyAndWaterComeBackAfterADeviceLoss) {
    ASSERT_EQ(Start(), 0u) << report;
    Load("", 0.0f);
    ASSERT_TRUE(weather.HasWaterGrid());
    // Stands for the device loss: resources tied to the device go, while the tables, the chosen
    // weather and the time remain.
    weather.OnLost();
    EXPECT_FALSE(weather.HasWaterGrid());
    std::vector<uint8_t> pixels =
        Frame(_POINT3(0, 0, 10), _POINT3(0, 100, 20), [&] { EXPECT_EQ(weather.RenderSky(0, 0, 10, 1.0f), 1); });
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, 2), 0, 0, 0));  // nothing to draw with
    weather.OnReset();
    // No table is loaded again. OnReset alone must bring back the grid and the sky, and red at the
    // top shows that time 0 was kept.
    EXPECT_TRUE(weather.HasWaterGrid());
    pixels = Frame(_POINT3(0, 0, 10), _POINT3(0, 100, 20), [&] { EXPECT_EQ(weather.RenderSky(0, 0, 10, 1.0f), 1); });
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, 2), 255, 0, 0));
}

TEST_F(WeatherRender, CloudsBlendOverTheSkyAndNothingDrawsWithoutTime) {
    ASSERT_EQ(Start(), 0u) << report;
    Load("", 0.5f);
    // The camera looks up a little more than in the sky test, so that the cloud layer covers the
    // top rows. The clouds are drawn after the sky because they blend over what is already there.
    const std::vector<uint8_t> pixels = Frame(_POINT3(0, 0, 10), _POINT3(0, 100, 40), [&] {
        EXPECT_EQ(weather.RenderSky(0, 0, 10, 1.0f), 1);
        EXPECT_EQ(weather.RenderCloud(0, 0, 10, 1.0f), 1);
    });
    // Half-transparent white over the blue sky.
    const Pixel top = ViewPixel(pixels, kWidth / 2, 4);
    // The haze has alpha 0x80, about one half: red and green go from 0 to 128, and blue stays at
    // 255 because both layers have it full.
    EXPECT_TRUE(Near(top, 128, 128, 255)) << enginetest::Describe(top);

    // A manager with geometry but no tables, weather or time. Both calls must answer 0 and not
    // touch slots that don't exist.
    CWeatherManager idle;
    idle.Reset(4);
    EXPECT_EQ(idle.RenderSky(0, 0, 0, 1.0f), 0);
    EXPECT_EQ(idle.RenderCloud(0, 0, 0, 1.0f), 0);
}

TEST_F(WeatherRender, TheSunSpriteSitsOnTheSunAndVanishesBehindTheCamera) {
    ASSERT_EQ(Start(), 0u) << report;
    // The sun straight ahead along +y at the sky's distance.
    Load("Light:\nColor = 1,1,1\nStrength = 1\nPosition = 0,300,0\n", 0.0f);
    TFlareList list;
    ASSERT_EQ(weather.CollectFlares(1.0f, list), 1);
    // Two entries although flare.txt has a single time slot: the list carries both halves of the
    // time pair even when they come from the same slot.
    ASSERT_EQ(list.count, 2);
    EXPECT_NE(list.slot[0]->backgroundSurface, nullptr);
    const auto draw = [&] { EXPECT_EQ(weather.RenderFlareBackground(0, 0, 10, list), 1); };
    std::vector<uint8_t> pixels = Frame(_POINT3(0, 0, 10), _POINT3(0, 100, 10), draw);
    // 0.25 of the screen width: a 16 x 16 sprite round the centre.
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 255, 255, 255));
    // The sprite reaches 8 pixels from the centre each way, so 6 is inside and 10 outside.
    // Together the two checks pin down its size, not just its presence.
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2 + 6, kHeight / 2 - 6), 255, 255, 255));
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2 + 10, kHeight / 2), 0, 0, 0));
    EXPECT_TRUE(Near(ViewPixel(pixels, 2, 2), 0, 0, 0));
    pixels = Frame(_POINT3(0, 0, 10), _POINT3(0, -100, 10), draw);
    // A point behind the camera can project back onto the screen, mirrored. The whole view is
    // scanned, and at a step of 4 pixels a 16-pixel sprite can't slip between the samples.
    for (int y = 0; y < kHeight; y += 4)
        for (int x = 0; x < kWidth; x += 4)
            ASSERT_TRUE(Near(ViewPixel(pixels, x, y), 0, 0, 0)) << x << "," << y;
}

// The engine's services with a flare visibility the test sets.
class SeenSun : public CEngineWeather {
public:
    float visibility = 0.5f;
    // Ignores the flare's position and size, so the ghost test depends on a number it picks and
    // not on drawing and counting an occlusion quad.
    float FlareVisibility(float, float, float, float, float) override { return visibility; }
};

TEST_F(WeatherRender, GhostsMirrorTheSunThroughTheCentreFadedByItsVisibility) {
    ASSERT_EQ(Start(), 0u) << report;
    // Replaces the fixture's flare before Load reads it. There is no background picture, so
    // whatever light appears on screen has to come from the one ghost.
    dir.write("flare.txt", "FLARE\nFlareNum = 1\nName = F\nTimeNum = 1\nTime:\nBackground:\nFile = null\n"
                           "Size = 0,0\nMode = NORMAL\nFrontground = 1\nOccultationSize = 0.05,1\n"
                           "File = white.tga\nSize = 0.25,1\nMode = NORMAL\nLength = 1\n");
    SeenSun engine;
    // The manager keeps a pointer to this local object, so it has to be detached again before the
    // test returns.
    weather.SetEngine(&engine);
    // The sun ahead and to the right: normalised x = 100 / 300.
    Load("Light:\nColor = 1,1,1\nStrength = 1\nPosition = 100,300,0\n", 0.0f);
    TFlareList list;
    ASSERT_EQ(weather.CollectFlares(1.0f, list), 1);
    const struct {
        float visibility;
        // Visibility times 255: 0.5 gives 128.
        int grey;
    } cases[] = {{0.5f, 128}, {1.0f, 255}, {0.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.visibility);
        // Changed between frames with the collected list left as it is, so the visibility is asked
        // for at each draw and not stored by CollectFlares.
        engine.visibility = c.visibility;
        const std::vector<uint8_t> pixels = Frame(_POINT3(0, 0, 10), _POINT3(0, 100, 10),
                                                  [&] { EXPECT_EQ(weather.RenderFlareForeground(0, 0, 10, list), 1); });
        // 16 x 16 pixels round x = 32 x (1 - 1 / 3).
        EXPECT_TRUE(Near(ViewPixel(pixels, 21, kHeight / 2), c.grey, c.grey, c.grey))
            << enginetest::Describe(ViewPixel(pixels, 21, kHeight / 2));
        // The sun's own place, 32 x (1 + 1 / 3) = 42.7. It stays black, which shows that the ghost
        // is mirrored through the centre and not drawn on the sun.
        EXPECT_TRUE(Near(ViewPixel(pixels, 43, kHeight / 2), 0, 0, 0));
    }
    // The manager is released while `engine` is still alive, and the pointer is then cleared,
    // because the fixture outlives this local.
    weather.Release();
    weather.SetEngine(nullptr);
}

// The engine's own visibility measure: the flare's occlusion quad drawn against the scene's depth
// into the lockable query target and counted. The ghost shows with the sun in the open and goes
// when something nearer covers the sun (here a quad over the right half of the screen, where the
// sun is; the ghost lands on the left half).
TEST_F(WeatherRender, GhostsShowWhileTheSunIsInViewAndHideBehindWhatCoversIt) {
    ASSERT_EQ(Start(), 0u) << report;
    // The measure draws into this surface and counts the result. Without it the outcome below
    // would say nothing about occlusion.
    ASSERT_NE(g_Effect3D.lpQuerySurf[0], nullptr) << "made with the other effect surfaces";
    dir.write("flare.txt", "FLARE\nFlareNum = 1\nName = F\nTimeNum = 1\nTime:\nBackground:\nFile = null\n"
                           "Size = 0,0\nMode = NORMAL\nFrontground = 1\nOccultationSize = 0.05,1\n"
                           "File = white.tga\nSize = 0.25,1\nMode = NORMAL\nLength = 1\n");
    Load("Light:\nColor = 1,1,1\nStrength = 1\nPosition = 100,300,0\n", 0.0f);
    TFlareList list;
    ASSERT_EQ(weather.CollectFlares(1.0f, list), 1);
    const auto cover = [] {
        IDirect3DDevice9* d = g_lpD3DDevice;
        enginetest::UsePixelProjection(d, kWidth, kHeight);
        struct V {
            float x, y, z;
            DWORD colour;
        };
        const float l = kWidth / 2.0f, r = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
        // Depth 0 is the nearest possible, so the quad covers everything behind it, the sun
        // included. Its dark blue lies on the right half and can't disturb the ghost pixel on the
        // left.
        const V quad[4] = {{l, 0, 0, 0xFF000040}, {r, 0, 0, 0xFF000040}, {l, h, 0, 0xFF000040}, {r, h, 0, 0xFF000040}};
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        // The quad has to leave its depth everywhere it lands, whatever was there before, hence
        // ALWAYS together with depth writes.
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetTexture(0, nullptr);
        // The stage passes the vertex colour straight through, as no texture is bound to stage 0.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        SetVertexShader(nullptr);
        SetPixelShader(nullptr);
        SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
        // Back to the ordinary comparison. With ALWAYS still set, the occlusion quad would pass
        // the depth test and the sun would count as visible.
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        SetViewportConstant();
    };
    // A black pixel shader left bound by the draw before must not blind the measure.
    DWORD* tokens = nullptr;
    const char* kBlack = "ps_2_0\ndef c0, 0, 0, 0, 0\nmov oC0, c0\n";
    // The assembler hands back a token buffer and its size in bytes; zero bytes means the text was
    // not accepted. The caller owns the buffer and frees it once the shader is made.
    const UINT bytes = AssembleShaderText(kBlack, static_cast<UINT>(std::strlen(kBlack)), &tokens);
    ASSERT_GT(bytes, 0u);
    IDirect3DPixelShader9* black = nullptr;
    ASSERT_EQ(g_lpD3DDevice->CreatePixelShader(tokens, &black, bytes), D3D_OK);
    std::free(tokens);
    const struct {
        bool covered, strayShader;
    } cases[] = {{false, false}, {true, false}, {false, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.covered ? "covered" : c.strayShader ? "open, stray shader" : "open");
        const std::vector<uint8_t> pixels = Frame(_POINT3(0, 0, 10), _POINT3(0, 100, 10), [&] {
            if (c.covered)
                cover();
            if (c.strayShader)
                SetPixelShader(black);
            EXPECT_EQ(weather.RenderFlareForeground(0, 0, 10, list), 1);
            // Unbound within the frame so that the black shader doesn't carry over into the next
            // case, and nothing holds it when it is released at the end.
            SetPixelShader(nullptr);
        });
        const Pixel ghost = ViewPixel(pixels, 21, kHeight / 2);
        if (c.covered)
            EXPECT_TRUE(Near(ghost, 0, 0, 0)) << enginetest::Describe(ghost);
        else
            EXPECT_TRUE(Near(ghost, 255, 255, 255)) << enginetest::Describe(ghost);
    }
    black->Release();
}

TEST_F(WeatherRender, RainVeilsTheViewByItsStrength) {
    ASSERT_EQ(Start(), 0u) << report;
    const struct {
        DWORD colour;
        // For 0x80 the alpha is 128 / 255 = 0.502, so 1 - 0.498 x 0.498 = 0.752, and 0.752 x 255
        // gives 192. One cylinder alone would give 128, so the value also shows that both are
        // drawn.
        int grey;
    } cases[] = {{0xFFFFFFFF, 255}, {0x80FFFFFF, 192}, {0x00FFFFFF, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grey);
        // Two cylinders, each at the colour's alpha: 1 - (1 - a)^2 of the rain's white.
        CWeatherRain rain;
        // No emitter files, so the cylinders with their picture are all there is to see.
        ASSERT_EQ(rain.Init(nullptr, nullptr, L"white.tga", nullptr, 8.0f, 2, 40.0f, 10.0f), 1);
        rain.SetColor(c.colour);
        const std::vector<uint8_t> pixels =
            Frame(_POINT3(0, 0, 10), _POINT3(0, 100, 10), [&] { EXPECT_EQ(rain.Render(), 1); });
        const Pixel centre = ViewPixel(pixels, kWidth / 2, kHeight / 2);
        EXPECT_TRUE(Near(centre, c.grey, c.grey, c.grey)) << enginetest::Describe(centre);
        rain.Release();
    }
}

// The rain draws with VBXYZCT2's FVF as it stands at the draw: a script that assigns a format
// without texture coordinates gets the rain's stripes (red and green columns round the cylinder)
// flattened into one colour.
TEST_F(WeatherRender, RainFollowsAnAssignedVertexFormat) {
    ASSERT_EQ(Start(), 0u) << report;
    // In every row of the 4 x 4 picture the first two texels are red and the last two green, which
    // makes upright stripes once it is wrapped round a cylinder.
    std::vector<uint32_t> stripes(16);
    for (int i = 0; i < 16; ++i)
        stripes[i] = (i % 4) < 2 ? 0xFFFF0000u : 0xFF00FF00u;
    dir.write("stripes.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, stripes)));
    const DWORD original = VBXYZCT2::FVF;
    // Sets the format before the rain is made and drawn, then counts clearly red and clearly green
    // pixels along the middle row. A blend of the two fits neither test and is not counted.
    const auto colours = [&](DWORD fvf) {
        VBXYZCT2::FVF = fvf;
        CWeatherRain rain;
        EXPECT_EQ(rain.Init(nullptr, nullptr, L"stripes.tga", nullptr, 8.0f, 2, 40.0f, 10.0f), 1);
        rain.SetColor(0xFFFFFFFF);
        const std::vector<uint8_t> pixels =
            Frame(_POINT3(0, 0, 10), _POINT3(0, 100, 10), [&] { EXPECT_EQ(rain.Render(), 1); });
        rain.Release();
        int red = 0, green = 0;
        for (int x = 0; x < kWidth; ++x) {
            const Pixel p = ViewPixel(pixels, x, kHeight / 2);
            red += p[0] > 200 && p[1] < 60;
            green += p[1] > 200 && p[0] < 60;
        }
        return std::make_pair(red, green);
    };
    const auto striped = colours(original);
    const auto flat = colours(D3DFVF_XYZ);
    // The format is a static shared by the whole program, so it is put back before the checks and
    // later tests don't inherit the plain one.
    VBXYZCT2::FVF = original;
    EXPECT_GT(striped.first, 0);
    EXPECT_GT(striped.second, 0);
    // Without texture coordinates the stripes can't be placed, so no pixel may come out as pure
    // red or pure green.
    EXPECT_EQ(flat.first + flat.second, 0) << flat.first << " red, " << flat.second << " green";
}

TEST_F(WeatherRender, RainEmittersFollowTheCameraAndEmitOnlyWhileItRains) {
    ASSERT_EQ(Start(), 0u) << report;
    dir.write("drops.emt", "MinCount = 60\r\nMaxCount = 60\r\nMinParticleLife = 1\r\nMaxParticleLife = 1\r\n"
                           "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
                           "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n"
                           "EmitterObjType = 64\r\nBillWidth = 1\r\nBillHeight = 1\r\nBillCameraBoard = 0\r\n"
                           "BillTex = white.tga\r\nNorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\n"
                           "BillTexTotle = 1\r\nBillRenderType = 0\r\nBillCenterX = 0.5\r\nBillCenterY = 0.5\r\n"
                           "BillDepth = 0\r\n");
    // There is no Frame call in this test, so the camera is built and made current by hand. The
    // rain reads its position through the global.
    camera.BuildCamera(_POINT3(5, 6, 7), _POINT3(5, 100, 7), 90.0f, 45.0f);
    g_Viewport.lpCamera = &camera;
    CWeatherRain rain;
    ASSERT_EQ(rain.Init(L"drops.emt", L"drops.emt", nullptr, nullptr, 8.0f, 2, 40.0f, 10.0f), 1);
    // Owned by the rain: the pointer is good until Release and must not be used after it.
    PEmitter* near = rain.GetEmitter(0);
    ASSERT_NE(near, nullptr);
    ASSERT_NE(rain.GetEmitter(1), nullptr);
    // Alpha is the strength of the rain, so white with alpha 0 means no rain. Ten updates then
    // have to leave the emitter empty.
    rain.SetColor(0x00FFFFFF);
    for (int i = 0; i < 10; ++i)
        rain.Update(1.0f / 30.0f);
    EXPECT_EQ(near->GetLiveCount(), 0u);
    rain.SetColor(0xFFFFFFFF);
    // Ten steps make a third of a second, well inside the particles' life of one second, so what
    // has been emitted is still alive when it is counted.
    for (int i = 0; i < 10; ++i)
        rain.Update(1.0f / 30.0f);
    EXPECT_GT(near->GetLiveCount(), 0u);
    EXPECT_EQ(near->GetOrigin().z, 10.0f);  // three above the camera
    EXPECT_EQ(near->GetOrigin().x, 5.0f);
    rain.Release();
    EXPECT_EQ(rain.GetEmitter(0), nullptr);
}

TEST_F(WeatherRender, TheRippleListAndMapNeedTheRippleSwitch) {
    ASSERT_EQ(Start(), 0u) << report;
    // The ripple map is kept in eight bits per channel, so no two-channel float target is needed:
    // with shader model 2 the ripple switch alone decides whether the list and its map exist;
    // without them adding a ripple answers 0.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        if (on)
            g_DeviceCaps.dwEnvironmentEffect |= EE_RIPPER;
        else
            g_DeviceCaps.dwEnvironmentEffect &= ~static_cast<DWORD>(EE_RIPPER);
        // The switch is looked at when Reset builds the ripple list, so it is changed before this
        // call; changing it alone would do nothing to a list that exists.
        weather.Reset(4);
        // The ripple object exists in both cases. Callers can use the pointer without asking about
        // the switch, and its own methods answer for the missing list.
        ASSERT_NE(weather.GetWaterRipple(), nullptr);
        EXPECT_EQ(weather.GetWaterRipple()->IsCreated(), on);
        EXPECT_EQ(weather.HasRippleTarget(), on);
        EXPECT_EQ(weather.GetWaterRipple()->AddRipple(0, 0, 0, 1, 1, 1, 0.1f, 1, 1, 0, -1), on ? 1 : 0);
        // The water grid does not depend on the ripple switch.
        EXPECT_TRUE(weather.HasWaterGrid());
    }
    // The caps are global, so the bit is cleared for the tests that run afterwards.
    g_DeviceCaps.dwEnvironmentEffect &= ~static_cast<DWORD>(EE_RIPPER);
}

TEST_F(WeatherRender, TheWaterPlaneShowsItsTextureWhereTheMaskAllows) {
    ASSERT_EQ(Start(), 0u) << report;
    Load("Water:\nColor = 1,1,1\nOpacity = 1\nDeep = 1\nRefStr = 1\nHeight = 5\n", 0.0f);
    ASSERT_EQ(weather.SetWaterTexture(L"water.tga", nullptr, 64.0f, 0), 1);
    // The terrain's mask: the left half of the screen.
    SetHalfScreenMask();
    const struct {
        // How the stencil is used: 0 draws without a mask, 1 draws inside the marked left half and
        // 2 draws outside it.
        int mask;
        bool left, right;
    } cases[] = {{0, true, true}, {2, false, true}, {1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // The camera stands 55 above the water at height 5 and looks almost straight down, so the
        // plane fills the view.
        const std::vector<uint8_t> pixels = Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0), [&] {
            EXPECT_EQ(weather.RenderWater(100, 100, 60, 1.0f, TER_WATER, nullptr, nullptr, c.mask), 1);
        });
        // Each sample lies in the middle of its half, well away from the edge of the mask.
        const Pixel left = ViewPixel(pixels, kWidth / 4, kHeight / 2);
        const Pixel right = ViewPixel(pixels, 3 * kWidth / 4, kHeight / 2);
        EXPECT_TRUE(c.left ? Near(left, 0, 128, 255) : Near(left, 0, 0, 0)) << enginetest::Describe(left);
        EXPECT_TRUE(c.right ? Near(right, 0, 128, 255) : Near(right, 0, 0, 0)) << enginetest::Describe(right);
    }
    // Without its texture the water does not draw.
    ASSERT_EQ(weather.SetWaterTexture(nullptr, nullptr, 64.0f, 0), 1);
    Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0),
          [&] { EXPECT_EQ(weather.RenderWater(100, 100, 60, 1.0f, TER_WATER, nullptr), 0); });
}

TEST_F(WeatherRender, ShaderWaterCoversTheSceneBeneathByItsOpacity) {
    // Placed before Start, because the programs come from the pack read as the engine starts. The
    // check of WaterShaderPath below makes sure the test isn't quietly running on the
    // fixed-function water.
    UseShaderPack();
    ASSERT_EQ(Start(), 0u) << report;
    ASSERT_TRUE(CWeatherManager::WaterShaderPath()) << report;
    // A flat bump picture (normal straight up): no distortion.
    dir.write("flat.tga", Solid(0xFF8080FF));
    const struct {
        const char* opacity;
        // Opacity mixes the red water over the green scene: 1 leaves pure red, 0 lets the green
        // through, and 0.5 gives 128 of each.
        int r, g, b;
    } cases[] = {{"1", 255, 0, 0}, {"0", 0, 255, 0}, {"0.5", 128, 128, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        Load(std::string("Water:\nColor = 1,0,0\nOpacity = ") + c.opacity + "\nDeep = 1\nRefStr = 1\nHeight = 5\n",
             0.0f);
        ASSERT_EQ(weather.SetWaterTexture(L"water.tga", L"flat.tga", 64.0f, 0), 1);
        // The scene drawn before the water: all green.
        const std::vector<uint8_t> pixels = Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0), [&] {
            // Done inside the frame, before the water, so the green is there as the scene seen
            // through it. Just the colour is cleared; depth and stencil stay as BeginDraw left
            // them.
            g_lpD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
            EXPECT_EQ(weather.RenderWater(100, 100, 60, 1.0f, TER_WATER, nullptr), 1);
        });
        // Three columns across the view must agree: with a flat bump picture the water has one
        // even colour.
        for (int x : {kWidth / 4, kWidth / 2, 3 * kWidth / 4}) {
            const Pixel p = ViewPixel(pixels, x, kHeight / 2);
            EXPECT_TRUE(Near(p, c.r, c.g, c.b)) << x << ": " << enginetest::Describe(p);
        }
    }
    // Linear fog ending before the water (55 units away) turns it all to the fog colour; a fog
    // ending far beyond leaves the water as it is.
    const struct {
        float end;
        // At distance 55 a fog ending at 10 is complete, giving pure blue. One ending at 100000
        // has covered about 0.06 percent, far below the tolerance, so red stays.
        int r, g, b;
    } fogs[] = {{10.0f, 0, 0, 255}, {100000.0f, 255, 0, 0}};
    Load("Water:\nColor = 1,0,0\nOpacity = 1\nDeep = 1\nRefStr = 1\nHeight = 5\n", 0.0f);
    // No colour picture is given. With shaders the bump picture alone is enough for the water to
    // draw.
    ASSERT_EQ(weather.SetWaterTexture(nullptr, L"flat.tga", 64.0f, 0), 1);
    for (const auto& f : fogs) {
        SCOPED_TRACE(f.end);
        const std::vector<uint8_t> pixels = Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0), [&] {
            // Fog is switched on just around the water and off again in the same frame, so neither
            // the clear nor the next case is affected.
            SetFog(TRUE, 0xFF0000FF, 0.0f, f.end, D3DFOG_LINEAR);
            EXPECT_EQ(weather.RenderWater(100, 100, 60, 1.0f, TER_WATER, nullptr), 1);
            SetFog(FALSE, 0, 0.0f, 0.0f, D3DFOG_LINEAR);
        });
        const Pixel p = ViewPixel(pixels, kWidth / 2, kHeight / 2);
        EXPECT_TRUE(Near(p, f.r, f.g, f.b)) << enginetest::Describe(p);
    }
    // Without a bump picture the colour picture is drawn through the fixed-function stages, and
    // without either nothing is drawn.
    ASSERT_EQ(weather.SetWaterTexture(L"water.tga", nullptr, 64.0f, 0), 1);
    std::vector<uint8_t> pixels = Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0), [&] {
        EXPECT_EQ(weather.RenderWater(100, 100, 60, 1.0f, TER_WATER, nullptr), 1);
    });
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 128, 255))
        << enginetest::Describe(ViewPixel(pixels, kWidth / 2, kHeight / 2));
    ASSERT_EQ(weather.SetWaterTexture(nullptr, nullptr, 64.0f, 0), 1);
    Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0),
          [&] { EXPECT_EQ(weather.RenderWater(100, 100, 60, 1.0f, TER_WATER, nullptr), 0); });
}

TEST_F(WeatherRender, ShaderWaterBendsTheRefractionByItsBumpSlope) {
    UseShaderPack();
    ASSERT_EQ(Start(), 0u) << report;
    ASSERT_TRUE(CWeatherManager::WaterShaderPath()) << report;
    // A clear water over a scene that is green in its top left quarter and blue elsewhere shows
    // the scene as it stands; a bump picture sloping along x shifts what shows through by up to 30
    // pixels.
    Load("Water:\nColor = 0,0,0\nOpacity = 0\nDeep = 1\nRefStr = 0\nHeight = 5\n", 0.0f);
    // Flat is the reference: it must show the scene unmoved before the sloping picture can prove
    // that the slope does the moving.
    dir.write("flat.tga", Solid(0xFF8080FF));
    dir.write("slope.tga", Solid(0xFF0080C0));
    const auto draw = [&] {
        IDirect3DDevice9* d = g_lpD3DDevice;
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        // Marking one quarter, not a whole half, gives the picture a right way up. A refraction
        // flipped top to bottom would show green in the lower sample, which a left and right split
        // could not reveal.
        const D3DRECT quarter = {0, 0, kWidth / 2, kHeight / 2};
        d->Clear(1, &quarter, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        EXPECT_EQ(weather.RenderWater(100, 100, 60, 1.0f, TER_WATER, nullptr), 1);
    };
    // Close enough to the seam that a shift to the side brings in the blue from the right half,
    // yet outside it when nothing is shifted.
    const int x = kWidth / 2 - 4;  // a few pixels left of the seam
    ASSERT_EQ(weather.SetWaterTexture(nullptr, L"flat.tga", 64.0f, 0), 1);
    std::vector<uint8_t> pixels = Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0), draw);
    const Pixel top = ViewPixel(pixels, x, kHeight / 4), bottom = ViewPixel(pixels, x, 3 * kHeight / 4);
    EXPECT_TRUE(Near(top, 0, 255, 0)) << enginetest::Describe(top);
    EXPECT_TRUE(Near(bottom, 0, 0, 255)) << enginetest::Describe(bottom);
    ASSERT_EQ(weather.SetWaterTexture(nullptr, L"slope.tga", 64.0f, 0), 1);
    pixels = Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0), draw);
    const Pixel bent = ViewPixel(pixels, x, kHeight / 4);
    // The same pixel was green with the flat picture. Blue means the lookup was carried across the
    // seam by at least 4 pixels.
    EXPECT_TRUE(Near(bent, 0, 0, 255)) << enginetest::Describe(bent);
}

TEST_F(WeatherRender, ShaderWaterMirrorsTheSkyTowardsTheHorizon) {
    UseShaderPack();
    g_DeviceCaps.dwEnvironmentEffect |= EE_REFLECT;
    ASSERT_EQ(Start(), 0u) << report;
    // Set once more after Start, so the switch is sure to be on when Load resets the manager and
    // the reflection target is made.
    g_DeviceCaps.dwEnvironmentEffect |= EE_REFLECT;
    ASSERT_TRUE(CWeatherManager::WaterShaderPath()) << report;
    dir.write("flat.tga", Solid(0xFF8080FF));
    // Black water over a black scene: all colour comes from the reflected (red) sky.
    const struct {
        const char* refStr;
        DWORD flags;
        // Red needs both a reflection strength above 0 and the TER_WATER_REF_SKY flag. The two
        // other cases take away one of them and must stay black.
        bool red;
    } cases[] = {{"1", TER_WATER | TER_WATER_REF_SKY, true},
                 {"0", TER_WATER | TER_WATER_REF_SKY, false},
                 {"1", TER_WATER, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.refStr) + " " + std::to_string(c.flags));
        Load(std::string("Water:\nColor = 0,0,0\nOpacity = 0\nDeep = 1\nRefStr = ") + c.refStr + "\nHeight = 0\n",
             0.0f);
        // Without the target there would be no reflection in any case, and the two black cases
        // would pass for the wrong reason.
        ASSERT_TRUE(weather.HasReflectionTarget());
        ASSERT_EQ(weather.SetWaterTexture(nullptr, L"flat.tga", 64.0f, 0), 1);
        // Looking along the water from just above it: the lower half of the view is water seen at
        // a grazing angle.
        const std::vector<uint8_t> pixels = Frame(_POINT3(0, 0, 2), _POINT3(0, 100, 2), [&] {
            EXPECT_EQ(weather.RenderWater(0, 0, 2, 1.0f, c.flags, nullptr), 1);
        });
        // The camera looks level, so the horizon is at half height. Five eighths down lies a
        // little below it, where the water is seen at a flat angle and mirrors strongly.
        const Pixel p = ViewPixel(pixels, kWidth / 2, kHeight * 5 / 8);
        // Clearly red is enough, as the share that is reflected depends on the viewing angle and
        // need not reach 255.
        EXPECT_TRUE(c.red ? (p[0] > 150 && p[1] < 40 && p[2] < 40) : Near(p, 0, 0, 0)) << enginetest::Describe(p);
    }
}

TEST_F(WeatherRender, RipplesBendTheWaterRoundWhereTheyWereAdded) {
    UseShaderPack();
    ASSERT_EQ(Start(), 0u) << report;
    // A clear, flat water over a scene split green | blue; a ripple ring on the seam below the
    // camera bends the refraction across the seam near it and nowhere else.
    dir.write("flat.tga", Solid(0xFF8080FF));
    const auto draw = [&] {
        IDirect3DDevice9* d = g_lpD3DDevice;
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        const D3DRECT left = {0, 0, kWidth / 2, kHeight};
        d->Clear(1, &left, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        EXPECT_EQ(weather.RenderWater(100, 100, 60, 1.0f, TER_WATER, nullptr), 1);
    };
    // Counts the pixels that differ between two frames, with x1 and y1 left out. There is no
    // tolerance, so a result of 0 means the two areas are identical.
    const auto changed = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0, int y0, int x1,
                             int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += ViewPixel(a, x, y) != ViewPixel(b, x, y);
        return n;
    };
    for (bool rippleSwitch : {true, false}) {
        SCOPED_TRACE(rippleSwitch);
        if (rippleSwitch)
            g_DeviceCaps.dwEnvironmentEffect |= EE_RIPPER;
        else
            g_DeviceCaps.dwEnvironmentEffect &= ~static_cast<DWORD>(EE_RIPPER);
        // Load resets the manager after the switch has been changed, so the ripple list is built
        // or left out to match. It also removes what the previous round added.
        Load("Water:\nColor = 0,0,0\nOpacity = 0\nDeep = 1\nRefStr = 0\nHeight = 5\n", 0.0f);
        ASSERT_EQ(weather.SetWaterTexture(nullptr, L"flat.tga", 64.0f, 0), 1);
        CWaterRipple* ripples = weather.GetWaterRipple();
        ASSERT_NE(ripples, nullptr);
        ASSERT_EQ(ripples->IsCreated(), rippleSwitch);
        EXPECT_EQ(weather.HasRippleTarget(), rippleSwitch);
        // Taken before the ripple is added, as the picture of still water that later frames are
        // compared with.
        const std::vector<uint8_t> still = Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0), draw);
        // Placed at the water's height right below the camera, so the ring appears in the middle
        // of the view, on the seam where a small shift changes colour.
        EXPECT_EQ(ripples->AddRipple(100, 100, 5, 10, 1, 4, 0.1f, 10, 10, 1, -1), rippleSwitch ? 1 : 0);
        const std::vector<uint8_t> rippled = Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0), draw);
        if (rippleSwitch)
            EXPECT_GT(changed(still, rippled, kWidth / 2 - 8, kHeight / 2 - 8, kWidth / 2 + 8, kHeight / 2 + 8), 0);
        else
            EXPECT_EQ(changed(still, rippled, 0, 0, kWidth, kHeight), 0);
        // Far from the ring nothing moves.
        EXPECT_EQ(changed(still, rippled, 0, 0, 8, 8), 0);
        // Once its lifetime has passed the ripple is gone and the water is still again.
        weather.Update(10.0f);
        EXPECT_EQ(changed(still, Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0), draw), 0, 0, kWidth, kHeight), 0);
    }
    // Cleared at the end, whatever the last round of the loop left, so that later tests start
    // without ripples.
    g_DeviceCaps.dwEnvironmentEffect &= ~static_cast<DWORD>(EE_RIPPER);
}

// The shader water has to respect the same three mask modes as the fixed-function water. Where it
// is masked out the black background must remain, so no water colour may spill over the edge of
// the stencil.
TEST_F(WeatherRender, ShaderWaterShowsWhereTheMaskAllows) {
    UseShaderPack();
    ASSERT_EQ(Start(), 0u) << report;
    dir.write("flat.tga", Solid(0xFF8080FF));
    Load("Water:\nColor = 1,0,0\nOpacity = 1\nDeep = 1\nRefStr = 0\nHeight = 5\n", 0.0f);
    ASSERT_EQ(weather.SetWaterTexture(nullptr, L"flat.tga", 64.0f, 0), 1);
    // Registered once and used by all three cases; mask 0 has to cover both halves even though a
    // drawer is set.
    SetHalfScreenMask();
    const struct {
        int mask;
        bool left, right;
    } cases[] = {{0, true, true}, {2, false, true}, {1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        const std::vector<uint8_t> pixels = Frame(_POINT3(100, 100, 60), _POINT3(100, 101, 0), [&] {
            EXPECT_EQ(weather.RenderWater(100, 100, 60, 1.0f, TER_WATER, nullptr, nullptr, c.mask), 1);
        });
        const Pixel left = ViewPixel(pixels, kWidth / 4, kHeight / 2);
        const Pixel right = ViewPixel(pixels, 3 * kWidth / 4, kHeight / 2);
        EXPECT_TRUE(c.left ? Near(left, 255, 0, 0) : Near(left, 0, 0, 0)) << enginetest::Describe(left);
        EXPECT_TRUE(c.right ? Near(right, 255, 0, 0) : Near(right, 0, 0, 0)) << enginetest::Describe(right);
    }
}

}  // namespace
