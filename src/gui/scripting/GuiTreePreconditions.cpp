// The window tree as the library takes it: a window handed as a child is one, a window draws into no GUI
// context of its own, and the windows the library works on are not freed under it.
#include "game/script/ScriptErrors.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/scripting/GuiPreconditions.h"

#include <CEGUI/Element.h>
#include <CEGUI/GUIContext.h>

extern "C" {
#include <lua.h>
}

#include <cstring>

namespace gui {

// ---- Children -----------------------------------------------------------------------------------------
// The library asserts that a window handed as a child is one. The windows a call names as children of the
// element at argument 1 (by value: a name is looked up by the library, which raises for a name that is no
// child's).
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
    return entry.library && EntryNamed(entry, {"destroyChild", "moveChildToPosition", "swapChildren",
                                               "moveChildForward", "moveChildBackward", "getPositionOfChild"});
}

// ---- Rendering surfaces -----------------------------------------------------------------------------
// A window's own rendering surface is one the window draws into: a GUI context as that surface drew the
// context from the window's drawing, and the window again from the context's, for ever.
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

// ---- Windows in use -------------------------------------------------------------------------------------
// The library frees destroyed windows with WindowManager:cleanDeadPool. Called from a handler, it would free
// the window whose event is being fired (a "Hidden" handler that destroys the window's parent), or one
// the GUI is drawing, while the library still works on it: there it frees nothing, and the windows are
// freed once the library is done (the GUI's drawing of each frame ends by freeing the dead pool).
// Elsewhere the freeing is work never refused: a block refused half way would leave the windows freed so
// far listed, to be freed again by the next clean.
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

}  // namespace gui
