// Writes P3D fixtures: a cube, a two-material quad and a skinned tube, each in the full and the
// compact encoding, into the given folder ("cube.p3d", "cube_compact.p3d", ...). With --vertices N
// it writes instead one file "grid.p3d" of about N vertices in flat grid meshes named "grid0",
// "grid1", ... of at most 65536 vertices each (faces address vertices with 16 bits).
#include "support/P3DWriters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "p3dgen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--vertices") == 0)) {
        std::fprintf(stderr, "usage: p3dgen <folder> [--vertices N]\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (argc == 4) {
        const long n = std::strtol(argv[3], nullptr, 10);
        if (n < 4 || n > 10000000) {
            std::fprintf(stderr, "p3dgen: vertex count out of range\n");
            return 2;
        }
        return Save(folder + "/grid.p3d", p3dwriter::WriteFile(p3dwriter::Grids(static_cast<int>(n)), false)) ? 0 : 1;
    }
    const p3dwriter::Mesh meshes[] = {p3dwriter::Cube(), p3dwriter::TwoMaterialQuad(), p3dwriter::SkinnedTube()};
    for (const p3dwriter::Mesh& mesh : meshes) {
        if (!Save(folder + "/" + mesh.name + ".p3d", p3dwriter::WriteFile({mesh}, false)) ||
            !Save(folder + "/" + mesh.name + "_compact.p3d", p3dwriter::WriteFile({mesh}, true)))
            return 1;
    }
    return 0;
}
