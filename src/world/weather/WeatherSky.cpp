// The sky dome or box, the rotating cloud layer and the sun flare of the weather manager.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/image/Texture.h"
#include "world/weather/WeatherDevice.h"
#include "world/weather/WeatherManager.h"

#include <algorithm>
#include <cmath>

namespace D3D_Engine {

namespace {

constexpr float kPi = 3.14159265358979f;
// Three position floats and one texture pair: 20 bytes, the stride DrawSkyLayer passes and the
// five floats BuildSkyGeometry pushes per vertex.
constexpr DWORD kSkyFVF = D3DFVF_XYZ | D3DFVF_TEX1;

// The frame of a picture shown at `seconds`: 30 frames a second, wrapping.
IDirect3DTexture9* PictureFrame(Texture* tex, float seconds) {
    if (!tex || tex->iFrameNum < 1 || !tex->lpFrames)
        return nullptr;
    int frame = 0;
    // With 10 frames, 1.5 seconds give 45 % 10 = frame 5.
    if (tex->iFrameNum > 1)
        frame = static_cast<int>(seconds * 30.0f) % tex->iFrameNum;
    // In C++ the remainder keeps the sign of the dividend, so a negative time would index before
    // the array.
    if (frame < 0)
        frame = 0;
    TEXTUREFRAME* f = tex->lpFrames[frame];
    return f ? f->lpTexture : nullptr;
}

DWORD Grey(float w) {
    const DWORD c = static_cast<DWORD>(std::min(255, std::max(0, static_cast<int>(w * 255.0f))));
    return c << 24 | c << 16 | c << 8 | c;
}

// Stores a quarter of the tint because the last stage multiplies by four, which leaves room for
// strengths up to 4 in eight bits. Colour 1 at strength 1 gives 63, and 63 x 4 = 252, close to
// full.
DWORD ColourQuarter(const float* colour, float strength) {
    const auto ch = [&](float v) {
        return static_cast<DWORD>(std::min(255, std::max(0, static_cast<int>(v * strength / 4.0f * 255.0f))));
    };
    return 0xFF000000u | ch(colour[0]) << 16 | ch(colour[1]) << 8 | ch(colour[2]);
}

// Carries a small integer in the pointer type that Blt's last argument has. The result is not the
// address of a point and must not be dereferenced.
const _POINT2_INT* AnchorCode(uintptr_t code) {
    return reinterpret_cast<const _POINT2_INT*>(code);
}

}  // namespace

// ---- Geometry ----

void CWeatherManager::BuildSkyGeometry(int segments) {
    // Fills only the arrays in memory; CreateSkyBuffers has to run afterwards for a new shape to
    // reach the device.
    m_iSkySegments = segments < 0 ? 0 : segments;
    m_SkyVertices.clear();
    m_SkyIndices.clear();
    const auto vertex = [&](float x, float y, float z, float u, float v) {
        for (float f : {x, y, z, u, v})
            m_SkyVertices.push_back(f);
    };
    const int a = m_iSkySegments;
    // A dome whose vertex count would overflow 16-bit indices falls back to the box.
    if (a > 0 && 4 * a * a + 1 <= 65536) {
        // The dome has a rings of 4a vertices from the horizon upwards, plus one pole. The largest
        // dome that passes the test above is a = 127 with 64517 vertices; 128 would need 65537.
        const int ring = 4 * a;
        for (int e = 0; e < a; ++e) {
            const float el = static_cast<float>(e) * 90.0f / static_cast<float>(a) * kPi / 180.0f;
            // The picture is mapped as a disc: the horizon lies on its rim at radius 0.5 and the
            // pole at its centre. With a = 2 the second ring stands at 45 degrees and radius 0.25.
            const float r = 0.5f - static_cast<float>(e) * 0.5f / static_cast<float>(a);
            for (int i = 0; i < ring; ++i) {
                const float az = static_cast<float>(i) * 360.0f / static_cast<float>(ring) * kPi / 180.0f;
                vertex(std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el), 0.5f + r * std::cos(az),
                       0.5f - r * std::sin(az));
            }
        }
        vertex(0, 0, 1, 0.5f, 0.5f);
        const uint16_t pole = static_cast<uint16_t>(4 * a * a);
        for (int e = 0; e < a; ++e)
            for (int i = 0; i < ring; ++i) {
                const int cur = e * ring + i;
                // The last vertex of a ring joins back to the first. No duplicate seam vertices
                // are needed, since the disc mapping has no jump in u or v there.
                const int next = e * ring + (i + 1) % ring;
                if (e < a - 1) {
                    // Two triangles for each quad between this ring and the next; the top ring has
                    // none above it and closes to the pole with single triangles.
                    for (int k : {cur, next, next + ring, cur, next + ring, cur + ring})
                        m_SkyIndices.push_back(static_cast<uint16_t>(k));
                } else {
                    m_SkyIndices.push_back(static_cast<uint16_t>(cur));
                    m_SkyIndices.push_back(static_cast<uint16_t>(next));
                    m_SkyIndices.push_back(pole);
                }
            }
        m_iSkyVertexNum = 4 * a * a + 1;
        // The a - 1 bands of 4a quads give 8a(a - 1) triangles and the cap 4a more. For a = 2 that
        // is 16 + 8 = 24, over 17 vertices.
        m_iSkyPrimitiveNum = 8 * a * a - 4 * a;
        return;
    }
    // DrawSkyLayer picks the dome's or the box's world matrix by this value, so a dome that was
    // refused must read as 0 too.
    m_iSkySegments = 0;
    // Faces in the order -x, +y, +x, -y, +z, -z. Corners are repeated per face, 24 instead of 8,
    // because each face has its own cell in a picture laid out as 4 by 2 cells, six of them used.
    static const float kBox[24][5] = {
        {-1, -1, 1, 0.25f, 0},   {-1, 1, 1, 0.25f, 0.5f}, {-1, 1, -1, 0, 0.5f},      {-1, -1, -1, 0, 0},
        {-1, 1, 1, 0.25f, 0.5f}, {1, 1, 1, 0.5f, 0.5f},   {1, 1, -1, 0.5f, 1},       {-1, 1, -1, 0.25f, 1},
        {1, 1, 1, 0.5f, 0.5f},   {1, -1, 1, 0.5f, 0},     {1, -1, -1, 0.75f, 0},     {1, 1, -1, 0.75f, 0.5f},
        {1, -1, 1, 1, 1},        {-1, -1, 1, 0.75f, 1},   {-1, -1, -1, 0.75f, 0.5f}, {1, -1, -1, 1, 0.5f},
        {-1, -1, 1, 0.25f, 0},   {1, -1, 1, 0.5f, 0},     {1, 1, 1, 0.5f, 0.5f},     {-1, 1, 1, 0.25f, 0.5f},
        {-1, 1, -1, 0.75f, 0},   {1, 1, -1, 1, 0},        {1, -1, -1, 1, 0.5f},      {-1, -1, -1, 0.75f, 0.5f}};
    for (const auto& v : kBox)
        vertex(v[0], v[1], v[2], v[3], v[4]);
    // Each face owns four consecutive vertices; face 2, for instance, gets 8, 9, 10 and 10, 11, 8.
    for (int f = 0; f < 6; ++f)
        for (int k : {0, 1, 2, 2, 3, 0})
            m_SkyIndices.push_back(static_cast<uint16_t>(4 * f + k));
    m_iSkyVertexNum = 24;
    m_iSkyPrimitiveNum = 12;
}

// Can be called again after a rebuild, as the old buffers go first. With no geometry both stay
// null, and DrawSkyLayer then draws nothing.
void CWeatherManager::CreateSkyBuffers() {
    WeatherRelease(m_lpSkyVB);
    WeatherRelease(m_lpSkyIB);
    if (m_SkyVertices.empty())
        return;
    m_lpSkyVB = CreateFilledVertexBuffer(m_SkyVertices.data(), m_SkyVertices.size() * sizeof(float));
    m_lpSkyIB = CreateFilledIndexBuffer(m_SkyIndices.data(), m_SkyIndices.size());
}

// ---- Pictures ----

int CWeatherManager::CollectPictures(float blend, bool clouds, TWeightedPicture (&out)[4]) const {
    // Gathers the pictures of the current weather scaled by blend and those of the previous one by
    // 1 - blend. If both skies yield weights 0.6 and 0.4, a blend of 0.75 gives 0.45, 0.3, 0.15
    // and 0.1, which still sum to 1. Only the first n entries of out are written.
    int n = 0;
    const auto add = [&](int weather, float scale) {
        // An index outside the list, such as -1 for no weather, adds nothing; the same holds for
        // the sky index below.
        if (weather < 0 || weather >= static_cast<int>(m_Weathers.size()))
            return;
        const int sky = m_Weathers[static_cast<size_t>(weather)].sky;
        if (sky < 0 || sky >= static_cast<int>(m_Skies.size()))
            return;
        const TSkyOutput o = GetSkyOutput(m_Skies[static_cast<size_t>(sky)], clouds);
        for (int k = 0; k < o.count && n < 4; ++k)
            out[n++] = TWeightedPicture{o.texture[k], o.weight[k] * scale};
    };
    add(m_iCurWeather, blend);
    // At a blend of exactly 1 the previous weather is left out, so pictures of weight 0 do not
    // take up stages or passes.
    if (blend != 1.0f)
        add(m_iPrevWeather, 1.0f - blend);
    return n;
}

float CWeatherManager::GetCloudAngle() const {
    // Derived from the running time, not accumulated, so a change of speed makes the angle jump.
    float h = m_fSeconds * m_fCloudRotateSpeed;
    // A speed a script set past what a float holds turns the clouds nowhere.
    if (!std::isfinite(h))
        return 0.0f;
    // 100 seconds at speed 5 give 500, which wraps to 140. A negative angle passes through
    // unwrapped.
    if (h > 360.0f)
        h = std::fmod(h, 360.0f);
    return h;
}

// Uses the applied light position as a direction and puts the sun at the sky's distance from the
// given point: (3, 4, 0) with sky size 100 becomes an offset of (60, 80, 0). With a sky size of 0
// or a zero vector the position is added unscaled.
_POINT3 CWeatherManager::GetSunPoint(float x, float y, float z) const {
    float v[3] = {m_Applied.LightPosition[0], m_Applied.LightPosition[1], m_Applied.LightPosition[2]};
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (m_uSkySize != 0 && len != 0.0f)
        for (float& c : v)
            c = c / len * static_cast<float>(m_uSkySize);
    return _POINT3(x + v[0], y + v[1], z + v[2]);
}

// ---- Sky and clouds ----

int CWeatherManager::RenderSky(float x, float y, float z, float blend, SkyPass pass) {
    return DrawSkyLayer(x, y, z, blend, false, pass);
}

int CWeatherManager::RenderCloud(float x, float y, float z, float blend, SkyPass pass) {
    return DrawSkyLayer(x, y, z, blend, true, pass);
}

int CWeatherManager::DrawSkyLayer(float x, float y, float z, float blend, bool clouds, SkyPass pass) {
    // 0 means there is no sky state to draw from; once there is, the result is 1 even if no
    // picture, device or buffer is available. Both exits come before any device state is touched.
    if (!m_bLoaded || m_fTime == -1.0f || m_iCurWeather == -1)
        return 0;
    TWeightedPicture pictures[4];
    const int n = CollectPictures(blend, clouds, pictures);
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (n == 0 || !d || !m_lpSkyVB || !m_lpSkyIB)
        return 1;

    DWORD fog = 0;
    // Fog is read back because its value is restored at the end; it is off meanwhile so that it
    // does not tint the distant sky.
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);

    _POINT3 eye(x, y, z);
    // The camera's position overrides the passed one, so the viewer never gets nearer to the sky;
    // x, y and z count only without a camera.
    if (g_Viewport.lpCamera)
        eye = g_Viewport.lpCamera->Body;
    // The dome has unit radius, so it is scaled to the sky size, and it is lowered by 15 to bring
    // its rim below eye level. The box already reaches below the eye and keeps its unit size.
    const D3DXMATRIX world = m_iSkySegments > 0
                                 ? WeatherWorldMatrix(clouds ? GetCloudAngle() : 0.0f, static_cast<float>(m_uSkySize),
                                                      eye.x, eye.y, eye.z - 15.0f)
                                 : WeatherWorldMatrix(clouds ? GetCloudAngle() : 0.0f, 1.0f, eye.x, eye.y, eye.z);
    d->SetTransform(D3DTS_WORLD, &world);

    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    D3D_Engine::SetVertexDeclaration(nullptr);
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetPixelShader(nullptr);
    if (pass == SkyPass::Behind) {
        // At the far plane, where the depth buffer still holds its clear value.
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    } else {
        // Without a depth test the layer goes over whatever is already there, so in this case it
        // has to be drawn before the scene.
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
    }
    // The sky leaves no depth behind, so scene geometry drawn later is not hidden by it, however
    // near the dome or box is.
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    if (clouds) {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // The test drops only texels of alpha 0, which the blend would leave unchanged anyway
        // (colour and alpha alike). Behind the scene it is left off, so that the depth test can
        // come before the shading.
        d->SetRenderState(D3DRS_ALPHATESTENABLE, pass == SkyPass::Behind ? FALSE : TRUE);
        d->SetRenderState(D3DRS_ALPHAREF, 1);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    } else {
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    D3D_Engine::SetFVF(kSkyFVF);
    d->SetStreamSource(0, m_lpSkyVB, 0, 20);
    d->SetIndices(m_lpSkyIB);
    const UINT vertices = static_cast<UINT>(m_iSkyVertexNum), prims = static_cast<UINT>(m_iSkyPrimitiveNum);
    // For StatesOnly every state change is made, and put back as usual, but nothing is drawn.
    const auto draw = [&] {
        if (pass != SkyPass::StatesOnly)
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices, 0, prims);
    };

    const auto stage = [&](DWORD s, IDirect3DTexture9* tex) {
        d->SetTexture(s, tex);
        // The vertices carry a single texture set, while a stage reads the set of its own number
        // by default; every stage is therefore pointed at set 0.
        d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
        d->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        // Clamping keeps linear filtering from mixing in texels of the opposite edge, which would
        // show as a line at the picture's border.
        d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    };
    const auto disable = [&](DWORD s) {
        d->SetTexture(s, nullptr);
        // A disabled colour operation ends the chain, so later stages are ignored whatever they
        // hold.
        d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    };

    if (g_d3dCaps.PrimitiveMiscCaps & D3DPMISCCAPS_PERSTAGECONSTANT) {
        // One pass: each picture weighted by its stage constant, then the colour stage.
        for (int k = 0; k < n; ++k) {
            const DWORD s = static_cast<DWORD>(k);
            stage(s, PictureFrame(pictures[k].texture, m_fSeconds));
            d->SetTextureStageState(s, D3DTSS_CONSTANT, Grey(pictures[k].weight));
            if (k == 0) {
                d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
                d->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                d->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CONSTANT);
            } else {
                // MULTIPLYADD computes ARG0 + ARG1 x ARG2, here the current sum plus texture times
                // weight.
                d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
                d->SetTextureStageState(s, D3DTSS_COLORARG0, D3DTA_CURRENT);
                d->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                d->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CONSTANT);
            }
            if (!clouds) {
                d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                // The vertices have no colour, so diffuse reads as opaque white and the sky's
                // alpha is 1 whatever its pictures hold.
                d->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            } else if (k == 0) {
                d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                d->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                d->SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CONSTANT);
            } else {
                // The clouds' alpha is summed with the same weights as their colour, because it is
                // what the source-alpha blend uses.
                d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_MULTIPLYADD);
                d->SetTextureStageState(s, D3DTSS_ALPHAARG0, D3DTA_CURRENT);
                d->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                d->SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CONSTANT);
            }
        }
        // The tint needs a stage after the pictures. Four pictures take stages 0 to 3, the tint
        // stage 4, and stage 5 is switched off to end the chain.
        const DWORD last = static_cast<DWORD>(n);
        d->SetTexture(last, nullptr);
        d->SetTextureStageState(last, D3DTSS_CONSTANT,
                                clouds ? ColourQuarter(m_CloudColor, m_fCloudStrength)
                                       : ColourQuarter(m_SkyColor, m_fSkyStrength));
        // The factor of four undoes the quarter stored by ColourQuarter.
        d->SetTextureStageState(last, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
        d->SetTextureStageState(last, D3DTSS_COLORARG1, D3DTA_CURRENT);
        d->SetTextureStageState(last, D3DTSS_COLORARG2, D3DTA_CONSTANT);
        d->SetTextureStageState(last, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(last, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        disable(last + 1);
        draw();
        for (DWORD s = 0; s <= last; ++s)
            disable(s);
    } else if (!clouds) {
        // Additive passes of two pictures each; the first pass replaces what is there.
        for (int k = 0; k < n; k += 2) {
            const bool second = k + 1 < n;
            const DWORD w0 = static_cast<DWORD>(std::min(255, std::max(0, int(pictures[k].weight * 255.0f))));
            const DWORD w1 =
                second ? static_cast<DWORD>(std::min(255, std::max(0, int(pictures[k + 1].weight * 255.0f)))) : 0;
            // There is just one texture factor for all stages, so it carries two weights: the
            // first in the colour channels, the second in alpha. Weights 0.75 and 0.25 become 191
            // and 63, so 0x3FBFBFBF.
            d->SetRenderState(D3DRS_TEXTUREFACTOR, w1 << 24 | w0 << 16 | w0 << 8 | w0);
            // The first pass is opaque and covers the old contents; the following ones add to it,
            // building the same weighted sum over several draws.
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, k == 0 ? FALSE : TRUE);
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
            stage(0, PictureFrame(pictures[k].texture, m_fSeconds));
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            if (second) {
                stage(1, PictureFrame(pictures[k + 1].texture, m_fSeconds));
                d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
                d->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
                d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                // Spreads the factor's alpha, the second weight, over red, green and blue.
                d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE);
                d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
                disable(2);
            } else {
                disable(1);
            }
            draw();
        }
        disable(0);
        disable(1);
    } else {
        // One blended pass per cloud picture, its weight as the texture factor.
        for (int k = 0; k < n; ++k) {
            d->SetRenderState(D3DRS_TEXTUREFACTOR, Grey(pictures[k].weight));
            stage(0, PictureFrame(pictures[k].texture, m_fSeconds));
            // The colour stays unweighted: the blend multiplies it by the source alpha, which
            // already holds the weight, so scaling it here would count the weight twice.
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
            disable(1);
            draw();
        }
        disable(0);
    }
    // Stage 0 back to the engine's usual modulate.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // Fog returns to the value found on entry, whereas the switches above are set to fixed values
    // that the following drawing can expect.
    d->SetRenderState(D3DRS_FOGENABLE, fog);
    return 1;
}

// ---- Flares ----

_POINT2_INT FlareGhostPosition(float nx, float ny, float length, int screenWidth, int screenHeight) {
    // Slides a point along the line from the sun through the screen centre: length 0 is the sun,
    // 0.5 the centre, 1 the mirrored side. On 1920 x 1080 with the sun at (0.5, 0.5) these are
    // (1440, 270), (960, 540) and (480, 810). The y term is subtracted because pixel rows count
    // downwards.
    const float k = 1.0f - 2.0f * length;
    return _POINT2_INT{static_cast<int>(static_cast<float>(screenWidth / 2) * (1.0f + nx * k)),
                       static_cast<int>(static_cast<float>(screenHeight / 2) * (1.0f - ny * k))};
}

int CWeatherManager::CollectFlares(float blend, TFlareList& list) const {
    // Reset first, so a caller never sees entries left from an earlier call, even when 0 is
    // returned.
    list = TFlareList();
    if (!m_bLoaded || m_fTime == -1.0f || m_iCurWeather == -1)
        return 0;
    const auto add = [&](int weather, float scale) {
        if (weather < 0 || weather >= static_cast<int>(m_Weathers.size()))
            return;
        const int f = m_Weathers[static_cast<size_t>(weather)].flare;
        if (f < 0 || f >= static_cast<int>(m_Flares.size()))
            return;
        const TFlareInfo& flare = m_Flares[static_cast<size_t>(f)];
        TimeSlotPair pair;
        // A flare without a current time or slot adds nothing, yet the function still returns 1,
        // so callers must cope with an empty list.
        if (flare.time == -1.0f || flare.slot[0] < 0 ||
            !ComputeTimeSlots(flare.time, static_cast<int>(flare.times.size()), pair))
            return;
        const float w[2] = {pair.FirstWeight(), pair.SecondWeight()};
        // Two neighbouring time slots for each of two weathers fill the four places; each weight
        // is the slot's share times the weather's share.
        for (int k = 0; k < 2 && list.count < 4; ++k) {
            // Points into m_Flares, so the list may be used only while those flares and their time
            // slots stay in place.
            list.slot[list.count] = &flare.times[static_cast<size_t>(flare.slot[k])];
            list.weight[list.count] = w[k] * scale;
            ++list.count;
        }
    };
    add(m_iCurWeather, blend);
    if (blend != 1.0f)
        add(m_iPrevWeather, 1.0f - blend);
    return 1;
}

int CWeatherManager::RenderFlareBackground(float x, float y, float z, const TFlareList& list, SkyPass pass) {
    const _POINT3 sun = GetSunPoint(x, y, z);
    _POINT2_INT pixel;
    // A sun that does not project onto the screen has no flare; that is a normal result, not a
    // failure.
    if (!WorldToScreen(&sun, &pixel))
        return 1;
    float W = 0.0f, H = 0.0f;
    for (int k = 0; k < list.count; ++k) {
        // Width is a fraction of the screen width and the second value the ratio of height to
        // width. Widths 0.2 and 0.4 at equal weights give 0.3, or 300 pixels on a 1000-pixel
        // screen; a ratio of 0.5 makes it 150 high.
        W += list.weight[k] * list.slot[k]->backgroundSize[0];
        H += list.weight[k] * list.slot[k]->backgroundSize[1];
    }
    // Written as a negation so that a NaN width is turned away along with zero and negative ones.
    if (!(W > 0.0f))
        return 1;
    const float screenW = static_cast<float>(g_ScreenRes.cx);
    Begin2D();
    // Behind the scene the blit keeps to the pixels the depth buffer left at the far plane, where
    // the caller's viewport puts the sprite's vertices too (they lie at depth 0 of its range).
    // Begin2D turned the test off; the sprite's end puts back the switch it found, the comparison
    // is put back here (one the device never set reads as all ones and is left).
    IDirect3DDevice9* d = g_lpD3DDevice;
    const bool depthTested = pass == SkyPass::Behind && d;
    DWORD zFunc = 0xFFFFFFFF;
    if (depthTested) {
        d->GetRenderState(D3DRS_ZFUNC, &zFunc);
        SetRenderState(D3DRS_ZENABLE, TRUE);
        SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    }
    for (int k = 0; k < list.count && pass != SkyPass::StatesOnly; ++k) {
        const TFlareTime& slot = *list.slot[k];
        if (!slot.backgroundSurface)
            continue;
        // All pictures share the blended size and differ only in weight, so a change of slot or
        // weather fades between them without a jump in size.
        Blt(pixel.x, pixel.y, static_cast<int>(W * screenW), static_cast<int>(H * W * screenW), slot.backgroundSurface,
            0, 0, -1, -1, static_cast<DWORD>(slot.backgroundMode) | RENDER_ALPHA, list.weight[k], AnchorCode(10));
    }
    if (depthTested && zFunc != 0xFFFFFFFF)
        SetRenderState(D3DRS_ZFUNC, zFunc);
    End2D();
    return 1;
}

// Blends the test area like the background's size and has the engine measure how much of the sun
// shows there. Without an area the answer is 0, which suppresses the whole foreground. m_engine
// must be set, as there is no fallback here.
float CWeatherManager::QueryFlareOcclusion(float x, float y, float z, const TFlareList& list) {
    float Wo = 0.0f, Ho = 0.0f;
    for (int k = 0; k < list.count; ++k) {
        Wo += list.weight[k] * list.slot[k]->occultationSize[0];
        Ho += list.weight[k] * list.slot[k]->occultationSize[1];
    }
    if (!(Wo > 0.0f))
        return 0.0f;
    const _POINT3 sun = GetSunPoint(x, y, z);
    const float screenW = static_cast<float>(g_ScreenRes.cx);
    return m_engine->FlareVisibility(Wo * screenW, Ho * Wo * screenW, sun.x, sun.y, sun.z);
}

int CWeatherManager::RenderFlareForeground(float x, float y, float z, const TFlareList& list) {
    const _POINT3 sun = GetSunPoint(x, y, z);
    _POINT2_INT pixel;
    _POINT2 n;
    // Both forms of the projection must succeed; the pixel only serves as a test, while the float
    // pair is what FlareGhostPosition needs.
    if (!WorldToScreen(&sun, &pixel) || !WorldToScreen(&sun, &n))
        return 1;
    const float V = QueryFlareOcclusion(x, y, z, list);
    if (!(V > 0.0f))
        return 1;
    // The slots may have different numbers of elements, so the loop runs to the longest list and
    // shorter ones sit out. An element found only in a slot of weight 0.75 thus appears at 0.75 of
    // its size.
    size_t most = 0;
    for (int k = 0; k < list.count; ++k)
        most = std::max(most, list.slot[k]->elements.size());
    const int sw = g_ScreenRes.cx, sh = g_ScreenRes.cy;
    Begin2D();
    for (size_t j = 0; j < most; ++j) {
        // Size, height ratio and place along the line are blended first, so that all pictures of
        // element j land on the same rectangle.
        float S = 0.0f, R = 0.0f, U = 0.0f;
        for (int k = 0; k < list.count; ++k) {
            if (j >= list.slot[k]->elements.size())
                continue;
            const TFlareElement& e = list.slot[k]->elements[j];
            S += list.weight[k] * e.size[0];
            R += list.weight[k] * e.size[1];
            U += list.weight[k] * e.length;
        }
        if (!(S > 0.0f))
            continue;
        const float width = S * static_cast<float>(sw);
        const float height = R * width;
        const _POINT2_INT at = FlareGhostPosition(n.x, n.y, U, sw, sh);
        const int px = at.x, py = at.y;
        for (int k = 0; k < list.count; ++k) {
            if (j >= list.slot[k]->elements.size())
                continue;
            const TFlareElement& e = list.slot[k]->elements[j];
            if (!e.surface)
                continue;
            // Visibility scales each weight: a half-hidden sun, 0.5, with a weight of 0.25 passes
            // 0.125.
            Blt(px, py, static_cast<int>(width), static_cast<int>(height), e.surface, 0, 0, -1, -1,
                static_cast<DWORD>(e.mode) | RENDER_ALPHA, V * list.weight[k], AnchorCode(10));
        }
    }
    End2D();
    return 1;
}

}  // namespace D3D_Engine
