#pragma once
// Reader of animation table text: one named frame range per line, tab-separated fields
// frames ("start-end-speed"), blend-in play flag, blend-out play flag, default blend time, extra
// text, name. It turns bytes into rows and touches nothing else; the bone group clamps the frames
// to its own frame count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

struct AnimateTableRow {
    int32_t iStart = -1;  // -1 when the frames field begins with '-' or holds no number
    int32_t iEnd = -1;
    float fSpeed = 1.0f;
    uint8_t bBlendInPlay = 0;
    uint8_t bBlendOutPlay = 0;
    float fBlendTime = 0.0f;
    std::string extra;  // as written; empty = none
    std::string name;   // lower-cased; empty = none
};

// Longest line and field kept; longer ones are cut.
constexpr size_t kAnimateTableLine = 1027;
constexpr size_t kAnimateTableField = 255;

std::vector<AnimateTableRow> ParseAnimateTable(const char* text, size_t size);

}  // namespace D3D_Engine
