#pragma once
// Conversions between the engine's wide strings (one 32-bit code point per wchar_t) and UTF-8,
// limited to the Basic Multilingual Plane, and the small wide-string helpers the engine uses in
// place of the C library's. None of these touch the process locale.
#include <string>

// Encodes `text` as UTF-8 into `buffer` (size bytes). Only whole character sequences are written:
// a character that does not fit in front of the terminator is left out with everything after it.
// The result is terminated whenever size > 0; returns its byte length (0 for a null text/buffer).
int WideToUtf8(const wchar_t* text, char* buffer, int size);

// Clears `out` and appends the UTF-8 encoding of every code point; returns the byte length.
int WideToUtf8String(const wchar_t* text, std::string& out);

// Decodes UTF-8 into `buffer` (size elements). Stores code points while they fit in front of the
// terminator and always terminates. Returns the number of code points stored, or 0 when the text
// holds an invalid or broken sequence (the buffer then holds what came before it). A code point
// of 0x10000 or above becomes '?'.
int Utf8ToWide(const char* text, wchar_t* buffer, int size);

// Clears `out` and decodes into it; returns the length, 0 on an invalid sequence (the string keeps
// what was decoded before it).
int Utf8ToWideString(const char* text, std::wstring& out);

// Copies including the terminator; nothing when either is null.
wchar_t* WStrCpy(wchar_t* dest, const wchar_t* src);
// Copies at most n code points; terminates only when the source ends before n.
wchar_t* WStrNCpy(wchar_t* dest, const wchar_t* src, int n);
int WStrLen(const wchar_t* text);
// ASCII 'A'..'Z' to lower case in place; null for null.
wchar_t* WStrLwr(wchar_t* text);
// Whether the two texts are equal but for the case of ASCII letters (names of files and types; the
// process locale plays no part).
bool SameIgnoringAsciiCase(const std::string& a, const std::string& b);
// -1, 0 or 1 comparing code points as signed 32-bit values; 2147483647 when either is null.
int WStrCmp(const wchar_t* a, const wchar_t* b);

// printf into a wide buffer of `size` elements (always terminated when size > 0). The format is
// wide; %s takes a UTF-8 text, %ls and %S a wide text, %c and %lc a code point, integer and
// floating conversions their usual argument types (h, hh, l, ll, I64, q, j, z, t, L prefixes).
// %n is not supported: its argument is consumed and nothing is written through it.
// Widths count characters of the result; a precision counts characters of a wide text and bytes
// of a UTF-8 one, never ending inside a character (see StringArgument for why not bytes alone).
// Returns the byte length of the whole formatted text in UTF-8 (as vsnprintf does), -1 for a
// null format.
int WStrPrintf(wchar_t* dest, int size, const wchar_t* format, ...);
