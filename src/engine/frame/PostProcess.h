#pragma once
// The full-screen effect record: effect settings, the frame's render targets, fog and
// atmosphere values and the occlusion-query state. One process-wide instance, g_Effect3D; its
// settings survive device loss, its device objects are released and recreated with the device.
#include "d3d9/D3D9Types.h"
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"

#include <cstdint>

namespace D3D_Engine {

class Texture;

struct _FRGB {
    _FRGB() = default;
    _FRGB(float red, float green, float blue) : r(red), g(green), b(blue) {}
    // From a packed colour (alpha in bits 24 to 31, ignored; red, green, blue below it).
    explicit _FRGB(DWORD argb)
        : r(static_cast<float>((argb >> 16) & 0xFF) / 255.0f), g(static_cast<float>((argb >> 8) & 0xFF) / 255.0f),
          b(static_cast<float>(argb & 0xFF) / 255.0f) {}
    // Packed with alpha 255: each channel times 255, truncated, keeps its low byte (channels
    // outside 0 to 1 wrap).
    DWORD FRGBToDWORD() const { return 0xFF000000u | (Byte(r) << 16) | (Byte(g) << 8) | Byte(b); }

    float r = 0.0f, g = 0.0f, b = 0.0f;

private:
    static DWORD Byte(float channel) {
        float scaled = channel * 255.0f;
        // Out of the integer range (or NaN) the conversion would be undefined.
        if (!(scaled > -2147483648.0f && scaled < 2147483647.0f))
            scaled = 0.0f;
        return static_cast<DWORD>(static_cast<int32_t>(scaled)) & 0xFFu;
    }
};

struct _FRGBA {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

struct EFFECT3D {
    BYTE bFog;
    _POINT2 FogRange;
    DWORD dwFogColor;
    DWORD dwBackgroundColor;  // the frame's clear colour
    BYTE bMotionBlur;
    int32_t iMBStrength;

    BYTE bGradient;
    float fGradStrength;
    Texture* lpGradientTex;
    _POINT4 GradDepthRange;
    _POINT2 GradRange;
    BYTE bGradientRGB;
    float fGradStrengthRGB;
    Texture* lpGradientTexRGB;
    _POINT4 GradDepthRangeRGB;
    _POINT2 GradRangeRGB;

    BYTE bGaussBlur;
    float fGaussBlurStrength;
    Texture* lpGaussBlurMaskTex;

    BYTE bDisplacement;
    float fbDisplaceScale;
    BYTE bApplyDisplacement;  // something was drawn into the displacement target this frame

    float fRadiosityStrength;
    Texture* lpRadiosityTex;
    _POINT4 RadiosityRange;

    BYTE bDOF;
    float fDOFStrength;
    float fDOFFocusLen;
    float fDOFFalloff;
    _POINT2 DOFStart;
    _POINT2 DOFRange;

    BYTE bToon;
    float fToonStrength;
    int32_t HDR;
    float fHDRStrength;
    BYTE bGlow;
    float fGlowStrength;
    float fLHDRStrength;
    _FRGBA EnvironmentParam[2];

    IDirect3DVertexBuffer9* lpGaussSurfVB;
    IDirect3DVertexBuffer9* lpEffectSurfVB;  // full-screen quad
    int32_t iCurEffectSurfID;                // scene target the frame draws into: 0 or 1
    IDirect3DTexture9* lpEffectTex[2];
    IDirect3DSurface9* lpEffectSurf[2];

    BYTE bEffectGlow;
    IDirect3DTexture9* lpGlowTex;
    IDirect3DSurface9* lpGlowSurf;
    IDirect3DSurface9* lpCurGlowSurf;
    BYTE bEffectLuminance;
    IDirect3DTexture9* lpLuminanceTex;
    IDirect3DSurface9* lpLuminanceSurf;
    IDirect3DSurface9* lpCurLuminanceSurf;
    IDirect3DTexture9* lpDisplacementTex;
    IDirect3DSurface9* lpDisplacementSurf;
    BYTE bEffectDepth;
    IDirect3DTexture9* lpEffectDepthTex;
    IDirect3DSurface9* lpEffectDepthSurf;
    IDirect3DSurface9* lpCurDepthSurf;
    IDirect3DTexture9* lpEffectDepthTexARGB;
    IDirect3DSurface9* lpEffectDepthSurfARGB;
    IDirect3DTexture9* lpGaussTex[2];
    IDirect3DSurface9* lpGaussSurf[2];
    IDirect3DTexture9* lpHDRObjTex;
    IDirect3DSurface9* lpHDRObjSurf;

    BYTE bVF;
    IDirect3DTexture9* lpVFDepthTableTex[2];
    IDirect3DTexture9* lpVFDepthTex;
    IDirect3DSurface9* lpVFDepthSurf;
    IDirect3DTexture9* lpVFObjTex[2];
    IDirect3DSurface9* lpVFObjSurf[2];
    float fVFStrength;
    Texture* lpVFTex;
    IDirect3DTexture9* lpDefVFTableTex;

    // Frame targets: the back buffer and its depth-stencil surface, the frame's render target 0
    // and the targets saved by the engine's target switching.
    IDirect3DSurface9* lpRenderSurf;
    IDirect3DSurface9* lpDepthSurf;
    IDirect3DSurface9* lpCurRenderSurf;
    IDirect3DSurface9* lpBakRenderSurf;
    IDirect3DSurface9* lpBakDepthSurf;

    _FRGB AtmosphereColor;
    _POINT2 AtmosphereRange;
    _POINT2 AtmosphereFalloff;
    float fAtmosphereStrength;

    float fQueryResult;
    float fLastQuerySize;
    IDirect3DQuery9* lpVisibleQuery[2];
    IDirect3DSurface9* lpQuerySurf[2];

    IDirect3DTexture9* lpPRTBuildCodec;
    IDirect3DSurface9* lpPRTInterrefSurf;

    BYTE bLightingMode;
    BYTE bLightingModeColor;
    float fLightModeStrength;
    float fAmbientModeStrength;
};

// Stores the atmosphere fog (colour from the ARGB value, range, falloffs, strength) and uploads
// vertex constants c182, c183 and pixel constants c30, c31.
void SetFogConstants(DWORD argb, float rangeStart, float rangeEnd, float falloff1, float falloff2, float strength);

// Effect selector bits of ExecuteEffect and ClearEffect.
enum : DWORD {
    EFFECT_GRADIENT = 1,
    EFFECT_HDR = 2,
    EFFECT_GAUSSBLUR = 4,
    EFFECT_MOTIONBLUR = 8,
    EFFECT_DISPLACEMENT = 16,
    EFFECT_GLOW = 32,
    EFFECT_DOF = 64,
    EFFECT_LIGHTING_SURF = 128,
};
enum : int {
    MAX_BLUR = 4,
    VF_LLB = 5,
    VF_PRECISIONX = 32,
    VF_PRECISION2X = 1024,
    VF_PRECISION3X = 32768,
    NORMALCUBE_WIDTH = 256,
};

// ---- Effect settings ----
// Several setters store only when both shader levels are at least 2 ("shader effects"); the
// depth and glow effects only when their targets exist (never on this platform). Textures are
// stored as given (the caller keeps them alive while the effect is on).

// Stores the fog; D3DRS_FOGENABLE = enable, and with enable 1 the colour, vertex mode 0, the table
// mode, start and end.
void SetFog(BOOL enable, DWORD colour, float start, float end, DWORD tableMode);
// Motion blur of EndDraw. A strength below 1 is stored as 1: EndDraw divides by it.
void SetMotionBlur(BOOL on, int strength);
void SetDisplacement(BOOL on, float scale);
void SetGaussBlur(BOOL on, float strength, Texture* mask);
// Null depth range: (-1, -1, 0, 1) (-1, -1 = the camera's planes); else z and w clamped to [0, 1].
// Null range: (0, 1). A strength of 0 or less turns the effect off.
void SetGradient(BOOL on, float strength, Texture* texture, const _POINT4* depthRange, const _POINT2* range);
// The same for the colour gradient, which is also off without a texture.
void SetGradientRGB(BOOL on, float strength, Texture* texture, const _POINT4* depthRange, const _POINT2* range);
// Null range: zeros; the texture is kept only when range.z > 0 and range.w > 0.
void SetRadiosity(float strength, Texture* texture, const _POINT4* range);
void SetDOF(BOOL on, float strength, float focusLength, float falloff, float startX, float startY, float rangeX,
            float rangeY);
void SetGlow(BOOL on, float strength);
void SetLightingModeStrength(BOOL mode, BOOL colour, float lightStrength, float ambientStrength);
void SetVF(BOOL on, float strength, Texture* texture);
void SetToon(BOOL on, float strength);
// A strength of 0 or less stores mode 0.
void SetHDR(int mode, float strength);

// Runs the selected full-screen passes on the current scene target (after the 3D scene, before
// the GUI).
void ExecuteEffect(DWORD effects);
// EFFECT_DISPLACEMENT: forgets what was drawn into the displacement target this frame.
void ClearEffect(DWORD effects);
// The effects hold their textures (gradients, blur mask, radiosity, volume fog) without a reference: a texture
// being freed is taken out of every one of them, so that neither a pass nor a script reading the
// record reaches it.
void ForgetEffectTexture(const Texture* texture);

}  // namespace D3D_Engine

extern D3D_Engine::EFFECT3D g_Effect3D;
