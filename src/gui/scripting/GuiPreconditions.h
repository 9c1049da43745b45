#pragma once
// The checks of what a script hands the library against what the library asserts or takes for granted,
// one room a kind; the table of GuiPreconditionEntries.cpp wraps the library's entries with them. A
// kind's `...Kind` gives 0 for an entry it does not check, else what its `...Entry` gets as upvalue 3;
// the `...Entry` checks the call and then calls the entry it wraps (upvalue 1; 2: the entry's name), or
// raises the call's script error. Only the files of gui/scripting/ include it.
#include "gui/scripting/GuiScriptGuardInternal.h"

extern "C" {
#include <lua.h>
}

#include <cstring>
#include <initializer_list>

namespace gui {

// Whether the entry is one of those named.
inline bool EntryNamed(const GuardedEntryPlace& entry, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (std::strcmp(entry.name, name) == 0)
            return true;
    return false;
}

// ---- Within what an object holds (GuiBoundsPreconditions.cpp) -------------------------------------------
// An index (a child's, a tab's, a tree item's, a layout cell's) is below the count of what the object holds.
int IndexTakingKind(const GuardedEntryPlace& entry);
int IndexTakingEntry(lua_State* L);
// A grid's size holds no more cells than a grid may hold; its children are told of the drawing order once.
int GridSizeKind(const GuardedEntryPlace& entry);
int GridSizeEntry(lua_State* L);
// An iterator reads and steps only within its container.
int IteratorStepKind(const GuardedEntryPlace& entry);
int IteratorStepEntry(lua_State* L);

// ---- Values of the library's sets (GuiValuePreconditions.cpp) -------------------------------------------
// A value of one of the library's enumerations is one the enumeration has.
int EnumerationTakingKind(const GuardedEntryPlace& entry);
int EnumerationTakingEntry(lua_State* L);
// An aspect ratio (a window's, a size's) is a finite number above 0.
int RatioTakingKind(const GuardedEntryPlace& entry);
int RatioTakingEntry(lua_State* L);
// A size's clamp takes a least size not past the most.
int SizeRangeKind(const GuardedEntryPlace& entry);
int SizeRangeEntry(lua_State* L);
// A mouse button injected is one of those the library counts clicks of.
int MouseButtonKind(const GuardedEntryPlace& entry);
int MouseButtonEntry(lua_State* L);

// ---- The window tree as the library takes it (GuiTreePreconditions.cpp) ---------------------------------
// A window handed as a child is one.
int ChildTakingKind(const GuardedEntryPlace& entry);
int ChildTakingEntry(lua_State* L);
// A window moved beside another in its parent's drawing order stands in it, and so does the other.
int DrawOrderKind(const GuardedEntryPlace& entry);
int DrawOrderEntry(lua_State* L);
// The windows of a move to the back are not taken from their parents while the library moves them.
int MoveToBackKind(const GuardedEntryPlace& entry);
int MoveToBackEntry(lua_State* L);
// Calls the wrapped entry with the telling of changes in the drawing order held until it is done, each
// parent's children told once then (ZOrderTelling.h).
int CallWrappedEntryTellingAfter(lua_State* L);
// A window's rendering surface is not a GUI context.
int SurfaceTakingKind(const GuardedEntryPlace& entry);
int SurfaceTakingEntry(lua_State* L);
// The windows the library is working on are not freed under it.
int DeadPoolKind(const GuardedEntryPlace& entry);
int DeadPoolEntry(lua_State* L);
// A window destroyed is one the window manager holds, not one still being made.
int UnmadeWindowKind(const GuardedEntryPlace& entry);
int UnmadeWindowEntry(lua_State* L);

// ---- Assignments from themselves (GuiSelfAssignmentPreconditions.cpp) -----------------------------------
// A look's part is not assigned what it holds.
int SelfAssignmentKind(const GuardedEntryPlace& entry);
int SelfAssignmentEntry(lua_State* L);
// What a dimension holds (its base, an operator's operands) goes dead with it.
int HeldDimensionKind(const GuardedEntryPlace& entry);
int HeldDimensionEntry(lua_State* L);

}  // namespace gui
