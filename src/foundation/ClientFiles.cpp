/*
 * Decides whether a path or an open file leads to one of a fixed list of files in the Documents
 * directory, and answers with that entry's name or null. The wrappers that take a name have the
 * file layer turn it into a location, then hand it to a ClientFileGuard. The guard tries the
 * spelling, then the resolved folder, then the file's device and inode. It reads Documents and the
 * identities once, when it is made, and remembers the folders it resolved, so a loop should share
 * one guard. UnwritableClientFiles stands apart and only tests permissions.
 */
#include "foundation/ClientFiles.h"

#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace clientfiles {

// Spelled in lower case because Match compares them byte for byte with a part that PartBelow has
// lower-cased. They have static storage, so a name returned by a guard stays valid after the guard
// is gone.
const char kDocumentsLock[] = ".tankclient.lock";
const char kAccountFile[] = "account.cfg";
const char kScriptLog[] = "lua_log.txt";
const char kGuiLog[] = "cegui.log";
const char kScriptLogOld[] = "lua_log.txt.old";
const char kGuiLogOld[] = "cegui.log.old";
const char kDeviceIdFile[] = "deviceid.txt";
const char kNotificationSchedule[] = "notifications.txt";
const char kDeviceIdWriting[] = "deviceid.txt.tmp";
const char kNotificationScheduleWriting[] = "notifications.txt.tmp";
const char kVersionFile[] = "versionid.dat";
const char kVersionDownload[] = "versionid.tmp";
const char kPatchArchive[] = "patch.tmp";
const char kPatchDownload[] = "patchtemp.tmp";
const char kPatchStaging[] = "patchstage.tmp";
const char kPatchStagingAside[] = "patchstage.aside";

namespace {

struct Entry {
    const char* name;
    bool updater;           // the updater's: scripts may read it
    bool folder;            // everything below it counts too
    bool numbered = false;  // the name with a '.' and a number after it counts too
};

const Entry kEntries[] = {
    {kDocumentsLock, false, false},  {kAccountFile, false, false},
    {kScriptLog, false, false},      {kGuiLog, false, false},
    {kScriptLogOld, false, false},   {kGuiLogOld, false, false},
    {kDeviceIdFile, false, false},   {kNotificationSchedule, false, false},
    {kDeviceIdWriting, false, true}, {kNotificationScheduleWriting, false, true},
    {kVersionFile, true, false},     {kVersionDownload, true, false},
    {kPatchArchive, true, false},    {kPatchDownload, true, false},
    {kPatchStaging, true, true},     {kPatchStagingAside, true, true, true},
};

// The part of `path` below the folder `dir`, '/' separated, with "." and ".." resolved and ASCII
// letters lower-cased. False when the path does not lie below the folder.
bool PartBelow(const std::string& path, const std::string& dir, std::string& part) {
    const std::string normalPath = fs::path(path).lexically_normal().string();
    std::string normalDir = fs::path(dir).lexically_normal().string();
    // Normalising keeps a trailing '/', which would make the separator test below look one
    // character too far.
    while (normalDir.size() > 1 && normalDir.back() == '/')
        normalDir.pop_back();
    // With the folder /data/docs (10 characters), /data/docs/Account.cfg passes and gives
    // account.cfg, while /data/docs2/x fails because the character at index 10 is '2', not '/'.
    // The root and the folder itself are refused too.
    if (normalDir.size() < 2 || normalPath.size() <= normalDir.size() + 1 ||
        normalPath.compare(0, normalDir.size(), normalDir) != 0 || normalPath[normalDir.size()] != '/')
        return false;
    part = normalPath.substr(normalDir.size() + 1);
    for (char& c : part)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return true;
}

bool Applies(const Entry& entry, Use use) {
    return !entry.updater || use != Use::ScriptRead;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// `part` must come from PartBelow: relative to Documents, normalised and in lower case.
const char* Match(const std::string& part, Use use) {
    for (const Entry& e : kEntries) {
        if (!Applies(e, use))
            continue;
        const size_t length = std::strlen(e.name);
        if (part.compare(0, length, e.name) != 0)
            continue;
        size_t end = length;  // where the entry's name ends in the part
        // For patchstage.aside.12/a the name ends at 16, the '.' and first digit move the end to
        // 18, the loop moves it to 19, and the '/' there makes it a match. In patchstage.aside.x
        // no digit follows, so the end stays at 16 and the '.' there is no match.
        if (e.numbered && end + 1 < part.size() && part[end] == '.' && IsDigit(part[end + 1])) {
            end += 2;
            while (end < part.size() && IsDigit(part[end]))
                ++end;
        }
        if (end == part.size() || (e.folder && part[end] == '/'))
            return e.name;
    }
    return nullptr;
}

}  // namespace

struct ClientFileGuard::State {
    Use use;
    std::string documents;
    std::string realDocuments;  // empty when it cannot be resolved
    // The identities of the files that exist.
    std::vector<std::pair<const char*, std::pair<dev_t, ino_t>>> files;
    std::map<std::string, std::string> realFolders;  // a folder's path and where it leads
};

ClientFileGuard::ClientFileGuard(Use use) : m_state(new State) {
    m_state->use = use;
    m_state->documents = GetDocumentsDirectory();
    if (m_state->documents.empty())
        return;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(m_state->documents, ec);
    if (!ec)
        m_state->realDocuments = real.string();
    for (const Entry& e : kEntries) {
        struct stat own;
        // stat follows links, so the identity is that of the file finally reached. Folder entries
        // are matched by name alone, and so is a file made after this point.
        if (Applies(e, use) && !e.folder && ::stat((m_state->documents + "/" + e.name).c_str(), &own) == 0)
            m_state->files.push_back({e.name, {own.st_dev, own.st_ino}});
    }
}

ClientFileGuard::~ClientFileGuard() = default;

const char* ClientFileGuard::Reaches(const std::string& location) {
    State& s = *m_state;
    if (s.documents.empty() || location.empty())
        return nullptr;
    std::string part;
    if (PartBelow(location, s.documents, part))
        if (const char* name = Match(part, s.use))
            return name;
    // Folders that are symbolic links lead elsewhere than the name says.
    const fs::path path = fs::path(location).lexically_normal();
    const std::string folder = path.parent_path().string();
    auto known = s.realFolders.find(folder);
    if (known == s.realFolders.end()) {
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(folder, ec);
        // A failure is stored as an empty string, so the same folder is not resolved again and the
        // test below is passed over.
        known = s.realFolders.emplace(folder, ec ? std::string() : real.string()).first;
    }
    // If the folder /data/docs/x is a link to /data/docs/patchstage.tmp, the location
    // /data/docs/x/f becomes patchstage.tmp/f here and matches the staging folder.
    if (!known->second.empty() && !s.realDocuments.empty() &&
        PartBelow(known->second + "/" + path.filename().string(), s.realDocuments, part))
        if (const char* name = Match(part, s.use))
            return name;
    // A link to one of the files, symbolic or hard, is the same file under another name.
    struct stat target;
    // A target that does not exist has no identity to compare; its name was already judged above.
    if (s.files.empty() || ::stat(location.c_str(), &target) != 0)
        return nullptr;
    for (const auto& file : s.files)
        if (file.second.first == target.st_dev && file.second.second == target.st_ino)
            return file.first;
    return nullptr;
}

const char* ClientFileGuard::ReachesOpened(int fd) {
    State& s = *m_state;
    if (s.documents.empty() || fd < 0)
        return nullptr;
    // The system's own name for the open file: every link resolved, as it was opened.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length. A failure
    // gives -1 and leaves the decision to the identity test.
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    std::string part;
    if (length > 0 && !s.realDocuments.empty() &&
        PartBelow(std::string(target, static_cast<size_t>(length)), s.realDocuments, part))
        if (const char* name = Match(part, s.use))
            return name;
    struct stat opened;
    if (::fstat(fd, &opened) != 0)
        return nullptr;
    for (const auto& file : s.files)
        if (file.second.first == opened.st_dev && file.second.second == opened.st_ino)
            return file.first;
    return nullptr;
}

const char* OpenedClientOwnFile(int fd, Use use) {
    return ClientFileGuard(use).ReachesOpened(fd);
}

const char* IsClientOwnFile(const std::string& location, Use use) {
    return ClientFileGuard(use).Reaches(location);
}

namespace {

// The client's own file a write at `location` reaches; null when the name was refused (nothing
// is written then).
const char* WriteAt(bool located, const std::string& location) {
    return located ? IsClientOwnFile(location, Use::ScriptWrite) : nullptr;
}

}  // namespace

const char* WriteReachesClientFile(const char* name) {
    if (!name)
        return nullptr;
    std::wstring wide;
    if (!Utf8ToWideString(name, wide) && name[0])
        return nullptr;
    std::string location;
    // WriteAt takes `location` by reference and reads it only in its body, after the call that
    // fills it, so the order in which the arguments are evaluated does not matter.
    return WriteAt(GetAppFileWriteLocationW(wide.c_str(), location) != 0, location);
}

const char* FileOpenWriteReachesClientFile(ClientFileGuard& guard, const wchar_t* path) {
    std::string location;
    return path && GetFileOpenWriteLocationW(path, location) != 0 ? guard.Reaches(location) : nullptr;
}

const char* ItemWriteReachesClientFile(ClientFileGuard& guard, const wchar_t* path) {
    std::string location;
    return path && GetItemWriteLocationW(path, location) != 0 ? guard.Reaches(location) : nullptr;
}

const char* FileOpenWriteReachesClientFile(const wchar_t* path) {
    ClientFileGuard guard(Use::ScriptWrite);
    return FileOpenWriteReachesClientFile(guard, path);
}

const char* ItemWriteReachesClientFile(const wchar_t* path) {
    ClientFileGuard guard(Use::ScriptWrite);
    return ItemWriteReachesClientFile(guard, path);
}

const char* FolderReachesClientFile(const std::string& location) {
    const std::string documents = GetDocumentsDirectory();
    if (documents.empty())
        return nullptr;
    ClientFileGuard guard(Use::ScriptWrite);
    // From the folder up to Documents: each one that is missing would be made too.
    std::string folder = location;
    // For Documents /d and the location /d/a/b this asks about /d/a/b, then /d/a, and ends at /d,
    // which is no longer than Documents. The comparison only bounds the climb; Reaches decides
    // whether a folder is an entry.
    while (folder.size() > documents.size() && folder.compare(0, documents.size(), documents) == 0) {
        if (const char* own = guard.Reaches(folder))
            return own;
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos)
            break;
        folder.resize(slash);
    }
    return nullptr;
}

std::vector<std::string> UnwritableClientFiles(const std::string& documents, std::string* reason) {
    const struct {
        const char* name;
        bool replaced;  // written beside its name, then renamed over it: the directory must take it
    } kWritten[] = {{kScriptLog, false}, {kGuiLog, false}, {kDeviceIdFile, true}, {kNotificationSchedule, true}};
    std::vector<std::string> unwritable;
    int directoryError = -1;  // not asked yet
    for (const auto& file : kWritten) {
        const std::string path = documents + "/" + file.name;
        int error = 0;
        struct stat st;
        // lstat does not follow a link, so a symbolic link counts as something other than a
        // regular file and is skipped.
        const bool exists = ::lstat(path.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode))
            continue;
        if (exists && ::access(path.c_str(), W_OK) != 0)
            error = errno;
        // The directory matters when a file must be created or renamed into place. In a read-only
        // directory an existing writable lua_log.txt passes, while an existing writable
        // deviceid.txt is listed.
        if (!error && (!exists || file.replaced)) {
            // Asked at most once and then reused: 0 means allowed, a positive value is the error.
            // Making a name needs both write and search permission.
            if (directoryError < 0)
                directoryError = ::access(documents.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
            error = directoryError;
        }
        if (!error)
            continue;
        // Must come before the push_back below, as the empty list is what marks the first failure.
        if (unwritable.empty() && reason)
            *reason = std::strerror(error);
        unwritable.push_back(file.name);
    }
    return unwritable;
}

}  // namespace clientfiles
