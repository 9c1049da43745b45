/*
 * Turns incoming bytes into valid UTF-8 and keeps a control's caret and anchor in step with its
 * text. Text set by the program is repaired first, then filtered by the control's own rule, then
 * stored. The caret and the anchor count code points, not bytes, so positions are checked against
 * the code point count of the stored text.
 */
#include "platform/NativeTextControl.h"

#include "foundation/text/Utf8.h"

namespace platform {

namespace nativetext {

// Only one byte is skipped after a failed decode, so good text right behind a bad byte survives:
// 61 FF 62 becomes "a", U+FFFD, "b", five bytes from three.
std::string SanitizeUtf8(const char* bytes, size_t length) {
    std::string out;
    if (!bytes)
        return out;
    out.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        char32_t c = 0;
        size_t len = ::utf8::DecodeSequence(p + i, length - i, &c);
        if (len == 0) {
            ::utf8::Append(out, 0xFFFD);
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
        size_t len = ::utf8::DecodeSequence(p + i, utf8.size() - i, &c);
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
        ::utf8::Append(out, c);
    return out;
}

int CodePointCount(const std::string& utf8) {
    // Valid UTF-8: every byte but a continuation byte starts a code point.
    int count = 0;
    for (char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// For example, U+0061 followed by U+4E2D weighs 1 + 2 = 3, while U+00E9 is below the bound and
// weighs 1.
int TextWeight(const std::u32string& text) {
    int weight = 0;
    for (char32_t c : text)
        weight += c >= 0xFF ? 2 : 1;
    return weight;
}

}  // namespace nativetext

std::string NativeTextControl::admitted(std::string utf8) const {
    if (!m_dropped || utf8.find_first_of("\xF0\xF1\xF2\xF3\xF4") == std::string::npos)
        return utf8;
    // In valid UTF-8 exactly the characters above U+FFFF take four bytes, led by 0xF0 to 0xF4.
    std::string kept;
    kept.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        // The length is read from the lead byte alone, which holds only for valid UTF-8 with i at
        // the start of a character.
        const size_t length = bytes[i] < 0x80 ? 1 : bytes[i] < 0xE0 ? 2 : bytes[i] < 0xF0 ? 3 : 4;
        if (length == 4) {
            char32_t c = 0xFFFD;
            ::utf8::DecodeSequence(bytes + i, utf8.size() - i, &c);
            m_dropped(c);
        } else {
            kept.append(utf8, i, length);
        }
        i += length;
    }
    return kept;
}

void NativeTextControl::setText(const char* utf8) {
    // Repair comes before admitted(), which relies on valid input.
    m_text = utf8 ? admitted(nativetext::SanitizeUtf8(utf8, std::char_traits<char>::length(utf8))) : std::string();
    m_caret = m_anchor = nativetext::CodePointCount(m_text);
    m_refused = false;
}

void NativeTextControl::setCaret(int position, bool extend) {
    const int length = nativetext::CodePointCount(m_text);
    m_caret = position < 0 ? 0 : (position > length ? length : position);
    m_refused = false;
    // An extending move keeps the anchor, which is pulled back if the text has become shorter:
    // anchor 8 in a text of 5 becomes 5.
    if (!extend)
        m_anchor = m_caret;
    else if (m_anchor > length)
        m_anchor = length;
}

void NativeTextControl::selectAll() {
    m_anchor = 0;
    m_caret = nativetext::CodePointCount(m_text);
}

int NativeTextControl::indexAt(float x) const {
    if (m_hitTest)
        return m_hitTest(m_hitOwner, x);
    return nativetext::CodePointCount(m_text);
}

}  // namespace platform
