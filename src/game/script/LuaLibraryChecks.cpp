#include "game/script/LuaLibraryChecks.h"

#include "game/script/LuaHeap.h"
#include "game/script/LuaRegistryTables.h"
#include "game/script/ScriptErrors.h"

#include <lua.hpp>

#include <signal.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A number argument as the libraries read integers, truncated toward zero, but kept whole: Lua
// 5.1 converts to a C int, which wraps anything past 32 bits.
lua_Number WholeArgument(lua_State* L, int index) {
    return std::trunc(luaL_checknumber(L, index));
}

lua_Number OptionalWholeArgument(lua_State* L, int index, lua_Number otherwise) {
    return lua_isnoneornil(L, index) ? otherwise : WholeArgument(L, index);
}

bool FitsInt(lua_Number n) {
    return n >= INT_MIN && n <= INT_MAX;
}

// t[key] with the table at `table` (absolute), pushed; raw, as the table library reads.
void PushRawAt(lua_State* L, int table, lua_Number key) {
    if (FitsInt(key)) {
        lua_rawgeti(L, table, static_cast<int>(key));
    } else {
        lua_pushnumber(L, key);
        lua_rawget(L, table);
    }
}

// t[key] = the value at the top (popped).
void SetRawAt(lua_State* L, int table, lua_Number key) {
    if (FitsInt(key)) {
        lua_rawseti(L, table, static_cast<int>(key));
    } else {
        lua_pushnumber(L, key);
        lua_insert(L, -2);
        lua_rawset(L, table);
    }
}

int Unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Number first = OptionalWholeArgument(L, 2, 1);
    const lua_Number last = OptionalWholeArgument(L, 3, static_cast<lua_Number>(lua_objlen(L, 1)));
    if (first > last)
        return 0;
    const lua_Number count = last - first + 1;
    if (!(count < INT_MAX) || !lua_checkstack(L, static_cast<int>(count)))
        return scripterrors::RaiseFormatted(L, "too many results to unpack");
    const int n = static_cast<int>(count);
    for (int i = 0; i < n; i++)
        PushRawAt(L, 1, first + i);
    return n;
}

int TableInsert(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Number end = static_cast<lua_Number>(lua_objlen(L, 1)) + 1;  // the first empty place
    lua_Number position = end;
    switch (lua_gettop(L)) {
    case 2:
        break;
    case 3: {
        position = WholeArgument(L, 2);
        if (!(position >= 1))  // NaN too
            scripterrors::RaiseArgument(L, 2, "position out of bounds");
        // Elements move up only below the end; a position past it is stored at once.
        if (position < end && FitsInt(end)) {
            for (int i = static_cast<int>(end); i > static_cast<int>(position); i--) {
                lua_rawgeti(L, 1, i - 1);
                lua_rawseti(L, 1, i);
            }
        }
        break;
    }
    default:
        return scripterrors::RaiseFormatted(L, "wrong number of arguments to 'insert'");
    }
    SetRawAt(L, 1, position);
    return 0;
}

int TableRemove(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Number end = static_cast<lua_Number>(lua_objlen(L, 1));
    const lua_Number position = OptionalWholeArgument(L, 2, end);
    if (!(position >= 1 && position <= end && FitsInt(end)))
        return 0;  // nothing to remove
    int at = static_cast<int>(position);
    const int last = static_cast<int>(end);
    lua_rawgeti(L, 1, at);  // the result
    for (; at < last; at++) {
        lua_rawgeti(L, 1, at + 1);
        lua_rawseti(L, 1, at);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, last);
    return 1;
}

int StringRep(lua_State* L) {
    size_t length = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const lua_Number count = WholeArgument(L, 2);
    if (!(count >= 1) || length == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    const lua_Number total = count * static_cast<lua_Number>(length);
    const LuaHeap* heap = FindLuaHeap(L);
    const lua_Number most = heap ? static_cast<lua_Number>(heap->limit) : static_cast<lua_Number>(SIZE_MAX / 2);
    if (total > most)
        return scripterrors::RaiseFormatted(L, "not enough memory for a string of %f bytes", total);
    const size_t bytes = static_cast<size_t>(total);
    char* out = static_cast<char*>(lua_newuserdata(L, bytes));
    std::memcpy(out, s, length);
    for (size_t filled = length; filled < bytes;) {
        const size_t copy = filled < bytes - filled ? filled : bytes - filled;
        std::memcpy(out + filled, out, copy);
        filled += copy;
    }
    lua_pushlstring(L, out, bytes);
    return 1;
}

// Lua BitOp's reading of a number: rounded, then its low 32 bits.
int32_t BitArgument(lua_Number n) {
    const double shifted = n + 6755399441055744.0;  // 2^52 + 2^51
    uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// bit.tohex(x [, n]): the module's own (upvalue 1) with n kept within -8..8, which means the same.
int BitToHex(lua_State* L) {
    luaL_checknumber(L, 1);  // checked here too, so that an error names the function
    if (!lua_isnone(L, 2))
        luaL_checknumber(L, 2);
    if (lua_gettop(L) >= 2) {
        const int32_t digits = BitArgument(lua_tonumber(L, 2));
        if (digits > 8 || digits < -8) {
            lua_pushnumber(L, digits > 0 ? 8 : -8);
            lua_replace(L, 2);
        }
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// os.setlocale(locale [, category]): the library's own (upvalue 1) asked what the locale is; a
// locale is "set" only when it is that one already.
int SetLocale(lua_State* L) {
    const bool query = lua_isnoneornil(L, 1);
    const char* wanted = query ? nullptr : luaL_checkstring(L, 1);
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushnil(L);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    if (!query && !(lua_isstring(L, -1) && std::strcmp(lua_tostring(L, -1), wanted) == 0)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}

// Sets library.name to the C function, with the field's present value as its upvalue when
// `wrap` is set. Raises when the library or (for a wrapper) the function is missing.
void SetLibraryFunction(lua_State* L, const char* library, const char* name, lua_CFunction function, bool wrap) {
    if (library)
        lua_getglobal(L, library);
    else
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1))
        scripterrors::RaiseFormatted(L, "the library %s is not open", library ? library : "base");
    if (wrap) {
        lua_getfield(L, -1, name);
        if (!lua_iscfunction(L, -1))
            scripterrors::RaiseFormatted(L, "%s.%s is missing", library ? library : "_G", name);
        lua_pushcclosure(L, function, 1);
    } else {
        lua_pushcfunction(L, function);
    }
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// io.stdin and the io library's default input become a closed file. The standard files'
// environment (io.stdout's) is kept, so that it cannot be closed again.
void CloseStandardInput(lua_State* L) {
    lua_getglobal(L, LUA_IOLIBNAME);
    const int io = lua_gettop(L);
    lua_getfield(L, io, "read");
    lua_getfield(L, io, "stdout");
    if (!lua_iscfunction(L, -2) || lua_type(L, -1) != LUA_TUSERDATA)
        scripterrors::RaiseFormatted(L, "the io library is not open");
    lua_getfenv(L, -2);  // the io library's environment: [1] the default input, [2] the output
    const int environment = lua_gettop(L);
    FILE** none = static_cast<FILE**>(lua_newuserdata(L, sizeof(FILE*)));
    *none = nullptr;
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_setmetatable(L, -2);
    lua_getfenv(L, environment - 1);
    lua_setfenv(L, -2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, environment, 1);
    lua_setfield(L, io, "stdin");
    lua_settop(L, io - 1);
}

// A file's write and io.write hand a string to the file in pieces of at most this many bytes. The
// kernel runs one write call on a regular file to its end even once the process is told to end:
// a script writing gigabytes in one call would hold an end past its grace (EndGrace.h) for
// seconds, and would hold the file's lock, which the grace's flush waits on, all that time.
constexpr size_t kWritePiece = 8u << 20;

// One piece handed to the file with the end signals (SIGINT, SIGTERM, SIGHUP) kept from this thread.
// A file system that takes a write slowly (a FUSE mount) runs one write call to its end before the
// thread that made it takes a signal, so the signal's handler, and with it the end's grace, would wait
// for the whole piece (a second at 8 MiB/s); kept off this thread, the signal goes to another at once.
bool WritePiece(const char* text, size_t length, FILE* file) {
    sigset_t ends;
    sigset_t previous;
    sigemptyset(&ends);
    sigaddset(&ends, SIGINT);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGHUP);
    const bool masked = pthread_sigmask(SIG_BLOCK, &ends, &previous) == 0;
    const bool written = std::fwrite(text, 1, length, file) == length;
    const int error = errno;
    if (masked)
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

// Lua 5.1's write of the values from `first` on, the same answers (true, or nil, the system's text
// and its number), each string in pieces.
int WriteValues(lua_State* L, FILE* file, int first) {
    const int last = lua_gettop(L);
    bool written = true;
    for (int arg = first; arg <= last; ++arg) {
        if (lua_type(L, arg) == LUA_TNUMBER) {
            written = written && std::fprintf(file, LUA_NUMBER_FMT, lua_tonumber(L, arg)) > 0;
            continue;
        }
        size_t length = 0;
        const char* text = luaL_checklstring(L, arg, &length);
        for (size_t done = 0; written && done < length;) {
            const size_t piece = length - done < kWritePiece ? length - done : kWritePiece;
            written = WritePiece(text + done, piece, file);
            done += piece;
        }
    }
    if (written) {
        lua_pushboolean(L, 1);
        return 1;
    }
    const int error = errno;
    lua_pushnil(L);
    lua_pushfstring(L, "%s", std::strerror(error));
    lua_pushinteger(L, error);
    return 3;
}

// file:write(...)
int FileWrite(lua_State* L) {
    FILE** file = static_cast<FILE**>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    if (!*file)
        scripterrors::RaiseFormatted(L, "attempt to use a closed file");
    return WriteValues(L, *file, 2);
}

// io.write(...), to the io library's default output: its environment is the io library's, whose
// second entry is that file.
int IoWrite(lua_State* L) {
    lua_rawgeti(L, LUA_ENVIRONINDEX, 2);
    FILE** file = static_cast<FILE**>(lua_touserdata(L, -1));
    if (!file || !*file)
        scripterrors::RaiseFormatted(L, "standard output file is closed");
    lua_pop(L, 1);
    return WriteValues(L, *file, 1);
}

void WriteInPieces(lua_State* L) {
    lua_getglobal(L, LUA_IOLIBNAME);
    const int io = lua_gettop(L);
    lua_getfield(L, io, "write");
    if (!lua_iscfunction(L, -1))
        scripterrors::RaiseFormatted(L, "the io library is not open");
    lua_pushcfunction(L, IoWrite);
    lua_getfenv(L, -2);
    lua_setfenv(L, -2);
    lua_setfield(L, io, "write");
    luaL_getmetatable(L, LUA_FILEHANDLE);
    if (!lua_istable(L, -1))
        scripterrors::RaiseFormatted(L, "the io library is not open");
    lua_pushcfunction(L, FileWrite);
    lua_setfield(L, -2, "write");
    lua_settop(L, io - 1);
}

// ---- tolua ------------------------------------------------------------------------------------

void CheckScriptObject(lua_State* L, int index) {
    if (!scripttables::IsScriptClassValue(L, index)) {
        const char* got = lua_type(L, index) == LUA_TUSERDATA ? "userdata of no script class" : luaL_typename(L, index);
        scripterrors::RaiseArgument(L, index, lua_pushfstring(L, "object of a script class expected, got %s", got));
    }
}

// tolua.setpeer(object, peer): the peer is the object's environment, where the binding library
// looks up fields before the class; nil removes it (the library's "no peer", the registry).
int SetPeer(lua_State* L) {
    CheckScriptObject(L, 1);
    if (lua_isnoneornil(L, 2)) {
        lua_settop(L, 1);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
    } else {
        luaL_checktype(L, 2, LUA_TTABLE);
        lua_settop(L, 2);
    }
    lua_setfenv(L, 1);
    return 0;
}

int GetPeer(lua_State* L) {
    CheckScriptObject(L, 1);
    lua_settop(L, 1);
    lua_getfenv(L, 1);
    if (lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}

// tolua.inherit(table, object): table[".c_instance"] = object, which the binding library reads
// where it takes an object.
int Inherit(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    if (!lua_isnoneornil(L, 2))
        CheckScriptObject(L, 2);
    lua_settop(L, 2);
    lua_pushliteral(L, ".c_instance");
    lua_pushvalue(L, 2);
    lua_rawset(L, 1);
    return 0;
}

// tolua.type(value): the library's own (upvalue 1) with exactly the one value (it reads the value
// at the top of the stack, past the arguments when there are none).
int ToluaType(lua_State* L) {
    luaL_checkany(L, 1);
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

}  // namespace

void OpenLibraryChecks(lua_State* L) {
    SetLibraryFunction(L, nullptr, "unpack", Unpack, false);
    SetLibraryFunction(L, LUA_TABLIBNAME, "insert", TableInsert, false);
    SetLibraryFunction(L, LUA_TABLIBNAME, "remove", TableRemove, false);
    SetLibraryFunction(L, LUA_STRLIBNAME, "rep", StringRep, false);
    SetLibraryFunction(L, LUA_OSLIBNAME, "setlocale", SetLocale, true);
    lua_getglobal(L, "bit");
    const bool bitOpen = lua_istable(L, -1);
    lua_pop(L, 1);
    if (bitOpen)
        SetLibraryFunction(L, "bit", "tohex", BitToHex, true);
    CloseStandardInput(L);
    WriteInPieces(L);
}

void GuardToluaFunctions(lua_State* L) {
    scripttables::PushToluaTable(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    static const luaL_Reg replaced[] = {{"setpeer", SetPeer}, {"getpeer", GetPeer}, {"inherit", Inherit}};
    for (const luaL_Reg& entry : replaced) {
        lua_pushcfunction(L, entry.func);
        lua_setfield(L, -2, entry.name);
    }
    lua_getfield(L, -1, "type");
    if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != &ToluaType) {
        lua_pushcclosure(L, ToluaType, 1);
        lua_setfield(L, -2, "type");
    } else {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}
