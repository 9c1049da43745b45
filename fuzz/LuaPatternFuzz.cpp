// The client's pattern functions against Lua 5.1's own on random subjects, patterns, start
// positions and replacements: where ours answer (neither too deep nor past the bound of work), the
// library's give the same values, or the same error.
#include "FuzzCheck.h"
#include "game/script/LuaPatterns.h"

#include <lua.hpp>

#include <cstdint>
#include <string>

namespace {

lua_State* NewState(bool bounded) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (bounded)
        luapatterns::OpenBoundedPatterns(L);
    return L;
}

// What one protected call left on the stack above `base`, as text: the status, then each value's
// type and text.
std::string Describe(lua_State* L, int base, int status) {
    std::string out = status == 0 ? "ok" : "error";
    for (int i = base + 1; i <= lua_gettop(L); i++) {
        out += ' ';
        out += luaL_typename(L, i);
        out += ':';
        if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) {
            size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            out.append(text, length);
        }
    }
    lua_settop(L, base);
    return out;
}

// Runs the chosen function on the state: string.find, match, gsub (by a string, a table or a
// function) or a gmatch loop of at most 16 steps.
std::string Search(lua_State* L, int which, const std::string& subject, const std::string& pattern, int init,
                   const std::string& replacement) {
    static const char* const names[] = {"find", "match", "gsub", "gsub", "gsub", "gmatch", "find"};
    const int base = lua_gettop(L);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, names[which]);
    lua_remove(L, -2);
    lua_pushlstring(L, subject.data(), subject.size());
    lua_pushlstring(L, pattern.data(), pattern.size());
    int arguments = 2;
    switch (which) {
    case 0:
    case 1:
        lua_pushinteger(L, init);
        arguments = 3;
        break;
    case 2:
        lua_pushlstring(L, replacement.data(), replacement.size());
        lua_pushinteger(L, init);
        arguments = 4;
        break;
    case 3:
        lua_newtable(L);
        lua_pushlstring(L, subject.data(), subject.size() / 2);
        lua_pushlstring(L, replacement.data(), replacement.size());
        lua_rawset(L, -3);
        arguments = 3;
        break;
    case 4:
        luaL_loadstring(L, "local a, b = ... if b then return b .. a end return nil");
        arguments = 3;
        break;
    case 6:
        lua_pushinteger(L, init);
        lua_pushboolean(L, 1);
        arguments = 4;
        break;
    default:
        break;
    }
    const int status = lua_pcall(L, arguments, LUA_MULTRET, 0);
    if (which != 5 || status != 0)
        return Describe(L, base, status);
    // The iterator is at base + 1; each step's values go above it.
    lua_settop(L, base + 1);
    std::string steps;
    for (int i = 0; i < 16; i++) {
        lua_pushvalue(L, base + 1);
        const int stepStatus = lua_pcall(L, 0, LUA_MULTRET, 0);
        const bool done = stepStatus != 0 || lua_gettop(L) == base + 1 || lua_isnil(L, base + 2);
        steps += Describe(L, base + 1, stepStatus) + ";";
        if (done)
            break;
    }
    lua_settop(L, base);
    return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static lua_State* const own = NewState(false);
    static lua_State* const bounded = NewState(true);
    const int which = data[0] % 7;
    const int init = static_cast<int8_t>(data[1]) % 40;
    const size_t patternLength = data[2] % 24;
    const size_t replacementLength = data[3] % 8;
    data += 4;
    size -= 4;
    if (patternLength + replacementLength > size)
        return 0;
    const std::string pattern(reinterpret_cast<const char*>(data), patternLength);
    const std::string replacement(reinterpret_cast<const char*>(data + patternLength), replacementLength);
    const size_t rest = size - patternLength - replacementLength;
    const std::string subject(reinterpret_cast<const char*>(data + patternLength + replacementLength),
                              rest < 64 ? rest : 64);

    const std::string ours = Search(bounded, which, subject, pattern, init, replacement);
    // Where ours refused for depth or work, the library's may crash or run for hours.
    if (ours.find("pattern too complex") != std::string::npos ||
        ours.find("pattern search gave up") != std::string::npos)
        return 0;
    const std::string theirs = Search(own, which, subject, pattern, init, replacement);
    fuzz::check(ours == theirs);
    return 0;
}
