#include "scene/mesh/MeshRender.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/draw/DeviceSteps.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "engine/frame/PostProcess.h"
#include "engine/image/Texture.h"
#include "engine/shader/MaterialShader.h"
#include "engine/shader/MaterialShaderLink.h"
#include "engine/shader/ShaderPack.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshScreenBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace D3D_Engine {

namespace {

// Material colour sources (D3DMATERIALCOLORSOURCE).
constexpr DWORD kSourceMaterial = 0;
constexpr DWORD kSourceColor1 = 1;
constexpr DWORD kSourceColor2 = 2;

DWORD ToColor(float a, float r, float g, float b) {
    auto byte = [](float v) -> DWORD { return v >= 1.0f ? 255u : (v > 0.0f ? static_cast<DWORD>(v * 255.0f) : 0u); };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

void SetCullAndFill(IDirect3DDevice9* d, const SUBMATERIAL* sub, DWORD flags) {
    DWORD cull = D3DCULL_CCW;
    if ((sub->dwFlags & SUBMAT_TWOSIDED) || (flags & RENDER_2SIDE))
        cull = D3DCULL_NONE;
    else if (((flags & RENDER_REFLECT) != 0) != ((flags & RENDER_FLIP) != 0))
        cull = D3DCULL_CW;
    d->SetRenderState(D3DRS_CULLMODE, cull);
    d->SetRenderState(D3DRS_FILLMODE,
                      ((sub->dwFlags & SUBMAT_WIREFRAME) || (flags & RENDER_WIRE)) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}

// Frame (int) `frame` modulo the texture's frame count.
const TEXTUREFRAME* FrameOf(const Texture* texture, float frame) {
    if (!texture || texture->iFrameNum < 1 || !texture->lpFrames)
        return nullptr;
    return texture->lpFrames[MeshFrameIndex(frame, texture->iFrameNum)];
}

constexpr int kMaxShaderSkinBones = (184 - 14) / 3;

// The eight corners of the box (lo, hi) placed by `frame`, in world space.
void Corners(const _POINT3& lo, const _POINT3& hi, const D3DXMATRIX& frame, D3DXVECTOR3 out[8]) {
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 p((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        D3DXVec3TransformCoord(&out[i], &p, &frame);
    }
}

// False when every corner of the placed box lies beyond one and the same plane of the camera's
// frustum (its culling matrix, near and far distances).
bool BoxInView(const _POINT3& lo, const _POINT3& hi, const D3DXMATRIX& frame, const TCamera& camera) {
    D3DXVECTOR3 corners[8];
    Corners(lo, hi, frame, corners);
    const D3DXMATRIX& cull = camera.MatrixCamera2;
    unsigned all = 63;
    for (const D3DXVECTOR3& c : corners) {
        const float x = c.x * cull._11 + c.y * cull._21 + c.z * cull._31 + cull._41;
        const float y = c.x * cull._12 + c.y * cull._22 + c.z * cull._32 + cull._42;
        const float z = c.x * cull._13 + c.y * cull._23 + c.z * cull._33 + cull._43;
        const float a = std::fabs(z), depth = -z;
        unsigned code = 0;
        code |= depth < camera.ClipPlane.x ? 1u : 0u;
        code |= depth > camera.ClipPlane.y ? 2u : 0u;
        code |= x > a ? 4u : 0u;
        code |= x < -a ? 8u : 0u;
        code |= y > a ? 16u : 0u;
        code |= y < -a ? 32u : 0u;
        all &= code;
    }
    return all == 0;
}

// The pixel rectangle the projected corners of the placed box span; false when none projects.
bool ScreenRectOfBox(const _POINT3& lo, const _POINT3& hi, const D3DXMATRIX& frame, RECT* out) {
    D3DXVECTOR3 corners[8];
    Corners(lo, hi, frame, corners);
    bool any = false;
    for (const D3DXVECTOR3& c : corners) {
        const _POINT3 p(c.x, c.y, c.z);
        _POINT2_INT pixel;
        if (!WorldToScreen(&p, &pixel))
            continue;
        if (!any) {
            *out = {pixel.x, pixel.y, pixel.x, pixel.y};
            any = true;
        }
        out->left = std::min<LONG>(out->left, pixel.x);
        out->top = std::min<LONG>(out->top, pixel.y);
        out->right = std::max<LONG>(out->right, pixel.x);
        out->bottom = std::max<LONG>(out->bottom, pixel.y);
    }
    return any;
}

thread_local const MeshObjectExtras* t_objectExtras = nullptr;

// Rebinds the frame `frame` of the sub-material's layers that have several frames, on the samplers
// SetSubMaterialShader bound them to; the number of samplers the layers use. Each frame of an
// animation carries a weight: it scales the strength (the fourth layer constant) of its layer and
// of the layers without an animation of their own that follow it, so a layer can fade in and out
// with its frames.
DWORD BindLayerFrames(IDirect3DDevice9* d, const SUBMATERIAL* sub, float frame) {
    DWORD sampler = 0;
    bool shared = false;
    bool weighted = false;
    float weight = 1.0f;
    for (UINT i = 0; i < sub->dwLayerNum && sampler < 16; ++i) {
        const MATERIALLAYER& layer = sub->lpLayers[i];
        if (MaterialLink::Disabled(layer))
            continue;
        shared = shared && MaterialLink::Shares(layer);
        if (layer.iElement < 0 || layer.iElementNum < 0)
            continue;
        const Texture* texture = layer.lpTexture;
        const bool animated = texture && texture->iFrameNum > 1 && texture->lpFrames;
        if (animated) {
            const int index = MeshFrameIndex(frame, texture->iFrameNum);
            weight = texture->lpFrameWeights ? texture->lpFrameWeights[index] : 1.0f;
        }
        weighted = animated || weighted;
        if (!(MaterialLink::Shares(layer) && shared)) {
            if (frame != 0.0f && animated)
                if (const TEXTUREFRAME* f = FrameOf(texture, frame))
                    d->SetTexture(sampler, f->lpTexture);
            ++sampler;
        }
        if (frame != 0.0f && weighted && layer.iElementNum < kSubMaterialLayerElements) {
            float constants[4];
            std::memcpy(constants, sub->LayerConstants[layer.iElementNum], sizeof constants);
            constants[3] *= weight;
            d->SetPixelShaderConstantF(PSCONST_MATERIAL_LAYER + layer.iElementNum, constants, 1);
        }
        if (!MaterialLink::Shares(layer) && layer.bNextReuse)
            shared = true;
    }
    return sampler;
}

// The PRT variant of the sub-material for the placed object being drawn: its shader set and the
// object's PRT texture bound after the layers' samplers. False when the sub-material has none.
bool ApplyObjectPRT(IDirect3DDevice9* d, const SUBMATERIAL* sub, DWORD samplers) {
    const MeshObjectExtras* extras = t_objectExtras;
    if (!extras || !extras->prtTexture || extras->prtChannel < 0 || extras->prtChannel > 2)
        return false;
    IDirect3DPixelShader9* shader = sub->lpShaders[5 + extras->prtChannel];
    if (!shader)
        shader = sub->lpShaders[1 + extras->prtChannel];
    if (!shader)
        return false;
    D3D_Engine::SetPixelShader(shader);
    d->SetTexture(samplers, extras->prtTexture);
    d->SetSamplerState(samplers, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(samplers, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    return true;
}

bool AnyLight() {
    for (const _LIGHT_& light : g_SceneLights)
        if (light.bEnable)
            return true;
    return false;
}

}  // namespace

int ApplySubMaterialFixed(const SUBMATERIAL* sub, DWORD flags, float frame) {
    if (flags & RENDER_DISPLACEMENT)
        return 0;
    IDirect3DDevice9* d = g_lpD3DDevice;
    SetCullAndFill(d, sub, flags);
    D3DMATERIAL9 m = {};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    m.Specular = {sub->ColorB[0], sub->ColorB[1], sub->ColorB[2], 1};
    m.Emissive = {sub->Emissive[0], sub->Emissive[1], sub->Emissive[2], 1};
    m.Power = 50.0f;
    d->SetMaterial(&m);
    const bool normalBlend = (flags & 7) == 0;
    if (normalBlend) {
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, kSourceMaterial);
    d->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, kSourceMaterial);
    d->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, kSourceMaterial);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, ToColor(sub->ColorA[3], sub->ColorA[0], sub->ColorA[1], sub->ColorA[2]));
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    d->SetTexture(0, nullptr);

    DWORD stage = 1;
    bool firstLayer = true;
    bool opacityTexture = false;
    int opacityAlphaKind = 0;
    DWORD opacityAlphaSource = 0;
    for (UINT k = 0; k < sub->dwLayerNum && stage < 7; ++k) {
        const MATERIALLAYER& layer = sub->lpLayers[k];
        if (!layer.lpTexture)
            continue;
        const DWORD type = layer.dwFlags & MATLAYER_MAPTYPE_MASK;
        auto coordinates = [&](DWORD s) {
            d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX,
                                    layer.iUVIndex >= 0 && layer.iUVIndex <= 2 ? static_cast<DWORD>(layer.iUVIndex)
                                                                               : 0);
            d->SetSamplerState(s, D3DSAMP_ADDRESSU, (layer.dwFlags & 0x80000) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
            d->SetSamplerState(s, D3DSAMP_ADDRESSV, (layer.dwFlags & 0x100000) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
            const TEXTUREFRAME* f = FrameOf(layer.lpTexture, frame);
            d->SetTexture(s, f ? static_cast<IDirect3DBaseTexture9*>(f->lpTexture) : nullptr);
        };
        if (type == MAPTYPE_OPACITY) {
            d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(stage, D3DTSS_COLORARG1, firstLayer ? D3DTA_TFACTOR : D3DTA_CURRENT);
            d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            coordinates(stage++);
            opacityTexture = true;
            const TEXTUREFRAME* f = FrameOf(layer.lpTexture, frame);
            opacityAlphaKind = f ? f->iAlphaType : 0;
            opacityAlphaSource = (layer.dwFlags & MATLAYER_ALPHA_MASK) >> MATLAYER_ALPHA_SHIFT;
        } else if (type == MAPTYPE_SELFILLUMINATION && layer.fParam4 >= 1.0f) {
            d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_ADD);
            d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
            d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
            coordinates(stage++);
        } else if (type == MAPTYPE_COLOR) {
            const bool opaque = ((layer.dwFlags & MATLAYER_ALPHA_MASK) >> MATLAYER_ALPHA_SHIFT) == 3;
            d->SetTextureStageState(stage, D3DTSS_COLOROP, opaque ? D3DTOP_SELECTARG1 : D3DTOP_BLENDTEXTUREALPHA);
            d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
            coordinates(stage++);
            d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
            d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_CURRENT);
            d->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
            coordinates(stage++);
        } else {
            continue;
        }
        firstLayer = false;
    }

    const float diffuseAlpha = sub->ColorA[3];
    if (diffuseAlpha < 1.0f || opacityTexture) {
        int kind = opacityTexture ? opacityAlphaKind : 1;
        if (diffuseAlpha < 1.0f && opacityTexture && kind == 0)
            kind = 1;
        if (opacityTexture && kind == 2) {
            if (normalBlend)
                d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            d->SetRenderState(D3DRS_ALPHAREF, 128);
        } else if (opacityTexture && kind == 0 && opacityAlphaSource != 2 && diffuseAlpha >= 1.0f) {
            if (normalBlend)
                d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        } else {
            if (normalBlend)
                d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            d->SetRenderState(D3DRS_ALPHAREF, 1);
        }
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        if (diffuseAlpha < 1.0f) {
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        }
    } else if (normalBlend) {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    return static_cast<int>(stage);
}

namespace {

// What a draw of the mesh works on: its data, the matrix of its current frame (which becomes the
// mesh's current matrix whether or not it draws), its material and the render set of its current
// vertex frame.
struct MeshDrawSource {
    TMeshData* data = nullptr;
    D3DXMATRIX frameMatrix;
    MATERIAL* material = nullptr;
    size_t set = 0;
};

// Fills `out`; false when the mesh cannot draw now (no device, no material, or not yet built), in
// which case the frame matrix has already become the current one.
bool FindMeshDrawSource(CMesh* mesh, MeshDrawSource* out) {
    out->data = GetMeshData(mesh);
    if (!out->data)
        return false;
    const P3DMeshGeometry& g = out->data->lpGeometry->geometry;
    const size_t frame =
        g.frames.size() > 1 ? static_cast<size_t>(MeshFrameIndex(mesh->m_fParam[7], mesh->m_iFrameNum)) : 0;
    out->frameMatrix = frame < g.frames.size() ? g.frames[frame] : mesh->m_CurrentTM;
    out->material =
        mesh->m_iMaterialIndex >= 0 ? GetMaterialByIndex(static_cast<UINT>(mesh->m_iMaterialIndex), FALSE) : nullptr;
    MATERIAL* material = out->material;
    if (!g_lpD3DDevice || !material || !material->dwSubMaterialNum ||
        !out->data->bBuilt.load(std::memory_order_acquire) || !material->bBuilt.load(std::memory_order_acquire)) {
        mesh->m_CurrentTM = out->frameMatrix;
        return false;
    }
    out->set = 0;
    if (g.flags & P3DGEOM_FRAME_VERTICES)
        out->set = static_cast<size_t>(MeshFrameIndex(mesh->m_fParam[8], mesh->m_iFrameNum));
    if (out->set >= out->data->lpGeometry->renderSets.size())
        out->set = 0;
    return true;
}

// The sub material sub mesh k of the mesh draws with.
SUBMATERIAL* SubMaterialOf(CMesh* mesh, MATERIAL* material, size_t k) {
    return &material->lpSubMaterials[static_cast<UINT>(mesh->m_pSubMeshMaterials[k]) % material->dwSubMaterialNum];
}

// The light and ambient scales a draw without light or ambient sets to zero, put back after it.
struct MeshLightScales {
    DWORD flags;
    float light;
    float ambient;

    explicit MeshLightScales(DWORD drawFlags) : flags(drawFlags), light(GetLightScale(0)), ambient(GetAmbientScale()) {
        if ((flags & RENDER_NOLIGHT) && light != 0.0f)
            SetLightScale(0, 0.0f);
        if ((flags & RENDER_NOAMBIENT) && ambient != 0.0f)
            SetAmbientScale(0.0f);
    }
    void Restore() const {
        if ((flags & RENDER_NOLIGHT) && light != 0.0f)
            SetLightScale(0, light);
        if ((flags & RENDER_NOAMBIENT) && ambient != 0.0f)
            SetAmbientScale(ambient);
    }
};

// Multiplied (blend 2, 3) and screened (4, 5) draws: the destination colour scales the mesh's.
bool IsMultiplyOrScreen(DWORD blend) {
    return blend == 2 || blend == 3 || blend == 4 || blend == 5;
}

void SetMultiplyOrScreenBlend(IDirect3DDevice9* d, bool multiply) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, multiply ? D3DBLEND_DESTCOLOR : D3DBLEND_INVDESTCOLOR);
    d->SetRenderState(D3DRS_DESTBLEND, multiply ? D3DBLEND_ZERO : D3DBLEND_ONE);
}

// Depth test and write as the draw flags ask.
void SetMeshDepthTest(IDirect3DDevice9* d, DWORD flags) {
    if ((flags & RENDER_NOZTEST) && (flags & RENDER_NOZWRITE)) {
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
    } else {
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, (flags & RENDER_NOZWRITE) ? FALSE : TRUE);
        d->SetRenderState(D3DRS_ZFUNC, (flags & RENDER_NOZTEST) ? D3DCMP_ALWAYS : D3DCMP_LESSEQUAL);
    }
}

// The fixed path's culling by the box of the render set; false when the box is out of view.
bool FixedMeshInView(CMesh* mesh, const MeshDrawSource& source, DWORD flags) {
    const P3DMeshGeometry& g = source.data->lpGeometry->geometry;
    if (!(flags & RENDER_CULLING) || !g_Viewport.lpCamera || source.set >= g.boxes.size())
        return true;
    const P3DBox& box = g.boxes[source.set];
    return BoxInView(_POINT3(box.min[0], box.min[1], box.min[2]), _POINT3(box.max[0], box.max[1], box.max[2]),
                     mesh->m_CurrentTM, *g_Viewport.lpCamera);
}

// No shaders, lighting as the scene has it (a draw without lights asks for none), the camera's view.
DWORD SetFixedPipeline(IDirect3DDevice9* d, DWORD flags) {
    D3D_Engine::SetVertexDeclaration(nullptr);
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetPixelShader(nullptr);
    if (!AnyLight()) {
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        flags |= RENDER_NOLIGHT;
    } else {
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
    }
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    if (TCamera* camera = g_Viewport.lpCamera) {
        d->SetTransform(D3DTS_VIEW, &camera->MatrixCamera);
        d->SetTransform(D3DTS_PROJECTION, &camera->MatrixProjection);
    }
    return flags;
}

// A skin blends its vertices between the skin matrices, indexed by the vertices' bone bytes;
// anything else is placed by the world matrix. Returns the bone count; `software` tells whether
// the device blends in software because it has too few matrices.
int SetFixedWorld(IDirect3DDevice9* d, CMesh* mesh, bool* software) {
    const int bones = UpdateMeshBoneMatrix(mesh, 1);
    *software = false;
    if (bones > 0 && mesh->m_pSkinBones) {
        for (int i = 0; i < bones && i < 256; ++i)
            d->SetTransform(D3DTS_WORLDMATRIX(i), &mesh->m_pSkinBones[i].SkinTM);
        d->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_3WEIGHTS);
        D3DCAPS9 caps = {};
        if (d->GetDeviceCaps(&caps) == D3D_OK && (caps.MaxVertexBlendMatrixIndex + 1) / 2 < static_cast<DWORD>(bones)) {
            *software = true;
            d->SetSoftwareVertexProcessing(TRUE);
        }
    } else {
        d->SetTransform(D3DTS_WORLD, &mesh->m_WorldTM);
    }
    return bones;
}

// Blending of a fixed-path draw; returns the opacity the sub materials take (full where the blend
// mode has no use for it).
float SetFixedBlend(IDirect3DDevice9* d, DWORD flags, float alpha, DWORD fog) {
    const DWORD blend = flags & 7;
    auto alphaTest = [&] {
        d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        d->SetRenderState(D3DRS_ALPHAREF, 1);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    };
    if (IsMultiplyOrScreen(blend)) {
        const bool multiply = blend < 4;
        SetMultiplyOrScreenBlend(d, multiply);
        alphaTest();
        if (fog && !(flags & RENDER_NOFOG))
            d->SetRenderState(D3DRS_FOGCOLOR, multiply ? 0xFFFFFFFF : 0xFF000000);
        return 1.0f;
    }
    if (blend == 1) {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        alphaTest();
        return alpha;
    }
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    return 1.0f;
}

// Each sub mesh with its sub material, the material's opacity scaled by `alpha` for the draw.
void DrawSubMeshesFixed(IDirect3DDevice9* d, CMesh* mesh, const MeshDrawSource& source, DWORD flags, float alpha) {
    std::vector<TRenderSubMesh>& subs = source.data->lpGeometry->renderSets[source.set];
    for (size_t k = 0; k < subs.size(); ++k) {
        SUBMATERIAL* sub = SubMaterialOf(mesh, source.material, k);
        const float keep = sub->ColorA[3];
        sub->ColorA[3] = keep * alpha;
        if (ApplySubMaterialFixed(sub, flags, mesh->m_fParam[7]) && subs[k].lpStreams) {
            D3D_Engine::SetFVF(subs[k].dwFVF);
            if (subs[k].lpStreams->SetStreamSources() && subs[k].lpStreams->SetIndices())
                subs[k].lpStreams->Draw();
        }
        sub->ColorA[3] = keep;
    }
}

void RenderMeshFixed(CMesh* mesh, DWORD flags, float alpha) {
    MeshDrawSource source;
    if (!FindMeshDrawSource(mesh, &source))
        return;
    if (!FixedMeshInView(mesh, source, flags)) {
        mesh->m_CurrentTM = source.frameMatrix;
        return;
    }
    IDirect3DDevice9* d = g_lpD3DDevice;
    flags = SetFixedPipeline(d, flags);
    bool software = false;
    const int bones = SetFixedWorld(d, mesh, &software);
    mesh->m_CurrentTM = source.frameMatrix;

    const MeshLightScales scales(flags);
    DWORD fog = FALSE;
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    DWORD fogColor = 0;
    d->GetRenderState(D3DRS_FOGCOLOR, &fogColor);
    if ((flags & RENDER_NOFOG) && fog)
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    alpha = SetFixedBlend(d, flags, alpha, fog);
    SetMeshDepthTest(d, flags);

    DrawSubMeshesFixed(d, mesh, source, flags, alpha);

    if (bones > 0 && mesh->m_pSkinBones) {
        d->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
        if (software)
            d->SetSoftwareVertexProcessing(FALSE);
    }
    d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, kSourceColor1);
    d->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, kSourceColor2);
    if ((flags & RENDER_NOFOG) && fog)
        d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGCOLOR, fogColor);
    scales.Restore();
}

void SetRows(UINT reg, const D3DXMATRIX& m, UINT rows, bool vertex) {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    if (vertex)
        g_lpD3DDevice->SetVertexShaderConstantF(reg, &t._11, rows);
    else
        g_lpD3DDevice->SetPixelShaderConstantF(reg, &t._11, rows);
}

// The vertex shader of entry v of the mesh table at `base`, or the table's first entry when the
// pack has no shader for that variant.
IDirect3DVertexShader9* MeshVertexShader(int base, int v) {
    IDirect3DVertexShader9* shader = g_lpVertexShader[base + v];
    return shader ? shader : g_lpVertexShader[base];
}

// Culling, and the screen rectangle a screen-block draw goes through (`*blockRect` tells whether
// it has one). False when the mesh is out of view.
bool ShaderMeshInView(CMesh* mesh, DWORD flags, RECT* block, bool* blockRect) {
    TCamera* camera = g_Viewport.lpCamera;
    if (!(flags & (RENDER_CULLING | RENDER_ZBLOCK)) || !camera)
        return true;
    const ShapeAABB box = GetMeshAABB(mesh, 0);
    if ((flags & RENDER_CULLING) && !BoxInView(box.GetMin(), box.GetMax(), mesh->m_CurrentTM, *camera))
        return false;
    if (flags & RENDER_ZBLOCK)
        *blockRect = ScreenRectOfBox(box.GetMin(), box.GetMax(), mesh->m_CurrentTM, block);
    return true;
}

// The vertex and pixel shader constants of the mesh: skin rows, world, texture matrices, the
// fixed numbers, and the camera's view, position and direction.
void SetMeshShaderTransforms(IDirect3DDevice9* d, CMesh* mesh, DWORD flags, const D3DXMATRIX& frameMatrix) {
    // Skin matrices three rows each from c14, as far as the registers before the texture
    // matrices (c184) reach: 56 bones.
    const int bones = UpdateMeshBoneMatrix(mesh, (flags & RENDER_TERHLOBJ) ? 0 : 1);
    if (mesh->m_pSkinBones)
        for (int i = 0; i < bones && i < kMaxShaderSkinBones; ++i)
            SetRows(14 + 3 * static_cast<UINT>(i), mesh->m_pSkinBones[i].SkinTM, 3, true);
    SetRows(11, mesh->m_WorldTM, 3, true);
    mesh->m_CurrentTM = frameMatrix;
    for (UINT channel = 0; channel < 3; ++channel)
        SetRows(184 + 2 * channel, mesh->m_UVTM[channel], 2, true);
    const float constants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    d->SetVertexShaderConstantF(240, constants, 1);
    d->SetPixelShaderConstantF(5, constants, 1);
    const float luminance[4] = {0.3f, 0.59f, 0.11f, 10.0f};
    d->SetPixelShaderConstantF(6, luminance, 1);
    SetCameraShaderConstants(d, true);
}

// The fog of a shader draw: the constants and states as the draw found them (what it changes, it
// puts back), and the colour the shader fogs towards.
struct MeshShaderFog {
    float savedParams[4] = {};
    float savedColour[4] = {};
    bool fog = false;
    bool enableChanged = false;
    bool paramsChanged = false;
    bool colourChanged = false;
    bool shaderFogs = false;
    float rgb[4] = {};

    // Reads the fog and turns it off for a draw without fog (through the constants where the
    // caller manages the states).
    void Begin(IDirect3DDevice9* d, DWORD flags, bool manager) {
        d->GetVertexShaderConstantF(238, savedParams, 1);
        d->GetPixelShaderConstantF(3, savedColour, 1);
        DWORD fogEnable = FALSE;
        d->GetRenderState(D3DRS_FOGENABLE, &fogEnable);
        fog = fogEnable != 0;
        if (fog && (flags & RENDER_NOFOG)) {
            if (manager) {
                const float noFog[4] = {0.0f, 1.0f, 0.0f, 0.0f};
                d->SetVertexShaderConstantF(238, noFog, 1);
                d->SetPixelShaderConstantF(2, noFog, 1);
                paramsChanged = true;
            } else {
                d->SetRenderState(D3DRS_FOGENABLE, FALSE);
                enableChanged = true;
            }
            fog = false;
        }
        DWORD fogColor = 0;
        d->GetRenderState(D3DRS_FOGCOLOR, &fogColor);
        rgb[0] = ((fogColor >> 16) & 0xFF) / 255.0f;
        rgb[1] = ((fogColor >> 8) & 0xFF) / 255.0f;
        rgb[2] = (fogColor & 0xFF) / 255.0f;
        rgb[3] = 0.0f;
    }

    void End(IDirect3DDevice9* d) const {
        if (colourChanged)
            d->SetPixelShaderConstantF(3, savedColour, 1);
        if (paramsChanged) {
            d->SetVertexShaderConstantF(238, savedParams, 1);
            d->SetPixelShaderConstantF(2, savedParams, 1);
        }
        if (enableChanged)
            d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    }
};

// Blending of a shader draw; fills c7 = (shadow flag, glow factor, glow write, opacity).
void SetShaderBlend(IDirect3DDevice9* d, DWORD flags, float alpha, bool manager, MeshShaderFog* fog, float c7[4]) {
    const DWORD blend = flags & 7;
    c7[0] = c7[1] = c7[2] = 0.0f;
    c7[3] = 1.0f;
    if (IsMultiplyOrScreen(blend)) {
        const bool multiply = blend < 4;
        SetMultiplyOrScreenBlend(d, multiply);
        // Multiplied and screened draws keep their full strength, as on the fixed path: the
        // pixel shaders scale their output by c7.w.
        if (manager) {
            const float white[4] = {1.0f, 1.0f, 1.0f, 0.0f}, black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            d->SetPixelShaderConstantF(3, multiply ? white : black, 1);
            fog->colourChanged = true;
        } else if (fog->fog) {
            fog->rgb[0] = fog->rgb[1] = fog->rgb[2] = multiply ? 1.0f : 0.0f;
        }
    } else if (blend == 1) {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        c7[3] = alpha;
    } else {
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    const bool wideGlow = (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_A16B16G16R16FTEX) != 0;
    c7[1] = (flags & RENDER_NOGLOWWRITE) ? 0.5f : (wideGlow ? 1.0f : 0.25f);
    c7[2] = (flags & RENDER_NOGLOWWRITE) ? 0.0f : (wideGlow ? 1.0f : 0.25f);
}

// Unless the caller manages them: the extra targets, depth and the shader's fog.
void SetUnmanagedMeshStates(IDirect3DDevice9* d, DWORD flags, MeshShaderFog* fog) {
    SetRenderState(RS_DEPTHOUTPUT, 1);
    SetMeshDepthTest(d, flags);
    if ((flags & RENDER_NOZWRITE) && g_Effect3D.lpCurDepthSurf)
        d->SetRenderState(D3DRS_COLORWRITEENABLE1, 8);
    SetRenderState(RS_GLOWOUTPUT, 1);
    float fogParams[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    if (fog->fog) {
        // The shader fogs instead of the fixed fog.
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        fog->shaderFogs = true;
        LinearFogScaleOffset(FloatRenderState(d, D3DRS_FOGSTART), FloatRenderState(d, D3DRS_FOGEND), fogParams);
        d->SetPixelShaderConstantF(3, fog->rgb, 1);
        fog->colourChanged = true;
    }
    d->SetVertexShaderConstantF(238, fogParams, 1);
    d->SetPixelShaderConstantF(2, fogParams, 1);
    fog->paramsChanged = true;
}

// Into the displacement target: the view's rows turn the mesh's normals into the offsets.
// Returns the displacement surface (null for a draw into the scene) and the scene's target to put
// back in `*sceneTarget`.
IDirect3DSurface9* BeginDisplacementDraw(IDirect3DDevice9* d, DWORD flags, float alpha,
                                         IDirect3DSurface9** sceneTarget) {
    *sceneTarget = nullptr;
    IDirect3DSurface9* displacement =
        (flags & RENDER_DISPLACEMENT) ? g_Effect3D.lpDisplacementSurf : static_cast<IDirect3DSurface9*>(nullptr);
    if (!displacement)
        return nullptr;
    if (d->GetRenderTarget(0, sceneTarget) != D3D_OK)
        *sceneTarget = nullptr;
    d->SetRenderTarget(0, displacement);
    if (!g_Effect3D.bApplyDisplacement)
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF7F80FF, 1.0f, 0);
    if (TCamera* camera = g_Viewport.lpCamera) {
        D3DXMATRIX t;
        D3DXMatrixTranspose(&t, &camera->MatrixCamera);
        t._14 = 0.5f;
        d->SetPixelShaderConstantF(5, &t._11, 3);
        const float strength[4] = {0.0f, 0.0f, 1.0f, alpha};
        d->SetPixelShaderConstantF(20, strength, 1);
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    return displacement;
}

void EndDisplacementDraw(IDirect3DDevice9* d, IDirect3DSurface9* sceneTarget) {
    d->SetRenderTarget(0, sceneTarget);
    if (sceneTarget)
        sceneTarget->Release();
    g_Effect3D.bApplyDisplacement = 1;
}

// Each sub mesh whose sub material takes the shader path, with its vertex shader.
void DrawSubMeshesShader(IDirect3DDevice9* d, CMesh* mesh, const MeshDrawSource& source, DWORD flags,
                         const float c7[4]) {
    std::vector<TRenderSubMesh>& subs = source.data->lpGeometry->renderSets[source.set];
    for (size_t k = 0; k < subs.size(); ++k) {
        const SUBMATERIAL* sub = SubMaterialOf(mesh, source.material, k);
        if (!subs[k].lpStreams || ApplySubMaterialShader(sub, flags, mesh->m_fParam[7]) != 1)
            continue;
        const DWORD samplers = BindLayerFrames(d, sub, mesh->m_fParam[7]);
        ApplyObjectPRT(d, sub, samplers);
        d->SetPixelShaderConstantF(7, c7, 1);
        // Entry v of the table: 4 for materials that read the eye vector (specular), +1 with a
        // tangent-space normal map.
        const int v = ((sub->dwLinkFlags & (0x40 | MaterialLink::LINK_SPECULAR)) ? 4 : 0) +
                      ((sub->dwMapMask & (1u << MAPTYPE_NORMAL_TANGENT)) ? 1 : 0);
        IDirect3DVertexShader9* shader = MeshVertexShader(subs[k].bSkinned ? 17 : 1, v);
        if (!shader || !subs[k].lpDecl)
            continue;
        D3D_Engine::SetVertexDeclaration(subs[k].lpDecl);
        D3D_Engine::SetVertexShader(shader);
        if (subs[k].lpStreams->SetStreamSources() && subs[k].lpStreams->SetIndices())
            subs[k].lpStreams->Draw();
    }
}

void RenderMeshShader(CMesh* mesh, DWORD flags, float alpha) {
    MeshDrawSource source;
    if (!FindMeshDrawSource(mesh, &source))
        return;
    RECT block = {0, 0, 0, 0};
    bool blockRect = false;
    if (!ShaderMeshInView(mesh, flags, &block, &blockRect)) {
        mesh->m_CurrentTM = source.frameMatrix;
        return;
    }
    if (!AnyLight())
        flags |= RENDER_NOLIGHT;
    IDirect3DDevice9* d = g_lpD3DDevice;
    SetMeshShaderTransforms(d, mesh, flags, source.frameMatrix);

    const MeshLightScales scales(flags);
    const bool manager = (flags & RENDER_TEROBJMGR) != 0;
    MeshShaderFog fog;
    fog.Begin(d, flags, manager);
    float c7[4];
    SetShaderBlend(d, flags, alpha, manager, &fog, c7);
    if (!manager)
        SetUnmanagedMeshStates(d, flags, &fog);
    IDirect3DSurface9* sceneTarget = nullptr;
    IDirect3DSurface9* displacement = BeginDisplacementDraw(d, flags, alpha, &sceneTarget);
    // A screen-block draw goes into its rectangle of the other scene buffer first (without a second
    // buffer it draws straight into the scene).
    TScreenBlock screen;
    const bool blocked = blockRect && !displacement && BeginScreenBlock(block, &screen);

    DrawSubMeshesShader(d, mesh, source, flags, c7);

    if (displacement)
        EndDisplacementDraw(d, sceneTarget);
    if (blocked)
        EndScreenBlock(flags & 7, screen);
    if (!manager) {
        if (fog.shaderFogs)
            d->SetRenderState(D3DRS_FOGENABLE, TRUE);
        SetRenderState(RS_GLOWOUTPUT, 0);
        SetRenderState(RS_DEPTHOUTPUT, 0);
    }
    fog.End(d);
    scales.Restore();
}

}  // namespace

int ApplySubMaterialShader(const SUBMATERIAL* sub, DWORD flags, float) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!d || !sub)
        return 0;
    const bool twoSided = (sub->dwFlags & SUBMAT_TWOSIDED) || (flags & RENDER_2SIDE);
    const float c241[4] = {(flags & RENDER_FLIP) ? -1.0f : 1.0f, twoSided ? 1.0f : 0.0f, 0.0f, 0.0f};
    if (flags & RENDER_DISPLACEMENT) {
        // The displacement shader alone, with the sub-material's culling.
        IDirect3DPixelShader9* shader = g_lpPixelShader[PS_DISPLACEMENT_MESH];
        if (shader)
            D3D_Engine::SetPixelShader(shader);
        d->SetVertexShaderConstantF(241, c241, 1);
        SetCullAndFill(d, sub, flags);
        return shader ? 1 : 0;
    }
    const bool normalBlend = (flags & 7) == 0;
    const float diffuseAlpha = sub->ColorA[3];
    const MATERIALLAYER* opacity =
        sub->iFirstOpacityLayer >= 0 && static_cast<UINT>(sub->iFirstOpacityLayer) < sub->dwLayerNum
            ? &sub->lpLayers[sub->iFirstOpacityLayer]
            : nullptr;
    const TEXTUREFRAME* opacityFrame = opacity ? FrameOf(opacity->lpTexture, 0.0f) : nullptr;
    auto alphaTest = [&] {
        if (sub->fParamF > 0.0f) {
            d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            return;
        }
        d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        d->SetRenderState(D3DRS_ALPHAREF, 1);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    };
    if (diffuseAlpha < 1.0f || opacityFrame) {
        if (opacityFrame) {
            const int kind = diffuseAlpha < 1.0f ? 1 : opacityFrame->iAlphaType;
            const DWORD source = (opacity->dwFlags & MATLAYER_ALPHA_MASK) >> MATLAYER_ALPHA_SHIFT;
            if (source == 2 || (source == 1 && kind == 1)) {
                if (normalBlend)
                    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
                alphaTest();
            } else if (source == 1 && kind == 2) {
                if (normalBlend)
                    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
                d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
                d->SetRenderState(D3DRS_ALPHAREF, 1);
                d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
            } else {
                if (normalBlend)
                    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
                d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            }
        } else {
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            alphaTest();
        }
    } else if (normalBlend) {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    const bool set = SetSubMaterialShader(d, sub, 4) || SetSubMaterialShader(d, sub, 0);
    d->SetVertexShaderConstantF(241, c241, 1);
    SetCullAndFill(d, sub, flags);
    return set ? 1 : 0;
}

void SetMeshObjectExtras(const MeshObjectExtras* extras) {
    t_objectExtras = extras;
}

void RenderMesh(CMesh* mesh, DWORD flags, float alpha) {
    if (!GetMeshData(mesh))
        return;
    if ((flags & RENDER_FIXPIPELINE) || g_DeviceCaps.dwShaderVersion < 2)
        RenderMeshFixed(mesh, flags, alpha);
    else
        RenderMeshShader(mesh, flags, alpha);
}

namespace {

struct LineVertex {
    float x, y, z;
    DWORD color;
};

// Vertex colours reach the graphics layer as the bytes red, green, blue, alpha in memory (the
// order mesh buffers, billboards and strips write); the texture factor stays a D3DCOLOR value.
DWORD VertexColor(const float c[4]) {
    const DWORD argb = ToColor(c[3], c[0], c[1], c[2]);
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16) | (argb & 0xFF000000u);
}

void LineStates(const D3DXMATRIX* world, DWORD flags, bool translucent) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTexture(1, nullptr);
    D3D_Engine::SetVertexDeclaration(nullptr);
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetPixelShader(nullptr);
    D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    SetMeshDepthTest(d, flags);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, translucent ? TRUE : FALSE);
    if (translucent) {
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, world ? world : &identity);
    if (TCamera* camera = g_Viewport.lpCamera) {
        d->SetTransform(D3DTS_VIEW, &camera->MatrixCamera);
        d->SetTransform(D3DTS_PROJECTION, &camera->MatrixProjection);
    }
}

// Writes up to four vertices into the line buffer and draws them as one strip.
bool DrawStrip(const LineVertex* vertices, UINT count) {
    void* target = nullptr;
    if (!g_lpLineVertexBuffer || count < 2 || count > 4 ||
        g_lpLineVertexBuffer->Lock(0, 64, &target, D3DLOCK_DISCARD) != D3D_OK || !target)
        return false;
    std::memcpy(target, vertices, count * sizeof(LineVertex));
    g_lpLineVertexBuffer->Unlock();
    g_lpD3DDevice->SetStreamSource(0, g_lpLineVertexBuffer, 0, sizeof(LineVertex));
    return g_lpD3DDevice->DrawPrimitive(D3DPT_LINESTRIP, 0, count - 1) == D3D_OK;
}

}  // namespace

int DrawLine(const _POINT3& a, const _POINT3& b, const float colorA[4], const float colorB[4], const D3DXMATRIX* world,
             DWORD flags) {
    if (!g_lpLineVertexBuffer || !g_lpD3DDevice)
        return 0;
    LineStates(world, flags, colorA[3] < 1.0f || colorB[3] < 1.0f);
    g_lpD3DDevice->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    const LineVertex line[2] = {{a.x, a.y, a.z, VertexColor(colorA)}, {b.x, b.y, b.z, VertexColor(colorB)}};
    return DrawStrip(line, 2) ? 1 : 0;
}

TCamera* SetWorldSpaceTransforms(IDirect3DDevice9* d) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    TCamera* camera = g_Viewport.lpCamera;
    if (camera) {
        d->SetTransform(D3DTS_VIEW, &camera->MatrixCamera);
        d->SetTransform(D3DTS_PROJECTION, &camera->MatrixProjection);
    }
    return camera;
}

int DrawAABB(const ShapeAABB& box, const float color[4], const D3DXMATRIX* world, DWORD flags) {
    if (!g_lpLineVertexBuffer || !g_lpD3DDevice)
        return 0;
    LineStates(world, flags, color[3] < 1.0f);
    const DWORD c = VertexColor(color);
    const _POINT3& lo = box.GetMin();
    const _POINT3& hi = box.GetMax();
    auto v = [&](float x, float y, float z) { return LineVertex{x, y, z, c}; };
    // Five strips (3, 3, 2, 2 and 2 segments) that cover the twelve edges once.
    const LineVertex s1[4] = {v(lo.x, lo.y, lo.z), v(lo.x, lo.y, hi.z), v(hi.x, lo.y, hi.z), v(hi.x, lo.y, lo.z)};
    const LineVertex s2[4] = {v(hi.x, lo.y, lo.z), v(hi.x, hi.y, lo.z), v(hi.x, hi.y, hi.z), v(hi.x, lo.y, hi.z)};
    const LineVertex s3[3] = {v(hi.x, lo.y, lo.z), v(lo.x, lo.y, lo.z), v(lo.x, hi.y, lo.z)};
    const LineVertex s4[3] = {v(hi.x, hi.y, lo.z), v(lo.x, hi.y, lo.z), v(lo.x, hi.y, hi.z)};
    const LineVertex s5[3] = {v(hi.x, hi.y, hi.z), v(lo.x, hi.y, hi.z), v(lo.x, lo.y, hi.z)};
    int drawn = 0;
    drawn += DrawStrip(s1, 4);
    drawn += DrawStrip(s2, 4);
    drawn += DrawStrip(s3, 3);
    drawn += DrawStrip(s4, 3);
    drawn += DrawStrip(s5, 3);
    return drawn == 5 ? 1 : 0;
}

}  // namespace D3D_Engine
