// Draws a generated terrain headless and writes the picture: layered ground lit by baked light
// maps, grass, a decal, a highlighted block and the hex collision overlay. The pixels at probe
// points are checked against frames without each feature and printed; the exit status says
// whether all held.
//
//   terraindemo OUT.png
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "platform/Screenshot.h"
#include "world/paths/PathFinding2.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/terrain/TerrainLightMapFile.h"
#include "world/terrain/TerrainRender.h"
#include "world/weather/WeatherManager.h"

using namespace D3D_Engine;

namespace {

// The view, the engine start, the clamp in At and both picture writes share this size. At turns a
// row into a byte offset with kWidth, so a view of another width would make the probes read the
// wrong pixels.
constexpr int kWidth = 480, kHeight = 320;

// State that the drawing and the probes share. Members are destroyed in reverse order, so the
// terrain goes before the view whose context it draws in.
struct Demo {
    std::unique_ptr<platform::GLView> view;
    CTerrain terrain;
    TCamera camera;
    int failures = 0;

    // Draws one complete frame through the callback and hands back its pixels. The camera and the
    // viewport constants are set before the callback runs, and the read comes after EndDraw. Each
    // call returns its own buffer, so main can keep several frames and compare them point by
    // point.
    std::vector<uint8_t> Frame(const std::function<void()>& draw) {
        SetBackgroundColor(0xFF6080A0);
        BeginDraw(true);
        g_Viewport.lpCamera = &camera;
        SetViewportConstant();
        draw();
        EndDraw(true);
        return view->ReadPixels();
    }

    // Reads the colour of the ground at a world position: the terrain height completes the point,
    // the camera projects it to a pixel, and the fourth byte of that pixel is dropped. Frames
    // drawn with the same camera give the same pixel for the same x and y, which makes before and
    // after comparable.
    std::array<int, 3> At(const std::vector<uint8_t>& pixels, float x, float y) {
        const _POINT3 p(x, y, terrain.GetTerrainHeight(x, y));
        _POINT2_INT px{0, 0};
        g_Viewport.lpCamera = &camera;
        WorldToScreen(&p, &px);
        // The clamp keeps the index inside the buffer: a point projected off the screen reads the
        // nearest edge pixel. The largest index is (319 * 480 + 479) * 4 = 614396, the last pixel
        // of 614400 bytes.
        px.x = std::min(std::max(px.x, 0), kWidth - 1);
        px.y = std::min(std::max(px.y, 0), kHeight - 1);
        const size_t at = (static_cast<size_t>(px.y) * kWidth + static_cast<size_t>(px.x)) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2]};
    }

    // The caller decides the verdict; the two colours are only printed with it. A failed check
    // does not stop the run, it raises the count that main turns into the exit status.
    void Check(bool ok, const char* what, const std::array<int, 3>& before, const std::array<int, 3>& after) {
        std::printf("%-44s %s  (%d,%d,%d) -> (%d,%d,%d)\n", what, ok ? "ok" : "FAILED", before[0], before[1], before[2],
                    after[0], after[1], after[2]);
        failures += ok ? 0 : 1;
    }
};

// A layer texture: its colour with a light brick pattern.
std::vector<uint8_t> LayerPicture(uint32_t colour) {
    std::vector<uint32_t> texels(32 * 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Every eighth row is a seam, and the upright joints move by 4 texels from one course
            // to the next: rows 1 to 7 have them at x = 0, 8, 16, 24, rows 9 to 15 at x = 4, 12,
            // 20, 28.
            const bool seam = y % 8 == 0 || (x + (y / 8 % 2) * 4) % 8 == 0;
            const float f = seam ? 0.7f : 1.0f;
            // Each channel is scaled by itself and truncated, so a seam in a colour with green 154
            // gets 107 and nothing carries into the next channel.
            const uint32_t r = static_cast<uint32_t>(((colour >> 16) & 0xFF) * f);
            const uint32_t g = static_cast<uint32_t>(((colour >> 8) & 0xFF) * f);
            const uint32_t b = static_cast<uint32_t>((colour & 0xFF) * f);
            texels[static_cast<size_t>(y) * 32 + x] = r << 16 | g << 8 | b;
        }
    }
    return WriteEtc1Pvr(texels, 32);
}

// The stream is tested after the write, so a file that could not be opened also gives false:
// writing to a failed stream does nothing.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: terraindemo OUT.png\n");
        return 2;
    }
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/terraindemo-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "terraindemo: no temporary folder\n");
        return 1;
    }
    const std::string dir = pattern;
    // Removes the folder on every return below. It is declared before the demo object and so runs
    // after that is destroyed. The error_code overload keeps a failed removal from throwing out of
    // the destructor.
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{dir};
    std::ifstream packFile(std::string(TERRAINDEMO_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that did not open yields an empty vector, which the test below catches.
    const std::vector<uint8_t> pack((std::istreambuf_iterator<char>(packFile)), std::istreambuf_iterator<char>());
    TerrainMapSpec spec;
    std::string error;
    // The shader pack is copied beside the map because this folder becomes the bundle directory,
    // the place the engine starts from.
    if (pack.empty() || !WriteBytes(dir + "/shader.shp", pack) || !GenerateTerrainMap(dir, spec, error)) {
        std::fprintf(stderr, "terraindemo: cannot write the map: %s\n", error.c_str());
        return 1;
    }
    // The grass texture: blades from dark at the root to light at the tip (no alpha in ETC1: each
    // item shows as crossed cards). The generated table names none; the demo names its own.
    std::ifstream tableIn(dir + "/terrain.txt", std::ios::binary);
    std::string table((std::istreambuf_iterator<char>(tableIn)), std::istreambuf_iterator<char>());
    // Changes the first match only and leaves the table as it is when the key is absent, without a
    // message. The keys therefore have to match the generated text byte for byte, line ends
    // included, which is why the table is read and written in binary mode.
    const auto replace = [&table](const std::string& from, const std::string& to) {
        const size_t key = table.find(from);
        if (key != std::string::npos)
            table.replace(key, from.size(), to);
    };
    replace("GrassTexFile = null", "GrassTexFile = blades.dds");
    // The weather frame: snow of the "snow" entry, a cloud shadow picture and rain on the ground.
    replace("CloudShadowFile = null\r\nCloudShadowSize = 0", "CloudShadowFile = clouds.dds\r\nCloudShadowSize = 48");
    replace("TerrainRain = 0\r\n", "TerrainRain = 1\r\nTerrainRainBumpFile = splash.dds\r\n"
                                   "TerrainRainBumpWaterFile = null\r\nTerrainRainRefFile = shine.dds\r\n"
                                   "TerrainRainBumpTexSize = 6\r\nTerrainRainBumpWaterTexSize = 6\r\n"
                                   "TerrainRainDistance = 80\r\n");
    // Material 4 is the position of "snow" in kNames below; reordering that list means changing
    // this number too.
    replace("Snow = 0\r\n", "Snow = 1\r\nSnowMatID = 4\r\nSnowEmitterAroundFile = null\r\n"
                            "SnowEmitterCenterFile = null\r\n");
    std::ofstream(dir + "/environment.txt", std::ios::binary)
        << "ENVIRONMENT\nEnvironmentNum = 1\nName = E\nTimeNum = 1\nTime:\n"
           "Snow:\nTerrainSnowStr = 1\nWeatherSnowStr = 0\nSnowAngleThreshold = 0.9\nSnowAngleFalloff = 0.08\n"
           "CloudShadow:\nColor = 0.25,0.25,0.35\nStr = 0.8\nRain:\nTerrainRainStr = 0.7\nWeatherRainStr = 0\n";
    // The Environment entry refers to the environment named E written just above. This is the one
    // weather in the file, and SetWeather(0) picks it later.
    std::ofstream(dir + "/weather.txt", std::ios::binary)
        << "WEATHER\nWeatherNum = 1\nName = W\nEnvironment = E\nSky = NULL\nFlare = NULL\n";
    // Clouds: one soft blob a picture (48 world units); splashes: thin bright dashes.
    std::vector<uint32_t> clouds(32 * 32), splash(32 * 32), shine(32 * 32, 0xC0D0E0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Brightness falls off as 1 - d * d around texel (6, 6) with a radius of 6: 255 at the
            // centre, 191 at x = 9, y = 6 where d is 0.5, and 0 from d = 1 outwards.
            const float d = std::hypot(x - 6.0f, y - 6.0f) / 6.0f;
            const uint32_t c = d < 1.0f ? static_cast<uint32_t>((1.0f - d * d) * 255.0f) : 0u;
            clouds[static_cast<size_t>(y) * 32 + x] = c << 16 | c << 8 | c;
            // Gives a dash every 11 texels along a row, moved 2 texels to the left on each row
            // down: x = 0, 11, 22 in row 0 and x = 9, 20, 31 in row 1. Only blue carries the
            // dashes; red and green stay at 0x80.
            const bool dash = (x * 7 + y * 3) % 11 == 0;
            splash[static_cast<size_t>(y) * 32 + x] = 0x808000u | (dash ? 0xFFu : 0u);
        }
    }
    // The table names these pictures with .dds while the files written carry .pvr, so the stems
    // have to stay equal on both sides.
    WriteBytes(dir + "/clouds.pvr", WriteEtc1Pvr(clouds, 32));
    WriteBytes(dir + "/splash.pvr", WriteEtc1Pvr(splash, 32));
    WriteBytes(dir + "/shine.pvr", WriteEtc1Pvr(shine, 32));
    std::ofstream(dir + "/terrain.txt", std::ios::binary) << table;
    std::vector<uint32_t> blades(32 * 32);
    // Row 0 is the tip: red 153 and green 244 there, 60 and 120 in row 31. The largest value stays
    // below 256, so the shifted channels cannot overlap.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            blades[static_cast<size_t>(y) * 32 + x] =
                static_cast<uint32_t>(60 + 3 * (31 - y)) << 16 | static_cast<uint32_t>(120 + 4 * (31 - y)) << 8 | 40u;
    WriteBytes(dir + "/blades.pvr", WriteEtc1Pvr(blades, 32));
    static const char* kNames[] = {"grass", "rock", "sand", "mud", "snow"};
    static const uint32_t kColours[] = {0x5A9A3C, 0x8C8C84, 0xD8C48C, 0x7A5A3A, 0xF0F0F8};
    for (int i = 0; i < 5; ++i)
        WriteBytes(dir + "/" + kNames[i] + ".pvr", LayerPicture(kColours[i]));
    SetBundleDirectory(dir.c_str());
    SetDocumentsDirectory(dir.c_str());

    Demo demo;
    demo.view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
    if (!demo.view) {
        std::fprintf(stderr, "terraindemo: no headless view: %s\n", error.c_str());
        return 1;
    }
    if (Init3D(nullptr, kWidth, kHeight, FALSE, INIT3DFLAG_AUTOVSPS, nullptr, 0xFFFFFFFF) != 0) {
        std::fprintf(stderr, "terraindemo: the engine did not start\n");
        return 1;
    }
    // The bit is added with OR so that the other capabilities stay, and before the map is loaded
    // and LIGHTING_PRT is selected.
    g_DeviceCaps.dwTerrainCaps |= TC_TERRAIN_PRT;
    CTerrain& t = demo.terrain;
    if (t.Load(L"terrain.txt", 0) != 1 || t.SetRange(48, 0) != 1 || t.SetGrassRange(96) != 1) {
        std::fprintf(stderr, "terraindemo: cannot load the map: %s\n", t.GetLastError().c_str());
        return 1;
    }
    // Light maps of every block: a low sun from the east, the terrain casting shadows.
    std::vector<_POINT2_INT> blocks;
    // The loops step by one block and collect block origins, so a world four blocks wide gives 16
    // entries.
    const int side = t.GetHeightBlockSize();
    for (int y = 0; y < t.GetWorldSize(); y += side)
        for (int x = 0; x < t.GetWorldSize(); x += side)
            blocks.push_back(_POINT2_INT{x, y});
    const _POINT3 sun(1.0f, 0.3f, 0.45f);
    const int texels = t.PRTBuilder(blocks, 16, 0, 4, sun, 0, 0, 0, 0, 60.0f, 0, 0.0f);
    std::printf("baked %zu light maps, %d texels\n", blocks.size(), texels);
    // Every probe point below lies within 25 units of this position, well inside the range of 48
    // set above.
    t.SetPosition(40.0f, 60.0f, 7.0f, 0);

    const _POINT3 eye(30.0f, 30.0f, 40.0f), target(33.0f, 64.0f, 5.0f);
    BuildCamera(&demo.camera, &eye, &target, 70.0f, 50.0f, 1.0f, 400.0f);
    // The bake takes the raw vector, the scene light a unit one: the length is about 1.137, which
    // gives (0.880, 0.264, 0.396). Both come from the same sun, so the frames compared below
    // differ in lighting method and not in light direction.
    const float len = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
    SetAmbientLight(0.9f, 0.95f, 1.0f, 0.45f, 1.0f);
    SetSceneLight(0, 1, 0, sun.x / len, sun.y / len, sun.z / len, 1.0f, 0.95f, 0.85f, 0.9f, 0.0f, 1000.0f, 0.0f);

    // The decal: a red disc with a soft edge.
    std::vector<DWORD> disc(32 * 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const float d = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
            // Solid out to 0.8 of the radius, then a linear fade: d = 0.9 gives an alpha of 127,
            // and d = 1 gives 0.
            const DWORD a = d < 0.8f ? 255u : (d < 1.0f ? static_cast<DWORD>((1.0f - d) / 0.2f * 255.0f) : 0u);
            // The colour is the same even where alpha is 0, so filtering at the edge does not
            // blend in a foreign colour.
            disc[static_cast<size_t>(y) * 32 + x] = a << 24 | 0x00E02020u;
        }
    }
    Texture* decal = CreateTexture(L"terraindemo-decal", 32, 32, disc.data(), FALSE);
    CPathFinding2 grid;
    grid.Create(128.0f, 128.0f, 1.5f, 1);
    _POINT2_INT cell{0, 0};
    grid.GetCellByPosition(22.0f, 58.0f, &cell);
    // The same point as in the GetCellByPosition call above. The overlay check samples the ground
    // here, so the two have to move together.
    const float occupiedX = 22.0f, occupiedY = 58.0f;
    for (int k = -1; k <= 1; ++k)
        grid.SetCellOccupant(cell.x + k, cell.y, 1);
    for (int k = 0; k < 6; ++k)
        grid.SetCellGroundType(cell.x + 3 + k, cell.y + 2, 0);
    // The cells are marked before the overlay is set up and updated. The grid's address is handed
    // over, and the grid stays in scope until after ReleaseCollisionTexture.
    t.SetCollisionTexture(&grid, 64);
    t.UpdateCollisionTexture(occupiedX, occupiedY, true);

    // From here each frame is the baseline of a later one: phong against ground isolates the light
    // maps, ground against grass the blades, and grass against all the decal, highlight and
    // overlay.
    t.SetLightingSource(LIGHTING_PHONG);
    const std::vector<uint8_t> phong = demo.Frame([&] { t.Render(0, SHOW_TERRAIN); });
    t.SetLightingSource(LIGHTING_PRT);
    const std::vector<uint8_t> ground = demo.Frame([&] { t.Render(0, SHOW_TERRAIN); });
    const std::vector<uint8_t> grass = demo.Frame([&] { t.Render(0, SHOW_TERRAIN | SHOW_GRASS); });
    const std::vector<uint8_t> all = demo.Frame([&] {
        t.Render(0, SHOW_TERRAIN | SHOW_GRASS);
        // The rectangle is centred on (32, 54), the point the decal check samples.
        t.RenderDecal(28.0f, 50.0f, 36.0f, 58.0f, decal, 0.0f, 1, 0xFFFFFFFF, 0, 0, 0, nullptr, 1.0f);
        t.HighLightBlock(24.0f, 72.0f, 0x8040A0FF);
        t.RenderCollisionTexture();
    });

    // Light maps: the flat ground just west of the step at x = 42 lies in its shadow.
    const auto lit = demo.At(phong, 39.0f, 60.0f), shaded = demo.At(ground, 39.0f, 60.0f);
    // Integer arithmetic: a lit sum of 400 sets the limit at 300, so a shaded sum of 299 passes
    // and 300 fails.
    demo.Check(shaded[0] + shaded[1] + shaded[2] < (lit[0] + lit[1] + lit[2]) * 3 / 4,
               "light map shades the ground west of the step", lit, shaded);
    // The layers: two probes on different layer mixes differ.
    const auto a = demo.At(ground, 20.0f, 70.0f), b = demo.At(ground, 28.0f, 70.0f);
    demo.Check(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 20,
               "layered ground differs between materials", a, b);
    int changed = 0;
    // A pixel counts once when its red and green together moved by more than 30. This check
    // compares whole frames and has no pair of colours to show, so it prints its own line and
    // raises the failure count itself.
    for (size_t i = 0; i < grass.size(); i += 4)
        changed += std::abs(grass[i] - ground[i]) + std::abs(grass[i + 1] - ground[i + 1]) > 30 ? 1 : 0;
    std::printf("%-44s %s  (%d pixels)\n", "grass stands on the ground", changed > 200 ? "ok" : "FAILED", changed);
    demo.failures += changed > 200 ? 0 : 1;
    const auto d0 = demo.At(grass, 32.0f, 54.0f), d1 = demo.At(all, 32.0f, 54.0f);
    demo.Check(d1[0] > d1[1] + 80 && d1[0] > d1[2] + 80, "decal shows red at its centre", d0, d1);
    const auto h0 = demo.At(grass, 20.5f, 75.5f), h1 = demo.At(all, 20.5f, 75.5f);
    // The second condition covers ground that is already bright: blue at 230 cannot rise by 40,
    // since a channel ends at 255.
    demo.Check(h1[2] > h0[2] + 40 || h1[2] > 200, "highlighted block turns blue", h0, h1);
    const auto c0 = demo.At(grass, occupiedX, occupiedY), c1 = demo.At(all, occupiedX, occupiedY);
    demo.Check(c1[0] > c0[0] + 60, "collision overlay marks occupied cells red", c0, c1);

    // The weather on the ground: snow on the faces turned up, the cloud shadow, wet ground.
    CWeatherManager* weather = t.GetRegionManager() ? t.GetRegionManager()->GetWeatherManager() : nullptr;
    // Stays empty when there is no weather manager or the weather is refused; that emptiness is
    // what the tests below go by.
    std::vector<uint8_t> snowy;
    if (weather && weather->SetWeather(0) == 1) {
        weather->SetTime(0.0f);
        weather->ApplyEnvironment(40.0f, 60.0f, 7.0f, 1.0f, TER_ENV_LIGHT, nullptr);
        // Sets the same light as before, after the environment was applied, so that the snow frame
        // and the grass frame are compared under equal light. These values have to follow the
        // earlier calls.
        SetAmbientLight(0.9f, 0.95f, 1.0f, 0.45f, 1.0f);
        SetSceneLight(0, 1, 0, sun.x / len, sun.y / len, sun.z / len, 1.0f, 0.95f, 0.85f, 0.9f, 0.0f, 1000.0f, 0.0f);
        t.Update(0.1f);
        snowy = demo.Frame([&] { t.Render(0, SHOW_TERRAIN | SHOW_GRASS); });
    }
    if (snowy.empty()) {
        std::printf("%-44s FAILED  (no weather)\n", "snow whitens the flat ground");
        ++demo.failures;
    } else {
        const auto s0 = demo.At(grass, 20.0f, 70.0f), s1 = demo.At(snowy, 20.0f, 70.0f);
        // Snow has to be brighter and nearly neutral: (100,150,80) to (190,195,200) passes, with
        // the sum rising from 330 to 585 and red and blue only 10 apart.
        demo.Check(s1[0] + s1[1] + s1[2] > s0[0] + s0[1] + s0[2] + 60 && std::abs(s1[0] - s1[2]) < 40,
                   "snow whitens the flat ground", s0, s1);
    }

    std::string writeError;
    bool written = platform::WritePng(argv[1], kWidth, kHeight, all, &writeError);
    if (written && !snowy.empty()) {
        std::string weatherPng = argv[1];
        const size_t dot = weatherPng.rfind(".png");
        // The suffix goes before the extension: out.png gives out-weather.png, and a name without
        // .png gets it at the end.
        weatherPng.insert(dot == std::string::npos ? weatherPng.size() : dot, "-weather");
        written = platform::WritePng(weatherPng, kWidth, kHeight, snowy, &writeError);
    }
    std::printf("%s %s\n", written ? "wrote" : "could not write", argv[1]);
    // The texture, overlay and terrain are released while the engine still runs. The camera
    // pointer is cleared because it points into the demo object, which ends with main.
    ReleaseTexture(decal);
    t.ReleaseCollisionTexture();
    t.Release();
    g_Viewport.lpCamera = nullptr;
    ReleaseEngine();
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
    if (!written)
        std::fprintf(stderr, "terraindemo: %s\n", writeError.c_str());
    // The picture is written even when checks failed, so it can be looked at; success needs both
    // the files and zero failures.
    return written && demo.failures == 0 ? 0 : 1;
}
