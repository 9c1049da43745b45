#include "foundation/text/StringConvert.h"

#include "foundation/text/Utf8.h"

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace {

// Encodes one code point into out[0..2]; returns the byte count, 0 for code points outside the
// Basic Multilingual Plane (and for negative wchar_t values), which are dropped.
int EncodeCodePoint(wchar_t ch, char* out) {
    const char32_t c = static_cast<char32_t>(ch);
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | ((c >> 6) & 0x1F));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    return 0;
}

// Decodes the sequence at p. Returns its byte length and the code point (values of 0x10000 and
// above as '?'), or 0 for an invalid lead byte or a sequence broken by the end of the text.
// Continuation bytes are taken by their low six bits, as the data files have always been read.
int DecodeSequence(const unsigned char* p, wchar_t& codePoint) {
    const unsigned lead = p[0];
    int ones = 0;
    while (ones < 7 && (lead & (0x80u >> ones)))
        ++ones;
    if (ones == 0) {
        codePoint = static_cast<wchar_t>(lead);
        return 1;
    }
    if (ones == 1 || ones > 6)
        return 0;
    uint32_t value = lead & (0x7Fu >> ones);
    for (int i = 1; i < ones; ++i) {
        if (p[i] == 0)
            return 0;
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    codePoint = value >= 0x10000 ? L'?' : static_cast<wchar_t>(value);
    return ones;
}

void AppendCodePoint(std::string& out, wchar_t c) {
    char bytes[3];
    const int n = EncodeCodePoint(c, bytes);
    out.append(bytes, static_cast<size_t>(n));
}

// Hands each decoded character of the UTF-8 text to `take`; false at the first bad sequence (the
// characters before it are taken).
template <class Take>
bool DecodeUtf8Each(const char* text, Take&& take) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        wchar_t c = 0;
        const int len = DecodeSequence(p, c);
        if (len == 0)
            return false;
        take(c);
        p += len;
    }
    return true;
}

size_t CountCodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

}  // namespace

int WideToUtf8(const wchar_t* text, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    int pos = 0;
    if (text) {
        char bytes[3];
        for (; *text; ++text) {
            const int n = EncodeCodePoint(*text, bytes);
            if (n > size - 1 - pos)
                break;  // never cut a character's sequence
            std::memcpy(buffer + pos, bytes, static_cast<size_t>(n));
            pos += n;
        }
    }
    buffer[pos] = 0;
    return pos;
}

int WideToUtf8String(const wchar_t* text, std::string& out) {
    out.clear();
    if (!text)
        return 0;
    for (; *text; ++text)
        AppendCodePoint(out, *text);
    return static_cast<int>(out.size());
}

int Utf8ToWide(const char* text, wchar_t* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!text)
        return 0;
    int stored = 0;
    const bool whole = DecodeUtf8Each(text, [&](wchar_t c) {
        if (stored < size - 1)
            buffer[stored++] = c;
    });
    buffer[stored] = 0;
    return whole ? stored : 0;
}

int Utf8ToWideString(const char* text, std::wstring& out) {
    out.clear();
    if (!text)
        return 0;
    if (!DecodeUtf8Each(text, [&](wchar_t c) { out.push_back(c); }))
        return 0;
    return static_cast<int>(out.size());
}

wchar_t* WStrCpy(wchar_t* dest, const wchar_t* src) {
    if (!dest || !src)
        return dest;
    wchar_t* d = dest;
    while ((*d++ = *src++) != 0) {
    }
    return dest;
}

wchar_t* WStrNCpy(wchar_t* dest, const wchar_t* src, int n) {
    if (!dest || !src)
        return dest;
    int i = 0;
    for (; i < n && src[i]; ++i)
        dest[i] = src[i];
    if (i < n)
        dest[i] = 0;
    return dest;
}

int WStrLen(const wchar_t* text) {
    if (!text)
        return 0;
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

wchar_t* WStrLwr(wchar_t* text) {
    if (!text)
        return nullptr;
    for (wchar_t* p = text; *p; ++p)
        if (*p >= L'A' && *p <= L'Z')
            *p = *p - L'A' + L'a';
    return text;
}

static_assert(std::is_signed_v<wchar_t>, "wide characters compare as signed 32-bit values");

int WStrCmp(const wchar_t* a, const wchar_t* b) {
    if (!a || !b)
        return 2147483647;
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

namespace {

enum class Size { None, hh, h, l, ll, j, z, t, L, ptr };

// One number formatted by the C library's printf as the conversion "%<spec><modifier><conv>". The
// value comes already promoted to the type the conversion reads (long long, unsigned long long,
// double, long double or a pointer).
template <typename T>
std::string FormatNumber(const std::string& spec, const char* modifier, char conv, T value) {
    const std::string fmt = "%" + spec + modifier + conv;
    char small[128];
    const int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
    std::string result;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        result.assign(small, static_cast<size_t>(n));
    } else if (n > 0) {
        result.resize(static_cast<size_t>(n) + 1);
        std::snprintf(&result[0], result.size(), fmt.c_str(), value);
        result.resize(static_cast<size_t>(n));
    }
    return result;
}

// Pads a text (UTF-8) to `width` characters, on the left unless left-justified. Characters, not
// the UTF-8 bytes a narrow printf would count: the result is wide text, whose columns are
// characters (%-8ls of "é" is "é" and 7 blanks, not 6).
void AppendPadded(std::string& out, const std::string& text, int width, bool left) {
    const size_t chars = CountCodePoints(text);
    const size_t pad = width > 0 && static_cast<size_t>(width) > chars ? width - chars : 0;
    if (!left)
        out.append(pad, ' ');
    out += text;
    if (left)
        out.append(pad, ' ');
}

// One conversion's flags, width, precision and size modifier, as read from the format.
struct ConversionSpec {
    std::string flags;
    bool left = false;
    int width = -1;
    int precision = -1;
    Size size = Size::None;

    // The flags, width and precision as a printf conversion of the C library writes them.
    std::string Text() const {
        std::string spec = flags;
        if (width >= 0)
            spec += std::to_string(width);
        if (precision >= 0)
            spec += "." + std::to_string(precision);
        return spec;
    }
};

// A decimal count in the format, held at its first value over 100000.
int ReadFormatCount(const wchar_t*& f) {
    int count = 0;
    while (*f >= L'0' && *f <= L'9') {
        count = count > 100000 ? count : count * 10 + static_cast<int>(*f - L'0');
        ++f;
    }
    return count;
}

Size ReadSizeModifier(const wchar_t*& f) {
    struct Modifier {
        const wchar_t* text;
        Size size;
    };
    // Longer modifiers before their prefixes.
    static const Modifier kModifiers[] = {
        {L"hh", Size::hh}, {L"h", Size::h},    {L"ll", Size::ll},    {L"l", Size::l},
        {L"q", Size::ll},  {L"I64", Size::ll}, {L"I32", Size::None}, {L"I", Size::ptr},
        {L"j", Size::j},   {L"z", Size::z},    {L"t", Size::t},      {L"L", Size::L},
    };
    for (const Modifier& m : kModifiers) {
        const size_t length = std::wcslen(m.text);
        if (std::wcsncmp(f, m.text, length) == 0) {
            f += length;
            return m.size;
        }
    }
    return Size::None;
}

// Reads what follows the '%' up to the conversion letter; a '*' width or precision takes its
// int argument, in the order they stand.
ConversionSpec ReadConversionSpec(const wchar_t*& f, va_list* ap) {
    ConversionSpec spec;
    while (*f && std::wcschr(L"-+ #0'", *f)) {
        if (*f == L'-')
            spec.left = true;
        spec.flags += static_cast<char>(*f++);
    }
    if (*f == L'*') {
        ++f;
        spec.width = va_arg(*ap, int);
        if (spec.width < 0) {
            spec.left = true;
            spec.flags += '-';
            spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
        }
    } else if (*f >= L'0' && *f <= L'9') {
        spec.width = ReadFormatCount(f);
    }
    if (*f == L'.') {
        ++f;
        if (*f == L'*') {
            ++f;
            spec.precision = va_arg(*ap, int);
            if (spec.precision < 0)
                spec.precision = -1;
        } else {
            spec.precision = ReadFormatCount(f);
        }
    }
    spec.size = ReadSizeModifier(f);
    return spec;
}

long long SignedArgument(Size size, va_list* ap) {
    switch (size) {
    case Size::hh:
        return static_cast<signed char>(va_arg(*ap, int));
    case Size::h:
        return static_cast<short>(va_arg(*ap, int));
    case Size::l:
        return va_arg(*ap, long);
    case Size::ll:
        return va_arg(*ap, long long);
    case Size::j:
        return static_cast<long long>(va_arg(*ap, intmax_t));
    case Size::z:
        return static_cast<long long>(va_arg(*ap, std::make_signed_t<size_t>));
    case Size::t:
    case Size::ptr:
        return static_cast<long long>(va_arg(*ap, std::ptrdiff_t));
    default:
        return va_arg(*ap, int);
    }
}

unsigned long long UnsignedArgument(Size size, va_list* ap) {
    switch (size) {
    case Size::hh:
        return static_cast<unsigned char>(va_arg(*ap, unsigned));
    case Size::h:
        return static_cast<unsigned short>(va_arg(*ap, unsigned));
    case Size::l:
        return va_arg(*ap, unsigned long);
    case Size::ll:
        return va_arg(*ap, unsigned long long);
    case Size::j:
        return static_cast<unsigned long long>(va_arg(*ap, uintmax_t));
    case Size::z:
    case Size::ptr:
        return static_cast<unsigned long long>(va_arg(*ap, size_t));
    case Size::t:
        return static_cast<unsigned long long>(
            static_cast<std::make_unsigned_t<std::ptrdiff_t>>(va_arg(*ap, std::ptrdiff_t)));
    default:
        return va_arg(*ap, unsigned);
    }
}

// The text of a %s (narrow, UTF-8) or %ls / %S (wide) argument, cut at the precision. Formatting
// the UTF-8 with the C library's printf would count a wide text's precision in bytes and could cut
// it inside a character; decoded back, the part left over takes the bytes after it in as its own
// continuation and the text comes out garbled or cut off. So a wide text is cut after whole
// characters (its precision counts them, as a wide printf does), and a UTF-8 text, whose precision
// also bounds how far its bytes are read, is cut at a character's start at or before that byte.
std::string StringArgument(const ConversionSpec& spec, wchar_t conv, va_list* ap) {
    std::string text;
    if (spec.size == Size::l || conv == L'S') {
        const wchar_t* w = va_arg(*ap, const wchar_t*);
        if (!w)
            return "(null)";
        const wchar_t* end = w;
        while (*end && (spec.precision < 0 || end - w < spec.precision))
            ++end;
        for (const wchar_t* p = w; p < end; ++p)
            AppendCodePoint(text, *p);
        return text;
    }
    const char* s = va_arg(*ap, const char*);
    if (!s)
        return "(null)";
    if (spec.precision < 0)
        return s;
    size_t n = 0;
    while (n < static_cast<size_t>(spec.precision) && s[n])
        ++n;
    // Never end inside a character's sequence.
    if (s[n])
        n = utf8::CharacterStart(s, n);
    text.assign(s, n);
    return text;
}

// Appends conversion `conv` of its argument; false for a letter that is no conversion.
bool AppendConversion(std::string& out, const ConversionSpec& spec, wchar_t conv, va_list* ap) {
    switch (conv) {
    case L'd':
    case L'i':
        out += FormatNumber(spec.Text(), "ll", static_cast<char>(conv), SignedArgument(spec.size, ap));
        return true;
    case L'o':
    case L'u':
    case L'x':
    case L'X':
        out += FormatNumber(spec.Text(), "ll", static_cast<char>(conv), UnsignedArgument(spec.size, ap));
        return true;
    case L'e':
    case L'E':
    case L'f':
    case L'F':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
        if (spec.size == Size::L)
            out += FormatNumber(spec.Text(), "L", static_cast<char>(conv), va_arg(*ap, long double));
        else
            out += FormatNumber(spec.Text(), "", static_cast<char>(conv), va_arg(*ap, double));
        return true;
    case L'p':
        out += FormatNumber(spec.Text(), "", 'p', va_arg(*ap, void*));
        return true;
    case L'c':
    case L'C': {
        // A character argument is a code point, written as its UTF-8 sequence.
        std::string ch;
        const wchar_t c = static_cast<wchar_t>(va_arg(*ap, unsigned));
        if (c == 0)
            ch.push_back('\0');
        else
            AppendCodePoint(ch, c);
        AppendPadded(out, ch, spec.width, spec.left);
        return true;
    }
    case L's':
    case L'S':
        AppendPadded(out, StringArgument(spec, conv, ap), spec.width, spec.left);
        return true;
    case L'n':
        (void)va_arg(*ap, void*);  // never written through
        return true;
    default:
        return false;
    }
}

}  // namespace

int WStrPrintf(wchar_t* dest, int size, const wchar_t* format, ...) {
    if (dest && size > 0)
        dest[0] = 0;
    if (!format)
        return -1;

    std::string out;
    va_list ap;
    va_start(ap, format);
    const wchar_t* f = format;
    while (*f) {
        if (*f != L'%') {
            AppendCodePoint(out, *f++);
            continue;
        }
        const wchar_t* start = f++;
        if (*f == L'%') {
            out += '%';
            ++f;
            continue;
        }
        const ConversionSpec spec = ReadConversionSpec(f, &ap);
        const wchar_t conv = *f;
        if (conv == 0) {
            // A format that ends inside a conversion: keep its text.
            for (const wchar_t* p = start; p < f; ++p)
                AppendCodePoint(out, *p);
            break;
        }
        ++f;
        if (!AppendConversion(out, spec, conv, &ap))
            for (const wchar_t* p = start; p < f; ++p)
                AppendCodePoint(out, *p);
    }
    va_end(ap);

    if (dest && size > 0)
        Utf8ToWide(out.c_str(), dest, size);
    return out.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(out.size());
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && !(x >= 'A' && x <= 'Z' ? x + 32 == y : y >= 'A' && y <= 'Z' && y + 32 == x))
            return false;
    }
    return true;
}
