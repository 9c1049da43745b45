/*
 * Collects bytes into lines and parses each into a name, a count and a start-end pair. The
 * unfinished line survives between Feed calls, so input may be cut anywhere; Finish must follow
 * the last Feed, or a final line without a line break is lost.
 */
#include "engine/image/FrameListReader.h"

#include <cstdio>

namespace D3D_Engine {

void FrameListReader::Feed(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            EndLine();
            continue;
        }
        if (m_line.size() < kMaxFrameListLine)
            m_line += c;
        else
            m_lineOverlong = true;
    }
}

void FrameListReader::Finish() {
    EndLine();
}

void FrameListReader::EndLine() {
    if (m_lineOverlong) {
        ++m_overlong;
    } else if (!m_line.empty() && !m_tooMany) {
        // The 1024 in the format must not exceed kMaxFrameListLine, or the name could overrun this
        // buffer.
        char name[kMaxFrameListLine + 1] = "";
        FrameListLine entry;
        // These values stay when sscanf stops early: "a" alone ends as count 1, start 1, end 1. A
        // count of 0 drops the line.
        entry.iCount = -1;
        entry.fStart = 1.0f;
        entry.fEnd = -1.0f;
        if (std::sscanf(m_line.c_str(), "%1024[^ \r\n] %d %f-%f", name, &entry.iCount, &entry.fStart, &entry.fEnd) >=
            1) {
            entry.name = name;
            if (entry.fEnd < 0.0f)
                entry.fEnd = entry.fStart;
            if (entry.iCount != 0) {
                if (entry.iCount < 0)
                    entry.iCount = 1;
                m_total += entry.iCount;
                if (m_total > kMaxFrameListFrames) {
                    // Refused as a whole: nothing of the list is kept.
                    m_tooMany = true;
                    m_lines.clear();
                    m_lines.shrink_to_fit();
                } else {
                    m_lines.push_back(std::move(entry));
                }
            }
        }
    }
    m_line.clear();
    m_lineOverlong = false;
}

}  // namespace D3D_Engine
