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
