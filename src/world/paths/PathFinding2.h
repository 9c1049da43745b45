#pragma once
// A grid of flat-topped hexagonal cells over the ground plane (x to the right, y downwards),
// with a ground type and an occupant per cell. It is the cell provider of a hex path map that it
// makes for itself, so paths over the grid are searched through GetPathMap(). Cell size w is the
// distance from a cell's centre to its left and right corners; columns are 1.5w apart, rows
// H = sqrt(3) w apart, and odd columns sit half a row lower.
//
// Every cell starts as ground type 255 (passable for everyone). Used by one thread at a time.
#include "engine/EngineMath.h"
#include "world/paths/PathFinding.h"

#include <cstdint>
#include <vector>

namespace D3D_Engine {

class CPathFinding2 : public CPPath::GridCellProvider {
public:
    struct Cell {
        uint8_t groundType = 255;
        int32_t occupant = -1;  // -1: none
        float cost1 = 0.0f;     // cost for a one-cell unit
        float cost7 = 0.0f;     // summed cost of the cell and its six neighbours
        _POINT2_INT nearest1{-1, -1};
        _POINT2_INT nearest7{-1, -1};
        _POINT2 centre;
    };
    struct Colour {
        uint8_t r, g, b, a;
    };

    CPathFinding2() : GridCellProvider(0) {}
    ~CPathFinding2() override;
    CPathFinding2(const CPathFinding2&) = delete;
    CPathFinding2& operator=(const CPathFinding2&) = delete;

    // Builds the grid (an even column count gets one more column). With inWorldUnits 1 the first
    // two arguments are ground extents. 1 on success; 0 (nothing changed) for a non-positive or
    // non-finite size or cell size, or a grid beyond the map's limit. A grid already built is
    // cleared first.
    int Create(float columns, float rows, float cellSize, int inWorldUnits);
    void Clear();

    // The cell under a ground position, clamped into the grid; 1 when the position lies inside.
    int GetCellByPosition(float x, float y, _POINT2_INT* cell);
    // The centre of the (clamped) cell; 1 when the cell lies inside.
    int GetCellCenter(int column, int row, float* x, float* y);
    // The neighbour in direction 0..5 (down, lower right, upper right, up, upper left, lower left);
    // 1 when it lies inside; 0 for another direction or a null output.
    int GetNeighbor(int column, int row, int direction, _POINT2_INT* cell);
    // Whether a unit may stand on the cell (size 2: the cell and its six neighbours).
    bool UnitCanUse(const _POINT2_INT& cell, int unitSize, const CPPath::UnitParameters& unit);

    // Cell and unit settings (all refuse cells outside the grid with false).
    bool SetCellGroundType(int column, int row, uint8_t type);
    bool SetCellOccupant(int column, int row, int32_t occupant);
    bool SetCellCost(int column, int row, float cost1, float cost7);
    void SetUnitGroundType(uint8_t type) { m_UnitGroundType = type; }
    void SetAllowedGroundTypes(const std::vector<uint8_t>& types) { m_AllowedTypes = types; }
    const Cell* GetCell(int column, int row) const;

    int GetColumns() const { return m_iColumns; }
    int GetRows() const { return m_iRows; }
    float GetCellSize() const { return m_fCellSize; }
    float GetRowHeight() const { return m_fRowHeight; }
    const std::vector<Colour>& GetPalette() const { return m_Palette; }
    CPPath::PathMap_AStarP6* GetPathMap() const { return m_pPathMap; }
    CPPath::PathSystem* GetPathSystem() const { return m_pPathSystem; }

    // Cell provider.
    using GridCellProvider::GetCellPosition;
    using GridCellProvider::GetCost;
    using GridCellProvider::GetNearestPassable;
    using GridCellProvider::IsPassable;
    int IsPassable(int x, int y) override;
    float GetCost(int x, int y) override;
    int GetNearestPassable(int x, int y) override;
    void GetCellPosition(int x, int y, float* px, float* py) override;

private:
    int GridColumns() const override { return m_iColumns; }
    bool Inside(int column, int row) const { return column >= 0 && row >= 0 && column < m_iColumns && row < m_iRows; }
    Cell* At(int column, int row) { return &m_Cells[static_cast<size_t>(row) * m_iColumns + column]; }
    bool CellPasses(const Cell& cell, const CPPath::UnitParameters& unit) const;
    _POINT2 CentreOf(int column, int row) const;

    int32_t m_iColumns = 0;
    int32_t m_iRows = 0;
    std::vector<Colour> m_Palette;
    std::vector<Cell> m_Cells;
    float m_fCellSize = 0.0f;
    float m_fRowHeight = 0.0f;
    uint8_t m_UnitGroundType = 0;
    std::vector<uint8_t> m_AllowedTypes;
    CPPath::PathMap_AStarP6* m_pPathMap = nullptr;
    CPPath::PathSystem* m_pPathSystem = nullptr;
};

}  // namespace D3D_Engine
