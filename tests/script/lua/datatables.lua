-- The data-table entries on the sample tank table (tests/support/MetaTableWriters.h): records
-- read by byte offset, vectors and strings after InitMetaData, the language record, the id map,
-- and the errors of offsets outside a record and of records that are no longer loaded.
for _, name in ipairs({"CMetaDataBase", "CMetaData_Language", "CMetaData", "CMetaManager"}) do
  eq(type(_G[name]), "table", name)
end
eq(rawget(CMetaData, "new"), nil, "records have no constructor")

local m = CMetaManager:GetMetaManager()
check(rawequal(m, CMetaManager:GetMetaManager()), "one manager")
eq(m:LoadMetaData(1, "SampleTank", "sample", 1), true, "load")
eq(m:LoadMetaData(2, "Missing", "sample", 1), false, "missing table")
eq(m:GetMetaDatas(2), nil, "type never loaded")
eq(m:GetMetaData(1, 999), nil, "id not in the table")
eq(m:GetMetaData(7, 101), nil, "type not loaded")

-- Plain fields by byte offset.
local t = m:GetMetaData(1, 101)
eq(tolua.type(t), "CMetaData", "record type")
eq(t:Get_int(8), 101, "id at offset 8")
eq(t:Get_int(32), 3, "level")
eq(t:Get_float(36), 54.5, "speed")
eq(t:Get_bool(72), true, "tracked")
eq(m:GetMetaData(1, 103):Get_bool(72), false, "not tracked")
local serial = t:Get_Int64(76)
eq(tolua.type(serial), "Int64", "Int64 field")
eq(serial:toDouble(), 5000000001, "all 64 bits")
eq(m:GetMetaData(1, 102):Get_Int64(76):toDouble(), -7, "negative Int64")

-- Strings: nil until the field is set up, then its text; setting up twice changes nothing.
eq(t:Get_string(12), nil, "string before InitMetaData")
eq(t:InitMetaData(12), true, "InitMetaData")
eq(t:Get_string(12), "T-34", "string")
eq(t:InitMetaData(12), true, "second InitMetaData")
eq(t:Get_string(12), "T-34", "string after a second InitMetaData")

-- Arrays point into the record: writing a cell changes the loaded table.
local armour = t:Get_Array3_int_float_int(40)
eq(tolua.type(armour), "Array3<int,float,int>", "array type")
eq(armour.x, 45, "x")
eq(armour.y, 0.75, "y")
eq(armour.z, 40, "z")
armour.x = 50
eq(t:Get_int(40), 50, "array writes into the record")
eq(t:Get_Array2_float_int(44).x, 0.75, "another view of the same bytes")

-- Vectors.
eq(t:InitMetaData(52), true, "vector set up")
local ammo = t:Get_MetaVector_Int(52)
eq(tolua.type(ammo), "MetaVector<int>", "vector type")
eq(ammo:size(), 3, "size")
eq(ammo[0], 1, "first")
eq(ammo[2], 5, "last")
fails(function() return ammo[3] end, "array indexing out of range.")
local scout = m:GetMetaData(1, 103)
eq(scout:InitMetaData(52), true, "empty vector")
eq(scout:Get_MetaVector_Int(52):size(), 0, "empty vector size")
local opaque = t:Get_MetaVector_Array4_int_int_int_int(52)
eq(tolua.type(opaque), "MetaVector<Array4<int,int,int,int> >", "a vector type without a class")
eq(opaque.size, nil, "no entries on it")

-- A text without its terminator inside its bytes ends with them.
eq(m:LoadMetaData(3, "odd", "sample", 1), true, "odd table")
local odd = m:GetMetaData(3, 1)
odd:InitMetaData(12)
eq(odd:Get_string(12), "abc", "unterminated text")

-- The language record.
local lang = t:GetLanguage()
eq(tolua.type(lang), "CMetaData_Language", "language type")
eq(lang:Get_int(0), 101, "owner id")
lang:InitMetaData(4)
eq(lang:Get_string(4), "Medium tank T-34", "language text")
eq(scout:GetLanguage(), nil, "no language record")
check(t:Get_int(4) ~= 0, "the language slot is set")

-- The id map, walked in id order.
local map = m:GetMetaDatas(1)
eq(tolua.type(map), "std::map<int,CMetaData*>", "map type")
eq(map:size(), 3, "map size")
local ids = {}
local it, last = map:begin(), map["end"](map)
while not (it == last) do
  ids[#ids + 1] = it:first()
  eq(it:second():Get_int(8), it:first(), "record under its id")
  it:next()
end
eq(table.concat(ids, ","), "101,102,103", "ids in order")

-- Offsets outside the record, misaligned typed fields, vectors not set up.
local size = 104
fails(function() return t:Get_int(size) end,
      "Get_int: the 4-byte field at offset 104 lies outside the record of 104 bytes")
fails(function() return t:Get_float(-1) end,
      "Get_float: the 4-byte field at offset -1 lies outside the record of 104 bytes")
fails(function() return t:Get_bool(size) end,
      "Get_bool: the 1-byte field at offset 104 lies outside the record of 104 bytes")
fails(function() return t:Get_Array4_int_int_int_int(92) end,
      "Get_Array4_int_int_int_int: the 16-byte field at offset 92 lies outside the record of 104 bytes")
fails(function() return t:Get_Array2_int_int(41) end,
      "Get_Array2_int_int: the field at offset 41 is not on a 4-byte boundary")
fails(function() return t:Get_string(90) end,
      "Get_string: the 20-byte field at offset 90 lies outside the record of 104 bytes")
fails(function() return t:InitMetaData(1e10) end,
      "InitMetaData: the 20-byte field at offset 2147483647 lies outside the record of 104 bytes")
local tiger = m:GetMetaData(1, 102)
fails(function() return tiger:Get_MetaVector_Int(12) end,
      "Get_MetaVector_Int: the vector at offset 12 is not set up (InitMetaData) or its data lie outside the record")
fails(function() return t:Get_int() end, argerror("Get_int", 2, "[no object]", "number"))

-- After UnloadMetaData: records refuse to be read, the map a script holds is empty.
m:UnloadMetaData()
eq(m:GetMetaDatas(1), nil, "unloaded type")
eq(m:GetMetaData(1, 101), nil, "unloaded record")
eq(map:size(), 0, "the held map is empty")
fails(function() return t:Get_int(8) end, "Get_int: the record is no longer loaded")
fails(function() return lang:Get_string(4) end, "Get_string: the record is no longer loaded")
fails(function() return t:GetLanguage() end, "GetLanguage: the record is no longer loaded")
-- A vector handed out before points into the freed table: its value is dead.
for name, use in pairs({size = function() return ammo:size() end, index = function() return ammo[0] end}) do
  local ok, message = pcall(use)
  check(not ok and string.find(message, "is a deleted", 1, true), "vector " .. name .. ": " .. tostring(message))
end

-- Loading again gives fresh records.
eq(m:LoadMetaData(1, "SampleTank", "sample", 1), true, "reload")
eq(m:GetMetaData(1, 101):Get_int(40), 45, "the reloaded table is the file's")
eq(map:size(), 3, "the same map again")
