// Seeds of the patch reader target: small patch archives, a bare file list, and directories that
// declare more than a patch holds (ten million files in 327 bytes of LZMA, two million folders, a
// 1.5 GB directory, a cut packed directory), written into <root>/PatchArchiveFuzz/.
#include "FuzzSeeds.h"
#include "net/PatchArchiveWriter.h"
#include "net/SevenZipHostileWriter.h"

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
        nettest::SevenZipLzmaArchive(nettest::SevenZipEmptyFilesDirectory(10000000, false, 0)),
        nettest::SevenZipLzmaArchive(nettest::SevenZipFoldersDirectory(2000000)),
        nettest::SevenZipLzmaArchive(nettest::SevenZipEmptyFilesDirectory(3, true, 3), 1500000000),
        nettest::SevenZipLzmaArchive(nettest::SevenZipEmptyFilesDirectory(1000, true, 1000), 0, 24),
        nettest::SevenZipLzmaArchive(nettest::SevenZipEmptyFilesDirectory(3, true, 3)),
    };
    int n = 0;
    for (const std::string& seed : seeds)
        fuzzseeds::Write(dir + "/seed" + std::to_string(n++), seed);
    return 0;
}
