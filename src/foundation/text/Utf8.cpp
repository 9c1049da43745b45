/*
 * Converts between UTF-8 bytes and single code points, holding no state between calls. The lead
 * byte settles a sequence's length in both directions, and the decoder refuses whatever the
 * encoder has no standard form for. Append is built on the encoder, while CharacterStart looks at
 * raw bytes alone and decodes nothing.
 */
#include "foundation/text/Utf8.h"

namespace utf8 {

size_t DecodeSequence(const unsigned char* s, size_t avail, char32_t* out) {
    unsigned char c = s[0];
    size_t len;
    char32_t cp, min;
    if (c < 0x80) {
        *out = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (len > avail)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // The smallest value for each length catches overlong forms: C0 80 decodes to 0, below 0x80,
    // and is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *out = cp;
    return len;
}

// Takes cp as given, without a range check, and needs room for four bytes in out. U+00E9 becomes
// C3 A9.
size_t EncodeSequence(char32_t cp, unsigned char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

void Append(std::string& out, char32_t cp) {
    unsigned char bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), EncodeSequence(cp, bytes));
}

size_t CharacterStart(const char* text, size_t at) {
    // With the bytes 61 C3 A9 and at 2, the continuation byte A9 moves the cut back to 1.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

}  // namespace utf8
