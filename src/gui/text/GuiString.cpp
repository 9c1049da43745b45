/*
 * Converts text between UTF-8 and CEGUI's UTF-32 strings, and measures, trims, compares and sorts
 * such strings. GuiStr decodes by hand and replaces malformed input, while LibraryStr leaves
 * decoding to CEGUI and only guards the end of the text. GuiStr and DropAboveBmp report a lost
 * character through TellDroppedAboveBmp, whose single flag they share.
 */
#include "gui/text/GuiString.h"

#include "foundation/Win32.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace CEGUI {

// The game's GUI text is of the Basic Multilingual Plane: say once what it drops.
void TellDroppedAboveBmp(utf32 cp) {
    static std::atomic<bool> told{false};
    // The exchange reads and sets the flag in one step, so two threads arriving together cannot
    // both print.
    if (told.exchange(true))
        return;
    std::printf("GUI text: characters above U+FFFF (such as U+%X) are dropped\n", static_cast<unsigned>(cp));
    std::fflush(stdout);
}

String GuiStr(const char* utf8) {
    String out;
    if (!utf8)
        return out;
    // CEGUI's String grows to the exact length on every append: room for the longest result first.
    out.reserve(std::strlen(utf8));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        unsigned cp = 0xFFFD;
        int extra = 0;
        const unsigned char c = *p;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            ++p;
            out += static_cast<utf32>(0xFFFD);
            continue;
        }
        ++p;
        bool ok = true;
        // E2 82 AC starts as 0x02, then becomes 0x82 and 0x20AC. The terminating zero is no
        // continuation byte, so a sequence cut short stops there. After a mismatch p stays on the
        // offending byte, which is decoded next as a lead.
        for (int i = 0; i < extra; ++i) {
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
            ++p;
        }
        // The smallest code point each length may encode: C0 80 decodes to 0, below 0x80, and
        // becomes U+FFFD.
        const unsigned minimum[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minimum[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = 0xFFFD;
        if (cp <= 0xFFFF)
            out += static_cast<utf32>(cp);
        else
            TellDroppedAboveBmp(cp);
    }
    return out;
}

String LibraryStr(const char* text) {
    const size_t length = std::strlen(text);
    size_t at = 0;
    while (at < length) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // Steps by the length the lead byte announces. For the bytes 61 E2, at goes 0, 1, 4 and
        // passes the length 2, which shows the cut.
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    if (at == length)
        return String(reinterpret_cast<const utf8*>(text));
    // The last sequence is cut short: its missing bytes are read as the zeros after a copy of the text.
    std::string padded(text, length);
    // A four-byte lead at the very end lacks three bytes, the most that can be missing.
    padded.append(3, '\0');
    return String(reinterpret_cast<const utf8*>(padded.data()), length);
}

bool HoldsAboveBmp(const String& text) {
    for (String::size_type at = 0; at < text.length(); ++at)
        if (text[at] > 0xFFFF)
            return true;
    return false;
}

bool DropAboveBmp(String& text) {
    String::size_type at = 0;
    while (at < text.length() && text[at] <= 0xFFFF)
        ++at;
    if (at == text.length())
        return false;
    String kept = text.substr(0, at);
    for (; at < text.length(); ++at) {
        if (text[at] <= 0xFFFF)
            kept += text[at];
        else
            TellDroppedAboveBmp(text[at]);
    }
    text = kept;
    return true;
}

String GuiStr(const std::string& utf8) {
    return GuiStr(utf8.c_str());
}

std::string GuiUtf8(const String& text) {
    return std::string(text.c_str());
}

size_t ansi_stream_len(const String& text, size_t num, size_t idx) {
    if (idx > text.length())
        throw std::out_of_range("Index was out of range for CEGUI::String object");
    size_t bytes = 0;
    // Comparing num with what is left keeps idx + num from overflowing. An idx equal to the length
    // gives 0 bytes.
    const size_t end = (num == String::npos || num > text.length() - idx) ? text.length() : idx + num;
    for (size_t i = idx; i < end; ++i)
        bytes += text[i] > 0xFF ? 2 : 1;
    return bytes;
}

String& erase_rbegin_ansi(String& text, size_t n) {
    size_t removed = 0;
    while (removed < n && !text.empty()) {
        // A wide unit counts 2 at once, so more than n may go: n = 1 on a text ending in U+4E2D
        // removes 2.
        removed += text[text.length() - 1] > 0xFF ? 2 : 1;
        text.erase(text.length() - 1);
    }
    return text;
}

std::string convertWsToStr(const std::wstring& text) {
    if (text.empty())
        return std::string();
    // UTF-8 needs at most four bytes a character, and the extra four leave room for the
    // terminator.
    std::vector<char> buffer(text.size() * 4 + 4, 0);
    if (!WideCharToMultiByte(0, 0, text.c_str(), -1, buffer.data(), static_cast<int>(buffer.size())))
        return std::string();
    return std::string(buffer.data());
}

int ansi_compare(const String& a, const String& b) {
    std::wstring wa, wb;
    for (size_t i = 0; i < a.length(); ++i)
        wa += static_cast<wchar_t>(a[i]);
    for (size_t i = 0; i < b.length(); ++i)
        wb += static_cast<wchar_t>(b[i]);
    return std::strcmp(convertWsToStr(wa).c_str(), convertWsToStr(wb).c_str());
}

void SortUniqueStrings(std::vector<String>& names) {
    std::vector<const String*> order;
    order.reserve(names.size());
    for (const String& name : names)
        order.push_back(&name);
    std::sort(order.begin(), order.end(), [](const String* a, const String* b) { return *a < *b; });
    std::vector<String> sorted;
    sorted.reserve(order.size());
    // The pointers in order refer into names, which must stay unchanged until the copies are made.
    // Equal names are now neighbours, so comparing with the last one kept finds repeats: b, a, b
    // becomes a, b.
    for (const String* name : order)
        if (sorted.empty() || sorted.back() != *name)
            sorted.push_back(*name);
    names.swap(sorted);  // the vectors' buffers change hands; no string is swapped
}

}  // namespace CEGUI
