#pragma once
// Writers of BON bone files and animation table text for tests, fuzz seeds and tools/bongen:
// header-only, so that programs need no library to make fixtures.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bonwrite {

struct Track {
    std::vector<float> keys;                             // 3 floats a key (4 for rotations)
    std::vector<std::pair<uint32_t, uint32_t>> records;  // (key index, first frame)
    int32_t keyCount = -1;                               // -1: keys.size() / width
};

struct Bone {
    std::string name;
    std::string parent;  // extended layout only; empty = root
    float base[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<float> frames;  // uncompressed: frameCount x 12
    Track tracks[3];            // compressed: scale, rotation, translation
};

struct Group {
    std::string name;
    uint32_t flags = 0;  // 0: old layout (the frame count is the first word)
    int32_t frameCount = 0;
    std::vector<Bone> bones;
};

inline void Put(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutF(std::string& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put(out, v);
}
inline void PutName(std::string& out, const std::string& s) {
    Put(out, static_cast<uint32_t>(s.size()));
    out += s;
}

// Widths of a track's index records, as the reader derives them.
inline void Widths(int32_t frames, int32_t keys, int* keyWidth, int* frameWidth) {
    *frameWidth = frames <= 65536 ? 2 : 4;
    *keyWidth = keys <= 256 ? 1 : (frames <= 65536 || keys <= 65536) ? 2 : 4;
}

inline std::string GroupBytes(const Group& g) {
    std::string out;
    if (g.flags & 0x80000000u) {
        Put(out, g.flags);
        Put(out, static_cast<uint32_t>(g.frameCount));
    } else {
        Put(out, static_cast<uint32_t>(g.frameCount));
    }
    Put(out, static_cast<uint32_t>(g.bones.size()));
    const bool compressed = (g.flags & 0x40000000u) != 0;
    for (const Bone& b : g.bones) {
        PutName(out, b.name);
        if (g.flags & 0x80000000u)
            PutName(out, b.parent);
        for (float f : b.base)
            PutF(out, f);
        if (compressed) {
            for (int t = 0; t < 3; ++t) {
                const Track& tr = b.tracks[t];
                const int width = t == 1 ? 4 : 3;
                const int32_t keys = tr.keyCount >= 0 ? tr.keyCount : static_cast<int32_t>(tr.keys.size() / width);
                Put(out, static_cast<uint32_t>(keys));
                for (float f : tr.keys)
                    PutF(out, f);
                Put(out, static_cast<uint32_t>(tr.records.size()));
                int kw, fw;
                Widths(g.frameCount, keys, &kw, &fw);
                for (const auto& r : tr.records) {
                    for (int i = 0; i < kw; ++i)
                        out += static_cast<char>((r.first >> (8 * i)) & 0xFF);
                    for (int i = 0; i < fw; ++i)
                        out += static_cast<char>((r.second >> (8 * i)) & 0xFF);
                }
            }
        } else {
            for (float f : b.frames)
                PutF(out, f);
        }
    }
    return out;
}

// A whole file: header, directory, then the groups in order.
inline std::string File(const std::vector<Group>& groups) {
    std::string out;
    Put(out, 0);
    Put(out, static_cast<uint32_t>(groups.size()));
    uint32_t offset = 8 + 36 * static_cast<uint32_t>(groups.size());
    std::vector<std::string> bodies;
    for (const Group& g : groups) {
        char name[32] = {};
        std::strncpy(name, g.name.c_str(), 31);
        out.append(name, 32);
        Put(out, offset);
        bodies.push_back(GroupBytes(g));
        offset += static_cast<uint32_t>(bodies.back().size());
    }
    for (const std::string& b : bodies)
        out += b;
    return out;
}

// A translation-only frame (identity rotation and scale).
inline void PushTranslation(std::vector<float>& frames, float x, float y, float z) {
    const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
    frames.insert(frames.end(), m, m + 12);
}

struct TableRow {
    std::string frames;  // "start-end-speed"
    int blendIn = 0, blendOut = 0;
    float blendTime = 0.0f;
    std::string extra{}, name{};
};

inline std::string Table(const std::vector<TableRow>& rows) {
    std::string out;
    for (const TableRow& r : rows) {
        out += r.frames + "\t" + std::to_string(r.blendIn) + "\t" + std::to_string(r.blendOut) + "\t" +
               std::to_string(r.blendTime) + "\t" + r.extra + "\t" + r.name + "\r\n";
    }
    return out;
}

}  // namespace bonwrite
