// The patch reader's check of a 7z directory before libarchive reads it: archives of a few hundred
// bytes whose directory declares millions of entries are refused with a message naming the count,
// and archives of every method libarchive writes still unpack.
#include "net/PatchArchive.h"
#include "net/PatchArchiveWriter.h"
#include "net/SevenZipHostileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace nettest;

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The archive as a file, as the installer hands it over.
std::unique_ptr<FILE, FileCloser> AsFile(const std::string& bytes) {
    std::unique_ptr<FILE, FileCloser> f(std::tmpfile());
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f.get());
        std::rewind(f.get());
    }
    return f;
}

TEST(PatchArchiveDirectory, DeclaredCountsAndSizesBeyondAPatchAreRefusedBeforeLibarchive) {
    const std::string named1000 = SevenZipEmptyFilesDirectory(1000, true, 1000);
    const struct {
        const char* what;
        std::string archive;
        const char* error;
    } cases[] = {
        {"plain, ten million files", SevenZipArchive("", SevenZipEmptyFilesDirectory(10000000, false, 0)),
         "patch archive declares 10000000 files, more than 1048576"},
        {"LZMA, ten million files", SevenZipLzmaArchive(SevenZipEmptyFilesDirectory(10000000, false, 0)),
         "patch archive declares 10000000 files, more than 1048576"},
        {"LZMA, a thousand files, three names", SevenZipLzmaArchive(SevenZipEmptyFilesDirectory(1000, true, 3)),
         "patch archive declares 1000 files, more than its names hold"},
        {"LZMA, a thousand files, no names", SevenZipLzmaArchive(SevenZipEmptyFilesDirectory(1000, false, 0)),
         "patch archive declares 1000 files without names"},
        {"LZMA, two million folders", SevenZipLzmaArchive(SevenZipFoldersDirectory(2000000)),
         "patch archive declares 2000000 folders, more than 1048576"},
        {"LZMA, 1.5 GB declared directory", SevenZipLzmaArchive(SevenZipEmptyFilesDirectory(3, true, 3), 1500000000),
         "patch archive declares a directory of 1500000000 bytes, more than 16777216"},
        {"LZMA, packed stream cut", SevenZipLzmaArchive(named1000, 0, 24), "patch archive directory decodes to "},
        {"plain, directory cut", SevenZipArchive("", named1000.substr(0, 100)), "patch archive directory is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CArchive7z archive;
        EXPECT_FALSE(archive.UnpackMemory(c.archive.data(), c.archive.size(), ""));
        EXPECT_EQ(archive.Error().rfind(c.error, 0), 0u) << archive.Error();
        auto file = AsFile(c.archive);
        ASSERT_TRUE(file);
        EXPECT_FALSE(archive.Unpack(file.get(), ""));
        EXPECT_EQ(archive.Error().rfind(c.error, 0), 0u) << archive.Error();
    }
    // The writer's directories are ones libarchive reads when they declare what they hold.
    const std::string fair = SevenZipLzmaArchive(named1000);
    CArchive7z archive;
    EXPECT_TRUE(archive.UnpackMemory(fair.data(), fair.size(), "")) << archive.Error();
}

TEST(PatchArchiveDirectory, EveryMethodLibarchiveWritesStillUnpacks) {
    PatchMembers members = {{"versionid.dat", VersionBytes(4)}, {"empty.txt", ""}};
    for (int i = 0; i < 40; ++i)
        members.push_back(
            {"add/data/f" + std::to_string(i) + ".txt", std::string(i * 97, static_cast<char>('a' + i % 26))});
    for (const char* method : {"store", "deflate", "bzip2", "lzma1", "lzma2", "ppmd"}) {
        SCOPED_TRACE(method);
        const std::string bytes = Write7z(members, method);
        CArchive7z archive;
        ASSERT_TRUE(archive.UnpackMemory(bytes.data(), bytes.size(), "")) << archive.Error();
        EXPECT_EQ(archive.MemberCount(), members.size());
        for (const auto& m : members) {
            const auto* kept = archive.Memory(m.first);
            ASSERT_NE(kept, nullptr) << m.first;
            EXPECT_EQ(std::string(kept->begin(), kept->end()), m.second);
        }
        auto file = AsFile(bytes);
        ASSERT_TRUE(file);
        EXPECT_TRUE(archive.Unpack(file.get(), "")) << archive.Error();
        EXPECT_EQ(archive.MemberCount(), members.size());
    }
}

}  // namespace
