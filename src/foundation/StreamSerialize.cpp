/*
 * Appends typed values to a growing byte buffer and reads them back from a separate position in
 * the same buffer. The fixed-size writers go through writeTyped into writeData, which grows the
 * buffer, and addToHeader then keeps the running count of a stream made by CreateMsg. The
 * fixed-size readers go through readTyped into readData, where canRead decides whether the bytes
 * are there. Fields carry no type or name, so a reader has to ask for them in the order and widths
 * they were written.
 */
#include "foundation/StreamSerialize.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>

// The wire format is little-endian; fields are copied in host order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the message stream assumes a little-endian host");

namespace {
const char kEmptyText[] = "";
}

CStreamSerialize::CStreamSerialize() = default;

CStreamSerialize::~CStreamSerialize() {
    if (m_owns)
        delete[] m_buffer;
}

CStreamSerialize* CStreamSerialize::CreateMsg() {
    CStreamSerialize* stream = new CStreamSerialize();
    // The placeholder goes in while m_header is still 0, so its own two bytes are not counted.
    // Reading starts at position 0, so the count is the first field a reader meets.
    stream->writeShort(0);
    stream->m_header = 1;
    return stream;
}

int CStreamSerialize::setBuffer(void* data, int size) {
    if (size < 0 || (!data && size != 0))
        return 0;
    if (m_owns)
        delete[] m_buffer;
    // Capacity equals length here, so the first write of at least one byte has to grow, and that
    // moves the data into an owned copy. The caller's memory is therefore not written to by the
    // write methods.
    m_buffer = static_cast<unsigned char*>(data);
    m_capacity = static_cast<uint32_t>(size);
    m_length = static_cast<uint32_t>(size);
    m_owns = 0;
    return 1;
}

char* CStreamSerialize::getCurPtr() {
    if (!m_buffer || m_readPos > m_length)
        return nullptr;
    return reinterpret_cast<char*>(m_buffer + m_readPos);
}

unsigned int CStreamSerialize::getRemainSize() const {
    return m_readPos < m_length ? m_length - m_readPos : 0;
}

int CStreamSerialize::writeData(const void* bytes, unsigned int count) {
    if (!bytes)
        return 0;
    // Summed in 64 bits, since the 32-bit sum could wrap and pass the capacity test.
    const uint64_t needed = static_cast<uint64_t>(m_length) + count;
    if (needed > UINT32_MAX)
        return 0;
    if (m_capacity < needed) {
        // The spare room equals the size of the write, up to 256 bytes. On an empty stream a
        // 2-byte write allocates 4; a 4-byte write after it needs 6 and allocates 10.
        uint64_t size = needed + (count < 256 ? count : 256);
        if (size > UINT32_MAX)
            size = UINT32_MAX;
        unsigned char* grown = new (std::nothrow) unsigned char[size];
        if (!grown)
            return 0;
        if (m_length)
            std::memcpy(grown, m_buffer, m_length);
        if (m_owns)
            delete[] m_buffer;
        m_buffer = grown;
        m_capacity = static_cast<uint32_t>(size);
        m_owns = 1;
    }
    if (count)
        std::memcpy(m_buffer + m_length, bytes, count);
    m_length += count;
    return 1;
}

int CStreamSerialize::writeBytes(const void* bytes, int count) {
    if (count < 0)
        return 0;
    return writeData(bytes, static_cast<unsigned int>(count));
}

bool CStreamSerialize::canRead(unsigned int count) const {
    // The position can lie beyond the data because setBuffer keeps it while the length changes.
    // Testing that first keeps the unsigned subtraction from wrapping to a huge remainder.
    return m_buffer && m_readPos <= m_length && m_length - m_readPos >= count;
}

int CStreamSerialize::readData(void* dest, unsigned int count) {
    if (!dest || !canRead(count))
        return 0;
    if (count)
        std::memcpy(dest, m_buffer + m_readPos, count);
    m_readPos += count;
    return 1;
}

void CStreamSerialize::addToHeader(unsigned int count) {
    // Only an owned buffer of at least two bytes carries a header to update.
    if (!m_header || !m_owns || m_length < 2)
        return;
    uint16_t total;
    std::memcpy(&total, m_buffer, 2);
    // The count wraps at 16 bits: 65535 plus 2 becomes 1.
    total = static_cast<uint16_t>(total + count);
    std::memcpy(m_buffer, &total, 2);
}

template <typename T>
void CStreamSerialize::writeTyped(T value, unsigned int headerBytes) {
    // A failed write is not counted, so the header does not claim bytes that were never appended.
    if (writeData(&value, sizeof value) && headerBytes)
        addToHeader(headerBytes);
}

template <typename T>
T CStreamSerialize::readTyped() {
    // Zeroed first because readData leaves it alone when the bytes do not fit. A failed read thus
    // looks the same as a stored zero.
    T value{};
    readData(&value, sizeof value);
    return value;
}

void CStreamSerialize::writeByte(int value) {
    writeTyped(static_cast<uint8_t>(value), 1);
}
void CStreamSerialize::writeBool(int value) {
    writeTyped(static_cast<uint8_t>(value), 1);
}
void CStreamSerialize::writeShort(int value) {
    writeTyped(static_cast<int16_t>(value), 2);
}
void CStreamSerialize::writeInt(int value) {
    writeTyped(static_cast<int32_t>(value), 4);
}
void CStreamSerialize::writeFloat(float value) {
    writeTyped(value, 4);
}
void CStreamSerialize::writeInt64(int64_t value) {
    writeTyped(value, 8);
}

void CStreamSerialize::writeStr(const char* text) {
    if (!text)
        text = kEmptyText;
    // The terminating zero is part of the count: "abc" is stored as count 4 and four bytes, and
    // adds 8 to the header.
    const size_t bytes = std::strlen(text) + 1;
    if (bytes > static_cast<size_t>(INT32_MAX) - 4)
        return;
    const int32_t count = static_cast<int32_t>(bytes);
    // Count and text go in as one piece so that a failed growth leaves no half field behind.
    const uint64_t needed = static_cast<uint64_t>(m_length) + 4 + bytes;
    if (needed > UINT32_MAX)
        return;
    const uint32_t before = m_length;
    if (!writeData(&count, 4))
        return;
    if (!writeData(text, static_cast<unsigned int>(bytes))) {
        // Takes the count field back out when the text could not be appended. Capacity gained by
        // the first write stays.
        m_length = before;
        return;
    }
    addToHeader(static_cast<unsigned int>(4 + bytes));
}

void CStreamSerialize::writeStrInt64(const char* text) {
    uint64_t value = 0;
    // Hexadecimal digits are taken up to the first other character, so "0x1Fz" gives 31 and a bare
    // "0x" gives 0. Other text is parsed as signed decimal, and text without a leading number
    // gives 0.
    if (text && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char* p = text + 2;; ++p) {
            unsigned digit;
            if (*p >= '0' && *p <= '9')
                digit = static_cast<unsigned>(*p - '0');
            else if (*p >= 'a' && *p <= 'f')
                digit = static_cast<unsigned>(*p - 'a' + 10);
            else if (*p >= 'A' && *p <= 'F')
                digit = static_cast<unsigned>(*p - 'A' + 10);
            else
                break;
            value = value * 16 + digit;  // wraps modulo 2^64
        }
    } else if (text) {
        std::istringstream in(text);
        long long parsed = 0;
        in >> parsed;
        value = static_cast<uint64_t>(parsed);
    }
    // Unlike writeInt64, this write leaves the length header as it is: the stream has always
    // written a number given as text so, and a peer reading a message that holds one may take the
    // header as it comes. Counting the 8 bytes now would change the length every such message
    // states, so it stays (the script documentation says so to script authors).
    writeData(&value, 8);
}

int CStreamSerialize::readByte() {
    const uint8_t b = readTyped<uint8_t>();
    return b == 0xFF ? -1 : b;
}

bool CStreamSerialize::readBool() {
    return readTyped<uint8_t>() != 0;
}
int CStreamSerialize::readShort() {
    return readTyped<int16_t>();
}
int CStreamSerialize::readInt() {
    return readTyped<int32_t>();
}
float CStreamSerialize::readFloat() {
    return readTyped<float>();
}
double CStreamSerialize::readDouble() {
    return readTyped<double>();
}
int64_t CStreamSerialize::readInt64() {
    return readTyped<int64_t>();
}

const char* CStreamSerialize::readStr(bool advance) {
    if (!canRead(4))
        return kEmptyText;
    int32_t count;
    std::memcpy(&count, m_buffer + m_readPos, 4);
    // A count from the wire is trusted only when it is positive and lies inside the data.
    if (count <= 0 || static_cast<uint32_t>(count) > m_length - m_readPos - 4)
        return kEmptyText;
    const char* text = reinterpret_cast<const char*>(m_buffer + m_readPos + 4);
    if (text[count - 1] != 0)
        return kEmptyText;
    if (advance)
        m_readPos += 4 + static_cast<uint32_t>(count);
    return text;
}

const char* CStreamSerialize::readStrInt64() {
    const int64_t value = readInt64();
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    // Kept in a member so that the returned pointer outlives this call. The value is printed as
    // signed, so one written from "0xFFFFFFFFFFFFFFFF" comes back as "-1".
    m_numberText = text;
    return m_numberText.c_str();
}
