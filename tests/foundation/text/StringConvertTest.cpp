/*
 * Checks the conversions between wide text and UTF-8, the wide string helpers, the wide printf and
 * a compare that ignores the case of ASCII letters. A wchar_t is taken to hold a whole code point,
 * as on Linux. The converters share rules that are probed at their edges: the result fits the
 * buffer together with its terminator, no character is cut in two, and a null source leaves an
 * empty text. Where a missing terminator has to show, the buffer is first filled with a marker
 * letter.
 */
#include "foundation/text/StringConvert.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

TEST(StringConvert, WideToUtf8EncodesBmpAndDropsOthers) {
    struct Case {
        std::wstring in;
        std::string out;
    } cases[] = {
        {L"A", "A"},
        {std::wstring(1, 0xE9), "\xC3\xA9"},
        {std::wstring(1, 0x4E2D), "\xE4\xB8\xAD"},
        {std::wstring(1, 0x1F600), ""},
        {std::wstring(L"a") + wchar_t(0x7FF) + wchar_t(0xFFFF), "a\xDF\xBF\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        char buf[32];
        // The count is in bytes and leaves out the terminator: 3 for U+4E2D, 0 for U+1F600, which
        // is dropped.
        EXPECT_EQ(WideToUtf8(c.in.c_str(), buf, sizeof buf), (int)c.out.size());
        EXPECT_EQ(std::string(buf), c.out);
        std::string s = "old";
        EXPECT_EQ(WideToUtf8String(c.in.c_str(), s), (int)c.out.size());
        EXPECT_EQ(s, c.out);
    }
    char buf[4] = "xx";
    EXPECT_EQ(WideToUtf8(nullptr, buf, 4), 0);
    EXPECT_EQ(buf[0], 0);
}

TEST(StringConvert, WideToUtf8NeverCutsASequenceAndTerminates) {
    const wchar_t text[] = {L'a', 0x4E2D, L'b', 0};
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    // Room for 3 bytes + terminator: 'a' fits, the 3-byte character does not.
    EXPECT_EQ(WideToUtf8(text, buf, 4), 1);
    EXPECT_STREQ(buf, "a");
    // One byte more lets the second character in: 1 + 3 + the terminator = 5.
    EXPECT_EQ(WideToUtf8(text, buf, 5), 4);
    EXPECT_STREQ(buf, "a\xE4\xB8\xAD");
    EXPECT_EQ(WideToUtf8(text, buf, 1), 0);
    EXPECT_EQ(buf[0], 0);
}

TEST(StringConvert, Utf8ToWideDecodes) {
    wchar_t buf[16];
    EXPECT_EQ(Utf8ToWide("\xC3\xA9\xE4\xB8\xAD"
                         "A",
                         buf, 16),
              3);
    EXPECT_EQ(buf[0], 0xE9);
    EXPECT_EQ(buf[1], 0x4E2D);
    EXPECT_EQ(buf[2], L'A');
    EXPECT_EQ(buf[3], 0);
    // Outside the BMP: one '?'.
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80", buf, 16), 1);
    EXPECT_EQ(std::wstring(buf), L"?");
    // Too small a buffer: as many as fit, terminated.
    EXPECT_EQ(Utf8ToWide("abcde", buf, 3), 2);
    EXPECT_EQ(std::wstring(buf), L"ab");
    // Null arguments.
    buf[0] = L'x';
    EXPECT_EQ(Utf8ToWide(nullptr, buf, 16), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(Utf8ToWide("a", nullptr, 16), 0);
    EXPECT_EQ(Utf8ToWide("a", buf, 0), 0);
}

TEST(StringConvert, Utf8ToWideStopsOnInvalidOrBrokenSequences) {
    // A stray continuation byte, two bytes UTF-8 never uses, and a sequence that the text's end
    // cuts short.
    const char* bad[] = {"ab\x80z", "ab\xFFz", "ab\xFEz", "ab\xE4\xB8"};
    for (const char* text : bad) {
        wchar_t buf[16];
        std::wmemset(buf, L'x', 16);
        // Zero reports the failure, yet the characters before the bad byte stay in the buffer,
        // terminated, so the text alone does not show that something went wrong.
        EXPECT_EQ(Utf8ToWide(text, buf, 16), 0) << text;
        EXPECT_EQ(std::wstring(buf), L"ab");
        std::wstring s;
        EXPECT_EQ(Utf8ToWideString(text, s), 0);
        EXPECT_EQ(s, L"ab");
    }
    std::wstring s;
    EXPECT_EQ(Utf8ToWideString("\xE4\xB8\xAD!", s), 2);
    EXPECT_EQ(s, (std::wstring{0x4E2D, L'!'}));
}

TEST(StringConvert, WideHelpers) {
    wchar_t buf[8];
    std::wmemset(buf, L'z', 8);
    WStrNCpy(buf, L"abcde", 5);
    EXPECT_EQ(buf[4], L'e');
    EXPECT_EQ(buf[5], L'z');  // not terminated when the source fills n
    WStrNCpy(buf, L"ab", 5);
    EXPECT_EQ(std::wstring(buf), L"ab");
    EXPECT_EQ(WStrCpy(buf, nullptr), buf);
    EXPECT_EQ(std::wstring(WStrCpy(buf, L"XyZ1")), L"XyZ1");
    EXPECT_EQ(std::wstring(WStrLwr(buf)), L"xyz1");
    EXPECT_EQ(WStrLwr(nullptr), nullptr);
    EXPECT_EQ(WStrLen(buf), 4);
    EXPECT_EQ(WStrLen(nullptr), 0);
    EXPECT_EQ(WStrCmp(L"abc", L"abc"), 0);
    EXPECT_EQ(WStrCmp(L"ab", L"abc"), -1);
    EXPECT_EQ(WStrCmp(L"b", L"abc"), 1);
    // A null on either side gives the largest int, which stands apart from the -1, 0 and 1 of a
    // real comparison.
    EXPECT_EQ(WStrCmp(nullptr, L"a"), 2147483647);
    EXPECT_EQ(WStrCmp(L"a", nullptr), 2147483647);
}

TEST(StringConvert, WStrPrintfFormatsTypedArguments) {
    wchar_t buf[64];
    const wchar_t name[] = {L'n', 0x4E2D, 0};
    // The count is the length in UTF-8, not in wide characters: 1 + 3 + 1 + 2 = 7 for a text of 5
    // characters.
    EXPECT_EQ(WStrPrintf(buf, 64, L"%ls\\%d", name, 42), 7);
    EXPECT_EQ(std::wstring(buf), std::wstring(name) + L"\\42");

    // 64-bit arguments in between must not shift the others (LP64).
    long big = 1L << 40;
    const char* narrow = "x\xC3\xA9";
    // %I64d is the Windows spelling for a 64-bit integer, %c takes a code that becomes one wide
    // character, and %*d takes its width 3 from the argument before the 9.
    WStrPrintf(buf, 64, L"%ld|%s|%I64d|%p|%.2f|%c|%5s|%-3d|%*d", big, narrow, (long long)-3, (void*)nullptr, 1.5, 0xE9,
               "ab", 7, 3, 9);
    std::wstring expect = L"1099511627776|x";
    expect += wchar_t(0xE9);
    expect += L"|-3|";
    char p[32];
    // What %p prints for null is up to the C library, so the expected text is asked of snprintf.
    std::snprintf(p, sizeof p, "%p", (void*)nullptr);
    for (const char* q = p; *q; ++q)
        expect += wchar_t(*q);
    expect += L"|1.50|";
    expect += wchar_t(0xE9);
    expect += L"|   ab|7  |  9";
    EXPECT_EQ(std::wstring(buf), expect);
    // A conversion longer than the formatter's small buffer.
    wchar_t wide[512];
    EXPECT_EQ(WStrPrintf(wide, 512, L"%300.1f|", 2.5), 301);
    EXPECT_EQ(std::wstring(wide), std::wstring(297, L' ') + L"2.5|");

    // %n is refused; %% stays; a null wide text prints as (null).
    int n = -1;
    // The argument of %n is skipped, not left in place: were it not, %ls would take &n instead of
    // the null pointer.
    WStrPrintf(buf, 64, L"a%nb%%%ls", &n, (const wchar_t*)nullptr);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(std::wstring(buf), L"ab%(null)");
}

TEST(StringConvert, WStrPrintfTruncatesOnCharacterBoundariesAndKeepsLocale) {
    // A null locale only asks for the current one. The answer is copied because a later setlocale
    // may overwrite it.
    const char* before = std::setlocale(LC_ALL, nullptr);
    std::string saved = before ? before : "";
    wchar_t buf[4];
    const wchar_t text[] = {0x4E2D, 0x4E2D, 0x4E2D, 0x4E2D, 0x4E2D, 0};
    // Five characters of 3 bytes make 15, the length of the uncut text, though only 3 characters
    // fit beside the terminator.
    EXPECT_EQ(WStrPrintf(buf, 4, L"%ls", text), 15);
    EXPECT_EQ(std::wstring(buf), std::wstring(text, 3));
    // A narrow precision never ends inside a sequence.
    WStrPrintf(buf, 4, L"%.4s", "a\xE4\xB8\xAD\xE4\xB8\xAD");
    // The precision counts bytes: 4 takes the a and the first 3-byte character.
    EXPECT_EQ(std::wstring(buf), (std::wstring{L'a', 0x4E2D}));
    // Widths count the result's characters and a wide text's precision its characters, not the
    // bytes of their UTF-8 forms: the text after a cut stays whole.
    const wchar_t e[] = {0xE9, 0}, cjk[] = {0x4E2D, 0x4E2D, 0x4E2D, 0};
    const struct {
        const wchar_t* format;
        // Untyped, so that one table serves both %s and %ls; the row's format must match what the
        // pointer really points to.
        const void* text;
        std::wstring result;
    } widths[] = {
        {L"%-4ls|", e, std::wstring(e) + L"   |"},
        {L"%4ls|", e, L"   " + std::wstring(e) + L"|"},
        {L"%4s|", "x\xC3\xA9", L"  x" + std::wstring(e) + L"|"},
        {L"%.2ls|", cjk, std::wstring(cjk, 2) + L"|"},
        {L"%5.1ls|", cjk, L"    " + std::wstring(cjk, 1) + L"|"},
    };
    for (size_t i = 0; i < sizeof widths / sizeof widths[0]; ++i) {
        wchar_t out[16];
        WStrPrintf(out, 16, widths[i].format, widths[i].text);
        EXPECT_EQ(std::wstring(out), widths[i].result) << "row " << i;
    }
    const char* after = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(saved, after ? after : "");
}

TEST(StringConvert, SameIgnoringAsciiCaseFoldsOnlyAsciiLetters) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"TaharezLook.scheme", "taharezlook.SCHEME", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"[", "{", false},  // 0x5B and 0x7B are 32 apart and not letters
        {"@", "`", false},
        {"\xC3\x89", "\xC3\xA9", false},  // É and é: bytes of UTF-8, not ASCII letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameIgnoringAsciiCase(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(SameIgnoringAsciiCase(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}
