#include "platform/NativeTextControl.h"

namespace platform {

namespace nativetext {

namespace {
void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one well-formed sequence at p (n bytes left). Returns its length, 0 when malformed.
size_t DecodeOne(const unsigned char* p, size_t n, char32_t& c) {
    const unsigned char b = p[0];
    size_t len;
    char32_t min;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return len;
}
}  // namespace

std::string SanitizeUtf8(const char* bytes, size_t length) {
    std::string out;
    if (!bytes)
        return out;
    out.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        char32_t c = 0;
        size_t len = DecodeOne(p + i, length - i, c);
        if (len == 0) {
            Append(out, 0xFFFD);
            ++i;
        } else {
            out.append(bytes + i, len);
            i += len;
        }
    }
    return out;
}

std::u32string DecodeUtf8(const std::string& utf8) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = 0;
        size_t len = DecodeOne(p + i, utf8.size() - i, c);
        if (len == 0) {
            c = 0xFFFD;
            len = 1;
        }
        out += c;
        i += len;
    }
    return out;
}

std::string EncodeUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text)
        Append(out, c);
    return out;
}

int TextWeight(const std::u32string& text) {
    int weight = 0;
    for (char32_t c : text)
        weight += c >= 0xFF ? 2 : 1;
    return weight;
}

}  // namespace nativetext

void NativeTextControl::setText(const char* utf8) {
    m_text = utf8 ? nativetext::SanitizeUtf8(utf8, std::char_traits<char>::length(utf8)) : std::string();
    m_caret = m_anchor = static_cast<int>(nativetext::DecodeUtf8(m_text).size());
}

void NativeTextControl::setCaret(int position, bool extend) {
    const int length = static_cast<int>(nativetext::DecodeUtf8(m_text).size());
    m_caret = position < 0 ? 0 : (position > length ? length : position);
    if (!extend)
        m_anchor = m_caret;
    else if (m_anchor > length)
        m_anchor = length;
}

void NativeTextControl::selectAll() {
    m_anchor = 0;
    m_caret = static_cast<int>(nativetext::DecodeUtf8(m_text).size());
}

int NativeTextControl::indexAt(float x) const {
    if (m_hitTest)
        return m_hitTest(m_hitOwner, x);
    return static_cast<int>(nativetext::DecodeUtf8(m_text).size());
}

}  // namespace platform
