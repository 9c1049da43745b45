#include "engine/WorldServices.h"

#include <atomic>

namespace D3D_Engine {

namespace {

ITerrainRequests g_noTerrainRequests;
std::atomic<ITerrainRequests*> g_terrainRequests{nullptr};

}  // namespace

void SetTerrainRequests(ITerrainRequests* requests) {
    g_terrainRequests.store(requests, std::memory_order_release);
}

ITerrainRequests& TerrainRequests() {
    ITerrainRequests* requests = g_terrainRequests.load(std::memory_order_acquire);
    return requests ? *requests : g_noTerrainRequests;
}

}  // namespace D3D_Engine
