-- The terrain's drawing, brush and light-map entries on a generated map that the test loaded in
-- edit mode as the global "terrain" (viewer at 40, 60); the test starts and ends each frame and
-- reads its pixels back.
local E = D3D_Engine
local T = E.CTerrain

-- Entries of a terrain that holds no map: nothing drawn, nothing edited, every use refused.
function terrain_draw_unloaded()
  local t = T()
  eq(t:Render_PreProcess(), false, "Render_PreProcess")
  eq(t:Render_PostProcess(), false, "Render_PostProcess")
  eq(t:PRTRender(), false, "PRTRender")
  local info = t:Render()
  eq(tolua.type(info), "TerrainRenderInfo", "Render answers its statistics")
  eq(t:GetShadowBlockTex(5, 5, 0), -1, "GetShadowBlockTex")
  eq(t:PutShadowBlockTex(5, 5), false, "PutShadowBlockTex")
  eq(t:GetPhysicsBlock(5, 5), nil, "GetPhysicsBlock")
  eq(t:PutPhysicsBlock(5, 5), false, "PutPhysicsBlock")
  eq(t:RefreshPhysicsBlock(), false, "RefreshPhysicsBlock")
  eq(t:RefreshPhysicsBlock(true), t:RefreshPhysicsBlock(false), "RefreshPhysicsBlock ignores its flag")
  eq(t:SetHeight(0, 6, E._POINT2(30, 62), 8, 1, 1), false, "SetHeight")
  eq(t:SetTexLayer(3, 3, E._POINT2(30, 62), 6, 1, 1), false, "SetTexLayer")
  eq(t:RemoveTexLayer(30, 62, 1), false, "RemoveTexLayer")
  eq(t:UpdateCollisionTexture(1, 1), false, "UpdateCollisionTexture")
  eq(t:RenderCollisionTexture(), false, "RenderCollisionTexture")
  t:ReleaseCollisionTexture()
  t:UpdateShadowBlockTex(0, nil, 1)
  fails(function() t:PRTBuilder(nil, 16, 0, 4, E._POINT3(0, 0, 1), 0, 0, 0) end,
        argerror("PRTBuilder", 2, "nil", "std::vector<D3D_Engine::POINT2_INT>"))
end

-- The ground pass alone (passes 1) or nothing (passes 0): the frame around it as the scene does.
function terrain_draw_frame(passes)
  eq(terrain:Render_PreProcess(0, passes, E._POINT3(30, 50, 30)), true, "Render_PreProcess")
  drawn = terrain:Render(0, passes)
  eq(terrain:Render_PostProcess(0, passes), true, "Render_PostProcess")
end

function terrain_draw_shadow_and_physics_blocks()
  local t = terrain
  eq(t:GetShadowBlockTex(-50, 60, 0), -1, "outside the world")
  local slot = t:GetShadowBlockTex(40, 60, 0)
  check(slot >= 0, "the block under the viewer has a light-map slot")
  eq(t:PutShadowBlockTex(40, 60), true, "PutShadowBlockTex")
  t:UpdateShadowBlockTex(slot, t:GetHeightBlockByPosition(40, 60), 0)
  eq(t:GetPhysicsBlock(40, 60), nil, "no physics data kept")
  eq(t:PutPhysicsBlock(40, 60), false, "PutPhysicsBlock")
  eq(t:RefreshPhysicsBlock(true), t:RefreshPhysicsBlock(), "RefreshPhysicsBlock")
end

-- Raises the ground round (30, 62); smoothing with no kernel; a brush beyond the store misses.
function terrain_draw_edit()
  local t = terrain
  local before = t:GetTerrainHeight(30, 62)
  eq(t:SetHeight(0, 6, E._POINT2(30, 62), 8, 1, 1), true, "SetHeight raises")
  check(t:GetTerrainHeight(30, 62) > before + 1, "raised")
  eq(t:SetHeight(0, 6, E._POINT2(126, 126), 2, 1, 1), false, "beyond the store")
  eq(t:SetTexLayer(3, 3, E._POINT2(30, 62), 6, 1, 1), true, "SetTexLayer base layer")
  eq(t:RemoveTexLayer(300, 62, 2), false, "RemoveTexLayer outside")
end

-- Bakes the light map of the listed block with a sun from below (no sun term: ambient only).
function terrain_draw_bake(blocks)
  eq(terrain:PRTBuilder(blocks, 16, 0, 4, E._POINT3(0, 0, -1), 0, 0, 0, 0, 40), 256, "PRTBuilder")
  eq(terrain:PRTBuilder(blocks, 12, 0, 4, E._POINT3(0, 0, 1), 0, 0, 0), 0, "not a power of two")
end

function terrain_draw_light_only()
  eq(terrain:PRTRender(1), true, "PRTRender")
end

-- The collision overlay of the path grid "grid" round (30, 62).
function terrain_draw_overlay_set()
  eq(terrain:UpdateCollisionTexture(30, 62), false, "no overlay yet")
  eq(terrain:SetCollisionTexture(grid, 4), false, "a window of fewer than 8 cells")
  eq(terrain:SetCollisionTexture(grid, 64), true, "SetCollisionTexture")
  eq(terrain:UpdateCollisionTexture(30, 62), true, "UpdateCollisionTexture")
  eq(terrain:UpdateCollisionTexture(-5, 62, true), false, "outside the grid")
end

function terrain_draw_overlay_frame()
  terrain_draw_frame(1)
  eq(terrain:RenderCollisionTexture(), true, "RenderCollisionTexture")
end

function terrain_draw_overlay_release()
  terrain:ReleaseCollisionTexture()
  eq(terrain:RenderCollisionTexture(), false, "released")
  eq(terrain:UpdateCollisionTexture(30, 62), false, "released: nothing to update")
end
