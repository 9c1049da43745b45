#pragma once
// Native objects that scripts may hold a value of tell the script host when they go, so that the
// host empties those values: a script that kept one gets a script error on its next use instead of
// reaching freed memory. The host installs itself once it has a state; without a host every call
// is a cheap no-op.
//
// A destructor calls ScriptValues::Gone(this) with the address scripts know the object by (the
// class's own `this`; classes whose script type is a base at another offset pass that base's
// address). Blocks that scripts reach inside (loaded table buffers handing out pointers to their
// fields) call GoneRange over the whole block when it is freed.
#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

namespace ScriptValues {

// `first` is the address, `bytes` 0 for a single object or the length of a freed block.
using GoneHandler = void (*)(const void* first, size_t bytes);

// Installs the host's handler (null removes it). The handler runs on the thread that frees the
// object and decides itself whether it may touch its state there.
void SetGoneHandler(GoneHandler handler);

void Gone(const void* object);
void GoneRange(const void* first, size_t bytes);

// A host whose state's owner has freed ranges still to empty installs this handler (null once
// none waits). The binding calls NewValue before it makes a script value of the object at
// `object` on `state`: were that address freed and used again by a new object, the values of the
// freed object must go dead before the new one is given a value, or the new value would share the
// old box and die with it later. `object` is null before entries of a library that pushes its
// objects itself (the GUI library's own script entries). Without a handler NewValue is one atomic
// load.
using NewValueHandler = void (*)(lua_State* state, const void* object);
void SetNewValueHandler(NewValueHandler handler);
void NewValue(lua_State* state, const void* object);

// Native objects that script helpers refer to without a script value of their own (the map a
// script's map iterator walks): Watch gives the object's address a serial, the same on every call
// until Gone or GoneRange reports the object freed; a later Watch of the address (a new object
// there) gives a new serial. WatchedSerial is the address's serial now, 0 when not watched. So a
// helper keeps the serial it got and compares: another value means its object is gone.
uint64_t Watch(const void* object);
uint64_t WatchedSerial(const void* object);

// Registry keys of a script state, shared by the binding support that fills them and the host that
// empties values: the objects scripts made with new, the objects lent for one call, and the list of
// the library's box caches (dropped whenever a package registers classes, rebuilt on next use).
constexpr char kCreatedKey[] = "client_tolua_created";
constexpr char kLoansKey[] = "client_tolua_loans";
constexpr char kBoxCachesKey[] = "client_tolua_box_caches";

// An exception's text as a script's error gives it. The GUI library's exceptions name the function,
// source file and line that threw them ("CEGUI::FileIOException in function 'f' (/build/X.cpp:316) :
// why"), which tell a script's author nothing they can act on: "CEGUI::FileIOException: why". Other
// texts are returned as they are.
std::string ScriptTextOfException(const std::string& what);

// Called inside a catch handler of a native entry run for a script (the generated bindings and the
// GUI library's entries): the script error for the exception being handled ("error in function
// 'entry': " and the exception's text, ScriptTextOfException), kept in a buffer of the calling thread until its next
// call. The caller raises it after its handler has ended, so that the Lua error (a longjmp) never
// leaves a handler with its exception still alive, and nothing the longjmp skips owns memory.
const char* DescribeNativeException(const char* entry);
// The same written into `message`, cut to `size`.
void DescribeNativeException(const char* entry, char* message, size_t size);

}  // namespace ScriptValues
