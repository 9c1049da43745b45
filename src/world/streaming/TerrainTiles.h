#pragma once
// The records of the terrain's three streamed data kinds (heights, texture layers, grass) as they
// lie in memory. The tile files that hold them are read and written by HeightTile, MaterialTile
// and GrassTile; the block streamers keep a 2 x 2 window of them round the viewer.
#include <cstdint>

namespace D3D_Engine {

// One terrain vertex, 8 bytes, also the record of a height tile file.
struct TerrainHeightData {
    int16_t height;   // tenths of a world unit
    uint8_t normalX;  // value / 255 * 2 - 1
    uint8_t normalY;  // the same
    uint32_t colour;  // packed lighting colour, the lowest byte first in the file
};
static_assert(sizeof(TerrainHeightData) == 8, "a height record is 8 bytes");

// Decoded unit normal of a vertex record: z from x and y (0 when they leave no room for it).
void DecodeTerrainNormal(const TerrainHeightData& record, float& x, float& y, float& z);

// A texture-layer cell: up to four layers, each a texture-table index and a byte mask of g x g
// texels. The masks are carved out of one 4 * g * g buffer owned by the cell's streamer slot.
struct TerBlockMaterial {
    int layerCount = 0;       // 0..4
    uint32_t textureIds = 0;  // layer i in bits 8i..8i+7
    uint8_t* masks[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The material at one vertex position.
struct TerrainMaterialData {
    int layerCount = 0;
    uint32_t textureIds = 0;
    uint32_t weights = 0;  // mask value of layer i in bits 8i..8i+7
};

// A grass cell: at most N * N items of 4 bytes (x, y, type | variant << 5, scale * 64).
struct TerBlockGrass {
    int itemCount = 0;
    uint8_t* items = nullptr;  // N * N * 4 bytes owned by the cell's streamer slot
};

// The most layers a cell holds in memory; a tile may record more, of which the first four count.
constexpr int kMaxTexLayers = 4;

inline int TextureIdOfLayer(uint32_t ids, int layer) {
    return static_cast<int>((ids >> (8 * layer)) & 0xFF);
}
inline uint32_t WithTextureIdOfLayer(uint32_t ids, int layer, int id) {
    const uint32_t shift = 8u * static_cast<uint32_t>(layer);
    return (ids & ~(0xFFu << shift)) | ((static_cast<uint32_t>(id) & 0xFFu) << shift);
}

}  // namespace D3D_Engine
