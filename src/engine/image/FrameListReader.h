#pragma once
// The frame-list reader: the text of an animated texture's list file, one frame image per line as
// "name [count [start[-end]]]", turned into a record of lines. It takes bytes as they come (a file
// read piece by piece, or one block) and touches neither the file layer nor the device; the
// texture loader resolves the names and makes the frames.
//
// A line's count repeats its image (0 drops the line, a negative or missing count is 1); start and
// end are the opacity weights of its first and last repeat (end defaults to start, start to 1).
// Lines longer than kMaxFrameListLine characters are passed over and counted, not cut. The frames
// of a list are bounded by kMaxFrameListFrames: a list claiming more is refused as a whole before
// anything is allocated for its frames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

// Longest line (and so name) a frame list may hold.
constexpr size_t kMaxFrameListLine = 1024;
// Most frames a list may make, over all its lines.
constexpr int64_t kMaxFrameListFrames = 65536;

struct FrameListLine {
    std::string name;
    int32_t iCount = 1;
    float fStart = 1.0f;
    float fEnd = 1.0f;
};

class FrameListReader {
public:
    // Reads the next bytes of the list.
    void Feed(const char* bytes, size_t count);
    // Ends the list (the last line needs no line end). Call once, after the last Feed.
    void Finish();

    const std::vector<FrameListLine>& Lines() const { return m_lines; }
    // Lines passed over for their length.
    int OverlongLines() const { return m_overlong; }
    // The frames the lines make together (their counts summed).
    int64_t TotalFrames() const { return m_total; }
    // True when the lines make more than kMaxFrameListFrames frames; Lines() is empty then.
    bool TooManyFrames() const { return m_tooMany; }

private:
    void EndLine();

    std::vector<FrameListLine> m_lines;
    std::string m_line;
    bool m_lineOverlong = false;
    int m_overlong = 0;
    int64_t m_total = 0;
    bool m_tooMany = false;
};

}  // namespace D3D_Engine
