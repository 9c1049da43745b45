-- Numbers, booleans, strings and light pointers crossing into native parameters.
local c = ProbeCalls:Get()

-- int, long, enumerations: truncated toward zero, saturated at the 32-bit range.
local ints = {
  {3.9, 3}, {-3.9, -3}, {"12", 12}, {" 7 ", 7}, {1e10, 2147483647}, {-1e10, -2147483648},
  {2147483647, 2147483647}, {-2147483648, -2147483648}, {0/0, 0}, {math.huge, 2147483647},
}
for _, case in ipairs(ints) do
  eq(c:Int(case[1]), case[2], "Int(" .. tostring(case[1]) .. ")")
  eq(c:Long(case[1]), case[2], "Long(" .. tostring(case[1]) .. ")")
end
eq(c:Color(7), ProbeBlue, "enum")
eq(c:Color("1"), ProbeGreen, "enum from a numeric string")

-- unsigned 32-bit types (unsigned int, unsigned long, DWORD declared as unsigned long):
-- clamped to 0..4294967295.
local unsigneds = {
  {-1, 0}, {-5.5, 0}, {3.7, 3}, {4294967295, 4294967295}, {4294967296, 4294967295},
  {1e10, 4294967295}, {1e19, 4294967295}, {-math.huge, 0}, {0/0, 0},
}
for _, case in ipairs(unsigneds) do
  eq(c:UInt(case[1]), case[2], "UInt(" .. tostring(case[1]) .. ")")
  eq(c:ULong(case[1]), case[2], "ULong(" .. tostring(case[1]) .. ")")
  eq(c:Dword(case[1]), case[2], "Dword(" .. tostring(case[1]) .. ")")
end

-- 8- and 16-bit types keep the low bits of the saturated 32-bit value.
eq(c:Short(70000), 4464, "Short(70000)")
eq(c:Short(-32769), 32767, "Short(-32769)")
eq(c:Short(1e10), -1, "Short(1e10)")
eq(c:UShort(-1), 65535, "UShort(-1)")
eq(c:UShort(-1e10), 0, "UShort(-1e10)")
eq(c:Char(200), -56, "Char(200)")
eq(c:UChar(300), 44, "UChar(300)")
eq(c:UChar(-1), 255, "UChar(-1)")

-- float: nearest single-precision value; beyond its range an infinity. double: unchanged.
eq(c:Float(16777217), 16777216, "Float(16777217)")
check(c:Float(0.1) ~= 0.1 and math.abs(c:Float(0.1) - 0.1) < 1e-8, "Float(0.1) rounds to single precision")
eq(c:Float(1e300), math.huge, "Float(1e300)")
eq(c:Float(-1e300), -math.huge, "Float(-1e300)")
eq(c:Float(3.4028234663852886e38), 3.4028234663852886e38, "Float(FLT_MAX)")
eq(c:Double(0.1), 0.1, "Double(0.1)")

-- Defaults of trailing arguments; a negative default of an unsigned parameter converts like an
-- argument (to 0); one argument too many fails.
eq(c:Defaults(1), 107, "default used")
eq(c:Defaults(1, 2), 102, "default replaced")
eq(c:Unsigned(1), 0, "negative unsigned default")
eq(c:Unsigned(1, 5), 5, "unsigned argument")
fails(function() c:Defaults(1, 2, 3) end, argerror("Defaults", 4, "number", "[no object]"))
fails(function() c:Int(nil) end, argerror("Int", 2, "nil", "number"))
fails(function() c:Int("x") end, argerror("Int", 2, "string", "number"))

-- bool: booleans and nil pass, numbers fail.
eq(c:Bool(true), true, "Bool(true)")
eq(c:Bool(false), false, "Bool(false)")
eq(c:Bool(nil), false, "Bool(nil)")
fails(function() c:Bool(1) end, argerror("Bool", 2, "number", "boolean"))

-- const char*: strings, numbers as text, nil as a null pointer; a null result pushes nil.
eq(c:Text("abc"), "abc", "Text")
eq(c:Text(12), "12", "Text(number)")
eq(c:Text(nil), nil, "Text(nil)")
eq(c:IsNullText(nil), true, "nil is a null pointer")
eq(c:IsNullText(""), false, "empty string is not null")
fails(function() c:Text({}) end, argerror("Text", 2, "table", "string"))

-- const std::string&: an input only (one result), nil gives "".
eq(select("#", c:Str("x")), 1, "const std::string& is not pushed back")
eq(c:Str("x"), "[x]", "Str")
eq(c:Str(nil), "[]", "Str(nil)")
eq(c:Str(5), "[5]", "Str(number)")
eq(c:Str("a\0b"), "[a]", "strings end at their first zero byte")

-- Non-constant references and pointers to basic types are output parameters, pushed after the
-- return value.
local n, text = c:Append("ab")
eq(n, 3, "Append result")
eq(text, "ab!", "std::string& pushed back")
local r, twice = c:Twice(21)
eq(r, 1, "Twice result")
eq(twice, 42, "int& pushed back")
eq(select("#", c:Split(3.7, 0)), 1, "void function with one output")
eq(c:Split(3.7, 0), 3, "int* output")
eq(c:DwordOut(4294967294), 4294967295, "DWORD* output is 32-bit")
eq(c:DwordOut(-1), 1, "DWORD* input saturates")

-- void*: userdata or nil.
eq(c:IsNull(nil), true, "void* nil")
eq(c:IsNull(c), false, "void* from a full userdata")
fails(function() c:IsNull(1) end, argerror("IsNull", 2, "number", "userdata"))
