#pragma once
// What the sound reader targets share: a format lookup that knows every format, and the streamed
// reads every accepted stream goes through (whole buffers, the loop flag, a seek to the middle).
#include "engine/audio/SoundFileBase.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzzsound {

inline ALenum AL_APIENTRY AnyFormat(const ALchar*) {
    return 1;
}

// Three reads of a whole buffer (the second one looping), then one from the middle of the data;
// a read that reports more than its buffer holds aborts.
inline void ReadStream(CSoundFileBase& stream, size_t bufferSize) {
    std::vector<uint8_t> buffer(bufferSize);
    for (int round = 0; round < 3; ++round) {
        const int got = stream.Read(buffer.data(), static_cast<int>(buffer.size()), round == 1 ? 0 : -1, 1);
        if (got < 0 || got > static_cast<int>(buffer.size()))
            std::abort();
    }
    stream.SetPosition(stream.GetSize() / 2);
    stream.Read(buffer.data(), stream.AlignToBlock(static_cast<int>(buffer.size())), -1, 0);
}

}  // namespace fuzzsound
