#pragma once
// What the editing brushes ask of the terrain they edit: its sizes and its interpolated height,
// normal and material at world positions. The terrain object answers these; a surface over the
// streamers themselves (StreamedTerrainSurface) serves tools and tests.
#include "world/streaming/TerrainTiles.h"

namespace D3D_Engine {

class ITerrainSurface {
public:
    virtual ~ITerrainSurface() = default;
    virtual int GetHeightBlockSize() const = 0;  // vertices per height block side
    virtual int GetTexMaskSize() const = 0;      // texels per material cell side
    virtual float GetVertexStep() const = 0;     // world units per vertex
    // Interpolated ground height at a world position; 0 where nothing is loaded.
    virtual float GetTerrainHeight(float x, float y) const = 0;
    // Interpolated unit normal at a world position; (0, 0, 1) where nothing is loaded.
    virtual void GetTerrainNormal(float x, float y, float& nx, float& ny, float& nz) const = 0;
    // The material at a world position; 0 where nothing is loaded.
    virtual int GetMaterial(float x, float y, TerrainMaterialData& out) const = 0;
};

// The slope factor of a brush at vertex (or texel) (x, y): the angle of the summed normals at the
// ends of the quad diagonal ((x, y)-(x+1, y+1) when `evenDiagonal`, else (x, y+1)-(x+1, y)),
// mapped through the slope range (lo, hi) in degrees; 1 without a range.
float BrushSlopeFactor(const ITerrainSurface& terrain, int x, int y, bool evenDiagonal, const float* slopeRange);
// The height band factor of height h in the band (b0, b1, b2, b3): 0 outside [b0, b3], 1 inside
// [b1, b2], linear in between; 1 without a band.
float BrushBandFactor(float h, const float* band);

}  // namespace D3D_Engine
