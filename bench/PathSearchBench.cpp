// Path search on a 256 x 256 square map with obstacles: the engine's square-grid A* (stamped
// nodes, provider callbacks, closest-node tracking) against a plain textbook A* over the same grid
// with the same octile estimate and move costs (std::priority_queue, cleared arrays per search).
#include "world/paths/PathFinding.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <queue>
#include <random>
#include <vector>

namespace {

// Both dimensions and the row stride: cell (x, y) is stored at x + y * kSide, so (255, 255) is the
// last index, 65535.
constexpr int kSide = 256;

// Walls with gaps and scattered rocks; the corners stay open.
std::vector<uint8_t> MakeGrid() {
    std::vector<uint8_t> open(kSide * kSide, 1);
    std::mt19937 random(12345);
    // Walls stand at x = 16, 48, ... 208. Each has a one-cell gap every 64 rows, shifted 7 rows
    // from wall to wall: at x = 48, 48 / 32 = 1 gives gaps at y = 7, 71, 135 and 199.
    for (int wall = 16; wall < kSide - 16; wall += 32)
        for (int y = 0; y < kSide; ++y)
            if (y % 64 != (wall / 32) * 7 % 64)
                open[wall + y * kSide] = 0;
    // Draws may repeat or hit a wall, so at most 8192 cells close here; the fixed seed keeps the
    // layout the same between runs.
    for (int i = 0; i < kSide * kSide / 8; ++i)
        open[random() % (kSide * kSide)] = 0;
    // A rock may have landed on the corners, which are the start and goal of both searches.
    open[0] = open[kSide * kSide - 1] = 1;
    return open;
}

const std::vector<uint8_t>& Grid() {
    static const std::vector<uint8_t> grid = MakeGrid();
    return grid;
}

// Diagonal steps cover the shorter distance and straight ones the rest: for dx = 3, dy = 5 it
// gives 50 + 12 = 62, the same as 3 * 14 + 2 * 10. It never exceeds the real cost, so a closed
// cell needs no reopening.
uint32_t Octile(int x, int y, int gx, int gy) {
    const uint32_t dx = static_cast<uint32_t>(std::abs(x - gx)), dy = static_cast<uint32_t>(std::abs(y - gy));
    return dx < dy ? 10 * dy + 4 * dx : 10 * dx + 4 * dy;
}

// Textbook A*: g and closed arrays cleared per search, a binary heap of (f, cell) with lazy
// deletion.
int TextbookAStar(const std::vector<uint8_t>& open, int sx, int sy, int gx, int gy) {
    static const int kMoves[8][3] = {{0, 1, 10},  {1, 1, 14},   {1, 0, 10},  {1, -1, 14},
                                     {0, -1, 10}, {-1, -1, 14}, {-1, 0, 10}, {-1, 1, 14}};
    std::vector<uint32_t> g(kSide * kSide, UINT32_MAX);
    std::vector<uint8_t> closed(kSide * kSide, 0);
    std::vector<int32_t> parent(kSide * kSide, -1);
    typedef std::pair<uint32_t, int32_t> Entry;
    // std::greater puts the smallest f on top; equal f values go by the lower cell index.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    const int start = sx + sy * kSide, goal = gx + gy * kSide;
    g[start] = 0;
    queue.push({Octile(sx, sy, gx, gy), start});
    while (!queue.empty()) {
        const int cell = queue.top().second;
        queue.pop();
        // A cell is pushed again whenever a cheaper way to it is found, so its costlier entries
        // surface later and are dropped here.
        if (closed[cell])
            continue;
        // Tested on popping, not on pushing, because only then is the goal's cost final.
        if (cell == goal) {
            int length = 0;
            // The start's parent stays -1, which ends the walk; the count includes both ends.
            for (int c = goal; c != -1; c = parent[c])
                ++length;
            return length;
        }
        closed[cell] = 1;
        const int x = cell % kSide, y = cell / kSide;
        for (const auto& m : kMoves) {
            const int nx = x + m[0], ny = y + m[1];
            // Must come before the index is formed: x = -1 would otherwise land in the previous
            // row.
            if (nx < 0 || ny < 0 || nx >= kSide || ny >= kSide)
                continue;
            const int n = nx + ny * kSide;
            if (!open[n] || closed[n])
                continue;
            const uint32_t ng = g[cell] + static_cast<uint32_t>(m[2]);
            if (ng < g[n]) {
                g[n] = ng;
                parent[n] = cell;
                queue.push({ng + Octile(nx, ny, gx, gy), n});
            }
        }
    }
    // The queue ran dry without reaching the goal.
    return 0;
}

void BM_EnginePathMap(benchmark::State& state) {
    const auto& open = Grid();
    CPPath::PathMap_AStarP4* map = new CPPath::PathMap_AStarP4();
    map->SetSize(kSide, kSide);
    auto* cells = new CPPath::MC_AStarP4_All();
    cells->Resize(kSide, kSide);
    for (int i = 0; i < kSide * kSide; ++i) {
        cells->GetCell(i % kSide, i / kSide)->passable = open[i];
        cells->GetCell(i % kSide, i / kSide)->links = CPPath::MC_AStarP4_All::LINK_ALL;
    }
    map->SetProvider(cells);
    const CPPath::UnitParameters unit;
    size_t length = 0;
    for (auto _ : state) {
        CPPath::Path* path = map->FindPath(0, 0, 0, kSide - 1, kSide - 1, 0, unit);
        length = path ? path->points.size() : 0;
        benchmark::DoNotOptimize(path);
    }
    state.counters["path_cells"] = static_cast<double>(length);
    map->Release();
}
BENCHMARK(BM_EnginePathMap)->Unit(benchmark::kMillisecond);

void BM_TextbookAStar(benchmark::State& state) {
    const auto& open = Grid();
    int length = 0;
    for (auto _ : state) {
        length = TextbookAStar(open, 0, 0, kSide - 1, kSide - 1);
        benchmark::DoNotOptimize(length);
    }
    state.counters["path_cells"] = length;
}
BENCHMARK(BM_TextbookAStar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
