#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"
#include "foundation/StringConvert.h"
#include "net/PatchArchive.h"
#include "net/PatchLimits.h"
#include "net/PatchUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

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

// False when the probe fails this step.
bool ProbeStep(bool recovering) {
    return !g_probe || !g_probe->step || g_probe->step(recovering);
}

// A folder's entries on the disk: what a power cut must not take back once a later step relies on
// them.
bool SyncFolder(const std::string& path) {
    if (g_probe && !g_probe->sync)
        return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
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

// Writes a whole new file and syncs it.
bool WriteSynced(const std::string& path, const std::string& bytes, bool append = false) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == bytes.size() && ((g_probe && !g_probe->sync) || ::fdatasync(fd) == 0);
    return ::close(fd) == 0 && ok;
}

const char kJournalName[] = "journal";
const char kJournalHead[] = "patch commit journal 1";
const char kCommittedMark[] = "committed";
const char kVersionStaged[] = "version.new";

// The commit of an install, written to the staging folder and synced before its first rename: each
// step a folder made or a file moved, with paths relative to the documents directory, then the
// version it installs. The commit's mark is added once every step is on the disk; only then is the
// version file replaced. Each step moves a file from a place to another that was empty, so whether
// it happened shows on the disk: the steps can be undone (or the version put in) after a crash, and
// again after a crash in that.
struct CommitJournal {
    struct Step {
        enum Kind { MAKE_DIR, ASIDE, PLACE } kind;
        std::string from;  // ASIDE: the data file; PLACE: the staged file
        std::string to;    // MAKE_DIR: the folder; ASIDE: its backup; PLACE: the data file
    };
    std::string root;   // the documents directory, absolute
    std::string stage;  // the staging folder, absolute
    int version = -1;
    std::string versionFile;  // relative
    std::vector<Step> steps;
    bool committed = false;

    std::string At(const std::string& relative) const { return root + "/" + relative; }
    std::string Path() const { return stage + "/" + kJournalName; }

    bool Write() const {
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
        const std::string temporary = Path() + ".new";
        std::error_code ec;
        if (!WriteSynced(temporary, text))
            return false;
        fs::rename(temporary, Path(), ec);
        return !ec && SyncFolder(stage) && SyncFolder(root);
    }

    // False for a journal cut short or not a journal at all: its commit never began.
    bool Read() {
        std::ifstream in(Path(), std::ios::binary);
        std::string line;
        if (!std::getline(in, line) || line != kJournalHead || !std::getline(in, line) ||
            line.compare(0, 8, "version ") != 0 || !std::getline(in, versionFile))
            return false;
        version = std::atoi(line.c_str() + 8);
        steps.clear();
        while (std::getline(in, line)) {
            Step s{Step::MAKE_DIR, {}, {}};
            if (line == "end") {
                committed = std::getline(in, line) && line == kCommittedMark;
                return true;
            }
            if (line == "aside" || line == "place") {
                s.kind = line == "aside" ? Step::ASIDE : Step::PLACE;
                if (!std::getline(in, s.from))
                    return false;
            } else if (line != "dir") {
                return false;
            }
            if (!std::getline(in, s.to))
                return false;
            steps.push_back(std::move(s));
        }
        return false;
    }

    bool MarkCommitted() { return (committed = WriteSynced(Path(), std::string(kCommittedMark) + "\n", true)); }
};

// Moves a file where nothing is; false when it cannot be moved.
bool Move(const std::string& from, const std::string& to, bool recovering) {
    if (!ProbeStep(recovering))
        return false;
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

// How a roll-back went: the files put back and taken out, or the one that could not be moved.
struct Recovery {
    int putBack = 0;
    int takenOut = 0;
    std::string stuck;
};

// Undoes the steps that happened, last first. Nothing is deleted: a new file goes back to the
// staging folder and an old one back to its place. Stops at the first file that cannot be moved
// back, which then stays where it is, the journal with it.
bool RollBack(const CommitJournal& j, Recovery& r) {
    std::set<std::string> folders{j.stage};
    for (auto it = j.steps.rbegin(); it != j.steps.rend(); ++it) {
        const std::string to = j.At(it->to);
        if (it->kind == CommitJournal::Step::MAKE_DIR) {
            std::error_code ec;
            fs::remove(to, ec);  // only when empty
            folders.insert(fs::path(to).parent_path().string());
            continue;
        }
        // A step happened when its file is at its second place and not at its first.
        const std::string from = j.At(it->from);
        if (Exists(from) || !Exists(to))
            continue;
        if (!Move(to, from, true)) {
            r.stuck = to;
            return false;
        }
        ++(it->kind == CommitJournal::Step::ASIDE ? r.putBack : r.takenOut);
        folders.insert(fs::path(from).parent_path().string());
    }
    return SyncFolders(folders);
}

// Completes a commit that reached its mark: only the version file may still wait.
bool RollForward(const CommitJournal& j) {
    const std::string staged = j.stage + "/" + kVersionStaged;
    if (!Exists(staged))
        return true;
    const std::string target = j.At(j.versionFile);
    return Move(staged, target, true) && SyncFolder(fs::path(target).parent_path().string());
}

// The journal goes first, and for good, before anything else of the staging folder.
void RemoveStage(const std::string& stage) {
    std::error_code ec;
    if (!Exists(stage))
        return;
    fs::remove(stage + "/" + kJournalName, ec);
    SyncFolder(stage);
    fs::remove_all(stage, ec);
}

// Undoes a commit from its journal and says in one line what was restored. False when something
// could not be moved back.
bool Undo(CommitJournal& j) {
    // A commit marked done would be completed by the next start, over what is undone here.
    if (j.committed) {
        j.committed = false;
        if (!j.Write()) {
            std::printf("Patch install to version %d could not be undone: its journal could not be written; %s stays "
                        "for the next start\n",
                        j.version, clientfiles::kPatchStaging);
            std::fflush(stdout);
            return false;
        }
    }
    Recovery r;
    const bool whole = RollBack(j, r);
    if (whole)
        std::printf("Patch install to version %d was cut short: the data is back as it was (old files put back: %d, "
                    "new files taken out: %d)\n",
                    j.version, r.putBack, r.takenOut);
    else
        std::printf("Patch install to version %d was cut short and could not be undone: %s; %s stays for the next "
                    "start\n",
                    j.version,
                    r.stuck.empty() ? "the moves back could not be synced"
                                    : (r.stuck + " could not be moved back").c_str(),
                    clientfiles::kPatchStaging);
    std::fflush(stdout);
    return whole;
}

// Brings the data whole again after an install cut short, from its journal (rolled back, or
// completed when its commit had reached its mark), says in one line what was done, and removes the
// staging folder. False when something could not be moved back: the folder then stays, with the
// journal, for the next try. Without a journal no data file was touched.
bool RecoverStage(const std::string& root, const std::string& stage) {
    if (!Exists(stage))
        return true;
    CommitJournal j;
    j.root = root;
    j.stage = stage;
    // A journal not whole was never synced: no data file was touched before it.
    const bool journal = j.Read();
    if (journal && j.committed) {
        if (!RollForward(j)) {
            std::printf("Patch install to version %d was cut short after its commit, and its version file could not be "
                        "put in: it stays in %s for the next start\n",
                        j.version, clientfiles::kPatchStaging);
            std::fflush(stdout);
            return false;
        }
        std::printf("Patch install to version %d was cut short after its commit: completed it, the data is at version "
                    "%d\n",
                    j.version, j.version);
        std::fflush(stdout);
    } else if (journal && !Undo(j)) {
        return false;
    }
    RemoveStage(stage);
    return true;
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
    void Refuse(const std::string& why) { Fail("Patch refused: " + why, "Patch refused: " + why); }
    // The archive could not be read or was refused: the reason is printed after the usual line.
    void UnpackFailed() {
        if (Stopped()) {
            Fail("User stoped!", "Unpack patch failed: " + m_archive.Error());
            return;
        }
        Fail("Open patch file failed!", "Unpack patch failed: " + m_archive.Error());
        std::printf("Patch refused: %s\n", m_archive.Error().c_str());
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
// moved aside (into the staging folder; beside itself as "<name>.bak" when it lies on another
// file system) and each staged file moved into place. False, with nothing touched, when a file
// cannot go where it should.
bool Installer::Plan(const std::string& versionPath) {
    using Step = CommitJournal::Step;
    m_journal.root = m_root;
    m_journal.stage = m_stage;
    m_journal.version = m_version;
    m_journal.versionFile = Relative(versionPath);
    struct stat stageInfo {};
    ::stat(m_stage.c_str(), &stageInfo);
    std::set<std::string> present, gone, made, used;  // as the steps so far leave them
    const auto exists = [&](const std::string& path) {
        return present.count(path) || (!gone.count(path) && Exists(path));
    };
    int backups = 0;
    const auto moveAside = [&](const std::string& target) {
        struct stat parent {};
        const bool here =
            ::stat(fs::path(target).parent_path().c_str(), &parent) != 0 || parent.st_dev == stageInfo.st_dev;
        const std::string backup = here ? m_stage + "/bak" + std::to_string(backups++) : target + ".bak";
        if (!here && IsDirectory(backup))
            return false;
        m_journal.steps.push_back({Step::ASIDE, Relative(target), Relative(backup)});
        present.erase(target);
        gone.insert(target);
        return true;
    };
    for (const Item* placed : m_placed) {
        const Item& item = *placed;
        const bool folder = !made.count(item.target) && IsDirectory(item.target);
        if (item.opt == TUnpackFile::REMOVE) {
            if (!exists(item.target) || folder)
                continue;  // nothing to remove; a folder of that name is left alone
            if (!moveAside(item.target)) {
                Fail("Remove File " + item.line + " failed!", "Remove " + item.line + " failed");
                return false;
            }
            continue;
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
        if (blocked || (exists(item.target) && !moveAside(item.target))) {
            Fail("File " + item.line + " write failed!", "Open " + item.line + " failed");
            return false;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            m_journal.steps.push_back({Step::MAKE_DIR, {}, Relative(*it)});
            made.insert(*it);
        }
        m_journal.steps.push_back({Step::PLACE, Relative(*item.staged), Relative(item.target)});
        present.insert(item.target);
        gone.erase(item.target);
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
        bool ok = ProbeStep(false);
        if (ok && step.kind == Step::MAKE_DIR) {
            std::error_code ec;
            ok = fs::create_directory(to, ec) && !ec;
        } else if (ok) {
            std::error_code ec;
            fs::rename(m_journal.At(step.from), to, ec);
            ok = !ec;
        }
        if (!ok) {
            const std::string& line =
                step.kind == Step::PLACE ? step.to : (step.kind == Step::ASIDE ? step.from : step.to);
            Fail("File " + line + " write failed!", "Move " + line + " failed");
            return false;
        }
        folders.insert(fs::path(to).parent_path().string());
        if (step.kind == Step::ASIDE)
            folders.insert(fs::path(m_journal.At(step.from)).parent_path().string());
    }
    if (!SyncFolders(folders) || !ProbeStep(false) || !m_journal.MarkCommitted()) {
        Fail("Patch journal write failed!", "Sync the patch's files failed");
        return false;
    }
    const std::string versionPath = m_journal.At(m_journal.versionFile);
    if (!Move(m_stage + "/" + kVersionStaged, versionPath, false)) {
        m_result->state = 2;
        Fail("Write version file failed!", "Write VersionID.dat failed 0|1");
        return false;
    }
    SyncFolder(fs::path(versionPath).parent_path().string());
    m_result->state = 3;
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
        Fail("Open patch file failed!", "An earlier install could not be undone");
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
    if (m_result->success && staged && Prepare()) {
        installed = Commit();
        if (!installed && !Undo(m_journal)) {
            m_result->filesDone = 0;
            return false;  // what could not be moved back stays in the staging folder
        }
    }
    if (!installed)
        m_result->filesDone = 0;  // nothing of the patch stayed
    m_archive.Close();
    Cleanup();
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

bool InstallPatch(TPatchUpdateStruct* patch, TPatchResult* result) {
    if (!patch || !result)
        return false;
    *result = TPatchResult();
    Installer installer(patch, result);
    return installer.Run();
}
