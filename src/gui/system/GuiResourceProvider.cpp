#include "gui/system/GuiResourceProvider.h"

#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/system/GuiFileAsking.h"

#include <CEGUI/DataContainer.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Logger.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace CEGUI {

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The whole of a regular file of at most `limit` bytes; false (nothing kept) otherwise.
bool ReadWhole(FILE* file, size_t limit, std::unique_ptr<uint8[]>* data, size_t* size) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > limit)
        return false;
    const size_t length = static_cast<size_t>(info.st_size);
    std::unique_ptr<uint8[]> buffer(length ? new uint8[length] : nullptr);
    if (length && std::fread(buffer.get(), 1, length, file) != length)
        return false;
    *data = std::move(buffer);
    *size = length;
    return true;
}

// Why the library's FreeType font could not be made from a font file, or null when it can: a face
// FreeType opens, with a Unicode character map, that it can draw at some size. The font keeps the
// file's data in a container that frees it with delete[] when its constructor fails, so a mapped
// file it would refuse must not reach it.
const char* FontFileFault(const void* data, size_t size) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return nullptr;  // the font's own start reports it
    const char* fault = nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0, &face) != 0) {
        fault = "FreeType cannot read it as a font (damaged or not a font)";
    } else {
        if (!face->charmap)
            fault = "it has no Unicode character map";
        else if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes <= 0)
            fault = "it has no size to draw at";
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return fault;
}

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& ch : extension)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return extension;
}

bool IsFontFile(const std::string& name) {
    const std::string extension = LowerExtension(name);
    return extension == "ttf" || extension == "ttc" || extension == "otf";
}

// A bare file name: no directory part, not "." or "..".
bool IsBareName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

const char* const kSubfolders[] = {"schemes",   "imagesets",  "fonts",       "layouts",
                                   "looknfeel", "animations", "xml_schemas", "lua_scripts"};

// The file name a path ends in.
std::string BaseName(const String& filename) {
    std::string name(filename.c_str());
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

FILE* OpenFallback(const std::string& directory, const String& filename) {
    if (directory.empty())
        return nullptr;
    const std::string name = BaseName(filename);
    if (!IsBareName(name))
        return nullptr;
    for (const char* sub : kSubfolders) {
        const std::string path = directory + "/" + sub + "/" + name;
        if (FILE* file = std::fopen(path.c_str(), "rb"))
            return file;
    }
    return nullptr;
}

// A data path as the file layer looks it up: in lower case, with '/' between its parts.
std::string LayerPath(const String& finalName) {
    std::string path;
    for (const char ch : std::string(finalName.c_str())) {
        const char c = ch == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (c != '/' || path.empty() || path.back() != '/')
            path += c;
    }
    return path;
}

// The game's folders the file layer looks in: the documents directory, then the bundle.
std::vector<std::string> GameFolders() {
    std::vector<std::string> folders;
    const std::string documents = GetDocumentsDirectory();
    wchar_t wide[MAX_PATH] = {};
    GetBundleDirectoryW(MAX_PATH, wide);
    std::string bundle;
    WideToUtf8String(wide, bundle);
    for (const std::string& folder : {documents, bundle})
        if (!folder.empty())
            folders.push_back(folder);
    return folders;
}

// A file of the game's folders that the file layer's lower-case path misses only by the case of its
// name (a modder's "TaharezLook.scheme" asked as such): its path, or "".
std::string OtherCaseFile(const String& finalName) {
    const std::string path = LayerPath(finalName);
    if (path.empty() || path[0] == '/')
        return std::string();
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const std::string& root : GameFolders()) {
        const std::string directory = folder.empty() ? root : root + "/" + folder;
        DIR* listing = opendir(directory.c_str());
        if (!listing)
            continue;
        std::string found;
        while (const dirent* entry = readdir(listing)) {
            if (entry->d_name != name && SameIgnoringAsciiCase(entry->d_name, name)) {
                found = directory + "/" + entry->d_name;
                break;
            }
        }
        closedir(listing);
        if (!found.empty())
            return found;
    }
    return std::string();
}

// Where a file was looked for, as the file layer looks (a relative data path in lower case, in the
// documents directory, then in the bundle) and then in the library's data folders: "A, B and C".
std::string PlacesSearched(const String& finalName, const String& filename, const std::string& fallback) {
    const std::string path = LayerPath(finalName);
    std::vector<std::string> places;
    if (!path.empty() && path[0] == '/') {
        places.push_back(path);
    } else {
        for (const std::string& folder : GameFolders())
            places.push_back(folder + "/" + path);
        if (places.empty())
            places.push_back(path);
    }
    const std::string name = BaseName(filename);
    if (!fallback.empty() && IsBareName(name)) {
        std::string folders;
        for (const char* sub : kSubfolders)
            folders += std::string(folders.empty() ? "" : ",") + sub;
        places.push_back(fallback + "/{" + folders + "}/" + name);
    }
    std::string text;
    for (size_t i = 0; i < places.size(); ++i)
        text += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + places[i];
    return text;
}

// The real path of a folder (links resolved), or "" when there is none.
std::string RealFolder(const std::string& folder) {
    if (folder.empty())
        return std::string();
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool Inside(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path[folder.size()] == '/' || folder == "/");
}

// The file an open stream reads, as the system names it (every link resolved); "" when unknown.
std::string OpenedPath(FILE* file) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(file));
    char target[PATH_MAX];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return std::string();
    return std::string(target, static_cast<size_t>(length));
}

// Whether the opened file lies in the bundle or the documents folder, whatever links its name went
// through.
bool InsideTheGuiFolders(FILE* file) {
    const std::string path = OpenedPath(file);
    if (path.empty())
        return false;
    wchar_t wide[MAX_PATH] = {};
    GetBundleDirectoryW(MAX_PATH, wide);
    std::string bundle;
    WideToUtf8String(wide, bundle);
    for (const std::string& folder : {bundle, GetDocumentsDirectory()})
        if (Inside(path, RealFolder(folder)))
            return true;
    return false;
}

// The client's own file (foundation/ClientFiles.h) a GUI name reaches, as io.open's read rule
// takes it, or null.
const char* ReachesClientFile(const String& finalName) {
    std::wstring wide;
    std::string location;
    if (!Utf8ToWideString(finalName.c_str(), wide) || !GetAppFileWriteLocationW(wide.c_str(), location))
        return nullptr;
    return clientfiles::IsClientOwnFile(location, clientfiles::Use::ScriptRead);
}

}  // namespace

// A file that cannot be given is an exception naming it and why, as the library's own provider
// throws: the XML parser would otherwise report an empty document ("an error occurred while parsing
// the XML document") without the file's name.
void CGuiResourceProvider::loadRawDataContainer(const String& filename, RawDataContainer& output,
                                                const String& resourceGroup) {
    if (filename.empty())
        return;
    const String finalName = getFinalFilename(filename, resourceGroup);
    if (const char* own = ReachesClientFile(finalName))
        CEGUI_THROW(FileIOException("GUI file " + filename + " refused: the client's own file " + String(own) +
                                    " is out of the GUI's reach"));
    // The file is closed on every way out, a refused block's throw among them.
    std::unique_ptr<FILE, FileCloser> opened(OpenAppFileA(finalName.c_str(), "rb"));
    // The library's data folder is the system's (its fonts are links into the system's fonts): a
    // file there is taken by its bare name only, which reaches nothing else.
    const bool fromLayer = opened != nullptr;
    // The file layer looks names up in lower case: a file named otherwise is never found, and the
    // library's own file of the name may be taken in its place without a word.
    String otherCase;
    if (!opened) {
        opened.reset(OpenFallback(d_fallback, filename));
        const std::string other = OtherCaseFile(finalName);
        if (!other.empty())
            otherCase = String(other.c_str()) + " is not read, the game's file names being looked up in lower case (" +
                        String(LayerPath(finalName).c_str()) + ")";
        Logger* logger = Logger::getSingletonPtr();
        if (!otherCase.empty() && logger)
            logger->logEvent("GUI file " + filename + ": " + otherCase +
                                 (opened ? "; CEGUI's own file of the name is read in its place" : ""),
                             Errors);
    }
    // The script's error says why too: the modder sees the file there and its name asked for, after
    // the GUI file that asked for it (a scheme naming its imageset), when one did.
    if (!opened) {
        const String asking = gui::GuiFileAskingFor(filename);
        gui::EndSchemeResourcesAtRefusal();
        CEGUI_THROW(FileIOException("GUI file " + (asking.empty() ? String() : asking + " asks for ") + filename +
                                    (asking.empty() ? "" : ", which") + " was not found (looked in " +
                                    String(PlacesSearched(finalName, filename, d_fallback).c_str()) + ")" +
                                    (otherCase.empty() ? String() : ": " + otherCase)));
    }
    FILE* const file = opened.get();
    // The name was judged before the file was opened: what was opened is judged too, as a link
    // put in the name's place meanwhile would lead elsewhere.
    if (const char* own = clientfiles::OpenedClientOwnFile(fileno(file), clientfiles::Use::ScriptRead))
        CEGUI_THROW(FileIOException("GUI file " + filename + " refused: the client's own file " + String(own) +
                                    " is out of the GUI's reach"));
    if (fromLayer && !InsideTheGuiFolders(file))
        CEGUI_THROW(FileIOException("GUI file " + filename +
                                    " refused: it lies outside the bundle, the documents folder and the GUI "
                                    "library's data"));
    const String unreadable = "GUI file " + filename + " is not a regular file of at most " +
                              String(std::to_string(MaxFileSize).c_str()) + " bytes";
    if (IsFontFile(filename.c_str())) {
        const FontFileKey key = KeyOf(file);
        const auto shared = d_sharing > 0 ? d_sharedFonts.find(key) : d_sharedFonts.end();
        if (shared != d_sharedFonts.end()) {
            ++shared->second.holders;
            output.setData(shared->second.data.get());
            output.setSize(shared->second.size);
            return;
        }
        std::unique_ptr<uint8[]> data;
        size_t size = 0;
        bool read = false;
        {
            // A font file is charged its size once as it is shared (addSharedFontFile), not counted as a block
            // for the font that read it.
            const gui::UncountedGuiWork uncounted;
            read = ReadWhole(file, MaxFileSize, &data, &size);
        }
        opened.reset();
        if (!read)
            CEGUI_THROW(FileIOException(unreadable));
        if (size == 0)
            return;
        if (const char* fault = FontFileFault(data.get(), size))
            CEGUI_THROW(FileIOException("GUI font file " + filename + " refused: " + String(fault)));
        if (d_sharing > 0) {
            addSharedFontFile(key, data.get(), size, filename);
            output.setData(data.release());
            output.setSize(size);
            return;
        }
        d_fonts[data.get()] = OwnFontFile{++d_fontsHandedOut, key, filename};
        output.setData(data.release());
        output.setSize(size);
        return;
    }
    std::unique_ptr<uint8[]> data;
    size_t size = 0;
    const bool read = ReadWhole(file, MaxFileSize, &data, &size);
    opened.reset();
    if (!read)
        CEGUI_THROW(FileIOException(unreadable));
    output.setData(data.release());
    output.setSize(size);
}

void CGuiResourceProvider::unloadRawDataContainer(RawDataContainer& data) {
    const auto shared = d_sharedData.find(data.getDataPtr());
    if (shared != d_sharedData.end()) {
        const auto file = d_sharedFonts.find(shared->second);
        if (--file->second.holders == 0) {
            gui::GiveGuiMemory(file->second.size);
            d_sharedFonts.erase(file);
            d_sharedData.erase(shared);
        }
    } else {
        d_fonts.erase(data.getDataPtr());
        delete[] data.getDataPtr();
    }
    data.setData(nullptr);
    data.setSize(0);
}

bool CGuiResourceProvider::FontFileKey::operator<(const FontFileKey& other) const {
    return std::tie(device, inode, size, seconds, nanoseconds, changeSeconds, changeNanoseconds) <
           std::tie(other.device, other.inode, other.size, other.seconds, other.nanoseconds, other.changeSeconds,
                    other.changeNanoseconds);
}

CGuiResourceProvider::FontFileKey CGuiResourceProvider::KeyOf(FILE* file) {
    struct stat info = {};
    if (fstat(fileno(file), &info) != 0)
        return FontFileKey{0, 0, 0, -1, -1, -1, -1};  // the read that follows fails
    return FontFileKey{static_cast<unsigned long long>(info.st_dev),  static_cast<unsigned long long>(info.st_ino),
                       static_cast<unsigned long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                       static_cast<long long>(info.st_mtim.tv_nsec),  static_cast<long long>(info.st_ctim.tv_sec),
                       static_cast<long long>(info.st_ctim.tv_nsec)};
}

void CGuiResourceProvider::addSharedFontFile(const FontFileKey& key, uint8* data, size_t size, const String& filename) {
    const std::string what = "the font file '" + std::string(filename.c_str()) + "'";
    if (!gui::ChargeGuiMemory(size, gui::GuiCharge::kClientNeeds, what.c_str()))
        CEGUI_THROW(InvalidRequestException(gui::LastGuiMemoryRefusal()));
    try {
        d_sharedData[data] = key;
        SharedFontFile& file = d_sharedFonts[key];
        file.data.reset(data);
        file.size = size;
        file.holders = 1;
    } catch (...) {
        d_sharedData.erase(data);
        gui::GiveGuiMemory(size);
        throw;
    }
}

bool CGuiResourceProvider::shareFontFile(RawDataContainer& data) {
    const auto own = d_fonts.find(data.getDataPtr());
    if (own == d_fonts.end() || d_sharedFonts.count(own->second.key))
        return false;
    addSharedFontFile(own->second.key, data.getDataPtr(), data.getSize(), own->second.name);
    d_fonts.erase(own);
    return true;
}

size_t CGuiResourceProvider::getFontFilesHeld() const {
    size_t held = d_fonts.size();
    for (const auto& file : d_sharedFonts)
        held += file.second.holders;
    return held;
}

void CGuiResourceProvider::forgetFontFilesSince(unsigned long mark) {
    for (auto font = d_fonts.begin(); font != d_fonts.end();)
        font = font->second.order > mark ? d_fonts.erase(font) : std::next(font);
}

}  // namespace CEGUI
