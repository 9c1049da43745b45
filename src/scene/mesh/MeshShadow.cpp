#include "scene/mesh/MeshShadow.h"
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceSteps.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "engine/frame/PostProcess.h"
#include "engine/shader/ShaderPack.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshRender.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace D3D_Engine {
namespace {

// Edge marks at or above 254 name a silhouette candidate and its direction; generations stay below.
constexpr uint8_t kEdgeForward = 254;   // the lit face runs a -> b
constexpr uint8_t kEdgeBackward = 255;  // the lit face runs b -> a
constexpr uint8_t kGenerationWrap = 253;

TMeshShadow* RecordOf(TMeshData* data, TMeshShadow* record) {
    return record ? record : &data->lpGeometry->shadow;
}

bool MarksReady(const TMeshGeometry& g) {
    const size_t vertices = g.geometry.vertexSets.empty() ? 0 : g.geometry.vertexSets[0].size();
    return vertices && g.shadowVertexMarks.size() == vertices && g.shadowEdgeMarks.size() == g.geometry.edges.size() &&
           g.shadowPositions.size() == vertices;
}

// The shadow record of a built mesh whose edge marks are ready and whose record holds its
// buffers; null otherwise.
TMeshShadow* ReadyShadowRecord(TMeshData* data, TMeshShadow* record) {
    if (!data || !data->bBuilt.load() || !data->lpGeometry || !MarksReady(*data->lpGeometry))
        return nullptr;
    TMeshShadow* r = RecordOf(data, record);
    return r->bValid && r->lpVB && r->lpIB ? r : nullptr;
}

bool LightOn() {
    return g_ShadowLights[0].bEnable != 0;
}

struct ShadowVertex {
    float x, y, z;
};

// The near cap lies on the caster's own lit faces. Drawn exactly there it passes the depth test
// about as often as it fails (the faces and the volume reach the depth buffer by different
// arithmetic), and wherever it passes the lit face counts as inside the volume and is darkened.
// Seen through a perspective camera, the whole volume is pushed away from the eye by a small
// fraction of its distance (view space scaled about the eye), which moves nothing on the screen and
// puts the near cap just behind the faces it lies on.
void PushVolumeFromEye(IDirect3DDevice9& device, const TCamera& camera) {
    constexpr float kPush = 1.0f + 1.0f / 4096.0f;
    if (camera.MatrixProjection._34 == 0.0f)
        return;
    D3DXMATRIX view = camera.MatrixCamera;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            view.m[row][column] *= kPush;
    device.SetTransform(D3DTS_VIEW, &view);
}

// Where the volumes drawn since the last ClearShadow can have changed the stencil buffer. Outside
// that rectangle every value is still the clear's, unless something else wrote the stencil since
// (the device counts every write; these are the volumes' own); when the darkening's test rejects
// that value, RenderShadow need not cover the rest of the target.
struct StencilBounds {
    bool tracking = false;                // a ClearShadow began it and every volume since lies inside
    IDirect3DSurface9* target = nullptr;  // the target cleared (compared only, not held)
    IDirect3DSurface9* depth = nullptr;   // the depth-stencil surface then (compared only)
    bool whole = false;                   // the clear reached every pixel of that surface's stencil
    DWORD clearValue = 0;
    UINT writesAtClear = 0;    // the device's stencil write count after the clear
    UINT ownWrites = 0;        // the volumes' draws since
    RECT rect = {0, 0, 0, 0};  // target pixels; empty: nothing written yet
};
StencilBounds g_stencilBounds;

IDirect3DSurface9* CurrentTarget(IDirect3DDevice9& device) {
    IDirect3DSurface9* target = nullptr;
    if (device.GetRenderTarget(0, &target) != D3D_OK || !target)
        return nullptr;
    target->Release();
    return target;
}

bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

IDirect3DSurface9* CurrentDepthStencil(IDirect3DDevice9& device) {
    IDirect3DSurface9* depth = nullptr;
    if (device.GetDepthStencilSurface(&depth) != D3D_OK || !depth)
        return nullptr;
    depth->Release();
    return depth;
}

bool SurfaceSize(IDirect3DSurface9* surface, UINT* width, UINT* height) {
    D3DSURFACE_DESC desc = {};
    if (!surface || surface->GetDesc(&desc) != D3D_OK)
        return false;
    *width = desc.Width;
    *height = desc.Height;
    return true;
}

// A texture target the size of the depth-stencil surface draws with that surface's stencil, pixel
// for pixel: such targets share one stencil buffer. (The view's own drawable keeps its own.)
bool SharesDepthStencil(IDirect3DSurface9* target, IDirect3DSurface9* depth) {
    UINT tw = 0, th = 0, dw = 0, dh = 0;
    return target && depth && target->GetContainerTexture() && SurfaceSize(target, &tw, &th) &&
           SurfaceSize(depth, &dw, &dh) && tw == dw && th == dh;
}

// Whether the stencil buffer the device draws with now holds `value` everywhere outside the
// rectangle of the last shadow pass: that pass's clear was whole and of the same value, its
// volumes' rectangle is known, the buffer is the same one (the same target, or texture targets
// sharing the same depth-stencil surface), and nothing but the volumes wrote the stencil since.
bool StencilClearOutsideBounds(IDirect3DDevice9& device, DWORD value) {
    const StencilBounds& b = g_stencilBounds;
    if (!b.tracking || !b.whole || b.clearValue != value ||
        device.GetStencilWriteCount() - b.writesAtClear != b.ownWrites)
        return false;
    IDirect3DSurface9* target = CurrentTarget(device);
    IDirect3DSurface9* depth = CurrentDepthStencil(device);
    if (!target || depth != b.depth)
        return false;
    return target == b.target || (SharesDepthStencil(target, depth) && SharesDepthStencil(b.target, depth));
}

// The pixels of the viewport that a draw of the volume with the device's current view and
// projection (world identity) can reach: each triangle is cut at the near plane, its remaining
// corners projected, and the box around them widened by a pixel for the rasteriser's rounding.
// False when the volume's triangles are not kept.
bool VolumeScreenBounds(IDirect3DDevice9& device, const TMeshShadow& r, RECT* out) {
    const size_t vertexCount = r.volumeVertices.size();
    if (r.volumeIndices.size() != static_cast<size_t>(r.iTriangleNum) * 3)
        return false;
    D3DXMATRIX view, projection, clip;
    D3DVIEWPORT9 viewport = {};
    if (device.GetTransform(D3DTS_VIEW, &view) != D3D_OK ||
        device.GetTransform(D3DTS_PROJECTION, &projection) != D3D_OK || device.GetViewport(&viewport) != D3D_OK)
        return false;
    D3DXMatrixMultiply(&clip, &view, &projection);
    struct Clip {
        float x, y, z, w;
    };
    std::vector<Clip> corners(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
        const D3DXVECTOR3& p = r.volumeVertices[i];
        corners[i] = {p.x * clip._11 + p.y * clip._21 + p.z * clip._31 + clip._41,
                      p.x * clip._12 + p.y * clip._22 + p.z * clip._32 + clip._42,
                      p.x * clip._13 + p.y * clip._23 + p.z * clip._33 + clip._43,
                      p.x * clip._14 + p.y * clip._24 + p.z * clip._34 + clip._44};
    }
    float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
    const auto extend = [&](const Clip& c) {
        if (!(c.w > 0.0f))
            return;
        const float x = static_cast<float>(viewport.X) + (c.x / c.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width);
        const float y =
            static_cast<float>(viewport.Y) + (0.5f - c.y / c.w * 0.5f) * static_cast<float>(viewport.Height);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    };
    for (size_t t = 0; t + 2 < r.volumeIndices.size(); t += 3) {
        Clip tri[3];
        for (int k = 0; k < 3; ++k) {
            const size_t index = r.volumeIndices[t + k];
            if (index >= vertexCount)
                return false;
            tri[k] = corners[index];
        }
        // Only the part in front of the near plane (z >= 0) reaches the rasteriser.
        for (int k = 0; k < 3; ++k) {
            const Clip& a = tri[k];
            const Clip& b = tri[(k + 1) % 3];
            if (a.z >= 0.0f)
                extend(a);
            if ((a.z >= 0.0f) != (b.z >= 0.0f)) {
                const float f = a.z / (a.z - b.z);
                extend({a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), 0.0f, a.w + f * (b.w - a.w)});
            }
        }
    }
    if (right < left || bottom < top) {
        *out = RECT{0, 0, 0, 0};
        return true;
    }
    const float vx0 = static_cast<float>(viewport.X), vy0 = static_cast<float>(viewport.Y);
    const float vx1 = vx0 + static_cast<float>(viewport.Width), vy1 = vy0 + static_cast<float>(viewport.Height);
    const auto clamp = [](float v, float lo, float hi) { return std::min(std::max(v, lo), hi); };
    *out = RECT{static_cast<LONG>(std::floor(clamp(left - 1.0f, vx0, vx1))),
                static_cast<LONG>(std::floor(clamp(top - 1.0f, vy0, vy1))),
                static_cast<LONG>(std::ceil(clamp(right + 1.0f, vx0, vx1))),
                static_cast<LONG>(std::ceil(clamp(bottom + 1.0f, vy0, vy1)))};
    return true;
}

void ExtendStencilBounds(IDirect3DDevice9& device, const TMeshShadow& r) {
    StencilBounds& b = g_stencilBounds;
    if (!b.tracking)
        return;
    RECT volume = {};
    if (CurrentTarget(device) != b.target || !VolumeScreenBounds(device, r, &volume)) {
        b.tracking = false;
        return;
    }
    if (Empty(volume))
        return;
    if (Empty(b.rect)) {
        b.rect = volume;
        return;
    }
    b.rect.left = std::min(b.rect.left, volume.left);
    b.rect.top = std::min(b.rect.top, volume.top);
    b.rect.right = std::max(b.rect.right, volume.right);
    b.rect.bottom = std::max(b.rect.bottom, volume.bottom);
}

}  // namespace

int BuildShadowVolume(TMeshData* data, float extrusion, TMeshShadow* record) {
    TMeshShadow* r = ReadyShadowRecord(data, record);
    if (!r)
        return 0;
    TMeshGeometry& g = *data->lpGeometry;
    const size_t n = g.shadowPositions.size();
    // The extruded copy of vertex i is vertex N + i: both must be reachable by a 16-bit index.
    if (n > kMaxShadowVertices)
        return 0;
    // A caller's own record may have been made for a smaller mesh: its buffers must hold 2N
    // positions and 6 indices per face and per edge, or the volume would be written past them.
    D3DVERTEXBUFFER_DESC vbDesc = {};
    D3DINDEXBUFFER_DESC ibDesc = {};
    if (r->lpVB->GetDesc(&vbDesc) != D3D_OK || r->lpIB->GetDesc(&ibDesc) != D3D_OK ||
        vbDesc.Size < 2 * n * sizeof(ShadowVertex) ||
        ibDesc.Size < (g.geometry.faces.size() + g.geometry.edges.size()) * 6 * sizeof(uint16_t))
        return 0;
    r->iTriangleNum = 0;
    r->volumeIndices.clear();
    if (!LightOn())
        return 1;
    const SHADOWLIGHT& light = g_ShadowLights[0];
    const bool point = light.dwType == 1;
    const D3DXVECTOR3 l(light.vVector.x, light.vVector.y, light.vVector.z);
    const std::vector<P3DFace>& faces = g.geometry.faces;
    const std::vector<P3DEdge>& edges = g.geometry.edges;

    void* vbData = nullptr;
    if (r->lpVB->Lock(0, 0, &vbData, D3DLOCK_DISCARD) == D3D_OK && vbData) {
        void* ibData = nullptr;
        if (r->lpIB->Lock(0, 0, &ibData, D3DLOCK_DISCARD) == D3D_OK && ibData) {
            auto* out = static_cast<ShadowVertex*>(vbData);
            auto* idx = static_cast<uint16_t*>(ibData);
            r->volumeVertices.resize(2 * n);
            D3DXVECTOR3* kept = r->volumeVertices.data();
            size_t written = 0;
            auto tri = [&](size_t a, size_t b, size_t c) {
                idx[written++] = static_cast<uint16_t>(a);
                idx[written++] = static_cast<uint16_t>(b);
                idx[written++] = static_cast<uint16_t>(c);
            };
            const uint8_t gen = static_cast<uint8_t>(g.shadowGeneration + 1);
            int32_t triangles = 0;
            for (const P3DFace& f : faces) {
                const size_t i[3] = {f.vertex[0], f.vertex[1], f.vertex[2]};
                if (i[0] >= n || i[1] >= n || i[2] >= n)
                    continue;
                const D3DXVECTOR3 p[3] = {g.shadowPositions[i[0]], g.shadowPositions[i[1]], g.shadowPositions[i[2]]};
                D3DXVECTOR3 normal;
                const D3DXVECTOR3 e1 = p[2] - p[1];
                const D3DXVECTOR3 e0 = p[1] - p[0];
                D3DXVec3Cross(&normal, &e1, &e0);
                const D3DXVECTOR3 toLight = point ? l - p[0] : l;
                if (normal.x * toLight.x + normal.y * toLight.y + normal.z * toLight.z <= 0.0f)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    const int32_t e = f.edge[c];
                    const size_t next = i[(c + 1) % 3];
                    if (e >= 0 && static_cast<size_t>(e) < edges.size()) {
                        uint8_t& mark = g.shadowEdgeMarks[static_cast<size_t>(e)];
                        if (mark < gen)
                            mark = next < i[c] ? kEdgeBackward : kEdgeForward;
                        else
                            mark = gen;  // a second lit face shares it: not a silhouette
                    }
                    uint8_t& vmark = g.shadowVertexMarks[i[c]];
                    if (vmark < gen) {
                        D3DXVECTOR3 d = -l;
                        if (point) {
                            const D3DXVECTOR3 away = p[c] - l;
                            D3DXVec3Normalize(&d, &away);
                        }
                        const D3DXVECTOR3 far = p[c] + d * extrusion;
                        out[i[c]] = {p[c].x, p[c].y, p[c].z};
                        out[n + i[c]] = {far.x, far.y, far.z};
                        kept[i[c]] = p[c];
                        kept[n + i[c]] = far;
                        vmark = gen;
                    }
                }
                tri(i[0], i[1], i[2]);
                tri(n + i[2], n + i[1], n + i[0]);
                triangles += 2;
            }
            for (size_t e = 0; e < edges.size(); ++e) {
                uint8_t& mark = g.shadowEdgeMarks[e];
                const size_t a = edges[e].a;
                const size_t b = edges[e].b;
                if (mark == kEdgeForward) {
                    tri(b, a, n + a);
                    tri(b, n + a, n + b);
                } else if (mark == kEdgeBackward) {
                    tri(a, b, n + b);
                    tri(a, n + b, n + a);
                } else {
                    continue;
                }
                triangles += 2;
                mark = gen;
            }
            r->volumeIndices.assign(idx, idx + written);
            r->lpIB->Unlock();
            r->iTriangleNum = triangles;
            g.shadowGeneration = gen;
            if (gen >= kGenerationWrap) {
                std::fill(g.shadowEdgeMarks.begin(), g.shadowEdgeMarks.end(), 0);
                std::fill(g.shadowVertexMarks.begin(), g.shadowVertexMarks.end(), 0);
                g.shadowGeneration = 0;
            }
        }
        r->lpVB->Unlock();
    }
    g_PerformanceMeter.m_iBuildShadowVertexNum += static_cast<int32_t>(n);
    g_PerformanceMeter.m_iBuildShadowTriangleNum += r->iTriangleNum;
    return 1;
}

int ComputeMeshShadow(CMesh* mesh, float extrusion, TMeshShadow* record) {
    TMeshData* data = mesh ? GetMeshData(mesh) : nullptr;
    TMeshShadow* r = ReadyShadowRecord(data, record);
    if (!r)
        return 0;
    TMeshGeometry& g = *data->lpGeometry;
    if (!LightOn())
        return 1;
    const SHADOWLIGHT& light = g_ShadowLights[0];
    const float lightVector[3] = {light.vVector.x, light.vVector.y, light.vVector.z};
    const int bones = UpdateMeshBoneMatrix(mesh, 1);
    const std::vector<P3DVertex>& set = g.geometry.vertexSets[0];
    const bool skinned = bones > 0 && mesh->m_pSkinBones;
    if (skinned) {
        for (size_t v = 0; v < set.size(); ++v) {
            const P3DVertex& in = set[v];
            const D3DXVECTOR3 p(in.position[0], in.position[1], in.position[2]);
            D3DXVECTOR3 sum(0, 0, 0);
            for (int k = 0; k < in.influenceNum && k < 3; ++k) {
                if (in.bones[k] >= bones)
                    continue;
                D3DXVECTOR3 moved;
                D3DXVec3TransformCoord(&moved, &p, &mesh->m_pSkinBones[in.bones[k]].SkinTM);
                sum += moved * in.weights[k];
            }
            g.shadowPositions[v] = sum;
        }
    } else {
        if ((g_DeviceCaps.dwFunctionFlags & FF_SMART_SHADOWVOLUME) && r->fExtrusion != 0.0f &&
            r->fExtrusion == extrusion && std::equal(std::begin(lightVector), std::end(lightVector), r->fCachedLight) &&
            r->CachedWorld == mesh->m_WorldTM)
            return 1;
        for (size_t v = 0; v < set.size(); ++v) {
            const D3DXVECTOR3 p(set[v].position[0], set[v].position[1], set[v].position[2]);
            D3DXVec3TransformCoord(&g.shadowPositions[v], &p, &mesh->m_WorldTM);
        }
    }
    if (BuildShadowVolume(data, extrusion, r) != 1)
        return 1;
    if (skinned) {
        r->fExtrusion = 0.0f;
    } else {
        r->fExtrusion = extrusion;
        std::memcpy(r->fCachedLight, lightVector, sizeof(lightVector));
        r->CachedWorld = mesh->m_WorldTM;
    }
    return 1;
}

int DrawMeshShadow(CMesh* mesh, int visualise, TMeshShadow* record) {
    TMeshData* data = mesh ? GetMeshData(mesh) : nullptr;
    if (!data || !data->lpGeometry || !MarksReady(*data->lpGeometry) || !g_lpD3DDevice)
        return 0;
    TMeshShadow* r = RecordOf(data, record);
    if (!r->bValid || !r->lpVB || !r->lpIB)
        return 0;
    if (r->iTriangleNum <= 0)
        return 1;
    const UINT n = static_cast<UINT>(data->lpGeometry->shadowPositions.size());
    IDirect3DDevice9* d = g_lpD3DDevice;
    D3D_Engine::SetVertexDeclaration(nullptr);
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetPixelShader(nullptr);
    D3D_Engine::SetFVF(D3DFVF_XYZ);
    if (TCamera* camera = SetWorldSpaceTransforms(d))
        PushVolumeFromEye(*d, *camera);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
    d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
    d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    d->SetStreamSource(0, r->lpVB, 0, sizeof(ShadowVertex));
    d->SetIndices(r->lpIB);
    d->SetTexture(0, nullptr);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    DWORD colorWrite = 0xF;
    d->GetRenderState(D3DRS_COLORWRITEENABLE, &colorWrite);
    if (visualise == 1) {
        d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FF00FF);
        SetStageSelect(d, 0, D3DTA_TFACTOR);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    } else {
        d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    const UINT vertices = 2 * n;
    const UINT primitives = static_cast<UINT>(r->iTriangleNum);
    ExtendStencilBounds(*d, *r);
    const bool twoSided = (g_d3dCaps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) != 0;
    g_stencilBounds.ownWrites += twoSided ? 1 : 2;
    HRESULT hr;
    if (twoSided) {
        d->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
        d->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
        d->SetRenderState(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_INCR);
        d->SetRenderState(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        hr = d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices, 0, primitives);
        d->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    } else {
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices, 0, primitives);
        d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        hr = d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices, 0, primitives);
    }
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, colorWrite);
    g_PerformanceMeter.m_iRenderShadowVertexNum += static_cast<int32_t>(n);
    g_PerformanceMeter.m_iRenderShadowTriangleNum += r->iTriangleNum;
    return hr == D3D_OK ? 1 : 0;
}

int ClearShadow(DWORD stencil) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!d)
        return 1;
    // A stencil-only clear keeps the depth bits: a read-modify-write of every pixel. Where the
    // stencil still holds the value outside the last pass's rectangle, clearing that rectangle
    // leaves the same stencil. A clear limited to a rectangle costs GL more per pixel than a
    // whole one (it is drawn), so the rectangle is taken only while it is at most half the
    // target. The scissor test limits either clear.
    DWORD scissorOn = FALSE;
    d->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissorOn);
    const RECT& r = g_stencilBounds.rect;
    UINT width = 0, height = 0;
    const bool small =
        Empty(r) || (SurfaceSize(CurrentTarget(*d), &width, &height) &&
                     2 * static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top) <=
                         static_cast<uint64_t>(width) * height);
    if (small && StencilClearOutsideBounds(*d, stencil)) {
        if (!Empty(r)) {
            const D3DRECT rect = {r.left, r.top, r.right, r.bottom};
            d->Clear(1, &rect, D3DCLEAR_STENCIL, 0, 1.0f, stencil);
        }
    } else {
        d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, stencil);
    }
    IDirect3DSurface9* target = CurrentTarget(*d);
    IDirect3DSurface9* depth = CurrentDepthStencil(*d);
    // Whole: no scissor, and a texture target drawing with the whole depth-stencil surface (the
    // view's own drawable's buffers are undefined after each present, which nothing counts).
    const bool whole = !scissorOn && SharesDepthStencil(target, depth);
    g_stencilBounds =
        StencilBounds{true, target, depth, whole, stencil, d->GetStencilWriteCount(), 0, RECT{0, 0, 0, 0}};
    return 1;
}

namespace {

// The engine's shadow texture: the scene's depth, that is the depth-stencil texture the current
// target draws with (its stencil is the one the volumes marked). Null when that surface is no
// depth texture of the target's size, or when the shadow quad's declaration, shaders or screen
// quad are missing: the shadow is then drawn plain.
IDirect3DTexture9* ShadowTexture(IDirect3DDevice9& d) {
    if (!g_lpVertexDeclaration[VD_XYZ_T1] || !g_lpVertexShader[VS_SURFACE] || !g_lpPixelShader[PS_SHADOWVOLUME] ||
        !g_Effect3D.lpEffectSurfVB)
        return nullptr;
    IDirect3DSurface9* depth = CurrentDepthStencil(d);
    IDirect3DSurface9* target = CurrentTarget(d);
    D3DSURFACE_DESC depthDesc = {}, targetDesc = {};
    // The view's own drawable keeps a depth-stencil buffer of its own, not this texture.
    if (!depth || !target || !depth->GetContainerTexture() || !target->GetContainerTexture() ||
        depth->GetDesc(&depthDesc) != D3D_OK || target->GetDesc(&targetDesc) != D3D_OK ||
        (depthDesc.Format != D3DFMT_D24S8 && depthDesc.Format != D3DFMT_D16) || depthDesc.Width != targetDesc.Width ||
        depthDesc.Height != targetDesc.Height)
        return nullptr;
    return depth->GetContainerTexture();
}

// Pixel constant c8 of the shadow quad: the window depth d becomes the view distance
// (d * x + y) / (d * z + w) under the current camera's projection; (0, 0, 0, 1) (distance 0,
// nothing fades) without a camera.
void DepthToDistance(float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    const TCamera* camera = g_Viewport.lpCamera;
    if (!camera)
        return;
    const D3DXMATRIX& p = camera->MatrixProjection;
    if (p._34 != 0.0f) {
        // Perspective, either hand: d = (z * _33 + _43) / w with w = z * _34 the distance along the
        // view, so w = _43 * _34 / (d * _34 - _33).
        out[1] = p._43 * p._34;
        out[2] = p._34;
        out[3] = -p._33;
    } else if (p._33 != 0.0f) {
        // Orthographic: d = z * _33 + _43, z of the sign of _33 in front of the camera.
        out[0] = 1.0f;
        out[1] = -p._43;
        out[3] = std::fabs(p._33);
    }
}

// Pixel constant c6: the distance fade (full up to 0.8 x `distance`, gone at `distance`; none for
// a negative distance, everything faded for 0) and the linear fog of the engine's fog settings.
void FadeAndFog(float distance, float out[4]) {
    if (distance > 0.0f) {
        out[0] = -1.0f / (distance * 0.2f);
        out[1] = 5.0f;
    } else if (distance == 0.0f) {
        out[0] = out[1] = 0.0f;
    } else {
        out[0] = 0.0f;
        out[1] = 1.0f;
    }
    const EFFECT3D& effect = g_Effect3D;
    const float start = effect.FogRange.x, end = effect.FogRange.y;
    if (effect.bFog && end != start) {
        out[2] = -1.0f / (end - start);
        out[3] = start / (end - start) + 1.0f;
    } else {
        out[2] = 0.0f;
        out[3] = 1.0f;
    }
}

}  // namespace

int RenderShadow(float alpha, float distance, int ref, bool plain) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!d)
        return 1;
    float scaled = alpha * 255.0f;
    if (!(scaled >= 0.0f))
        scaled = 0.0f;
    const DWORD colour = static_cast<DWORD>(scaled > 255.0f ? 255 : static_cast<int>(scaled)) << 24;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTransform(D3DTS_VIEW, &identity);
    d->SetTransform(D3DTS_PROJECTION, &identity);
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(ref));
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESS);
    d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
    d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    IDirect3DTexture9* shadowTexture = plain ? nullptr : ShadowTexture(*d);
    if (!shadowTexture) {
        d->SetTexture(0, nullptr);
        SetStageSelect(d, 0, D3DTA_TFACTOR);
        d->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        D3D_Engine::SetVertexDeclaration(nullptr);
        D3D_Engine::SetVertexShader(nullptr);
        D3D_Engine::SetPixelShader(nullptr);
        D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    } else {
        // The scene's depth, point-sampled where each pixel lies, fades the shadow with distance
        // and fog.
        d->SetTexture(0, shadowTexture);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        d->SetTexture(1, nullptr);
        const float shadowColour[4] = {0.0f, 0.0f, 0.0f, static_cast<float>(colour >> 24) / 255.0f};
        float fade[4], toDistance[4];
        FadeAndFog(distance, fade);
        DepthToDistance(toDistance);
        const DWORD fog = g_Effect3D.dwFogColor;
        const float fogColour[4] = {
            static_cast<float>(fog & 0xFF) / 255.0f, static_cast<float>((fog >> 8) & 0xFF) / 255.0f,
            static_cast<float>((fog >> 16) & 0xFF) / 255.0f, static_cast<float>((fog >> 24) & 0xFF) / 255.0f};
        d->SetPixelShaderConstantF(5, shadowColour, 1);
        d->SetPixelShaderConstantF(6, fade, 1);
        d->SetPixelShaderConstantF(7, fogColour, 1);
        d->SetPixelShaderConstantF(8, toDistance, 1);
        D3D_Engine::SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_T1]);
        D3D_Engine::SetVertexShader(g_lpVertexShader[VS_SURFACE]);
        D3D_Engine::SetPixelShader(g_lpPixelShader[PS_SHADOWVOLUME]);
        d->SetStreamSource(0, g_Effect3D.lpEffectSurfVB, 0, 20);
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    struct QuadVertex {
        float x, y, z, u, v;
    };
    const QuadVertex quad[4] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}};
    const auto drawQuad = [&] {
        if (shadowTexture)
            d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
        else
            d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
    };
    // Where no volume was drawn the stencil holds the clear's value, which this test rejects: the
    // quad need only cover the volumes' rectangle (same pixels, a fraction of the blending).
    const StencilBounds& bounds = g_stencilBounds;
    const int storedRef = std::min(std::max(ref, 0), 255);  // an 8-bit stencil buffer
    const bool bounded = bounds.tracking && static_cast<int>(bounds.clearValue & 0xFF) <= storedRef &&
                         CurrentTarget(*d) == bounds.target &&
                         d->GetStencilWriteCount() - bounds.writesAtClear == bounds.ownWrites;
    if (!bounded) {
        drawQuad();
    } else if (!Empty(bounds.rect)) {
        DWORD scissorOn = FALSE;
        RECT savedScissor = {};
        d->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissorOn);
        d->GetScissorRect(&savedScissor);
        RECT rect = bounds.rect;
        if (scissorOn) {
            rect.left = std::max(rect.left, savedScissor.left);
            rect.top = std::max(rect.top, savedScissor.top);
            rect.right = std::min(rect.right, savedScissor.right);
            rect.bottom = std::min(rect.bottom, savedScissor.bottom);
        }
        if (!Empty(rect)) {
            d->SetScissorRect(&rect);
            d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
            drawQuad();
            d->SetRenderState(D3DRS_SCISSORTESTENABLE, scissorOn);
            d->SetScissorRect(&savedScissor);
        }
    }
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    if (shadowTexture) {
        // The depth texture is not left bound where later draws write depth.
        d->SetTexture(0, nullptr);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, g_DeviceCaps.dwDefaultFilter[0]);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, g_DeviceCaps.dwDefaultFilter[1]);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        D3D_Engine::SetVertexDeclaration(nullptr);
        D3D_Engine::SetVertexShader(nullptr);
        D3D_Engine::SetPixelShader(nullptr);
    }
    if (g_iRenderMode == RENDERMODE_3D) {
        if (TCamera* camera = g_Viewport.lpCamera) {
            d->SetTransform(D3DTS_VIEW, &camera->MatrixCamera);
            d->SetTransform(D3DTS_PROJECTION, &camera->MatrixProjection);
        }
        d->SetRenderState(D3DRS_FOGENABLE, g_Effect3D.bFog ? TRUE : FALSE);
    } else if (g_iRenderMode == RENDERMODE_2D) {
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    }
    return 1;
}

}  // namespace D3D_Engine
