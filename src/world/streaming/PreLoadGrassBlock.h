#pragma once
// The grass kind of the block streamer, in world units: cells of g x g units (g = GrassBlockSize),
// k = R / g cells per block side (stride k), each with at most N x N items (N = int(g *
// GrassUnitNum) sub-positions per side), read from ".grass" tiles through the cell index of every
// tile, which stays in memory. A writable streamer has the occupancy map the brushes work on.
#include <set>
#include <vector>

#include "world/streaming/GrassTile.h"
#include "world/streaming/PreLoadBlock.h"
#include "world/streaming/TerrainSurface.h"
#include "world/streaming/TerrainTiles.h"

namespace D3D_Engine {

class CPreLoadGrassBlock : public CPreLoadBlock<TerBlockGrass> {
public:
    ~CPreLoadGrassBlock() override;

    int LoadBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) override;
    int SaveBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) override;
    void CloseFiles() override;
    int SetRange(int range) override;
    int GetData(int x, int y, TPLBlockRef<TerBlockGrass>& out) override;

    // Re-reads and checks every tile's cell index (Init reads them already). False, tables kept,
    // when a tile is malformed.
    bool LoadCellIndex();
    // Allocates the occupancy map of a writable streamer (Init does it already).
    void CreateEditBuffer(bool writable);
    // Every grass type used by an item of a tile file, ascending.
    void GetUsedGrassList(std::vector<int>& out);
    // Sub-positions per cell side.
    int GetUnitsPerSide() const { return m_units; }
    // Seeds the brushes' random source (uniform integers 0..32767, like the C library's rand).
    void SetRandomSeed(unsigned seed) { m_random = seed; }

    // The grass brushes, in world units. `filter` (texture ids) with `terrain` limits the brush to
    // ground painted with those textures, at least `threshold` of the mask weight. type -1 removes
    // any type. 0 without a range, without the occupancy map (read-only streamer) or when the brush
    // square is not wholly inside the window; 1 otherwise.
    int AddGrass(float x, float y, float radius, float power, float density, int type, float minScale, float maxScale,
                 const std::vector<int>* filter, float threshold, const ITerrainSurface* terrain);
    int RemoveGrass(float x, float y, float radius, float power, float density, int type,
                    const std::vector<int>* filter, float threshold, const ITerrainSurface* terrain);

private:
    bool CheckConfig() override;
    bool CheckTile(FILE* file, int index, uint64_t fileBytes) override;
    void CommitTiles(bool accepted) override;
    bool ReadIndex(FILE* file, uint64_t fileBytes, std::vector<GrassIndexEntry>& out, int fileSize, int g, int units);

    int CellsPerBlock() const { return m_granularity > 0 ? m_range / m_granularity : 0; }
    size_t ItemsPerCell() const { return static_cast<size_t>(m_units) * m_units; }
    int Rand();
    // Shared frame of both brushes; false (answer 0) when they must not run.
    bool BrushFrame(float x, float y, float radius, int& a0, int& a1, int& b0, int& b1, int& answer);
    TerBlockGrass* WindowCell(int cx, int cy, int* slot);
    void BuildOccupancy(const TerBlockGrass& cell);
    // The brush distance of a sub-position after the material filter; >= 1 means outside.
    float BrushDistance(float wx, float wy, float x, float y, float radius, const std::vector<int>* filter,
                        float threshold, const ITerrainSurface* terrain) const;
    struct GrassStroke {
        float x, y, radius, power, density;
        const std::vector<int>* filter;
        float threshold;
        const ITerrainSurface* terrain;
    };
    // The walk both brushes share; its answer is BrushFrame's. For each window cell under the
    // brush the cell's occupancy is built, unit(cell, column, row) runs for every unit the brush
    // reaches (filtered distance below 1) that the density draw lets through, then endCell(cell),
    // and the cell's slot is marked dirty.
    template <class Unit, class EndCell>
    int WalkBrush(const GrassStroke& stroke, Unit&& unit, EndCell&& endCell);

    int m_units = 0;
    std::vector<TerBlockGrass> m_cells[4];
    std::vector<uint8_t> m_itemStore[4];
    std::vector<std::vector<GrassIndexEntry>> m_cellIndex;
    std::vector<std::vector<GrassIndexEntry>> m_stagedIndex;
    std::vector<uint8_t> m_editBuffer;
    unsigned m_random = 1;
};

}  // namespace D3D_Engine
