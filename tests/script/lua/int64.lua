-- The 64-bit integer value and the stream's 64-bit entries.
local function I(v) return Int64(v) end
local two32 = I(65536) * I(65536)
eq(two32:toDouble(), 4294967296, "2^32")

-- Arithmetic wraps modulo 2^64.
eq((I(3) + I(-5)):toInt(), -2, "3 + -5")
eq((I(3) + I(-5)):toDouble(), -2, "3 + -5 as a double")
eq((two32 * two32):toDouble(), 0, "2^32 * 2^32 wraps to 0")
eq((I(3) - I(5)):toInt(), -2, "3 - 5")
eq((I(-7) / I(2)):toInt(), -3, "division truncates toward zero")
eq((I(7) / I(0)):toInt(), 0, "division by zero gives 0")
local min = I(-2147483648) * two32
eq(min:toDouble(), -9223372036854775808, "-2^63")
eq((min / I(-1)):toDouble(), 0, "-2^63 / -1 gives 0")
eq((min - I(1)):toDouble(), 9223372036854775807, "wraps past -2^63")

-- Words.
eq((two32 + I(1)):toInt(), 1, "toInt is the low word")
eq(I(-1):toUInt(), 4294967295, "toUInt of -1")
eq(I(-1):toDouble(), -1, "-1 extended by sign")
eq(I(1e10):toInt(), 2147483647, "new with a number goes through a 32-bit int")
eq(single(I(16777217):toFloat()), 16777216, "toFloat")

-- SetValue: the single-precision overload serves every number.
local v = Int64:new_local()
v:SetValue(16777217)
eq(v:toDouble(), 16777216, "SetValue through single precision")
v:SetValue(-2.9)
eq(v:toInt(), -2, "SetValue truncates toward zero")
v:SetValue(1e30)
eq(v:toInt(), -2, "SetValue outside the 64-bit range keeps the value")
-- The edges of the range: -2^63 is its lowest value, 2^63 one past its highest.
v:SetValue(-2^63)
eq(v == min, true, "SetValue of -2^63")
v:SetValue(7)
v:SetValue(2^63)
eq(v:toDouble(), 7, "SetValue of 2^63 keeps the value")
v:SetValue(-2^64)
eq(v:toDouble(), 7, "SetValue of -2^64 keeps the value")
eq(Int64():toDouble(), 0, "new without a value is 0")

-- Copies and equality.
local a = I(42)
local b = Int64(a)
check(not rawequal(a, b), "copy is a new object")
b:SetValue(1)
eq(a:toInt(), 42, "the copy is independent")
eq(a == I(42), true, "== compares both words")
eq(a == b, false, "== with another value")
eq(Int64[".eq"](a, 42), true, ".eq with a number")
eq(Int64[".eq"](two32, 0), false, ".eq with a number compares the high word too")
local n = Int64:new(5)
n:delete()

-- Messages: operators name the operator in the self check, the Lua name in argument errors.
fails(function() Int64[".add"](nil, a) end, "invalid 'self' in function 'operator+'")
fails(function() Int64[".eq"](nil, a) end, "invalid 'self' in function 'operator=='")
fails(function() Int64.toInt(nil) end, "invalid 'self' in function 'toInt'")
fails(function() return a + 1 end, argerror(".add", 2, "number", "const Int64"))
fails(function() Int64[".eq"](a, "x") end, argerror(".eq", 2, "string", "const Int64"))
fails(function() Int64("x") end, argerror("new", 2, "string", "[no object]"))

-- Streams: writeInt64 writes all 64 bits and readInt64 reads them back.
local s = CStreamSerialize()
s:writeInt64(min - I(1))
s:writeInt64(I(-1))
s:writeStrInt64("4294967301")
s:writeStrInt64("2147483648")
eq(s:readStrInt64(), "9223372036854775807", "writeInt64 keeps all 64 bits")
eq(s:readInt64():toDouble(), -1, "readInt64 of -1")
eq(s:readInt64():toDouble(), 4294967301, "readInt64 of 2^32 + 5")
eq(s:readInt64():toDouble(), 2147483648, "readInt64 of 2^31")
eq(s:readInt64():toDouble(), 0, "readInt64 past the end")
local m = CStreamSerialize:CreateMsg()
m:writeInt64(I(1))
eq(m:readShort(), 8, "writeInt64 counts 8 bytes in the header")
m:Delete()
fails(function() s:writeInt64(5) end, argerror("writeInt64", 2, "number", "Int64"))
fails(function() CStreamSerialize.readInt64(nil) end, "invalid 'self' in function 'readInt64'")
