#pragma once
// The material pixel shaders. Each sub-material of a material is drawn with pixel shaders linked
// for exactly its combination of texture layers: the layers become a recipe, the recipe's MD5
// digest names it, and the shaders come from the process-wide cache (engine/shader/MaterialShaderCache.h)
// or are linked (engine/shader/PSLinker.h) from the shader pack's element texts. Building also loads the
// layer textures and fills the sub-material's constants; the renderers bind them with
// SetSubMaterialShader.
//
// Threads: a material is built synchronously on the calling thread or, with the flag 0x800000
// while the engine loading thread runs, by one request on its queue. The request carries the
// material's request generation; a release or a newer request makes it stale, and the loading
// thread then does nothing. Build, release and rebuild of one material run under its lock; the
// built flag is published last, so a renderer that sees it set sees every shader.
//
// Records: the material record (new), its name buffers, sub-material array (new[]), sub-material
// names, layer arrays (new[]) and texture paths (new[]) belong to the scene content and are freed
// by DestroyMaterial; the recipe key and the alpha mask are the builder's (MemAlloc).
#include "engine/MaterialRecord.h"
#include "foundation/Win32Types.h"

#include <string>

class IDirect3DDevice9;

namespace D3D_Engine {

struct MATERIAL;

// Build-flag bits.
enum : DWORD {
    MATBUILD_QUEUE_FRONT = 0x200000,     // queue the request at the front
    MATBUILD_LOAD_THREAD = 0x400000,     // the loading thread serves a queued request
    MATBUILD_ASYNC = 0x800000,           // build on the loading thread when it runs
    MATBUILD_PRT_VARIANTS = 0x20000000,  // also link the PRT variants (shader slots 1..3, 5..7)
};

// Pixel-shader constant registers the engine's element texts read (data/shaders, h_constants):
// the sub-material's twenty constants from c22 and layer element n's constants in c(10 + n).
enum : UINT {
    PSCONST_MATERIAL_LAYER = 10,
    PSCONST_MATERIAL = 22,
};

// Builds every sub-material's pixel shaders now, or queues one request on the engine loading
// thread (flag 0x800000). Returns at once when the material is built, when a request is already
// queued (0x800000), or for a stale request (0x400000 with no request queued or another
// generation). 1, or 0 for a null material.
int BuildMaterialShaders(MATERIAL* material, DWORD flags, int generation);
// Releases every sub-material's shaders of a built material, or makes a queued request stale.
// 1, or 0 for null.
int ReleaseMaterialShaders(MATERIAL* material);
// Releases and rebuilds sub-material `index` (-1: all) of a built material with its stored build
// flags; the layer setters call it after a change. 1 (also when not built); 0 for a null material
// or an index beyond the sub-materials.
int RebuildMaterialShader(MATERIAL* material, int index);
// Releases the shaders and frees the material with everything it owns. Null is ignored.
void DestroyMaterial(MATERIAL* material);

// Fills the constants, composes the recipe, takes the shaders from the cache or links them, loads
// the layer textures and makes the alpha mask. 1, or 0 for null.
int BuildSubMaterialShader(SUBMATERIAL* subMaterial, DWORD flags);
// Turns the layers into the recipe: chooses each layer's element, the link flags, the mask-free
// limit and the stage count, and names the recipe by its key. 1, or 0 for null.
int ComposeSubMaterialRecipe(SUBMATERIAL* subMaterial);
// Gives the shaders back to the cache (releasing them after the last holder), releases the layer
// textures and frees the key and the alpha mask. 1, or 0 for null.
int ReleaseSubMaterialShader(SUBMATERIAL* subMaterial);

// The linked assembly text of shader slot `slot` (0..7) of a composed sub-material, without
// loading textures or creating shaders (for tools and tests). False for a null sub-material, no
// composed recipe or a slot out of range.
bool LinkSubMaterialShaderText(const SUBMATERIAL* subMaterial, int slot, std::string* text);

// Binds a built sub-material on `device`: pixel shader `slot` (0 main, 4 the OpenGL ES main), its
// constants (c22..c26), its layer constants (c10 + n) and its layer textures on the samplers in
// stage order. False when the sub-material has no shader in that slot.
bool SetSubMaterialShader(IDirect3DDevice9* device, const SUBMATERIAL* subMaterial, int slot);

}  // namespace D3D_Engine
