/*
 * Answers height, normal and material queries at world positions straight from the streamers it
 * points to. Height and normal both go through Corners, which finds the grid square and the
 * fractions inside it, then blend the four records with the same bilinear weights. Material is not
 * blended: it reads one vertex position. A missing streamer gives 0, or a normal pointing straight
 * up.
 */
#include "world/streaming/StreamedTerrainSurface.h"
#include "foundation/NumberConversions.h"

#include <cmath>

namespace D3D_Engine {

StreamedTerrainSurface::StreamedTerrainSurface(const CPreLoadHmpBlock* heights, const CPreLoadMtlBlock* materials,
                                               int blockSize, int texMaskSize, float vertexStep)
    : m_heights(heights), m_materials(materials), m_blockSize(blockSize), m_texMaskSize(texMaskSize),
      m_step(vertexStep) {}

bool StreamedTerrainSurface::Corners(float x, float y, TerrainHeightData (&c)[4], float& fx, float& fy) const {
    // Written as a negated comparison so that a NaN step is refused along with zero and negative
    // ones.
    if (!m_heights || !(m_step > 0.0f))
        return false;
    const float vx = x / m_step, vy = y / m_step;
    // Floor, unlike a cast, keeps the fractions in 0..1 left of the origin: with a step of 100, x
    // = -50 gives column -1 and fx 0.5.
    const float x0 = std::floor(vx), y0 = std::floor(vy);
    fx = vx - x0;
    fy = vy - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    // A position on the window's last row or column reads its own vertex for the far corners.
    auto get = [&](int dx, int dy, TerrainHeightData& out) {
        return m_heights->GetHeightData(ix + dx, iy + dy, out) || m_heights->GetHeightData(ix, iy, out);
    };
    return get(0, 0, c[0]) && get(1, 0, c[1]) && get(0, 1, c[2]) && get(1, 1, c[3]);
}

float StreamedTerrainSurface::GetTerrainHeight(float x, float y) const {
    TerrainHeightData c[4];
    float fx = 0.0f, fy = 0.0f;
    if (!Corners(x, y, c, fx, fy))
        return 0.0f;
    const float low = c[0].height * (1.0f - fx) + c[1].height * fx;
    const float high = c[2].height * (1.0f - fx) + c[3].height * fx;
    return (low * (1.0f - fy) + high * fy) / 10.0f;
}

void StreamedTerrainSurface::GetTerrainNormal(float x, float y, float& nx, float& ny, float& nz) const {
    nx = ny = 0.0f;
    nz = 1.0f;
    TerrainHeightData c[4];
    float fx = 0.0f, fy = 0.0f;
    if (!Corners(x, y, c, fx, fy))
        return;
    // The weights follow the corner order of Corners and add up to 1.
    const float w[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        float n[3];
        DecodeTerrainNormal(c[i], n[0], n[1], n[2]);
        for (int k = 0; k < 3; ++k)
            sum[k] += w[i] * n[k];
    }
    const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // Normals that cancel out leave no direction to scale, so the upright default set above
    // stands.
    if (length > 0.0f) {
        nx = sum[0] / length;
        ny = sum[1] / length;
        nz = sum[2] / length;
    }
}

int StreamedTerrainSurface::GetMaterial(float x, float y, TerrainMaterialData& out) const {
    if (!m_materials || !(m_step > 0.0f))
        return 0;
    return m_materials->GetMaterialData(NumberConversions::SaturateToInt32(x / m_step),
                                        NumberConversions::SaturateToInt32(y / m_step), &out);
}

}  // namespace D3D_Engine
