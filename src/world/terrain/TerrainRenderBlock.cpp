/*
 * Builds the mesh of one square terrain block at a chosen level of detail and draws it. SetLevel
 * fixes the grid, then Update turns height records into vertices, keeps a copy in m_vertices and
 * uploads them to m_vb. Render draws that buffer, whose positions are local to the block. The
 * fixed-function calls draw a second buffer with world positions and texture coordinates, made
 * from the copy when first needed after an Update. Indices, Template and Fill must number the
 * vertices alike: corners row by row, and on odd levels a row of cell centres after each corner
 * row but the last.
 */
#include "world/terrain/TerrainRenderBlock.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"

namespace D3D_Engine {

namespace {

// One height record decoded. The colour bytes are held lowest first, and Put joins them in the
// same order.
struct Sample {
    float z, nx, ny, nz;
    uint8_t colour[4];
};

// Heights are stored in tenths, so a record of 125 gives z = 12.5.
Sample Read(const TerrainHeightData& r, bool shaderColours) {
    Sample s;
    s.z = r.height / 10.0f;
    DecodeTerrainNormal(r, s.nx, s.ny, s.nz);
    // Without shader colours, bits 8 to 15 are spread over all four bytes: 0x11223344 becomes
    // 0x33333333.
    const uint32_t c = shaderColours ? r.colour : ((r.colour >> 8) & 0xFFu) * 0x01010101u;
    for (int i = 0; i < 4; ++i)
        s.colour[i] = static_cast<uint8_t>((c >> (8 * i)) & 0xFFu);
    return s;
}

// Leaves x and y alone; they come from Template, which has to run first.
void Put(TerrainVertex& v, const Sample& s) {
    v.z = s.z;
    v.nx = s.nx;
    v.ny = s.ny;
    v.nz = s.nz;
    v.colour = static_cast<DWORD>(s.colour[0]) | static_cast<DWORD>(s.colour[1]) << 8 |
               static_cast<DWORD>(s.colour[2]) << 16 | static_cast<DWORD>(s.colour[3]) << 24;
}

}  // namespace

// Starts from a default layout, so a false return never leaves parts of the previous level behind.
// For size 64, levels 0, 1 and 2 give 8192, 4096 and 2048 triangles: each level halves the count.
bool TerrainGridLayout::Set(int blockSize, int lod) {
    *this = TerrainGridLayout();
    if (blockSize < 1 || lod < 0 || lod > 60)
        return false;
    // The spacing doubles at every odd level: levels 0 to 4 give 1, 2, 2, 4, 4. An odd level
    // therefore has a spacing of at least 2, which puts its cell centres on real records.
    const int s = 1 << std::min((lod + 1) / 2, 30);
    const int d = blockSize / s;
    // The block is smaller than one cell, as with size 2 at level 3 (2 / 4 = 0).
    if (d < 1)
        return false;
    // Counted in 64 bits because a large block size would overflow int before the limit is tested.
    // Size 64 gives 65 x 65 = 4225 at level 0 and 33 x 33 + 32 x 32 = 2113 at level 1.
    const long long vertices = lod % 2 == 0 ? (d + 1LL) * (d + 1) : (d + 1LL) * (d + 1) + 1LL * d * d;
    // Indices are 16-bit, so 65535 is the highest vertex number. At level 0 size 255 just fits
    // (256 x 256 = 65536) and size 256 does not.
    if (vertices > 65536)
        return false;
    size = blockSize;
    level = lod;
    spacing = s;
    cells = d;
    vertexCount = static_cast<int>(vertices);
    triangleCount = lod % 2 == 0 ? 2 * d * d : 4 * d * d;
    return true;
}

// Writes the triangle list for the vertex order of Template, with the same winding on even and odd
// levels. It depends on the layout alone, so moving the block or changing its edges needs no new
// indices.
void TerrainGridLayout::Indices(std::vector<uint16_t>& out) const {
    out.clear();
    out.reserve(static_cast<size_t>(triangleCount) * 3);
    const int d = cells;
    auto tri = [&out](int a, int b, int c) {
        out.push_back(static_cast<uint16_t>(a));
        out.push_back(static_cast<uint16_t>(b));
        out.push_back(static_cast<uint16_t>(c));
    };
    if (Odd()) {
        // A row of d + 1 corners is followed by d centres. With d = 32 the stride is 65 and the
        // first centre is vertex 33.
        const int rowStride = 2 * d + 1;
        for (int r = 0; r < d; ++r) {
            for (int k = 0; k < d; ++k) {
                const int A = r * rowStride + k, B = A + 1;
                const int D = (r + 1) * rowStride + k, C = D + 1;
                const int M = r * rowStride + d + 1 + k;
                // Four triangles round the centre M, one for each side of the cell.
                tri(M, D, C);
                tri(M, C, B);
                tri(M, B, A);
                tri(M, A, D);
            }
        }
        return;
    }
    const int n = d + 1;
    auto V = [n](int row, int col) { return row * n + col; };
    // Even levels join 2 x 2 cells into a fan of eight triangles round the middle vertex. An odd
    // vertex on the block's edge then belongs to just two triangles, so when Fill moves it onto
    // the one before it, one triangle collapses and the other spans both cells.
    for (int gr = 0; gr < d; gr += 2) {
        for (int gc = 0; gc < d; gc += 2) {
            if (gr + 2 <= d && gc + 2 <= d) {
                const int C = V(gr + 1, gc + 1);
                tri(C, V(gr + 1, gc), V(gr + 2, gc));
                tri(C, V(gr + 2, gc), V(gr + 2, gc + 1));
                tri(C, V(gr + 2, gc + 1), V(gr + 2, gc + 2));
                tri(C, V(gr + 2, gc + 2), V(gr + 1, gc + 2));
                tri(C, V(gr + 1, gc + 2), V(gr, gc + 2));
                tri(C, V(gr, gc + 2), V(gr, gc + 1));
                tri(C, V(gr, gc + 1), V(gr, gc));
                tri(C, V(gr, gc), V(gr + 1, gc));
                continue;
            }
            // A grid of an odd cell count ends in half groups: their quads are cut along the
            // diagonal through the corner of even parity, with the same winding as the fans.
            for (int r = gr; r < std::min(gr + 2, d); ++r) {
                for (int c = gc; c < std::min(gc + 2, d); ++c) {
                    if ((r + c) % 2 == 0) {
                        tri(V(r, c), V(r + 1, c), V(r + 1, c + 1));
                        tri(V(r, c), V(r + 1, c + 1), V(r, c + 1));
                    } else {
                        tri(V(r + 1, c), V(r + 1, c + 1), V(r, c + 1));
                        tri(V(r + 1, c), V(r, c + 1), V(r, c));
                    }
                }
            }
        }
    }
}

// The flat, white block that Fill starts from and that stands in when there are no records.
// Positions are relative to the block's own corner.
void TerrainGridLayout::Template(float step, std::vector<TerrainVertex>& out) const {
    out.assign(static_cast<size_t>(vertexCount), TerrainVertex{0, 0, 0, 0, 0, 1, 0xFFFFFFFFu});
    const int d = cells;
    // World length of one cell: spacing 4 with step 0.5 gives 2, and the first centre of an odd
    // level then lies at (1, 1).
    const float unit = spacing * step;
    size_t at = 0;
    for (int r = 0; r <= d; ++r) {
        for (int c = 0; c <= d; ++c, ++at) {
            out[at].x = c * unit;
            out[at].y = r * unit;
        }
        if (Odd() && r < d) {
            for (int c = 0; c < d; ++c, ++at) {
                out[at].x = (c + 0.5f) * unit;
                out[at].y = (r + 0.5f) * unit;
            }
        }
    }
}

// `records` points at the block's first record. Rows and columns 0 to cells x spacing are read,
// both ends included, so the caller must supply one more record each way than the block has steps.
// `edges` marks the sides whose neighbour is coarser.
void TerrainGridLayout::Fill(float step, const TerrainHeightData* records, int stride, int edges, bool shaderColours,
                             std::vector<TerrainVertex>& out, float& minZ, float& maxZ) const {
    Template(step, out);
    const int d = cells, s = spacing;
    auto rec = [&](int row, int col) -> const TerrainHeightData& {
        return records[static_cast<size_t>(row) * static_cast<size_t>(stride) + static_cast<size_t>(col)];
    };
    // The range starts from a real record rather than 0, so that a block high above zero gets a
    // tight range.
    minZ = maxZ = rec(0, 0).height / 10.0f;
    const int rowStride = Odd() ? 2 * d + 1 : d + 1;  // vertices from one row of corners to the next
    size_t at = 0;
    for (int i = 0; i <= d; ++i) {
        for (int j = 0; j <= d; ++j, ++at) {
            Sample smp = Read(rec(i * s, j * s), shaderColours);
            // The coarser neighbour has no vertex at an odd place along the shared edge. A vertex
            // set halfway between the two it has would leave a T-junction: the rasteriser rounds
            // the two sides of the seam differently and the background sparkles through. The
            // vertex takes the place and values of the one before it along the edge instead, so
            // the two triangles beside it become one edge-to-edge with the neighbour's and the
            // other one degenerates.
            int at0 = -1;
            // With the left edge set, row 5 takes the vertex of row 4. The `i < d` and `j < d`
            // tests keep the block's corners in place when the cell count is odd.
            if ((edges & TERRAIN_EDGE_LEFT) && j == 0 && i % 2 == 1 && i < d)
                at0 = (i - 1) * rowStride;
            else if ((edges & TERRAIN_EDGE_RIGHT) && j == d && i % 2 == 1 && i < d)
                at0 = (i - 1) * rowStride + d;
            else if ((edges & TERRAIN_EDGE_BOTTOM) && i == 0 && j % 2 == 1 && j < d)
                at0 = j - 1;
            else if ((edges & TERRAIN_EDGE_TOP) && i == d && j % 2 == 1 && j < d)
                at0 = i * rowStride + j - 1;
            // The source lies at an even place earlier in the order, so it is already written and
            // holds its own record, not a moved one. The skipped height stays out of the z range.
            if (at0 >= 0) {
                out[at] = out[static_cast<size_t>(at0)];
                continue;
            }
            Put(out[at], smp);
            minZ = std::min(minZ, smp.z);
            maxZ = std::max(maxZ, smp.z);
        }
        if (Odd() && i < d) {
            for (int j = 0; j < d; ++j, ++at) {
                // The record in the middle of the cell: with spacing 4, cell (0, 0) reads row 2,
                // column 2.
                const Sample smp = Read(rec(i * s + s / 2, j * s + s / 2), shaderColours);
                Put(out[at], smp);
                minZ = std::min(minZ, smp.z);
                maxZ = std::max(maxZ, smp.z);
            }
        }
    }
    if (!Odd() || edges == 0)
        return;
    // On an odd level the centre of the cell beside a removed edge vertex would now lie on the
    // middle of the next cell's new edge (another T-junction, inside the block): it joins the
    // vertex the edge one went to, and that cell keeps the one triangle opposite.
    auto corner = [&](int row, int col) -> const TerrainVertex& {
        return out[static_cast<size_t>(row) * rowStride + col];
    };
    auto centre = [&](int row, int col) -> TerrainVertex& {
        return out[static_cast<size_t>(row) * rowStride + d + 1 + col];
    };
    // For k = 1 on the left edge, corner (1, 0) already sits on (0, 0), and the centre of cell (0,
    // 0) now joins it; three of that cell's triangles become empty. The z range still counts the
    // centre's own height, so it can only be wider than the mesh.
    for (int k = 1; k < d; k += 2) {
        if (edges & TERRAIN_EDGE_LEFT)
            centre(k - 1, 0) = corner(k - 1, 0);
        if (edges & TERRAIN_EDGE_RIGHT)
            centre(k - 1, d - 1) = corner(k - 1, d);
        if (edges & TERRAIN_EDGE_BOTTOM)
            centre(0, k - 1) = corner(0, k - 1);
        if (edges & TERRAIN_EDGE_TOP)
            centre(d - 1, k - 1) = corner(d, k - 1);
    }
}

CTerrainRenderBlock::~CTerrainRenderBlock() {
    Release();
}

// The assignment begins with Release, so the buffer pointers must already be null in the new
// object.
CTerrainRenderBlock::CTerrainRenderBlock(CTerrainRenderBlock&& other) noexcept {
    *this = std::move(other);
}

CTerrainRenderBlock& CTerrainRenderBlock::operator=(CTerrainRenderBlock&& other) noexcept {
    if (this != &other) {
        Release();
        m_layout = other.m_layout;
        m_step = other.m_step;
        m_originX = other.m_originX;
        m_originY = other.m_originY;
        m_edges = other.m_edges;
        m_shaderColours = other.m_shaderColours;
        m_minZ = other.m_minZ;
        m_maxZ = other.m_maxZ;
        // The buffers change owner: without nulling them in `other`, its destructor would release
        // them a second time.
        m_vb = std::exchange(other.m_vb, nullptr);
        m_ib = std::exchange(other.m_ib, nullptr);
        m_vertices = std::move(other.m_vertices);
        m_texturedVB = std::exchange(other.m_texturedVB, nullptr);
        m_texturedStale = other.m_texturedStale;
    }
    return *this;
}

// Must succeed before Update can build anything. Buffers are kept when the new grid has the same
// shape and step, and freed otherwise, since both their size and their index order depend on the
// grid.
bool CTerrainRenderBlock::SetLevel(int size, int level, float step) {
    TerrainGridLayout layout;
    const bool ok = layout.Set(size, level);
    if (!ok || layout.vertexCount != m_layout.vertexCount || layout.level != m_layout.level || step != m_step)
        Release();
    m_layout = layout;
    m_step = step;
    // Forgets the position, so the next Update to a real origin refills the vertices and Render
    // refuses to draw until then.
    m_originX = m_originY = -1;
    return ok;
}

// Creates whichever buffer is missing, so a call after a partial failure retries just that one.
// Managed buffers survive a device reset without being rebuilt here.
bool CTerrainRenderBlock::MakeBuffers() {
    if (m_vb && m_ib)
        return true;
    if (!g_lpD3DDevice || m_layout.vertexCount < 1)
        return false;
    if (!m_vb) {
        std::vector<TerrainVertex> vertices;
        m_layout.Template(m_step, vertices);
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(TerrainVertex));
        if (g_lpD3DDevice->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &m_vb, nullptr) != D3D_OK)
            m_vb = nullptr;
        void* p = nullptr;
        if (m_vb && m_vb->Lock(0, bytes, &p, 0) == D3D_OK && p) {
            std::memcpy(p, vertices.data(), bytes);
            m_vb->Unlock();
        }
    }
    if (!m_ib) {
        std::vector<uint16_t> indices;
        m_layout.Indices(indices);
        const UINT bytes = static_cast<UINT>(indices.size() * sizeof(uint16_t));
        if (g_lpD3DDevice->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_ib,
                                             nullptr) != D3D_OK)
            m_ib = nullptr;
        void* p = nullptr;
        if (m_ib && m_ib->Lock(0, bytes, &p, 0) == D3D_OK && p) {
            std::memcpy(p, indices.data(), bytes);
            m_ib->Unlock();
        }
    }
    return m_vb && m_ib;
}

// Returns true when new vertices were uploaded; false means either that nothing had changed or
// that the upload failed. x and y are the block's origin counted in height records.
bool CTerrainRenderBlock::Update(int x, int y, const TPLBlockRef<TerrainHeightData>* data, int edges,
                                 bool shaderColours, bool force) {
    // The records' contents are not compared, so a caller whose heights changed at the same origin
    // has to pass `force`.
    if (!force && x == m_originX && y == m_originY && edges == m_edges && shaderColours == m_shaderColours)
        return false;
    m_originX = x;
    m_originY = y;
    m_edges = edges;
    m_shaderColours = shaderColours;
    if (m_layout.vertexCount < 1 || !MakeBuffers())
        return false;
    std::vector<TerrainVertex> vertices;
    // A row needs size + 1 records, because the last column lies on the border with the next
    // block: size 64 needs a stride of at least 65.
    if (data && data->data && data->stride > m_layout.size)
        m_layout.Fill(m_step, data->data, data->stride, edges, shaderColours, vertices, m_minZ, m_maxZ);
    else {
        m_layout.Template(m_step, vertices);
        m_minZ = m_maxZ = 0.0f;
    }
    const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(TerrainVertex));
    void* p = nullptr;
    if (m_vb->Lock(0, bytes, &p, 0) != D3D_OK || !p)
        return false;
    std::memcpy(p, vertices.data(), bytes);
    m_vb->Unlock();
    // The copy is kept because the managed buffer is write-only and the fixed-function passes need
    // the vertices again.
    m_vertices = std::move(vertices);
    m_texturedStale = true;
    return true;
}

namespace {

// The vertex of the fixed-function passes: a terrain vertex followed by one pair of texture
// coordinates.
struct Textured {
    TerrainVertex v;
    float u, w;
};

}  // namespace

// Fills the world-placed buffer if an Update has made it stale. `step` must be the one given to
// SetLevel: the copied positions already carry it, and a different value does not mark the buffer
// stale.
bool CTerrainRenderBlock::MakeTextured(float step) {
    if (!g_lpD3DDevice || !m_ib || m_originX < 0 || m_originY < 0 || m_vertices.empty())
        return false;
    const UINT bytes = static_cast<UINT>(m_vertices.size() * sizeof(Textured));
    if (!m_texturedVB && g_lpD3DDevice->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &m_texturedVB,
                                                           nullptr) != D3D_OK) {
        m_texturedVB = nullptr;
        return false;
    }
    if (!m_texturedStale)
        return true;
    void* p = nullptr;
    if (m_texturedVB->Lock(0, bytes, &p, 0) != D3D_OK || !p)
        return false;
    // World positions, not block ones: the fixed-function path multiplies world, view and
    // projection into one matrix per draw, and two blocks with different translations would
    // round their shared edge differently (hairline cracks between them).
    const float side = m_layout.size * step;
    const float ox = step * m_originX, oy = step * m_originY;
    auto* out = static_cast<Textured*>(p);
    for (size_t i = 0; i < m_vertices.size(); ++i) {
        // The coordinates run from 0 at the block's origin towards 1 at its far side: in a block
        // of size 64, the vertex 16 steps along gets 0.25.
        out[i] = Textured{m_vertices[i], m_vertices[i].x / side, m_vertices[i].y / side};
        out[i].v.x += ox;
        out[i].v.y += oy;
    }
    m_texturedVB->Unlock();
    m_texturedStale = false;
    return true;
}

// The vertices are already in world space, so the matrix only lifts the ground by z. Blocks drawn
// with the same z share an identical matrix, which keeps their common edges together.
bool CTerrainRenderBlock::DrawWorld(float z) {
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    world._43 = z;
    g_lpD3DDevice->SetTransform(D3DTS_WORLD, &world);
    return DrawTriangles(m_texturedVB, sizeof(Textured));
}

// Binds the buffers and draws; vertex format, shaders, textures and blending must have been set by
// the caller. The performance counters grow only when the draw call succeeds.
bool CTerrainRenderBlock::DrawTriangles(IDirect3DVertexBuffer9* vertices, UINT stride) {
    g_lpD3DDevice->SetStreamSource(0, vertices, 0, stride);
    g_lpD3DDevice->SetIndices(m_ib);
    const bool ok =
        g_lpD3DDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(m_layout.vertexCount), 0,
                                            static_cast<UINT>(m_layout.triangleCount)) == D3D_OK;
    if (ok) {
        g_PerformanceMeter.m_iRenderTerrainTriangleNum += m_layout.triangleCount;
        g_PerformanceMeter.m_iRenderTerrainVertexNum += m_layout.vertexCount;
    }
    return ok;
}

bool CTerrainRenderBlock::RenderFixedTextured(float step, float z) {
    return MakeTextured(step) && DrawWorld(z);
}

// Draws the block once more with the coordinates and colours in m_perVertex, which must hold one
// entry per vertex in the order of m_vertices. The vertices go straight from system memory, so no
// buffer has to be kept for them.
bool CTerrainRenderBlock::DrawPerVertex(float step) {
    if (!g_lpD3DDevice || m_perVertex.size() != m_vertices.size())
        return false;
    // The positions exactly as MakeTextured writes them, so that the pass lands on the ground's
    // depths.
    const float ox = step * m_originX, oy = step * m_originY;
    std::vector<Textured> vertices(m_vertices.size());
    for (size_t i = 0; i < m_vertices.size(); ++i) {
        const PerVertex& p = m_perVertex[i];
        vertices[i] = Textured{m_vertices[i], p.u, p.v};
        vertices[i].v.x += ox;
        vertices[i].v.y += oy;
        // Replaces the ground's own colour; height and normal stay as they were.
        vertices[i].v.colour = p.colour;
    }
    std::vector<uint16_t> indices;
    m_layout.Indices(indices);
    D3DXMATRIX world;
    // No lift is applied here, so the depths match those of passes drawn with z = 0.
    D3DXMatrixIdentity(&world);
    g_lpD3DDevice->SetTransform(D3DTS_WORLD, &world);
    const bool ok = g_lpD3DDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                                          static_cast<UINT>(m_layout.triangleCount), indices.data(),
                                                          D3DFMT_INDEX16, vertices.data(), sizeof(Textured)) == D3D_OK;
    if (ok) {
        g_PerformanceMeter.m_iRenderTerrainTriangleNum += m_layout.triangleCount;
        g_PerformanceMeter.m_iRenderTerrainVertexNum += m_layout.vertexCount;
    }
    return ok;
}

bool CTerrainRenderBlock::Draw() {
    if (!g_lpD3DDevice || !m_vb || !m_ib)
        return false;
    return DrawTriangles(m_vb, sizeof(TerrainVertex));
}

// Needs an Update first, since the origin is negative until then.
bool CTerrainRenderBlock::Render(float step, float value, IDirect3DBaseTexture9* lightMap) {
    if (!g_lpD3DDevice || m_originX < 0 || m_originY < 0)
        return false;
    // m_vb holds block-local positions, so the vertex shader is given the block's world origin:
    // origin 128 with step 0.5 gives 64.
    const float c14[4] = {step * m_originX, step * m_originY, value, 0.0f};
    g_lpD3DDevice->SetVertexShaderConstantF(14, c14, 1);
    g_lpD3DDevice->SetTexture(15, lightMap);
    return Draw();
}

bool CTerrainRenderBlock::RenderFixed(float step, float z) {
    // The same world-placed vertices as the ground's layer passes, so that a pass over the
    // ground lands on exactly its depths.
    return MakeTextured(step) && DrawWorld(z);
}

// Can be called repeatedly. The layout and step survive, so a later Update can build the buffers
// again without another SetLevel.
void CTerrainRenderBlock::Release() {
    if (m_texturedVB)
        m_texturedVB->Release();
    m_texturedVB = nullptr;
    m_texturedStale = true;
    m_vertices.clear();
    m_perVertex.clear();
    if (m_vb)
        m_vb->Release();
    if (m_ib)
        m_ib->Release();
    m_vb = nullptr;
    m_ib = nullptr;
    // Without this reset, an Update to the old origin would be taken as unchanged and the buffers
    // would stay missing.
    m_originX = m_originY = -1;
}

}  // namespace D3D_Engine
