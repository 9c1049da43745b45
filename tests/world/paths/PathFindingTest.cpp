/*
 * Exercises path searches on square and hexagonal grids and the layers built over them. The square
 * tests build maps from text, then compare path costs with hand-counted sums and with a
 * brute-force reference. The hexagonal tests go from grid geometry through the rules for which
 * cells a unit may use to searches, and end with the coarse map that a path system stacks above a
 * fine one. Paths list the goal first and the start last, and the tests read each one before
 * searching the same map again, without freeing it.
 */
#include "world/paths/PathFinding.h"
#include "world/paths/PathFinding2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace CPPath;
using D3D_Engine::_POINT2_INT;
using D3D_Engine::CPathFinding2;

// A square map from rows of text ('#' blocked), every move allowed between open cells.
struct SquareMap {
    // The first row sets the width, so the list must not be empty and no later row may be shorter.
    // The cells are handed to the map through SetProvider; the fixture keeps no pointer to them
    // and releases only the map.
    explicit SquareMap(const std::vector<std::string>& rows) {
        const int w = static_cast<int>(rows[0].size());
        const int h = static_cast<int>(rows.size());
        map = new PathMap_AStarP4();
        EXPECT_EQ(map->SetSize(w, h), 1);
        auto* cells = new MC_AStarP4_All();
        cells->Resize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                cells->GetCell(x, y)->passable = rows[y][x] != '#';
                cells->GetCell(x, y)->links = MC_AStarP4_All::LINK_ALL;
            }
        map->SetProvider(cells);
    }
    ~SquareMap() { map->Release(); }
    PathMap_AStarP4* map;
};

// Adds up a path at 10 for a straight step and 14 for a diagonal one, and checks on the way that
// consecutive points are at most one cell apart. Only absolute differences count, so the
// goal-first order does not change the sum. A path of one point costs 0.
int PathCost(const Path& path) {
    int cost = 0;
    for (size_t i = 1; i < path.points.size(); ++i) {
        const int dx = std::abs(path.points[i].x - path.points[i - 1].x);
        const int dy = std::abs(path.points[i].y - path.points[i - 1].y);
        EXPECT_LE(dx, 1);
        EXPECT_LE(dy, 1);
        cost += (dx && dy) ? 14 : 10;
    }
    return cost;
}

TEST(PathMapSquare, FindsShortestPathsAndReportsFailures) {
    SquareMap m({
        "..........",
        ".########.",
        "........#.",
        "#######.#.",
        "..........",
    });
    // The cheapest route runs (0, 0), (0, 1), (1, 2), then five straight steps to (6, 2),
    // diagonally through (7, 3) to (6, 4) and six steps left to (0, 4). That makes 162, the sum
    // written out below.
    Path* path = m.map->FindPath(0, 0, 0, 0, 4, 0, UnitParameters());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->points.front().x, 0);
    EXPECT_EQ(path->points.front().y, 4);  // goal first
    EXPECT_EQ(path->points.back().x, 0);
    EXPECT_EQ(path->points.back().y, 0);  // start last
    // Down the left edge, along row 2, through the gap at (7, 3) and back along row 4.
    EXPECT_EQ(PathCost(*path), 10 + 14 + 50 + 14 + 14 + 60);

    // A neighbour goal: two points.
    path = m.map->FindPath(0, 0, 0, 1, 0, 0, UnitParameters());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->points.size(), 2u);
    // Start equals goal: one point.
    path = m.map->FindPath(3, 0, 0, 3, 0, 0, UnitParameters());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->points.size(), 1u);

    // A unit on a blocked cell finds its way off it; only a start or goal off the grid finds
    // nothing.
    path = m.map->FindPath(1, 1, 0, 0, 0, 0, UnitParameters());
    ASSERT_NE(path, nullptr) << "start on a blocked cell";
    ASSERT_EQ(path->points.size(), 2u);
    EXPECT_EQ(path->points.back().x, 1);
    EXPECT_EQ(path->points.back().y, 1);
    EXPECT_EQ(m.map->FindPath(-1, 0, 0, 0, 0, 0, UnitParameters()), nullptr) << "start outside";
    EXPECT_EQ(m.map->FindPath(0, 0, 0, 10, 0, 0, UnitParameters()), nullptr) << "goal outside";
    // The same blocked cell served as a start above, yet as a goal it gives null: being blocked
    // matters for a cell the path enters, not for the one the unit already stands on.
    EXPECT_EQ(m.map->FindPath(0, 0, 0, 1, 1, 0, UnitParameters()), nullptr) << "goal blocked";
    EXPECT_EQ(m.map->IsPassable(1, 1), 0);
    EXPECT_EQ(m.map->IsPassable(0, 0), 1);
    EXPECT_EQ(m.map->IsPassable(99, 0), 0);
}

TEST(PathMapSquare, EstimateNeverWrapsAndMatchesAReferenceSearch) {
    // Goals on every side of the start, including the near side where a signed difference would
    // wrap as unsigned.
    EXPECT_EQ(PathMap_AStarP4::Estimate(5, 5, 0, 0), 70u);
    // Five diagonal steps at 14 make 70, and swapping the ends must not change it.
    EXPECT_EQ(PathMap_AStarP4::Estimate(0, 0, 5, 5), 70u);
    // Differences of 5 and 3 give three diagonal steps and two straight ones: 3 * 14 + 2 * 10 =
    // 62.
    EXPECT_EQ(PathMap_AStarP4::Estimate(0, 3, 5, 0), 62u);
    SquareMap m({
        "...#....",
        ".#.#.##.",
        ".#...#..",
        ".####.#.",
        "........",
    });
    // Every pair of open cells: the search's cost equals a Dijkstra reference.
    const int w = 8, h = 5;
    auto open = [&](int x, int y) { return m.map->IsPassable(x, y) == 1; };
    for (int sy = 0; sy < h; ++sy)
        for (int sx = 0; sx < w; ++sx) {
            if (!open(sx, sy))
                continue;
            // The value for "not reached" is large but leaves room: adding a step of 14 to 1 << 30
            // still fits an int, so unreached cells can be relaxed without overflow.
            std::vector<int> dist(w * h, 1 << 30);
            dist[sx + sy * w] = 0;
            // A shortest path visits a cell at most once, so it has at most 39 steps on these 40
            // cells. Each round carries correct distances at least one step further, and 40 rounds
            // are therefore enough in whatever order the cells are scanned.
            for (int round = 0; round < w * h; ++round)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        if (!open(x, y))
                            continue;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                const int nx = x + dx, ny = y + dy;
                                // Only the target cell has to be open. A diagonal step between two
                                // blocked corners is allowed, matching the LINK_ALL cells of
                                // SquareMap; a stricter rule here would make the two costs differ.
                                if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h && open(nx, ny))
                                    dist[nx + ny * w] =
                                        std::min(dist[nx + ny * w], dist[x + y * w] + ((dx && dy) ? 14 : 10));
                            }
                    }
            for (int gy = 0; gy < h; ++gy)
                for (int gx = 0; gx < w; ++gx) {
                    if (!open(gx, gy))
                        continue;
                    Path* path = m.map->FindPath(sx, sy, 0, gx, gy, 0, UnitParameters());
                    // This holds because the open cells of the map are all connected. An edit to
                    // the map that cuts off a pocket would fail here, not in the cost comparison.
                    ASSERT_NE(path, nullptr) << sx << "," << sy << " -> " << gx << "," << gy;
                    EXPECT_EQ(PathCost(*path), dist[gx + gy * w]) << sx << "," << sy << " -> " << gx << "," << gy;
                }
        }
}

TEST(PathMapSquare, ClosestPathAfterAFailedSearch) {
    SquareMap m({
        "....#...",
        "....#...",
        "....#...",
    });
    EXPECT_EQ(m.map->GetClosestPath(), nullptr);
    EXPECT_EQ(m.map->FindPath(0, 1, 0, 7, 1, 0, UnitParameters()), nullptr);
    // Column 4 is blocked from top to bottom, so the search from (0, 1) gets no nearer to (7, 1)
    // than column 3. The closest path has the order of a found one: its far end first, the start
    // last.
    Path* closest = m.map->GetClosestPath();
    ASSERT_NE(closest, nullptr);
    EXPECT_EQ(closest->points.front().x, 3);
    EXPECT_EQ(closest->points.back().x, 0);
    PathMap_AStarP4 empty;
    EXPECT_EQ(empty.SetSize(0, 5), 0);
    // The product of the two sizes is positive, so each has to be checked by itself.
    EXPECT_EQ(empty.SetSize(-3, -5), 0);
    // 2^20 * 2^20 is 2^40, too large for a 32-bit cell count.
    EXPECT_EQ(empty.SetSize(1 << 20, 1 << 20), 0);
}

TEST(HexGrid, CreateGeometryAndCells) {
    CPathFinding2 grid;
    // With 0 as the last argument the sizes count cells. The even column count comes out one
    // larger, 5 for 4, while the 3 rows stay.
    ASSERT_EQ(grid.Create(4, 3, 1.0f, 0), 1);
    EXPECT_EQ(grid.GetColumns(), 5);
    EXPECT_EQ(grid.GetRows(), 3);
    EXPECT_EQ(grid.GetPalette()[10].r, 10);
    EXPECT_EQ(grid.GetPalette()[255].a, 0);
    CPathFinding2 world;
    // With 1 the sizes are world lengths. Columns stand 1.5 apart, so 21 of them span 20 * 1.5 =
    // 30; nine rows of about 1.732 take 15.6 of the 17, and a tenth would not fit.
    ASSERT_EQ(world.Create(30, 17, 1.0f, 1), 1);
    EXPECT_EQ(world.GetColumns(), 21);
    EXPECT_EQ(world.GetRows(), 9);
    EXPECT_EQ(world.Create(0, 5, 1.0f, 0), 0);
    EXPECT_EQ(world.Create(5, 5, 0.0f, 0), 0);
    // Comparisons with NaN are false, so a test for "zero or less" alone would let it through.
    EXPECT_EQ(world.Create(5, 5, NAN, 0), 0);
    EXPECT_EQ(world.GetColumns(), 21) << "a refused Create changes nothing";

    _POINT2_INT cell;
    EXPECT_EQ(grid.GetCellByPosition(1.5f, 0.9f, &cell), 1);
    EXPECT_EQ(cell.x, 1);
    EXPECT_EQ(cell.y, 0);
    float cx, cy;
    EXPECT_EQ(grid.GetCellCenter(1, 0, &cx, &cy), 1);
    EXPECT_NEAR(cx, 1.5f, 1e-5f);
    EXPECT_NEAR(cy, 0.866f, 1e-3f);
    EXPECT_EQ(grid.GetCellByPosition(0.7f, 0.1f, &cell), 1);
    EXPECT_EQ(cell.x, 0);
    EXPECT_EQ(cell.y, 0);
    EXPECT_EQ(grid.GetCellByPosition(-5, 100, &cell), 0);
    // A position off the grid still yields a cell inside it, so only the return value tells a hit
    // from a miss.
    EXPECT_TRUE(cell.x >= 0 && cell.x < 5 && cell.y >= 0 && cell.y < 3);
    EXPECT_EQ(grid.GetCellCenter(9, 9, &cx, &cy), 0);
    // Every cell centre maps back to its own cell. The grid's extent ends at the centres of the
    // last column and of the odd columns' last row, so those clamp to a neighbour.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < (c % 2 ? 2 : 3); ++r) {
            grid.GetCellCenter(c, r, &cx, &cy);
            grid.GetCellByPosition(cx, cy, &cell);
            EXPECT_EQ(cell.x, c);
            EXPECT_EQ(cell.y, r);
        }
    _POINT2_INT n;
    // Odd columns lie half a row lower, which puts the lower right neighbour of (1, 0) in row 1 of
    // column 2.
    EXPECT_EQ(grid.GetNeighbor(1, 0, 1, &n), 1);
    EXPECT_EQ(n.x, 2);
    EXPECT_EQ(n.y, 1);
    EXPECT_EQ(grid.GetNeighbor(0, 0, 4, &n), 0);
    // Directions run from 0 to 5. Direction 4 above is a valid one that leads off the grid from
    // this corner; 6 is none at all.
    EXPECT_EQ(grid.GetNeighbor(0, 0, 6, &n), 0);
    EXPECT_EQ(grid.GetNeighbor(0, 0, 0, nullptr), 0);
}

TEST(HexGrid, UnitRulesGroundTypesAndOccupants) {
    CPathFinding2 grid;
    ASSERT_EQ(grid.Create(9, 9, 1.0f, 0), 1);
    UnitParameters one, seven;
    // Size 2 takes in the six cells around the centre as well: (4, 4) has them all, (0, 4) lacks
    // those on its left.
    seven.iUnitSize = 2;
    EXPECT_TRUE(grid.UnitCanUse({4, 4}, 2, seven));
    EXPECT_FALSE(grid.UnitCanUse({0, 4}, 2, seven)) << "left neighbours outside";
    EXPECT_FALSE(grid.UnitCanUse({99, 4}, 1, one)) << "outside the grid";

    grid.SetCellGroundType(4, 4, 0);
    EXPECT_FALSE(grid.UnitCanUse({4, 4}, 1, one));
    grid.SetAllowedGroundTypes({0});
    EXPECT_TRUE(grid.UnitCanUse({4, 4}, 1, one));
    // Empties the list again so that the next checks depend on the unit's ground type alone. A
    // cell of type 3 refuses the unit at first, then accepts it once the unit's type is 3 or 255.
    grid.SetAllowedGroundTypes({});
    grid.SetCellGroundType(4, 4, 3);
    EXPECT_FALSE(grid.UnitCanUse({4, 4}, 1, one));
    grid.SetUnitGroundType(3);
    EXPECT_TRUE(grid.UnitCanUse({4, 4}, 1, one));
    grid.SetUnitGroundType(255);
    EXPECT_TRUE(grid.UnitCanUse({4, 4}, 1, one));

    grid.SetCellOccupant(5, 5, 42);
    EXPECT_TRUE(grid.UnitCanUse({5, 5}, 1, one)) << "occupants ignored";
    UnitParameters all;
    all.eOccupants = UnitParameters::BlockAll;
    EXPECT_FALSE(grid.UnitCanUse({5, 5}, 1, all));
    UnitParameters listed;
    listed.eOccupants = UnitParameters::BlockListed;
    // The occupant's id decides: 42 is not in {7}, so the cell stays usable until 42 joins the
    // list.
    listed.occupants = {7};
    EXPECT_TRUE(grid.UnitCanUse({5, 5}, 1, listed));
    listed.occupants = {7, 42};
    EXPECT_FALSE(grid.UnitCanUse({5, 5}, 1, listed));
    EXPECT_FALSE(grid.SetCellOccupant(-1, 0, 1));
}

TEST(HexGrid, SearchesBendsAndClosestPaths) {
    CPathFinding2 grid;
    ASSERT_EQ(grid.Create(9, 9, 1.0f, 0), 1);
    PathMap_AStarP6* map = grid.GetPathMap();
    const float c = grid.GetRowHeight();
    // Straight down two cells costs 2c; the path has three points.
    Path* path = map->FindPath(4, 2, 0, 4, 4, 0, UnitParameters());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->points.size(), 3u);
    // Every step of a path joins neighbours.
    path = map->FindPath(0, 0, 0, 8, 8, 0, UnitParameters());
    ASSERT_NE(path, nullptr);
    for (size_t i = 1; i < path->points.size(); ++i) {
        bool neighbour = false;
        for (int d = 0; d < 6; ++d) {
            int nx, ny;
            // The loop tries the six directions because a hexagonal step cannot be judged by
            // coordinate differences alone: which diagonal cells touch depends on whether the
            // column is odd.
            PathMap_AStarP6::Neighbour(path->points[i].x, path->points[i].y, d, &nx, &ny);
            neighbour = neighbour || (nx == path->points[i - 1].x && ny == path->points[i - 1].y);
        }
        EXPECT_TRUE(neighbour) << i;
    }
    // A hexagon with side 1 is sqrt(3), about 1.732, high.
    EXPECT_GT(c, 1.7f);

    // A wall across the grid: no path; the closest path ends next to the wall.
    for (int r = 0; r < 9; ++r)
        grid.SetCellGroundType(4, r, 0);
    EXPECT_EQ(map->FindPath(0, 4, 0, 8, 4, 0, UnitParameters()), nullptr);
    Path* closest = map->GetClosestPath();
    ASSERT_NE(closest, nullptr);
    EXPECT_EQ(closest->points.front().x, 3);
    Path* fromWall = map->FindPath(4, 4, 0, 8, 4, 0, UnitParameters());
    ASSERT_NE(fromWall, nullptr) << "a start in the wall leaves it";
    EXPECT_EQ(fromWall->points.back().x, 4);
    EXPECT_EQ(fromWall->points.front().x, 8);
    EXPECT_EQ(map->FindPath(0, 40, 0, 8, 4, 0, UnitParameters()), nullptr) << "start outside";
    // The iteration limit stops a search early.
    for (int r = 0; r < 9; ++r)
        grid.SetCellGroundType(4, r, 255);
    // The wall is gone by now, so the null result comes from the limit alone. The limit stays with
    // the map between searches and has to be raised again before the last one.
    map->SetIterationLimit(3);
    EXPECT_EQ(map->FindPath(0, 0, 0, 8, 8, 0, UnitParameters()), nullptr);
    EXPECT_NE(map->GetClosestPath(), nullptr);
    map->SetIterationLimit(0xFFFFFFFFu);
    EXPECT_NE(map->FindPath(0, 0, 0, 8, 8, 0, UnitParameters()), nullptr);
}

TEST(HexGrid, CoarseLayerOverTheFineMap) {
    CPathFinding2 grid;
    ASSERT_EQ(grid.Create(20, 17, 1.0f, 0), 1);  // 21 x 17 fine cells
    PathLoader_AStarP6_To_AStarP4 loader;
    PathMap* coarse = loader.Load(grid.GetPathMap());
    ASSERT_NE(coarse, nullptr);
    // A coarse cell covers 8 x 8 fine ones and the remainder is dropped: 21 / 8 and 17 / 8 both
    // give 2. The 5 x 5 grid further down gives 0, which is why it is refused.
    EXPECT_EQ(coarse->GetWidth(), 2);
    EXPECT_EQ(coarse->GetHeight(), 2);
    EXPECT_NE(coarse->FindPath(0, 0, 0, 1, 1, 0, UnitParameters()), nullptr);
    coarse->Release();
    EXPECT_EQ(loader.Load(nullptr), nullptr);
    // Not a hex map: refused.
    PathMap_AStarP4* square = new PathMap_AStarP4();
    // 16 x 16 would be big enough for a coarse grid of 2 x 2, so the refusal comes from the kind
    // of map, not from its size.
    square->SetSize(16, 16);
    EXPECT_EQ(loader.Load(square), nullptr);
    square->Release();
    CPathFinding2 tiny;
    ASSERT_EQ(tiny.Create(5, 5, 1.0f, 0), 1);
    EXPECT_EQ(loader.Load(tiny.GetPathMap()), nullptr) << "coarse grid of zero size";

    // The system adds the coarse layer above layer 0 and links the layers.
    PathSystem* system = new PathSystem();
    // Layers are numbered 0 to 7; 8 is the first index refused.
    EXPECT_EQ(system->SetLayer(8, grid.GetPathMap(), 1), 0);
    EXPECT_EQ(system->SetLayer(0, grid.GetPathMap(), 1), 1);
    EXPECT_EQ(system->Build(1), 1);
    EXPECT_TRUE(system->HasCoarseLayer());
    ASSERT_NE(system->GetLayer(1), nullptr);
    EXPECT_EQ(system->GetLayer(1)->m_iScale, 8);
    EXPECT_EQ(system->GetLayer(1)->m_pFiner, system->GetLayer(0));
    // The grid's map goes into another system right after this, so releasing a system must leave
    // that map alive.
    system->Release();

    // With layer 7 taken the coarse layer has no slot: none is built or claimed, and the layers
    // set are still linked.
    PathSystem* full = new PathSystem();
    EXPECT_EQ(full->SetLayer(0, grid.GetPathMap(), 1), 1);
    // The coarse layer goes above the highest layer set, not into a gap: layers 1 to 5 are free
    // here and still none is built.
    EXPECT_EQ(full->SetLayer(7, grid.GetPathMap(), 1), 1);
    EXPECT_EQ(full->SetLayer(6, grid.GetPathMap(), 1), 1);
    EXPECT_EQ(full->Build(1), 1);
    EXPECT_FALSE(full->HasCoarseLayer());
    EXPECT_EQ(full->GetLayer(7)->m_iScale, 1);
    // Layer 7 links to the next set layer below it.
    EXPECT_EQ(full->GetLayer(7)->m_pFiner, full->GetLayer(6));
    full->Release();
}

}  // namespace
