// Within what an object holds: the library reads its vectors at any index it is given (or asserts), and its
// iterators read and step without looking at their ends.
#include "game/script/ScriptErrors.h"
#include "gui/looks/GuiReferences.h"
#include "gui/scripting/GuiPreconditions.h"
#include "gui/widgets/ClientGridLayout.h"

#include <CEGUI/Element.h>
#include <CEGUI/widgets/GridLayoutContainer.h>
#include <CEGUI/widgets/SequentialLayoutContainer.h>
#include <CEGUI/widgets/TabControl.h>
#include <CEGUI/widgets/TreeItem.h>

extern "C" {
#include <lua.h>
}

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

namespace gui {

namespace {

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
    // A tree item's own check lets through the index one past its last child.
    if (std::strcmp(entry, "getTreeItemFromIndex") == 0) {
        if (const auto* item = LibraryObjectAt<CEGUI::TreeItem>(L, 1, "const CEGUI::TreeItem"))
            indices.Add(2, item->getItemCount(), "items");
        return indices;
    }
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

}  // namespace

// An index that is not a number is left to the library's own check of its argument's type.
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
    return entry.library &&
           EntryNamed(entry, {"getChildAtIdx", "getChildElementAtIdx", "getTreeItemFromIndex", "getTabContentsAtIndex",
                              "setSelectedTabAtIndex", "getChildAtPosition", "removeChildFromPosition",
                              "addChildToPosition", "moveChildToPosition", "swapChildPositions"});
}

// ---- Grid sizes -------------------------------------------------------------------------------------------
// A grid holds a window a cell: a size is checked against the cells a grid holds before the library makes
// any, and the grid's children are told of the new drawing order once, after (widgets/ClientGridLayout.h).
// Arguments of other types are left to the library's own checks.
static_assert(CEGUI::ClientGridLayoutContainer::kMaxGridCells == kMaxWindowsPerCreation,
              "a grid's cells are the windows one call may make");

int GridSizeEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    if (!LibraryObjectAt<CEGUI::GridLayoutContainer>(L, 1, "CEGUI::GridLayoutContainer"))
        return CallWrappedEntry(L);
    if (!lua_isnumber(L, 2) || !lua_isnumber(L, 3))
        return CallWrappedEntry(L);
    scripterrors::Message error;
    {
        const std::string refused =
            CEGUI::ClientGridLayoutContainer::RefusedGridSize(lua_tonumber(L, 2), lua_tonumber(L, 3));
        if (!refused.empty())
            error.Format("error in function '%s': %s", entry, refused.c_str());
    }
    if (error)
        return error.Raise(L);
    return CallWrappedEntryTellingAfter(L);
}

int GridSizeKind(const GuardedEntryPlace& entry) {
    return entry.library && std::strcmp(entry.name, "setGridDimensions") == 0;
}

// ---- Iterators ------------------------------------------------------------------------------------------
// Key and value at the end, next at the end and previous at the start read past the container. Each is
// asked first (its own isAtEnd or isAtStart). Upvalue 3: 1 for an entry that needs the iterator before
// its end, 2 after its start.
int IteratorStepEntry(lua_State* L) {
    const bool start = lua_tointeger(L, lua_upvalueindex(3)) == 2;
    bool atEdge = false;
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        lua_getfield(L, 1, start ? "isAtStart" : "isAtEnd");
        lua_pushvalue(L, 1);
        if (lua_isfunction(L, -2) && lua_pcall(L, 1, 1, 0) == 0)
            atEdge = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    if (atEdge)
        return scripterrors::RaiseFormatted(L, "error in function '%s': the iterator is at its %s",
                                            lua_tostring(L, lua_upvalueindex(2)), start ? "start" : "end");
    return CallWrappedEntry(L);
}

int IteratorStepKind(const GuardedEntryPlace& entry) {
    const std::string& c = entry.className;
    if (!entry.library || c.size() < 8 || c.compare(c.size() - 8, 8, "Iterator") != 0)
        return 0;
    if (EntryNamed(entry, {"key", "value", "next", "getCurrentKey", "getCurrentValue"}))
        return 1;
    return EntryNamed(entry, {"previous"}) ? 2 : 0;
}

}  // namespace gui
