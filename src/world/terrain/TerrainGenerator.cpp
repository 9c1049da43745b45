/*
 * Builds a synthetic terrain map on disk from one TerrainMapSpec: two text tables, then the
 * height, material and grass tiles. GenerateTerrainMap checks the spec first, because the tile
 * writers divide by its sizes without tests of their own, then creates the directories and runs
 * the writers in turn until one fails. The tile writers compute their contents from map-wide
 * vertex or cell numbers, so the patterns run on across tile seams. No state is kept between
 * calls, and the reason for a failure travels back in the error string.
 */
#include "world/terrain/TerrainGenerator.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "world/streaming/GrassTile.h"
#include "world/streaming/HeightTile.h"
#include "world/streaming/MaterialTile.h"
#include "world/streaming/TerrainTiles.h"

namespace D3D_Engine {
namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    // An empty vector counts as written without calling fwrite and leaves a file of length zero.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes the buffered bytes, so a full disk may show up only here. It stands left of
    // the && so that the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

bool WriteText(const std::string& path, const std::string& text, std::string& error) {
    return WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

std::string Line(const char* key, const std::string& value) {
    return std::string(key) + " = " + value + "\r\n";
}
std::string Line(const char* key, int value) {
    return Line(key, std::to_string(value));
}
// "%f" prints six decimals, so 0.5 becomes "0.500000".
std::string Line(const char* key, float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    return Line(key, std::string(text));
}

// The row comes before the column: ("h", 1, 0, "hmap") gives "h_1_0.hmap".
std::string TileName(const char* prefix, int ty, int tx, const char* ext) {
    return std::string(prefix) + "_" + std::to_string(ty) + "_" + std::to_string(tx) + "." + ext;
}

// The order of the tests matters: each divisor is proved positive before it is used with %, and &&
// stops at the first failure. The limits also protect the writers: textureCount must reach
// kMaxTexLayers so that the layers of one material cell get different textures, and grassTypeNum
// may not pass 32 because the type shares a byte with three other bits.
bool CheckSpec(const TerrainMapSpec& s, std::string& error) {
    const bool ok =
        s.worldSize > 0 && s.blockSize >= 2 && s.heightFileSize > 0 && s.vertexStep > 0 &&
        s.worldSize % s.heightFileSize == 0 && s.heightFileSize <= kMaxHeightFileSize && s.texMaskSize >= 2 &&
        s.texMaskSize <= kMaxTexMaskSize && s.texMaskFileSize > 0 && s.worldSize % s.texMaskFileSize == 0 &&
        s.texMaskFileSize % s.texMaskSize == 0 && s.grassBlockSize >= 2 && s.grassFileSize > 0 &&
        (s.worldSize * s.vertexStep) % s.grassFileSize == 0 && s.grassFileSize % s.grassBlockSize == 0 &&
        s.grassUnitNum > 0.0f && static_cast<int>(s.grassBlockSize * s.grassUnitNum) >= 1 &&
        s.textureCount >= kMaxTexLayers && s.textureCount <= 256 && s.grassTypeNum >= 1 && s.grassTypeNum <= 32;
    if (!ok)
        error = "the terrain map sizes do not fit together";
    return ok;
}

TerrainHeightData HeightRecord(const TerrainMapSpec& spec, int x, int y) {
    const float step = static_cast<float>(spec.vertexStep);
    // Central differences over the two neighbours. At the map's border these lie outside the map,
    // which works because GeneratedHeight is a formula and not a lookup, so no clamping is needed.
    const float dx = (GeneratedHeight(spec, x + 1, y) - GeneratedHeight(spec, x - 1, y)) / (2.0f * step);
    const float dy = (GeneratedHeight(spec, x, y + 1) - GeneratedHeight(spec, x, y - 1)) / (2.0f * step);
    const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
    TerrainHeightData r;
    // Heights are stored in tenths of a unit, cut towards zero: 5.0 becomes 50. An int16_t holds
    // heights up to about 3276.7.
    r.height = static_cast<int16_t>(static_cast<int>(GeneratedHeight(spec, x, y) * 10.0f));
    r.normalX = static_cast<uint8_t>(static_cast<int>((-dx / length + 1.0f) * 0.5f * 255.0f));
    r.normalY = static_cast<uint8_t>(static_cast<int>((-dy / length + 1.0f) * 0.5f * 255.0f));
    // Opaque grey with 0 to 63 added to the lowest byte, which then runs from 0x80 to 0xBF and
    // does not carry into the next channel.
    r.colour = 0xFF808080u + static_cast<uint32_t>((x + y) & 0x3F);
    return r;
}

bool WriteHeights(const std::string& dir, const TerrainMapSpec& spec, std::string& error) {
    // Tiles do not share their border vertices: with 64 vertices and a tile size of 32, tile 0
    // holds 0 to 31 and tile 1 holds 32 to 63.
    const int f = spec.heightFileSize, n = spec.worldSize / f;
    for (int ty = 0; ty < n; ++ty) {
        for (int tx = 0; tx < n; ++tx) {
            // Records are appended row by row with x running fastest.
            std::vector<TerrainHeightData> records;
            for (int r = 0; r < f; ++r)
                for (int c = 0; c < f; ++c)
                    records.push_back(HeightRecord(spec, tx * f + c, ty * f + r));
            if (!WriteFile(dir + "/" + TileName("h", ty, tx, "hmap"), WriteHeightTile(records), error))
                return false;
        }
    }
    return true;
}

// Cells with one to four layers in turn; masks that add up to 255 per texel.
bool WriteMaterials(const std::string& dir, const TerrainMapSpec& spec, std::string& error) {
    // With the default spec a tile has 32 / 8 = 4 cells per side and the map 64 / 32 = 2 tiles per
    // side. CheckSpec has made sure that both divisions leave no remainder.
    const int g = spec.texMaskSize, c = spec.texMaskFileSize / g, n = spec.worldSize / spec.texMaskFileSize;
    for (int ty = 0; ty < n; ++ty) {
        for (int tx = 0; tx < n; ++tx) {
            MaterialTile tile;
            tile.cellsPerSide = c;
            tile.g = g;
            tile.index.resize(static_cast<size_t>(c) * c);
            tile.masks.resize(tile.index.size());
            for (int b = 0; b < c; ++b) {
                for (int a = 0; a < c; ++a) {
                    // Cell numbers count across the whole map, so the layer pattern does not
                    // restart in each tile.
                    const int ca = tx * c + a, cb = ty * c + b;
                    MaterialIndexEntry& e = tile.index[static_cast<size_t>(b) * c + a];
                    // One step along x adds a layer until the count wraps back to 1; one step
                    // along y moves it by two.
                    e.layerCount = 1 + (ca + 2 * cb) % kMaxTexLayers;
                    // The ids are consecutive and wrap at the table's end: with five textures,
                    // cell (2, 2) has three layers with the ids 4, 0 and 1.
                    for (int i = 0; i < e.layerCount; ++i)
                        e.textureIds = WithTextureIdOfLayer(e.textureIds, i, (ca + cb + i) % spec.textureCount);
                    // A single layer needs no blending, so the cell's mask vector stays empty.
                    if (e.layerCount < 2)
                        continue;
                    // Masks are stored layer after layer, g * g bytes each, with layer 0 in front.
                    std::vector<uint8_t>& masks = tile.masks[static_cast<size_t>(b) * c + a];
                    masks.assign(static_cast<size_t>(e.layerCount) * g * g, 0);
                    for (int v = 0; v < g; ++v) {
                        for (int u = 0; u < g; ++u) {
                            int rest = 255;
                            for (int i = 1; i < e.layerCount; ++i) {
                                // Dividing by the layer count keeps each value below 255 /
                                // layerCount, so the upper layers together stay below 255 and the
                                // rest for layer 0 cannot go negative. With g = 8, two layers, u =
                                // 3 and v = 2, the value is 8 * 255 / 16 / 2 = 63 and layer 0 gets
                                // 192.
                                const int value = ((u + v + 3 * i) % (2 * g)) * 255 / (2 * g) / e.layerCount;
                                masks[static_cast<size_t>(i) * g * g + v * g + u] = static_cast<uint8_t>(value);
                                rest -= value;
                            }
                            masks[static_cast<size_t>(v) * g + u] = static_cast<uint8_t>(rest);
                        }
                    }
                }
            }
            if (!WriteFile(dir + "/" + TileName("m", ty, tx, "tmat"), WriteMaterialTile(tile), error))
                return false;
        }
    }
    return true;
}

// Two cells of three hold grass, on every third sub-position, of the types in turn.
bool WriteGrass(const std::string& dir, const TerrainMapSpec& spec, std::string& error) {
    // Grass sizes are in world units and not vertices, hence the factor vertexStep in the tile
    // count. The default spec gives 4 cells per tile side, 64 * 2 / 64 = 2 tiles per side and 16 *
    // 0.5 = 8 sub-positions per cell side.
    const int g = spec.grassBlockSize, c = spec.grassFileSize / g;
    const int n = spec.worldSize * spec.vertexStep / spec.grassFileSize;
    const int subs = static_cast<int>(g * spec.grassUnitNum);
    for (int ty = 0; ty < n; ++ty) {
        for (int tx = 0; tx < n; ++tx) {
            GrassTile tile;
            tile.cellsPerSide = c;
            tile.index.resize(static_cast<size_t>(c) * c);
            tile.items.resize(tile.index.size());
            for (int b = 0; b < c; ++b) {
                for (int a = 0; a < c; ++a) {
                    const int ca = tx * c + a, cb = ty * c + b;
                    // The bare cells lie on diagonals, and the seed shifts them: with seed 1 the
                    // cells with ca + cb = 2 are empty. The seed has no effect on the heights,
                    // materials or tables.
                    if ((ca + cb + spec.seed) % 3 == 0)
                        continue;
                    std::vector<uint8_t>& items = tile.items[static_cast<size_t>(b) * c + a];
                    // s numbers the sub-positions row by row, and each item adds four bytes: x, y,
                    // type with extra bits, and a last byte from 48 to 79. With 8 sub-positions
                    // per side, s takes 0, 3, up to 63, which makes 22 items.
                    for (int s = 0; s < subs * subs; s += 3) {
                        const int i = s % subs, q = s / subs;
                        // Positions are scaled so that a whole cell spans 32, whatever its size:
                        // for s = 3 and 8 sub-positions per side, x is 3.25 * 32 / 8 = 13 and y is
                        // 0.5 * 32 / 8 = 2.
                        items.push_back(EncodeGrassFraction((i + 0.25f) * 32.0f / subs));
                        items.push_back(EncodeGrassFraction((q + 0.5f) * 32.0f / subs));
                        // The type takes the low five bits and s % 7 the top three. For s = 3 in
                        // cell (0, 0) with three types, the type is 1 and the upper part 96, so
                        // the byte is 97.
                        items.push_back(static_cast<uint8_t>(((ca + cb + s / 3) % spec.grassTypeNum) | ((s % 7) << 5)));
                        items.push_back(static_cast<uint8_t>(48 + s % 32));
                    }
                }
            }
            if (!WriteFile(dir + "/" + TileName("g", ty, tx, "grass"), WriteGrassTile(tile), error))
                return false;
        }
    }
    return true;
}

std::string TerrainTable(const TerrainMapSpec& s) {
    std::string t = "TERRAIN\r\n";
    t += Line("WorldSize", s.worldSize) + Line("BlockSize", s.blockSize) + Line("HeightFileDir", "heights") +
         Line("HeightFileSize", s.heightFileSize) + Line("VertexStep", s.vertexStep) +
         Line("CollisionMapRadius", 1.0f) + Line("TexWarp", 4) + Line("TexMaskSize", s.texMaskSize) +
         Line("TexMaskFileDir", "masks") + Line("TexMaskFileSize", s.texMaskFileSize) +
         Line("TexTabFile", "tttable.txt") + Line("SceneBlockSize", s.blockSize * 4) +
         Line("ObjectFileDir", "objects") + Line("ModelFileDir", "null") + Line("AnimateFileDir", "null") +
         Line("SkySegment", 16) + Line("RegionBlockSize", s.blockSize * 4) + Line("RegionListFile", "region.txt") +
         Line("RegionBlockFile", "region.map") + Line("EnvironmentListFile", "environment.txt") +
         Line("SkyListFile", "sky.txt") + Line("FlareListFile", "flare.txt") + Line("WeatherListFile", "weather.txt") +
         Line("WaterColorFile", "null") + Line("WaterBumpFile", "null") + Line("WaterTexSize", 1.0f) +
         Line("WaterTexSpeed", 0) + Line("WaterMaskType", 0) + Line("FilterFile", "null") +
         Line("GradientFile", "null") + Line("CloudShadowFile", "null") + Line("CloudShadowSize", 0) +
         Line("RadiosityFile", "null") + Line("TerrainRain", 0) + Line("WeatherRain", 0) + Line("Snow", 0) +
         Line("GrassBlockSize", s.grassBlockSize) + Line("GrassFileSize", s.grassFileSize) +
         Line("GrassUnitNum", s.grassUnitNum) + Line("GrassFileDir", "grass") + Line("GrassGradientFile", "null") +
         Line("GrassTexFile", "null") + Line("GrassTypeNum", s.grassTypeNum);
    // The key repeats once per type, in type order. Each type gets an equal strip of the texture's
    // width over its full height: type 1 of 3 covers u from 0.333333 to 0.666667.
    for (int i = 0; i < s.grassTypeNum; ++i) {
        char uv[128];
        std::snprintf(uv, sizeof(uv), "%f,%f,%f,%f", static_cast<float>(i) / s.grassTypeNum, 0.0f,
                      static_cast<float>(i + 1) / s.grassTypeNum, 1.0f);
        t += Line("GrassTypeUV", std::string(uv));
    }
    return t + Line("TerrainLightingFile", "null");
}

std::string TextureTable(const TerrainMapSpec& s) {
    static const char* kNames[] = {"grass", "rock", "sand", "mud", "snow", "gravel", "moss", "clay"};
    std::string t = "TTTable\r\nTextureNum = " + std::to_string(s.textureCount) + "\r\n";
    for (int i = 0; i < s.textureCount; ++i) {
        // The eight names repeat with a number behind them, which keeps the entries distinct:
        // entry 1 is "rock" and entry 9 is "rock1".
        const std::string name = std::string(kNames[i % 8]) + (i >= 8 ? std::to_string(i / 8) : "");
        // Even entries use the keyed form with a normal map and parameters, odd ones the plain
        // file name with tabs as separators, so the table holds both notations.
        if (i % 2 == 0)
            t += "\"" + name + "\" \"d=" + name + ".dds|n=" + name + "_n.dds\" \"f=10|w=2\"\r\n";
        else
            t += "\"" + name + "\"\t\"" + name + ".dds\" \"\"\r\n";
    }
    return t;
}

}  // namespace

// Defined for coordinates outside the map too, which HeightRecord relies on at the borders. Mixed
// is replaced by one of the other shapes before the switch: with a worldSize of 64 a third is 21,
// so x below 21 is flat, 21 to 41 slopes, and the rest is the sine.
float GeneratedHeight(const TerrainMapSpec& spec, int x, int y) {
    TerrainMapSpec::Heights shape = spec.heights;
    if (shape == TerrainMapSpec::Heights::Mixed) {
        const int third = spec.worldSize / 3;
        shape = x < third ? TerrainMapSpec::Heights::Flat
                          : (x < 2 * third ? TerrainMapSpec::Heights::Slope : TerrainMapSpec::Heights::Sine);
    }
    switch (shape) {
    case TerrainMapSpec::Heights::Flat:
        return 5.0f;
    case TerrainMapSpec::Heights::Slope:
        // The ramp passes through 5 at x = worldSize / 3 and y = 0, where it meets the flat part.
        // For a plain Slope map the ground left of that lies lower, down to -5.5 at the origin of
        // a 64-vertex map.
        return 5.0f + 0.5f * (x - spec.worldSize / 3) + 0.25f * y;
    default:
        // Stays between 8 and 16.
        return 12.0f + 4.0f * std::sin(x * 0.4f) * std::cos(y * 0.3f);
    }
}

bool GenerateTerrainMap(const std::string& dir, const TerrainMapSpec& spec, std::string& error) {
    if (!CheckSpec(spec, error))
        return false;
    std::error_code ec;
    for (const char* sub : {"heights", "masks", "grass", "objects"}) {
        // A directory that already exists sets no error, so a map can be generated again over an
        // old one. "objects" gets no files here; the terrain table names it as ObjectFileDir.
        std::filesystem::create_directories(dir + "/" + sub, ec);
        if (ec) {
            error = "cannot create " + dir + "/" + sub;
            return false;
        }
    }
    // The chain stops at the first failure, with its message in error. Files written before that
    // stay on disk.
    return WriteText(dir + "/terrain.txt", TerrainTable(spec), error) &&
           WriteText(dir + "/tttable.txt", TextureTable(spec), error) && WriteHeights(dir + "/heights", spec, error) &&
           WriteMaterials(dir + "/masks", spec, error) && WriteGrass(dir + "/grass", spec, error);
}

}  // namespace D3D_Engine
