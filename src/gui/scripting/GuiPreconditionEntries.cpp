// What a script hands the library is checked against what the library asserts or takes for granted,
// one kind of precondition in one place for every entry of that kind, before the call:
// - an index (a child's, a tab's, a tree item's, a layout cell's) is within what the object holds: the library reads
//   its vectors at any index it is given, or asserts;
// - a window handed as a child (destroyChild, a layout container's moves) is a child of the window: the
//   library asserts it;
// - a mouse button injected is one of the five the library counts clicks of: it indexes its click
//   trackers by the button;
// - the windows the library is working on are not freed under it (cleanDeadPool in a handler);
// - a value of one of the library's enumerations is one it has: it asserts on any other when it writes it as
//   text;
// - a window's rendering surface is not a GUI context, which would draw the window drawing it;
// - an iterator reads and steps only within its container;
// - a look's part is not assigned from itself: the library's assignments free what they hold before they
//   copy what they are given.
// The other kinds have their places with their concerns: a handler and an event's arguments in
// GuiLentEventArgs.cpp (every subscribeEvent and fireEvent), a look, a window renderer or a window type
// in GuiLookEntries.cpp.
#include "game/script/ScriptErrors.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/Element.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/Window.h>
#include <CEGUI/falagard/ComponentBase.h>
#include <CEGUI/falagard/Dimensions.h>
#include <CEGUI/falagard/NamedArea.h>
#include <CEGUI/falagard/WidgetComponent.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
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
#include <initializer_list>
#include <iterator>
#include <string>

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
    return entry.library &&
           Named(entry, {"getChildAtIdx", "getChildElementAtIdx", "getTreeItemFromIndex", "getTabContentsAtIndex",
                         "setSelectedTabAtIndex", "getChildAtPosition", "removeChildFromPosition", "addChildToPosition",
                         "moveChildToPosition", "swapChildPositions"});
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
// Elsewhere the freeing is work never refused: a block refused half way would leave the windows freed so
// far listed, to be freed again by the next clean.
// Upvalue 1: the entry wrapped.
int DeadPoolEntry(lua_State* L) {
    if (HandlerRunning())
        return 0;
    bool failed = false;
    {
        const gui::NeverRefusedGuiWork whole;
        failed = CallWrappedEntryProtected(L);
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

int DeadPoolKind(const GuardedEntryPlace& entry) {
    return entry.library && entry.className == "CEGUI::WindowManager" && std::strcmp(entry.name, "cleanDeadPool") == 0;
}

// ---- Enumerations ---------------------------------------------------------------------------------------
// A value of one of the library's enumerations is one the enumeration has: the library writes the value
// back as text (a property read, a look written out, aspectModeToString) through conversions that assert
// on any other, or indexes an array by it. The entries that take one from a script, the argument it sits at
// and how many values it has (0 to count - 1).
struct EnumerationArgument {
    const char* className;  // "" for an entry of that name in any class
    const char* entry;      // "new" for every constructor of the class (new, new_local, a call of the class)
    int argument;
    int count;
};
const EnumerationArgument kEnumerationArguments[] = {
    {"", "setHorizontalAlignment", 2, 3},        // HA_LEFT, HA_CENTRE, HA_RIGHT
    {"", "setVerticalAlignment", 2, 3},          // VA_TOP, VA_CENTRE, VA_BOTTOM
    {"", "setHorizontalWidgetAlignment", 2, 3},  // a look's child widget
    {"", "setVerticalWidgetAlignment", 2, 3},
    {"", "setAspectMode", 2, 3},       // AM_IGNORE, AM_SHRINK, AM_EXPAND
    {"", "aspectModeToString", 2, 3},  // PropertyHelper's, static: argument 1 is the class
    {"", "scaleToAspect", 2, 3},       // a Size's, by an AspectMode
    {"", "setUpdateMode", 2, 3},       // WUM_ALWAYS, WUM_NEVER, WUM_VISIBLE
    {"", "setAutoScaled", 2, 6},       // ASM_Disabled to ASM_Both (fonts and images)
    {"", "setSortMode", 2, 3},         // Ascending, Descending, UserSort
    {"", "setTextInputMode", 2, 4},    // FloatingPoint, Integer, Hexadecimal, Octal
    {"", "setAutoPositioning", 2, 3},  // AP_Disabled, AP_LeftToRight, AP_TopToBottom
    {"", "setTabPanePosition", 2, 2},  // Top, Bottom
    {"", "setSortDirection", 2, 3},    // None, Ascending, Descending
    // The looks' parts: a frame's nine images index an array by their FrameImageComponent; the formattings,
    // dimension types, operators and font metrics are written back as text.
    {"CEGUI::FrameComponent", "getImage", 2, 9},
    {"CEGUI::FrameComponent", "setImage", 2, 9},
    {"CEGUI::FrameComponent", "setImagePropertySource", 2, 9},
    {"CEGUI::FrameComponent", "isImageSpecified", 2, 9},
    {"CEGUI::FrameComponent", "isImageFetchedFromProperty", 2, 9},
    {"CEGUI::FrameComponent", "getImagePropertySource", 2, 9},
    {"", "setLeftEdgeFormatting", 2, 5},  // VerticalFormatting: VF_TOP_ALIGNED to VF_TILED
    {"", "setRightEdgeFormatting", 2, 5},
    {"", "setTopEdgeFormatting", 2, 5},  // HorizontalFormatting: HF_LEFT_ALIGNED to HF_TILED
    {"", "setBottomEdgeFormatting", 2, 5},
    {"", "setBackgroundVerticalFormatting", 2, 5},
    {"", "setBackgroundHorizontalFormatting", 2, 5},
    {"CEGUI::ImageryComponent", "setVerticalFormatting", 2, 5},
    {"CEGUI::ImageryComponent", "setHorizontalFormatting", 2, 5},
    {"CEGUI::TextComponent", "setVerticalFormatting", 2, 3},    // VTF_TOP_ALIGNED to VTF_BOTTOM_ALIGNED
    {"CEGUI::TextComponent", "setHorizontalFormatting", 2, 8},  // HTF_LEFT_ALIGNED to HTF_WORDWRAP_JUSTIFIED
    {"", "setSourceDimension", 2, 11},                          // DimensionType: DT_LEFT_EDGE to DT_INVALID
    {"", "setDimensionType", 2, 11},
    {"", "setOperator", 2, 5},                   // DOP_NOOP to DOP_DIVIDE
    {"", "setMetric", 2, 3},                     // FMT_LINE_SPACING, FMT_BASELINE, FMT_HORZ_EXTENT
    {"CEGUI::Logger", "setLoggingLevel", 2, 5},  // Errors, Warnings, Standard, Informative, Insane
    {"CEGUI::Logger", "logEvent", 3, 5},
    // Animations, written back as text.
    {"CEGUI::Animation", "setReplayMode", 2, 3},        // RM_Once, RM_Loop, RM_Bounce
    {"CEGUI::Affector", "setApplicationMethod", 2, 3},  // AM_Absolute, AM_Relative, AM_RelativeMultiply
    {"CEGUI::KeyFrame", "setProgression", 2, 4},        // P_Linear to P_Discrete
    {"CEGUI::Affector", "createKeyFrame", 4, 4},
    {"CEGUI::OperatorDim", "new", 2, 5},
    {"CEGUI::ImageDim", "new", 3, 11},
    {"CEGUI::ImagePropertyDim", "new", 3, 11},
    {"CEGUI::WidgetDim", "new", 3, 11},
    {"CEGUI::UnifiedDim", "new", 3, 11},
    {"CEGUI::FontDim", "new", 5, 3},
    {"CEGUI::PropertyDim", "new", 4, 11},
    {"CEGUI::Dimension", "new", 3, 11},
};

// Size:scaleToAspect(mode, ratio) asserts its ratio is above 0.
constexpr int kPositiveRatioArgument = 3;

// Upvalue 1: the entry wrapped; 2: its name; 3: its row of kEnumerationArguments, from 1. A value that is
// not a number is left to the library's own check of its argument's type.
int EnumerationTakingEntry(lua_State* L) {
    const EnumerationArgument& row =
        kEnumerationArguments[static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))) - 1];
    if (lua_isnumber(L, row.argument)) {
        const double value = lua_tonumber(L, row.argument);
        if (!(value >= 0 && value < row.count))
            return scripterrors::RaiseFormatted(
                L, "error in function '%s': argument #%d is %f, not a value of the library's enumeration (0 to %d)",
                lua_tostring(L, lua_upvalueindex(2)), row.argument, value, row.count - 1);
    }
    if (std::strcmp(row.entry, "scaleToAspect") == 0 && lua_isnumber(L, kPositiveRatioArgument) &&
        !(lua_tonumber(L, kPositiveRatioArgument) > 0))
        return scripterrors::RaiseFormatted(L, "error in function '%s': argument #%d is %f, not a ratio above 0",
                                            lua_tostring(L, lua_upvalueindex(2)), kPositiveRatioArgument,
                                            lua_tonumber(L, kPositiveRatioArgument));
    return CallWrappedEntry(L);
}

int EnumerationTakingKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    const bool constructor = Named(entry, {"new", "new_local", ".call"});
    for (size_t i = 0; i < std::size(kEnumerationArguments); ++i) {
        const EnumerationArgument& row = kEnumerationArguments[i];
        if ((constructor ? std::strcmp(row.entry, "new") == 0 : std::strcmp(entry.name, row.entry) == 0) &&
            (!*row.className || entry.className == row.className))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// ---- Rendering surfaces -----------------------------------------------------------------------------
// A window's own rendering surface is one the window draws into: a GUI context as that surface drew the
// context from the window's drawing, and the window again from the context's, for ever.
// Upvalue 1: the entry wrapped; 2: its name.
int SurfaceTakingEntry(lua_State* L) {
    if (LibraryObjectAt<CEGUI::GUIContext>(L, 2, "CEGUI::GUIContext"))
        return scripterrors::RaiseFormatted(
            L,
            "error in function '%s': argument #2 is a GUI context, which draws the window itself (a window draws "
            "into a rendering window or texture target)",
            lua_tostring(L, lua_upvalueindex(2)));
    return CallWrappedEntry(L);
}

int SurfaceTakingKind(const GuardedEntryPlace& entry) {
    return entry.library && std::strcmp(entry.name, "setRenderingSurface") == 0;
}

// ---- Iterators ------------------------------------------------------------------------------------------
// The library's iterators read and step without looking at their ends: key and value at the end, next at the
// end and previous at the start read past their container. Each is asked first (its own isAtEnd or
// isAtStart). Upvalue 1: the entry wrapped; 2: its name; 3: 1 for an entry that needs the iterator before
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
    if (Named(entry, {"key", "value", "next", "getCurrentKey", "getCurrentValue"}))
        return 1;
    return Named(entry, {"previous"}) ? 2 : 0;
}

// ---- Assignments from themselves ------------------------------------------------------------------------
// A dimension's assignment, its base's and an operator's operands free what they hold, then copy what they
// are given: given what they hold (a component's own area, an area's own edge, a dimension's own base or
// something inside it, a look's own named area), they copy freed memory. Each entry that would is refused.

// Whether `tree` is `part` or holds it among its operands (as deep as the library's own copies of it go).
bool HoldsDimension(const CEGUI::BaseDim* tree, const CEGUI::BaseDim* part) {
    if (!tree)
        return false;
    if (tree == part)
        return true;
    const auto* op = dynamic_cast<const CEGUI::OperatorDim*>(tree);
    return op && (HoldsDimension(op->getLeftOperand(), part) || HoldsDimension(op->getRightOperand(), part));
}

// The area a component's setComponentArea would replace, or null.
const CEGUI::ComponentArea* OwnComponentArea(lua_State* L) {
    if (const auto* c = LibraryObjectAt<CEGUI::FalagardComponentBase>(L, 1, "const CEGUI::FalagardComponentBase"))
        return &c->getComponentArea();
    if (const auto* w = LibraryObjectAt<CEGUI::WidgetComponent>(L, 1, "const CEGUI::WidgetComponent"))
        return &w->getComponentArea();
    return nullptr;
}

// The edge of an area that setting the field `field` replaces, or null.
const CEGUI::Dimension* AreaEdge(const CEGUI::ComponentArea& area, const char* field) {
    if (std::strcmp(field, "d_left") == 0)
        return &area.d_left;
    if (std::strcmp(field, "d_top") == 0)
        return &area.d_top;
    if (std::strcmp(field, "d_right_or_width") == 0)
        return &area.d_right_or_width;
    if (std::strcmp(field, "d_bottom_or_height") == 0)
        return &area.d_bottom_or_height;
    return nullptr;
}

// Whether the call of `entry` (its arguments on the stack) hands the object what the object holds.
bool AssignsFromItself(lua_State* L, const char* entry) {
    const void* given = lua_type(L, 2) == LUA_TUSERDATA ? tolua_tousertype(L, 2, nullptr) : nullptr;
    if (!given)
        return false;
    try {
        if (std::strcmp(entry, "setComponentArea") == 0)
            return OwnComponentArea(L) == given;
        if (const auto* area = LibraryObjectAt<CEGUI::ComponentArea>(L, 1, "const CEGUI::ComponentArea"))
            return AreaEdge(*area, entry) == given;
        if (std::strcmp(entry, "setBaseDimension") == 0) {
            const auto* dimension = LibraryObjectAt<CEGUI::Dimension>(L, 1, "const CEGUI::Dimension");
            const auto* base = LibraryObjectAt<CEGUI::BaseDim>(L, 2, "const CEGUI::BaseDim");
            return dimension && base && HoldsDimension(base, &dimension->getBaseDimension());
        }
        if (std::strcmp(entry, "setLeftOperand") == 0 || std::strcmp(entry, "setRightOperand") == 0) {
            const auto* op = LibraryObjectAt<CEGUI::OperatorDim>(L, 1, "const CEGUI::OperatorDim");
            const auto* operand = LibraryObjectAt<CEGUI::BaseDim>(L, 2, "const CEGUI::BaseDim");
            if (!op || !operand)
                return false;
            const bool left = entry[3] == 'L';
            const CEGUI::BaseDim* held = left ? op->getLeftOperand() : op->getRightOperand();
            return held && HoldsDimension(operand, held);
        }
        if (std::strcmp(entry, "addNamedArea") == 0) {
            const auto* look = LibraryObjectAt<CEGUI::WidgetLookFeel>(L, 1, "const CEGUI::WidgetLookFeel");
            const auto* area = LibraryObjectAt<CEGUI::NamedArea>(L, 2, "const CEGUI::NamedArea");
            return look && area && look->isNamedAreaDefined(area->getName()) &&
                   &look->getNamedArea(area->getName()) == area;
        }
    } catch (const CEGUI::Exception&) {
        // What the library cannot look up is left to the call, which raises it as its error.
    }
    return false;
}

// Upvalue 1: the entry wrapped; 2: its name.
int SelfAssignmentEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    if (AssignsFromItself(L, entry))
        return scripterrors::RaiseFormatted(
            L, "error in function '%s': argument #2 is what the object holds, which the call frees before it copies",
            entry);
    return CallWrappedEntry(L);
}

int SelfAssignmentKind(const GuardedEntryPlace& entry) {
    return entry.library && Named(entry, {"setComponentArea", "setBaseDimension", "setLeftOperand", "setRightOperand",
                                          "addNamedArea", "d_left", "d_top", "d_right_or_width", "d_bottom_or_height"});
}

const EntryWrapperRow kPreconditionRows[] = {
    {&IndexTakingKind, &IndexTakingEntry, EntryWrapping::kOutside},
    {&ChildTakingKind, &ChildTakingEntry, EntryWrapping::kOutside},
    {&MouseButtonKind, &MouseButtonEntry, EntryWrapping::kOutside},
    {&DeadPoolKind, &DeadPoolEntry, EntryWrapping::kOutside},
    {&EnumerationTakingKind, &EnumerationTakingEntry, EntryWrapping::kOutside},
    {&SurfaceTakingKind, &SurfaceTakingEntry, EntryWrapping::kOutside},
    {&IteratorStepKind, &IteratorStepEntry, EntryWrapping::kOutside},
    {&SelfAssignmentKind, &SelfAssignmentEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kPreconditionEntryRows = {kPreconditionRows, std::size(kPreconditionRows)};

}  // namespace gui
