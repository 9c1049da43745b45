/*
 * Runs the life of a Direct3D 9 frame and of the device objects it needs. BeginDraw tests the
 * device, binds and clears the off-screen scene target, and EndDraw carries that picture to the
 * back buffer through a sprite or a direct copy, then presents it. Between them, drawing is
 * bracketed by Begin2D/End2D and Begin3D/End3D, which set the pipeline state for each kind and
 * count their depth. The objects live in g_Effect3D from OnResetEngine to OnLostEngine, and a
 * device reset must run between those two. A lost device or a resize goes through the same locked
 * reset sequence.
 */
#include "engine/frame/Frame.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/Direct3D9.h"
#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/draw/DynamicDPPool.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Light.h"
#include "engine/frame/PostProcess.h"
#include "foundation/Win32.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace D3D_Engine {

// Open 2D and 3D brackets. Both are 0 outside drawing; a Begin that finds either one non-zero, or
// an End that leaves one non-zero, prints the two counts.
int32_t g_i2DDepth = 0;
int32_t g_i3DDepth = 0;
int32_t g_iRenderMode = RENDERMODE_NONE;
// Set to 1 by EndDraw once the scene is closed, and back to 0 by BeginDraw and by the lost and
// reset handlers.
int32_t g_iFrameEnded = 0;
// What BeginDraw last got from the cooperative-level test, or from BeginScene when that was
// called.
HRESULT g_hLastDeviceState = D3D_OK;
IDirect3DVertexBuffer9* g_lpLineVertexBuffer = nullptr;

namespace {

constexpr DWORD kMrtIndependentBitDepths = 0x00080000;  // D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS
constexpr UINT kQuadBytes = 80;                         // four vertices of x, y, z, u, v

// Takes the pointer by reference and nulls it after the release, so a second call on the same slot
// does nothing. OnLostEngine relies on this, as it may run on slots that are already empty.
template <typename T>
void SafeRelease(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// SetRenderState takes a DWORD, and Direct3D reads float states such as the fog end from its raw
// bits. A plain cast would turn 1.0f into 1, while this gives 0x3F800000.
DWORD FogFloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Writes the full-screen quad: clip-space corners with texture coordinates nudged by half a texel.
bool FillQuad(IDirect3DVertexBuffer9* buffer, float width, float height) {
    void* data = nullptr;
    if (buffer->Lock(0, 0, &data, 0) != D3D_OK || !data)
        return false;
    // The corners run top left, top right, bottom right, bottom left, which is the order of a
    // triangle fan. Five floats for each of four vertices make 20 floats, the 80 bytes of
    // kQuadBytes; change one and the other must follow.
    const float quad[20] = {-1.0f,         1.0f,  0.0f,  0.5f / width, 1.0f,         1.0f,         1.0f,
                            0.0f,          1.0f,  1.0f,  1.0f,         -1.0f,        0.0f,         1.0f,
                            0.5f / height, -1.0f, -1.0f, 0.0f,         0.5f / width, 0.5f / height};
    std::memcpy(data, quad, sizeof(quad));
    buffer->Unlock();
    return true;
}

// Returns a filled buffer or null, never an empty one: if the lock fails, SafeRelease also nulls
// the local pointer that is returned. The buffer is in the default pool, so it has to be released
// before a device reset.
IDirect3DVertexBuffer9* CreateQuadBuffer(DWORD usage, float width, float height) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (g_lpD3DDevice->CreateVertexBuffer(kQuadBytes, usage, 0, D3DPOOL_DEFAULT, &buffer, nullptr) != D3D_OK)
        return nullptr;
    if (!FillQuad(buffer, width, height))
        SafeRelease(buffer);
    return buffer;
}

// A one-level render-target texture and its level-0 surface; both null on failure.
void CreateTarget(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) {
    texture = nullptr;
    surface = nullptr;
    // A halved size can reach zero (a width of 1 gives 1 / 2 = 0). Such a target is skipped and
    // both pointers stay null, which callers treat as the effect being absent.
    if (width == 0 || height == 0)
        return;
    if (g_lpD3DDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture,
                                     nullptr) != D3D_OK) {
        texture = nullptr;
        return;
    }
    // Texture and surface exist together or not at all, so testing the surface alone is enough to
    // know that the texture is there.
    if (texture->GetSurfaceLevel(0, &surface) != D3D_OK) {
        surface = nullptr;
        SafeRelease(texture);
    }
}

void ReleaseTarget(IDirect3DSurface9*& surface, IDirect3DTexture9*& texture) {
    SafeRelease(surface);
    SafeRelease(texture);
}

// A target that may stand as render target `index` beside the colour target: taken off the device
// (and out of `current`) before it is released.
void ReleaseExtraTarget(DWORD index, IDirect3DSurface9*& current, IDirect3DSurface9*& surface,
                        IDirect3DTexture9*& texture) {
    // The early return keeps the device untouched when the target was never made. Otherwise the
    // unbinding has to come first: the device holds its own reference to a bound target, which
    // would keep the surface alive after the release and make the reset fail.
    if (!surface && !texture)
        return;
    if (g_lpD3DDevice)
        g_lpD3DDevice->SetRenderTarget(index, nullptr);
    current = nullptr;
    ReleaseTarget(surface, texture);
}

// Nesting of the 2D and 3D brackets is worth a line on the console.
void ReportBrackets() {
    std::printf("2DC = %d,3DC = %d\n", g_i2DDepth, g_i3DDepth);
    std::fflush(stdout);
}

void RunResetSequence() {
    // The order is fixed. Direct3D 9 refuses a Reset while default-pool resources exist, so the
    // three lost handlers run before it and the matching reset handlers after it. The lock keeps
    // GetCommandBufferState and MarkCommandBufferState on other threads waiting until the objects
    // are back.
    EnterCriticalSection(&g_DeviceResetCriticalSection);
    OnLostTextureFramePool();
    OnLostMeshDataPool();
    OnLostEngine();
    if (g_lpD3DDevice)
        g_lpD3DDevice->Reset(&g_d3dpp);
    OnResetEngine();
    OnResetTextureFramePool();
    OnResetMeshDataPool();
    LeaveCriticalSection(&g_DeviceResetCriticalSection);
}

bool HasAdapterMode(IDirect3D9* d3d, int width, int height) {
    // Looks only at the first adapter and only at 32-bit X8R8G8B8 modes. The refresh rate is not
    // compared, so a size listed at several rates matches at the first of them.
    const UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode = {};
        if (d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode) == D3D_OK && mode.Width == static_cast<UINT>(width) &&
            mode.Height == static_cast<UINT>(height))
            return true;
    }
    return false;
}

}  // namespace

// ---- Device objects ----

void OnResetEngine() {
    // Builds the default-pool objects from g_d3dpp, so the presentation parameters must already
    // hold the new size. An object that can't be made leaves a null slot, and the frame code tests
    // the slots before using them.
    g_iFrameEnded = 0;
    if (!g_lpD3DDevice)
        return;
    // Called again without a loss in between (scripts may): drop the objects of the last reset
    // rather than leaking them.
    if (g_Effect3D.lpRenderSurf || g_Effect3D.lpEffectSurf[0] || g_Effect3D.lpEffectSurfVB || g_lp2DVertexBuffer ||
        g_Effect3D.lpQuerySurf[0])
        OnLostEngine();
    IDirect3DDevice9* device = g_lpD3DDevice;
    SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    SetRenderState(D3DRS_LOCALVIEWER, 1);
    SetRenderState(D3DRS_ALPHAREF, 128);
    SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);

    EFFECT3D& effect = g_Effect3D;
    // GetRenderTarget and GetDepthStencilSurface each add a reference. The back buffer and its
    // depth surface are therefore held here until OnLostEngine releases them.
    if (device->GetRenderTarget(0, &effect.lpRenderSurf) != D3D_OK)
        effect.lpRenderSurf = nullptr;
    if (device->GetDepthStencilSurface(&effect.lpDepthSurf) != D3D_OK)
        effect.lpDepthSurf = nullptr;

    // The layer has no query objects: both probes come back refused, and the frame then works
    // without event marks and occlusion results.
    if (device->CreateQuery(D3DQUERYTYPE_EVENT, nullptr) == D3D_OK)
        OutputInfo("Event Query Support");
    else
        OutputInfo("No Event Query Support");
    // Starting values without a measurement. As long as fLastQuerySize is not above zero, the next
    // BeginDraw turns fQueryResult into 0.
    effect.fQueryResult = -1.0f;
    effect.fLastQuerySize = -1.0f;
    if (device->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr) == D3D_OK)
        OutputInfo("Occlusion Query Support");
    else
        OutputInfo("No Occlusion Query Support");

    const UINT width = g_d3dpp.BackBufferWidth;
    const UINT height = g_d3dpp.BackBufferHeight;
    // A zero size is replaced by 1 here only to keep the half-texel division in FillQuad finite;
    // the scene targets below still get the real size.
    const float fw = width ? static_cast<float>(width) : 1.0f;
    const float fh = height ? static_cast<float>(height) : 1.0f;
    const D3DFORMAT format = g_d3dpp.BackBufferFormat;
    effect.lpEffectSurfVB = CreateQuadBuffer(g_dwVertexSoftProcess, fw, fh);
    // Without occlusion queries the flare visibility is measured by drawing the flare's quad
    // against the scene's depth into this lockable target and counting what was written: the
    // size of the back buffer, so that it can share the scene's depth surface.
    if (device->CreateRenderTarget(width ? width : 1, height ? height : 1, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                   &effect.lpQuerySurf[0], nullptr) != D3D_OK)
        effect.lpQuerySurf[0] = nullptr;

    CreateTarget(width, height, format, effect.lpEffectTex[0], effect.lpEffectSurf[0]);
    if (g_DeviceCaps.dwSpecialEffectSurface & 16)
        CreateTarget(width, height, format, effect.lpEffectTex[1], effect.lpEffectSurf[1]);
    // Without a second scene target every pass stays on the first.
    if (!effect.lpEffectSurf[1])
        effect.iCurEffectSurfID = 0;

    if (g_VertexShaderVer >= 2 && g_PixelShaderVer >= 2) {
        if (g_DeviceCaps.dwSpecialEffectSurface & SES_DISPLACEMENT)
            CreateTarget(width, height, format, effect.lpDisplacementTex, effect.lpDisplacementSurf);
        if (g_DeviceCaps.dwSpecialEffectSurface & SES_BLUR) {
            // The 16-bit float format is used for the first blur target only if the device has
            // that texture format, can bind at least three targets at once and lets them differ in
            // bit depth. Otherwise it takes the back buffer's format. Both blur targets are half
            // size: a 1024 x 768 back buffer gives 512 x 384.
            const bool wide = (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_A16B16G16R16FTEX) &&
                              g_d3dCaps.NumSimultaneousRTs >= 3 &&
                              (g_d3dCaps.PrimitiveMiscCaps & kMrtIndependentBitDepths);
            CreateTarget(width / 2, height / 2, wide ? D3DFMT_A16B16G16R16F : format, effect.lpGaussTex[0],
                         effect.lpGaussSurf[0]);
            CreateTarget(width / 2, height / 2, format, effect.lpGaussTex[1], effect.lpGaussSurf[1]);
        }
    }

    g_lp2DVertexBuffer = CreateQuadBuffer(g_dwVertexSoftProcess | D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, fw, fh);
    if (device->CreateVertexBuffer(kQuadBytes, g_dwVertexSoftProcess | D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                   D3DPOOL_DEFAULT, &g_lpLineVertexBuffer, nullptr) != D3D_OK)
        g_lpLineVertexBuffer = nullptr;

    // A reset drops the device's states and shader constants, so the stored ambient light, first
    // scene light and fog are passed through their setters again with their own current values.
    SetAmbientLight(g_AmbientLight.vColor.x, g_AmbientLight.vColor.y, g_AmbientLight.vColor.z, g_AmbientLight.fStrength,
                    g_AmbientLight.fAlpha);
    const _LIGHT_& light = g_SceneLights[0];
    SetSceneLight(0, light.bEnable, static_cast<int>(light.dwType), light.vVector.x, light.vVector.y, light.vVector.z,
                  light.vColor.x, light.vColor.y, light.vColor.z, light.fStrength, light.fAttenuation, light.fRange,
                  light.fFalloff);

    if (g_lpSprite)
        g_lpSprite->OnResetDevice();
    CreateBillboardPools();

    const _FRGB& colour = effect.AtmosphereColor;
    // Packs the colour as opaque ARGB, cutting off fractions: (1.0, 0.5, 0.0) gives 255, 127 and
    // 0, thus 0xFFFF7F00. The mask keeps a component above 1 from spilling into its neighbour, but
    // it wraps: 2.0 gives 510, which becomes 254.
    const DWORD argb = 0xFF000000u | (static_cast<DWORD>(colour.r * 255.0f) & 0xFF) << 16 |
                       (static_cast<DWORD>(colour.g * 255.0f) & 0xFF) << 8 |
                       (static_cast<DWORD>(colour.b * 255.0f) & 0xFF);
    SetFogConstants(argb, effect.AtmosphereRange.x, effect.AtmosphereRange.y, effect.AtmosphereFalloff.x,
                    effect.AtmosphereFalloff.y, effect.fAtmosphereStrength);
}

void OnLostEngine() {
    // Releases the objects this code holds on the device, and can be called repeatedly because
    // emptied slots are skipped. A new default-pool object in g_Effect3D needs its release here,
    // or the next Reset fails.
    g_iFrameEnded = 0;
    EFFECT3D& effect = g_Effect3D;
    SafeRelease(effect.lpRenderSurf);
    SafeRelease(effect.lpDepthSurf);
    // Query objects are never made on this layer (see OnResetEngine); the slots stay null.
    effect.lpVisibleQuery[0] = nullptr;
    effect.lpVisibleQuery[1] = nullptr;
    SafeRelease(effect.lpQuerySurf[0]);
    SafeRelease(effect.lpEffectSurfVB);
    SafeRelease(effect.lpGaussSurfVB);
    ReleaseTarget(effect.lpEffectSurf[0], effect.lpEffectTex[0]);
    ReleaseTarget(effect.lpEffectSurf[1], effect.lpEffectTex[1]);
    ReleaseTarget(effect.lpGaussSurf[0], effect.lpGaussTex[0]);
    ReleaseTarget(effect.lpGaussSurf[1], effect.lpGaussTex[1]);
    ReleaseTarget(effect.lpHDRObjSurf, effect.lpHDRObjTex);
    ReleaseTarget(effect.lpDisplacementSurf, effect.lpDisplacementTex);
    ReleaseExtraTarget(2, effect.lpCurGlowSurf, effect.lpGlowSurf, effect.lpGlowTex);
    ReleaseTarget(effect.lpLuminanceSurf, effect.lpLuminanceTex);
    ReleaseExtraTarget(1, effect.lpCurDepthSurf, effect.lpEffectDepthSurf, effect.lpEffectDepthTex);
    ReleaseTarget(effect.lpEffectDepthSurfARGB, effect.lpEffectDepthTexARGB);
    ReleaseTarget(effect.lpVFDepthSurf, effect.lpVFDepthTex);
    ReleaseTarget(effect.lpVFObjSurf[0], effect.lpVFObjTex[0]);
    ReleaseTarget(effect.lpVFObjSurf[1], effect.lpVFObjTex[1]);
    SafeRelease(effect.lpVFDepthTableTex[0]);
    SafeRelease(effect.lpVFDepthTableTex[1]);
    SafeRelease(effect.lpDefVFTableTex);
    SafeRelease(effect.lpPRTBuildCodec);
    SafeRelease(effect.lpPRTInterrefSurf);
    SafeRelease(g_lp2DVertexBuffer);
    SafeRelease(g_lpLineVertexBuffer);
    // Targets of the engine's switching were device objects too.
    effect.lpCurRenderSurf = nullptr;
    // These pointers are cleared and not released: SetRenderTarget and SetDepthStencilSurface
    // below store them without taking a reference.
    effect.lpBakRenderSurf = nullptr;
    effect.lpBakDepthSurf = nullptr;
    if (g_lpSprite)
        g_lpSprite->OnLostDevice();
    g_lpCommandBufferQuery = nullptr;
    OnLostBillboardPools();
}

// ---- The frame ----

bool BeginDraw(bool beginScene) {
    // Returns true only when a scene was opened and drawing may go on. With `beginScene` false it
    // still binds and clears the target, but returns false.
    g_iFrameEnded = 0;
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (!device)
        return false;
    EFFECT3D& effect = g_Effect3D;

    HRESULT state = device->TestCooperativeLevel();
    if (state == D3D_OK && beginScene) {
        state = device->BeginScene();
        effect.lpCurDepthSurf = nullptr;
        effect.lpCurGlowSurf = nullptr;
        effect.bEffectDepth = 1;
        effect.bEffectGlow = 1;
        // Targets 1 and 2 start the frame unbound, with writes limited to alpha (mask 8). EndDraw
        // unbinds them again and restores the full mask of 15.
        device->SetRenderTarget(1, nullptr);
        device->SetRenderTarget(2, nullptr);
        SetRenderState(D3DRS_COLORWRITEENABLE1, 8);
        SetRenderState(D3DRS_COLORWRITEENABLE2, 8);
    }
    g_hLastDeviceState = state;

    // No occlusion query exists on this layer, so a pending measurement simply stays pending.
    if (effect.fLastQuerySize <= 0.0f)
        effect.fQueryResult = 0.0f;

    // The index may be out of range or name a second target that was never made, so it falls back
    // to the first. If that is missing too, lpCurRenderSurf is null and the device keeps the
    // target it has.
    if (effect.iCurEffectSurfID < 0 || effect.iCurEffectSurfID > 1 || !effect.lpEffectSurf[effect.iCurEffectSurfID])
        effect.iCurEffectSurfID = 0;
    effect.lpCurRenderSurf = effect.lpEffectSurf[effect.iCurEffectSurfID];
    effect.bApplyDisplacement = 0;
    if (effect.lpCurRenderSurf)
        device->SetRenderTarget(0, effect.lpCurRenderSurf);
    // Runs after the target is bound, because a clear acts on the targets bound at that moment.
    // Colour, depth (to 1.0) and stencil (to 0) are cleared together.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, effect.dwBackgroundColor, 1.0f, 0);

    const float constant[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    device->SetVertexShaderConstantF(VSCONST_CONSTANT, constant, 1);
    device->SetPixelShaderConstantF(PSCONST_CONSTANT, constant, 1);

    if (state != D3D_OK) {
        // The reset runs only when the device reports that it is ready for one, and only on the
        // registered render thread; 0xFFFFFFFF lets any thread do it. A device that is still lost
        // is just skipped. Either way this frame returns false, and drawing resumes with a later
        // BeginDraw.
        const DWORD renderThread = g_dwRenderThreadId.load();
        if ((renderThread == 0xFFFFFFFFu || renderThread == GetCurrentThreadId()) && state == D3DERR_DEVICENOTRESET)
            RunResetSequence();
        return false;
    }
    return beginScene;
}

void EndDraw(bool present, const _POINT2* offset, float rotation, const _POINT2* scale) {
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (!device)
        return;
    EFFECT3D& effect = g_Effect3D;

    // The extra targets must be off the device before the back buffer is bound, so that the final
    // copy writes to it alone.
    device->SetRenderTarget(1, nullptr);
    device->SetRenderTarget(2, nullptr);
    SetRenderState(D3DRS_COLORWRITEENABLE1, 15);
    SetRenderState(D3DRS_COLORWRITEENABLE2, 15);
    effect.lpCurDepthSurf = nullptr;
    effect.lpCurGlowSurf = nullptr;
    effect.bEffectDepth = 0;
    effect.bEffectGlow = 0;

    Begin2D();
    if (effect.lpRenderSurf)
        device->SetRenderTarget(0, effect.lpRenderSurf);
    if (effect.lpDepthSurf)
        device->SetDepthStencilSurface(effect.lpDepthSurf);

    // The copy is plain when the picture goes to the back buffer unmoved: neither scaled, turned
    // nor shifted.
    bool plainCopy = false;
    if (g_lpSprite) {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        D3DSURFACE_DESC desc = {};
        if (effect.lpRenderSurf && effect.lpRenderSurf->GetDesc(&desc) == D3D_OK) {
            // Moves the picture's centre to the back buffer's centre. With both 1024 wide, tx is
            // -512 + 512 = 0. With a scale of 2 it is -1024 + 512 = -512, so x = 512 lands on 2 *
            // 512 - 512 = 512 and the zoom keeps the middle in place.
            float tx = static_cast<float>(-(g_ScreenRes.cx / 2));
            float ty = static_cast<float>(-(g_ScreenRes.cy / 2));
            if (scale) {
                m._11 = scale->x;
                m._22 = scale->y;
                tx *= scale->x;
                ty *= scale->y;
            }
            if (rotation != 0.0f) {
                // Brings large angles into one turn while keeping the fraction: 725.5 splits into
                // 725 and 0.5, and 725 mod 360 is 5, giving 5.5 degrees. The sign is kept, so
                // -725.5 gives -5.5.
                const float whole = std::trunc(rotation);
                const float degrees = (rotation - whole) + std::fmod(whole, 360.0f);
                RotateMatrix_Z(&m, degrees);
            }
            tx += static_cast<float>(desc.Width / 2);
            ty += static_cast<float>(desc.Height / 2);
            if (offset) {
                tx += offset->x;
                ty += offset->y;
            }
            // Written after scale and rotation, so the translation is exactly tx and ty whatever
            // the rotation left in these cells.
            m._41 = tx;
            m._42 = ty;
            plainCopy =
                (!scale || (scale->x == 1.0f && scale->y == 1.0f)) && rotation == 0.0f && tx == 0.0f && ty == 0.0f;
        }
        g_lpSprite->SetTransform(&m);
    }

    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    // Colour comes from the scene texture but alpha from the texture factor, so the scene's own
    // alpha has no say in the blending.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);

    if (effect.bMotionBlur) {
        // A strength below 1 would divide by zero or go negative: it leaves no trail.
        const int32_t strength = effect.iMBStrength < 1 ? 1 : effect.iMBStrength;
        SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        // The factor's alpha is 255 divided by the strength: 4 gives 63 (0x3F), so the new picture
        // goes on at about a quarter over what the back buffer holds, and 1 gives 255.
        SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(static_cast<int>(255.0f / strength)) << 24 | 0xFFFFFF);
    } else {
        SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    }

    const int32_t id = effect.iCurEffectSurfID == 1 ? 1 : 0;
    // Without motion blur, a picture of the back buffer's size that goes there unmoved is copied
    // texel for texel where the device can: the colours of the sprite's point-sampled quad (the
    // scene's alpha comes along, which the view never shows); elsewhere the sprite draws it.
    D3DSURFACE_DESC sceneDesc = {}, backDesc = {};
    // The tests run left to right and the copy comes last, so nothing is written unless every
    // condition holds. If StretchRect itself fails, `copied` is false and the sprite draws the
    // picture instead.
    const bool copied =
        plainCopy && !effect.bMotionBlur && device->CopiesTargetsToView() && effect.lpEffectSurf[id] &&
        effect.lpRenderSurf && effect.lpEffectSurf[id]->GetDesc(&sceneDesc) == D3D_OK &&
        effect.lpRenderSurf->GetDesc(&backDesc) == D3D_OK && sceneDesc.Width == backDesc.Width &&
        sceneDesc.Height == backDesc.Height &&
        device->StretchRect(effect.lpEffectSurf[id], nullptr, effect.lpRenderSurf, nullptr, D3DTEXF_POINT) == D3D_OK;
    if (g_lpSprite && effect.lpEffectTex[id] && !copied)
        g_lpSprite->Draw(effect.lpEffectTex[id], nullptr, nullptr, nullptr, 0xFFFFFFFF, 0);

    // The sprite bracket has to close while the scene is still open, and Present has to come after
    // EndScene.
    End2D();
    device->EndScene();
    g_iFrameEnded = 1;
    // The result is not looked at here; a device lost during Present shows up in the next
    // BeginDraw's test.
    if (present)
        device->Present(nullptr, &g_WindowRect, g_d3dpp.hDeviceWindow, nullptr);
}

void Begin2D() {
    // Taken before the count goes up, so it tells whether another bracket was already open. A
    // Begin2D inside a 3D bracket prints "2DC = 1,3DC = 1", and its End2D prints "2DC = 0,3DC =
    // 1".
    const bool nested = g_i2DDepth != 0 || g_i3DDepth != 0;
    SetVertexDeclaration(nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    BeginSprite();
    SetRenderState(D3DRS_ZENABLE, 0);
    SetRenderState(D3DRS_ZWRITEENABLE, 0);
    g_iRenderMode = RENDERMODE_2D;
    ++g_i2DDepth;
    if (nested)
        ReportBrackets();
}

void End2D() {
    EndSprite();
    // The mode goes to none and not back to that of an outer bracket, so code after a nested End
    // no longer sees the outer mode. End3D does the same.
    g_iRenderMode = RENDERMODE_NONE;
    --g_i2DDepth;
    if (g_i2DDepth != 0 || g_i3DDepth != 0)
        ReportBrackets();
}

void Begin3D() {
    const bool nested = g_i2DDepth != 0 || g_i3DDepth != 0;
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (device) {
        // Sets all 16 pixel samplers to the configured filters, since the 2D path and End3D leave
        // others behind.
        for (DWORD sampler = 0; sampler < 16; ++sampler) {
            device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, g_DeviceCaps.dwDefaultFilter[0]);
            device->SetSamplerState(sampler, D3DSAMP_MINFILTER, g_DeviceCaps.dwDefaultFilter[1]);
            device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, g_DeviceCaps.dwAnisotropic);
        }
    }
    SetRenderState(D3DRS_FOGENABLE, g_Effect3D.bFog);
    // A fog range ending at 0 gets a fog end of 0 for the bracket, and End3D puts 1 back under the
    // same test. FogRange.y should therefore not change between the two calls.
    if (g_Effect3D.FogRange.y == 0.0f)
        SetRenderState(D3DRS_FOGEND, FogFloatBits(0.0f));
    // Loads the camera that is current at this moment, so SetViewport belongs before Begin3D.
    SetViewportConstant();
    g_iRenderMode = RENDERMODE_3D;
    ++g_i3DDepth;
    if (nested)
        ReportBrackets();
}

void End3D() {
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (device) {
        for (DWORD sampler = 0; sampler < 16; ++sampler) {
            device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 1);
        }
    }
    // Brings back solid fill, so a wireframe mode set inside the bracket does not carry over into
    // the 2D drawing that follows.
    SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetRenderState(D3DRS_ZENABLE, 0);
    SetRenderState(D3DRS_FOGENABLE, 0);
    if (g_Effect3D.FogRange.y == 0.0f)
        SetRenderState(D3DRS_FOGEND, FogFloatBits(1.0f));
    g_iRenderMode = RENDERMODE_NONE;
    --g_i3DDepth;
    if (g_i2DDepth != 0 || g_i3DDepth != 0)
        ReportBrackets();
}

// ---- Resizing and display modes ----

int ResizeDevice(int width, int height, const RECT* rect, bool fullScreen) {
    // Returns 1 without a Direct3D object, 2 without a device and 4 for a full-screen size the
    // adapter does not list. All three checks come before the first assignment, so a refused call
    // leaves window, screen and presentation settings as they were.
    if (!g_lpD3D)
        return 1;
    if (!g_lpD3DDevice)
        return 2;
    if (fullScreen && !HasAdapterMode(g_lpD3D, width, height))
        return 4;
    if (rect)
        g_WindowRect = *rect;
    else
        g_WindowRect = RECT{0, 0, width, height};
    g_ScreenRes.cx = width;
    g_ScreenRes.cy = height;
    g_d3dpp.Windowed = fullScreen ? 0 : 1;
    g_d3dpp.BackBufferWidth = static_cast<UINT>(width);
    g_d3dpp.BackBufferHeight = static_cast<UINT>(height);
    // Comes after the assignments because Reset reads g_d3dpp and OnResetEngine sizes its targets
    // from it.
    RunResetSequence();
    return 0;
}

int CheckDisplayMode(int width, int height, bool fullScreen) {
    // A window may have any size, so only full-screen requests are looked up. The lookup makes its
    // own Direct3D object and releases it, so it works before the engine has a device; the codes
    // match those of ResizeDevice.
    if (!fullScreen)
        return 0;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return 1;
    const bool found = HasAdapterMode(d3d, width, height);
    d3d->Release();
    return found ? 0 : 4;
}

// ---- Target switching ----

bool SetRenderTarget(IDirect3DSurface9* surface) {
    EFFECT3D& effect = g_Effect3D;
    // Only the first switch saves the old target. From scene target S, A saves S; B then replaces
    // A while S stays saved; null or S itself goes back to S and empties the save. Switches
    // therefore don't nest: one restore undoes them all. False means nothing changed, as when the
    // surface is already current or there is nothing to restore.
    if (surface && surface != effect.lpBakRenderSurf) {
        if (surface == effect.lpCurRenderSurf)
            return false;
        if (!effect.lpBakRenderSurf)
            effect.lpBakRenderSurf = effect.lpCurRenderSurf;
        effect.lpCurRenderSurf = surface;
        if (g_lpD3DDevice)
            g_lpD3DDevice->SetRenderTarget(0, surface);
        return true;
    }
    if (!effect.lpBakRenderSurf)
        return false;
    effect.lpCurRenderSurf = effect.lpBakRenderSurf;
    effect.lpBakRenderSurf = nullptr;
    if (g_lpD3DDevice && effect.lpCurRenderSurf)
        g_lpD3DDevice->SetRenderTarget(0, effect.lpCurRenderSurf);
    return true;
}

bool SetDepthStencilSurface(IDirect3DSurface9* surface) {
    EFFECT3D& effect = g_Effect3D;
    // Works like SetRenderTarget, but the saved surface is the one OnResetEngine took from the
    // device, and no current surface is tracked. Setting the same surface twice therefore goes to
    // the device again and returns true.
    if (surface && surface != effect.lpBakDepthSurf) {
        if (!effect.lpBakDepthSurf)
            effect.lpBakDepthSurf = effect.lpDepthSurf;
        if (g_lpD3DDevice)
            g_lpD3DDevice->SetDepthStencilSurface(surface);
        return true;
    }
    if (!effect.lpBakDepthSurf)
        return false;
    IDirect3DSurface9* saved = effect.lpBakDepthSurf;
    effect.lpBakDepthSurf = nullptr;
    if (g_lpD3DDevice)
        g_lpD3DDevice->SetDepthStencilSurface(saved);
    return true;
}

// ---- Command-buffer query ----

bool GetCommandBufferState() {
    // Taking the reset lock makes the caller wait for a reset running on another thread before the
    // query slot is read.
    EnterCriticalSection(&g_DeviceResetCriticalSection);
    // Without an event query there is nothing to wait for.
    const bool passed = g_lpCommandBufferQuery == nullptr;
    LeaveCriticalSection(&g_DeviceResetCriticalSection);
    return passed;
}

void MarkCommandBufferState() {
    EnterCriticalSection(&g_DeviceResetCriticalSection);
    // No event query exists on this layer: nothing to mark.
    LeaveCriticalSection(&g_DeviceResetCriticalSection);
}

void SetBackgroundColor(DWORD argb) {
    // Only stored here; it becomes visible with the clear in the next BeginDraw.
    g_Effect3D.dwBackgroundColor = argb;
}

DWORD GetBackgroundColor() {
    return g_Effect3D.dwBackgroundColor;
}

}  // namespace D3D_Engine
