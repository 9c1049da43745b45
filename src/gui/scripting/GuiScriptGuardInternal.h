#pragma once
// What the pieces of the script guard (GuardLibraryScriptEntries, GuiScriptSupport.h) share: the
// boundary every entry passes (GuiEntryGuard.cpp), the way a wrapper calls the entry it wraps, and
// the table of wrappers each concern contributes its rows to (GuiScriptSupport.cpp installs them).
// Only the files of gui/scripting/ include it.
#include <CEGUI/String.h>

extern "C" {
#include <lua.h>
}
#include <tolua++.h>

#include <cstddef>
#include <string>

namespace CEGUI {
class ElementEventArgs;
class EventSet;
class Image;
class Window;
class WindowEventArgs;
}  // namespace CEGUI

namespace gui {

// ---- The boundary (GuiEntryGuard.cpp) -------------------------------------------------------------------
// The one boundary every GUI entry passes. Upvalue 1: the entry; upvalue 2: its name; upvalue 3:
// true for the library's own entries (those of the client's packages take nil as they document);
// upvalue 4, for field accessors: "const " and the class's name; upvalue 5: true for an entry that
// catches exceptions itself (NativeCatches.h).
int GuardedEntry(lua_State* L);

// The library's entry itself, run protected by GuardedEntry (a handler whose caller is this frame was
// fired by a script's call).
int LibraryEntryBody(lua_State* L);

// True when the binding library's collector owns the object (a script made it, and frees it).
bool OwnedByCollector(lua_State* L, const void* object);

// Whether `address` is that of a window destroyed, as a window or as the element it is, and not since
// taken by a new window: a pointer an object keeps (WindowEventArgs.window) may outlive its window.
bool IsDestroyedWindow(const void* address);

// The wrappers end by calling the entry they wrap (upvalue 1) with the call's arguments and
// returning its results.
int CallWrappedEntry(lua_State* L);

// The same in protected mode: true when the entry failed (its error at the top of the stack), so
// that the wrapper can let go of what it holds before it raises the error.
bool CallWrappedEntryProtected(lua_State* L);

// ---- The table of wrappers ----------------------------------------------------------------------------
// A C function of the module the guard wraps, as GuardTable finds it.
struct GuardedEntryPlace {
    const std::string& className;  // the class whose table holds it ("CEGUI::Window"); "" for other tables
    const char* name;              // its field's name
    bool library;                  // it is CEGUI's Lua module's, not one of the client's packages'
    bool singleton;                // its class has getSingleton (a manager)
};

enum class EntryWrapping {
    kAround,   // wraps the guarded entry; upvalue 1: the guarded entry, 2: its name, 3: the row's kind
    kInstead,  // takes the entry's place: every call is refused (no upvalues)
    kOutside,  // wraps what the rows before it gave, whether one of them matched or not (upvalues as kAround)
};

// A row: `kindOf` gives 0 for an entry that is not the row's, and otherwise the kind its wrapper is
// given. An entry takes the first kAround or kInstead row it matches, then every kOutside row.
struct EntryWrapperRow {
    int (*kindOf)(const GuardedEntryPlace& entry);
    lua_CFunction wrapper;
    EntryWrapping wrapping;
};

struct EntryWrapperRows {
    const EntryWrapperRow* rows;
    size_t count;
};

// Each concern's rows; kEntryWrappers (GuiScriptSupport.cpp) orders them and says why.
extern const EntryWrapperRows kLentArgsEntryRows;        // GuiLentEventArgs.cpp
extern const EntryWrapperRows kListItemEntryRows;        // GuiListItemEntries.cpp
extern const EntryWrapperRows kLookEntryRows;            // GuiLookEntries.cpp
extern const EntryWrapperRows kAnimationEntryRows;       // GuiAnimationEntries.cpp
extern const EntryWrapperRows kRendererEntryRows;        // GuiRendererEntries.cpp
extern const EntryWrapperRows kResourceEntryRows;        // GuiResourceEntries.cpp
extern const EntryWrapperRows kDeferredChangeEntryRows;  // GuiDeferredChanges.cpp
extern const EntryWrapperRows kFileEntryRows;            // GuiFileEntries.cpp
extern const EntryWrapperRows kReferenceEntryRows;       // GuiReferenceEntries.cpp
extern const EntryWrapperRows kFontlessEntryRows;        // GuiFontlessEntries.cpp
extern const EntryWrapperRows kPropertyNameEntryRows;    // GuiPropertyNameEntries.cpp
namespace cegui071 {
extern const EntryWrapperRows kNameEntryRows;  // gui/cegui071/NameEntries.cpp
}  // namespace cegui071
extern const EntryWrapperRows kSubscriptionEntryRows;  // GuiSubscriptionEntries.cpp
extern const EntryWrapperRows kPreconditionEntryRows;  // GuiPreconditionEntries.cpp

// ---- What each concern sets up as the guard is installed ------------------------------------------------
// System:executeScriptString/File, wrapped over their guard (GuiTextEntries.cpp); the module's table at
// the top of the stack.
void GuardTextEntries(lua_State* L);
// A new GUI: its renderer holds nothing a script made, and no change waits for a drawing of it.
void ForgetScriptMadeRendererObjects();
void ForgetDeferredChanges(lua_State* L);

// Entries of the client's that take the place of the library's own (GuiResourceEntries.cpp): guarded as
// the library's; installed in the module's table at the top of the stack before it is guarded.
bool IsLibraryStandIn(lua_CFunction function);
void InstallLibraryStandIns(lua_State* L);

// An animation, affector, key frame or animation instance an entry hands a script (`className` its
// value's class, without "const "), with what it belongs to, so that a destroy entry tells the values of
// what it freed without walking the library's animations; forgotten with the GUI (GuiAnimationEntries.cpp).
void NoteAnimationValue(const char* className, void* object);
void ForgetAnimationValues();
// A window going: the instances scripts were handed that refer to it let go of it (its look's own go
// with it, and their values go dead).
void NoteAnimationWindowGone(CEGUI::Window* window);

// ---- Helpers of several concerns ------------------------------------------------------------------------
// The values at the top of the stack (`results` of them) that lie inside the object of the value at
// `self` (a field a helper hands out) go dead with it, and keep it alive while a script holds them
// when Lua's collector frees it: the rule of the guard's own results (GuiEntryGuard.cpp).
void NoteValuesInside(lua_State* L, int self, int results);

// A GUI context destroyed through the script entry: its values and theirs (its mouse cursor) go dead
// (GuiEntryGuard.cpp).
void NoteContextDestroyed(const void* context);

// Whether the library is running a script's handler of one of its events on this thread: it is then in
// the middle of its own work on the event's window, and walks the list of the event's subscribers
// (GuiLentEventArgs.cpp).
bool HandlerRunning();

// ---- The scripts' subscriptions (GuiSubscriptionEntries.cpp) ---------------------------------------------
// Whether the client is calling the scripts' handlers of an event on this thread.
bool DispatchingScriptHandlers();
// The library's subscribeEvent of the event sets, elements and render targets is the client's: installed in
// the module's table at the top of the stack before it is guarded, guarded as the library's.
bool IsSubscriptionStandIn(lua_CFunction function);
void InstallSubscriptionStandIns(lua_State* L);
// Subscribes the handler whose registry reference (in `L`, the state of the library's module, where it
// is called) is `function` to `event` of `set`, held by the client as a script's subscription is, and
// taking the reference over. Throws what the library throws.
void SubscribeScriptHandler(CEGUI::EventSet& set, const CEGUI::String& event, lua_State* L, int function);
// Removes the windows' events whose removal waited for the handlers that ran, when none runs any longer.
void RunRemovalsDeferredWhileHandlersRan();

// Reports the error at the top of the stack where the host reports its own handlers' errors, and
// pops it (GuiLentEventArgs.cpp).
void ReportHandlerError(lua_State* L);

// The window's event arguments standing for `args`, an element's lent to a handler, where the element
// is a window: lent as long as `args` are (their `handled` goes back to `args` when the loan ends).
// Null where the element is not a window or `args` are not lent (GuiLentEventArgs.cpp).
CEGUI::WindowEventArgs* LentWindowEventArgs(CEGUI::ElementEventArgs& args);

// Whether the handler running on `L` (the state the library calls handlers on) was called for an event
// that the innermost entry a script is calling fired, in the script's main body or in a coroutine; not
// for one the library fires on its own (input, the time pulse, the drawing) nor for one fired by
// native code the entry ran in turn (GuiEntryGuard.cpp).
bool CalledByAScriptsEntry(lua_State* L);

// Keeps the error at the top of the stack (and pops it), of a handler run for an event that one of the
// library's own entries a script is calling fired: the library finishes its work on the event, and the
// entry then fails with the first such error. False (nothing done) where the entry is one of the
// client's, whose code takes a handler's failure itself (GuiEntryGuard.cpp).
bool KeepHandlerError(lua_State* L);

// The string at `index` as the library's string.
CEGUI::String LuaGuiString(lua_State* L, int index);

// An image showing `texture` whose name does not start with `exceptPrefix` ("": any), or null
// (GuiResourceEntries.cpp).
const CEGUI::Image* ImageShowing(const void* texture, const CEGUI::String& exceptPrefix = CEGUI::String());

// What of the imagery, frame components, sections and looks scripts made in the state `L` names the
// image `name`, in words; "" for none (GuiResourceEntries.cpp).
std::string MadeImageryNaming(lua_State* L, const CEGUI::String& name);

// The object of the library's class `type` at `index`, or null.
template <typename T>
T* LibraryObjectAt(lua_State* L, int index, const char* type) {
    tolua_Error err;
    if (lua_type(L, index) != LUA_TUSERDATA || !tolua_isusertype(L, index, type, 0, &err))
        return nullptr;
    return static_cast<T*>(tolua_tousertype(L, index, nullptr));
}

}  // namespace gui
