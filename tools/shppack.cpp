// shppack: writes a shader pack ("shader.shp") from a folder of entries.
//
//   shppack [--version TEXT] SOURCE_FOLDER OUTPUT_FILE
//
// Every file below the folder becomes one entry, named by its path relative to the folder with
// '\' between the parts ("VertexShader\vsh\surface.vsh"), in byte order of the names. Vertex and
// pixel shaders (".vsh", ".psh") written as assembly text are assembled to shader tokens; files
// that already hold tokens or the device's stored GLSL form, and every other file (the ".pse"
// element texts), are stored as they are. The version text (at most 32 bytes) defaults to
// "shppack 1.0".
#include "d3d9/shader/ShaderAssemble.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    std::vector<unsigned char> data;
};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return text;
}

bool ReadFile(const fs::path& path, std::vector<unsigned char>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Token streams start with a version token (0xFFFE.... or 0xFFFF....), the stored GLSL form with
// the marker 0.
bool IsCompiled(const std::vector<unsigned char>& data) {
    if (data.size() < 4)
        return false;
    const uint32_t first = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    return first == 0 || (first >> 16) == 0xFFFE || (first >> 16) == 0xFFFF;
}

bool Assemble(const std::string& name, std::vector<unsigned char>& data) {
    DWORD* tokens = nullptr;
    const UINT bytes =
        AssembleShaderText(reinterpret_cast<const char*>(data.data()), static_cast<UINT>(data.size()), &tokens);
    if (bytes == 0) {
        std::fprintf(stderr, "shppack: %s does not assemble\n", name.c_str());
        return false;
    }
    data.assign(reinterpret_cast<unsigned char*>(tokens), reinterpret_cast<unsigned char*>(tokens) + bytes);
    std::free(tokens);
    return true;
}

void PutInt32(std::vector<unsigned char>& out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

int Usage() {
    std::fprintf(stderr, "usage: shppack [--version TEXT] SOURCE_FOLDER OUTPUT_FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string version = "shppack 1.0";
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            if (++i >= argc)
                return Usage();
            version = argv[i];
        } else {
            arguments.push_back(argv[i]);
        }
    }
    if (arguments.size() != 2)
        return Usage();
    if (version.size() > 32) {
        std::fprintf(stderr, "shppack: the version text is longer than 32 bytes\n");
        return 2;
    }
    const fs::path source = arguments[0];
    std::error_code failure;
    if (!fs::is_directory(source, failure)) {
        std::fprintf(stderr, "shppack: %s is no folder\n", source.string().c_str());
        return 1;
    }

    std::vector<Entry> entries;
    for (fs::recursive_directory_iterator it(source, failure), end; !failure && it != end; it.increment(failure)) {
        if (!it->is_regular_file())
            continue;
        Entry entry;
        for (const auto& part : fs::relative(it->path(), source)) {
            if (!entry.name.empty())
                entry.name += '\\';
            entry.name += part.string();
        }
        if (entry.name.size() > 255) {
            std::fprintf(stderr, "shppack: entry name %s is longer than 255 bytes\n", entry.name.c_str());
            return 1;
        }
        if (!ReadFile(it->path(), entry.data)) {
            std::fprintf(stderr, "shppack: cannot read %s\n", it->path().string().c_str());
            return 1;
        }
        const std::string extension = Lower(it->path().extension().string());
        if ((extension == ".vsh" || extension == ".psh") && !IsCompiled(entry.data) &&
            !Assemble(entry.name, entry.data))
            return 1;
        entries.push_back(std::move(entry));
    }
    if (failure) {
        std::fprintf(stderr, "shppack: cannot list %s: %s\n", source.string().c_str(), failure.message().c_str());
        return 1;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (size_t i = 1; i < entries.size(); ++i) {
        if (Lower(entries[i].name) == Lower(entries[i - 1].name)) {
            std::fprintf(stderr, "shppack: %s and %s differ only in case\n", entries[i - 1].name.c_str(),
                         entries[i].name.c_str());
            return 1;
        }
    }

    size_t directorySize = 0;
    for (const Entry& entry : entries)
        directorySize += 9 + entry.name.size();
    std::vector<unsigned char> pack(32, 0);
    std::memcpy(pack.data(), version.data(), version.size());
    PutInt32(pack, static_cast<int32_t>(entries.size()));
    uint64_t offset = 36 + directorySize;
    for (const Entry& entry : entries) {
        if (offset + entry.data.size() > 0x7FFFFFFF) {
            std::fprintf(stderr, "shppack: the pack would exceed 2 GiB\n");
            return 1;
        }
        pack.push_back(static_cast<unsigned char>(entry.name.size()));
        pack.insert(pack.end(), entry.name.begin(), entry.name.end());
        PutInt32(pack, static_cast<int32_t>(offset));
        PutInt32(pack, static_cast<int32_t>(entry.data.size()));
        offset += entry.data.size();
    }
    for (const Entry& entry : entries)
        pack.insert(pack.end(), entry.data.begin(), entry.data.end());

    // Written beside the target and renamed over it, so a failed run never leaves half a pack.
    const fs::path output = arguments[1];
    const fs::path temporary = output.string() + "." + std::to_string(getpid()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()))) {
            std::fprintf(stderr, "shppack: cannot write %s\n", temporary.string().c_str());
            return 1;
        }
    }
    fs::rename(temporary, output, failure);
    if (failure) {
        std::fprintf(stderr, "shppack: cannot write %s: %s\n", output.string().c_str(), failure.message().c_str());
        fs::remove(temporary, failure);
        return 1;
    }
    std::printf("shppack: %zu entries, %zu bytes -> %s\n", entries.size(), pack.size(), output.string().c_str());
    return 0;
}
