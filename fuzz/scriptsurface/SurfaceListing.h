#pragma once
// The script-surface fuzzer's client is the client with one more global function, ScriptSurface(),
// which answers what the bindings have registered at the time of the call, so that the fuzzer walks
// every class and entry without a list of its own (a new entry is fuzzed without an edit):
//
//   { classes = { ["CEGUI::Window"] = { base = "CEGUI::NamedElement", path = "CEGUI.Window",
//                                       entries = {"setProperty", ...}, get = {...}, set = {...} }, ... },
//     functions = { "CEGUI.createListboxTextItem", "Log", ... } }
//
// Only names: the class tables themselves stay out of the scripts' reach (a script reaches a class by
// its path, or through a value of it). `path` is the shortest field path from the globals that holds
// the class (absent for a class no module names); `functions` are the functions of the global
// tables that are not classes (modules), and the global functions, by path.
struct lua_State;

namespace scriptfuzz {

// CountedBlocks() answers the counted blocks the process has made so far and whether the refusal of the
// test mode (CLIENT_GUI_REFUSE_ALLOCATION) is still to come: the runner learns from it how many blocks a
// seed makes, to spread the refused one over them; RefuseCountedBlock(n) refuses the nth block from now, for a
// replay to refuse the block a statement was refused again.
//
// The package that adds ScriptSurface, CountedBlocks and RefuseCountedBlock to the globals. Returns 1.
int OpenSurfaceListing(lua_State* state);

}  // namespace scriptfuzz
