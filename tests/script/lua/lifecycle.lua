-- Ownership: what Lua owns is released by its class's collector once, what it does not own is
-- left alone until delete or native release.
local c = ProbeCalls:Get()
local function live() collectgarbage(); collectgarbage(); return ProbeValue:Live() end
local base = live()

do
  local a, b, m = ProbeValue:new_local(1), ProbeValue(2), c:MakeValue(3)
  local s = a + b
  eq(ProbeValue:Live(), base + 4, "owned objects alive while referenced")
end
eq(live(), base, "owned objects collected")

-- new: not owned; its box can go, the object stays until delete.
c.pointer = ProbeValue:new(6)
eq(live(), base + 1, "new is not owned by Lua")
eq(c.pointer.a, 6, "reached again through a native pointer")
c.pointer:delete()
c.pointer = nil
eq(live(), base, "delete releases")

-- Derived objects are released through the virtual destructor.
local bases = ProbeBase:Live()
do local d, b = ProbeDerived(), ProbeBase:new_local() end
collectgarbage(); collectgarbage()
eq(ProbeBase:Live(), bases, "derived and base collected")

-- A container returned by value is destroyed with its elements.
do
  local list = c:MakeList(3)
  eq(list:size(), 3, "vector size")
  eq(list[2].a, 20, "vector element")
end
eq(live(), base, "vector and elements released")

-- Fixed-size array parameter: entries checked, copied in, written back as new owned copies.
local t = {ProbeValue(1), ProbeValue(2)}
local first = t[1]
eq(c:SumCells(t), 3, "array parameter")
eq(t[1].a, 100, "written back")
eq(t[2].a, 200, "written back")
check(not rawequal(t[1], first), "written back as a new copy")
eq(first.a, 1, "the original is unchanged")
t, first = nil, nil
-- Every entry must be an object of the element type: no numbers, no nil, no other class.
local arrayError = "error in function 'SumCells'.\n     argument #2 is array of 'table'; array of 'ProbeValue' expected.\n"
fails(function() c:SumCells({1, 2}) end, arrayError, "numbers")
fails(function() c:SumCells({ProbeValue(1)}) end, arrayError, "a missing entry")
fails(function() c:SumCells({ProbeValue(1), ProbeBase()}) end, arrayError, "an object of another class")
eq(c:SumCells({ProbeValue(1), ProbeValue(2), ProbeBase()}), 3, "entries after the declared length are not read")
eq(live(), base, "array copies collected")

-- Owned objects left alive here are released when the state closes (checked natively).
kept_value = ProbeValue(77)
kept_list = c:MakeList(2)
