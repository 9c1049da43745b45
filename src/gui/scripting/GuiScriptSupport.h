#pragma once
// The client's GUI classes in the scripts are registered by the game package before CEGUI's Lua
// module opens its own classes on the same state (one tolua++ run time, one registry). tolua++
// copies a base's ancestors into a class's super table when the class is registered, so after the
// module's bindings exist the client classes learn the ancestors of CEGUI::Window (EventSet,
// PropertySet, Element, ...): only then do the module's methods accept them as self. So does the
// module's own GUIContext, registered before its base RenderingSurface learnt that it is an EventSet.
#include <string>

struct lua_State;

namespace CEGUI {
class EventSet;
class String;
class Window;
}  // namespace CEGUI

namespace gui {

void RefreshGuiClassSupers(lua_State* state);

// The client's additions to CEGUI's own classes (window:setTouchMoveEnable(true), font:drawText,
// system:getDrawCount()) wait in the game package's table GuiClassMethods, one table per class,
// because CEGUI's module fills its class tables only when the GUI starts. The package moves that
// table into the registry under this key as it opens, before any script runs: a script's own
// GuiClassMethods is nothing to the GUI.
constexpr char kGuiClassMethodsKey[] = "gui.classMethods";
// This copies them into the class tables (in tolua++ a class table is the class's metatable), after
// the module's own methods (a spinner's and a slider's setCurrentValue take the place of the module's).
// Call it once CEGUI's module is open; again after each start of the GUI is harmless.
void InstallGuiClassMethods(lua_State* state);

// CEGUI's Lua module calls the library without catching what it throws (an unknown name, a file
// missing or malformed), and a C++ exception cannot pass through Lua: it would end the process even
// inside pcall. This wraps every entry reachable from the global table `module` (functions, class
// methods, constructors, field getters and setters, the classes' bases) so that a native exception
// becomes a Lua error naming the entry. Metamethods ("__index", ...) belong to tolua++ and are left
// as they are, and so are the classes' collectors (they only delete; game/script/ScriptCollectors.h guards
// them). A value whose object was destroyed (its box emptied, see foundation/ScriptValues.h)
// is refused as self or argument with a script error instead of reaching the library as null, and
// a value the library returns of a destroyed window (NoteWindowDestroyed) is dead. nil where the
// library's entry takes a string or an object (which it would pass on as a null pointer or a null
// reference) is a script error; nil for a flag, an untyped pointer or any value passes. A field
// accessor (Class[".get"].field) refuses an object of another class, which it would read as its own.
// An entry of the module that catches the library's exception itself and returns nothing raises it.
// The list items the lists' and tree items' entries delete are dead after the call, an item is let
// into one list at a time and a tree item in no tree takes none (GuiListItems.h); the animation
// entries' destroyed parts are dead; fonts, images, schemes, looks and the renderer's objects that the
// GUI draws with are not destroyed (GuiResourceUse.h, WindowLooks.h), and a look added in place of one
// in use is put on the windows using it.
// Handlers subscribed with subscribeEvent are lent their event's arguments: a value of them kept past
// the handler is dead (a script error), not a view of the dead stack frame that held them, and so are
// those of handlers a layout names (see SubscribeLayoutHandler). The client holds the scripts' handlers
// (GuiSubscriptionEntries.cpp), one subscriber of its own an event, and calls them on the module's state:
// a handler may disconnect itself or others, subscribe and remove events while its event fires.
// System:executeScriptString and executeScriptFile refuse binary chunks (game/script/LuaTextChunks.h).
// While the GUI draws, the entries that destroy, detach or attach windows (destroyWindow,
// destroyAllWindows, addChild, removeChild, destroyChild, addTab, removeTab) called from a handler
// run by the drawing (RenderingStarted) wait until RunChangesDeferredWhileDrawing: the library walks the
// lists of children it draws and has queued the geometry of the windows drawn so far.
// Calling it again wraps nothing twice.
void GuardLibraryScriptEntries(lua_State* state, const char* module);

// Makes the changes deferred while the GUI drew, in the order the scripts asked for them; the error of
// one is reported as a handler's error is, with the place it was asked at. The GUI manager calls it
// after each drawing.
void RunChangesDeferredWhileDrawing(lua_State* state);

// Subscribes the script handler a layout's <Event> element names (a global function, or "table.f",
// looked up as the library looks names up: when the event first fires) to `event` of `target`, as the
// library's layout reader would, except that the handler is lent its event's arguments as the ones
// subscribeEvent takes are (the library would hand them over as an ordinary value), and that what
// holds it is out of the scripts' reach (the registry, not a global a script could replace). Without
// the library's Lua module it is the library's own subscription. Throws what the library throws.
void SubscribeLayoutHandler(CEGUI::EventSet& target, const CEGUI::String& event, const CEGUI::String& name);

// The GUI manager reports windows as they are made and destroyed: a value the library makes afresh
// of a destroyed window (from a pointer another object keeps, WindowEventArgs.window) is dead, and so
// are the values of the items a destroyed list deletes with it; its other items leave it.
void NoteWindowCreated(CEGUI::Window* window);
void NoteWindowDestroyed(CEGUI::Window* window);
// Whether the window whose whole object starts at `start` (dynamic_cast<const void*> of it, taken
// while it lived) is alive, by the reports above.
bool IsLiveWindow(const void* start);

// The GUI ends: what the script entries recorded of the library's objects goes with it (the scripts'
// subscriptions to the library's own event sets, the animation objects handed to scripts), no longer
// recorded (GuiSubscriptionEntries.cpp).
void ForgetScriptRecords();

}  // namespace gui
