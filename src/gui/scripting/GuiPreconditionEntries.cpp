// What a script hands the library is checked against what the library asserts or takes for granted,
// one kind of precondition in one place for every entry of that kind, before the call:
// - an index (a child's, a tab's, a layout cell's) is within what the object holds: the library reads
//   its vectors at any index it is given, or asserts;
// - a window handed as a child (destroyChild, a layout container's moves) is a child of the window: the
//   library asserts it;
// - a mouse button injected is one of the five the library counts clicks of: it indexes its click
//   trackers by the button;
// - the windows the library is working on are not freed under it (cleanDeadPool in a handler).
// The other kinds have their places with their concerns: a handler and an event's arguments in
// GuiLentEventArgs.cpp (every subscribeEvent and fireEvent), a look, a window renderer or a window type
// in GuiLookEntries.cpp.
#include "game/script/ScriptErrors.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/Element.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/GridLayoutContainer.h>
#include <CEGUI/widgets/SequentialLayoutContainer.h>
#include <CEGUI/widgets/TabControl.h>

extern "C" {
#include <lua.h>
}

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace gui {

namespace {

bool Named(const GuardedEntryPlace& entry, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (std::strcmp(entry.name, name) == 0)
            return true;
    return false;
}

// ---- Indices ----------------------------------------------------------------------------------------
// The indices a call takes: the argument each sits at and the count it must stay below.
struct IndexArguments {
    int count = 0;
    int at[4] = {};
    size_t bound[4] = {};
    const char* of[4] = {};  // what the count is of, for the message

    void Add(int argument, size_t limit, const char* what) {
        at[count] = argument;
        bound[count] = limit;
        of[count] = what;
        ++count;
    }
};

// The indices of a call of `entry` on the element at argument 1 (none where the element is not of the
// class the entry indexes).
IndexArguments IndicesOf(lua_State* L, const char* entry) {
    IndexArguments indices;
    auto* element = LibraryObjectAt<CEGUI::Element>(L, 1, "const CEGUI::Element");
    if (!element)
        return indices;
    const int arguments = lua_gettop(L);
    if (std::strcmp(entry, "getChildAtIdx") == 0 || std::strcmp(entry, "getChildElementAtIdx") == 0) {
        indices.Add(2, element->getChildCount(), "children");
        return indices;
    }
    if (auto* tabs = dynamic_cast<CEGUI::TabControl*>(element)) {
        if (std::strcmp(entry, "getTabContentsAtIndex") == 0 || std::strcmp(entry, "setSelectedTabAtIndex") == 0)
            indices.Add(2, tabs->getTabCount(), "tabs");
        return indices;
    }
    if (auto* grid = dynamic_cast<CEGUI::GridLayoutContainer*>(element)) {
        const size_t width = grid->getGridWidth();
        const size_t height = grid->getGridHeight();
        if (std::strcmp(entry, "getChildAtPosition") == 0 || std::strcmp(entry, "removeChildFromPosition") == 0) {
            indices.Add(2, width, "columns");
            indices.Add(3, height, "rows");
        } else if (std::strcmp(entry, "addChildToPosition") == 0 || std::strcmp(entry, "moveChildToPosition") == 0) {
            indices.Add(3, width, "columns");
            indices.Add(4, height, "rows");
        } else if (std::strcmp(entry, "swapChildPositions") == 0 && arguments >= 5) {
            indices.Add(2, width, "columns");
            indices.Add(3, height, "rows");
            indices.Add(4, width, "columns");
            indices.Add(5, height, "rows");
        } else if (std::strcmp(entry, "swapChildPositions") == 0) {
            indices.Add(2, width * height, "cells");
            indices.Add(3, width * height, "cells");
        }
        return indices;
    }
    if (auto* sequence = dynamic_cast<CEGUI::SequentialLayoutContainer*>(element)) {
        if (std::strcmp(entry, "getChildAtPosition") == 0) {
            indices.Add(2, sequence->getChildCount(), "children");
        } else if (std::strcmp(entry, "swapChildPositions") == 0) {
            indices.Add(2, sequence->getChildCount(), "children");
            indices.Add(3, sequence->getChildCount(), "children");
        }
    }
    return indices;
}

// Upvalue 1: the entry wrapped; 2: its name. An index that is not a number is left to the library's own
// check of its argument's type.
int IndexTakingEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    const IndexArguments indices = IndicesOf(L, entry);
    for (int i = 0; i < indices.count; ++i) {
        const int at = indices.at[i];
        if (!lua_isnumber(L, at))
            continue;
        const double index = lua_tonumber(L, at);
        if (std::isfinite(index) && index >= 0 && index < static_cast<double>(indices.bound[i]))
            continue;
        scripterrors::Message error;
        if (indices.bound[i] == 0)
            error.Format("error in function '%s': argument #%d is %.14g, out of range (there are no %s)", entry, at,
                         index, indices.of[i]);
        else
            error.Format("error in function '%s': argument #%d is %.14g, out of range (%zu %s: 0 to %zu)", entry, at,
                         index, indices.bound[i], indices.of[i], indices.bound[i] - 1);
        return error.Raise(L);
    }
    return CallWrappedEntry(L);
}

int IndexTakingKind(const GuardedEntryPlace& entry) {
    return entry.library && Named(entry, {"getChildAtIdx", "getChildElementAtIdx", "getTabContentsAtIndex",
                                          "setSelectedTabAtIndex", "getChildAtPosition", "removeChildFromPosition",
                                          "addChildToPosition", "moveChildToPosition", "swapChildPositions"});
}

// ---- Children -----------------------------------------------------------------------------------------
// Upvalue 1: the entry wrapped; 2: its name. The windows a call names as children of the element at
// argument 1 (by value: a name is looked up by the library, which raises for a name that is no child's).
int ChildTakingEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    const auto* parent = LibraryObjectAt<CEGUI::Element>(L, 1, "const CEGUI::Element");
    if (!parent)
        return CallWrappedEntry(L);
    const bool both = std::strcmp(entry, "swapChildren") == 0;
    for (int at = 2; at <= (both ? 3 : 2); ++at) {
        const auto* child = LibraryObjectAt<CEGUI::Element>(L, at, "const CEGUI::Element");
        if (!child || parent->isChild(child))
            continue;
        return scripterrors::RaiseFormatted(L, "error in function '%s': argument #%d is not a child of the window",
                                            entry, at);
    }
    return CallWrappedEntry(L);
}

int ChildTakingKind(const GuardedEntryPlace& entry) {
    return entry.library && Named(entry, {"destroyChild", "moveChildToPosition", "swapChildren", "moveChildForward",
                                          "moveChildBackward", "getPositionOfChild"});
}

// ---- Mouse buttons ------------------------------------------------------------------------------------
// Upvalue 1: the entry wrapped; 2: its name. A button that is not a number is left to the library's own
// check of its argument's type.
int MouseButtonEntry(lua_State* L) {
    if (lua_isnumber(L, 2)) {
        const double button = lua_tonumber(L, 2);
        if (!(button >= 0 && button < CEGUI::MouseButtonCount))
            return scripterrors::RaiseFormatted(
                L,
                "error in function '%s': argument #2 is %f, not a mouse button (CEGUI.LeftButton, RightButton, "
                "MiddleButton, X1Button or X2Button: 0 to %d)",
                lua_tostring(L, lua_upvalueindex(2)), button, static_cast<int>(CEGUI::MouseButtonCount) - 1);
    }
    return CallWrappedEntry(L);
}

int MouseButtonKind(const GuardedEntryPlace& entry) {
    return entry.library && std::strncmp(entry.name, "injectMouseButton", 17) == 0;
}

// ---- Windows in use -------------------------------------------------------------------------------------
// The library frees destroyed windows with WindowManager:cleanDeadPool. Called from a handler, it would free
// the window whose event is being fired (a "Hidden" handler that destroys the window's parent), or one
// the GUI is drawing, while the library still works on it: there it frees nothing, and the windows are
// freed once the library is done (the GUI's drawing of each frame ends by freeing the dead pool).
// Upvalue 1: the entry wrapped.
int DeadPoolEntry(lua_State* L) {
    if (HandlerRunning())
        return 0;
    return CallWrappedEntry(L);
}

int DeadPoolKind(const GuardedEntryPlace& entry) {
    return entry.library && entry.className == "CEGUI::WindowManager" && std::strcmp(entry.name, "cleanDeadPool") == 0;
}

const EntryWrapperRow kPreconditionRows[] = {
    {&IndexTakingKind, &IndexTakingEntry, EntryWrapping::kOutside},
    {&ChildTakingKind, &ChildTakingEntry, EntryWrapping::kOutside},
    {&MouseButtonKind, &MouseButtonEntry, EntryWrapping::kOutside},
    {&DeadPoolKind, &DeadPoolEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kPreconditionEntryRows = {kPreconditionRows, std::size(kPreconditionRows)};

}  // namespace gui
