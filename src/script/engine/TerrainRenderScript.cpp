// The terrain's Render entry: the pass statistics copied field by field into the record scripts
// hold.
#include "script/engine/TerrainRenderInfoScript.h"
#include "world/Terrain.h"
#include "world/TerrainRender.h"

TerrainRenderInfo ScriptTerrainRender(D3D_Engine::CTerrain* self, unsigned int objectFlags, unsigned int passes) {
    const D3D_Engine::TerrainRenderInfo drawn = self->Render(objectFlags, passes);
    TerrainRenderInfo out;
    out.iBlocks = drawn.iBlocks;
    out.iMaterials = drawn.iMaterials;
    out.iReserved = drawn.iReserved;
    for (int i = 0; i < 4; ++i)
        out.iObjects[i] = drawn.iObjects[i];
    out.fGround = drawn.fGround;
    out.fObjects = drawn.fObjects;
    out.fGrass = drawn.fGrass;
    return out;
}
