#include "foundation/AddressSpaceLimit.h"
#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"
#include "game/script/LuaManager.h"
#include "net/PatchArchive.h"
#include "net/PatchArchiveWriter.h"
#include "net/PatchLimits.h"
#include "net/PatchUpdate.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
            // "Cut short" is for a start that finds an install a crash interrupted; a failure says why.
            const std::string expected =
                completed      ? "Patch install to version 8 was cut short after its commit: completed it"
                : mode == FAIL ? "Patch install to version 8 failed: "
                               : "Patch install to version 8 was cut short: the data is back as it was";
            EXPECT_NE(said.find(expected), std::string::npos) << said;
            if (mode == FAIL) {
                EXPECT_NE(said.find("; the data is back as it was"), std::string::npos) << said;
                EXPECT_EQ(said.find("cut short"), std::string::npos) << said;
            }
            EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
        }
    }
    SetPatchCommitProbe(nullptr);
}

// A roll-back that cannot finish says so once, with what the player can do, and holds no later
// start: the staging folder is set aside whole (the journal and the old files not put back), and
// the next install goes on and brings the data whole.
TEST_F(PatchInstallTest, ARollBackThatCannotFinishIsSetAsideOnce) {
    struct Crash {};
    tmp.write("docs/data/a.txt", "old a");
    SetArchive(MakePatch(8, {}, {{"data\\a.txt", "new a"}}, {}));
    PatchCommitProbe probe;
    probe.sync = false;
    int step = 0;
    probe.step = [&](bool recovering) {
        if (!recovering && step++ == 2)
            throw Crash();  // after a.txt went aside and the new one came in
        return !recovering;
    };
    SetPatchCommitProbe(&probe);
    EXPECT_THROW(InstallPatch(&patch, &result), Crash);
    testing::internal::CaptureStdout();
    RemovePatchRunLeftovers(patch);
    RemovePatchRunLeftovers(patch);
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string line = "Patch install to version 8 was cut short, and could not be undone: data/a.txt could not "
                             "be moved back (Input/output error). What was not put back is kept in patchstage.aside, "
                             "with the journal that says where each file belongs: the next update installs the patch "
                             "again, or move the files back by hand\n";
    EXPECT_EQ(said, line);
    EXPECT_EQ(tmp.read("docs/data/a.txt"), "new a");
    EXPECT_EQ(tmp.read("docs/patchstage.aside/bak0"), "old a");
    EXPECT_TRUE(fs::exists(docs() + "/patchstage.aside/journal"));
    EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
    EXPECT_EQ(ReadVersionFile(patch.paths[TPatchUpdateStruct::PATH_VERSION].c_str()), 5);

    step = 100;
    SetArchive(MakePatch(8, {}, {{"data\\a.txt", "new a"}}, {}));
    result = TPatchResult();
    ASSERT_TRUE(InstallPatch(&patch, &result)) << Errors();
    EXPECT_EQ(tmp.read("docs/data/a.txt"), "new a");
    EXPECT_EQ(ReadVersionFile(patch.paths[TPatchUpdateStruct::PATH_VERSION].c_str()), 8);
    // The patch is in again: what was set aside for it is no longer needed.
    EXPECT_FALSE(fs::exists(docs() + "/patchstage.aside"));
    SetPatchCommitProbe(nullptr);
}

// A staging folder set aside keeps the ones set aside before it, which may hold the only copies of
// old files: the first is patchstage.aside, the next patchstage.aside.1. The line of a roll-back
// that cannot finish names the old files that wait beside their places.
TEST_F(PatchInstallTest, EachSetAsideKeepsTheEarlierOnes) {
    const std::string head = "patch commit journal 1\nversion 8\nversionid.dat\n";
    PatchCommitProbe probe;
    probe.sync = false;
    probe.step = [](bool recovering) { return !recovering; };  // nothing moves back
    SetPatchCommitProbe(&probe);
    // The old a.txt moved aside beside itself (as on another file system), the new one placed.
    tmp.write("docs/data/a.txt", "new a");
    tmp.write("docs/data/.patchstage.bak0", "old a");
    tmp.write("docs/patchstage.tmp/journal",
              head + "aside\ndata/a.txt\ndata/.patchstage.bak0\nplace\npatchstage.tmp/m0\ndata/a.txt\nend\n");
    tmp.write("docs/patchstage.tmp/version.new", VersionBytes(8));
    testing::internal::CaptureStdout();
    RemovePatchRunLeftovers(patch);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find(". What was not put back is kept in patchstage.aside and beside its place "
                        "(data/.patchstage.bak0), with the journal"),
              std::string::npos)
        << said;
    SetPatchCommitProbe(nullptr);

    tmp.write("docs/patchstage.tmp/journal", "not a journal\n");
    testing::internal::CaptureStdout();
    RemovePatchRunLeftovers(patch);
    said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("; it is set aside as patchstage.aside.1, nothing else changed\n"), std::string::npos) << said;
    EXPECT_EQ(tmp.read("docs/patchstage.aside/journal").rfind(head, 0), 0u);
    EXPECT_EQ(tmp.read("docs/patchstage.aside.1/journal"), "not a journal\n");
    EXPECT_EQ(tmp.read("docs/data/.patchstage.bak0"), "old a");
    EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
}

// An install that makes a new folder inside a new folder, killed before each step of its commit
// with every sync in place: the next start puts the data back (or completes it past the mark),
// says so, syncs what the undo left (a folder it removed through the folder above it) and leaves
// nothing behind, no staging folder set aside. A failed step of the install's own says the same.
TEST_F(PatchInstallTest, AnUndoOfNestedNewFoldersSaysTheDataIsBackAndSetsNothingAside) {
    struct Crash {};
    const auto setUp = [this] {
        fs::remove_all(docs());
        tmp.write("docs/versionid.dat", VersionBytes(5));
        tmp.write("docs/data/a.txt", "old a");
        tmp.write("docs/data/gone.txt", "old gone");
        SetArchive(MakePatch(8, {{"data\\newdir\\sub\\deep\\f.bin", "f"}, {"data\\newdir\\g.txt", "g"}},
                             {{"data\\a.txt", "new a"}}, {"data\\gone.txt"}));
    };
    setUp();
    const auto before = Data();
    const std::map<std::string, std::string> after = {{"versionid.dat", VersionBytes(8)},
                                                      {"data/a.txt", "new a"},
                                                      {"data/newdir/sub/deep/f.bin", "f"},
                                                      {"data/newdir/g.txt", "g"}};
    PatchCommitProbe probe;  // every sync runs: the undo's syncs are what this shows
    int steps = 0;
    probe.step = [&](bool) { return ++steps > 0; };
    SetPatchCommitProbe(&probe);
    ASSERT_TRUE(InstallPatch(&patch, &result)) << Errors();
    ASSERT_EQ(Data(), after);
    // Three folders, two files aside, three placed, the mark, the version.
    ASSERT_EQ(steps, 10);
    for (const bool kill : {true, false}) {
        for (int cut = 0; cut < steps; ++cut) {
            SCOPED_TRACE(std::string(kill ? "killed" : "failed") + " before step " + std::to_string(cut));
            setUp();
            int step = 0;
            probe.step = [&](bool recovering) {
                if (recovering || step++ != cut)
                    return true;
                if (!kill)
                    return false;
                throw Crash();
            };
            testing::internal::CaptureStdout();
            if (kill) {
                EXPECT_THROW(InstallPatch(&patch, &result), Crash);
                RemovePatchRunLeftovers(patch);  // the next start
            } else {
                EXPECT_FALSE(InstallPatch(&patch, &result));
            }
            const std::string said = testing::internal::GetCapturedStdout();
            const bool completed = kill && cut == steps - 1;
            EXPECT_EQ(Data(), completed ? after : before);
            if (completed) {
                EXPECT_NE(said.find("was cut short after its commit: completed it"), std::string::npos) << said;
            } else {
                EXPECT_NE(said.find(kill ? "Patch install to version 8 was cut short: the data is back as it was ("
                                         : "Patch install to version 8 failed: "),
                          std::string::npos)
                    << said;
                EXPECT_NE(said.find("the data is back as it was"), std::string::npos) << said;
                EXPECT_FALSE(fs::exists(docs() + "/data/newdir"));
            }
            EXPECT_EQ(said.find("could not be undone"), std::string::npos) << said;
            for (const auto& entry : fs::directory_iterator(docs()))
                EXPECT_EQ(entry.path().filename().string().rfind("patchstage", 0), std::string::npos) << entry.path();
        }
    }
    SetPatchCommitProbe(nullptr);
}

// A staging folder set aside goes once the data no longer needs it, with a line: one an install's
// roll-back left once the data's version file reads that install's version (after an install of
// it, at once; at a start, when something else has put it in), one set aside unread once any
// install has completed since. One for a later version than the data's stays.
TEST_F(PatchInstallTest, AStagingFolderSetAsideIsRemovedOnceNoLongerNeeded) {
    const auto journal = [](int version) {
        return "patch commit journal 1\nversion " + std::to_string(version) +
               "\nversionid.dat\naside\ndata/a.txt\npatchstage.tmp/bak0\nend\n";
    };
    const auto setAside = [&](const std::string& name, const std::string& text) {
        tmp.write("docs/" + name + "/journal", text);
        tmp.write("docs/" + name + "/bak0", "old a");
        fs::create_directories(docs() + "/" + name + "/m/deeper");
        tmp.write("docs/" + name + "/m/deeper/m0", "new");
        fs::create_symlink(tmp.path() + "/outside", docs() + "/" + name + "/link");
    };
    tmp.write("outside/keep.txt", "keep");
    tmp.write("docs/data/a.txt", "a");
    setAside("patchstage.aside", journal(8));
    setAside("patchstage.aside.1", journal(9));
    setAside("patchstage.aside.2", "not a journal\n");
    tmp.write("docs/patchstage.aside.3", "a file set aside");

    // A start with the data at version 5 keeps them all.
    testing::internal::CaptureStdout();
    RemovePatchRunLeftovers(patch);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (const char* name : {"patchstage.aside", "patchstage.aside.1", "patchstage.aside.2", "patchstage.aside.3"})
        EXPECT_TRUE(fs::exists(docs() + "/" + name)) << name;

    // The install to version 8 completes: the aside for 8 and the unread ones go, the one for 9 stays.
    SetArchive(MakePatch(8, {}, {{"data\\a.txt", "new a"}}, {}));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(InstallPatch(&patch, &result)) << Errors();
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said,
              "Patch staging folder patchstage.aside, set aside by an install to version 8, is removed: the data is at "
              "version 8\n"
              "Patch staging folder patchstage.aside.2, set aside unread, is removed: an install to version 8 has "
              "completed since\n"
              "Patch staging folder patchstage.aside.3, set aside unread, is removed: an install to version 8 has "
              "completed since\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(docs() + "/patchstage.aside")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(docs() + "/patchstage.aside.2")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(docs() + "/patchstage.aside.3")));
    EXPECT_TRUE(fs::exists(docs() + "/patchstage.aside.1/bak0"));
    EXPECT_EQ(tmp.read("outside/keep.txt"), "keep");  // a link inside is removed, not followed

    // Something else put version 9 in: the next start removes the last one.
    tmp.write("docs/versionid.dat", VersionBytes(9));
    testing::internal::CaptureStdout();
    RemovePatchRunLeftovers(patch);
    said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said,
              "Patch staging folder patchstage.aside.1, set aside by an install to version 9, is removed: the data is "
              "at version 9\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(docs() + "/patchstage.aside.1")));
    EXPECT_EQ(tmp.read("outside/keep.txt"), "keep");
    EXPECT_EQ(tmp.read("docs/data/a.txt"), "new a");
}

// A journal found at a start is input: one naming anything an install does not write is not acted
// on. It is set aside whole with one line, nothing outside it is moved, removed or written, and
// the next install is not held.
TEST_F(PatchInstallTest, AJournalNotTheInstallersIsSetAsideAndNothingOutsideChanges) {
    const std::string outside = tmp.path() + "/outside";
    const std::string head = "patch commit journal 1\nversion 8\nversionid.dat\n";
    const struct {
        const char* what;
        std::string journal;  // empty: the staging folder is a link to the folder beside
        const char* why;
    } cases[] = {
        {"a folder step removing a file outside", head + "dir\n../outside/x\nend\n", "../outside/x: a part \"..\""},
        {"an aside step pulling an outside file in", head + "aside\ndata/stolen\n../outside/secret\nend\n",
         "../outside/secret: a part \"..\""},
        {"the mark putting the version over a file outside",
         "patch commit journal 1\nversion 8\n../outside/victim.sh\nend\ncommitted\n",
         "../outside/victim.sh: not the version file"},
        {"an aside step that cannot be undone", head + "aside\nnewname\n.\nend\n", ".: a part \".\""},
        {"a place step through a linked folder", head + "place\npatchstage.tmp/m0\ndata/link/victim.sh\nend\n",
         "data/link/victim.sh: a symbolic link on the way (data/link)"},
        {"an absolute path", head + "place\npatchstage.tmp/m0\n" + outside + "/x\nend\n", ": an absolute path"},
        {"a place step taking a data file out", head + "place\n../outside/new\ndata/keep.txt\nend\n",
         "../outside/new: not one of the staging folder's own entries"},
        {"an empty part", head + "dir\ndata//x\nend\n", "data//x: a part \"\""},
        {"a dot part", head + "aside\ndata/./keep.txt\npatchstage.tmp/bak0\nend\n", "a part \".\""},
        {"the client's own file", head + "place\npatchstage.tmp/m0\naccount.cfg\nend\n",
         "account.cfg: the client's own file account.cfg"},
        {"a backup beside under a name not the installer's", head + "aside\ndata/keep.txt\ndata/keep.txt.bak\nend\n",
         "data/keep.txt.bak: not a backup of data/keep.txt"},
        {"a version file not the journal's", "patch commit journal 1\nversion 7\nversionid.dat\nend\ncommitted\n",
         "version.new: not version 7"},
        {"text after the end", head + "end\ncommitted\nrm -rf\n", "its journal is not one an install writes"},
        {"not a journal", "rm -rf /\n", "its journal is not one an install writes"},
        {"a staging folder that is a link", "", "it is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp.path());
        tmp.write("outside/x", "x");
        tmp.write("outside/secret", "secret");
        tmp.write("outside/victim.sh", "#!/bin/sh\n");
        tmp.write("outside/journal", "the folder beside's own");
        tmp.write("outside/m0", "m0");
        tmp.write("docs/versionid.dat", VersionBytes(5));
        tmp.write("docs/account.cfg", "name = tanker\n");
        tmp.write("docs/data/keep.txt", "keep");
        fs::create_directory_symlink(outside, docs() + "/data/link");
        if (c.journal.empty()) {
            fs::create_directory_symlink(outside, docs() + "/patchstage.tmp");
        } else {
            tmp.write("docs/patchstage.tmp/journal", c.journal);
            tmp.write("docs/patchstage.tmp/version.new", VersionBytes(8));
            tmp.write("docs/patchstage.tmp/m0", "staged");
        }
        const auto outsideBefore = Snapshot(outside);
        const auto before = Data();
        testing::internal::CaptureStdout();
        RemovePatchRunLeftovers(patch);
        RemovePatchRunLeftovers(patch);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.rfind("Patch staging folder patchstage.tmp was not acted on: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_NE(said.find("; it is set aside as patchstage.aside, nothing else changed\n"), std::string::npos)
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(Snapshot(outside), outsideBefore);
        EXPECT_FALSE(fs::exists(fs::symlink_status(docs() + "/patchstage.tmp")));
        EXPECT_TRUE(fs::exists(fs::symlink_status(docs() + "/patchstage.aside")));
        // What the documents held is as it was, the staging folder's content now under its new name.
        auto data = Data();
        auto expected = before;
        for (auto* map : {&data, &expected})
            for (auto it = map->begin(); it != map->end();)
                it = it->first.rfind("patchstage.", 0) == 0 ? map->erase(it) : std::next(it);
        EXPECT_EQ(data, expected);
        // The next install is not held.
        SetArchive(MakePatch(8, {{"data\\a.txt", "a"}}, {}, {}));
        result = TPatchResult();
        EXPECT_TRUE(InstallPatch(&patch, &result)) << Errors();
        EXPECT_EQ(Snapshot(outside), outsideBefore);
    }
}

// A journal larger than any an install writes is set aside like any journal not the installer's,
// without being read: a start under a tight address space still gets through it.
TEST_F(PatchInstallTest, AnOversizedJournalIsSetAsideUnread) {
    tmp.write("docs/data/keep.txt", "keep");
    tmp.write("docs/patchstage.tmp/version.new", VersionBytes(8));
    tmp.write("docs/patchstage.tmp/journal", "patch commit journal 1\nversion 8\nversionid.dat\ndir\ndata/x\n");
    const off_t size = off_t{1} << 30;  // sparse: it takes no room on the disk
    ASSERT_EQ(::truncate((docs() + "/patchstage.tmp/journal").c_str(), size), 0) << std::strerror(errno);
    const auto start = [this] {
        if (kAddressSpaceLimitWorks) {
            std::ifstream statm("/proc/self/statm");
            unsigned long pages = 0;
            statm >> pages;
            rlimit rl;
            rl.rlim_cur = rl.rlim_max = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (64ul << 20);
            setrlimit(RLIMIT_AS, &rl);
        }
        testing::internal::CaptureStdout();
        RemovePatchRunLeftovers(patch);
        const std::string said = testing::internal::GetCapturedStdout();
        std::fputs(said.c_str(), stderr);
        std::_Exit(0);
    };
    EXPECT_EXIT(start(), testing::ExitedWithCode(0),
                "^Patch staging folder patchstage.tmp was not acted on: its journal is not one an install writes; it "
                "is set aside as patchstage.aside, nothing else changed\n$");
    EXPECT_EQ(tmp.read("docs/data/keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(docs() + "/data/x"));
    EXPECT_EQ(ReadVersionFile(patch.paths[TPatchUpdateStruct::PATH_VERSION].c_str()), 5);
    EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
    EXPECT_EQ(fs::file_size(docs() + "/patchstage.aside/journal"), static_cast<uintmax_t>(size));
}

// An install never writes a journal a start would refuse: a file reached through a linked folder
// is refused before anything moves.
TEST_F(PatchInstallTest, AFileReachedThroughALinkedFolderIsRefused) {
    tmp.write("docs/other/keep.txt", "keep");
    fs::create_directory_symlink(docs() + "/other", docs() + "/data");
    SetArchive(MakePatch(8, {{"fine.txt", "fine"}}, {}, {"data\\keep.txt"}));
    const auto before = Data();
    EXPECT_FALSE(InstallPatch(&patch, &result));
    EXPECT_NE(Errors().find("Patch refused: data/keep.txt: a symbolic link on the way (data)"), std::string::npos)
        << Errors();
    EXPECT_EQ(Data(), before);
    EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
}

// The "committed" mark can reach the journal while its write answers a failure: its fdatasync
// fails, or a full disk cuts it to "committed" without its line's end. The undo takes whatever is
// on the disk of it away before its first move, so a crash at any point of the undo brings the
// old data back at the next start, never the new version over half-undone data.
TEST_F(PatchInstallTest, TheMarkIsOffTheDiskBeforeTheUndoMovesAnything) {
    struct Crash {};
    const auto setUp = [this] {
        fs::remove_all(docs());
        tmp.write("docs/versionid.dat", VersionBytes(5));
        tmp.write("docs/data/a.txt", "old a");
        tmp.write("docs/data/gone.txt", "old gone");
        tmp.write("docs/data/keep.txt", "keep");
        SetArchive(MakePatch(8, {{"data\\new\\b.bin", "b"}, {"data\\c.txt", "c"}}, {{"data\\a.txt", "new a"}},
                             {"data\\gone.txt"}));
    };
    setUp();
    const auto before = Data();
    const std::string journal = docs() + "/patchstage.tmp/journal";
    const auto isJournal = [&](const std::string& path) { return path == journal; };
    const enum Cut { FULL_DISK, SYNC_FAILS } cuts[] = {FULL_DISK, SYNC_FAILS};
    // The undo moves back two old files and three new ones.
    for (Cut cut : cuts) {
        for (int crashAt = 0; crashAt <= 5; ++crashAt) {
            SCOPED_TRACE(std::string(cut == FULL_DISK ? "a full disk" : "a failing sync") + ", crash before move " +
                         std::to_string(crashAt) + " back");
            setUp();
            PatchCommitProbe probe;
            probe.sync = false;
            int journalSyncs = 0, moves = 0;
            if (cut == FULL_DISK)
                probe.writeRoom = [&](const std::string& path, size_t size) {
                    return isJournal(path) && size == 10 ? size - 1 : size;
                };
            else
                probe.fileSync = [&](const std::string& path) { return !isJournal(path) || journalSyncs++ != 0; };
            probe.step = [&](bool recovering) {
                if (!recovering)
                    return true;
                std::ifstream in(journal, std::ios::binary);
                const std::string text(std::istreambuf_iterator<char>(in), {});
                EXPECT_EQ(text.substr(text.size() - 4), "end\n") << "the mark is on the disk as the undo moves";
                if (moves++ == crashAt)
                    throw Crash();
                return true;
            };
            SetPatchCommitProbe(&probe);
            testing::internal::CaptureStdout();
            if (crashAt == 5) {
                EXPECT_FALSE(InstallPatch(&patch, &result));
            } else {
                EXPECT_THROW(InstallPatch(&patch, &result), Crash);
            }
            probe = PatchCommitProbe();
            probe.sync = false;
            RemovePatchRunLeftovers(patch);
            const std::string said = testing::internal::GetCapturedStdout();
            EXPECT_EQ(Data(), before) << said;
            EXPECT_EQ(said.find("completed it"), std::string::npos) << said;
            EXPECT_NE(said.find(crashAt == 5 ? "Patch install to version 8 failed: its journal could not be marked "
                                               "committed"
                                             : "Patch install to version 8 was cut short: the data is back as it was"),
                      std::string::npos)
                << said;
            EXPECT_FALSE(fs::exists(docs() + "/patchstage.tmp"));
            SetPatchCommitProbe(nullptr);
        }
    }

    // Every sync of the journal fails from the mark on: whether the mark is still on the disk is not
    // known, so nothing is moved back; the next start finds the commit whole and the journal as it
    // is, and completes it or undoes it (here the truncation reached the file: undone).
    setUp();
    PatchCommitProbe probe;
    probe.sync = false;
    bool marking = false;
    probe.writeRoom = [&](const std::string& path, size_t size) {
        marking = marking || (isJournal(path) && size == 10);
        return size;
    };
    probe.fileSync = [&](const std::string& path) { return !(marking && isJournal(path)); };
    SetPatchCommitProbe(&probe);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(InstallPatch(&patch, &result));
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Patch install to version 8 failed: its journal could not be marked committed (Input/output "
                        "error); its journal's mark could not be taken back (Input/output error), so nothing was moved "
                        "back: the next start completes or undoes it from patchstage.tmp"),
              std::string::npos)
        << said;
    EXPECT_EQ(tmp.read("docs/data/a.txt"), "new a");
    probe.fileSync = nullptr;
    testing::internal::CaptureStdout();
    RemovePatchRunLeftovers(patch);
    said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("was cut short: the data is back as it was"), std::string::npos) << said;
    EXPECT_EQ(Data(), before);
    SetPatchCommitProbe(nullptr);
}

// A journal marked committed is completed only when every step is at its second place: one whose
// undo had begun (a file taken back out) is rolled back, its version left as it was.
TEST_F(PatchInstallTest, AMarkedJournalWithAStepUndoneIsRolledBack) {
    tmp.write("docs/patchstage.tmp/journal", "patch commit journal 1\nversion 8\nversionid.dat\n"
                                             "aside\ndata/a.txt\npatchstage.tmp/bak0\n"
                                             "place\npatchstage.tmp/m0\ndata/a.txt\n"
                                             "place\npatchstage.tmp/m1\ndata/c.txt\n"
                                             "end\ncommitted\n");
    tmp.write("docs/patchstage.tmp/bak0", "old a");
    tmp.write("docs/patchstage.tmp/m1", "c");  // taken back out
    tmp.write("docs/patchstage.tmp/version.new", VersionBytes(8));
    tmp.write("docs/data/a.txt", "new a");
    testing::internal::CaptureStdout();
    RemovePatchRunLeftovers(patch);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "Patch install to version 8 was cut short: the data is back as it was (old files put back: 1, new "
                    "files taken out: 1)\n");
    EXPECT_EQ(Data(),
              (std::map<std::string, std::string>{{"versionid.dat", VersionBytes(5)}, {"data/a.txt", "old a"}}));
}

// Only the whole mark line is the mark.
TEST_F(PatchInstallTest, AMarkCutShortIsNoMark) {
    for (const char* mark : {"committed", "commit", "c"}) {
        SCOPED_TRACE(mark);
        fs::remove_all(docs());
        tmp.write("docs/versionid.dat", VersionBytes(5));
        tmp.write("docs/patchstage.tmp/journal", std::string("patch commit journal 1\nversion 8\nversionid.dat\n"
                                                             "place\npatchstage.tmp/m0\ndata/a.txt\nend\n") +
                                                     mark);
        tmp.write("docs/patchstage.tmp/version.new", VersionBytes(8));
        tmp.write("docs/data/a.txt", "new a");
        testing::internal::CaptureStdout();
        RemovePatchRunLeftovers(patch);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(
            said.find("was cut short: the data is back as it was (old files put back: 0, new files taken out: 1)"),
            std::string::npos)
            << said;
        EXPECT_EQ(Data(), (std::map<std::string, std::string>{{"versionid.dat", VersionBytes(5)}}));
    }
}

// A folder step of a journal takes away only an empty folder: never a file, a link or a folder
// with something in it.
TEST_F(PatchInstallTest, AFolderStepRemovesOnlyAnEmptyFolder) {
    tmp.write("docs/patchstage.tmp/journal", "patch commit journal 1\nversion 8\nversionid.dat\n"
                                             "dir\ndata/keep.txt\ndir\ndata/full\ndir\ndata/empty\ndir\ndata/link\n"
                                             "end\n");
    tmp.write("docs/data/keep.txt", "keep");
    tmp.write("docs/data/full/x", "x");
    fs::create_directories(docs() + "/data/empty");
    fs::create_directories(docs() + "/data/target");
    fs::create_directory_symlink(docs() + "/data/target", docs() + "/data/link");
    testing::internal::CaptureStdout();
    RemovePatchRunLeftovers(patch);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("was cut short: the data is back as it was"), std::string::npos) << said;
    EXPECT_EQ(Data(), (std::map<std::string, std::string>{
                          {"versionid.dat", VersionBytes(5)}, {"data/keep.txt", "keep"}, {"data/full/x", "x"}}));
    EXPECT_FALSE(fs::exists(docs() + "/data/empty"));
    EXPECT_TRUE(fs::is_symlink(docs() + "/data/link"));
    EXPECT_TRUE(fs::is_directory(docs() + "/data/target"));
}

// A folder of the data that is another file system (a mount point): an old file there that a patch
// removes is moved aside beside itself under a name of the installer's that nothing has, and the
// backup goes once the install is whole, or comes back when it fails; the player's "<name>.bak"
// stays. A file to write there is refused before anything moves: the staged copy cannot reach it
// by a rename.
TEST_F(PatchInstallTest, FilesOnAnotherFileSystemAreBackedUpBesideOrRefused) {
    const std::string mnt = docs() + "/data/mnt";
    fs::create_directories(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mnt};
    const auto setUp = [&] {
        for (const auto& e : fs::directory_iterator(mnt))
            fs::remove_all(e.path());
        tmp.write("docs/versionid.dat", VersionBytes(5));
        tmp.write("docs/data/mnt/old.txt", "old");
        tmp.write("docs/data/mnt/old.txt.bak", "the player's");
        tmp.write("docs/data/mnt/.patchstage.bak0", "a name taken");
        fs::remove(docs() + "/data/fine.txt");
        SetArchive(MakePatch(8, {{"data\\fine.txt", "fine"}}, {}, {"data\\mnt\\old.txt"}));
    };
    const auto mounted = [&] { return Snapshot(mnt); };
    setUp();
    const auto before = mounted();
    ASSERT_TRUE(InstallPatch(&patch, &result)) << Errors();
    auto expected = before;
    expected.erase("old.txt");
    EXPECT_EQ(mounted(), expected);
    EXPECT_EQ(tmp.read("docs/data/fine.txt"), "fine");

    // A failure after the file went aside, and a crash past the mark.
    struct Crash {};
    PatchCommitProbe probe;
    probe.sync = false;
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "a crash past the mark" : "the mark failing after the move aside");
        setUp();
        int step = 0;
        // The new file placed, the old one moved aside, the mark, the version.
        probe.step = [&](bool recovering) {
            if (recovering || step++ != (crash ? 3 : 2))
                return true;
            if (crash)
                throw Crash();
            return false;
        };
        SetPatchCommitProbe(&probe);
        testing::internal::CaptureStdout();
        if (crash) {
            EXPECT_THROW(InstallPatch(&patch, &result), Crash);
            RemovePatchRunLeftovers(patch);
        } else {
            EXPECT_FALSE(InstallPatch(&patch, &result));
        }
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find(crash ? "completed it" : "the data is back as it was (old files put back: 1"),
                  std::string::npos)
            << said;
        EXPECT_EQ(mounted(), crash ? expected : before);
        EXPECT_EQ(ReadVersionFile(patch.paths[TPatchUpdateStruct::PATH_VERSION].c_str()), crash ? 8 : 5);
        SetPatchCommitProbe(nullptr);
    }

    for (const auto& archive :
         {MakePatch(8, {{"data\\mnt\\new.txt", "new"}}, {}, {}), MakePatch(8, {}, {{"data\\mnt\\old.txt", "new"}}, {}),
          MakePatch(8, {{"data\\mnt\\deep\\new.txt", "new"}}, {}, {})}) {
        setUp();
        SetArchive(archive);
        result = TPatchResult();
        EXPECT_FALSE(InstallPatch(&patch, &result));
        EXPECT_NE(Errors().find("Patch refused: data\\mnt\\"), std::string::npos) << Errors();
        EXPECT_NE(
            Errors().find(" lies on another file system than patchstage.tmp, where the patch is unpacked: its new "
                          "file cannot be moved there"),
            std::string::npos)
            << Errors();
        EXPECT_EQ(mounted(), before);
        EXPECT_EQ(ReadVersionFile(patch.paths[TPatchUpdateStruct::PATH_VERSION].c_str()), 5);
    }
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
        {"the staging folder set aside", MakePatch(8, {{"PatchStage.Aside\\journal", "x"}}, {}, {}),
         "patchstage.aside"},
        {"a later one set aside", MakePatch(8, {{"PatchStage.Aside.3\\journal", "x"}}, {}, {}), "patchstage.aside"},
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
// than the largest patch accepted, and leaving the margin free on the disk. The refusal reaches
// the script log as well as the terminal.
TEST_F(PatchInstallTest, APatchIsWeighedBeforeItIsUnpacked) {
    CLuaManager::OpenLuaLog();
    // 4 MiB of zeros packs into a few hundred bytes.
    SetArchive(MakePatch(8, {{"big.bin", std::string(4u << 20, '\0')}}, {}, {}));
    // The data as it was, without the log the refusals go to.
    auto unlogged = [this] {
        auto data = Data();
        data.erase("lua_log.txt");
        return data;
    };
    const auto before = unlogged();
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
        const std::string logged = tmp.read("docs/lua_log.txt");
        const size_t line = logged.rfind(":Patch refused: its files unpack to 41943");
        ASSERT_NE(line, std::string::npos) << logged;
        EXPECT_NE(logged.find(c.error, line), std::string::npos) << logged;
        EXPECT_EQ(unlogged(), before);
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
