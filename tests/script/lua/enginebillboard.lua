-- Billboards and environments from a script on the headless view (64 x 32), the engine started.
-- The host test provides `grid` (a billboard with a white texture and a 2 x 2 atlas), `diffuse`
-- (a DWORD object holding opaque red) and
-- `wname`, `missing`, `empty` and `pixels` (a wide name, a wide name of a missing PNG, a wide
-- name holding no string, and 2 x 2 green RGBA pixels), and reads the drawn pixels back.
local E = D3D_Engine

-- No pool before InitParticle.
E.ReleaseParticle()
eq(E.BillBoard:CreateNew(), nil, "no billboard without the pool")
E.InitParticle()

-- The switches.
E.SetRenderBillBoard(false)
eq(E.GetRenderBillBoard(), false, "switched off")
E.SetRenderBillBoard(true)
eq(E.GetRenderBillBoard(), true, "switched on")
fails(function() E.SetRenderBillBoard() end, "error in function 'SetRenderBillBoard'.\n     argument #1 is '[no object]'; 'boolean' expected.\n")

-- Creation values and the setters' results.
local board = E.BillBoard:CreateNew()
eq(tolua.type(board), "D3D_Engine::BillBoard", "billboard type")
eq(board:GetQueryFlag(), E.CRenderable.EBillBoard, "query flag")
for _, call in ipairs({
  function() return board:SetCurFrame(5) end,
  function() return board:SetTexFrame(2) end,
  function() return board:SetHMirror(true) end,
  function() return board:SetVMirror(false) end,
}) do
  eq(call(), true, "setter result")
end
board:SetHMirror(false)
board:SetCenter(0.5, 0.5)
board:SetAxis(E._POINT3(), E._POINT3(), E._POINT3())
board:SetTexRect(E.Rect(0, 0, 4, 4))
board:SetTexRect(nil)
E.BillBoard:SetCamera(nil)
eq(board:Update(0.1), true, "update")
fails(function() board:SetTransform(nil) end, "error in function 'SetTransform'.\n     argument #2 is 'nil'; 'D3DXMATRIX' expected.\n")
fails(function() board:SetAxis(E._POINT3(), E._POINT3()) end, "error in function 'SetAxis'.\n     argument #4 is '[no object]'; 'D3D_Engine::_POINT3' expected.\n")
fails(function() E.BillBoard.SetCurFrame(nil, 1) end, "invalid 'self' in function 'SetCurFrame'")

-- Frames wrap at the atlas total with the sign of truncating division.
eq(grid:SetCurFrame(7), true, "cell 7 of 4")
eq(grid:SetCurFrame(-5), true, "cell -5 of 4 (-1, the remainder of truncating division)")

-- The render state takes a DWORD object; a number fails the billboard's own check.
fails(function() grid:SetRenderableState(E.RS_DIFFUSE, 0xFFFF0000) end,
      argerror("SetRenderableState", 3, "number", "DWORD"))
eq(grid:SetRenderableState(99, diffuse), false, "unknown state")
eq(grid:GetBaseParam().m_dwColor, 0xFFFFFFFF, "an unknown state changes nothing")
eq(grid:SetRenderableState(E.RS_DIFFUSE, diffuse), true, "diffuse colour")
eq(grid:GetBaseParam().m_dwColor, 0xFFFF0000, "colour stored")

-- The transform: scale 8 at the origin, read back through GetTransform.
local m = D3DXMATRIX(8, 0, 0, 0, 0, 8, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1)
board:SetTransform(m)
local back = D3DXMATRIX()
board:GetTransform(back)
check(back == m, "transform copied")
board:Transform(D3DXMATRIX())
board:GetTransform(back)
check(back == m, "Transform leaves a billboard as it was")

-- A clone is a renderable to scripts; cast back, it releases into the pool.
local copy = board:Clone()
eq(tolua.type(copy), "D3D_Engine::CRenderable", "clone type")
eq(tolua.type(copy:GetRenderData()), "UnOrderArray<D3D_Engine::TRenderData>", "draw records by the game's name")
copy = tolua.cast(copy, "D3D_Engine::BillBoard")
eq(copy:Release(), 0, "clone given back")
fails(function() copy:SetCenter(0, 0) end, "error in function 'SetCenter'.\n     argument #1 is a deleted 'D3D_Engine::BillBoard' object.\n")

-- Environments (scripts cannot give one back: the host test does).
env = E.Environment:CreateNew()
local gravity = env:GetGravity()
check(math.abs(gravity.z + 9.8) < 1e-6, "gravity down")
eq(gravity.x + gravity.y, 0, "gravity straight down")
local wind = env:GetWind()
eq(wind.x + wind.y + wind.z, 0, "no wind")
env:SetWind(E._POINT3(1, 2, 3))
eq(env:GetWind().y, 2, "wind stored")
env:SetGravity(E._POINT3(0, 0, -1))
eq(env:GetGravity().z, -1, "gravity stored")
fails(function() env:SetWind(nil) end, "error in function 'SetWind'.\n     argument #2 is 'nil'; 'value' expected.\n")

-- One frame: the red billboard queued in front of a camera and flushed, and a texture made from
-- caller pixels blitted in the corner.
grid:SetTransform(m)
local camera = E.CAMERA:CreateNew()
E.BuildCamera(E._POINT3(0, -10, 0), E._POINT3(0, 0, 0), 90, 90, camera)
E.SetViewport(camera)
check(E.BeginDraw(), "frame begun")
E.Begin3D()
local meter = E.g_PerformanceMeter
meter:Clear()
eq(grid:Render(nil), true, "quad queued")
eq(board:Render(nil, 0.5), true, "untextured quad queued")
E.SetRenderBillBoard(false)
eq(board:Render(nil), false, "nothing queued while switched off")
E.SetRenderBillBoard(true)
eq(meter.m_iRenderBillboardNum, 2, "two quads counted")
E.RenderAllBillBoard()
E.End3D()

local texture = E.CreateTexture(wname, 2, 2, pixels)
check(texture ~= nil, "texture from caller pixels")
check(E.CreateTextureFrame(wname, 2, 2, pixels) ~= nil, "frame from caller pixels")
eq(E.CreateTexture(empty, 2, 2, pixels), nil, "a name holding no string")
eq(E.LoadTexture(empty), nil, "a file name holding no string")
local placeholder = E.LoadTexture(missing)
check(placeholder ~= nil, "a missing image gives the placeholder")
eq(placeholder.iFrameNum, 1, "one placeholder frame")
fails(function() E.CreateTexture(2, 2, pixels) end, "error in function 'CreateTexture'.\n     argument #3 is 'RGBA'; 'D3D_Engine::_FRGBA' expected.\n")
E.Begin2D()
local surface = E.SURFACE()
surface.lpTex = texture
check(E.Blt(0, 0, 8, 8, surface, 0, 0, -1, -1), "caller pixels blitted")
E.End2D()
E.EndDraw()
E.SetViewport(nil)
camera:Release()
eq(texture:Release(), 0, "caller-pixel texture given back")
eq(placeholder:Release(), 0, "placeholder given back")
eq(board:Release(), 0, "billboard given back")
E.ReleaseParticle()
