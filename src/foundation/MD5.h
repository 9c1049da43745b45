#pragma once
// MD5 digests (RFC 1321) as hexadecimal text: lower case for scripts and request signatures,
// upper case for the engine's cache keys.
#include <cstddef>
#include <string>

// `out` receives the 32 hexadecimal digits of the digest, high nibble first.
void GetMD5HexString(std::string& out, const void* bytes, size_t length);
void GetMD5HexStringUpper(std::string& out, const void* bytes, size_t length);
