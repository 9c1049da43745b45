-- The effect package entries: the pool reached through the manager, a package fetched
-- asynchronously, a play request kept until the loading thread has loaded it, the transform stored
-- and handed on, targets by index, and the argument checks.
local E = D3D_Engine
for _, name in ipairs({"CEffectPackagePool", "CEffectPackageInfo"}) do
  eq(type(_G[name]), "table", name)
  eq(rawget(_G[name], "new"), nil, name .. " has no constructor")
end

eq(CMetaResouceDataManager:GetManager():Initialize(0), true, "catalogues")
local rm = CResouceManager:GetResouceManager()
eq(rm:Initialize(), true, "Initialize")
local pool = rm:GetEffectPackagePool()
eq(tolua.type(pool), "CEffectPackagePool", "pool type")
eq(pool:Get(99, DataLoadType.CloneData), nil, "no such id")

local package = pool:Get(1, DataLoadType.CloneData, true)
eq(tolua.type(package), "CEffectPackageInfo", "resource type")
eq(package:GetCompleteFlag(), false, "queued")
eq(package:GetType(), DataLoadType.CloneData, "type")
package:Play(true)
eq(package:IsPlaying(), true, "play request stands")
eq(package:IsLive(), false, "nothing live before completion")
local frames = 0
while not package:GetCompleteFlag() and frames < 2000000 do
  rm:Logic(0.001)
  frames = frames + 1
end
eq(package:GetCompleteFlag(), true, "completed by the loading thread")
eq(package:GetID(), 1, "id")
eq(package:IsPlaying(), true, "played on completion")
eq(package:IsLive(), true, "live while playing")
package:Stop()
eq(package:IsPlaying(), false, "stopped")

local moved = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1)
package:SetTransform(moved)
eq(package:GetTransform() == moved, true, "stored")
package:ApplyTransform()
package:SetTargetPos(0, E._POINT3(1, 2, 3))
package:SetTargetPos(12, E._POINT3(4, 5, 6))
package:SetID(7)
eq(package:GetID(), 7, "SetID")
package:SetTransform(nil)
eq(package:GetTransform() == moved, true, "nil keeps the stored matrix")
package:SetTargetPos(1, nil)
fails(function() package:SetTargetPos(0) end, argerror("SetTargetPos", 3, "[no object]", "const D3D_Engine::_POINT3"))
pool:Put(package)

-- The prototype itself, shared by every caller.
local a = pool:Get(1, DataLoadType.PreLoadData)
check(rawequal(a, pool:Get(1, DataLoadType.PreLoadData)), "the prototype twice")
eq(a:GetCompleteFlag(), true, "complete at once")
pool:Put(a)
pool:Put(a)
rm:Release()
eq(pool:Get(1, DataLoadType.PreLoadData), nil, "released pools are empty")
