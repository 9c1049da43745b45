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

using XorLanes16 = uint64_t __attribute__((vector_size(16)));
using XorLanes32 = uint64_t __attribute__((vector_size(32)));

// Copies length bytes from src to dst with every byte pair XORed by key, low byte at the even
// offset (key 0: a plain copy); dst may equal src. Works in pieces of the vector Lanes, four a
// turn, then one piece for each bit of what is left, widest first.
//
// A short frame is copied by Pack and transformed by Encode in the same pieces: each load of
// Encode then finds its bytes in exactly one store of Pack and takes them straight from the store
// buffer. A load that memcpy's wider stores only cover in part waits instead until they reach the
// cache, which cost more than the whole transform of a 64-byte frame.
template <typename Lanes>
inline __attribute__((always_inline)) void XorCopyPieces(BYTE* dst, const BYTE* src, unsigned length, WORD key) {
    constexpr unsigned kWidth = sizeof(Lanes);
    const uint64_t mask = WordMask(key);
    const Lanes wide = Lanes{} + mask;
    unsigned i = 0;
    // Four separate registers: an array of them would be kept on the stack as well.
    for (; i + 4 * kWidth <= length; i += 4 * kWidth) {
        Lanes a, b, c, d;
        std::memcpy(&a, src + i, kWidth);
        std::memcpy(&b, src + i + kWidth, kWidth);
        std::memcpy(&c, src + i + 2 * kWidth, kWidth);
        std::memcpy(&d, src + i + 3 * kWidth, kWidth);
        a ^= wide;
        b ^= wide;
        c ^= wide;
        d ^= wide;
        std::memcpy(dst + i, &a, kWidth);
        std::memcpy(dst + i + kWidth, &b, kWidth);
        std::memcpy(dst + i + 2 * kWidth, &c, kWidth);
        std::memcpy(dst + i + 3 * kWidth, &d, kWidth);
    }
    // Less than four pieces are left: each starts at an even offset, so the mask's first bytes fit.
    const unsigned rest = length - i;
    if (rest & (2 * kWidth)) {
        Lanes a, b;
        std::memcpy(&a, src + i, kWidth);
        std::memcpy(&b, src + i + kWidth, kWidth);
        a ^= wide;
        b ^= wide;
        std::memcpy(dst + i, &a, kWidth);
        std::memcpy(dst + i + kWidth, &b, kWidth);
        i += 2 * kWidth;
    }
    if (rest & kWidth) {
        Lanes a;
        std::memcpy(&a, src + i, kWidth);
        a ^= wide;
        std::memcpy(dst + i, &a, kWidth);
        i += kWidth;
    }
    if (kWidth > 16 && (rest & 16)) {
        XorLanes16 a;
        std::memcpy(&a, src + i, 16);
        a ^= XorLanes16{mask, mask};
        std::memcpy(dst + i, &a, 16);
        i += 16;
    }
    // What is left under 16 bytes takes four tests and branches; one test skips them all when
    // nothing is left, as after every body of a multiple of 16 bytes. On a busy core those branches
    // were a fair part of a 64-byte frame's cost.
    if ((rest & 15) == 0)
        return;
    if (rest & 8) {
        uint64_t piece;
        std::memcpy(&piece, src + i, 8);
        piece ^= mask;
        std::memcpy(dst + i, &piece, 8);
        i += 8;
    }
    // The pattern repeats every two bytes, so the mask's low half is the same pattern (either byte
    // order).
    if (rest & 4) {
        uint32_t piece;
        std::memcpy(&piece, src + i, 4);
        piece ^= static_cast<uint32_t>(mask);
        std::memcpy(dst + i, &piece, 4);
        i += 4;
    }
    if (rest & 2) {
        uint16_t piece;
        std::memcpy(&piece, src + i, 2);
        piece ^= static_cast<uint16_t>(mask);
        std::memcpy(dst + i, &piece, 2);
        i += 2;
    }
    if (rest & 1)
        dst[i] = static_cast<BYTE>(src[i] ^ (key & 0xFF));
}

// From this length on, Pack copies with memcpy and the transform runs out of line, 32 bytes a
// step: there the number of stores, not their forwarding, is what costs, and memcpy and AVX2 make
// fewer of them. Below it both stay inline in 16-byte pieces.
constexpr unsigned kLongBody = 512;

void XorLongBodyPortable(BYTE* data, unsigned length, WORD key) {
    XorCopyPieces<XorLanes32>(data, data, length, key);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void XorLongBodyAvx2(BYTE* data, unsigned length, WORD key) {
    XorCopyPieces<XorLanes32>(data, data, length, key);
}
#endif

// The variant is chosen at the first long body, not by a static initialiser: another file's may
// parse before this file's have run.
void XorLongBody(BYTE* data, unsigned length, WORD key) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const auto chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? XorLongBodyAvx2 : XorLongBodyPortable;
    }();
    chosen(data, length, key);
#else
    XorLongBodyPortable(data, length, key);
#endif
}

// The key that follows key after a body of nine bytes or more, from its first eight bytes as one
// native word: the first four little-endian words folded together. The words may be read before
// or after the transform: the key XORed into all four cancels out.
inline WORD RollFourWords(WORD key, uint64_t head) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    head = __builtin_bswap64(head);
#endif
    head ^= head >> 32;
    head ^= head >> 16;
    return static_cast<WORD>(key ^ static_cast<WORD>(head));
}

// The key that follows key after a wire body.
inline __attribute__((always_inline)) WORD RollFrameKey(WORD key, const BYTE* wireBody, unsigned length) {
    if (length >= 9) {
        uint64_t words;
        std::memcpy(&words, wireBody, sizeof(words));
        return RollFourWords(key, words);
    }
    const unsigned count = length <= 2 ? 0 : (length - 1) / 2;
    for (unsigned k = 0; k < count; ++k)
        key ^= ReadWord(wireBody + 2 * k);
    return key;
}

// Transforms a long body in place and rolls the key in slot over it, in either direction. Out of
// line, so the short frames' path saves no registers for the call.
__attribute__((noinline)) void TransformLongBody(std::atomic<WORD>& slot, BYTE* body, unsigned length) {
    const WORD key = slot.load(std::memory_order_relaxed);
    const WORD next = RollFrameKey(key, body, length);
    XorLongBody(body, length, key);
    slot.store(next, std::memory_order_relaxed);
}

}  // namespace

void XorWords(WORD key, BYTE* data, unsigned length) {
    if (length >= kLongBody)
        XorLongBody(data, length, key);
    else
        XorCopyPieces<XorLanes16>(data, data, length, key);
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
    // Each outcome writes each result once: the stores are a fair part of a short frame's cost.
    const unsigned length = data && available >= kHeaderSize ? ReadWord(data) : 0;
    if (length < 2) {
        *frameSize = 0;
        *bodyLength = 0;
        *error = -1;
        return nullptr;
    }
    if (length > available - kHeaderSize) {
        *frameSize = length - (available - kHeaderSize);
        *bodyLength = 0;
        *error = 0;
        return nullptr;
    }
    *frameSize = length + kHeaderSize;
    *bodyLength = length;
    *error = 0;
    BYTE* body = data + kHeaderSize;
    if (length >= kLongBody) {
        TransformLongBody(m_wRecvKey, body, length);
        return body;
    }
    const WORD key = m_wRecvKey.load(std::memory_order_relaxed);
    const WORD next = RollFrameKey(key, body, length);
    XorCopyPieces<XorLanes16>(body, body, length, key);
    m_wRecvKey.store(next, std::memory_order_relaxed);
    return body;
}

unsigned EncryptPackageParse::Pack(BYTE* out, const BYTE* body, unsigned length) {
    if (length > kMaxSendBody || !out || (length && !body))
        return 0;
    WriteWord(out, length);
    if (length >= kLongBody)
        std::memcpy(out + kHeaderSize, body, length);
    else
        XorCopyPieces<XorLanes16>(out + kHeaderSize, body, length, 0);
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
    if (length >= kLongBody) {
        TransformLongBody(m_wSendKey, body, length);
        return true;
    }
    const WORD key = m_wSendKey.load(std::memory_order_relaxed);
    // From nine bytes on the roll takes four words, and the key XORed into each of them cancels
    // out: rolled over the plain body it gives the same key, without reading the transformed bytes
    // back (the next frame's transform waits on this key). Shorter bodies roll over the wire bytes.
    const bool fourWords = length >= 9;
    const WORD next = fourWords ? RollFrameKey(key, body, length) : key;
    XorCopyPieces<XorLanes16>(body, body, length, key);
    m_wSendKey.store(fourWords ? next : RollFrameKey(key, body, length), std::memory_order_relaxed);
    return true;
}
