#pragma once
// Text at the GUI's boundary. CEGUI 0.8.7's String holds UTF-32 and takes narrow text byte by
// byte; the client's texts are UTF-8, so every narrow text becomes a GUI string through GuiStr.
// GUI text is of the Basic Multilingual Plane, as the game's 16-bit text always was: characters
// above U+FFFF are dropped where text becomes a GUI string (GuiStr, a window's text however it was
// set, typing into a stock edit box, the native text field's text however it came in), and the
// first time that happens standard output says so.
// The "ANSI" helpers count text in the bytes of a double-byte code page: a code unit above 0xFF
// takes 2, any other 1.
#include <CEGUI/String.h>

#include <string>
#include <vector>

namespace CEGUI {

// UTF-8 to a GUI string; a malformed sequence becomes U+FFFD, characters above U+FFFF are dropped
// (said once on standard output).
String GuiStr(const char* utf8);
String GuiStr(const std::string& utf8);
// UTF-8 to a GUI string as the library decodes its own narrow texts (a script's through its Lua module):
// characters above U+FFFF kept, a malformed sequence taken as the library takes it, but nothing read past
// the text, where the library reads the continuation bytes a lead byte announces past a text cut short.
String LibraryStr(const char* text);
// Drops the characters above U+FFFF from `text` (said once, as GuiStr says it); true when any went.
bool DropAboveBmp(String& text);
// Whether `text` holds a character above U+FFFF (nothing copied).
bool HoldsAboveBmp(const String& text);
// Says, the first time only, that the character `cp` above U+FFFF was dropped from GUI text.
void TellDroppedAboveBmp(utf32 cp);
// A GUI string as UTF-8.
std::string GuiUtf8(const String& text);

// Bytes that `num` code units from `idx` (fewer when the string ends first) take; throws
// std::out_of_range "Index was out of range for CEGUI::String object" for idx past the end.
size_t ansi_stream_len(const String& text, size_t num = String::npos, size_t idx = 0);
// Removes code units from the end until at least n bytes went, or the string is empty.
String& erase_rbegin_ansi(String& text, size_t n);
// Wide text in the system code page (UTF-8 on this platform).
std::string convertWsToStr(const std::wstring& text);
// Both strings in the system code page, compared as byte strings: negative, 0 or positive.
int ansi_compare(const String& a, const String& b);

// Sorts `names` and drops the repeats. The library's own swap of two strings loses the characters of
// a short one swapped with one too long for the string's inner buffer (32 code units or more), and
// std::sort swaps through it: sorted in place, such a list comes out with names lost, or read past
// its start. This sort never swaps the strings.
void SortUniqueStrings(std::vector<String>& names);

}  // namespace CEGUI
