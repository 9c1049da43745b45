-- The scene object entries: the object manager makes and shares game objects by id, the
-- interface entries (ids and masks whole at 64 bits, marks, placement, picks), the game
-- object's own entries and nested records, and the pick boxes without a model.
local om = CObjectManager:GetObjectManager()
eq(om:Initialize(), true, "Initialize")
om:Release()
om:Reset()

local big = Int64(65536) * Int64(65536)  -- 2^32
local id = big * Int64(3) + Int64(5)
local a = om:CreateGameObject(id, Int64(0))
eq(tolua.type(a), "CGameObject", "type")
eq(om:CreateGameObject(id, Int64(9)), a, "shared by id")
local render, boxes = a:GetRenderObj(), a:GetIntersectBoxs()
om:DeleteObject(a)
eq(om:GetGameObject(id), a, "one holder left")
eq(a:IsObjectType(1), a:IsObjectType(1), "usable while a holder is left")
om:DeleteObject(a)
eq(om:GetGameObject(id), nil, "gone with the last holder")
-- The freed object and the parts it owned are dead values now.
for name, use in pairs({
  object = function() return a:GetObjectID() end,
  render = function() return render:GetTotalScale() end,
  boxes = function() return boxes:IsHaveIntersectBox() end,
  argument = function() return CGameObject:ConvertFromIObject(a) end,
}) do
  local ok, message = pcall(use)
  check(not ok and string.find(message, "is a deleted", 1, true), name .. ": " .. tostring(message))
end
om:DeleteObject(nil)
local anon1 = om:CreateGameObject(Int64(-1), Int64(0))
local anon2 = om:CreateGameObject(Int64(-1), Int64(0))
check(anon1 ~= anon2, "anonymous objects are new each time")
eq(om:GetGameObject(Int64(-1)), nil, "never registered")
local def = om:CreateGameObjectDef()
eq(om:CreateGameObjectDef(), def, "default object")
eq(om:GetGameObject(Int64(0)), def, "under id 0")
eq(def:GetObjectID():toDouble(), 0, "id 0")

-- Ids and masks cross whole, all 64 bits, through every entry that makes, takes or hands them out:
-- ids that differ only above bit 31 are two objects.
local ids = {
  {"7", Int64(7)},
  {"4294967303", big + Int64(7)},                        -- 2^32 + 7
  {"2147483648", Int64(65536) * Int64(32768)},           -- 2^31: bit 31 alone
  {"-4294967297", Int64(0) - big - Int64(1)},            -- -(2^32) - 1
  {"4611686018427387909", big * Int64(1073741824) + Int64(5)},  -- 2^62 + 5
}
-- An Int64 as decimal text, for the messages.
local function text64(v)
  if tolua.type(v) ~= "Int64" then return tostring(v) end
  local s = CStreamSerialize()
  s:writeInt64(v)
  return s:readStrInt64()
end
local function eq64(actual, expected, what)
  if not (actual == expected) then
    error(string.format("%s: expected %s, got %s", what, text64(expected), text64(actual)), 2)
  end
end
local made = {}
local scene = NewSceneManager()
for _, case in ipairs(ids) do
  local text, id = case[1], case[2]
  eq64(GenSceneObjectID(text), id, "GenSceneObjectID " .. text)
  local s = CStreamSerialize()
  s:writeInt64(id)
  s:writeStrInt64(text)
  s:writeInt64(id)
  eq64(s:readInt64(), id, "readInt64 of writeInt64 " .. text)
  eq64(s:readInt64(), id, "readInt64 of writeStrInt64 " .. text)
  eq(s:readStrInt64(), text, "readStrInt64 " .. text)
  local g = om:CreateGameObject(id, Int64(0))
  eq64(g:GetObjectID(), id, "GetObjectID " .. text)
  eq(om:GetGameObject(id), g, "GetGameObject " .. text)
  g:SetObjectMark(id)
  eq64(g:GetObjectMark(), id, "GetObjectMark " .. text)
  g:SetUserSelect(id)
  eq64(g:GetUserSelect(), id, "GetUserSelect " .. text)
  scene:RequestEnterScene(g)
  eq(scene:GetSceneEnterObject(id), g, "GetSceneEnterObject " .. text)
  made[text] = g
end
scene:LogicEnterLeave(0)
eq(scene.m_Objects:size(), #ids, "every id entered the scene")
for _, case in ipairs(ids) do
  eq(scene:GetSceneObject(case[2]), made[case[1]], "GetSceneObject " .. case[1])
end
check(made["7"] ~= made["4294967303"], "7 and 2^32 + 7 are two objects")
local seen = 0
local entry, last = scene.m_Objects:begin(), scene.m_Objects["end"](scene.m_Objects)
while not (entry == last) do
  eq64(entry:second():GetObjectID(), entry:first(), "the scene's key is the object's whole id")
  seen = seen + 1
  entry:next()
end
eq(seen, #ids, "keys walked")
eq(scene:GetSceneObject(Int64(-2147483647) - Int64(1)), nil, "2^31 is not -2^31")
-- Leaving lets the object manager's reference go: the objects are freed.
scene:RequestLeaveScene(big + Int64(7))
scene:LogicEnterLeave(0)
eq(scene:GetSceneObject(big + Int64(7)), nil, "2^32 + 7 left")
eq(scene:GetSceneObject(Int64(7)), made["7"], "7 stays")
eq(om:GetGameObject(big + Int64(7)), nil, "2^32 + 7 freed")
scene:ClearAllObjects()
eq(om:GetGameObject(Int64(7)), nil, "all freed")
scene:Free()

local o = om:CreateGameObject(Int64(77), Int64(0))
o:SetObjectMark(40, true)
eq(o:GetObjectMark(40), true, "bit 40")
eq(o:GetObjectMark(8), false, "bit 8")
eq64(o:GetObjectMark(), big * Int64(256), "bit 40 in the whole mark")
o:SetObjectMark(Int64(6))
eq(o:GetObjectMark(1), true, "whole mark")
eq(o:GetObjectMark(40), false, "replaced")
o:SetUserSelect(3, true)
eq(o:GetUserSelect(3), true, "user select bit")
eq(o:GetUserSelect():toDouble(), 8, "user select mask")
o:SetUserSelect(Int64(0))
eq(o:GetUserSelect(3), false, "user select replaced")
o:SetClientMark(5, true)
eq(o:GetClientMark(), 32, "client mark")
o:SetClientMark(0)
eq(o:GetClientMark(5), false, "client mark replaced")
eq(o:GetClientMark(40), false, "client bit 40")
eq(o:IsObjectType(0), false, "IsObjectType")
eq(o:IsObjectType(12), false, "IsObjectType 12")
eq(o:IsLocalObject(), true, "IsLocalObject")
eq(o:GetScene(), nil, "no scene")
eq(o:GetCurrentAnimate(), nil, "no bind animation")
eq(o:GetSubRenderObj(), nil, "no sub object")
check(o:GetSystemTimeControler() ~= nil, "time controller")

-- Placement through the interface reaches the game object.
local asObject = tolua.cast(o, "IObject")
asObject:SetPosition(D3D_Engine._POINT3(1, 2, 3))
local p = o:GetPosition()
eq(p.z, 3, "position")
o:SetDirection(D3D_Engine._POINT3(0, 0, 90))
eq(o:GetDirection().z, 90, "direction")
o:OffsetPosition(1, 0, 0)
eq(o:GetPosition().x, 2, "offset")
o:SetDirection(D3D_Engine._POINT3(0, 0, 0))
local m = D3DXMATRIX()
eq(o:GetCurrentTM(m), true, "GetCurrentTM")
check(m == D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 2, 3, 1), "transform at the position")

-- Picks: a miss gives false and -1, and the segment comes back as two new points. Segments are
-- tables of class-less D3D_Engine::POINT3 values: a script casts its points to them.
o:SetRadius(1)
o:SetHigh(2)
local function segment(a, b)
  return { tolua.cast(a, "D3D_Engine::POINT3"), tolua.cast(b, "D3D_Engine::POINT3") }
end
local ends = { D3D_Engine._POINT3(10, 10, 10), D3D_Engine._POINT3(11, 11, 11) }
local seg = segment(ends[1], ends[2])
local hit, distance = asObject:IntersectSegment(seg, 0)
eq(hit, false, "miss")
eq(distance, -1, "miss distance")
eq(tolua.type(seg[1]), "D3D_Engine::POINT3", "segment point type")
check(seg[1] ~= ends[1], "a new point written back")
eq(tolua.cast(seg[2], "D3D_Engine::_POINT3").x, 11, "segment point kept")
fails(function() asObject:IntersectSegment(ends, 0) end,
      "error in function 'IntersectSegment'.\n     argument #2 is array of 'table'; array of 'D3D_Engine::POINT3' expected.\n")
ends = { D3D_Engine._POINT3(-10, 2, 4), D3D_Engine._POINT3(10, 2, 4) }
seg = segment(ends[1], ends[2])
hit, distance = o:IntersectSegment(seg, 0)
eq(hit, true, "hit")
eq(distance, 11, "hit distance")
local at = D3D_Engine._POINT3(0, 0, 0)
eq(o:IntersectSegmentOBB(seg, at), true, "oriented hit")
eq(at.x, 1, "oriented hit point")
local planes = { D3D_Engine.Plane(), D3D_Engine.Plane(), D3D_Engine.Plane(), D3D_Engine.Plane() }
eq(o:IntersectRect(planes), false, "IntersectRect")

-- Sizes, flags, bounds, lighting.
eq(o:GetRadius(), 1, "radius")
eq(o:GetHigh(), 2, "high")
o:SetRenderFlag(false)
eq(o:GetRenderFlag(), false, "render flag")
o:SetSceneID(4, 5)
eq(o:GetMetaSceneID(), 4, "meta scene")
eq(o:GetSceneLineID(), 5, "line")
local ball = o:GetBoundingBall()
eq(ball.w, -1, "box not fitted")
eq(o:GetBoundingBoxCorner(7).z, 2, "corner 7")
check(math.abs(o:GetBeAttackPos().z - (3 + 4 / 3)) < 1e-5, "attack point")
eq(o:GetCurPosLighting(4), -1, "channel 4")
eq(o:GetCurPosLighting(0), -1, "outside a scene")
o.m_bLightScale = 300
eq(o.m_bLightScale, 44, "8-bit level")
o.m_fBaseScale = 2
eq(o.m_fBaseScale, 2, "base scale")
o:SetScale(3)
eq(o:GetScale(), 3, "scale")
eq(o:HaveEmissiveColor(), false, "no emissive")
eq(o:GetEmissiveColor().red, 0, "emissive colour")
local backup = o:GetLightAmbient()
eq(tolua.type(backup), "CGameObject::LightBackup", "light backup")
backup.fOldLightStrength = 1
o:SetLightAmbient(backup)
eq(o:SetActionBlendFlag(false), true, "blend flag")
local played, value = o:PlayAction(1, 0, 1, true, true, 7)
eq(played, true, "no animation, no end flags")
eq(value, 7, "value untouched")
played, value = o:PlayAction(1)
eq(played, true, "defaults")
eq(value, 0, "the value follows the flag when left out")
eq(tolua.type(o:GetRenderObj()), "CRenderableObj", "render object")

-- Effects without an effect manager record.
local targets = CGameObject.EffectTargets()
targets:AddObj(Int64(5))
targets:AddPoint(D3D_Engine._POINT3(1, 2, 3))
targets:AddRot(10, 20, 30)
eq(o:PlayEffect(-1, targets), -1, "no effect id")
eq(o:PlayEffect(4242, targets, -1, -1, -1, 0), -1, "unknown effect")
eq(o:PlayEffect(4242, nil), -1, "no targets record")
local it = o:EffectItBegin()
eq(it:Ok(), false, "no effects")
eq(o:HaveEffect(4242), false, "HaveEffect")
o:RequestStopEffect(1)
o:SetEffectEndEffectID(3)
o:SetEnterEndEffects(1, 2, 3, true, Int64(-1))
o:SetEnterEndEffects(1, 2, 3, false, Int64(5), D3D_Engine._POINT3(1, 1, 1))
fails(function() targets.AddObj(o, Int64(1)) end,
      argerror("AddObj", 1, "CGameObject", "CGameObject::EffectTargets"), "AddObj on a game object")

-- Conversion without a check.
eq(CGameObject:ConvertFromIObject(nil), nil, "nil converts to nil")
eq(tolua.type(CGameObject:ConvertFromIObject(asObject)), "CGameObject", "converted")
fails(function() IObject.GetScene(nil) end, "invalid 'self' in function 'GetScene'", "nil self")

-- Pick boxes without a model.
local boxes = o:GetIntersectBoxs()
eq(boxes:Initialize(o), true, "boxes Initialize")
eq(boxes:IsHaveIntersectBox(), false, "no model")
local hitPoint, dir = D3D_Engine._POINT3(0, 0, 0), D3D_Engine._POINT3(0, 0, 0)
local picked, box = boxes:IntersectRay(seg, hitPoint, dir, 9)
eq(picked, false, "no boxes")
eq(box, 9, "box number as passed")
eq(boxes:SetIntersectModel(12345), false, "no such model")
boxes:Release()
eq(boxes:IsHaveIntersectBox(), false, "released")

o:Reset()
eq(o:GetRenderFlag(), true, "Reset")
om:DeleteObject(o)
om:DeleteObject(def)
om:DeleteObject(def)
om:DeleteObject(anon1)
om:DeleteObject(anon2)
