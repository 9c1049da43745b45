-- Script misuse: values whose object was deleted, and native exceptions. Each is a script error
-- that pcall catches; nothing is touched after it was freed and nothing is freed twice.
local c = ProbeCalls:Get()
local function live() collectgarbage(); collectgarbage(); return ProbeValue:Live() end
local base = live()
local function deleted(name, position, class)
  return string.format("error in function '%s'.\n     argument #%d is a deleted '%s' object.\n", name, position, class)
end

-- A stream deleted through its entry, then read, written or deleted again.
local s = CStreamSerialize:Create()
s:writeInt(7)
s:Delete()
fails(function() s:readInt() end, deleted("readInt", 1, "CStreamSerialize"), "read after Delete")
fails(function() s:writeStr("x") end, deleted("writeStr", 1, "CStreamSerialize"), "write after Delete")
fails(function() s:Delete() end, deleted("Delete", 1, "CStreamSerialize"), "Delete twice")
fails(function() s:delete() end, deleted("delete", 1, "CStreamSerialize"), "delete after Delete")
local m = CStreamSerialize:CreateMsg()
m:delete()
fails(function() m:readStr() end, deleted("readStr", 1, "CStreamSerialize"), "read after delete")

-- An owned value deleted by the script is not collected again; its fields and its use as an
-- argument are refused.
do
  local v = ProbeValue:new_local(5)
  local other = ProbeValue(1)
  v:delete()
  eq(ProbeValue:Live(), base + 1, "deleted at once")
  fails(function() return v.a end, "invalid 'self' in accessing variable 'a': the object was deleted", "field read")
  fails(function() v.a = 3 end, "invalid 'self' in accessing variable 'a': the object was deleted", "field write")
  fails(function() return other + v end, deleted(".add", 2, "const ProbeValue"), "argument")
  fails(function() c.pointer = v end,
        "invalid type in variable assignment.\n     argument #2 is a deleted 'ProbeValue' object.\n", "assignment")
  fails(function() c:SumCells({other, v}) end,
        "error in function 'SumCells'.\n     argument #2 is array of 'table'; array of 'ProbeValue' expected.\n",
        "array entry")
end
eq(live(), base, "no second release at collection")

-- A base-class value deleted, then passed where the base is expected.
local d = ProbeDerived()
d:delete()
fails(function() c:KindOf(d) end, deleted("KindOf", 2, "ProbeBase"), "derived argument")
fails(function() d:Extra() end, deleted("Extra", 1, "ProbeDerived"), "derived self")

-- A new object at the address of a deleted one gets a box of its own.
local first = ProbeValue:new(1)
first:delete()
local second = ProbeValue:new(2)
check(not rawequal(first, second), "a fresh box")
eq(second.a, 2, "the new object")
second:delete()
eq(live(), base, "both released")

-- Scripts free only what is theirs. A native object can neither be deleted nor handed to the
-- collector; what a script made with new (or a Create factory) can.
local notMine = "error in function 'delete': the object belongs to native code; a script deletes only what it made with new"
local notForCollector = "tolua.takeownership: the object belongs to native code; only an object a script made " ..
                        "with new can be given to the collector"
local shared = c:Shared()
local sharedValue = shared.a
fails(function() shared:delete() end, notMine, "delete of a native object")
fails(function() tolua.takeownership(shared) end, notForCollector, "takeownership of a native object")
fails(function() tolua.takeownership(c) end, notForCollector, "takeownership of the native singleton")
fails(function() c.inner:delete() end, notMine, "delete of a member")
eq(c:Shared().a, sharedValue, "the native object is untouched")
eq(tolua.releaseownership(shared), false, "nothing to release")
do
  local made = ProbeValue:new(9)
  eq(tolua.takeownership(made), true, "a script's object goes to the collector")
  eq(tolua.takeownership(made), false, "already the collector's")
end
eq(live(), base, "collected once the collector owns it")
do
  local back = ProbeValue:new_local(4)
  eq(tolua.releaseownership(back), true, "the collector gives it back")
  back:delete()
end
eq(live(), base, "deleted by the script after it was given back")
local message = CStreamSerialize:CreateMsg()
eq(tolua.takeownership(message), true, "a stream from CreateMsg is the script's")

-- Int64 values returned by value.
local i = Int64(5) + Int64(6)
eq(i:toInt(), 11, "sum")
i:delete()
fails(function() i:toInt() end, deleted("toInt", 1, "Int64"), "Int64 after delete")

-- Native exceptions become errors naming the entry, also inside pcall.
eq(c:Throw(0), 0, "no exception")
fails(function() c:Throw(1) end, "error in function 'Throw': not enough memory", "bad_alloc")
fails(function() c:Throw(2) end, "error in function 'Throw': probe failure", "std::exception")
fails(function() c:Throw(3) end, "error in function 'Throw': native exception", "anything else")
local ok, message = pcall(c.Throw, c, 1)
check(not ok and string.find(message, "not enough memory", 1, true), "pcall catches it")
ok, message = pcall(c.Throw, c, 6)
eq(message, "error in function 'Throw': " .. string.rep("x", 992) .. " the end", "long text whole")
eq(c:Throw(4), 4, "the entry works afterwards")

-- A class table is its values' metatable, so "__gc" and ".collector" are fields a script can
-- call. "__gc" by hand frees only what the collector owns, once, and leaves a dead value; any
-- other argument is refused. ".collector" belongs to the collector alone.
local notAValue = "'__gc' is the collector's: it takes a value of a script class, not "
local collectorOnly = "'.collector' is the collector's: scripts cannot call it"
do
  local owned = ProbeValue:new_local(5)
  ProbeValue.__gc(owned)
  eq(ProbeValue:Live(), base, "freed by __gc")
  fails(function() return owned.a end, "invalid 'self' in accessing variable 'a': the object was deleted",
        "field after __gc")
  fails(function() return ProbeValue(1) + owned end, deleted(".add", 2, "const ProbeValue"), "argument after __gc")
  ProbeValue.__gc(owned)
  getmetatable(owned).__gc(owned)
  local assets = GameAssetsManager:new_local()
  GameAssetsManager.__gc(assets)
  fails(function() assets:AddPatchUrl("x") end, deleted("AddPatchUrl", 1, "AssetsManager"), "method after __gc")
end
eq(live(), base, "nothing freed twice")
local shared = c:Shared()
local kept = shared.a
ProbeValue.__gc(shared)
eq(c:Shared().a, kept, "a native object is not the collector's")
eq(shared.a, kept, "and its value stays alive")
local made = ProbeValue:new(6)
ProbeValue.__gc(made)
eq(made.a, 6, "nor is an object a script made with new")
made:delete()
for _, case in ipairs({
  {function() ProbeValue.__gc() end, notAValue .. "nothing"},
  {function() GameAssetsManager.__gc() end, notAValue .. "nothing"},
  {function() ProbeValue.__gc(nil) end, notAValue .. "nil"},
  {function() ProbeValue.__gc(io.stdout) end, notAValue .. "userdata"},
  {function() ProbeValue.__gc(ProbeValue) end, notAValue .. "table"},
  {function() ProbeValue[".collector"]() end, collectorOnly},
  {function() ProbeValue[".collector"](io.stdout) end, collectorOnly},
  {function() ProbeValue[".collector"](ProbeValue:new_local(1)) end, collectorOnly},
  {function() ProbeValue[".collector"](c:Shared()) end, collectorOnly},
}) do
  fails(case[1], case[2], case[2])
end
eq(c:Shared().a, kept, "nothing freed by the refused calls")
eq(io.stdout:write(""), true, "nor the file handle")
eq(live(), base, "the value made for a refused call is collected once")

-- Field accessors and methods take only a value of their class (or of a class derived from it,
-- const or not) as their object; anything else would be read or written as the class.
local function wrongSelf(field, class, got)
  return string.format("invalid 'self' in accessing variable '%s': '%s' expected, got '%s'", field, class, got)
end
do
  local value = ProbeValue(3)
  local before = c.count
  for _, case in ipairs({
    {function() return rawget(ProbeCalls, ".get").count(io.stdout) end, wrongSelf("count", "ProbeCalls", "[undefined]")},
    {function() rawget(ProbeCalls, ".set").count(io.stdout, 1) end, wrongSelf("count", "ProbeCalls", "[undefined]")},
    {function() return rawget(ProbeCalls, ".get").count(value) end, wrongSelf("count", "ProbeCalls", "ProbeValue")},
    {function() rawget(ProbeCalls, ".set").label(value, "x") end, wrongSelf("label", "ProbeCalls", "ProbeValue")},
    {function() return rawget(ProbeValue, ".get").a(c) end, wrongSelf("a", "ProbeValue", "ProbeCalls")},
    {function() return rawget(ProbeValue, ".get").a(5) end, wrongSelf("a", "ProbeValue", "number")},
    {function() return rawget(ProbeValue, ".get").a({}) end, wrongSelf("a", "ProbeValue", "table")},
    {function() return rawget(D3D_Engine._POINT3_INT, ".get").x(value) end,
     wrongSelf("x", "D3D_Engine::_POINT3_INT", "ProbeValue")},
    {function() return ProbeValue.Bump(c) end,
     "error in function 'Bump'.\n     argument #1 is 'ProbeCalls'; 'ProbeValue' expected.\n"},
  }) do
    fails(case[1], case[2], case[2])
  end
  eq(c.count, before, "no write through a refused accessor")
  eq(io.stdout:write(""), true, "the file handle is untouched")
  eq(rawget(ProbeValue, ".get").a(value), 3, "a value of the class")
  eq(rawget(ProbeValue, ".get").a(c:ConstShared()), c:Shared().a, "a const value of the class")
end

-- Array members: the proxy behind obj.arr keeps its object's value; it goes dead with the object
-- and cannot be pointed anywhere else.
do
  local owned = ProbeValue:new(1)
  local cells = owned.cells
  cells[1] = 4
  eq(owned.cells[1], 4, "the proxy reaches its object")
  check(rawequal(owned.cells, cells), "the proxy is kept with its object")
  check(not pcall(rawset, cells, ".self", c), "a proxy's reference cannot be overwritten")
  eq(cells[1], 4, "and still reaches its own object")
  owned:delete()
  local dead = "invalid 'self' in accessing variable 'cells': the object was deleted"
  fails(function() return cells[0] end, dead, "read after delete")
  fails(function() cells[0] = 1 end, dead, "write after delete")
  fails(function() return owned.cells[0] end, dead, "through the object after delete")
  local index = getmetatable(ProbeValue(1).cells).__index
  for _, case in ipairs({
    {function() return ProbeValue.cells[0] end, "invalid 'self' in accessing variable 'cells': 'ProbeValue' expected, got '[no object]'"},
    {function() return rawget(ProbeValue, ".get").cells(io.stdout, "cells") end, wrongSelf("cells", "ProbeValue", "[undefined]")},
    {function() return rawget(ProbeValue, ".get").cells(c, "cells") end, wrongSelf("cells", "ProbeValue", "ProbeCalls")},
    {function() return index({[".self"] = c}, 0) end, wrongSelf("cells", "ProbeValue", "table")},
    {function() return index(io.stdout, 0) end, wrongSelf("cells", "ProbeValue", "[undefined]")},
  }) do
    fails(case[1], case[2], case[2])
  end
end
eq(live(), base, "every value made here is released once")
