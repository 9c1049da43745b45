// Loads a generated terrain map through the terrain object, walks a viewer path over it and prints,
// at every point, the height blocks the move loaded and dropped, the ground height and normal, a
// pick straight down and one from a camera behind the viewer, the light level and the material.
//   terrainwalk <work-dir> [--shape flat|slope|sine|mixed] [--range N] [--path x,y:x,y:...]
// Positions are world units. Exit status 0 when the map loads and every point of the path lies on
// the map.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FileSystem.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"

using namespace D3D_Engine;

namespace {

// Splits at the colons, so "20,20:36,22" gives two points. It appends to out and stops at the
// first item that is not two numbers, leaving the points before it in place. An empty text gives
// false.
bool ParsePath(const char* text, std::vector<std::pair<float, float>>& out) {
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ':')) {
        float x = 0.0f, y = 0.0f;
        if (std::sscanf(item.c_str(), "%f,%f", &x, &y) != 2)
            return false;
        out.emplace_back(x, y);
    }
    return !out.empty();
}

// Scans all n x n slots of the store and skips those that are null or hold no data. Blocks are
// identified by their origin and not by their slot, so the sets from two moves can be compared
// even when a block sits elsewhere in the store.
std::set<std::pair<int, int>> LoadedBlocks(CTerrain& t, int n) {
    std::set<std::pair<int, int>> blocks;
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
            if (const CTerrainBlock* b = t.GetHeightBlockByPosition(row, col))
                if (b->m_bHasData)
                    blocks.emplace(b->m_iOriginX, b->m_iOriginY);
    return blocks;
}

void PrintBlocks(const char* label, const std::set<std::pair<int, int>>& blocks) {
    std::printf("  %s %zu:", label, blocks.size());
    for (const auto& b : blocks)
        std::printf(" (%d,%d)", b.first, b.second);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: terrainwalk <work-dir> [--shape flat|slope|sine|mixed] [--range N] [--path x,y:...]\n");
        return 2;
    }
    const std::string dir = argv[1];
    TerrainMapSpec spec;
    int range = 32;
    std::vector<std::pair<float, float>> path = {{20.0f, 20.0f},  {36.0f, 22.0f},  {70.0f, 40.0f},
                                                 {100.0f, 90.0f}, {60.0f, 120.0f}, {10.0f, 60.0f}};
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--shape") {
            const std::string s = value;
            // Any word other than the first three selects Mixed.
            spec.heights = s == "flat"    ? TerrainMapSpec::Heights::Flat
                           : s == "slope" ? TerrainMapSpec::Heights::Slope
                           : s == "sine"  ? TerrainMapSpec::Heights::Sine
                                          : TerrainMapSpec::Heights::Mixed;
        } else if (option == "--range") {
            range = std::atoi(value);
        } else if (option == "--path") {
            // ParsePath appends, so the default path has to go first.
            path.clear();
            if (!ParsePath(value, path)) {
                std::fprintf(stderr, "terrainwalk: a path is x,y:x,y:...\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "terrainwalk: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    std::string error;
    if (!GenerateTerrainMap(dir, spec, error)) {
        std::fprintf(stderr, "terrainwalk: %s\n", error.c_str());
        return 1;
    }
    // The map was just generated into this folder, so the bare file name passed to Load is found
    // there.
    SetBundleDirectory(dir.c_str());
    CTerrain terrain;
    const std::wstring table = L"terrain.txt";
    if (terrain.Load(table.c_str(), TERRAIN_INIT_FLAGS_PRELOAD) != 1) {
        std::fprintf(stderr, "terrainwalk: cannot load the map: %s\n", terrain.GetLastError().c_str());
        return 1;
    }
    // Load has succeeded at this point, so a message left behind is printed as a warning and the
    // walk goes on.
    if (!terrain.GetLastError().empty())
        std::printf("warning: %s\n", terrain.GetLastError().c_str());
    if (terrain.SetRange(range, 0) != 1 || terrain.SetGrassRange(range) != 1) {
        std::fprintf(stderr, "terrainwalk: cannot set the range: %s\n", terrain.GetLastError().c_str());
        return 1;
    }
    // Blocks that fit in the range on each side, plus 3. With a step of 2 and blocks of 8, a range
    // of 32 gives 32 / 2 / 8 = 2 and n = 7; a range of 40 also gives 7, since the division rounds
    // down. LoadedBlocks relies on n to cover the whole store.
    const int n = 2 * (range / terrain.GetVertexStep() / spec.blockSize) + 3;
    std::printf("map %d x %d world units, blocks of %d, store %d x %d blocks (%d ring blocks)\n",
                terrain.GetWorldSize(), terrain.GetWorldSize(), terrain.GetHeightBlockSize(), n, n,
                terrain.GetRingBlockNum());
    // Starts empty, so the first accepted point lists every block it finds as loaded.
    std::set<std::pair<int, int>> before;
    int status = 0;
    for (const auto& p : path) {
        const float x = p.first, y = p.second;
        const float z = terrain.GetTerrainHeight(x, y);
        TerrainUpdateInfo info;
        // False covers both a refused move and an unchanged position.
        if (!terrain.SetPosition(x, y, z + 2.0f, 0, &info)) {
            std::printf("at (%.2f, %.2f): refused or unchanged\n", x, y);
            // Tells the two apart: only a point outside the map changes the exit status. The upper
            // bound is exclusive, and the negated form also catches a NaN coordinate, for which
            // every comparison is false.
            if (!(x >= 0.0f && y >= 0.0f && x < terrain.GetWorldSize() && y < terrain.GetWorldSize()))
                status = 1;
            // The set of the last accepted point stays in before, so the next move is compared
            // with that one.
            continue;
        }
        const std::set<std::pair<int, int>> now = LoadedBlocks(terrain, n);
        std::set<std::pair<int, int>> loaded, dropped;
        // Two set differences: with blocks A and B before and B and C now, C is loaded and A is
        // dropped.
        for (const auto& b : now)
            if (!before.count(b))
                loaded.insert(b);
        for (const auto& b : before)
            if (!now.count(b))
                dropped.insert(b);
        before = now;
        const float h = terrain.GetTerrainHeight(x, y);
        const _POINT3 normal = terrain.GetTerrainNormal(x, y);
        std::printf("at (%.2f, %.2f): height %.3f normal (%.3f, %.3f, %.3f)\n", x, y, h, normal.x, normal.y, normal.z);
        std::printf("  store %s\n", info.fHeightBlocks >= 0.0f ? "refilled" : "kept");
        PrintBlocks("loaded", loaded);
        PrintBlocks("dropped", dropped);
        // Two points fix the start and the direction. The second is still 40 units above the
        // ground, so a hit needs the ray to be carried on past it.
        const _POINT3 down[2] = {_POINT3(x, y, h + 50.0f), _POINT3(x, y, h + 40.0f)};
        TerrainPickResult r;
        if (terrain.Pick(down, TERRAIN_PICK_TERRAIN, &r, nullptr, 0))
            std::printf("  pick down: (%.3f, %.3f, %.3f)\n", r.point.x, r.point.y, r.point.z);
        else
            std::printf("  pick down: nothing\n");
        // Looks from 20 units above and to one side at the ground under the viewer. The hit can
        // fall short of that point where higher ground stands in between, so it need not equal the
        // pick straight down.
        const _POINT3 camera[2] = {_POINT3(x - 10.0f, y - 6.0f, h + 20.0f), _POINT3(x, y, h)};
        if (terrain.Pick(camera, TERRAIN_PICK_TERRAIN, &r, nullptr, 0))
            std::printf("  pick from the camera: (%.3f, %.3f, %.3f) normal (%.3f, %.3f, %.3f)\n", r.point.x, r.point.y,
                        r.point.z, r.normal.x, r.normal.y, r.normal.z);
        else
            std::printf("  pick from the camera: nothing\n");
        std::printf("  light 0x%08X\n", static_cast<unsigned>(terrain.GetLighting(x, y, h, false)));
        // The count bounds the layer index used below.
        const int layers = terrain.GetBlockTexNum(x, y);
        std::printf("  material layers %d:", layers);
        for (int i = 0; i < layers; ++i)
            std::printf(" %d", terrain.GetBlockTexID(x, y, static_cast<unsigned>(i)));
        std::printf("\n");
    }
    terrain.Release();
    SetBundleDirectory(nullptr);
    return status;
}
