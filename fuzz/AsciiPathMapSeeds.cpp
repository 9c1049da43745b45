// Seeds of the ASCII path map target: a few small maps with and without a path, written into
// <root>/AsciiPathMapFuzz/.
#include "FuzzSeeds.h"

#include <string>

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "AsciiPathMapFuzz");
    const char* maps[] = {
        "S.....#...\n.####.#.#.\n....#...#.\n.##.####..\n...#.....G\n",
        "S..#....\r\n...#....\r\n...#...G\r\n",
        "SG\n",
        "S\n\n#\nG\n",
    };
    int n = 0;
    for (const char* map : maps)
        fuzzseeds::Write(dir + "/map" + std::to_string(n++) + ".txt", std::string(map));
    return 0;
}
