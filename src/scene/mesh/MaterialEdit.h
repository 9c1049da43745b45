#pragma once
// Edits of a loaded material that the game's models make while they are drawn: the emissive colour
// and opacity of a sub-material, the parameters of a texture layer, and texture layers added or
// replaced (a colour mask, a coat). Values the built shaders hold as constants are written there
// too, so an edit shows at the next draw without a rebuild; a layer change rebuilds the
// sub-material's shaders. Main thread, or the thread that owns a private copy of the material.
#include "engine/MaterialRecord.h"
#include "engine/frame/PostProcess.h"
#include "scene/SceneContent.h"

namespace D3D_Engine {

typedef _FRGB FRGB;

// The material record of pool slot `index`, or null.
MATERIAL* GetPoolMaterial(int index);
// The material in use by a mesh (its own or an override), or null.
MATERIAL* GetMeshMaterial(CMesh* mesh);

int GetSubMaterialNum(const MATERIAL* material);
// Emissive colour of sub-material `sub`; false (out untouched) for a missing one.
bool GetSubMaterialEmissive(const MATERIAL* material, int sub, FRGB* out);
// Sets the emissive colour of sub-material `sub`, or of every one with -1.
bool SetSubMaterialEmissive(MATERIAL* material, int sub, const FRGB& colour);
// The number of texture layers of a sub-material; -1 for a missing one.
int GetMaterialLayerNum(const MATERIAL* material, int sub);
float GetSubMaterialOpacity(const MATERIAL* material, int sub);
bool SetSubMaterialOpacity(MATERIAL* material, int sub, float opacity);
// Parameters 1..3 of a texture layer; false for a missing layer.
bool GetMaterialLayerParam(const MATERIAL* material, int sub, int layer, float out[3]);
bool SetMaterialLayerParam(MATERIAL* material, int sub, int layer, const float value[3]);
// Sets layer `layer` of a sub-material (`layer` equal to the layer count appends one; beyond it is
// refused): its texture path (copied), its flag bits and its texture-coordinate set. The
// sub-material's shaders are rebuilt when the material is built.
bool SetMaterialLayer(MATERIAL* material, int sub, int layer, const wchar_t* texture, DWORD flags, int uvIndex);

}  // namespace D3D_Engine
