#include "net/PatchArchive.h"

#include "net/SevenZipDirectory.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <fstream>
#include <memory>

namespace {

const char* const kControlMembers[] = {"versionid.dat", "add.txt", "modify.txt", "remove.txt"};

bool IsControlMember(const std::string& name) {
    for (const char* c : kControlMembers)
        if (name == c)
            return true;
    return false;
}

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

struct FileSource {
    FILE* file;
    char buffer[1 << 16];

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

void CArchive7z::Close() {
    m_memory.clear();
    m_staged.clear();
}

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

bool CArchive7z::Unpack(FILE* file, const std::string& stageDir) {
    Close();
    m_error.clear();
    ArchiveHandle h;
    // The 7z directory sits at the end of the file: the reader needs to seek.
    auto source = std::make_unique<FileSource>();
    source->file = file;
    if (file && h.a) {
        archive_read_set_callback_data(h.a, source.get());
        archive_read_set_read_callback(h.a, &FileSource::Read);
        archive_read_set_seek_callback(h.a, &FileSource::Seek);
        archive_read_set_skip_callback(h.a, &FileSource::Skip);
    }
    // libarchive allocates by what the directory declares: it sees only archives whose directory
    // fits a patch.
    if (file) {
        const off_t at = ftello(file);
        off_t end = -1;
        if (at >= 0 && fseeko(file, 0, SEEK_END) == 0)
            end = ftello(file);
        const auto read = [file](uint64_t offset, size_t size, std::vector<uint8_t>& out) {
            out.resize(size);
            return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                   std::fread(out.data(), 1, size, file) == size;
        };
        if (end < 0) {
            m_error = "cannot read the patch archive";
            return false;
        }
        const bool fits = sevenzip::CheckDirectory(static_cast<uint64_t>(end), read, PatchDirectoryLimits(), m_error);
        if (fseeko(file, at, SEEK_SET) != 0) {
            m_error = "cannot read the patch archive";
            return false;
        }
        if (!fits)
            return false;
    }
    if (!file || !h.a || archive_read_open1(h.a) != ARCHIVE_OK) {
        m_error = h.a ? archive_error_string(h.a) ? archive_error_string(h.a) : "cannot open" : "no memory";
        return false;
    }
    return ReadAll(h.a, stageDir);
}

bool CArchive7z::UnpackMemory(const void* data, size_t size, const std::string& stageDir) {
    Close();
    m_error.clear();
    ArchiveHandle h;
    if (data) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        const auto read = [bytes, size](uint64_t offset, size_t n, std::vector<uint8_t>& out) {
            if (offset > size || n > size - offset)
                return false;
            out.assign(bytes + offset, bytes + offset + n);
            return true;
        };
        if (!sevenzip::CheckDirectory(size, read, PatchDirectoryLimits(), m_error))
            return false;
    }
    if (!data || !h.a || archive_read_open_memory(h.a, data, size) != ARCHIVE_OK) {
        m_error = "cannot open the archive";
        return false;
    }
    return ReadAll(h.a, stageDir);
}

bool CArchive7z::ReadAll(void* handle, const std::string& stageDir) {
    archive* a = static_cast<archive*>(handle);
    archive_entry* entry = nullptr;
    std::vector<char> buffer(1 << 16);
    size_t index = 0;
    for (;;) {
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            return true;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            const char* e = archive_error_string(a);
            m_error = e ? e : "damaged archive";
            Close();
            return false;
        }
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;  // folders, links and devices carry no content a patch installs
        const char* rawName = archive_entry_pathname(entry);
        if (!rawName || !*rawName)
            continue;
        if (MemberCount() >= kMaxMembers) {
            m_error = "too many members";
            Close();
            return false;
        }
        const std::string name = NormaliseName(rawName);
        if (m_memory.count(name) || m_staged.count(name)) {
            m_error = "duplicate member " + name;
            Close();
            return false;
        }
        const bool inMemory = stageDir.empty() || IsControlMember(name);
        std::vector<uint8_t> bytes;
        std::ofstream out;
        std::string stagedPath;
        if (!inMemory) {
            stagedPath = stageDir + "/m" + std::to_string(index++);
            out.open(stagedPath, std::ios::binary | std::ios::trunc);
            if (!out) {
                m_error = "cannot write " + stagedPath;
                Close();
                return false;
            }
        }
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0) {
                const char* e = archive_error_string(a);
                m_error = std::string("cannot decode ") + name + ": " + (e ? e : "damaged archive");
                Close();
                return false;
            }
            if (inMemory) {
                if (bytes.size() + static_cast<size_t>(n) > kMaxControlMember) {
                    m_error = "member too large: " + name;
                    Close();
                    return false;
                }
                bytes.insert(bytes.end(), buffer.data(), buffer.data() + n);
            } else if (!out.write(buffer.data(), n)) {
                m_error = "cannot write " + stagedPath;
                Close();
                return false;
            }
        }
        if (inMemory) {
            m_memory.emplace(name, std::move(bytes));
        } else {
            out.close();
            if (!out) {
                m_error = "cannot write " + stagedPath;
                Close();
                return false;
            }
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

bool IsSafePatchPath(const std::string& path) {
    if (path.empty() || path.size() > 259)
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return false;  // absolute, or a network path
    if (path.find(':') != std::string::npos)
        return false;  // a drive letter or a stream name
    size_t start = 0;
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
    for (unsigned char c : path)
        if (c < 0x20)
            return false;
    return true;
}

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
