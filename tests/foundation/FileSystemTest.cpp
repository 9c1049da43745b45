#include "foundation/FileSystem.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());  // test paths are ASCII
}

std::string ReadAll(FILE* f) {
    std::string s;
    if (!f)
        return "<null>";
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    FileClose(f);
    return s;
}

// A bundle and a Documents directory with mixed-case names, the root set to the bundle.
class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        bundle = tmp.path() + "/Bundle Dir";
        docs = tmp.path() + "/Docs";
        fs::create_directories(bundle);
        fs::create_directories(docs);
        SetBundleDirectory((bundle + "/").c_str());
        SetDocumentsDirectory(docs.c_str());
        SetFileRootDirectoryW(Wide(bundle).c_str());
        SetCurrentDirectoryW(nullptr);
    }
    void TearDown() override {
        SetCurrentDirectoryW(nullptr);
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }
    testsupport::TempDir tmp;
    std::string bundle, docs;
};

TEST_F(FileLayer, ReadsFromDocumentsFirstThenTheBundle) {
    tmp.write("Bundle Dir/gamedata/scene/a.txt", "bundle");
    EXPECT_EQ(ReadAll(FileOpenW(L"GameData\\Scene\\a.TXT", L"rb", FILE_LOCATION_DISK)), "bundle");
    tmp.write("Docs/gamedata/scene/a.txt", "docs");
    EXPECT_EQ(ReadAll(FileOpenW(L"GameData\\Scene\\a.TXT", L"rb", FILE_LOCATION_DISK)), "docs");
    EXPECT_EQ(ReadAll(OpenAppFileA("gamedata/SCENE/A.txt", "rb")), "docs");
    EXPECT_EQ(ReadAll(FileOpenA("GameData/Scene/a.txt", "r", FILE_LOCATION_DISK)), "docs");
    // An absolute path under the bundle resolves the same way.
    EXPECT_EQ(ReadAll(OpenAppFileA((bundle + "/GAMEDATA/scene/a.txt").c_str(), "rb")), "docs");
    EXPECT_EQ(FileOpenW(L"gamedata/scene/a.txt", L"rb", FILE_LOCATION_PACKAGE), nullptr);
    EXPECT_EQ(FileOpenW(nullptr, L"rb", 1), nullptr);
    EXPECT_EQ(OpenAppFileA("gamedata/scene/missing.txt", "rb"), nullptr);
}

// A directory or a pipe under a data name is not a file to read: it would read as an enormous or
// endless file (or block in the open). A directory in Documents leaves the bundle's file readable.
TEST_F(FileLayer, ReadsTakeRegularFilesOnly) {
    fs::create_directories(bundle + "/shader.shp");
    errno = 0;
    EXPECT_EQ(OpenAppFileA("shader.shp", "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(FileOpenW(L"Shader.shp", L"rb", FILE_LOCATION_DISK), nullptr);
    ASSERT_EQ(mkfifo((bundle + "/pipe.txt").c_str(), 0600), 0);
    errno = 0;
    EXPECT_EQ(OpenAppFileA("pipe.txt", "rb"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(OpenAppFileA("missing.txt", "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);

    tmp.write("Bundle Dir/data/t.txt", "bundle");
    fs::create_directories(docs + "/data/t.txt");
    EXPECT_EQ(ReadAll(OpenAppFileA("data/t.txt", "rb")), "bundle");
}

TEST_F(FileLayer, WritesAlwaysGoToDocuments) {
    tmp.write("Bundle Dir/only.txt", "b");
    EXPECT_EQ(OpenAppFileA("only.txt", "r+"), nullptr);
    EXPECT_EQ(OpenAppFileA("Sub/New.txt", "wb"), nullptr);  // no folder in Documents yet
    EXPECT_EQ(CreateDirectoryTreeW(L"sub/new.txt"), 1);     // names taken as given
    FILE* f = OpenAppFileA("Sub/New.txt", "wb");
    ASSERT_NE(f, nullptr);
    fputs("written", f);
    FileClose(f);
    EXPECT_EQ(tmp.read("Docs/sub/new.txt"), "written");
    f = OpenAppFileW(L"LOG.txt", L"a+b");
    ASSERT_NE(f, nullptr);
    FileClose(f);
    EXPECT_TRUE(fs::exists(docs + "/log.txt"));
    EXPECT_FALSE(fs::exists(bundle + "/log.txt"));
}

// A write stays in Documents and never waits: a FIFO there (with or without a reader) is refused
// at once, and a symbolic link is not followed out of the directory, nor used to create a file
// elsewhere. Reads still follow links; the modes keep their meaning.
TEST_F(FileLayer, WritesTakeRegularFilesInDocumentsOnlyAndNeverWait) {
    ASSERT_EQ(mkfifo((docs + "/pipe.txt").c_str(), 0600), 0);
    const int reader = open((docs + "/pipe.txt").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    errno = 0;
    FILE* f = OpenAppFileA("pipe.txt", "wb");
    ASSERT_EQ(f, nullptr) << "a FIFO opened for writing";
    EXPECT_EQ(errno, EINVAL);
    close(reader);
    for (const char* mode : {"wb", "ab", "a+b", "r+b"}) {
        errno = 0;
        EXPECT_EQ(OpenAppFileA("pipe.txt", mode), nullptr) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
    }

    const std::string outside = tmp.write("outside.txt", "not the client's");
    ASSERT_EQ(symlink(outside.c_str(), (docs + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink((tmp.path() + "/created.txt").c_str(), (docs + "/dangling.txt").c_str()), 0);
    for (const char* mode : {"wb", "ab", "r+"}) {
        errno = 0;
        EXPECT_EQ(OpenAppFileA("link.txt", mode), nullptr) << mode;
        EXPECT_EQ(errno, ELOOP) << mode;
        EXPECT_EQ(OpenAppFileA("dangling.txt", mode), nullptr) << mode;
    }
    EXPECT_EQ(tmp.read("outside.txt"), "not the client's");
    EXPECT_FALSE(fs::exists(tmp.path() + "/created.txt"));
    EXPECT_EQ(ReadAll(OpenAppFileA("link.txt", "rb")), "not the client's");

    tmp.write("Docs/kept.txt", "kept");
    f = OpenAppFileA("kept.txt", "ab");
    ASSERT_NE(f, nullptr);
    fputs("+more", f);
    FileClose(f);
    EXPECT_EQ(tmp.read("Docs/kept.txt"), "kept+more");
    f = OpenAppFileA("kept.txt", "r+b");
    ASSERT_NE(f, nullptr);
    fputs("K", f);
    FileClose(f);
    EXPECT_EQ(tmp.read("Docs/kept.txt"), "Kept+more");
    f = OpenAppFileA("kept.txt", "w+");
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    rewind(f);
    EXPECT_EQ(ReadAll(f), "new");
    EXPECT_EQ(tmp.read("Docs/kept.txt"), "new");
}

TEST_F(FileLayer, CurrentDirectoryIsPerThread) {
    tmp.write("Bundle Dir/x.txt", "top");
    tmp.write("Bundle Dir/sub/x.txt", "sub");
    wchar_t buf[MAX_PATH];
    ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 1u);
    EXPECT_EQ(std::wstring(buf), Wide(bundle));
    EXPECT_EQ(SetCurrentDirectoryW((Wide(bundle) + L"/sub/").c_str()), 1);
    GetCurrentDirectoryW(MAX_PATH, buf);
    EXPECT_EQ(std::wstring(buf), Wide(bundle) + L"/sub");
    EXPECT_EQ(GetCurrentDirectoryW(3, buf), 0u);  // too small: refused, not cut
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(ReadAll(FileOpenW(L"X.txt", L"rb", 1)), "sub");
    std::string other;
    std::thread([&] { other = ReadAll(FileOpenW(L"x.txt", L"rb", 1)); }).join();
    EXPECT_EQ(other, "top");
    GetBundleDirectoryW(MAX_PATH, buf);
    EXPECT_EQ(std::wstring(buf), Wide(bundle));
}

TEST_F(FileLayer, AbsolutePathsAreNotJoinedToTheCurrentDirectory) {
    tmp.write("Bundle Dir/c:/x", "drive");
    tmp.write("Bundle Dir/host/x", "unc");
    tmp.write("Bundle Dir/sub/x", "relative");
    tmp.write("Bundle Dir/sub/empty", "");
    SetCurrentDirectoryW((Wide(bundle) + L"/sub").c_str());
    EXPECT_EQ(ReadAll(FileOpenW(L"C:\\x", L"rb", 1)), "drive");
    EXPECT_EQ(ReadAll(FileOpenW(L"\\\\host\\x", L"rb", 1)), "unc");
    EXPECT_EQ(ReadAll(FileOpenW(L"x", L"rb", 1)), "relative");
    EXPECT_EQ(ReadAll(FileOpenW((Wide(bundle) + L"/sub/x").c_str(), L"rb", 1)), "relative");
}

TEST_F(FileLayer, PathsMayNotLeaveTheDataDirectories) {
    tmp.write("secret.txt", "secret");
    tmp.write("Bundle Dir/a.txt", "a");
    tmp.write("Bundle Dir/sub/b.txt", "b");
    EXPECT_EQ(OpenAppFileA("../secret.txt", "rb"), nullptr);
    EXPECT_EQ(OpenAppFileA("sub/../../secret.txt", "rb"), nullptr);
    EXPECT_EQ(OpenAppFileA("../Docs/x.txt", "wb"), nullptr);
    EXPECT_EQ(ReadAll(OpenAppFileA("sub/../a.txt", "rb")), "a");
    SetCurrentDirectoryW((Wide(bundle) + L"/sub").c_str());
    EXPECT_EQ(ReadAll(FileOpenW(L"..\\a.txt", L"rb", 1)), "a");  // stays inside the bundle
    EXPECT_EQ(FileOpenW(L"..\\..\\secret.txt", L"rb", 1), nullptr);
    // Any other absolute path is taken inside the data directories, never as it stands.
    EXPECT_EQ(OpenAppFileA((tmp.path() + "/secret.txt").c_str(), "rb"), nullptr);
    EXPECT_EQ(DeleteFileW(L"../secret.txt"), 0);
    EXPECT_EQ(CreateDirectoryA("../escape", nullptr), 0);
    EXPECT_TRUE(fs::exists(tmp.path() + "/secret.txt"));
    EXPECT_FALSE(fs::exists(tmp.path() + "/escape"));
}

TEST_F(FileLayer, OverlongPathsAreRefusedNotCut) {
    // A 260-character path whose first 259 characters name an existing file.
    std::string name(259 - bundle.size() - 1, 'a');
    tmp.write("Bundle Dir/" + name, "cut");
    EXPECT_EQ(ReadAll(OpenAppFileA((bundle + "/" + name).c_str(), "rb")), "cut");
    EXPECT_EQ(OpenAppFileA((bundle + "/" + name + "b").c_str(), "rb"), nullptr);
    EXPECT_EQ(FileOpenA((bundle + "/" + name + "b").c_str(), "rb", 1), nullptr);
    EXPECT_EQ(ReadAll(FileOpenW(Wide(name).c_str(), L"rb", 1)), "cut");
    EXPECT_EQ(FileOpenW((Wide(name) + L"b").c_str(), L"rb", 1), nullptr);
    std::wstring longDir(300, L'd');
    EXPECT_EQ(SetCurrentDirectoryW(longDir.c_str()), 0);
    EXPECT_EQ(SetFileRootDirectoryW(longDir.c_str()), 0);
}

TEST_F(FileLayer, RootCaseIsRestoredOnlyUnderTheRoot) {
    // The root and the bundle share a lower-cased prefix but differ in case after it.
    const std::string root = tmp.path() + "/ABC";
    const std::string lowerBundle = tmp.path() + "/abd";
    tmp.write("abd/f.txt", "f");
    tmp.write("ABC/g.txt", "g");
    SetBundleDirectory(lowerBundle.c_str());
    SetFileRootDirectoryW(Wide(root).c_str());
    EXPECT_EQ(ReadAll(OpenAppFileA((lowerBundle + "/F.TXT").c_str(), "rb")), "f");
    // Relative paths start from the lower-cased root, whose own case comes back.
    SetBundleDirectory(root.c_str());
    EXPECT_EQ(ReadAll(OpenAppFileA("G.txt", "rb")), "g");
    // A root above the bundle: the bundle's own name keeps its case too.
    tmp.write("Bundle Dir/h.txt", "h");
    SetBundleDirectory(bundle.c_str());
    SetFileRootDirectoryW(Wide(tmp.path()).c_str());
    EXPECT_EQ(ReadAll(OpenAppFileA("Bundle Dir/H.txt", "rb")), "h");
}

TEST_F(FileLayer, DirectoryAndItemShims) {
    EXPECT_EQ(CreateDirectoryTreeW(L"a/b/c.txt"), 2);
    EXPECT_TRUE(fs::is_directory(docs + "/a/b"));
    EXPECT_EQ(CreateDirectoryW(L"a\\b", nullptr), 1);  // exists: success
    EXPECT_EQ(CreateDirectoryA((bundle + "\\x\\y").c_str(), nullptr), 1);
    EXPECT_TRUE(fs::is_directory(docs + "/x/y"));
    EXPECT_EQ(CreateDirectoryA(bundle.c_str(), nullptr), 1);  // the bundle itself: nothing made
    EXPECT_FALSE(fs::exists(docs + bundle));

    tmp.write("Docs/a/f.txt", "f");
    EXPECT_EQ(FindFirstFileW(L"a/f.txt", nullptr), nullptr);
    EXPECT_EQ(FindFirstFileW(L"a/g.txt", nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(MoveFileW(L"a/f.txt", L"a/g.txt"), 1);
    EXPECT_EQ(tmp.read("Docs/a/g.txt"), "f");
    tmp.write("Docs/a/h.txt", "h");
    EXPECT_EQ(MoveFileW(L"a/g.txt", L"a/h.txt"), 0);  // an existing target stays
    EXPECT_EQ(DeleteFileW(L"a/g.txt"), 1);
    EXPECT_EQ(DeleteFileW(L"a/g.txt"), 0);
    EXPECT_EQ(DeleteFileW(L""), 0);  // never the Documents directory itself
    EXPECT_TRUE(fs::exists(docs));
    EXPECT_EQ(FindNextFileW(nullptr, nullptr), 0);
    EXPECT_EQ(FileClose(nullptr), 0);
}

TEST_F(FileLayer, NothingIsWrittenWithoutADocumentsDirectory) {
    SetDocumentsDirectory(nullptr);
    tmp.write("Bundle Dir/r.txt", "r");
    EXPECT_EQ(ReadAll(OpenAppFileA("r.txt", "rb")), "r");
    EXPECT_EQ(OpenAppFileA("w.txt", "wb"), nullptr);
    EXPECT_EQ(CreateDirectoryTreeW(L"d/x"), 0);
}

}  // namespace
