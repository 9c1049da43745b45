#pragma once
// The client's own files in the Documents directory. Patches and scripts write into the same
// directory (the data root's files land there), so this one list says what neither may reach:
//  - the client's private files, never read or written by a patch or a script: the name of the
//    lock file the client's earlier builds took (it locks the directory itself), the player's
//    account file, the logs, the device id and the local notifications' schedule (and the names
//    these two are written under before a rename);
//  - the patch updater's files, written only by the updater: the version file and the updater's
//    working files. Scripts may read them (the version file tells them the data's version).
// The patch installer and the scripts' file functions both ask IsClientOwnFile before they touch a
// path.
#include <memory>
#include <string>
#include <vector>

namespace clientfiles {

// Private files.
extern const char kDocumentsLock[];         // ".tankclient.lock"
extern const char kAccountFile[];           // "account.cfg"
extern const char kScriptLog[];             // "lua_log.txt"
extern const char kGuiLog[];                // "cegui.log" (the GUI names it "CEGUI.log"; the file layer lower-cases it)
extern const char kScriptLogOld[];          // "lua_log.txt.old", the script log moved aside (foundation/LogFile.h)
extern const char kGuiLogOld[];             // "cegui.log.old"
extern const char kDeviceIdFile[];          // "deviceid.txt"
extern const char kNotificationSchedule[];  // "notifications.txt", the local notifications' schedule
// The device id and the schedule are written beside their names first, then renamed over them.
extern const char kDeviceIdWriting[];              // "deviceid.txt.tmp"
extern const char kNotificationScheduleWriting[];  // "notifications.txt.tmp"
// The updater's files, below the data root (which is the Documents directory itself).
extern const char kVersionFile[];      // "versionid.dat"
extern const char kVersionDownload[];  // "versionid.tmp"
extern const char kPatchArchive[];     // "patch.tmp"
extern const char kPatchDownload[];    // "patchtemp.tmp"
extern const char kPatchStaging[];     // "patchstage.tmp", a folder
// "patchstage.aside", a staging folder the installer did not act on (a journal it did not write, or
// a roll-back that could not finish), kept whole for a look by hand. Later ones are kept beside it
// under its name, a '.' and a number ("patchstage.aside.1"): the names count as its own.
extern const char kPatchStagingAside[];

enum class Use {
    ScriptRead,   // a script opens a file for reading, or loads it as a chunk
    ScriptWrite,  // a script opens a file for writing, removes or renames it
    Patch,        // a patch adds, modifies or removes a file
};

// The name (from the list above) of the client's own file that `location` reaches for `use`, or
// null when it is none of them. `location` is a path inside the Documents directory, as the file
// layer's GetAppFileWriteLocationW gives it. Names compare without regard to ASCII case, after
// "." and ".." are resolved; a path whose folders lead there through a symbolic link, and a link
// (symbolic or hard) to one of the files, count as the file. Null when no Documents directory is
// set.
const char* IsClientOwnFile(const std::string& location, Use use);

// The client's own file that the file open as `fd` is, judged on the opened file itself: where the
// system says it lies and its identity (a hard link counts), for `use`. A name checked with
// IsClientOwnFile before it was opened may since have been swapped for a link to one of the files.
// Null when it is none of them.
const char* OpenedClientOwnFile(int fd, Use use);

// Where a name that a script chose, or that a table a script may have written names, is turned
// into a write location, these say which of the client's own files (null: none) the write would
// reach, for a script's write (Use::ScriptWrite): the private files and the updater's alike. Each
// takes the name as the file-layer call that writes it does (any case, './', doubled separators,
// '\', "..", links), so no spelling reaches another file than the one checked.
//  - WriteReachesClientFile: a UTF-8 name as OpenAppFileA/OpenAppFileW take it (io.open, the
//    downloader), relative to the file root;
//  - FileOpenWriteReachesClientFile: a path as FileOpenW takes it, a relative one joined to the
//    calling thread's current directory;
//  - ItemWriteReachesClientFile: a path as DeleteFileW and MoveFileW take it;
//  - FolderReachesClientFile: a directory made at `location` (inside Documents) and every folder
//    above it that making it would make.
const char* WriteReachesClientFile(const char* name);
const char* FileOpenWriteReachesClientFile(const wchar_t* path);
const char* ItemWriteReachesClientFile(const wchar_t* path);
const char* FolderReachesClientFile(const std::string& location);

// The same check for many paths in a row (a patch's list lines): the Documents directory and the
// files' identities are read once, and each folder is resolved once.
class ClientFileGuard {
public:
    explicit ClientFileGuard(Use use);
    ~ClientFileGuard();
    ClientFileGuard(const ClientFileGuard&) = delete;
    ClientFileGuard& operator=(const ClientFileGuard&) = delete;

    const char* Reaches(const std::string& location);
    const char* ReachesOpened(int fd);

private:
    struct State;
    std::unique_ptr<State> m_state;  // freed also where the constructor throws (a refused block)
};

// FileOpenWriteReachesClientFile and ItemWriteReachesClientFile for many paths in a row (a save's
// or a reduction's files), with one guard made for Use::ScriptWrite before the loop.
const char* FileOpenWriteReachesClientFile(ClientFileGuard& guard, const wchar_t* path);
const char* ItemWriteReachesClientFile(ClientFileGuard& guard, const wchar_t* path);

// The files the client writes in the Documents directory `documents` as it runs (the logs,
// the device id, the notification schedule) that it may not write there: the directory or
// its file system is read-only for this user, or the file is. Empty when each can be written;
// `reason` receives the system's text for the first that cannot. A name that stands for something
// other than a regular file is left to the code that opens it.
std::vector<std::string> UnwritableClientFiles(const std::string& documents, std::string* reason);

}  // namespace clientfiles
