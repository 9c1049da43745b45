// Event names, window property names and image values in CEGUI 0.7's form, taken by the library's
// entries at run time from the same table the converter of GUI files reads (gui/cegui071/RenameTable.h):
// subscribeEvent, fireEvent and the other entries that name an event take 0.7's event names (those of
// 0.7's System reach today's GUI context or mouse cursor);
// setProperty, getProperty, isPropertyPresent and the other entries that name a window's property
// take 0.7's property names (the one-axis "UnifiedXPosition", ... included) and images named
// "set:X image:Y"; PropertyHelper's boolToString, imageToString and stringToImage answer and read
// 0.7's strings for a script that speaks 0.7's forms (gui/cegui071/FormsInUse.h); setName keeps 0.7's
// full names unique: a window with one (gui/cegui071/WindowNames.h) is not renamed to another's.
#include "game/script/ScriptErrors.h"
#include "gui/cegui071/FormsInUse.h"
#include "gui/cegui071/PropertyDefaults.h"
#include "gui/cegui071/RenameTable.h"
#include "gui/cegui071/WindowNames.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/text/GuiString.h"

#include <CEGUI/Font.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/Image.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Logger.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

extern "C" {
#include <lua.h>
}

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace gui::cegui071 {

namespace {

constexpr char kFormsInUseKey[] = "gui.cegui071FormsInUse";

enum Kind {
    kEventName = 1,      // the entry's first argument names an event
    kPropertyName,       // ... a property: getPropertyHelp
    kPropertyDefault,    // getPropertyDefault(name): answered in the forms getProperty answers
    kPropertyIsDefault,  // isPropertyDefault(name): whether getProperty answers getPropertyDefault's answer
    kPropertyWrite,      // setProperty(name, value)
    kPropertyRead,       // getProperty(name)
    kPropertyPresent,    // isPropertyPresent(name)
    kBoolToString,       // PropertyHelper:boolToString(b)
    kImageToString,      // PropertyHelper:imageToString(image)
    kStringToImage,      // PropertyHelper:stringToImage(text)
    kRenaming,           // Window:setName(name)
};

CEGUI::String Utf8(const std::string& text) {
    return CEGUI::LibraryStr(text.c_str());
}

void ReplaceWith(lua_State* L, int index, const std::string& text) {
    const int at = index < 0 ? lua_gettop(L) + index + 1 : index;
    lua_pushlstring(L, text.data(), text.size());
    lua_replace(L, at);
}

// Upvalue 1: the entry wrapped; 3: kEventName. An event of 0.7's System named on the system is named on
// the object that fires it today.
int EventNameEntry(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING)
        return CallWrappedEntry(L);
    bool earlier = false;
    {
        const std::string name = lua_tostring(L, 2);
        const CEGUI::System* system = LibraryObjectAt<CEGUI::System>(L, 1, "const CEGUI::System");
        if (const RenamedEvent* moved = system ? SystemEventMoved(name) : nullptr) {
            // 0.7's System fired these; today its default GUI context or that context's cursor does.
            CEGUI::GUIContext& context = system->getDefaultGUIContext();
            if (moved->owner == EventOwner::kMouseCursor)
                tolua_pushusertype(L, &context.getMouseCursor(), "CEGUI::MouseCursor");
            else
                tolua_pushusertype(L, &context, "CEGUI::GUIContext");
            lua_replace(L, 1);
            ReplaceWith(L, 2, moved->todayName);
            earlier = true;
        } else {
            const std::string today = TodaysGlobalEventName(name);
            if (today != name) {
                ReplaceWith(L, 2, today);
                earlier = true;
            }
        }
    }
    if (earlier)
        NoteFormsInUse(L);
    return CallWrappedEntry(L);
}

// The one-axis properties of 0.7: one component of today's position or size.
CEGUI::UDim OneAxis(const CEGUI::Window& window, const std::string& name) {
    if (name == "UnifiedXPosition")
        return window.getXPosition();
    if (name == "UnifiedYPosition")
        return window.getYPosition();
    return name == "UnifiedWidth" ? window.getWidth() : window.getHeight();
}

bool OfPosition(const std::string& name) {
    return name == "UnifiedXPosition" || name == "UnifiedYPosition";
}

// Today's value of the two-axis property that `value` sets one axis of.
std::string TwoAxisValue(const CEGUI::Window& window, const std::string& name, const std::string& value) {
    const CEGUI::UDim axis = CEGUI::PropertyHelper<CEGUI::UDim>::fromString(Utf8(value));
    if (OfPosition(name)) {
        CEGUI::UVector2 position = window.getPosition();
        (name == "UnifiedXPosition" ? position.d_x : position.d_y) = axis;
        return CEGUI::PropertyHelper<CEGUI::UVector2>::toString(position).c_str();
    }
    CEGUI::USize size = window.getSize();
    (name == "UnifiedWidth" ? size.d_width : size.d_height) = axis;
    return CEGUI::PropertyHelper<CEGUI::USize>::toString(size).c_str();
}

// A font's getProperty and getPropertyDefault: for a script that speaks 0.7's forms, its booleans
// (Antialiased, AutoScaled, today a mode whose "true" is both axes) read as 0.7.1's PropertyHelper
// wrote them, "True" and "False", as a window's do, and every default is "", as 0.7.1's font
// properties had none. Any other object's, or another value, is the library's answer.
int FontPropertyRead(lua_State* L, bool isDefault) {
    const CEGUI::Font* font = LibraryObjectAt<CEGUI::Font>(L, 1, "const CEGUI::Font");
    if (!font || lua_type(L, 2) != LUA_TSTRING || !FormsInUse(L))
        return CallWrappedEntry(L);
    bool holdsBool = false;
    {
        const CEGUI::String name = Utf8(lua_tostring(L, 2));
        // 0.7.1 built every font property without a default.
        if (isDefault && font->isPropertyPresent(name)) {
            lua_pushliteral(L, "");
            return 1;
        }
        if (font->isPropertyPresent(name)) {
            const CEGUI::String type = font->getPropertyInstance(name)->getDataType();
            holdsBool = type == CEGUI::PropertyHelper<bool>::getDataTypeName() ||
                        type == CEGUI::PropertyHelper<CEGUI::AutoScaledMode>::getDataTypeName();
        }
    }
    const int results = CallWrappedEntry(L);
    if (holdsBool && results == 1 && lua_type(L, -1) == LUA_TSTRING) {
        const char* value = lua_tostring(L, -1);
        if (std::strcmp(value, "true") == 0 || std::strcmp(value, "false") == 0)
            ReplaceWith(L, -1, *value == 't' ? "True" : "False");
    }
    return results;
}

// A font's isPropertyDefault: for a script that speaks 0.7's forms, whether the property reads as its
// default "" (FontPropertyRead), as 0.7.1 compared them.
int FontPropertyIsDefault(lua_State* L) {
    const CEGUI::Font* font = LibraryObjectAt<CEGUI::Font>(L, 1, "const CEGUI::Font");
    if (!font || lua_type(L, 2) != LUA_TSTRING || !FormsInUse(L))
        return CallWrappedEntry(L);
    int answer = -1;
    try {
        const CEGUI::String name = Utf8(lua_tostring(L, 2));
        if (font->isPropertyPresent(name))
            answer = font->getProperty(name).empty();
    } catch (...) {
        answer = -1;
    }
    if (answer < 0)
        return CallWrappedEntry(L);
    lua_pushboolean(L, answer);
    return 1;
}

// A font's setProperty: for a script that speaks 0.7's forms, a read-only property (the font's Name)
// written is logged and let go, as 0.7.1's font properties did, where today's library throws.
int FontPropertyWrite(lua_State* L) {
    const CEGUI::Font* font = LibraryObjectAt<CEGUI::Font>(L, 1, "const CEGUI::Font");
    if (!font || lua_type(L, 2) != LUA_TSTRING || !FormsInUse(L))
        return CallWrappedEntry(L);
    bool ignored = false;
    {
        const CEGUI::String name = Utf8(lua_tostring(L, 2));
        if (font->isPropertyPresent(name) && !font->getPropertyInstance(name)->isWritable()) {
            CEGUI::Logger::getSingleton().logEvent("FontProperties::" + name +
                                                       "::set: Attempt to set read-only propery '" + name +
                                                       "' on Font '" + font->getName() + "'- ignoring.",
                                                   CEGUI::Errors);
            ignored = true;
        }
    }
    return ignored ? 0 : CallWrappedEntry(L);
}

// Today's default of the two-axis property behind one of 0.7's one-axis properties, that axis alone.
std::string OneAxisDefault(const CEGUI::Window& window, const std::string& name) {
    const CEGUI::String both = window.getPropertyDefault(OfPosition(name) ? "Position" : "Size");
    CEGUI::UDim axis;
    if (OfPosition(name)) {
        const CEGUI::UVector2 position = CEGUI::PropertyHelper<CEGUI::UVector2>::fromString(both);
        axis = name == "UnifiedXPosition" ? position.d_x : position.d_y;
    } else {
        const CEGUI::USize size = CEGUI::PropertyHelper<CEGUI::USize>::fromString(both);
        axis = name == "UnifiedWidth" ? size.d_width : size.d_height;
    }
    return CEGUI::PropertyHelper<CEGUI::UDim>::toString(axis).c_str();
}

// A window's property (argument 2, today's name) that 0.7.1 answered otherwise than today's library
// (gui/cegui071/PropertyDefaults.h), for a script that speaks 0.7's forms: getProperty, getPropertyDefault
// and isPropertyDefault answered as 0.7.1 did, which is whether the first two answer alike; also
// isPropertyDefault of a property that cannot be read, which getProperty answers "" (0.7.1 compared
// that with the default). The number of results pushed, or -1 where the library's entry answers (and
// where reading fails: the entry raises what failed).
int AnswerAs071(lua_State* L, const CEGUI::Window& window, int kind) {
    try {
        const std::string name = lua_tostring(L, 2);
        Cegui071Answer answer;
        if (AnswerAs071(window, name, &answer)) {
            if (kind == kPropertyIsDefault)
                lua_pushboolean(L, answer.value == answer.defaultValue);
            else {
                const std::string& text = kind == kPropertyRead ? answer.value : answer.defaultValue;
                lua_pushlstring(L, text.data(), text.size());
            }
            return 1;
        }
        const CEGUI::String today = Utf8(name);
        if (kind == kPropertyIsDefault && window.isPropertyPresent(today) &&
            !window.getPropertyInstance(today)->isReadable()) {
            lua_pushboolean(L, window.getPropertyDefault(today).empty());
            return 1;
        }
    } catch (...) {
    }
    return -1;
}

// Upvalue 1: the entry wrapped; 3: the kind. On a window, a property named by 0.7's name is today's,
// unless the window has a property of that name itself (a look may define one).
int PropertyEntry(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    const CEGUI::Window* window = LibraryObjectAt<CEGUI::Window>(L, 1, "const CEGUI::Window");
    // A default reads back in the forms the value does, so that 0.7's check
    // getProperty(p) == getPropertyDefault(p) holds at the default.
    const bool reads = kind == kPropertyRead || kind == kPropertyDefault;
    if (!window && reads)
        return FontPropertyRead(L, kind == kPropertyDefault);
    if (!window && kind == kPropertyWrite)
        return FontPropertyWrite(L);
    if (!window && kind == kPropertyIsDefault)
        return FontPropertyIsDefault(L);
    if (!window || lua_type(L, 2) != LUA_TSTRING)
        return CallWrappedEntry(L);
    bool earlier = false;
    bool textProperty = false;
    {
        const std::string name = lua_tostring(L, 2);
        textProperty = IsTextProperty(name);
        if (!window->isPropertyPresent(Utf8(name))) {
            if (IsOneAxisProperty(name)) {
                NoteFormsInUse(L);
                if (kind == kPropertyPresent) {
                    lua_pushboolean(L, 1);
                    return 1;
                }
                if (kind == kPropertyRead) {
                    const CEGUI::String value = CEGUI::PropertyHelper<CEGUI::UDim>::toString(OneAxis(*window, name));
                    lua_pushstring(L, value.c_str());
                    return 1;
                }
                if (kind == kPropertyDefault) {
                    const std::string value = OneAxisDefault(*window, name);
                    lua_pushlstring(L, value.data(), value.size());
                    return 1;
                }
                if (kind == kPropertyIsDefault) {
                    const CEGUI::String value = CEGUI::PropertyHelper<CEGUI::UDim>::toString(OneAxis(*window, name));
                    lua_pushboolean(L, OneAxisDefault(*window, name) == value.c_str());
                    return 1;
                }
                if (kind == kPropertyWrite && lua_type(L, 3) == LUA_TSTRING)
                    ReplaceWith(L, 3, TwoAxisValue(*window, name, lua_tostring(L, 3)));
                ReplaceWith(L, 2, OfPosition(name) ? "Position" : "Size");
            } else {
                const std::string today = TodaysPropertyName(name);
                if (today != name) {
                    ReplaceWith(L, 2, today);
                    earlier = true;
                }
            }
        }
        if (kind == kPropertyWrite && lua_type(L, 3) == LUA_TSTRING) {
            const std::string value = lua_tostring(L, 3);
            const std::string today = TodaysPropertyValue(name, value);
            if (today != value) {
                ReplaceWith(L, 3, today);
                earlier = true;
            }
        }
    }
    if (earlier)
        NoteFormsInUse(L);
    if ((reads || kind == kPropertyIsDefault) && FormsInUse(L)) {
        const int results = AnswerAs071(L, *window, kind);
        if (results >= 0)
            return results;
    }
    if ((!reads && kind != kPropertyWrite) || !FormsInUse(L))
        return CallWrappedEntry(L);
    bool holdsImages = false;
    bool holdsBool = false;
    const char* renamedValues = reads ? PropertyWithRenamedValues(lua_tostring(L, 2)) : nullptr;
    {
        const CEGUI::String name = Utf8(lua_tostring(L, 2));
        const CEGUI::Property* property = window->isPropertyPresent(name) ? window->getPropertyInstance(name) : nullptr;
        // 0.7.1 logged a write to a read-only property and went on, and read a write-only one as "".
        // A value that is no string (nil) is the library's entry's to refuse, as for any property.
        if (property && kind == kPropertyWrite && !property->isWritable() && lua_isstring(L, 3)) {
            CEGUI::Logger::getSingleton().logEvent("Attempt to set value of '" + LuaGuiString(L, 3) +
                                                       "' to read only property '" + name +
                                                       "' on window: " + window->getNamePath(),
                                                   CEGUI::Errors);
            return 0;
        }
        if (property && kind == kPropertyRead && !property->isReadable()) {
            lua_pushliteral(L, "");
            return 1;
        }
        if (property && reads && !textProperty) {
            const CEGUI::String type = property->getDataType();
            // Images are read back in 0.7's form from the properties that hold one: those of the type
            // Image, and a look's untyped ones when they name an image.
            holdsImages = type == "Image" || type == "Generic";
            // Booleans as 0.7.1's PropertyHelper wrote them.
            holdsBool = type == CEGUI::PropertyHelper<bool>::getDataTypeName();
        }
    }
    if (!holdsImages && !holdsBool && !renamedValues)
        return CallWrappedEntry(L);
    const int results = CallWrappedEntry(L);
    if (results == 1 && lua_type(L, -1) == LUA_TSTRING) {
        const char* value = lua_tostring(L, -1);
        if (renamedValues) {
            const std::string earlierValue = PropertyValueOf071(renamedValues, value);
            ReplaceWith(L, -1, earlierValue);
        } else if (holdsBool && (std::strcmp(value, "true") == 0 || std::strcmp(value, "false") == 0))
            ReplaceWith(L, -1, *value == 't' ? "True" : "False");
        else if (holdsImages && *value && CEGUI::ImageManager::getSingleton().isDefined(Utf8(value))) {
            const std::string earlierValue = ImageNameOf071(value);
            ReplaceWith(L, -1, earlierValue);
        }
    }
    return results;
}

// Upvalue 1: the entry wrapped; 3: the kind. A static function: the class table is argument 1.
int PropertyHelperEntry(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    if (kind == kStringToImage) {
        if (lua_type(L, 2) == LUA_TSTRING) {
            bool earlier = false;
            {
                const std::string value = lua_tostring(L, 2);
                const std::string today = TodaysImageName(value);
                if (today != value) {
                    ReplaceWith(L, 2, today);
                    earlier = true;
                }
            }
            if (earlier)
                NoteFormsInUse(L);
        }
        return CallWrappedEntry(L);
    }
    if (!FormsInUse(L))
        return CallWrappedEntry(L);
    if (kind == kBoolToString && lua_gettop(L) >= 2) {
        lua_pushstring(L, lua_toboolean(L, 2) ? "True" : "False");
        return 1;
    }
    const int results = CallWrappedEntry(L);
    if (results == 1 && lua_type(L, -1) == LUA_TSTRING && *lua_tostring(L, -1)) {
        const std::string earlierValue = ImageNameOf071(lua_tostring(L, -1));
        ReplaceWith(L, -1, earlierValue);
    }
    return results;
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kRenaming. setName(window, name): a window with a full
// name (CEGUI 0.7's form) takes the name as its full name too, which no other window may have.
int CheckedRenaming(lua_State* L) {
    const CEGUI::Window* window = LibraryObjectAt<const CEGUI::Window>(L, 1, "const CEGUI::Window");
    if (!window || lua_type(L, 2) != LUA_TSTRING)
        return CallWrappedEntry(L);
    char message[600] = "";
    try {
        // Looked up as the script's string: a name may be many megabytes.
        const std::string* own = NameOfWindow(window);
        const char* name = lua_tostring(L, 2);
        const CEGUI::Window* holder = own ? WindowNamed(std::string_view(name, lua_objlen(L, 2))) : nullptr;
        if (holder && holder != window)
            std::snprintf(message, sizeof message,
                          "error in function '%s': another window is named '%.200s' (full names are unique): "
                          "the window keeps its name '%.200s'",
                          lua_tostring(L, lua_upvalueindex(2)), name, own->c_str());
    } catch (...) {
        message[0] = '\0';
    }
    if (message[0])
        return scripterrors::RaiseFormatted(L, "%s", message);
    return CallWrappedEntry(L);
}

bool Named(const GuardedEntryPlace& entry, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(entry.name, names[i]) == 0)
            return true;
    return false;
}

int EventNameKind(const GuardedEntryPlace& entry) {
    static const char* const kNames[] = {"subscribeEvent", "fireEvent", "isEventPresent", "removeEvent"};
    return entry.library && Named(entry, kNames, std::size(kNames)) ? kEventName : 0;
}

int PropertyKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    if (std::strcmp(entry.name, "setProperty") == 0)
        return kPropertyWrite;
    if (std::strcmp(entry.name, "getProperty") == 0)
        return kPropertyRead;
    if (std::strcmp(entry.name, "isPropertyPresent") == 0)
        return kPropertyPresent;
    if (std::strcmp(entry.name, "getPropertyDefault") == 0)
        return kPropertyDefault;
    if (std::strcmp(entry.name, "isPropertyDefault") == 0)
        return kPropertyIsDefault;
    return std::strcmp(entry.name, "getPropertyHelp") == 0 ? kPropertyName : 0;
}

int PropertyHelperKind(const GuardedEntryPlace& entry) {
    if (!entry.library || entry.className.find("PropertyHelper") == std::string::npos)
        return 0;
    if (std::strcmp(entry.name, "boolToString") == 0)
        return kBoolToString;
    if (std::strcmp(entry.name, "imageToString") == 0)
        return kImageToString;
    return std::strcmp(entry.name, "stringToImage") == 0 ? kStringToImage : 0;
}

int RenamingKind(const GuardedEntryPlace& entry) {
    const bool window = entry.className == "CEGUI::Window" || entry.className == "const CEGUI::Window" ||
                        entry.className == "CEGUI::NamedElement" || entry.className == "CEGUI::Element";
    return entry.library && window && std::strcmp(entry.name, "setName") == 0 ? kRenaming : 0;
}

const EntryWrapperRow kCegui071NameRows[] = {
    {&EventNameKind, &EventNameEntry, EntryWrapping::kOutside},
    {&PropertyKind, &PropertyEntry, EntryWrapping::kOutside},
    {&PropertyHelperKind, &PropertyHelperEntry, EntryWrapping::kOutside},
    {&RenamingKind, &CheckedRenaming, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kNameEntryRows = {kCegui071NameRows, std::size(kCegui071NameRows)};

void NoteFormsInUse(lua_State* L) {
    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, kFormsInUseKey);
}

bool FormsInUse(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kFormsInUseKey);
    const bool uses = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return uses;
}

}  // namespace gui::cegui071
