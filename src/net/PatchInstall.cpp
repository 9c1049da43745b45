#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"
#include "foundation/StringConvert.h"
#include "net/PatchArchive.h"
#include "net/PatchLimits.h"
#include "net/PatchUpdate.h"

#include <algorithm>
#include <climits>
#include <cstdio>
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

bool Rename(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

// What the commit did, undone in reverse order when a later step fails.
struct JournalEntry {
    enum Kind { MOVED_ASIDE, PLACED, MADE_DIR } kind;
    std::string path;    // the data file (or the folder made)
    std::string backup;  // MOVED_ASIDE: where the old file went
};

class Installer {
public:
    Installer(TPatchUpdateStruct* patch, TPatchResult* result) : m_patch(patch), m_result(result) {}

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
        Fail("Open patch file failed!", "Unpack patch failed: " + m_archive.Error());
        std::printf("Patch refused: %s\n", m_archive.Error().c_str());
    }
    bool WeighArchive();
    bool ReadLists(PatchFileList lists[3]);
    void ResolveItems(const PatchFileList lists[3]);
    bool CheckMemberCount();
    void Report(const Item& item, bool ok);
    bool Commit();
    bool MakeParents(const std::string& target);
    bool MoveAside(const std::string& target);
    void Rollback();
    void Cleanup() {
        std::error_code ec;
        if (!m_stage.empty())
            fs::remove_all(m_stage, ec);
    }

    TPatchUpdateStruct* m_patch;
    TPatchResult* m_result;
    CArchive7z m_archive;
    std::string m_root;           // the data root's write location
    std::string m_stage;          // the staging folder (inside Documents, beside the data)
    std::vector<Item> m_items;    // every list line, adds first, then modifies, then removes
    std::vector<Item*> m_placed;  // the lines to commit
    std::vector<JournalEntry> m_journal;
    int m_version = -1;
    int m_running = 0;
    int m_backups = 0;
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

bool Installer::MakeParents(const std::string& target) {
    std::vector<std::string> missing;
    for (fs::path p = fs::path(target).parent_path(); !p.empty() && p.string().size() > m_root.size();
         p = p.parent_path()) {
        if (IsDirectory(p.string()))
            break;
        missing.push_back(p.string());
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code ec;
        if (!fs::create_directory(*it, ec) || ec)
            return false;
        m_journal.push_back({JournalEntry::MADE_DIR, *it, {}});
    }
    return true;
}

// Moves an existing data file out of the way: into the staging folder, where it waits until the
// commit is over; when that cannot be done, beside itself as "<name>.bak" (an older .bak goes).
bool Installer::MoveAside(const std::string& target) {
    const std::string backup = m_stage + "/bak" + std::to_string(m_backups++);
    if (Rename(target, backup)) {
        m_journal.push_back({JournalEntry::MOVED_ASIDE, target, backup});
        return true;
    }
    const std::string bak = target + ".bak";
    std::error_code ec;
    if (!IsDirectory(bak))
        fs::remove(bak, ec);
    if (Rename(target, bak)) {
        m_journal.push_back({JournalEntry::MOVED_ASIDE, target, bak});
        return true;
    }
    return false;
}

void Installer::Rollback() {
    for (auto it = m_journal.rbegin(); it != m_journal.rend(); ++it) {
        std::error_code ec;
        switch (it->kind) {
        case JournalEntry::PLACED:
            fs::remove(it->path, ec);
            break;
        case JournalEntry::MOVED_ASIDE:
            Rename(it->backup, it->path);
            break;
        case JournalEntry::MADE_DIR:
            fs::remove(it->path, ec);  // only removes it when empty
            break;
        }
    }
    m_journal.clear();
}

bool Installer::Commit() {
    for (const Item* placed : m_placed) {
        const Item& item = *placed;
        if (item.opt == TUnpackFile::REMOVE) {
            if (!Exists(item.target) || IsDirectory(item.target))
                continue;  // nothing to remove; a folder of that name is left alone
            if (!MoveAside(item.target)) {
                Fail("Remove File " + item.line + " failed!", "Remove " + item.line + " failed");
                return false;
            }
            continue;
        }
        if (IsDirectory(item.target) || !MakeParents(item.target)) {
            Fail("File " + item.line + " write failed!", "Open " + item.line + " failed");
            return false;
        }
        if (Exists(item.target) && !MoveAside(item.target)) {
            Fail("File " + item.line + " write failed!", "Open " + item.line + " failed");
            return false;
        }
        if (!Rename(*item.staged, item.target)) {
            Fail("File " + item.line + " write failed!", "Open " + item.line + " failed");
            return false;
        }
        m_journal.push_back({JournalEntry::PLACED, item.target, {}});
    }

    // The version goes last: an interrupted commit keeps the old version.
    std::string versionPath;
    const std::string staged = m_stage + "/version.new";
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        const unsigned char b[4] = {
            static_cast<unsigned char>(m_version & 0xff), static_cast<unsigned char>((m_version >> 8) & 0xff),
            static_cast<unsigned char>((m_version >> 16) & 0xff), static_cast<unsigned char>((m_version >> 24) & 0xff)};
        out.write(reinterpret_cast<const char*>(b), 4);
        out.close();
        if (!out || !GetAppFileWriteLocationW(m_patch->paths[TPatchUpdateStruct::PATH_VERSION].c_str(), versionPath)) {
            m_result->state = 2;
            Fail("Write version file failed!", "Open VersionID.dat failed");
            return false;
        }
    }
    if ((Exists(versionPath) && !MoveAside(versionPath)) || !MakeParents(versionPath) || !Rename(staged, versionPath)) {
        m_result->state = 2;
        Fail("Write version file failed!", "Write VersionID.dat failed 0|1");
        return false;
    }
    m_journal.push_back({JournalEntry::PLACED, versionPath, {}});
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
    Cleanup();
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
    if (m_result->success && staged) {
        installed = Commit();
        if (!installed)
            Rollback();
    }
    if (!installed)
        m_result->filesDone = 0;  // nothing of the patch stayed
    m_archive.Close();
    Cleanup();
    return installed;
}

}  // namespace

bool InstallPatch(TPatchUpdateStruct* patch, TPatchResult* result) {
    if (!patch || !result)
        return false;
    *result = TPatchResult();
    Installer installer(patch, result);
    return installer.Run();
}
