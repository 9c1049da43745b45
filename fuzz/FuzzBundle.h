#pragma once
// A bundle folder of the fuzz target's own, through which readers that take a path get their
// input: each input is written there as one file, and the file layer's bundle and root point at it.
// The folder lies in /dev/shm when there is one (inputs are written thousands of times a second)
// and is removed at exit.
#include "foundation/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class FuzzBundle {
public:
    FuzzBundle() {
        struct stat st;
        std::string base = (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/fuzz-bundle-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        m_bundle = m_root + "/bundle";
        std::filesystem::create_directories(m_bundle);
        SetBundleDirectory(m_bundle.c_str());
        SetDocumentsDirectory(nullptr);
        const std::wstring wide(m_bundle.begin(), m_bundle.end());
        SetFileRootDirectoryW(wide.c_str());
        SetCurrentDirectoryW(nullptr);
    }
    ~FuzzBundle() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    FuzzBundle(const FuzzBundle&) = delete;
    FuzzBundle& operator=(const FuzzBundle&) = delete;

    // The folder holding the bundle (a place outside it for the fuzz target's own files).
    const std::string& Root() const { return m_root; }
    const std::string& Bundle() const { return m_bundle; }

    // Writes the bytes as bundle/<name>.
    void Write(const std::string& name, const void* data, size_t size) const {
        FILE* file = std::fopen((m_bundle + "/" + name).c_str(), "wb");
        if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
            std::abort();
    }

private:
    std::string m_root;
    std::string m_bundle;
};
