// The rows of the script surface table (ScriptSurfaceTableTest.cpp says what they hold and how
// they are checked). The classes are kept in several files by area, so that each stays readable.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace scriptsurface {

enum class Kind { Method, Variable, ReadOnly, Array, Constant };

struct Entry {
    std::string name;
    Kind kind;
    std::vector<std::vector<std::string>> overloads;  // methods: argument types of each overload
    std::vector<std::string> results;                 // methods: results; variables: the type
    // Methods whose overloads answer different results: each overload's results (results is then empty).
    std::vector<std::vector<std::string>> overloadResults;
};

struct ClassRows {
    const char* package;  // "engine" or "game"
    const char* path;     // module path and Lua name, as a script reaches it
    std::vector<Entry> entries;
};

inline Entry M(std::string name, std::vector<std::vector<std::string>> overloads, std::vector<std::string> results) {
    return {std::move(name), Kind::Method, std::move(overloads), std::move(results), {}};
}
// A method whose overloads answer different results: each overload's arguments and results.
inline Entry MR(std::string name,
                std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> overloads) {
    Entry e{std::move(name), Kind::Method, {}, {}, {}};
    for (auto& [arguments, results] : overloads) {
        e.overloads.push_back(std::move(arguments));
        e.overloadResults.push_back(std::move(results));
    }
    return e;
}
inline Entry V(std::string name, std::string type) {
    return {std::move(name), Kind::Variable, {}, {std::move(type)}, {}};
}
inline Entry R(std::string name, std::string type) {
    return {std::move(name), Kind::ReadOnly, {}, {std::move(type)}, {}};
}
// A fixed array field: indexed from a script through a proxy; the type is its elements'.
inline Entry A(std::string name, std::string type) {
    return {std::move(name), Kind::Array, {}, {std::move(type)}, {}};
}
inline Entry C(std::string name) {
    return {std::move(name), Kind::Constant, {}, {}, {}};
}

// Entries the client adds to a class of the GUI library. The class holds the library's own entries
// beside them (hundreds, which the library's module registers), so only these are checked: each
// present, in this order, with its shape. The package registers them in a table of its own
// (`staged`), which the GUI manager copies into the library's class once the GUI starts; each takes
// the object first, checked as `self`.
struct AddedRows {
    const char* package;
    const char* path;    // the library's class, as a script reaches it once the GUI runs
    const char* staged;  // where the package registers the entries
    const char* self;    // the type the entries check their object for
    std::vector<Entry> entries;
};

// The rows by area, each in its own file.
const std::vector<ClassRows>& FirstRows();  // ScriptSurfaceTableTest.cpp
const std::vector<ClassRows>& GuiRows();    // ScriptSurfaceGuiRows.cpp
const std::vector<ClassRows>& WorldRows();  // ScriptSurfaceWorldRows.cpp
const std::vector<ClassRows>& GameRows();   // ScriptSurfaceGameRows.cpp

const std::vector<AddedRows>& GuiAddedRows();  // ScriptSurfaceGuiRows.cpp

}  // namespace scriptsurface
