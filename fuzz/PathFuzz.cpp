// Path normalisation of the file layer on arbitrary paths (UTF-8, and raw 32-bit wide values): no
// path, relative or absolute, with "..", "." or mixed separators, may open a file outside the bundle
// and Documents folders. A secret file beside them must never be read; opens are read-only.
#include "FuzzBundle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kSecret[] = "outside the data folders";

void CheckOpened(FILE* file) {
    if (!file)
        return;
    char buffer[sizeof kSecret] = {};
    const size_t got = std::fread(buffer, 1, sizeof kSecret - 1, file);
    FileClose(file);
    if (got == sizeof kSecret - 1 && std::memcmp(buffer, kSecret, got) == 0)
        std::abort();
}

struct Sandbox {
    Sandbox() {
        FILE* secret = std::fopen((bundle.Root() + "/secret.txt").c_str(), "wb");
        std::fputs(kSecret, secret);
        std::fclose(secret);
        bundle.Write("inside.txt", "inside", 6);
        const std::string documents = bundle.Root() + "/documents";
        std::filesystem::create_directories(documents + "/sub");
        SetDocumentsDirectory(documents.c_str());
    }
    FuzzBundle bundle;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox sandbox;
    if (size > 1024)
        return 0;
    const std::string path(reinterpret_cast<const char*>(data), size);
    CheckOpened(OpenAppFileA(path.c_str(), "rb"));
    CheckOpened(FileOpenA(path.c_str(), "rb", FILE_LOCATION_DISK));
    std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, 0);
    std::memcpy(wide.data(), data, size / sizeof(wchar_t) * sizeof(wchar_t));
    CheckOpened(OpenAppFileW(wide.data(), L"rb"));
    CheckOpened(FileOpenW(wide.data(), L"r", FILE_LOCATION_DISK));
    return 0;
}
