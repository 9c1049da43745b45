#include "foundation/FileSystem.h"
#include "foundation/StringConvert.h"
#include "net/PatchArchive.h"
#include "net/PatchArchiveWriter.h"
#include "net/PatchUpdate.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using nettest::FileList;
using nettest::MakePatch;
using nettest::VersionBytes;
using nettest::Write7z;

namespace {

// Every regular file below a folder, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[fs::relative(e.path(), dir).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

struct Progress {
    std::vector<TUnpackFile> files;
    std::vector<std::wstring> names;
};

int Collect(intptr_t user, int code, intptr_t a, intptr_t) {
    if (code == PUWM_UPDATING) {
        auto* p = reinterpret_cast<Progress*>(user);
        const auto* f = reinterpret_cast<const TUnpackFile*>(a);
        p->files.push_back(*f);
        p->names.push_back(f->pFileName);
    }
    return 0;
}

class PatchInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bundle());
        fs::create_directories(docs());
        SetBundleDirectory(bundle().c_str());
        SetDocumentsDirectory(docs().c_str());
        std::wstring root;
        Utf8ToWideString(bundle().c_str(), root);
        patch.paths[TPatchUpdateStruct::PATH_ROOT] = root;
        const wchar_t* names[] = {nullptr,          L"versionid.dat", L"versionid.tmp", L"patch.tmp",
                                  L"patchtemp.tmp", L"temp\\a.tmp",   L"temp\\m.tmp",   L"temp\\r.tmp"};
        for (int i = 1; i < 8; ++i)
            patch.paths[i] = root + L"/" + names[i];
        patch.callback = Collect;
        patch.user = reinterpret_cast<intptr_t>(&progress);
        patch.targetVersion = 8;
        tmp.write("docs/versionid.dat", VersionBytes(5));
    }
    void TearDown() override {
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }
    std::string bundle() const { return tmp.path() + "/bundle"; }
    std::string docs() const { return tmp.path() + "/docs"; }
    void SetArchive(const std::string& bytes) { tmp.write("docs/patch.tmp", bytes); }
    // The data as the player has it, without the archive the installer reads.
    std::map<std::string, std::string> Data() {
        auto s = Snapshot(docs());
        s.erase("patch.tmp");
        return s;
    }

    testsupport::TempDir tmp;
    TPatchUpdateStruct patch;
    TPatchResult result;
    Progress progress;
};

TEST_F(PatchInstallTest, AddsModifiesRemovesAndWritesTheVersionLast) {
    tmp.write("docs/data/old.txt", "old");
    tmp.write("docs/data/keep.txt", "before");
    SetArchive(MakePatch(8, {{"Data\\UI\\A.png", "png"}, {"data\\new\\deep\\b.bin", std::string(70000, 'b')}},
                         {{"data\\keep.txt", "after"}}, {"data\\old.txt", "data\\absent.txt"}));
    ASSERT_TRUE(InstallPatch(&patch, &result)) << (result.errors.empty() ? "" : result.errors[0]);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.state, 3);
    EXPECT_EQ(result.total, 5);
    EXPECT_EQ(result.filesDone, 5);
    const auto data = Data();
    std::map<std::string, std::string> expected = {{"data/ui/a.png", "png"},
                                                   {"data/new/deep/b.bin", std::string(70000, 'b')},
                                                   {"data/keep.txt", "after"},
                                                   {"versionid.dat", VersionBytes(8)}};
    EXPECT_EQ(data, expected);
    EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
    ASSERT_EQ(progress.files.size(), 5u);
    for (size_t i = 0; i < progress.files.size(); ++i) {
        EXPECT_EQ(progress.files[i].iCurFile, static_cast<int>(i) + 1);
        EXPECT_EQ(progress.files[i].iTotalFileNum, 5);
        EXPECT_TRUE(progress.files[i].bResult);
    }
    EXPECT_EQ(progress.names[0], L"Data\\UI\\A.png");
    EXPECT_EQ(progress.files[2].iOpt, TUnpackFile::MODIFY);
    EXPECT_EQ(progress.files[4].iOpt, TUnpackFile::REMOVE);
}

TEST_F(PatchInstallTest, EmptyListsInstallOnlyTheVersion) {
    SetArchive(MakePatch(8, {}, {}, {}));
    ASSERT_TRUE(InstallPatch(&patch, &result)) << (result.errors.empty() ? "" : result.errors[0]);
    EXPECT_EQ(result.total, 0);
    EXPECT_EQ(ReadVersionFile(patch.paths[TPatchUpdateStruct::PATH_VERSION].c_str()), 8);
}

// Every failure leaves the data exactly as it was, version included.
TEST_F(PatchInstallTest, AnyFailureChangesNothing) {
    const std::string good = FileList({"data\\a.txt"});
    const struct {
        const char* name;
        nettest::PatchMembers members;
        const char* printedError;
    } cases[] = {
        {"wrong version", {{"versionid.dat", VersionBytes(7)}, {"add.txt", good}, {"add/data/a.txt", "x"}}, nullptr},
        {"short version", {{"versionid.dat", "\x08"}}, nullptr},
        {"climbing path",
         {{"versionid.dat", VersionBytes(8)},
          {"add.txt", FileList({"data\\..\\..\\evil.txt"})},
          {"modify.txt", FileList({})},
          {"remove.txt", FileList({})},
          {"add/data/../../evil.txt", "x"}},
         nullptr},
        {"absolute path",
         {{"versionid.dat", VersionBytes(8)},
          {"add.txt", FileList({"/etc/evil"})},
          {"modify.txt", FileList({})},
          {"remove.txt", FileList({})}},
         nullptr},
        {"drive letter",
         {{"versionid.dat", VersionBytes(8)},
          {"add.txt", FileList({})},
          {"modify.txt", FileList({})},
          {"remove.txt", FileList({"C:\\windows\\x.dll"})}},
         nullptr},
        {"missing member",
         {{"versionid.dat", VersionBytes(8)},
          {"add.txt", FileList({"data\\a.txt", "data\\b.txt"})},
          {"modify.txt", FileList({})},
          {"remove.txt", FileList({"data\\keep.txt"})},
          {"add/data/a.txt", "x"}},
         nullptr},
        {"count above lines",
         {{"versionid.dat", VersionBytes(8)},
          {"add.txt", FileList({"data\\a.txt"}, 3)},
          {"modify.txt", FileList({})},
          {"remove.txt", FileList({})},
          {"add/data/a.txt", "x"}},
         nullptr},
        {"missing list", {{"versionid.dat", VersionBytes(8)}, {"add.txt", good}, {"add/data/a.txt", "x"}}, nullptr},
        {"overlong line",
         {{"versionid.dat", VersionBytes(8)},
          {"add.txt", FileList({std::string(300, 'a')})},
          {"modify.txt", FileList({})},
          {"remove.txt", FileList({})}},
         nullptr},
        {"bad count line",
         {{"versionid.dat", VersionBytes(8)},
          {"add.txt", "FileNum = -2\r\n"},
          {"modify.txt", FileList({})},
          {"remove.txt", FileList({})}},
         nullptr},
        {"counts past the total",
         {{"versionid.dat", VersionBytes(8)},
          {"add.txt", "FileNum = 999999999\r\n"},
          {"modify.txt", "FileNum = 999999999\r\n"},
          {"remove.txt", "FileNum = 999999999\r\n"}},
         nullptr},
    };
    tmp.write("docs/data/keep.txt", "keep");
    const auto before = Data();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetArchive(Write7z(c.members));
        progress = Progress();
        EXPECT_FALSE(InstallPatch(&patch, &result));
        EXPECT_FALSE(result.success);
        EXPECT_NE(result.state, 3);
        EXPECT_EQ(Data(), before);
        EXPECT_FALSE(fs::exists(tmp.path() + "/evil.txt"));
        EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
    }
}

TEST_F(PatchInstallTest, AFailedCommitPutsEverythingBack) {
    tmp.write("docs/data/a.txt", "old a");
    tmp.write("docs/data/gone.txt", "old gone");
    // A folder where the patch wants a file: the commit fails after a.txt has been replaced.
    fs::create_directories(docs() + "/data/z.txt");
    SetArchive(MakePatch(8, {{"data\\a.txt", "new a"}, {"data\\z.txt", "z"}}, {}, {"data\\gone.txt"}));
    const auto before = Data();
    EXPECT_FALSE(InstallPatch(&patch, &result));
    EXPECT_EQ(Data(), before);
    EXPECT_TRUE(fs::is_directory(docs() + "/data/z.txt"));
    EXPECT_FALSE(result.errors.empty());
}

TEST_F(PatchInstallTest, AStopRequestInstallsNothing) {
    SetArchive(MakePatch(8, {{"data\\a.txt", "a"}}, {}, {}));
    patch.stop.store(1);
    const auto before = Data();
    EXPECT_FALSE(InstallPatch(&patch, &result));
    EXPECT_EQ(Data(), before);
}

TEST_F(PatchInstallTest, UnreadableArchiveIsRefused) {
    SetArchive("this is not a 7z archive");
    EXPECT_FALSE(InstallPatch(&patch, &result));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(ReadVersionFile(patch.paths[TPatchUpdateStruct::PATH_VERSION].c_str()), 5);
}

TEST(PatchFileList, ParsesWithBoundsAndRefusesUnsafePaths) {
    PatchFileList list;
    std::string error;
    const std::string text = "FileNum = 2\nData\\a.png|123\r\nb/c.txt|x|9\r\n";
    ASSERT_TRUE(ParsePatchFileList(reinterpret_cast<const uint8_t*>(text.data()), text.size(), list, error));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.paths, (std::vector<std::string>{"Data\\a.png", "b/c.txt|x"}));
    for (const char* bad : {"..\\a", "a/../../b", "/abs", "\\\\server\\x", "C:x", "a/./b", "dir/", ""})
        EXPECT_FALSE(IsSafePatchPath(bad)) << bad;
    for (const char* good : {"a", "a/b\\c.txt", "a..b/c"})
        EXPECT_TRUE(IsSafePatchPath(good)) << good;
}

TEST(PatchArchive, KeepsControlMembersInMemoryAndStagesTheRest) {
    testsupport::TempDir tmp;
    const std::string bytes = Write7z({{"VersionID.dat", VersionBytes(3)}, {"Add/X.bin", "xyz"}});
    CArchive7z archive;
    ASSERT_TRUE(archive.UnpackMemory(bytes.data(), bytes.size(), tmp.path()));
    ASSERT_NE(archive.Memory("versionid.dat"), nullptr);
    ASSERT_NE(archive.StagedFile("add\\x.bin"), nullptr);
    EXPECT_EQ(tmp.read(fs::path(*archive.StagedFile("add/x.bin")).filename().string()), "xyz");
    const std::string dup = Write7z({{"a", "1"}, {"A", "2"}});
    EXPECT_FALSE(archive.UnpackMemory(dup.data(), dup.size(), ""));
    EXPECT_FALSE(archive.UnpackMemory(bytes.data(), bytes.size() / 2, ""));
}

}  // namespace
