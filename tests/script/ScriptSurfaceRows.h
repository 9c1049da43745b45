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

// The rows by area, each in its own file.
const std::vector<ClassRows>& FirstRows();  // ScriptSurfaceTableTest.cpp
const std::vector<ClassRows>& GuiRows();    // ScriptSurfaceGuiRows.cpp
const std::vector<ClassRows>& WorldRows();  // ScriptSurfaceWorldRows.cpp
const std::vector<ClassRows>& GameRows();   // ScriptSurfaceGameRows.cpp

}  // namespace scriptsurface
