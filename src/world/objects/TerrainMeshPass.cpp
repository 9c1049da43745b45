/*
 * Draws one mesh at a list of placements and returns how many of them were drawn.
 * DrawTerrainMeshPass is the way in. The fixed-function decal turns off early to DrawDecalFixed,
 * which works on the CPU from the raw geometry and so needs no built buffers. The other passes
 * load the view constants and the bones once, bind each sub-mesh once and change only the world
 * matrix between draws. The device state, constants and shaders set on the way are not put back,
 * so the caller must set what it needs afterwards.
 */
#include "world/objects/TerrainMeshPass.h"

#include <algorithm>
#include <vector>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/MaterialRecord.h"
#include "engine/draw/RenderState.h"
#include "engine/draw/StreamBuffer.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/image/Texture.h"
#include "engine/shader/ShaderPack.h"
#include "scene/SceneContent.h"
#include "scene/anim/BoneGroup.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshRender.h"

namespace D3D_Engine {

namespace {

// Bones three registers each from c14, up to the texture matrices at c184.
constexpr int kMaxPassBones = (184 - 14) / 3;

// D3DX matrices keep the translation in their fourth row, so after the transpose each register
// holds one column of m. Three registers are then enough for an affine matrix: a translation of
// (5, 6, 7) ends up in the w parts of the three.
void SetRows(UINT reg, const D3DXMATRIX& m, UINT rows) {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    g_lpD3DDevice->SetVertexShaderConstantF(reg, &t._11, rows);
}

// Bone k of the mesh in model space: its offset, the lent group's pose of the bone of the same
// name, and back into the mesh's node; the identity for bones the pose does not move.
std::vector<D3DXMATRIX> PoseBones(const P3DMeshGeometry& g, const TerrainMeshPose& pose) {
    std::vector<D3DXMATRIX> bones(g.bones.size());
    // ComputeBone comes before any GetBoneMatrix below. When there is no group or instance, or it
    // fails, every bone stays the identity and the mesh shows its bind pose.
    const bool posed = pose.group && pose.instance >= 0 && pose.group->ComputeBone(pose.instance);
    for (size_t k = 0; k < bones.size(); ++k) {
        D3DXMatrixIdentity(&bones[k]);
        D3DXMATRIX final;
        if (!posed || static_cast<int>(k) >= pose.boneMapNum || !pose.boneMap || pose.boneMap[k] < 0 ||
            !pose.group->GetBoneMatrix(pose.instance, pose.boneMap[k], &final, 0))
            continue;
        // Vectors are rows here, so the leftmost matrix acts first: offset, then pose, then node
        // inverse. The placement is left out because it goes up by itself in c11.
        D3DXMATRIX m;
        D3DXMatrixMultiply(&m, &g.bones[k].offset, &final);
        D3DXMatrixMultiply(&bones[k], &m, &g.nodeInverse);
    }
    return bones;
}

void SetViewConstants(IDirect3DDevice9* d) {
    // Without a camera c0 to c3 keep whatever was loaded before.
    if (TCamera* camera = g_Viewport.lpCamera) {
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &camera->MatrixCamera, &camera->MatrixProjection);
        D3DXMATRIX t;
        D3DXMatrixTranspose(&t, &viewProjection);
        d->SetVertexShaderConstantF(0, &t._11, 4);
    }
    const float constants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    d->SetVertexShaderConstantF(240, constants, 1);
    d->SetPixelShaderConstantF(5, constants, 1);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetRows(184, identity, 2);
}

// The texture layer that gives a sub-material's coverage in the PRT pass: its first opacity layer,
// else its first layer with a texture.
const MATERIALLAYER* CoverageLayer(const SUBMATERIAL& sub) {
    // The index is checked against both ends because it can be negative or lie beyond the layers;
    // a layer without a texture falls through to the search below.
    if (sub.iFirstOpacityLayer >= 0 && static_cast<UINT>(sub.iFirstOpacityLayer) < sub.dwLayerNum &&
        sub.lpLayers[sub.iFirstOpacityLayer].lpTexture)
        return &sub.lpLayers[sub.iFirstOpacityLayer];
    for (UINT i = 0; i < sub.dwLayerNum; ++i)
        if (sub.lpLayers[i].lpTexture && !(sub.lpLayers[i].dwFlags & MATLAYER_DISABLED))
            return &sub.lpLayers[i];
    return nullptr;
}

// Stage 0, c7 and the alpha states of the PRT pass for one sub-material. The layer's alpha source
// (1 texture alpha, 2 from the colour, 3 none) becomes the mode 0, 1 or 2 that c7 selects.
void ApplyCoverage(IDirect3DDevice9* d, const SUBMATERIAL& sub) {
    const MATERIALLAYER* layer = CoverageLayer(sub);
    // Source 1 gives mode 0 and source 3 gives mode 2. Source 0, or no layer at all, gives -1,
    // which the range check below sends to the opaque states.
    const int mode = layer ? static_cast<int>((layer->dwFlags & MATLAYER_ALPHA_MASK) >> MATLAYER_ALPHA_SHIFT) - 1 : -1;
    const Texture* texture = layer ? layer->lpTexture : nullptr;
    // Only the first frame is used, so an animated texture has a fixed coverage in this pass.
    const TEXTUREFRAME* frame = texture && texture->iFrameNum > 0 && texture->lpFrames
                                    ? texture->lpFrames[0]
                                    : static_cast<TEXTUREFRAME*>(nullptr);
    float c7[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const auto opaque = [d] {
        d->SetTexture(0, nullptr);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    };
    if (!frame || !frame->lpTexture || mode < 0 || mode > 2) {
        opaque();
    } else {
        c7[0] = mode == 0 ? 1.0f : 0.0f;
        c7[1] = mode == 1 ? 1.0f : 0.0f;
        c7[2] = mode == 2 ? 1.0f : 0.0f;
        // Alpha type 2 is a cutout: alpha 127 is dropped, 128 is kept, and nothing is blended.
        // Type 1 blends, and its reference of 1 drops only texels whose alpha is 0. Any other type
        // is drawn opaque.
        if (frame->iAlphaType == 2) {
            d->SetTexture(0, frame->lpTexture);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            d->SetRenderState(D3DRS_ALPHAREF, 128);
            d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        } else if (frame->iAlphaType == 1) {
            d->SetTexture(0, frame->lpTexture);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            d->SetRenderState(D3DRS_ALPHAREF, 1);
            d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        } else {
            opaque();
        }
    }
    // Sent on every path, so that a mode chosen for the sub-material before does not carry over to
    // this one.
    d->SetPixelShaderConstantF(7, c7, 1);
}

// Passed straight to DrawPrimitiveUP, so the order and size of the fields must match D3DFVF_XYZ |
// D3DFVF_TEX1: three position floats, then two texture coordinates.
struct DecalCorner {
    float x, y, z, u, v;
};

// Clips a convex polygon to the decal's square (0 <= u, v <= 1): the clamped sampler would smear
// the texture's edge over everything outside it.
void ClipToSquare(std::vector<DecalCorner>& poly, std::vector<DecalCorner>& scratch) {
    const auto lerp = [](const DecalCorner& a, const DecalCorner& b, float t) {
        return DecalCorner{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.u + (b.u - a.u) * t,
                           a.v + (b.v - a.v) * t};
    };
    // Each plane clips what the plane before it left, and the loop stops once nothing remains. A
    // triangle can gain one corner per plane, so at most seven come out.
    for (int plane = 0; plane < 4 && !poly.empty(); ++plane) {
        // Signed distance inside the plane: u, 1 - u, v, 1 - v.
        const auto inside = [plane](const DecalCorner& c) {
            const float w = plane < 2 ? c.u : c.v;
            return (plane & 1) ? 1.0f - w : w;
        };
        scratch.clear();
        for (size_t i = 0; i < poly.size(); ++i) {
            const DecalCorner& a = poly[i];
            const DecalCorner& b = poly[(i + 1) % poly.size()];
            const float da = inside(a), db = inside(b);
            if (da >= 0.0f)
                scratch.push_back(a);
            // The edge crosses the plane, so one distance is negative and the other is not, and
            // the divisor cannot be zero. For plane 1 with u going from 0.5 to 1.5, da is 0.5 and
            // db is -0.5, so t is 0.5 and the new corner has u = 1.
            if ((da >= 0.0f) != (db >= 0.0f))
                scratch.push_back(lerp(a, b, da / (da - db)));
        }
        poly.swap(scratch);
    }
}

// The decal through the fixed-function pipeline: every face of the first vertex set in world
// space, its texture coordinates the decal matrix applied to the world positions (the graphics
// layer has no camera-space coordinate generation), clipped to the decal's square. Skinned meshes
// show their bind pose here.
int DrawDecalFixed(IDirect3DDevice9* d, const P3DMeshGeometry& g, const D3DXMATRIX* worlds, int count,
                   const D3DXMATRIX& decal) {
    if (g.vertexSets.empty() || g.faces.empty())
        return 0;
    const std::vector<P3DVertex>& vertices = g.vertexSets[0];
    std::vector<DecalCorner> corners, poly, scratch;
    corners.reserve(g.faces.size() * 3);
    // The corners are moved into world space below, so the device must not apply a placement
    // again.
    SetWorldSpaceTransforms(d);
    D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    int drawn = 0;
    for (int i = 0; i < count; ++i) {
        corners.clear();
        for (const P3DFace& f : g.faces) {
            poly.clear();
            for (const auto index : f.vertex) {
                // Stopping at a bad index leaves fewer than three corners, and the size check
                // below then skips the whole face.
                if (index >= vertices.size())
                    break;
                const float* p = vertices[index].position;
                D3DXVECTOR3 world;
                const D3DXVECTOR3 local(p[0], p[1], p[2]);
                D3DXVec3TransformCoord(&world, &local, &worlds[i]);
                D3DXVECTOR4 uv;
                const D3DXVECTOR4 at(world.x, world.y, world.z, 1.0f);
                D3DXVec4Transform(&uv, &at, &decal);
                poly.push_back({world.x, world.y, world.z, uv.x, uv.y});
            }
            if (poly.size() != 3)
                continue;
            ClipToSquare(poly, scratch);
            // The clipped polygon is convex, so a fan from its first corner covers it: five
            // corners give the triangles 0-1-2, 0-2-3 and 0-3-4. Writing k + 1 < size rather than
            // k < size - 1 keeps an empty polygon from wrapping round.
            for (size_t k = 1; k + 1 < poly.size(); ++k)
                corners.insert(corners.end(), {poly[0], poly[k], poly[k + 1]});
        }
        if (!corners.empty() && d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(corners.size() / 3),
                                                   corners.data(), sizeof(DecalCorner)) == D3D_OK)
            ++drawn;
    }
    return drawn;
}

}  // namespace

int DrawTerrainMeshPass(CMesh* mesh, int pass, const TerrainMeshPose& pose, const D3DXMATRIX* worlds, int count,
                        const D3DXMATRIX* decal) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    TMeshData* data = GetMeshData(mesh);
    if (!d || !data || !data->lpGeometry || !worlds || count <= 0)
        return 0;
    const P3DMeshGeometry& g = data->lpGeometry->geometry;
    // Taken before the built check because this path reads only the geometry, never the render
    // sets. It is also the only pass that reads the decal matrix.
    if (pass == TERRAIN_MESH_PASS_DECAL_FIXED)
        return decal ? DrawDecalFixed(d, g, worlds, count, *decal) : 0;
    // The flag is read with acquire order before renderSets is touched, so the reads of the
    // buffers cannot move ahead of it.
    if (!data->bBuilt.load(std::memory_order_acquire) || data->lpGeometry->renderSets.empty())
        return 0;
    const MATERIAL* material =
        mesh->m_iMaterialIndex >= 0 ? GetMaterialByIndex(static_cast<UINT>(mesh->m_iMaterialIndex), FALSE) : nullptr;
    // Only the PRT pass needs a material. Refusing one without sub-materials here also keeps the
    // modulo in the sub-mesh loop from dividing by zero.
    if (pass == TERRAIN_MESH_PASS_PRT &&
        (!material || !material->dwSubMaterialNum || !material->bBuilt.load(std::memory_order_acquire)))
        return 0;
    IDirect3DPixelShader9* pixel = g_lpPixelShader[pass == TERRAIN_MESH_PASS_PRT ? PS_OBJECT_PRT : PS_OBJECT_DECAL];
    if (!pixel)
        return 0;
    D3D_Engine::SetPixelShader(pixel);
    SetViewConstants(d);
    const std::vector<D3DXMATRIX> bones = PoseBones(g, pose);
    // kMaxPassBones is 170 / 3 = 56, so the last bone fills c179 to c181. One more would reach
    // c184 and overwrite the texture matrix that SetViewConstants has just loaded; further bones
    // are left out.
    for (size_t k = 0; k < bones.size() && k < size_t(kMaxPassBones); ++k)
        SetRows(14 + 3 * static_cast<UINT>(k), bones[k], 3);

    int drawn = 0;
    std::vector<TRenderSubMesh>& subs = data->lpGeometry->renderSets[0];
    for (size_t k = 0; k < subs.size(); ++k) {
        IDirect3DVertexShader9* shader = g_lpVertexShader[subs[k].bSkinned ? VS_OBJECT_PASS_W : VS_OBJECT_PASS];
        if (!shader || !subs[k].lpDecl || !subs[k].lpStreams)
            continue;
        // The modulo wraps a material number that is too large: 7 with five sub-materials picks
        // number 2.
        if (pass == TERRAIN_MESH_PASS_PRT && mesh->m_pSubMeshMaterials)
            ApplyCoverage(
                d,
                material->lpSubMaterials[static_cast<UINT>(mesh->m_pSubMeshMaterials[k]) % material->dwSubMaterialNum]);
        D3D_Engine::SetVertexDeclaration(subs[k].lpDecl);
        D3D_Engine::SetVertexShader(shader);
        if (!subs[k].lpStreams->SetStreamSources() || !subs[k].lpStreams->SetIndices())
            continue;
        for (int i = 0; i < count; ++i) {
            // The placement fills c11 to c13, just below the first bone at c14.
            SetRows(11, worlds[i], 3);
            subs[k].lpStreams->Draw();
        }
        // Counts placements, not draw calls: three sub-meshes at ten placements return 10.
        drawn = count;
    }
    return drawn;
}

}  // namespace D3D_Engine
