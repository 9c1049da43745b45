/*
 * Checks and unpacks a 7z patch archive with libarchive, and reads the file lists it carries. Open
 * or OpenMemory has the directory checked against fixed limits and keeps only a borrowed pointer
 * to the source. ReadControl then makes a first pass that keeps the control members in memory and,
 * while they fit, the add/ and modify/ members as well; Stage writes the requested members to
 * numbered files, from that memory if it can and by a second pass if not. Both passes run through
 * ReadAll, and a failure of either goes through Fail, which drops what was gathered.
 * ParsePatchFileList and IsSafePatchPath work on plain bytes and strings, apart from the archive's
 * state.
 */
#include "net/PatchArchive.h"

#include "net/SevenZipDirectory.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

const char CArchive7z::kStoppedError[] = "the unpack was stopped";
const char CArchive7z::kStagedPrefix[] = "m";

// Compared with normalised names, so each entry has to be lower case. Only these names enter
// m_memory, which is why ReadAll can take a size of kPatchControlMemberCount to mean that all of
// them are in.
const char* const kPatchControlMembers[kPatchControlMemberCount] = {"versionid.dat", "add.txt", "modify.txt",
                                                                    "remove.txt"};

namespace {

// A member a list may name: the first pass holds these.
bool IsListedKind(const std::string& name) {
    // The slash is part of the test: "add.txt" differs from "add/" at its fourth character and
    // stays a control member. A name shorter than the prefix simply compares unequal.
    return name.compare(0, 4, "add/") == 0 || name.compare(0, 7, "modify/") == 0;
}

bool IsControlMember(const std::string& name) {
    for (const char* c : kPatchControlMembers)
        if (name == c)
            return true;
    return false;
}

// Owns the libarchive reader, so every early return of Pass frees it. The handle is null when the
// allocation failed, which Pass must test before using it.
struct ArchiveHandle {
    archive* a = nullptr;
    ArchiveHandle() {
        a = archive_read_new();
        if (a) {
            archive_read_support_format_7zip(a);
            archive_read_support_filter_all(a);
        }
    }
    ~ArchiveHandle() {
        if (a)
            archive_read_free(a);
    }
};

// Feeds libarchive from a FILE* it does not own. The buffer makes the object over 64 KB, so Pass
// puts it on the heap rather than the stack.
struct FileSource {
    FILE* file;
    char buffer[1 << 16];

    // Hands out the internal buffer, whose content holds until the next call. Zero bytes without a
    // stream error means the end of the file; a stream error gives -1 even if some bytes arrived.
    static la_ssize_t Read(archive*, void* self, const void** out) {
        auto* s = static_cast<FileSource*>(self);
        *out = s->buffer;
        const size_t n = std::fread(s->buffer, 1, sizeof s->buffer, s->file);
        return std::ferror(s->file) ? -1 : static_cast<la_ssize_t>(n);
    }
    static la_int64_t Seek(archive*, void* self, la_int64_t offset, int whence) {
        auto* s = static_cast<FileSource*>(self);
        if (fseeko(s->file, static_cast<off_t>(offset), whence) != 0)
            return ARCHIVE_FATAL;
        return static_cast<la_int64_t>(ftello(s->file));
    }
    // Returns the distance really moved, measured by the position before and after. Zero says
    // nothing was skipped, and libarchive then reads through the bytes instead.
    static la_int64_t Skip(archive*, void* self, la_int64_t request) {
        auto* s = static_cast<FileSource*>(self);
        const off_t before = ftello(s->file);
        if (before < 0 || fseeko(s->file, static_cast<off_t>(request), SEEK_CUR) != 0)
            return 0;
        return static_cast<la_int64_t>(ftello(s->file) - before);
    }
};

sevenzip::DirectoryLimits PatchDirectoryLimits() {
    sevenzip::DirectoryLimits limits;
    limits.maxDirectoryBytes = CArchive7z::kMaxDirectory;
    limits.maxEntries = CArchive7z::kMaxMembers;
    return limits;
}

}  // namespace

CArchive7z::~CArchive7z() {
    Close();
}

// Forgets the source without closing or freeing it: the FILE* or memory block stays the caller's
// and must outlive every pass. Staged files stay on disk; only the record of them goes. m_error is
// kept, so its text can still be read afterwards.
void CArchive7z::Close() {
    m_memory.clear();
    m_held.clear();
    m_heldDuplicates.clear();
    m_holding = false;
    m_staged.clear();
    m_file = nullptr;
    m_data = nullptr;
    m_size = 0;
    m_declaredEntries = 0;
    m_declaredBytes = 0;
}

// Returns false so that callers can fail in one statement. The argument may be m_error itself, as
// in Open, where the assignment changes nothing. The source stays set, but control members, held
// members and staged paths are all dropped, so a failed pass leaves no partial result to look up.
bool CArchive7z::Fail(const std::string& error) {
    m_error = error;
    m_memory.clear();
    m_held.clear();
    m_heldDuplicates.clear();
    m_staged.clear();
    return false;
}

// The name on disk comes from a counter, not from the archive: index 0 gives "m0". A member's own
// name therefore never decides where its staged file lands.
std::string CArchive7z::StagedName(size_t index) {
    return kStagedPrefix + std::to_string(index);
}

// Maps "Add\Foo.TXT" to "add/foo.txt". Only ASCII letters change, whatever the locale; other bytes
// pass as they are. Members that differ only in case or slash direction become the same name and
// count as duplicates.
std::string CArchive7z::NormaliseName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
    }
    return out;
}

bool CArchive7z::Open(FILE* file) {
    Close();
    m_error.clear();
    // The 7z directory sits at the end of the file: the reader needs to seek.
    off_t end = -1;
    if (file && fseeko(file, 0, SEEK_END) == 0)
        end = ftello(file);
    if (end < 0)
        return Fail("cannot read the patch archive");
    // Moves the file position as it goes, which is why Pass seeks back to the start before it
    // hands the file to libarchive.
    const auto read = [file](uint64_t offset, size_t size, std::vector<uint8_t>& out) {
        out.resize(size);
        return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out.data(), 1, size, file) == size;
    };
    // libarchive allocates by what the directory declares: it sees only archives whose directory
    // fits a patch.
    sevenzip::DirectorySummary summary;
    if (!sevenzip::CheckDirectory(static_cast<uint64_t>(end), read, PatchDirectoryLimits(), m_error, &summary))
        return Fail(m_error);
    // Set only once the directory has passed, so after a refused archive a pass ends with "no
    // archive is open".
    m_file = file;
    m_declaredEntries = summary.entries;
    m_declaredBytes = summary.unpackedBytes;
    return true;
}

bool CArchive7z::OpenMemory(const void* data, size_t size) {
    Close();
    m_error.clear();
    if (!data)
        return Fail("cannot open the archive");
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto read = [bytes, size](uint64_t offset, size_t n, std::vector<uint8_t>& out) {
        // Written as a subtraction so that offset + n cannot overflow: with 100 bytes, offset 90
        // and n 20, the test is 20 > 10 and the read is refused.
        if (offset > size || n > size - offset)
            return false;
        out.assign(bytes + offset, bytes + offset + n);
        return true;
    };
    sevenzip::DirectorySummary summary;
    if (!sevenzip::CheckDirectory(size, read, PatchDirectoryLimits(), m_error, &summary))
        return Fail(m_error);
    m_data = data;
    m_size = size;
    m_declaredEntries = summary.entries;
    m_declaredBytes = summary.unpackedBytes;
    return true;
}

// True means the pass ended without an error, not that every control member was found: an archive
// lacking one runs to its end and succeeds. Memory returns null for the missing one.
bool CArchive7z::ReadControl() {
    m_held.clear();
    m_heldDuplicates.clear();
    m_holding = true;
    return Pass(nullptr, std::string());
}

// The names must already be in the form NormaliseName gives, since they are looked up as they
// stand. A name the archive lacks is no error; StagedFile returns null for it. Each call forgets
// the earlier staged paths and numbers its files from 0 again, so a second call into the same
// folder writes over them.
bool CArchive7z::Stage(const std::set<std::string>& names, const std::string& stageDir) {
    m_staged.clear();
    if (!m_holding || !std::all_of(names.begin(), names.end(), IsListedKind))
        return Pass(&names, stageDir);
    // The first pass held every member a list may name: they are written from memory.
    size_t index = 0;
    for (const std::string& name : names) {
        if (Stopped())
            return Fail(kStoppedError);
        auto held = m_held.find(name);
        if (held == m_held.end())
            continue;
        // A duplicate matters only if a list names the member, the same outcome a second pass
        // would give.
        if (m_heldDuplicates.count(name))
            return Fail("duplicate member " + name);
        // The index grows only for members found, in the sorted order of the set, whereas ReadAll
        // numbers them in archive order. The path has to be taken from StagedFile, not worked out
        // from the list.
        const std::string path = stageDir + "/" + StagedName(index++);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(held->second.data()),
                  static_cast<std::streamsize>(held->second.size()));
        // Closing flushes the stream's buffer, so a full disk may show only here; the test has to
        // follow the close.
        out.close();
        if (!out)
            return Fail("cannot write " + path);
        m_staged.emplace(name, path);
    }
    // The held copies are released and holding ends, so a further Stage reads the archive again
    // instead of searching an empty map.
    m_held.clear();
    m_holding = false;
    return true;
}

bool CArchive7z::Pass(const std::set<std::string>* stage, const std::string& stageDir) {
    m_error.clear();
    if (!m_file && !m_data)
        return Fail("no archive is open");
    ArchiveHandle h;
    if (!h.a)
        return Fail("no memory");
    auto source = std::make_unique<FileSource>();
    int opened = ARCHIVE_FATAL;
    if (Stopped())
        return Fail(kStoppedError);
    if (m_file) {
        source->file = m_file;
        if (fseeko(m_file, 0, SEEK_SET) != 0)
            return Fail("cannot read the patch archive");
        archive_read_set_callback_data(h.a, source.get());
        archive_read_set_read_callback(h.a, &FileSource::Read);
        archive_read_set_seek_callback(h.a, &FileSource::Seek);
        archive_read_set_skip_callback(h.a, &FileSource::Skip);
        opened = archive_read_open1(h.a);
    } else {
        opened = archive_read_open_memory(h.a, m_data, m_size);
    }
    if (opened != ARCHIVE_OK) {
        const char* e = archive_error_string(h.a);
        return Fail(e ? e : "cannot open the archive");
    }
    return ReadAll(h.a, stage, stageDir);
}

// Runs one pass over the open archive. A null stage marks the first pass, which keeps control
// members and perhaps holds the listed kinds; otherwise only the named members are written out.
// Reaching the end of the archive is success, whatever was or wasn't found.
bool CArchive7z::ReadAll(void* handle, const std::set<std::string>* stage, const std::string& stageDir) {
    archive* a = static_cast<archive*>(handle);
    archive_entry* entry = nullptr;
    std::vector<char> buffer(1 << 16);
    std::set<std::string> seen;  // the members of this pass that are kept
    size_t index = 0;
    // Stays within kMaxHeldBytes: a member is held only if its declared size fits in what is left,
    // and it may not unpack to more than that. The subtraction below therefore cannot wrap. With
    // 100 bytes left, a member declaring 101 ends the holding.
    uint64_t heldBytes = 0;
    for (;;) {
        // Without members to hold, the first pass ends with the control members.
        if (!stage && !m_holding && m_memory.size() == kPatchControlMemberCount)
            return true;
        if (Stopped())
            return Fail(kStoppedError);
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            return true;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            const char* e = archive_error_string(a);
            return Fail(e ? e : "damaged archive");
        }
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;  // folders, links and devices carry no content a patch installs
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = NormaliseName(rawName ? rawName : "");
        // A member without a stated size counts as declaring 0, so its first unpacked byte fails
        // the pass.
        const uint64_t declared =
            archive_entry_size_is_set(entry) ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
        // A member no one asked for is dropped: read through like any other (the stop is heard
        // between its blocks, and it may not unpack to more than it declares) rather than skipped
        // by libarchive, whose own skip of a large member in a solid folder loses its place
        // ("Truncated 7-Zip file body" for the members after it).
        enum { MEMORY, HELD, STAGED, DROP } where = MEMORY;
        if (name.empty()) {
            where = DROP;
        } else if (IsControlMember(name)) {
            // Entered in seen even if an earlier pass kept the member, so two copies are refused
            // in a second pass too. The first pass may have stopped before it reached the second
            // copy.
            if (!seen.insert(name).second)
                return Fail("duplicate member " + name);
            if (m_memory.count(name))
                where = DROP;  // kept by an earlier pass
        } else if (stage) {
            if (!stage->count(name)) {
                where = DROP;  // no list names it: passed over, never written
            } else {
                if (!seen.insert(name).second)
                    return Fail("duplicate member " + name);
                where = STAGED;
            }
        } else if (!m_holding || !IsListedKind(name)) {
            where = DROP;
        } else if (m_held.size() >= kMaxHeldMembers || declared > kMaxHeldBytes - heldBytes) {
            // Too much to hold: the members go to a second pass instead.
            m_held.clear();
            m_heldDuplicates.clear();
            // With holding off, the test at the top of the loop ends the pass as soon as the
            // remaining control members are in, and Stage will take the second pass.
            m_holding = false;
            if (m_memory.size() == kPatchControlMemberCount)
                return true;  // the lists are in: the rest is for the second pass
            where = DROP;
        } else if (m_held.count(name)) {
            m_heldDuplicates.insert(name);
            where = DROP;
        } else {
            where = HELD;
        }
        // The reservation for a control member is capped, so a huge declared size alone cannot
        // claim that much memory; the real size is checked block by block below.
        std::vector<uint8_t> bytes;
        if (where == MEMORY || where == HELD)  // a held member's size is within what may be held
            bytes.reserve(
                static_cast<size_t>(where == HELD ? declared : std::min<uint64_t>(declared, kMaxControlMember)));
        std::ofstream out;
        std::string stagedPath;
        if (where == STAGED) {
            stagedPath = stageDir + "/" + StagedName(index++);
            out.open(stagedPath, std::ios::binary | std::ios::trunc);
            if (!out)
                return Fail("cannot write " + stagedPath);
        }
        uint64_t unpacked = 0;
        for (;;) {
            // A member may unpack to gigabytes: the stop is heard between its blocks.
            if (Stopped())
                return Fail(kStoppedError);
            const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0) {
                const char* e = archive_error_string(a);
                return Fail(std::string("cannot decode ") + name + ": " + (e ? e : "damaged archive"));
            }
            // Counted and tested before the block is used, so no byte of a block that passes the
            // declared size reaches memory or a staged file. Dropped members are held to it as
            // well.
            unpacked += static_cast<uint64_t>(n);
            if (unpacked > declared)
                return Fail("member " + name + " unpacks to more than the " + std::to_string(declared) +
                            " bytes it declares");
            if (where == DROP)
                continue;
            if (where == STAGED) {
                if (!out.write(buffer.data(), n))
                    return Fail("cannot write " + stagedPath);
                continue;
            }
            if (where == MEMORY && bytes.size() + static_cast<size_t>(n) > kMaxControlMember)
                return Fail("member too large: " + name);
            bytes.insert(bytes.end(), buffer.data(), buffer.data() + n);
        }
        if (where == MEMORY) {
            m_memory.emplace(name, std::move(bytes));
        } else if (where == HELD) {
            heldBytes += bytes.size();
            m_held.emplace(name, std::move(bytes));
        } else if (where == STAGED) {
            out.close();
            if (!out)
                return Fail("cannot write " + stagedPath);
            m_staged.emplace(name, stagedPath);
        }
    }
}

const std::vector<uint8_t>* CArchive7z::Memory(const std::string& name) const {
    auto it = m_memory.find(NormaliseName(name));
    return it == m_memory.end() ? nullptr : &it->second;
}

const std::string* CArchive7z::StagedFile(const std::string& name) const {
    auto it = m_staged.find(NormaliseName(name));
    return it == m_staged.end() ? nullptr : &it->second;
}

// Judges a relative path by its text alone, without touching the disk. Both slash kinds separate
// parts, and only a whole part of "." or ".." is refused: "a..b" passes, "a/../b" does not. An
// empty part in the middle, as in "a//b", is accepted.
bool IsSafePatchPath(const std::string& path) {
    if (path.empty() || path.size() > 259)
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return false;  // absolute, or a network path
    if (path.find(':') != std::string::npos)
        return false;  // a drive letter or a stream name
    size_t start = 0;
    // The bound includes path.size() so that a trailing separator is seen: for "a/", start becomes
    // 2, equal to the size, and the empty last part is refused.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == ".." || part == ".")
            return false;
        if (part.empty() && end == path.size())
            return false;  // a trailing separator names a folder, not a file
        start = end + 1;
    }
    // The bytes are read as unsigned: with a signed char, those from 0x80 up would be negative and
    // refused as control characters.
    for (unsigned char c : path)
        if (c < 0x20)
            return false;
    return true;
}

// Expects a "FileNum = N" line and then one path a line. On failure error is set, and out may
// already hold the count and the paths read before the bad line. Paths are stored as written, not
// normalised, and the count is not compared with their number here.
bool ParsePatchFileList(const uint8_t* data, size_t size, PatchFileList& out, std::string& error) {
    out = PatchFileList();
    size_t pos = 0;
    auto nextLine = [&](std::string& line, bool& tooLong) -> bool {
        if (pos >= size)
            return false;
        size_t end = pos;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        tooLong = end - pos > 259;
        line.assign(reinterpret_cast<const char*>(data) + pos, end - pos);
        // Takes "\r\n" as one break, while a lone "\r" or "\n" ends a line too. For "a\r\nb", pos
        // goes from 0 to 3.
        if (end < size && data[end] == '\r')
            ++end;
        if (end < size && data[end] == '\n')
            ++end;
        pos = end;
        return true;
    };
    std::string line;
    bool tooLong = false;
    if (!nextLine(line, tooLong) || tooLong) {
        error = "missing FileNum line";
        return false;
    }
    static const char kPrefix[] = "FileNum = ";
    if (line.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) {
        error = "malformed FileNum line";
        return false;
    }
    const std::string digits = line.substr(sizeof(kPrefix) - 1);
    // Nine digits at most keep the value at or below 999999999, which fits an int, so std::stoi
    // cannot throw. Signs and trailing spaces are refused.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        error = "malformed file count";
        return false;
    }
    out.count = std::stoi(digits);
    while (nextLine(line, tooLong)) {
        if (tooLong) {
            error = "list line longer than 259 bytes";
            return false;
        }
        if (line.empty())
            continue;  // a blank line (the list's last line break) names no file
        // Cuts the line at its last bar: "add/a.txt|12" leaves "add/a.txt", and "a|b|c" leaves
        // "a|b". A line that begins with its only bar becomes empty and is refused as a path,
        // unlike a blank line.
        const size_t bar = line.rfind('|');
        if (bar != std::string::npos)
            line.resize(bar);
        if (!IsSafePatchPath(line)) {
            error = "refused path: " + line;
            return false;
        }
        out.paths.push_back(line);
    }
    return true;
}
