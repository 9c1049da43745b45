// Prints a path over an ASCII map, for checking map data by eye.
//
//   pathmap [--hex] MAPFILE
//
// The map is a rectangle of characters: '.' open, '#' blocked, 'S' the start, 'G' the goal (one
// each, both on open ground). Square maps allow eight moves (10 straight, 14 diagonal); with
// --hex the columns are hex columns (odd columns sit half a row lower; six moves). The map is
// printed back with the path marked '*', then the path's length in cells and its cost, or
// "no path". Exit status 0 when a path was found, 1 when there is none, 2 for a bad map.
#include "world/paths/AsciiPathMap.h"
#include "world/paths/PathFinding.h"
#include "world/paths/PathFinding2.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using world::AsciiPathMap;

constexpr off_t kMaxBytes = 32 * 1024 * 1024;

bool Fail(const std::string& text) {
    std::cerr << "pathmap: " << text << "\n";
    return false;
}

bool ReadMap(const char* path, AsciiPathMap* map) {
    struct stat st;
    if (stat(path, &st) != 0)
        return Fail(std::string("cannot open ") + path);
    if (!S_ISREG(st.st_mode))
        return Fail(std::string(path) + " is not a regular file");
    if (st.st_size > kMaxBytes)
        return Fail(std::string(path) + " is too large for a map");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(std::string("cannot open ") + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (!world::ReadAsciiPathMap(bytes.data(), bytes.size(), map, &error))
        return Fail(std::string(path) + ": " + error);
    return true;
}

void Print(AsciiPathMap map, const CPPath::Path* path, float cost) {
    if (path) {
        for (const auto& p : path->points) {
            char& c = map.rows[p.y][p.x];
            if (c == '.')
                c = '*';
        }
    }
    for (const auto& row : map.rows)
        std::cout << row << "\n";
    if (path)
        std::cout << "path: " << path->points.size() << " cells, cost " << cost << "\n";
    else
        std::cout << "no path\n";
}

int RunSquare(const AsciiPathMap& map) {
    CPPath::PathMap_AStarP4* grid = new CPPath::PathMap_AStarP4();
    grid->SetSize(map.width, map.height);
    auto* cells = new CPPath::MC_AStarP4_All();
    cells->Resize(map.width, map.height);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            cells->GetCell(x, y)->passable = map.IsOpen(x, y);
            cells->GetCell(x, y)->links = CPPath::MC_AStarP4_All::LINK_ALL;
        }
    grid->SetProvider(cells);
    const CPPath::Path* path =
        grid->FindPath(map.startX, map.startY, 0, map.goalX, map.goalY, 0, CPPath::UnitParameters());
    float cost = 0.0f;
    if (path) {
        for (size_t i = 1; i < path->points.size(); ++i) {
            const bool diagonal =
                path->points[i].x != path->points[i - 1].x && path->points[i].y != path->points[i - 1].y;
            cost += diagonal ? 14.0f : 10.0f;
        }
    }
    Print(map, path, cost);
    const int status = path ? 0 : 1;
    grid->Release();
    return status;
}

int RunHex(const AsciiPathMap& map) {
    D3D_Engine::CPathFinding2 grid;
    // The grid has an odd number of columns; an even map gets a blocked column on the right.
    if (!grid.Create(static_cast<float>(map.width), static_cast<float>(map.height), 1.0f, 0)) {
        Fail("the map is too large for a hex grid");
        return 2;
    }
    for (int y = 0; y < grid.GetRows(); ++y)
        for (int x = 0; x < grid.GetColumns(); ++x)
            if (x >= map.width || !map.IsOpen(x, y))
                grid.SetCellGroundType(x, y, 0);
    const CPPath::Path* path =
        grid.GetPathMap()->FindPath(map.startX, map.startY, 0, map.goalX, map.goalY, 0, CPPath::UnitParameters());
    float cost = 0.0f;
    if (path)
        cost = static_cast<float>(path->points.size() - 1);
    std::cout << "hex columns (odd columns half a row lower)\n";
    Print(map, path, cost);
    return path ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool hex = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hex")
            hex = true;
        else if (file == nullptr && !arg.empty() && arg[0] != '-')
            file = argv[i];
        else {
            std::cerr << "usage: pathmap [--hex] MAPFILE\n";
            return 2;
        }
    }
    if (file == nullptr) {
        std::cerr << "usage: pathmap [--hex] MAPFILE\n";
        return 2;
    }
    AsciiPathMap map;
    if (!ReadMap(file, &map))
        return 2;
    return hex ? RunHex(map) : RunSquare(map);
}
