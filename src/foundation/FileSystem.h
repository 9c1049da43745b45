#pragma once
// The file layer every data reader and writer goes through. It offers a Win32-style interface
// (a per-thread current directory, wide paths, the 260-character path limit, functions named after
// their Win32 counterparts) over two directories: the read-only bundle (the shipped data) and the
// writable Documents directory (downloaded patches, logs, saves). Reads look in Documents first and
// then in the bundle; every write goes to Documents. Below the file root, paths are lower-cased and
// '\' becomes '/', so shipped and downloaded names are stored in lower case.
//
// Paths of more than 259 characters are refused, never cut, and no path may leave the Documents or
// bundle directory with "..". Narrow paths are UTF-8; wide characters are 32-bit code points.
#include "foundation/Win32Types.h"

#include <cstdio>
#include <string>

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#endif

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Find data keep the Win32 layout; this layer never fills them.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

// Where FileOpenW looks: on disk (through the Documents/bundle lookup) or inside a package.
enum {
    FILE_LOCATION_DISK = 1,
    FILE_LOCATION_PACKAGE = 2,  // no package support here: always fails
};

// ---- The two directories (set by the application at start-up, and by tests) ---------------------
// UTF-8 paths; a trailing separator is dropped. Until a directory is set, nothing is read from
// (bundle) or written to (Documents) it.
void SetBundleDirectory(const char* path);
void SetDocumentsDirectory(const char* path);
// The Documents directory in force (empty when none is set).
std::string GetDocumentsDirectory();
// The directories in force, for diagnostics such as the test harness's check that a test put back what it set:
// "bundle=..., documents=..., root=..." naming those that are set, empty when none is.
std::string DescribeFileDirectories();

// ---- Directories ---------------------------------------------------------------------------------
// With a path: makes it the calling thread's current directory (one trailing '/' or '\' dropped);
// 0 when it is longer than 259 characters (the old entry stays). With null: forgets the thread's
// entry, so that the bundle directory is current again. Returns 1 otherwise.
BOOL SetCurrentDirectoryW(LPCWSTR path);
// The calling thread's current directory (the bundle directory without an entry). Returns 1; 0 when
// it does not fit in `size` characters with its terminator (the buffer then holds the empty text).
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
// The bundle directory, as GetCurrentDirectoryW writes it. Always returns 0; callers read the buffer.
DWORD GetBundleDirectoryW(DWORD size, LPWSTR buffer);
// The root against which OpenAppFileW resolves relative paths: stored without one trailing
// separator, together with its lower-cased copy. Null empties it; 0 for a path over 259 characters.
BOOL SetFileRootDirectoryW(LPCWSTR path);

// ---- Opening files -------------------------------------------------------------------------------
// Joins a relative path to the calling thread's current directory with '\' and opens it with
// OpenAppFileW. Null for a null path or mode, for location 2 and when the joined path is too long.
FILE* FileOpenW(const wchar_t* path, const wchar_t* mode, int location);
// Where FileOpenW writes a path: as GetAppFileWriteLocationW, a relative path joined to the calling
// thread's current directory first. 0 when the path is refused.
BOOL GetFileOpenWriteLocationW(const wchar_t* path, std::string& out);
// FileOpenW on UTF-8 arguments.
FILE* FileOpenA(const char* path, const char* mode, int location);
// Opens a data file: a relative path is joined to the file root (and may not climb out of it with
// ".."); the path is lower-cased except for the root's own part, '\' becomes '/'. Any mode with
// 'w', 'a' or '+' opens in Documents; other modes open the Documents copy when there is one, else
// the bundle's. Only regular files are opened, and no open waits: a directory, device or pipe of
// that name is refused (errno EISDIR for a directory, EINVAL otherwise), and a write refuses a
// symbolic link at the path's end (errno ELOOP), so that it stays in Documents. Null when the file
// cannot be opened or the path is refused.
FILE* OpenAppFileW(const wchar_t* path, const wchar_t* mode);
// Where OpenAppFileW writes a data path: the file's UTF-8 path inside Documents. 0 when the path
// is refused, no Documents directory is set, or it names the Documents directory itself.
BOOL GetAppFileWriteLocationW(const wchar_t* path, std::string& out);
// OpenAppFileW on UTF-8 arguments: the fopen of scripts, the XML, font and table readers and logs.
FILE* OpenAppFileA(const char* path, const char* mode);

int FileSeek(FILE* file, long offset, int origin);
long FileTell(FILE* file);
// fclose; 0 for null.
int FileClose(FILE* file);

// ---- Items in Documents ----------------------------------------------------------------------------
// The following work at the write location of a path: its part below the bundle directory (or the
// whole path) taken inside Documents.
// Creates the directory and its missing parents ('\' read as '/'); an existing one counts as made.
// A path that is the bundle directory itself or one of its parents returns 1 at once.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
// Where CreateDirectoryA makes a path: the directory's UTF-8 path inside Documents (the Documents
// directory itself for an empty path). 0 when the path is refused or no Documents directory is set.
BOOL GetDirectoryWriteLocationA(LPCSTR path, std::string& out);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
// For every '/' or '\' in the path, creates the directory before it (the part after the last one is
// a file name). Returns how many of these creations succeeded.
int CreateDirectoryTreeW(LPCWSTR path);
// Where DeleteFileW and MoveFileW reach for a path. 0 when the path is refused, no Documents
// directory is set, or it names the Documents directory itself.
BOOL GetItemWriteLocationW(LPCWSTR path, std::string& out);
BOOL DeleteFileW(LPCWSTR path);
BOOL MoveFileW(LPCWSTR oldPath, LPCWSTR newPath);
// 0 (a handle) when an item exists at the write location of the path, INVALID_HANDLE_VALUE
// otherwise. The find data are not filled.
HANDLE FindFirstFileW(LPCWSTR path, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData);         // 0: no further items
BOOL FindClose(HANDLE find);                                          // 0
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);              // 0, does nothing
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);  // 0, writes nothing

// ---- The disk --------------------------------------------------------------------------------------
// Syncs a folder's entries (the names made, renamed or removed in it) to the disk: what a power cut
// must not take back once a later step relies on them. `path` is a file system path, not a layer
// one. False when the folder cannot be opened or synced; errno says why.
bool SyncFolder(const std::string& path);
