#pragma once
// What every seed writer (fuzz/*Seeds.cpp) does around its seeds: take the corpus root from the
// command line, make a target's corpus folder, read a file it builds on and write a seed as a file.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzzseeds {

// The corpus root given as the one argument; false (after printing the usage) when there is none.
inline bool CorpusRoot(int argc, char** argv, std::string& root) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-root>\n", argc > 0 ? argv[0] : "seeds");
        return false;
    }
    root = argv[1];
    return true;
}

// <root>/<target>, made when it does not exist yet.
inline std::string CorpusDir(const std::string& root, const std::string& target) {
    const std::string dir = root + "/" + target;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// Writes the bytes as the file at path (its folder made when missing); false, with a message, when
// the file cannot be written whole.
inline bool Write(const std::string& path, const void* data, size_t size) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) {
        ok = size == 0 || std::fwrite(data, 1, size, file) == size;
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

inline bool Write(const std::string& path, const std::string& bytes) {
    return Write(path, bytes.data(), bytes.size());
}

template <typename Byte>
inline bool Write(const std::string& path, const std::vector<Byte>& bytes) {
    static_assert(sizeof(Byte) == 1, "seed bytes");
    return Write(path, bytes.data(), bytes.size());
}

// The whole file at path (empty when it cannot be read).
inline std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzzseeds
