#include "gui/GuiScriptSupport.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <string>

namespace gui {

namespace {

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

}  // namespace gui
