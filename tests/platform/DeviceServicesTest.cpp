#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DeviceServices.h"
#include "platform/services/LocalNotifications.h"
#include "support/TempDir.h"

namespace {

TEST(DeviceServicesTest, NetworkTypeMapsTheConfiguredReachability) {
    EXPECT_EQ(GetNetworkType("www.example.com"), platform::NetworkTypeWifi);  // the default
    struct Case {
        int status;
        int type;
    } cases[] = {{0, 0}, {1, 3}, {2, 4}, {3, 1}, {4, 2}, {5, 0}, {-1, 0}};
    for (const Case& c : cases) {
        platform::SetReachabilityStatus(c.status);
        EXPECT_EQ(GetNetworkType(nullptr), c.type) << c.status;
    }
    platform::SetReachabilityStatus(1);
}

// What the folder syncs saw: the folder, and the file's bytes at that moment.
std::vector<std::string> g_syncedFolders;
std::string g_fileAtSync;
std::string g_watchedFile;
bool g_syncAnswer = true;

bool WatchedFolderSync(const std::string& folder) {
    g_syncedFolders.push_back(folder);
    std::FILE* file = std::fopen(g_watchedFile.c_str(), "rb");
    g_fileAtSync.clear();
    if (file) {
        char buffer[64];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            g_fileAtSync.append(buffer, n);
        std::fclose(file);
    }
    return g_syncAnswer;
}

// A file written whole has its folder synced once it stands under its name, so that a power cut
// cannot take the rename back; a folder that cannot be synced makes the write fail.
TEST(DeviceServicesTest, AFileWrittenWholeHasItsFolderSyncedAfterTheRename) {
    testsupport::TempDir dir;
    g_watchedFile = dir.path() + "/kept.txt";
    g_syncedFolders.clear();
    g_syncAnswer = true;
    platform::SetFolderSyncForTests(WatchedFolderSync);
    EXPECT_TRUE(platform::WriteFileWhole(g_watchedFile, "first\n"));
    EXPECT_EQ(g_syncedFolders, std::vector<std::string>{dir.path()});
    EXPECT_EQ(g_fileAtSync, "first\n");
    g_syncAnswer = false;
    EXPECT_FALSE(platform::WriteFileWhole(g_watchedFile, "second\n"));
    EXPECT_EQ(g_syncedFolders.size(), 2u);
    EXPECT_NE(platform::SetFolderSyncForTests(nullptr), nullptr);
    // The real sync, on a real folder.
    EXPECT_TRUE(platform::WriteFileWhole(g_watchedFile, "third\n"));
    EXPECT_EQ(dir.read("kept.txt"), "third\n");
    EXPECT_EQ(g_syncedFolders.size(), 2u);
}

TEST(DeviceServicesTest, DeviceIdIsMadeOnceAndKeptInTheDocumentsDirectory) {
    testsupport::TempDir dir;
    platform::SetDeviceDocumentsDirectory(dir.path());
    const std::string id = GetNetworkMac();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[8], '-');
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(dir.read(platform::kDeviceIdFileName), id + "\n");
    EXPECT_EQ(GetNetworkMac(), id);

    platform::SetDeviceDocumentsDirectory(dir.path());  // as on a later start
    EXPECT_EQ(GetNetworkMac(), id);

    // A damaged file gives way to a new id.
    dir.write(platform::kDeviceIdFileName, "not an id\n");
    platform::SetDeviceDocumentsDirectory(dir.path());
    const std::string renewed = GetNetworkMac();
    EXPECT_NE(renewed, id);
    EXPECT_EQ(renewed.size(), 36u);
    EXPECT_EQ(dir.read(platform::kDeviceIdFileName), renewed + "\n");

    // Another install has another id; without a place to keep it, it lasts for the process.
    testsupport::TempDir other;
    platform::SetDeviceDocumentsDirectory(other.path());
    EXPECT_NE(GetNetworkMac(), renewed);
    platform::SetDeviceDocumentsDirectory(other.path() + "/missing/dir");
    const std::string loose = GetNetworkMac();
    EXPECT_EQ(loose.size(), 36u);
    EXPECT_EQ(GetNetworkMac(), loose);
    platform::SetDeviceDocumentsDirectory("");
}

// The id is read only from its own regular file and written only beside it: a FIFO or a link at
// its name is said and replaced, a link at the name written beside it is not followed, and no file
// outside the directory is read or changed.
TEST(DeviceServicesTest, TheDeviceIdIsKeptOnlyInItsOwnRegularFile) {
    testsupport::TempDir dir, elsewhere;
    const std::string docs = dir.path() + "/docs";
    std::filesystem::create_directories(docs);
    const std::string path = docs + "/" + platform::kDeviceIdFileName;
    const std::string outsideId = "0123ABCD-0123-4567-89AB-0123456789AB";
    const std::string outside = elsewhere.write("outside.txt", outsideId + "\n");
    ASSERT_EQ(symlink(outside.c_str(), (path + ".tmp").c_str()), 0);
    // A FIFO with a writer that has written (an open that waited would find it, and the bytes).
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, std::string(64, 'x').data(), 64), 64);
    testing::internal::CaptureStdout();
    platform::SetDeviceDocumentsDirectory(docs);
    const std::string id = GetNetworkMac();
    close(writer);
    // The id in a link to a file elsewhere is not taken either.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
    platform::SetDeviceDocumentsDirectory(docs);
    const std::string second = GetNetworkMac();
    platform::SetDeviceDocumentsDirectory("");
    const std::string said = testing::internal::GetCapturedStdout();

    EXPECT_EQ(id.size(), 36u);
    EXPECT_NE(second, outsideId);
    EXPECT_EQ(second.size(), 36u);
    EXPECT_EQ(elsewhere.read("outside.txt"), outsideId + "\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    EXPECT_EQ(dir.read("docs/" + std::string(platform::kDeviceIdFileName)), second + "\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".tmp")));
    EXPECT_NE(said.find("The device id file " + path + " is a FIFO, device or socket: a new id is made"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("The device id file " + path + " is a symbolic link: a new id is made"), std::string::npos)
        << said;
}

TEST(DeviceServicesTest, MemoryComesFromStatmAndFailsToItsMarkers) {
    EXPECT_GT(GetUsedMemory(), 0.0);
    EXPECT_GT(GetUseMemory(), 0.0);
    EXPECT_LT(GetUseMemory(), 2147483647.0);

    testsupport::TempDir dir;
    const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
    platform::SetStatmPath(dir.write("statm", "5000 2048 100 1 0 300 0\n"));
    EXPECT_DOUBLE_EQ(GetUsedMemory(), 2048.0 * page / 1024.0 / 1024.0);
    for (const char* bad : {"", "garbage", "12", "-"}) {
        platform::SetStatmPath(dir.write("bad", bad));
        EXPECT_EQ(GetUsedMemory(), 0.0) << bad;
        EXPECT_EQ(GetUseMemory(), 2147483647.0) << bad;
    }
    platform::SetStatmPath(dir.path() + "/missing");
    EXPECT_EQ(GetUsedMemory(), 0.0);
    EXPECT_EQ(GetUseMemory(), 2147483647.0);
    platform::SetStatmPath("/proc/self/statm");
}

TEST(DeviceServicesTest, DeviceTexts) {
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(GetDeviceInfo(), name.machine);
    EXPECT_EQ(GetSystemVersion(), name.release);
    EXPECT_FALSE(GetVersion().empty());
    EXPECT_EQ(SetVisibleViewLayout(5), 5);

    // The long side first, whichever way the screen stands; each side truncated on its own.
    const struct {
        float width, height, scale;
        const char* text;
    } screens[] = {
        {0.0f, 0.0f, 1.0f, "0x0"},  // no screen
        {320.0f, 568.0f, 2.0f, "1136x640"},  {568.0f, 320.0f, 2.0f, "1136x640"},
        {1136.0f, 640.0f, 1.0f, "1136x640"},  // the client's default screen
        {1024.5f, 768.0f, 1.0f, "1024x768"}, {600.0f, 600.7f, 1.0f, "600x600"},
    };
    for (const auto& screen : screens) {
        platform::SetMainScreen(screen.width, screen.height, screen.scale);
        EXPECT_EQ(GetDeviceResolution(), screen.text) << screen.width << " x " << screen.height;
    }
    platform::SetMainScreen(0.0f, 0.0f, 1.0f);

    // Malformed times schedule nothing; a cancel with nothing scheduled is harmless.
    PushNotification("body", "25:99:99");
    PushNotification("", "");
    EXPECT_TRUE(platform::ScheduledNotifications().empty());
    CancelNotification();
}

// Reads what the stand-in opener wrote to the pipe at `path`: waits for its writer (the opener
// the client ran), then reads to its end. Empty when no opener wrote within the bound.
std::string ReadOpenerPipe(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return "";
    std::string text;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            break;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        // Nothing polls readable before a writer has opened the pipe, so an end of file is the
        // writer closing it.
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EAGAIN)
            break;
    }
    close(fd);
    return text;
}

// Writes a stand-in xdg-open into `dir`: a shell script with `body`.
void WriteStandInOpener(const std::string& dir, const std::string& body, mode_t mode = 0700) {
    const std::string path = dir + "/xdg-open";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
    std::fclose(f);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Sets PATH for the lifetime of the value.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& path) {
        const char* old = std::getenv("PATH");
        m_saved = old ? old : "";
        setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", m_saved.c_str(), 1); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::string m_saved;
};

TEST(DeviceServicesTest, OpenUrlHandsWebUrlsToTheDesktopOpenerWithoutAShellAndRefusesOthers) {
    // A stand-in xdg-open first on the PATH reports through a named pipe its arguments, whether it
    // holds a descriptor the client left open (made without close-on-exec) and what its input is.
    testsupport::TempDir dir;
    const std::string pipe = dir.path() + "/opened";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int inherited = open((dir.path() + "/kept").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(inherited, 3);
    WriteStandInOpener(dir.path(),
                       "fd=closed; [ -e /proc/$$/fd/" + std::to_string(inherited) +
                           " ] && fd=open\n"
                           "printf '%s|%s|%s|%s\\n' \"$#\" \"$1\" \"$fd\" \"$(readlink /proc/$$/fd/0)\" > '" +
                           pipe + "'");
    ScopedPath path(dir.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));

    testing::internal::CaptureStdout();
    for (const char* refused : {"ftp://example.com/f", "file:///etc/passwd", "javascript:alert(1)", "http://",
                                "-h https://example.com", "example.com", ""})
        OpenUrl(refused);
    const std::string url = "HTTPS://example.com/a?b=1;$(touch pwned) 'q'&c=\"d\"";
    const std::string workdir = dir.path();
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(workdir);
    OpenUrl(url);
    const std::string opened = ReadOpenerPipe(pipe);
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(platform::WaitForUrlOpeners(60000));
    const std::string out = testing::internal::GetCapturedStdout();
    close(inherited);

    // One argument, exactly the URL: nothing of it ran as a command, and only this URL opened.
    EXPECT_EQ(opened, "1|" + url + "|closed|/dev/null\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/pwned"));
    EXPECT_EQ(out, "OpenUrl: refused ftp://example.com/f (only http and https URLs are opened)\n"
                   "OpenUrl: refused file:///etc/passwd (only http and https URLs are opened)\n"
                   "OpenUrl: refused javascript:alert(1) (only http and https URLs are opened)\n"
                   "OpenUrl: refused http:// (only http and https URLs are opened)\n"
                   "OpenUrl: refused -h https://example.com (only http and https URLs are opened)\n"
                   "OpenUrl: refused example.com (only http and https URLs are opened)\n"
                   "OpenUrl: refused  (only http and https URLs are opened)\n"
                   "OpenUrl: opened " +
                       url + "\n");
}

TEST(DeviceServicesTest, OpenUrlLogsHowTheOpenerEndedWithoutWaitingForIt) {
    const std::string url = "https://example.com/";
    const std::string failed = "OpenUrl: the desktop's opener failed for " + url + ": ";
    struct Case {
        const char* opener;  // the stand-in's script; null: none on the PATH
        mode_t mode;
        std::string logged;
    } cases[] = {
        {"exit 0", 0700, "OpenUrl: opened " + url + "\n"},
        {"echo 'xdg-open: no method available' >&2; exit 3", 0700,
         failed + "xdg-open exited with status 3 (no application to open it was found: is a web browser installed?)\n"},
        {"exit 4", 0700, failed + "xdg-open exited with status 4 (the application failed)\n"},
        {"exit 70", 0700, failed + "xdg-open exited with status 70\n"},
        {"kill -TERM $$", 0700, failed + "xdg-open was ended by signal 15 (SIGTERM)\n"},
        {"exit 0", 0600, failed + "xdg-open cannot be run: Permission denied\n"},
        {nullptr, 0, failed + "xdg-open cannot be run: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        if (c.opener)
            WriteStandInOpener(dir.path(), c.opener, c.mode);
        ScopedPath path(dir.path());
        testing::internal::CaptureStdout();
        OpenUrl(url);
        EXPECT_TRUE(platform::WaitForUrlOpeners(60000));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.logged) << (c.opener ? c.opener : "no opener");
    }

    // OpenUrl returns while the opener still runs (the stand-in waits for the pipe); the outcome is
    // logged when it ends.
    testsupport::TempDir dir;
    const std::string pipe = dir.path() + "/go";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    WriteStandInOpener(dir.path(), "read line < '" + pipe + "'; exit 3");
    ScopedPath path(dir.path());
    testing::internal::CaptureStdout();
    OpenUrl(url);
    EXPECT_FALSE(platform::WaitForUrlOpeners(0));
    {
        // Opening the pipe for writing waits for the opener to open it for reading.
        FILE* go = std::fopen(pipe.c_str(), "w");
        ASSERT_NE(go, nullptr);
        std::fputs("go\n", go);
        std::fclose(go);
    }
    EXPECT_TRUE(platform::WaitForUrlOpeners(60000));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              failed + "xdg-open exited with status 3 (no application to open it was found: is a web browser "
                       "installed?)\n");
}

TEST(DeviceServicesTest, OpenUrlShowsControlCharactersInTheLog) {
    testing::internal::CaptureStdout();
    OpenUrl("gopher://x\n\x1b[2J");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "OpenUrl: refused gopher://x\\x0A\\x1B[2J (only http and https URLs are opened)\n");
}

}  // namespace
