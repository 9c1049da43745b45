// CEGUI 0.7.1's script surface: the entries are Lua functions made of 0.8.7's guarded entries (a
// library failure is raised by the guard, in the guard's frame), one chunk per concern
// (the Lua files of gui/cegui071/lua/, built in: gui/cegui071/SurfaceChunks.h). This file installs them, with
// what they share and a few native helpers for what a script cannot reach: the registry of full
// names, the library calls that take a null object, USize's 0.7 fields. The helpers never raise a Lua
// error: they answer nil or false, and the Lua side raises.
#include "gui/cegui071/ScriptSurface.h"

#include "foundation/ScriptValues.h"
#include "game/script/LuaManager.h"
#include "game/script/OpenedBaseLibrary.h"
#include "game/script/ScriptErrors.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/cegui071/FormsInUse.h"
#include "gui/cegui071/GuiFiles.h"
#include "gui/cegui071/SurfaceChunks.h"
#include "gui/cegui071/WindowNames.h"
#include "gui/renderer/Direct3D9Texture.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/text/GuiRegexMatcher.h"
#include "gui/text/GuiString.h"
#include "gui/windows/NearNames.h"
#include "gui/windows/WindowResourceIndex.h"

#include <CEGUI/Element.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/Image.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Logger.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/Rect.h>
#include <CEGUI/ResourceProvider.h>
#include <CEGUI/Size.h>
#include <CEGUI/System.h>
#include <CEGUI/UDim.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/DragContainer.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/Tooltip.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <pcre.h>
#include <tolua++.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace gui::cegui071 {

namespace {

CEGUI::Window* WindowAt(lua_State* L, int index) {
    return LibraryObjectAt<CEGUI::Window>(L, index, "const CEGUI::Window");
}

void PushWindow(lua_State* L, CEGUI::Window* window) {
    if (window)
        tolua_pushusertype(L, window, "CEGUI::Window");
    else
        lua_pushnil(L);
}

// The string at `index` when it is one without a NUL (no window's name holds one), else null.
const char* NameAt(lua_State* L, int index, size_t* length = nullptr) {
    size_t held = 0;
    const char* name = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &held) : nullptr;
    if (length)
        *length = held;
    return name && std::strlen(name) == held ? name : nullptr;
}

// find(name): the window of a full name, or nil.
int FindEntry(lua_State* L) {
    CEGUI::Window* window = nullptr;
    size_t length = 0;
    if (const char* name = NameAt(L, 1, &length)) {
        try {
            window = WindowNamed(std::string_view(name, length));
        } catch (...) {
            window = nullptr;
        }
    }
    PushWindow(L, window);
    return 1;
}

// nameOf(window): its full name, or nil.
int NameOfEntry(lua_State* L) {
    const std::string* name = NameOfWindow(WindowAt(L, 1));
    if (name)
        lua_pushlstring(L, name->data(), name->size());
    else
        lua_pushnil(L);
    return 1;
}

// What the registry holds for a name beside its characters: its entries both ways and the string's head, in
// the heap.
constexpr size_t kRecordedNameBytes = 256;

// record(window, name [, undoing]): false when another window has the name. The registry's copy of the name is
// held as long as the window, counted in the GUI's memory for scripts as what the script's call made; where the
// count cannot take it, nil and the refusal, nothing changed. A record that puts back the name a failed call
// took (`undoing`) is never refused.
int RecordEntry(lua_State* L) {
    CEGUI::Window* window = WindowAt(L, 1);
    size_t length = 0;
    const char* name = NameAt(L, 2, &length);
    const bool undoing = lua_toboolean(L, 3) != 0;
    if (!undoing && window && name && !gui::GuiMemoryFits(length + kRecordedNameBytes)) {
        char refusal[300];
        gui::WriteGuiMemoryRefusal(refusal, sizeof refusal, "a window's full name", length + kRecordedNameBytes);
        lua_pushnil(L);
        lua_pushstring(L, refusal);
        return 2;
    }
    bool recorded = false;
    if (window && name) {
        try {
            // Within the bound, as asked above: what a rehash of the registry takes past it is counted.
            const gui::CountedGuiWork counted;
            const gui::NeverRefusedGuiWork whole;
            recorded = RecordWindowName(window, std::string(name, length));
        } catch (...) {
            recorded = false;
        }
    }
    lua_pushboolean(L, recorded);
    return 1;
}

// forget(window): the window has no full name.
int ForgetEntry(lua_State* L) {
    if (CEGUI::Window* window = WindowAt(L, 1))
        ForgetWindowName(window);
    return 0;
}

// child(parent, name, anyDepth): the window of a full name that is a child of `parent` (with
// anyDepth, a descendant), or nil.
int ChildEntry(lua_State* L) {
    CEGUI::Window* parent = WindowAt(L, 1);
    size_t length = 0;
    const char* name = NameAt(L, 2, &length);
    CEGUI::Window* found = nullptr;
    if (parent && name) {
        CEGUI::Window* window = nullptr;
        try {
            window = WindowNamed(std::string_view(name, length));
        } catch (...) {
            window = nullptr;
        }
        if (window && (lua_toboolean(L, 3) ? window->isAncestor(parent) : window->getParent() == parent))
            found = window;
    }
    PushWindow(L, found);
    return 1;
}

// setPrefix(prefix): what a 0.7 layout load puts before its windows' full names. Only a script
// written for 0.7 loads a layout so: its reads are answered in 0.7's forms (gui/cegui071/FormsInUse.h).
int SetPrefixEntry(lua_State* L) {
    NoteFormsInUse(L);
    const char* prefix = lua_tostring(L, 1);
    try {
        SetLayoutPrefix(prefix ? prefix : "");
    } catch (...) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    return 1;
}

// noteForms(): the script has used a form only 0.7 knows (an entry's 0.7 arguments): its reads are
// answered in 0.7's forms from now on (gui/cegui071/FormsInUse.h).
int NoteFormsEntry(lua_State* L) {
    NoteFormsInUse(L);
    return 0;
}

// unset(what[, window]): the library calls that take a null object, which a script cannot pass
// through the guard: the sheet, the default cursor image, the cursor's image, the default tooltip,
// a window's own cursor, a drag container's cursor while dragging. True when done.
int UnsetEntry(lua_State* L) {
    const char* what = lua_tostring(L, 1);
    CEGUI::Window* window = WindowAt(L, 2);
    CEGUI::DragContainer* drag = nullptr;
    bool done = false;
    try {
        CEGUI::System* system = CEGUI::System::getSingletonPtr();
        if (system && what) {
            CEGUI::GUIContext& context = system->getDefaultGUIContext();
            if (std::strcmp(what, "sheet") == 0)
                context.setRootWindow(nullptr);
            else if (std::strcmp(what, "defaultCursor") == 0)
                context.getMouseCursor().setDefaultImage(static_cast<const CEGUI::Image*>(nullptr));
            else if (std::strcmp(what, "cursor") == 0)
                context.getMouseCursor().setImage(static_cast<const CEGUI::Image*>(nullptr));
            else if (std::strcmp(what, "tooltip") == 0) {
                // No tooltip, as 0.7 left none: today's context would make one again from the type.
                context.setDefaultTooltipType("");
                context.setDefaultTooltipObject(nullptr);
            } else if (std::strcmp(what, "windowCursor") == 0 && window) {
                window->setMouseCursor(static_cast<const CEGUI::Image*>(nullptr));
                RereadWindowResources(window);
            } else if (std::strcmp(what, "dragCursor") == 0) {
                drag = dynamic_cast<CEGUI::DragContainer*>(window);
                if (drag)
                    drag->setDragCursorImage(static_cast<const CEGUI::Image*>(nullptr));
            }
            done = std::strcmp(what, "dragCursor") == 0 ? drag != nullptr
                                                        : std::strcmp(what, "windowCursor") != 0 || window;
        }
    } catch (...) {
        done = false;
    }
    lua_pushboolean(L, done);
    return 1;
}

// imagesetName(file, group): the name an imageset file gives itself; nil and why when the file
// cannot be read or names none.
int ImagesetNameEntry(lua_State* L) {
    const char* file = lua_tostring(L, 1);
    const char* group = lua_tostring(L, 2);
    char name[256] = "";
    char error[512] = "";
    try {
        CEGUI::System* system = CEGUI::System::getSingletonPtr();
        CEGUI::ResourceProvider* provider = system ? system->getResourceProvider() : nullptr;
        if (!file || !provider) {
            std::snprintf(error, sizeof(error), "no imageset file");
        } else {
            CEGUI::RawDataContainer raw;
            // No group: the image manager's, where it reads imagesets from.
            const CEGUI::String inGroup =
                group && group[0] ? CEGUI::String(group) : CEGUI::ImageManager::getImagesetDefaultResourceGroup();
            provider->loadRawDataContainer(file, raw, inGroup);
            const std::string own =
                GuiFileRootName(reinterpret_cast<const char*>(raw.getDataPtr()), raw.getDataPtr() ? raw.getSize() : 0);
            provider->unloadRawDataContainer(raw);
            if (own.empty() || own.size() >= sizeof(name))
                std::snprintf(error, sizeof(error), "the imageset file '%s' gives no name", file);
            else
                std::snprintf(name, sizeof(name), "%s", own.c_str());
        }
    } catch (const CEGUI::Exception& e) {
        std::snprintf(error, sizeof(error), "%s", e.getMessage().c_str());
    } catch (...) {
        std::snprintf(error, sizeof(error), "the imageset file cannot be read");
    }
    if (name[0]) {
        lua_pushstring(L, name);
        return 1;
    }
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

// typeHint(type): in place of the library's "Have you forgotten to load a scheme file?" for a window
// type nothing registers, what the script's author can act on where a scheme of its look is loaded
// (gui::WindowTypeHint); nil where no type of the look is known (the library's question is the right one).
int TypeHintEntry(lua_State* L) {
    char hint[1024] = "";
    if (const char* type = lua_tostring(L, 1)) {
        try {
            std::snprintf(hint, sizeof hint, "%s", gui::WindowTypeHint(type).c_str());
        } catch (...) {
            hint[0] = '\0';
        }
    }
    if (hint[0])
        lua_pushstring(L, hint);
    else
        lua_pushnil(L);
    return 1;
}

// takeImageFailure(): the first image file a texture could not load since the last call, as the GUI
// log names it and why; nil for none. 0.7.1's renderers raised where today's texture logs and stays
// empty: the surface's entries that load image files fail with it.
int TakeImageFailureEntry(lua_State* L) {
    char failure[1024] = "";
    try {
        std::snprintf(failure, sizeof failure, "%s", CEGUI::TakeTextureFileFailure().c_str());
    } catch (...) {
        failure[0] = '\0';
    }
    if (failure[0])
        lua_pushstring(L, failure);
    else
        lua_pushnil(L);
    return 1;
}

// byString(original, other): an entry that calls `other` when its first argument after self is a
// string, and `original` itself otherwise (no Lua frame between the script and the library's entry).
int ByStringDispatch(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(lua_type(L, 2) == LUA_TSTRING ? 2 : 1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int ByStringEntry(lua_State* L) {
    lua_settop(L, 2);
    lua_pushcclosure(L, &ByStringDispatch, 2);
    return 1;
}

// isType(value, type): whether the value is an object of the registered type (or derived from it).
int IsTypeEntry(lua_State* L) {
    const char* type = lua_tostring(L, 2);
    tolua_Error err;
    lua_pushboolean(L, type && lua_type(L, 1) == LUA_TUSERDATA && tolua_isusertype(L, 1, type, 0, &err));
    return 1;
}

// initialisation(window, begin): the window's beginInitialisation or endInitialisation.
int InitialisationEntry(lua_State* L) {
    CEGUI::Window* window = WindowAt(L, 1);
    bool done = false;
    if (window) {
        try {
            if (lua_toboolean(L, 2))
                window->beginInitialisation();
            else
                window->endInitialisation();
            done = true;
        } catch (...) {
            done = false;
        }
    }
    lua_pushboolean(L, done);
    return 1;
}

// USize's fields by 0.7's UVector2 names: size.x is its width, size.y its height (a view of the
// field, as the library's own accessors give). The view lies inside the size: it goes dead with it,
// and keeps a size Lua's collector frees alive while a script holds it.
int USizeGet(lua_State* L, bool width) {
    auto* size = LibraryObjectAt<CEGUI::USize>(L, 1, "const CEGUI::USize");
    if (!size) {
        lua_pushnil(L);
        return 1;
    }
    CEGUI::UDim* field = width ? &size->d_width : &size->d_height;
    ScriptValues::NewValue(L, field);
    tolua_pushusertype(L, field, "CEGUI::UDim");
    NoteValuesInside(L, 1, 1);
    return 1;
}
int USizeGetX(lua_State* L) {
    return USizeGet(L, true);
}
int USizeGetY(lua_State* L) {
    return USizeGet(L, false);
}
int USizeSet(lua_State* L, bool width) {
    auto* size = LibraryObjectAt<CEGUI::USize>(L, 1, "CEGUI::USize");
    const auto* value = LibraryObjectAt<CEGUI::UDim>(L, 2, "const CEGUI::UDim");
    if (size && value)
        (width ? size->d_width : size->d_height) = *value;
    return 0;
}
int USizeSetX(lua_State* L) {
    return USizeSet(L, true);
}
int USizeSetY(lua_State* L) {
    return USizeSet(L, false);
}

void InstallSizeFields(lua_State* L) {
    luaL_getmetatable(L, "CEGUI::USize");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    static const struct {
        const char* table;
        const char* field;
        lua_CFunction function;
    } kFields[] = {
        {".get", "x", &USizeGetX}, {".get", "y", &USizeGetY}, {".set", "x", &USizeSetX}, {".set", "y", &USizeSetY}};
    for (const auto& f : kFields) {
        lua_getfield(L, -1, f.table);
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, f.function);
            lua_setfield(L, -2, f.field);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Whether `text` is valid for the validation string `regex` as CEGUI 0.7.1's matcher judged it: the
// first match PCRE finds in the text must be the whole text (so "a|ab" finds "a" in "ab", and "ab" is
// not valid). False with `why` set when the expression does not compile.
bool ValidAs071(const std::string& regex, const std::string& text, std::string* why) {
    const char* error = nullptr;
    int offset = 0;
    const pcre_extra* bounds = gui::CountedPcre();
    pcre* compiled = pcre_compile(regex.c_str(), PCRE_UTF8, &error, &offset, nullptr);
    if (!compiled) {
        *why = "PCRERegexMatcher::matchRegex: Attempt to use invalid RegEx '" + regex + "'.";
        return false;
    }
    int match[3];
    const int result = pcre_exec(compiled, const_cast<pcre_extra*>(bounds), text.c_str(), static_cast<int>(text.size()),
                                 0, 0, match, 3);
    pcre_free(compiled);
    if (result >= 0)
        return match[1] - match[0] == static_cast<int>(text.size());
    if (result != PCRE_ERROR_NOMATCH && result != PCRE_ERROR_NULL)
        *why = "PCRERegexMatcher::matchRegex: An internal error occurred while attempting to match the RegEx '" +
               regex + "'.";
    return false;
}

// textValid(box): whether an edit box's (a combo box's) whole current text matches its validation
// string as 0.7.1's isTextValid judged it; nil and why when the string cannot be matched or the value
// is no such box. Today's box answers from the state its last change left, which only a
// "TextValidityChanged" handler's answer moves.
int TextValidEntry(lua_State* L) {
    char why[512] = "";
    bool valid = false;
    {
        const CEGUI::Editbox* box = LibraryObjectAt<CEGUI::Editbox>(L, 1, "const CEGUI::Editbox");
        if (const auto* combo = box ? nullptr : LibraryObjectAt<CEGUI::Combobox>(L, 1, "const CEGUI::Combobox")) {
            try {
                box = combo->getEditbox();
            } catch (...) {
                box = nullptr;
            }
        }
        if (!box) {
            std::snprintf(why, sizeof why, "an edit box or a combo box expected");
        } else {
            std::string failure;
            valid = ValidAs071(box->getValidationString().c_str(), box->getText().c_str(), &failure);
            if (!failure.empty())
                std::snprintf(why, sizeof why, "%s", failure.c_str());
        }
    }
    if (why[0]) {
        lua_pushnil(L);
        lua_pushstring(L, why);
        return 2;
    }
    lua_pushboolean(L, valid);
    return 1;
}

// A window's cached rectangle (getUnclippedOuterRect, ...) takes 0.7's Rect fields left, top, right
// and bottom, read from the rectangle it holds (it has no methods of those names, which would be found
// first). A value gone dead with its window reads nil.
enum class RectSide { kLeft, kTop, kRight, kBottom };
template <RectSide side>
int CachedRectField(lua_State* L) {
    const auto* cached = LibraryObjectAt<CEGUI::Element::CachedRectf>(L, 1, "const CEGUI::Element::CachedRectf");
    bool read = false;
    float value = 0.0f;
    if (cached) {
        try {
            const CEGUI::Rectf& r = cached->get();
            value = side == RectSide::kLeft    ? r.left()
                    : side == RectSide::kTop   ? r.top()
                    : side == RectSide::kRight ? r.right()
                                               : r.bottom();
            read = true;
        } catch (...) {
            read = false;
        }
    }
    if (read)
        lua_pushnumber(L, value);
    else
        lua_pushnil(L);
    return 1;
}

void InstallCachedRectFields(lua_State* L) {
    luaL_getmetatable(L, "CEGUI::Element::CachedRectf");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, ".get");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, ".get");
    }
    static const luaL_Reg kFields[] = {{"left", &CachedRectField<RectSide::kLeft>},
                                       {"top", &CachedRectField<RectSide::kTop>},
                                       {"right", &CachedRectField<RectSide::kRight>},
                                       {"bottom", &CachedRectField<RectSide::kBottom>}};
    for (const luaL_Reg& field : kFields) {
        lua_pushcfunction(L, field.func);
        lua_setfield(L, -2, field.name);
    }
    lua_pop(L, 2);
}

// isWindow(value)
int IsWindowEntry(lua_State* L) {
    lua_pushboolean(L, WindowAt(L, 1) != nullptr);
    return 1;
}

// classTable(name): the class table registered under the name, or nil.
int ClassTableEntry(lua_State* L) {
    const char* name = lua_tostring(L, 1);
    if (!name) {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetatable(L, name);
    return 1;
}

// baseOf(classTable): the class table its class derives from, or nil. Read past `__metatable`, which
// hands scripts a stand-in where the chunks need the class table itself.
int BaseOfEntry(lua_State* L) {
    if (!lua_istable(L, 1) || !lua_getmetatable(L, 1))
        lua_pushnil(L);
    return 1;
}

// Whether a message's first line starts with a place, "chunk:12: " as Lua writes it.
bool StartsWithPlace(const char* message) {
    for (const char* p = message; *p && *p != '\n'; ++p) {
        if (p == message || *p != ':' || p[1] < '0' || p[1] > '9')
            continue;
        const char* end = p + 1;
        while (*end >= '0' && *end <= '9')
            ++end;
        if (end[0] == ':' && end[1] == ' ')
            return true;
    }
    return false;
}

// The length of the surface's own place a message starts with ("cegui071/window.lua:12: "), or 0.
size_t SurfacePlaceLength(const char* message) {
    static const char kFolder[] = "cegui071/";
    if (std::strncmp(message, kFolder, sizeof kFolder - 1) != 0)
        return 0;
    const char* p = message + sizeof kFolder - 1;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
        ++p;
    if (std::strncmp(p, ".lua:", 5) != 0)
        return 0;
    const char* digits = p + 5;
    const char* end = digits;
    while (*end >= '0' && *end <= '9')
        ++end;
    return end > digits && end[0] == ':' && end[1] == ' ' ? static_cast<size_t>(end + 2 - message) : 0;
}

// An entry of the surface (upvalue 1: its Lua function; upvalue 2: its name, or nil). It runs the
// function protected and raises its error from here, so that a script's traceback shows the script's
// lines below the entry, as it does for the library's entries, never the surface's own. A library
// failure the guard placed at the surface's line is placed at the script's and named after the entry
// the script called (0.7.1's module named its own entry, whichever call inside it failed); an error
// that names a place of its own (a handler's error, which a call the function made let through, or a
// fault of the surface) keeps it; any other is placed at the script's line. Each entry answers one
// value at most (none answers more in 0.7.1's module).
int SurfaceEntryCall(lua_State* L) {
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (lua_pcall(L, arguments, 1, 0) == 0)
        return 1;
    if (lua_type(L, -1) == LUA_TSTRING) {
        const char* message = lua_tostring(L, -1);
        const size_t surface = SurfacePlaceLength(message);
        static const char kLibraryFailure[] = "error in function '";
        constexpr size_t kFailureLength = sizeof kLibraryFailure - 1;
        const char* failure = message + surface;
        const char* named = std::strncmp(failure, kLibraryFailure, kFailureLength) == 0
                                ? std::strstr(failure + kFailureLength, "': ")
                                : nullptr;
        if (surface && named) {
            CLuaManager::PushScriptPlace(L);
            if (lua_isstring(L, lua_upvalueindex(2))) {
                lua_pushliteral(L, "error in function '");
                lua_pushvalue(L, lua_upvalueindex(2));
                lua_pushstring(L, named);
                lua_concat(L, 4);
            } else {
                lua_pushstring(L, failure);
                lua_concat(L, 2);
            }
        } else if (!surface && !StartsWithPlace(message)) {
            CLuaManager::PushScriptPlace(L);
            lua_pushvalue(L, -2);
            lua_concat(L, 2);
        }
    }
    return scripterrors::Raise(L);
}

// entry(function[, name]): the function as the entry `name` of the surface (SurfaceEntryCall); nil for
// no function.
int EntryOfEntry(lua_State* L) {
    lua_settop(L, 2);
    if (!lua_isfunction(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    if (!lua_isstring(L, 2)) {
        lua_pushnil(L);
        lua_replace(L, 2);
    }
    lua_pushcclosure(L, &SurfaceEntryCall, 2);
    return 1;
}

// A surface that cannot be installed whole is a fault of the client, not of a script: it goes where
// the host's script errors go (the terminal and the script log) and into the GUI's log.
void ReportInstallFailure(const std::string& what) {
    const std::string text = "CEGUI 0.7.1 script surface: " + what;
    CLuaManager::ReportScriptError(text);
    if (CEGUI::Logger* logger = CEGUI::Logger::getSingletonPtr())
        logger->logEvent(CEGUI::LibraryStr(text.c_str()), CEGUI::Errors);
}

// A chunk that fails to load or run: its error is on the stack (popped).
void ReportChunkFailure(lua_State* L, const SurfaceChunk& chunk) {
    const char* error = lua_tostring(L, -1);
    const std::string what = std::string(chunk.name + 1) +
                             " failed, its entries are missing: " + (error ? error : "(an error that is not a string)");
    lua_pop(L, 1);
    ReportInstallFailure(what);
}

bool LoadChunk(lua_State* L, const SurfaceChunk& chunk) {
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(chunk.text), chunk.size, chunk.name) == 0)
        return true;
    ReportChunkFailure(L, chunk);
    return false;
}

}  // namespace

void InstallScriptSurface(lua_State* L) {
    if (!L)
        return;
    lua_getglobal(L, "CEGUI");
    const bool module = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!module)
        return;
    InstallSizeFields(L);
    InstallCachedRectFields(L);
    // What the chunks call of the base library comes from the host, as the state was opened: never
    // from the globals, where a script may have put a function that would be handed the class tables.
    scriptbase::PushOpenedBaseLibrary(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        ReportInstallFailure("the host kept no base library for it, it is not installed");
        return;
    }
    const int base = lua_gettop(L);
    // Each chunk has a name of its own, so that a fault of the surface is told from the script's.
    if (!LoadChunk(L, kSharedChunk)) {
        lua_pop(L, 1);
        return;
    }
    lua_newtable(L);  // names
    static const luaL_Reg kHelpers[] = {
        {"find", &FindEntry},
        {"nameOf", &NameOfEntry},
        {"record", &RecordEntry},
        {"forget", &ForgetEntry},
        {"child", &ChildEntry},
        {"setPrefix", &SetPrefixEntry},
        {"unset", &UnsetEntry},
        {"isWindow", &IsWindowEntry},
        {"classTable", &ClassTableEntry},
        {"imagesetName", &ImagesetNameEntry},
        {"byString", &ByStringEntry},
        {"isType", &IsTypeEntry},
        {"initialisation", &InitialisationEntry},
        {"baseOf", &BaseOfEntry},
        {"entry", &EntryOfEntry},
        {"textValid", &TextValidEntry},
        {"takeImageFailure", &TakeImageFailureEntry},
        {"typeHint", &TypeHintEntry},
        {"noteForms", &NoteFormsEntry},
    };
    for (const luaL_Reg& helper : kHelpers) {
        lua_pushcfunction(L, helper.func);
        lua_setfield(L, -2, helper.name);
    }
    // The tables kept across installs: the entries the wrappers stand on, and the wrappers.
    static const char kKept[] = "gui.cegui071Surface";
    lua_getfield(L, LUA_REGISTRYINDEX, kKept);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_setfield(L, -2, "originals");
        lua_newtable(L);
        lua_newtable(L);  // weak keys: a wrapper replaced goes
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_setfield(L, -2, "wrappers");
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kKept);
    }
    lua_getfield(L, -1, "originals");
    lua_setfield(L, -3, "originals");
    lua_getfield(L, -1, "wrappers");
    lua_setfield(L, -3, "wrappers");
    lua_pop(L, 1);
    lua_pushvalue(L, base);
    if (lua_pcall(L, 2, 1, 0) != 0) {  // the shared table
        ReportChunkFailure(L, kSharedChunk);
        lua_pop(L, 1);
        return;
    }
    for (std::size_t i = 0; i < kConcernChunkCount; ++i) {
        const SurfaceChunk* chunk = kConcernChunks[i];
        if (!LoadChunk(L, *chunk))
            continue;
        lua_pushvalue(L, base + 1);
        lua_pushvalue(L, base);
        if (lua_pcall(L, 2, 0, 0) != 0)
            ReportChunkFailure(L, *chunk);
    }
    lua_pop(L, 2);
}

}  // namespace gui::cegui071
