-- The game package's data-table records and vectors, and the map iterators and standard
-- containers (instantiated over probe types by the probe package).
local c = ProbeCalls:Get()

-- Every record and vector class is registered.
for _, name in ipairs({
  "Array2_int_int_", "Array2_int_float_", "Array2_float_float_", "Array2_float_int_",
  "Array3_int_int_int_", "Array3_int_int_float_", "Array3_int_float_float_", "Array3_float_float_float_",
  "Array3_float_float_int_", "Array3_float_int_int_", "Array3_int_float_int_",
  "Array4_int_int_int_int_", "Array4_int_int_int_float_", "Array4_int_int_float_float_",
  "Array4_int_float_float_float_", "Array4_float_float_float_float_", "Array4_float_float_float_int_",
  "Array4_float_float_int_int_", "Array4_float_int_int_int_", "Array4_int_int_float_int_",
  "Array4_int_float_float_int_", "Array4_int_float_int_int_", "Array4_float_float_int_float_",
  "Array4_float_int_int_float_", "Array4_float_int_float_float_",
  "MetaVector_int_", "MetaVector_float_", "MetaVector_Array2_int_int___", "MetaVector_Array2_int_float___",
  "MetaVector_Array3_int_int_float___", "MetaVector_Array3_int_float_int___",
}) do
  eq(type(_G[name]), "table", name)
end
eq(rawget(Array2_int_int_, "new"), nil, "records have no constructor")

-- Records: cells are read-write variables converted by their cell type.
local rec = c:Record()
rec.x = 2.7
rec.y = 2.7
eq(rec.x, 2, "int cell truncated")
eq(rec.y, single(2.7), "float cell rounded")
check(rec.y ~= 2.7, "float cell is single precision")
check(rawequal(rec, c:Record()), "record from a pointer is the table's own")
fails(function() rec.x = "x" end, "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n")
fails(function() return rawget(Array2_int_float_, ".get").x(nil) end, "invalid 'self' in accessing variable 'x'")

-- MetaVector<int>: elements after the field (10 bytes: 2 elements), through the pointer, none.
local v = c:IntVector(0)
eq(v:size(), 2, "size rounds down")
eq(v[0], 7, "first element")
eq(v[1], 8, "last element")
v[1] = 3.9
eq(v[1], 3, "seti converts")
v[0] = 1e10
eq(v[0], 2147483647, "seti saturates")
fails(function() return v[2] end, "array indexing out of range.")
fails(function() v[-1] = 1 end, "array indexing out of range.")
local p = c:IntVector(1)
eq(p:size(), 4, "pointed storage")
eq(p[3], 44, "pointed element")
local empty = c:IntVector(2)
eq(empty:size(), 0, "empty vector")
fails(function() return empty[0] end, "array indexing out of range.")
fails(function() MetaVector_int_.size(nil) end, "invalid 'self' in function 'size'")
fails(function() rawget(MetaVector_int_, ".geti")(nil, 0) end, "invalid 'self' in function 'operator[]'")
fails(function() rawget(MetaVector_int_, ".seti")(nil, 0, 1) end, "invalid 'self' in function 'operator&[]'")
fails(function() v:size(1) end, argerror("size", 2, "number", "[no object]"))

-- Record vectors: reads are owned copies, writes copy into the table.
local pv = c:PairVector()
eq(pv:size(), 3, "pair vector size")
local r1, r2 = pv[1], pv[1]
check(not rawequal(r1, r2), "two reads, two copies")
eq(tolua.type(r1), "Array2<int,int>", "element type")
r1.x = 7
eq(pv[1].x, 1, "changing a copy leaves the table")
local r = pv[2]
pv[1] = r
eq(pv[1].x, 2, "seti copies x")
eq(pv[1].y, 20, "seti copies y")
fails(function() pv[0] = 5 end, argerror(".seti", 3, "number", "Array2<int,int>"))
fails(function() pv[0] = nil end, argerror(".seti", 3, "nil", "value"), "a nil record is refused")
local tv = c:TripleVector()
eq(tv[1].y, 3.5, "Array3 element")
eq(tv[1].z, 4, "Array3 element")

-- Standard vectors: size, checked indexing, element copies.
local list = c:List()
eq(list:size(), 2, "vector size")
eq(list[1].a, 2, "vector element")
list[0] = ProbeValue(9)
eq(c:List()[0].a, 9, "vector seti")
fails(function() return list[2] end, "array indexing out of range.")

-- Maps: walk in key order with begin / end / first / second / next.
local m = c:Map()
eq(m:size(), 3, "map size")
local keys, values = {}, {}
local it, last = m:begin(), m["end"](m)
while not (it == last) do
  keys[#keys + 1] = it:first()
  values[#values + 1] = it:second().a
  it:next()
end
eq(table.concat(keys, ","), "10,20,30", "keys in order")
eq(table.concat(values, ","), "100,200,300", "values")
local b1, b2 = m:begin(), m:begin()
check(b1 == b2, "two begin iterators are equal")
check(not rawequal(b1, b2), "two iterator objects")
check(rawequal(b1:second(), b1:second()), "a pointer value is the same userdata")
b1:next()
check(not (b1 == b2), "moved iterator differs")
fails(function() return rawget(MapIterator_int_ProbeValue__, ".eq")(nil, b1) end, "invalid 'self' in function 'operator=='")
fails(function() return MapIterator_int_ProbeValue__.first(nil) end, "invalid 'self' in function 'first'")
m:erase(m:begin())
eq(m:size(), 2, "erase removes one entry")
m:erase(m:begin())
m:erase(m:begin())
check(m:begin() == m["end"](m), "begin of an empty map equals end")
-- The end, or another map's entry, is a script error, not a read of the map's header or a
-- corrupted tree (erasing the end hung the client).
local other = c:OtherMap()
for name, case in pairs({
  first = {function() return m["end"](m):first() end, "first", "the iterator is at the end of its map"},
  second = {function() return m["end"](m):second() end, "second", "the iterator is at the end of its map"},
  next = {function() return m["end"](m):next() end, "next", "the iterator is at the end of its map"},
  eraseEnd = {function() m:erase(m["end"](m)) end, "erase", "the iterator is at the end of its map"},
  eraseOther = {function() other:erase(m:begin()) end, "erase", "the iterator belongs to another map"},
}) do
  fails(case[1], "error in function '" .. case[2] .. "': " .. case[3], name)
end
check(m:begin() == m["end"](m), "the empty map stays whole")

-- An iterator stands on a key: kept across an erase of its own entry, or past its map's owner,
-- it is a script error, not a read of a freed tree node or map.
c:Reset()
local gone = "the iterator's entry was erased"
local freed = "the iterator's map is gone"
for _, case in ipairs({
  {"firstAfterErase", function() local it = m:begin(); m:erase(m:begin()); return it:first() end, "first", gone},
  {"secondAfterErase", function() local it = m:begin(); m:erase(m:begin()); return it:second() end, "second", gone},
  {"eraseTwice", function() local it = m:begin(); m:erase(it); m:erase(it) end, "erase", gone},
  {"firstAfterOwner", function() local om = c:OwnedMap(); local it = om:begin(); c:FreeOwnedMap(); return it:first() end,
   "first", freed},
  {"secondAfterOwner", function() local it = c:OwnedMap():begin(); c:FreeOwnedMap(); return it:second() end, "second",
   freed},
  {"nextAfterOwner", function() local it = c:OwnedMap():begin(); c:FreeOwnedMap(); it:next() end, "next", freed},
  {"endAfterOwner", function() local it = c:OwnedMap()["end"](c:OwnedMap()); c:FreeOwnedMap(); it:next() end, "next",
   freed},
}) do
  fails(case[2], "error in function '" .. case[3] .. "': " .. case[4], case[1])
  c:Reset()
end
-- Erasing the entry an iterator stands on and then stepping it walks on from the next key.
local walked, eraseIt = {}, m:begin()
while not (eraseIt == m["end"](m)) do
  walked[#walked + 1] = eraseIt:first()
  m:erase(eraseIt)
  eraseIt:next()
end
eq(table.concat(walked, ","), "10,20,30", "erase while walking")
eq(m:size(), 0, "every entry erased")
-- A map's value goes dead with its owner; an iterator of the freed map never equals one of the
-- map made after it (whatever address that one got).
c:Reset()
local om = c:OwnedMap()
local oldEnd = om["end"](om)
c:FreeOwnedMap()
local sizeOk, sizeMessage = pcall(function() return om:size() end)
check(not sizeOk and sizeMessage:find("deleted", 1, true), "freed map value: " .. tostring(sizeMessage))
check(not (oldEnd == c:OwnedMap()["end"](c:OwnedMap())), "a new map's end is not the freed map's")
local stale = c:OwnedMap():begin()
c:FreeOwnedMap()
local newMap = c:OwnedMap()
local ok, message = pcall(function() newMap:erase(stale) end)
check(not ok and (message:find(freed, 1, true) or message:find("belongs to another map", 1, true)), tostring(message))
eq(newMap:size(), 3, "the new map is whole")
c:Reset()

-- A value map gives copies of its values, owned by Lua.
local vm = c:ValueMap()
local vi = vm:begin()
local s1, s2 = vi:second(), vi:second()
check(not rawequal(s1, s2), "value copies")
eq(s1.a, 1000, "value")
s1.a = 5
eq(vm:begin():second().a, 1000, "the copy is not the map's value")
