#include "foundation/FileSystem.h"

#include "foundation/RegularFile.h"
#include "foundation/Win32.h"
#include "foundation/text/StringConvert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Longest path in characters (the Win32 limit of 260 with its terminator).
constexpr size_t kMaxPathChars = MAX_PATH - 1;

// Holds a critical section for the life of a scope.
class SectionLock {
public:
    explicit SectionLock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~SectionLock() { LeaveCriticalSection(&m_section); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

// The process-wide file-system object: the per-thread current directories and the configured
// directories. Each lock is held only for a copy in or out.
class CFileSystem {
public:
    CFileSystem() {
        InitializeCriticalSection(&m_dirLock);
        InitializeCriticalSection(&m_configLock);
    }
    ~CFileSystem() {
        DeleteCriticalSection(&m_dirLock);
        DeleteCriticalSection(&m_configLock);
    }

    void SetCurrentDir(const std::wstring* dir) {
        SectionLock lock(m_dirLock);
        if (dir)
            m_currentDirs[std::this_thread::get_id()] = *dir;
        else
            m_currentDirs.erase(std::this_thread::get_id());
    }
    bool GetCurrentDir(std::wstring& out) {
        SectionLock lock(m_dirLock);
        auto it = m_currentDirs.find(std::this_thread::get_id());
        if (it == m_currentDirs.end())
            return false;
        out = it->second;
        return true;
    }

    void SetBundle(const std::string& dir) {
        SectionLock lock(m_configLock);
        m_bundle = dir;
    }
    void SetDocuments(const std::string& dir) {
        SectionLock lock(m_configLock);
        m_documents = dir;
    }
    void SetRoot(const std::wstring& root, const std::wstring& lower) {
        SectionLock lock(m_configLock);
        m_root = root;
        m_rootLower = lower;
    }
    std::string Bundle() {
        SectionLock lock(m_configLock);
        return m_bundle;
    }
    std::string Documents() {
        SectionLock lock(m_configLock);
        return m_documents;
    }
    void Root(std::wstring& root, std::wstring& lower) {
        SectionLock lock(m_configLock);
        root = m_root;
        lower = m_rootLower;
    }

private:
    CRITICAL_SECTION m_dirLock;
    std::map<std::thread::id, std::wstring> m_currentDirs;
    CRITICAL_SECTION m_configLock;
    std::string m_bundle;
    std::string m_documents;
    std::wstring m_root;
    std::wstring m_rootLower;
};

// Built on first use and never destroyed, so that files can still be opened from destructors of
// other static objects at exit.
CFileSystem& FileSystem() {
    alignas(CFileSystem) static unsigned char storage[sizeof(CFileSystem)];
    static CFileSystem* fileSystem = new (storage) CFileSystem();
    return *fileSystem;
}

bool IsSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

template <typename S>
S LowerAscii(S s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<typename S::value_type>(c - 'A' + 'a');
    return s;
}

// Absolute: at least two characters and '/' first, or ':' second, or '\' followed by a separator.
bool IsAbsolutePath(const std::wstring& path) {
    if (path.size() < 2)
        return false;
    return path[0] == L'/' || path[1] == L':' || (path[0] == L'\\' && IsSeparator(path[1]));
}

// Whether a relative path climbs above its starting directory with "..".
bool ClimbsOut(const std::wstring& path) {
    int depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::wstring part = path.substr(start, end - start);
        if (part == L"..") {
            if (--depth < 0)
                return true;
        } else if (!part.empty() && part != L".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

// Normalises the part of a path below the data directories ('/' separated): drops empty and "."
// components and resolves "..". False when it would leave the directory.
bool NormaliseRelative(const std::string& path, std::string& out) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    out.clear();
    for (const std::string& p : parts) {
        out += '/';
        out += p;
    }
    return true;
}

std::string StripTrailingSeparators(std::string dir) {
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    return dir;
}

bool StartsWithDir(const std::string& path, const std::string& dir) {
    if (dir.empty() || path.compare(0, dir.size(), dir) != 0)
        return false;
    return path.size() == dir.size() || path[dir.size()] == '/' || dir == "/";
}

// The part of a path below the bundle directory (the whole path when it is not under it),
// normalised. False when it climbs out with "..".
bool RelativePart(const std::string& path, const std::string& bundle, std::string& rel) {
    const std::string part = StartsWithDir(path, bundle) ? path.substr(bundle.size()) : path;
    return NormaliseRelative(part, rel);
}

// The write location of a path: its relative part inside Documents. False when the path is
// refused or no Documents directory is set.
bool WriteLocation(const std::string& path, std::string& out, std::string* rel = nullptr) {
    const std::string documents = FileSystem().Documents();
    std::string part;
    if (documents.empty() || !RelativePart(path, FileSystem().Bundle(), part))
        return false;
    out = documents + part;
    if (rel)
        *rel = part;
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens by the application-file rule: writes in Documents, reads from the Documents copy when
// there is one, else from the bundle. Only regular files are opened, and never with a wait: a
// directory, device or pipe under a data name would read as an enormous, endless or blocking file
// (errno EISDIR for a directory, EINVAL for the other kinds).
FILE* OpenApplicationFile(const std::string& path, const std::string& mode) {
    const bool write = mode.find_first_of("+aw") != std::string::npos;
    const std::string bundle = FileSystem().Bundle();
    const std::string documents = FileSystem().Documents();
    std::string rel;
    if (!RelativePart(path, bundle, rel) || rel.empty())
        return nullptr;
    // A write lands in Documents: never through a symbolic link standing there, and never into a
    // pipe or device (whose open would wait or write elsewhere).
    if (write)
        return documents.empty() ? nullptr : OpenRegularFile(documents + rel, mode.c_str(), true);
    if (!documents.empty() && FileExists(documents + rel))
        return OpenRegularFile(documents + rel, mode.c_str(), false);
    if (bundle.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return OpenRegularFile(bundle + rel, mode.c_str(), false);
}

// A wide path as UTF-8; false when it is null, too long, or holds a character the conversion
// would drop (another file would be named).
bool PathToUtf8(const wchar_t* path, std::string& out) {
    if (!path)
        return false;
    size_t n = 0;
    for (; path[n]; ++n)
        if (static_cast<uint32_t>(path[n]) >= 0x10000)
            return false;
    if (n > kMaxPathChars)
        return false;
    WideToUtf8String(path, out);
    return true;
}

// Replaces a lower-cased prefix `lower` of `path` by `original` when the path lies under it.
template <typename S>
bool RestorePrefixCase(S& path, const S& lower, const S& original) {
    if (lower.empty() || lower.size() != original.size() || path.size() < lower.size() ||
        LowerAscii(path.substr(0, lower.size())) != lower)
        return false;
    if (path.size() != lower.size() && path[lower.size()] != '/' && lower.back() != '/')
        return false;
    path.replace(0, original.size(), original);
    return true;
}

}  // namespace

void SetBundleDirectory(const char* path) {
    FileSystem().SetBundle(path ? StripTrailingSeparators(path) : std::string());
}

void SetDocumentsDirectory(const char* path) {
    FileSystem().SetDocuments(path ? StripTrailingSeparators(path) : std::string());
}

std::string GetDocumentsDirectory() {
    return FileSystem().Documents();
}

std::string DescribeFileDirectories() {
    std::string out;
    auto add = [&out](const char* name, const std::string& value) {
        if (value.empty())
            return;
        if (!out.empty())
            out += ", ";
        out += name;
        out += '=';
        out += value;
    };
    add("bundle", FileSystem().Bundle());
    add("documents", FileSystem().Documents());
    std::wstring root, lower;
    FileSystem().Root(root, lower);
    std::string narrowRoot;
    WideToUtf8String(root.c_str(), narrowRoot);
    add("root", narrowRoot);
    return out;
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    if (!path) {
        FileSystem().SetCurrentDir(nullptr);
        return 1;
    }
    std::wstring dir(path);
    if (!dir.empty() && IsSeparator(dir.back()))
        dir.pop_back();
    if (dir.size() > kMaxPathChars)
        return 0;
    FileSystem().SetCurrentDir(&dir);
    return 1;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    if (!buffer || size == 0)
        return 0;
    std::wstring dir;
    if (!FileSystem().GetCurrentDir(dir)) {
        std::wstring bundle;
        if (!Utf8ToWideString(FileSystem().Bundle().c_str(), bundle) && !FileSystem().Bundle().empty()) {
            buffer[0] = 0;
            return 0;
        }
        dir = bundle;
    }
    if (dir.size() >= size) {
        buffer[0] = 0;  // a cut directory would name another place
        return 0;
    }
    std::wmemcpy(buffer, dir.c_str(), dir.size() + 1);
    return 1;
}

DWORD GetBundleDirectoryW(DWORD size, LPWSTR buffer) {
    if (!buffer || size == 0)
        return 0;
    std::wstring bundle;
    const std::string narrow = FileSystem().Bundle();
    if ((!Utf8ToWideString(narrow.c_str(), bundle) && !narrow.empty()) || bundle.size() >= size)
        bundle.clear();
    std::wmemcpy(buffer, bundle.c_str(), bundle.size() + 1);
    return 0;
}

BOOL SetFileRootDirectoryW(LPCWSTR path) {
    if (!path) {
        FileSystem().SetRoot(std::wstring(), std::wstring());
        return 1;
    }
    std::wstring root(path);
    if (!root.empty() && IsSeparator(root.back()))
        root.pop_back();
    if (root.size() > kMaxPathChars)
        return 0;
    FileSystem().SetRoot(root, LowerAscii(root));
    return 1;
}

namespace {

// The path FileOpenW hands to OpenAppFileW: a relative one joined to the calling thread's current
// directory with '\'. False when it does not fit.
bool JoinToCurrentDirectory(const wchar_t* path, std::wstring& joined) {
    joined.clear();
    std::wstring p(path);
    if (!IsAbsolutePath(p)) {
        wchar_t dir[MAX_PATH];
        if (!GetCurrentDirectoryW(MAX_PATH, dir))
            return false;
        joined = dir;
        if (joined.empty() || !IsSeparator(joined.back()))
            joined += L'\\';
    }
    joined += p;
    return joined.size() <= kMaxPathChars;
}

}  // namespace

FILE* FileOpenW(const wchar_t* path, const wchar_t* mode, int location) {
    if (!path || !mode || location == FILE_LOCATION_PACKAGE)
        return nullptr;
    std::wstring joined;
    if (!JoinToCurrentDirectory(path, joined))
        return nullptr;
    return OpenAppFileW(joined.c_str(), mode);
}

BOOL GetFileOpenWriteLocationW(const wchar_t* path, std::string& out) {
    std::wstring joined;
    return path && JoinToCurrentDirectory(path, joined) ? GetAppFileWriteLocationW(joined.c_str(), out) : 0;
}

FILE* FileOpenA(const char* path, const char* mode, int location) {
    if (!path || !mode)
        return nullptr;
    wchar_t widePath[MAX_PATH];
    wchar_t wideMode[MAX_PATH];
    // A path that is not valid UTF-8 or does not fit is refused, not cut.
    if ((!MultiByteToWideChar(0, 0, path, -1, widePath, MAX_PATH) && path[0]) ||
        (!MultiByteToWideChar(0, 0, mode, -1, wideMode, MAX_PATH) && mode[0]))
        return nullptr;
    return FileOpenW(widePath, wideMode, location);
}

namespace {

// The UTF-8 path OpenAppFileW opens for a data path (joined to the file root, lower-cased below
// it, '/' separated); false when the path is refused.
bool AppFilePath(const wchar_t* path, std::string& narrow) {
    std::wstring root, rootLower;
    FileSystem().Root(root, rootLower);

    std::wstring full(path);
    if (!IsAbsolutePath(full)) {
        if (ClimbsOut(full))
            return false;
        std::wstring joined = rootLower;
        if (joined.empty() || !IsSeparator(joined.back()))
            joined += L'/';
        full = joined + full;
    }
    if (full.size() > kMaxPathChars)
        return false;

    full = LowerAscii(full);
    for (wchar_t& c : full)
        if (c == L'\\')
            c = L'/';
    for (wchar_t& c : root)
        if (c == L'\\')
            c = L'/';
    // Only the root's own part of a path under the root gets its case back: on a case-sensitive
    // file system a path elsewhere must not be rewritten.
    RestorePrefixCase(full, LowerAscii(root), root);
    if (!PathToUtf8(full.c_str(), narrow))
        return false;
    // Nor may the bundle directory's own name lose its case when the root is elsewhere.
    const std::string bundle = FileSystem().Bundle();
    RestorePrefixCase(narrow, LowerAscii(bundle), bundle);
    return true;
}

}  // namespace

FILE* OpenAppFileW(const wchar_t* path, const wchar_t* mode) {
    if (!path || !mode)
        return nullptr;
    std::string narrow, narrowMode;
    if (!AppFilePath(path, narrow) || !PathToUtf8(mode, narrowMode))
        return nullptr;
    return OpenApplicationFile(narrow, narrowMode);
}

BOOL GetAppFileWriteLocationW(const wchar_t* path, std::string& out) {
    std::string narrow, rel;
    if (!path || !AppFilePath(path, narrow) || !WriteLocation(narrow, out, &rel) || rel.empty())
        return 0;
    return 1;
}

FILE* OpenAppFileA(const char* path, const char* mode) {
    if (!path || !mode)
        return nullptr;
    std::wstring widePath, wideMode;
    if ((!Utf8ToWideString(path, widePath) && path[0]) || (!Utf8ToWideString(mode, wideMode) && mode[0]))
        return nullptr;
    if (widePath.size() > kMaxPathChars || wideMode.size() > kMaxPathChars)
        return nullptr;
    return OpenAppFileW(widePath.c_str(), wideMode.c_str());
}

int FileSeek(FILE* file, long offset, int origin) {
    return std::fseek(file, offset, origin);
}

long FileTell(FILE* file) {
    return std::ftell(file);
}

int FileClose(FILE* file) {
    return file ? std::fclose(file) : 0;
}

namespace {

// A directory path as CreateDirectoryA takes it: '\\' read as '/'. False when it is refused.
bool DirectoryPath(LPCSTR path, std::string& p) {
    if (!path)
        return false;
    p = path;
    std::wstring wide;
    if ((!Utf8ToWideString(path, wide) && !p.empty()) || wide.size() > kMaxPathChars)
        return false;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return true;
}

}  // namespace

BOOL GetDirectoryWriteLocationA(LPCSTR path, std::string& out) {
    std::string p;
    return DirectoryPath(path, p) && WriteLocation(p, out) ? 1 : 0;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    std::string p;
    if (!DirectoryPath(path, p))
        return 0;
    // The bundle directory and its parents exist already.
    const std::string bundle = FileSystem().Bundle();
    if (!p.empty() && p[0] == '/' && p.size() <= bundle.size() &&
        (StartsWithDir(bundle, StripTrailingSeparators(p)) || p == "/"))
        return 1;
    std::string target;
    if (!WriteLocation(p, target))
        return 0;
    std::error_code ec;
    fs::create_directories(target, ec);
    return !ec && fs::is_directory(target, ec) ? 1 : 0;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
    std::string narrow;
    if (!PathToUtf8(path, narrow))
        return 0;
    return CreateDirectoryA(narrow.c_str(), attributes);
}

int CreateDirectoryTreeW(LPCWSTR path) {
    if (!path)
        return 0;
    const std::wstring p(path);
    int made = 0;
    for (size_t i = 0; i < p.size(); ++i)
        if (IsSeparator(p[i]) && CreateDirectoryW(p.substr(0, i).c_str(), nullptr) == 1)
            ++made;
    return made;
}

BOOL GetItemWriteLocationW(LPCWSTR path, std::string& out) {
    std::string narrow, rel;
    // Never the Documents directory itself.
    return PathToUtf8(path, narrow) && WriteLocation(narrow, out, &rel) && !rel.empty() ? 1 : 0;
}

BOOL DeleteFileW(LPCWSTR path) {
    std::string target;
    if (!GetItemWriteLocationW(path, target))
        return 0;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec)))
        return 0;
    fs::remove_all(target, ec);
    return ec ? 0 : 1;
}

BOOL MoveFileW(LPCWSTR oldPath, LPCWSTR newPath) {
    std::string from, to;
    if (!GetItemWriteLocationW(oldPath, from) || !GetItemWriteLocationW(newPath, to))
        return 0;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(from, ec)) || fs::exists(fs::symlink_status(to, ec)))
        return 0;  // like the platform's move, an existing target is not replaced
    fs::rename(from, to, ec);
    return ec ? 0 : 1;
}

HANDLE FindFirstFileW(LPCWSTR path, LPWIN32_FIND_DATAW) {
    std::string narrow, target;
    std::error_code ec;
    if (!PathToUtf8(path, narrow) || !WriteLocation(narrow, target) || !fs::exists(fs::symlink_status(target, ec)))
        return INVALID_HANDLE_VALUE;
    return nullptr;
}

BOOL FindNextFileW(HANDLE, LPWIN32_FIND_DATAW) {
    return 0;
}

BOOL FindClose(HANDLE) {
    return 0;
}

BOOL SetFileAttributesW(LPCWSTR, DWORD) {
    return 0;
}

DWORD GetModuleFileNameW(HMODULE, LPWSTR, DWORD) {
    return 0;
}

bool SyncFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}
