-- The terrain entries: an uninitialised terrain answers with neutral values, the ring arithmetic,
-- and a generated map (loaded by the test as the global "terrain", in edit mode) streamed, picked,
-- edited and saved.
local E = D3D_Engine
local T = E.CTerrain

-- madeWithNew: a terrain the test made with CTerrain:new (it deletes it afterwards).
function terrain_unloaded()
  eq(T.LIGHTING_PHONG, 0, "LIGHTING_PHONG"); eq(T.LIGHTING_PRT, 1, "LIGHTING_PRT")
  eq(T.PRT_AMBIENT_SCALE, 1, "PRT_AMBIENT_SCALE"); eq(T.PRT_SUN_SCALE, 2, "PRT_SUN_SCALE")
  eq(T.PRT_AMBIENT_CONTRAST, 4, "PRT_AMBIENT_CONTRAST"); eq(T.PRT_SUN_CONTRAST, 8, "PRT_SUN_CONTRAST")
  for _, t in ipairs({ T:new_local(), T(), madeWithNew }) do
    eq(t:IsInit(), false, "IsInit")
    eq(t:GetTerrainGUID(), 4294967295, "GetTerrainGUID")
    eq(t:GetTerrainHeight(5, 5), 0, "GetTerrainHeight")
    local n = t:GetTerrainNormal(5, 5)
    eq(n.x, 0, "normal x"); eq(n.y, 0, "normal y"); eq(n.z, 1, "normal z")
    eq(tolua.type(n), "D3D_Engine::_POINT3", "normal type")
    eq(t:GetHeight(5, 5), 0, "GetHeight")
    eq(t:GetNormal(5, 5).z, 1, "GetNormal")
    eq(tolua.type(t:GetMaterial(1, 2)), "TerrainMaterialData", "GetMaterial")
    eq(t:GetLighting(1, 2, 3), 0, "GetLighting"); eq(t:GetLighting(1, 2, 3, true), 0, "GetLighting vertices")
    eq(t:GetBlockTexNum(1, 1), -1, "GetBlockTexNum"); eq(t:GetBlockTexID(1, 1, -1), -1, "GetBlockTexID -1")
    eq(t:GetLightingSource(), T.LIGHTING_PHONG, "GetLightingSource")
    t:SetLightingSource(T.LIGHTING_PRT); eq(t:GetLightingSource(), 1, "SetLightingSource")
    eq(t:GetPRTRenderParam(0, 0), -1, "GetPRTRenderParam flags 0")
    eq(t:GetPRTRenderParam(T.PRT_SUN_SCALE, 2), -1, "GetPRTRenderParam index 2")
    eq(t:GetModify(), 0, "GetModify")
    eq(t:SetWaterTexSize(4), false, "SetWaterTexSize"); eq(t:GetWaterTexSize(), 0, "GetWaterTexSize")
    eq(t:SetTexWarp(4), false, "SetTexWarp"); eq(t:GetTexWarp(), 0, "GetTexWarp")
    eq(t:WorldToPLBlock(1, 1), 4294967295, "WorldToPLBlock")
    eq(t:WorldToVisualBlock(1, 1), 4294967295, "WorldToVisualBlock")
    local r = t:GetVisualBlockRect()
    eq(r.left, -1, "rect left"); eq(r.top, -1, "rect top"); eq(r.right, -1, "rect right"); eq(r.bottom, -1, "rect bottom")
    eq(t:GetPLBlockRect().left, -1, "PL rect")
    eq(t:GetHeightBlockByPosition(1, 2), nil, "GetHeightBlockByPosition")
    eq(t:GetRegionManager(), nil, "GetRegionManager")
    eq(t:GetPositionByRing(1, 1), 4294967295, "member GetPositionByRing")
    eq(t:GetRingByPosition(1, 1), 4294967295, "member GetRingByPosition")
    eq(t:SetPosition(10, 10, 0), false, "SetPosition")
    eq(t:SetRange(10, 0, 0), false, "SetRange"); eq(t:SetSceneRange(10, 4), false, "SetSceneRange")
    eq(t:SetGrassRange(10), false, "SetGrassRange")
    eq(t:ReduceObjectTable(), false, "ReduceObjectTable")
    -- Flags and members read directly.
    t:SetRenderSign(true); eq(t:GetRenderSign(), true, "render sign")
    t:Lock(true); eq(t:IsLock(), true, "lock"); t:Lock(false); eq(t:IsLock(), false, "unlock")
    eq(t:GetEditMode(), false, "edit"); eq(t:GetPhysics(), false, "physics"); eq(t:GetPreload(), false, "preload")
    t:SetTimeCounter(2.5); eq(t:GetTimeCounter(), 2.5, "time counter")
    t:SetNeedUpdatePhysicsBlock(true); eq(t:GetNeedUpdatePhysicsBlock(), true, "need update")
    eq(t:GetCollisionMapRadius(), 1, "collision radius")
    eq(t:SetCollisionMapRadius(3), true, "SetCollisionMapRadius"); eq(t:GetCollisionMapRadius(), 3, "radius stored")
    local objects = t:GetObjectManager()
    eq(tolua.type(objects), "D3D_Engine::CTerrainObjectManager", "GetObjectManager")
    objects:SetVisibleItem(6); eq(objects:GetVisibleItem(), 6, "visible items")
    -- Level-of-detail arithmetic needs no map.
    eq(t:GetLODLevel(0), 1, "GetLODLevel 0"); eq(t:GetLODLevel(5), 4, "GetLODLevel 5")
    eq(t:GetLODLevel(40), 10, "GetLODLevel 40")
    check(t:GetVertexNum(9, 1) > t:GetVertexNum(9, 2), "fewer vertices at a coarser level")
    check(t:GetTriangleNum(9, 1) > 0, "triangles")
    check(t:GetMaxLevel(17) > t:GetMaxLevel(9), "more levels for larger blocks")
    -- Rain and snow: nothing while not loaded; the setters answer true all the same.
    eq(t:GetTerrainRainEnable(), false, "GetTerrainRainEnable"); eq(t:GetWeatherRainEnable(), false, "GetWeatherRainEnable")
    eq(t:GetSnowEnable(), false, "GetSnowEnable"); eq(t:GetSnowMatID(), -1, "GetSnowMatID")
    eq(t:SetWeatherRainHeight(7), true, "SetWeatherRainHeight"); eq(t:GetWeatherRainHeight(), 0, "GetWeatherRainHeight")
    eq(t:GetTerrainRainBumpTexSize(), 0, "GetTerrainRainBumpTexSize"); eq(t:GetWeatherRainRadius(), 0, "radius")
    eq(t:GetCloudShadowTex(), nil, "GetCloudShadowTex"); eq(t:GetRadiosityTex(), nil, "GetRadiosityTex")
    eq(t:GetGrassColorTexture(), nil, "GetGrassColorTexture")
    eq(t:HighLightBlock(5, 5, 4294901760), false, "HighLightBlock"); t:OnLost(); t:OnReset()
    -- A screen point: nothing to pick on an unloaded terrain.
    eq(t:Pick(10, 20), false, "screen pick"); eq(t:Pick(10, 20, 1), false, "screen pick with flags")
  end
  -- Misuse: a nil terrain and nil points are refused with the entry's own message.
  fails(function() T.IsInit(nil) end, "invalid 'self' in function 'IsInit'")
  fails(function() T():Pick(nil, E._POINT3(0, 0, 1)) end, argerror("Pick", 2, "nil", "D3D_Engine::_POINT3"))
  fails(function() T():GetRenderData(E.ShapeAABB(), nil) end,
        argerror("GetRenderData", 3, "nil", "std::vector<D3D_Engine::TRenderData>"))
  fails(function() T():TrianglePick(E._POINT3(), nil, E._POINT3()) end,
        argerror("TrianglePick", 3, "nil", "D3D_Engine::_POINT3"))
end

function terrain_rings()
  -- A square of side 5 (centre 2, 2).
  eq(E.GetPositionByRing(1, 3, 5), 131075, "ring 1 index 3")
  eq(E.GetRingByPosition(3, 2, 5), 196609, "cell 3, 2")
  eq(E.GetPositionByRing(0, 7, 5), 2 * 65536 + 2, "ring 0 is the centre whatever the index")
  eq(E.GetPositionByRing(1, 8, 5), 0, "index past the fourth side")
  for _, size in ipairs({ 3, 5, 9 }) do
    local h = math.floor(size / 2)
    for r = 1, h do
      -- The top edge counts from its left corner; the corners carry 2r, 4r and 6r.
      for first = h - r, h + r do
        eq(math.floor(E.GetRingByPosition(first, h - r, size) / 65536), first - (h - r), "top edge index")
      end
      eq(E.GetRingByPosition(h + r, h - r, size), 2 * r * 65536 + r, "corner 2r")
      eq(E.GetRingByPosition(h + r, h + r, size), 4 * r * 65536 + r, "corner 4r")
      eq(E.GetRingByPosition(h - r, h + r, size), 6 * r * 65536 + r, "corner 6r")
      -- Every cell of the ring goes there and back.
      for i = 0, 8 * r - 1 do
        local p = E.GetPositionByRing(r, i, size)
        eq(E.GetRingByPosition(p % 65536, math.floor(p / 65536), size), i * 65536 + r, "round trip")
      end
    end
  end
end

-- Globals set by the test: terrain (edit mode, not yet streamed), vertexHeight (the stored height
-- of the vertex at world 20, 30), pickResult (a pick record the test reads afterwards), groundBox
-- and skyBox (boxes round the ground under 20, 30 and high above it) and emptyBox (a box handle
-- that holds no box), modelFile and modelItem (a model's file and item name handles).
function terrain_stream_pick_edit_save()
  local t = terrain
  eq(t:IsInit(), true, "IsInit"); eq(t:GetEditMode(), true, "edit mode")
  check(t:GetTerrainGUID() ~= 4294967295, "a loaded terrain has an identifier")
  eq(t:GetWorldSize(), 128, "GetWorldSize"); eq(t:GetVertexStep(), 2, "GetVertexStep")
  eq(t:GetHeightBlockSize(), 16, "GetHeightBlockSize")
  eq(t:SetRange(32, 0, 0), true, "SetRange"); eq(t:SetGrassRange(32), true, "SetGrassRange")
  eq(t:SetPosition(-1, 64, 0), false, "outside the world")
  eq(t:SetPosition(64, 128, 0), false, "at the world size")
  eq(t:SetPosition(64, 64, 0), true, "SetPosition")
  eq(t:SetPosition(64, 64, 0), false, "same position")
  eq(t:SetPosition(64, 64, 0, -1, nil, true), true, "forced")
  -- The visible square: 2n + 3 blocks of 16 units on a side, square, round the viewer's block.
  local r = t:GetVisualBlockRect()
  local side = (r.right - r.left) / 16
  eq(math.abs(r.bottom - r.top), r.right - r.left, "visible square")
  check(side >= 3 and side % 2 == 1, "2n + 3 blocks on a side")
  check(r.left <= 64 and 64 < r.right, "the square holds the viewer")
  local h = (side - 1) / 2
  local low = math.min(r.top, r.bottom)
  eq(t:WorldToVisualBlock(r.left + 17, low + 33), 2 * 65536 + 1, "WorldToVisualBlock")
  eq(t:GetPositionByRing(0, 0), h * 65536 + h, "member ring centre")
  eq(t:GetRingByPosition(h + 1, h), 3 * 65536 + 1, "member ring of the cell right of the centre")
  check(t:GetHeightBlockByPosition(1.5, 2.5) ~= nil, "a visible block")
  eq(t:GetHeightBlockByPosition(1.5, 2.5), t:GetHeightBlockByPosition(1, 2), "two numbers are a row and a column")
  eq(tolua.type(t:GetHeightBlockByPosition(1, 2)), "CTerrainBlock", "block handle")
  eq(t:GetHeightBlockByPosition(side, 0), nil, "row past the square")
  -- Heights on a vertex and a pick straight down onto it.
  eq(t:GetTerrainHeight(20, 30), vertexHeight, "GetTerrainHeight")
  eq(t:GetHeight(20, 30), vertexHeight, "GetHeight")
  eq(t:GetLighting(20, 30, vertexHeight), t:GetLighting(20, 30, vertexHeight, false), "GetLighting default")
  local layers = t:GetBlockTexNum(64, 64)
  check(layers >= 1, "the block under the viewer has texture layers")
  check(t:GetBlockTexID(64, 64, 0) >= 0, "its first layer")
  eq(t:GetBlockTexID(64, 64, layers), -1, "a layer at the layer count")
  eq(t:GetBlockTexID(64, 64, -1), -1, "a negative layer")
  -- A ray is its origin and a point it passes through.
  local above, below = E._POINT3(20, 30, 500), E._POINT3(20, 30, 400)
  eq(t:Pick(above, below), true, "pick down")
  eq(t:Pick(above, E._POINT3(20, 30, 600)), false, "pick up")
  eq(t:Pick(above, below, 1, pickResult), true, "pick with a record")
  eq(t:Pick(above, below, 0), false, "no ground bit")
  -- With the segment flag the second point ends the ray: a segment that stops above the ground misses.
  eq(t:Pick(above, below, 2147483649), false, "short segment")
  eq(t:Pick(above, E._POINT3(20, 30, -100), 2147483649), true, "segment through the ground")
  -- A triangle standing through the ground cuts it; one high above does not.
  eq(t:TrianglePick(E._POINT3(18, 31, -100), E._POINT3(22, 31, -100), E._POINT3(20, 31, 500)), true, "triangle")
  -- A box round the ground under (20, 30) holds ground triangles; one high above holds none.
  eq(t:AABBPick(groundBox), true, "box round the ground")
  eq(t:AABBPick(skyBox, 1), false, "box in the sky")
  eq(t:AABBPick(groundBox, 0), false, "box without the ground bit")
  fails(function() t:AABBPick(nil) end, argerror("AABBPick", 2, "nil", "LPBOUNDINGBOX"))
  fails(function() t:AABBPick(emptyBox, 1) end, "AABBPick: the box handle holds no box")
  eq(t:TrianglePick(E._POINT3(18, 31, 400), E._POINT3(22, 31, 400), E._POINT3(20, 31, 500)), false, "triangle above")
  -- Grass: outside the grass store nothing is rebuilt; inside, the grass blocks are marked.
  eq(t:GetModify(), 0, "nothing edited yet")
  eq(t:SetGrass(0, E._POINT2(125, 64), 6, 1, 1, 1, E._POINT2(0.8, 1.2)), false, "brush outside")
  eq(t:SetGrass(0, E._POINT2(64, 64), 6, 1, 1, 1, E._POINT2(0.8, 1.2)), true, "brush inside")
  eq(t:GetModify() % 8 >= 4, true, "grass marked")
  eq(t:SaveGrassFromPLBlock(), true, "SaveGrassFromPLBlock")
  eq(t:GetModify(), 0, "saved")
  eq(t:SaveHmpFromPLBlock(), true, "SaveHmpFromPLBlock"); eq(t:SaveMatFromPLBlock(), true, "SaveMatFromPLBlock")
  eq(tolua.type(t:GetUseGrassList()), "std::vector<int>", "GetUseGrassList")
  eq(tolua.type(t:GetUseMaterialList()), "std::vector<int>", "GetUseMaterialList")
  -- Objects placed by the editor: indices in order; an explicit identifier, then the next free one.
  local world = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 30, vertexHeight, 1)
  local first = t:AddObject(modelFile, modelItem, groundBox, world, 0)
  check(first >= 0, "AddObject")
  eq(t:AddObject(modelFile, modelItem, groundBox, world, 0, 50), first + 1, "AddObject with an identifier")
  eq(t:AddObject(modelFile, modelItem, groundBox, world, 1), first + 2, "AddObject after it")
  fails(function() t:AddObject(modelFile, modelItem, emptyBox, world, 0) end,
        "AddObject: a name or box handle holds nothing")
  fails(function() t:AddObject(modelFile, nil, groundBox, world, 0) end, argerror("AddObject", 3, "nil", "LPSTR"))
  addedObject = first
  eq(t:ReduceObjectTable(), t:ReduceObjectTable(7), "ReduceObjectTable defaults to 7")
  eq(t:GetPRTRenderParam(3, 0), t:GetPRTRenderParam(T.PRT_AMBIENT_SCALE, 0), "the lowest flag wins")
  t:Update(0.25)
  check(t:GetTimeCounter() > 0, "Update advances the time counter")
  eq(t:SetWaterTexSpeed(3), true, "SetWaterTexSpeed"); eq(t:GetWaterTexSpeed(), 3, "GetWaterTexSpeed")
  eq(t:SetSceneRange(64, 4), true, "SetSceneRange")
  -- Rain and snow switched at run time: the stored height is used when the rain is switched on.
  eq(t:SetWeatherRainHeight(9), true, "SetWeatherRainHeight"); eq(t:GetWeatherRainHeight(), 9, "stored height")
  eq(t:SetWeatherRainEnable(true), true, "SetWeatherRainEnable"); eq(t:GetWeatherRainEnable(), true, "rain on")
  eq(t:GetWeatherRainHeight(), 9, "height kept"); eq(t:SetWeatherRainEnable(false), true, "rain off")
  eq(t:SetTerrainRainEnable(true), true, "SetTerrainRainEnable"); eq(t:GetTerrainRainEnable(), true, "ground rain on")
  eq(t:SetTerrainRainDistance(12), true, "SetTerrainRainDistance"); eq(t:GetTerrainRainDistance(), 12, "distance")
  eq(t:SetTerrainRainBumpTexSize(2), true, "bump size"); eq(t:GetTerrainRainBumpTexSize(), 2, "bump size stored")
  eq(t:SetTerrainRainBumpWaterTexSize(3), true, "water size"); eq(t:GetTerrainRainBumpWaterTexSize(), 3, "stored")
  eq(t:SetWeatherRainTexSize(4), true, "rain texture size"); eq(t:GetWeatherRainTexSize(), 4, "stored")
  eq(t:SetWeatherRainRadius(5), true, "rain radius"); eq(t:GetWeatherRainRadius(), 5, "stored")
  eq(t:SetSnowMatID(1), true, "SetSnowMatID"); eq(t:GetSnowMatID(), 1, "snow material")
  eq(t:SetSnowEnable(true), true, "SetSnowEnable"); eq(t:GetSnowEnable(), true, "snow on")
  eq(t:SetSnowEnable(false), true, "snow off"); eq(t:GetSnowEnable(), false, "snow off read")
  -- The ground blocks' draw records under a box (none without a device), and no records for a
  -- box outside the view range.
  eq(t:GetRenderData(E.ShapeAABB(E._POINT3(70, 70, 100), E._POINT3(60, 60, -100)), renderList), true, "GetRenderData")
  eq(t:GetRenderData(E.ShapeAABB(E._POINT3(-50, -50, 100), E._POINT3(-60, -60, -100)), renderList), false,
     "GetRenderData outside")
  eq(t:GetCloudShadowTex(), nil, "no cloud shadow file"); eq(t:GetRadiosityTex(), nil, "no radiosity file")
  check(t:GetRegionManager() ~= nil, "GetRegionManager")
  -- A ring block is the terrain's: a range set anew makes other blocks, and a script's value of the
  -- old one is dead.
  local ring = t:GetHeightBlockByPosition(0, 0)
  check(ring ~= nil and ring ~= t:GetHeightBlockByPosition(2, 2), "a ring block")
  eq(t:SetRange(96, 0, 0), true, "SetRange anew")
  fails(function() t:UpdateShadowBlockTex(0, ring, 0) end,
        "error in function 'UpdateShadowBlockTex'.\n     argument #3 is a deleted 'CTerrainBlock' object.\n",
        "a ring block of the old range")
end
