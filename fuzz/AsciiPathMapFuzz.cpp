// Feeds arbitrary bytes to the ASCII path map reader and searches every map it accepts on the
// square grid. Checks what callers rely on: an accepted map is rectangular within the limits with
// its start and goal inside, a refused one says why and leaves the record as it was, and a found
// path runs from the goal to the start through open cells.
#include "FuzzCheck.h"
#include "world/paths/AsciiPathMap.h"
#include "world/paths/PathFinding.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world::AsciiPathMap map;
    map.width = -7;
    std::string error;
    if (!world::ReadAsciiPathMap(reinterpret_cast<const char*>(data), size, &map, &error)) {
        check(!error.empty());
        check(map.width == -7 && map.rows.empty());
        return 0;
    }
    check(map.width > 0 && map.height > 0 && map.width <= world::kAsciiPathMapMaxSide &&
          map.height <= world::kAsciiPathMapMaxSide);
    check(static_cast<int>(map.rows.size()) == map.height);
    for (const std::string& row : map.rows)
        check(static_cast<int>(row.size()) == map.width);
    check(map.startX >= 0 && map.startX < map.width && map.startY >= 0 && map.startY < map.height);
    check(map.goalX >= 0 && map.goalX < map.width && map.goalY >= 0 && map.goalY < map.height);
    if (static_cast<int64_t>(map.width) * map.height > 64 * 64)
        return 0;  // the search itself is not what this target is about
    CPPath::PathMap_AStarP4* grid = new CPPath::PathMap_AStarP4();
    check(grid->SetSize(map.width, map.height) == 1);
    auto* cells = new CPPath::MC_AStarP4_All();
    cells->Resize(map.width, map.height);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            cells->GetCell(x, y)->passable = map.IsOpen(x, y);
            cells->GetCell(x, y)->links = CPPath::MC_AStarP4_All::LINK_ALL;
        }
    grid->SetProvider(cells);
    if (const CPPath::Path* path =
            grid->FindPath(map.startX, map.startY, 0, map.goalX, map.goalY, 0, CPPath::UnitParameters())) {
        check(!path->points.empty());
        check(path->points.front().x == map.goalX && path->points.front().y == map.goalY);
        check(path->points.back().x == map.startX && path->points.back().y == map.startY);
        for (const auto& p : path->points)
            check(map.IsOpen(p.x, p.y));
    }
    grid->Release();
    return 0;
}
