#pragma once
// A script host over a bundle and a Documents directory in a temp folder, with helpers to write
// scripts, run Lua on the host's state and read globals back.
#include "foundation/FileSystem.h"
#include "foundation/StreamSerialize.h"
#include "game/script/LuaManager.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace gametest {

// Handlers get the stream as a string of its unread bytes; scripts decode it with int32(s, pos)
// and double64(s, pos) from kStreamHelpers.
inline void PushStreamAsString(lua_State* L, CStreamSerialize* stream) {
    const char* p = stream->getCurPtr();
    lua_pushlstring(L, p ? p : "", p ? stream->getRemainSize() : 0);
}

inline const char kStreamHelpers[] = R"(
function int32(s, pos)
  pos = pos or 1
  local a, b, c, d = s:byte(pos, pos + 3)
  local v = a + b * 256 + c * 65536 + d * 16777216
  if v >= 2147483648 then v = v - 4294967296 end
  return v
end
)";

// Runs a chunk on the state: "" on success, else the error message.
inline std::string RunLua(lua_State* L, const std::string& code) {
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return error;
    }
    return "";
}

// tostring(expression) on the state, or "error: ..." when it fails.
inline std::string EvalLua(lua_State* L, const std::string& expression) {
    const std::string code = "return tostring(" + expression + ")";
    if (luaL_loadbuffer(L, code.data(), code.size(), "=eval") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::string error = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return error;
    }
    std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
    lua_pop(L, 1);
    return value;
}

// The class metatables of the state (registry[name] = mt with registry[mt] = name) whose "__gc"
// or ".collector", called with nothing, does not raise the guard's refusal: "name.__gc" or
// "name..collector" per unguarded field. `classes` gets the number of class metatables seen.
inline std::vector<std::string> UnguardedCollectors(lua_State* L, int* classes) {
    std::vector<std::string> unguarded;
    *classes = 0;
    const int top = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, LUA_REGISTRYINDEX);
            const bool classTable = lua_rawequal(L, -1, -3) != 0;
            lua_pop(L, 1);
            if (classTable) {
                ++*classes;
                const std::string name = lua_tostring(L, -2);
                for (const char* field : {"__gc", ".collector"}) {
                    lua_getfield(L, -1, field);
                    if (lua_isnil(L, -1)) {
                        lua_pop(L, 1);
                        continue;
                    }
                    const bool refused =
                        lua_pcall(L, 0, 0, 0) != 0 && lua_isstring(L, -1) &&
                        std::string(lua_tostring(L, -1)).find("is the collector's") != std::string::npos;
                    lua_settop(L, top + 2);
                    if (!refused)
                        unguarded.push_back(name + "." + field);
                }
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return unguarded;
}

class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle = tmp.path() + "/Bundle";
        docs = tmp.path() + "/Docs";
        std::filesystem::create_directories(bundle);
        std::filesystem::create_directories(docs);
        SetBundleDirectory(bundle.c_str());
        SetDocumentsDirectory(docs.c_str());
        const std::wstring wideBundle(bundle.begin(), bundle.end());
        SetFileRootDirectoryW(wideBundle.c_str());
        CLuaManager::SetStreamPusher(PushStreamAsString);
        CLuaManager::OpenLuaLog();
        host = std::make_unique<CLuaManager>();
        host->RegisterPackages();
        ASSERT_EQ(Run(kStreamHelpers), "");
    }

    void TearDown() override {
        host.reset();
        CLuaManager::SetStreamPusher(nullptr);
        CLuaManager::SetScriptPackages({});
        SetLuaManagerAccessor(nullptr);
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }

    lua_State* L() { return host->GetLuaState(); }

    std::string Run(const std::string& code) { return RunLua(L(), code); }
    std::string Eval(const std::string& expression) { return EvalLua(L(), expression); }

    std::string WriteBundle(const std::string& relative, const std::string& text) {
        return tmp.write("Bundle/" + relative, text);
    }
    std::string WriteDocs(const std::string& relative, const std::string& text) {
        return tmp.write("Docs/" + relative, text);
    }
    std::string LogText() { return tmp.read("Docs/lua_log.txt"); }

    testsupport::TempDir tmp;
    std::string bundle, docs;
    std::unique_ptr<CLuaManager> host;
};

}  // namespace gametest
