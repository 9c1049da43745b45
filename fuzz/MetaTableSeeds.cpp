// Writes the data table fuzz seeds into <root>/MetaTableFuzz/: the seven resource catalogues
// and the sample tank table with its language table.
#include "FuzzSeeds.h"
#include "support/MetaTableWriters.h"

#include <string>

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "MetaTableFuzz") + "/";
    bool ok = true;
    for (int type = 0; type < 7; ++type)
        ok = fuzzseeds::Write(dir + "catalogue" + std::to_string(type) + ".ovl",
                              metatables::CatalogueBytes(type, {3, 1, 2})) &&
             ok;
    ok = fuzzseeds::Write(dir + "sampletank.ovl", metatables::SampleTableBytes()) && ok;
    ok = fuzzseeds::Write(dir + "sampletank_str.ovl", metatables::SampleLanguageBytes()) && ok;
    return ok ? 0 : 1;
}
