#pragma once
// Framing of the game-server byte stream: every frame is a 16-bit little-endian body length
// followed by the body, and every body travels under a 16-bit word transform whose key rolls from
// frame to frame, one key per direction. The transform is obfuscation the server expects, not
// protection.
//
// One parser serves both directions of one connection: Parse runs on the network thread and
// touches only the receive key; Pack and Encode run on the sending thread and touch only the send
// key; Reset writes both from whichever thread closes the connection (the keys are atomic for
// that reason). Frames must be encoded in the order they are sent, each exactly once: a frame lost
// or encoded out of order desynchronises every later frame of its direction until the next Reset.
#include "foundation/Win32Types.h"

#include <atomic>
#include <cstdint>

// One piece of a frame built from several parts.
struct Piece {
    const BYTE* data;
    uint32_t length;
};

// XORs every little-endian 16-bit word of data with key; an odd last byte is XORed with the key's
// low byte. Applying it twice with one key restores the bytes.
void XorWords(WORD key, BYTE* data, unsigned length);

// The parser interface with inert defaults: it never yields a frame and builds none.
class BasePackageParse {
public:
    virtual ~BasePackageParse() = default;
    // Restores the initial keys.
    virtual void Reset() {}
    // The size of the frame header for a body of bodyLength bytes.
    virtual unsigned GetHeaderSize(unsigned bodyLength) { return 0; }
    // Cuts one frame from the start of data (available bytes). A complete frame: its body is turned
    // back to plain bytes in place, the result points to it, *frameSize is the number of bytes to
    // consume, *bodyLength the body's size and *error 0. An incomplete frame: null, *error 0,
    // *bodyLength 0 and *frameSize the number of bytes still missing; nothing changes. A protocol
    // error: null with *error -1.
    virtual BYTE* Parse(BYTE* data, unsigned available, unsigned* frameSize, unsigned* bodyLength, int* error);
    // Writes header and body into out; the bytes written, or 0 (nothing written) when the body
    // cannot be framed. Does not transform.
    virtual unsigned Pack(BYTE* out, const BYTE* body, unsigned length) { return 0; }
    // Writes the header and the pieces one after the other; the bytes written or 0. Does not
    // transform.
    virtual unsigned PackMulti(BYTE* out, const Piece* pieces, unsigned count) { return 0; }
    // Transforms a packed frame in place before it is sent.
    virtual bool Encode(BYTE* frame, unsigned frameSize) { return true; }
    virtual bool Check() { return true; }
};

// The parser of the game-server connection.
class EncryptPackageParse : public BasePackageParse {
public:
    static constexpr WORD kInitialKey = 0x9E1F;
    static constexpr unsigned kHeaderSize = 2;
    // The largest body Pack frames (PackMulti: the largest total including the header is 0x10000).
    static constexpr unsigned kMaxSendBody = 0xFFFE;

    EncryptPackageParse() { Reset(); }

    void Reset() override;
    unsigned GetHeaderSize(unsigned bodyLength) override { return kHeaderSize; }
    // A length field of 0 or 1 is a protocol error (a body shorter than 2 bytes is never valid on
    // receipt). Bodies up to 0xFFFF bytes are accepted.
    BYTE* Parse(BYTE* data, unsigned available, unsigned* frameSize, unsigned* bodyLength, int* error) override;
    // Refuses bodies over 0xFFFE bytes.
    unsigned Pack(BYTE* out, const BYTE* body, unsigned length) override;
    // Pieces are copied from out + 2 while the running total (header included) stays within
    // 0x10000; once it would pass, returns 0 (pieces already copied stay, no header is written).
    unsigned PackMulti(BYTE* out, const Piece* pieces, unsigned count) override;
    // Transforms the body (frame + 2) with the send key, then rolls the send key over the
    // transformed body. Always true.
    bool Encode(BYTE* frame, unsigned frameSize) override;

    WORD GetSendKey() const { return m_wSendKey.load(std::memory_order_relaxed); }
    WORD GetRecvKey() const { return m_wRecvKey.load(std::memory_order_relaxed); }

    // The key that follows key after a body as it travels on the wire (transformed): XORed with
    // its first min(4, (length - 1) / 2) little-endian words, none for length <= 2.
    static WORD RollKey(WORD key, const BYTE* wireBody, unsigned length);

private:
    std::atomic<WORD> m_wSendKey{kInitialKey};
    std::atomic<WORD> m_wRecvKey{kInitialKey};
};
