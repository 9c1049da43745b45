-- The engine driven from a script on the headless view (64 x 32): start, capabilities, effect
-- settings, one frame of fills and a blit, camera projection and touches. The host test reads
-- the drawn pixels back.
local E = D3D_Engine
eq(E.Init3D(0, 64, 32, false), INIT3D_OK, "engine started")
eq(E.g_ScreenRes.cx, 64, "screen width")

-- Capabilities: the engine's record, written through its setters.
local caps = E.g_DeviceCaps
local flags = caps.dwFunctionFlags
caps:SetFunctionFlags(E.DeviceCaps.FF_SMART_SHADOWVOLUME, false)
eq(E.g_DeviceCaps.dwFunctionFlags, flags - 1, "function flag cleared in the engine's record")
caps:SetFunctionFlags(E.DeviceCaps.FF_SMART_SHADOWVOLUME, true)
eq(caps.dwFunctionFlags, flags, "function flag set again")
local surfaces = caps.dwSpecialEffectSurface
caps:SetSpecialEffectSurface(E.DeviceCaps.SES_BLUR, true)
eq(caps.dwSpecialEffectSurface, surfaces, "an unchanged mask leaves the device alone")

-- Effect settings through the setters and the record.
E.SetMotionBlur(false, 3)
eq(E.g_Effect3D.iMBStrength, 3, "motion blur strength")
E.SetDOF(false, 0.5, 10, 2, E._POINT2(1, 2), E._POINT2(3, 4))
fails(function() E.SetDOF(false, 0.5, 10, 2, nil, E._POINT2()) end, argerror("SetDOF", 5, "nil", "value"))

-- One frame: a red fill, a half-transparent white fill and a blue texture blit.
check(E.BeginDraw(), "frame begun")
E.Begin2D()
check(E.g_2DRendering:FillRect(0, 0, 32, 32, 0xFFFF0000, RENDER_NORMAL, 1), "red fill")
check(E.g_2DRendering:FillRect(32, 0, 32, 32, 0xFFFFFFFF, RENDER_ALPHA, 0.5), "half white fill")
local texture = E.CreateTexture(4, 4, E.SetFColor(0, 0, 1, 1))
check(texture ~= nil, "blue texture")
local surface = E.SURFACE()
surface.lpTex = texture
check(E.Blt(8, 8, 8, 8, surface, 0, 0, -1, -1), "blue blit")
fails(function() E.Blt(8, 8, 8, 8, texture, 0, 0) end, argerror("Blt", 5, "D3D_Engine::Texture", "D3D_Engine::SURFACE"))
E.End2D()
E.EndDraw()
texture:Release()
fails(function() return texture.iFrameNum end, "invalid 'self' in accessing variable 'iFrameNum': the object was deleted")

-- Projection through a camera looking along +y at the origin.
local camera = E.CAMERA:CreateNew()
E.BuildCamera(E._POINT3(0, -10, 0), E._POINT3(0, 0, 0), 90, 90, camera)
E.SetViewport(camera)
eq(camera.bActive, true, "current camera")
local pixel = E._POINT2_INT()
check(E.WorldToScreen(E._POINT3(0, 0, 0), pixel), "the target is in front")
eq(pixel.x, 32, "target column")
eq(pixel.y, 16, "target row")
check(not E.WorldToScreen(E._POINT3(0, -20, 0), pixel), "a point behind the eye")
fails(function() E.WorldToScreen(E._POINT3(), nil) end, "error in function 'WorldToScreen'.\n     argument #2 is 'nil'; 'D3D_Engine::_POINT2' expected.\n")
fails(function() E.DollyCamera(nil, 2) end, "error in function 'DollyCamera'.\n     argument #1 is 'nil'; 'D3D_Engine::CAMERA' expected.\n")
E.SetViewport(nil)
camera:Release()

-- Touches: a tap at (10, 12) reports one finger down and pressed, then released.
touch:FingerBegin(10, 12)
local fingers = touch:GetFingerState()
eq(fingers:size(), 1, "one finger")
eq(fingers[0].dwState, 18, "down and pressed")
eq(fingers[0].Position.x, 10, "finger column")
touch:FingerEnd(10, 12, 10, 12)
check(touch:GetFingerState()[0].dwState % 2 == 1, "finger up")
eq(touch:SetMaxFingerNum(10), 5, "five slots")
eq(touch:GetMaxFingerNum(), 5, "at most five")
