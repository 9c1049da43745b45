#pragma once
// The small part of the Win32 interface that the engine and its libraries call, under the Win32
// names and signatures: critical sections, threads, sleeping, the tick and performance counters,
// code-page conversion, a few string helpers, the modal message box, and stubs for the resource,
// module and GDI calls that mean nothing here.
#include "foundation/Win32Types.h"

#include <string>

// ---- Critical sections -------------------------------------------------------------------------
// A critical section is one spin-lock word. It busy-waits and is NOT recursive (unlike Win32):
// keep the sections short, with no blocking call inside, and never enter one twice on a thread.
void InitializeCriticalSection(LPCRITICAL_SECTION section, DWORD spinCount = 0);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// ---- Threads -------------------------------------------------------------------------------------
// Starts start(argument) on a new thread with default attributes (security, stack size, flags and
// id are ignored; *id is set to 0 when given). Returns null when the thread could not be started.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID argument,
                    DWORD flags, LPDWORD id);
// Waits without limit (the time-out is ignored) for the thread to end. Returns WAIT_OBJECT_0 (0)
// once it has ended, 0 for a null handle, WAIT_FAILED for INVALID_HANDLE_VALUE or when the join
// fails. Waiting again on a thread already waited for returns 0 at once.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Frees the handle. A thread that still runs is never cancelled: it is detached and runs to its
// end. Returns 1, 0 for a null handle or INVALID_HANDLE_VALUE.
BOOL CloseHandle(HANDLE handle);
// The calling thread's system thread id (unique among the live threads of the process).
DWORD GetCurrentThreadId();

void Sleep(DWORD milliseconds);

// ---- Time ----------------------------------------------------------------------------------------
// Both counters run from one process-wide time base (a monotonic clock), set by the first call of
// either of them; that first call reads 0.
UINT timeBeginPeriod(UINT period);  // does nothing, returns 1
UINT timeEndPeriod(UINT period);    // does nothing, returns 1
// Milliseconds since the time base, 32-bit (wraps after about 49.7 days); 0 if the clock fails.
DWORD timeGetTime();
// Microseconds since the time base. Returns 1, 0 for a null out.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
// 1000000. Returns 1, 0 for a null out.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Forgets the time base, so that the next counter reading sets it again and reads 0. For tests
// only: every clock built on the counters jumps when it is called.
void ResetTimeBaseForTesting();

// ---- Code-page conversion ------------------------------------------------------------------------
// UTF-8 <-> UTF-32 wide text, whatever the code page and flags say; the process locale is never
// touched. The source is read up to its terminating zero, or up to sourceLength units when that is
// not negative, whichever comes first.
// The output is always terminated within destinationSize units and never ends in a cut sequence.
// Returns 1 on success; 0 when the source is empty, is not valid (ill-formed UTF-8, surrogates or
// code points above U+10FFFF) or does not fit with its terminator, and then the destination (when
// it has room) holds the empty text. With a null destination or a size <= 0 nothing is written and
// the result says whether a non-empty, valid conversion exists.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                        int destinationSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                        int destinationSize, LPCSTR defaultChar = nullptr, BOOL* usedDefaultChar = nullptr);

// ---- Strings and memory --------------------------------------------------------------------------
// ASCII letters only, in place; every other byte stays as it is. Return the text, null for null.
char* _strlwr(char* text);
char* strlwr(char* text);
char* _strupr(char* text);
void ZeroMemory(void* address, SIZE_T size);
// Fills left, top, right, bottom. Returns 1, 0 for a null rectangle.
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);

// ---- Resource, module and GDI stubs --------------------------------------------------------------
// A resource lookup "finds" something (-1) but never delivers data, so every lookup ends empty.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);  // (HRSRC)-1
HGLOBAL LoadResource(HMODULE module, HRSRC resource);           // (HGLOBAL)-1
LPVOID LockResource(HGLOBAL data);                              // null
DWORD SizeofResource(HMODULE module, HRSRC resource);           // 0
HMODULE LoadLibraryW(LPCWSTR fileName);                         // null
BOOL FreeLibrary(HMODULE module);                               // 0
int GetSystemMetrics(int index);                                // 0
// GDI: no device contexts or fonts exist, so the GDI-based system font produces no glyphs.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily,
                  LPCSTR faceName);                      // null
HDC GetDC(HWND window);                                  // null
HDC CreateCompatibleDC(HDC dc);                          // null
int ReleaseDC(HWND window, HDC dc);                      // 0
BOOL DeleteDC(HDC dc);                                   // 0
BOOL DeleteObject(HGDIOBJ object);                       // 0
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);            // null
COLORREF SetBkColor(HDC dc, COLORREF color);             // 0
int SetMapMode(HDC dc, int mode);                        // 0
COLORREF SetTextColor(HDC dc, COLORREF color);           // 0
int GetDeviceCaps(HDC dc, int index);                    // 0
int MulDiv(int number, int numerator, int denominator);  // 0
BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);     // 0, fills nothing

// ---- Modal message box ---------------------------------------------------------------------------
// Shows a modal box titled `caption` with `text` (both UTF-8) and the single button "确定", and
// returns the index of the pressed button (0) once it has been pressed. Owner and type are ignored.
// While a box is showing the modal-alert flag is set and the frame loop draws nothing.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The dialog behind MessageBoxA: gets the caption, the text and the button title (never null) and
// returns the pressed button's index once the user has answered.
typedef int (*MessageBoxHandler)(const char* caption, const char* text, const char* buttonTitle);
// Installs the dialog (the platform layer sets its windowed one); null restores the default, which
// prints caption and text to standard output and answers 0 at once. Returns the previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
// The default, headless dialog: one line on standard output, "MessageBox [caption]: text (button)",
// with the texts' control characters escaped (MessageBoxLine).
int DefaultMessageBoxHandler(const char* caption, const char* text, const char* buttonTitle);
// MessageBoxA for texts that may hold NUL bytes (a script's strings): the headless line escapes
// them with the rest; a dialog that takes C strings gets each NUL as U+FFFD, so nothing after one
// is lost.
int MessageBoxText(const std::string& caption, const std::string& text);
// The headless dialog's line, without its line end. A text on a terminal must not drive it (a
// title or colour escape, a cursor move, a line of its own): the C0 controls and DEL are written as
// \n, \r, \t or \xNN, the C1 controls (U+0080-U+009F) and bytes that are no UTF-8 as \xNN per byte.
std::string MessageBoxLine(const std::string& caption, const std::string& text, const std::string& buttonTitle);
// True exactly while a message box is showing.
bool IsModalAlertShowing();
