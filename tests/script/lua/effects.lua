-- The effect manager's entries: one userdata for the singleton, the prototypes read from the
-- effect-file catalogue (a refused file skipped), instances created, found, drawn and handed back,
-- deleted at the manager's next Logic, prototypes entered and removed, and the placement settings.
for _, name in ipairs({"CEffect", "CEffectManager"}) do
  eq(type(_G[name]), "table", name)
  eq(rawget(_G[name], "new"), nil, name .. " has no constructor")
end

eq(CMetaResouceDataManager:GetManager():Initialize(0), true, "catalogues")
local fx = CEffectManager:GetEffectManager()
eq(fx == CEffectManager:GetEffectManager(), true, "one manager")
eq(fx:Initialize(), true, "Initialize")
eq(fx:GetEffectTimer() >= 0, true, "effect clock")

eq(fx:CreateEffect(6), nil, "a refused file gives no prototype")
eq(fx:CreateEffect(99), nil, "no such effect")
eq(fx:GetEffect(1234), nil, "no such instance")
eq(fx:IsEffectEnd(1234), true, "no instance is ended")

local ring = fx:CreateEffect(5)
eq(tolua.type(ring), "CEffect", "instance type")
local other = fx:CreateEffect(5)
eq(ring == other, false, "each call makes a new instance")
ring:Render()
ring:SetModelUseBackTM(true)
eq(ring:GetMaxTraceTime(D3D_Engine._POINT3(0, 0, 0), D3D_Engine._POINT3(10, 0, 0)), -1, "no trajectory")

-- Instance ids: the first two handed out are 0 and 1.
eq(fx:GetEffect(0) == ring, true, "found by instance id")
eq(fx:GetEffect(1) == other, true, "second instance")
eq(fx:IsEffectEnd(0), false, "live")
fx:DeleteEffect(0)
eq(fx:IsEffectEnd(0), false, "deleted at the next Logic")
fx:Logic(0.1)
eq(fx:IsEffectEnd(0), true, "gone after Logic")
eq(fx:GetEffect(0), nil, "not found any more")

-- A live instance entered as a prototype: the manager keeps a copy under the instance id.
fx:AddMetaEffect(other)
local copy = fx:CreateEffect(1)
eq(tolua.type(copy), "CEffect", "made from the entered prototype")
fx:AddMetaEffect(other)  -- the id is taken now: nothing changes
fx:ReloadMetaEffect(5, "fx\\ring.xml")
eq(fx:CreateEffect(5), nil, "the prototype is removed and not loaded again")
eq(fx:IsEffectEnd(1), false, "instances made before keep running")

fx:SetEffectBindOffset(true)
fx:SetEffectOffsetRadius(2.5)
fx:AddAllowedOffsetEffect(5)
fx:SetBeAttackPoint("Bip01 Spine", "Bip01 Head")

local ok = pcall(function() fx:CreateEffect("five") end)
eq(ok, false, "argument types are checked")

fx:Release()
eq(fx:IsEffectEnd(1), true, "Release deletes every instance")
eq(fx:CreateEffect(1), nil, "and every prototype")

-- A game object's effect entries, reached through its iterator or its effect map, go dead with
-- the effect or the object; the iterator then stands at the end instead of on a freed entry.
eq(fx:Initialize(), true, "Initialize again")
local om = CObjectManager:GetObjectManager()
local holder = om:CreateGameObject(Int64(77), Int64(0))
local first = holder:PlayEffect(5, nil)
local second = holder:PlayEffect(5, nil)
check(first >= 0 and second > first, "two effects on the object")
local it = holder:EffectItBegin()
local entry = it:GetData()
eq(entry.iMetaEffectID, 5, "the first entry")
local map = holder.m_Effects
eq(map:size(), 2, "the effect map")
holder:RequestStopEffect(first, true)
eq(it:Ok(), false, "the iterator's entry went")
eq(it:GetData(), nil, "no data at a gone entry")
it:Next()
eq(it:GetKey(), second, "Next finds the entry after the gone one")
local kept = it:GetData()
om:DeleteObject(holder)
eq(it:Ok(), false, "the object went")
eq(it:GetData(), nil, "no data once the object went")
it:Next()
for name, use in pairs({
  entry = function() return entry.iMetaEffectID end,
  kept = function() return kept.bBaseEffect end,
  map = function() return map:size() end,
}) do
  local ok, message = pcall(use)
  check(not ok and string.find(message, "deleted", 1, true), name .. ": " .. tostring(message))
end

-- An object's effects handed back to the manager by a script: the object drops the entries
-- instead of using the freed effects.
local victim = om:CreateGameObject(Int64(78), Int64(0))
local stale, stopped = victim:PlayEffect(5, nil), victim:PlayEffect(5, nil)
fx:DeleteEffect(stale)
fx:DeleteEffect(stopped)
fx:Logic(0.1)
eq(victim:HaveEffect(5), false, "no effect left on the object")
victim:RequestStopEffect(stopped, false)
victim:RequestStopEffect(stopped, true)
victim:LogicEffects(0.1)
eq(victim:EffectItBegin():Ok(), false, "the entries are dropped")
om:DeleteObject(victim)
fx:Release()
