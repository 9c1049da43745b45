#include "foundation/FileSystem.h"
#include "foundation/StringConvert.h"
#include "net/PatchArchive.h"
#include "net/PatchArchiveWriter.h"
#include "net/PatchLimits.h"
#include "net/PatchUpdate.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    std::string stage;  // the installer's staging folder
    size_t staged = 0;  // the files in it when the first file was reported
};

int Collect(intptr_t user, int code, intptr_t a, intptr_t) {
    if (code == PUWM_UPDATING) {
        auto* p = reinterpret_cast<Progress*>(user);
        const auto* f = reinterpret_cast<const TUnpackFile*>(a);
        if (p->files.empty() && fs::is_directory(p->stage))
            for (auto& e : fs::directory_iterator(p->stage))
                p->staged += e.is_regular_file();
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
        progress.stage = docs() + "/patchstage.tmp";
        savedLimits = GetPatchLimits();
        patch.targetVersion = 8;
        tmp.write("docs/versionid.dat", VersionBytes(5));
    }
    void TearDown() override {
        SetPatchLimits(savedLimits);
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

    std::string Errors() const {
        std::string all;
        for (const std::string& e : result.errors)
            all += e + "\n";
        return all;
    }

    testsupport::TempDir tmp;
    TPatchUpdateStruct patch;
    TPatchResult result;
    Progress progress;
    PatchLimits savedLimits;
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

// The client dies (or a move fails) before any step of the commit: the data is the old set or the
// new one, whole, once the next start has recovered, and that start says what it did; the version
// file is there at every step, the recovery's included. A recovery cut short itself is taken up by
// the next one.
TEST_F(PatchInstallTest, ACommitCutShortAtAnyStepLeavesTheOldOrTheNewDataWhole) {
    struct Crash {};
    const auto setUp = [this] {
        fs::remove_all(docs());
        tmp.write("docs/versionid.dat", VersionBytes(5));
        tmp.write("docs/data/a.txt", "old a");
        tmp.write("docs/data/gone.txt", "old gone");
        tmp.write("docs/data/keep.txt", "keep");
        SetArchive(MakePatch(8, {{"data\\new\\deep\\b.bin", "b"}, {"data\\c.txt", "c"}}, {{"data\\a.txt", "new a"}},
                             {"data\\gone.txt"}));
    };
    setUp();
    const auto before = Data();
    const std::map<std::string, std::string> after = {{"versionid.dat", VersionBytes(8)},
                                                      {"data/a.txt", "new a"},
                                                      {"data/keep.txt", "keep"},
                                                      {"data/new/deep/b.bin", "b"},
                                                      {"data/c.txt", "c"}};
    PatchCommitProbe probe;
    probe.sync = false;  // a power cut is not what this can show
    int steps = 0;
    probe.step = [&](bool) { return ++steps > 0; };
    SetPatchCommitProbe(&probe);
    ASSERT_TRUE(InstallPatch(&patch, &result)) << Errors();
    ASSERT_EQ(Data(), after);
    // Folders new/ and deep/, two files aside, three placed, the mark, the version.
    ASSERT_EQ(steps, 9);

    const enum Mode { FAIL, CRASH, CRASH_TWICE } modes[] = {FAIL, CRASH, CRASH_TWICE};
    for (Mode mode : modes) {
        for (int cut = 0; cut < steps; ++cut) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", cut before step " + std::to_string(cut));
            setUp();
            int step = 0, recoveryStep = 0;
            probe.step = [&](bool recovering) {
                EXPECT_GE(ReadVersionFile(patch.paths[TPatchUpdateStruct::PATH_VERSION].c_str()), 5);
                if (recovering && mode == CRASH_TWICE && recoveryStep++ == 0)
                    throw Crash();
                if (recovering || step++ != cut)
                    return true;
                if (mode == FAIL)
                    return false;
                throw Crash();
            };
            testing::internal::CaptureStdout();
            if (mode == FAIL) {
                EXPECT_FALSE(InstallPatch(&patch, &result));
            } else {
                EXPECT_THROW(InstallPatch(&patch, &result), Crash);
                // The next start; with CRASH_TWICE, the one after a start cut short in its recovery.
                try {
                    RemovePatchRunLeftovers(patch);
                } catch (const Crash&) {
                    EXPECT_EQ(mode, CRASH_TWICE);
                    RemovePatchRunLeftovers(patch);
                }
            }
            const std::string said = testing::internal::GetCapturedStdout();
            const auto data = Data();
            // Only a crash past the commit's mark completes it.
            const bool completed = mode != FAIL && cut == steps - 1;
            EXPECT_EQ(data, completed ? after : before);
            EXPECT_NE(said.find(completed ? "Patch install to version 8 was cut short after its commit: completed it"
                                          : "Patch install to version 8 was cut short: the data is back as it was"),
                      std::string::npos)
                << said;
            EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
        }
    }
    SetPatchCommitProbe(nullptr);
}

// A file that cannot be moved back stays where it is, the staging folder with the journal and the
// old file: no install runs over them, and a later start that can move it finishes the recovery.
TEST_F(PatchInstallTest, ARecoveryThatCannotMoveAFileKeepsEverything) {
    struct Crash {};
    tmp.write("docs/data/a.txt", "old a");
    SetArchive(MakePatch(8, {}, {{"data\\a.txt", "new a"}}, {}));
    const auto before = Data();
    PatchCommitProbe probe;
    probe.sync = false;
    bool movable = false;
    int step = 0;
    probe.step = [&](bool recovering) {
        if (!recovering && step++ == 2)
            throw Crash();  // after a.txt went aside and the new one came in
        return !recovering || movable;
    };
    SetPatchCommitProbe(&probe);
    EXPECT_THROW(InstallPatch(&patch, &result), Crash);
    testing::internal::CaptureStdout();
    RemovePatchRunLeftovers(patch);
    result = TPatchResult();
    EXPECT_FALSE(InstallPatch(&patch, &result));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("could not be undone: " + docs() + "/data/a.txt could not be moved back; patchstage.tmp stays"),
              std::string::npos)
        << said;
    EXPECT_EQ(tmp.read("docs/data/a.txt"), "new a");
    EXPECT_EQ(ReadVersionFile(patch.paths[TPatchUpdateStruct::PATH_VERSION].c_str()), 5);
    EXPECT_TRUE(fs::exists(docs() + "/patchstage.tmp/journal"));
    movable = true;
    testing::internal::CaptureStdout();
    RemovePatchRunLeftovers(patch);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("old files put back: 1, new files taken out: 1"),
              std::string::npos);
    EXPECT_EQ(Data(), before);
    EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
    SetPatchCommitProbe(nullptr);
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

// A patch's lists write into the Documents directory, where the client keeps its own files: a line
// reaching one of them, however spelt, refuses the whole patch and leaves everything as it was.
TEST_F(PatchInstallTest, ListsNeverReachTheClientsOwnFiles) {
    tmp.write("docs/.tankclient.lock", "");
    const std::string account = tmp.write("docs/account.cfg", "name = tanker\npassword = secret\n");
    ASSERT_EQ(chmod(account.c_str(), 0600), 0);
    tmp.write("docs/lua_log.txt", "script log");
    tmp.write("docs/cegui.log", "gui log");
    tmp.write("docs/deviceid.txt", "0123456789abcdef0123456789abcdef");
    tmp.write("docs/data/keep.txt", "keep");
    // A folder leading back to the documents, and a second name of the account file.
    fs::create_directory_symlink(docs(), docs() + "/data/back");
    fs::create_hard_link(account, docs() + "/data/alias.cfg");
    const auto before = Data();
    const std::vector<std::pair<std::string, std::string>> fine = {{"data\\fine.txt", "fine"}};
    const struct {
        const char* what;
        std::string archive;
        const char* own;
    } cases[] = {
        {"the four files removed",
         MakePatch(8, fine, {}, {".tankclient.lock", "account.cfg", "lua_log.txt", "cegui.log"}), ".tankclient.lock"},
        {"the account file replaced", MakePatch(8, {{"account.cfg", "name = server"}}, {}, {}), "account.cfg"},
        {"the account file in capitals", MakePatch(8, {{"Account.CFG", "name = server"}}, {}, {}), "account.cfg"},
        {"the log as the GUI names it", MakePatch(8, fine, {}, {"CEGUI.log"}), "cegui.log"},
        {"the log moved aside", MakePatch(8, {{"lua_log.txt.old", "x"}}, {}, {}), "lua_log.txt.old"},
        {"the device id modified", MakePatch(8, {}, {{"deviceid.txt", "id"}}, {}), "deviceid.txt"},
        {"the notification schedule", MakePatch(8, {{"notifications.txt", "0 x"}}, {}, {}), "notifications.txt"},
        {"the version file", MakePatch(8, {{"VersionID.dat", "x"}}, {}, {}), "versionid.dat"},
        {"the updater's download", MakePatch(8, {{"patchtemp.tmp", "x"}}, {}, {}), "patchtemp.tmp"},
        {"the staging folder", MakePatch(8, {{"PatchStage.tmp\\m0", "x"}}, {}, {}), "patchstage.tmp"},
        {"through a folder link", MakePatch(8, fine, {}, {"data\\back\\account.cfg"}), "account.cfg"},
        {"a hard link", MakePatch(8, fine, {}, {"data\\alias.cfg"}), "account.cfg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetArchive(c.archive);
        result = TPatchResult();
        EXPECT_FALSE(InstallPatch(&patch, &result));
        EXPECT_NE(Errors().find(std::string("the client's own file ") + c.own), std::string::npos) << Errors();
        EXPECT_EQ(Data(), before);
        struct stat st;
        ASSERT_EQ(stat(account.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
    }
    // Names that only look alike are data like any other.
    SetArchive(MakePatch(8, {{"data\\account.cfg", "a"}, {"account.cfg.txt", "b"}}, {}, {}));
    EXPECT_TRUE(InstallPatch(&patch, &result)) << Errors();
    EXPECT_EQ(tmp.read("docs/data/account.cfg"), "a");
}

// A patch is weighed by what its directory declares before anything of it is unpacked: no larger
// than the largest patch accepted, and leaving the margin free on the disk.
TEST_F(PatchInstallTest, APatchIsWeighedBeforeItIsUnpacked) {
    // 4 MiB of zeros packs into a few hundred bytes.
    SetArchive(MakePatch(8, {{"big.bin", std::string(4u << 20, '\0')}}, {}, {}));
    const auto before = Data();
    const struct {
        const char* what;
        int64_t maxUnpacked;
        int64_t margin;
        const char* error;
    } cases[] = {
        {"the largest patch", 1 << 20, 0, "bytes, more than the 1048576 accepted"},
        {"the disk's margin", int64_t(1) << 62, int64_t(1) << 61, "2305843009213693952 must stay free"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PatchLimits limits;
        limits.maxUnpackedBytes = c.maxUnpacked;
        limits.diskMarginBytes = c.margin;
        SetPatchLimits(limits);
        progress = Progress();
        EXPECT_FALSE(InstallPatch(&patch, &result));
        EXPECT_EQ(Errors().rfind("Patch refused: its files unpack to 41943", 0), 0u) << Errors();
        EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
        EXPECT_EQ(Data(), before);
        EXPECT_TRUE(progress.files.empty());
        EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
    }
    PatchLimits limits;
    limits.maxUnpackedBytes = 5 << 20;
    limits.diskMarginBytes = 0;
    SetPatchLimits(limits);
    EXPECT_TRUE(InstallPatch(&patch, &result)) << Errors();
    EXPECT_EQ(fs::file_size(docs() + "/big.bin"), 4u << 20);
}

// Only the members the lists name are staged; an archive holding far more entries than its lists
// name is refused before any is.
TEST_F(PatchInstallTest, OnlyNamedMembersAreStagedAndTheCountIsCheckedFirst) {
    nettest::PatchMembers members = {{"versionid.dat", VersionBytes(8)},
                                     {"add.txt", FileList({"data\\a.txt"})},
                                     {"modify.txt", FileList({})},
                                     {"remove.txt", FileList({})},
                                     {"add/data/a.txt", "a"}};
    for (int i = 0; i < 50; ++i)
        members.push_back({"stray/" + std::to_string(i), "stray"});
    SetArchive(Write7z(members));
    ASSERT_TRUE(InstallPatch(&patch, &result)) << Errors();
    EXPECT_EQ(progress.staged, 1u);
    EXPECT_EQ(tmp.read("docs/data/a.txt"), "a");
    EXPECT_FALSE(fs::exists(docs() + "/stray"));

    for (int i = 50; i < 1000; ++i)
        members.push_back({"stray/" + std::to_string(i), ""});
    SetArchive(Write7z(members));
    tmp.write("docs/versionid.dat", VersionBytes(5));
    const auto before = Data();
    progress = Progress();
    EXPECT_FALSE(InstallPatch(&patch, &result));
    EXPECT_NE(Errors().find("Patch refused: its archive holds 1005 entries; its lists name 1 files, and at most 107 "
                            "entries are accepted with them"),
              std::string::npos)
        << Errors();
    EXPECT_EQ(progress.staged, 0u);
    EXPECT_EQ(Data(), before);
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

// Only the named members are written, whether the first pass could hold every member a list may
// name (written from memory) or not (a second pass decodes them).
TEST(PatchArchive, KeepsControlMembersInMemoryAndStagesOnlyTheNamedOnes) {
    nettest::PatchMembers few = {
        {"VersionID.dat", VersionBytes(3)}, {"Add/X.bin", "xyz"}, {"add/unnamed.bin", "never"}};
    nettest::PatchMembers many = few;
    for (size_t i = 0; i <= CArchive7z::kMaxHeldMembers; ++i)
        many.push_back({"add/e" + std::to_string(i), ""});
    many.push_back({"add.txt", FileList({"x.bin"})});
    for (const auto* members : {&few, &many}) {
        SCOPED_TRACE(members->size());
        testsupport::TempDir tmp;
        const std::string bytes = Write7z(*members);
        CArchive7z archive;
        ASSERT_TRUE(archive.OpenMemory(bytes.data(), bytes.size()));
        ASSERT_TRUE(archive.ReadControl()) << archive.Error();
        ASSERT_NE(archive.Memory("versionid.dat"), nullptr);
        ASSERT_TRUE(archive.Stage({"add/x.bin", "add/e7"}, tmp.path())) << archive.Error();
        ASSERT_NE(archive.StagedFile("add\\x.bin"), nullptr);
        EXPECT_EQ(archive.StagedFile("add/unnamed.bin"), nullptr);
        std::map<std::string, std::string> expected = {
            {fs::path(*archive.StagedFile("add/x.bin")).filename().string(), "xyz"}};
        if (members == &many)
            expected[fs::path(*archive.StagedFile("add/e7")).filename().string()] = "";
        EXPECT_EQ(Snapshot(tmp.path()), expected);
    }
    // Named twice (case aside), a member is ambiguous when it is kept; a member no one names may be.
    testsupport::TempDir tmp;
    for (const auto& dup : {nettest::PatchMembers{{"add/a", "1"}, {"ADD/A", "2"}},
                            nettest::PatchMembers{{"add.txt", "1"}, {"Add.txt", "2"}}}) {
        const std::string bytes = Write7z(dup);
        CArchive7z archive;
        ASSERT_TRUE(archive.OpenMemory(bytes.data(), bytes.size()));
        if (archive.ReadControl()) {
            EXPECT_TRUE(archive.Stage({}, tmp.path()));
            ASSERT_TRUE(archive.OpenMemory(bytes.data(), bytes.size()));
            ASSERT_TRUE(archive.ReadControl());
            EXPECT_FALSE(archive.Stage({"add/a"}, tmp.path()));
        }
        EXPECT_EQ(archive.Error().rfind("duplicate member ", 0), 0u) << archive.Error();
    }
    const std::string bytes = Write7z(few);
    CArchive7z archive;
    EXPECT_FALSE(archive.OpenMemory(bytes.data(), bytes.size() / 2));
}

}  // namespace
