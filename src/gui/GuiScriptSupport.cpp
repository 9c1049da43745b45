#include "gui/GuiScriptSupport.h"

#include "foundation/ScriptValues.h"
#include "foundation/XmlDepth.h"

#include <CEGUI/Logger.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <string>

namespace gui {

namespace {

// A value of one of the library's classes whose object is gone: a box holding null.
bool IsEmptiedObject(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*) || !lua_getmetatable(L, index))
        return false;
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);
    const bool classValue = lua_istable(L, -1);
    lua_pop(L, 2);
    return classValue && *static_cast<void**>(lua_touserdata(L, index)) == nullptr;
}

// Upvalue 1: the library's entry; upvalue 2: its name. The message is built inside the handler and
// raised after it has ended, so that the Lua error (a longjmp) never leaves a live exception behind.
int GuardedEntry(lua_State* L) {
    const lua_CFunction body = lua_tocfunction(L, lua_upvalueindex(1));
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    // The library passes an emptied value (its object was destroyed) on as a null pointer, as self
    // or as an argument: refused here.
    for (int i = 1, top = lua_gettop(L); i <= top; ++i)
        if (IsEmptiedObject(L, i))
            return luaL_error(L, "error in function '%s': argument #%d is a destroyed object", entry, i);
    // The library makes the values of the objects it returns itself: objects freed meanwhile must
    // have their values emptied first (foundation/ScriptValues.h).
    ScriptValues::NewValue(L, nullptr);
    char message[400];
    try {
        return body(L);
    } catch (...) {
        ScriptValues::DescribeNativeException(entry, message, sizeof message);
    }
    return luaL_error(L, "%s", message);
}

// Wraps the C functions of the table at the top of the stack and of every table it reaches (fields
// and metatables); `visited` (a stack index) holds the tables already done.
void GuardTable(lua_State* L, int visited) {
    const int table = lua_gettop(L);
    lua_pushvalue(L, table);
    lua_rawget(L, visited);
    const bool seen = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (seen)
        return;
    lua_pushvalue(L, table);
    lua_pushboolean(L, 1);
    lua_rawset(L, visited);

    lua_pushnil(L);
    while (lua_next(L, table)) {  // key value
        const bool named = lua_type(L, -2) == LUA_TSTRING;
        const char* name = named ? lua_tostring(L, -2) : "";
        if (lua_istable(L, -1)) {
            GuardTable(L, visited);
        } else if (named && lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != &GuardedEntry &&
                   !(name[0] == '_' && name[1] == '_')) {
            // A closure with upvalues of its own is left alone: calling its function directly
            // would lose them. The library's entries have none.
            const bool hasUpvalues = lua_getupvalue(L, -1, 1) != nullptr;
            if (hasUpvalues) {
                lua_pop(L, 1);
            } else {
                lua_pushvalue(L, -2);  // key
                lua_pushvalue(L, -2);  // the entry
                lua_pushvalue(L, -4);  // its name
                lua_pushcclosure(L, &GuardedEntry, 2);
                lua_rawset(L, table);  // an existing field: allowed during the traversal
            }
        }
        lua_pop(L, 1);
    }
    if (lua_getmetatable(L, table)) {
        GuardTable(L, visited);
        lua_pop(L, 1);
    }
}

// WindowManager:loadLayoutFromString(text, ...): the text reaches the XML parser without the resource
// provider, so its nesting is checked here as the provider checks files. Upvalue 1: the entry.
// False, with the reason in `message` and a line in the GUI log, for a text nested too deeply.
bool LayoutTextNestingWithin(const char* text, size_t size, char (&message)[300]) {
    std::string error;
    if (XmlNestingWithin(text, size, kMaxXmlDepth, &error))
        return true;
    if (CEGUI::Logger* logger = CEGUI::Logger::getSingletonPtr())
        logger->logEvent("GUI layout text refused: " + CEGUI::String(error.c_str()), CEGUI::Errors);
    std::snprintf(message, sizeof message, "error in function 'loadLayoutFromString': %s", error.c_str());
    return false;
}

int LayoutStringEntry(lua_State* L) {
    size_t size = 0;
    const char* text = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &size) : nullptr;
    char message[300];
    if (text && !LayoutTextNestingWithin(text, size, message))
        return luaL_error(L, "%s", message);
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

void GuardLayoutStrings(lua_State* L) {
    lua_getfield(L, -1, "WindowManager");  // module manager
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loadLayoutFromString");
        if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != &LayoutStringEntry) {
            lua_pushcclosure(L, &LayoutStringEntry, 1);
            lua_setfield(L, -2, "loadLayoutFromString");
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// registry.tolua_super[mt(name)][every super of base] = true.
void CopySupers(lua_State* L, const std::string& name, const std::string& base) {
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);  // super
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    luaL_getmetatable(L, name.c_str());  // super mt
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_rawget(L, -2);  // super table
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    luaL_getmetatable(L, base.c_str());  // super table base_mt
    lua_rawget(L, -3);                   // super table base_table
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {  // super table base_table key value
            lua_pushvalue(L, -2);
            lua_insert(L, -2);  // ... key key value
            lua_rawset(L, -5);
        }
    }
    lua_pop(L, 3);
}

}  // namespace

void RefreshGuiClassSupers(lua_State* state) {
    if (!state)
        return;
    // Bases before the classes derived from them: a class copies its base's list as it is.
    static const char* const kClasses[][2] = {
        {"CEGUI::CEditboxText", "CEGUI::Window"},        {"CEGUI::ScrollView", "CEGUI::Window"},
        {"CEGUI::PageScrollView", "CEGUI::ScrollView"},  {"CEGUI::CProgressText", "CEGUI::Window"},
        {"CEGUI::CMeshWindow", "CEGUI::Window"},         {"CEGUI::MenuCheckItem", "CEGUI::Window"},
        {"CEGUI::Direct3D9Renderer", "CEGUI::Renderer"},
    };
    for (const auto& entry : kClasses) {
        CopySupers(state, entry[0], entry[1]);
        CopySupers(state, std::string("const ") + entry[0], std::string("const ") + entry[1]);
    }
}

void InstallGuiClassMethods(lua_State* state) {
    if (!state)
        return;
    // Staging table of the game package -> the CEGUI classes that take its entries.
    static const char* const kTargets[][2] = {
        {"Window", "CEGUI::Window"},   {"System", "CEGUI::System"},   {"ButtonBase", "CEGUI::ButtonBase"},
        {"Tooltip", "CEGUI::Tooltip"}, {"Editbox", "CEGUI::Editbox"}, {"Editbox", "CEGUI::Combobox"},
        {"Image", "CEGUI::Image"},     {"Font", "CEGUI::Font"},       {"Renderer", "CEGUI::Renderer"},
    };
    lua_getglobal(state, "GuiClassMethods");  // staging
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    for (const auto& target : kTargets) {
        lua_getfield(state, -1, target[0]);   // staging entries
        luaL_getmetatable(state, target[1]);  // staging entries class
        if (lua_istable(state, -2) && lua_istable(state, -1)) {
            lua_pushnil(state);
            while (lua_next(state, -3) != 0) {  // staging entries class key value
                if (lua_type(state, -2) == LUA_TSTRING && lua_isfunction(state, -1)) {
                    lua_pushvalue(state, -2);
                    lua_insert(state, -2);  // ... key key value
                    lua_rawset(state, -4);
                } else {
                    lua_pop(state, 1);
                }
            }
        }
        lua_pop(state, 2);
    }
    lua_pop(state, 1);
}

void GuardLibraryScriptEntries(lua_State* state, const char* module) {
    if (!state || !module)
        return;
    lua_getglobal(state, module);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    // The library's classes are registered now: the host's list of box caches is made again.
    lua_pushnil(state);
    lua_setfield(state, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
    lua_newtable(state);  // visited
    lua_insert(state, -2);
    GuardTable(state, lua_gettop(state) - 1);
    GuardLayoutStrings(state);
    lua_pop(state, 2);
}

}  // namespace gui
