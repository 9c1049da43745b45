// Writes the sample scene into a bundle: a generated map with its layer and grass pictures and
// baked light maps (gamedata/maps/sample/), and the scene's ambient sound table
// (gamedata/scene/scenesound_1.txt, UTF-32 little-endian) with one brook at the map's centre that
// plays the bundle's sound 1.
//
//   scenegen BUNDLE
#include "foundation/FileSystem.h"
#include "world/Terrain.h"
#include "world/TerrainGenerator.h"
#include "world/TerrainLightMapFile.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace D3D_Engine;

namespace {

bool WriteBytes(const std::string& path, const std::string& bytes) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scenegen BUNDLE\n");
        return 2;
    }
    const std::string bundle = argv[1];
    const std::string mapDir = bundle + "/gamedata/maps/sample";
    std::error_code ec;
    std::filesystem::create_directories(mapDir, ec);
    std::filesystem::create_directories(bundle + "/gamedata/scene", ec);

    TerrainMapSpec spec;
    std::string error;
    if (!GenerateTerrainMap(mapDir, spec, error)) {
        std::fprintf(stderr, "scenegen: cannot write the map: %s\n", error.c_str());
        return 1;
    }
    static const char* kNames[] = {"grass", "rock", "sand", "mud", "snow"};
    static const uint32_t kColours[] = {0x5A9A3C, 0x8C8C84, 0xD8C48C, 0x7A5A3A, 0xF0F0F8};
    for (int i = 0; i < 5; ++i) {
        if (!WritePicture(mapDir + "/" + kNames[i] + ".pvr", LayerTexels(kColours[i]), 32)) {
            std::fprintf(stderr, "scenegen: cannot write the layer pictures\n");
            return 1;
        }
    }

    // Light maps of every block: a low sun from the east, the ground casting shadows.
    SetBundleDirectory(mapDir.c_str());
    SetDocumentsDirectory(mapDir.c_str());
    {
        CTerrain terrain;
        if (terrain.Load(L"terrain.txt", 0) != 1 || terrain.SetRange(48, 0) != 1) {
            std::fprintf(stderr, "scenegen: cannot load the map: %s\n", terrain.GetLastError().c_str());
            return 1;
        }
        std::vector<_POINT2_INT> blocks;
        const int side = terrain.GetHeightBlockSize();
        for (int y = 0; y < terrain.GetWorldSize(); y += side)
            for (int x = 0; x < terrain.GetWorldSize(); x += side)
                blocks.push_back(_POINT2_INT{x, y});
        const int texels = terrain.PRTBuilder(blocks, 16, 0, 4, _POINT3(1.0f, 0.3f, 0.45f), 0, 0, 0, 0, 60.0f, 0, 0.0f);
        std::printf("scenegen: %zu light maps, %d texels\n", blocks.size(), texels);
        terrain.Release();
    }
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);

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
        return 1;
    }
    std::printf("scenegen: sample scene written into %s\n", bundle.c_str());
    return 0;
}
