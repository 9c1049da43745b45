// Writes data table fixtures below a bundle directory:
//   metagen --catalogues ROOT   the seven resource catalogues, ROOT/gamedata/<dir>/<name>.ovl
//                               (three records each, ids 1 to 3, vector fields filled)
//   metagen --sample ROOT       the sample tank table and its language table (language 1)
// Paths are written in lower case, as the file layer looks them up.
#include "support/MetaTableWriters.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "--catalogues") != 0 && std::strcmp(argv[1], "--sample") != 0)) {
        std::fprintf(stderr, "usage: %s --catalogues|--sample ROOT\n", argv[0]);
        return 2;
    }
    const std::string root = argv[2];
    bool ok = true;
    if (std::strcmp(argv[1], "--catalogues") == 0) {
        for (int type = 0; type < 7; ++type)
            ok = metatables::WriteFileUnder(root, metatables::CataloguePath(type),
                                            metatables::CatalogueBytes(type, {1, 2, 3})) &&
                 ok;
    } else {
        ok = metatables::WriteFileUnder(root, metatables::SampleTablePath(), metatables::SampleTableBytes()) && ok;
        ok =
            metatables::WriteFileUnder(root, metatables::SampleLanguagePath(), metatables::SampleLanguageBytes()) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "metagen: cannot write below %s\n", root.c_str());
        return 1;
    }
    return 0;
}
