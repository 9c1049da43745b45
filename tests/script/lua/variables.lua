-- Member, static and module variables; array members.
local c = ProbeCalls:Get()

c.count = 3.9
eq(c.count, 3, "int member truncated")
c.count = "7"
eq(c.count, 7, "numeric string")
c.count = 1e12
eq(c.count, 2147483647, "int member saturates")
c.count = 5
fails(function() c.count = "x" end, "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n")
eq(c.count, 5, "refused assignment leaves the member")
fails(function() return rawget(ProbeCalls, ".get").count(nil) end, "invalid 'self' in accessing variable 'count'")
fails(function() return rawget(ProbeCalls, ".set").count(nil, 1) end, "invalid 'self' in accessing variable 'count'")

-- A usertype member held by value reads as a reference into the owner; assignment copies.
local inner = c.inner
inner.a = 9
eq(c.inner.a, 9, "member reference writes the owner")
c.inner = ProbeValue(4)
eq(inner.a, 4, "assignment copies into the member")
fails(function() c.inner = 3 end, "invalid type in variable assignment.\n     value is 'number'; 'ProbeValue' expected.\n")
-- nil for a by-value usertype is refused, not copied from a null pointer.
fails(function() c.inner = nil end, "invalid type in variable assignment.\n     value is 'nil'; 'value' expected.\n")

-- Pointer members take the boxed pointer, nil clears them.
c.pointer = c:Shared()
check(rawequal(c.pointer, c:Shared()), "pointer member")
c.pointer = nil
eq(c.pointer, nil, "pointer member cleared")

-- std::string members
c.label = "hi"
eq(c.label, "hi", "string member")
c.label = nil
eq(c.label, "", "nil gives the empty string")

-- Static members through the class and an instance; module variables.
ProbeValue.s_shared = 8
eq(ProbeValue(1).s_shared, 8, "static member through an instance")
probe.g_probeGlobal = 21
eq(probe.g_probeGlobal, 21, "module variable")
fails(function() probe.g_probeGlobal = "x" end, "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n")

-- Array members: indexes from 0 to N-1, checked.
local v = ProbeValue(1)
v.cells[0] = 5
v.cells[2] = 7.9
eq(v.cells[0], 5, "array element 0")
eq(v.cells[2], 7, "array element converted")
fails(function() v.cells[3] = 1 end, "array indexing out of range.")
fails(function() return v.cells[-1] end, "array indexing out of range.")
fails(function() return v.cells[1e10] end, "array indexing out of range.")
fails(function() return v.cells["x"] end, "invalid type in array indexing.\n     value is 'string'; 'number' expected.\n")
