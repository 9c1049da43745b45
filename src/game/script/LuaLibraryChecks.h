#pragma once
// Lua 5.1's and tolua++'s own functions as scripts get them: each one that let a script's
// arguments reach C unchecked (a count that wraps, a type the C code takes for another) checks
// them and raises a script error, or answers as the function documents for such values, and
// nothing of the process (its standard input, its locale) is reached through them.
//
// OpenLibraryChecks, on a state with the base, table, string, io and os libraries and the bit
// module open:
// - unpack(t, i, j): i and j are taken whole (not wrapped to 32 bits); more results than the stack
//   holds is "too many results to unpack" whatever the range (-2^31 to 2^31-1 crashed Lua 5.1);
// - table.insert(t, pos, v): a position below 1 is "position out of bounds"; a position past the
//   end stores t[pos] = v at once (Lua 5.1 wrapped 1e18 and moved elements for tens of seconds);
//   table.remove(t, pos) removes nothing for a position outside 1..#t, however large;
// - string.rep(s, n): a count below 1 gives "" (-1e18 wrapped and ran for tens of seconds), a
//   result larger than the scripts' heap (game/script/LuaHeap.h) is refused at once with "not enough
//   memory for a string of N bytes";
// - bit.tohex(x, n): n past +-8 means 8 digits, as documented (-2^31 overran a buffer);
// - io.stdin, and the default input until a script sets one with io.input, is a closed file: a
//   script has no standard input, so io.read() raises "standard input file is closed" and
//   io.lines() "attempt to use a closed file" instead of waiting on the terminal;
// - file:write and io.write hand each string to the file in pieces of at most 8 MiB, with the
//   same answers: one write call of gigabytes would run to its end however the client is asked
//   to end;
// - os.setlocale answers what the locale is and changes nothing (nil, as for a locale that cannot
//   be set): the locale is the whole process's, read by every thread as it reads and writes
//   numbers.
// loadfile and dofile without a file name are refused by the file layer (game/script/LuaFileLayer.h).
struct lua_State;

void OpenLibraryChecks(lua_State* state);

// tolua++'s table tolua, as scripts get it (call after a package opened it; calling again changes
// nothing):
// - tolua.setpeer(object, peer) and tolua.getpeer(object) take only an object of a script class
//   (not an io file, whose environment is the io library's) and a table or nil as the peer (a
//   number or a string crashed the next field read);
// - tolua.inherit(table, object) takes a table and an object of a script class (or nil);
// - tolua.type(value) needs its argument.
void GuardToluaFunctions(lua_State* state);
