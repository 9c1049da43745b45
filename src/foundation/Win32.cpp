/*
 * Implements a set of Win32 calls on POSIX threads, the monotonic clock and the standard library.
 * Critical sections are spin locks on one word, thread handles point to a small heap cell, and the
 * time functions measure from a shared base that the first successful reading sets. Text
 * conversion treats narrow strings as UTF-8, and the resource, module and GDI calls only return
 * fixed values. Message boxes all pass through MessageBoxText, which calls the installed handler
 * or prints a line when there is none.
 */
#include "foundation/Win32.h"

#include "foundation/text/Utf8.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

// ---- Critical sections -------------------------------------------------------------------------

namespace {

// Expands to nothing on other processors, where the first spins of a waiter are plain reads.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

// Zero means free and 1 means held. The spin count is ignored, because EnterCriticalSection has
// its own limit.
void InitializeCriticalSection(LPCRITICAL_SECTION section, DWORD /*spinCount*/) {
    if (section)
        __atomic_store_n(&section->lock, 0, __ATOMIC_RELEASE);
}

// The section owns no system resource, so there is nothing to free; the word just goes back to
// free.
void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (section)
        __atomic_store_n(&section->lock, 0, __ATOMIC_RELEASE);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    if (!section)
        return;
    // Not reset between attempts: once a waiter has used up its 63 short pauses, it yields on each
    // further pass until it gets the lock.
    unsigned spins = 0;
    for (;;) {
        // The exchange returns the old value, and 0 means this thread made the change from free to
        // held. A thread that already holds the lock reads its own 1 and waits forever. Acquire
        // order pairs with the release store in LeaveCriticalSection, so the new holder sees what
        // the last one wrote.
        if (__atomic_exchange_n(&section->lock, 1, __ATOMIC_ACQUIRE) == 0)
            return;
        // Wait on plain reads so the cache line is not hammered; after a while give the CPU
        // away, since the holder may be descheduled on a busy machine.
        while (__atomic_load_n(&section->lock, __ATOMIC_RELAXED) != 0) {
            if (++spins < 64)
                CpuRelax();
            else
                std::this_thread::yield();
        }
    }
}

// No owner is recorded, so the call opens the lock whichever thread makes it. Only the holder may
// call it.
void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (section)
        __atomic_store_n(&section->lock, 0, __ATOMIC_RELEASE);
}

// ---- Threads -------------------------------------------------------------------------------------

namespace {

// A waiter moves the state from running to joining and then to joined, or back to running when the
// join fails. CloseHandle goes straight from running to joined. Whoever makes the step away from
// running is the one that may join or detach.
enum ThreadState : int { kThreadRunning = 0, kThreadJoining = 1, kThreadJoined = 2 };

// The handle: the POSIX thread and whether it was joined already.
struct ThreadCell {
    pthread_t thread;
    std::atomic<int> state{kThreadRunning};
};

// What the new thread needs; it owns and frees this.
struct ThreadStart {
    LPTHREAD_START_ROUTINE start;
    LPVOID argument;
};

void* ThreadEntry(void* p) {
    // Copied to the stack and freed before the routine starts, so nothing leaks even if the
    // routine never returns. The routine's result is dropped.
    ThreadStart s = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    s.start(s.argument);
    return nullptr;
}

}  // namespace

// Security attributes, stack size and creation flags are ignored, so the thread starts at once.
// The id is reported as 0. The returned handle is a ThreadCell, which the caller gives back
// through CloseHandle.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID argument, DWORD, LPDWORD id) {
    if (id)
        *id = 0;
    if (!start)
        return nullptr;
    ThreadCell* cell = new (std::nothrow) ThreadCell;
    ThreadStart* s = new (std::nothrow) ThreadStart{start, argument};
    // Either allocation may have failed alone; deleting a null pointer does nothing, so both can
    // be deleted here.
    if (!cell || !s) {
        delete cell;
        delete s;
        return nullptr;
    }
    // On failure ThreadEntry never ran, so the start data still belongs to this function.
    if (pthread_create(&cell->thread, nullptr, ThreadEntry, s) != 0) {
        delete s;
        delete cell;
        return nullptr;
    }
    return cell;
}

// The timeout is ignored: the caller that gets to join blocks until the thread has ended.
DWORD WaitForSingleObject(HANDLE handle, DWORD) {
    if (!handle)
        return 0;
    if (handle == INVALID_HANDLE_VALUE)
        return WAIT_FAILED;
    ThreadCell* cell = static_cast<ThreadCell*>(handle);
    int expected = kThreadRunning;
    // Only one caller can win this exchange. That matters because joining a POSIX thread twice is
    // undefined.
    if (!cell->state.compare_exchange_strong(expected, kThreadJoining))
        return 0;  // joined (or being joined) already
    if (pthread_join(cell->thread, nullptr) != 0) {
        cell->state.store(kThreadRunning);
        return WAIT_FAILED;
    }
    cell->state.store(kThreadJoined);
    return WAIT_OBJECT_0;
}

// Frees the cell whether or not the thread has ended, so the handle must not be used again, and no
// other thread may still be waiting on it.
BOOL CloseHandle(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return 0;
    ThreadCell* cell = static_cast<ThreadCell*>(handle);
    int expected = kThreadRunning;
    // Detaches only a thread nobody has joined, since detaching a joined one is undefined. The
    // running thread does not touch the cell, so deleting it below does not disturb it.
    if (cell->state.compare_exchange_strong(expected, kThreadJoined))
        pthread_detach(cell->thread);  // never cancelled: it runs to its end and frees itself
    delete cell;
    return 1;
}

// This is the kernel's thread number, unrelated to the pthread_t kept in a ThreadCell.
DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- Time ----------------------------------------------------------------------------------------

namespace {

// Marks the base as unset. Monotonic readings are not negative, so no real base can equal it.
constexpr int64_t kNoTimeBase = -1;
std::atomic<int64_t> g_timeBaseUs{kNoTimeBase};

// Nanoseconds are cut to whole microseconds: 5 s and 1234567 ns give 5001234. Seconds are widened
// first so that the product is computed in 64 bits.
bool MonotonicMicroseconds(int64_t* out) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *out = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    return true;
}

// Reads the clock into *now and the time base into *base. Returns false when this call set the
// time base (the reading is then 0 by definition) or the clock failed (*now stays -1).
bool ReadSinceBase(int64_t* now, int64_t* base) {
    *now = -1;
    if (!MonotonicMicroseconds(now)) {
        *now = -1;
        return false;
    }
    int64_t b = g_timeBaseUs.load(std::memory_order_acquire);
    if (b == kNoTimeBase) {
        // When two threads race to set the base, one wins. The failed exchange loads the winner's
        // value into b, and the loser measures from that.
        if (g_timeBaseUs.compare_exchange_strong(b, *now, std::memory_order_acq_rel))
            return false;  // the first caller sets the base and reads 0
    }
    *base = b;
    return true;
}

}  // namespace

UINT timeBeginPeriod(UINT) {
    return 1;
}

UINT timeEndPeriod(UINT) {
    return 1;
}

DWORD timeGetTime() {
    int64_t now, base;
    // Zero is returned both for the reading that sets the base and for a failed clock. Each side
    // is cut to milliseconds before subtracting, so a base of 1999 us and a reading of 2000 us
    // differ by 1 ms. The result wraps after 2^32 ms, about 49.7 days.
    if (!ReadSinceBase(&now, &base))
        return 0;
    // Whole milliseconds of each reading, subtracted in 32 bits so the value wraps like a tick count.
    return static_cast<DWORD>(static_cast<uint64_t>(now / 1000)) -
           static_cast<DWORD>(static_cast<uint64_t>(base / 1000));
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count)
        return 0;
    // Stays 0 when this call sets the base or the clock fails; the return value is 1 in both
    // cases. The count is in microseconds from the base that timeGetTime also uses.
    count->QuadPart = 0;
    int64_t now, base;
    if (ReadSinceBase(&now, &base))
        count->QuadPart = now - base;
    return 1;
}

void ResetTimeBaseForTesting() {
    // The next reading sets a new base and starts from 0 again, so values taken before and after a
    // reset cannot be compared.
    g_timeBaseUs.store(kNoTimeBase, std::memory_order_release);
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency)
        return 0;
    // Must match the microsecond unit of QueryPerformanceCounter: a difference of 2500 counts
    // divided by this is 0.0025 s.
    frequency->QuadPart = 1000000;
    return 1;
}

// ---- Code-page conversion ------------------------------------------------------------------------

namespace {

bool ValidCodePoint(wchar_t w) {
    // A negative wchar_t becomes a huge number in this cast and fails the range test. Surrogate
    // values are refused because UTF-8 has no valid form for them.
    const auto cp = static_cast<char32_t>(w);
    return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace

// Code page and flags are ignored and the source is decoded as UTF-8. The result is 1 for success
// and not a character count; empty, ill-formed or oversized text gives 0. Without a destination
// the text is only checked, so the call cannot be used to ask for the needed size.
int MultiByteToWideChar(UINT, DWORD, LPCSTR source, int sourceLength, LPWSTR destination, int destinationSize) {
    const bool write = destination && destinationSize > 0;
    if (write)
        destination[0] = 0;
    if (!source)
        return 0;
    // The source must end with a zero even when a length is given; the length can only shorten it.
    size_t srcLen = std::strlen(source);
    if (sourceLength >= 0 && static_cast<size_t>(sourceLength) < srcLen)
        srcLen = static_cast<size_t>(sourceLength);
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    size_t pos = 0, outCount = 0;
    while (pos < srcLen) {
        char32_t cp;
        size_t n = ::utf8::DecodeSequence(s + pos, srcLen - pos, &cp);
        // One place is reserved for the terminator: a destination of 4 takes three characters, and
        // a fourth fails the whole conversion.
        if (n == 0 || (write && outCount + 1 >= static_cast<size_t>(destinationSize))) {
            if (write)
                destination[0] = 0;  // ill-formed or too long: nothing half-converted is left
            return 0;
        }
        // Each code point fills one wchar_t; no surrogate pairs are produced.
        if (write)
            destination[outCount] = static_cast<wchar_t>(cp);
        ++outCount;
        pos += n;
    }
    if (write)
        destination[outCount] = 0;
    return outCount > 0 ? 1 : 0;
}

int WideCharToMultiByte(UINT, DWORD, LPCWSTR source, int sourceLength, LPSTR destination, int destinationSize, LPCSTR,
                        BOOL* usedDefaultChar) {
    // Stays 0, because an invalid character fails the conversion and is not replaced by a default
    // one.
    if (usedDefaultChar)
        *usedDefaultChar = 0;
    const bool write = destination && destinationSize > 0;
    if (write)
        destination[0] = 0;
    if (!source)
        return 0;
    size_t srcLen = 0;
    while (source[srcLen] != 0 && (sourceLength < 0 || srcLen < static_cast<size_t>(sourceLength)))
        ++srcLen;
    size_t outCount = 0;
    for (size_t i = 0; i < srcLen; ++i) {
        if (!ValidCodePoint(source[i])) {
            if (write)
                destination[0] = 0;
            return 0;
        }
        unsigned char buf[4];
        // Yields one to four bytes per character. A three-byte character as the only text needs a
        // destination of at least 4, the terminator included.
        size_t n = ::utf8::EncodeSequence(static_cast<char32_t>(source[i]), buf);
        if (write) {
            // The whole sequence and the terminator must fit; a sequence is never cut.
            if (outCount + n + 1 > static_cast<size_t>(destinationSize)) {
                destination[0] = 0;
                return 0;
            }
            std::memcpy(destination + outCount, buf, n);
        }
        outCount += n;
    }
    if (write)
        destination[outCount] = 0;
    return outCount > 0 ? 1 : 0;
}

// ---- Strings and memory --------------------------------------------------------------------------

char* _strlwr(char* text) {
    if (!text)
        return nullptr;
    // Changes ASCII letters only. The bytes of longer UTF-8 sequences are all 0x80 or above, so
    // such characters survive unchanged.
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}

char* strlwr(char* text) {
    return _strlwr(text);
}

char* _strupr(char* text) {
    if (!text)
        return nullptr;
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return text;
}

void ZeroMemory(void* address, SIZE_T size) {
    if (address && size)
        std::memset(address, 0, size);
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect)
        return 0;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return 1;
}

// ---- Resource, module and GDI stubs --------------------------------------------------------------

HRSRC FindResourceA(HMODULE, LPCSTR, LPCSTR) {
    // This handle and the one from LoadResource are not null, so a caller testing for null gets
    // past both. It finds no data at LockResource, which returns null, and SizeofResource, which
    // returns 0.
    return reinterpret_cast<HRSRC>(static_cast<intptr_t>(-1));
}
HGLOBAL LoadResource(HMODULE, HRSRC) {
    return reinterpret_cast<HGLOBAL>(static_cast<intptr_t>(-1));
}
LPVOID LockResource(HGLOBAL) {
    return nullptr;
}
DWORD SizeofResource(HMODULE, HRSRC) {
    return 0;
}
HMODULE LoadLibraryW(LPCWSTR) {
    return nullptr;
}
BOOL FreeLibrary(HMODULE) {
    return 0;
}
int GetSystemMetrics(int) {
    return 0;
}
HFONT CreateFontA(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPCSTR) {
    // There is no GDI behind these calls: creators return null and the others 0, so callers must
    // cope without a font or device context.
    return nullptr;
}
HDC GetDC(HWND) {
    return nullptr;
}
HDC CreateCompatibleDC(HDC) {
    return nullptr;
}
int ReleaseDC(HWND, HDC) {
    return 0;
}
BOOL DeleteDC(HDC) {
    return 0;
}
BOOL DeleteObject(HGDIOBJ) {
    return 0;
}
HGDIOBJ SelectObject(HDC, HGDIOBJ) {
    return nullptr;
}
COLORREF SetBkColor(HDC, COLORREF) {
    return 0;
}
int SetMapMode(HDC, int) {
    return 0;
}
COLORREF SetTextColor(HDC, COLORREF) {
    return 0;
}
int GetDeviceCaps(HDC, int) {
    return 0;
}
int MulDiv(int, int, int) {
    return 0;
}
BOOL GetTextMetricsA(HDC, LPTEXTMETRICA) {
    return 0;
}

// ---- Modal message box ---------------------------------------------------------------------------

namespace {

// Null means no handler, in which case MessageBoxText prints the box itself.
std::atomic<MessageBoxHandler> g_messageBoxHandler{nullptr};
// Boxes showing right now; the modal-alert flag is "more than none".
std::atomic<int> g_modalAlerts{0};

// `text` as the terminal may show it: every control character escaped (MessageBoxLine).
std::string TerminalSafe(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // Writes a byte as two hexadecimal digits: 0x1B becomes \x1b, from 1 in the high half and 11
    // in the low half.
    auto escape = [&](unsigned char byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char byte = bytes[i];
        if (byte < 0x80) {
            if (byte == '\n')
                out += "\\n";
            else if (byte == '\r')
                out += "\\r";
            else if (byte == '\t')
                out += "\\t";
            else if (byte < 0x20 || byte == 0x7F)
                escape(byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        char32_t code = 0;
        const size_t length = utf8::DecodeSequence(bytes + i, text.size() - i, &code);
        // Only the one bad byte is escaped and decoding resumes at the next, so valid text after
        // it is still shown.
        if (length == 0) {
            escape(byte);
            ++i;
            continue;
        }
        for (size_t k = 0; k < length; ++k) {
            // Code points from 0x80 to 0x9F are control characters too, so each byte of their
            // sequence is escaped: U+009B appears as \xc2\x9b.
            if (code <= 0x9F)
                escape(bytes[i + k]);
            else
                out += static_cast<char>(bytes[i + k]);
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string MessageBoxLine(const std::string& caption, const std::string& text, const std::string& buttonTitle) {
    // All three parts are escaped, so line breaks inside them cannot split the message over
    // several lines.
    return "MessageBox [" + TerminalSafe(caption) + "]: " + TerminalSafe(text) + " (" + TerminalSafe(buttonTitle) + ")";
}

namespace {

// A message box without a window: its line on the standard output, answered with its one button.
int PrintMessageBox(const std::string& caption, const std::string& text, const std::string& buttonTitle) {
    const std::string line = MessageBoxLine(caption, text, buttonTitle) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed at once so that the line is not left in the buffer if output is redirected or the
    // process ends abruptly.
    std::fflush(stdout);
    return 0;
}

}  // namespace

int DefaultMessageBoxHandler(const char* caption, const char* text, const char* buttonTitle) {
    // Null strings count as empty. The arguments are C strings, so anything after an embedded NUL
    // is not printed here, unlike on the path without a handler.
    return PrintMessageBox(caption ? caption : "", text ? text : "", buttonTitle ? buttonTitle : "");
}

namespace {

const char kButtonTitle[] = "确定";

// The text for a dialog that reads C strings: a NUL shown as U+FFFD rather than ending it.
std::string WithoutNul(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Three bytes replace the one, so the result can outgrow the reserved size; the string
        // then grows by itself.
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

}  // namespace

int MessageBoxText(const std::string& caption, const std::string& text) {
    // Loaded once, so a handler swapped by another thread meanwhile cannot change between the test
    // and the call.
    MessageBoxHandler handler = g_messageBoxHandler.load();
    // A counter and not a flag, because boxes may overlap: the first one to close must not hide
    // that another is still open.
    g_modalAlerts.fetch_add(1, std::memory_order_acq_rel);
    // The converted strings are temporaries that live until the handler returns, so a handler that
    // needs them later must copy them.
    const int pressed = handler ? handler(WithoutNul(caption).c_str(), WithoutNul(text).c_str(), kButtonTitle)
                                : PrintMessageBox(caption, text, kButtonTitle);
    g_modalAlerts.fetch_sub(1, std::memory_order_acq_rel);
    return pressed;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    // Returns the previous handler so that the caller can put it back; passing null restores the
    // printed line.
    return g_messageBoxHandler.exchange(handler);
}

bool IsModalAlertShowing() {
    return g_modalAlerts.load(std::memory_order_acquire) > 0;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    // Win32 passes the text before the caption, so the two are swapped here. Window and style are
    // ignored: whatever buttons the style asks for, the box has just one.
    return MessageBoxText(caption ? caption : "", text ? text : "");
}
