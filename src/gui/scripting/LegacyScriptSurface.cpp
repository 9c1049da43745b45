// CEGUI 0.7.1's script surface: the entries are Lua functions made of 0.8.7's guarded entries (a
// library failure is raised by the guard, in the guard's frame), with a few native helpers below for
// what a script cannot reach: the registry of full names and the library calls that take a null
// object. The helpers never raise a Lua error: they answer nil or false, and the Lua side raises.
#include "gui/scripting/LegacyScriptSurface.h"

#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/scripting/LegacyWindowNames.h"
#include "gui/system/LegacyGuiFiles.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/Image.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/ResourceProvider.h>
#include <CEGUI/Size.h>
#include <CEGUI/System.h>
#include <CEGUI/UDim.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/Tooltip.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace gui {

namespace {

// Reads a stack slot as a window through LibraryObjectAt. The type is asked for by its const name,
// which in tolua++ stands above the plain class name, so it is the wider of the two to ask for.
// The result can be null, as when unset is called with one argument and slot 2 is empty, so a
// helper that dereferences it has to test it first.
CEGUI::Window* WindowAt(lua_State* L, int index) {
    return LibraryObjectAt<CEGUI::Window>(L, index, "const CEGUI::Window");
}

// Pushes exactly one value in both cases, which is why the callers can return 1 without looking at
// the window. tolua_pushusertype gives Lua a reference and not ownership, so collecting the Lua
// value does not destroy the window. A null window becomes nil, which lets the Lua side chain its
// lookups, as windowNamed does with names.find(name) or autoWindow(name).
void PushWindow(lua_State* L, CEGUI::Window* window) {
    if (window)
        tolua_pushusertype(L, window, "CEGUI::Window");
    else
        lua_pushnil(L);
}

// find(name): the window of a full name, or nil.
int FindEntry(lua_State* L) {
    // Null stands for every kind of miss here: an argument that is no name, a name nobody has and
    // a lookup that threw. The script's entry cannot tell them apart and raises its own
    // unknown-window error.
    CEGUI::Window* window = nullptr;
    // lua_tostring gives null for a value that is neither a string nor a number, so a table or nil
    // skips the lookup. The characters belong to Lua and stay valid while the argument is on the
    // stack, which covers this call.
    if (const char* name = lua_tostring(L, 1)) {
        try {
            // Only exact full names are matched at this step. For "Frame__auto_titlebar__" the Lua
            // side first asks for the whole text; on a miss it cuts at the "__auto_" found at
            // position 6, asks here again for "Frame", and then takes that window's child
            // "__auto_titlebar__".
            window = LegacyWindowNamed(name);
        } catch (...) {
            // A C++ exception must not travel out of a lua_CFunction, since the frames above it
            // belong to the Lua interpreter, which may be built as plain C. It is turned into the
            // same answer as a name that is not there.
            window = nullptr;
        }
    }
    // The push stands outside the try block on purpose. A Lua call that allocates can raise an
    // error by Lua's own unwinding, and in a Lua built as C++ that is an exception which catch
    // (...) would swallow.
    PushWindow(L, window);
    return 1;
}

// nameOf(window): its full name, or nil.
int NameOfEntry(lua_State* L) {
    // The result is a pointer to a stored name, not a copy, so no std::string of this frame is
    // left undestroyed if the push below raises a Lua error. Null means the window has no full
    // name: getName then falls back to today's name, and setName leaves the record alone.
    const std::string* name = LegacyNameOfWindow(WindowAt(L, 1));
    if (name)
        lua_pushlstring(L, name->data(), name->size());
    else
        lua_pushnil(L);
    // One value in either branch, a string or nil. Lua's getName relies on nil being false in its
    // "or today" fallback, so an empty string must not be used here to mean that there is no name.
    return 1;
}

// record(window, name): false when another window has the name.
int RecordEntry(lua_State* L) {
    // Both arguments are checked before anything is recorded, so a call with a wrong type answers
    // false and changes nothing. The order is window first, then name, as createWindow, setName
    // and rename pass them.
    CEGUI::Window* window = WindowAt(L, 1);
    const char* name = lua_tostring(L, 2);
    // False until the record call has returned, so a missing argument and an exception both read
    // as not recorded.
    bool recorded = false;
    if (window && name) {
        try {
            // createWindow("DefaultWindow", "Root/Ok") makes a window whose own name is "Ok" and
            // then records "Root/Ok" for it here. It does not look at the answer, so a refused
            // full name still leaves the script with its new window. Lua's rename asks names.find
            // beforehand and raises the already-exists error itself.
            recorded = RecordLegacyWindowName(window, name);
        } catch (...) {
            // An exception counts as a refusal. The helper raises nothing, so a caller that needs
            // an error has to test the boolean.
            recorded = false;
        }
    }
    // The answer is a real boolean in every case, never nil, so Lua can test it directly.
    lua_pushboolean(L, recorded);
    return 1;
}

// child(parent, name, anyDepth): the window of a full name that is a child of `parent` (with
// anyDepth, a descendant), or nil.
int ChildEntry(lua_State* L) {
    // The parent is where the script's method was called, so it is only compared against and never
    // searched. The search goes by the full name over the recorded windows, and the relation to
    // the parent is tested afterwards.
    CEGUI::Window* parent = WindowAt(L, 1);
    const char* name = lua_tostring(L, 2);
    // Kept apart from the window the name leads to: a window can exist under that name and still
    // not belong to this parent, and then the answer has to be nil.
    CEGUI::Window* found = nullptr;
    if (parent && name) {
        CEGUI::Window* window = nullptr;
        try {
            // A full name is looked up as a whole, whatever the parent is. Names relative to the
            // parent, today's form, are handled on the Lua side: getChild, for one, tries
            // NamedElement's isChild first and comes here only when that finds nothing.
            window = LegacyWindowNamed(name);
        } catch (...) {
            // After a failed lookup the window stays null, and the relation test below is skipped
            // by its first condition.
            window = nullptr;
        }
        // isAncestor asks whether its argument is above the window it is called on, so the found
        // window is the object and the parent the argument; swapped, it would look the wrong way
        // up the tree. With Root holding Frame and Frame holding the window named "Root/Frame/Ok",
        // asking Root gives nil by default, because the direct parent is Frame, and gives the
        // window when the third argument is true. An absent third argument reads as false, the
        // direct-child test.
        if (window && (lua_toboolean(L, 3) ? window->isAncestor(parent) : window->getParent() == parent))
            found = window;
    }
    // nil here means that the name is unknown or that its window is elsewhere. getChild then goes
    // on to today's entry, so the error a script sees for a missing child is still the library's.
    PushWindow(L, found);
    return 1;
}

// setPrefix(prefix): what a 0.7 layout load puts before its windows' full names.
int SetPrefixEntry(lua_State* L) {
    // A nil or otherwise unusable argument becomes the empty prefix below instead of an error, so
    // the call can also be used to clear the prefix.
    const char* prefix = lua_tostring(L, 1);
    try {
        // The prefix is state outside the Lua call and lasts until it is set again.
        // loadWindowLayout therefore sets it, loads under pcall, and sets it back to "" before it
        // looks at whether the load failed. Without that order a layout that fails to load would
        // leave its prefix on the windows of the next one.
        SetLegacyLayoutPrefix(prefix ? prefix : "");
    } catch (...) {
        // A failure to store the prefix is answered as false; the exception itself is dropped here
        // so that it does not reach the interpreter's frames.
        lua_pushboolean(L, 0);
        return 1;
    }
    // Reached only when the prefix was stored, since the catch above returns on its own.
    lua_pushboolean(L, 1);
    return 1;
}

// unset(what[, window]): the library calls that take a null object, which a script cannot pass
// through the guard: the sheet, the default cursor image, the cursor's image, the default tooltip,
// a window's own cursor. True when done.
int UnsetEntry(lua_State* L) {
    // The Lua side passes one of five fixed words: "sheet", "defaultCursor", "cursor", "tooltip"
    // or "windowCursor". A null text is caught by the test below, before strcmp would read it.
    const char* what = lua_tostring(L, 1);
    // Only "windowCursor" is sent with a second argument. For the others the slot is empty and the
    // null window is not used.
    CEGUI::Window* window = WindowAt(L, 2);
    bool done = false;
    // The library calls may throw, and replacing the root window or the tooltip can run a good
    // deal of library code first. The whole group is covered so that one catch answers for all of
    // them.
    try {
        // getSingletonPtr is used and not getSingleton because it can be null before the system is
        // created or after it is destroyed. In that case nothing is touched and the answer stays
        // false.
        CEGUI::System* system = CEGUI::System::getSingletonPtr();
        if (system && what) {
            // All the global settings belong to the default GUI context, the same one the Lua
            // side's context() returns, so a sheet set by setGUISheet is the one cleared here. The
            // casts on the null images name the overload that takes an image, as against the one
            // that takes an image's name.
            CEGUI::GUIContext& context = system->getDefaultGUIContext();
            if (std::strcmp(what, "sheet") == 0)
                context.setRootWindow(nullptr);
            else if (std::strcmp(what, "defaultCursor") == 0)
                context.getMouseCursor().setDefaultImage(static_cast<const CEGUI::Image*>(nullptr));
            else if (std::strcmp(what, "cursor") == 0)
                context.getMouseCursor().setImage(static_cast<const CEGUI::Image*>(nullptr));
            else if (std::strcmp(what, "tooltip") == 0)
                context.setDefaultTooltipObject(nullptr);
            else if (std::strcmp(what, "windowCursor") == 0 && window)
                window->setMouseCursor(static_cast<const CEGUI::Image*>(nullptr));
            // A request to clear a window's own cursor counts as done only if a window came with
            // it. The other requests act on the context and need no window, so for "sheet" the
            // first half is already true and the window is not considered.
            done = std::strcmp(what, "windowCursor") != 0 || window;
        }
    } catch (...) {
        // An exception may come after part of the work, so false means that the call did not
        // finish, not that nothing changed.
        done = false;
    }
    // setGUISheet ignores this value and returns the old sheet, while setDefaultTooltip,
    // setDefaultMouseCursor and MouseCursor's setImage pass it on to the script as their result
    // when they are given no object.
    lua_pushboolean(L, done);
    return 1;
}

// imagesetName(file, group): the name an imageset file gives itself; nil and why when the file
// cannot be read or names none.
int ImagesetNameEntry(lua_State* L) {
    // The file name is required and the group is optional. ImagesetManager:create passes "" when
    // the script gave no group, so null and empty are treated alike below.
    const char* file = lua_tostring(L, 1);
    const char* group = lua_tostring(L, 2);
    // The result and the error text are kept in plain arrays declared outside the try block. By
    // the time the Lua pushes run, every string and container of the library has been destroyed,
    // so a Lua error raised by a push cannot jump over a destructor. An empty name is the sign of
    // failure.
    char name[256] = "";
    char error[512] = "";
    try {
        // The system and its resource provider are both fetched by pointer, so a call made before
        // the GUI is up ends in the error text and not in a null dereference.
        CEGUI::System* system = CEGUI::System::getSingletonPtr();
        CEGUI::ResourceProvider* provider = system ? system->getResourceProvider() : nullptr;
        // Both conditions must hold before the load: the file name is handed to the library as
        // text, and the provider is what reads it.
        if (!file || !provider) {
            std::snprintf(error, sizeof(error), "no imageset file");
        } else {
            // The container receives the file's bytes. It is local to this branch, so it is gone
            // before the Lua stack is touched again.
            CEGUI::RawDataContainer raw;
            // No group: the image manager's, where it reads imagesets from.
            const CEGUI::String inGroup =
                group && group[0] ? CEGUI::String(group) : CEGUI::ImageManager::getImagesetDefaultResourceGroup();
            // The file is read here only to learn the imageset's name. ImagesetManager:create
            // needs it first, to see whether that imageset is already defined, and only otherwise
            // has the image manager load the file properly.
            provider->loadRawDataContainer(file, raw, inGroup);
            // The name is copied out into a string of its own, because the bytes it is read from
            // are released on the next statement. A container without data is passed with length
            // 0, so no size is given for a null pointer.
            const std::string own =
                GuiFileRootName(reinterpret_cast<const char*>(raw.getDataPtr()), raw.getDataPtr() ? raw.getSize() : 0);
            // Given back to the provider that filled it, and only after the name has been
            // extracted: the data pointer must not be used past this line.
            provider->unloadRawDataContainer(raw);
            // A name that does not fit is refused, not cut, since a shortened name would be looked
            // up as a different imageset. The array has 256 bytes with the closing zero, so 255
            // bytes pass and 256 are refused. The error text, in contrast, may be cut by snprintf,
            // which does no harm to a message.
            if (own.empty() || own.size() >= sizeof(name))
                std::snprintf(error, sizeof(error), "the imageset file '%s' gives no name", file);
            else
                std::snprintf(name, sizeof(name), "%s", own.c_str());
        }
    } catch (const CEGUI::Exception& e) {
        // The library's own exception comes first because it carries a message worth showing, such
        // as which file could not be loaded. The catch-all has to be last and can only give a
        // general text.
        std::snprintf(error, sizeof(error), "%s", e.getMessage().c_str());
    } catch (...) {
        // Covers whatever is not a library exception, a failed allocation for example. Some text
        // must be written here, because the Lua side joins the second result into its error
        // message.
        std::snprintf(error, sizeof(error), "the imageset file cannot be read");
    }
    // The first character decides: it is set only on the path that copied a non-empty name, and
    // every other path has left the array empty and written the error text.
    if (name[0]) {
        lua_pushstring(L, name);
        return 1;
    }
    // The usual Lua failure pair, nil and then the reason. The script side reads it as local name,
    // why and raises the reason under the entry name "create".
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

// byString(original, other): an entry that calls `other` when its first argument after self is a
// string, and `original` itself otherwise (no Lua frame between the script and the library's entry).
int ByStringDispatch(lua_State* L) {
    // Upvalue 1 is the original entry and upvalue 2 the one for strings. Slot 1 is self, so slot 2
    // is the first real argument. lua_type is used and not lua_isstring, which would also accept a
    // number. A call without the argument has no type there and goes to the original, which does
    // its own argument checks.
    lua_pushvalue(L, lua_upvalueindex(lua_type(L, 2) == LUA_TSTRING ? 2 : 1));
    // The function was pushed on top of the arguments, but lua_call expects it below them. For
    // destroyWindow(self, "Frame") the stack goes from self, "Frame", function to function, self,
    // "Frame".
    lua_insert(L, 1);
    // Everything above the function is an argument, hence the top less one: 3 slots give 2
    // arguments. The call is not protected, so an error of the entry goes straight through to the
    // script, with the position the entry gave it.
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    // The call removed the function and its arguments, which were the whole stack, so what is left
    // is exactly its results and their number is the top.
    return lua_gettop(L);
}

// Builds the dispatcher for one method. define takes it with its raw flag, so no Lua wrapper is
// put round it; the string variant is passed in already wrapped by entry, and its errors still get
// the script's line.
int ByStringEntry(lua_State* L) {
    // Fixes the stack at two values, original and then other, because the closure takes exactly
    // the top two as its upvalues. Extra arguments are dropped and missing ones become nil.
    lua_settop(L, 2);
    // The closure removes both values from the stack and keeps them as upvalues 1 and 2 in the
    // order they were pushed, which is the numbering ByStringDispatch counts on.
    lua_pushcclosure(L, &ByStringDispatch, 2);
    return 1;
}

// isType(value, type): whether the value is an object of the registered type (or derived from it).
int IsTypeEntry(lua_State* L) {
    // A type name that is not text gives null and, through the test below, the answer false. The
    // names are the registered C++ ones, such as "CEGUI::UVector2".
    const char* type = lua_tostring(L, 2);
    // tolua++ writes the details of a mismatch here. They are not used, since a mismatch is an
    // ordinary answer for this helper and not an error.
    tolua_Error err;
    // The userdata test comes first because tolua_isusertype accepts nil for any type. Without it
    // asSize(nil) would take nil for a UVector2 and fail on reading its x, instead of handing nil
    // on to the library's entry and its own argument check.
    lua_pushboolean(L, type && lua_type(L, 1) == LUA_TUSERDATA && tolua_isusertype(L, 1, type, 0, &err));
    return 1;
}

// initialisation(window, begin): the window's beginInitialisation or endInitialisation.
int InitialisationEntry(lua_State* L) {
    // Without a window neither library call is made and the answer is false.
    CEGUI::Window* window = WindowAt(L, 1);
    bool done = false;
    if (window) {
        try {
            // One helper serves both entries: Lua's beginInitialisation passes true and
            // endInitialisation passes false. lua_toboolean raises no Lua error, so it may stand
            // inside the try block.
            if (lua_toboolean(L, 2))
                window->beginInitialisation();
            else
                window->endInitialisation();
            // Set only after the library call has returned, so an exception leaves it false.
            done = true;
        } catch (...) {
            done = false;
        }
    }
    // The two Lua entries drop this answer and return nothing to the script.
    lua_pushboolean(L, done);
    return 1;
}

// USize's fields by 0.7's UVector2 names: size.x is its width, size.y its height (a view of the
// field, as the library's own accessors give).
int USizeGet(lua_State* L, bool width) {
    // Reading asks for the const type, so a size that a script may only read still has x and y.
    // Writing, in USizeSet, asks for the plain type instead.
    auto* size = LibraryObjectAt<CEGUI::USize>(L, 1, "const CEGUI::USize");
    if (!size) {
        // An object that is no USize reads as nil, in keeping with the rule that the helpers do
        // not raise.
        lua_pushnil(L);
        return 1;
    }
    // The address of the field inside the size is pushed, not a copy, so a change made through
    // size.x, to its offset for instance, lands in the size itself. Lua does not own the field,
    // and the view can be used only as long as the size it points into exists.
    tolua_pushusertype(L, width ? &size->d_width : &size->d_height, "CEGUI::UDim");
    return 1;
}
// tolua++ calls a field's reader as a plain C function with the object as its argument, with no
// room for a choice of field. Each name therefore needs a function of its own, and this one picks
// the width.
int USizeGetX(lua_State* L) {
    return USizeGet(L, true);
}
// The y counterpart, which picks the height.
int USizeGetY(lua_State* L) {
    return USizeGet(L, false);
}
// tolua++ calls a field's writer with the object in slot 1 and the new value in slot 2. The value
// is copied into the size, so the script may go on changing its own UDim afterwards without moving
// the size. If either argument has the wrong type nothing is assigned, and the call returns no
// values in any case.
int USizeSet(lua_State* L, bool width) {
    auto* size = LibraryObjectAt<CEGUI::USize>(L, 1, "CEGUI::USize");
    const auto* value = LibraryObjectAt<CEGUI::UDim>(L, 2, "const CEGUI::UDim");
    if (size && value)
        (width ? size->d_width : size->d_height) = *value;
    // A writer has no result; tolua++ calls it for its effect alone.
    return 0;
}
// Writer for x, the width, matching USizeGetX.
int USizeSetX(lua_State* L) {
    return USizeSet(L, true);
}
// Writer for y, the height, matching USizeGetY.
int USizeSetY(lua_State* L) {
    return USizeSet(L, false);
}

// Adds x and y to the library's registered USize class by filling in its accessor tables. It
// leaves the stack as it found it on every path and overwrites the same four fields each time, so
// running it again on a later install changes nothing.
void InstallSizeFields(lua_State* L) {
    // tolua++ keeps a class's table in the registry under the full C++ name, as the metatable of
    // its objects. That makes this table the place where accessors for all USize objects are
    // looked up.
    luaL_getmetatable(L, "CEGUI::USize");
    // When the class is not registered the value is nil, which still takes a stack slot and has to
    // be popped before leaving.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // ".get" and ".set" are the tables in which tolua++ looks for the function behind a field.
    // Both rows are needed for each name, or the field could be read but not assigned.
    static const struct {
        const char* table;
        const char* field;
        lua_CFunction function;
    } kFields[] = {
        {".get", "x", &USizeGetX}, {".get", "y", &USizeGetY}, {".set", "x", &USizeSetX}, {".set", "y", &USizeSetY}};
    for (const auto& f : kFields) {
        // Existing accessor tables are extended and not created: if the class has none under this
        // name, the field is left out.
        lua_getfield(L, -1, f.table);
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, f.function);
            // The accessor table lies one slot below the function just pushed, hence -2.
            // lua_setfield pops the function.
            lua_setfield(L, -2, f.field);
        }
        // Removes the accessor table, or whatever non-table was found, so that the class table is
        // on top again for the next row.
        lua_pop(L, 1);
    }
    // Removes the class table itself, the last value this function has pushed.
    lua_pop(L, 1);
}

// isWindow(value)// isWindow(value)
int IsWindowEntry(lua_State* L) {
    // Lets the Lua side check an argument before using it. renameWindow does so after turning a
    // string into a window, and raises its own message when the answer is false.
    lua_pushboolean(L, WindowAt(L, 1) != nullptr);
    return 1;
}

// classTable(name): the class table registered under the name, or nil.
int ClassTableEntry(lua_State* L) {
    const char* name = lua_tostring(L, 1);
    // Without this test a null key would go to the registry lookup below. nil is the same answer
    // as for a class that is not registered.
    if (!name) {
        lua_pushnil(L);
        return 1;
    }
    // Gives the live class table, not a copy, because define writes its wrappers straight into it.
    // For an unregistered name the result is nil, and define then skips that entry, so one absent
    // class does not stop the rest of the surface.
    luaL_getmetatable(L, name);
    return 1;
}

// The surface, made of 0.8.7's entries. `names` holds the helpers above and the tables kept across
// installs: `originals` (the 0.8.7 entry each wrapper stands on) and `wrappers` (the wrappers made).
constexpr char kSurface[] = R"lua(
local names = ...
local C = CEGUI
local originals, wrappers = names.originals, names.wrappers

local function fail(entry, text)
    error("error in function '" .. entry .. "': " .. text, 0)
end

-- Finds `key` in a class table or its bases, as a method call would.
local function lookup(t, key)
    while type(t) == "table" do
        local v = rawget(t, key)
        if v ~= nil then return v end
        t = getmetatable(t)
    end
end

-- An error of an entry names the script's line that called it, as the library's entries' errors do,
-- not a line of this chunk.
local function rethrow(err)
    if type(err) == "string" then err = (err:gsub("^CEGUI 0%.7 surface:%d+: ", "")) end
    error(err, 3)
end

-- Each entry answers one value at most (none answers more in 0.7.1's module), so nothing is made
-- per call to carry its results.
local function entry(impl)
    return function(...)
        local ok, result = pcall(impl, ...)
        if not ok then rethrow(result) end
        return result
    end
end

-- Puts make(original) in the class table as `key`; original is 0.8.7's entry of that name that an
-- object of the class reaches (nil where 0.8.7 has none). `raw`: make gives the entry as it is.
local function define(className, key, make, raw)
    local t = names.classTable(className)
    if type(t) ~= "table" then return end
    local id = className .. "." .. key
    local current = lookup(t, key)
    if current ~= nil and not wrappers[current] then originals[id] = current end
    local f = make(originals[id])
    if f == nil then return end
    if not raw then f = entry(f) end
    wrappers[f] = true
    rawset(t, key, f)
end

-- An image named by imageset and image in 0.7 is "imageset/image" today; the whole picture of an
-- imageset made from an image file is the imageset's name.
local function imageName(imageset, image)
    if image == "full_image" then return imageset end
    return imageset .. "/" .. image
end

local function context()
    return C.System:getSingleton():getDefaultGUIContext()
end

local function unknownWindow(entry, owner, name)
    fail(entry, "CEGUI::UnknownObjectException: " .. owner .. " - A Window object with the name '" ..
         tostring(name) .. "' does not exist within the system")
end

-- ---- Windows by full name ------------------------------------------------------------------------
-- "Frame__auto_titlebar__": a window's auto window, named in 0.7 by its owner's full name and its
-- suffix; today the owner's child of the suffix (nested ones one level each).
local function autoWindow(name)
    local at = name:find("__auto_", 1, true)
    while at do
        local owner = names.find(name:sub(1, at - 1))
        if owner then
            local path = name:sub(at):gsub("__(__auto_)", "__/%1")
            if lookup(names.classTable("CEGUI::NamedElement"), "isChild")(owner, path) then
                return owner:getChild(path)
            end
        end
        at = name:find("__auto_", at + 1, true)
    end
end

local function windowNamed(name)
    if type(name) ~= "string" then return nil end
    return names.find(name) or autoWindow(name)
end

local function getWindow(name)
    local window = windowNamed(name)
    if not window then unknownWindow("getWindow", "WindowManager::getWindow", name) end
    return window
end

local legacyTypes = {
    ["CEGUI/Checkbox"] = "CEGUI/ToggleButton",
    ["DefaultGUISheet"] = "DefaultWindow",
    ["CEGUI/GUISheet"] = "DefaultWindow",
}

define("CEGUI::WindowManager", "createWindow", function(original)
    return function(self, type, name)
        type = legacyTypes[type] or type
        if name == nil or name == "" then return original(self, type) end
        local own = tostring(name):match("([^/]*)$")
        if own == "" then own = tostring(name) end
        local window = original(self, type, own)
        names.record(window, name)
        return window
    end
end)

define("CEGUI::WindowManager", "loadWindowLayout", function()
    return function(self, file, prefix, group)
        names.setPrefix(prefix or "")
        local ok, root
        if group ~= nil and group ~= "" then
            ok, root = pcall(self.loadLayoutFromFile, self, file, group)
        else
            ok, root = pcall(self.loadLayoutFromFile, self, file)
        end
        names.setPrefix("")
        if not ok then error(root, 0) end
        return root
    end
end)

define("CEGUI::WindowManager", "getWindow", function()
    return function(self, name) return getWindow(name) end
end)

define("CEGUI::WindowManager", "isWindowPresent", function()
    return function(self, name) return windowNamed(name) ~= nil end
end)

-- destroyWindow(window) stays today's entry itself (a window destroyed while the GUI draws waits, and
-- names the script's line); destroyWindow(name) finds the window first.
define("CEGUI::WindowManager", "destroyWindow", function(original)
    return names.byString(original, entry(function(self, name)
        local named = windowNamed(name)
        if not named then unknownWindow("destroyWindow", "WindowManager::destroyWindow", name) end
        return original(self, named)
    end))
end, true)

local function rename(window, name)
    local other = names.find(name)
    if other and other ~= window then
        fail("rename", "CEGUI::AlreadyExistsException: Window::rename - a Window named '" .. name ..
             "' already exists within the system")
    end
    local own = name:match("([^/]*)$")
    if own == "" then own = name end
    if originals["CEGUI::Window.getName"](window) ~= own then originals["CEGUI::Window.setName"](window, own) end
    names.record(window, name)
end

define("CEGUI::WindowManager", "renameWindow", function()
    return function(self, window, name)
        if type(window) == "string" then window = getWindow(window) end
        if not names.isWindow(window) or type(name) ~= "string" then
            fail("renameWindow", "a window (or its name) and the new name expected")
        end
        rename(window, name)
    end
end)

define("CEGUI::WindowManager", "writeWindowLayoutToStream", function()
    return function(self, window, out)
        if type(window) == "string" then window = getWindow(window) end
        return self:writeLayoutToStream(window, out)
    end
end)

-- getName: the full name a window has (a 0.7 layout's, or one a script gave it), else today's (an
-- auto window's among them: scripts in today's form compare those).
define("CEGUI::Window", "getName", function(original)
    return function(self)
        local today = original(self)
        return names.nameOf(self) or today
    end
end)

-- setName renames the window; one with a full name takes the name given as its full name.
define("CEGUI::Window", "setName", function(original)
    return function(self, name)
        original(self, name)
        if names.nameOf(self) then names.record(self, name) end
    end
end)

define("CEGUI::Window", "rename", function()
    return function(self, name)
        if type(name) ~= "string" then fail("rename", "the new name expected") end
        rename(self, name)
    end
end)

-- Today's Window table holds only the ID forms of isChild and isAncestor; the name forms are
-- NamedElement's and the window forms Element's. Each goes to its own by the argument.
local function byArgument(key)
    local named = lookup(names.classTable("CEGUI::NamedElement"), key)
    local element = lookup(names.classTable("CEGUI::Element"), key)
    return function(original)
        return function(self, arg)
            if type(arg) == "string" then return named(self, arg) end
            if type(arg) == "userdata" then return element(self, arg) end
            return original(self, arg)
        end
    end
end
local namedIsChild = lookup(names.classTable("CEGUI::NamedElement"), "isChild")

-- getChild(string): today's path of names when the window has a child there; else (0.7) the child
-- with that full name. A number is an ID, in both.
define("CEGUI::Window", "getChild", function(original)
    return function(self, key)
        if type(key) == "string" and not namedIsChild(self, key) then
            local child = names.child(self, key)
            if child then return child end
        end
        return original(self, key)
    end
end)

define("CEGUI::Window", "isChild", function(original)
    local base = byArgument("isChild")(original)
    return function(self, key)
        if type(key) == "string" then
            return namedIsChild(self, key) or names.child(self, key) ~= nil
        end
        return base(self, key)
    end
end)

define("CEGUI::Window", "getChildRecursive", function(original)
    return function(self, key)
        local found = original(self, key)
        if found == nil and type(key) == "string" then found = names.child(self, key, true) end
        return found
    end
end)

define("CEGUI::Window", "isAncestor", function(original)
    local base = byArgument("isAncestor")(original)
    return function(self, key)
        if type(key) == "string" then
            if base(self, key) then return true end
            local named = windowNamed(key)
            return named ~= nil and base(self, named)
        end
        return base(self, key)
    end
end)

define("CEGUI::Window", "addChildWindow", function()
    return function(self, window)
        if type(window) == "string" then window = getWindow(window) end
        return self:addChild(window)
    end
end)

define("CEGUI::Window", "removeChildWindow", function()
    return function(self, window)
        if type(window) == "string" then
            local child = names.child(self, window) or (namedIsChild(self, window) and self:getChild(window))
            if not child then return end
            window = child
        end
        return self:removeChild(window)
    end
end)

-- isVisible(localOnly) and isDisabled(localOnly): without an argument, today's (the window's own
-- setting); with one, 0.7's (true: its own setting, false: as its ancestors leave it).
define("CEGUI::Window", "isVisible", function(original)
    return function(self, localOnly)
        if localOnly == nil or localOnly then return original(self) end
        return self:isEffectiveVisible()
    end
end)

define("CEGUI::Window", "isDisabled", function(original)
    return function(self, localOnly)
        if localOnly == nil or localOnly then return original(self) end
        return self:isEffectiveDisabled()
    end
end)

define("CEGUI::Window", "getParentPixelWidth", function()
    return function(self) return self:getParentPixelSize().width end
end)
define("CEGUI::Window", "getParentPixelHeight", function()
    return function(self) return self:getParentPixelSize().height end
end)
-- 0.7's sizes were UVector2s; today's are USizes. Either is taken.
local function asSize(v)
    if names.isType(v, "CEGUI::UVector2") then return C.USize(v.x, v.y) end
    return v
end
for _, key in ipairs({"setSize", "setMaxSize", "setMinSize"}) do
    define("CEGUI::Window", key, function(original)
        return function(self, size) return original(self, asSize(size)) end
    end)
end
define("CEGUI::Window", "setArea", function(original)
    return function(self, a, ...)
        if select("#", ...) == 1 then return original(self, a, asSize((...))) end
        return original(self, a, ...)
    end
end)
define("CEGUI::Window", "beginInitialisation", function()
    return function(self) names.initialisation(self, true) end
end)
define("CEGUI::Window", "endInitialisation", function()
    return function(self) names.initialisation(self, false) end
end)

define("CEGUI::Window", "setRestoreCapture", function()
    return function(self, on) return self:setRestoreOldCapture(on) end
end)
define("CEGUI::Window", "isNonClientWindow", function()
    return function(self) return self:isNonClient() end
end)
define("CEGUI::Window", "setNonClientWindow", function()
    return function(self, on) return self:setNonClient(on) end
end)

-- setMouseCursor(imageset, image), and 0.7's DefaultMouseCursor (-1): the default cursor.
define("CEGUI::Window", "setMouseCursor", function(original)
    return function(self, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
        if type(a) == "number" then
            names.unset("windowCursor", self)
            return
        end
        return original(self, a)
    end
end)

-- ---- The System and MouseCursor singletons: the default GUI context's entries ----------------------
local function onContext(className, key, target)
    define(className, key, function()
        return function(self, ...)
            local ctx = context()
            return ctx[target](ctx, ...)
        end
    end)
end

for key, target in pairs({
    getGUISheet = "getRootWindow",
    getDefaultFont = "getDefaultFont",
    signalRedraw = "markAsDirty",
    isRedrawRequested = "isDirty",
    getWindowContainingMouse = "getWindowContainingMouse",
    getDefaultTooltip = "getDefaultTooltipObject",
    setSingleClickTimeout = "setMouseButtonClickTimeout",
    getSingleClickTimeout = "getMouseButtonClickTimeout",
    setMultiClickTimeout = "setMouseButtonMultiClickTimeout",
    getMultiClickTimeout = "getMouseButtonMultiClickTimeout",
    setMultiClickToleranceAreaSize = "setMouseButtonMultiClickTolerance",
    getMultiClickToleranceAreaSize = "getMouseButtonMultiClickTolerance",
    isMouseClickEventGenerationEnabled = "isMouseClickEventGenerationEnabled",
    setMouseClickEventGenerationEnabled = "setMouseClickEventGenerationEnabled",
    getMouseMoveScaling = "getMouseMoveScalingFactor",
    setMouseMoveScaling = "setMouseMoveScalingFactor",
    injectMouseMove = "injectMouseMove",
    injectMouseLeaves = "injectMouseLeaves",
    injectMouseButtonDown = "injectMouseButtonDown",
    injectMouseButtonUp = "injectMouseButtonUp",
    injectKeyDown = "injectKeyDown",
    injectKeyUp = "injectKeyUp",
    injectChar = "injectChar",
    injectMouseWheelChange = "injectMouseWheelChange",
    injectMousePosition = "injectMousePosition",
    injectMouseButtonClick = "injectMouseButtonClick",
    injectMouseButtonDoubleClick = "injectMouseButtonDoubleClick",
    injectMouseButtonTripleClick = "injectMouseButtonTripleClick",
}) do
    onContext("CEGUI::System", key, target)
end

-- 0.7's time pulse moved the windows too; today the context's pulse does that and the system's the rest.
define("CEGUI::System", "injectTimePulse", function(original)
    return function(self, seconds)
        local ctx = context()
        ctx:injectTimePulse(seconds)
        return original(self, seconds)
    end
end)

-- 0.7's system keys were constants of the module; today they are SystemKeys'.
for _, key in ipairs({"LeftMouse", "RightMouse", "Shift", "Control", "MiddleMouse", "X1Mouse", "X2Mouse", "Alt"}) do
    if C[key] == nil and C.SystemKeys then C[key] = C.SystemKeys[key] end
end
if type(C.Key) == "table" and rawget(C.Key, "RightWindow") == nil then
    rawset(C.Key, "RightWindow", rawget(C.Key, "RightWindows"))
end
define("CEGUI::System", "isSystemKeyDown", function()
    return function(self, key) return context():getSystemKeys():isPressed(key) end
end)

define("CEGUI::System", "setGUISheet", function()
    return function(self, sheet)
        local ctx = context()
        local old = ctx:getRootWindow()
        if sheet == nil then names.unset("sheet") else ctx:setRootWindow(sheet) end
        return old
    end
end)

define("CEGUI::System", "setDefaultFont", function()
    return function(self, font) return context():setDefaultFont(font) end
end)

define("CEGUI::System", "setDefaultTooltip", function()
    return function(self, tooltip)
        if tooltip == nil then return names.unset("tooltip") end
        local ctx = context()
        if type(tooltip) == "string" then return ctx:setDefaultTooltipType(tooltip) end
        return ctx:setDefaultTooltipObject(tooltip)
    end
end)

-- setDefaultMouseCursor(imageset, image), (image) or 0.7's BlankMouseCursor / DefaultMouseCursor
-- (no image).
define("CEGUI::System", "setDefaultMouseCursor", function()
    return function(self, a, b)
        local cursor = context():getMouseCursor()
        if type(a) == "string" and type(b) == "string" then return cursor:setDefaultImage(imageName(a, b)) end
        if a == nil or type(a) == "number" then return names.unset("defaultCursor") end
        return cursor:setDefaultImage(a)
    end
end)

define("CEGUI::System", "getDefaultMouseCursor", function()
    return function(self) return context():getMouseCursor():getDefaultImage() end
end)

define("CEGUI::System", "renderGUI", function()
    return function(self) return self:renderAllGUIContexts() end
end)

define("CEGUI::System", "notifyWindowDestroyed", function()
    return function() end
end)

define("CEGUI::MouseCursor", "getSingleton", function()
    return function() return context():getMouseCursor() end
end)

define("CEGUI::MouseCursor", "setImage", function(original)
    return function(self, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
        if a == nil or type(a) == "number" then return names.unset("cursor") end
        return original(self, a)
    end
end)

C.BlankMouseCursor = C.BlankMouseCursor or 0
C.DefaultMouseCursor = C.DefaultMouseCursor or -1

-- ---- Managers --------------------------------------------------------------------------------------
define("CEGUI::SchemeManager", "create", function()
    return function(self, file, group)
        if group ~= nil and group ~= "" then return self:createFromFile(file, group) end
        return self:createFromFile(file)
    end
end)

define("CEGUI::FontManager", "create", function()
    return function(self, file, group)
        if group ~= nil and group ~= "" then return self:createFromFile(file, group) end
        return self:createFromFile(file)
    end
end)

-- ---- Falagard and iterators ---------------------------------------------------------------------------
define("CEGUI::WidgetComponent", "getWidgetNameSuffix", function()
    return function(self) return self:getWidgetName() end
end)
define("CEGUI::WidgetComponent", "setWidgetNameSuffix", function()
    return function(self, suffix) return self:setWidgetName(suffix) end
end)
define("CEGUI::WidgetLookManager", "parseLookNFeelSpecification", function()
    return function(self, file, group)
        if group ~= nil and group ~= "" then return self:parseLookNFeelSpecificationFromFile(file, group) end
        return self:parseLookNFeelSpecificationFromFile(file)
    end
end)
-- The window manager's iterator: key() the window's name (its full name where it has one).
define("CEGUI::WindowIterator", "key", function()
    return function(self) return self:value():getName() end
end)

-- ---- CoordConverter: a window's coordinates on the screen ---------------------------------------------
local function screenOrigin(window)
    local outer = window:getUnclippedOuterRect():get()
    return outer:left(), outer:top(), window:getPixelSize()
end
local function onScreen(value, origin, extent)
    if type(value) == "number" then return origin + value end
    return origin + value:asAbsolute(extent)
end
define("CEGUI::CoordConverter", "windowToScreenX", function()
    return function(self, window, x)
        local left, _, size = screenOrigin(window)
        return onScreen(x, left, size.width)
    end
end)
define("CEGUI::CoordConverter", "windowToScreenY", function()
    return function(self, window, y)
        local _, top, size = screenOrigin(window)
        return onScreen(y, top, size.height)
    end
end)
define("CEGUI::CoordConverter", "windowToScreen", function()
    return function(self, window, v)
        local left, top, size = screenOrigin(window)
        if names.isType(v, "CEGUI::URect") then
            return C.Rectf(onScreen(v.min.x, left, size.width), onScreen(v.min.y, top, size.height),
                           onScreen(v.max.x, left, size.width), onScreen(v.max.y, top, size.height))
        end
        if names.isType(v, "CEGUI::Rectf") or names.isType(v, "CEGUI::Rect<float>") then
            return C.Rectf(left + v:left(), top + v:top(), left + v:right(), top + v:bottom())
        end
        return C.Vector2f(onScreen(v.x, left, size.width), onScreen(v.y, top, size.height))
    end
end)

-- ---- Values ------------------------------------------------------------------------------------------
C.colour = C.colour or C.Colour
C.Vector2 = C.Vector2 or C.Vector2f
C.Point = C.Point or C.Vector2f
C.Vector3 = C.Vector3 or C.Vector3f
C.Size = C.Size or C.Sizef
C.Rect = C.Rect or C.Rectf

define("CEGUI::UDim", "asAbsolute", function()
    return function(self, base) return self.scale * base + self.offset end
end)
define("CEGUI::UDim", "asRelative", function()
    return function(self, base)
        if base == 0 then return self.scale end
        return self.offset / base + self.scale
    end
end)
define("CEGUI::UVector2", "asAbsolute", function()
    return function(self, base)
        return C.Vector2f(self.x:asAbsolute(base.width), self.y:asAbsolute(base.height))
    end
end)
define("CEGUI::UVector2", "asRelative", function()
    return function(self, base)
        return C.Vector2f(self.x:asRelative(base.width), self.y:asRelative(base.height))
    end
end)
define("CEGUI::URect", "asAbsolute", function()
    return function(self, base)
        local a, b = self.min, self.max
        return C.Rectf(a.x:asAbsolute(base.width), a.y:asAbsolute(base.height), b.x:asAbsolute(base.width),
                       b.y:asAbsolute(base.height))
    end
end)
define("CEGUI::URect", "asRelative", function()
    return function(self, base)
        local a, b = self.min, self.max
        return C.Rectf(a.x:asRelative(base.width), a.y:asRelative(base.height), b.x:asRelative(base.width),
                       b.y:asRelative(base.height))
    end
end)

-- ---- Widgets -----------------------------------------------------------------------------------------
C.Checkbox = C.Checkbox or C.ToggleButton

for _, className in ipairs({"CEGUI::Editbox", "CEGUI::Combobox", "CEGUI::MultiLineEditbox"}) do
    define(className, "getCaratIndex", function()
        return function(self) return self:getCaretIndex() end
    end)
    define(className, "setCaratIndex", function()
        return function(self, index) return self:setCaretIndex(index) end
    end)
end
define("CEGUI::MultiLineEditbox", "ensureCaratIsVisible", function()
    return function(self) return self:ensureCaretIsVisible() end
end)
for _, className in ipairs({"CEGUI::Editbox", "CEGUI::Combobox"}) do
    define(className, "isTextValid", function()
        return function(self)
            return self:getTextMatchState() == C.RegexMatcher.MS_VALID
        end
    end)
end

define("CEGUI::ProgressBar", "getStep", function()
    return function(self) return self:getStepSize() end
end)

-- Images by imageset and image, beside today's image or image name.
for _, className in ipairs({"CEGUI::ListboxItem", "CEGUI::TreeItem"}) do
    define(className, "setSelectionBrushImage", function(original)
        if original == nil then return nil end
        return function(self, a, b)
            if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
            return original(self, a)
        end
    end)
end
define("CEGUI::ImageryComponent", "setImage", function(original)
    return function(self, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
        return original(self, a)
    end
end)
define("CEGUI::FrameComponent", "setImage", function(original)
    return function(self, part, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, part, imageName(a, b)) end
        return original(self, part, a)
    end
end)
define("CEGUI::ImageDim", "setSourceImage", function(original)
    return function(self, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
        return original(self, a)
    end
end)

-- ---- Image: 0.7's sizes and offsets; getName stays today's ("imageset/image") ----------------------
define("CEGUI::Image", "getSize", function()
    return function(self)
        local s = self:getRenderedSize()
        return C.Sizef(s.width, s.height)
    end
end)
define("CEGUI::Image", "getWidth", function()
    return function(self) return self:getRenderedSize().width end
end)
define("CEGUI::Image", "getHeight", function()
    return function(self) return self:getRenderedSize().height end
end)
define("CEGUI::Image", "getOffsets", function()
    return function(self)
        local o = self:getRenderedOffset()
        return C.Vector2f(o.x, o.y)
    end
end)
define("CEGUI::Image", "getOffsetX", function()
    return function(self) return self:getRenderedOffset().x end
end)
define("CEGUI::Image", "getOffsetY", function()
    return function(self) return self:getRenderedOffset().y end
end)
define("CEGUI::Image", "getImagesetName", function()
    return function(self)
        local name = self:getName()
        return name:match("^(.*)/") or name
    end
end)

-- ---- Imageset and ImagesetManager over the image manager ----------------------------------------------
-- An imageset is the images named "imageset/..." and the texture of the imageset's name, as the image
-- manager makes them from an imageset file or an image file.
local images = function() return C.ImageManager:getSingleton() end
local renderer = function() return C.System:getSingleton():getRenderer() end

local Imageset = {}
Imageset.__index = Imageset
local imagesets = setmetatable({}, {__mode = "v"})

local function imagesetOf(name)
    local set = imagesets[name]
    if not set then
        set = setmetatable({name = name}, Imageset)
        imagesets[name] = set
    end
    return set
end

local function isImagesetDefined(name)
    return type(name) == "string" and renderer():isTextureDefined(name)
end

local function unknownImageset(entry, name)
    fail(entry, "CEGUI::UnknownObjectException: ImagesetManager::get - A Imageset object with the specified " ..
         "name '" .. tostring(name) .. "' does not exist within the system")
end

local function imageOf(set, entry, image)
    local manager = images()
    local name = imageName(set.name, image)
    if not manager:isDefined(name) then
        fail(entry, "CEGUI::UnknownObjectException: Imageset::getImage - The Image named '" .. tostring(image) ..
             "' could not be found in Imageset '" .. set.name .. "'.")
    end
    return manager:get(name)
end

-- The images of the set, by their names within it: one pass over the image manager's images, which
-- keeps them in one list.
local function imageNames(set)
    local list, prefix = {}, set.name .. "/"
    local it = images():getIterator()
    while not it:isAtEnd() do
        local key = it:key()
        if key == set.name then
            list[#list + 1] = "full_image"
        elseif key:sub(1, #prefix) == prefix then
            list[#list + 1] = key:sub(#prefix + 1)
        end
        it:next()
    end
    table.sort(list)
    return list
end

function Imageset:getName() return self.name end
function Imageset:getTexture() return renderer():getTexture(self.name) end
function Imageset:isImageDefined(image) return images():isDefined(imageName(self.name, image)) end
function Imageset:getImage(image) return imageOf(self, "getImage", image) end
function Imageset:getImageSize(image) return imageOf(self, "getImageSize", image):getSize() end
function Imageset:getImageWidth(image) return imageOf(self, "getImageWidth", image):getWidth() end
function Imageset:getImageHeight(image) return imageOf(self, "getImageHeight", image):getHeight() end
function Imageset:getImageOffset(image) return imageOf(self, "getImageOffset", image):getOffsets() end
function Imageset:getImageOffsetX(image) return imageOf(self, "getImageOffsetX", image):getOffsetX() end
function Imageset:getImageOffsetY(image) return imageOf(self, "getImageOffsetY", image):getOffsetY() end
function Imageset:getImageCount() return #imageNames(self) end
function Imageset:undefineImage(image)
    local name = imageName(self.name, image)
    if images():isDefined(name) then images():destroy(name) end
end
function Imageset:defineImage(image, a, b, c)
    local area, offset
    if c ~= nil then
        area, offset = C.Rectf(a, b), c
    else
        area, offset = a, b
    end
    local made = tolua.cast(images():create("BasicImage", imageName(self.name, image)), "CEGUI::BasicImage")
    made:setTexture(self:getTexture())
    made:setArea(area)
    made:setOffset(offset)
    return made
end
-- 0.7's image iterator: key() the image's name in the set, value() the image.
function Imageset:getIterator()
    local set, list, at = self, imageNames(self), 1
    local it = {}
    function it:isAtEnd() return at > #list end
    function it:isAtStart() return at == 1 end
    function it:key() return list[at] end
    function it:value() return set:getImage(list[at]) end
    function it:next() at = at + 1 return self end
    function it:previous() at = at - 1 return self end
    function it:toStart() at = 1 end
    function it:toEnd() at = #list + 1 end
    return it
end

local ImagesetManager = {}
function ImagesetManager:getSingleton() return ImagesetManager end
function ImagesetManager:isDefined(name) return isImagesetDefined(name) end
function ImagesetManager:get(name)
    if not isImagesetDefined(name) then unknownImageset("get", name) end
    return imagesetOf(name)
end
ImagesetManager.getImageset = ImagesetManager.get
-- create(file[, group[, action]]): an imageset already present is returned as it is (XREA_RETURN).
function ImagesetManager:create(file, group)
    if type(file) ~= "string" then fail("create", "an imageset file expected") end
    local name, why = names.imagesetName(file, group or "")
    if not name then fail("create", why) end
    if not isImagesetDefined(name) then
        if group ~= nil and group ~= "" then images():loadImageset(file, group) else images():loadImageset(file) end
    end
    return imagesetOf(name)
end
function ImagesetManager:createFromImageFile(name, file, group)
    if type(name) ~= "string" or type(file) ~= "string" then
        fail("createFromImageFile", "the imageset's name and an image file expected")
    end
    if not isImagesetDefined(name) then
        if group ~= nil and group ~= "" then
            images():addFromImageFile(name, file, group)
        else
            images():addFromImageFile(name, file)
        end
    end
    return imagesetOf(name)
end
-- The whole picture of an imageset made from an image file is the image of the imageset's own name.
function ImagesetManager:destroy(set)
    local name = type(set) == "table" and set.name or set
    if not isImagesetDefined(name) then return end
    if images():isDefined(name) then images():destroy(name) end
    images():destroyImageCollection(name)
end
function ImagesetManager:notifyDisplaySizeChanged(size) return images():notifyDisplaySizeChanged(size) end

for _, class in ipairs({Imageset, ImagesetManager}) do
    for key, f in pairs(class) do
        if type(f) == "function" then class[key] = entry(f) end
    end
end
C.Imageset = Imageset
C.ImagesetManager = ImagesetManager
)lua";

}  // namespace

// Puts the surface into one Lua state, in this order: the size fields, compiling the chunk, the
// table of helpers, the tables kept from earlier installs, and running the chunk with the helpers
// as its argument. The library's CEGUI module has to be there beforehand. It can be run again on
// the same state, and the stack is back at its starting height on each return. Failures are
// printed to stderr and not reported to the caller.
void InstallLegacyScriptSurface(lua_State* L) {
    // A null state is accepted and means that there is nothing to install into.
    if (!L)
        return;
    // The chunk begins by taking the global CEGUI and indexes it throughout. If the library's
    // bindings have not been loaded the global is nil, and installing is skipped quietly.
    lua_getglobal(L, "CEGUI");
    const bool module = lua_istable(L, -1);
    // Popped before the decision, so that both paths go on with a balanced stack.
    lua_pop(L, 1);
    if (!module)
        return;
    // The size fields are native and need nothing from the chunk, so they are in place even if it
    // fails to compile or run.
    InstallSizeFields(L);
    // kSurface is an array, so sizeof is its full length, and the 1 taken off is the closing zero,
    // which is not part of the source. The "=" makes Lua use the rest of the chunk name as it is,
    // so errors start with "CEGUI 0.7 surface:" and a line number. The chunk's rethrow strips
    // exactly that text, so the name and its pattern must be changed together.
    if (luaL_loadbuffer(L, kSurface, sizeof(kSurface) - 1, "=CEGUI 0.7 surface") != 0) {
        // On a failed compile the message is on the stack in place of the function. It is printed
        // and then popped.
        std::fprintf(stderr, "CEGUI 0.7 surface: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    // From here the compiled chunk lies below this table. The two must stay next to each other,
    // because the call at the end takes the table as the chunk's single argument, which the chunk
    // reads as names.
    lua_newtable(L);  // names
    // These keys are the ones the chunk calls as names.find, names.nameOf and so on, so a rename
    // has to be made in both places. The list needs no closing null row, since it is walked by a
    // range loop and not by luaL_register.
    static const luaL_Reg kHelpers[] = {
        {"find", &FindEntry},         {"nameOf", &NameOfEntry},         {"record", &RecordEntry},
        {"child", &ChildEntry},       {"setPrefix", &SetPrefixEntry},   {"unset", &UnsetEntry},
        {"isWindow", &IsWindowEntry}, {"classTable", &ClassTableEntry}, {"imagesetName", &ImagesetNameEntry},
        {"byString", &ByStringEntry}, {"isType", &IsTypeEntry},         {"initialisation", &InitialisationEntry},
    };
    for (const luaL_Reg& helper : kHelpers) {
        // The helpers are pushed without upvalues. What they remember between calls lies outside
        // Lua, with the window names and the layout prefix.
        lua_pushcfunction(L, helper.func);
        lua_setfield(L, -2, helper.name);
    }
    // The tables kept across installs: the entries the wrappers stand on, and the wrappers.
    static const char kKept[] = "gui.legacySurface";
    // The registry outlives this call and is out of reach of ordinary scripts. Keeping the tables
    // there is what lets a second install know which entries are the library's and which are
    // wrappers made by the first.
    lua_getfield(L, LUA_REGISTRYINDEX, kKept);
    // First install in this state: the nil is dropped and the pair of tables is made. Either way
    // the kept table is on top of the stack afterwards, so the lines that follow need not know
    // which case it was.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // originals maps an id such as "CEGUI::Window.getName" to the library's entry. On a second
        // install define finds its own earlier wrapper under getName, sees it in wrappers, and
        // keeps the stored original. Without this record the new wrapper would be built on the old
        // one, and another layer would be added with every install.
        lua_newtable(L);
        lua_setfield(L, -2, "originals");
        // wrappers is a set with the functions themselves as keys, which is how define tells its
        // own work from the library's. If the library's module has been registered anew, the entry
        // found there is not in the set and becomes the new original.
        lua_newtable(L);
        lua_newtable(L);  // weak keys: a wrapper replaced goes
        lua_pushliteral(L, "k");
        // The mode is stored in the metatable before that is attached to the wrappers table, so
        // the table is weak from the moment its metatable is set.
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_setfield(L, -2, "wrappers");
        // lua_setfield pops the value it stores, so a second reference is pushed for the registry
        // and the first stays on the stack for the lines below.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kKept);
    }
    // The stack is now chunk, names, kept table. Each field read goes on top of these, which puts
    // names at -3 for the following store. The tables are shared and not copied, so what define
    // writes during this install is there for the next one.
    lua_getfield(L, -1, "originals");
    lua_setfield(L, -3, "originals");
    lua_getfield(L, -1, "wrappers");
    lua_setfield(L, -3, "wrappers");
    // Drops the kept table and leaves just the chunk with names above it, the layout lua_pcall
    // needs for one argument.
    lua_pop(L, 1);
    // Runs the chunk, which makes all the wrappers in the order of its source. The call is
    // protected because an error with no handler above it would end in Lua's panic function. If it
    // fails part way, the entries defined up to that point remain in place. No results are asked
    // for, so on success the stack is already level.
    if (lua_pcall(L, 1, 0, 0) != 0) {
        std::fprintf(stderr, "CEGUI 0.7 surface: %s\n", lua_tostring(L, -1));
        // A failed call leaves its one error value on the stack, and removing it restores the
        // height the caller had.
        lua_pop(L, 1);
    }
}

}  // namespace gui
