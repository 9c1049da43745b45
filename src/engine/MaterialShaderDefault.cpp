// The do-nothing side of the material shader builder (MaterialShader.h), linked by the client until
// the builder exists: no material is ever made (the loaders of SceneServicesDefault.cpp make
// none), so nothing is built or destroyed. The file goes from the client's link with the
// builder's arrival.
#include "engine/MaterialShader.h"

namespace D3D_Engine {

int BuildMaterialShaders(MATERIAL*, DWORD, int) {
    return 0;
}

void DestroyMaterial(MATERIAL*) {}

}  // namespace D3D_Engine
