/*
 * Reads from a caller's buffer that must stay valid while the stream is in use; reading and
 * seeking share the record's position, which both keep within 0 to size.
 */
#include "foundation/MemStream.h"

#include <algorithm>
#include <cstring>
#include <new>

MemStream* MemStreamOpen(const void* buffer, uint32_t size) {
    MemStream* s = new (std::nothrow) MemStream;
    if (!s)
        return nullptr;
    s->buffer = static_cast<const uint8_t*>(buffer);
    s->size = buffer ? size : 0;  // a null buffer has nothing to read
    s->position = 0;
    return s;
}

int MemStreamClose(MemStream* stream) {
    if (!stream)
        return 0;
    delete stream;
    return 1;
}

size_t MemStreamRead(void* destination, size_t elementSize, size_t count, MemStream* stream) {
    if (!destination || !stream)
        return 0;
    size_t left = stream->size - std::min(stream->position, stream->size);
    // A product too large for size_t becomes SIZE_MAX, so the minimum below still yields the bytes
    // left; 3 elements of 4 bytes with 10 left copy 10, ending in a partial element.
    size_t want = (elementSize != 0 && count > SIZE_MAX / elementSize) ? SIZE_MAX : elementSize * count;
    size_t n = std::min(left, want);
    if (n) {
        std::memcpy(destination, stream->buffer + stream->position, n);
        stream->position += static_cast<uint32_t>(n);
    }
    return n;
}

int MemStreamSeek(MemStream* stream, long offset, int origin) {
    if (!stream)
        return 1;
    int64_t pos;
    switch (origin) {
    case 0:
        pos = offset;
        break;
    case 1:
        pos = static_cast<int64_t>(stream->position) + offset;
        break;
    case 2:
        pos = static_cast<int64_t>(stream->size) + offset;
        break;
    default:
        pos = stream->position;
        break;
    }
    // From position 4 an offset of -10 gives -6, which becomes 0; the clamp also lets the cast
    // back to 32 bits lose nothing.
    pos = std::max<int64_t>(0, std::min<int64_t>(pos, stream->size));
    stream->position = static_cast<uint32_t>(pos);
    return 0;
}
