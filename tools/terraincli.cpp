// Streams a generated terrain map along a path, printing the blocks each streamer reads; then
// raises, smooths, paints and grows grass, saves, reloads the map and compares what was saved
// with what was edited.
//   terraincli <work-dir> [--path x,y:x,y:...]   (vertex units; default a loop round the map)
// Exit status 0 when everything reloads as edited.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/FileSystem.h"
#include "world/streaming/PreLoadGrassBlock.h"
#include "world/streaming/PreLoadHmpBlock.h"
#include "world/streaming/PreLoadMtlBlock.h"
#include "world/streaming/StreamedTerrainSurface.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/terrain/TextureTable.h"

using namespace D3D_Engine;

namespace {

// The spec sizes both the generated files and the streamers that read them, so one instance must
// serve both. The name lists stay empty until main fills them after generation.
struct Map {
    TerrainMapSpec spec;
    std::wstring dir;
    std::vector<std::wstring> heightNames, maskNames, grassNames;

    // The result points into the strings of names, so it holds only while that list is alive and
    // unchanged. Open passes the temporary's data() straight to Init, which is valid until the
    // whole ok expression ends.
    std::vector<const wchar_t*> Pointers(const std::vector<std::wstring>& names) const {
        std::vector<const wchar_t*> out;
        for (const std::wstring& n : names)
            out.push_back(n.c_str());
        return out;
    }
};

// Three streamers over one map that are opened and moved together. Heights and materials take
// positions in vertices, grass in world units.
struct Streamers {
    CPreLoadHmpBlock heights;
    CPreLoadMtlBlock materials;
    CPreLoadGrassBlock grass;

    // The chain stops at the first failure, so no range is set unless all three Init calls
    // succeed. The range reaches two blocks each way from the position, and nothing is positioned
    // until MoveTo.
    bool Open(const Map& m, bool writable) {
        const TerrainMapSpec& s = m.spec;
        const bool ok =
            heights.Init(s.blockSize, s.heightFileSize, s.worldSize, float(s.vertexStep),
                         m.Pointers(m.heightNames).data(), writable) &&
            materials.Init(s.texMaskSize, s.texMaskFileSize, s.worldSize, float(s.texMaskFileSize) / s.blockSize,
                           m.Pointers(m.maskNames).data(), writable) &&
            grass.Init(s.grassBlockSize, s.grassFileSize, s.worldSize * s.vertexStep, s.grassUnitNum,
                       m.Pointers(m.grassNames).data(), writable) &&
            heights.SetRange(s.blockSize * 2) && materials.SetRange(s.blockSize * 2) &&
            grass.SetRange(s.grassBlockSize * 2);
        if (!ok)
            std::fprintf(stderr, "cannot open the map: %s%s%s\n", heights.GetLastError().c_str(),
                         materials.GetLastError().c_str(), grass.GetLastError().c_str());
        return ok;
    }
    // Vertex position; grass streams in world units.
    void MoveTo(float x, float y, float step, bool print) {
        // Collecting the results in an array makes all three streamers move; joining the calls
        // with || would stop at the first that reports a change. With a step of 2, vertex (30, 30)
        // is (60, 60) for grass.
        const int moved[3] = {heights.SetPosition(x, y), materials.SetPosition(x, y),
                              grass.SetPosition(x * step, y * step)};
        if (!print || !(moved[0] || moved[1] || moved[2]))
            return;
        std::printf("at (%5.1f, %5.1f):", x, y);
        const CPreLoadBlockBase* kinds[3] = {&heights, &materials, &grass};
        const char* names[3] = {"heights", "materials", "grass"};
        for (int k = 0; k < 3; ++k) {
            if (!moved[k])
                continue;
            std::printf(" %s window (%d, %d) read", names[k], kinds[k]->GetOriginX(), kinds[k]->GetOriginY());
            for (const auto& block : kinds[k]->GetLastBlocksRead())
                std::printf(" (%d, %d)", block.first, block.second);
            // A window can move without reading any block, and that is still reported.
            if (kinds[k]->GetLastBlocksRead().empty())
                std::printf(" nothing");
            std::printf(";");
        }
        std::printf("\n");
    }
};

// Appends to points, so those before a bad one remain when it returns false. "1,2:3,4" gives two
// points; an empty text or an empty point, as in "1,2::3,4", fails.
bool ParsePath(const std::string& text, std::vector<std::pair<float, float>>& points) {
    std::stringstream in(text);
    std::string point;
    while (std::getline(in, point, ':')) {
        float x = 0, y = 0;
        if (std::sscanf(point.c_str(), "%f,%f", &x, &y) != 2)
            return false;
        points.emplace_back(x, y);
    }
    return points.size() >= 1;
}

// Compares every loaded element of two streamer sets over the window of the first.
int Compare(Streamers& a, Streamers& b, const TerrainMapSpec& s) {
    int differences = 0;
    const int hx = a.heights.GetOriginX(), hy = a.heights.GetOriginY(), hr = a.heights.GetRange();
    // The window can start before the map's edge, so negative indices are cut off: origin -8 with
    // range 16 gives rows 0 to 23.
    for (int y = std::max(hy, 0); y < hy + 2 * hr; ++y) {
        for (int x = std::max(hx, 0); x < hx + 2 * hr; ++x) {
            // Both records start zeroed, so an element that neither side can fill compares as
            // equal. One that only one side has counts as a difference.
            TerrainHeightData r1{}, r2{};
            if (a.heights.GetHeightData(x, y, r1) != b.heights.GetHeightData(x, y, r2) ||
                std::memcmp(&r1, &r2, sizeof(r1)) != 0)
                ++differences;
        }
    }
    const int g = s.texMaskSize;
    for (int y = std::max(hy, 0); y < hy + 2 * hr; y += g) {
        for (int x = std::max(hx, 0); x < hx + 2 * hr; x += g) {
            TPLBlockRef<TerBlockMaterial> c1, c2;
            // Unlike heights, a material cell is compared only when both sides have it.
            if (!a.materials.GetData(x, y, c1) || !b.materials.GetData(x, y, c2))
                continue;
            // The layer counts are compared first because the first one sets the length of the
            // memcmp. The masks are read as one run of bytes: 3 layers of 8 x 8 would be 192.
            if (c1.data->layerCount != c2.data->layerCount || c1.data->textureIds != c2.data->textureIds ||
                std::memcmp(c1.data->masks[0], c2.data->masks[0], size_t(c1.data->layerCount) * g * g) != 0)
                ++differences;
        }
    }
    // Grass has its own window in world units, so the height window can't be reused here.
    const int gx = a.grass.GetOriginX(), gy = a.grass.GetOriginY(), gr = a.grass.GetRange();
    for (int y = std::max(gy, 0); y < gy + 2 * gr; y += s.grassBlockSize) {
        for (int x = std::max(gx, 0); x < gx + 2 * gr; x += s.grassBlockSize) {
            TPLBlockRef<TerBlockGrass> c1, c2;
            if (!a.grass.GetData(x, y, c1) || !b.grass.GetData(x, y, c2))
                continue;
            // Items are compared as 4 bytes each in stored order, so the same items in another
            // order count as a difference.
            if (c1.data->itemCount != c2.data->itemCount ||
                std::memcmp(c1.data->items, c2.data->items, size_t(c1.data->itemCount) * 4) != 0)
                ++differences;
        }
    }
    return differences;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work-dir> [--path x,y:x,y:...]\n", argv[0]);
        return 2;
    }
    Map map;
    std::vector<std::pair<float, float>> path;
    // Without a value after it, --path is ignored and the default path is used.
    if (argc >= 4 && std::strcmp(argv[2], "--path") == 0) {
        if (!ParsePath(argv[3], path)) {
            std::fprintf(stderr, "a path is points x,y joined by ':'\n");
            return 2;
        }
    } else {
        path = {{2, 2}, {60, 4}, {60, 60}, {4, 60}, {30, 30}};
    }
    const std::string dir = argv[1];
    std::string error;
    if (!GenerateTerrainMap(dir, map.spec, error)) {
        std::fprintf(stderr, "terraincli: %s\n", error.c_str());
        return 1;
    }
    SetBundleDirectory(dir.c_str());
    SetDocumentsDirectory(dir.c_str());
    map.dir = std::wstring(dir.begin(), dir.end());
    const TerrainMapSpec& s = map.spec;
    const float step = float(s.vertexStep);
    // Each last argument is the number of files along one side of the map. Grass files are
    // measured in world units, so the map's side is first multiplied by the vertex step.
    map.heightNames = MakeTileNames(map.dir + L"/heights", L"h", L"hmap", s.worldSize / s.heightFileSize);
    map.maskNames = MakeTileNames(map.dir + L"/masks", L"m", L"tmat", s.worldSize / s.texMaskFileSize);
    map.grassNames = MakeTileNames(map.dir + L"/grass", L"G", L"grass", s.worldSize * s.vertexStep / s.grassFileSize);

    {
        FILE* f = FileOpenW(L"tttable.txt", L"rb", FILE_LOCATION_DISK);
        std::string text(1 << 16, '\0');
        // The text is cut to the bytes really read, at most 65536, and becomes empty if the file
        // did not open.
        text.resize(f ? std::fread(&text[0], 1, text.size(), f) : 0);
        FileClose(f);
        std::vector<TTexInfo> textures;
        if (!ReadTextureTable(text.data(), text.size(), L"textures", textures, error)) {
            std::fprintf(stderr, "texture table: %s\n", error.c_str());
            return 1;
        }
        std::printf("texture table: %zu entries, the first \"%s\"\n", textures.size(),
                    textures.empty() ? "" : textures[0].name);
    }

    // Stream along the path, one vertex at a time.
    Streamers viewer;
    if (!viewer.Open(map, false))
        return 1;
    // Each pass walks one leg between neighbouring points. The second condition gives a
    // single-point path one pass, with both ends the same.
    for (size_t i = 0; i + 1 < path.size() || (path.size() == 1 && i == 0); ++i) {
        const auto from = path[i], to = path.size() > 1 ? path[i + 1] : path[i];
        // The minimum of 1 keeps the division by length below from dividing by zero when both ends
        // coincide.
        const float length = std::max(std::hypot(to.first - from.first, to.second - from.second), 1.0f);
        // A leg's end is reached exactly only if its length is whole: (2, 2) to (60, 4) is about
        // 58.03 long, so the last step stops near x = 59.97 and the next leg starts on the point
        // itself.
        for (float t = 0; t <= length; t += 1.0f) {
            viewer.MoveTo(from.first + (to.first - from.first) * t / length,
                          from.second + (to.second - from.second) * t / length, step, true);
        }
    }
    std::printf("streamed: %d height, %d material and %d grass blocks read\n", viewer.heights.GetBlocksRead(),
                viewer.materials.GetBlocksRead(), viewer.grass.GetBlocksRead());

    // Edit round the end of the path and save.
    const float cx = path.back().first, cy = path.back().second;
    Streamers editor;
    if (!editor.Open(map, true))
        return 1;
    // Opening loads no position, so the window must be brought round the edit point before
    // anything is changed.
    editor.MoveTo(cx, cy, step, false);
    editor.grass.SetRandomSeed(s.seed);
    // Declared after editor, so it is destroyed before the streamers whose addresses it takes.
    StreamedTerrainSurface surface(&editor.heights, &editor.materials, s.blockSize, s.texMaskSize, step);
    std::vector<int> grassland = {0, 1};
    // A braced list is evaluated in order, so the ground is raised, smoothed and painted before
    // grass is grown on it through the same surface. Removal comes last, centred 4 vertices to the
    // side of the growth.
    const int results[5] = {
        editor.heights.RaiseHeight(4.0f, step, cx, cy, 6, 1.0f, 1.0f, -1.0f, -1, nullptr, nullptr, &surface),
        editor.heights.SmoothHeight(step, cx + 3, cy, 5, 1.0f, 0.8f, 2),
        editor.materials.PaintLayer(2, cx, cy, 5, 1.0f, 0.9f, nullptr, nullptr, &surface),
        editor.grass.AddGrass(cx * step, cy * step, 10.0f, 1.0f, 1.0f, 2, 0.8f, 1.4f, &grassland, 0.2f, &surface),
        editor.grass.RemoveGrass((cx - 4) * step, cy * step, 6.0f, 0.0f, 1.0f, 0, nullptr, 0.0f, nullptr),
    };
    std::printf("edits at (%.1f, %.1f): raise %d, smooth %d, paint %d, grow grass %d, remove grass %d\n", cx, cy,
                results[0], results[1], results[2], results[3], results[4]);
    // A failed save skips the ones after it.
    const bool saved = editor.heights.Save() && editor.materials.Save() && editor.grass.Save();
    std::printf("saved: %s\n", saved ? "yes" : "no");

    // A new set opened after saving takes its data from the files, not from the editor's memory.
    Streamers reloaded;
    if (!reloaded.Open(map, false))
        return 1;
    reloaded.MoveTo(cx, cy, step, false);
    const int differences = Compare(editor, reloaded, s);
    std::printf("reloaded and compared: %d differences\n", differences);
    // An edit that returned 0 fails the run too, as matching data alone would not show that it had
    // done anything.
    const bool ok = saved && differences == 0 && results[0] && results[1] && results[2] && results[3] && results[4];
    std::printf("%s\n", ok ? "terrain round trip OK" : "terrain round trip FAILED");
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
    return ok ? 0 : 1;
}
