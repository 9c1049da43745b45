#pragma once
// The sub-material and texture-layer records of a material (D3D_Engine::MATERIAL, in
// engine/SceneServices.h), in record order. The scene content loads and edits the leading fields
// (names, colours, parameters, layers); the material pixel shaders (engine/shader/MaterialShader.h) own
// and reset the fields from the stage count on, and the renderers read the shaders, the map mask
// and the constants.
//
// The scene content's buffers (names, texture paths, the layer and sub-material arrays) are new[]
// blocks and the builder's (recipe key, alpha mask, buffer) engine-allocator blocks (MemAlloc);
// DestroyMaterial frees both.
#include "d3d9/D3D9Types.h"
#include "foundation/Win32Types.h"

#include <cstdint>

namespace D3D_Engine {

class Texture;

// Texture-layer flag bits.
enum : DWORD {
    MATLAYER_MAPTYPE_MASK = 0xFF,       // map type 0..10 (MAPTYPE_*)
    MATLAYER_FIXED_MASK = 0xFF00,       // must be 0 for the fixed pipeline
    MATLAYER_ALPHA_SHIFT = 16,          // alpha source: 1 texture alpha, 2 from colour, 3 none
    MATLAYER_ALPHA_MASK = 0x30000,      //
    MATLAYER_MASK = 0x40000,            // mask layer: the colour from the alpha
    MATLAYER_INVERT_RGB = 0x200000,     // invert the colour
    MATLAYER_INVERT_ALPHA = 0x400000,   // invert the alpha (both bits: colour and alpha)
    MATLAYER_INVERT_MASK = 0x600000,    //
    MATLAYER_DISABLED = 0x800000,       // the layer takes no part
    MATLAYER_SHARE_SAMPLE = 0x1000000,  // shares the previous layer's texture sample
};

// Map types (the low byte of the layer flags).
enum : DWORD {
    MAPTYPE_COLOR = 0,
    MAPTYPE_DIFFUSE = 1,
    MAPTYPE_SPECULAR = 2,
    MAPTYPE_NORMAL_TANGENT = 3,
    MAPTYPE_SELFILLUMINATION = 4,
    MAPTYPE_OPACITY = 5,
    MAPTYPE_REFLECTION = 6,
    MAPTYPE_NORMAL_LOCAL = 7,
    MAPTYPE_AO = 8,
    MAPTYPE_SHADOW = 9,
    MAPTYPE_LUMINANCE = 10,
};

// Sub-material flag bits.
enum : DWORD {
    SUBMAT_TWOSIDED = 1,
    SUBMAT_WIREFRAME = 2,
    SUBMAT_EXTRA = 0x10,  // the extra value (parameter F) was stored
    SUBMAT_NAME = 0x20,
    SUBMAT_ID = 0x40,  // iId addresses the sub-material
};

struct MATERIALLAYER {
    DWORD dwFlags = 0;                 // MATLAYER_* bits and the map type
    wchar_t* lpTexturePath = nullptr;  // owned
    float fParam[3] = {};              // parameters 1..3
    float fParam4 = 0.0f;              // parameter 4
    int32_t iUVIndex = 0;              // texture coordinate set: -2 (tNL), -1 (tVN), 0, 1 or 2
    Texture* lpTexture = nullptr;      // held while the material is built
    uint8_t bNextReuse = 0;            // the next relevant layer shares this layer's sample
    int32_t iElement = -1;             // element-text index chosen for the layer, -1 for none
    int32_t iElementNum = -1;          // element slot minus 1 (its layer-constant record), -1 for none
};

// Sub-material constants, in float4 registers: colour A, colour B, (emissive, 1/D),
// (F, E, 0, opacity), (parameters C, 1).
constexpr int kSubMaterialConstants = 20;
constexpr int kSubMaterialLayerElements = 12;
constexpr int kSubMaterialShaders = 8;

struct SUBMATERIAL {
    char* lpName = nullptr;  // owned
    float ColorA[4] = {};
    float ColorB[4] = {};
    float fOpacity = 0.0f;
    float Emissive[3] = {};
    float ParamC[3] = {};
    float fParamD = 0.0f;
    float fParamE = 0.0f;
    float fParamF = 0.0f;
    UINT dwLayerNum = 0;
    MATERIALLAYER* lpLayers = nullptr;  // owned array of dwLayerNum layers
    DWORD dwFlags = 0;                  // SUBMAT_* bits as stored in the file
    int32_t iId = 0;                    // with SUBMAT_ID: the faces' material id + 1

    // ---- Owned and reset by the material pixel shaders ----
    int32_t iStageNum = -1;           // texture stages of the recipe; -1 while none is composed
    int32_t iFirstOpacityLayer = -1;  // index of the first opacity layer, -1 for none
    DWORD dwReserved = 0;             // cleared at every recipe and release
    void* lpBuffer = nullptr;         // freed at every recipe and release
    char* lpKey = nullptr;            // recipe key: 32 upper-case hexadecimal characters (33 bytes)
    DWORD dwLinkFlags = 0;
    int32_t iMaskFreeLimit = 0;  // element slot of the first opacity-mask layer, 0 for none
    float Constants[kSubMaterialConstants] = {};
    float LayerConstants[kSubMaterialLayerElements][4] = {};
    IDirect3DPixelShader9* lpShaders[kSubMaterialShaders] = {};
    DWORD dwMapMask = 0;            // bit t: a layer of map type t got an element
    DWORD AlphaMaskHeader[4] = {};  // width, height, format (D3DFMT_A8), UV set
    BYTE* lpAlphaMask = nullptr;    // width x height bytes, or null
};

}  // namespace D3D_Engine
