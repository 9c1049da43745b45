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
// Emissive colour of sub-material `sub`; false and (-1, -1, -1) for a missing one.
bool GetSubMaterialEmissive(const MATERIAL* material, int sub, FRGB* out);
// Sets the emissive colour of sub-material `sub`; false, and nothing written, for a missing one.
bool SetSubMaterialEmissive(MATERIAL* material, int sub, const FRGB& colour);
// The number of texture layers of a sub-material; 0 for a missing one.
int GetMaterialLayerNum(const MATERIAL* material, int sub);
// The opacity of a sub-material; -1 for a missing one.
float GetSubMaterialOpacity(const MATERIAL* material, int sub);
bool SetSubMaterialOpacity(MATERIAL* material, int sub, float opacity);
// Parameters 1..3 (the colour) of a texture layer; false and (0, 0, 0) for a missing layer.
bool GetMaterialLayerParam(const MATERIAL* material, int sub, int layer, float out[3]);
bool SetMaterialLayerParam(MATERIAL* material, int sub, int layer, const float value[3]);

// The texture layers' setters. Each changes one thing of layer `layer` of sub-material `sub` and
// rebuilds the sub-material's shaders when the material is built (otherwise the change is built
// with the material). They give 1, or 0 for a missing sub-material or layer (an index at or past
// the layer count) and change nothing then.
//
// Replaces the texture path of an existing layer (null: no texture), or appends a layer when
// `layer` is at or past the layer count: the path, alpha source 1 (0x10000), colour (1, 1, 1),
// parameter 4 at 1 and texture coordinate set 0. Gives the layer's index, or -1 for a missing
// sub-material or a negative layer.
int SetMaterialLayerTexture(MATERIAL* material, int sub, int layer, const wchar_t* path);
// The map type (the flags' low byte), 0 to 10; a larger type is refused.
int SetMaterialLayerType(MATERIAL* material, int sub, int layer, DWORD type);
// The texture coordinate set: -2, -1, 0 and 1 are kept, any other value becomes 2.
int SetMaterialLayerUVIndex(MATERIAL* material, int sub, int layer, int channel);
// Bit 0x40000 (the mask layer) of `flags` into the layer's flags.
int SetMaterialLayerMaskFlag(MATERIAL* material, int sub, int layer, DWORD flags);
// Bits 16 and 17 (0x30000, the alpha source) of `mode` into the layer's flags.
int SetMaterialLayerAlphaMode(MATERIAL* material, int sub, int layer, DWORD mode);

}  // namespace D3D_Engine
