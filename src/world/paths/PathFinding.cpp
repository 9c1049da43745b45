/*
 * Finds paths with A* on square and hexagonal grids, and derives a coarse square map from a fine
 * hexagonal one. A FindPath call runs BeginSearch, which stamps a new search and resets the open
 * list, then Search, which pops the cheapest node and offers its neighbours to Reach, and finally
 * BuildPath, which follows the parent pointers back. Maps hold the nodes, while a provider answers
 * for passability, cost and position of cells. The path object is shared by all searches of one
 * map, so a new search overwrites the previous result.
 */
#include "world/paths/PathFinding.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace CPPath {

namespace {

// The largest grid a map accepts (cells): far beyond any battle map, small enough that the node
// arrays cannot overflow.
constexpr int64_t kMaxCells = int64_t(1) << 24;

// Square moves in search order: (dx, dy, cost).
const int kSquareMoves[8][3] = {{0, 1, 10},  {1, 1, 14},   {1, 0, 10},  {1, -1, 14},
                                {0, -1, 10}, {-1, -1, 14}, {-1, 0, 10}, {-1, 1, 14}};

// Hex moves in search order, by column parity.
const int kHexEven[6][2] = {{0, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};
// Odd columns have their side neighbours at y and y + 1, even columns at y and y - 1. The order
// matters: direction (d + 3) % 6 leads back, as with direction 1 from (2,5) to (3,5) and direction
// 4 from there to (2,5). DirectionTo and the bend test in the hex search rely on it.
const int kHexOdd[6][2] = {{0, 1}, {1, 1}, {1, 0}, {0, -1}, {-1, 0}, {-1, 1}};

// Casting a negative, NaN or too large float to an unsigned integer is undefined, so those are
// settled first: NaN and negatives give 0, and large values give the maximum. Fractions are cut
// off, 3.9 to 3.
uint32_t ToUnsigned(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

// Binary min-heap helpers over node pointers keyed by `total`; nodes keep their heap position.
template <class Node>
void HeapSwap(std::vector<Node*>& heap, int a, int b) {
    std::swap(heap[a], heap[b]);
    heap[a]->heapIndex = a;
    heap[b]->heapIndex = b;
}

// Moves a node towards the root while it is strictly cheaper than its parent, so equal totals stay
// where they are. It only repairs a total that went down.
template <class Node>
void HeapSiftUp(std::vector<Node*>& heap, int i) {
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!(heap[i]->total < heap[parent]->total))
            break;
        HeapSwap(heap, i, parent);
        i = parent;
    }
}

// The node is added as the last leaf and rises from there. Its total must be set before the call
// and may not change while it is queued without a sift.
template <class Node>
void HeapPush(std::vector<Node*>& heap, Node* node) {
    if (heap.size() == heap.capacity())
        heap.reserve(heap.capacity() * 2 + 1);
    node->heapIndex = static_cast<int32_t>(heap.size());
    heap.push_back(node);
    HeapSiftUp(heap, node->heapIndex);
}

// Takes out the node with the smallest total, or returns null when the heap is empty. The last
// leaf moves to the root and sinks until no child is cheaper.
template <class Node>
Node* HeapPop(std::vector<Node*>& heap) {
    if (heap.empty())
        return nullptr;
    Node* top = heap[0];
    // An index of -1 marks a node that is not in the open list.
    top->heapIndex = -1;
    Node* last = heap.back();
    heap.pop_back();
    // The node taken was the only one, so there is no leaf to put at the root.
    if (heap.empty())
        return top;
    heap[0] = last;
    last->heapIndex = 0;
    int i = 0;
    const int n = static_cast<int>(heap.size());
    for (;;) {
        const int l = 2 * i + 1;
        const int r = l + 1;
        if (r < n) {
            if (heap[l]->total < heap[i]->total || heap[r]->total < heap[i]->total) {
                // The cheaper child has to go up, or it would end below a dearer parent. With a
                // node of 9 over children 7 and 5, the 5 rises; on a tie the left child does.
                const int child = heap[r]->total < heap[l]->total ? r : l;
                HeapSwap(heap, i, child);
                i = child;
                continue;
            }
        } else if (l < n && heap[l]->total < heap[i]->total) {
            HeapSwap(heap, i, l);
            i = l;
            continue;
        }
        break;
    }
    return top;
}

}  // namespace

int32_t RefCount::Release() {
    // The count is kept in a local because the member is gone after the delete. A caller that gets
    // 0 back must not touch the object again.
    const int32_t count = --m_iRefCount;
    if (count == 0)
        delete this;
    return count;
}

// ---- PathMap --------------------------------------------------------------------------------

PathMap::~PathMap() {
    // The map owns its path and its provider, so a path returned by FindPath is valid no longer
    // than the map.
    delete m_pPath;
    delete m_pProvider;
}

bool PathMap::SizeAllowed(int width, int height) const {
    // Multiplied in 64 bits, since a size such as 70000 x 70000 would overflow an int before the
    // comparison. 4096 x 4096 is exactly the limit and passes.
    return width > 0 && height > 0 && int64_t(width) * int64_t(height) <= kMaxCells;
}

// ---- GridSearchMap --------------------------------------------------------------------------

template <class Score>
int GridSearchMap<Score>::SetSize(int width, int height) {
    if (!SizeAllowed(width, height))
        return 0;
    // All nodes are replaced, so the open list and the start, goal and closest pointers into the
    // old array have to be dropped with them.
    m_Nodes.assign(static_cast<size_t>(width) * static_cast<size_t>(height), Node());
    m_Open.clear();
    m_iWidth = width;
    m_iHeight = height;
    m_pStart = m_pGoal = m_pClosest = nullptr;
    m_iSearch = 0;
    return 1;
}

template <class Score>
int GridSearchMap<Score>::IsPassable(int x, int y) {
    if (!Inside(x, y) || m_pProvider == nullptr)
        return 0;
    // A provider may judge a cell as a step from its current cell, as MC_AStarP4_All does. Here
    // the question is about the cell alone.
    ForgetCurrentCell();
    return m_pProvider->IsPassable(x, y);
}

template <class Score>
PathPoint GridSearchMap<Score>::GetNearestPassable(int x, int y, float value) {
    PathPoint p;
    p.value = value;
    if (m_iWidth == 0 || m_pProvider == nullptr)
        return p;
    // Coordinates off the grid are first pulled to its edge. If that cell is blocked and the
    // provider knows no valid nearest cell, the blocked cell itself is returned, so the result is
    // not proof of a passable one.
    p.x = std::clamp(x, 0, m_iWidth - 1);
    p.y = std::clamp(y, 0, m_iHeight - 1);
    ForgetCurrentCell();
    if (!m_pProvider->IsPassable(p.x, p.y)) {
        const int index = m_pProvider->GetNearestPassable(p.x, p.y);
        if (index >= 0 && index < m_iWidth * m_iHeight) {
            // Indices run row by row: with width 40, index 85 is x 5, y 2.
            p.x = index % m_iWidth;
            p.y = index / m_iWidth;
        }
    }
    return p;
}

// For use after a search that found nothing: gives the path to the queued node with the smallest
// estimate to the goal. It is written into the shared path object, replacing its points.
template <class Score>
Path* GridSearchMap<Score>::GetClosestPath() {
    if (m_pPath == nullptr || m_pClosest == nullptr)
        return nullptr;
    BuildPath(m_pClosest);
    return m_pPath;
}

// Prepares the provider, the stamps, the open list and the path record for one search. False means
// no search may follow; the path record can still have been reset by then.
template <class Score>
bool GridSearchMap<Score>::BeginSearch(int startX, int startY, int startValue, int goalX, int goalY, int goalValue,
                                       const UnitParameters& unit) {
    if (m_pProvider == nullptr || m_Nodes.empty())
        return false;
    if (m_pPath == nullptr)
        m_pPath = new Path();
    m_pProvider->SetUnitParameters(unit);
    ForgetCurrentCell();
    // Stamps tell searches apart; before the counter could overflow every stamp is cleared.
    if (m_iSearch == INT32_MAX) {
        for (Node& n : m_Nodes)
            n.stamp = 0;
        m_iSearch = 0;
    }
    ++m_iSearch;
    // Nodes left queued by the last search still hold heap positions, which would point at other
    // nodes once the list is refilled.
    for (Node* n : m_Open)
        n->heapIndex = -1;
    m_Open.clear();
    m_pClosest = nullptr;
    // A node must have an estimate below this to become the closest one.
    m_SmallestEstimate = 100000;
    *m_pPath = Path();
    m_pPath->startX = startX;
    m_pPath->startY = startY;
    m_pPath->startValue = startValue;
    m_pPath->goalX = goalX;
    m_pPath->goalY = goalY;
    m_pPath->goalValue = goalValue;
    // A start or goal off the grid has no node: the search would begin from, or stop at, memory
    // past the node array. Such a search finds nothing. A start on a blocked cell is searched
    // from as any other: a unit standing there finds its way off it.
    if (!Inside(startX, startY) || !Inside(goalX, goalY)) {
        m_pStart = m_pGoal = nullptr;
        return false;
    }
    return true;
}

// The node's estimate and total have to be set first, as both are read here. The comparison is
// strict, so the first of several equally close nodes is kept.
template <class Score>
void GridSearchMap<Score>::Push(Node* node) {
    HeapPush(m_Open, node);
    if (node->estimate < m_SmallestEstimate) {
        m_SmallestEstimate = node->estimate;
        m_pClosest = node;
    }
}

template <class Score>
typename GridSearchMap<Score>::Node* GridSearchMap<Score>::Pop() {
    return HeapPop(m_Open);
}

// For a queued node whose total has gone down; a raised total would need the opposite move.
template <class Score>
void GridSearchMap<Score>::SiftUp(int index) {
    HeapSiftUp(m_Open, index);
}

// Points are written from the given node back to the start, both included. A route from (0,0) to
// (2,0) is stored as (2,0), (1,0), (0,0), so readers have to walk it from the end.
template <class Score>
void GridSearchMap<Score>::BuildPath(Node* from) {
    m_pPath->points.clear();
    // Parents always have a smaller cost than their children, so the chain ends; the bound only
    // guards against a broken map.
    size_t guard = m_Nodes.size() + 1;
    for (Node* n = from; n != nullptr && guard-- > 0; n = n->parent) {
        const int index = IndexOf(n);
        PathPoint p;
        p.x = index % m_iWidth;
        p.y = index / m_iWidth;
        m_pPath->points.push_back(p);
        if (n == m_pStart)
            break;
    }
}

// The member templates are defined in this source file, so each score type in use needs its
// instantiation here.
template class GridSearchMap<uint32_t>;
template class GridSearchMap<float>;

// ---- PathMap_AStarP4 ------------------------------------------------------------------------

uint32_t PathMap_AStarP4::Estimate(int x, int y, int gx, int gy) {
    // The differences are taken in 64 bits, so distant coordinates cannot overflow.
    const uint32_t dx = static_cast<uint32_t>(std::abs(int64_t(x) - gx));
    const uint32_t dy = static_cast<uint32_t>(std::abs(int64_t(y) - gy));
    const uint32_t lo = dx < dy ? dx : dy;
    const uint32_t hi = dx < dy ? dy : dx;
    // The cost of the shortest unobstructed route: diagonal steps of 14 for the smaller
    // difference, straight ones of 10 for the rest. For dx 5 and dy 2 that is 50 + 8 = 58, the
    // same as 2 x 14 + 3 x 10.
    return 10u * hi + 4u * lo;
}

// Needs a successful BeginSearch, which guarantees that both ends have a node. Returns true once
// the goal is reached, with its parent chain ready for BuildPath.
bool PathMap_AStarP4::Search(int startX, int startY, int goalX, int goalY) {
    PathMapComponent& provider = *m_pProvider;
    const int w = m_iWidth;
    m_pStart = At(startX, startY);
    m_pGoal = At(goalX, goalY);
    Node* start = m_pStart;
    start->stamp = m_iSearch;
    start->parent = nullptr;
    start->cost = 0;
    start->estimate = Estimate(startX, startY, goalX, goalY);
    // The provider's cost for a cell enters the total only, not the cost carried on to the
    // neighbours. It steers the order in which cells are opened without adding up along the route.
    start->total = ToUnsigned(static_cast<float>(start->estimate) + provider.GetCost(startX + startY * w));
    Push(start);
    // Start and goal are the same cell: the path is that single point.
    if (start == m_pGoal)
        return true;
    for (;;) {
        Node* current = Pop();
        if (current == nullptr)
            return false;
        const int index = IndexOf(current);
        const int cx = index % w;
        const int cy = index / w;
        // Has to precede the passability tests below, as the provider may allow or refuse a cell
        // depending on where the step comes from.
        provider.SetCurrentCell(cx, cy);
        for (const auto& move : kSquareMoves) {
            const int nx = cx + move[0];
            const int ny = cy + move[1];
            if (!Inside(nx, ny))
                continue;
            const int ni = nx + ny * w;
            if (!provider.IsPassable(ni))
                continue;
            const uint32_t g = current->cost + static_cast<uint32_t>(move[2]);
            const auto estimate = [&] { return Estimate(nx, ny, goalX, goalY); };
            // Estimate and total are passed as callables, so they are worked out only if Reach
            // asks for them.
            const auto total = [&](uint32_t cost, uint32_t guess) {
                return ToUnsigned(static_cast<float>(cost + guess) + provider.GetCost(ni));
            };
            if (Reach(current, &m_Nodes[static_cast<size_t>(ni)], g, estimate, total))
                return true;
        }
    }
}

Path* PathMap_AStarP4::FindPath(int startX, int startY, int startValue, int goalX, int goalY, int goalValue,
                                const UnitParameters& unit) {
    if (!BeginSearch(startX, startY, startValue, goalX, goalY, goalValue, unit))
        return nullptr;
    const bool found = Search(startX, startY, goalX, goalY);
    // Done whether or not a path was found. Otherwise later questions to the provider would be
    // judged as steps from the last cell expanded.
    ForgetCurrentCell();
    if (!found)
        return nullptr;
    BuildPath(m_pGoal);
    return m_pPath;
}

// ---- PathMap_AStarP6 ------------------------------------------------------------------------

void PathMap_AStarP6::Neighbour(int x, int y, int direction, int* nx, int* ny) {
    const int(*moves)[2] = (x & 1) ? kHexOdd : kHexEven;
    *nx = x + moves[direction][0];
    *ny = y + moves[direction][1];
}

// The straight distance between cell positions as the provider reports them. It is added to costs
// counted in m_fStepCost, so both have to use the same unit of length.
float PathMap_AStarP6::EstimateTo(int index, float gx, float gy) {
    float x = 0.0f, y = 0.0f;
    m_pProvider->GetCellPosition(index, &x, &y);
    return std::sqrt((x - gx) * (x - gx) + (y - gy) * (y - gy));
}

// Gives the direction from a cell back to its parent, or -1 for the start, which has none. It is
// found by trying the six neighbours, because nodes store no direction.
int PathMap_AStarP6::DirectionTo(int x, int y, const Node* parent) const {
    if (parent == nullptr)
        return -1;
    const int pi = IndexOf(parent);
    for (int d = 0; d < 6; ++d) {
        int px, py;
        Neighbour(x, y, d, &px, &py);
        if (Inside(px, py) && px + py * m_iWidth == pi)
            return d;
    }
    return -1;
}

bool PathMap_AStarP6::Search(int startX, int startY, int goalX, int goalY) {
    PathMapComponent& provider = *m_pProvider;
    const int w = m_iWidth;
    m_pStart = At(startX, startY);
    m_pGoal = At(goalX, goalY);
    // The goal node can still carry a parent from an earlier search.
    m_pGoal->parent = nullptr;
    float gx = 0.0f, gy = 0.0f;
    provider.GetCellPosition(goalX + goalY * w, &gx, &gy);
    Node* start = m_pStart;
    start->stamp = m_iSearch;
    start->parent = nullptr;
    start->cost = 0.0f;
    start->estimate = EstimateTo(startX + startY * w, gx, gy);
    start->total = start->estimate + provider.GetCost(startX + startY * w);
    Push(start);
    if (start == m_pGoal)
        return true;
    const float c = m_fStepCost;
    uint32_t expanded = 0;
    for (;;) {
        Node* current = Pop();
        if (current == nullptr)
            return false;
        // The limit counts popped nodes, and the one that reaches it is not expanded. With a limit
        // of 100, 99 nodes are expanded and the search gives up on the 100th.
        if (++expanded >= m_dwIterationLimit)
            return false;
        const int index = IndexOf(current);
        const int cx = index % w;
        const int cy = index / w;
        const int parentDirection = DirectionTo(cx, cy, current->parent);
        for (int k = 0; k < 6; ++k) {
            int nx, ny;
            Neighbour(cx, cy, k, &nx, &ny);
            if (!Inside(nx, ny))
                continue;
            const int ni = nx + ny * w;
            // If the parent lies in direction p, straight on is p + 3, and this picks p + 2 and p
            // + 4, the turns of 60 degrees to either side. With the parent at 0, directions 2 and
            // 4 count as bends, while 3 costs a full step.
            const bool bend =
                parentDirection >= 0 && (parentDirection == (k + 2) % 6 || parentDirection == (k + 4) % 6);
            // A step and a 60 degree turn together cost 1.732 steps, which on a regular hex grid
            // is the direct distance between the two outer cells. Zigzags are thus not charged
            // more than the line they approximate.
            const float g = current->cost + (bend ? c * 0.732f : c);
            if (!provider.IsPassable(ni))
                continue;
            const auto estimate = [&] { return EstimateTo(ni, gx, gy); };
            const auto total = [&](float cost, float guess) { return cost + guess + provider.GetCost(ni); };
            if (Reach(current, &m_Nodes[static_cast<size_t>(ni)], g, estimate, total))
                return true;
        }
    }
}

Path* PathMap_AStarP6::FindPath(int startX, int startY, int startValue, int goalX, int goalY, int goalValue,
                                const UnitParameters& unit) {
    if (!BeginSearch(startX, startY, startValue, goalX, goalY, goalValue, unit))
        return nullptr;
    if (!Search(startX, startY, goalX, goalY))
        return nullptr;
    // This search sets no current cell on the provider, so there is none to drop before returning.
    BuildPath(m_pGoal);
    return m_pPath;
}

// ---- MC_AStarP4_All -------------------------------------------------------------------------

bool MC_AStarP4_All::Resize(int width, int height) {
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxCells)
        return false;
    m_iWidth = width;
    m_iHeight = height;
    m_Cells.assign(static_cast<size_t>(width) * height, Cell());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Cell& c = m_Cells[static_cast<size_t>(y) * width + x];
            // Each cell starts as its own nearest one. The loader later changes this for blocked
            // cells only.
            c.nearest = x + y * width;
            c.x = static_cast<float>(x);
            c.y = static_cast<float>(y);
        }
    }
    return true;
}

// Returns null outside the grid, which callers use as their bounds test. The pointer is good until
// the next Resize.
MC_AStarP4_All::Cell* MC_AStarP4_All::GetCell(int x, int y) {
    if (x < 0 || y < 0 || x >= m_iWidth || y >= m_iHeight)
        return nullptr;
    return &m_Cells[static_cast<size_t>(y) * m_iWidth + x];
}

// ---- GridCellProvider -----------------------------------------------------------------------

int GridCellProvider::IsPassable(int index) {
    // The index forms split a row-by-row index and pass it to the x, y forms. Zero columns means
    // there is no grid yet and would divide by zero.
    const int columns = GridColumns();
    if (columns == 0 || index < 0)
        return 0;
    return IsPassable(index % columns, index / columns);
}

float GridCellProvider::GetCost(int index) {
    const int columns = GridColumns();
    if (columns == 0 || index < 0)
        return 0.0f;
    return GetCost(index % columns, index / columns);
}

int GridCellProvider::GetNearestPassable(int index) {
    const int columns = GridColumns();
    if (columns == 0 || index < 0)
        return m_iNoNearest;
    return GetNearestPassable(index % columns, index / columns);
}

void GridCellProvider::GetCellPosition(int index, float* px, float* py) {
    const int columns = GridColumns();
    if (columns == 0 || index < 0) {
        *px = *py = 0.0f;
        return;
    }
    GetCellPosition(index % columns, index / columns, px, py);
}

void GridCellProvider::SetBounds(int minX, int maxX, int minY, int maxY) {
    m_iMinX = minX;
    m_iMaxX = maxX;
    m_iMinY = minY;
    m_iMaxY = maxY;
}

// Checks the bounds, then the cell's own flag, then whether the current cell has a link to it. The
// last check makes passability depend on direction: an open cell can be refused from one side and
// allowed from another.
int MC_AStarP4_All::IsPassable(int x, int y) {
    if (x < m_iMinX || x > m_iMaxX || y < m_iMinY || y > m_iMaxY)
        return 0;
    const Cell* cell = GetCell(x, y);
    if (cell == nullptr || !cell->passable)
        return 0;
    // No current cell is set, so the question is about the cell alone and the links do not matter.
    if (m_iCurrentX < 0 && m_iCurrentY < 0)
        return 1;
    const Cell* current = GetCell(m_iCurrentX, m_iCurrentY);
    if (current == nullptr)
        return 1;
    const int dx = x - m_iCurrentX;
    const int dy = y - m_iCurrentY;
    if (dx == 0 && dy == 0)
        return 1;
    // Rows follow dx and columns dy, and north is the direction of growing y: a step of dx 1, dy 0
    // reads [2][1], LINK_E.
    static const int32_t kBits[3][3] = {// [dx + 1][dy + 1]
                                        {LINK_SW, LINK_W, LINK_NW},
                                        {LINK_S, 0, LINK_N},
                                        {LINK_SE, LINK_E, LINK_NE}};
    // Links reach adjacent cells only; this also keeps the table index within 0..2.
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1)
        return 0;
    return (current->links & kBits[dx + 1][dy + 1]) != 0 ? 1 : 0;
}

float MC_AStarP4_All::GetCost(int x, int y) {
    const Cell* cell = GetCell(x, y);
    return cell ? static_cast<float>(cell->cost) : 0.0f;
}

int MC_AStarP4_All::GetNearestPassable(int x, int y) {
    const Cell* cell = GetCell(x, y);
    // Outside the grid the answer is -1, which GridSearchMap::GetNearestPassable ignores as no
    // valid index.
    return cell ? cell->nearest : -1;
}

void MC_AStarP4_All::GetCellPosition(int x, int y, float* px, float* py) {
    const Cell* cell = GetCell(x, y);
    *px = cell ? cell->x : 0.0f;
    *py = cell ? cell->y : 0.0f;
}

// ---- PathLoader_AStarP6_To_AStarP4 ----------------------------------------------------------

PathMap* PathLoader_AStarP6_To_AStarP4::Load(PathMap* fineMap) {
    // Only a hexagonal fine map with a provider can be reduced; anything else gives null.
    PathMap_AStarP6* fine = dynamic_cast<PathMap_AStarP6*>(fineMap);
    if (fine == nullptr || fine->GetProvider() == nullptr)
        return nullptr;
    // Blocks are 8 x 8 fine cells, and columns or rows that do not fill a block are left out: a
    // width of 100 gives 12 blocks and ignores columns 96 to 99.
    const int cw = fine->GetWidth() / 8;
    const int ch = fine->GetHeight() / 8;
    if (cw <= 0 || ch <= 0)
        return nullptr;
    PathMapComponent& fineCells = *fine->GetProvider();
    // Every link search below runs with the unit the fine provider holds now, so the links
    // describe what that unit can cross.
    const UnitParameters unit = fineCells.GetUnitParameters();

    MC_AStarP4_All* cells = new MC_AStarP4_All();
    cells->Resize(cw, ch);
    for (int i = 0; i < ch; ++i) {
        for (int j = 0; j < cw; ++j) {
            // One passable fine cell is enough to open the whole block. Whether it can be crossed
            // is left to the links.
            bool any = false;
            for (int y = 8 * i; y < 8 * i + 8 && !any; ++y)
                for (int x = 8 * j; x < 8 * j + 8 && !any; ++x)
                    any = fineCells.IsPassable(x, y) != 0;
            cells->GetCell(j, i)->passable = any ? 1 : 0;
        }
    }

    // Bit, x0, x1, y0, y1, dx, dy.
    static const int kLinks[8][7] = {{1, 0, 1, 0, 2, 0, 1},    {2, 0, 2, 0, 2, 1, 1},    {4, 0, 2, 0, 1, 1, 0},
                                     {8, 0, 2, -1, 1, 1, -1},  {16, 0, 1, -1, 1, 0, -1}, {32, -1, 1, -1, 1, -1, -1},
                                     {64, -1, 1, 0, 1, -1, 0}, {128, -1, 1, 0, 2, -1, 1}};
    auto clampColumn = [cw](int v) { return std::clamp(v, 0, cw - 1); };
    auto clampRow = [ch](int v) { return std::clamp(v, 0, ch - 1); };
    for (int i = 0; i < ch; ++i) {
        for (int j = 0; j < cw; ++j) {
            MC_AStarP4_All::Cell* cell = cells->GetCell(j, i);
            if (!cell->passable)
                continue;
            // The numbers in the first column are stored as link bits and read back through the
            // LINK_ constants in MC_AStarP4_All::IsPassable, so the two have to agree.
            for (const auto& link : kLinks) {
                const int nj = j + link[5];
                const int ni = i + link[6];
                if (nj < 0 || ni < 0 || nj >= cw || ni >= ch)
                    continue;
                // Confines the search to a window around the two blocks, so that a link stands for
                // a local way across and not a long detour. For block (2,3) and the step (1,1),
                // away from the map edge, the window is x 16..32 and y 24..40.
                fineCells.SetBounds(8 * clampColumn(j + link[1]), 8 * clampColumn(j + link[2]),
                                    8 * clampRow(i + link[3]), 8 * clampRow(i + link[4]));
                // Each search runs between the block centres, or the nearest passable cells to
                // them if those are blocked.
                const PathPoint from = fine->GetNearestPassable(8 * j + 4, 8 * i + 4, 0.0f);
                const PathPoint to = fine->GetNearestPassable(8 * nj + 4, 8 * ni + 4, 0.0f);
                // Only the existence of a path counts. The link is set on this block alone; the
                // way back is tested when the neighbour's turn comes.
                if (fine->FindPath(from.x, from.y, 0, to.x, to.y, 0, unit) != nullptr)
                    cell->links |= link[0];
            }
        }
    }
    // Opens the window again, or the fine provider would stay confined to the last pair of blocks.
    fineCells.SetBounds(0, 10000, 0, 10000);

    // The nearest passable cell of every blocked cell: the cheapest passable cell of the first
    // square ring round it that has one.
    for (int i = 0; i < ch; ++i) {
        for (int j = 0; j < cw; ++j) {
            MC_AStarP4_All::Cell* cell = cells->GetCell(j, i);
            if (cell->passable)
                continue;
            // Stays -1 if no ring holds a passable cell.
            int found = -1;
            for (int k = 1; k < cw && k < ch && found < 0; ++k) {
                float best = 100000.0f;
                auto consider = [&](int x, int y) {
                    const MC_AStarP4_All::Cell* c = cells->GetCell(x, y);
                    // The comparison is strict, so of equally cheap cells the first one considered
                    // is kept: the row at i + k comes first, from left to right. Parts of the ring
                    // off the grid come back as null and are passed over.
                    if (c && c->passable && static_cast<float>(c->cost) < best) {
                        best = static_cast<float>(c->cost);
                        found = x + y * cw;
                    }
                };
                for (int x = j - k; x <= j + k; ++x)
                    consider(x, i + k);
                for (int x = j - k; x <= j + k; ++x)
                    consider(x, i - k);
                for (int y = i - k; y <= i + k; ++y)
                    consider(j - k, y);
                for (int y = i - k; y <= i + k; ++y)
                    consider(j + k, y);
            }
            cell->nearest = found;
        }
    }

    PathMap_AStarP4* coarse = new PathMap_AStarP4();
    coarse->SetSize(cw, ch);
    // From here the coarse map owns the cells and deletes them in its destructor.
    coarse->SetProvider(cells);
    return coarse;
}

// ---- PathSystem -----------------------------------------------------------------------------

PathSystem::~PathSystem() {
    for (PathLayer*& layer : m_pLayers) {
        if (layer)
            layer->Release();
        layer = nullptr;
    }
}

// Replaces whatever the slot held, giving up the system's reference to the old layer. The links
// between layers are not touched here, so Build has to run afterwards.
int PathSystem::SetLayer(int index, PathMap* map, int scale) {
    if (index < 0 || index >= kLayerCount)
        return 0;
    if (index > m_iHighest)
        m_iHighest = index;
    if (m_pLayers[index])
        m_pLayers[index]->Release();
    m_pLayers[index] = new PathLayer(map, scale);
    return 1;
}

PathLayer* PathSystem::GetLayer(int index) const {
    return index >= 0 && index < kLayerCount ? m_pLayers[index] : nullptr;
}

int PathSystem::Build(int withCoarseLayer) {
    // With layer 7 taken the coarse map has no slot: it is not built (it would be thrown away at
    // once), and the system does not claim a coarse layer it does not hold.
    if (withCoarseLayer == 1 && m_pLayers[0] && m_iHighest + 1 < kLayerCount) {
        PathLoader_AStarP6_To_AStarP4 loader;
        if (PathMap* coarse = loader.Load(m_pLayers[0]->m_pMap)) {
            // The scale matches the 8 x 8 blocks made by the loader. With only layer 0 set, the
            // coarse map becomes layer 1.
            SetLayer(m_iHighest + 1, coarse, 8);
            // Gives up the reference obtained from Load, which relies on the layer holding one of
            // its own.
            coarse->Release();
            m_bCoarseBuilt = 1;
        }
    }
    // Each layer is linked to the one directly below it in index. An empty slot breaks the chain:
    // with layers 0 and 2 set, layer 2 gets no finer layer.
    for (int k = kLayerCount - 2; k >= 0; --k) {
        if (m_pLayers[k + 1] && m_pLayers[k])
            m_pLayers[k + 1]->m_pFiner = m_pLayers[k];
    }
    return 1;
}

}  // namespace CPPath
