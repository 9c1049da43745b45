#pragma once
// The texture-layer kind of the block streamer, in vertex units: cells of g x g texels (g =
// TexMaskSize), k = R / g cells per block side (stride k), read from ".tmat" tiles through the
// cell index of every tile, which stays in memory. Cells keep the invariants the painting restores:
// a single layer has a full mask, masks from layerCount on are zero, texture ids are unique.
#include <set>
#include <vector>

#include "world/streaming/MaterialTile.h"
#include "world/streaming/PreLoadBlock.h"
#include "world/streaming/TerrainSurface.h"
#include "world/streaming/TerrainTiles.h"

namespace D3D_Engine {

class CPreLoadMtlBlock : public CPreLoadBlock<TerBlockMaterial> {
public:
    ~CPreLoadMtlBlock() override;

    int LoadBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) override;
    int SaveBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) override;
    void CloseFiles() override;
    int SetRange(int range) override;
    int GetData(int x, int y, TPLBlockRef<TerBlockMaterial>& out) override;

    // Re-reads and checks every tile's cell index (Init reads them already). False, tables kept,
    // when a tile is malformed.
    bool LoadCellIndex();
    // The material at vertex (x, y): 1 inside the window (output filled when given; the window's
    // first column and row answer 0), 0 otherwise.
    int GetMaterialData(int x, int y, TerrainMaterialData* out) const;
    // Every texture id used by a cell of a tile file, ascending.
    void GetUsedTextureList(std::vector<int>& out) const;

    // Painting in vertex units (centre, radius). 0 when there is no range, the brush misses the
    // window or (paint and erase) the terrain has no sizes; 1 otherwise.
    int PaintLayer(int textureId, float x, float y, int radius, float power, float strength, const float* slopeRange,
                   const float* heightBand, const ITerrainSurface* terrain);
    int EraseLayer(int textureId, float x, float y, int radius, float power, float strength, const float* slopeRange,
                   const float* heightBand, const ITerrainSurface* terrain, int toBase);
    int SetBaseLayer(int textureId, float x, float y, int radius);
    int RemoveLayer(int x, int y, int textureId, int merge);
    // Removes the layers whose mask is zero everywhere; true when one was removed.
    bool CompactLayers(TerBlockMaterial& cell);

private:
    bool CheckConfig() override;
    bool CheckTile(FILE* file, int index, uint64_t fileBytes) override;
    void CommitTiles(bool accepted) override;
    bool ReadIndex(FILE* file, uint64_t fileBytes, int fileSize, int g, std::vector<MaterialIndexEntry>& out);

    int CellsPerBlock() const { return m_granularity > 0 ? m_range / m_granularity : 0; }
    size_t MaskBytes() const { return static_cast<size_t>(m_granularity) * m_granularity; }
    // The cell of global cell position (cx, cy) when it lies in the window, else null.
    TerBlockMaterial* WindowCell(int cx, int cy, int* slot);
    // Calls visit(cell, slot, column, row) for every cell of columns a0..a1, rows b0..b1 that lies in the window.
    template <class Visit>
    void ForEachWindowCell(int a0, int a1, int b0, int b1, Visit&& visit) {
        for (int cy = b0; cy <= b1; ++cy) {
            for (int cx = a0; cx <= a1; ++cx) {
                int slot = 0;
                if (TerBlockMaterial* cell = WindowCell(cx, cy, &slot))
                    visit(*cell, slot, cx, cy);
            }
        }
    }
    // Brush cell range; false when the brush misses the window.
    bool CellRange(float cx, float cy, int radius, int& a0, int& a1, int& b0, int& b1) const;
    void FixSingleLayer(TerBlockMaterial& cell) const;
    // The walk the paint and erase brushes share, 0 when there is no terrain or the brush misses
    // the window, else 1. For each window cell the brush touches, startCell(cell) answers the layer
    // the brush works on (negative: the cell is left alone); the cell's slot is marked dirty, then
    // brushTexel(cell, layer, texel, band, slope, falloff) runs for every texel nearer than
    // `radius` with the texel's height-band and slope factors and pow(1 - distance, power); last
    // endCell(cell).
    template <class StartCell, class BrushTexel, class EndCell>
    int WalkBrush(float x, float y, int radius, float power, const float* slopeRange, const float* heightBand,
                  const ITerrainSurface* terrain, StartCell&& startCell, BrushTexel&& brushTexel, EndCell&& endCell);

    std::vector<TerBlockMaterial> m_cells[4];
    std::vector<uint8_t> m_maskStore[4];
    std::vector<std::vector<MaterialIndexEntry>> m_cellIndex;
    std::vector<std::vector<MaterialIndexEntry>> m_stagedIndex;
};

}  // namespace D3D_Engine
