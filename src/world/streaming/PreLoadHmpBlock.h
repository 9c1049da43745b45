#pragma once
// The height kind of the block streamer, in vertex units: a block holds (R + 1)^2 vertex records
// (stride R + 1) read from ".hmap" tiles; a writable streamer also keeps one edit entry per record
// for the height brushes. A vertex on a block border is answered from the block that starts there;
// the brushes copy every edited record into the other loaded blocks that repeat it.
#include <vector>

#include "world/streaming/PreLoadBlock.h"
#include "world/streaming/TerrainSurface.h"
#include "world/streaming/TerrainTiles.h"

namespace D3D_Engine {

// The brushes' working copy of a vertex height.
struct THeightEdit {
    float current = 0.0f;  // height in world units
    float base = 0.0f;     // height at the start of the current stroke
    int strokeId = -1;
};

class CPreLoadHmpBlock : public CPreLoadBlock<TerrainHeightData> {
public:
    ~CPreLoadHmpBlock() override;

    int LoadBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) override;
    int SaveBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) override;
    void CloseFiles() override;
    int SetRange(int range) override;
    int GetData(int x, int y, TPLBlockRef<TerrainHeightData>& out) override;

    // Copies the loaded record of vertex (x, y); 1 found, 0 outside the window (out untouched).
    int GetHeightData(int x, int y, TerrainHeightData& out) const;

    // SetHeight mode 0: raise (amount > 0) or lower with a circular brush at (x, y) of `radius`
    // vertices. band/strokeId limit a stroke to base +- band; slopeRange (min, max degrees) and
    // heightBand (b0..b3) may be null. 0 without a range, no edit buffers (read-only streamer) or
    // no terrain sizes; 1 otherwise, also when the brush misses every vertex.
    int RaiseHeight(float amount, float step, float x, float y, int radius, float power, float strength, float band,
                    int strokeId, const float* slopeRange, const float* heightBand, const ITerrainSurface* terrain);
    // SetHeight mode 4: smoothRadius < 0 flattens towards the mean of the brush square; s >= 0
    // smooths with a kernel of s vertices (s = 0 leaves every height as it is).
    int SmoothHeight(float step, float x, float y, int radius, float power, float strength, int smoothRadius);
    // Recomputes the encoded normal of vertex (x, y) from its eight neighbours; a neighbour outside
    // the window counts at the vertex's own height. 0 outside the window.
    int UpdateNormal(int x, int y, float step);

private:
    bool CheckConfig() override;
    bool CheckTile(FILE* file, int index, uint64_t fileBytes) override;

    TerrainHeightData* Record(int slot, int localX, int localY) {
        return &m_data[slot][static_cast<size_t>(localY) * (m_range + 1) + localX];
    }
    THeightEdit* Edit(int slot, int localX, int localY) {
        return &m_extra[slot][static_cast<size_t>(localY) * (m_range + 1) + localX];
    }
    // The brush frame: the square of vertices to visit; false when the brush misses the window.
    bool BrushSquare(float cx, float cy, int radius, int& x0, int& x1, int& y0, int& y1) const;
    // Whether the height brushes may run: a range is set and the streamer was opened for editing
    // (else m_error says so).
    bool HeightBrushesReady();
    // Height in world units of a loaded vertex; false outside the window.
    bool HeightAt(int x, int y, float& h) const;
    // Stores a new height into the vertex's record and edit entry and its copies.
    void WriteHeight(int slot, int lx, int ly, int x, int y, float height, bool recordOnly);
    // Copies the record of (x, y) (in the block that starts there) into the other loaded blocks
    // that repeat it, marking them dirty.
    void CopyShared(int x, int y);
    void UpdateNormals(int x0, int x1, int y0, int y1, float step);

    std::vector<TerrainHeightData> m_data[4];
    std::vector<THeightEdit> m_extra[4];
};

}  // namespace D3D_Engine
