#pragma once
// Small text codings: the keyed 16-bit word transform with its hexadecimal text form (the form
// scripts and the server exchange; the keys are fixed by the build and are obfuscation, not
// security), and the StrEncode string helpers.
#include <cstddef>
#include <string>
#include <vector>

// In place: XORs every little-endian 16-bit word with `key` (its low 16 bits); an odd last byte
// is XORed with the key's low byte. Applying it twice restores the data.
void XorWordTransform(unsigned int key, void* bytes, size_t length);

// Transforms a copy of the bytes and writes each result byte as two lower-case hexadecimal
// digits, the low nibble's digit first.
void EncodeToHexString(std::string& out, unsigned int key, const void* bytes, size_t length);

// The inverse of EncodeToHexString over the first `length` characters of `hex` (a terminator
// before them ends the text early): pairs of digits back to bytes, the transform undone, the
// result ending at the first zero byte.
void DecodeFromHexString(std::string& out, unsigned int key, const char* hex, size_t length);

namespace StrEncode {

// A copy of the text without any 0x1F byte (the rich-text field separator).
void RemoveSeparatorChars(std::string& out, const std::string& text);

// Appends the pieces of `text` between occurrences of `delimiter`. An empty text gives nothing,
// an empty delimiter the whole text; adjacent delimiters give empty pieces, a trailing one none.
template <typename S>
void StringSplitT(std::vector<S>& out, const S& text, const S& delimiter) {
    if (text.empty())
        return;
    if (delimiter.empty()) {
        out.push_back(text);
        return;
    }
    typename S::size_type start = 0;
    typename S::size_type found;
    while ((found = text.find(delimiter, start)) != S::npos) {
        out.push_back(text.substr(start, found - start));
        start = found + delimiter.size();
    }
    if (start < text.size())
        out.push_back(text.substr(start));
}

void StringSplit(std::vector<std::string>& out, const std::string& text, const std::string& delimiter);

}  // namespace StrEncode
