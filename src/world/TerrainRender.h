#pragma once
// The terrain's drawing state (inside CTerrain, built on the first draw): the render blocks that
// mirror the height blocks of the store, the material and grass render cells, the shared grass
// index buffer, the white light map, the grass fade ramp and the collision overlay's textures.
// Main thread only.
#include <vector>

#include "d3d9/D3D9Types.h"
#include "engine/Texture.h"
#include "scene/MeshRender.h"
#include "world/TerrainRenderBlock.h"
#include "world/TerrainRenderCells.h"
#include "world/TerrainShowFlags.h"

namespace D3D_Engine {

class CPathFinding2;

// Result of CTerrain::Render: ten 32-bit fields.
struct TerrainRenderInfo {
    int32_t iBlocks = 0;       // height blocks drawn
    int32_t iMaterials = 0;    // material set-ups made for them
    int32_t iReserved = 0;     // stays 0
    int32_t iObjects[4] = {};  // object counters: listed, drawn, models listed, models drawn
    float fGround = 0.0f;      // seconds
    float fObjects = 0.0f;
    float fGrass = 0.0f;
};
static_assert(sizeof(TerrainRenderInfo) == 40, "ten 32-bit fields");

struct TerrainRenderData {
    // Render blocks: the nine centre blocks first, then the ring blocks in their order.
    std::vector<CTerrainRenderBlock> blocks;
    std::vector<int> blockFills;                 // the height block's refill count each render block mirrors
    std::vector<TMaterialRenderCell> materials;  // by material store slot
    std::vector<int> materialFills;              // the material block's refill count each mirrors
    std::vector<bool> materialShaders;           // masks made for the shaders (else per layer)
    std::vector<TGrassRenderCell> grass;         // by grass store slot
    std::vector<int> grassFills;
    IDirect3DIndexBuffer9* grassIB = nullptr;
    int grassIBItems = 0;
    Texture* grassColour = nullptr;
    IDirect3DTexture9* grassGradient = nullptr;
    IDirect3DTexture9* white = nullptr;
    unsigned grassRandom = 1;
    bool shaderColours = true;

    // Collision overlay.
    CPathFinding2* collisionMap = nullptr;
    int collisionWinX = -1, collisionWinY = -1;
    int collisionTexSize = 0;
    IDirect3DTexture9* collisionTex = nullptr;
    IDirect3DTexture9* collisionLookupTex = nullptr;
};

// A colour 0xAARRGGBB as the texel the Direct3D layer keeps for A8R8G8B8: the bytes red, green,
// blue, alpha.
inline DWORD ArgbTexel(DWORD argb) {
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// The collision overlay's lookup texels (256 x 256, row j, column i): for the point (i / 255 x 3,
// j / 255 x 1.732) of a two-column tile of a grid of cell size 1, its cell (c, r) as red 255,
// green (127 r + 128) mod 256, blue (127 c + 1) mod 256.
void BuildCollisionLookup(std::vector<DWORD>& texels);

}  // namespace D3D_Engine
