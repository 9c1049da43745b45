#pragma once
// The terrain's drawing state (inside CTerrain, built on the first draw): the render blocks that
// mirror the height blocks of the store, the material and grass render cells, the shared grass
// index buffer, the white light map, the grass fade ramp and the collision overlay's textures.
// Main thread only.
#include <vector>

#include "d3d9/D3D9Types.h"
#include "engine/image/Texture.h"
#include "scene/mesh/MeshRender.h"
#include "world/terrain/TerrainRenderBlock.h"
#include "world/terrain/TerrainRenderCells.h"
#include "world/terrain/TerrainShowFlags.h"
#include "world/terrain/TerrainTextureManager.h"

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
    // 256 x 1, texel i holding i in every channel: the fixed-function path's second sweep reads
    // the ground's water cover through it. Made when that path first draws.
    IDirect3DTexture9* lightRamp = nullptr;
    unsigned grassRandom = 1;
    bool shaderColours = true;

    // Collision overlay.
    CPathFinding2* collisionMap = nullptr;
    int collisionWinX = -1, collisionWinY = -1;
    int collisionTexSize = 0;
    IDirect3DTexture9* collisionTex = nullptr;
    IDirect3DTexture9* collisionLookupTex = nullptr;

    // Weather on the ground (TerrainGroundWeather.cpp): the snow entry of the texture table,
    // referenced while snow is drawn (-1 none).
    int snowEntry = -1;
    TTerrainTexturePair* snow = nullptr;
};

class CTerrain;
class CTerrainTextureManager;

// The snow of one ground pass. With `on` clear the ground shows none (the shaders get strength 0).
struct TGroundSnow {
    bool on = false;
    float c243[4] = {0, 0, 0, 0};  // (strength, 1 / falloff, hard edge, threshold)
    float c28[4] = {1, 1, 0, 1};   // the entry's factors a, d, i, s
    float k = 1.0f;                // repeats per block: TexWarp / the entry's size
    float scroll[2] = {0, 0};      // the entry's u, v scroll speeds times the weather's seconds
    IDirect3DTexture9* texture = nullptr;
};
// Snow for this frame: on when the map has snow with a snow entry whose texture loaded and the
// environment puts snow on the ground. Takes (or moves) the entry's reference.
TGroundSnow PrepareGroundSnow(TerrainRenderData& r, CTerrain& terrain);
// The per-block snow offset VS c189 = (k, 0, frac(k bx) + su t, frac(k by) + sv t) for block
// index (bx, by) (origin / BlockSize, the index the layers' offsets use), so that the snow runs
// on across blocks: the shaders read block coordinates x k + (c189.z, c189.w).
void SnowBlockConstant(const TGroundSnow& snow, int bx, int by, float out[4]);
// The cloud shadow picture of the map (loaded at the first call); null when it names none or
// it does not load.
IDirect3DTexture9* GroundCloudShadow(const CTerrain& terrain);
// Gives the snow reference back and frees the cloud shadow picture.
void ReleaseGroundWeather(TerrainRenderData& r, CTerrainTextureManager& table);

// A colour 0xAARRGGBB as the texel the Direct3D layer keeps for A8R8G8B8: the bytes red, green,
// blue, alpha.
inline DWORD ArgbTexel(DWORD argb) {
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// The collision overlay's lookup texels (256 x 256, row j, column i): for the point (i / 255 x 3,
// j / 255 x 1.732) of a two-column tile of a grid of cell size 1, its cell (c, r) as red 255,
// green (127 r + 128) mod 256, blue (127 c + 1) mod 256.
void BuildCollisionLookup(std::vector<DWORD>& texels);

// What the ground overlays (decals, the collision overlay, the ground rain) draw with: depth-tested at less or
// equal without depth writes, alpha-tested at 1 or more, alpha blending on (the blend itself is
// the overlay's).
void SetGroundOverlayStates(IDirect3DDevice9* d);

}  // namespace D3D_Engine
