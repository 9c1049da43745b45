// effectpkggen: writes a sample effect bundle into a folder: element files of every kind (a P3D
// cube, an emitter, a BON skeleton with its animation table, a ribbon strip, a link board, a
// texture, a sound) and the packages that use them (demo.epk, kinds.epk with one resource of each
// kind, actions.epk with one event of each action, loop_a.epk and loop_b.epk nesting each other,
// self.epk nesting itself, sub.epk nested by the demo).
//   effectpkggen <folder>
#include "support/EffectPackageFixtures.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: effectpkggen <folder>\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    if (!effectfixtures::WriteSampleBundle(argv[1])) {
        std::fprintf(stderr, "effectpkggen: cannot write into %s\n", argv[1]);
        return 1;
    }
    std::printf("effectpkggen: sample effect bundle written to %s\n", argv[1]);
    return 0;
}
