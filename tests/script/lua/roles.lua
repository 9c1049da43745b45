-- The role entries: a renderable object handed to the script takes its animation set from the
-- pool, completes on a later frame and plays an action through its enter, main and leave phases;
-- PlayAction's three results, the stop entries, the mask request and the parts lists.
eq(CRoleAnimateInfo.Part_Up, 0, "Part_Up")
eq(CRoleAnimateInfo.Part_Down, 1, "Part_Down")
eq(CRoleAnimateInfo.Part_Max, 2, "Part_Max")
eq(rawget(CRoleAnimateInfo, "new"), nil, "animation sets come from the pool")
eq(rawget(CRoleModelInfo, "new"), nil, "models come from the pool")

local mask = ModelMaskRequire()
mask:SetColor(1, 0.5, 0)
mask:SetCoat("camo")
local part = CRenderableObj.ModelInfo()
eq(part.iModelID, -1, "model id")
eq(part.iMaterialID, -1, "material id")
eq(part.pModel, nil, "no model yet")
part.iModelID = 7
part.bWeaponFlag = true
part:Reset()
eq(part.iModelID, -1, "Reset")
eq(part.bWeaponFlag, false, "Reset flag")

eq(CMetaResouceDataManager:GetManager():Initialize(0), true, "catalogues")
local rm = CResouceManager:GetResouceManager()
rm:GetAnimatePool():SetRootBoneName("bip01")
eq(rm:Initialize(), true, "Initialize")

-- Bodies come from game objects: the package makes none. The suite's bodies are the test's
-- (NewBody, FreeBody).
eq(CRenderableObj.new, nil, "bodies come from game objects")
eq(CRenderableObj.new_local, nil, "no new_local")
eq(CRenderableObj.delete, nil, "no delete")
local role = NewBody()
local parts = CRenderableObj.ModelInfoList()
eq(role:SetModels(1, -1, parts, ModelMaskRequire()), true, "SetModels")
local animation = role:GetAnimation()
eq(tolua.type(animation), "CRoleAnimateInfo", "animation type")
-- The set's matrix is its own: written in place, read back through the entry.
local setMatrix = animation:GetCurrentMatrix()
animation:SetCurrentMatrix(D3DXMATRIX(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1))
check(setMatrix * D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1) ==
      D3DXMATRIX(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1), "the set's own matrix")
animation:SetCurrentMatrix(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1))
eq(role:IsComplete(), false, "loading")
-- Requests made while the set loads are queued and answered with 0.
local id, effect, direction = animation:PlayAction(1, 0, 0, 0, 1)
eq(id, 0, "queued")
eq(effect, 0, "effect untouched")
eq(direction, 0, "direction untouched")
id, effect, direction = animation:PlayAction(-1, 0, 0, 0, 1, true, true, 5, 6)
eq(id, -1, "no action")
eq(effect, 5, "effect as passed")
eq(direction, 6, "direction as passed")

for _ = 1, 500 do
  if role:IsComplete() then break end
  rm:ProcessLoadResouce()
  rm:Logic(0.01)
end
-- A loading thread slowed down by a busy machine may still hold the set: wait for it without
-- advancing the pools' clocks.
local deadline = os.time() + 30
while not role:IsComplete() and os.time() < deadline do
  rm:ProcessLoadResouce()
  rm:Logic(0)
end
eq(role:IsComplete(), true, "complete")
role:SetColor(1, 0, 0)  -- no model parts: nothing to colour
for _, name in ipairs({"SetModelColor", "SetEmissiveColor", "ResetEmissiveColor", "HaveSetEmissive", "HaveShadow"}) do
  check(CRoleModelInfo[name] ~= nil, "model entry " .. name)
end
check(animation:GetRefID() >= 0, "instance")
-- The queued request played once the set completed.
local playing = animation:GetCurrentPlayingAction(CRoleAnimateInfo.Part_Up)
eq(playing.ID, 300, "queued action plays")
eq(animation:GetCurrentPlayingAction(CRoleAnimateInfo.Part_Down), nil, "single part")

-- Played again without restart while it enters: refused; with restart: the record id and its values.
id = animation:PlayAction(1, 0, 0, 0, 1, true, false)
eq(id, -1, "not restarted")
id, effect, direction = animation:PlayAction(1, 0, 0, 0, 1)
eq(id, 300, "record id")
eq(effect, 41, "effect id")
eq(direction, 2, "direction type")

-- The phases follow the animation clock: enter, main, leave, then done.
-- The bone group comes in a box of the script's own, which no entry takes.
eq(tolua.type(animation:GetBG()), "D3D_Engine::LPBONEGROUP", "bone group")
-- The clock is the machine's: a busy machine may have moved a frame or two into the enter span
-- (frames 0 to 10) since the action started.
local frame = animation:GetCurrentBoneFrame(0)
check(frame >= 0 and frame < 10, "enter starts, at frame " .. tostring(frame))
local m = D3DXMATRIX:new_local()
eq(animation:GetCurrentBoneMatrix("bip01 spine", m), true, "bone matrix")
eq(animation:GetCurrentBoneMatrix("no such bone", m), false, "missing bone")
check(m == D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), "identity for a missing bone")
-- Each bone entry has a name form registered before the index form: a number is a bone's index
-- (0 is the root), and what both refuse is reported against the name form.
eq(animation:GetCurrentBoneMatrix(0, m), true, "bone 0")
local p = D3D_Engine._POINT3(7, 8, 9)
eq(animation:GetCurrentBonePos("bip01 spine", p), true, "bone position")
check(p.x ~= 7 or p.y ~= 8 or p.z ~= 9, "the position written")
fails(function() animation:GetCurrentBoneMatrix({}, m) end, argerror("GetCurrentBoneMatrix", 2, "table", "string"))
fails(function() animation:GetCurrentBonePos({}, p) end, argerror("GetCurrentBonePos", 2, "table", "string"))
fails(function() animation:GetBoneMatrix({}, 5, m) end, argerror("GetBoneMatrix", 2, "table", "string"))

-- Frames beyond any range become whole frames through the saturating conversion.
for _, frame in ipairs({1e30, -1e30, 0 / 0, 2147483648}) do
  animation:SetBoneFrame(frame)
end
animation:SetBoneFrame(0)
eq(animation:GetCurrentBoneFrame(0), 0, "frame 0 after the extremes")

animation:StopAction(5)
animation:StopAction(-1)
animation:StopActionByID(1) -- a one-shot action is not cut short by default
check(animation:GetCurrentPlayingAction(CRoleAnimateInfo.Part_Up) ~= nil, "still playing")
animation:StopActionByID(1, false)
eq(animation:GetCurrentPlayingAction(CRoleAnimateInfo.Part_Up).ID, 300, "leaving")
animation:StopAction(1, false)
eq(animation:GetCurrentPlayingAction(CRoleAnimateInfo.Part_Up), nil, "stopped")

-- The object's place and scale; a child follows its parent.
role:SetScale(1, 3)
local child = NewBody()
child:SetScale(2, 1)
eq(role:AddSub(child, "bip01", "bip01 spine"), true, "AddSub")
eq(role:HaveSub(), true, "HaveSub")
eq(child:GetTotalScale(), 6, "total scale")
eq(child:GetBindBoneName(), "bip01", "bind bone")
eq(child:GetParentBindBoneName(), "bip01 spine", "parent bind bone")
role:SetPosition(D3D_Engine._POINT3(1, 2, 3))
role:Logic(0.1)
-- Scale 3 (own chain scale), then the position.
-- (The matrix comes back as a constant one: a product makes a plain matrix to compare.)
local identity = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
check(role:GetCurrentMatrix() * identity == D3DXMATRIX(3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1), "placed")
eq(child:GetBodyRotMatToBindBoneByAxis(3, m), false, "bad axis")
eq(role:DeleteSub(child), true, "DeleteSub")
eq(role:DeleteSub(child), false, "not a child any more")

-- Deleting one of two linked objects detaches it: the other keeps no pointer to it.
do
  local parent, sub = NewBody(), NewBody()
  parent:SetScale(1, 3)
  sub:SetScale(2, 1)
  eq(parent:AddSub(sub, "bip01", "bip01 spine"), true, "linked")
  eq(sub:GetTotalScale(), 6, "the parent's chain scale")
  FreeBody(parent)
  eq(sub:GetTotalScale(), 2, "the orphan has no parent")
  local top = NewBody()
  eq(top:AddSub(sub, "bip01", "bip01 spine"), true, "linked again")
  FreeBody(sub)
  eq(top:HaveSub(), false, "the deleted child left its parent")
  top:SetPosition(D3D_Engine._POINT3(1, 2, 3))
  top:Logic(0.1)
  -- The matrices are the objects' own: the rotation a child gives is its top-most parent's, and a
  -- value of one goes dead with the object that holds it.
  local child2 = NewBody()
  eq(top:AddSub(child2, "bip01", "bip01 spine"), true, "linked for the matrices")
  local rotation, world = child2:GetRotateMatrix(), top:GetCurrentMatrix()
  check(rawequal(rotation, top:GetRotateMatrix()) or rotation == top:GetRotateMatrix(), "the parent's rotation")
  top:SetRotateMatrix(D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1))
  check(rotation * identity == D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), "read in place")
  FreeBody(child2)
  check(rotation * identity == D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), "the parent's, still alive")
  FreeBody(top)
  check(not pcall(function() return rotation * identity end), "dead with its object")
  check(not pcall(function() return world * identity end), "dead with its object")
end

-- SetModels again hands the previous parts back in the script's list; Clear gives everything back.
local again = CRenderableObj.ModelInfoList()
eq(role:SetModels(1, -1, again, nil), true, "same animation")
check(rawequal(role:GetAnimation(), animation), "animation kept")
eq(role:Clear(), true, "Clear")
eq(role:GetAnimation(), nil, "animation given back")
