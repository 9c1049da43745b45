-- Renderables, batches, cameras, textures, shader elements and input state, with the engine
-- started on the headless view and the input state lent as the global `touch`.
local E = D3D_Engine

-- The renderable part of a camera: name, parameters, dependency, transforms.
local camera = E.CAMERA:CreateNew()
local other = E.CAMERA:CreateNew()
eq(camera:GetQueryFlag(), 0, "a new renderable's query flag")
eq(camera:GetName(), "", "empty name")
camera:SetName("eye")
eq(camera:GetName(), "eye", "name stored")
camera:SetName(nil)
eq(camera:GetName(), "", "nil stores the empty name")
eq(camera:GetBaseParam().m_fAlpha, 1, "alpha parameter")
eq(camera:GetBaseParam().m_dwColor, 4294967295, "colour parameter")
eq(E.CBaseParam.IDENTITY.m_bVisable, true, "class-wide default")
-- The class-wide default record is read-write: a field written in place, a whole record assigned
-- through the class table (a renderable's own record is constant: it is refused). The default is
-- put back at the end.
E.CBaseParam.IDENTITY.m_fAlpha = 0.5
eq(E.CBaseParam.IDENTITY.m_fAlpha, 0.5, "a field of the default record written")
E.CBaseParam.IDENTITY = E.CBaseParam.IDENTITY
eq(E.CBaseParam.IDENTITY.m_fAlpha, 0.5, "a whole record assigned")
fails(function() E.CBaseParam.IDENTITY = camera:GetBaseParam() end,
      "invalid type in variable assignment.\n     value is 'const D3D_Engine::CBaseParam'; 'D3D_Engine::CBaseParam' expected.\n")
fails(function() E.CBaseParam.IDENTITY = E._POINT3() end,
      "invalid type in variable assignment.\n     value is 'D3D_Engine::_POINT3'; 'D3D_Engine::CBaseParam' expected.\n")
E.CBaseParam.IDENTITY.m_fAlpha = 1
eq(camera:GetBaseParam().m_fAlpha, 1, "a renderable's own record stays apart")
eq(camera:GetDepend(), nil, "no dependency")
camera:SetDepend(other)
eq(camera:GetDepend(), other, "dependency")
camera:SetDepend(nil)
eq(camera:GetDepend(), nil, "dependency dropped")
eq(other:Release(), 0, "the dependency's reference was given back")
eq(camera:Clone(), nil, "a camera does not clone")
check(camera:Update(0.1), "update")
fails(function() camera:SetTransform(nil) end, "error in function 'SetTransform'.\n     argument #2 is 'nil'; 'D3DXMATRIX' expected.\n")
fails(function() camera:GetTransform(nil) end, "error in function 'GetTransform'.\n     argument #2 is 'nil'; 'D3DXMATRIX' expected.\n")
local world = D3DXMATRIX()
camera:GetTransform(world)
check(E.IsIdentity(world), "identity transform")

-- Camera members.
check(camera:BuildCamera(E._POINT3(0, -10, 0), E._POINT3(0, 0, 0), 90, 90), "member build")
eq(camera.ClipPlane.y, 1000, "far plane default")
local up = E._POINT3()
check(camera:ComputeCameraUpDir(up), "up direction")
check(math.abs(up.z - 1) < 1e-5, "up is the vertical axis")
fails(function() camera:ComputeCameraUpDir(nil) end,
      "error in function 'ComputeCameraUpDir'.\n     argument #2 is 'nil'; 'D3D_Engine::_POINT3' expected.\n")
camera:DollyCamera(0.5)
check(math.abs(camera.Body.y + 5) < 1e-4, "dolly halves the distance")
fails(function() camera:ZoomCamera(nil) end,
      "error in function 'ZoomCamera'.\n     argument #2 is 'nil'; 'D3D_Engine::ShapeAABB' expected.\n")
eq(E.OBBInFrustum(camera, nil), false, "no box, not visible")
camera:Release()
fails(function() return camera:GetName() end,
      "error in function 'GetName'.\n     argument #1 is a deleted 'D3D_Engine::CRenderable' object.\n")

-- A batch: streams are bounded to the eight slots, an empty batch draws nothing.
local batch = E.PrimitiveData:CreateNew()
check(batch:SetStreamStage(0, E.g_lp2DVertexBuffer, 32, 0), "stream 0")
eq(batch:GetNumStream(), 1, "one stream")
eq(batch:GetStreamStride(0), 32, "stride")
eq(tolua.type(batch:GetStream(0)), "LPDIRECT3DVERTEXBUFFER9", "stream handle")
fails(function() batch:SetStreamStage(8, E.g_lp2DVertexBuffer, 32, 0) end,
      "SetStreamStage: stream 8 is outside 0 to 7")
fails(function() batch:GetStreamStride(-1) end, "GetStreamStride: stream -1 is outside 0 to 7")
eq(batch:DrawPrimitive(), false, "no primitives, no draw")
eq(batch:Release(), 0, "batch released")

-- Textures: a missing file gives the magenta stand-in, clones share the record.
local missing = E.LoadTexture("no-such-texture.png")
check(missing ~= nil, "stand-in texture")
eq(missing.iFrameNum, 1, "one frame")
eq(E.CloneTexture(missing), missing, "the clone is the same record")
eq(missing:Release(), 1, "one reference left")
eq(missing:Release(), 0, "last reference")
fails(function() return missing.iFrameNum end, "invalid 'self' in accessing variable 'iFrameNum': the object was deleted")
eq(E.CloneTexture(nil), nil, "nil clones to nil")
local owned = E.Texture()
fails(function() owned:Release() end, "Release would delete a texture the script owns (its collector deletes it)")

-- Surfaces: ReleaseSurface deletes one made with new and releases its texture.
eq(E.ReleaseSurface(nil), false, "nil surface")
local surface = E.SURFACE:new()
surface.lpTex = E.CreateTexture(2, 2, E.SetFColor(1, 1, 1, 1))
local held = surface.lpTex
check(E.ReleaseSurface(surface), "surface released")
fails(function() return held.iFrameNum end, "invalid 'self' in accessing variable 'iFrameNum': the object was deleted")
fails(function() return surface.lpTex end, "invalid 'self' in accessing variable 'lpTex': the object was deleted")
local kept = E.SURFACE()
fails(function() E.ReleaseSurface(kept) end, "ReleaseSurface would delete a surface the script owns (its collector deletes it)")
eq(tolua.type(E.CreateTextureFrame(2, 2, E.SetFColor(0, 1, 0, 1))), "TEXTUREFRAME", "pooled frame")

-- Shader elements: a pack without the element leaves the text as it was.
local found, text = E.LoadPSElement("missing", "kept", "not a pack")
eq(found, false, "element not found")
eq(text, "kept", "text unchanged")

-- Input state.
eq(touch:GetKeyState(0), 0, "code 0 addresses nothing")
check(touch:SetKeyState(18, 65), "key state set")
eq(touch:GetKeyState(65), 18, "down and pressed")
check(not touch:SetKeyState(18, 300), "no key above 255")
eq(touch:GetKeyState(-1), 0, "a negative number converts to code 0")
touch:Acquire()
touch:Unacquire(7)
check(touch:GetAcquireStatus(), "always acquired")
check(touch:SetMouseRoll(3), "wheel set")
eq(touch:GetMouseRoll(), 3, "wheel value 1 by default")
check(touch:SetMousePosition(E._POINT2_INT(4, 5)), "position set")
eq(touch:GetMousePosition().y, 5, "position 0 by default")
touch:SetAcceleration(1, 2, 3)
eq(touch:GetAcceleration().z, 3, "acceleration")
touch:Clear()
eq(touch:GetKeyState(65), 2, "Clear keeps the down state")
