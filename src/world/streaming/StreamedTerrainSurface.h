#pragma once
// The brushes' view of a terrain built straight on its height and material streamers: heights and
// normals interpolated bilinearly between the loaded vertices, materials from the loaded cells.
#include "world/streaming/PreLoadHmpBlock.h"
#include "world/streaming/PreLoadMtlBlock.h"
#include "world/streaming/TerrainSurface.h"

namespace D3D_Engine {

class StreamedTerrainSurface : public ITerrainSurface {
public:
    // The streamers stay owned by the caller; materials may be null.
    StreamedTerrainSurface(const CPreLoadHmpBlock* heights, const CPreLoadMtlBlock* materials, int blockSize,
                           int texMaskSize, float vertexStep);

    int GetHeightBlockSize() const override { return m_blockSize; }
    int GetTexMaskSize() const override { return m_texMaskSize; }
    float GetVertexStep() const override { return m_step; }
    float GetTerrainHeight(float x, float y) const override;
    void GetTerrainNormal(float x, float y, float& nx, float& ny, float& nz) const override;
    int GetMaterial(float x, float y, TerrainMaterialData& out) const override;

private:
    // The four records round a world position and the weights along x and y; false when one is
    // not loaded.
    bool Corners(float x, float y, TerrainHeightData (&corners)[4], float& fx, float& fy) const;

    const CPreLoadHmpBlock* m_heights;
    const CPreLoadMtlBlock* m_materials;
    int m_blockSize;
    int m_texMaskSize;
    float m_step;
};

}  // namespace D3D_Engine
