#pragma once
// The record the terrain's Render entry hands to scripts: the terrain's own pass statistics, under
// the global name scripts know it by.
#include "world/terrain/TerrainRender.h"

namespace D3D_Engine {
class CTerrain;
}

using TerrainRenderInfo = D3D_Engine::TerrainRenderInfo;

// Draws the passes selected by passes (bit 0 ground, bit 1 objects, bit 2 grass).
TerrainRenderInfo ScriptTerrainRender(D3D_Engine::CTerrain* self, unsigned int objectFlags, unsigned int passes);
