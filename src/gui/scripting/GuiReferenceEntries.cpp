// References and sizes scripts hand the library: the entries that make windows are refused when the
// windows their type or look makes would close a ring or pass the bound (gui/looks/GuiReferences.h);
// an alias, a Falagard mapping or a base look that would close a ring is refused; an animation's
// speed, length, position or step that a frame could not step (the library's looped and bounced
// instances subtract the length until the position fits, for ever once the length is lost in the
// position's precision) is refused.
#include "game/script/ScriptErrors.h"
#include "gui/looks/GuiFileChecks.h"
#include "gui/looks/GuiReferences.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/Animation.h>
#include <CEGUI/AnimationInstance.h>
#include <CEGUI/AnimationManager.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/widgets/Tooltip.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace gui {

namespace {

// ---- Windows ----------------------------------------------------------------------------------------------
enum WindowKind { kMakesType = 1, kSetsTooltip, kSetsLook, kSetsProperty, kSetsDefaultTooltip };

// A number is a name too: the library's entries take it as one.
CEGUI::String StringAt(lua_State* L, int index) {
    return lua_isstring(L, index) ? LuaGuiString(L, index) : CEGUI::String();
}

// A refusal's message, written while its texts live; the entries raise it (or run the wrapped entry, which
// may raise its own error) once every C++ object they made is gone.
using RefusalText = char[700];

void WriteRefusal(lua_State* L, const std::string& fault, RefusalText& message) {
    std::snprintf(message, sizeof message, "error in function '%s': %s", lua_tostring(L, lua_upvalueindex(2)),
                  fault.c_str());
}

int RaiseOrCall(lua_State* L, const RefusalText& message) {
    return message[0] ? scripterrors::RaiseFormatted(L, "%s", message) : CallWrappedEntry(L);
}

// The type of the window a window type makes: its aliases and Falagard mappings followed (a ring stops
// the walk, as the ring checks report it).
CEGUI::String MadeType(CEGUI::String type) {
    const CEGUI::WindowFactoryManager& types = CEGUI::WindowFactoryManager::getSingleton();
    for (int step = 0; step < 64; ++step) {
        type = types.getDereferencedAliasType(type);
        if (!types.isFalagardMappedType(type))
            break;
        type = types.getFalagardMappingForType(type).d_baseType;
    }
    return type;
}

void WindowMakingFault(lua_State* L, RefusalText& message) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    CEGUI::String type;
    CEGUI::String look;
    if (kind == kMakesType || kind == kSetsTooltip || kind == kSetsDefaultTooltip) {
        type = StringAt(L, 2);
    } else if (kind == kSetsLook) {
        look = StringAt(L, 2);
    } else {
        const CEGUI::String property = StringAt(L, 2);
        if (property == "TooltipType")
            type = StringAt(L, 3);
        else if (property == "LookNFeel")
            look = StringAt(L, 3);
    }
    std::string fault;
    // The context makes its default tooltip only when a window first asks for it, a window's destruction
    // among them: a type that makes no window threw there, half-way through the destruction (at the end,
    // past every handler: std::terminate).
    if (kind == kSetsDefaultTooltip && !type.empty() &&
        !CEGUI::WindowFactoryManager::getSingleton().isFalagardMappedType(type) &&
        !CEGUI::WindowFactoryManager::getSingleton().isFactoryPresent(type)) {
        WriteRefusal(L,
                     "no window type '" + std::string(type.c_str()).substr(0, 200) +
                         "' is registered to make the default tooltip of",
                     message);
        return;
    }
    if (!type.empty())
        WindowsMadeByType(type, kMaxWindowsPerCreation, fault);
    else if (!look.empty() && CEGUI::WidgetLookManager::getSingleton().isWidgetLookAvailable(look))
        fault = LookReferenceFault(look);
    // A window's tooltip is made of its type and taken as a tooltip unchecked (a static cast): a type whose
    // windows are no tooltips was used as one, and destroyed as one at the end.
    if (fault.empty() && kind != kMakesType && kind != kSetsDefaultTooltip && !type.empty()) {
        const CEGUI::String made = MadeType(type);
        if (CEGUI::WindowFactoryManager::getSingleton().isFactoryPresent(made) &&
            made != CEGUI::Tooltip::WidgetTypeName) {
            WriteRefusal(L,
                         "the window type '" + std::string(type.c_str()).substr(0, 200) + "' makes no tooltip (a '" +
                             std::string(made.c_str()).substr(0, 200) + "')",
                         message);
            return;
        }
    }
    if (!fault.empty())
        WriteRefusal(L,
                     fault + " (at most " + std::to_string(kMaxWindowsPerCreation) + " windows, nested " +
                         std::to_string(kMaxWindowNesting) + " deep, without rings)",
                     message);
}

// Upvalue 1: the entry wrapped; 2: its name; 3: its kind.
int WindowMakingEntry(lua_State* L) {
    RefusalText message = {};
    WindowMakingFault(L, message);
    return RaiseOrCall(L, message);
}

int WindowMakingKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    const std::string& c = entry.className;
    const char* n = entry.name;
    if ((c == "CEGUI::WindowManager" && std::strcmp(n, "createWindow") == 0) ||
        (c == "CEGUI::Window" && std::strcmp(n, "createChild") == 0))
        return kMakesType;
    if (c == "CEGUI::Window" && std::strcmp(n, "setTooltipType") == 0)
        return kSetsTooltip;
    if (c == "CEGUI::GUIContext" && std::strcmp(n, "setDefaultTooltipType") == 0)
        return kSetsDefaultTooltip;
    if (c == "CEGUI::Window" && std::strcmp(n, "setLookNFeel") == 0)
        return kSetsLook;
    // A window's setProperty is its element's.
    if ((c == "CEGUI::Element" || c == "CEGUI::NamedElement" || c == "CEGUI::Window" || c == "CEGUI::PropertySet") &&
        std::strcmp(n, "setProperty") == 0)
        return kSetsProperty;
    return 0;
}

// ---- Aliases, mappings, base looks --------------------------------------------------------------------------
enum ReferenceKind { kAddsAlias = 1, kAddsMapping, kAddsLook };

void ReferenceAddingFault(lua_State* L, RefusalText& message) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    std::string fault;
    if (kind == kAddsLook) {
        if (const auto* look = LibraryObjectAt<CEGUI::WidgetLookFeel>(L, 2, "const CEGUI::WidgetLookFeel")) {
            fault = InheritanceRing(look->getName(), look->getInheritedWidgetLookName());
            if (fault.empty())
                fault = LookReferenceFault(*look);
        }
    } else {
        const CEGUI::String type = StringAt(L, 2);
        const CEGUI::String target = StringAt(L, 3);
        if (!type.empty() && !target.empty())
            fault = TypeRing(type, target, kind == kAddsAlias);
    }
    if (!fault.empty())
        WriteRefusal(L, fault, message);
}

// Upvalue 1: the entry wrapped; 2: its name; 3: its kind.
int ReferenceAddingEntry(lua_State* L) {
    RefusalText message = {};
    ReferenceAddingFault(L, message);
    return RaiseOrCall(L, message);
}

int ReferenceAddingKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    if (entry.className == "CEGUI::WindowFactoryManager" && std::strcmp(entry.name, "addWindowTypeAlias") == 0)
        return kAddsAlias;
    if (entry.className == "CEGUI::WindowFactoryManager" && std::strcmp(entry.name, "addFalagardWindowMapping") == 0)
        return kAddsMapping;
    if (entry.className == "CEGUI::WidgetLookManager" && std::strcmp(entry.name, "addWidgetLook") == 0)
        return kAddsLook;
    return 0;
}

// ---- Animations -------------------------------------------------------------------------------------------
// The numbers scripts give CEGUI's animations are bounded (gui/looks/GuiFileChecks.h).
enum AnimationKind { kSetsSpeed = 1, kSetsLength, kSetsPosition, kSteps };

std::string AnimationFault(lua_State* L, int kind) {
    if (lua_type(L, 2) != LUA_TNUMBER)
        return std::string();  // the entry's own check reports it
    static const AnimationSize kSizes[] = {AnimationSize::kSpeed, AnimationSize::kLength, AnimationSize::kPosition,
                                           AnimationSize::kStep};
    return AnimationSizeFault(kSizes[kind - 1], lua_tonumber(L, 2));
}

// Upvalue 1: the entry wrapped; 2: its name; 3: its kind.
int AnimationSizeEntry(lua_State* L) {
    RefusalText message = {};
    {
        const std::string fault = AnimationFault(L, static_cast<int>(lua_tointeger(L, lua_upvalueindex(3))));
        if (!fault.empty())
            WriteRefusal(L, fault, message);
    }
    return RaiseOrCall(L, message);
}

int AnimationSizeKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    const std::string& c = entry.className;
    const char* n = entry.name;
    if (c == "CEGUI::AnimationInstance") {
        if (std::strcmp(n, "setSpeed") == 0)
            return kSetsSpeed;
        if (std::strcmp(n, "setPosition") == 0)
            return kSetsPosition;
        if (std::strcmp(n, "step") == 0)
            return kSteps;
    }
    if (c == "CEGUI::Animation" && std::strcmp(n, "setDuration") == 0)
        return kSetsLength;
    if ((c == "CEGUI::AnimationManager" && std::strcmp(n, "autoStepInstances") == 0) ||
        ((c == "CEGUI::System" || c == "CEGUI::GUIContext") && std::strcmp(n, "injectTimePulse") == 0))
        return kSteps;
    return 0;
}

const EntryWrapperRow kReferenceRows[] = {
    {&WindowMakingKind, &WindowMakingEntry, EntryWrapping::kOutside},
    {&ReferenceAddingKind, &ReferenceAddingEntry, EntryWrapping::kOutside},
    {&AnimationSizeKind, &AnimationSizeEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kReferenceEntryRows = {kReferenceRows, std::size(kReferenceRows)};

}  // namespace gui
