// Registers the scene content's and the world's real sides of the engine's seams at start-up, as
// the client does, for the test binaries of the layers that stand on the scene content
// (client_tests ... SCENE_CONTENT).
#include "scene/SceneContent.h"
#include "world/terrain/WorldSeam.h"

namespace {

const bool g_registered = [] {
    scene::RegisterSceneContent();
    world::RegisterTerrainRequests();
    return true;
}();

}  // namespace
