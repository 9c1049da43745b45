// Texts the library takes from a script's call: a window's text refused part way is put back as it was,
// and scripts run through the library are refused as binary chunks. (A layout's text comes in by the
// GUI's one door for XML, gui/GuiXmlParser.h, as a file does.)
#include "game/script/LuaTextChunks.h"
#include "game/script/ScriptErrors.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/ResourceProvider.h>
#include <CEGUI/ScriptModule.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>
#include <optional>
#include <string>

namespace gui {

namespace {

// Window:setText(text), appendText(text), insertText(text, position) and setProperty("Text", text): the
// library sets the text, then makes what goes with it (the text without the characters above U+FFFF, a
// multi-line box's lines, the handlers' calls); refused for the GUI's memory there, the call fails with the
// text set. The text it had is kept aside (outside the count: a call that shortens a long text near the
// bound must still be let in) and put back where the call fails with a refusal, never refused itself.
// Upvalue 1: the entry; 2: its name.
int TextSettingEntryBody(lua_State* L) {
    CEGUI::Window* window = LibraryObjectAt<CEGUI::Window>(L, 1, "CEGUI::Window");
    const bool text = std::strcmp(lua_tostring(L, lua_upvalueindex(2)), "setProperty") != 0 ||
                      (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "Text") == 0);
    if (!window || !text)
        return CallWrappedEntry(L);
    bool failed = false;
    {
        std::optional<CEGUI::String> before;
        {
            const UncountedGuiWork uncounted;
            before.emplace(window->getText());
        }
        const unsigned long refusals = GuiMemoryRefusals();
        failed = CallWrappedEntryProtected(L);
        if (failed && GuiMemoryRefusals() != refusals && CEGUI::WindowManager::getSingleton().isAlive(window) &&
            window->getText() != *before) {
            const CountedGuiWork counted;
            const NeverRefusedGuiWork whole;
            try {
                window->setText(*before);
            } catch (...) {
                // Its handlers' failures are theirs: the call's own failure is raised.
            }
        }
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

// The copy allocates: it runs inside the script error guard.
int TextSettingEntry(lua_State* L) {
    return scripterrors::Guard(L, &TextSettingEntryBody, lua_tostring(L, lua_upvalueindex(2)));
}

// Puts a closure of `entry` over table.field (upvalue 1) and the field's name (upvalue 2) in place of
// table.field of the table at the top, unless it is there already.
void WrapNamedField(lua_State* L, const char* field, lua_CFunction entry) {
    lua_getfield(L, -1, field);
    if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != entry) {
        lua_pushstring(L, field);
        lua_pushcclosure(L, entry, 2);
        lua_setfield(L, -2, field);
    } else {
        lua_pop(L, 1);
    }
}

// System:executeScriptString(text) and System:executeScriptFile(name [, group]): the library loads
// them with Lua's own loader, which takes binary chunks; they are refused here as the host's loaders
// refuse them. Upvalue 1: the entry.
int ScriptStringEntryChecks(lua_State* L) {
    size_t size = 0;
    const char* text = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &size) : nullptr;
    if (text && IsBinaryChunk(text, size))
        return scripterrors::RaiseFormatted(
            L, "error in function 'executeScriptString': binary chunks are refused (scripts are loaded "
               "from source text only)");
    return CallWrappedEntry(L);
}

// Whether the file the library would run starts a binary chunk; the file is read through the
// resource provider as the library reads it. A file the provider refuses gives its reason in
// `refused` (the library would report only that the script failed); one that cannot be read is left
// to the library.
bool ScriptFileIsBinary(const char* name, const char* group, std::string* refused) {
    bool binary = false;
    try {
        CEGUI::ResourceProvider* provider = CEGUI::System::getSingleton().getResourceProvider();
        CEGUI::RawDataContainer raw;
        provider->loadRawDataContainer(
            name, raw, group && *group ? CEGUI::String(group) : CEGUI::ScriptModule::getDefaultResourceGroup());
        binary = IsBinaryChunk(reinterpret_cast<const char*>(raw.getDataPtr()), raw.getSize());
        provider->unloadRawDataContainer(raw);
    } catch (const CEGUI::Exception& e) {
        if (std::strstr(e.getMessage().c_str(), " refused: "))
            *refused = e.getMessage().c_str();
    } catch (...) {
    }
    return binary;
}

int ScriptFileEntryChecks(lua_State* L) {
    const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    const char* group = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : nullptr;
    scripterrors::Message error;
    {
        std::string refused;
        if (name && ScriptFileIsBinary(name, group, &refused))
            error.Format("error in function 'executeScriptFile': %s: binary chunks are refused (scripts are loaded "
                         "from source text only)",
                         name);
        else if (!refused.empty())
            error.Format("error in function 'executeScriptFile': %s", refused.c_str());
    }
    if (error)
        return error.Raise(L);
    return CallWrappedEntry(L);
}

// The checks allocate (a file read): they run inside the script error guard, so that running out of
// memory there is the call's script error.
int ScriptStringEntry(lua_State* L) {
    return scripterrors::Guard(L, &ScriptStringEntryChecks, "executeScriptString");
}

int ScriptFileEntry(lua_State* L) {
    return scripterrors::Guard(L, &ScriptFileEntryChecks, "executeScriptFile");
}

// Puts `entry` (a closure over the field's function) in place of table.field of the table at the
// top, unless it is there already.
void WrapField(lua_State* L, const char* field, lua_CFunction entry) {
    lua_getfield(L, -1, field);
    if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != entry) {
        lua_pushcclosure(L, entry, 1);
        lua_setfield(L, -2, field);
    } else {
        lua_pop(L, 1);
    }
}

}  // namespace

void GuardTextEntries(lua_State* L) {
    lua_getfield(L, -1, "Window");  // module window
    if (lua_istable(L, -1)) {
        for (const char* field : {"setText", "appendText", "insertText"})
            WrapNamedField(L, field, &TextSettingEntry);
    }
    lua_pop(L, 1);
    lua_getfield(L, -1, "Element");  // module element
    if (lua_istable(L, -1))
        WrapNamedField(L, "setProperty", &TextSettingEntry);
    lua_pop(L, 1);
    lua_getfield(L, -1, "System");  // module system
    if (lua_istable(L, -1)) {
        WrapField(L, "executeScriptString", &ScriptStringEntry);
        WrapField(L, "executeScriptFile", &ScriptFileEntry);
    }
    lua_pop(L, 1);
}

}  // namespace gui
