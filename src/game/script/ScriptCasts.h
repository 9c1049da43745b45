#pragma once
// tolua.cast re-types a value: it hands the same object back under another registered type name.
// The library does that blindly, so a script could read any object as any class (the game manager
// as a downloader it then frees, the input manager as the game manager it then writes). Here a cast
// holds only where the object is what the cast says:
// - to the value's own type, to a class the scripts know as one of its bases, or to another name of
//   the same native type (the point and vector names of one type): as the library makes it; so is a
//   cast of a value of a class without a virtual table to a class derived from it that adds no data
//   (a POINT as a D3D_Engine::Point, a tagRECT as a D3D_Engine::Rect: types of one layout);
// - for an object whose class has a virtual table (its type is known at run time): to any class the
//   whole object is or has as an unambiguous public base, given at the place that part lies within
//   the object (a shape cast to its kind, a listener to the engine's listener interface, a window
//   to its widget class);
// - anything else is a script error naming both ("error in function 'cast': the object is a
//   CGameManager, not a CSHttpDownloader"): a value of a class without a virtual table cast to a
//   class it is not, a value of no class (a light userdata, a file handle), and any value cast to a
//   name no class of the scripts has. nil (and a deleted object) casts to nil as before.
//
// The script packages record the native type of each type name they register (RecordType, from
// the generated open functions); the GUI, whose library registers its own classes, tells the
// run-time type of its objects (SetRunTimeTypes).
#include <cstddef>
#include <typeinfo>

struct lua_State;

namespace scriptcasts {

// What a package knows of the native type behind a type name: its type, its size, and for a class
// with a virtual table a function giving the whole object that `object` (of that class) is part
// of, and the whole object's type.
struct TypeRecord {
    const std::type_info* type;
    void* (*whole)(void* object, const std::type_info** wholeType);
    size_t size;
};

// Records `record` (static) as the native type of `name` on `state`; the first record of a name
// holds.
void RecordType(lua_State* state, const char* name, const TypeRecord* record);

// The run-time type of an object of the class registered as `className` when that class's objects
// carry one (their class has a virtual table) but no package recorded it: true with the whole
// object and its type, else false.
using RunTimeTypes = bool (*)(lua_State* state, const char* className, void* object, void** whole,
                              const std::type_info** wholeType);
void SetRunTimeTypes(RunTimeTypes types);

// An object that stands for another in a cast its type refuses, where the library that made the
// object answers it so (the GUI: the arguments 0.8 sends an element read as the window's arguments
// 0.7 sent): the object to give as `wanted` (a name without "const"), or null to refuse the cast.
using StandInCast = void* (*)(lua_State* state, void* whole, const std::type_info& wholeType, const char* wanted);
void SetStandInCast(StandInCast cast);

// Puts the checked cast in the place of the library's tolua.cast on `state`. Idempotent.
void InstallCheckedCast(lua_State* state);

}  // namespace scriptcasts
