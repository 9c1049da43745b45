// skydemo: draws a battle map's weather headless and writes the frames as PNG files.
//   skydemo <output folder> [frames]
// A generated sine-hill map (heights from the terrain generator, drawn as a shaded grid of its
// own) under a sky dome with rotating clouds and the sun's sprite, with water in the troughs. The
// viewer walks from the meadow region (clear weather) into the marsh region (rain): the weather
// cross-fades over 0.4 seconds, the rain cylinder and the darker environment come in. The water
// is drawn through the sample shader pack's water shaders: the ground and sky beneath and behind
// it refracted and reflected, its bump picture scrolling, two ripples spreading on it. Writes clear_NN.png, change_NN.png and
// water_NN.png (320 x 160) into the folder, with the tables, region map, pictures and shader pack
// it reads. A last frame, terrain_00.png, draws the same map through the terrain itself (folder
// "map"): its ground under the marsh's rain, darkened where wet, and the water mirroring it.
#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "platform/Screenshot.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/terrain/TerrainLightMapFile.h"
#include "world/terrain/TerrainRender.h"
#include "world/weather/RegionManager.h"
#include "world/weather/WeatherRain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

using namespace D3D_Engine;

constexpr int kWidth = 320;
constexpr int kHeight = 160;
constexpr float kWorld = 128.0f;  // 64 vertices, 2 units apart

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// An uncompressed 32-bit TGA (top-down rows) of size x size from a colour function.
void WriteTga(const std::string& path, int size, const std::function<uint32_t(float u, float v)>& colour) {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(size & 0xFF);
    bytes[13] = static_cast<char>(size >> 8);
    bytes[14] = static_cast<char>(size & 0xFF);
    bytes[15] = static_cast<char>(size >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t c = colour((x + 0.5f) / size, (y + 0.5f) / size);
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8 & 0xFF));
            bytes.push_back(static_cast<char>(c >> 16 & 0xFF));
            bytes.push_back(static_cast<char>(c >> 24));
        }
    WriteText(path, bytes);
}

uint32_t ARGB(float a, float r, float g, float b) {
    const auto ch = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return ch(a) << 24 | ch(r) << 16 | ch(g) << 8 | ch(b);
}

float Noise(float u, float v) {
    return 0.5f + 0.25f * std::sin(u * 23.0f + std::sin(v * 7.0f) * 3.0f) * std::cos(v * 19.0f + u * 5.0f) +
           0.25f * std::sin(u * 51.0f + v * 37.0f);
}

void WritePictures(const std::string& dir) {
    // Sky pictures are seen from inside the dome: the centre is the zenith, the rim the horizon.
    const auto sky = [](float zr, float zg, float zb, float hr, float hg, float hb) {
        return [=](float u, float v) {
            const float r = std::min(1.0f, 2.0f * std::hypot(u - 0.5f, v - 0.5f));
            return ARGB(1, zr + (hr - zr) * r, zg + (hg - zg) * r, zb + (hb - zb) * r);
        };
    };
    WriteTga(dir + "/sky_day.tga", 64, sky(0.15f, 0.35f, 0.8f, 0.7f, 0.85f, 1.0f));
    WriteTga(dir + "/sky_dusk.tga", 64, sky(0.2f, 0.2f, 0.5f, 1.0f, 0.6f, 0.35f));
    WriteTga(dir + "/sky_grey.tga", 64, sky(0.35f, 0.37f, 0.42f, 0.6f, 0.62f, 0.66f));
    WriteTga(dir + "/clouds.tga", 64, [](float u, float v) {
        const float n = Noise(u * 2.0f, v * 2.0f);
        const float rim = std::max(0.0f, 1.0f - 2.0f * std::hypot(u - 0.5f, v - 0.5f));
        return ARGB(std::max(0.0f, n - 0.55f) * 1.6f * std::min(1.0f, rim * 4.0f), 1, 1, 1);
    });
    WriteTga(dir + "/sun.tga", 32, [](float u, float v) {
        const float d = 2.0f * std::hypot(u - 0.5f, v - 0.5f);
        return ARGB(std::max(0.0f, 1.0f - d) * std::max(0.0f, 1.0f - d), 1, 0.95f, 0.7f);
    });
    WriteTga(dir + "/rain.tga", 32, [](float u, float v) {
        const float streak = std::fmod(u * 7.0f + 0.3f * std::sin(u * 40.0f), 1.0f) < 0.12f ? 1.0f : 0.0f;
        const float gap = std::fmod(v * 3.0f + u * 13.0f, 1.0f) < 0.6f ? 1.0f : 0.0f;
        return ARGB(0.6f * streak * gap, 0.85f, 0.9f, 1.0f);
    });
    WriteTga(dir + "/water.tga", 32, [](float u, float v) {
        const float n = Noise(u, v);
        return ARGB(1, 0.1f + 0.1f * n, 0.3f + 0.15f * n, 0.45f + 0.2f * n);
    });
    // The water's bump picture: the slopes of two crossing wave trains, stored as 0.5 + slope / 2
    // in red and green with the normal's height in blue.
    WriteTga(dir + "/water_bump.tga", 64, [](float u, float v) {
        const float k = 6.2831853f;
        const float sx = 0.35f * std::cos(k * (2.0f * u + v)) + 0.15f * std::cos(k * 5.0f * u);
        const float sy = 0.35f * std::cos(k * (2.0f * u + v)) * 0.5f + 0.15f * std::cos(k * (3.0f * v - u));
        return ARGB(1, 0.5f + 0.5f * sx, 0.5f + 0.5f * sy, 1.0f);
    });
}

void WriteTables(const std::string& dir) {
    WriteText(dir + "/sky.txt", "SKY\r\nSkyNum = 2\r\n"
                                "Name = Clear\r\nTimeNum = 2\r\n"
                                "Time:\r\nSkyFile = sky_day.tga\r\nCloudFile = clouds.tga\r\nReflectFile = NULL\r\n"
                                "Time:\r\nSkyFile = sky_dusk.tga\r\nCloudFile = clouds.tga\r\nReflectFile = NULL\r\n"
                                "Name = Overcast\r\nTimeNum = 1\r\n"
                                "Time:\r\nSkyFile = sky_grey.tga\r\nCloudFile = clouds.tga\r\nReflectFile = NULL\r\n");
    const std::string water = "Water:\r\nColor = 0.2,0.4,0.5\r\nOpacity = 0.8\r\nDeep = 3\r\nRefStr = 0.5\r\n"
                              "Height = 11\r\n";
    WriteText(dir + "/env.txt", "ENVIRONMENT\r\nEnvironmentNum = 2\r\n"
                                "Name = Day\r\nTimeNum = 1\r\n"
                                "Time:\r\nFog:\r\nColor = 0.7,0.8,0.95\r\nRange = 60,400\r\n"
                                "Background:\r\nColor = 0.6,0.75,0.95\r\n"
                                "Light:\r\nColor = 1,0.95,0.9\r\nStrength = 1\r\nPosition = 0,400,140\r\n" +
                                    water +
                                    "Speed:\r\nWaterSpeed = 3\r\nCloudSpeed = 4\r\nGrassSpeed = 0\r\n"
                                    "Name = Rain\r\nTimeNum = 1\r\n"
                                    "Time:\r\nFog:\r\nColor = 0.4,0.42,0.46\r\nRange = 20,160\r\n"
                                    "Background:\r\nColor = 0.35,0.37,0.4\r\n"
                                    "Light:\r\nColor = 0.6,0.6,0.7\r\nStrength = 0.6\r\nPosition = 0,400,140\r\n" +
                                    water +
                                    "CloudStrength:\r\nStr = 0.6\r\n"
                                    "Speed:\r\nWaterSpeed = 6\r\nCloudSpeed = 8\r\nGrassSpeed = 0\r\n"
                                    "Rain:\r\nTerrainRainStr = 0.5\r\nWeatherRainStr = 0.9\r\n");
    WriteText(dir + "/flare.txt", "FLARE\r\nFlareNum = 1\r\nName = Sun\r\nTimeNum = 1\r\n"
                                  "Time:\r\nBackground:\r\nFile = sun.tga\r\nSize = 0.3,1\r\nMode = SCREEN\r\n"
                                  "Frontground = 0\r\n");
    WriteText(dir + "/weather.txt", "WEATHER\r\nWeatherNum = 2\r\n"
                                    "Name = Sunny\r\nEnvironment = Day\r\nSky = Clear\r\nFlare = Sun\r\n"
                                    "Name = Rainy\r\nEnvironment = Rain\r\nSky = Overcast\r\nFlare = None\r\n");
    WriteText(dir + "/region.txt", "REGION\r\nRegionNum = 2\r\n"
                                   "Name = Meadow\r\nWeatherNum = 1\r\nWeather = Sunny\r\n"
                                   "Name = Marsh\r\nWeatherNum = 1\r\nWeather = Rainy\r\n");
    // 4 x 4 cells of 32 units: the half beyond y = 64 is the marsh.
    std::string map;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            map.push_back(y >= 2 ? 1 : 0);
            map.push_back(0);
        }
    WriteText(dir + "/region.map", map);
}

// The engine's services with a clock that advances by the demo's frames, so that the weather's
// cross-fade runs at the demo's pace however slowly the software renderer draws.
class DemoServices final : public CEngineWeather {
public:
    double now = 0.0;
    double Seconds() override { return now; }
};

// The generated heights as a shaded grid (the ground the weather stands over).
struct Ground {
    struct Vertex {
        float x, y, z;
        DWORD colour;
    };
    std::vector<Vertex> triangles;

    explicit Ground(const TerrainMapSpec& spec) {
        const int n = spec.worldSize - 1;
        const float step = static_cast<float>(spec.vertexStep);
        const auto vertex = [&](int x, int y) {
            const float h = GeneratedHeight(spec, x, y);
            const float dx =
                GeneratedHeight(spec, std::min(x + 1, n), y) - GeneratedHeight(spec, std::max(x - 1, 0), y);
            const float shade = std::clamp(0.75f - 0.12f * dx, 0.3f, 1.0f);
            const float t = std::clamp((h - 8.0f) / 8.0f, 0.0f, 1.0f);
            return Vertex{x * step, y * step, h,
                          ARGB(1, (0.35f + 0.3f * t) * shade, (0.55f - 0.1f * t) * shade, 0.25f * shade)};
        };
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (const auto& c : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 0},
                                      std::pair{1, 1}, std::pair{0, 1}})
                    triangles.push_back(vertex(x + c.first, y + c.second));
    }

    void Draw() const {
        IDirect3DDevice9* d = g_lpD3DDevice;
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        d->SetTransform(D3DTS_WORLD, &identity);
        D3D_Engine::SetVertexShader(nullptr);
        D3D_Engine::SetPixelShader(nullptr);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles.size() / 3), triangles.data(),
                           sizeof(Vertex));
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    }
};

// The lowest ground point within `r` of (cx, cy): the deepest water there.
_POINT3 Deepest(const TerrainMapSpec& spec, float cx, float cy, float r) {
    const float step = static_cast<float>(spec.vertexStep);
    _POINT3 best(cx, cy, 1e9f);
    for (int y = std::max(0, static_cast<int>((cy - r) / step)); y <= static_cast<int>((cy + r) / step); ++y)
        for (int x = std::max(0, static_cast<int>((cx - r) / step)); x <= static_cast<int>((cx + r) / step); ++x) {
            if (x >= spec.worldSize || y >= spec.worldSize)
                continue;
            const float h = GeneratedHeight(spec, x, y);
            if (h < best.z)
                best = _POINT3(x * step, y * step, h);
        }
    return best;
}

// The map drawn by the terrain: the generated sine map with the demo's tables and pictures, the
// water's bump picture and rain on the ground; one frame in the marsh looking over the water.
bool TerrainFrame(const std::string& folder, const TerrainMapSpec& spec, platform::GLView& view) {
    const std::string dir = folder + "/map";
    std::string error;
    if (!GenerateTerrainMap(dir, spec, error)) {
        std::fprintf(stderr, "skydemo: %s\n", error.c_str());
        return false;
    }
    WritePictures(dir);
    WriteTables(dir);
    std::error_code ec;
    std::filesystem::copy_file(dir + "/env.txt", dir + "/environment.txt",
                               std::filesystem::copy_options::overwrite_existing, ec);
    std::ifstream in(dir + "/terrain.txt", std::ios::binary);
    std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto replace = [&table](const std::string& from, const std::string& to) {
        const size_t at = table.find(from);
        if (at != std::string::npos)
            table.replace(at, from.size(), to);
    };
    replace("WaterColorFile = null\r\nWaterBumpFile = null\r\nWaterTexSize = 1.000000",
            "WaterColorFile = water.tga\r\nWaterBumpFile = water_bump.tga\r\nWaterTexSize = 24.000000");
    replace("TerrainRain = 0\r\n", "TerrainRain = 1\r\nTerrainRainBumpFile = splash.tga\r\n"
                                   "TerrainRainBumpWaterFile = null\r\nTerrainRainRefFile = sky_grey.tga\r\n"
                                   "TerrainRainBumpTexSize = 4\r\nTerrainRainBumpWaterTexSize = 4\r\n"
                                   "TerrainRainDistance = 60\r\n");
    WriteText(dir + "/terrain.txt", table);
    // Splashes: short bright dashes in the blue channel.
    WriteTga(dir + "/splash.tga", 32, [](float u, float v) {
        const bool dash = std::fmod(u * 9.0f + v * 4.0f, 1.0f) < 0.08f && std::fmod(v * 5.0f, 1.0f) < 0.5f;
        return ARGB(1, 0.5f, 0.5f, dash ? 1.0f : 0.0f);
    });
    static const char* kNames[] = {"grass", "rock", "sand", "mud", "snow"};
    static const uint32_t kColours[] = {0x5A9A3C, 0x8C8C84, 0xB8A47C, 0x7A5A3A, 0xE0E0E8};
    for (int i = 0; i < 5; ++i) {
        const std::vector<uint8_t> pvr = WriteEtc1Pvr(std::vector<uint32_t>(16 * 16, kColours[i]), 16);
        std::ofstream(dir + "/" + kNames[i] + ".pvr", std::ios::binary)
            .write(reinterpret_cast<const char*>(pvr.data()), static_cast<std::streamsize>(pvr.size()));
    }
    const std::wstring root(dir.begin(), dir.end());
    SetFileRootDirectoryW(root.c_str());
    SetBundleDirectory(dir.c_str());
    SetDocumentsDirectory(dir.c_str());
    bool written = false;
    {
        CTerrain terrain;
        const _POINT3 eye(40.0f, 72.0f, 22.0f), target(44.0f, 110.0f, 8.0f);
        const std::wstring tablePath = root + L"/terrain.txt";
        if (terrain.Load(tablePath.c_str(), 0) != 1 || terrain.SetRange(48, 0) != 1) {
            std::fprintf(stderr, "skydemo: the terrain did not load: %s\n", terrain.GetLastError().c_str());
            return false;
        }
        terrain.SetPosition(eye.x, eye.y, eye.z, 0);
        if (CWeatherManager* weather = terrain.GetRegionManager()->GetWeatherManager()) {
            weather->SetSkySize(500);
            weather->SetWeatherParam(1000);
            weather->SetTime(0.1f);
        }
        TCamera camera;
        BuildCamera(&camera, &eye, &target, 90.0f, 45.0f, 0.5f, 2000.0f);
        g_Viewport.lpCamera = &camera;
        terrain.Update(1.0f / 30.0f);
        const DWORD show = SHOW_TERRAIN | SHOW_WEATHER | TER_ENV_FOG | TER_ENV_LIGHT | TER_SKY | TER_CLOUD | TER_WATER |
                           TER_WATER_REF_TER | TER_WATER_REF_SKY;
        BeginDraw(true);
        Begin3D();
        SetViewportConstant();
        terrain.Render_PreProcess(0, show, &eye);
        // The marsh's environment names no ambient light: a grey one (its sun stands in the north).
        SetAmbientLight(0.55f, 0.55f, 0.6f, 1.0f, 1.0f);
        terrain.Render(0, show);
        terrain.Render_PostProcess(0, show);
        End3D();
        EndDraw(true);
        written = platform::WritePng(folder + "/terrain_00.png", kWidth, kHeight, view.ReadPixels(), &error);
        if (!written)
            std::fprintf(stderr, "skydemo: %s\n", error.c_str());
        g_Viewport.lpCamera = nullptr;
        terrain.Release();
    }
    SetDocumentsDirectory(nullptr);
    SetBundleDirectory(folder.c_str());
    const std::wstring back(folder.begin(), folder.end());
    SetFileRootDirectoryW(back.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: skydemo <output folder> [frames]\n");
        return 2;
    }
    const std::string folder = std::filesystem::absolute(argv[1]).string();
    const int frames = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 300) : 12;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    WritePictures(folder);
    WriteTables(folder);
    TerrainMapSpec spec;
    spec.heights = TerrainMapSpec::Heights::Sine;
    const Ground ground(spec);

    std::ifstream pack(std::string(SKYDEMO_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
    const std::string packBytes((std::istreambuf_iterator<char>(pack)), std::istreambuf_iterator<char>());
    if (packBytes.empty()) {
        std::fprintf(stderr, "skydemo: no shader pack in %s\n", SKYDEMO_SAMPLE_BUNDLE);
        return 1;
    }
    WriteText(folder + "/shader.shp", packBytes);
    SetBundleDirectory(folder.c_str());

    std::string error;
    std::unique_ptr<platform::GLView> view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
    if (!view) {
        std::fprintf(stderr, "skydemo: no headless view: %s\n", error.c_str());
        return 1;
    }
    if (Init3D(nullptr, kWidth, kHeight, FALSE) != 0) {
        std::fprintf(stderr, "skydemo: the engine did not start\n");
        return 1;
    }
    // The water's reflection picture and ripple map.
    g_DeviceCaps.dwEnvironmentEffect |= EE_REFLECT | EE_RIPPER;
    const std::wstring root(folder.begin(), folder.end());
    SetFileRootDirectoryW(root.c_str());

    int written = 0;
    {
        DemoServices services;
        CTerrainRegionManager regions;
        regions.Weather().SetEngine(&services);
        TRegionInit init;
        init.worldSize = static_cast<unsigned>(kWorld);
        init.cellSize = 32;
        init.skySegments = 12;
        init.environmentFile = L"env.txt";
        init.skyFile = L"sky.txt";
        init.flareFile = L"flare.txt";
        init.weatherFile = L"weather.txt";
        init.regionFile = L"region.txt";
        init.regionMapFile = L"region.map";
        init.waterColorFile = L"water.tga";
        init.waterBumpFile = L"water_bump.tga";
        init.waterTexSize = 24.0f;
        init.waterTexSpeed = 0;
        if (regions.Init(init) != 1) {
            std::fprintf(stderr, "skydemo: %s\n", regions.GetLastError().c_str());
            ReleaseEngine();
            return 1;
        }
        CWeatherManager& weather = *regions.GetWeatherManager();
        weather.SetSkySize(500);
        weather.SetWeatherParam(1000);
        weather.SetWaterMoveVector(-1, -1, 0);
        weather.SetBlendTime(0.4f);
        weather.SetTime(0.1f);

        // The ground mirrored about the water into the water's reflection picture.
        weather.SetWaterReflectionDrawer([&ground](int) { ground.Draw(); });

        CWeatherRain rain;
        rain.SetEngine(&services);
        rain.Init(nullptr, nullptr, L"rain.tga", nullptr, 6.0f, 2, 40.0f, 10.0f);

        TCamera camera;
        const DWORD flags = TER_ENV_FOG | TER_SKY | TER_CLOUD | TER_FLARE | TER_WATER | TER_WATER_REF_TER |
                            TER_WATER_REF_SKY | TER_WATER_REF_CLOUD;
        const auto frame = [&](const char* name, int i, const _POINT3& eye, const _POINT3& target) {
            const float dt = 1.0f / 30.0f;
            services.now += dt;
            regions.SetPosition(eye.x, eye.y, eye.z);
            weather.Update(dt * 4.0f);
            rain.SetColor(0x00FFFFFF | static_cast<DWORD>(weather.GetWeatherRainStrength() * 255.0f) << 24);
            BuildCamera(&camera, &eye, &target, 90.0f, 45.0f, 0.5f, 2000.0f);
            g_Viewport.lpCamera = &camera;
            rain.Update(dt);
            BeginDraw(true);
            Begin3D();
            SetViewportConstant();
            regions.Render_PreProcess(flags, &eye);
            ground.Draw();
            regions.Render_PostProcess(flags & ~TER_FLARE, nullptr);
            rain.Render();
            regions.Render_PostProcess(flags & ~TER_WATER, nullptr);
            End3D();
            EndDraw(true);
            char file[64];
            std::snprintf(file, sizeof(file), "/%s_%02d.png", name, i);
            if (platform::WritePng(folder + file, kWidth, kHeight, view->ReadPixels(), &error))
                ++written;
            else
                std::fprintf(stderr, "skydemo: %s\n", error.c_str());
        };
        // Clear weather in the meadow, looking north towards the sun over the hills.
        for (int i = 0; i < frames; ++i) {
            const float x = 30.0f + i * 0.5f;
            frame("clear", i, _POINT3(x, 8.0f, 24.0f), _POINT3(x, 108.0f, 36.0f));
        }
        // Walking north across the region border into the marsh: the rain comes in.
        for (int i = 0; i < 2 * frames; ++i) {
            const float y = 56.0f + i * (16.0f / (2 * frames));
            frame("change", i, _POINT3(40.0f, y, 24.0f), _POINT3(40.0f, y + 100.0f, 34.0f));
        }
        // Back in the sun, looking down at the water in the troughs.
        weather.SetBlendTime(0.0f);
        // Two ripples spreading on the water in view.
        if (CWaterRipple* ripples = weather.GetWaterRipple()) {
            const _POINT3 a = Deepest(spec, 64.0f, 44.0f, 12.0f), b = Deepest(spec, 50.0f, 52.0f, 8.0f);
            ripples->AddRipple(a.x, a.y, 11.0f, 6.0f, 1.0f, 2.0f, 0.05f, 4.0f, 2.0f, 0.5f, -1);
            ripples->AddRipple(b.x, b.y, 11.0f, 4.0f, 0.8f, 1.5f, 0.05f, 4.0f, 2.0f, 0.2f, -1);
        }
        for (int i = 0; i < frames; ++i)
            frame("water", i, _POINT3(60.0f, 20.0f - i * 0.2f, 34.0f), _POINT3(64.0f, 44.0f, 8.0f));
        g_Viewport.lpCamera = nullptr;
        rain.Release();
        regions.Release();
    }
    if (TerrainFrame(folder, spec, *view))
        ++written;
    ReleaseEngine();
    SetFileRootDirectoryW(nullptr);
    SetBundleDirectory(nullptr);
    std::printf("skydemo: wrote %d frames to %s\n", written, folder.c_str());
    return written == 4 * frames + 1 ? 0 : 1;
}
