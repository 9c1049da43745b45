// The window tree as the library takes it: a window handed as a child is one, a window moved beside another
// in the drawing order stands in it, windows moved to the back keep their parents while they are moved, a
// window draws into no GUI context of its own, and the windows the library works on are not freed under it.
#include "game/script/ScriptErrors.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/scripting/GuiPreconditions.h"
#include "gui/windows/DrawListAdditions.h"
#include "gui/windows/ZOrderTelling.h"

#include <CEGUI/Element.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/RenderingWindow.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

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

// ---- The drawing order --------------------------------------------------------------------------------
// moveInFront and moveBehind take the window out of its parent's draw list and put it back beside the other
// one, both looked for in the list: a window being added to its parent is not there until the addition is
// done (DrawListAdditions.h), and a handler of its addition (ParentSized) reaches it meanwhile. The library
// would erase the list's end, or insert past it.
int DrawOrderEntry(lua_State* L) {
    for (int at = 1; at <= 2; ++at) {
        const auto* window = LibraryObjectAt<CEGUI::Window>(L, at, "const CEGUI::Window");
        if (window && !CEGUI::StandsInParentsDrawList(window))
            return scripterrors::RaiseFormatted(
                L,
                "error in function '%s': argument #%d is being added to its parent, which draws it once the addition "
                "is done (a handler of the addition runs)",
                lua_tostring(L, lua_upvalueindex(2)), at);
    }
    return CallWrappedEntry(L);
}

int DrawOrderKind(const GuardedEntryPlace& entry) {
    return entry.library && entry.className == "CEGUI::Window" && EntryNamed(entry, {"moveInFront", "moveBehind"});
}

// ---- Moves to the back -----------------------------------------------------------------------------------
// The library's moveToBack tells the window's siblings of the change ("ZOrderChanged") and then goes on to
// the window's parent as it read it before: a handler that takes the window from its parent would have it
// go on through no parent. The telling waits until the move is done (ZOrderTelling.h).
int MoveToBackEntry(lua_State* L) {
    return CallWrappedEntryTellingAfter(L);
}

int CallWrappedEntryTellingAfter(lua_State* L) {
    bool failed = false;
    {
        CEGUI::ZOrderTellingHold hold;
        failed = CallWrappedEntryProtected(L);
        if (!failed)
            hold.TellNow();
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

int MoveToBackKind(const GuardedEntryPlace& entry) {
    return entry.library && entry.className == "CEGUI::Window" && std::strcmp(entry.name, "moveToBack") == 0;
}

// ---- Rendering surfaces -----------------------------------------------------------------------------
// A window's own rendering surface is one the window draws into: a GUI context as that surface drew the
// context from the window's drawing, and the window again from the context's, for ever. A rendering window
// is its window's own, which frees it as the window lets its surface go (or goes), with the rendering windows
// drawn into it: handed to another window as its surface, or moved to draw into a surface other than the
// one its window draws into, it was freed while that window still drew into it (the next invalidation of
// every window read it). The library moves a rendering window itself, to where its window draws.
static bool IsGuiContextAt(lua_State* L, int index) {
    if (LibraryObjectAt<CEGUI::GUIContext>(L, index, "CEGUI::GUIContext"))
        return true;
    // A context handed as a rendering surface (a root window's getRenderingSurface answers its context so).
    const auto* surface = LibraryObjectAt<CEGUI::RenderingSurface>(L, index, "CEGUI::RenderingSurface");
    return surface && dynamic_cast<const CEGUI::GUIContext*>(surface);
}

int SurfaceTakingEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    if (std::strcmp(entry, "transferRenderingWindow") == 0) {
        const auto* to = LibraryObjectAt<CEGUI::RenderingSurface>(L, 1, "const CEGUI::RenderingSurface");
        const auto* moved = LibraryObjectAt<CEGUI::RenderingWindow>(L, 2, "const CEGUI::RenderingWindow");
        if (to && moved && &moved->getOwner() != to)
            return scripterrors::RaiseFormatted(
                L,
                "error in function '%s': a rendering window draws into the surface its window draws into (the "
                "library moves it there itself); drawn into another, it would be freed with that surface while "
                "its window still draws into it",
                entry);
        return CallWrappedEntry(L);
    }
    if (IsGuiContextAt(L, 2))
        return scripterrors::RaiseFormatted(
            L,
            "error in function '%s': argument #2 is a GUI context, which draws the window itself (a window draws "
            "into a rendering window or texture target)",
            entry);
    const auto* window = LibraryObjectAt<CEGUI::Window>(L, 1, "const CEGUI::Window");
    const auto* surface = LibraryObjectAt<CEGUI::RenderingSurface>(L, 2, "const CEGUI::RenderingSurface");
    if (window && surface && surface != window->getRenderingSurface())
        return scripterrors::RaiseFormatted(
            L,
            "error in function '%s': argument #2 is another window's rendering window, which that window frees as "
            "it lets its surface go (a window draws into one of its own: setUsingAutoRenderingSurface)",
            entry);
    return CallWrappedEntry(L);
}

int SurfaceTakingKind(const GuardedEntryPlace& entry) {
    return entry.library && EntryNamed(entry, {"setRenderingSurface", "transferRenderingWindow"});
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

// A window the window manager does not hold yet is being made: its look sets up its parts, whose events a
// handler hears (a scroll bar told its size as its list is made). The library's destroyWindow lets it be
// taken to pieces there while the making goes on, and then holds it as a live window: a window taken apart,
// whose parts are freed, walked by every later call. It is refused until it is made.
int UnmadeWindowEntry(lua_State* L) {
    const CEGUI::WindowManager* manager = CEGUI::WindowManager::getSingletonPtr();
    const auto* window = LibraryObjectAt<CEGUI::Window>(L, 2, "const CEGUI::Window");
    if (manager && window && !manager->isAlive(window))
        return scripterrors::RaiseFormatted(
            L, "error in function 'destroyWindow': argument #2 is a window still being made (a handler of its "
               "making reached it): it is destroyed once it is made");
    return CallWrappedEntry(L);
}

int UnmadeWindowKind(const GuardedEntryPlace& entry) {
    return entry.library && entry.className == "CEGUI::WindowManager" && std::strcmp(entry.name, "destroyWindow") == 0;
}

}  // namespace gui
