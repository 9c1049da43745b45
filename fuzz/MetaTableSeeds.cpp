// Writes the data table fuzz seeds into <root>/MetaTableFuzz/: the seven resource catalogues
// and the sample tank table with its language table.
#include "support/MetaTableWriters.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-root>\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/MetaTableFuzz";
    bool ok = true;
    for (int type = 0; type < 7; ++type)
        ok = metatables::WriteFileUnder(dir, "catalogue" + std::to_string(type) + ".ovl",
                                        metatables::CatalogueBytes(type, {3, 1, 2})) &&
             ok;
    ok = metatables::WriteFileUnder(dir, "sampletank.ovl", metatables::SampleTableBytes()) && ok;
    ok = metatables::WriteFileUnder(dir, "sampletank_str.ovl", metatables::SampleLanguageBytes()) && ok;
    if (!ok)
        std::fprintf(stderr, "cannot write the seeds into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
