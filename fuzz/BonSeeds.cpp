// Seeds of BonFuzz: small BON files in the old, extended and compressed layouts (the compressed one
// at both frame widths), and an animation table, written into <root>/BonFuzz/.
#include "FuzzSeeds.h"
#include "support/BonWriters.h"

#include <string>

namespace {

// Builds three bones, each the child of the one before, so b0 has an empty parent name and a
// parent stands ahead of its child, as the target checks.
bonwrite::Group Chain(uint32_t flags, int frames) {
    bonwrite::Group g;
    g.name = "body";
    g.flags = flags;
    g.frameCount = frames;
    for (int b = 0; b < 3; ++b) {
        bonwrite::Bone bone;
        bone.name = "b" + std::to_string(b);
        bone.parent = b ? "b" + std::to_string(b - 1) : "";
        // Only this bit chooses the key form: 0xC0000000 has it, while 0x80000000 and 0 do not and
        // get plain frames.
        if (flags & 0x40000000u) {
            bone.tracks[0].keys = {1, 1, 1};
            bone.tracks[0].records = {{0, 0}};
            bone.tracks[1].keys = {0, 0, 0, 1, 0, 0.7071f, 0, 0.7071f};
            // The last record lies on the final frame: 9 for 10 frames, but 69999 for 70000, which
            // no longer fits in 16 bits.
            bone.tracks[1].records = {{0, 0}, {1, static_cast<uint32_t>(frames - 1)}};
            bone.tracks[2].keys = {0, 0, 0, 1, 2, 3};
            bone.tracks[2].records = {{0, 0}, {1, 1}};
        } else {
            // One translation for each frame: with 4 frames, bone 2 goes from (0, 2, 0) to (3, 2,
            // 0).
            for (int k = 0; k < frames; ++k)
                bonwrite::PushTranslation(bone.frames, static_cast<float>(k), static_cast<float>(b), 0);
        }
        g.bones.push_back(bone);
    }
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "BonFuzz") + "/";
    using fuzzseeds::Write;
    // The extended file also carries a plain group, so one directory lists both layouts. The table
    // seed is of use because the target hands every input to the table reader before it looks for
    // a BON directory.
    const bool ok = Write(dir + "old", bonwrite::File({Chain(0, 4)})) &&
                    Write(dir + "extended", bonwrite::File({Chain(0x80000000u, 4), Chain(0, 2)})) &&
                    Write(dir + "compressed", bonwrite::File({Chain(0xC0000000u, 10)})) &&
                    Write(dir + "compressed-wide", bonwrite::File({Chain(0xC0000000u, 70000)})) &&
                    Write(dir + "table", bonwrite::Table({{"0-9", 1, 1, 0.25f, "", "walk"}, {"-"}, {"5-200-2"}}));
    return ok ? 0 : 1;
}
