#pragma once
// The record the terrain's Render entry hands to scripts.
#include <cstdint>

namespace D3D_Engine {
class CTerrain;
}

// The pass statistics Render returns, as scripts hold them: the same fields as the terrain's own
// record (whose header cannot share a unit with the sprite flags of the engine package).
struct TerrainRenderInfo {
    int32_t iBlocks = 0;
    int32_t iMaterials = 0;
    int32_t iReserved = 0;
    int32_t iObjects[4] = {};
    float fGround = 0.0f;
    float fObjects = 0.0f;
    float fGrass = 0.0f;
};

// Draws the passes selected by passes (bit 0 ground, bit 1 objects, bit 2 grass).
TerrainRenderInfo ScriptTerrainRender(D3D_Engine::CTerrain* self, unsigned int objectFlags, unsigned int passes);
