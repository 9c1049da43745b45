// What the terrain hands out of its drawing state: the ground blocks' draw records under a box and
// the grass colour texture.
#include "engine/Engine.h"
#include "engine/draw/Renderable.h"
#include "scene/shape/Shape.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainRender.h"

namespace D3D_Engine {

// Collects draw records for the terrain blocks whose square a box touches in x and y, and hands
// out the grass colour texture, loaded on first request. The box is tested against the whole
// visible square, then against each centre and ring block; z plays no part. Records are appended,
// so the caller clears the list.
bool CTerrain::GetRenderData(const ShapeAABB& box, std::vector<TRenderData>* list) {
    if (!m_bInit || m_cfg.blockSize < 1 || !list || m_iRange <= 0)
        return false;
    const _POINT3& lo = box.GetMin();
    const _POINT3& hi = box.GetMax();
    const RECT square = GetVisualBlockRect();
    // In this rectangle `bottom` is the lower y bound and `top` the upper.
    if (hi.x < square.left || lo.x > square.right || hi.y < square.bottom || lo.y > square.top)
        return false;
    const float S = static_cast<float>(m_cfg.vertexStep);
    const float side = static_cast<float>(m_cfg.blockSize) * S;
    const auto add = [&](CTerrainBlock& b) {
        if (!b.m_bHasData)
            return;
        // Block origins are in vertex units: origin 96 with step 2 and block size 32 covers 192 to
        // 256.
        const float x0 = b.m_iOriginX * S, y0 = b.m_iOriginY * S;
        if (hi.x < x0 || lo.x > x0 + side || hi.y < y0 || lo.y > y0 + side)
            return;
        CTerrainRenderBlock* rb = GetRenderBlock(&b);
        if (!rb)
            return;
        TRenderData d;
        d.PTData.SetStreamStage(0, rb->VertexBuffer(), sizeof(TerrainVertex), 0);
        d.PTData.SetIndics(rb->IndexBuffer(), 0);
        d.PTData.SetNumVB(static_cast<UINT>(rb->Layout().vertexCount));
        d.PTData.SetPrimitiveCount(static_cast<UINT>(rb->Layout().triangleCount));
        d.PTData.SetPrimitiveType(D3DPT_TRIANGLELIST);
        d.PTData.SetFvF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
        // The block's vertices stand relative to its origin.
        d.TM._41 = S * static_cast<float>(rb->OriginX());
        d.TM._42 = S * static_cast<float>(rb->OriginY());
        list->push_back(d);
    };
    for (CTerrainBlock& b : m_CentreBlocks)
        add(b);
    for (CTerrainBlock& b : m_RingBlocks)
        add(b);
    return true;
}

// While the pointer is null and a file name is configured, each call tries the load again. Once
// loaded, the same texture is returned.
Texture* CTerrain::GetGrassColorTexture() {
    if (!m_bInit)
        return nullptr;
    TerrainRenderData& r = RenderData();
    if (!r.grassColour && !m_cfg.grassColorFile.empty())
        r.grassColour = LoadTexture(m_cfg.grassColorFile.c_str(), FALSE, TRUE);
    return r.grassColour;
}

}  // namespace D3D_Engine
