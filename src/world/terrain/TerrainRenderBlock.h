#pragma once
// The drawable side of one height block of the terrain: a regular grid at one level of detail in
// a vertex buffer and an index buffer of its own, filled from the height cache's records, with the
// edges that border a coarser ring stitched so that no cracks open between the two.
//
// Levels: spacing 2^((level + 1) / 2) vertex units, d = size / spacing cells a side. Even levels
// hold (d + 1)^2 corner vertices row by row and cut the grid into 2 x 2 fans whose diagonals meet
// at the vertices whose row and column have the same parity; odd levels add a centre vertex to
// every cell (rows of d + 1 corners, each followed by a row of d centres) and draw four triangles
// round it. Vertices are 28 bytes: position, normal, colour, positions local to the block in world
// units (the block origin goes to vertex-shader constant c14; the fixed-function path draws a
// second copy placed in the world).
#include <cstdint>
#include <vector>

#include "d3d9/D3D9Types.h"
#include "world/streaming/PreLoadBlock.h"
#include "world/streaming/TerrainTiles.h"

namespace D3D_Engine {

// Edge flags: the neighbour on that side is drawn at a coarser level.
enum : int { TERRAIN_EDGE_LEFT = 1, TERRAIN_EDGE_TOP = 2, TERRAIN_EDGE_RIGHT = 4, TERRAIN_EDGE_BOTTOM = 8 };

struct TerrainVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD colour;
};
static_assert(sizeof(TerrainVertex) == 28, "a terrain vertex is 28 bytes");

// The grid of one level: vertex and triangle counts and the 16-bit index list (three per
// triangle, the fan centre first). False when the grid would not fit 16-bit indices.
struct TerrainGridLayout {
    int size = 0;
    int level = 0;
    int spacing = 1;
    int cells = 0;  // d
    int vertexCount = 0;
    int triangleCount = 0;
    bool Set(int blockSize, int lod);
    bool Odd() const { return level % 2 != 0; }
    void Indices(std::vector<uint16_t>& out) const;
    // The template vertices (flat, normal up, opaque white) for a vertex step of `step`.
    void Template(float step, std::vector<TerrainVertex>& out) const;
    // The vertices filled from height records: `records` is the record of the block's origin,
    // `stride` records a row. `edges` the TERRAIN_EDGE_* bits to stitch; `shaderColours` keeps
    // the record's colour, else its second colour byte is repeated in all four bytes (a grey
    // light level for the fixed-function path).
    void Fill(float step, const TerrainHeightData* records, int stride, int edges, bool shaderColours,
              std::vector<TerrainVertex>& out, float& minZ, float& maxZ) const;
};

class CTerrainRenderBlock {
public:
    CTerrainRenderBlock() = default;
    ~CTerrainRenderBlock();
    CTerrainRenderBlock(const CTerrainRenderBlock&) = delete;
    CTerrainRenderBlock& operator=(const CTerrainRenderBlock&) = delete;
    CTerrainRenderBlock(CTerrainRenderBlock&& other) noexcept;
    CTerrainRenderBlock& operator=(CTerrainRenderBlock&& other) noexcept;

    // Lays the block out for a level; the buffers are made again at the next Update when the
    // layout changed. The origin is forgotten. False when the grid does not fit 16-bit indices.
    bool SetLevel(int size, int level, float step);
    // Fills the block for origin (x, y) in vertex units from the records (null: flat template).
    // Nothing happens when the origin and edges are unchanged and `force` is clear. True when the
    // vertices were written.
    bool Update(int x, int y, const TPLBlockRef<TerrainHeightData>* data, int edges, bool shaderColours, bool force);
    // Shader drawing: c14 = (step * originX, step * originY, value, 0), the block's buffers, the
    // light map on sampler 15, one indexed list. Counts go to the engine's frame statistics.
    bool Render(float step, float value, IDirect3DBaseTexture9* lightMap);
    // Fixed-function drawing of the block's world-placed vertices (the buffer RenderFixedTextured
    // draws: the FVF set must declare one texture coordinate set); the world transform only lifts
    // them by z.
    bool RenderFixed(float step, float z);
    // Binds the block's buffers and draws it with whatever state is set.
    bool Draw();
    // Fixed-function drawing with block coordinates (0..1 across the block) as texture
    // coordinate set 0, for the layer passes: a second vertex buffer of position, normal, colour
    // and (u, v), made from the block's vertices when first needed, positions in world units.
    bool RenderFixedTextured(float step, float z);
    // The same vertices, each with the colour and coordinates `with` gives it: called as
    // with(vertex, colour, u, v) with the vertex's position in world units and its colour and
    // block coordinates to change. Drawn from memory: for per-vertex values the fixed pipeline
    // cannot make from positions. The world transform is the identity.
    template <typename With>
    bool RenderFixedWith(float step, With with);
    void Release();

    const TerrainGridLayout& Layout() const { return m_layout; }
    int OriginX() const { return m_originX; }
    int OriginY() const { return m_originY; }
    int Edges() const { return m_edges; }
    bool ShaderColours() const { return m_shaderColours; }
    float MinZ() const { return m_minZ; }
    float MaxZ() const { return m_maxZ; }
    bool HasBuffers() const { return m_vb && m_ib; }
    IDirect3DVertexBuffer9* VertexBuffer() const { return m_vb; }
    IDirect3DIndexBuffer9* IndexBuffer() const { return m_ib; }

private:
    // Draws the world-placed vertices with the colours and coordinates in m_perVertex.
    bool DrawPerVertex(float step);
    bool MakeBuffers();
    // The world-placed vertex buffer with block coordinates, refreshed after an Update.
    bool MakeTextured(float step);
    bool DrawWorld(float z);
    // The block's triangles from `vertices` (records of `stride` bytes) with its index buffer,
    // counted in the performance meter when drawn.
    bool DrawTriangles(IDirect3DVertexBuffer9* vertices, UINT stride);

    TerrainGridLayout m_layout;
    float m_step = 1.0f;
    int m_originX = -1, m_originY = -1;
    int m_edges = 0;
    bool m_shaderColours = false;
    float m_minZ = 0.0f, m_maxZ = 0.0f;
    IDirect3DVertexBuffer9* m_vb = nullptr;
    IDirect3DIndexBuffer9* m_ib = nullptr;
    std::vector<TerrainVertex> m_vertices;  // what m_vb holds
    IDirect3DVertexBuffer9* m_texturedVB = nullptr;
    bool m_texturedStale = true;
    struct PerVertex {
        DWORD colour;
        float u, v;
    };
    std::vector<PerVertex> m_perVertex;  // for RenderFixedWith
};

template <typename With>
bool CTerrainRenderBlock::RenderFixedWith(float step, With with) {
    if (m_originX < 0 || m_originY < 0 || m_vertices.empty())
        return false;
    m_perVertex.resize(m_vertices.size());
    const float side = static_cast<float>(m_layout.size) * step;
    TerrainVertex world;
    for (size_t i = 0; i < m_vertices.size(); ++i) {
        world = m_vertices[i];
        world.x += step * static_cast<float>(m_originX);
        world.y += step * static_cast<float>(m_originY);
        PerVertex& out = m_perVertex[i];
        out = PerVertex{m_vertices[i].colour, m_vertices[i].x / side, m_vertices[i].y / side};
        with(static_cast<const TerrainVertex&>(world), out.colour, out.u, out.v);
    }
    return DrawPerVertex(step);
}

}  // namespace D3D_Engine
