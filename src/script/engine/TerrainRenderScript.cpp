// The terrain's Render entry.
#include "script/engine/TerrainRenderInfoScript.h"
#include "world/terrain/Terrain.h"

// Passes both flag sets on unchanged and returns the terrain's pass statistics by value.
TerrainRenderInfo ScriptTerrainRender(D3D_Engine::CTerrain* self, unsigned int objectFlags, unsigned int passes) {
    return self->Render(objectFlags, passes);
}
