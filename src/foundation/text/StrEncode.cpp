/*
 * Turns bytes into keyed hexadecimal text and back, and holds two string helpers. Encoding XORs a
 * copy, then writes digits; decoding rebuilds the bytes first and XORs them afterwards, so both
 * directions share one self-inverse transform and need the same key.
 */
#include "foundation/text/StrEncode.h"

#include <cstring>

void XorWordTransform(unsigned int key, void* bytes, size_t length) {
    if (!bytes)
        return;
    unsigned char* p = static_cast<unsigned char*>(bytes);
    const unsigned char lo = static_cast<unsigned char>(key & 0xFF);
    const unsigned char hi = static_cast<unsigned char>((key >> 8) & 0xFF);
    size_t i = 0;
    // Comparing i + 1 keeps a length of 0 from wrapping, as length - 1 would.
    for (; i + 1 < length; i += 2) {
        p[i] ^= lo;
        p[i + 1] ^= hi;
    }
    if (i < length)
        p[i] ^= lo;
}

void EncodeToHexString(std::string& out, unsigned int key, const void* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    out.clear();
    if (!bytes || !length)
        return;
    std::string copy(static_cast<const char*>(bytes), length);
    XorWordTransform(key, &copy[0], length);
    out.reserve(length * 2);
    // Unsigned, so that b >> 4 stays within 0 to 15 as an index. Byte 0x41 under key 0x0003
    // becomes 0x42, written "24".
    for (unsigned char b : copy) {
        out.push_back(digits[b & 15]);
        out.push_back(digits[b >> 4]);
    }
}

namespace {
unsigned char DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0');
    // 87 is 'a' - 10, so 'a' gives 10; only lower-case digits fit.
    return static_cast<unsigned char>(static_cast<unsigned char>(c) - 87);
}
}  // namespace

void DecodeFromHexString(std::string& out, unsigned int key, const char* hex, size_t length) {
    out.clear();
    if (!hex)
        return;
    const size_t available = strnlen(hex, length);
    std::string bytes;
    bytes.reserve(available / 2);
    // An unpaired last digit is dropped: "243" yields one byte.
    for (size_t i = 0; i + 1 < available; i += 2)
        bytes.push_back(static_cast<char>(DigitValue(hex[i]) | (DigitValue(hex[i + 1]) << 4)));
    if (!bytes.empty())
        XorWordTransform(key, &bytes[0], bytes.size());
    out.assign(bytes.c_str());  // up to the first zero byte
}

namespace StrEncode {

void RemoveSeparatorChars(std::string& out, const std::string& text) {
    out.clear();
    out.reserve(text.size());
    for (char c : text)
        if (c != '\x1F')
            out.push_back(c);
}

void StringSplit(std::vector<std::string>& out, const std::string& text, const std::string& delimiter) {
    StringSplitT(out, text, delimiter);
}

}  // namespace StrEncode
