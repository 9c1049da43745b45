// The patch reader hears a stop between blocks: inside a member it stages, and while it passes
// over one it was not asked for (in a solid archive, decoding it all the same). The archives
// unpack to hundreds of megabytes of zeros from a few kilobytes.
#include "net/PatchArchive.h"
#include "net/PatchArchiveWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kBig = 256ull << 20;

// An archive in memory read as a FILE that sets `stop` at its `stopAt`-th read (0: never).
struct CountingFile {
    std::string bytes;
    size_t at = 0;
    int reads = 0;
    int stopAt = 0;
    std::atomic<int>* stop = nullptr;

    static ssize_t Read(void* self, char* out, size_t size) {
        auto* f = static_cast<CountingFile*>(self);
        if (++f->reads == f->stopAt)
            f->stop->store(1);
        const size_t n = std::min(size, f->bytes.size() - std::min(f->at, f->bytes.size()));
        std::memcpy(out, f->bytes.data() + f->at, n);
        f->at += n;
        return static_cast<ssize_t>(n);
    }
    static int Seek(void* self, off64_t* offset, int whence) {
        auto* f = static_cast<CountingFile*>(self);
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(f->at)
                                                  : static_cast<off64_t>(f->bytes.size());
        if (base + *offset < 0)
            return -1;
        f->at = static_cast<size_t>(base + *offset);
        *offset = static_cast<off64_t>(f->at);
        return 0;
    }
    FILE* Open() {
        cookie_io_functions_t io = {Read, nullptr, Seek, nullptr};
        return fopencookie(this, "rb", io);
    }
};

TEST(PatchArchiveStop, AStopEndsTheStagingOfABigMemberBetweenBlocks) {
    testsupport::TempDir tmp;
    CountingFile source;
    source.bytes = nettest::MakePatchWithLargeFile(6, "data\\big.bin", kBig);
    FILE* file = source.Open();
    ASSERT_NE(file, nullptr);
    std::atomic<int> stop{0};
    CArchive7z archive;
    archive.SetStopFlag(&stop);
    ASSERT_TRUE(archive.Open(file)) << archive.Error();
    ASSERT_TRUE(archive.ReadControl()) << archive.Error();

    std::future<bool> staged =
        std::async(std::launch::async, [&] { return archive.Stage({"add/data/big.bin"}, tmp.path()); });
    // Stopped once a megabyte of the member is out; the most the file ever held is recorded.
    uint64_t most = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (staged.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        const uintmax_t size = fs::file_size(tmp.path() + "/m0", ec);
        if (!ec)
            most = std::max<uint64_t>(most, size);
        if (most >= (1u << 20))
            stop.store(1);
    }
    ASSERT_EQ(staged.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(staged.get());
    EXPECT_EQ(archive.Error(), CArchive7z::kStoppedError);
    EXPECT_EQ(archive.StagedFile("add/data/big.bin"), nullptr);
    std::error_code ec;
    const uintmax_t left = fs::file_size(tmp.path() + "/m0", ec);
    ASSERT_FALSE(ec);
    EXPECT_GE(left, 1u << 20);
    EXPECT_LT(left, kBig / 2) << "the member was unpacked to its end";
    archive.Close();
    std::fclose(file);
}

// The member comes first and no list can name it yet: the first pass passes over it, which
// means reading it through. A stop set while the member's bytes are read ends the pass there, not
// at the end of the member; without a stop the pass reaches the lists behind it. (The member is
// stored, so that the archive holds its bytes and the reads show where the pass is.)
TEST(PatchArchiveStop, AStopEndsThePassOverAMemberNoOneAskedFor) {
    const std::string big(CArchive7z::kMaxHeldBytes + (8u << 20), 'x');  // too much to hold
    CountingFile source;
    source.bytes = nettest::Write7z({{"add/data/big.bin", big},
                                     {"versionid.dat", nettest::VersionBytes(6)},
                                     {"add.txt", nettest::FileList({"data\\big.bin"})},
                                     {"modify.txt", nettest::FileList({})},
                                     {"remove.txt", nettest::FileList({})}},
                                    "store");
    FILE* file = source.Open();
    ASSERT_NE(file, nullptr);
    std::atomic<int> stop{0};
    CArchive7z archive;
    archive.SetStopFlag(&stop);
    ASSERT_TRUE(archive.Open(file)) << archive.Error();
    // The archive is read in blocks of 64 KiB: the member spans hundreds of them.
    source.reads = 0;
    source.stopAt = 20;
    source.stop = &stop;
    EXPECT_FALSE(archive.ReadControl());
    EXPECT_EQ(archive.Error(), CArchive7z::kStoppedError);
    EXPECT_LT(source.reads, source.stopAt + 5) << "the member was read to its end";
    EXPECT_EQ(archive.Memory("versionid.dat"), nullptr);

    stop.store(0);
    source.stopAt = 0;
    EXPECT_TRUE(archive.ReadControl()) << archive.Error();
    EXPECT_NE(archive.Memory("add.txt"), nullptr);
    archive.Close();
    std::fclose(file);
}

// libarchive's own skip of a large member loses its place in a solid folder: the members after it
// could not be read. The reader reads such a member through instead.
TEST(PatchArchiveStop, ThePassReachesTheListsBehindALargeCompressedMember) {
    testsupport::TempDir tmp;
    const std::string bytes = nettest::MakePatchWithLargeFile(6, "data\\big.bin", kBig, true);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    CArchive7z archive;
    ASSERT_TRUE(archive.Open(file)) << archive.Error();
    ASSERT_TRUE(archive.ReadControl()) << archive.Error();
    ASSERT_NE(archive.Memory("versionid.dat"), nullptr);
    EXPECT_EQ(*archive.Memory("versionid.dat"), std::vector<uint8_t>({6, 0, 0, 0}));
    ASSERT_TRUE(archive.Stage({"add/data/big.bin"}, tmp.path())) << archive.Error();
    ASSERT_NE(archive.StagedFile("add/data/big.bin"), nullptr);
    EXPECT_EQ(fs::file_size(*archive.StagedFile("add/data/big.bin")), kBig);
    archive.Close();
    std::fclose(file);
}

// With the lists in and a member too large to hold, the first pass ends there: the member is
// left to the pass that stages it, not read through twice.
TEST(PatchArchiveStop, TheFirstPassEndsOnceTheListsAreIn) {
    const std::string big(CArchive7z::kMaxHeldBytes + (8u << 20), 'x');
    CountingFile source;
    source.bytes = nettest::Write7z({{"versionid.dat", nettest::VersionBytes(6)},
                                     {"add.txt", nettest::FileList({"data\\big.bin"})},
                                     {"modify.txt", nettest::FileList({})},
                                     {"remove.txt", nettest::FileList({})},
                                     {"add/data/big.bin", big}},
                                    "store");
    FILE* file = source.Open();
    ASSERT_NE(file, nullptr);
    CArchive7z archive;
    ASSERT_TRUE(archive.Open(file)) << archive.Error();
    source.reads = 0;
    ASSERT_TRUE(archive.ReadControl()) << archive.Error();
    EXPECT_NE(archive.Memory("remove.txt"), nullptr);
    EXPECT_LT(source.reads, 100) << "the pass read the large member through";
    archive.Close();
    std::fclose(file);
}

}  // namespace
