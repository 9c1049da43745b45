/*
 * Keeps the one registered ITerrainRequests in a slot and hands it out, without owning or deleting
 * it.
 */
#include "engine/WorldServices.h"

#include "engine/ServiceSlot.h"

namespace D3D_Engine {

namespace {

ServiceSlot<ITerrainRequests> g_terrainRequests;

}  // namespace

void SetTerrainRequests(ITerrainRequests* requests) {
    g_terrainRequests.Set(requests);
}

ITerrainRequests& TerrainRequests() {
    return g_terrainRequests.Get();
}

}  // namespace D3D_Engine
