// Which of the client's own files it may not write in a Documents directory: a read-only directory
// takes no new file and no file replaced by a rename; a read-only file takes no line.
#include "foundation/ClientFiles.h"

#include "foundation/FileSystem.h"
#include "support/TempDir.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// `check`'s answer as a user without root's right to write anything: root writes a read-only
// directory all the same, so under root the check runs in a child that has become "nobody".
std::string AsOrdinaryUser(const std::function<std::string()>& check) {
    if (geteuid() != 0)
        return check();
    int fds[2];
    if (pipe(fds) != 0)
        return "<no pipe>";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const std::string answer = check();
        const bool written = write(fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        _exit(written ? 0 : 3);
    }
    close(fds[1]);
    std::string answer;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<the check as another user failed>";
    return answer;
}

std::string Unwritable(const std::string& documents) {
    return AsOrdinaryUser([&documents]() {
        std::string reason;
        std::string names;
        for (const std::string& name : clientfiles::UnwritableClientFiles(documents, &reason))
            names += name + " ";
        return names + "(" + reason + ")";
    });
}

TEST(ClientFiles, TheFilesTheClientMayNotWriteAreNamed) {
    testsupport::TempDir tmp;
    const std::string docs = tmp.path();
    ASSERT_EQ(chmod(docs.c_str(), 0777), 0);  // writable by the user the check runs as
    EXPECT_EQ(Unwritable(docs), "()");

    // A read-only file in a writable directory.
    ASSERT_EQ(chmod(tmp.write("lua_log.txt", "kept").c_str(), 0444), 0);
    EXPECT_EQ(Unwritable(docs), "lua_log.txt (Permission denied)");

    // A read-only directory: files there that may be written still take lines, but nothing new is
    // made, and the device id and the schedule (replaced by a rename) cannot be kept.
    ASSERT_EQ(chmod((docs + "/lua_log.txt").c_str(), 0666), 0);
    ASSERT_EQ(chmod(tmp.write(".tankclient.lock", "").c_str(), 0666), 0);
    ASSERT_EQ(chmod(tmp.write("deviceid.txt", "").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo((docs + "/cegui.log").c_str(), 0666), 0);  // its opener says what it is
    ASSERT_EQ(chmod(docs.c_str(), 0555), 0);
    EXPECT_EQ(Unwritable(docs), "deviceid.txt notifications.txt (Permission denied)");
    ASSERT_EQ(chmod(docs.c_str(), 0777), 0);
    ASSERT_EQ(unlink((docs + "/cegui.log").c_str()), 0);
    ASSERT_EQ(chmod(docs.c_str(), 0555), 0);
    EXPECT_EQ(Unwritable(docs), "cegui.log deviceid.txt notifications.txt (Permission denied)");
    ASSERT_EQ(chmod(docs.c_str(), 0700), 0);
}

// A name turned into a write location as each file-layer call does it reaches the client's own
// file whatever its spelling; an ordinary name reaches none. "$B" stands for the bundle directory,
// and the calling thread's current directory is its "maps" folder.
TEST(ClientFiles, WritesByNameReachTheClientsOwnFilesWhateverTheSpelling) {
    testsupport::TempDir tmp;
    const std::string bundle = tmp.path() + "/bundle", docs = tmp.path() + "/docs";
    tmp.write("docs/account.cfg", "token");
    tmp.write("docs/versionid.dat", "5");
    tmp.write("docs/patchstage.tmp/journal", "j");
    std::filesystem::create_directories(bundle + "/maps");
    std::filesystem::create_directory_symlink(docs, docs + "/link");
    std::filesystem::create_hard_link(docs + "/account.cfg", docs + "/alias.cfg");
    SetBundleDirectory(bundle.c_str());
    SetDocumentsDirectory(docs.c_str());
    const std::wstring maps = std::wstring(bundle.begin(), bundle.end()) + L"\\maps";
    ASSERT_EQ(SetCurrentDirectoryW(maps.c_str()), 1);

    enum Call { OpenApp, FileOpen, Item, Folder };
    const struct {
        Call call;
        const char* name;
        const char* own;  // "" for none
    } kRows[] = {
        {OpenApp, "account.cfg", "account.cfg"},
        {OpenApp, "ACCOUNT.CFG", "account.cfg"},
        {OpenApp, ".//account.cfg", "account.cfg"},
        {OpenApp, "maps/../account.cfg", "account.cfg"},
        {OpenApp, "link/account.cfg", "account.cfg"},
        {OpenApp, "alias.cfg", "account.cfg"},
        {OpenApp, "PatchStage.tmp\\journal", "patchstage.tmp"},
        {OpenApp, "PatchStage.Aside.12\\journal", "patchstage.aside"},
        {OpenApp, "patchstage.aside.x", ""},
        {OpenApp, "maps/account.cfg", ""},
        {OpenApp, "ordinary.txt", ""},
        {FileOpen, "..\\account.cfg", "account.cfg"},
        {FileOpen, "..\\\\VersionID.dat", "versionid.dat"},
        {FileOpen, "$B\\.\\Account.cfg", "account.cfg"},
        {FileOpen, "$B//link//patchstage.tmp//7.pvr", "patchstage.tmp"},
        {FileOpen, "account.cfg", ""},  // beside the current directory: maps/account.cfg
        {FileOpen, "$B\\maps\\scene.ol", ""},
        {Item, "$B/account.cfg", "account.cfg"},
        {Item, "$B/alias.cfg", "account.cfg"},
        {Item, "$B/patchstage.tmp", "patchstage.tmp"},
        {Item, "$B/patchstage.tmp/3.dds.tmp", "patchstage.tmp"},
        {Item, "$B/patchstage.aside.1", "patchstage.aside"},
        {Item, "account.cfg", "account.cfg"},  // a relative item is taken inside Documents
        {Item, "$B/maps/3.dds", ""},
        {Folder, "$D/patchstage.tmp/records", "patchstage.tmp"},
        {Folder, "$D/link/PatchStage.tmp", "patchstage.tmp"},
        {Folder, "$D/maps/records", ""},
    };
    // One guard for every row answers as the single checks do.
    clientfiles::ClientFileGuard guard(clientfiles::Use::ScriptWrite);
    for (const auto& row : kRows) {
        std::string name = row.name;
        if (name.compare(0, 2, "$B") == 0)
            name = bundle + name.substr(2);
        if (name.compare(0, 2, "$D") == 0)
            name = docs + name.substr(2);
        const std::wstring wide(name.begin(), name.end());
        const char* own = nullptr;
        switch (row.call) {
        case OpenApp:
            own = clientfiles::WriteReachesClientFile(name.c_str());
            break;
        case FileOpen:
            own = clientfiles::FileOpenWriteReachesClientFile(wide.c_str());
            EXPECT_EQ(clientfiles::FileOpenWriteReachesClientFile(guard, wide.c_str()), own) << row.name;
            break;
        case Item:
            own = clientfiles::ItemWriteReachesClientFile(wide.c_str());
            EXPECT_EQ(clientfiles::ItemWriteReachesClientFile(guard, wide.c_str()), own) << row.name;
            break;
        case Folder:
            own = clientfiles::FolderReachesClientFile(name);
            break;
        }
        EXPECT_STREQ(own ? own : "", row.own) << row.call << " " << row.name;
    }
    EXPECT_EQ(clientfiles::FileOpenWriteReachesClientFile(nullptr), nullptr);
    EXPECT_EQ(clientfiles::ItemWriteReachesClientFile(guard, nullptr), nullptr);
    EXPECT_EQ(clientfiles::WriteReachesClientFile(nullptr), nullptr);
    SetCurrentDirectoryW(nullptr);
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
}

}  // namespace
