// Writes the sample scenes into a bundle: two generated maps with their layer and grass pictures
// and baked light maps (gamedata/maps/sample/, green hills with four crates casting shadows,
// standing in a lake; gamedata/maps/sample2/, sand dunes under rain that turns to snow), each with
// its weather (a clear noon over the hills, a warm afternoon over the dunes: the five weather
// tables, the region map and the sky, cloud and sun pictures; the lake's ripple picture, the
// rain's streak and splash pictures and the snow's emitter), the scene's ambient sound table
// (gamedata/scene/scenesound_1.txt, UTF-32 little-endian) with one brook at the map's centre that
// plays the bundle's sound 1, the slide the screen breaks into between scenes
// (gamedata/models/slide.p3d) and the dual camera's mask and seam pictures (gamedata/scene/*.tga).
// It also writes the scene's role: a skinned column that bends as it
// plays its action (models/sample/role.p3d with its bones, animation and action tables below
// bones/sample/, with the same column as its shadow model), the glow effect played on it
// (effect/sample/glow.xml, the bundle's effect package 1 at the role's feet and rings on the lake)
// and the emblem (effect/sample/emblem.xml, effect package 2 on the screen). Their records (model
// 2, bones 1, effect files 1 and 2) are in the catalogues metagen --resources writes: scenegen
// reads nothing of the bundle.
//
// Everything is written into a folder of its own beside the bundle first and then moved into the
// bundle a file at a time (a rename: each file of the bundle is the old one or the new one, whole).
// Two builds of one tree running scenegen at once, or a client reading the bundle meanwhile, never
// meet a file half written, and no run reads what another writes. It prints nothing unless
// something fails.
//
//   scenegen BUNDLE
#include "foundation/FileSystem.h"
#include "support/ImageWriters.h"
#include "support/MetaTableWriters.h"
#include "support/P3DWriters.h"
#include "support/RoleWriters.h"
#include "world/objects/TerrainObjectTable.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/terrain/TerrainLightMapFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace D3D_Engine;

namespace {

// Writes a file, making its folders.
bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WritePicture(const std::string& path, const std::vector<uint32_t>& texels, int side) {
    const std::vector<uint8_t> pvr = WriteEtc1Pvr(texels, side);
    return WriteBytes(path, std::string(pvr.begin(), pvr.end()));
}

// A layer picture: its colour with a light brick pattern.
std::vector<uint32_t> LayerTexels(uint32_t colour) {
    std::vector<uint32_t> texels(32 * 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool seam = y % 8 == 0 || (x + (y / 8 % 2) * 4) % 8 == 0;
            const float f = seam ? 0.7f : 1.0f;
            const uint32_t r = static_cast<uint32_t>(((colour >> 16) & 0xFF) * f);
            const uint32_t g = static_cast<uint32_t>(((colour >> 8) & 0xFF) * f);
            const uint32_t b = static_cast<uint32_t>((colour & 0xFF) * f);
            texels[static_cast<size_t>(y) * 32 + x] = r << 16 | g << 8 | b;
        }
    }
    return texels;
}

// UTF-32 little-endian of ASCII text.
std::string Utf32(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        out.append(3, '\0');
    }
    return out;
}

constexpr float kRoleHeight = 4.0f;  // the spine bone stands halfway up
constexpr float kLakeHeight = 7.0f;  // the hills' water, 2 over their flat third

// The role's body: an orange column skinned to "bip01" and "bip01 spine", standing out on the grass.
p3dwriter::Mesh RoleColumn() {
    rolewrite::Column column;
    column.height = kRoleHeight;
    column.halfWidth = 0.6f;
    column.diffuse = {1.0f, 0.55f, 0.1f};
    column.grey = 0.6f;
    return rolewrite::SkinnedColumn(column);
}

// The glow: the bundle's effect package 1 (a burst of sparks) at the owner, and rings on the
// hills' lake, for a minute.
const char kGlow[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<Effect TotleTime=\"60\" IsStopImmediately=\"false\">\n"
                     "  <Frame Type=\"Order\">\n"
                     "    <KeyFrame StartTime=\"0\" DurationTime=\"-1\" Description=\"glow\">\n"
                     "      <Element Type=\"EffectPack\" EffectPackID=\"1\" PlayTime=\"-1\">\n"
                     "        <BindPoint Type=\"0\" ID=\"-3\"/>\n"
                     "      </Element>\n"
                     // Rings spreading on the lake west of the role, three places dropping in turn.
                     "      <Element Type=\"Fish\" Interval=\"0.5\" PlayTime=\"-1\" Velocity=\"4\" InitStength=\"4\" "
                     "WaveLength=\"2.5\" ExistTimeH=\"3\" ExistTimeV=\"2\">\n"
                     "        <OffsetMat of1=\"1\" of6=\"1\" of11=\"1\" of16=\"1\" of13=\"-36\" of14=\"-4\"/>\n"
                     "        <BindPoint Type=\"0\" ID=\"-3\"/>\n"
                     "      </Element>\n"
                     "      <Element Type=\"Fish\" Interval=\"0.7\" PlayTime=\"-1\" Velocity=\"4\" InitStength=\"4\" "
                     "WaveLength=\"2.5\" ExistTimeH=\"3\" ExistTimeV=\"2\">\n"
                     "        <OffsetMat of1=\"1\" of6=\"1\" of11=\"1\" of16=\"1\" of13=\"-44\" of14=\"10\"/>\n"
                     "        <BindPoint Type=\"0\" ID=\"-3\"/>\n"
                     "      </Element>\n"
                     "      <Element Type=\"Fish\" Interval=\"0.9\" PlayTime=\"-1\" Velocity=\"4\" InitStength=\"4\" "
                     "WaveLength=\"2.5\" ExistTimeH=\"3\" ExistTimeV=\"2\">\n"
                     "        <OffsetMat of1=\"1\" of6=\"1\" of11=\"1\" of16=\"1\" of13=\"-30\" of14=\"16\"/>\n"
                     "        <BindPoint Type=\"0\" ID=\"-3\"/>\n"
                     "      </Element>\n"
                     "    </KeyFrame>\n"
                     "  </Frame>\n"
                     "</Effect>\n";

// The emblem: the bundle's effect package 2 (a picture in the middle of the screen) for three
// seconds.
const char kEmblem[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<Effect TotleTime=\"3\" IsStopImmediately=\"true\">\n"
                       "  <Frame Type=\"Order\">\n"
                       "    <KeyFrame StartTime=\"0\" DurationTime=\"-1\" Description=\"emblem\">\n"
                       "      <Element Type=\"EffectPack\" EffectPackID=\"2\" PlayTime=\"-1\">\n"
                       "        <BindPoint Type=\"0\" ID=\"-3\"/>\n"
                       "      </Element>\n"
                       "    </KeyFrame>\n"
                       "  </Frame>\n"
                       "</Effect>\n";

// The scene's role and its effects (their catalogue records are metagen's).
bool WriteRole(const std::string& bundle) {
    rolewrite::Action bend;
    bend.id = 500;
    bend.actionId = 1;
    bend.enter = "enter";
    bend.main = "main";
    bend.leave = "leave";
    // Game objects ask for their actions without a weapon or mounts kind.
    bend.weapon = -1;
    bend.mounts = -1;
    const std::vector<uint8_t> p3d = p3dwriter::WriteFile({RoleColumn()}, false);
    bool ok = metatables::WriteFileUnder(bundle, "models/sample/role.p3d", std::string(p3d.begin(), p3d.end()));
    // The same column as the role's shadow model (loaded with the shadow volume buffers).
    ok = ok && metatables::WriteFileUnder(bundle, "models/sample/role_sd.p3d", std::string(p3d.begin(), p3d.end()));
    ok = ok && metatables::WriteFileUnder(bundle, "bones/sample/role.bon",
                                          bonwrite::File({rolewrite::Skeleton(kRoleHeight / 2)}));
    ok = ok && metatables::WriteFileUnder(bundle, "bones/sample/role.bal", rolewrite::AnimationTable());
    ok = ok && metatables::WriteFileUnder(bundle, "bones/sample/role.txt", rolewrite::ActionTable({bend}));
    ok = ok && metatables::WriteFileUnder(bundle, "effect/sample/glow.xml", kGlow);
    ok = ok && metatables::WriteFileUnder(bundle, "effect/sample/emblem.xml", kEmblem);
    return ok;
}

// The weather of a map: one clear weather over the whole map, the same at every time of day.
struct WeatherLook {
    float sunColour[3];
    float sunStrength;
    float ambient[3];
    float haze[3];       // the fog's colour, also the sky picture's horizon
    float hazeRange[2];  // where the fog starts and where it hides everything, in world units
    float zenith[3];     // the sky picture's colour overhead
    // The water's sections (Water: and WaterEx:), empty for none: the water then lies at height 0,
    // under the whole map.
    std::string water{};
    // The rain and snow sections of each time of day, one entry per time slot; empty for one
    // dry time.
    std::vector<std::string> times{};
};

uint32_t Argb(float a, float r, float g, float b) {
    const auto ch = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return ch(a) << 24 | ch(r) << 16 | ch(g) << 8 | ch(b);
}

// A square picture of `side` texels from a function of its texel centre (u, v in 0..1).
template <typename Colour>
std::string Picture(int side, Colour colour) {
    std::vector<uint32_t> texels(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            texels[static_cast<size_t>(y) * side + x] = colour((x + 0.5f) / side, (y + 0.5f) / side);
    return testsupport::WriteTga(
        testsupport::Tga(static_cast<uint16_t>(side), static_cast<uint16_t>(side), 32, 2, std::move(texels)));
}

// The map's weather tables (sky, environment, flare, weather and region tables and the region
// map, the names the TERRAIN table gives them) and the pictures they name: the sky, seen from
// inside the dome (zenith at the centre, horizon at the rim), a few thin clouds and the sun's
// sprite. The sun stands along `sun`, where the light maps were baked from.
bool WriteWeather(const std::string& mapDir, const TerrainMapSpec& spec, const _POINT3& sun, const WeatherLook& look) {
    const auto triple = [](const float(&v)[3]) {
        char text[96];
        std::snprintf(text, sizeof(text), "%g,%g,%g", v[0], v[1], v[2]);
        return std::string(text);
    };
    const float length = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
    const float place[3] = {400.0f * sun.x / length, 400.0f * sun.y / length, 400.0f * sun.z / length};
    char light[1024];
    std::snprintf(light, sizeof(light),
                  "Fog:\r\nColor = %s\r\nRange = %g,%g\r\n"
                  "Background:\r\nColor = %s\r\n"
                  "Ambient:\r\nColor = %s\r\nStrength = 1\r\n"
                  "Light:\r\nColor = %s\r\nStrength = %g\r\nPosition = %s\r\n",
                  triple(look.haze).c_str(), look.hazeRange[0], look.hazeRange[1], triple(look.haze).c_str(),
                  triple(look.ambient).c_str(), triple(look.sunColour).c_str(), look.sunStrength,
                  triple(place).c_str());
    // Every time of day has the same light, water and drift; the times differ by their rain and
    // snow only (sections in the table's order: the weather's after the drift).
    const std::vector<std::string> times = look.times.empty() ? std::vector<std::string>{""} : look.times;
    std::string environment =
        "ENVIRONMENT\r\nEnvironmentNum = 1\r\nName = Clear\r\nTimeNum = " + std::to_string(times.size()) + "\r\n";
    for (const std::string& weather : times)
        environment += "Time:\r\n" + std::string(light) + look.water +
                       "Speed:\r\nWaterSpeed = 1\r\nCloudSpeed = 1\r\nGrassSpeed = 1\r\n" + weather;
    const std::string sky = "SKY\r\nSkyNum = 1\r\nName = Clear\r\nTimeNum = 1\r\n"
                            "Time:\r\nSkyFile = sky.tga\r\nCloudFile = clouds.tga\r\nReflectFile = NULL\r\n";
    const std::string flare = "FLARE\r\nFlareNum = 1\r\nName = Sun\r\nTimeNum = 1\r\n"
                              "Time:\r\nBackground:\r\nFile = sun.tga\r\nSize = 0.2,1\r\nMode = SCREEN\r\n"
                              // Ghosts along the line from the sun through the middle of the view,
                              // shown while the sun is in view and not behind the hills.
                              "Frontground = 4\r\nOccultationSize = 0.03,1\r\n"
                              "File = sun.tga\r\nSize = 0.05,1\r\nMode = SCREEN\r\nLength = 0.35\r\n"
                              "File = sun.tga\r\nSize = 0.09,1\r\nMode = SCREEN\r\nLength = 0.7\r\n"
                              "File = sun.tga\r\nSize = 0.04,1\r\nMode = SCREEN\r\nLength = 1.0\r\n"
                              "File = sun.tga\r\nSize = 0.13,1\r\nMode = SCREEN\r\nLength = 1.35\r\n";
    const std::string weather = "WEATHER\r\nWeatherNum = 1\r\n"
                                "Name = Fair\r\nEnvironment = Clear\r\nSky = Clear\r\nFlare = Sun\r\n";
    const std::string region = "REGION\r\nRegionNum = 1\r\nName = Map\r\nWeatherNum = 1\r\nWeather = Fair\r\n";
    // Region 0 in every cell of the region map.
    const int cells = spec.worldSize * spec.vertexStep / (spec.blockSize * 4);
    const std::string regionMap(static_cast<size_t>(cells) * cells * 2, '\0');

    const float* zenith = look.zenith;
    const float* horizon = look.haze;
    const std::string skyPicture = Picture(64, [zenith, horizon](float u, float v) {
        const float r = std::min(1.0f, 2.0f * std::hypot(u - 0.5f, v - 0.5f));
        const float t = r * r;
        return Argb(1, zenith[0] + (horizon[0] - zenith[0]) * t, zenith[1] + (horizon[1] - zenith[1]) * t,
                    zenith[2] + (horizon[2] - zenith[2]) * t);
    });
    const std::string clouds = Picture(64, [](float u, float v) {
        const float n = 0.5f +
                        0.25f * std::sin(u * 23.0f + std::sin(v * 7.0f) * 3.0f) * std::cos(v * 19.0f + u * 5.0f) +
                        0.25f * std::sin(u * 51.0f + v * 37.0f);
        const float rim = std::max(0.0f, 1.0f - 2.0f * std::hypot(u - 0.5f, v - 0.5f));
        return Argb(std::max(0.0f, n - 0.62f) * 1.5f * std::min(1.0f, rim * 4.0f), 1, 1, 1);
    });
    const std::string sunPicture = Picture(32, [](float u, float v) {
        const float d = 2.0f * std::hypot(u - 0.5f, v - 0.5f);
        const float a = std::max(0.0f, 1.0f - d);
        return Argb(a * a, 1, 0.97f, 0.85f);
    });
    const std::string dir = mapDir + "/";
    return WriteBytes(dir + "environment.txt", environment) && WriteBytes(dir + "sky.txt", sky) &&
           WriteBytes(dir + "flare.txt", flare) && WriteBytes(dir + "weather.txt", weather) &&
           WriteBytes(dir + "region.txt", region) && WriteBytes(dir + "region.map", regionMap) &&
           WriteBytes(dir + "sky.tga", skyPicture) && WriteBytes(dir + "clouds.tga", clouds) &&
           WriteBytes(dir + "sun.tga", sunPicture);
}

// What a map adds to the generated TERRAIN table: lines replaced (the generator's line, then what
// takes its place) and the pictures the new lines name, written beside the table.
struct MapExtras {
    std::vector<std::pair<std::string, std::string>> tableLines;
    std::vector<std::pair<std::string, std::string>> files;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sample's layers carry no normal maps: the texture table names none (the terrain then lights
// them with a flat normal), rather than names the bundle lacks and the loader reports missing.
bool DropNormalMapNames(const std::string& mapDir) {
    std::string table = ReadText(mapDir + "/tttable.txt");
    for (size_t at = table.find("|n="); at != std::string::npos; at = table.find("|n=", at)) {
        const size_t end = table.find('"', at);
        if (end == std::string::npos)
            return false;
        table.erase(at, end - at);
    }
    return WriteBytes(mapDir + "/tttable.txt", table);
}

bool EditTerrainTable(const std::string& mapDir, const MapExtras& extras) {
    std::string table = ReadText(mapDir + "/terrain.txt");
    for (const auto& [from, to] : extras.tableLines) {
        const size_t at = table.find(from);
        if (at == std::string::npos) {
            std::fprintf(stderr, "scenegen: the TERRAIN table has no line %s", from.c_str());
            return false;
        }
        table.replace(at, from.size(), to);
    }
    bool ok = WriteBytes(mapDir + "/terrain.txt", table);
    for (const auto& [name, bytes] : extras.files)
        ok = WriteBytes(mapDir + "/" + name, bytes) && ok;
    return ok;
}

// The water's ripples: a normal picture of crossing waves (x, y and up in red, green and blue).
std::string WaterBumpPicture() {
    return Picture(64, [](float u, float v) {
        constexpr float kTau = 6.2831853f;
        const float dx = 0.35f * std::cos(kTau * (2.0f * u + v)) + 0.2f * std::cos(kTau * (3.0f * u - 2.0f * v));
        const float dy = 0.35f * std::cos(kTau * (2.0f * u + v)) * 0.5f - 0.2f * std::cos(kTau * (3.0f * u - 2.0f * v));
        const float n = 1.0f / std::sqrt(dx * dx + dy * dy + 1.0f);
        return Argb(1, 0.5f - 0.5f * dx * n, 0.5f - 0.5f * dy * n, 0.5f + 0.5f * n);
    });
}

// The falling rain's streaks: thin white lines of scattered lengths on clear texels, wrapped
// round the rain's cylinder and scrolled down.
std::string RainPicture() {
    constexpr int kSide = 64;
    std::vector<uint32_t> texels(kSide * kSide, 0x00FFFFFFu);
    unsigned state = 777;
    auto next = [&state](int n) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<unsigned>(n));
    };
    for (int streak = 0; streak < 60; ++streak) {
        const int x = next(kSide), y0 = next(kSide), length = 6 + next(14);
        for (int i = 0; i < length; ++i) {
            const float a = 0.35f + 0.55f * static_cast<float>(i) / static_cast<float>(length);
            texels[static_cast<size_t>((y0 + i) % kSide) * kSide + x] = Argb(a, 0.85f, 0.9f, 1.0f);
        }
    }
    return testsupport::WriteTga(testsupport::Tga(kSide, kSide, 32, 2, std::move(texels)));
}

// The wet ground's splashes: blue marks a splash (the rest of the picture is a flat normal).
std::string SplashPicture() {
    return Picture(32, [](float u, float v) {
        const float s = std::sin(u * 40.0f) * std::sin(v * 47.0f + u * 9.0f);
        return Argb(1, 0.5f, 0.5f, s > 0.7f ? 1.0f : 0.0f);
    });
}

// The falling snow round the camera: white flakes born in a wide box about it, falling.
const char kSnowEmitter[] = "MinCount = 500\r\nMaxCount = 700\r\nMinParticleLife = 2\r\nMaxParticleLife = 3\r\n"
                            "MinFroce = 0\r\nMaxFroce = 1\r\nMinAngle = 0\r\nMaxAngle = 90\r\n"
                            "AlphaStart = 1\r\nAlphaEnd = 1\r\n"
                            "EmitterSrcType = 0\r\nAABBLocalMinX = -30\r\nAABBLocalMinY = -30\r\n"
                            "AABBLocalMinZ = -14\r\nAABBLocalMaxX = 30\r\nAABBLocalMaxY = 30\r\n"
                            "AABBLocalMaxZ = 6\r\n"
                            "EmitterObjType = 64\r\nBillWidth = 0.45\r\nBillHeight = 0.45\r\nBillCameraBoard = 0\r\n"
                            "BillTex = snowflake.tga\r\n"
                            "NorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\n"
                            "BillRenderType = 1\r\nBillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n";

// The engine's console output (standard output) while it lives, kept aside: a tool loading a map
// has no use for the lines the client prints as it loads and bakes one.
class ConsoleCapture {
public:
    ConsoleCapture() : m_file(std::tmpfile()) {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        if (m_file && m_saved >= 0 && dup2(fileno(m_file), STDOUT_FILENO) < 0) {
            close(m_saved);
            m_saved = -1;
        }
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    ~ConsoleCapture() {
        Stop();
        if (m_file)
            std::fclose(m_file);
    }

    // Gives standard output back and returns the lines printed meanwhile.
    std::vector<std::string> Stop() {
        std::vector<std::string> lines;
        if (m_saved < 0)
            return lines;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        std::string line;
        for (int c = std::fgetc(m_file); c != EOF; c = std::fgetc(m_file)) {
            if (c != '\n') {
                line.push_back(static_cast<char>(c));
            } else {
                lines.push_back(line);
                line.clear();
            }
        }
        if (!line.empty())
            lines.push_back(line);
        return lines;
    }

private:
    std::FILE* m_file;
    int m_saved = -1;
};

// Bakes the light maps of every block of the map in `mapDir`, the ground casting shadows with the
// sun from `sun`. The bake reads the ground alone; it runs before the map gets its weather, whose
// pictures a loaded map would make textures of, which a tool without a graphics device cannot.
// The engine's progress lines are dropped; anything else it says is passed on to standard error,
// and all it said when the bake fails.
bool BakeLightMaps(const std::string& mapDir, const _POINT3& sun) {
    SetBundleDirectory(mapDir.c_str());
    SetDocumentsDirectory(mapDir.c_str());
    bool ok = false;
    std::string error;
    std::vector<std::string> said;
    {
        ConsoleCapture capture;
        CTerrain terrain;
        if (terrain.Load(L"terrain.txt", 0) != 1 || !terrain.GetLastError().empty() || terrain.SetRange(48, 0) != 1) {
            error = "cannot load the map: " + terrain.GetLastError();
        } else {
            std::vector<_POINT2_INT> blocks;
            const int side = terrain.GetHeightBlockSize();
            for (int y = 0; y < terrain.GetWorldSize(); y += side)
                for (int x = 0; x < terrain.GetWorldSize(); x += side)
                    blocks.push_back(_POINT2_INT{x, y});
            const int texels = terrain.PRTBuilder(blocks, 16, 0, 4, sun, 0, 0, 0, 0, 60.0f, 0, 0.0f);
            ok = texels == static_cast<int>(blocks.size()) * 16 * 16 && terrain.GetLastError().empty();
            if (!ok)
                error = "cannot bake the light maps: " + terrain.GetLastError();
        }
        terrain.Release();
        said = capture.Stop();
    }
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
    for (const std::string& line : said)
        if (!ok || line.rfind("Terrain PRT ", 0) != 0)
            std::fprintf(stderr, "%s\n", line.c_str());
    if (!ok)
        std::fprintf(stderr, "scenegen: %s: %s\n", mapDir.c_str(), error.c_str());
    return ok;
}

// One map of the sample: the generated ground in `colours` (grass, rock, sand, mud and snow layers),
// four crates round the centre when asked, light maps baked with the sun from `sun`, the weather
// in `look` under that sun and the table lines and pictures of `extras`.
bool WriteMap(const std::string& mapDir, const TerrainMapSpec& spec, const uint32_t (&colours)[5], const _POINT3& sun,
              bool crates, const WeatherLook& look, const MapExtras& extras) {
    std::error_code ec;
    std::filesystem::create_directories(mapDir, ec);
    std::string error;
    if (!GenerateTerrainMap(mapDir, spec, error) || !DropNormalMapNames(mapDir)) {
        std::fprintf(stderr, "scenegen: cannot write the map %s: %s\n", mapDir.c_str(), error.c_str());
        return false;
    }
    if (!BakeLightMaps(mapDir, sun))
        return false;
    if (!EditTerrainTable(mapDir, extras)) {
        std::fprintf(stderr, "scenegen: cannot write the map %s\n", mapDir.c_str());
        return false;
    }
    static const char* kNames[] = {"grass", "rock", "sand", "mud", "snow"};
    for (int i = 0; i < 5; ++i) {
        if (!WritePicture(mapDir + "/" + kNames[i] + ".pvr", LayerTexels(colours[i]), 32)) {
            std::fprintf(stderr, "scenegen: cannot write the layer pictures\n");
            return false;
        }
    }
    if (!WriteWeather(mapDir, spec, sun, look)) {
        std::fprintf(stderr, "scenegen: cannot write the weather of %s\n", mapDir.c_str());
        return false;
    }

    // Four crates placed on the map round its centre, in the map's object tables.
    if (crates) {
        const std::vector<uint8_t> crate = p3dwriter::WriteFile({p3dwriter::Cube("crate", 2.0f, 0xB07A40)}, false);
        ObjectModelTable models;
        models.models.push_back({0, "models\\crate.p3d", "crate", -1, 0});
        std::vector<ObjectTableObject> objects;
        const int spots[4][2] = {{50, 64}, {78, 64}, {64, 50}, {64, 78}};
        for (int i = 0; i < 4; ++i) {
            ObjectTableObject o;
            o.used = true;
            o.flags = TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_RENDER | TERRAIN_OBJECT_FLAGS_BOX |
                      TERRAIN_OBJECT_FLAGS_PICK | TERRAIN_OBJECT_FLAGS_RENDERFLAG;
            o.renderFlags = 0x800;  // casts a shadow while near the viewer's place
            o.id = 100 + i;
            o.model = 0;
            D3DXMatrixIdentity(&o.placement);
            o.placement._41 = static_cast<float>(spots[i][0]);
            o.placement._42 = static_cast<float>(spots[i][1]);
            o.placement._43 =
                GeneratedHeight(spec, spots[i][0] / spec.vertexStep, spots[i][1] / spec.vertexStep) + 2.0f;
            o.boxMin[0] = o.boxMin[1] = o.boxMin[2] = -2.0f;
            o.boxMax[0] = o.boxMax[1] = o.boxMax[2] = 2.0f;
            objects.push_back(o);
        }
        const std::vector<uint8_t> fl = WriteObjectModelTable(models), ol = WriteObjectTable(objects);
        std::filesystem::create_directories(mapDir + "/models", ec);
        if (!WriteBytes(mapDir + "/models/crate.p3d", std::string(crate.begin(), crate.end())) ||
            !WriteBytes(mapDir + "/objects/scene.fl", std::string(fl.begin(), fl.end())) ||
            !WriteBytes(mapDir + "/objects/scene.ol", std::string(ol.begin(), ol.end()))) {
            std::fprintf(stderr, "scenegen: cannot write the map's objects\n");
            return false;
        }
    }
    return true;
}

// The slide the camera manager breaks the screen with between scenes: the unit square cut into a
// jittered grid of cells, two triangles each, every triangle a piece of its own.
p3dwriter::Mesh SlideMesh() {
    constexpr int kColumns = 8, kRows = 6;
    p3dwriter::Mesh m;
    m.name = "slide";
    m.material = {p3dwriter::SubMaterial()};
    unsigned state = 12345;
    auto jitter = [&state]() {
        state = state * 1103515245u + 12345u;
        return (static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f - 0.5f) * 0.6f;
    };
    for (int y = 0; y <= kRows; ++y) {
        for (int x = 0; x <= kColumns; ++x) {
            p3dwriter::Vertex v;
            // Inner corners wander; the border stays on the edges of the screen.
            const float jx = x > 0 && x < kColumns ? jitter() : 0.0f;
            const float jy = y > 0 && y < kRows ? jitter() : 0.0f;
            v.pos[0] = (static_cast<float>(x) + jx) / kColumns;
            v.pos[1] = (static_cast<float>(y) + jy) / kRows;
            v.normals.push_back({0, 0, 1});
            m.vertices.push_back(v);
        }
    }
    int group = 0;
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            const int a = y * (kColumns + 1) + x, b = a + 1, c = a + kColumns + 1, d = c + 1;
            // Alternate diagonals, so that the cracks do not run in one direction.
            const int faces[2][3] = {{a, b, (x + y) % 2 ? d : c}, {(x + y) % 2 ? a : b, d, c}};
            for (const auto& corners : faces) {
                p3dwriter::Face f;
                f.v[0] = corners[0], f.v[1] = corners[1], f.v[2] = corners[2];
                f.group = group++;
                m.faces.push_back(f);
            }
        }
    }
    return m;
}

// The dual camera's pictures, 256 x 64: the two masks that shape the seam between the two views
// (mask 1 opaque below a zigzag through its middle rows, mask 2 the other way round) and the seam
// picture drawn over it, a bright zigzag line on transparent texels.
bool WriteDualCameraPictures(const std::string& bundle) {
    constexpr int kW = 256, kH = 64;
    std::vector<uint32_t> mask1(kW * kH), mask2(kW * kH), seam(kW * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The zigzag: rows 26 to 38, one tooth every 32 columns.
            const int phase = x % 32;
            const float line = 26.0f + 12.0f * static_cast<float>(phase < 16 ? phase : 32 - phase) / 16.0f;
            const float d = static_cast<float>(y) + 0.5f - line;
            const size_t i = static_cast<size_t>(y) * kW + x;
            mask1[i] = d > 0.0f ? 0xFFFFFFFFu : 0x00FFFFFFu;
            mask2[i] = d > 0.0f ? 0x00FFFFFFu : 0xFFFFFFFFu;
            const float glow = 1.0f - std::min(1.0f, std::abs(d) / 2.5f);
            seam[i] = static_cast<uint32_t>(glow * 255.0f) << 24 | 0xFFE080u;
        }
    }
    const std::string dir = bundle + "/gamedata/scene/";
    return WriteBytes(dir + "dualmask1.tga", testsupport::WriteTga(testsupport::Tga(kW, kH, 32, 2, mask1))) &&
           WriteBytes(dir + "dualmask2.tga", testsupport::WriteTga(testsupport::Tga(kW, kH, 32, 2, mask2))) &&
           WriteBytes(dir + "dualseam.tga", testsupport::WriteTga(testsupport::Tga(kW, kH, 32, 2, seam)));
}

// Writes the sample scene into `bundle` (a new folder, the files written in place).
bool WriteScene(const std::string& bundle) {
    const std::string mapDir = bundle + "/gamedata/maps/sample";
    std::error_code ec;
    std::filesystem::create_directories(mapDir, ec);
    std::filesystem::create_directories(bundle + "/gamedata/scene", ec);

    // The first scene: green hills with crates under a clear sky, a white sun in the east, a
    // blue-grey ambient light and a light haze.
    TerrainMapSpec hills;
    static const uint32_t kHills[] = {0x5A9A3C, 0x8C8C84, 0xD8C48C, 0x7A5A3A, 0xF0F0F8};
    // A lake fills the flat western third of the hills (ground at 5, water at 7): it shows the
    // ground under it refracted, mirrors the slope and the sky, and rings spread on it.
    WeatherLook noon = {{1.0f, 1.0f, 0.96f}, 1.0f, {0.42f, 0.46f, 0.54f}, {0.72f, 0.8f, 0.9f}, {40.0f, 400.0f},
                        {0.2f, 0.42f, 0.82f}};
    noon.water = "Water:\r\nColor = 0.1,0.32,0.45\r\nOpacity = 0.45\r\nDeep = 3\r\nRefStr = 0.7\r\n"
                 "Height = " +
                 std::to_string(kLakeHeight) +
                 "\r\n"
                 "WaterEx:\r\nAmbientStr = 0.4\r\nDiffuseStr = 0.4\r\nSpecularStr = 0.8\r\nGlossnessStr = 0.8\r\n";
    MapExtras lake;
    lake.tableLines = {{"WaterBumpFile = null\r\nWaterTexSize = 1.000000\r\n",
                        "WaterBumpFile = waterbump.tga\r\nWaterTexSize = 24\r\n"}};
    lake.files = {{"waterbump.tga", WaterBumpPicture()}};
    if (!WriteMap(mapDir, hills, kHills, _POINT3(1.0f, 0.3f, 0.45f), true, noon, lake))
        return false;
    // The second scene: sand dunes in a warm afternoon, the sun in the south-west, a sandy haze.
    TerrainMapSpec dunes;
    dunes.heights = TerrainMapSpec::Heights::Sine;
    dunes.seed = 2;
    static const uint32_t kDunes[] = {0xD8B070, 0xA07850, 0xE8D4A0, 0x9A6A40, 0xF4F8FF};
    // Two times of day: rain (the ground darkened and splashed, streaks falling round the camera)
    // at time 0, snow (the faces turned up white) at time 0.5; the scene's script moves between
    // them.
    WeatherLook afternoon = {{1.0f, 0.88f, 0.7f}, 1.0f, {0.5f, 0.42f, 0.34f}, {0.86f, 0.76f, 0.6f}, {20.0f, 260.0f},
                             {0.36f, 0.5f, 0.72f}};
    afternoon.times = {"Rain:\r\nTerrainRainStr = 1\r\nWeatherRainStr = 0.55\r\n",
                       "Snow:\r\nTerrainSnowStr = 0.9\r\nWeatherSnowStr = 1\r\nSnowAngleThreshold = 0.82\r\n"
                       "SnowAngleFalloff = 0.08\r\n"};
    MapExtras weather;
    weather.tableLines = {
        {"TerrainRain = 0\r\n", "TerrainRain = 1\r\nTerrainRainBumpFile = splash.tga\r\n"
                                "TerrainRainBumpWaterFile = null\r\nTerrainRainRefFile = shine.tga\r\n"
                                "TerrainRainBumpTexSize = 6\r\nTerrainRainBumpWaterTexSize = 6\r\n"
                                "TerrainRainDistance = 80\r\n"},
        {"WeatherRain = 0\r\n", "WeatherRain = 1\r\nWeatherRainTexFile = rain.tga\r\nWeatherRainMaskTexFile = null\r\n"
                                "WeatherRainEmitterFile = null\r\nWeatherRainDisEmitterFile = null\r\n"
                                "WeatherRainTexSize = 6\r\nWeatherRainHeight = 30\r\nWeatherRainRadius = 12\r\n"},
        {"Snow = 0\r\n", "Snow = 1\r\nSnowMatID = 4\r\nSnowEmitterAroundFile = null\r\n"
                         "SnowEmitterCenterFile = snow.emt\r\n"}};
    weather.files = {{"splash.tga", SplashPicture()},
                     {"shine.tga", Picture(4, [](float, float) { return Argb(1, 1, 1, 1); })},
                     {"rain.tga", RainPicture()},
                     {"snow.emt", kSnowEmitter},
                     {"snowflake.tga", Picture(8, [](float u, float v) {
                          const float d = 2.0f * std::hypot(u - 0.5f, v - 0.5f);
                          return Argb(std::clamp(1.5f - 1.5f * d, 0.0f, 1.0f), 1, 1, 1);
                      })}};
    if (!WriteMap(bundle + "/gamedata/maps/sample2", dunes, kDunes, _POINT3(-0.6f, -0.8f, 0.6f), false, afternoon,
                  weather))
        return false;
    const std::vector<uint8_t> slide = p3dwriter::WriteFile({SlideMesh()}, false);
    if (!WriteBytes(bundle + "/gamedata/models/slide.p3d", std::string(slide.begin(), slide.end())) ||
        !WriteDualCameraPictures(bundle)) {
        std::fprintf(stderr, "scenegen: cannot write the slide or the dual camera's pictures\n");
        return false;
    }

    // One brook at the centre of the map, heard across the whole map.
    const std::string table =
        "ID\tAudioID\tPosition\tDirection\tRadiusMin\tRadiusMax\tLoop\tDescription\tCycleMin\tCycleMax\tPlayTimes\t"
        "MaxVolume\tMinVolume\n"
        "id\taudio\tposition\tdirection\tinner radius\touter radius\tloop\tdescription\tpause min\tpause max\tplays\t"
        "loudest\tquietest\n"
        "0\t0\t(0,0,0)\t(0,0,0)\t5\t10\t0\t\t0\t0\t0\t0\t-10000\n"
        "1\t1\t(64,64,0)\t(0,0,0)\t200\t400\t1\tbrook\t1\t2\t0\t-600\t-3000\n";
    if (!WriteBytes(bundle + "/gamedata/scene/scenesound_1.txt", Utf32(table))) {
        std::fprintf(stderr, "scenegen: cannot write the sound table\n");
        return false;
    }
    if (!WriteRole(bundle)) {
        std::fprintf(stderr, "scenegen: cannot write the scene's role\n");
        return false;
    }
    return true;
}

// Moves every file below `from` to the same place below `to`, replacing what is there.
bool MoveFiles(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The list first: a folder is not walked while files leave it.
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            files.push_back(it->path().lexically_relative(from));
    if (ec) {
        std::fprintf(stderr, "scenegen: cannot list %s: %s\n", from.c_str(), ec.message().c_str());
        return false;
    }
    for (const fs::path& file : files) {
        const fs::path target = to / file;
        // Another run may make the same folder meanwhile: only a folder still missing after is a fault.
        fs::create_directories(target.parent_path(), ec);
        fs::rename(from / file, target, ec);
        if (ec) {
            std::fprintf(stderr, "scenegen: cannot move %s into %s: %s\n", file.c_str(), to.c_str(),
                         ec.message().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: scenegen BUNDLE\n");
        return 2;
    }
    std::error_code ec;
    fs::path bundle = fs::absolute(argv[1], ec).lexically_normal();
    if (!bundle.has_filename())
        bundle = bundle.parent_path();
    // The staging folder beside the bundle, on its file system (a rename does not cross one).
    std::string staging = bundle.string() + ".scenegen-XXXXXX";
    fs::create_directories(bundle.parent_path(), ec);
    if (ec || !mkdtemp(staging.data())) {
        std::fprintf(stderr, "scenegen: cannot make a folder beside %s\n", bundle.c_str());
        return 1;
    }
    const bool ok = WriteScene(staging) && MoveFiles(staging, bundle);
    fs::remove_all(staging, ec);
    return ok ? 0 : 1;
}
