#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"
#include "foundation/text/StringConvert.h"
#include "game/script/LuaManager.h"
#include "net/PatchArchive.h"
#include "net/PatchLimits.h"
#include "net/PatchUpdate.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int ReadVersionFile(const wchar_t* path) {
    FILE* file = path ? OpenAppFileW(path, L"rb") : nullptr;
    if (!file)
        return -1;
    unsigned char b[4];
    const size_t n = std::fread(b, 1, 4, file);
    FileClose(file);
    if (n != 4)
        return -1;
    return LittleEndian::ReadInt32(b);
}

namespace {

struct Closer {
    void operator()(FILE* f) const { FileClose(f); }
};

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

const PatchCommitProbe* g_probe = nullptr;

// The commits (an install's, with its undo, and a start's recovery) under way, and whether the
// client ends without its main thread: none begins then (HoldPatchCommitsForEnd).
std::mutex g_commitLock;
std::condition_variable g_commitEnded;
int g_commits = 0;
bool g_commitsHeld = false;

// A commit under way while it lives; `begun` is false when the client is ending and it may not.
class CommitUnderWay {
public:
    CommitUnderWay() {
        std::lock_guard<std::mutex> guard(g_commitLock);
        begun = !g_commitsHeld;
        g_commits += begun;
    }
    ~CommitUnderWay() {
        if (!begun)
            return;
        std::lock_guard<std::mutex> guard(g_commitLock);
        --g_commits;
        g_commitEnded.notify_all();
    }
    CommitUnderWay(const CommitUnderWay&) = delete;
    CommitUnderWay& operator=(const CommitUnderWay&) = delete;
    bool begun;
};

// False when the probe fails this step.
bool ProbeStep(bool recovering) {
    return !g_probe || !g_probe->step || g_probe->step(recovering);
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

// Syncs one open file's data; errno says why it failed.
bool SyncFile(int fd, const std::string& path) {
    if (g_probe && g_probe->fileSync && !g_probe->fileSync(path)) {
        errno = EIO;
        return false;
    }
    return (g_probe && !g_probe->sync) || ::fdatasync(fd) == 0;
}

// A folder's entries on the disk (foundation's SyncFolder), unless the probe turns syncing off.
bool SyncEntries(const std::string& path) {
    return (g_probe && !g_probe->sync) || SyncFolder(path);
}

// Syncs the file systems holding these folders, one call for each: a sync per file, and with it a
// journal commit of the file system per file, would cost milliseconds a file.
bool SyncFolders(const std::set<std::string>& folders) {
    if (g_probe && !g_probe->sync)
        return true;
    std::set<dev_t> done;
    bool ok = true;
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            ok = false;
        } else if (done.insert(info.st_dev).second) {
            ok = ::syncfs(fd) == 0 && ok;
        }
        if (fd >= 0)
            ::close(fd);
    }
    return ok;
}

// Writes a whole new file (or appends to one) and syncs it; errno says why it failed. A full disk
// may take part of the bytes: they stay in the file.
bool WriteSynced(const std::string& path, const std::string& bytes, bool append = false) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0)
        return false;
    const size_t room =
        g_probe && g_probe->writeRoom ? std::min(bytes.size(), g_probe->writeRoom(path, bytes.size())) : bytes.size();
    size_t done = 0;
    int error = 0;
    while (done < room) {
        const ssize_t n = ::write(fd, bytes.data() + done, room - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done < bytes.size() && error == 0)
        error = ENOSPC;
    if (error == 0 && !SyncFile(fd, path))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    errno = error;
    return error == 0;
}

const char kJournalName[] = "journal";
// The largest journal a start reads, and an install writes. A journal names each line of the three
// lists in a few steps (the old file moved aside, the folders it needs made, the new file placed),
// and each list is a control member of at most CArchive7z::kMaxControlMember bytes: a larger one
// is not the installer's, and is never held in memory.
constexpr uint64_t kMaxJournalBytes = 4 * 3 * uint64_t{CArchive7z::kMaxControlMember};
const char kJournalHead[] = "patch commit journal 1";
const char kCommittedMark[] = "committed\n";
const char kVersionStaged[] = "version.new";
// The staging folder's own entries a journal may name besides the staged members
// (CArchive7z::StagedName): the old files moved aside.
const char kBackupPrefix[] = "bak";
// An old file on another file system than the staging folder is moved aside beside itself, under
// this name and a number no entry of its folder has.
const char kBesideBackupPrefix[] = ".patchstage.bak";

// The name is the prefix and a number.
bool NumberedName(const std::string& name, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return name.size() > n && name.size() <= n + 9 && name.compare(0, n, prefix) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(n), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// A name a staging folder is set aside under (SetAside), in any case.
bool IsAsideName(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const std::string aside = clientfiles::kPatchStagingAside;
    return name == aside || NumberedName(name, (aside + ".").c_str());
}

std::string FolderOf(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string NameOf(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// The commit of an install, written to the staging folder and synced before its first rename: each
// step a folder made or a file moved, with paths relative to the documents directory, then the
// version it installs. The commit's mark is added once every step is on the disk; only then is the
// version file replaced. Each step moves a file from a place to another that was empty, so whether
// it happened shows on the disk: the steps can be undone (or the version put in) after a crash, and
// again after a crash in that.
//
// A journal found at a start is input like any file: anything may have written it. It is acted on
// only when every path it names is one an install writes (Check).
struct CommitJournal {
    struct Step {
        enum Kind { MAKE_DIR, ASIDE, PLACE } kind;
        std::string from;  // ASIDE: the data file; PLACE: the staged file
        std::string to;    // MAKE_DIR: the folder; ASIDE: its backup; PLACE: the data file
    };
    enum class Found { NONE, NOT_OURS, WHOLE };

    std::string root;   // the documents directory, absolute
    std::string stage;  // the staging folder, absolute
    int version = -1;
    std::string versionFile;  // relative
    std::vector<Step> steps;
    bool committed = false;  // the whole mark is on the disk
    bool markTried = false;  // the mark was written, whatever the write answered
    size_t markOffset = 0;   // where the mark goes: the journal's size without it

    std::string At(const std::string& relative) const { return root + "/" + relative; }
    std::string Path() const { return stage + "/" + kJournalName; }
    std::string StageRelative() const { return NameOf(stage); }

    bool Write() {
        std::string text =
            std::string(kJournalHead) + "\nversion " + std::to_string(version) + "\n" + versionFile + "\n";
        static const char* const kinds[] = {"dir", "aside", "place"};
        for (const Step& s : steps) {
            text += std::string(kinds[s.kind]) + "\n";
            if (s.kind != Step::MAKE_DIR)
                text += s.from + "\n";
            text += s.to + "\n";
        }
        text += "end\n";
        if (text.size() + (sizeof kCommittedMark - 1) > kMaxJournalBytes) {
            errno = EFBIG;  // a start would not act on it
            return false;
        }
        const std::string temporary = Path() + ".new";
        std::error_code ec;
        if (!WriteSynced(temporary, text))
            return false;
        fs::rename(temporary, Path(), ec);
        markOffset = text.size();
        return !ec && SyncEntries(stage) && SyncEntries(root);
    }

    // What the staging folder holds: no journal (its commit never began: the journal is renamed
    // into place whole), one as an install writes it, or something else: also one larger than an
    // install writes, which is not read. Only the whole mark line counts as the mark: a full disk
    // may have cut it short.
    Found Read() {
        const int fd = ::open(Path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return errno == ENOENT ? Found::NONE : Found::NOT_OURS;
        struct stat info {};
        std::string text;
        bool regular =
            ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= kMaxJournalBytes;
        char buffer[65536];
        for (ssize_t n; regular && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            // A journal that grows while it is read is not the installer's either.
            if (n < 0 || text.size() + static_cast<size_t>(n) > kMaxJournalBytes)
                regular = false;
            else
                text.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        return regular && Parse(text) ? Found::WHOLE : Found::NOT_OURS;
    }

    bool Parse(const std::string& text) {
        size_t at = 0;
        std::string line;
        const auto next = [&] {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos)
                return false;
            line = text.substr(at, end - at);
            at = end + 1;
            return true;
        };
        if (!next() || line != kJournalHead || !next() || line.compare(0, 8, "version ") != 0)
            return false;
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(line.c_str() + 8, &end, 10);
        if (line.size() == 8 || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX)
            return false;
        version = static_cast<int>(v);
        if (!next())
            return false;
        versionFile = line;
        steps.clear();
        while (next()) {
            Step s{Step::MAKE_DIR, {}, {}};
            if (line == "end") {
                markOffset = at;
                const std::string rest = text.substr(at);
                committed = rest == kCommittedMark;
                // A mark cut short is no mark; anything else after the end is not the installer's.
                return committed || std::string(kCommittedMark).compare(0, rest.size(), rest) == 0;
            }
            if (line == "aside" || line == "place") {
                s.kind = line == "aside" ? Step::ASIDE : Step::PLACE;
                if (!next())
                    return false;
                s.from = line;
            } else if (line != "dir") {
                return false;
            }
            if (!next())
                return false;
            s.to = line;
            steps.push_back(std::move(s));
        }
        return false;
    }

    // Empty when every path the journal names is one an install writes; otherwise the first that
    // is not, and why. `ownFiles` false leaves out the client's own files, when every data path
    // has been checked against them already.
    std::string Check(bool ownFiles = true) const {
        clientfiles::ClientFileGuard guard(clientfiles::Use::Patch);
        const std::string staging = StageRelative();
        std::set<std::string> linkFree;  // folders on the way found not to be links
        // A data path: below the documents, not in the staging folder nor one of the client's own
        // files, and reached without following a symbolic link.
        const auto data = [&](const std::string& path) -> std::string {
            if (path.empty())
                return "an empty path";
            if (path[0] == '/')
                return path + ": an absolute path";
            size_t start = 0;
            std::string walked = root;
            for (;;) {
                const size_t slash = path.find('/', start);
                const std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
                if (part.empty() || part == "." || part == "..")
                    return path + ": a part \"" + part + "\"";
                if (slash == std::string::npos)
                    break;
                walked += "/" + part;
                struct stat info {};
                if (!linkFree.count(walked)) {
                    if (::lstat(walked.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                        return path + ": a symbolic link on the way (" + walked.substr(root.size() + 1) + ")";
                    linkFree.insert(walked);
                }
                start = slash + 1;
            }
            const std::string first = path.substr(0, path.find('/'));
            if (strcasecmp(first.c_str(), staging.c_str()) == 0 || IsAsideName(first))
                return path + ": inside the staging folder";
            if (const char* own = ownFiles ? guard.Reaches(At(path)) : nullptr)
                return path + ": the client's own file " + own;
            return std::string();
        };
        const auto staged = [&](const std::string& path, const char* prefix) -> std::string {
            if (FolderOf(path) != staging || !NumberedName(NameOf(path), prefix))
                return path + ": not one of the staging folder's own entries";
            return std::string();
        };
        if (versionFile != clientfiles::kVersionFile)
            return versionFile + ": not the version file";
        // The version file a commit puts in holds the version the journal installs.
        const std::string newVersion = stage + "/" + kVersionStaged;
        struct stat info {};
        if (::lstat(newVersion.c_str(), &info) == 0) {
            unsigned char bytes[4] = {};
            const int fd = ::open(newVersion.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            const bool read = fd >= 0 && S_ISREG(info.st_mode) && info.st_size == 4 && ::read(fd, bytes, 4) == 4;
            if (fd >= 0)
                ::close(fd);
            if (!read || LittleEndian::ReadInt32(bytes) != version)
                return std::string(kVersionStaged) + ": not version " + std::to_string(version);
        }
        for (const Step& s : steps) {
            std::string why;
            switch (s.kind) {
            case Step::MAKE_DIR:
                why = data(s.to);
                break;
            case Step::ASIDE:
                why = data(s.from);
                if (why.empty() && FolderOf(s.to) == staging)
                    why = staged(s.to, kBackupPrefix);
                else if (why.empty())
                    why = data(s.to);
                if (why.empty() && FolderOf(s.to) != staging &&
                    (FolderOf(s.to) != FolderOf(s.from) || !NumberedName(NameOf(s.to), kBesideBackupPrefix)))
                    why = s.to + ": not a backup of " + s.from;
                break;
            case Step::PLACE:
                why = staged(s.from, CArchive7z::kStagedPrefix);
                if (why.empty())
                    why = data(s.to);
                break;
            }
            if (!why.empty())
                return why;
        }
        return std::string();
    }

    bool MarkCommitted() {
        markTried = true;
        return (committed = WriteSynced(Path(), kCommittedMark, true));
    }

    // Takes the mark off the disk, or what a full disk let through of it; errno says why it failed.
    bool ClearMark() {
        const int fd = ::open(Path().c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        int error = 0;
        if (::ftruncate(fd, static_cast<off_t>(markOffset)) != 0 || !SyncFile(fd, Path()))
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        errno = error;
        const bool ok = error == 0;
        committed = false;
        return ok;
    }
};

// Moves a file where nothing is; false when it cannot be moved, with why.
bool Move(const std::string& from, const std::string& to, bool recovering, std::string* why = nullptr) {
    std::error_code ec;
    if (!ProbeStep(recovering))
        ec = std::make_error_code(std::errc::io_error);
    else
        fs::rename(from, to, ec);
    if (ec && why)
        *why = ec.message();
    return !ec;
}

// The folders to sync after an undo: each that still exists, and for one the undo removed (a new
// folder inside a new folder goes before its parent) the nearest folder above it that exists,
// where its removal is recorded.
std::set<std::string> StillThere(const std::set<std::string>& folders) {
    std::set<std::string> there;
    for (const std::string& folder : folders) {
        fs::path p = folder;
        while (!IsDirectory(p.string()) && p.has_relative_path() && p.parent_path() != p)
            p = p.parent_path();
        there.insert(p.string());
    }
    return there;
}

// How a roll-back went: the files put back and taken out, or the one that could not be moved.
struct Recovery {
    int putBack = 0;
    int takenOut = 0;
    std::string stuck;
};

// Undoes the steps that happened, last first. Nothing is deleted: a new file goes back to the
// staging folder and an old one back to its place; a folder made goes only when it is empty.
// Stops at the first file that cannot be moved back, which then stays where it is.
bool RollBack(const CommitJournal& j, Recovery& r) {
    std::set<std::string> folders{j.stage};
    for (auto it = j.steps.rbegin(); it != j.steps.rend(); ++it) {
        const std::string to = j.At(it->to);
        if (it->kind == CommitJournal::Step::MAKE_DIR) {
            ::rmdir(to.c_str());  // never a file, a link or a folder with something in it
            folders.insert(fs::path(to).parent_path().string());
            continue;
        }
        // A step happened when its file is at its second place and not at its first.
        const std::string from = j.At(it->from);
        if (Exists(from) || !Exists(to))
            continue;
        std::string why;
        if (!Move(to, from, true, &why)) {
            r.stuck = it->to + " could not be moved back (" + why + ")";
            return false;
        }
        ++(it->kind == CommitJournal::Step::ASIDE ? r.putBack : r.takenOut);
        folders.insert(fs::path(from).parent_path().string());
    }
    if (!SyncFolders(StillThere(folders))) {
        r.stuck = "the moves back could not be synced (" + ErrorText(errno) + ")";
        return false;
    }
    return true;
}

// Every step of a marked commit is at its second place: each path holds what the last step that
// touched it left there.
bool AllStepsTaken(const CommitJournal& j) {
    using Step = CommitJournal::Step;
    std::map<std::string, int> last;  // 0 empty, 1 a file, 2 a folder
    for (const Step& s : j.steps) {
        if (s.kind != Step::MAKE_DIR)
            last[s.from] = 0;
        last[s.to] = s.kind == Step::MAKE_DIR ? 2 : 1;
    }
    for (const auto& [path, what] : last) {
        const std::string at = j.At(path);
        if (what == 0 ? Exists(at) : what == 1 ? !Exists(at) : !IsDirectory(at))
            return false;
    }
    return true;
}

// The old files a commit moved aside beside themselves, on another file system than the staging
// folder, go once the install is whole.
void RemoveBesideBackups(const CommitJournal& j) {
    std::set<std::string> folders;
    for (const CommitJournal::Step& s : j.steps) {
        if (s.kind == CommitJournal::Step::ASIDE && FolderOf(s.to) != j.StageRelative() &&
            ::unlink(j.At(s.to).c_str()) == 0)
            folders.insert(fs::path(j.At(s.to)).parent_path().string());
    }
    for (const std::string& folder : folders)
        SyncEntries(folder);
}

// The journal goes first, and for good, before anything else of the staging folder.
void RemoveStage(const std::string& stage) {
    std::error_code ec;
    if (!Exists(stage))
        return;
    fs::remove(stage + "/" + kJournalName, ec);
    SyncEntries(stage);
    fs::remove_all(stage, ec);
}

// Puts a staging folder that is not acted on out of the way, whole, where no start reads it again:
// as kPatchStagingAside, or, beside one set aside earlier (which may hold the only copies of files
// a roll-back could not put back), under that name, a '.' and the first number free. `name` is the
// name it got. Nothing in it is followed: links are moved as links.
bool SetAside(const std::string& stage, std::string& name, std::string& why) {
    const std::string parent = fs::path(stage).parent_path().string();
    std::string aside;
    for (unsigned number = 0;; ++number) {
        name = clientfiles::kPatchStagingAside + (number ? "." + std::to_string(number) : std::string());
        aside = parent + "/" + name;
        if (!Exists(aside))
            break;
    }
    std::error_code ec;
    fs::rename(stage, aside, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    SyncEntries(parent);
    return true;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Removes the staging folders set aside below `parent` that the data no longer needs, with one
// line each. One whose journal is an install's holds what a roll-back of that install could not
// put back: it goes once the data's version file reads that version or a later one (`version`),
// which only an install that completed since writes. One set aside unread (its journal was not
// the installer's, or it was no folder) goes once an install has completed since (`installed`):
// that install staged whatever it needed itself. The journal goes last, so that a removal cut
// short is taken up by the next one.
void RemoveAsidesNoLongerNeeded(const std::string& parent, int version, bool installed) {
    if (version < 0)
        return;
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string aside = clientfiles::kPatchStagingAside;
        if (name == aside || NumberedName(name, (aside + ".").c_str()))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = parent + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        CommitJournal j;
        j.root = parent;
        j.stage = path;
        bool ours = S_ISDIR(info.st_mode) && j.Read() == CommitJournal::Found::WHOLE;
        // Its paths name the staging folder it was written in.
        j.stage = parent + "/" + clientfiles::kPatchStaging;
        ours = ours && j.Check().empty();
        if (ours ? j.version > version : !installed)
            continue;
        std::error_code failed;
        if (S_ISDIR(info.st_mode)) {
            std::vector<fs::path> entries;
            for (fs::directory_iterator it(path, failed), end; !failed && it != end; it.increment(failed))
                if (it->path().filename() != kJournalName)
                    entries.push_back(it->path());
            for (const fs::path& entry : entries)
                if (!failed)
                    fs::remove_all(entry, failed);  // links are removed, never followed
            SyncEntries(path);
            if (!failed)
                fs::remove(path + "/" + kJournalName, failed);
            if (!failed && ::rmdir(path.c_str()) != 0)
                failed = std::error_code(errno, std::generic_category());
        } else if (::unlink(path.c_str()) != 0) {
            failed = std::error_code(errno, std::generic_category());
        }
        const bool removed = !failed;
        const std::string why = ours ? ", set aside by an install to version " + std::to_string(j.version) +
                                           ", is removed: the data is at version " + std::to_string(version)
                                     : ", set aside unread, is removed: an install to version " +
                                           std::to_string(version) + " has completed since";
        if (removed) {
            SyncEntries(parent);
            Say("Patch staging folder " + name + why);
        } else {
            Say("Patch staging folder " + name + " is no longer needed, and could not all be removed (" +
                failed.message() + "): the next start tries again");
        }
    }
}

// How an undo ended: the data is back and the staging folder may go; something could not be
// moved back and the folder is set aside; or the folder stays as it is, for the next start.
enum class UndoEnd { BACK, SET_ASIDE, KEPT };

// Undoes a commit from its journal and says in one line what was restored. `failure` is why an
// install failed, or empty at a start that finds an install a crash cut short.
UndoEnd Undo(CommitJournal& j, const std::string& failure) {
    const std::string head = "Patch install to version " + std::to_string(j.version) +
                             (failure.empty() ? " was cut short" : " failed: " + failure);
    // The mark goes from the disk before anything moves back, whatever its write answered: a
    // crash in the undo must not let the next start complete the commit over what is undone.
    const bool markMayBeThere = j.committed || j.markTried;
    if (!j.ClearMark() && markMayBeThere) {
        Say(head + "; its journal's mark could not be taken back (" + ErrorText(errno) +
            "), so nothing was moved back: the next start completes or undoes it from " + clientfiles::kPatchStaging);
        return UndoEnd::KEPT;
    }
    Recovery r;
    if (RollBack(j, r)) {
        Say(head + (failure.empty() ? ":" : ";") + " the data is back as it was (old files put back: " +
            std::to_string(r.putBack) + ", new files taken out: " + std::to_string(r.takenOut) + ")");
        return UndoEnd::BACK;
    }
    std::string aside, why;
    if (!SetAside(j.stage, aside, why)) {
        Say(head + ", and could not be undone: " + r.stuck + "; " + clientfiles::kPatchStaging +
            " could not be set aside either (" + why + "): it stays for the next start");
        return UndoEnd::KEPT;
    }
    // Old files on another file system than the staging folder wait beside their places.
    std::string beside;
    for (const CommitJournal::Step& s : j.steps)
        if (s.kind == CommitJournal::Step::ASIDE && FolderOf(s.to) != j.StageRelative() && Exists(j.At(s.to)))
            beside += (beside.empty() ? "" : ", ") + s.to;
    Say(head + ", and could not be undone: " + r.stuck + ". What was not put back is kept in " + aside +
        (beside.empty() ? std::string() : " and beside its place (" + beside + ")") +
        ", with the journal that says where each file belongs: the next update "
        "installs the patch again, or move the files back by hand");
    return UndoEnd::SET_ASIDE;
}

// Brings the data whole again after an install cut short, from its journal (rolled back, or
// completed when its commit had reached its mark and every step is in place), says in one line
// what was done, and removes the staging folder. A staging folder that is not the installer's, or
// whose roll-back cannot finish, is set aside. False when the folder stays where it is: no
// install runs over it. Without a journal no data file was touched.
bool RecoverStage(const std::string& root, const std::string& stage) {
    struct stat info {};
    if (::lstat(stage.c_str(), &info) != 0)
        return true;
    // The client is ending: the next start recovers it.
    const CommitUnderWay commit;
    if (!commit.begun)
        return false;
    CommitJournal j;
    j.root = root;
    j.stage = stage;
    const CommitJournal::Found found = S_ISDIR(info.st_mode) ? j.Read() : CommitJournal::Found::NOT_OURS;
    if (found == CommitJournal::Found::NONE) {
        RemoveStage(stage);
        return true;
    }
    const std::string wrong =
        found == CommitJournal::Found::NOT_OURS
            ? std::string(S_ISDIR(info.st_mode) ? "its journal is not one an install writes" : "it is not a folder")
            : j.Check();
    if (!wrong.empty()) {
        std::string name, why;
        const bool aside = SetAside(stage, name, why);
        Say(std::string("Patch staging folder ") + clientfiles::kPatchStaging + " was not acted on: " + wrong + "; " +
            (aside ? "it is set aside as " + name + ", nothing else changed"
                   : "it could not be set aside (" + why + ") and stays; no patch installs until it is removed"));
        return aside;
    }
    if (j.committed) {
        const std::string staged = stage + "/" + kVersionStaged;
        bool complete = !Exists(staged);
        if (!complete && AllStepsTaken(j)) {
            std::string why;
            const std::string target = j.At(j.versionFile);
            if (!Move(staged, target, true, &why)) {
                Say("Patch install to version " + std::to_string(j.version) +
                    " was cut short after its commit, and its version file could not be put in (" + why +
                    "): it stays in " + clientfiles::kPatchStaging + " for the next start");
                return false;
            }
            SyncEntries(fs::path(target).parent_path().string());
            complete = true;
        }
        if (complete) {
            RemoveBesideBackups(j);
            Say("Patch install to version " + std::to_string(j.version) +
                " was cut short after its commit: completed it, the data is at version " + std::to_string(j.version));
            RemoveStage(stage);
            return true;
        }
        // Marked, yet not every step is in place (an undo that began was cut short): back it goes.
    }
    switch (Undo(j, std::string())) {
    case UndoEnd::BACK:
        RemoveStage(stage);
        return true;
    case UndoEnd::SET_ASIDE:
        return true;
    case UndoEnd::KEPT:
        break;
    }
    return false;
}

class Installer {
public:
    // The unpack hears the stop between blocks, not only between files.
    Installer(TPatchUpdateStruct* patch, TPatchResult* result) : m_patch(patch), m_result(result) {
        m_archive.SetStopFlag(&patch->stop);
    }

    bool Run();

private:
    struct Item {
        std::string line;  // the list line's path, as written
        int opt;
        std::string member;  // its archive member (adds and modifies), normalised
        std::string target;  // its write location
        bool ok = true;      // not refused
        const std::string* staged = nullptr;
    };

    void Fail(const std::string& printed, const std::string& recorded) {
        m_result->success = false;
        if (!printed.empty())
            std::printf("%s\n", printed.c_str());
        if (!recorded.empty())
            m_result->errors.push_back(recorded);
    }
    bool Stopped() const { return m_patch->stop.load() != 0; }
    // A refusal goes to the script log as well, where the script's author reads why the update failed.
    void Refuse(const std::string& why) {
        Fail("Patch refused: " + why, "Patch refused: " + why);
        CLuaManager::Log(("Patch refused: " + why).c_str());
    }
    // The archive could not be read or was refused: the reason is printed after the usual line.
    void UnpackFailed() {
        if (Stopped()) {
            Fail("User stoped!", "Unpack patch failed: " + m_archive.Error());
            return;
        }
        Fail("Open patch file failed!", "Unpack patch failed: " + m_archive.Error());
        const std::string refused = "Patch refused: " + m_archive.Error();
        std::printf("%s\n", refused.c_str());
        CLuaManager::Log(refused.c_str());
    }
    bool WeighArchive();
    bool ReadLists(PatchFileList lists[3]);
    void ResolveItems(const PatchFileList lists[3]);
    bool CheckMemberCount();
    void Report(const Item& item, bool ok);
    std::string Relative(const std::string& path) const { return path.substr(m_root.size() + 1); }
    bool Plan(const std::string& versionPath);
    bool Prepare();
    bool Commit();
    void Cleanup() { RemoveStage(m_stage); }

    TPatchUpdateStruct* m_patch;
    TPatchResult* m_result;
    CArchive7z m_archive;
    std::string m_root;           // the data root's write location
    std::string m_stage;          // the staging folder (inside Documents, beside the data)
    std::vector<Item> m_items;    // every list line, adds first, then modifies, then removes
    std::vector<Item*> m_placed;  // the lines to commit
    CommitJournal m_journal;
    int m_version = -1;
    int m_running = 0;
    std::string m_why;  // why the commit failed
};

void Installer::Report(const Item& item, bool ok) {
    std::wstring wide;
    Utf8ToWideString(item.line.c_str(), wide);
    TUnpackFile record;
    record.iTotalFileNum = m_result->total;
    record.iCurFile = ++m_running;
    record.pFileName = wide.data();
    record.iOpt = item.opt;
    record.bResult = ok;
    if (m_patch->callback)
        m_patch->callback(m_patch->user, PUWM_UPDATING, reinterpret_cast<intptr_t>(&record), 0);
}

// The commit's steps, worked out before any is taken: the folders to make, each file in the way
// moved aside and each staged file moved into place. False, with nothing touched, when a file
// cannot go where it should, or the journal would name a path a start would not act on.
bool Installer::Plan(const std::string& versionPath) {
    using Step = CommitJournal::Step;
    m_journal.root = m_root;
    m_journal.stage = m_stage;
    m_journal.version = m_version;
    m_journal.versionFile = Relative(versionPath);
    struct stat stageInfo {};
    ::stat(m_stage.c_str(), &stageInfo);
    // The file system of the nearest folder on the way that exists; each folder is asked once.
    std::map<std::string, dev_t> devices;
    const auto device = [&](const std::string& path) {
        const std::string folder = fs::path(path).parent_path().string();
        const auto known = devices.find(folder);
        if (known != devices.end())
            return known->second;
        dev_t found = stageInfo.st_dev;
        struct stat info {};
        for (fs::path p = folder; p.string().size() >= m_root.size(); p = p.parent_path())
            if (::stat(p.c_str(), &info) == 0) {
                found = info.st_dev;
                break;
            }
        devices[folder] = found;
        return found;
    };
    std::set<std::string> present, gone, made, used, targets;  // as the steps so far leave them
    for (const Item* placed : m_placed)
        targets.insert(placed->target);
    const auto exists = [&](const std::string& path) {
        return present.count(path) || (!gone.count(path) && Exists(path));
    };
    int backups = 0;
    // An old file goes into the staging folder, or, on another file system, beside itself under a
    // name of the installer's that nothing else has; a backup beside goes once the install is whole.
    const auto moveAside = [&](const std::string& target) {
        std::string backup;
        if (device(target) == stageInfo.st_dev) {
            backup = m_stage + "/" + kBackupPrefix + std::to_string(backups++);
        } else {
            const std::string folder = fs::path(target).parent_path().string() + "/";
            do
                backup = folder + kBesideBackupPrefix + std::to_string(backups++);
            while (exists(backup) || targets.count(backup));
        }
        m_journal.steps.push_back({Step::ASIDE, Relative(target), Relative(backup)});
        present.erase(target);
        gone.insert(target);
        present.insert(backup);
    };
    for (const Item* placed : m_placed) {
        const Item& item = *placed;
        const bool folder = !made.count(item.target) && IsDirectory(item.target);
        if (item.opt == TUnpackFile::REMOVE) {
            if (exists(item.target) && !folder)
                moveAside(item.target);  // a folder of that name is left alone
            continue;
        }
        // The staged file reaches its place by a rename only on the same file system.
        if (device(item.target) != stageInfo.st_dev) {
            Refuse(item.line + " lies on another file system than " + clientfiles::kPatchStaging +
                   ", where the patch is unpacked: its new file cannot be moved there");
            return false;
        }
        std::vector<std::string> missing;
        for (fs::path p = fs::path(item.target).parent_path(); p.string().size() > m_root.size(); p = p.parent_path()) {
            if (made.count(p.string()) || (!present.count(p.string()) && IsDirectory(p.string())))
                break;
            missing.push_back(p.string());
        }
        // A folder where the file goes, a file where a folder is needed, a staged file used twice.
        bool blocked = folder || !item.staged || !used.insert(*item.staged).second;
        for (const std::string& dir : missing)
            blocked = blocked || exists(dir);
        if (blocked) {
            Fail("File " + item.line + " write failed!", "Open " + item.line + " failed");
            return false;
        }
        if (exists(item.target))
            moveAside(item.target);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            m_journal.steps.push_back({Step::MAKE_DIR, {}, Relative(*it)});
            made.insert(*it);
        }
        m_journal.steps.push_back({Step::PLACE, Relative(*item.staged), Relative(item.target)});
        present.insert(item.target);
        gone.erase(item.target);
    }
    // The journal names only what a start would act on after a crash. The lines were checked
    // against the client's own files as they were read.
    const std::string wrong = m_journal.Check(false);
    if (!wrong.empty()) {
        Refuse(wrong);
        return false;
    }
    return true;
}

// Everything the commit relies on is on the disk before its first rename: the staged files, the
// new version file and the journal.
bool Installer::Prepare() {
    std::string versionPath;
    const unsigned char b[4] = {
        static_cast<unsigned char>(m_version & 0xff), static_cast<unsigned char>((m_version >> 8) & 0xff),
        static_cast<unsigned char>((m_version >> 16) & 0xff), static_cast<unsigned char>((m_version >> 24) & 0xff)};
    if (!GetAppFileWriteLocationW(m_patch->paths[TPatchUpdateStruct::PATH_VERSION].c_str(), versionPath) ||
        versionPath.compare(0, m_root.size() + 1, m_root + "/") != 0 ||
        !WriteSynced(m_stage + "/" + kVersionStaged, std::string(reinterpret_cast<const char*>(b), 4))) {
        m_result->state = 2;
        Fail("Write version file failed!", "Open VersionID.dat failed");
        return false;
    }
    if (!Plan(versionPath))
        return false;
    if (!SyncFolders({m_stage})) {
        Fail("Patch files sync failed!", "Sync the staged files failed");
        return false;
    }
    if (!m_journal.Write()) {
        Fail("Patch journal write failed!", "Write the patch journal failed");
        return false;
    }
    return true;
}

// Takes the journal's steps, syncs the folders they changed, marks the journal committed and only
// then replaces the version file, in one rename: it is never absent, and an interrupted commit
// keeps the old version.
bool Installer::Commit() {
    using Step = CommitJournal::Step;
    std::set<std::string> folders{m_stage};
    for (const Step& step : m_journal.steps) {
        const std::string to = m_journal.At(step.to);
        std::error_code ec;
        if (!ProbeStep(false))
            ec = std::make_error_code(std::errc::io_error);
        else if (step.kind == Step::MAKE_DIR)
            fs::create_directory(to, ec);
        else
            fs::rename(m_journal.At(step.from), to, ec);
        if (ec) {
            const std::string& line = step.kind == Step::ASIDE ? step.from : step.to;
            m_why = (step.kind == Step::MAKE_DIR ? "folder " + line + " could not be made"
                     : step.kind == Step::ASIDE  ? line + " could not be moved aside"
                                                 : line + " could not be moved into place") +
                    " (" + ec.message() + ")";
            Fail("File " + line + " write failed!", "Move " + line + " failed");
            return false;
        }
        folders.insert(fs::path(to).parent_path().string());
        if (step.kind == Step::ASIDE)
            folders.insert(fs::path(m_journal.At(step.from)).parent_path().string());
    }
    if (!SyncFolders(folders)) {
        m_why = "its files could not be synced (" + ErrorText(errno) + ")";
        Fail("Patch journal write failed!", "Sync the patch's files failed");
        return false;
    }
    if (!ProbeStep(false) || !m_journal.MarkCommitted()) {
        m_why = "its journal could not be marked committed (" + ErrorText(m_journal.markTried ? errno : EIO) + ")";
        Fail("Patch journal write failed!", "Sync the patch's files failed");
        return false;
    }
    const std::string versionPath = m_journal.At(m_journal.versionFile);
    std::string why;
    if (!Move(m_stage + "/" + kVersionStaged, versionPath, false, &why)) {
        m_why = "the version file could not be put in (" + why + ")";
        m_result->state = 2;
        Fail("Write version file failed!", "Write VersionID.dat failed 0|1");
        return false;
    }
    SyncEntries(fs::path(versionPath).parent_path().string());
    m_result->state = 3;
    RemoveBesideBackups(m_journal);
    return true;
}

// The lists a patch carries, in the order add, modify, remove.
const struct ListKind {
    const char* member;
    const char* title;
    const char* phase;
    const char* prefix;
    int opt;
} kLists[] = {
    {"add.txt", "Add", "add", "add/", TUnpackFile::ADD},
    {"modify.txt", "Modify", "modify", "modify/", TUnpackFile::MODIFY},
    {"remove.txt", "Remove", "remove", nullptr, TUnpackFile::REMOVE},
};

// Members a patch may carry that no list names (a stray read-me, a thumbnail cache) besides the
// folders of the members it names.
constexpr uint64_t kUnlistedMembers = 100;

// What the archive's files unpack to, weighed before anything is decoded: at most the largest patch
// the client accepts, and no more than leaves the margin free on the disk that holds the data.
bool Installer::WeighArchive() {
    const PatchLimits limits = GetPatchLimits();
    const uint64_t declared = m_archive.DeclaredBytes();
    if (declared > static_cast<uint64_t>(limits.maxUnpackedBytes)) {
        Refuse("its files unpack to " + std::to_string(declared) + " bytes, more than the " +
               std::to_string(limits.maxUnpackedBytes) + " accepted");
        return false;
    }
    std::error_code ec;
    const fs::space_info space = fs::space(m_root, ec);
    const uint64_t margin = static_cast<uint64_t>(std::max<int64_t>(limits.diskMarginBytes, 0));
    if (!ec && (declared > space.available || space.available - declared < margin)) {
        Refuse("its files unpack to " + std::to_string(declared) + " bytes; the disk has " +
               std::to_string(space.available) + " bytes free, and " + std::to_string(margin) + " must stay free");
        return false;
    }
    return true;
}

// The lists, all read and checked before any file is touched. False when one is refused: nothing
// of the patch is applied then.
bool Installer::ReadLists(PatchFileList lists[3]) {
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t>* bytes = m_archive.Memory(kLists[i].member);
        std::string error;
        if (!bytes) {
            Fail(std::string("Unpack ") + kLists[i].phase + " file list failed!",
                 std::string("Unpack ") + kLists[i].title + ".txt failed");
            continue;
        }
        if (!ParsePatchFileList(bytes->data(), bytes->size(), lists[i], error)) {
            Fail(std::string("Patch ") + kLists[i].phase + " list refused: " + error,
                 std::string(kLists[i].title) + ".txt refused: " + error);
            return false;
        }
        // Each count is at most nine digits; three of them can still pass what the record holds.
        const long long total = static_cast<long long>(m_result->total) + lists[i].count;
        if (total > INT_MAX) {
            error = "file counts add up to more than " + std::to_string(INT_MAX);
            Fail(std::string("Patch ") + kLists[i].phase + " list refused: " + error,
                 std::string(kLists[i].title) + ".txt refused: " + error);
            return false;
        }
        m_result->total = static_cast<int>(total);
    }
    return true;
}

// Where each line goes. A line whose place lies outside the data root, in the staging folder, or
// on one of the client's own files (foundation/ClientFiles.h) is refused, and with it the patch.
void Installer::ResolveItems(const PatchFileList lists[3]) {
    const std::wstring& root = m_patch->paths[TPatchUpdateStruct::PATH_ROOT];
    clientfiles::ClientFileGuard guard(clientfiles::Use::Patch);
    for (int i = 0; i < 3; ++i) {
        for (const std::string& line : lists[i].paths) {
            Item item;
            item.line = line;
            item.opt = kLists[i].opt;
            if (kLists[i].prefix)
                item.member = CArchive7z::NormaliseName(kLists[i].prefix + line);
            std::wstring wide;
            Utf8ToWideString(line.c_str(), wide);
            const bool inRoot = GetAppFileWriteLocationW((root + L"\\" + wide).c_str(), item.target) &&
                                item.target.compare(0, m_root.size() + 1, m_root + "/") == 0;
            const char* own = inRoot ? guard.Reaches(item.target) : nullptr;
            item.ok = inRoot && !own && item.target.compare(0, m_stage.size() + 1, m_stage + "/") != 0 &&
                      item.target != m_stage;
            if (own)
                Fail("File " + line + " refused: it is the client's own file " + own + "!",
                     "Refused " + line + ": the client's own file " + own);
            else if (!item.ok)
                Fail("File " + line + " refused!", "Refused " + line);
            m_items.push_back(std::move(item));
        }
    }
}

// An archive holds the control members, the members its lists name and their folders, and a few
// more at most: one declaring more entries is refused before anything of it is staged.
bool Installer::CheckMemberCount() {
    std::set<std::string> named(std::begin(kPatchControlMembers), std::end(kPatchControlMembers));
    for (const Item& item : m_items)
        if (!item.member.empty())
            named.insert(item.member);
    std::set<std::string> folders;
    for (const std::string& name : named)
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            folders.insert(name.substr(0, slash));
    const uint64_t allowed = named.size() + folders.size() + kUnlistedMembers;
    const uint64_t declared = m_archive.DeclaredEntries();
    if (declared <= allowed)
        return true;
    Refuse("its archive holds " + std::to_string(declared) + " entries; its lists name " +
           std::to_string(named.size() - kPatchControlMemberCount) + " files, and at most " + std::to_string(allowed) +
           " entries are accepted with them");
    return false;
}

bool Installer::Run() {
    const TPatchUpdateStruct& p = *m_patch;
    // The data root may be the bundle directory, whose write location is Documents itself.
    std::wstring staging;
    Utf8ToWideString(clientfiles::kPatchStaging, staging);
    if (!GetAppFileWriteLocationW((p.paths[TPatchUpdateStruct::PATH_ROOT] + L"/" + staging).c_str(), m_stage)) {
        Fail("Open patch file failed!", "Data root refused");
        return false;
    }
    m_root = fs::path(m_stage).parent_path().string();
    if (!RecoverStage(m_root, m_stage)) {
        Fail("Open patch file failed!", "An earlier install's staging folder stays");
        return false;
    }
    std::error_code ec;
    fs::create_directories(m_stage, ec);
    if (ec) {
        Fail("Open patch file failed!", "Create staging folder failed");
        return false;
    }

    std::unique_ptr<FILE, Closer> file(OpenAppFileW(p.paths[TPatchUpdateStruct::PATH_PATCH].c_str(), L"rb"));
    // The directory is checked and the archive weighed before the control members are decoded.
    if (!file) {
        Fail("Open patch file failed!", std::string());
        Cleanup();
        return false;
    }
    if (!m_archive.Open(file.get())) {
        UnpackFailed();
        Cleanup();
        return false;
    }
    if (!WeighArchive()) {
        Cleanup();
        return false;
    }
    if (!m_archive.ReadControl()) {
        UnpackFailed();
        Cleanup();
        return false;
    }

    const std::vector<uint8_t>* version = m_archive.Memory("versionid.dat");
    if (version && version->size() >= 4)
        std::memcpy(&m_version, version->data(), 4);  // little-endian, as this machine
    if (!version || version->size() < 4 || m_version == -1 || p.targetVersion == -1 || m_version != p.targetVersion) {
        Fail("Patch version error!", std::string());
        Cleanup();
        return false;
    }

    PatchFileList lists[3];
    if (!ReadLists(lists)) {
        Cleanup();
        return false;
    }
    ResolveItems(lists);

    // Only the members the lists name are staged, and only when nothing has been refused.
    bool staged = false;
    if (m_result->success && !Stopped() && CheckMemberCount()) {
        std::set<std::string> names;
        for (const Item& item : m_items)
            if (item.ok && !item.member.empty())
                names.insert(item.member);
        staged = names.empty() || m_archive.Stage(names, m_stage);
        if (!staged)
            UnpackFailed();
    }

    // Each file is reported while nothing has failed.
    size_t next = 0;
    for (int i = 0; i < 3 && m_result->success; ++i) {
        const size_t end = next + lists[i].paths.size();
        if (Stopped()) {
            Fail("User stoped!", std::string());
            break;
        }
        for (; next < end && !Stopped(); ++next) {
            Item& item = m_items[next];
            bool ok = item.ok;
            if (ok && staged && !item.member.empty()) {
                item.staged = m_archive.StagedFile(item.member);
                if (!item.staged) {
                    ok = false;
                    Fail(std::string(kLists[i].title) + " File " + item.line + " unpack failed!",
                         "Unpack " + item.line + " failed");
                }
            }
            if (ok) {
                ++m_result->filesDone;
                m_placed.push_back(&item);
            }
            Report(item, ok);
        }
        next = end;
        if (static_cast<int>(lists[i].paths.size()) != lists[i].count) {
            char text[96];
            std::snprintf(text, sizeof text, "%s file number error %d/%d!", kLists[i].title, lists[i].count,
                          static_cast<int>(lists[i].paths.size()));
            Fail(text, text);
        }
    }
    if (Stopped() && m_result->success)
        Fail("User stoped!", std::string());

    bool installed = false;
    const CommitUnderWay commit;
    if (!commit.begun && m_result->success)
        Fail("User stoped!", "The client is ending");
    if (m_result->success && staged && Prepare()) {
        installed = Commit();
        if (!installed && Undo(m_journal, m_why) == UndoEnd::KEPT) {
            m_result->filesDone = 0;
            return false;  // the next start completes or undoes the commit from the staging folder
        }
    }
    if (!installed)
        m_result->filesDone = 0;  // nothing of the patch stayed
    m_archive.Close();
    Cleanup();
    if (installed)
        RemoveAsidesNoLongerNeeded(m_root, m_version, true);
    return installed;
}

}  // namespace

void SetPatchCommitProbe(const PatchCommitProbe* probe) {
    g_probe = probe;
}

bool RecoverPatchInstall(const std::wstring& root) {
    std::wstring staging;
    std::string stage;
    if (root.empty() || !Utf8ToWideString(clientfiles::kPatchStaging, staging) ||
        !GetAppFileWriteLocationW((root + L"/" + staging).c_str(), stage))
        return true;
    return RecoverStage(fs::path(stage).parent_path().string(), stage);
}

void RemoveUnneededPatchAsides(const std::wstring& root, int dataVersion) {
    std::wstring staging;
    std::string stage;
    if (root.empty() || !Utf8ToWideString(clientfiles::kPatchStaging, staging) ||
        !GetAppFileWriteLocationW((root + L"/" + staging).c_str(), stage))
        return;
    RemoveAsidesNoLongerNeeded(fs::path(stage).parent_path().string(), dataVersion, false);
}

bool HoldPatchCommitsForEnd(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(g_commitLock);
    g_commitsHeld = true;
    return g_commitEnded.wait_for(lock, bound, [] { return g_commits == 0; });
}

bool InstallPatch(TPatchUpdateStruct* patch, TPatchResult* result) {
    if (!patch || !result)
        return false;
    *result = TPatchResult();
    Installer installer(patch, result);
    return installer.Run();
}
