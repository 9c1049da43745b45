// Writes BON bone-file fixtures and animation tables:
//   bongen chain OUT.bon [--bones N] [--frames N] [--layout old|extended|compressed] [--group NAME]
//     a chain of N bones ("bone0" the root), each one unit above its parent and turning about z
//     by 90 degrees over the frames (compressed: two rotation keys, at the first and last frame);
//   bongen table OUT.txt ROW...
//     an animation table, one ROW a "frames,blendIn,blendOut,blendTime,name" text.
#include "support/BonWriters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: bongen chain OUT.bon [--bones N] [--frames N] [--layout old|extended|compressed] "
                 "[--group NAME]\n       bongen table OUT.txt ROW...  (ROW: frames,blendIn,blendOut,blendTime,name)\n");
    return 2;
}

bool Save(const char* path, const std::string& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::fprintf(stderr, "bongen: cannot write %s\n", path);
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bonwrite::Group Chain(int bones, int frames, const std::string& layout, const std::string& name) {
    bonwrite::Group g;
    g.name = name;
    g.frameCount = frames;
    g.flags = layout == "old" ? 0 : layout == "compressed" ? 0xC0000000u : 0x80000000u;
    for (int b = 0; b < bones; ++b) {
        bonwrite::Bone bone;
        bone.name = "bone" + std::to_string(b);
        if (b > 0)
            bone.parent = "bone" + std::to_string(b - 1);
        if (g.flags & 0x40000000u) {
            // Keys are local to the parent: one unit up, a quarter turn about z over the frames.
            bone.tracks[0].keys = {1, 1, 1};
            bone.tracks[0].records = {{0, 0}};
            const float s = std::sin(3.14159265f / 4), c = std::cos(3.14159265f / 4);
            bone.tracks[1].keys = {0, 0, 0, 1, 0, 0, s, c};
            bone.tracks[1].records = {{0, 0}, {1, static_cast<uint32_t>(frames > 0 ? frames - 1 : 0)}};
            bone.tracks[2].keys = {0, b ? 1.0f : 0.0f, 0};
            bone.tracks[2].records = {{0, 0}};
        } else {
            // Model-space frames: every bone turns with the whole chain above it.
            for (int k = 0; k < frames; ++k) {
                const float a = frames > 1 ? 1.5707963f * static_cast<float>(k) / static_cast<float>(frames - 1) : 0;
                const float c = std::cos(a * b), s = std::sin(a * b);
                float x = 0, y = 0;
                for (int j = 1; j <= b; ++j) {
                    x += -std::sin(a * (j - 1));
                    y += std::cos(a * (j - 1));
                }
                const float m[12] = {c, s, 0, -s, c, 0, 0, 0, 1, x, y, 0};
                bone.frames.insert(bone.frames.end(), m, m + 12);
            }
        }
        g.bones.push_back(bone);
    }
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    if (command == "chain") {
        int bones = 2, frames = 30;
        std::string layout = "extended", name = "chain";
        for (int i = 3; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            if (option == "--bones")
                bones = std::atoi(argv[i + 1]);
            else if (option == "--frames")
                frames = std::atoi(argv[i + 1]);
            else if (option == "--layout")
                layout = argv[i + 1];
            else if (option == "--group")
                name = argv[i + 1];
            else
                return Usage();
        }
        if (bones < 1 || bones > 255 || frames < 0 || frames > 100000 || name.empty() || name.size() > 31 ||
            (layout != "old" && layout != "extended" && layout != "compressed"))
            return Usage();
        return Save(argv[2], bonwrite::File({Chain(bones, frames, layout, name)})) ? 0 : 1;
    }
    if (command == "table") {
        std::vector<bonwrite::TableRow> rows;
        for (int i = 3; i < argc; ++i) {
            std::stringstream in(argv[i]);
            std::string field;
            std::vector<std::string> fields;
            while (std::getline(in, field, ','))
                fields.push_back(field);
            fields.resize(5);
            bonwrite::TableRow row;
            row.frames = fields[0];
            row.blendIn = std::atoi(fields[1].c_str());
            row.blendOut = std::atoi(fields[2].c_str());
            row.blendTime = static_cast<float>(std::atof(fields[3].c_str()));
            row.name = fields[4];
            rows.push_back(row);
        }
        return Save(argv[2], bonwrite::Table(rows)) ? 0 : 1;
    }
    return Usage();
}
