#pragma once
// The string library's pattern functions for scripts: string.find, string.match, string.gmatch
// (and its old name string.gfind) and string.gsub with Lua 5.1's pattern language exactly (every
// class, sets, %b, %f, back references, position captures, anchors; gsub's replacement by string,
// table or function), by a matcher of the client's own that bounds what one call may cost.
//
// Lua 5.1's own matcher recurses once per optional, repeated or captured item with no bound, so a
// long pattern overflows the C stack (a crash no pcall catches), and it backtracks without limit,
// so a short pattern can hold one call for hours, out of reach of the instruction hook that stops
// scripts when the client ends. Here:
// - a match nests at most kMaxPatternDepth items deep; deeper is the script error
//   "pattern too complex (...)";
// - one call (one step of a gmatch iterator) takes at most MaxPatternSteps(length of the subject)
//   steps (a step is one pattern item tried at one place, or one character a repetition or %b
//   scans); past it the call stops with the script error "pattern search gave up after N steps
//   (...)";
// - every kStepsBetweenEndChecks steps the search looks at the client's end request as the
//   instruction hook does (CLuaManager::IsEndStopDue) and stops with the hook's error once it is
//   due.
#include <cstddef>

struct lua_State;

namespace luapatterns {

constexpr int kMaxPatternDepth = 1000;
constexpr long long kBaseSteps = 100000000;  // any subject
constexpr long long kStepsPerSubjectByte = 100;
constexpr long long kStepsBetweenEndChecks = 1 << 16;

// The steps one call may take on a subject of `length` bytes.
long long MaxPatternSteps(size_t length);

// Puts the bounded functions in place of the string library's on a state where it is open (the
// library's table is also the strings' method table, so s:find is replaced as well).
void OpenBoundedPatterns(lua_State* state);

}  // namespace luapatterns
