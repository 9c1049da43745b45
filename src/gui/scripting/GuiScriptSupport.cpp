// The installation of the script guard and of the client's additions to CEGUI's classes: the
// library's entries are found in the module's tables and wrapped, each by the rows of the table of
// wrappers its concern contributes (GuiScriptGuardInternal.h).
#include "gui/scripting/GuiScriptSupport.h"

#include "foundation/ScriptValues.h"
#include "game/script/ScriptClassTables.h"
#include "game/script/ScriptCollectors.h"
#include "game/script/ScriptErrors.h"
#include "game/script/ScriptValueBoxes.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/scripting/NativeCatches.h"

#include <CEGUI/InputEvent.h>
#include <CEGUI/Window.h>
#include <CEGUI/falagard/Dimensions.h>

#include <dlfcn.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>
#include <iterator>
#include <string>

namespace gui {

namespace {

// There is one of each manager: a second one made by a script would take the first one's place (the
// library asserts there is none), and collecting it would leave the library none.
int SingletonMakingEntry(lua_State* L) {
    return scripterrors::RaiseFormatted(
        L, "error in function 'new': the class has a single object (getSingleton gives it)");
}

int SingletonMakingKind(const GuardedEntryPlace& entry) {
    return entry.library && entry.singleton &&
           (std::strcmp(entry.name, "new") == 0 || std::strcmp(entry.name, "new_local") == 0 ||
            std::strcmp(entry.name, ".call") == 0);
}

const EntryWrapperRow kSingletonRows[] = {
    {&SingletonMakingKind, &SingletonMakingEntry, EntryWrapping::kInstead},
};

const EntryWrapperRows kSingletonEntryRows = {kSingletonRows, std::size(kSingletonRows)};

// The library's delete entries free any object they are given: a window the GUI holds (its parent,
// its context and the window manager keep pointers to it), a manager's font or image, a value lent
// for one call. A script deletes only what it made with new (or what the collector owns, which the
// collector then forgets); a window goes through WindowManager:destroyWindow. What new makes is
// noted as the script's.
bool ListedIn(lua_State* L, const char* key, const void* object) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    bool listed = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(object));
        lua_rawget(L, -2);
        listed = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return listed;
}

enum ObjectMaking { kMakes = 1, kDeletes };

// Upvalue 1: the guarded entry; 2: its name; 3: its kind (ObjectMaking).
int ObjectMakingEntry(lua_State* L) {
    const bool deletes = lua_tointeger(L, lua_upvalueindex(3)) == kDeletes;
    if (!deletes) {
        const int results = CallWrappedEntry(L);
        if (results > 0 && lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) >= sizeof(void*))
            if (void* made = *static_cast<void**>(lua_touserdata(L, -1)); made && !ListedIn(L, "tolua_gc", made)) {
                lua_getfield(L, LUA_REGISTRYINDEX, ScriptValues::kCreatedKey);
                if (!lua_istable(L, -1)) {
                    lua_pop(L, 1);
                    lua_newtable(L);
                    lua_pushvalue(L, -1);
                    lua_setfield(L, LUA_REGISTRYINDEX, ScriptValues::kCreatedKey);
                }
                lua_pushlightuserdata(L, made);
                lua_pushboolean(L, 1);
                lua_rawset(L, -3);
                lua_pop(L, 1);
            }
        return results;
    }
    const void* object = lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(void*)
                             ? *static_cast<void**>(lua_touserdata(L, 1))
                             : nullptr;
    if (object && !ListedIn(L, ScriptValues::kCreatedKey, object) && !ListedIn(L, "tolua_gc", object)) {
        if (LibraryObjectAt<CEGUI::Window>(L, 1, "const CEGUI::Window") ||
            LibraryObjectAt<CEGUI::Element>(L, 1, "const CEGUI::Element"))
            return scripterrors::RaiseFormatted(L,
                                                "error in function 'delete': the window is the GUI's (destroy it with "
                                                "WindowManager:destroyWindow)");
        return scripterrors::RaiseFormatted(
            L, "error in function 'delete': the object was not made with new (its owner frees it)");
    }
    // An element a script made and hung below another (or gave children) is held by the tree.
    if (const auto* element = LibraryObjectAt<CEGUI::Element>(L, 1, "const CEGUI::Element"))
        if (element->getParentElement() || element->getChildCount() > 0)
            return scripterrors::RaiseFormatted(
                L, "error in function 'delete': the element is in a tree of elements (remove it and "
                   "its children first)");
    const int results = CallWrappedEntry(L);
    if (object)
        EmptyScriptValues(L, object, 0);
    return results;
}

int ObjectMakingKind(const GuardedEntryPlace& entry) {
    if (!entry.library || entry.className.empty())
        return 0;
    if (std::strcmp(entry.name, "new") == 0)
        return kMakes;
    return std::strcmp(entry.name, "delete") == 0 ? kDeletes : 0;
}

// The library's constructors of these event arguments leave fields unset, pointers among them
// (ActivationEventArgs.otherWindow, DragDropEventArgs.dragDropItem, MouseCursorEventArgs.image): a script's
// value read them as objects at whatever the heap held, and the library's and the client's handlers of an
// event fired with them read them alike. What a script makes has them cleared: no window, no button, no key.
// A look's Dimension made without a base dimension has none, which every read of it asserts: it gets an
// absolute 0.
enum UnsetArgs { kMouseArgs = 1, kKeyArgs, kActivationArgs, kDragDropArgs, kCursorArgs, kDimension };

int UnsetArgsEntry(lua_State* L) {
    const bool noArguments = lua_gettop(L) <= 1;  // the class alone: the default constructor
    const int results = CallWrappedEntry(L);
    if (results < 1)
        return results;
    switch (lua_tointeger(L, lua_upvalueindex(3))) {
    case kMouseArgs:
        if (auto* args = LibraryObjectAt<CEGUI::MouseEventArgs>(L, -1, "CEGUI::MouseEventArgs")) {
            args->position = args->moveDelta = CEGUI::Vector2f(0.0f, 0.0f);
            args->button = CEGUI::NoButton;
            args->sysKeys = args->clickCount = 0;
            args->wheelChange = 0.0f;
        }
        break;
    case kKeyArgs:
        if (auto* args = LibraryObjectAt<CEGUI::KeyEventArgs>(L, -1, "CEGUI::KeyEventArgs")) {
            args->codepoint = 0;
            args->scancode = CEGUI::Key::Unknown;
            args->sysKeys = 0;
        }
        break;
    case kActivationArgs:
        if (auto* args = LibraryObjectAt<CEGUI::ActivationEventArgs>(L, -1, "CEGUI::ActivationEventArgs"))
            args->otherWindow = nullptr;
        break;
    case kDragDropArgs:
        if (auto* args = LibraryObjectAt<CEGUI::DragDropEventArgs>(L, -1, "CEGUI::DragDropEventArgs"))
            args->dragDropItem = nullptr;
        break;
    case kCursorArgs:
        if (auto* args = LibraryObjectAt<CEGUI::MouseCursorEventArgs>(L, -1, "CEGUI::MouseCursorEventArgs"))
            args->image = nullptr;
        break;
    case kDimension:
        if (auto* dimension = LibraryObjectAt<CEGUI::Dimension>(L, -1, "CEGUI::Dimension"); dimension && noArguments)
            dimension->setBaseDimension(CEGUI::AbsoluteDim(0.0f));
        break;
    default:
        break;
    }
    return results;
}

int UnsetArgsKind(const GuardedEntryPlace& entry) {
    if (!entry.library || (std::strcmp(entry.name, "new") != 0 && std::strcmp(entry.name, "new_local") != 0 &&
                           std::strcmp(entry.name, ".call") != 0))
        return 0;
    static const struct {
        const char* name;
        UnsetArgs kind;
    } kClasses[] = {{"CEGUI::MouseEventArgs", kMouseArgs},           {"CEGUI::KeyEventArgs", kKeyArgs},
                    {"CEGUI::ActivationEventArgs", kActivationArgs}, {"CEGUI::DragDropEventArgs", kDragDropArgs},
                    {"CEGUI::MouseCursorEventArgs", kCursorArgs},    {"CEGUI::Dimension", kDimension}};
    for (const auto& c : kClasses)
        if (entry.className == c.name)
            return c.kind;
    return 0;
}

const EntryWrapperRow kObjectMakingRows[] = {
    {&ObjectMakingKind, &ObjectMakingEntry, EntryWrapping::kAround},
    {&UnsetArgsKind, &UnsetArgsEntry, EntryWrapping::kOutside},
};

const EntryWrapperRows kObjectMakingEntryRows = {kObjectMakingRows, std::size(kObjectMakingRows)};

// The table of entry wrappers: each concern's rows, in the order they are tried. An entry takes the
// first kAround or kInstead row it matches (none: the guarded entry stays as it is), then every kOutside
// row it matches; each row wraps what the rows before it gave, so the later a row, the further out its
// wrapper: it runs before the earlier rows' wrappers on a call and sees what they left after it.
//
//  1 kLentArgsEntryRows      GuiLentEventArgs.cpp      subscribeEvent: the handler gets its event's arguments
//                                                      lent for the call, its error goes to the script that fired;
//                                                      fireEvent on a window: the arguments name a window
//  2 kListItemEntryRows      GuiListItemEntries.cpp    lists and tree items: an item in one list at a time, the
//                                                      items a list deletes dead, what an item names noted
//  3 kLookEntryRows          GuiLookEntries.cpp        looks: one added in place of one in use is put on its
//                                                      windows, none given that does not exist, none in use erased
//  4 kSingletonEntryRows     here                      a manager's new is refused (kInstead)
//  5 kObjectMakingEntryRows  here                      new notes the object as the script's; delete frees only that;
//                                                      event arguments made have the fields the library leaves unset
//                                                      cleared
//  6 kAnimationEntryRows     GuiAnimationEntries.cpp   animations: destroy entries free what belongs to them,
//                                                      instances keep live targets, a look's instances its own
//  7 kRendererEntryRows      GuiRendererEntries.cpp    a script destroys only the renderer objects it made
//  8 kResourceEntryRows      GuiResourceEntries.cpp    fonts, images, schemes in use are not freed; what a setter,
//                                                      a script's imagery or a look change makes them use is read
//  9 kFileEntryRows          GuiFileEntries.cpp        entries that write a file keep io.open's rule
// 10 kReferenceEntryRows     GuiReferenceEntries.cpp   types, looks, aliases, mappings that close a ring or make too
//                                                      many windows, animation sizes a frame cannot step: refused
// 11 kFontlessEntryRows      GuiFontlessEntries.cpp    a multi-line box's layout setters need a font
// 12 kSubscriptionEntryRows  GuiSubscriptionEntries    removeEvent on the library's own event sets takes the
//                                                      scripts' subscriptions and leaves the client's; a
//                                                      removal while handlers run waits for them
// 13 kPreconditionEntryRows  GuiPreconditionEntries   what the library asserts of its arguments (kOutside): an index
//                                                      in range, a child that is a child, a mouse button it counts
//                                                      (a row a kind, each kind in its room: GuiPreconditions.h)
// 14 kPropertyNameEntryRows GuiPropertyNameEntries    a property a window does not have: the error names the
//                                                      window and the nearest of its properties
// 15 kNameEntryRows          gui/cegui071/NameEntries  event names, property names and image values in CEGUI 0.7's
//                                                      form are made today's; setName keeps 0.7's full names unique
// 16 kDeferredChangeEntryRows  GuiDeferredChanges.cpp  changes of the window tree asked while the GUI
//                                                      draws wait until the drawing is done
//
// Why this order, where two concerns share an entry:
// - 4 before 5: a manager's new matches both; the refusal must win, or a second manager would be made
//   and noted as the script's.
// - 8 outside 3 and 5: the looks' and the imagery's use of images is read after the look concern has
//   put a look on its windows or refused to erase it, and after the object is made.
// - 10 outside 3, 6 and 8: a look, base look or type that would close a ring is refused before any of
//   them acts on it (addWidgetLook, setLookNFeel, setProperty).
// - 13 outside 1 to 12: no row before it acts on a call whose arguments the library would not take; it
//   checks the tree as it stands when the call runs, so inside 16.
// - 14 inside 15: a property's name is judged in today's form, against the window as it is when the
//   call runs.
// - 15 outside 1 to 14: every row before it sees names in today's form alone; a subscription is recorded
//   under the name the library uses, so that removeEvent finds it by either name.
// - 16 outermost: a change asked while the GUI draws is put off whole, and every other row checks it
//   when it runs, against the tree as it stands then (addChild, createChild, the lists' item entries).
// 7, 9 and 11 share no entry with another row: their places are free.
const EntryWrapperRows* const kEntryWrappers[] = {
    &kLentArgsEntryRows,        // 1
    &kListItemEntryRows,        // 2
    &kLookEntryRows,            // 3
    &kSingletonEntryRows,       // 4
    &kObjectMakingEntryRows,    // 5
    &kAnimationEntryRows,       // 6
    &kRendererEntryRows,        // 7
    &kResourceEntryRows,        // 8
    &kFileEntryRows,            // 9
    &kReferenceEntryRows,       // 10
    &kFontlessEntryRows,        // 11
    &kSubscriptionEntryRows,    // 12
    &kPreconditionEntryRows,    // 13
    &kPropertyNameEntryRows,    // 14
    &cegui071::kNameEntryRows,  // 15
    &kDeferredChangeEntryRows,  // 16
};

// A wrapper's checks allocate (the names they look up, the maps they fill): run inside the script
// error guard, so that running out of memory there is the call's script error, as it is inside the
// library's entry. Upvalues as the row's wrapper takes them (1: the entry wrapped, 2: its name, 3: the
// row's kind), and 4: the row.
int WrapperOfRow(lua_State* L) {
    const auto* row = static_cast<const EntryWrapperRow*>(lua_touserdata(L, lua_upvalueindex(4)));
    return row->wrapper(L);
}

int GuardedWrapper(lua_State* L) {
    return scripterrors::Guard(L, &WrapperOfRow, lua_tostring(L, lua_upvalueindex(2)));
}

// Wraps the guarded entry at the top of the stack, its name below it, as the table says.
void WrapGuardedEntry(lua_State* L, const GuardedEntryPlace& entry) {
    const int name = lua_gettop(L) - 1;
    bool wrapped = false;
    for (const EntryWrapperRows* rows : kEntryWrappers) {
        for (const EntryWrapperRow* row = rows->rows; row != rows->rows + rows->count; ++row) {
            if (wrapped && row->wrapping != EntryWrapping::kOutside)
                continue;
            const int kind = row->kindOf(entry);
            if (kind == 0)
                continue;
            if (row->wrapping == EntryWrapping::kInstead) {
                lua_pop(L, 1);
                lua_pushcfunction(L, row->wrapper);
            } else {
                lua_pushvalue(L, name);
                lua_pushinteger(L, kind);
                lua_pushlightuserdata(L, const_cast<EntryWrapperRow*>(row));
                lua_pushcclosure(L, &GuardedWrapper, 4);
            }
            wrapped = wrapped || row->wrapping != EntryWrapping::kOutside;
        }
    }
}

// Whether the C function lives in CEGUI's Lua module (not in the client's packages).
bool IsLibraryFunction(lua_CFunction function) {
    Dl_info info;
    return dladdr(reinterpret_cast<void*>(function), &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "CEGUILuaScriptModule") != nullptr;
}

// The name a class table is registered by ("CEGUI::Window"); "" for other tables.
std::string ClassName(lua_State* L, int table) {
    lua_pushvalue(L, table);
    lua_rawget(L, LUA_REGISTRYINDEX);
    std::string name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return name;
}

// Wraps the C functions of the table at the top of the stack and of every table it reaches (fields
// and metatables); `visited` (a stack index) holds the tables already done. `accessorsOf`: for a
// class's .get or .set table, "const " and the class's name (the accessors' objects are checked).
void GuardTable(lua_State* L, int visited, const std::string& accessorsOf = std::string()) {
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

    const std::string className = ClassName(L, table);
    lua_pushliteral(L, "getSingleton");
    lua_rawget(L, table);
    const bool singleton = !className.empty() && lua_iscfunction(L, -1);
    lua_pop(L, 1);
    lua_pushnil(L);
    while (lua_next(L, table)) {  // key value
        const bool named = lua_type(L, -2) == LUA_TSTRING;
        const char* name = named ? lua_tostring(L, -2) : "";
        if (lua_istable(L, -1)) {
            const bool accessors = std::strcmp(name, ".get") == 0 || std::strcmp(name, ".set") == 0;
            if (!accessors || className.empty())
                GuardTable(L, visited);
            else if (className.compare(0, 6, "const ") == 0)
                GuardTable(L, visited, className);
            else
                GuardTable(L, visited, "const " + className);
        } else if (named && lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != &GuardedEntry &&
                   !(name[0] == '_' && name[1] == '_') && std::strcmp(name, ".collector") != 0) {
            // A closure with upvalues of its own is left alone: calling its function directly
            // would lose them. The library's entries have none.
            const bool hasUpvalues = lua_getupvalue(L, -1, 1) != nullptr;
            if (hasUpvalues) {
                lua_pop(L, 1);
            } else {
                const bool library = IsLibraryFunction(lua_tocfunction(L, -1)) ||
                                     IsLibraryStandIn(lua_tocfunction(L, -1)) ||
                                     IsSubscriptionStandIn(lua_tocfunction(L, -1));
                lua_pushvalue(L, -2);  // key
                lua_pushvalue(L, -2);  // the entry
                lua_pushvalue(L, -4);  // its name
                lua_pushboolean(L, library);
                if (accessorsOf.empty())
                    lua_pushnil(L);
                else
                    lua_pushstring(L, accessorsOf.c_str());
                lua_pushboolean(L, library && LibraryEntryCatches(className, name));
                lua_pushcclosure(L, &GuardedEntry, 5);
                WrapGuardedEntry(L, GuardedEntryPlace{className, name, library, singleton});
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
        {"CEGUI::CEditboxText", "CEGUI::Window"},
        {"CEGUI::ScrollView", "CEGUI::Window"},
        {"CEGUI::PageScrollView", "CEGUI::ScrollView"},
        {"CEGUI::CProgressText", "CEGUI::Window"},
        {"CEGUI::CMeshWindow", "CEGUI::Window"},
        {"CEGUI::MenuCheckItem", "CEGUI::Window"},
        {"CEGUI::Direct3D9Renderer", "CEGUI::Renderer"},
        // The module registers the GUI context before its base, the rendering surface, has learnt
        // that it is an event set: without this no script could subscribe to a context's events.
        {"CEGUI::GUIContext", "CEGUI::RenderingSurface"},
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
        {"String", "CEGUI::String"},   {"Spinner", "CEGUI::Spinner"}, {"Slider", "CEGUI::Slider"},
    };
    lua_getfield(state, LUA_REGISTRYINDEX, kGuiClassMethodsKey);  // staging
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
    // A new GUI: its renderer holds nothing a script made, and no change waits for a drawing of it.
    ForgetScriptMadeRendererObjects();
    ForgetDeferredChanges(state);
    // The library's classes are registered now: the host's list of box caches is made again.
    lua_pushnil(state);
    lua_setfield(state, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
    InstallLibraryStandIns(state);
    InstallSubscriptionStandIns(state);
    // The guard walks the module's class tables themselves, not the stand-ins scripts see.
    ExposeClassTables(state);
    lua_newtable(state);  // visited
    lua_insert(state, -2);
    GuardTable(state, lua_gettop(state) - 1);
    GuardTextEntries(state);
    lua_pop(state, 2);
    GuardScriptCollectors(state);
    GuardClassTables(state);
}

}  // namespace gui
