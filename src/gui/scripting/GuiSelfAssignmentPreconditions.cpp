// Assignments from themselves: a dimension's assignment, its base's and an operator's operands free what they
// hold, then copy what they are given. Given what they hold (a component's own area, an area's own edge, a
// dimension's own base or something inside it, a look's own named area), they copy freed memory: each entry
// that would is refused.
#include "game/script/ScriptErrors.h"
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

}  // namespace

int SelfAssignmentEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    if (AssignsFromItself(L, entry))
        return scripterrors::RaiseFormatted(
            L, "error in function '%s': argument #2 is what the object holds, which the call frees before it copies",
            entry);
    return CallWrappedEntry(L);
}

int SelfAssignmentKind(const GuardedEntryPlace& entry) {
    return entry.library &&
           EntryNamed(entry, {"setComponentArea", "setBaseDimension", "setLeftOperand", "setRightOperand",
                              "addNamedArea", "d_left", "d_top", "d_right_or_width", "d_bottom_or_height"});
}

}  // namespace gui
