#include "platform/DeviceServices.h"

#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/RegularFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

// The application's version; the build may set it.
#ifndef CLIENT_BUNDLE_VERSION
#define CLIENT_BUNDLE_VERSION "1.0.0"
#endif

namespace platform {

const char* const kDeviceIdFileName = clientfiles::kDeviceIdFile;

namespace {

std::atomic<int> g_reachability{1};

// Tells those waiting for a reachability status that it changed.
struct ReachabilityChange {
    std::mutex lock;
    std::condition_variable changed;
};

ReachabilityChange& ReachabilityChanges() {
    static ReachabilityChange change;
    return change;
}
std::atomic<int> g_idiom{1};

struct DeviceState {
    std::mutex lock;
    std::string documents;
    std::string deviceId;  // made once per process, then kept
    std::string statmPath = "/proc/self/statm";
    float screenWidth = 0.0f;
    float screenHeight = 0.0f;
    float screenScale = 1.0f;
};

DeviceState& State() {
    static DeviceState state;
    return state;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": the form device identifiers take (hex digits in 8-4-4-4-12).
bool IsDeviceId(const std::string& id) {
    if (id.size() != 36)
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !IsHex(id[i]))
            return false;
    }
    return true;
}

std::string NewDeviceId() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof(bytes)) {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof(bytes)) {
        std::random_device rd;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rd());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
    char text[37];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// The id stored in the documents directory, or the empty text when there is none or it is not
// an id.
std::string ReadDeviceId(const std::string& path) {
    // Only the regular file: a FIFO would hold the caller in open, and a link would take the id
    // from a file elsewhere. Whatever stands there is replaced by the new id.
    FILE* f = OpenRegularFile(path, "rb", true);
    if (!f) {
        if (errno != ENOENT)
            std::printf("The device id file %s is %s: a new id is made\n", path.c_str(),
                        RegularFileFailure(errno).c_str());
        return std::string();
    }
    char buffer[64];
    size_t n = std::fread(buffer, 1, sizeof(buffer), f);
    std::fclose(f);
    std::string id(buffer, n);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    return IsDeviceId(id) ? id : std::string();
}

// Resident memory in megabytes, or a negative value when it cannot be read.
double ResidentMegabytes() {
    std::string path;
    {
        DeviceState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        path = s.statmPath;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1.0;
    char line[256];
    const bool read = std::fgets(line, sizeof(line), f) != nullptr;
    std::fclose(f);
    if (!read)
        return -1.0;
    // "size resident shared text lib data dt", in pages.
    char* end = nullptr;
    errno = 0;
    std::strtoull(line, &end, 10);
    if (errno || end == line)
        return -1.0;
    const char* residentText = end;
    errno = 0;
    const unsigned long long resident = std::strtoull(residentText, &end, 10);
    if (errno || end == residentText)
        return -1.0;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return -1.0;
    return static_cast<double>(resident) * static_cast<double>(page) / 1024.0 / 1024.0;
}

}  // namespace

namespace {

std::atomic<FolderSync> g_folderSync{SyncFolder};

}  // namespace

FolderSync SetFolderSyncForTests(FolderSync sync) {
    return g_folderSync.exchange(sync ? sync : SyncFolder);
}

bool WriteFileWhole(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".tmp";
    // The file beside the target is made afresh, never opened through what stands at its name (a
    // link there would carry the bytes out of the directory): what an earlier write left goes first.
    ::unlink(temp.c_str());
    const int fd = OpenRegularFileDescriptor(temp, O_WRONLY | O_CREAT | O_EXCL, 0666, true);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) {
        // The rename is the folder's entry: until the folder is synced a power cut may take it
        // back, and with it the new file (the old one, or none, is found again).
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        return g_folderSync.load()(folder);
    }
    ::unlink(temp.c_str());
    return false;
}

void SetReachabilityStatus(int status) {
    ReachabilityChange& change = ReachabilityChanges();
    {
        std::lock_guard<std::mutex> guard(change.lock);
        g_reachability.store(status);
    }
    change.changed.notify_all();
}

bool WaitForReachabilityStatus(int status, int timeoutMs) {
    ReachabilityChange& change = ReachabilityChanges();
    std::unique_lock<std::mutex> lock(change.lock);
    return change.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [status] { return g_reachability.load() == status; });
}
int GetReachabilityStatus() {
    return g_reachability.load();
}

void SetDeviceDocumentsDirectory(const std::string& directory) {
    DeviceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.documents = directory;
    s.deviceId.clear();  // read again from the new place
}

std::string GetDeviceDocumentsDirectory() {
    DeviceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.documents;
}

void SetUserInterfaceIdiom(int idiom) {
    g_idiom.store(idiom);
}
int GetUserInterfaceIdiom() {
    return g_idiom.load();
}

void SetMainScreen(float widthPoints, float heightPoints, float scale) {
    DeviceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.screenWidth = widthPoints;
    s.screenHeight = heightPoints;
    s.screenScale = scale;
}

void SetStatmPath(const std::string& path) {
    DeviceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.statmPath = path;
}

}  // namespace platform

std::string GetVersion() {
    return CLIENT_BUNDLE_VERSION;
}

int GetNetworkType(const char* /*host*/) {
    switch (platform::GetReachabilityStatus()) {
    case 1:
        return platform::NetworkTypeWifi;
    case 2:
        return platform::NetworkTypeWan;
    case 3:
        return platform::NetworkType2G;
    case 4:
        return platform::NetworkType3G;
    default:
        return platform::NetworkTypeNoNet;
    }
}

std::string GetNetworkMac() {
    platform::DeviceState& s = platform::State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.deviceId.empty())
        return s.deviceId;
    if (!s.documents.empty()) {
        const std::string path = s.documents + "/" + platform::kDeviceIdFileName;
        std::string id = platform::ReadDeviceId(path);
        if (id.empty()) {
            id = platform::NewDeviceId();
            if (!platform::WriteFileWhole(path, id + "\n"))
                std::printf("Could not keep the device id in \"%s\"\n", path.c_str());
        }
        s.deviceId = id;
    } else {
        s.deviceId = platform::NewDeviceId();
    }
    return s.deviceId;
}

double GetUsedMemory() {
    const double mb = platform::ResidentMegabytes();
    return mb < 0.0 ? 0.0 : mb;
}

double GetUseMemory() {
    const double mb = platform::ResidentMegabytes();
    return mb < 0.0 ? 2147483647.0 : mb;
}

std::string GetDeviceInfo() {
    struct utsname name;
    if (uname(&name) != 0)
        return std::string();
    return name.machine;
}

std::string GetDeviceResolution() {
    platform::DeviceState& s = platform::State();
    std::lock_guard<std::mutex> guard(s.lock);
    int first = 0;
    int second = 0;
    if (s.screenWidth > 0.0f && s.screenHeight > 0.0f) {
        first = static_cast<int>(s.screenHeight * s.screenScale);
        second = static_cast<int>(s.screenWidth * s.screenScale);
    }
    // The long side first, as a phone held in landscape reports it (its bounds stand in portrait,
    // height first); a desktop screen is given in landscape, so its height alone would come first
    // as the short side.
    if (first < second)
        std::swap(first, second);
    char text[32];
    std::snprintf(text, sizeof(text), "%dx%d", first, second);
    return text;
}

std::string GetSystemVersion() {
    struct utsname name;
    if (uname(&name) != 0)
        return std::string();
    return name.release;
}

int SetVisibleViewLayout(int layout) {
    return layout;
}
