// A window's property entries (setProperty, getProperty and the others that name a property) given a
// name the window does not have: the library says only "There is no Property named 'Txet' available in
// the set". The script's error goes on with the window it was asked of and the nearest of its
// properties' names (gui/windows/NearNames.h).
#include "game/script/ScriptErrors.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/windows/NearNames.h"

#include <CEGUI/Window.h>

extern "C" {
#include <lua.h>
}

#include <cstdio>
#include <cstring>
#include <iterator>

namespace gui {

namespace {

// Upvalue 1: the entry wrapped. The hint is written before the call, while the window is surely
// there, and added to the entry's error when it is the library's refusal of the name.
int PropertyNameEntry(lua_State* L) {
    char hint[1024] = "";
    if (lua_type(L, 2) == LUA_TSTRING) {
        const CEGUI::Window* window = LibraryObjectAt<CEGUI::Window>(L, 1, "const CEGUI::Window");
        try {
            if (window && !window->isPropertyPresent(lua_tostring(L, 2)))
                std::snprintf(hint, sizeof hint, " %s", PropertyHint(*window, lua_tostring(L, 2)).c_str());
        } catch (...) {
            hint[0] = '\0';
        }
    }
    if (!hint[0])
        return CallWrappedEntry(L);
    if (!CallWrappedEntryProtected(L))
        return lua_gettop(L);
    if (lua_type(L, -1) == LUA_TSTRING && std::strstr(lua_tostring(L, -1), "There is no Property named '")) {
        lua_pushstring(L, hint);
        lua_concat(L, 2);
    }
    return scripterrors::Raise(L);
}

int PropertyNameKind(const GuardedEntryPlace& entry) {
    static const char* const kNames[] = {"setProperty", "getProperty", "getPropertyDefault", "getPropertyHelp",
                                         "isPropertyDefault"};
    if (!entry.library)
        return 0;
    for (const char* name : kNames)
        if (std::strcmp(entry.name, name) == 0)
            return 1;
    return 0;
}

const EntryWrapperRow kPropertyNameRows[] = {
    {&PropertyNameKind, &PropertyNameEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kPropertyNameEntryRows = {kPropertyNameRows, std::size(kPropertyNameRows)};

}  // namespace gui
