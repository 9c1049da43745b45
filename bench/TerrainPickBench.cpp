// Triangle and box picks on the ground of a generated 256 x 256 map of hills, the whole map in the
// streamed store: a vertical wall across the map's middle row, 20, 2e4 and 2e9 world units wide
// (the map is 512 wide), against the baseline of a wall four times the map's width, the least
// whose cut through the hills spans the whole store: every cell of the row a pick can visit. A
// pick visits only the store's cells, so past the store's width the cost stays the baseline's; the
// first-hit form (no list) stops at the first cell it meets. The boxes are slabs round the same row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FileSystem.h"
#include "support/WideText.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"

namespace {

using namespace D3D_Engine;

constexpr float kMapWidth = 512.0f;  // 256 vertices, 2 units apart
constexpr float kRowY = 257.0f;      // inside grid row 128

struct Map {
    std::string dir;
    CTerrain terrain;
    bool ready = false;

    Map() {
        char pattern[] = "/tmp/terrainpickbench.XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        SetBundleDirectory(dir.c_str());
        SetDocumentsDirectory(dir.c_str());
        TerrainMapSpec spec;
        spec.worldSize = 256;
        spec.blockSize = 16;
        spec.heightFileSize = 64;
        spec.texMaskFileSize = 64;
        spec.grassFileSize = 128;
        spec.heights = TerrainMapSpec::Heights::Sine;
        std::string error;
        if (!GenerateTerrainMap(dir, spec, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        ready = terrain.Load(testsupport::Wide(dir + "/terrain.txt").c_str(), TERRAIN_INIT_FLAGS_PRELOAD) == 1 &&
                terrain.SetRange(4096, 0) == 1 && terrain.SetPosition(256.0f, 256.0f, 0.0f, 0);
    }
    ~Map() {
        terrain.Release();
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Map& TheMap() {
    static Map map;
    return map;
}

// A wall of the given width centred on the map, across grid row 128 (or along the diagonal), from
// below the hills to above them.
void Wall(float width, bool diagonal, _POINT3 wall[3]) {
    const float c = kMapWidth / 2, h = width / 2;
    const float y0 = diagonal ? c - h : kRowY, y1 = diagonal ? c + h : kRowY;
    wall[0] = _POINT3(c - h, y0, -100.0f);
    wall[1] = _POINT3(c + h, y1, -100.0f);
    wall[2] = _POINT3(c, diagonal ? c : kRowY, 200.0f);
}

// Times `pick(list)` (a list of the triangles met, or null for the first-hit form) on the map.
template <typename Pick>
void Run(benchmark::State& state, bool listed, Pick pick) {
    Map& map = TheMap();
    if (!map.ready) {
        state.SkipWithError("the map did not load");
        return;
    }
    std::vector<TrianglePickResult> list;
    for (auto _ : state) {
        list.clear();
        benchmark::DoNotOptimize(pick(map.terrain, listed ? &list : nullptr));
    }
    if (listed)
        state.counters["hits"] = static_cast<double>(list.size());
}

// Triangle picks against the wall of the given width, across the row or along the diagonal, listed or not.
void TrianglePicks(benchmark::State& state, float width, bool diagonal, bool listed) {
    _POINT3 wall[3];
    Wall(width, diagonal, wall);
    Run(state, listed, [&](CTerrain& t, std::vector<TrianglePickResult>* list) {
        return t.TrianglePick(wall, TERRAIN_PICK_TERRAIN, list);
    });
}

void TrianglePickListed(benchmark::State& state, float width) {
    TrianglePicks(state, width, false, true);
}

// The same wall turned along the map's diagonal: its bounds are as wide as they are long, so the
// cells of its bounds grow with the square of its width, while those of the store stay.
void TrianglePickDiagonal(benchmark::State& state, float width) {
    TrianglePicks(state, width, true, true);
}

void TrianglePickFirst(benchmark::State& state, float width) {
    TrianglePicks(state, width, false, false);
}

void BoxPickListed(benchmark::State& state, float width) {
    _POINT3 wall[3];
    Wall(width, false, wall);
    BOUNDINGBOX box{_POINT3(wall[0].x, kRowY - 1.0f, -100.0f), _POINT3(wall[1].x, kRowY + 1.0f, 200.0f)};
    Run(state, true, [&](CTerrain& t, std::vector<TrianglePickResult>* list) {
        return t.AABBPick(&box, TERRAIN_PICK_TERRAIN, list);
    });
}

}  // namespace

BENCHMARK_CAPTURE(TrianglePickListed, baseline_four_maps_wide, 4 * kMapWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrianglePickListed, wide_20, 20.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrianglePickListed, wide_2e4, 2e4f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrianglePickListed, wide_2e9, 2e9f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrianglePickDiagonal, baseline_four_maps_wide, 4 * kMapWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrianglePickDiagonal, wide_20, 20.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrianglePickDiagonal, wide_2e4, 2e4f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrianglePickDiagonal, wide_2e9, 2e9f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrianglePickFirst, baseline_four_maps_wide, 4 * kMapWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TrianglePickFirst, wide_2e9, 2e9f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BoxPickListed, baseline_four_maps_wide, 4 * kMapWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BoxPickListed, wide_20, 20.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BoxPickListed, wide_2e4, 2e4f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BoxPickListed, wide_2e9, 2e9f)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
