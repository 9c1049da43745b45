// Seeds of the patch reader target: small patch archives and a bare file list, written into
// <root>/PatchArchiveFuzz/.
#include "net/PatchArchiveWriter.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: PatchArchiveSeeds CORPUS_ROOT\n";
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "PatchArchiveFuzz";
    std::filesystem::create_directories(dir);
    const std::string seeds[] = {
        nettest::MakePatch(8, {{"data\\a.txt", "a"}}, {{"data\\b.txt", "bb"}}, {"data\\c.txt"}),
        nettest::MakePatch(2, {}, {}, {}),
        nettest::FileList({"data\\ui\\a.png|12", "b/c.txt"}),
    };
    int n = 0;
    for (const std::string& seed : seeds) {
        std::ofstream out(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        out << seed;
    }
    return 0;
}
