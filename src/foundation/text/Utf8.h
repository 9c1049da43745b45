#pragma once
// One UTF-8 sequence at a time, over the whole Unicode range (four-byte sequences included): the
// code-page conversions and the native text controls read and write text through these.
#include <cstddef>
#include <string>

namespace utf8 {

// Decodes one well-formed sequence from s (at most `avail` bytes). Returns its length, 0 when
// ill-formed: a bad lead or continuation byte, cut short, overlong, a surrogate or beyond U+10FFFF.
size_t DecodeSequence(const unsigned char* s, size_t avail, char32_t* out);
// Encodes cp into out (one to four bytes); returns the byte count.
size_t EncodeSequence(char32_t cp, unsigned char* out);
// Appends cp's encoding to out.
void Append(std::string& out, char32_t cp);
// Where a text cut at byte `at` keeps whole characters: `at` itself when a character starts there, else
// the start of the character that byte `at` is in (0 when no lead byte stands before it). Reads
// text[0..at], so the text holds more than `at` bytes: a text of `at` bytes or fewer needs no cut.
size_t CharacterStart(const char* text, size_t at);

}  // namespace utf8
