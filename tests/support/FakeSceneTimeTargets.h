#pragma once
// Test double of the scene content's mesh-parameter calls that the time controllers make: mesh
// parameters live in a map keyed by the mesh pointer (never dereferenced).
#include "engine/SceneServices.h"
#include "support/FakeSceneContent.h"

#include <vector>

namespace scenefake {

// Forgets every mesh parameter.
void ResetTimeTargets();

}  // namespace scenefake
