#include "game/script/LuaFileLayer.h"

#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"
#include "game/GameManager.h"
#include "game/script/LuaTextChunks.h"
#include "game/script/ScriptErrors.h"

#include <fcntl.h>
#include <lua.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

namespace {

int LoadThroughLayer(lua_State* L, const char* path);

// Where a script's file name is written (inside Documents); false when the layer refuses the name.
bool WriteLocation(const char* name, std::string& out) {
    std::wstring wide;
    if (!Utf8ToWideString(name, wide) && name[0])
        return false;
    return GetAppFileWriteLocationW(wide.c_str(), out) != 0;
}

// The client's own file (foundation/ClientFiles.h) that a script reaches when it reads the file
// `name`, or null; a write asks clientfiles::WriteReachesClientFile.
const char* ReadReachesClientFile(const char* name) {
    std::string location;
    return WriteLocation(name, location) ? clientfiles::IsClientOwnFile(location, clientfiles::Use::ScriptRead)
                                         : nullptr;
}

// The error message of a file function refused a client's own file.
void PushClientOwnFileError(lua_State* L, const char* name, const char* own) {
    lua_pushfstring(L, "%s: the client's own file %s is out of the scripts' reach", name, own);
}

// The result of a file operation refused a client's own file: nil, the message and EACCES.
int ClientOwnFileResult(lua_State* L, const char* name, const char* own) {
    lua_pushnil(L);
    PushClientOwnFileError(L, name, own);
    lua_pushinteger(L, EACCES);
    return 3;
}

// The io library's handlers that remain for files given by handle; the by-name forms open their
// file through io.open (ours) first.
const char kIoWrappers[] =
    "local open, lines, input, output = ...\n"
    "io.lines = function(name)\n"
    "  if name == nil then return lines() end\n"
    "  local f, err = open(name, 'r')\n"
    "  if not f then error(\"bad argument #1 to 'lines' (\" .. err .. ')', 2) end\n"
    "  local nextLine = f:lines()\n"
    "  return function()\n"
    "    local line = nextLine()\n"
    "    if line == nil then f:close() end\n"
    "    return line\n"
    "  end\n"
    "end\n"
    "local function redirect(original, mode, fname)\n"
    "  return function(file)\n"
    "    if type(file) == 'string' then\n"
    "      local f, err = open(file, mode)\n"
    "      if not f then error(\"bad argument #1 to '\" .. fname .. \"' (\" .. err .. ')', 2) end\n"
    "      return original(f)\n"
    "    end\n"
    "    return original(file)\n"
    "  end\n"
    "end\n"
    "io.input = redirect(input, 'r', 'input')\n"
    "io.output = redirect(output, 'w', 'output')\n";

int ReadWholeFile(FILE* file, std::string& out) {
    try {
        char buffer[16384];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            out.append(buffer, n);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return std::ferror(file) ? 0 : 1;
}

// Lua's loadfile and dofile read standard input without a name (and take byte code there): a
// script has none.
const char kNoStandardInput[] = "scripts have no standard input: %s needs a file name";

// loadfile(name): through the file layer.
int LoadFileFunction(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    if (!name) {
        lua_pushnil(L);
        lua_pushfstring(L, kNoStandardInput, "loadfile");
        return 2;
    }
    if (LoadLuaFileThroughLayer(L, name) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int DoFileFunction(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    if (!name)
        return scripterrors::RaiseFormatted(L, kNoStandardInput, "dofile");
    const int base = lua_gettop(L);
    if (LoadLuaFileThroughLayer(L, name) != 0)
        scripterrors::Raise(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

bool FileReadable(const char* path) {
    FILE* file = OpenAppFileA(path, "r");
    if (!file)
        return false;
    FileClose(file);
    return true;
}

// Finds the first template of `templates` that names a readable file for the module. False only
// when memory ran out.
bool FindModuleFile(const char* name, const char* templates, std::string& found, std::string& notFound) {
    try {
        std::string moduleName(name);
        for (char& c : moduleName)
            if (c == '.')
                c = '/';
        const std::string all(templates);
        size_t start = 0;
        while (start <= all.size()) {
            size_t end = all.find(';', start);
            if (end == std::string::npos)
                end = all.size();
            std::string candidate = all.substr(start, end - start);
            start = end + 1;
            if (candidate.empty())
                continue;
            for (size_t q = candidate.find('?'); q != std::string::npos; q = candidate.find('?', q + moduleName.size()))
                candidate.replace(q, 1, moduleName);
            if (FileReadable(candidate.c_str())) {
                found = candidate;
                return true;
            }
            notFound += "\n\tno file '" + candidate + "'";
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The searcher of Lua files for require: the templates of package.path, opened through the layer.
// Lua errors are raised only once no C++ object is alive in this frame.
int LuaFileSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    const char* templates = lua_tostring(L, -1);
    if (!templates)
        scripterrors::RaiseFormatted(L, "'package.path' must be a string");
    bool failed = false;
    {
        std::string found, notFound;
        if (!FindModuleFile(name, templates, found, notFound)) {
            lua_pushliteral(L, "not enough memory");
            failed = true;
        } else if (found.empty()) {
            lua_pushlstring(L, notFound.data(), notFound.size());
        } else if (LoadLuaFileThroughLayer(L, found.c_str()) != 0) {
            lua_pushfstring(L, "error loading module '%s' from file '%s':\n\t%s", name, found.c_str(),
                            lua_tostring(L, -1));
            failed = true;
        }
    }
    if (failed)
        scripterrors::Raise(L);
    return 1;
}

// io.open(name [, mode]) through the layer. The handle is the io library's own file object, with
// the io library's environment, so that its methods, close and collection treat it as theirs.
int IoOpenFunction(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    const bool write = std::strpbrk(mode, "wa+") != nullptr;
    if (const char* own = write ? clientfiles::WriteReachesClientFile(name) : ReadReachesClientFile(name))
        return ClientOwnFileResult(L, name, own);
    FILE** handle = static_cast<FILE**>(lua_newuserdata(L, sizeof(FILE*)));
    *handle = nullptr;
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setfenv(L, -2);
    errno = 0;
    *handle = OpenAppFileA(name, mode);
    if (*handle)
        return 1;
    const int error = errno ? errno : ENOENT;
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", name, std::strerror(error));
    lua_pushinteger(L, error);
    return 3;
}

// The result of a file operation as Lua's os library gives it: true, or nil, a message and errno.
int FileResult(lua_State* L, bool ok, const char* name, int error) {
    if (ok) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", name, std::strerror(error));
    lua_pushinteger(L, error);
    return 3;
}

// A name the file layer refuses to write (outside Documents, climbing out of it): nil, the message
// naming it and EACCES.
int RefusedNameResult(lua_State* L, const char* name) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s: refused (not a name inside the documents directory)", name);
    lua_pushinteger(L, EACCES);
    return 3;
}

// os.remove(name): the file (or empty directory) at the name's place in Documents.
int OsRemoveFunction(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    std::string target;
    if (!WriteLocation(name, target))
        return RefusedNameResult(L, name);
    if (const char* own = clientfiles::IsClientOwnFile(target, clientfiles::Use::ScriptWrite))
        return ClientOwnFileResult(L, name, own);
    errno = 0;
    const bool ok = std::remove(target.c_str()) == 0;
    return FileResult(L, ok, name, errno ? errno : ENOENT);
}

// os.rename(from, to): both names at their places in Documents.
int OsRenameFunction(lua_State* L) {
    const char* from = luaL_checkstring(L, 1);
    const char* to = luaL_checkstring(L, 2);
    std::string source, target;
    if (!WriteLocation(from, source))
        return RefusedNameResult(L, from);
    if (!WriteLocation(to, target))
        return RefusedNameResult(L, to);
    if (const char* own = clientfiles::IsClientOwnFile(source, clientfiles::Use::ScriptWrite))
        return ClientOwnFileResult(L, from, own);
    if (const char* own = clientfiles::IsClientOwnFile(target, clientfiles::Use::ScriptWrite))
        return ClientOwnFileResult(L, to, own);
    errno = 0;
    const bool ok = std::rename(source.c_str(), target.c_str()) == 0;
    const int error = errno ? errno : ENOENT;
    // A source that is there is not what is missing: the target's folder is (a name is taken inside
    // Documents, an absolute one too).
    struct stat there;
    if (!ok && error == ENOENT && ::lstat(source.c_str(), &there) == 0) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s (its folder is not in the documents directory)", to, std::strerror(error));
        lua_pushinteger(L, error);
        return 3;
    }
    return FileResult(L, ok, from, error);
}

// os.tmpname(): a new empty file in Documents, named as io.open takes it (the layer lower-cases
// names, so the unique part is lower case too).
// Makes the file and writes its name into `made` (kTmpNameSize bytes with the terminator); false when
// no name could be had.
constexpr size_t kTmpNameSize = sizeof "lua_tmp_" + 8;

bool MakeTmpFile(char (&made)[kTmpNameSize]) {
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "lua_tmp_";
        for (int i = 0; i < 8; ++i)
            name += kDigits[random() % (sizeof kDigits - 1)];
        std::string location;
        if (!WriteLocation(name.c_str(), location))
            return false;
        const int fd = open(location.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd == -1) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        close(fd);
        std::memcpy(made, name.c_str(), kTmpNameSize);
        return true;
    }
    return false;
}

// The name is pushed, or the error raised, once MakeTmpFile's C++ objects are gone.
int OsTmpNameFunction(lua_State* L) {
    char made[kTmpNameSize];
    bool ok = false;
    try {
        ok = MakeTmpFile(made);
    } catch (...) {
        ok = false;  // std::random_device without a source, or no memory
    }
    if (!ok)
        return scripterrors::RaiseFormatted(L, "unable to generate a unique filename");
    lua_pushstring(L, made);
    return 1;
}

// io.popen, and os.execute with a command: scripts run no programs (the platform the client is
// made for has no shell either). os.execute() without a command answers 0, "no shell", as Lua does
// where there is none.
int NoProgramsFunction(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(1));
    if (std::strcmp(entry, "os.execute") == 0 && lua_isnoneornil(L, 1)) {
        lua_pushinteger(L, 0);
        return 1;
    }
    return scripterrors::RaiseFormatted(L, "%s is not available: scripts cannot run programs", entry);
}

void SetLibraryFunction(lua_State* L, const char* library, const char* name, lua_CFunction function) {
    lua_getglobal(L, library);
    if (!lua_istable(L, -1))
        scripterrors::RaiseFormatted(L, "the %s library is not open", library);
    lua_pushfstring(L, "%s.%s", library, name);
    lua_pushcclosure(L, function, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void ReplaceGlobalFunction(lua_State* L, const char* name, lua_CFunction function) {
    lua_pushcfunction(L, function);
    lua_setglobal(L, name);
}

}  // namespace

int LoadLuaFileThroughLayer(lua_State* L, const char* path) {
    try {
        return LoadThroughLayer(L, path);
    } catch (const std::bad_alloc&) {
        lua_pushliteral(L, "not enough memory");
        return LUA_ERRMEM;
    }
}

namespace {

int LoadThroughLayer(lua_State* L, const char* path) {
    if (const char* own = ReadReachesClientFile(path)) {
        PushClientOwnFileError(L, path, own);
        return LUA_ERRFILE;
    }
    FILE* file = OpenAppFileA(path, "rb");
    if (!file) {
        lua_pushfstring(L, "cannot open %s", path);
        return LUA_ERRFILE;
    }
    std::string text;
    const int ok = ReadWholeFile(file, text);
    FileClose(file);
    if (!ok) {
        lua_pushfstring(L, "cannot read %s", path);
        return LUA_ERRFILE;
    }
    // A first line starting with '#' (a Unix exec line) is skipped; its line end stays so that
    // line numbers hold.
    size_t skip = 0;
    if (!text.empty() && text[0] == '#') {
        skip = text.find('\n');
        if (skip == std::string::npos)
            skip = text.size();
    }
    const std::string chunkName = std::string("@") + path;
    return LoadTextChunk(L, text.data() + skip, text.size() - skip, chunkName.c_str());
}

}  // namespace

int OpenLuaFileLayer(lua_State* L) {
    ReplaceGlobalFunction(L, "loadfile", LoadFileFunction);
    ReplaceGlobalFunction(L, "dofile", DoFileFunction);

    // require: the second searcher is the one for Lua files.
    lua_getglobal(L, LUA_LOADLIBNAME);
    if (!lua_istable(L, -1))
        scripterrors::RaiseFormatted(L, "the package library is not open");
    // Modules are the data's own, read through the layer: beside the main script first (require
    // "mymod" is gamedata/script/mymod.lua, "ui.list" gamedata/script/ui/list.lua), then by their path
    // from the data's root ("gamedata.script.mymod"). The machine's own Lua folders, which Lua's
    // default path and a player's LUA_PATH name, hold none of a bundle's scripts.
    const char* const slash = std::strrchr(CGameManager::kMainScript, '/');
    const int folder = slash ? static_cast<int>(slash - CGameManager::kMainScript + 1) : 0;
    char path[256];
    std::snprintf(path, sizeof path, "%.*s?.lua;%.*s?/init.lua;?.lua;?/init.lua", folder, CGameManager::kMainScript,
                  folder, CGameManager::kMainScript);
    lua_pushstring(L, path);
    lua_setfield(L, -2, "path");
    lua_getfield(L, -1, "loaders");
    if (!lua_istable(L, -1))
        scripterrors::RaiseFormatted(L, "package.loaders is missing");
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, LuaFileSearcher, 1);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);

    lua_getglobal(L, LUA_IOLIBNAME);
    if (!lua_istable(L, -1))
        scripterrors::RaiseFormatted(L, "the io library is not open");
    const int io = lua_gettop(L);
    lua_getfield(L, io, "open");
    if (!lua_iscfunction(L, -1))
        scripterrors::RaiseFormatted(L, "io.open is missing");
    lua_getfenv(L, -1);  // the io library's environment (it holds the close function of files)
    lua_pushcclosure(L, IoOpenFunction, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, io, "open");
    // The wrappers get (open, lines, input, output).
    if (luaL_loadbuffer(L, kIoWrappers, sizeof kIoWrappers - 1, "=io") != 0)
        scripterrors::Raise(L);
    lua_insert(L, -2);
    lua_getfield(L, io, "lines");
    lua_getfield(L, io, "input");
    lua_getfield(L, io, "output");
    lua_call(L, 4, 0);
    lua_settop(L, io - 1);

    SetLibraryFunction(L, LUA_IOLIBNAME, "popen", NoProgramsFunction);
    SetLibraryFunction(L, LUA_OSLIBNAME, "execute", NoProgramsFunction);
    SetLibraryFunction(L, LUA_OSLIBNAME, "remove", OsRemoveFunction);
    SetLibraryFunction(L, LUA_OSLIBNAME, "rename", OsRenameFunction);
    SetLibraryFunction(L, LUA_OSLIBNAME, "tmpname", OsTmpNameFunction);
    return 0;
}
