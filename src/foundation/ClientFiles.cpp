#include "foundation/ClientFiles.h"

#include "foundation/FileSystem.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace clientfiles {

const char kDocumentsLock[] = ".tankclient.lock";
const char kAccountFile[] = "account.cfg";
const char kScriptLog[] = "lua_log.txt";
const char kGuiLog[] = "cegui.log";
const char kDeviceIdFile[] = "deviceid.txt";
const char kVersionFile[] = "versionid.dat";
const char kVersionDownload[] = "versionid.tmp";
const char kPatchArchive[] = "patch.tmp";
const char kPatchDownload[] = "patchtemp.tmp";
const char kPatchStaging[] = "patchstage.tmp";

namespace {

struct Entry {
    const char* name;
    bool updater;  // the updater's: scripts may read it
    bool folder;   // everything below it counts too
};

const Entry kEntries[] = {
    {kDocumentsLock, false, false},  {kAccountFile, false, false},  {kScriptLog, false, false},
    {kGuiLog, false, false},         {kDeviceIdFile, false, false}, {kVersionFile, true, false},
    {kVersionDownload, true, false}, {kPatchArchive, true, false},  {kPatchDownload, true, false},
    {kPatchStaging, true, true},
};

// The part of `path` below the folder `dir`, '/' separated, with "." and ".." resolved and ASCII
// letters lower-cased. False when the path does not lie below the folder.
bool PartBelow(const std::string& path, const std::string& dir, std::string& part) {
    if (dir.empty() || dir == "/" || path.compare(0, dir.size(), dir) != 0 ||
        (path.size() > dir.size() && path[dir.size()] != '/'))
        return false;
    std::vector<std::string> parts;
    size_t start = dir.size();
    while (start < path.size()) {
        size_t end = path.find('/', start + 1);
        if (end == std::string::npos)
            end = path.size();
        const std::string piece = path.substr(start + 1, end - start - 1);
        if (piece == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = end;
    }
    part.clear();
    for (const std::string& p : parts) {
        if (!part.empty())
            part += '/';
        part += p;
    }
    for (char& c : part)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return true;
}

bool Applies(const Entry& entry, Use use) {
    return !entry.updater || use != Use::ScriptRead;
}

const char* Match(const std::string& part, Use use) {
    for (const Entry& e : kEntries) {
        if (!Applies(e, use))
            continue;
        const std::string name = e.name;
        if (part == name || (e.folder && part.compare(0, name.size() + 1, name + "/") == 0))
            return e.name;
    }
    return nullptr;
}

}  // namespace

const char* IsClientOwnFile(const std::string& location, Use use) {
    const std::string documents = GetDocumentsDirectory();
    if (documents.empty() || location.empty())
        return nullptr;
    std::string part;
    if (PartBelow(location, documents, part))
        if (const char* name = Match(part, use))
            return name;
    // Folders (or the file itself) that are symbolic links lead elsewhere than the name says.
    std::error_code ec, docsEc;
    const fs::path real = fs::weakly_canonical(location, ec);
    const fs::path realDocuments = fs::weakly_canonical(documents, docsEc);
    if (!ec && !docsEc && PartBelow(real.string(), realDocuments.string(), part))
        if (const char* name = Match(part, use))
            return name;
    // A hard link is the same file under another name.
    struct stat target;
    if (::stat(location.c_str(), &target) != 0)
        return nullptr;
    for (const Entry& e : kEntries) {
        struct stat own;
        if (Applies(e, use) && !e.folder && ::stat((documents + "/" + e.name).c_str(), &own) == 0 &&
            own.st_dev == target.st_dev && own.st_ino == target.st_ino)
            return e.name;
    }
    return nullptr;
}

}  // namespace clientfiles
