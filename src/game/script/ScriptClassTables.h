#pragma once
// The class tables of the script packages out of the scripts' reach. In the binding library a class
// table is also the metatable of its values and holds the library's bookkeeping: "tolua_ubox" (the
// cache of the values of its class hierarchy, which every push of an object reads as a table without
// a check), "__gc", ".collector", the accessor tables. A field that is already there is assigned raw,
// with no event to refuse it: `getmetatable(window).tolua_ubox = 5` made the next push of a window
// read 5 as a table.
//
// GuardClassTables gives scripts a stand-in for each class table, wherever they reach one: a module's
// field (`CEGUI.Window`, a global class), getmetatable of a value or of a class. The stand-in reads
// through to its class (methods, constants, static fields, constructors, `CEGUI.URect(...)`), passes
// it on as the class to the library's static entries, and holds the class's accessor and operator
// tables and constants (`rawget(CEGUI.UDim, ".get")`, `rawget(CGameManager, "WarPreEnd")`); assigning a method or any other field goes to the class,
// and assigning a field of the library's own ("tolua_*", "__*", ".*") is a script error. The library's
// bookkeeping "tolua_*" reads as nil. The values keep the class table itself as their metatable, so the
// bindings work as before.
//
// Call it after GuardScriptCollectors, once packages opened (again after each package opens: the
// module's fields that name a class table again are given its stand-in; nothing is made twice).
struct lua_State;

void GuardClassTables(lua_State* state);

// Puts the class tables themselves back in the fields that hold their stand-ins, for a guard that walks
// a module's classes and wraps their entries (the GUI's); GuardClassTables after it gives the stand-ins
// back.
void ExposeClassTables(lua_State* state);
