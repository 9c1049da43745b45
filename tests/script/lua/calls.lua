-- Argument and self checks, their messages, overload fall-back, constructors, operators,
-- inheritance and object identity.
local c = ProbeCalls:Get()

-- self
fails(function() ProbeCalls.Int(nil, 1) end, "invalid 'self' in function 'Int'")
fails(function() ProbeCalls.Int(ProbeValue(1), 1) end, argerror("Int", 1, "ProbeValue", "ProbeCalls"))
fails(function() c.Int(5) end, argerror("Int", 1, "number", "ProbeCalls"), "dot instead of colon")
fails(function() ProbeValue.delete(nil) end, "invalid 'self' in function 'delete'")
fails(function() ProbeValue(1):delete(2) end, argerror("delete", 2, "number", "[no object]"))

-- an entry served by a shim keeps its own name in the messages
eq(c:Half(9), 4, "shim entry")
fails(function() ProbeCalls.Half(nil, 1) end, "invalid 'self' in function 'Half'")
fails(function() c:Half() end, argerror("Half", 2, "[no object]", "number"))

-- static methods and constructors check the class table
eq(ProbeCalls:Get(), c, "static method")
fails(function() ProbeCalls.Get(ProbeValue) end, argerror("Get", 1, "class ProbeValue", "ProbeCalls"))
fails(function() ProbeCalls.Get(c) end, argerror("Get", 1, "ProbeCalls", "ProbeCalls"))

-- Overloads: the last registered is tried first, then the earlier ones; only the first
-- registered one raises, with its own expectations. Pick(const char*) = 1, Pick(int) = 2,
-- Pick(ProbeValue*) = 3, registered in that order.
eq(c:Pick(ProbeValue(1)), 3, "usertype overload")
eq(c:Pick(nil), 3, "nil passes a pointer check")
eq(c:Pick(5), 2, "number falls back to int")
eq(c:Pick("12"), 2, "numeric string passes the number check")
eq(c:Pick("x"), 1, "string falls back to const char*")
fails(function() c:Pick({}) end, argerror("Pick", 2, "table", "string"))
fails(function() c:Pick(1, 2) end, argerror("Pick", 3, "number", "[no object]"))

-- Constructors: new (not owned), new_local and the class call (owned); overloads fall back.
eq(ProbeValue:new_local(4).a, 4, "new_local")
eq(ProbeValue(5).a, 5, "class call")
eq(ProbeValue().a, 0, "constructor overload without arguments")
fails(function() ProbeValue:new("x") end, argerror("new", 2, "string", "[no object]"))
fails(function() ProbeValue("x") end, argerror("new", 2, "string", "[no object]"))
fails(function() ProbeValue.new(ProbeCalls, 1) end, argerror("new", 1, "class ProbeCalls", "ProbeValue"))
local heap = ProbeValue:new(6)
eq(heap.a, 6, "new")
heap:delete()

-- Operators: the arguments message names the Lua entry, the self message the operator.
eq((ProbeValue(2) + ProbeValue(3)).a, 5, ".add")
eq(ProbeValue(2) == ProbeValue(2), true, ".eq equal")
eq(ProbeValue(2) == ProbeValue(3), false, ".eq different")
fails(function() return ProbeValue(1) + 5 end, argerror(".add", 2, "number", "const ProbeValue"))
fails(function() return rawget(ProbeValue, ".add")(nil, ProbeValue(1)) end, "invalid 'self' in function 'operator+'")
fails(function() return rawget(ProbeValue, ".eq")(nil, ProbeValue(1)) end, "invalid 'self' in function 'operator=='")

-- Inheritance: derived objects pass base checks and reach base entries; virtual calls dispatch.
local d = ProbeDerived()
eq(d:Kind(), 2, "base entry on a derived object")
eq(d:Extra(), 3, "derived entry")
eq(c:KindOf(d), 2, "derived object passes a base pointer check")
eq(c:KindOf(ProbeBase()), 1, "base object")
eq(c:KindOf(nil), -1, "nil reaches native code as null")
fails(function() ProbeDerived.Extra(ProbeBase()) end, argerror("Extra", 1, "ProbeBase", "ProbeDerived"))
fails(function() c:KindOf(ProbeValue(1)) end, argerror("KindOf", 2, "ProbeValue", "ProbeBase"))

-- Const twins: an object pushed as const passes const checks only.
local constShared = c:ConstShared()
eq(tolua.type(constShared), "const ProbeValue", "const result")
eq((constShared + ProbeValue(1)).a, constShared.a + 1, "const operator on a const object")
fails(function() constShared:Bump() end, argerror("Bump", 1, "const ProbeValue", "ProbeValue"))
-- pushing the same pointer as the plain type narrows the box to it
c:Shared()
eq(tolua.type(constShared), "ProbeValue", "box narrowed")
eq(ProbeValue(1):Bump(), 2, "non-const method on a plain object")

-- A table whose ".c_instance" holds an object passes where the object would.
eq(c:KindOf({[".c_instance"] = ProbeDerived()}), 2, ".c_instance")

-- Identity: the same pointer gives the same userdata; per-object fields live on that object.
local shared = c:Shared()
check(rawequal(shared, c:Shared()), "same pointer, same userdata")
shared.note = "kept"
eq(c:Shared().note, "kept", "peer field")
eq(ProbeValue(1).note, nil, "peer fields are per object")
eq(tolua.type(shared), "ProbeValue", "tolua.type")
eq(tolua.type(tolua.cast(d, "ProbeBase")), "ProbeDerived", "a cast box keeps its most derived type")
