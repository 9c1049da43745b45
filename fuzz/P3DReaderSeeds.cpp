// Seeds of P3DReaderFuzz: the fixture meshes (cube, two-material quad, skinned tube) in both
// encodings and in every version, written into <root>/P3DReaderFuzz/.
#include "FuzzSeeds.h"
#include "support/P3DWriters.h"

#include <string>

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string folder = fuzzseeds::CorpusDir(root, "P3DReaderFuzz");
    const p3dwriter::Mesh meshes[] = {p3dwriter::Cube(), p3dwriter::TwoMaterialQuad(), p3dwriter::SkinnedTube("t", 3)};
    int n = 0;
    for (const p3dwriter::Mesh& mesh : meshes)
        for (int version : {20, 25, 35})
            for (bool compact : {false, true}) {
                const std::vector<uint8_t> bytes = p3dwriter::WriteFile({mesh}, compact, version);
                if (!fuzzseeds::Write(folder + "/seed" + std::to_string(n++) + ".p3d", bytes))
                    return 1;
            }
    return 0;
}
