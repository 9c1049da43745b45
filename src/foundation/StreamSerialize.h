#pragma once
// The growable byte stream in which message bodies are built and read: game-server messages,
// script event payloads and messages built by scripts. Its field encoding is the wire format
// (little-endian, no alignment; strings as a signed 32-bit count that includes the terminating
// zero, then the bytes with the zero).
//
// Reads never go past the written length: a read that does not fit returns the kind's empty value
// and leaves the read position where it was. A stream is used by one thread at a time.
#include <cstdint>
#include <string>

class CStreamSerialize {
public:
    CStreamSerialize();
    ~CStreamSerialize();
    CStreamSerialize(const CStreamSerialize&) = delete;
    CStreamSerialize& operator=(const CStreamSerialize&) = delete;

    // A new stream whose first two bytes are a running 16-bit count of the typed bytes written
    // after them (modulo 65536).
    static CStreamSerialize* CreateMsg();

    // Frees an owned buffer and wraps the caller's bytes for reading (not owned; copied on the
    // first write). The read position is kept. Returns 1, 0 for a negative size or a null buffer
    // with a nonzero size (the stream is then left unchanged).
    int setBuffer(void* data, int size);

    // The byte at the read position (null without a buffer or when the position lies beyond the
    // data) and the number of bytes from there to the end of the data.
    char* getCurPtr();
    unsigned int getRemainSize() const;
    // Allocated size of the buffer.
    unsigned int getCapacity() const { return m_capacity; }

    // Append raw bytes (no header upkeep). 1 on success; 0 for a null source, or when the stream
    // would grow past 4 GiB or memory runs out (nothing is appended then).
    int writeData(const void* bytes, unsigned int count);
    int writeBytes(const void* bytes, int count);
    // Copies count bytes from the read position and advances; 0 (nothing copied, position kept)
    // for a null destination or when fewer than count bytes remain.
    int readData(void* dest, unsigned int count);

    void writeByte(int value);
    void writeBool(int value);
    void writeShort(int value);
    void writeInt(int value);
    void writeFloat(float value);
    void writeInt64(int64_t value);
    // A null text is written as the empty text.
    void writeStr(const char* text);
    // Writes the 64-bit value of a decimal or "0x" hexadecimal text (8 bytes, header unchanged:
    // see the definition for why).
    void writeStrInt64(const char* text);

    // 0xFF reads as -1, every other byte as 0..254.
    int readByte();
    bool readBool();
    int readShort();
    int readInt();
    float readFloat();
    double readDouble();
    int64_t readInt64();
    // The text inside the buffer (valid while the buffer lives), or "" for a missing, non-positive
    // or oversized count or a text without its terminating zero. With advance false the position
    // stays (a peek).
    const char* readStr(bool advance = true);
    // The next 8 bytes as signed decimal text (valid until the next call on this stream).
    const char* readStrInt64();

private:
    bool canRead(unsigned int count) const;
    void addToHeader(unsigned int count);
    template <typename T>
    void writeTyped(T value, unsigned int headerBytes);
    template <typename T>
    T readTyped();

    unsigned char* m_buffer = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    uint8_t m_owns = 1;
    uint8_t m_header = 0;
    uint32_t m_readPos = 0;
    std::string m_numberText;
};
