#pragma once
// The material pixel shaders: what the material pool calls to build a material's shaders and to
// destroy a material at its last release.
#include "foundation/Win32Types.h"

namespace D3D_Engine {

struct MATERIAL;

// Builds every sub-material's pixel shaders now, or queues one request on the engine loading
// thread (flag 0x800000). 1, or 0 for a null material.
int BuildMaterialShaders(MATERIAL* material, DWORD flags, int generation);
// Releases the shaders and frees the material with everything it owns.
void DestroyMaterial(MATERIAL* material);

}  // namespace D3D_Engine
