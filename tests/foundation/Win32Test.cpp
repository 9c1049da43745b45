/*
 * Checks a layer that offers Win32 calls on a POSIX platform: critical sections, threads, clocks,
 * text conversion, resource and drawing calls without effect, and message boxes. The expected
 * results are the layer's own and differ from Windows in places; the text conversions, for
 * instance, answer 1 or 0 and not a length. Message boxes go through one process-wide handler, so
 * a test that installs one sets it back to null. Tests that limit memory or reset the clocks do so
 * in a child process.
 */
#include "foundation/Win32.h"

#include "AddressSpaceLimit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Handshake between a test and its thread: the test sets release, the thread stores value and then
// done, so whoever sees done also sees 42. The thread holds a bare pointer, so the probe must
// outlive its use of it.
struct ThreadProbe {
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    std::atomic<int> value{0};
};

DWORD WINAPI ProbeBody(LPVOID p) {
    auto* probe = static_cast<ThreadProbe*>(p);
    while (!probe->release.load())
        std::this_thread::yield();
    probe->value.store(42);
    probe->done.store(true);
    return 0;
}

}  // namespace

TEST(Win32CriticalSection, SerialisesIncrementsFromManyThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs, 4000);
    long counter = 0;  // plain on purpose: only the section protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& t : threads)
        t.join();
    DeleteCriticalSection(&cs);
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(cs.lock, 0);
}

TEST(Win32Thread, RunsJoinsAndTolerantOfRepeatsAndNulls) {
    ThreadProbe probe;
    // Released in advance, so the body runs straight through and the wait below can end.
    probe.release = true;
    DWORD id = 123;
    HANDLE h = CreateThread(nullptr, 0, ProbeBody, &probe, 0, &id);
    ASSERT_NE(h, nullptr);
    // Waiting does not use up the handle; it stays valid until CloseHandle.
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.value.load(), 42);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), 0u);  // waiting again does not join again
    EXPECT_EQ(CloseHandle(h), 1);

    // A missing thread function is reported by a null handle, without starting anything.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    // Waiting on null returns at once with 0, which equals WAIT_OBJECT_0, so the result does not
    // tell a null handle from a finished thread.
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), 0u);
    EXPECT_EQ(CloseHandle(nullptr), 0);
    EXPECT_EQ(CloseHandle(INVALID_HANDLE_VALUE), 0);
}

TEST(Win32Thread, CloseHandleNeverCancelsARunningThread) {
    ThreadProbe probe;
    HANDLE h = CreateThread(nullptr, 0, ProbeBody, &probe, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CloseHandle(h), 1);
    probe.release = true;  // the detached thread still runs to its end
    // No handle is left to wait on, so done takes the place of a join. It is the last member the
    // thread touches, and the probe lives on this stack, so the test may not leave earlier.
    while (!probe.done.load())
        std::this_thread::yield();
    EXPECT_EQ(probe.value.load(), 42);
}

TEST(Win32Thread, FailedStartReturnsNull) {
    if (!kAddressSpaceLimitWorks)
        GTEST_SKIP() << "the sanitizer runtime cannot work under an address-space limit";
    // Each started thread blocks and keeps its stack, so under the limit one of the 1000 starts is
    // expected to fail. Exit code 0 means that this failure came back as a null handle.
    EXPECT_EXIT(
        {
            LimitAddressSpace();
            // Stacks of earlier threads may be cached and reused: keep threads alive until no
            // new one can start.
            static ThreadProbe probe;  // never released: the threads block until the exit
            bool failedWithNull = false;
            for (int i = 0; i < 1000 && !failedWithNull; ++i)
                failedWithNull = CreateThread(nullptr, 0, ProbeBody, &probe, 0, nullptr) == nullptr;
            _exit(failedWithNull ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Win32Thread, CurrentThreadIdDiffersBetweenThreads) {
    DWORD main = GetCurrentThreadId(), other = 0;
    // The thread is joined within the same statement, so other is complete before it is compared.
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(main, 0u);
    EXPECT_NE(main, other);
    EXPECT_EQ(main, GetCurrentThreadId());
}

TEST(Win32Time, FirstReadingOfTheProcessIsZero) {
    // In a child process, so that the parent's clocks keep their base.
    EXPECT_EXIT(
        {
            ResetTimeBaseForTesting();
            LARGE_INTEGER c;
            c.QuadPart = 77;
            bool ok = QueryPerformanceCounter(&c) == 1 && c.QuadPart == 0;
            ok = ok && timeGetTime() < 1000;
            ResetTimeBaseForTesting();
            ok = ok && timeGetTime() == 0;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Win32Time, CountersAdvanceTogether) {
    LARGE_INTEGER f, a, b;
    ASSERT_EQ(QueryPerformanceFrequency(&f), 1);
    // One count is a microsecond, so the sleep of 20 milliseconds below has to show as at least
    // 20000 counts.
    EXPECT_EQ(f.QuadPart, 1000000);
    ASSERT_EQ(QueryPerformanceCounter(&a), 1);
    DWORD t0 = timeGetTime();
    Sleep(20);
    ASSERT_EQ(QueryPerformanceCounter(&b), 1);
    DWORD t1 = timeGetTime();
    EXPECT_GE(b.QuadPart - a.QuadPart, 20000);
    EXPECT_GE(t1 - t0, 19u);  // whole milliseconds of each reading
    EXPECT_EQ(QueryPerformanceCounter(nullptr), 0);
    EXPECT_EQ(QueryPerformanceFrequency(nullptr), 0);
    EXPECT_EQ(timeBeginPeriod(1), 1u);
    EXPECT_EQ(timeEndPeriod(1), 1u);
}

// One conversion. A sourceLength of -1 means that the source ends at its terminator;
// destinationSize counts wide characters including the terminator, so "abcd" fits 5 but not 4.
// expected is what the buffer holds afterwards.
struct MbCase {
    const char* name;
    const char* source;
    int sourceLength;
    int destinationSize;
    int result;
    std::wstring expected;
};

TEST(Win32Text, MultiByteToWideCharCases) {
    // A failed conversion leaves an empty string, not the part converted so far: "a\x80z" does not
    // keep its "a". An empty source also answers 0, so the result alone does not tell it from bad
    // input.
    const MbCase cases[] = {
        {"ascii", "abc.png", -1, 16, 1, L"abc.png"},
        {"two three four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", -1, 16, 1, L"\u00E9\u4E2D\U0001F600"},
        {"exact fit", "abcd", -1, 5, 1, L"abcd"},
        {"one short", "abcd", -1, 4, 0, L""},
        {"source length bounds", "abcdef", 3, 16, 1, L"abc"},
        {"empty", "", -1, 16, 0, L""},
        {"lone continuation", "a\x80z", -1, 16, 0, L""},
        {"overlong", "\xC0\x80", -1, 16, 0, L""},
        {"surrogate", "\xED\xA0\x80", -1, 16, 0, L""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", -1, 16, 0, L""},
        {"cut sequence", "ab\xE4\xB8", -1, 16, 0, L""},
        {"cut by source length", "\xE4\xB8\xAD", 2, 16, 0, L""},
    };
    // The conversion must not depend on the global locale or change it. The name is copied into a
    // string because a later setlocale call may overwrite the buffer it returns.
    const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
    for (const MbCase& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t out[20];
        // Marks every cell, so that a write at out[destinationSize] is noticed. The largest size
        // is 16 and the buffer has 20 cells, so that index is in range.
        std::fill(std::begin(out), std::end(out), L'#');
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.source, c.sourceLength, out, c.destinationSize), c.result);
        EXPECT_EQ(std::wstring(out), c.expected);  // always terminated
        EXPECT_EQ(out[c.destinationSize], L'#');   // nothing written past the size
    }
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), localeBefore);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ok", -1, nullptr, 0), 1);  // would convert
}

// The source is a wstring so that a row can be built from a code point that no literal may
// contain, such as 0xD800.
struct WcCase {
    const char* name;
    std::wstring source;
    int destinationSize;
    int result;
    std::string expected;
};

TEST(Win32Text, WideCharToMultiByteNeverCutsASequence) {
    // Sizes are bytes including the terminator. U+4E2D takes three bytes and fits 4, but with an
    // "a" before it 5 are needed; at 4 the whole text is refused, not cut after the "a". The value
    // 0x110000 needs a wchar_t of 32 bits.
    const WcCase cases[] = {
        {"ascii", L"data/ui.xml", 32, 1, "data/ui.xml"},
        {"multi-byte", L"\u4E2D\u6587", 32, 1, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"exact fit", L"\u4E2D", 4, 1, "\xE4\xB8\xAD"},
        {"sequence would be cut", L"a\u4E2D", 4, 0, ""},
        {"four bytes", L"\U0001F600", 5, 1, "\xF0\x9F\x98\x80"},
        {"surrogate is invalid", std::wstring(1, static_cast<wchar_t>(0xD800)), 32, 0, ""},
        {"above U+10FFFF is invalid", std::wstring(1, static_cast<wchar_t>(0x110000)), 32, 0, ""},
        {"empty", L"", 32, 0, ""},
    };
    for (const WcCase& c : cases) {
        SCOPED_TRACE(c.name);
        char out[40];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, c.source.c_str(), -1, out, c.destinationSize), c.result);
        EXPECT_EQ(std::string(out), c.expected);
        EXPECT_EQ(out[c.destinationSize], '#');
    }
}

TEST(Win32Strings, CaseFoldingTouchesOnlyAsciiLetters) {
    // The accented letters are two bytes each, all above 0x7F. They must pass through unchanged in
    // both directions, even where another letter follows directly, or the text would no longer be
    // the same UTF-8. The conversion works in place and returns its argument.
    char text[] = "AbC-\xC3\x89t\xC3\xA9-Z9";  // "AbC-Été-Z9"
    EXPECT_EQ(_strlwr(text), text);
    EXPECT_STREQ(text, "abc-\xC3\x89t\xC3\xA9-z9");
    EXPECT_EQ(_strupr(text), text);
    EXPECT_STREQ(text, "ABC-\xC3\x89T\xC3\xA9-Z9");
    EXPECT_STREQ(strlwr(text), "abc-\xC3\x89t\xC3\xA9-z9");
    EXPECT_EQ(_strlwr(nullptr), nullptr);
    EXPECT_EQ(_strupr(nullptr), nullptr);

    RECT r;
    EXPECT_EQ(SetRect(&r, 1, 2, 3, 4), 1);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(SetRect(nullptr, 1, 2, 3, 4), 0);
    ZeroMemory(&r, sizeof r);
    // The OR is 0 only if all four fields are.
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    // Null with a nonzero size has to be ignored, not written through.
    ZeroMemory(nullptr, 4);
}

TEST(Win32Stubs, ResourcesAreFoundButNeverDelivered) {
    // Finding and loading answer with the handle -1, which passes a caller's null check. That
    // there is no data shows only at LockResource, which gives null, and at SizeofResource, which
    // gives 0.
    HRSRC res = FindResourceA(nullptr, "shader_res", "shp");
    EXPECT_EQ(res, reinterpret_cast<HRSRC>(static_cast<intptr_t>(-1)));
    HGLOBAL data = LoadResource(nullptr, res);
    EXPECT_EQ(data, reinterpret_cast<HGLOBAL>(static_cast<intptr_t>(-1)));
    EXPECT_EQ(LockResource(data), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, res), 0u);
    EXPECT_EQ(LoadLibraryW(L"x.dll"), nullptr);
    EXPECT_EQ(FreeLibrary(nullptr), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "x"), nullptr);
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_EQ(CreateCompatibleDC(nullptr), nullptr);
    // The arithmetic result would be 12 * 96 / 72 = 16; the layer answers 0, so a size must not be
    // computed through this call.
    EXPECT_EQ(MulDiv(12, 96, 72), 0);
    TEXTMETRICA tm;
    // Fills the struct with a pattern, so that an untouched int field reads 0x5A5A5A5A and a
    // single written field would stand out.
    std::memset(&tm, 0x5A, sizeof tm);
    EXPECT_EQ(GetTextMetricsA(nullptr, &tm), 0);
    EXPECT_EQ(tm.tmHeight, 0x5A5A5A5A);  // fills nothing
}

namespace {

// Recorded inside the handler, because the flag is cleared again by the time the call returns to
// the test.
std::atomic<bool> g_flagSeenInHandler{false};
std::string g_handlerArgs;

// Answers 3, which differs from the 0 of the headless path, so a test can tell that the handler's
// answer was passed on. The parts are joined with bars, so an empty one remains visible.
int AnsweringHandler(const char* caption, const char* text, const char* button) {
    g_flagSeenInHandler = IsModalAlertShowing();
    g_handlerArgs = std::string(caption) + "|" + text + "|" + button;
    return 3;
}

}  // namespace

TEST(Win32MessageBox, HeadlessDefaultPrintsAndAnswersZero) {
    // Null selects the path that prints a line instead of showing a dialog.
    SetMessageBoxHandler(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(MessageBoxA(nullptr, "Connection lost", "Notice", MB_OK), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Notice"), std::string::npos);
    EXPECT_NE(out.find("Connection lost"), std::string::npos);
    EXPECT_FALSE(IsModalAlertShowing());
}

// A text on the terminal does not drive it: its control characters are escaped, the whole text
// shown (a NUL does not end it), and the rest stays as it was (Chinese, quotes, backslashes).
TEST(Win32MessageBox, TheHeadlessLineEscapesControlCharacters) {
    // text is a std::string because a C string would end at the NUL; "before\0after" is therefore
    // given its length, 6 + 1 + 5 = 12. The 2 after \x9b is written as \x32, since a plain digit
    // would be taken into the hex escape before it.
    const struct Case {
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain 你好 \"quoted\" C:\\dir", "plain 你好 \"quoted\" C:\\dir"},
        {"two\nlines\r\tend", "two\\nlines\\r\\tend"},
        {"\x1b]0;owned\x07title", "\\x1b]0;owned\\x07title"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("before\0after", 12), "before\\x00after"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b\x32J", "c1 \\xc2\\x9b2J"},      // U+009B, the one-character CSI
        {"bad \x9b\xff\xc3", "bad \\x9b\\xff\\xc3"},  // no UTF-8: byte by byte
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},             // U+00A0 is no control
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The caption carries an escape sequence in every row, as it has to be escaped just like
        // the text.
        EXPECT_EQ(MessageBoxLine("Cap\x1b[2Jtion", c.text, "确定"),
                  std::string("MessageBox [Cap\\x1b[2Jtion]: ") + c.shown + " (确定)");
    }
    SetMessageBoxHandler(nullptr);
    testing::internal::CaptureStdout();
    // Lengths are given so that the NULs inside both strings reach the call and the characters
    // after them are printed.
    EXPECT_EQ(MessageBoxText(std::string("T\0x", 3), std::string("a\0b\x1b", 4)), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MessageBox [T\\x00x]: a\\x00b\\x1b (确定)\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(MessageBoxA(nullptr, "bell\x07", "Notice", MB_OK), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MessageBox [Notice]: bell\\x07 (确定)\n");
}

// A dialog that takes C strings gets a NUL as U+FFFD: what follows it is shown too.
TEST(Win32MessageBox, ADialogGetsTheTextAfterANul) {
    // The setter returns the previous handler. Null here shows that earlier tests left none
    // behind, and the last line of this test gets its own handler back.
    EXPECT_EQ(SetMessageBoxHandler(AnsweringHandler), nullptr);
    EXPECT_EQ(MessageBoxText(std::string("T\0x", 3), std::string("a\0b", 3)), 3);
    // EF BF BD is U+FFFD in UTF-8. The b is written as \x62 because as a plain letter it would be
    // read as another hex digit.
    EXPECT_EQ(g_handlerArgs, "T\xEF\xBF\xBDx|a\xEF\xBF\xBD\x62|\xE7\xA1\xAE\xE5\xAE\x9A");
    EXPECT_EQ(SetMessageBoxHandler(nullptr), AnsweringHandler);
}

TEST(Win32MessageBox, FlagIsSetExactlyWhileAHandlerShowsTheBox) {
    EXPECT_EQ(SetMessageBoxHandler(AnsweringHandler), nullptr);
    EXPECT_FALSE(IsModalAlertShowing());
    // A null text must reach the handler as an empty string, since the handler appends it to a
    // std::string, which is undefined for null. The recorded "Title||" shows the empty middle
    // part.
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, "Title", MB_OK), 3);
    EXPECT_TRUE(g_flagSeenInHandler.load());
    EXPECT_FALSE(IsModalAlertShowing());
    EXPECT_EQ(g_handlerArgs, "Title||\xE7\xA1\xAE\xE5\xAE\x9A");  // "确定"
    EXPECT_EQ(SetMessageBoxHandler(nullptr), AnsweringHandler);
}
