#pragma once
// The reader of patch archives (7z through libarchive) and of the file lists they carry. Neither
// touches the data files: the reader unpacks into a staging folder of the installer's choosing,
// and the list parser only turns bytes into checked relative paths.
//
// Member names are matched case-insensitively for ASCII letters, with '/' as the separator.
// The control members ("versionid.dat" and the three lists) are kept in memory; every other
// regular member is written to its own file in the staging folder as it is decoded, so a solid
// archive is decoded once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class CArchive7z {
public:
    // Largest control member kept in memory; larger ones fail the unpack.
    static constexpr size_t kMaxControlMember = 16u << 20;
    // Most members one archive may hold; also the most files, folders and streams its directory
    // may declare.
    static constexpr size_t kMaxMembers = 1u << 20;
    // Largest directory (the 7z header, as stored and as decoded) read; a patch's takes about 100
    // bytes a member.
    static constexpr size_t kMaxDirectory = 16u << 20;

    CArchive7z() = default;
    ~CArchive7z();
    CArchive7z(const CArchive7z&) = delete;
    CArchive7z& operator=(const CArchive7z&) = delete;

    // Unpacks an open archive file (the caller keeps and closes it). stageDir empty: every member
    // is kept in memory (each at most kMaxControlMember). False on any decoding error, a
    // duplicate member name or a staging write failure; Error() then tells why.
    bool Unpack(FILE* file, const std::string& stageDir);
    bool UnpackMemory(const void* data, size_t size, const std::string& stageDir);

    // A member kept in memory (name as in the archive, any case, '\' or '/'); null when absent.
    const std::vector<uint8_t>* Memory(const std::string& name) const;
    // The staging file of a member written to the staging folder; null when absent.
    const std::string* StagedFile(const std::string& name) const;
    size_t MemberCount() const { return m_memory.size() + m_staged.size(); }
    const std::string& Error() const { return m_error; }
    // Drops every member (the staging files stay for their folder's owner to remove).
    void Close();

    // Lower-cases ASCII letters and turns '\' into '/'.
    static std::string NormaliseName(const std::string& name);

private:
    bool ReadAll(void* archive, const std::string& stageDir);

    std::map<std::string, std::vector<uint8_t>> m_memory;
    std::map<std::string, std::string> m_staged;
    std::string m_error;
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
