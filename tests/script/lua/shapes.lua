-- The engine package's shape entries as scripts use them: constants, factories, placement,
-- conversions, pair tests, ray casts, and the exact texts of refused calls.
local E = D3D_Engine
local S = E.Shape

local function near(actual, expected, what)
  if math.abs(actual - expected) > 1e-4 then
    error(string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual)), 2)
  end
end
local function p3(x, y, z) return E._POINT3(x, y, z) end
local function point(v, x, y, z, what)
  near(v.x, x, what .. ".x"); near(v.y, y, what .. ".y"); near(v.z, z, what .. ".z")
end

-- kinds
eq(S.EAABB, 0, "EAABB"); eq(S.ESphere, 1, "ESphere"); eq(S.ERay, 2, "ERay"); eq(S.EOBB, 3, "EOBB")
eq(S.ETri, 4, "ETri"); eq(S.ECapsule, 5, "ECapsule"); eq(S.EUnknow, 6, "EUnknow")
eq(S:GetShapeTypeNum(), 5, "GetShapeTypeNum")
eq(rawget(E, "EUnknow"), nil, "EUnknow is not a module constant")

-- factories
eq(S:CreateShape(4), nil, "CreateShape(ETri)")
eq(S:CreateShape(9), nil, "CreateShape(9)")
local made = S:CreateShape(S.ESphere)
eq(tolua.type(made), "D3D_Engine::Shape", "CreateShape result type")
eq(made:GetShapeType(), 1, "made kind")
eq(made:IsNull(), true, "made is null")
eq(tolua.cast(made, "D3D_Engine::ShapeSphere"):Release(), 0, "released through its class")
local fresh = E.ShapeTri:CreateNew()
eq(fresh:GetShapeType(), 4, "ShapeTri:CreateNew")
eq(fresh:Release(), 0, "a shape from CreateNew is the script's to release")
eq(E.ShapePoint():GetShapeType(), 6, "ShapePoint kind")
eq(E.ShapeLine():GetShapeType(), 6, "ShapeLine kind")
eq(E.ShapeCapsule():GetShapeType(), 5, "ShapeCapsule kind")

-- a box placed by SetLocal stays null until SetNull(false)
local box = E.ShapeAABB()
eq(box:IsNull(), true, "default box is null")
box:SetLocal(p3(0, 0, 0), p3(1, 1, 1))
eq(box:IsNull(), true, "SetLocal keeps the null flag")
point(box:GetMax(), 1, 1, 1, "GetMax")
point(box:GetMin(), 0, 0, 0, "GetMin")
point(box:GetCenter(), 0.5, 0.5, 0.5, "GetCenter")
point(box:GetExtents(), 1, 1, 1, "GetExtents")
box:SetWorldPos(p3(10, 0, 0))
point(box:GetMin(), 10, 0, 0, "moved GetMin")
point(box:GetWorldPos(), 10, 0, 0, "GetWorldPos")

local sphere = E.ShapeSphere()
sphere:SetLocal(1, p3(10.5, 0.5, 2))
sphere:SetNull(false)
eq(S:IntersectShapes(box, sphere), false, "box still null")
box:SetNull(false)
eq(S:IntersectShapes(box, sphere), true, "sphere touching the box top")
eq(S:IntersectShapes(sphere, box), true, "swapped")
sphere.m_fRadius = 0.99
eq(S:IntersectShapes(box, sphere), false, "sphere short of the box")
near(sphere:GetRadius(), 0.99, "radius field write")

-- conversions
local ball = box:ToShape(S.ESphere)
eq(tolua.type(ball), "D3D_Engine::Shape", "ToShape result")
eq(ball:GetShapeType(), 1, "converted kind")
eq(ball:IsNull(), false, "converted is not null")
tolua.cast(ball, "D3D_Engine::ShapeSphere"):Release()
eq(box:ToShape(S.ERay), nil, "unsupported conversion")
eq(E.ShapeAABB():ToShape(S.ESphere), nil, "null box does not convert")
eq(box:ToShape(S.EAABB, sphere), nil, "a target of another class is refused")
local target = E.ShapeAABB()
eq(sphere:ToShape(S.EAABB, target), target, "conversion into the given target")
eq(target:IsNull(), false, "target filled")
local bareBox = S(S.EAABB)
eq(sphere:ToShape(S.EAABB, bareBox), nil, "a bare shape is not a box")
eq(box:Copy(sphere), false, "Copy onto a sphere")
eq(box:Copy(bareBox), false, "Copy onto a bare shape")
eq(box:Copy(target), true, "Copy onto a box")
point(target:GetMin(), 10, 0, 0, "copied corners")

-- a shape whose class is not its kind takes part in no test
bareBox:SetNull(false)
eq(S:IntersectShapes(box, bareBox), false, "bare shape with a box kind")
eq(S:IntersectShapes(box, E.ShapeCapsule()), false, "capsule")

-- oriented box and ray
local obb = E.ShapeOBB()
obb:SetLocal(p3(0, 0, 0), p3(2, 2, 2), E._POINT4(0, 0, 0, 1))
obb:SetNull(false)
local ray = E.ShapeRay()
ray:SetLocal(p3(-5, 0, 0), p3(1, 0, 0))
eq(S:IntersectShapes(ray, obb), true, "ray through the oriented box")
ray:SetDirection(p3(-1, 0, 0))
eq(S:IntersectShapes(obb, ray), false, "ray pointing away")
point(ray:GetOrigin(), -5, 0, 0, "GetOrigin")
point(obb.m_vExtents, 2, 2, 2, "m_vExtents field")
fails(function() obb:ToShape(S.EAABB) end, argerror("ToShape", 3, "[no object]", "D3D_Engine::Shape"),
      "ToShape of ShapeOBB needs its target")
local converted = obb:ToShape(S.EAABB, nil)
eq(converted:GetShapeType(), 0, "ToShape of ShapeOBB with nil")
tolua.cast(converted, "D3D_Engine::ShapeAABB"):Release()

-- triangles
local tri = E.ShapeTri()
tri:SetLocal(p3(0, 0, 0), p3(1, 0, 0), p3(0, 1, 0))
local down = E.ShapeRay()
down:SetLocal(p3(0.2, 0.2, 5), p3(0, 0, -1))
local hit, distance = tri:RayCastFace(down, 0)
eq(hit, true, "RayCastFace hit"); near(distance, 5, "RayCastFace distance")
down:SetOrigin(p3(3, 3, 5))
hit, distance = tri:RayCastFace(down, 77)
eq(hit, false, "RayCastFace miss"); eq(distance, -1, "miss distance")

-- const results are refused where a plain vector is written
fails(function() box:SetWorldPos(sphere:GetCenter()) end,
      argerror("SetWorldPos", 2, "const D3D_Engine::_POINT3", "D3D_Engine::_POINT3"), "const vector")
box:SetWorldPos(box:GetCenter())

-- refused calls: argument checks, nil objects, self
fails(function() S:IntersectShapes(box) end, argerror("IntersectShapes", 3, "[no object]", "const D3D_Engine::Shape"))
fails(function() S:IntersectShapes(box, nil) end, argerror("IntersectShapes", 3, "nil", "const D3D_Engine::Shape"))
fails(function() S:IntersectShapes(nil, box) end, argerror("IntersectShapes", 2, "nil", "const D3D_Engine::Shape"))
fails(function() box:SetLocal(nil, p3(1, 1, 1)) end, argerror("SetLocal", 2, "nil", "D3D_Engine::_POINT3"))
fails(function() box:SetWorldPos(nil) end, argerror("SetWorldPos", 2, "nil", "D3D_Engine::_POINT3"))
fails(function() obb:SetLocal(p3(0, 0, 0), p3(1, 1, 1), nil) end, argerror("SetLocal", 4, "nil", "D3D_Engine::_POINT4"))
fails(function() tri:RayCastFace(nil, 0) end, argerror("RayCastFace", 2, "nil", "D3D_Engine::ShapeRay"))
fails(function() box:Copy(nil) end, argerror("Copy", 2, "nil", "D3D_Engine::Shape"))
fails(function() box:RandPoint(nil) end, argerror("RandPoint", 2, "nil", "D3D_Engine::_POINT3"))
fails(function() box:SetLocal(p3(0, 0, 0)) end, argerror("SetLocal", 3, "[no object]", "D3D_Engine::_POINT3"))
fails(function() E.ShapeAABB.GetMin(nil) end, "invalid 'self' in function 'GetMin'")
fails(function() E.ShapeAABB.GetMin(box, 1) end, argerror("GetMin", 2, "number", "[no object]"))

-- a random point of a box lies in it
local v = p3(0, 0, 0)
box:RandPoint(v)
check(v.x >= box:GetMin().x and v.x <= box:GetMax().x, "RandPoint inside")

-- Release: a shape the script does not own goes at 0; one it owns is left to its collector
local heap = E.ShapeAABB:new()
eq(heap:Release(), 0, "Release of a shape the script does not own")
local owned = E.ShapeSphere()
fails(function() owned:Release() end, "Release would delete a shape the script owns (its collector deletes it)")
eq(owned:GetShapeType(), 1, "the owned shape is still there")

-- two-corner, sphere and point constructors
local corners = E.ShapeAABB(p3(1, 1, 1), p3(0, 0, 0))
eq(corners:IsNull(), false, "two-corner box is not null")
point(corners:GetMax(), 1, 1, 1, "corners max")
point(corners:GetMin(), 0, 0, 0, "corners min")
point(corners:GetCenter(), 0.5, 0.5, 0.5, "corners centre")
fails(function() E.ShapeAABB(p3(1, 1, 1)) end, argerror("new", 2, "D3D_Engine::_POINT3", "[no object]"))
fails(function() E.ShapeAABB(nil, p3(0, 0, 0)) end, argerror("new", 2, "nil", "[no object]"))
local round = E.ShapeSphere(2, p3(1, 2, 3))
eq(round:IsNull(), false, "sphere constructor")
point(round:GetCenter(), 1, 2, 3, "sphere centre")
local dot = E.ShapePoint(p3(0.5, 0.5, 0.5))
eq(dot:GetShapeType(), 2, "a point made at a position carries the ray kind")
eq(S:IntersectShapes(corners, dot), false, "and is never read as a ray")

-- transforms, vertex data, drawing
local m = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1)
local moved = corners:Transform(m)
point(moved:GetMin(), 10, 0, 0, "Transform min")
eq(moved:IsNull(), true, "Transform result is null")
round:SetTransform(m)
point(round:GetCenter(), 10, 0, 0, "sphere SetTransform")
fails(function() round:SetTransform(nil) end, argerror("SetTransform", 2, "nil", "value"))
local record = E.ShapeAABB():GetVBData(nil, 5)
eq(record, 8, "vertex count needed")
eq(corners:GetVBData(nil, 0), 0, "no capacity")
eq(S(S.EAABB):GetVBData(nil, 5), 0, "a bare shape has no vertices")
eq(corners:Render(nil), false, "no device: nothing drawn")
fails(function() corners:Render(corners) end, "Render takes nil (the default colour)")

shapes_suite_done = true
