/*
 * Builds, animates and draws falling rain round the camera, and manages the pictures and counter
 * for rain on the terrain. Init loads pictures and emitters, fills the vertex buffer and starts
 * the anchor at the camera; after that Update advances two texture scrolls and the emitters, and
 * Render draws the one cylinder buffer twice, followed by the emitters. The alpha of the colour is
 * shared by both: it gates new particles and the cylinder, and is handed to the emitters. The
 * vertex buffer lives shorter than the rest, since OnLost drops it and OnReset rebuilds it from
 * the sizes Init stored.
 */
#include "world/weather/WeatherRain.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceSteps.h"
#include "engine/draw/RenderState.h"
#include "engine/draw/Renderable.h"
#include "engine/draw/VertexStructures.h"
#include "engine/frame/Camera.h"
#include "engine/image/Texture.h"
#include "scene/particles/PEmitter.h"
#include "world/weather/WeatherDevice.h"
#include "world/weather/WeatherEngine.h"

#include <cmath>
#include <cstring>

namespace D3D_Engine {

namespace {

constexpr float kPi = 3.14159265358979f;

// Takes frame 0 whatever the frame count, so a picture with several frames stands still here. Null
// means no usable picture.
IDirect3DTexture9* FirstFrame(Texture* tex) {
    if (!tex || tex->iFrameNum < 1 || !tex->lpFrames || !tex->lpFrames[0])
        return nullptr;
    return tex->lpFrames[0]->lpTexture;
}

// Without a camera the rain is centred on the world origin.
_POINT3 CameraPosition() {
    return g_Viewport.lpCamera ? g_Viewport.lpCamera->Body : _POINT3(0, 0, 0);
}

// Returns null for a missing name or a file the emitter rejects, releasing the half-made emitter
// first; callers test for null before use.
PEmitter* MakeEmitter(const wchar_t* file) {
    if (!file || !*file)
        return nullptr;
    auto* e = static_cast<PEmitter*>(CreatePEmitter());
    if (!e)
        return nullptr;
    if (e->SetEmitterFile(file) != 1) {
        e->Release();
        return nullptr;
    }
    return e;
}

}  // namespace

// Each of the m = count / 2 columns gives a bottom and a top vertex, in strip order. Quality 2 has
// 120 vertices, so 60 columns 6 degrees apart.
std::vector<TRainVertex> BuildRainCylinder(int quality, float radius, float height, float textureSize) {
    const int count = quality == 0 ? 720 : quality == 1 ? 360 : 120;
    const int m = count / 2;
    std::vector<TRainVertex> v;
    v.reserve(static_cast<size_t>(count));
    const float h = textureSize != 0.0f ? height / textureSize : 0.0f;
    for (int k = 0; k < m; ++k) {
        const float a = static_cast<float>(k) * 360.0f / static_cast<float>(m);
        const float x = radius * std::sin(a * kPi / 180.0f);
        const float y = radius * std::cos(a * kPi / 180.0f);
        // Arc length divided by the tile size, so the picture keeps its scale at any radius:
        // radius 10 and size 5 give about 3.14 tiles at 90 degrees. A size of 0 yields 0 instead
        // of a division by zero.
        const float u = textureSize != 0.0f ? (2.0f * kPi * radius * a / 360.0f) / textureSize : 0.0f;
        // The first texture set tiles the rain; the second runs from v 1 at the bottom to 0 at the
        // top, for the mask stretched once over the height.
        v.push_back(TRainVertex{x, y, -10.0f, 0xFFFFFFFF, u, 0.0f, u, 1.0f});
        v.push_back(TRainVertex{x, y, height - 10.0f, 0xFFFFFFFF, u, h, u, 0.0f});
    }
    return v;
}

void CWeatherRain::SetEngine(IWeatherEngine* engine) {
    m_engine = engine;
}

int CWeatherRain::Init(const wchar_t* emitterFile, const wchar_t* distantEmitterFile, const wchar_t* textureFile,
                       const wchar_t* maskFile, float textureSize, int quality, float height, float radius) {
    // A second Init must follow a Release, otherwise the pictures and emitters held here would be
    // overwritten and leak.
    if (m_bCreated)
        return 0;
    IWeatherEngine& e = m_engine ? *m_engine : EngineWeatherServices();
    if (textureFile && *textureFile) {
        // The mask only modifies the rain picture, so it is loaded only along with one.
        m_lpRainTex = e.LoadTexture(textureFile);
        if (maskFile && *maskFile)
            m_lpMaskTex = e.LoadTexture(maskFile);
    }
    m_fTexSize = textureSize;
    m_fRadius = radius;
    m_fRadius2 = radius * radius;
    m_iQuality = quality;
    m_fHeight = height;
    // Must match the count in BuildRainCylinder, as the draw call relies on it. A strip of n
    // vertices makes n - 2 triangles: 720 give 718.
    m_iVertexNum = quality == 0 ? 720 : quality == 1 ? 360 : 120;
    m_iPrimitiveNum = m_iVertexNum - 2;
    // Reads the quality, radius, height and texture size, so these have to be stored first.
    CreateBuffer();
    m_vAnchor = CameraPosition();
    m_fScroll1 = 0.0f;
    // Both copies start at the same place; the offset, and the slightly different speed in Update,
    // keep their streaks from coinciding.
    m_fScroll2 = 0.16f;
    m_pEmitter = MakeEmitter(emitterFile);
    m_pDistantEmitter = MakeEmitter(distantEmitterFile);
    m_bCreated = true;
    return 1;
}

void CWeatherRain::CreateBuffer() {
    // Dropping the old buffer first lets OnReset call this repeatedly without leaking.
    WeatherRelease(m_lpVB);
    const std::vector<TRainVertex> v = BuildRainCylinder(m_iQuality, m_fRadius, m_fHeight, m_fTexSize);
    m_lpVB = CreateFilledVertexBuffer(v.data(), v.size() * sizeof(TRainVertex), VBXYZCT2::FVF);
}

int CWeatherRain::Update(float dt) {
    if (!m_bCreated)
        return 0;
    m_fScroll1 += dt * 4.0f;
    m_fScroll2 += dt * 4.13f;
    const _POINT3 cam = CameraPosition();
    const float dx = cam.x - m_vAnchor.x, dy = cam.y - m_vAnchor.y, dz = cam.z - m_vAnchor.z;
    // Compares squares to avoid a root. With radius 10, a move of (6, 8, 0) gives 36 + 64 = 100
    // and the anchor jumps to the camera.
    if (dx * dx + dy * dy + dz * dz >= m_fRadius2)
        m_vAnchor = cam;
    // At alpha 0 no new particles are shot, but UpdateParticle still runs, so those already in the
    // air live out their time.
    const bool emit = (m_dwColor >> 24) != 0;
    for (PEmitter* e : {m_pEmitter, m_pDistantEmitter}) {
        if (!e)
            continue;
        const D3DXMATRIX m = WeatherWorldMatrix(0.0f, 1.0f, cam.x, cam.y, cam.z + 3.0f);
        e->SetTransform(&m);
        e->UpdateParticle(dt);
        if (emit)
            e->Shoot(dt, -1.0f);
    }
    return 1;
}

int CWeatherRain::Render() {
    if (!m_bCreated)
        return 0;
    IDirect3DDevice9* d = g_lpD3DDevice;
    const DWORD alpha = m_dwColor >> 24;
    // A null buffer, as between OnLost and OnReset, skips the cylinder only; the emitters below
    // are still rendered.
    if (alpha != 0 && d && m_lpVB) {
        d->SetRenderState(D3DRS_TEXTUREFACTOR, m_dwColor);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        d->SetRenderState(D3DRS_ALPHAREF, 1);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        D3D_Engine::SetVertexDeclaration(nullptr);
        D3D_Engine::SetVertexShader(nullptr);
        D3D_Engine::SetPixelShader(nullptr);
        d->SetTexture(0, FirstFrame(m_lpRainTex));
        SetStageTextureTimes(d, 0, D3DTA_TFACTOR);
        d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        // The mask uses the second texture set and is clamped: u passes 1 round the cylinder, so
        // beyond that the mask varies with height alone.
        IDirect3DTexture9* mask = FirstFrame(m_lpMaskTex);
        if (mask) {
            d->SetTexture(1, mask);
            SetStageTextureTimes(d, 1, D3DTA_CURRENT);
            d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
            d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
            d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        } else {
            // Without a mask the stage would only pass the current colour on.
            d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        }
        // The rain's vertices are VBXYZCT2's: its FVF, which a script may assign, is read at each draw.
        D3D_Engine::SetFVF(VBXYZCT2::FVF);
        d->SetStreamSource(0, m_lpVB, 0, sizeof(TRainVertex));
        const _POINT3 cam = CameraPosition();
        const struct {
            _POINT3 at;
            float scroll;
        } draws[2] = {{cam, m_fScroll1}, {m_vAnchor, m_fScroll2}};
        for (const auto& draw : draws) {
            const D3DXMATRIX world = WeatherWorldMatrix(0.0f, 1.0f, draw.at.x, draw.at.y, draw.at.z);
            D3DXMATRIX tex;
            D3DXMatrixIdentity(&tex);
            // With two-component coordinates the third matrix row acts as the translation, so this
            // adds the scroll to v. Wrap addressing makes a scroll of 1.0 look the same as 0.
            tex._32 = draw.scroll;
            d->SetTransform(D3DTS_WORLD, &world);
            d->SetTransform(D3DTS_TEXTURE0, &tex);
            d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(m_iPrimitiveNum));
        }
        // The states below get fixed values, not the ones found on entry.
        d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        d->SetTexture(0, nullptr);
        d->SetTexture(1, nullptr);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
    }
    // The render state takes a DWORD, so the float's bit pattern is copied, not converted: alpha
    // 255 becomes 1.0f, passed as 0x3F800000.
    const float a = static_cast<float>(alpha) / 255.0f;
    DWORD bits = 0;
    std::memcpy(&bits, &a, sizeof(bits));
    for (PEmitter* e : {m_pEmitter, m_pDistantEmitter}) {
        if (!e)
            continue;
        e->SetRenderableState(RS_ALPHA, bits);
        e->Render(nullptr, 1.0f);
    }
    return 1;
}

// Clearing the flag and pointers makes a repeated call, such as the destructor's after an explicit
// Release, return 0 at once.
int CWeatherRain::Release() {
    if (!m_bCreated)
        return 0;
    m_bCreated = false;
    WeatherRelease(m_lpVB);
    // The same choice of services as in Init; changing the engine between the two would hand the
    // pictures to services that did not load them.
    IWeatherEngine& e = m_engine ? *m_engine : EngineWeatherServices();
    e.ReleaseTexture(m_lpRainTex);
    e.ReleaseTexture(m_lpMaskTex);
    m_lpRainTex = m_lpMaskTex = nullptr;
    if (m_pEmitter)
        m_pEmitter->Release();
    if (m_pDistantEmitter)
        m_pDistantEmitter->Release();
    m_pEmitter = m_pDistantEmitter = nullptr;
    return 1;
}

// Only the vertex buffer is given up; pictures, emitters, scrolls and anchor stay as they are.
void CWeatherRain::OnLost() {
    if (m_bCreated)
        WeatherRelease(m_lpVB);
}

void CWeatherRain::OnReset() {
    if (m_bCreated)
        CreateBuffer();
}

void CTerrainRain::SetEngine(IWeatherEngine* engine) {
    m_engine = engine;
}

int CTerrainRain::Init(CTerrain* terrain, const wchar_t* bumpFile, const wchar_t* bumpWaterFile,
                       const wchar_t* reflectionFile) {
    if (m_bCreated)
        return 0;
    m_fCounter = 0.0f;
    m_lpBumpTex = m_lpBumpWaterTex = m_lpReflectionTex = nullptr;
    // Checked before anything is loaded, so a refused Init leaves no pictures to release.
    if (!terrain || !(g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20))
        return 0;
    IWeatherEngine& e = m_engine ? *m_engine : EngineWeatherServices();
    // Borrowed, not owned: Release only forgets the pointer, so the terrain must outlive its use
    // here.
    m_pTerrain = terrain;
    if (bumpFile && *bumpFile)
        m_lpBumpTex = e.LoadTexture(bumpFile);
    if (bumpWaterFile && *bumpWaterFile)
        m_lpBumpWaterTex = e.LoadTexture(bumpWaterFile);
    if (reflectionFile && *reflectionFile)
        m_lpReflectionTex = e.LoadTexture(reflectionFile);
    m_bCreated = true;
    return 1;
}

void CTerrainRain::GetRainBox(const _POINT3& camera, _POINT3& boxMin, _POINT3& boxMax) const {
    boxMin = _POINT3(camera.x - m_fDistance, camera.y - m_fDistance, camera.z - m_fDistance);
    boxMax = _POINT3(camera.x + m_fDistance, camera.y + m_fDistance, camera.z + m_fDistance);
}

int CTerrainRain::Release() {
    // The clean-up runs even when Init never succeeded; only the result tells whether there was
    // something to release.
    const bool was = m_bCreated;
    m_bCreated = false;
    m_pTerrain = nullptr;
    IWeatherEngine& e = m_engine ? *m_engine : EngineWeatherServices();
    e.ReleaseTexture(m_lpBumpTex);
    e.ReleaseTexture(m_lpBumpWaterTex);
    e.ReleaseTexture(m_lpReflectionTex);
    m_lpBumpTex = m_lpBumpWaterTex = m_lpReflectionTex = nullptr;
    return was ? 1 : 0;
}

}  // namespace D3D_Engine
