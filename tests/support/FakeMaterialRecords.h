#pragma once
// A test double of the scene content's material records: materials with sub-materials and texture
// layers made in memory the way the material loader lays them out (record with new, arrays and
// texts with new[]), so that the engine's DestroyMaterial frees them.
#include "engine/MaterialRecord.h"
#include "engine/SceneServices.h"

#include <string>
#include <vector>

namespace fakescene {

struct LayerSpec {
    DWORD flags = 0;    // map type and MATLAYER_* bits
    std::wstring path;  // texture path (empty: none)
    int uv = 0;
    float params[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct SubMaterialSpec {
    std::vector<LayerSpec> layers;
    float colorA[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float colorB[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float opacity = 0.0f;
    float paramD = 0.0f, paramE = 0.0f, paramF = 0.0f;
};

// Fills an empty sub-material record from `spec` (name "sub").
void FillSubMaterial(D3D_Engine::SUBMATERIAL& sub, const SubMaterialSpec& spec);
// Frees what FillSubMaterial allocated (after the shaders were released).
void ClearSubMaterial(D3D_Engine::SUBMATERIAL& sub);
// A material record with one sub-material per SubMaterialSpec, freed by D3D_Engine::DestroyMaterial.
D3D_Engine::MATERIAL* MakeMaterial(const char* name, const std::vector<SubMaterialSpec>& subs);

}  // namespace fakescene
