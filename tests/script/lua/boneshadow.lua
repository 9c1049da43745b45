-- Bones, bone groups and the stencil shadow pass. The host gives `group` (bones "root" and its
-- child "tip", 2 up, animation 0 playing on `instance`) and `tip`, its second bone.
local E = D3D_Engine

-- Bone fields: readable; the two counts are written into the bone, the parent index never reaches
-- the engine's bone (the group indexes its skeleton with it), which the host checks afterwards.
eq(tip.iFrameNum, 2, "frames of the bone")
eq(tip.iParentBoneID, 0, "parent")
eq(tip.iChildNum, 0, "children")
tip.iParentBoneID = 7
tip.iFrameNum = 5
tip.iChildNum = 3
eq(tip.iFrameNum, 5, "frame count written")
eq(tip.iChildNum, 3, "child count written")

-- The matrices of an instance: due after the update, computed once on request.
eq(group:IsComputeBone(instance), false, "not computed after the update")
eq(group:ComputeBone(instance), true, "computed")
eq(group:IsComputeBone(instance), true, "marked computed")
eq(group:ComputeBoneMatrix(instance), 2, "both bones")
eq(group:ComputeBone(99), false, "no such instance")
eq(group:IsComputeBone(99), false, "no such instance, not computed")
eq(group:ComputeBoneMatrix(-1), 0, "negative instance")
local m = D3DXMATRIX()
eq(group:ComputeBoneBlend(instance, 1, m), true, "the tip's blended local matrix")
eq(m == D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1), true, "2 up from the root")
eq(group:ComputeBoneBlend(instance, 1, nil), false, "nil matrix")
eq(group:ComputeBoneBlend(instance, 2, m), false, "no such bone")
eq(group:ComputeBoneBlend(5, 0, m), false, "no such instance")

-- The shadow pass over a white frame: the stencil cleared to `stencil`, then the plain overlay
-- where it is above 128.
eq(E.Init3D(0, 64, 32, false), INIT3D_OK, "engine started")
function shadowframe(stencil)
  check(E.BeginDraw(), "frame begun")
  E.Begin2D()
  check(E.g_2DRendering:FillRect(0, 0, 64, 32, 0xFFFFFFFF, RENDER_NORMAL, 1), "white fill")
  E.End2D()
  eq(E.ClearShadow(stencil), true, "stencil cleared")
  eq(E.RenderShadow(0.5, -1, 128, true), true, "overlay drawn")
  E.EndDraw()
end
eq(E.ClearShadow(), true, "the default stencil value")
