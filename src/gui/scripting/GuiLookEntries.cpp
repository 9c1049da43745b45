// Looks: a look added in place of one in use is put on the windows using it, the looks a script
// writes keep their drawing modes, a window is not given a look that does not exist, and a look in
// use is not erased.
#include "game/script/ScriptErrors.h"
#include "gui/looks/LookDrawingModes.h"
#include "gui/looks/WindowLooks.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/Window.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/widgets/ItemEntry.h>
#include <CEGUI/widgets/ItemListBase.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace gui {

namespace {

// WidgetLookManager:addWidgetLook(look) replaces a look of the same name: the windows using it take
// the new one (gui/looks/WindowLooks.h). Upvalue 1: the guarded entry.
int LookAddingEntry(lua_State* L) {
    bool failed = false;
    {
        const auto* look = LibraryObjectAt<CEGUI::WidgetLookFeel>(L, 2, "const CEGUI::WidgetLookFeel");
        std::vector<WindowOffItsLook> off = look ? TakeLookOff(look->getName()) : std::vector<WindowOffItsLook>();
        failed = CallWrappedEntryProtected(L);
        PutLooksBack(off);
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

// writeWidgetLookToStream(name, stream) and writeWidgetLookSeriesToStream(prefix, stream): the looks as
// the library writes them, with the drawing modes they were read with (gui/looks/LookDrawingModes.h).
// Upvalue 1: the guarded entry.
int LookWritingEntry(lua_State* L) {
    std::ostream* out = LibraryObjectAt<std::ostream>(L, 3, "CEGUI::OutStream");
    if (!out)
        return CallWrappedEntry(L);
    bool failed = false;
    {
        std::ostringstream written;
        tolua_pushusertype(L, &written, "CEGUI::OutStream");
        lua_replace(L, 3);
        failed = CallWrappedEntryProtected(L);
        if (!failed)
            *out << CEGUI::WithLookDrawingModes(written.str());
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

// Window:setLookNFeel(name) with a look that does not exist: the library would take the old look off,
// note the new name and then fail, leaving a window that can neither be drawn nor destroyed. Refused
// before the call, and so is setProperty("LookNFeel", name) on a window. Upvalue 1: the guarded
// entry; 2: its name.
int LookSettingEntry(lua_State* L) {
    // setProperty("LookNFeel", name) on a window sets the look through the same call.
    const bool byProperty = std::strcmp(lua_tostring(L, lua_upvalueindex(2)), "setProperty") == 0;
    if (byProperty && !(lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "LookNFeel") == 0 &&
                        LibraryObjectAt<CEGUI::Window>(L, 1, "const CEGUI::Window")))
        return CallWrappedEntry(L);
    const int at = byProperty ? 3 : 2;
    const char* name = lua_type(L, at) == LUA_TSTRING ? lua_tostring(L, at) : nullptr;
    if (name && *name &&
        !CEGUI::WidgetLookManager::getSingleton().isWidgetLookAvailable(
            CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(name))))
        return scripterrors::RaiseFormatted(
            L, "error in function '%s': WidgetLook '%s' does not exist (the window keeps its look)",
            lua_tostring(L, lua_upvalueindex(2)), name);
    return CallWrappedEntry(L);
}

// eraseWidgetLook(name) and eraseAllWidgetLooks() free looks that windows may hold the definitions
// of: refused while a window uses one. Upvalue 1: the guarded entry; 2: its name.
int LookErasingEntry(lua_State* L) {
    // eraseWidgetLook("") erases nothing; the name is checked by the entry itself.
    const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (name && !*name)
        return CallWrappedEntry(L);
    const CEGUI::Window* user =
        WindowUsingLook(name ? CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(name)) : CEGUI::String());
    if (!user)
        return CallWrappedEntry(L);
    // The window's path is a temporary string: the message is written before the error is raised.
    char message[512];
    std::snprintf(message, sizeof message, "error in function '%s': the look '%s' is in use (window '%s')",
                  lua_tostring(L, lua_upvalueindex(2)), user->getLookNFeel().c_str(), user->getNamePath().c_str());
    return scripterrors::RaiseFormatted(L, "%s", message);
}

// Upvalue 1: the entry wrapped; 2: its name. An item list lays its items out by the size their renderer and
// look give, and CEGUI's own failure inside the list names neither the item nor what it lacks: an item entry
// without either is refused before the list takes it.
int ItemAddingEntry(lua_State* L) {
    auto* list = dynamic_cast<CEGUI::ItemListBase*>(LibraryObjectAt<CEGUI::Window>(L, 1, "const CEGUI::Window"));
    auto* item = dynamic_cast<CEGUI::ItemEntry*>(LibraryObjectAt<CEGUI::Window>(L, 2, "const CEGUI::Window"));
    if (!list || !item)
        return CallWrappedEntry(L);
    const char* lacking = !item->getWindowRenderer()     ? "no window renderer (setWindowRenderer, then setLookNFeel)"
                          : item->getLookNFeel().empty() ? "no look (setLookNFeel)"
                                                         : nullptr;
    if (!lacking)
        return CallWrappedEntry(L);
    // The names are temporary strings: the message is written before the error is raised.
    scripterrors::Message error;
    error.Format("error in function '%s': the item '%s' (%s) cannot be added to '%s', which lays its items out by "
                 "their look: it has %s",
                 lua_tostring(L, lua_upvalueindex(2)), item->getNamePath().c_str(), item->getType().c_str(),
                 list->getNamePath().c_str(), lacking);
    return error.Raise(L);
}

int ItemAddingKind(const GuardedEntryPlace& entry) {
    return entry.library &&
           (entry.className == "CEGUI::Element" || entry.className == "CEGUI::NamedElement" ||
            entry.className == "CEGUI::Window") &&
           std::strcmp(entry.name, "addChild") == 0;
}

bool OfLookManager(const GuardedEntryPlace& entry) {
    return entry.library && entry.className == "CEGUI::WidgetLookManager";
}

int LookAddingKind(const GuardedEntryPlace& entry) {
    return OfLookManager(entry) && std::strcmp(entry.name, "addWidgetLook") == 0;
}

int LookWritingKind(const GuardedEntryPlace& entry) {
    return OfLookManager(entry) && std::strncmp(entry.name, "writeWidgetLook", 15) == 0;
}

int LookSettingKind(const GuardedEntryPlace& entry) {
    return entry.library && ((entry.className == "CEGUI::Window" && std::strcmp(entry.name, "setLookNFeel") == 0) ||
                             std::strcmp(entry.name, "setProperty") == 0);
}

int LookErasingKind(const GuardedEntryPlace& entry) {
    return OfLookManager(entry) && std::strncmp(entry.name, "erase", 5) == 0;
}

const EntryWrapperRow kLookRows[] = {
    {&LookAddingKind, &LookAddingEntry, EntryWrapping::kAround},
    {&LookWritingKind, &LookWritingEntry, EntryWrapping::kAround},
    {&LookSettingKind, &LookSettingEntry, EntryWrapping::kAround},
    {&LookErasingKind, &LookErasingEntry, EntryWrapping::kAround},
    {&ItemAddingKind, &ItemAddingEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kLookEntryRows = {kLookRows, std::size(kLookRows)};

}  // namespace gui
