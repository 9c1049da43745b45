// Assignments from themselves: a dimension's assignment, its base's and an operator's operands free what they
// hold, then copy what they are given. Given what they hold (a component's own area, an area's own edge, a
// dimension's own base or something inside it, a look's own named area), they copy freed memory: each entry
// that would is refused. What they free is gone once they are done: the values a script kept of it
// (getBaseDimension, getLeftOperand) go dead, as they do when what held it is freed.
#include "foundation/ScriptValues.h"
#include "game/script/ScriptErrors.h"
#include "game/script/ScriptValueBoxes.h"
#include "gui/scripting/GuiPreconditions.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/falagard/ComponentBase.h>
#include <CEGUI/falagard/Dimensions.h>
#include <CEGUI/falagard/NamedArea.h>
#include <CEGUI/falagard/WidgetComponent.h>
#include <CEGUI/falagard/WidgetLookFeel.h>

extern "C" {
#include <lua.h>
}

#include <cstring>
#include <vector>

namespace gui {

namespace {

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

// Where a call assigns over what an object holds: an area's four edges (a component's own, a look's named area
// of the name given), an edge's or a dimension's base, or an operator's operand.
struct AssignedPlace {
    const CEGUI::ComponentArea* area = nullptr;
    const CEGUI::Dimension* dimension = nullptr;
    const CEGUI::OperatorDim* op = nullptr;
    bool left = false;

    // The dimensions held there now, which the call frees as it assigns. Read from the objects that hold them,
    // never from the dimensions, which a failed call may have freed.
    std::vector<const CEGUI::BaseDim*> Held() const {
        std::vector<const CEGUI::BaseDim*> held;
        if (area)
            for (const CEGUI::Dimension* edge :
                 {&area->d_left, &area->d_top, &area->d_right_or_width, &area->d_bottom_or_height})
                held.push_back(&edge->getBaseDimension());
        if (dimension)
            held.push_back(&dimension->getBaseDimension());
        if (op)
            held.push_back(left ? op->getLeftOperand() : op->getRightOperand());
        return held;
    }
};

// Where the call of `entry` (its arguments on the stack) assigns.
AssignedPlace PlaceAssigned(lua_State* L, const char* entry) {
    AssignedPlace place;
    try {
        if (std::strcmp(entry, "setComponentArea") == 0) {
            place.area = OwnComponentArea(L);
        } else if (const auto* area = LibraryObjectAt<CEGUI::ComponentArea>(L, 1, "const CEGUI::ComponentArea")) {
            place.dimension = AreaEdge(*area, entry);
        } else if (std::strcmp(entry, "setBaseDimension") == 0) {
            place.dimension = LibraryObjectAt<CEGUI::Dimension>(L, 1, "const CEGUI::Dimension");
        } else if (std::strcmp(entry, "setLeftOperand") == 0 || std::strcmp(entry, "setRightOperand") == 0) {
            place.op = LibraryObjectAt<CEGUI::OperatorDim>(L, 1, "const CEGUI::OperatorDim");
            place.left = entry[3] == 'L';
        } else if (std::strcmp(entry, "addNamedArea") == 0) {
            // A named area of a name the look has already is assigned over the one it holds.
            const auto* look = LibraryObjectAt<CEGUI::WidgetLookFeel>(L, 1, "const CEGUI::WidgetLookFeel");
            const auto* area = LibraryObjectAt<CEGUI::NamedArea>(L, 2, "const CEGUI::NamedArea");
            if (look && area && look->isNamedAreaDefined(area->getName()))
                place.area = &look->getNamedArea(area->getName()).getArea();
        }
    } catch (const CEGUI::Exception&) {
        // What the library cannot look up it does not assign over either.
    }
    return place;
}

}  // namespace

int SelfAssignmentEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    if (AssignsFromItself(L, entry))
        return scripterrors::RaiseFormatted(
            L, "error in function '%s': argument #2 is what the object holds, which the call frees before it copies",
            entry);
    bool failed = false;
    {
        // Scripts reach no operand inside what the object holds (a base dimension cast to an operator is
        // refused): the values to empty are those of what it holds.
        const AssignedPlace place = PlaceAssigned(L, entry);
        const std::vector<const CEGUI::BaseDim*> held = place.Held();
        failed = CallWrappedEntryProtected(L);
        // A call that failed before it came to the library (an argument refused) assigned nothing: what the
        // object holds is where it was.
        if (!failed || place.Held() != held)
            for (const CEGUI::BaseDim* dimension : held)
                if (dimension)
                    ScriptValues::Gone(dimension);
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

// A dimension's base and an operator's operands are blocks of their own, outside the storage of what holds
// them: the values handed out of them are noted as its parts, so that they go dead when it is freed (a
// script's own dimension collected, a look erased). Upvalue 1: the entry; 2: its name.
int HeldDimensionEntry(lua_State* L) {
    const void* holder = lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(void*)
                             ? *static_cast<void**>(lua_touserdata(L, 1))
                             : nullptr;
    const int results = CallWrappedEntry(L);
    for (int i = lua_gettop(L) - results + 1, top = lua_gettop(L); holder && i <= top; ++i)
        if (lua_type(L, i) == LUA_TUSERDATA && lua_objlen(L, i) >= sizeof(void*))
            if (const void* held = *static_cast<void**>(lua_touserdata(L, i)); held && held != holder)
                NoteScriptValuePart(L, holder, held);
    return results;
}

int HeldDimensionKind(const GuardedEntryPlace& entry) {
    return entry.library &&
           ((entry.className == "CEGUI::Dimension" && EntryNamed(entry, {"getBaseDimension"})) ||
            (entry.className == "CEGUI::OperatorDim" && EntryNamed(entry, {"getLeftOperand", "getRightOperand"})));
}

int SelfAssignmentKind(const GuardedEntryPlace& entry) {
    return entry.library &&
           EntryNamed(entry, {"setComponentArea", "setBaseDimension", "setLeftOperand", "setRightOperand",
                              "addNamedArea", "d_left", "d_top", "d_right_or_width", "d_bottom_or_height"});
}

}  // namespace gui
