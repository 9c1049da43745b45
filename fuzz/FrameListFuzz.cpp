// Feeds arbitrary bytes to the frame-list reader, whole and in pieces cut where the input says.
// Checks that both give the same record, that the frames it promises stay within the list limit,
// and that every line has a name and a count the texture loader can repeat.
#include "FuzzCheck.h"
#include "engine/image/FrameListReader.h"

#include <cstdint>
#include <cstdlib>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    D3D_Engine::FrameListReader whole;
    whole.Feed(text, size);
    whole.Finish();
    D3D_Engine::FrameListReader pieces;
    const size_t step = size ? data[0] % 7 + 1 : 1;
    for (size_t at = 0; at < size; at += step)
        pieces.Feed(text + at, size - at < step ? size - at : step);
    pieces.Finish();

    check(whole.Lines().size() == pieces.Lines().size());
    check(whole.OverlongLines() == pieces.OverlongLines());
    check(whole.TooManyFrames() == pieces.TooManyFrames());
    int64_t total = 0;
    for (size_t i = 0; i < whole.Lines().size(); ++i) {
        const D3D_Engine::FrameListLine& line = whole.Lines()[i];
        check(!line.name.empty() && line.name.size() <= D3D_Engine::kMaxFrameListLine);
        check(line.iCount > 0);
        check(line.name == pieces.Lines()[i].name && line.iCount == pieces.Lines()[i].iCount);
        total += line.iCount;
    }
    check(whole.TooManyFrames() ? whole.Lines().empty() : total == whole.TotalFrames());
    check(total <= D3D_Engine::kMaxFrameListFrames);
    return 0;
}
