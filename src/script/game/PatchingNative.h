#pragma once
// The native side of the text filter, string encoding and patching entries of the game package.
#include "foundation/StringFilter.h"
#include "foundation/text/StringConvert.h"
#include "net/AssetsManager.h"

#include <cstring>
#include <string>

using StringFilter::FiltChatText;
using StringFilter::FiltNameText;
using StringFilter::ReplaceFiltChatText;
using StringFilter::ReplaceFiltNameText;
using StringFilter::SetChatFilter;
using StringFilter::SetNameFilter;

// The masked copy a Replace entry returns; pushed (copied) by the wrapper at once.
static inline const char* PatchScriptReplace(const char* text, char* (*replace)(char*)) {
    static std::string copy;
    copy = text ? text : "";
    replace(copy.data());
    return copy.c_str();
}
static inline const char* PatchScriptReplaceChat(const char* text) {
    return PatchScriptReplace(text, ReplaceFiltChatText);
}
static inline const char* PatchScriptReplaceName(const char* text) {
    return PatchScriptReplace(text, ReplaceFiltNameText);
}
static inline bool PatchScriptFiltChat(const char* text) {
    return FiltChatText(text) != 0;
}
static inline bool PatchScriptFiltName(const char* text) {
    return FiltNameText(text) != 0;
}

// Display width: a code point of 255 or above counts 2, any other 1; code points above U+FFFF
// count 1. Text that is not well-formed UTF-8 counts its bytes.
static inline int PatchScriptGetWorldCount(const char* text) {
    if (!text)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const size_t n = std::strlen(text);
    int count = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (extra == 9 || i + extra >= n + (extra ? 0 : 1))
            return static_cast<int>(n);
        unsigned int cp = extra == 0 ? c : c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return static_cast<int>(n);
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        count += cp >= 255 && cp <= 0xFFFF ? 2 : 1;
        i += extra + 1;
    }
    return count;
}

// A debugging hook with nothing behind it on this platform.
static inline void EnterDebug() {}

static inline TUnpackFile* PatchScriptCastUnpackFile(int handle) {
    return FindUnpackFileRecord(handle);
}
// The file's name as UTF-8 text (the code points beyond the Basic Multilingual Plane left out).
static inline const char* GetFileName(TUnpackFile* self) {
    static std::string name;
    WideToUtf8String(self ? self->pFileName : nullptr, name);
    return name.c_str();
}
