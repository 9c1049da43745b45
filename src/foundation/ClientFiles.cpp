#include "foundation/ClientFiles.h"

#include "foundation/FileSystem.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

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
    const std::string normalPath = fs::path(path).lexically_normal().string();
    std::string normalDir = fs::path(dir).lexically_normal().string();
    while (normalDir.size() > 1 && normalDir.back() == '/')
        normalDir.pop_back();
    if (normalDir.size() < 2 || normalPath.size() <= normalDir.size() + 1 ||
        normalPath.compare(0, normalDir.size(), normalDir) != 0 || normalPath[normalDir.size()] != '/')
        return false;
    part = normalPath.substr(normalDir.size() + 1);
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
