/*
 * Turns a screen point into a world-space ray, intersects rays and segments with a mesh's
 * triangles, and finds a mesh's height under a point. The ray and segment entry points both run
 * Pick, which places the vertices in world space, rejects on a bounding box, then walks the faces
 * and keeps the nearest hit. A hit can also be tested against the sub-material's alpha mask, by
 * the same code that serves callers who already have a face and a hit point. The height query is
 * separate: it works in the x, y plane and stops at the first face that fits.
 */
#include "scene/mesh/MeshPick.h"

#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/MaterialRecord.h"
#include "engine/PointMath.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"
#include "scene/shape/PickTests.h"
#include "scene/shape/Shape.h"

#include <cmath>

namespace D3D_Engine {

namespace {

// A zero-length vector comes back unchanged instead of being divided by zero, so a degenerate
// triangle yields a zero normal.
_POINT3 Unit(const _POINT3& v) {
    const float l = std::sqrt(Dot(v, v));
    return l > 0.0f ? _POINT3(v.x / l, v.y / l, v.z / l) : v;
}
float Distance(const _POINT3& a, const _POINT3& b) {
    const _POINT3 d = Sub(a, b);
    return std::sqrt(Dot(d, d));
}

// tan(fov / 2) from the table at 0.01 degree steps: index fov x 50.
float HalfTan(float fov) {
    // A field of view of 60 gives index 3000, the entry for 30.00 degrees. Values outside the
    // table fall back to entry 0.
    const float at = fov * 50.0f;
    int index = at > 0.0f && at < static_cast<float>(kTanTableSize) ? static_cast<int>(at) : 0;
    return g_TanTable[index];
}

// Whether the mask of the face's sub-material lets the hit through.
bool MaskPasses(const MATERIAL* material, const P3DMeshGeometry& g, const P3DFace& face, const _POINT3 tri[3],
                const _POINT3& hit) {
    // The modulo wraps ids beyond the sub-material count: id 5 with 3 sub-materials uses number 2.
    // The count must be non-zero, which both callers check first.
    const SUBMATERIAL& sub = material->lpSubMaterials[face.materialId % material->dwSubMaterialNum];
    const int width = static_cast<int>(sub.AlphaMaskHeader[0]);
    const int height = static_cast<int>(sub.AlphaMaskHeader[1]);
    const DWORD channel = sub.AlphaMaskHeader[3];
    // Without a usable mask or UV channel the hit counts as solid, and so does a face whose UV
    // indices run past the channel below.
    if (!sub.lpAlphaMask || width <= 0 || height <= 0 || channel > 2)
        return true;
    const auto& uv = g.uv[channel];
    for (int k = 0; k < 3; ++k)
        if (face.uv[channel][k] >= uv.size())
            return true;
    const _POINT3 normal = Unit(Cross(Sub(tri[2], tri[0]), Sub(tri[1], tri[0])));
    float u = 0.0f, v = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const _POINT3& a = tri[(k + 1) % 3];
        const _POINT3& b = tri[(k + 2) % 3];
        // Barycentric weight of corner k: the hit's distance from the opposite edge a-b, divided
        // by the corner's own distance from it. That is 1 at the corner and 0 on the edge. Both
        // distances use the same direction, so its sign and the winding cancel out. A collapsed
        // triangle gives weight 0.
        const _POINT3 across = Unit(Cross(Sub(b, a), normal));
        const float corner = Dot(Sub(tri[k], a), across);
        const float w = corner != 0.0f ? Dot(Sub(hit, a), across) / corner : 0.0f;
        u += w * uv[face.uv[channel][k]][0];
        v += w * uv[face.uv[channel][k]][1];
    }
    // Repeats the mask outside 0..1. With size 64, 1.25 becomes 80 and wraps to texel 16, while
    // -0.25 becomes -16, stays negative after the remainder and is moved to 48. NaN fails the
    // range test and reads texel 0.
    auto wrap = [](float value, int size) {
        if (!(value > -2147483648.0f && value < 2147483647.0f))
            return 0;
        int t = static_cast<int>(value * static_cast<float>(size)) % size;
        return t < 0 ? t + size : t;
    };
    const int tx = wrap(u, width);
    const int ty = wrap(v, height);
    return sub.lpAlphaMask[static_cast<size_t>(ty) * static_cast<size_t>(width) + static_cast<size_t>(tx)] != 0;
}

// Returns the distance from ray[0], or -1. Missing data or a missed box returns before any output
// is written. Once the face loop has run without a hit, faceOut and groupOut receive -1, but
// hitPos and hitNormal stay untouched.
float Pick(const _POINT3 ray[2], CMesh* mesh, _POINT3* hitPos, _POINT3* hitNormal, int* faceOut, int* groupOut,
           int faceMode, int useMask, std::vector<TPickMeshResult>* results, bool segment) {
    TMeshData* data = GetMeshData(mesh);
    if (!data)
        return -1.0f;
    const P3DMeshGeometry& g = data->lpGeometry->geometry;
    if (g.vertexSets.empty())
        return -1.0f;
    const std::vector<P3DVertex>& vertices = g.vertexSets[0];
    std::vector<_POINT3> world(vertices.size());
    const int bones = UpdateMeshBoneMatrix(mesh, 1);
    // A skinned mesh has to be posed before it can be boxed, so its box is built from the blended
    // vertices and tested without a matrix. The weights are used as stored, without normalising
    // their sum.
    if (bones > 0) {
        ShapeAABB box;
        for (size_t i = 0; i < vertices.size(); ++i) {
            const P3DVertex& v = vertices[i];
            _POINT3 sum(0, 0, 0);
            const _POINT3 p(v.position[0], v.position[1], v.position[2]);
            for (int k = 0; k < v.influenceNum; ++k) {
                _POINT3 q;
                Vector3_X_Matrix(&p, &mesh->m_pSkinBones[v.bones[k]].SkinTM, &q);
                sum = _POINT3(sum.x + q.x * v.weights[k], sum.y + q.y * v.weights[k], sum.z + q.z * v.weights[k]);
            }
            world[i] = sum;
            if (i == 0)
                box.m_vMin = box.m_vMax = sum;
            box.m_vMin =
                _POINT3(std::fmin(box.m_vMin.x, sum.x), std::fmin(box.m_vMin.y, sum.y), std::fmin(box.m_vMin.z, sum.z));
            box.m_vMax =
                _POINT3(std::fmax(box.m_vMax.x, sum.x), std::fmax(box.m_vMax.y, sum.y), std::fmax(box.m_vMax.z, sum.z));
        }
        box.SetNull(false);
        const float d = segment ? IntersectSegmentBox(ray, box, nullptr, nullptr, PICK_FACE_BOTH)
                                : IntersectRayBox(ray, box, nullptr, nullptr, PICK_FACE_BOTH);
        if (d < 0.0f)
            return -1.0f;
    } else {
        // The stored box is tested through the world matrix first, so a miss costs no vertex
        // transforms.
        const P3DBox& b = g.boxes[0];
        const ShapeAABB box(_POINT3(b.max[0], b.max[1], b.max[2]), _POINT3(b.min[0], b.min[1], b.min[2]));
        const float d = segment ? IntersectSegmentBox(ray, box, &mesh->m_WorldTM, nullptr, PICK_FACE_BOTH)
                                : IntersectRayBox(ray, box, &mesh->m_WorldTM, nullptr, PICK_FACE_BOTH);
        if (d < 0.0f)
            return -1.0f;
        for (size_t i = 0; i < vertices.size(); ++i) {
            const _POINT3 p(vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]);
            Vector3_X_Matrix(&p, &mesh->m_WorldTM, &world[i]);
        }
    }
    const MATERIAL* material = nullptr;
    if (useMask == 1 && mesh->m_iMaterialIndex >= 0) {
        const MATERIAL* m = GetMaterialByIndex(static_cast<UINT>(mesh->m_iMaterialIndex), FALSE);
        // The built flag is read with acquire ordering before the material's other fields, and a
        // material with no sub-materials is dropped because MaskPasses divides by their count.
        if (m && m->bBuilt.load(std::memory_order_acquire) && m->dwSubMaterialNum)
            material = m;
    }
    float best = -1.0f;
    int bestFace = -1;
    for (size_t f = 0; f < g.faces.size(); ++f) {
        const P3DFace& face = g.faces[f];
        const _POINT3 tri[3] = {world[face.vertex[0]], world[face.vertex[1]], world[face.vertex[2]]};
        _POINT3 hit;
        const bool crossed = segment ? IntersectSegmentTriangle(ray, tri, &hit, faceMode, nullptr, 0.00001f)
                                     : IntersectRayTriangle(ray, tri, &hit, faceMode, nullptr, 0.00001f);
        if (!crossed)
            continue;
        const float d = Distance(ray[0], hit);
        // Without a result list, a face no nearer than the best hit is skipped before the costlier
        // mask test. With a list, farther hits go on too.
        if (!(bestFace < 0 || results || d < best))
            continue;
        // The mask is tested before the best hit is updated, so a see-through texel does not hide
        // the faces behind it.
        if (material && !MaskPasses(material, g, face, tri, hit))
            continue;
        if (bestFace < 0 || d < best) {
            best = d;
            bestFace = static_cast<int>(f);
            if (hitPos)
                *hitPos = hit;
        }
        // Hits are appended in face order, not sorted by distance, and entries already in the list
        // are kept.
        if (results)
            results->push_back(
                {d, hit, Unit(Cross(Sub(tri[2], tri[0]), Sub(tri[1], tri[0]))), static_cast<int32_t>(f), face.groupId});
    }
    if (hitNormal && bestFace >= 0) {
        const P3DFace& face = g.faces[static_cast<size_t>(bestFace)];
        *hitNormal = Unit(Cross(Sub(world[face.vertex[2]], world[face.vertex[0]]),
                                Sub(world[face.vertex[1]], world[face.vertex[0]])));
    }
    if (faceOut)
        *faceOut = bestFace;
    if (groupOut)
        *groupOut = bestFace >= 0 ? g.faces[static_cast<size_t>(bestFace)].groupId : -1;
    return bestFace >= 0 ? best : -1.0f;
}

}  // namespace

void ComputeScreenRay(TCamera* camera, int x, int y, _POINT3 ray[2]) {
    const float width = static_cast<float>(g_WindowRect.right - g_WindowRect.left);
    const float height = static_cast<float>(g_WindowRect.bottom - g_WindowRect.top);
    const float sx = width != 0.0f ? (static_cast<float>(x) / width - 0.5f) * 2.0f : 0.0f;
    const float sy = height != 0.0f ? (0.5f - static_cast<float>(y) / height) * 2.0f : 0.0f;
    if (camera->dwFlags == 0) {
        const _POINT3 ahead(sx * HalfTan(camera->FOV_H), sy * HalfTan(camera->FOV_V), -1.0f);
        ray[0] = camera->Body;
        Vector3_X_Matrix(&ahead, &camera->MatrixCameraInv, &ray[1]);
        return;
    }
    // In this mode the two FOV fields act as the full width and height of the view, not as angles:
    // FOV_H = 40 with sx = 0.5 starts the ray 10 units to the side. Rays for different pixels are
    // parallel.
    const float a = sx * camera->FOV_H / 2.0f;
    const float b = sy * camera->FOV_V / 2.0f;
    const _POINT3 near(a, b, 0.0f), far(a, b, -1.0f);
    Vector3_X_Matrix(&near, &camera->MatrixCameraInv, &ray[0]);
    Vector3_X_Matrix(&far, &camera->MatrixCameraInv, &ray[1]);
}

// Makes the checks MaskPasses relies on: a built material, a non-zero sub-material count and a
// face index within range.
bool MeshFaceMaskPasses(const CMesh* mesh, int face, const _POINT3 corners[3], const _POINT3& hit) {
    TMeshData* data = GetMeshData(mesh);
    if (!data || !data->lpGeometry || mesh->m_iMaterialIndex < 0 || face < 0)
        return true;
    const P3DMeshGeometry& g = data->lpGeometry->geometry;
    const MATERIAL* material = GetMaterialByIndex(static_cast<UINT>(mesh->m_iMaterialIndex), FALSE);
    if (!material || !material->bBuilt.load(std::memory_order_acquire) || !material->dwSubMaterialNum ||
        static_cast<size_t>(face) >= g.faces.size())
        return true;
    return MaskPasses(material, g, g.faces[static_cast<size_t>(face)], corners, hit);
}

float PickMeshByRay(const _POINT3 ray[2], CMesh* mesh, _POINT3* hitPos, _POINT3* hitNormal, int* face, int* groupId,
                    int faceMode, int useMask, std::vector<TPickMeshResult>* results) {
    return Pick(ray, mesh, hitPos, hitNormal, face, groupId, faceMode, useMask, results, false);
}

float PickMeshBySegment(const _POINT3 seg[2], CMesh* mesh, _POINT3* hitPos, _POINT3* hitNormal, int* face, int* groupId,
                        int faceMode, int useMask, std::vector<TPickMeshResult>* results) {
    return Pick(seg, mesh, hitPos, hitNormal, face, groupId, faceMode, useMask, results, true);
}

// Places the unskinned vertices with m_CurrentTM, where Pick uses the skin or m_WorldTM, so x, y
// and the height are in that matrix's space. Stacked faces are not compared: the lowest face index
// that fits wins.
int GetMeshHeight(CMesh* mesh, float x, float y, float* height, _POINT3* normal, int* faceOut, int* groupId,
                  int faceMode) {
    TMeshData* data = GetMeshData(mesh);
    if (!data || data->lpGeometry->geometry.vertexSets.empty())
        return -1;
    const P3DMeshGeometry& g = data->lpGeometry->geometry;
    const std::vector<P3DVertex>& vertices = g.vertexSets[0];
    std::vector<_POINT3> world(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const _POINT3 p(vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]);
        Vector3_X_Matrix(&p, &mesh->m_CurrentTM, &world[i]);
    }
    for (size_t f = 0; f < g.faces.size(); ++f) {
        ++g_PerformanceMeter.m_iPickHeightTriangleNum;
        const P3DFace& face = g.faces[f];
        const _POINT3 t[3] = {world[face.vertex[0]], world[face.vertex[1]], world[face.vertex[2]]};
        bool inside = true;
        for (int j = 0; j < 3 && inside; ++j) {
            const _POINT3& a = t[j];
            const _POINT3& k = t[(j + 1) % 3];
            const _POINT3& l = t[(j + 2) % 3];
            // m tells on which side of edge a-k the third corner lies, and side tells the same for
            // the point. Equal signs mean inside for either winding, and a point on the edge
            // counts. For a (0,0), k (4,0), l (0,4), m is -16; point (1,1) gives side -4 and
            // passes, (1,-1) gives 4 and fails. A triangle seen edge-on has m = 0 and is rejected.
            const float m = (k.y - a.y) * (l.x - a.x) - (k.x - a.x) * (l.y - a.y);
            const float side = (x - a.x) * (k.y - a.y) - (y - a.y) * (k.x - a.x);
            inside = m != 0.0f && m * side >= 0.0f;
        }
        if (!inside)
            continue;
        const _POINT3 n = Cross(Unit(Sub(t[1], t[2])), Unit(Sub(t[0], t[2])));
        // Mode 0 takes faces whose n.z is positive, 2 those where it is negative, 1 both. Zero is
        // refused in each mode because the height divides by n.z.
        const bool accepted = (faceMode == 0 && n.z > 0.0f) || faceMode == 1 || (faceMode == 2 && n.z < 0.0f);
        if (!accepted || n.z == 0.0f)
            continue;
        // Solves the plane through t[2] for z. The length of n cancels in the division, so it is
        // normalised only for the caller's output.
        if (height)
            *height = t[2].z - ((y - t[2].y) * n.y + (x - t[2].x) * n.x) / n.z;
        if (normal)
            *normal = Unit(n);
        if (faceOut)
            *faceOut = static_cast<int>(f);
        if (groupId)
            *groupId = face.groupId;
        return face.groupId;
    }
    return -1;
}

}  // namespace D3D_Engine
