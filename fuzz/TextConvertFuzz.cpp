// Text conversion and the hex decoder on arbitrary bytes: UTF-8 to wide and back into buffers of
// every small size (always terminated, never overrun), raw 32-bit values as wide text, the Win32
// code-page calls, the wide printf with texts as arguments, and the keyed hex coding (decoding an
// encoding gives the bytes back up to the first zero; decoding arbitrary text stays in bounds).
#include "foundation/Win32.h"
#include "foundation/text/StrEncode.h"
#include "foundation/text/StringConvert.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void CheckTerminated(const wchar_t* buffer, int size) {
    bool terminated = false;
    for (int i = 0; i < size && !terminated; ++i)
        terminated = buffer[i] == 0;
    if (size > 0 && !terminated)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const int small = data[0] % 16;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);  // stops at a zero for C calls

    // UTF-8 to wide into an exact-size buffer, whole and into a short one.
    std::wstring wide;
    Utf8ToWideString(text.c_str(), wide);
    std::vector<wchar_t> shortWide(small ? small : 1);
    Utf8ToWide(text.c_str(), shortWide.data(), small);
    CheckTerminated(shortWide.data(), small);
    std::vector<wchar_t> win32Wide(small ? small : 1);
    MultiByteToWideChar(0, 0, text.c_str(), static_cast<int>(text.size()), win32Wide.data(), small);
    CheckTerminated(win32Wide.data(), small);

    // Wide back to UTF-8, and raw 32-bit values (any code point, negative ones too) as wide text.
    std::vector<wchar_t> raw(text.size() / sizeof(wchar_t) + 1, 0);
    std::memcpy(raw.data(), text.data(), text.size() / sizeof(wchar_t) * sizeof(wchar_t));
    for (const std::wstring& source : {wide, std::wstring(raw.data())}) {
        std::string utf8;
        WideToUtf8String(source.c_str(), utf8);
        std::vector<char> shortUtf8(small ? small : 1);
        const int written = WideToUtf8(source.c_str(), shortUtf8.data(), small);
        if (small > 0 && (written < 0 || written >= small || shortUtf8[written] != 0))
            std::abort();
        std::vector<char> win32Utf8(small ? small : 1);
        WideCharToMultiByte(0, 0, source.c_str(), -1, win32Utf8.data(), small);
        wchar_t printed[32];
        WStrPrintf(printed, 32, L"%s|%ls|%c", text.c_str(), source.c_str(), source.empty() ? L'x' : source[0]);
        CheckTerminated(printed, 32);
    }

    // The hex coding: a round trip, then the input itself as hex text.
    const unsigned int key = static_cast<unsigned int>(data[0]) * 0x01010101u;
    std::string hex, decoded;
    EncodeToHexString(hex, key, text.data(), text.size());
    DecodeFromHexString(decoded, key, hex.c_str(), hex.size());
    if (decoded != text.substr(0, text.find('\0')))
        std::abort();
    char* exact = static_cast<char*>(std::malloc(text.size() ? text.size() : 1));
    std::memcpy(exact, text.data(), text.size());
    DecodeFromHexString(decoded, key, exact, text.size());
    std::free(exact);
    return 0;
}
