// Registers the scene content's and the world's sides of the engine's seams when the program
// starts, for the programs that link those layers but have no start-up of their own for them:
// tools, benchmarks, fuzz targets and the test binaries that stand on the scene content. The
// client registers them in its main. Not part of the world library: an archive member that no code
// references would be left out of the link, so the programs link this object itself
// (client_layer_services in cmake/Client.cmake).
#include "scene/SceneContent.h"
#include "world/terrain/WorldSeam.h"

namespace {

const bool g_sceneAndWorldRegistered = [] {
    scene::RegisterSceneContent();
    world::RegisterTerrainRequests();
    return true;
}();

}  // namespace
