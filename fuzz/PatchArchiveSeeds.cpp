// Seeds of the patch reader target: small patch archives and a bare file list, written into
// <root>/PatchArchiveFuzz/.
#include "FuzzSeeds.h"
#include "net/PatchArchiveWriter.h"

#include <string>

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "PatchArchiveFuzz");
    const std::string seeds[] = {
        nettest::MakePatch(8, {{"data\\a.txt", "a"}}, {{"data\\b.txt", "bb"}}, {"data\\c.txt"}),
        nettest::MakePatch(2, {}, {}, {}),
        nettest::FileList({"data\\ui\\a.png|12", "b/c.txt"}),
    };
    int n = 0;
    for (const std::string& seed : seeds)
        fuzzseeds::Write(dir + "/seed" + std::to_string(n++), seed);
    return 0;
}
