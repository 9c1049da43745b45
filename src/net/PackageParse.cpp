#include "net/PackageParse.h"

#include "foundation/LittleEndian.h"

#include <cstring>

namespace {

WORD ReadWord(const BYTE* p) {
    return LittleEndian::Read16(p);
}

void WriteWord(BYTE* p, unsigned value) {
    LittleEndian::Write16(p, value);
}

}  // namespace

void XorWords(WORD key, BYTE* data, unsigned length) {
    const BYTE low = static_cast<BYTE>(key & 0xFF);
    const BYTE high = static_cast<BYTE>(key >> 8);
    // Eight bytes at a time: from an even offset the bytes alternate low, high, so the key
    // repeated four times (in memory order) covers them.
    const BYTE pattern[8] = {low, high, low, high, low, high, low, high};
    uint64_t mask;
    std::memcpy(&mask, pattern, sizeof(mask));
    unsigned i = 0;
    // 64 bytes a turn in four 16-byte registers: the frame is touched once, at the speed of a copy.
    using XorLanes = uint64_t __attribute__((vector_size(16)));
    const XorLanes wide = {mask, mask};
    for (; i + 64 <= length; i += 64) {
        XorLanes lanes[4];
        std::memcpy(lanes, data + i, sizeof(lanes));
        lanes[0] ^= wide;
        lanes[1] ^= wide;
        lanes[2] ^= wide;
        lanes[3] ^= wide;
        std::memcpy(data + i, lanes, sizeof(lanes));
    }
    for (; i + 8 <= length; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, data + i, sizeof(chunk));
        chunk ^= mask;
        std::memcpy(data + i, &chunk, sizeof(chunk));
    }
    for (; i + 1 < length; i += 2) {
        data[i] ^= low;
        data[i + 1] ^= high;
    }
    if (i < length)
        data[i] ^= low;
}

BYTE* BasePackageParse::Parse(BYTE* data, unsigned available, unsigned* frameSize, unsigned* bodyLength, int* error) {
    if (frameSize)
        *frameSize = 0;
    if (bodyLength)
        *bodyLength = 0;
    if (error)
        *error = 0;
    return nullptr;
}

void EncryptPackageParse::Reset() {
    m_wSendKey.store(kInitialKey, std::memory_order_relaxed);
    m_wRecvKey.store(kInitialKey, std::memory_order_relaxed);
}

WORD EncryptPackageParse::RollKey(WORD key, const BYTE* wireBody, unsigned length) {
    unsigned words = length <= 2 ? 0 : (length - 1) / 2;
    if (words > 4)
        words = 4;
    for (unsigned k = 0; k < words; ++k)
        key ^= ReadWord(wireBody + 2 * k);
    return key;
}

BYTE* EncryptPackageParse::Parse(BYTE* data, unsigned available, unsigned* frameSize, unsigned* bodyLength,
                                 int* error) {
    *frameSize = 0;
    *bodyLength = 0;
    *error = 0;
    if (!data || available < kHeaderSize) {
        *error = -1;
        return nullptr;
    }
    const unsigned length = ReadWord(data);
    if (length < 2) {
        *error = -1;
        return nullptr;
    }
    if (length > available - kHeaderSize) {
        *frameSize = length - (available - kHeaderSize);
        return nullptr;
    }
    *frameSize = length + kHeaderSize;
    *bodyLength = length;
    BYTE* body = data + kHeaderSize;
    const WORD key = m_wRecvKey.load(std::memory_order_relaxed);
    const WORD next = RollKey(key, body, length);
    XorWords(key, body, length);
    m_wRecvKey.store(next, std::memory_order_relaxed);
    return body;
}

unsigned EncryptPackageParse::Pack(BYTE* out, const BYTE* body, unsigned length) {
    if (length > kMaxSendBody || !out || (length && !body))
        return 0;
    WriteWord(out, length);
    if (length)
        std::memcpy(out + kHeaderSize, body, length);
    return length + kHeaderSize;
}

unsigned EncryptPackageParse::PackMulti(BYTE* out, const Piece* pieces, unsigned count) {
    if (!out || (count && !pieces))
        return 0;
    uint64_t total = kHeaderSize;
    for (unsigned i = 0; i < count; ++i) {
        const Piece& piece = pieces[i];
        const uint64_t start = total;
        total += piece.length;
        if (total > 0x10000)
            return 0;
        if (piece.length) {
            if (!piece.data)
                return 0;
            std::memcpy(out + start, piece.data, piece.length);
        }
    }
    WriteWord(out, static_cast<unsigned>(total - kHeaderSize));
    return static_cast<unsigned>(total);
}

bool EncryptPackageParse::Encode(BYTE* frame, unsigned frameSize) {
    if (!frame || frameSize < kHeaderSize)
        return true;
    BYTE* body = frame + kHeaderSize;
    const unsigned length = frameSize - kHeaderSize;
    const WORD key = m_wSendKey.load(std::memory_order_relaxed);
    XorWords(key, body, length);
    m_wSendKey.store(RollKey(key, body, length), std::memory_order_relaxed);
    return true;
}
