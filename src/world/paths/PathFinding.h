#pragma once
// Grid path finding: A* searches over cells that a pluggable provider describes. A square map
// with eight moves (10 straight, 14 diagonal), a hex map of columns with six moves, a loader that
// builds a coarse square map over a fine hex map (one coarse cell per 8 x 8 fine cells, linked
// where a fine path joins neighbours), and a system of up to eight layers of growing coarseness.
//
// Search nodes are never cleared between searches: each node carries the number of the search
// that last reached it. Maps, layers, systems and loaders are reference counted (count 1 when
// made). Nothing here is locked: a map and its provider are used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace CPPath {

class RefCount {
public:
    RefCount() = default;
    RefCount(const RefCount&) = delete;
    RefCount& operator=(const RefCount&) = delete;

    RefCount* AddRef() {
        ++m_iRefCount;
        return this;
    }
    // Destroys the object at 0; returns the new count.
    virtual int32_t Release();

protected:
    virtual ~RefCount() = default;
    int32_t m_iRefCount = 1;
};

// Who a search is for. The provider keeps its own copy, so nothing the caller passed can dangle.
struct UnitParameters {
    enum Occupants : int32_t {
        IgnoreOccupants = 0,  // occupied cells never block
        BlockListed = 1,      // a cell occupied by an id in `occupants` blocks
        BlockAll = 2,         // every occupied cell blocks
    };
    int32_t iUnitSize = 1;  // 1: one cell; 2: a cell and its six neighbours
    Occupants eOccupants = IgnoreOccupants;
    std::vector<uint32_t> occupants;
};

// One point of a path: a cell and a value.
struct PathPoint {
    int32_t x = 0;
    int32_t y = 0;
    float value = 0.0f;
};

// A search result, owned by its map and overwritten by the next search.
struct Path {
    int32_t startX = 0, startY = 0, startValue = 0;
    int32_t goalX = 0, goalY = 0, goalValue = 0;
    // From the goal (or the closest node) back to the start, both ends included.
    std::vector<PathPoint> points;
};

// The cells a map searches over. A cell index is x + y x width.
class PathMapComponent {
public:
    virtual ~PathMapComponent() = default;
    // The cell a search is expanding ((-1, -1) = none).
    virtual void SetCurrentCell(int x, int y) = 0;
    virtual int IsPassable(int x, int y) = 0;
    virtual float GetCost(int x, int y) = 0;
    // Index of the nearest passable cell.
    virtual int GetNearestPassable(int x, int y) = 0;
    virtual void GetCellPosition(int x, int y, float* px, float* py) = 0;
    virtual int IsPassable(int index) = 0;
    virtual float GetCost(int index) = 0;
    virtual int GetNearestPassable(int index) = 0;
    virtual void GetCellPosition(int index, float* px, float* py) = 0;
    // Inclusive cell bounds that passability honours (reset: 0, 10000, 0, 10000).
    virtual void SetBounds(int minX, int maxX, int minY, int maxY) = 0;

    void SetUnitParameters(const UnitParameters& unit) { m_Unit = unit; }
    const UnitParameters& GetUnitParameters() const { return m_Unit; }

protected:
    UnitParameters m_Unit;
};

class PathMap : public RefCount {
public:
    virtual int IsPassable(int x, int y) = 0;
    // The cell itself when passable, else the provider's nearest passable cell; (x, y) is
    // clamped into the grid first.
    virtual PathPoint GetNearestPassable(int x, int y, float value) = 0;
    // The path from start to goal, or null: no path, start or goal outside the map, start on a
    // blocked cell, or (hex map) the iteration limit reached.
    virtual Path* FindPath(int startX, int startY, int startValue, int goalX, int goalY, int goalValue,
                           const UnitParameters& unit) = 0;
    virtual void SetStepCost(float cost) { m_fStepCost = cost; }
    virtual void SetCostFactor(float factor) { m_fCostFactor = factor; }
    // The path to the node of the smallest estimate of the last search; null when none.
    virtual Path* GetClosestPath() { return nullptr; }

    // The map owns the provider it holds and destroys it with itself.
    void SetProvider(PathMapComponent* provider) { m_pProvider = provider; }
    PathMapComponent* GetProvider() const { return m_pProvider; }
    // Hands the provider back: the map no longer destroys it.
    PathMapComponent* TakeProvider() {
        PathMapComponent* p = m_pProvider;
        m_pProvider = nullptr;
        return p;
    }
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    float GetStepCost() const { return m_fStepCost; }
    float GetCostFactor() const { return m_fCostFactor; }
    // Expanded nodes after which a hex search gives up (unsigned; -1 never stops).
    void SetIterationLimit(uint32_t limit) { m_dwIterationLimit = limit; }

protected:
    ~PathMap() override;
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_iWidth && y < m_iHeight; }
    bool SizeAllowed(int width, int height) const;

    Path* m_pPath = nullptr;
    uint32_t m_dwIterationLimit = 0xFFFFFFFFu;
    float m_fStepCost = 1.0f;
    float m_fCostFactor = 1.0f;
    PathMapComponent* m_pProvider = nullptr;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int32_t m_iSearch = 0;
};

// The search state both grids share: one node per cell, an open list kept as a binary heap on
// the node's total, and the node of the smallest estimate for GetClosestPath. `Score` is the type
// of costs and estimates.
template <class Score>
class GridSearchMap : public PathMap {
public:
    struct Node {
        int32_t stamp = 0;
        Score total = 0;
        Score estimate = 0;
        Score cost = 0;
        Node* parent = nullptr;
        int32_t heapIndex = -1;  // position in the open list, -1 when not in it
    };

    // 0 (nothing allocated) for a zero, negative or oversized dimension.
    int SetSize(int width, int height);

    int IsPassable(int x, int y) override;
    PathPoint GetNearestPassable(int x, int y, float value) override;
    Path* GetClosestPath() override;

protected:
    // `expandsFromCurrentCell`: the grid tells the provider the cell it expands, so every query
    // from outside a search first tells it "none".
    explicit GridSearchMap(bool expandsFromCurrentCell) : m_bTellsCurrentCell(expandsFromCurrentCell) {}

    // Starts a new search: a fresh path holding the request, an empty open list, new stamps.
    // False (the path is refused) for a start or goal outside the map.
    bool BeginSearch(int startX, int startY, int startValue, int goalX, int goalY, int goalValue,
                     const UnitParameters& unit);
    void ForgetCurrentCell() {
        if (m_bTellsCurrentCell)
            m_pProvider->SetCurrentCell(-1, -1);
    }
    // Offers `next` the way through `current` at cost `g`. A node this search has not reached is
    // opened with `estimate()` (true when it is the goal: the search ends there); a reached one
    // takes the way when it is cheaper. `total(g, estimate)` is a node's key in the open list.
    template <class EstimateFn, class TotalFn>
    bool Reach(Node* current, Node* next, Score g, EstimateFn estimate, TotalFn total) {
        if (next->stamp != m_iSearch) {
            next->stamp = m_iSearch;
            next->cost = g;
            next->estimate = estimate();
            next->total = total(g, next->estimate);
            next->parent = current;
            next->heapIndex = -1;
            if (next == m_pGoal)
                return true;
            Push(next);
        } else if (g < next->cost) {
            next->cost = g;
            next->total = total(g, next->estimate);
            next->parent = current;
            if (next->heapIndex >= 0)
                SiftUp(next->heapIndex);
        }
        return false;
    }
    void Push(Node* node);
    Node* Pop();
    void SiftUp(int index);
    void BuildPath(Node* from);
    int IndexOf(const Node* node) const { return static_cast<int>(node - m_Nodes.data()); }
    Node* At(int x, int y) { return &m_Nodes[static_cast<size_t>(y) * m_iWidth + x]; }

    std::vector<Node> m_Nodes;
    std::vector<Node*> m_Open;
    Node* m_pStart = nullptr;
    Node* m_pGoal = nullptr;
    Node* m_pClosest = nullptr;
    Score m_SmallestEstimate = 100000;

private:
    bool m_bTellsCurrentCell;
};

// Square grid, eight moves, integer costs; the estimate is the octile distance in move units.
class PathMap_AStarP4 : public GridSearchMap<uint32_t> {
public:
    PathMap_AStarP4() : GridSearchMap(true) {}

    Path* FindPath(int startX, int startY, int startValue, int goalX, int goalY, int goalValue,
                   const UnitParameters& unit) override;

    // The admissible estimate from (x, y) to (gx, gy): 10 per straight, 14 per diagonal move.
    static uint32_t Estimate(int x, int y, int gx, int gy);

private:
    bool Search(int startX, int startY, int goalX, int goalY);
};

// Hex grid of columns (odd columns half a row lower), six moves, float costs; the estimate is the
// Euclidean distance between the provider's cell centres.
class PathMap_AStarP6 : public GridSearchMap<float> {
public:
    PathMap_AStarP6() : GridSearchMap(false) {}

    Path* FindPath(int startX, int startY, int startValue, int goalX, int goalY, int goalValue,
                   const UnitParameters& unit) override;

    // The neighbour of (x, y) in direction 0..5 (order of the search).
    static void Neighbour(int x, int y, int direction, int* nx, int* ny);

private:
    bool Search(int startX, int startY, int goalX, int goalY);
    float EstimateTo(int index, float gx, float gy);
    // The direction 0..5 from (x, y) back to `parent`, -1 for none.
    int DirectionTo(int x, int y, const Node* parent) const;
};

// What the grid providers below share: the cell a search expands (SetCurrentCell), the inclusive
// bounds passability honours (SetBounds), and the index forms of the queries, which take an index
// apart into (index % columns, index / columns) of a grid GridColumns() wide. An index below 0 or a
// grid without columns is impassable, costs 0, lies at (0, 0) and has `noNearest` as its nearest
// passable cell.
class GridCellProvider : public PathMapComponent {
public:
    using PathMapComponent::GetCellPosition;
    using PathMapComponent::GetCost;
    using PathMapComponent::GetNearestPassable;
    using PathMapComponent::IsPassable;
    void SetCurrentCell(int x, int y) override {
        m_iCurrentX = x;
        m_iCurrentY = y;
    }
    int IsPassable(int index) override;
    float GetCost(int index) override;
    int GetNearestPassable(int index) override;
    void GetCellPosition(int index, float* px, float* py) override;
    void SetBounds(int minX, int maxX, int minY, int maxY) override;

protected:
    explicit GridCellProvider(int noNearest) : m_iNoNearest(noNearest) {}
    virtual int GridColumns() const = 0;

    int m_iCurrentX = -1, m_iCurrentY = -1;
    int m_iMinX = 0, m_iMaxX = 10000, m_iMinY = 0, m_iMaxY = 10000;

private:
    int m_iNoNearest;
};

// The provider of a coarse square map: per cell a passable flag, a cost, the nearest passable
// cell and the moves (link bits 1..128) that a fine path showed possible. Also serves any plain
// square grid (all links set).
class MC_AStarP4_All : public GridCellProvider {
public:
    MC_AStarP4_All() : GridCellProvider(-1) {}
    struct Cell {
        uint8_t passable = 0;
        int32_t cost = 0;
        int32_t nearest = 0;
        float x = 0.0f, y = 0.0f;
        int32_t links = 0;
    };
    // Link bits by move (dx, dy).
    enum : int32_t {
        LINK_N = 1,     // (0, +1)
        LINK_NE = 2,    // (+1, +1)
        LINK_E = 4,     // (+1, 0)
        LINK_SE = 8,    // (+1, -1)
        LINK_S = 16,    // (0, -1)
        LINK_SW = 32,   // (-1, -1)
        LINK_W = 64,    // (-1, 0)
        LINK_NW = 128,  // (-1, +1)
        LINK_ALL = 255,
    };

    // width x height cells, blocked, each its own nearest cell, positioned at (column, row).
    bool Resize(int width, int height);
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    Cell* GetCell(int x, int y);

    using GridCellProvider::GetCellPosition;
    using GridCellProvider::GetCost;
    using GridCellProvider::GetNearestPassable;
    using GridCellProvider::IsPassable;
    int IsPassable(int x, int y) override;
    float GetCost(int x, int y) override;
    int GetNearestPassable(int x, int y) override;
    void GetCellPosition(int x, int y, float* px, float* py) override;

private:
    int GridColumns() const override { return m_iWidth; }

    std::vector<Cell> m_Cells;
    int m_iWidth = 0, m_iHeight = 0;
};

class PathLoader : public RefCount {
public:
    // Only lowers the count (loaders are not destroyed by Release).
    int32_t Release() override { return --m_iRefCount; }
    virtual PathMap* Load(PathMap* fineMap) = 0;
    ~PathLoader() override = default;
};

class PathLoader_AStarP6_To_AStarP4 : public PathLoader {
public:
    // A coarse square map over a fine hex map (fine size / 8 per side), or null for a null map,
    // a map that is not a hex map or has no provider, or a coarse grid of zero size.
    PathMap* Load(PathMap* fineMap) override;
};

class PathLayer : public RefCount {
public:
    PathLayer(PathMap* map, int scale) : m_pMap(map), m_iScale(scale) {
        if (m_pMap)
            m_pMap->AddRef();
    }
    PathLayer* m_pFiner = nullptr;  // the next finer layer, not counted
    PathMap* m_pMap;                // counted
    int32_t m_iScale;

protected:
    ~PathLayer() override {
        if (m_pMap)
            m_pMap->Release();
    }
};

class PathSystem : public RefCount {
public:
    static constexpr int kLayerCount = 8;
    // A new layer holding `map` (counted) in slot `index`; 0 for an index outside 0..7.
    int SetLayer(int index, PathMap* map, int scale);
    // With 1, adds a coarse square layer built from layer 0's map (none when layer 7 is taken);
    // then links the layers.
    int Build(int withCoarseLayer);
    PathLayer* GetLayer(int index) const;
    int GetHighestLayer() const { return m_iHighest; }
    bool HasCoarseLayer() const { return m_bCoarseBuilt != 0; }
    void SetCoarseBuilt(bool built) { m_bCoarseBuilt = built ? 1 : 0; }

protected:
    ~PathSystem() override;

private:
    PathLayer* m_pLayers[kLayerCount] = {};
    int32_t m_iHighest = -1;
    uint8_t m_bCoarseBuilt = 0;
};

}  // namespace CPPath
