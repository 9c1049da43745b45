// Writes the seed corpus of the object table reader: a model table, an animation table and an
// object table with every optional field, each behind the byte that selects its kind.
#include <string>
#include <vector>

#include "FuzzSeeds.h"
#include "world/objects/TerrainObjectTable.h"

using namespace D3D_Engine;

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "ObjectTableFuzz");
    ObjectModelTable models;
    models.models.push_back({TERRAIN_MODEL_FLAGS_RENDERORDER, "trees\\oak.p3d", "oak", 1, 2});
    models.models.push_back({0, "fire.ptl", "fire", -1, 0});
    std::vector<ObjectTableAnimate> animates(1);
    animates[0] = {"door.bon", "door", "door.bal", 7, {{1, 0, 1.0f}, {2, 1, 0.5f}}};
    std::vector<ObjectTableObject> objects(3);
    objects[0].used = true;
    objects[0].flags = 0x1FFFF;
    objects[0].model = 1;
    objects[0].prtNumber = 4;
    objects[2].used = true;
    objects[2].flags = 3;
    const std::vector<uint8_t> files[3] = {WriteObjectModelTable(models), WriteObjectAnimateTable(animates),
                                           WriteObjectTable(objects)};
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<uint8_t> seed(1, static_cast<uint8_t>(kind));
        seed.insert(seed.end(), files[kind].begin(), files[kind].end());
        if (!fuzzseeds::Write(dir + "/table-" + std::to_string(kind), seed.data(), seed.size()))
            return 1;
    }
    return 0;
}
