#pragma once
// Reader of BON bone files: the directory of named groups and one group's bones with their base
// matrices and either per-frame matrices or compressed scale, rotation and translation key tracks.
// It turns bytes into a record and touches nothing else; every count is checked against the bytes
// that remain before anything is allocated, so a truncated or inconsistent file is refused with a
// message and yields no record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

// Flags word of a group: bones name their parents (extended layout); key tracks are compressed.
constexpr uint32_t kBonExtended = 0x80000000u;
constexpr uint32_t kBonCompressed = 0x40000000u;
// Longest bone or parent name accepted.
constexpr int32_t kBonMaxName = 255;

struct BonDirectoryEntry {
    std::string name;  // up to 31 bytes, as stored (lower case by convention)
    uint32_t offset = 0;
};

// Widths of one compressed track's index records, derived from the group's frame count and the
// track's key count (they are not stored in the file).
struct BonTrackWidths {
    uint8_t code = 0;           // 0..4
    uint8_t keyIndexWidth = 1;  // bytes of the key index
    uint8_t frameWidth = 2;     // bytes of the first frame the key applies from
};
BonTrackWidths BonWidthsFor(int32_t frameCount, int32_t keyCount);

// One key track: scale and translation keys hold 3 floats, rotation keys 4 (x, y, z, w).
struct BonTrackRecord {
    int32_t keyCount = 0;
    std::vector<float> keys;
    BonTrackWidths widths;
    int32_t indexCount = 0;
    std::vector<uint8_t> indexRecords;  // indexCount records of keyIndexWidth + frameWidth bytes
};

struct BonBoneRecord {
    std::string name;
    std::string parentName;  // extended layout only
    bool hasParent = false;
    float base[12] = {};        // rows 0..3, three values each
    BonTrackRecord tracks[3];   // compressed groups: scale, rotation, translation
    std::vector<float> frames;  // uncompressed groups: frameCount x 12 floats
};

struct BonGroupRecord {
    std::string name;
    uint32_t flags = 0;
    int32_t frameCount = 0;
    std::vector<BonBoneRecord> bones;
};

// The directory. False, with `error` set, for a file too short for its header or directory.
bool ReadBonDirectory(const uint8_t* data, size_t size, std::vector<BonDirectoryEntry>* out, std::string* error);
// The group at directory position `index`. False, with `error` set and `out` unspecified, when the
// index is out of range or the group's data do not fit the file.
bool ReadBonGroup(const uint8_t* data, size_t size, int32_t index, BonGroupRecord* out, std::string* error);

}  // namespace D3D_Engine
