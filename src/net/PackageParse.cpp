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

namespace {

// The key's two bytes, low then high, repeated to fill eight bytes in memory order: one
// multiplication instead of assembling the pattern byte by byte.
uint64_t WordMask(WORD key) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const uint64_t lane = static_cast<uint16_t>((key << 8) | (key >> 8));
#else
    const uint64_t lane = key;
#endif
    return lane * 0x0001000100010001ULL;
}

// XorWords, inlined into Encode and Parse: a frame's transform then costs no call, and its key
// mask is built once.
inline __attribute__((always_inline)) void TransformFrameWords(WORD key, BYTE* data, unsigned length) {
    const uint64_t mask = WordMask(key);
    unsigned i = 0;
    // 64 bytes a turn in four 16-byte registers: the frame is touched once, at the speed of a copy.
    using XorLanes = uint64_t __attribute__((vector_size(16)));
    const XorLanes wide = {mask, mask};
    // Four separate registers: an array of them would be kept on the stack as well.
    for (; i + 64 <= length; i += 64) {
        XorLanes a, b, c, d;
        std::memcpy(&a, data + i, 16);
        std::memcpy(&b, data + i + 16, 16);
        std::memcpy(&c, data + i + 32, 16);
        std::memcpy(&d, data + i + 48, 16);
        a ^= wide;
        b ^= wide;
        c ^= wide;
        d ^= wide;
        std::memcpy(data + i, &a, 16);
        std::memcpy(data + i + 16, &b, 16);
        std::memcpy(data + i + 32, &c, 16);
        std::memcpy(data + i + 48, &d, 16);
    }
    for (; i + 8 <= length; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, data + i, sizeof(chunk));
        chunk ^= mask;
        std::memcpy(data + i, &chunk, sizeof(chunk));
    }
    // From an even offset the rest alternates low, high: the mask's first bytes cover it.
    const BYTE low = static_cast<BYTE>(key & 0xFF);
    const BYTE high = static_cast<BYTE>(key >> 8);
    for (; i + 1 < length; i += 2) {
        data[i] ^= low;
        data[i + 1] ^= high;
    }
    if (i < length)
        data[i] ^= low;
}

// RollKey with its common case, a body of nine bytes or more, in one eight-byte load.
inline __attribute__((always_inline)) WORD RollFrameKey(WORD key, const BYTE* wireBody, unsigned length) {
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (length >= 9) {
        uint64_t words;
        std::memcpy(&words, wireBody, sizeof(words));
        words ^= words >> 32;
        words ^= words >> 16;
        return static_cast<WORD>(key ^ static_cast<WORD>(words));
    }
#endif
    unsigned count = length <= 2 ? 0 : (length - 1) / 2;
    if (count > 4)
        count = 4;
    for (unsigned k = 0; k < count; ++k)
        key ^= ReadWord(wireBody + 2 * k);
    return key;
}

}  // namespace

void XorWords(WORD key, BYTE* data, unsigned length) {
    TransformFrameWords(key, data, length);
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
    return RollFrameKey(key, wireBody, length);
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
    const WORD next = RollFrameKey(key, body, length);
    TransformFrameWords(key, body, length);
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
    // From nine bytes on the roll takes four words, and the key XORed into each of them cancels
    // out: rolled over the plain body it gives the same key, without waiting for the transformed
    // bytes to be stored and read back (the next frame's transform waits on this key).
    const bool fourWords = length >= 9;
    const WORD next = fourWords ? RollFrameKey(key, body, length) : key;
    TransformFrameWords(key, body, length);
    m_wSendKey.store(fourWords ? next : RollFrameKey(key, body, length), std::memory_order_relaxed);
    return true;
}
