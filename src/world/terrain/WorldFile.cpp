/*
 * Reads a file from disk in 4096-byte pieces, testing the limit before each piece is appended, so
 * that `out` stays within it even when the result is false.
 */
#include "world/terrain/WorldFile.h"

#include "foundation/FileSystem.h"

#include <cstdio>

namespace D3D_Engine {

bool ReadWholeFile(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) {
    FILE* f = FileOpenW(path.c_str(), L"rb", FILE_LOCATION_DISK);
    if (!f)
        return false;
    out.clear();
    uint8_t buffer[4096];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof(buffer), f);
        if (n == 0)
            break;
        if (out.size() + n > limit) {
            ok = false;
            break;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    // fread gives 0 at the end and on an error alike.
    ok = ok && !std::ferror(f);
    FileClose(f);
    return ok;
}

}  // namespace D3D_Engine
