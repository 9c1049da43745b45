// The patch reader's check of a 7z directory before libarchive reads it: archives of a few hundred
// bytes whose directory declares millions of entries are refused with a message naming the count,
// archives of every method libarchive writes still unpack, and what a directory declares (its
// entries, the bytes its files unpack to) is known before anything is decoded.
#include "net/PatchArchive.h"
#include "net/PatchArchiveWriter.h"
#include "net/SevenZipHostileWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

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
        EXPECT_FALSE(archive.OpenMemory(c.archive.data(), c.archive.size()));
        EXPECT_EQ(archive.Error().rfind(c.error, 0), 0u) << archive.Error();
        auto file = AsFile(c.archive);
        ASSERT_TRUE(file);
        EXPECT_FALSE(archive.Open(file.get()));
        EXPECT_EQ(archive.Error().rfind(c.error, 0), 0u) << archive.Error();
    }
    // The writer's directories are ones libarchive reads when they declare what they hold.
    const std::string fair = SevenZipLzmaArchive(named1000);
    CArchive7z archive;
    ASSERT_TRUE(archive.OpenMemory(fair.data(), fair.size())) << archive.Error();
    EXPECT_EQ(archive.DeclaredEntries(), 1000u);
    EXPECT_EQ(archive.DeclaredBytes(), 0u);
    EXPECT_TRUE(archive.ReadControl()) << archive.Error();
}

// Every member staged (the control member kept in memory) comes out as written, whatever the
// method, and the directory declared the bytes that came out.
TEST(PatchArchiveDirectory, EveryMethodLibarchiveWritesStillUnpacks) {
    PatchMembers members = {{"versionid.dat", VersionBytes(4)}, {"empty.txt", ""}};
    uint64_t total = 4;
    std::set<std::string> names = {"empty.txt"};
    for (int i = 0; i < 40; ++i) {
        members.push_back(
            {"add/data/f" + std::to_string(i) + ".txt", std::string(i * 97, static_cast<char>('a' + i % 26))});
        total += i * 97;
        names.insert(members.back().first);
    }
    for (const char* method : {"store", "deflate", "bzip2", "lzma1", "lzma2", "ppmd"}) {
        SCOPED_TRACE(method);
        testsupport::TempDir stage;
        const std::string bytes = Write7z(members, method);
        auto file = AsFile(bytes);
        ASSERT_TRUE(file);
        CArchive7z archive;
        ASSERT_TRUE(archive.Open(file.get())) << archive.Error();
        EXPECT_EQ(archive.DeclaredEntries(), members.size());
        EXPECT_EQ(archive.DeclaredBytes(), total);
        ASSERT_TRUE(archive.ReadControl()) << archive.Error();
        ASSERT_TRUE(archive.Stage(names, stage.path())) << archive.Error();
        EXPECT_EQ(archive.MemberCount(), members.size());
        for (const auto& m : members) {
            std::string got;
            if (const auto* kept = archive.Memory(m.first)) {
                got.assign(kept->begin(), kept->end());
            } else {
                const std::string* staged = archive.StagedFile(m.first);
                ASSERT_NE(staged, nullptr) << m.first;
                std::ifstream in(*staged, std::ios::binary);
                got.assign(std::istreambuf_iterator<char>(in), {});
            }
            EXPECT_EQ(got, m.second) << m.first;
        }
        // From memory too, where members no one names are passed over.
        ASSERT_TRUE(archive.OpenMemory(bytes.data(), bytes.size())) << archive.Error();
        ASSERT_TRUE(archive.ReadControl()) << archive.Error();
        EXPECT_EQ(archive.MemberCount(), 1u);
        ASSERT_NE(archive.Memory("VersionID.dat"), nullptr);
    }
}

}  // namespace

namespace {

std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(CLIENT_TEST_DATA) + "/sevenzip/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A member behind a branch filter libarchive cannot run is refused at open, naming the filter,
// rather than as a damaged archive when it is reached; a chain it runs still unpacks.
TEST(PatchArchiveDirectory, FiltersLibarchiveCannotDecodeAreRefusedByName) {
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"arm-copy.7z", "patch archive holds data the client cannot decode: ARM filter (7-Zip method 3030501) is "
                        "supported only after LZMA or LZMA2"},
        {"armt-lzma.7z", "patch archive holds data the client cannot decode: ARM Thumb filter (7-Zip method "
                         "3030701) is supported only after LZMA2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = ReadFixture(c.file);
        ASSERT_FALSE(bytes.empty());
        CArchive7z archive;
        EXPECT_FALSE(archive.OpenMemory(bytes.data(), bytes.size()));
        EXPECT_EQ(archive.Error(), c.error);
    }
    const std::string decodable = ReadFixture("arm-lzma2.7z");
    CArchive7z archive;
    ASSERT_TRUE(archive.OpenMemory(decodable.data(), decodable.size())) << archive.Error();
    testsupport::TempDir dir;
    ASSERT_TRUE(archive.Stage({"m.txt"}, dir.path())) << archive.Error();
    const std::string* staged = archive.StagedFile("m.txt");
    ASSERT_NE(staged, nullptr);
    std::ifstream in(*staged, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "gamedata/a.txt member of a patch\n");
}

}  // namespace
