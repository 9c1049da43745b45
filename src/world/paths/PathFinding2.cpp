/*
 * Stores a hexagonal grid, converts ground positions to cells and back, and decides which cells a
 * unit may stand on. Create lays out the cells, then makes a path map with this object as its
 * provider, so searches on that map draw passability, costs and positions from here. Those answers
 * depend on shared state: the unit parameters kept in the base class, the unit's ground type, the
 * allowed types and the bounds. Before a successful Create and after Clear there are no cells, so
 * setters return false and nothing is passable.
 */
#include "world/paths/PathFinding2.h"

#include <algorithm>
#include <cmath>

namespace D3D_Engine {

namespace {

// The largest grid accepted (cells), the same limit as the path maps'.
constexpr double kMaxCells = double(1 << 24);

}  // namespace

CPathFinding2::~CPathFinding2() {
    Clear();
}

// Columns repeat in pairs 3w wide, the odd one 1.5w along and half a row down. With w = 10, column
// 3, row 2 gives x = 30 + 15 = 45 and y = 34.64 + 8.66 = 43.3.
_POINT2 CPathFinding2::CentreOf(int column, int row) const {
    const float w = m_fCellSize;
    const float h = m_fRowHeight;
    const int half = column / 2;
    const int odd = column % 2;
    return _POINT2(static_cast<float>(half) * 3.0f * w + static_cast<float>(odd) * 1.5f * w,
                   static_cast<float>(row) * h + static_cast<float>(odd) * h / 2.0f);
}

int CPathFinding2::Create(float columns, float rows, float cellSize, int inWorldUnits) {
    // The negated comparisons also refuse NaN, which fails every ordered comparison.
    if (!(cellSize > 0.0f) || !std::isfinite(cellSize) || !(columns > 0.0f) || !(rows > 0.0f) ||
        !std::isfinite(columns) || !std::isfinite(rows))
        return 0;
    const float rowHeight = static_cast<float>(static_cast<double>(cellSize) * 1.7320508075688772);
    double c = columns;
    double r = rows;
    if (inWorldUnits == 1) {
        // An extent of 90 with cell size 10 gives 2 x 3 + 1 = 7 columns.
        c = std::trunc(2.0f * (columns / (3.0f * cellSize)) + 1.0f);
        r = std::trunc(rows / rowHeight);
    } else {
        c = std::trunc(c);
        r = std::trunc(r);
    }
    // The extra column leaves room for the one an even count gains below. Every refusal comes
    // before Clear, so a failed call keeps the old grid.
    if (c < 1.0 || r < 1.0 || (c + 1.0) * r > kMaxCells)
        return 0;
    int cols = static_cast<int>(c);
    // With an odd count the last column is an even-numbered, unshifted one, which the right limit
    // in GetCellByPosition relies on.
    if (cols % 2 == 0)
        ++cols;

    // This also empties the allowed ground types, so they have to be set after Create; the unit's
    // own ground type survives.
    Clear();
    m_iMinX = 0;
    m_iMaxX = 10000;
    m_iMinY = 0;
    m_iMaxY = 10000;
    m_iCurrentX = m_iCurrentY = -1;
    m_fCellSize = cellSize;
    m_fRowHeight = rowHeight;
    m_Palette.resize(256);
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        // Opaque grey ramp, except entry 255, which has alpha 0.
        m_Palette[i] = Colour{v, v, v, static_cast<uint8_t>(i == 255 ? 0 : 255)};
    }
    m_iColumns = cols;
    m_iRows = static_cast<int>(r);
    m_Cells.assign(static_cast<size_t>(m_iColumns) * m_iRows, Cell());
    for (int row = 0; row < m_iRows; ++row)
        for (int column = 0; column < m_iColumns; ++column)
            At(column, row)->centre = CentreOf(column, row);

    m_pPathMap = new CPPath::PathMap_AStarP6();
    m_pPathMap->SetSize(m_iColumns, m_iRows);
    m_pPathMap->SetProvider(this);
    // All six neighbours' centres lie one row height away: 1.5w across and H/2 down also make
    // sqrt(3) w.
    m_pPathMap->SetStepCost(m_fRowHeight);
    m_pPathMap->SetCostFactor(m_fRowHeight);
    m_pPathSystem = new CPPath::PathSystem();
    m_pPathSystem->SetCoarseBuilt(false);
    SetUnitParameters(CPPath::UnitParameters());
    // The layer takes a second count on the map, beside the one held in m_pPathMap; Clear gives
    // both back.
    m_pPathSystem->SetLayer(0, m_pPathMap, 1);
    m_pPathSystem->Build(0);
    return 1;
}

void CPathFinding2::Clear() {
    // The map destroys the provider it holds, which is this object, so it must be detached before
    // any count is released.
    if (m_pPathMap)
        m_pPathMap->TakeProvider();
    if (m_pPathSystem)
        m_pPathSystem->Release();
    if (m_pPathMap)
        m_pPathMap->Release();
    m_pPathSystem = nullptr;
    m_pPathMap = nullptr;
    m_Palette.clear();
    m_Cells.clear();
    m_iColumns = m_iRows = 0;
    m_fCellSize = m_fRowHeight = 0.0f;
    m_AllowedTypes.clear();
}

int CPathFinding2::GetCellByPosition(float x, float y, _POINT2_INT* cell) {
    if (m_iColumns == 0 || m_iRows == 0) {
        if (cell)
            *cell = _POINT2_INT{0, 0};
        return 0;
    }
    const float w = m_fCellSize;
    const float h = m_fRowHeight;
    // The centre line of the last column: 7 columns give 9w. The lower limit is the bottom edge of
    // the last row in even columns.
    const float xMax = static_cast<float>(m_iColumns / 2) * 3.0f * w;
    const float yMax = static_cast<float>(m_iRows) * h - h / 2.0f;
    const int inside = (x >= 0.0f && y >= 0.0f && x < xMax && y < yMax) ? 1 : 0;
    // Written as a negation so that NaN becomes 0 too.
    if (!(x >= 0.0f))
        x = 0.0f;
    if (!(y >= 0.0f))
        y = 0.0f;
    // A single column makes the limit 0 and x negative here; the max below brings it back to 0.
    if (x >= xMax)
        x = xMax - w;
    if (y >= yMax)
        y = yMax - h / 2.0f;
    x = std::max(x, 0.0f);
    y = std::max(y, 0.0f);
    // Bands of half a cell size and half a row height; six horizontal bands span one column pair.
    // With w = 10, x = 37 falls in band 7, so q = 1 and k = 1.
    const unsigned hb = static_cast<unsigned>(x / (w / 2.0f));
    const unsigned vb = static_cast<unsigned>(y / (h / 2.0f));
    const int q = static_cast<int>(hb / 6);
    const unsigned k = hb % 6;
    const int v = static_cast<int>(vb);
    int column = 0, row = 0;
    // Chooses between an even column (`left`) and the odd one (`right`) where their slanted edges
    // meet. dx runs from the even column's side, so band 4 measures it from its right end. For w =
    // 10, x = 37, y = 2: dx = 2, dy = 6.66, and 4 < 6.66 picks column 2, row 0.
    auto slanted = [&](float dx, int left, int right) {
        const float dy = (v % 2) ? y - static_cast<float>(v) * h / 2.0f : static_cast<float>(v + 1) * h / 2.0f - y;
        if (2.0f * dx < dy) {
            column = left;
            row = (v + 1) / 2;
        } else {
            column = right;
            row = (v + 1) / 2 - (v % 2);
        }
    };
    switch (k) {
    case 0:
        column = 2 * q;
        row = (v + 1) / 2;
        break;
    case 5:
        column = 2 * q + 2;
        row = (v + 1) / 2;
        break;
    case 2:
    case 3:
        column = 2 * q + 1;
        row = v / 2;
        break;
    case 1:
        slanted(x - static_cast<float>(hb) * w / 2.0f, 2 * q, 2 * q + 1);
        break;
    default:  // 4
        slanted(static_cast<float>(hb + 1) * w / 2.0f - x, 2 * q + 2, 2 * q + 1);
        break;
    }
    // Positions on the grid's rim can name a band just past the last column or row.
    column = std::clamp(column, 0, m_iColumns - 1);
    row = std::clamp(row, 0, m_iRows - 1);
    if (cell)
        *cell = _POINT2_INT{column, row};
    return inside;
}

int CPathFinding2::GetCellCenter(int column, int row, float* x, float* y) {
    if (m_iColumns == 0 || m_iRows == 0)
        return 0;
    // Judged on the cell as given, before clamping.
    const int inside = Inside(column, row) ? 1 : 0;
    const _POINT2 c = CentreOf(std::clamp(column, 0, m_iColumns - 1), std::clamp(row, 0, m_iRows - 1));
    if (x)
        *x = c.x;
    if (y)
        *y = c.y;
    return inside;
}

int CPathFinding2::GetNeighbor(int column, int row, int direction, _POINT2_INT* cell) {
    if (cell == nullptr || direction < 0 || direction > 5)
        return 0;
    // The remainder of a negative odd column is -1; this makes it 1.
    const int p = ((column % 2) + 2) % 2;
    // Column step, row step, and whether an odd column adds one row. Direction 1 leads from (2, 4)
    // to (3, 4), but from (3, 4) to (4, 5).
    static const int kDelta[6][3] = {{0, 1, 0}, {1, 0, 1}, {1, -1, 1}, {0, -1, 0}, {-1, -1, 1}, {-1, 0, 1}};
    cell->x = column + kDelta[direction][0];
    cell->y = row + kDelta[direction][1] + (kDelta[direction][2] ? p : 0);
    return Inside(cell->x, cell->y) ? 1 : 0;
}

bool CPathFinding2::CellPasses(const Cell& cell, const CPPath::UnitParameters& unit) const {
    const uint8_t t = cell.groundType;
    const uint8_t u = m_UnitGroundType;
    // Type 255 admits every unit and type 0 none; otherwise the unit's type must match or be 255.
    // The allowed list can still admit a cell refused here, even one of type 0.
    bool ground = t == 255 || (t != 0 && u != 0 && (u == 255 || u == t));
    if (!ground)
        ground = std::find(m_AllowedTypes.begin(), m_AllowedTypes.end(), t) != m_AllowedTypes.end();
    if (!ground)
        return false;
    if (unit.eOccupants == CPPath::UnitParameters::IgnoreOccupants || cell.occupant == -1)
        return true;
    if (unit.eOccupants == CPPath::UnitParameters::BlockAll)
        return false;
    const uint32_t id = static_cast<uint32_t>(cell.occupant);
    return std::find(unit.occupants.begin(), unit.occupants.end(), id) == unit.occupants.end();
}

bool CPathFinding2::UnitCanUse(const _POINT2_INT& cell, int unitSize, const CPPath::UnitParameters& unit) {
    if (!Inside(cell.x, cell.y) || !CellPasses(*At(cell.x, cell.y), unit))
        return false;
    if (unitSize != 2)
        return true;
    // A neighbour outside the grid fails the test, so a size 2 unit can't stand on the rim.
    for (int d = 0; d < 6; ++d) {
        _POINT2_INT n;
        if (!GetNeighbor(cell.x, cell.y, d, &n) || !CellPasses(*At(n.x, n.y), unit))
            return false;
    }
    return true;
}

bool CPathFinding2::SetCellGroundType(int column, int row, uint8_t type) {
    if (!Inside(column, row))
        return false;
    At(column, row)->groundType = type;
    return true;
}

bool CPathFinding2::SetCellOccupant(int column, int row, int32_t occupant) {
    if (!Inside(column, row))
        return false;
    At(column, row)->occupant = occupant;
    return true;
}

bool CPathFinding2::SetCellCost(int column, int row, float cost1, float cost7) {
    if (!Inside(column, row))
        return false;
    At(column, row)->cost1 = cost1;
    At(column, row)->cost7 = cost7;
    return true;
}

const CPathFinding2::Cell* CPathFinding2::GetCell(int column, int row) const {
    if (!Inside(column, row))
        return nullptr;
    return &m_Cells[static_cast<size_t>(row) * m_iColumns + column];
}

int CPathFinding2::IsPassable(int x, int y) {
    // As unsigned, -1 becomes 4294967295 and exceeds the default maximum of 10000.
    const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
    if (ux < static_cast<unsigned>(m_iMinX) || ux > static_cast<unsigned>(m_iMaxX) ||
        uy < static_cast<unsigned>(m_iMinY) || uy > static_cast<unsigned>(m_iMaxY))
        return 0;
    const CPPath::UnitParameters& unit = GetUnitParameters();
    return UnitCanUse(_POINT2_INT{x, y}, unit.iUnitSize, unit) ? 1 : 0;
}

float CPathFinding2::GetCost(int x, int y) {
    const Cell* cell = GetCell(x, y);
    if (cell == nullptr)
        return 0.0f;
    const int size = GetUnitParameters().iUnitSize;
    // A size 2 unit pays the mean over seven cells: a sum of 14 costs 2. Sizes other than 1 and 2
    // cost 0.
    return size == 2 ? cell->cost7 / 7.0f : (size == 1 ? cell->cost1 : 0.0f);
}

int CPathFinding2::GetNearestPassable(int x, int y) {
    const Cell* cell = GetCell(x, y);
    if (cell == nullptr)
        return 0;
    const _POINT2_INT n = GetUnitParameters().iUnitSize == 2 ? cell->nearest7 : cell->nearest1;
    // An unset nearest cell yields 0, which is also the index of cell (0, 0).
    if (n.x == -1 && n.y == -1)
        return 0;
    return n.x + n.y * m_iColumns;
}

void CPathFinding2::GetCellPosition(int x, int y, float* px, float* py) {
    const Cell* cell = GetCell(x, y);
    *px = cell ? cell->centre.x : 0.0f;
    *py = cell ? cell->centre.y : 0.0f;
}

}  // namespace D3D_Engine
