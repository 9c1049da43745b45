// Seeds of the ASCII path map target: a few small maps with and without a path, written into
// <root>/AsciiPathMapFuzz/.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: AsciiPathMapSeeds CORPUS_ROOT\n";
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "AsciiPathMapFuzz";
    std::filesystem::create_directories(dir);
    const char* maps[] = {
        "S.....#...\n.####.#.#.\n....#...#.\n.##.####..\n...#.....G\n",
        "S..#....\r\n...#....\r\n...#...G\r\n",
        "SG\n",
        "S\n\n#\nG\n",
    };
    int n = 0;
    for (const char* map : maps) {
        std::ofstream out(dir / ("map" + std::to_string(n++) + ".txt"), std::ios::binary);
        out << map;
    }
    return 0;
}
