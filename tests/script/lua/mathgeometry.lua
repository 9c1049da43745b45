-- The engine package's math types, math functions, geometry classes, bounding and vertex
-- records and time-controller entries as scripts use them, with the exact texts of refused calls.
local E = D3D_Engine

local function near(actual, expected, what, tolerance)
  if type(actual) ~= "number" or math.abs(actual - expected) > (tolerance or 1e-4) then
    error(string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual)), 2)
  end
end
local function vec(v, expected, what)
  local names = {"x", "y", "z", "w"}
  for i, value in ipairs(expected) do near(v[names[i]], value, what .. "." .. names[i]) end
end

-- vectors: constructors, fields, arithmetic
vec(E._POINT3(1, 2, 3) + 1, {2, 3, 4}, "_POINT3 + 1")
vec(E._POINT4_INT(1, 2, 3, 4) + 1, {2, 3, 4, 5}, "_POINT4_INT + 1")
vec(E._POINT2_INT(5, 7) * 0.5, {2, 3}, "_POINT2_INT * 0.5")
vec(E._POINT2_INT(5, 7) / 2, {2, 3}, "_POINT2_INT / 2")
vec(E._POINT2_INT(-5, 7) + 1.9, {-4, 8}, "_POINT2_INT + 1.9")
vec(E._POINT3_INT(2, 3, 4) * 2, {4, 6, 8}, "_POINT3_INT * 2")
vec(E._POINT3_INT(2, 3, 4) / 2, {1, 1, 2}, "_POINT3_INT / 2")
eq(E._POINT3(1, 0, 0) * E._POINT3(0, 1, 0), 0, "dot product")
eq(E._POINT3_INT(1, 2, 3) * E._POINT3_INT(4, 5, 6), 32, "integer dot product")
vec(E._POINT3(1, 2, 3) - E._POINT3(1, 1, 1), {0, 1, 2}, "difference")
eq(E._POINT2(1, 2) == E._POINT2(1, 2), true, "equality")
eq(E._POINT2_INT(2147483647, 0) + 1 == E._POINT2_INT(-2147483648, 1), true, "integer sums wrap")
vec(E._POINT3_INT(1, 1, 1) * 1e30, {2147483647, 2147483647, 2147483647}, "integer scaling saturates")
fails(function() return E._POINT4_INT(1, 1, 1, 1) * E._POINT4_INT(1, 1, 1, 1) end,
      argerror(".mul", 2, "D3D_Engine::_POINT4_INT", "number"))
fails(function() return E._POINT3(1, 2, 3) + "x" end, argerror(".add", 2, "string", "const D3D_Engine::_POINT3"))
fails(function() return E._POINT3(1, 2) end, argerror("new", 2, "number", "[no object]"))
local v = E._POINT3()
v.x = 5
eq(v.x, 5, "field write")
fails(function() v.y = "a" end, "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n")

-- the matrix
local m = E and D3DXMATRIX(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)
local doubled = m * 2
local id = D3DXMATRIX()
E.ResetMatrix(id)
eq(E.IsIdentity(id), true, "ResetMatrix gives the identity")
eq(m * id == m, true, "times the identity")
eq(doubled == m + m, true, "m * 2 == m + m")
eq((doubled - m) == m, true, "difference")
eq((doubled / 2) == m, true, "division")
fails(function() return m * "x" end, argerror(".mul", 2, "string", "const D3DXMATRIX"))
fails(function() return D3DXMATRIX(m) end, argerror("new", 2, "D3DXMATRIX", "[no object]"))
-- One number: it becomes _11, the rest zero, and new and new_local hand it back as the second
-- result (nothing past the one value is read, so the other entries are never garbage). Calling the
-- class goes through the library's call event, which keeps one result.
local expected = D3DXMATRIX(2.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
-- What new makes (the first) is the script's own: it hands it to the collector; what new_local makes,
-- the collector has already.
for i, make in ipairs({function(f) return D3DXMATRIX:new(f) end, function(f) return D3DXMATRIX:new_local(f) end}) do
    local one, back = make(2.5)
    eq(back, 2.5, "the number comes back")
    eq(one == expected, true, "one number is _11 alone")
    if i == 1 then
        eq(tolua.takeownership(one), true, "the script's own matrix goes to the collector")
    end
end
eq(D3DXMATRIX(2.5) == expected, true, "the call form")
fails(function() return D3DXMATRIX("5x") end, argerror("new", 2, "string", "[no object]"))

-- math functions
vec(E.SetPoint(1, 2), {1, 2}, "SetPoint 2")
vec(E.SetPoint(1, 2, 3, 4), {1, 2, 3, 4}, "SetPoint 4")
fails(function() E.SetPoint(1, 2, 3, 4, 5) end, argerror("SetPoint", 3, "number", "[no object]"))
near(E.VectorLength(E._POINT3(3, 4, 0)), 5, "VectorLength")
near(E.VectorLengthSq(E._POINT2(3, 4)), 25, "VectorLengthSq")
fails(function() E.VectorLength(E._POINT4(1, 1, 1, 1)) end, argerror("VectorLength", 1, "D3D_Engine::_POINT4", "const D3D_Engine::_POINT2"))
near(E.Point3_To_Point3(E._POINT3(0, 0, 0), E._POINT3(0, 3, 4)), 5, "Point3_To_Point3")
local cross = E._POINT3()
E.Vector3_X_Vector3(E._POINT3(1, 0, 0), E._POINT3(0, 1, 0), cross)
vec(cross, {0, 0, 1}, "cross product")
fails(function() E.Vector3_X_Vector3(E._POINT3(1, 0, 0), nil, cross) end,
      argerror("Vector3_X_Vector3", 2, "nil", "value"))
fails(function() E.Vector3_ReduceToUnit(nil) end, argerror("Vector3_ReduceToUnit", 1, "nil", "value"))
near(E.Sin(30), 0.5, "Sin 30")
near(E.Sin(-30), -0.5, "Sin -30")
near(E.Cos(0), 1, "Cos 0")
eq(E.Sin(0.0004), 0, "Sin truncates the index")
near(E.Tan(45), 1, "Tan 45", 1e-3)
eq(E.Tan(135), E.Tan(89.99), "Tan beyond 89.99 reads the last entry")
near(E.Pow(0.5, 2), 0.25, "Pow")
near(E.Pow(2, 3), 1, "Pow of a base above 1 reads row 99")
eq(E.Pow(0.5, 0), 1, "Pow exponent 0")
eq(E.Pow(0, 5), 0, "Pow base 0")
vec(E.NormalFrom3Vertex(E._POINT3(0, 0, 0), E._POINT3(0, 1, 0), E._POINT3(1, 0, 0)), {0, 0, 1}, "NormalFrom3Vertex")
vec(E.NormalFrom3Vertex(E._POINT3(0, 0, 0), E._POINT3(1, 0, 0), E._POINT3(0, 1, 0)), {0, 0, -0.999}, "rounded z")
local rot = D3DXMATRIX()
E.ResetMatrix(rot)
eq(E.MatrixFrom2Vector(E._POINT3(1, 0, 0), E._POINT3(1, 0, 0), rot), false, "parallel vectors")
eq(E.IsIdentity(rot), true, "left untouched")
local q, aa = E._POINT4(), E._POINT4()
E.AxisAngleToQuaternion(E._POINT4(0, 0, 2, 90), q)
E.QuaternionToAxisAngle(q, aa)
vec(aa, {0, 0, 1, 90}, "axis-angle round trip")
local r1 = E.RandQuaternion()
local first = r1.w
local r2 = E.RandQuaternion()
eq(rawequal(r1, r2), true, "RandQuaternion returns one object")
local tv = E._POINT3(1, 1, 1)
E.TranslateVector3(tv, 1, 2, 3, false)
vec(tv, {2, 3, 4}, "TranslateVector3 add")
E.TranslateVector3(tv, 1, 2, 3)
vec(tv, {1, 2, 3}, "TranslateVector3 set")
local row = D3DXMATRIX()
E.ResetMatrix(row)
E.SetMatrix_Row(row, 3, 7, 8, 9)
local p = E._POINT3()
E.Vector3_X_Matrix(E._POINT3(0, 0, 0), row, p)
vec(p, {7, 8, 9}, "SetMatrix_Row 3")
fails(function() E.SetMatrix_Row(row, 4, 1, 2, 3) end, "SetMatrix_Row: the row must be 0 to 3")
fails(function() E.SetMatrix_Row(row, -1, 1, 2, 3) end, "SetMatrix_Row: the row must be 0 to 3")
local inv = D3DXMATRIX()
eq(E.MatrixInverse(row, inv), inv, "MatrixInverse returns its output")

-- geometry classes
local plane = E.Plane(E._POINT3(0, 0, 0), E._POINT3(0, 1, 0), E._POINT3(1, 0, 0))
vec(plane.m_vNormal, {0, 0, 1}, "plane normal")
near(plane:GetDistance(E._POINT3(0, 0, 5)), 5, "GetDistance")
near(E.Plane(E._POINT3(0, 1, 0), E._POINT3(0, 2, 0)).m_fDist, 2, "plane through a point")
plane.m_vNormal.z = 2
near(plane:GetDistance(E._POINT3(0, 0, 5)), 10, "the normal is a reference into the plane")
fails(function() plane.GetDistance(nil, E._POINT3()) end, "invalid 'self' in function 'GetDistance'")
local rect = E.Rect(0, 0, 10, 10)
eq(rect:TestPoint(E.Point(0, 0)), true, "TestPoint inside")
eq(rect:TestPoint(E.Point(10, 5)), false, "TestPoint right edge")
eq(rect:Width(), 10, "Width"); eq(rect:Height(), 10, "Height")
vec(rect:Center(), {5, 5}, "Center")
vec(rect:GetVertex(0), {0, 10}, "GetVertex 0")
vec(rect:GetVertex(2), {10, 0}, "GetVertex 2")
vec(rect:GetVertex(4), {0, 0}, "GetVertex 4")
vec(rect:GetVertex(-1), {0, 10}, "GetVertex -1")
vec(E.Rect(-3, 0, 0, 0):Center(), {-1, 0}, "Center truncates toward zero")
local combined = E.Rect(0, 0, 10, 10)
combined:Combine(E.Rect(5, -5, 20, 5))
eq(combined.left, 0); eq(combined.top, -5); eq(combined.right, 20); eq(combined.bottom, 10)
local offset = E.Rect(0, 0, 10, 10)
offset:Offset(E.Point(2, 3))
eq(offset.left, 2, "Offset left"); eq(offset.bottom, 13, "Offset bottom")
fails(function() offset:Offset(nil) end, argerror("Offset", 2, "nil", "value"))
fails(function() offset:Combine(E.Point(1, 1)) end, argerror("Combine", 2, "D3D_Engine::Point", "const D3D_Engine::Rect"))
eq(E.Point(3, 4) == E.Point(3, 4), true, "Point equality")
vec(E.Point(2.9, -2.9), {2, -2}, "Point truncates")
near(E.Segment2(E._POINT2(0, 0), E._POINT2(3, 4)):Length(), 5, "Segment2 length")
eq(E.AXIS_X, 0); eq(E.AXIS_Y, 1); eq(E.AXIS_Z, 2)
eq(E.OrthoSegment2(E._POINT2(1, 1), 2.5, 1).Axis, 1, "OrthoSegment2 axis")
local ortho = E.OrthoSegment2()
for _, case in ipairs({{-1, 4294967295}, {2, 2}, {-2147483648, 2147483648}, {2147483647, 2147483647},
                       {1e12, 2147483647}, {-3.7, 4294967293}}) do
    ortho.Axis = case[1]
    eq(ortho.Axis, case[2], "Axis written as int32, read as unsigned 32-bit: " .. tostring(case[1]))
end
eq(E.OrthoSegment2(E._POINT2(0, 0), 1, -1).Axis, 4294967295, "the constructor's axis reads unsigned too")

-- bounding and vertex records, time controllers
eq(E.VBXYZCT1.FVF, 322, "VBXYZCT1.FVF")
eq(E._VBXYZ.FVF, 2, "_VBXYZ.FVF")
local index = E.CreateTimeControler(1, 30)
local found, mode, value = E.GetTimeControler(index, 0, 0)
eq(found, true, "controller found"); eq(mode, 1, "mode"); eq(value, 30, "value")
E.DeleteTimeControler(index)
found, mode, value = E.GetTimeControler(index, 7, 8)
eq(found, false, "deleted"); eq(mode, 7, "mode unchanged"); eq(value, 8, "value unchanged")
local again = E.CreateTimeControler(0, 1)
local bound, number = E.BindTimeControler(again, 2.5)
eq(bound, true, "number form"); eq(number, 2.5, "number comes back")
fails(function() E.BindTimeControler(again) end, argerror("BindTimeControler", 2, "[no object]", "BONEGROUP"))
E.LoopTime(0.5)
eq(E.GetLoopTime(), 0.5, "GetLoopTime")
E.LoopTime()
E.DeleteTimeControler(again)
local axes = E._POINT3()
E.Quaternion_ToAxes(E._POINT4(0, 0, 0, 1), axes)
vec(axes, {1, 0, 0}, "x axis of the identity")

mathgeometry_suite_done = true
