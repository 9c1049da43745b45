#pragma once
// The render-side records of the terrain's material and grass cells. A material cell turns a
// texture-layer cell into textures for drawing: the layers' textures from the texture table and
// their masks (one texture holding up to four masks in its colour channels for the shaders, one
// mask texture per layer for the fixed-function passes). A grass cell turns a grass cell into a
// vertex buffer of crossed quads, three vertical quads per item.
#include <cstdint>

#include "d3d9/D3D9Types.h"
#include "world/streaming/PreLoadBlock.h"
#include "world/streaming/TerrainTiles.h"
#include "world/terrain/TerrainConfig.h"
#include "world/terrain/TerrainTextureManager.h"

namespace D3D_Engine {

class CTerrain;

struct TMaterialRenderCell {
    int x = -1, y = -1;  // origin in vertex units
    int maskSize = 0;
    int layerCount = 0;
    uint32_t textureIds = 0;
    const TTexInfo* info[kMaxTexLayers] = {};
    TTerrainTexturePair* textures[kMaxTexLayers] = {};
    IDirect3DTexture9* maskTextures[kMaxTexLayers] = {};
    IDirect3DTexture9* combinedMask = nullptr;
};

void InitMaterialCell(TMaterialRenderCell& cell, int maskSize);
// Refills the cell for origin (x, y) from the texture-layer cell (null: keeps the textures it
// has). Nothing happens for an unchanged origin without `force`. The new references are taken
// before the old ones are given back, so a texture the cell keeps is never unloaded in between.
void UpdateMaterialCell(TMaterialRenderCell& cell, int x, int y, const TerBlockMaterial* data,
                        CTerrainTextureManager& textures, bool shaderMode, bool force);
void ReleaseMaterialCell(TMaterialRenderCell& cell, CTerrainTextureManager& textures);
// The diffuse texture of a layer at time t: frame int(t * f) of its frames.
IDirect3DTexture9* LayerTexture(const TMaterialRenderCell& cell, int layer, float t);
// Fixed-function set-up of one layer: stage 0 its texture, stage 1 its mask (cells of two layers
// or more), additive blending after the first layer. The layer, or -1 when the cell has none.
int SetLayerTextures(const TMaterialRenderCell& cell, int layer, float t);
// Shader set-up of every layer: stage 0 the combined mask, stages 1..n the layers, their factors
// in PS c20-c21 and c6-c7, their scales in VS c184 and offsets in VS c187-c188, the pixel shader
// of the layer count. `weatherTime` scrolls the layers. The layer count.
int SetShaderLayers(const TMaterialRenderCell& cell, DWORD flags, int heightBlockSize, int blockSize, int texWarp,
                    float t, float weatherTime);

// Grass vertex: position, normal, texture coordinates, colour (36 bytes).
struct TerrainGrassVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    DWORD colour;
};
static_assert(sizeof(TerrainGrassVertex) == 36, "a grass vertex is 36 bytes");

struct TGrassRenderCell {
    int x = -1, y = -1;  // origin in world units
    int cellSize = 0;
    float unitNum = 0.0f;
    int itemCount = 0;
    bool ownBuffer = true;
    int baseVertex = 0;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
};

// The two points of quad k of variant v: x and y of (-1, 0) and (1, 0) turned about z by
// (v / 7) * 60 + 60 k degrees.
struct TerrainGrassOrientation {
    float e[8][3][2][2];
    TerrainGrassOrientation();
};

int InitGrassCell(TGrassRenderCell& cell, int cellSize, float unitNum);
// Writes the items of the grass cell at origin (x, y) (world units). Heights and light come from
// the terrain; `uv` and `aspect` per grass type; `random` draws the two random bytes per item.
void UpdateGrassCell(TGrassRenderCell& cell, int x, int y, const TerBlockGrass* data, const CTerrain& terrain,
                     int typeNum, const TerrainGrassUV* uv, const float* aspect, unsigned& random, bool force);
void ReleaseGrassCell(TGrassRenderCell& cell);
// The fixed-function path makes no texture coordinates from positions: the cell's vertices are
// drawn from a copy that carries, as a second coordinate set, each vertex's distance from `eye`
// times `inverseRange` (where the distance-fade gradient on stage 1 is read).
bool RenderGrassFixed(const TGrassRenderCell& cell, const float eye[3], float inverseRange);
bool RenderGrassShader(const TGrassRenderCell& cell);

}  // namespace D3D_Engine
