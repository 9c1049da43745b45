#pragma once
// The reader of patch archives (7z through libarchive) and of the file lists they carry. Neither
// touches the data files: the reader unpacks into a staging folder of the installer's choosing,
// and the list parser only turns bytes into checked relative paths.
//
// Member names are matched case-insensitively for ASCII letters, with '/' as the separator.
// Opening an archive checks its directory and tells what it declares (its entries and the bytes
// they unpack to) before anything is decoded. A first pass keeps the control members
// ("versionid.dat" and the three lists) in memory; once the installer has read the lists, the
// members they name, and only those, are written to their own files in the staging folder, and
// every other member is passed over without being written.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

// The members every patch carries, kept in memory: "versionid.dat" and the three lists.
constexpr size_t kPatchControlMemberCount = 4;
extern const char* const kPatchControlMembers[kPatchControlMemberCount];

class CArchive7z {
public:
    // Largest control member kept in memory; larger ones fail the pass.
    static constexpr size_t kMaxControlMember = 16u << 20;
    // Most members one archive may hold; also the most files, folders and streams its directory
    // may declare.
    static constexpr size_t kMaxMembers = 1u << 20;
    // What the first pass holds in memory of the members a list may name.
    static constexpr uint64_t kMaxHeldBytes = 32u << 20;
    static constexpr size_t kMaxHeldMembers = 8192;
    // Largest directory (the 7z header, as stored and as decoded) read; a patch's takes about 100
    // bytes a member.
    static constexpr size_t kMaxDirectory = 16u << 20;

    CArchive7z() = default;
    ~CArchive7z();
    CArchive7z(const CArchive7z&) = delete;
    CArchive7z& operator=(const CArchive7z&) = delete;

    // Takes an archive: a file the caller keeps open (and closes after Close), read from its
    // start, or a memory block the caller keeps. Checks its directory; nothing is decoded. False
    // when the archive is refused; Error() then tells why.
    bool Open(FILE* file);
    bool OpenMemory(const void* data, size_t size);
    // What the directory declares: its entries (files and folders), and what its files unpack to
    // together.
    uint64_t DeclaredEntries() const { return m_declaredEntries; }
    uint64_t DeclaredBytes() const { return m_declaredBytes; }

    // The first pass over the members: the control members are kept in memory (each at most
    // kMaxControlMember). The members a list may name ("add/...", "modify/...") are held in memory
    // too while they fit in kMaxHeldBytes and kMaxHeldMembers, so that staging them needs no second
    // decoding; past that they are let go, and the pass ends once the control members are in.
    // False on a decoding error, a control member named twice or a member that unpacks to more
    // than it declares; Error() tells why, and nothing is kept.
    bool ReadControl();
    // Writes the members `names` holds (normalised names) to their own files in `stageDir`: from
    // what the first pass held, or else in a second pass over the archive, which passes over every
    // other member without writing it. False as ReadControl, also for a staged member named twice
    // or a write failure.
    bool Stage(const std::set<std::string>& names, const std::string& stageDir);

    // A member kept in memory (name as in the archive, any case, '\' or '/'); null when absent.
    const std::vector<uint8_t>* Memory(const std::string& name) const;
    // The staging file of a member written to the staging folder; null when absent.
    const std::string* StagedFile(const std::string& name) const;
    size_t MemberCount() const { return m_memory.size() + m_staged.size(); }
    const std::string& Error() const { return m_error; }
    // Drops every member and the archive (the staging files stay for their folder's owner to
    // remove).
    void Close();

    // A stop the passes obey: while it is nonzero, a pass ends between two blocks of what it
    // decodes or reads (also inside a member, and while it passes over one), and fails with
    // kStoppedError. Null: none. The flag must outlive the reader's passes.
    void SetStopFlag(const std::atomic<int>* stop) { m_stop = stop; }
    static const char kStoppedError[];

    // Lower-cases ASCII letters and turns '\' into '/'.
    static std::string NormaliseName(const std::string& name);
    // The name of the staging folder's file that holds the index-th member staged: the prefix and
    // the index in decimal. The installer's journal names these.
    static const char kStagedPrefix[];
    static std::string StagedName(size_t index);

private:
    // One pass: with `stage`, the named members are written to files; without it, the first pass.
    bool Pass(const std::set<std::string>* stage, const std::string& stageDir);
    bool ReadAll(void* archive, const std::set<std::string>* stage, const std::string& stageDir);
    bool Fail(const std::string& error);
    bool Stopped() const { return m_stop && m_stop->load() != 0; }

    FILE* m_file = nullptr;
    const void* m_data = nullptr;
    size_t m_size = 0;
    uint64_t m_declaredEntries = 0;
    uint64_t m_declaredBytes = 0;
    std::map<std::string, std::vector<uint8_t>> m_memory;
    std::map<std::string, std::vector<uint8_t>> m_held;  // the first pass's members a list may name
    std::set<std::string> m_heldDuplicates;
    bool m_holding = false;  // m_held has every member a list may name
    std::map<std::string, std::string> m_staged;
    std::string m_error;
    const std::atomic<int>* m_stop = nullptr;
};

// A file list of a patch: "FileNum = N" then one relative path per line, optionally followed by
// '|' and ignored text (cut at the last '|'). Lines end with CR LF or LF and hold at most 259
// bytes.
struct PatchFileList {
    int count = 0;                   // as announced by the first line
    std::vector<std::string> paths;  // '\' separated as written, checked
};

// Parses a list. False with a message for a missing or malformed count line, a negative count, a
// line over 259 bytes, an empty path, or a path that is absolute, carries a drive letter, or
// names "." or ".." as a component (every target must stay inside the data root).
bool ParsePatchFileList(const uint8_t* data, size_t size, PatchFileList& out, std::string& error);
// The path check on its own.
bool IsSafePatchPath(const std::string& path);
