// Looks: a look added in place of one in use is put on the windows using it, the looks a script
// writes keep their drawing modes, a window is not given a look or a renderer that does not exist, a
// look in use is not erased, and a window type in use is not removed.
#include "foundation/PrivateMember.h"
#include "game/script/ScriptErrors.h"
#include "gui/looks/LookDrawingModes.h"
#include "gui/looks/WindowLooks.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/text/GuiString.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/WindowRendererManager.h>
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

// The window manager's dead pool, which it keeps without a getter: its windows are destroyed but not yet
// freed, so their types are still read.
namespace {
struct DeadPoolOf {};
}  // namespace
template struct privatemember::Reach<DeadPoolOf, &CEGUI::WindowManager::d_deathrow>;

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

// What a window is changed to must exist before the change: the library takes the old look or renderer
// off, notes the new name and then fails, leaving a window that can neither be drawn nor destroyed. So a
// look (setLookNFeel, setFalagardType, setProperty("LookNFeel", ...)) and a window renderer
// (setWindowRenderer, setFalagardType's second argument, setProperty("WindowRenderer", ...)) that does not
// exist is refused before the call, a name given as a number (-5, which the library takes as "-5")
// included. Upvalue 1: the guarded entry; 2: its name.
int LookSettingEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    int lookAt = 0;
    int rendererAt = 0;
    if (std::strcmp(entry, "setProperty") == 0) {
        // setProperty("LookNFeel", name) on a window sets the look through the same call, and
        // setProperty("WindowRenderer", name) the renderer.
        if (lua_type(L, 2) != LUA_TSTRING || !LibraryObjectAt<CEGUI::Window>(L, 1, "const CEGUI::Window"))
            return CallWrappedEntry(L);
        if (std::strcmp(lua_tostring(L, 2), "LookNFeel") == 0)
            lookAt = 3;
        else if (std::strcmp(lua_tostring(L, 2), "WindowRenderer") == 0)
            rendererAt = 3;
        else
            return CallWrappedEntry(L);
    } else if (std::strcmp(entry, "setWindowRenderer") == 0) {
        rendererAt = 2;
    } else {
        lookAt = 2;
        rendererAt = std::strcmp(entry, "setFalagardType") == 0 ? 3 : 0;
    }
    // lua_isstring takes numbers too, as the library does; lua_tostring makes them strings in place. The
    // library takes "" for no look as for any other name it does not know: after taking the window's off.
    const char* look = lookAt && lua_isstring(L, lookAt) ? lua_tostring(L, lookAt) : nullptr;
    if (look && !CEGUI::WidgetLookManager::getSingleton().isWidgetLookAvailable(CEGUI::LibraryStr(look)))
        return scripterrors::RaiseFormatted(
            L, "error in function '%s': WidgetLook '%s' does not exist (the window keeps its look)", entry, look);
    // setFalagardType without a renderer keeps the window's; setWindowRenderer("") names none.
    const char* renderer = rendererAt && lua_isstring(L, rendererAt) ? lua_tostring(L, rendererAt) : nullptr;
    if (renderer && (*renderer || rendererAt == 2 || lookAt == 0) &&
        !CEGUI::WindowRendererManager::getSingleton().isFactoryPresent(CEGUI::LibraryStr(renderer)))
        return scripterrors::RaiseFormatted(
            L, "error in function '%s': there is no window renderer '%s' (the window keeps its renderer)", entry,
            renderer);
    return CallWrappedEntry(L);
}

// The window manager frees a destroyed window through the factory of its type: removing the factory, the
// Falagard mapping or the alias a window's type names while the window is not yet freed would leave it
// unfreeable (the GUI's end aborts). Such a removal is refused while a window of the type lives or, destroyed,
// waits in the dead pool to be freed. Upvalue 1: the guarded entry; 2: its name.
// Adding an alias or a Falagard mapping by a name a window's type goes through (its type, an alias or mapping
// on the way to its factory) sends the window to another factory, or to none: it is refused as a removal is;
// a name no window's type goes through is free.
enum TypeRemoval {
    kFactoryRemoval = 1,
    kFactoriesRemoval,
    kMappingRemoval,
    kMappingsRemoval,
    kAliasRemoval,
    kAliasesRemoval,
    kAliasAdding,
    kMappingAdding
};

// Whether the window manager's way from `type` to its factory goes through the name `named`: one alias or
// mapping at a time, as the factory is looked up (a ring ends the walk).
bool TypeGoesThrough(CEGUI::String type, const CEGUI::String& named) {
    const CEGUI::WindowFactoryManager& types = CEGUI::WindowFactoryManager::getSingleton();
    for (int step = 0; step < 64; ++step) {
        if (type == named)
            return true;
        bool aliased = false;
        for (auto alias = types.getAliasIterator(); !alias.isAtEnd(); ++alias)
            if (alias.getCurrentKey() == type) {
                type = alias.getCurrentValue().getActiveTarget();
                aliased = true;
                break;
            }
        if (aliased)
            continue;
        if (!types.isFalagardMappedType(type))
            return false;
        type = types.getFalagardMappingForType(type).d_baseType;
    }
    return false;
}

// Whether a window of `type` would be left without its factory.
bool TypeLosesFactory(int removal, const CEGUI::String& type, const CEGUI::String& named) {
    const CEGUI::WindowFactoryManager& types = CEGUI::WindowFactoryManager::getSingleton();
    const CEGUI::String real = types.getDereferencedAliasType(type);
    const bool mapped = types.isFalagardMappedType(real);
    switch (removal) {
    case kFactoryRemoval:
        return real == named || (mapped && types.getFalagardMappingForType(real).d_baseType == named);
    case kFactoriesRemoval:
        return true;
    case kMappingRemoval:
        return mapped && real == named;
    case kMappingsRemoval:
        return mapped;
    case kAliasRemoval:
        return type == named;
    case kAliasAdding:
    case kMappingAdding:
        return TypeGoesThrough(type, named);
    default:
        return real != type;
    }
}

int TypeRemovingEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    const int removal = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    const bool named = removal == kFactoryRemoval || removal == kMappingRemoval || removal == kAliasRemoval ||
                       removal == kAliasAdding || removal == kMappingAdding;
    if (named && lua_type(L, 2) != LUA_TSTRING)
        return CallWrappedEntry(L);
    CEGUI::WindowManager* windows = CEGUI::WindowManager::getSingletonPtr();
    if (!windows)
        return CallWrappedEntry(L);
    // The names are the library's strings: the message is written before the error is raised.
    scripterrors::Message error;
    {
        const CEGUI::String name = named ? LuaGuiString(L, 2) : CEGUI::String();
        for (const CEGUI::Window* window : windows->*privatemember::Pointer<DeadPoolOf>()) {
            if (error || !TypeLosesFactory(removal, window->getType(), name))
                continue;
            error.Format("error in function '%s': the window type '%s' is in use (destroyed windows wait to be "
                         "freed by their types' factories: WindowManager:cleanDeadPool() first)",
                         entry, window->getType().c_str());
        }
        for (CEGUI::WindowManager::WindowIterator i = windows->getIterator(); !i.isAtEnd() && !error; ++i) {
            const CEGUI::Window* window = i.getCurrentValue();
            if (TypeLosesFactory(removal, window->getType(), name))
                error.Format("error in function '%s': the window type '%s' is in use (window '%s')", entry,
                             window->getType().c_str(), window->getNamePath().c_str());
        }
    }
    if (error)
        return error.Raise(L);
    return CallWrappedEntry(L);
}

// eraseWidgetLook(name) and eraseAllWidgetLooks() free looks that windows may hold the definitions
// of: refused while a window uses one. Upvalue 1: the guarded entry; 2: its name.
int LookErasingEntry(lua_State* L) {
    // eraseWidgetLook("") erases nothing; the name is checked by the entry itself.
    const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (name && !*name)
        return CallWrappedEntry(L);
    const CEGUI::Window* user = WindowUsingLook(name ? CEGUI::LibraryStr(name) : CEGUI::String());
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
    if (!entry.library)
        return 0;
    if (std::strcmp(entry.name, "setProperty") == 0)
        return 1;
    return entry.className == "CEGUI::Window" &&
           (std::strcmp(entry.name, "setLookNFeel") == 0 || std::strcmp(entry.name, "setFalagardType") == 0 ||
            std::strcmp(entry.name, "setWindowRenderer") == 0);
}

int TypeRemovingKind(const GuardedEntryPlace& entry) {
    if (!entry.library || entry.className != "CEGUI::WindowFactoryManager")
        return 0;
    static const struct {
        const char* name;
        TypeRemoval removal;
    } kRemovals[] = {{"removeFactory", kFactoryRemoval},
                     {"removeAllFactories", kFactoriesRemoval},
                     {"removeFalagardWindowMapping", kMappingRemoval},
                     {"removeAllFalagardWindowMappings", kMappingsRemoval},
                     {"removeWindowTypeAlias", kAliasRemoval},
                     {"removeAllWindowTypeAliases", kAliasesRemoval},
                     {"addWindowTypeAlias", kAliasAdding},
                     {"addFalagardWindowMapping", kMappingAdding}};
    for (const auto& r : kRemovals)
        if (std::strcmp(entry.name, r.name) == 0)
            return r.removal;
    return 0;
}

int LookErasingKind(const GuardedEntryPlace& entry) {
    return OfLookManager(entry) && std::strncmp(entry.name, "erase", 5) == 0;
}

const EntryWrapperRow kLookRows[] = {
    {&LookAddingKind, &LookAddingEntry, EntryWrapping::kAround},
    {&LookWritingKind, &LookWritingEntry, EntryWrapping::kAround},
    {&LookSettingKind, &LookSettingEntry, EntryWrapping::kAround},
    {&LookErasingKind, &LookErasingEntry, EntryWrapping::kAround},
    {&TypeRemovingKind, &TypeRemovingEntry, EntryWrapping::kAround},
    {&ItemAddingKind, &ItemAddingEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kLookEntryRows = {kLookRows, std::size(kLookRows)};

}  // namespace gui
