// Seeds of P3DReaderFuzz: the fixture meshes (cube, two-material quad, skinned tube) in both
// encodings and in every version, written into <root>/P3DReaderFuzz/.
#include "support/P3DWriters.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: P3DReaderSeeds <corpus root>\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "P3DReaderFuzz";
    std::filesystem::create_directories(folder);
    const p3dwriter::Mesh meshes[] = {p3dwriter::Cube(), p3dwriter::TwoMaterialQuad(), p3dwriter::SkinnedTube("t", 3)};
    int n = 0;
    for (const p3dwriter::Mesh& mesh : meshes)
        for (int version : {20, 25, 35})
            for (bool compact : {false, true}) {
                const std::vector<uint8_t> bytes = p3dwriter::WriteFile({mesh}, compact, version);
                const std::filesystem::path path = folder / ("seed" + std::to_string(n++) + ".p3d");
                FILE* file = std::fopen(path.c_str(), "wb");
                if (!file)
                    return 1;
                const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
                if (std::fclose(file) != 0 || !ok)
                    return 1;
            }
    return 0;
}
