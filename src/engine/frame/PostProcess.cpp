/*
 * Holds the settings of the screen effects in one global record and applies them to the drawn
 * scene image. The setters fill the record, some of them only when version 2 shaders or the
 * matching target exist; the fog setters also write to the device. ExecuteEffect puts the device
 * into a plain state and runs the requested passes in a fixed order: displacement, HDR, gradient,
 * blur. Each works on the current scene target, so it sees the result of the one before, and
 * either draws into the other scene target or blends over the current one. A pass that lacks its
 * shaders, targets or quad returns without drawing.
 */
#include "engine/frame/PostProcess.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/image/Texture.h"
#include "engine/shader/ShaderPack.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

D3D_Engine::EFFECT3D g_Effect3D = {};

namespace D3D_Engine {

// The alpha byte of argb is ignored. The record is filled even without a device, but the constants
// are then not uploaded.
void SetFogConstants(DWORD argb, float rangeStart, float rangeEnd, float falloff1, float falloff2, float strength) {
    EFFECT3D& effect = g_Effect3D;
    effect.AtmosphereColor.r = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    effect.AtmosphereColor.g = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    effect.AtmosphereColor.b = static_cast<float>(argb & 0xFF) / 255.0f;
    effect.AtmosphereRange = _POINT2(rangeStart, rangeEnd);
    effect.AtmosphereFalloff = _POINT2(falloff1, falloff2);
    effect.fAtmosphereStrength = strength;
    if (!g_lpD3DDevice)
        return;
    const float span = rangeEnd - rangeStart;
    // Two registers: start, reciprocal span, strength and first falloff, then the colour and
    // second falloff. A range of 100 to 300 gives a reciprocal of 0.005, and equal ends give 0
    // instead of a division by zero. The falloffs are exponents: 0 becomes 1, 0.5 becomes 32 and 1
    // becomes 1024.
    const float constants[8] = {rangeStart,
                                span != 0.0f ? 1.0f / span : 0.0f,
                                strength,
                                std::pow(2.0f, 10.0f * falloff1),
                                effect.AtmosphereColor.r,
                                effect.AtmosphereColor.g,
                                effect.AtmosphereColor.b,
                                std::pow(2.0f, 10.0f * falloff2)};
    g_lpD3DDevice->SetVertexShaderConstantF(VSCONST_FOG, constants, 2);
    g_lpD3DDevice->SetPixelShaderConstantF(PSCONST_FOG, constants, 2);
}

namespace {

// Gates passes and setters alike. A setter that fails this test returns before storing, so the
// record keeps its earlier values.
bool ShaderEffectsOn() {
    return g_VertexShaderVer >= 2 && g_PixelShaderVer >= 2;
}

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Render states are DWORDs, so a float is passed as its bit pattern, not converted: 1.0 becomes
// 0x3F800000. Copying the bytes avoids an aliasing violation.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Leaves x and y of the depth range unclamped, because -1 in both is the mark that makes
// GradientDepthConstant use the camera's planes. Without a depth range that mark and the full 0 to
// 1 output are stored; without a range, 0 to 1.
void StoreGradient(float strength, const _POINT4* depthRange, const _POINT2* range, float& outStrength,
                   _POINT4& outDepthRange, _POINT2& outRange) {
    outStrength = strength;
    if (depthRange)
        outDepthRange = _POINT4(depthRange->x, depthRange->y, Clamp01(depthRange->z), Clamp01(depthRange->w));
    else
        outDepthRange = _POINT4(-1.0f, -1.0f, 0.0f, 1.0f);
    outRange = range ? *range : _POINT2(0.0f, 1.0f);
}

// The passes draw the full-screen quad with positions already in clip space.
class EffectPass {
public:
    // An empty window rectangle counts as 1 by 1, because the passes divide by the width and
    // height.
    explicit EffectPass(IDirect3DDevice9* device) : m_device(device), m_effect(g_Effect3D) {
        const LONG w = g_WindowRect.right - g_WindowRect.left;
        const LONG h = g_WindowRect.bottom - g_WindowRect.top;
        m_width = w > 0 ? static_cast<float>(w) : 1.0f;
        m_height = h > 0 ? static_cast<float>(h) : 1.0f;
    }

    float Width() const { return m_width; }
    float Height() const { return m_height; }

    // Both scene targets exist, so that a pass can read one and write the other.
    bool CanSwitch() const {
        return m_effect.lpEffectTex[0] && m_effect.lpEffectTex[1] && m_effect.lpEffectSurf[0] &&
               m_effect.lpEffectSurf[1];
    }
    bool HasQuad() const { return m_effect.lpEffectSurfVB != nullptr; }
    bool HasBlurTargets() const {
        return m_effect.lpGaussTex[0] && m_effect.lpGaussTex[1] && m_effect.lpGaussSurf[0] && m_effect.lpGaussSurf[1];
    }

    // Masking with 1 keeps the index inside the two-element arrays. The result follows the index,
    // so a pass that wants the old image as its source must fetch it before SwitchScene.
    IDirect3DTexture9* SceneTexture() const { return m_effect.lpEffectTex[m_effect.iCurEffectSurfID & 1]; }
    IDirect3DSurface9* SceneSurface() const { return m_effect.lpEffectSurf[m_effect.iCurEffectSurfID & 1]; }

    // Makes the other scene target current and binds it.
    void SwitchScene() {
        // The index must flip first, since SceneSurface reads it for the two lines below.
        m_effect.iCurEffectSurfID = (m_effect.iCurEffectSurfID & 1) ^ 1;
        m_effect.lpCurRenderSurf = SceneSurface();
        m_device->SetRenderTarget(0, SceneSurface());
    }

    // Clamping keeps filter samples at the image edge from wrapping round to the opposite side.
    void Sampler(DWORD sampler, DWORD filter, DWORD mipFilter = D3DTEXF_NONE) {
        m_device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, filter);
        m_device->SetSamplerState(sampler, D3DSAMP_MINFILTER, filter);
        m_device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
        m_device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        m_device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }

    void PixelConstant(UINT reg, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        m_device->SetPixelShaderConstantF(reg, v, 1);
    }
    void VertexConstant(UINT reg, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        m_device->SetVertexShaderConstantF(reg, v, 1);
    }

    // With blending off the factors are left alone, so a later pass that blends has to name its
    // own.
    void Blend(bool on, DWORD source = D3DBLEND_SRCALPHA, DWORD destination = D3DBLEND_INVSRCALPHA) {
        SetRenderState(D3DRS_ALPHABLENDENABLE, on ? 1 : 0);
        if (on) {
            SetRenderState(D3DRS_SRCBLEND, source);
            SetRenderState(D3DRS_DESTBLEND, destination);
        }
    }

    // The stride of 20 bytes is three position floats and two texture coordinates, 12 + 8, the
    // same layout as the FVF set in HDRPass.
    void Quad() { m_device->SetStreamSource(0, m_effect.lpEffectSurfVB, 0, 20); }
    // A fan of two triangles uses four vertices, one for each corner of the screen.
    void Draw() { m_device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2); }

    // Pass a and pass b of the blur: the scene through the horizontal blur into the first half-size
    // target, that through the vertical blur into the second.
    void BlurPasses() {
        // The caller must already have set the blur constants, sampler 0, the vertex declaration
        // and the quad. The pixel shader serves both directions; the vertex shader is what changes
        // between them.
        SetVertexShader(g_lpVertexShader[VS_GAUSSBLUR_H]);
        SetPixelShader(g_lpPixelShader[PS_GAUSSBLUR]);
        m_device->SetRenderTarget(0, m_effect.lpGaussSurf[0]);
        m_device->SetTexture(0, SceneTexture());
        Draw();
        SetVertexShader(g_lpVertexShader[VS_GAUSSBLUR_V]);
        // The first blur target is unbound as output here before its texture becomes the source,
        // since a surface must not be read while it is being drawn to. The second target is still
        // bound on return, so the caller has to bind the scene again.
        m_device->SetRenderTarget(0, m_effect.lpGaussSurf[1]);
        m_device->SetTexture(0, m_effect.lpGaussTex[0]);
        Draw();
    }

    // Includes VS_SURFACE, which the blur itself does not use, because both callers draw the
    // blurred image back with it.
    bool BlurShadersLoaded() const {
        return g_lpVertexDeclaration[VD_XYZ_T1] && g_lpVertexShader[VS_SURFACE] && g_lpVertexShader[VS_GAUSSBLUR_H] &&
               g_lpVertexShader[VS_GAUSSBLUR_V] && g_lpPixelShader[PS_GAUSSBLUR];
    }

    void BlurConstants(float scale) {
        // At 800 by 600 the steps are 0.005 and about 0.0067, which is two texels of a half-size
        // target in each direction.
        VertexConstant(VSCONST_CONSTANT, 0.0f, 4.0f / m_width, 1.0f, 4.0f / m_height);
        float weights[kGaussWeightCount];
        // Scaling a copy leaves the shared table as it is. The scale acts as a brightness factor
        // on the blur: HDRPass passes its strength, GaussBlurPass 1.
        for (int i = 0; i < kGaussWeightCount; ++i)
            weights[i] = g_GaussWeights[i] * scale;
        // Four weights share a register, so the count must be a multiple of 4 or the last weights
        // would not be uploaded.
        m_device->SetPixelShaderConstantF(PSCONST_CONSTANT, weights, kGaussWeightCount / 4);
    }

    // (depth target ? w - z : 0, z, 1 / d, -n / d) with (n, f) the range's x and y, or the current
    // camera's planes when both are -1; d = f - n.
    void GradientDepthConstant(UINT reg, const _POINT4& range) {
        float n = range.x, f = range.y;
        bool planes = true;
        // The exact comparison works because StoreGradient writes -1 itself and does not compute
        // it.
        if (n == -1.0f && f == -1.0f) {
            const TCamera* camera = GetViewportCamera();
            if (camera) {
                n = camera->ClipPlane.x;
                f = camera->ClipPlane.y;
            } else {
                planes = false;
            }
        }
        const float d = f - n;
        const bool depth = m_effect.lpEffectDepthTex != nullptr;
        // The last two values map a depth v to v / d - n / d, which is 0 at n and 1 at f. With n =
        // 10 and f = 110 they are 0.01 and -0.1, so a depth of 60 gives 0.5. Missing planes or n
        // equal to f give zeros instead of a division by zero.
        if (planes && d != 0.0f)
            PixelConstant(reg, depth ? range.w - range.z : 0.0f, range.z, 1.0f / d, -n / d);
        else
            PixelConstant(reg, depth ? range.w - range.z : 0.0f, range.z, 0.0f, 0.0f);
    }

private:
    IDirect3DDevice9* m_device;
    // A reference to the global record, so a SwitchScene in one pass is seen by the next and lasts
    // after this object is gone.
    EFFECT3D& m_effect;
    float m_width = 1.0f;
    float m_height = 1.0f;
};

// Draws the current scene into the other target, with the displacement texture on the second
// sampler.
void DisplacementPass(IDirect3DDevice9* device, EffectPass& pass) {
    EFFECT3D& effect = g_Effect3D;
    // Needs both flags: bDisplacement is the setting, while bApplyDisplacement is the one
    // ClearEffect takes away again.
    if (!effect.bDisplacement || !effect.bApplyDisplacement || !effect.lpDisplacementTex ||
        !effect.lpDisplacementSurf || !pass.CanSwitch() || !pass.HasQuad())
        return;
    if (!g_lpVertexDeclaration[VD_XYZ_T1] || !g_lpVertexShader[VS_SURFACE] || !g_lpPixelShader[PS_DISPLACEMENT])
        return;
    SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_T1]);
    SetVertexShader(g_lpVertexShader[VS_SURFACE]);
    pass.Sampler(0, D3DTEXF_POINT);
    pass.Sampler(1, D3DTEXF_POINT);
    // Bound before SwitchScene, because afterwards SceneTexture would return the very target being
    // drawn to.
    device->SetTexture(0, pass.SceneTexture());
    device->SetTexture(1, effect.lpDisplacementTex);
    pass.SwitchScene();
    pass.PixelConstant(PSCONST_CONSTANT, 0.0f, 0.5f, 1.0f, 2.0f);
    // Turns the scale from pixels into a fraction of the image: 8 at 800 by 600 gives -0.01 across
    // and about 0.0133 down.
    pass.PixelConstant(6, -effect.fbDisplaceScale / pass.Width(), effect.fbDisplaceScale / pass.Height(), 0.0f, 0.0f);
    SetPixelShader(g_lpPixelShader[PS_DISPLACEMENT]);
    pass.Blend(false);
    SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    pass.Quad();
    pass.Draw();
}

// Brightens the scene by adding an image made from it. With blur targets that image is a blurred
// copy, without them or without version 2 shaders a scaled one made by the fixed-function stages.
void HDRPass(IDirect3DDevice9* device, EffectPass& pass) {
    EFFECT3D& effect = g_Effect3D;
    if (effect.HDR == 0 || !pass.HasQuad())
        return;
    if (ShaderEffectsOn() && pass.HasBlurTargets()) {
        // Missing shaders end the pass here; the fixed-function form is not tried once blur
        // targets exist.
        if (!pass.BlurShadersLoaded() || !g_lpPixelShader[PS_SURFACE])
            return;
        // The strength goes into the blur weights, which is why the surface constant below stays
        // at 1.
        pass.BlurConstants(effect.fHDRStrength);
        pass.Blend(false);
        SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        pass.Sampler(0, D3DTEXF_LINEAR);
        SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_T1]);
        pass.Quad();
        pass.BlurPasses();
        SetVertexShader(g_lpVertexShader[VS_SURFACE]);
        SetPixelShader(g_lpPixelShader[PS_SURFACE]);
        pass.PixelConstant(PSCONST_CONSTANT, 1.0f, 1.0f, 1.0f, 1.0f);
        device->SetTexture(0, effect.lpGaussTex[1]);
        // BlurPasses left the second blur target bound. Without this the quad would read and write
        // the same surface.
        device->SetRenderTarget(0, pass.SceneSurface());
        // A screen blend, source * (1 - destination) + destination: 0.5 over 0.5 gives 0.75, and
        // inputs up to 1 cannot push the result past 1.
        pass.Blend(true, D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE);
        pass.Draw();
        return;
    }
    // Fixed-function form: the scene times a grey factor (x2) into the other target, then that
    // added back over the scene with a screen blend.
    if (!pass.CanSwitch())
        return;
    SetVertexDeclaration(nullptr);
    SetVertexShader(nullptr);
    // The texture stage settings below take effect only while no pixel shader is bound.
    SetPixelShader(nullptr);
    D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    pass.Quad();
    device->SetTexture(0, pass.SceneTexture());
    pass.SwitchScene();
    pass.Sampler(0, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    // Half the strength, because MODULATE2X doubles it again: strength 1 gives 127.5, cut to 127,
    // and about 1.0 after doubling. Strengths above 2 are held at 255, so the factor ends at 2.
    float grey = effect.fHDRStrength * 0.5f * 255.0f;
    grey = grey < 0.0f ? 0.0f : (grey > 255.0f ? 255.0f : grey);
    const DWORD k = static_cast<DWORD>(grey);
    SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u | k << 16 | k << 8 | k);
    SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    pass.Blend(false);
    pass.Draw();
    // The scaled copy is now the current target. It becomes the source, and the second switch
    // returns to the untouched scene, so the index ends where it began.
    device->SetTexture(0, pass.SceneTexture());
    pass.SwitchScene();
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    pass.Blend(true, D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE);
    pass.Draw();
}

void GradientPass(IDirect3DDevice9* device, EffectPass& pass) {
    EFFECT3D& effect = g_Effect3D;
    const bool grey = effect.bGradient != 0;
    const bool rgb = effect.bGradientRGB != 0;
    if ((!grey && !rgb) || !ShaderEffectsOn() || !pass.CanSwitch() || !pass.HasQuad())
        return;
    int shader;
    // The flags and the grey gradient's texture pick the shader: both gradients on without a grey
    // texture give PS_GRADIENT_G_RGB, with one PS_GRADIENT_TEX_RGB. The RGB gradient has no form
    // without a texture, which SetGradientRGB and ForgetEffectTexture ensure by clearing its flag.
    if (!grey)
        shader = PS_GRADIENT_RGB;
    else if (!rgb)
        shader = effect.lpGradientTex ? PS_GRADIENT_TEX : PS_GRADIENT;
    else
        shader = effect.lpGradientTex ? PS_GRADIENT_TEX_RGB : PS_GRADIENT_G_RGB;
    if (!g_lpVertexDeclaration[VD_XYZ_T1] || !g_lpVertexShader[VS_SURFACE] || !g_lpPixelShader[shader])
        return;
    SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_T1]);
    SetVertexShader(g_lpVertexShader[VS_SURFACE]);
    pass.Quad();
    pass.Blend(false);
    pass.PixelConstant(PSCONST_CONSTANT, effect.fGradStrength, effect.fGradStrengthRGB, 0.0f, 0.0f);
    pass.GradientDepthConstant(28, effect.GradDepthRangeRGB);
    pass.GradientDepthConstant(27, effect.GradDepthRange);
    // The usual luminance weights for red, green and blue, which add up to 1.
    pass.PixelConstant(6, 0.3f, 0.59f, 0.11f, 1.0f);
    // Each range goes up as start and width: 0.2 to 0.7 becomes 0.2 and 0.5.
    pass.PixelConstant(7, effect.GradRange.x, effect.GradRange.y - effect.GradRange.x, effect.GradRangeRGB.x,
                       effect.GradRangeRGB.y - effect.GradRangeRGB.x);
    pass.Sampler(0, D3DTEXF_POINT);
    device->SetTexture(0, pass.SceneTexture());
    pass.SwitchScene();
    SetPixelShader(g_lpPixelShader[shader]);
    // Samplers are handed out in order, so the slots move with the shader: the grey texture sits
    // on 1 when alone and on 2 behind the RGB texture, and the depth slot follows the last one
    // used.
    DWORD sampler = 1;
    if (rgb) {
        pass.Sampler(sampler, D3DTEXF_LINEAR);
        device->SetTexture(sampler++, GetDeviceTexture(effect.lpGradientTexRGB));
    }
    if (grey && effect.lpGradientTex) {
        pass.Sampler(sampler, D3DTEXF_LINEAR);
        device->SetTexture(sampler++, GetDeviceTexture(effect.lpGradientTex));
    }
    if (shader != PS_GRADIENT) {
        // The depth output does not exist here: the slot samples nothing.
        pass.Sampler(sampler, D3DTEXF_POINT);
        device->SetTexture(sampler, nullptr);
    }
    pass.Draw();
}

// Blurs the current scene through the half-size targets and draws the result back over it. The
// scene target is not switched, so the sharp image is still there to blend with.
void GaussBlurPass(IDirect3DDevice9* device, EffectPass& pass) {
    EFFECT3D& effect = g_Effect3D;
    if (!effect.bGaussBlur || !ShaderEffectsOn() || !pass.HasBlurTargets() || !pass.HasQuad())
        return;
    const bool mask = effect.lpGaussBlurMaskTex != nullptr;
    const int shader = mask ? PS_SURFACE_MASK : PS_SURFACE;
    if (!pass.BlurShadersLoaded() || !g_lpPixelShader[shader])
        return;
    pass.BlurConstants(1.0f);
    SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    pass.Blend(false);
    pass.Sampler(0, D3DTEXF_LINEAR);
    SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_T1]);
    pass.Quad();
    pass.BlurPasses();
    SetVertexShader(g_lpVertexShader[VS_SURFACE]);
    pass.PixelConstant(PSCONST_CONSTANT, 1.0f, 1.0f, 1.0f, effect.fGaussBlurStrength);
    device->SetRenderTarget(0, pass.SceneSurface());
    device->SetTexture(0, effect.lpGaussTex[1]);
    SetPixelShader(g_lpPixelShader[shader]);
    if (mask) {
        pass.Sampler(1, D3DTEXF_LINEAR);
        device->SetTexture(1, GetDeviceTexture(effect.lpGaussBlurMaskTex));
    }
    // A partial blur mixes with the sharp scene: a source alpha of 0.25 gives a quarter blur and
    // three quarters scene. The alpha test drops pixels whose alpha is 0. At full strength without
    // a mask the quad simply replaces the scene.
    if (mask || effect.fGaussBlurStrength < 1.0f) {
        SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        SetRenderState(D3DRS_ALPHAREF, 1);
        SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        pass.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    } else {
        SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        pass.Blend(false);
    }
    pass.Draw();
}

}  // namespace

void SetFog(BOOL enable, DWORD colour, float start, float end, DWORD tableMode) {
    EFFECT3D& effect = g_Effect3D;
    // Kept in the record because ExecuteEffect switches fog off for its passes and reads this flag
    // to bring it back in 3D mode.
    effect.bFog = static_cast<BYTE>(enable);
    effect.FogRange = _POINT2(start, end);
    effect.dwFogColor = colour;
    SetRenderState(D3DRS_FOGENABLE, static_cast<DWORD>(enable));
    // Any other value sets the enable state but leaves the device's colour, modes and distances as
    // they were.
    if (enable == 1) {
        SetRenderState(D3DRS_FOGCOLOR, colour);
        // Vertex fog is switched off so that the table mode decides how fog is computed, per
        // pixel.
        SetRenderState(D3DRS_FOGVERTEXMODE, 0);
        SetRenderState(D3DRS_FOGTABLEMODE, tableMode);
        SetRenderState(D3DRS_FOGSTART, FloatBits(start));
        SetRenderState(D3DRS_FOGEND, FloatBits(end));
    }
}

void SetMotionBlur(BOOL on, int strength) {
    g_Effect3D.bMotionBlur = static_cast<BYTE>(on);
    // Stored as given: the frame's end keeps a strength below 1 from dividing (Frame.cpp).
    g_Effect3D.iMBStrength = strength;
}

void SetDisplacement(BOOL on, float scale) {
    if (!ShaderEffectsOn())
        return;
    // This switches the setting alone; DisplacementPass also waits for bApplyDisplacement, which
    // is not touched here.
    g_Effect3D.bDisplacement = static_cast<BYTE>(on);
    g_Effect3D.fbDisplaceScale = scale;
}

// Clears each effect slot that holds this texture, so that a later pass does not use the pointer.
// One texture may sit in several slots, so the loop does not stop at the first match.
void ForgetEffectTexture(const Texture* texture) {
    if (!texture)
        return;
    EFFECT3D& effect = g_Effect3D;
    for (Texture** held : {&effect.lpGradientTex, &effect.lpGradientTexRGB, &effect.lpGaussBlurMaskTex,
                           &effect.lpRadiosityTex, &effect.lpVFTex})
        if (*held == texture)
            *held = nullptr;
    // The RGB gradient cannot draw without its texture, so its flag goes too. The grey gradient
    // and the blur stay on and change to their shaders without a texture.
    if (!effect.lpGradientTexRGB)
        effect.bGradientRGB = 0;
}

void SetGaussBlur(BOOL on, float strength, Texture* mask) {
    if (!ShaderEffectsOn())
        return;
    g_Effect3D.bGaussBlur = static_cast<BYTE>(on);
    g_Effect3D.fGaussBlurStrength = strength;
    g_Effect3D.lpGaussBlurMaskTex = mask;
}

void SetGradient(BOOL on, float strength, Texture* texture, const _POINT4* depthRange, const _POINT2* range) {
    if (!ShaderEffectsOn())
        return;
    EFFECT3D& effect = g_Effect3D;
    // A strength of 0 or less switches the effect off whatever the caller asked for, though the
    // values are still stored.
    effect.bGradient = static_cast<BYTE>(on && strength > 0.0f ? on : 0);
    effect.lpGradientTex = texture;
    StoreGradient(strength, depthRange, range, effect.fGradStrength, effect.GradDepthRange, effect.GradRange);
}

void SetGradientRGB(BOOL on, float strength, Texture* texture, const _POINT4* depthRange, const _POINT2* range) {
    if (!ShaderEffectsOn())
        return;
    EFFECT3D& effect = g_Effect3D;
    // Unlike the grey gradient, this one also needs a texture to be on.
    effect.bGradientRGB = static_cast<BYTE>(on && strength > 0.0f && texture ? on : 0);
    effect.lpGradientTexRGB = texture;
    StoreGradient(strength, depthRange, range, effect.fGradStrengthRGB, effect.GradDepthRangeRGB, effect.GradRangeRGB);
}

void SetRadiosity(float strength, Texture* texture, const _POINT4* range) {
    if (!ShaderEffectsOn())
        return;
    EFFECT3D& effect = g_Effect3D;
    effect.fRadiosityStrength = strength;
    effect.RadiosityRange = range ? *range : _POINT4(0.0f, 0.0f, 0.0f, 0.0f);
    // The texture is held only when z and w of the range are both positive, so a null range,
    // stored as zeros, drops it.
    effect.lpRadiosityTex = effect.RadiosityRange.z > 0.0f && effect.RadiosityRange.w > 0.0f ? texture : nullptr;
}

void SetDOF(BOOL on, float strength, float focusLength, float falloff, float startX, float startY, float rangeX,
            float rangeY) {
    EFFECT3D& effect = g_Effect3D;
    // Without a depth target the call changes nothing, so settings made before the target exists
    // are lost and must be given again.
    if (!effect.lpEffectDepthTex)
        return;
    effect.bDOF = static_cast<BYTE>(on);
    effect.fDOFStrength = strength;
    effect.fDOFFocusLen = focusLength;
    effect.fDOFFalloff = falloff;
    effect.DOFStart = _POINT2(startX, startY);
    effect.DOFRange = _POINT2(rangeX, rangeY);
}

void SetGlow(BOOL on, float strength) {
    EFFECT3D& effect = g_Effect3D;
    // As with the depth of field, the call is ignored until its target exists.
    if (!effect.lpGlowTex)
        return;
    effect.bGlow = static_cast<BYTE>(strength > 0.0f ? on : 0);
    effect.fGlowStrength = strength;
}

void SetLightingModeStrength(BOOL mode, BOOL colour, float lightStrength, float ambientStrength) {
    EFFECT3D& effect = g_Effect3D;
    effect.bLightingMode = static_cast<BYTE>(mode);
    effect.bLightingModeColor = static_cast<BYTE>(colour);
    effect.fLightModeStrength = lightStrength;
    effect.fAmbientModeStrength = ambientStrength;
}

void SetVF(BOOL on, float strength, Texture* texture) {
    if (!ShaderEffectsOn())
        return;
    EFFECT3D& effect = g_Effect3D;
    effect.bVF = static_cast<BYTE>(strength > 0.0f ? on : 0);
    effect.fVFStrength = strength;
    effect.lpVFTex = texture;
}

void SetToon(BOOL on, float strength) {
    g_Effect3D.bToon = static_cast<BYTE>(on);
    g_Effect3D.fToonStrength = strength;
}

void SetHDR(int mode, float strength) {
    // A strength of 0 or less stores mode 0, the value HDRPass takes as off.
    g_Effect3D.HDR = strength > 0.0f ? mode : 0;
    g_Effect3D.fHDRStrength = strength;
}

// Depth, culling, lighting, transforms, blending and shaders are not put back afterwards, so
// whatever is drawn next has to set what it needs.
void ExecuteEffect(DWORD effects) {
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (!device)
        return;
    SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetRenderState(D3DRS_ZENABLE, 0);
    SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // Fog would otherwise tint the full-screen quads; the end of this function restores it for 3D.
    SetRenderState(D3DRS_FOGENABLE, 0);
    SetRenderState(D3DRS_LIGHTING, 0);
    SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    // The fixed-function form of HDRPass uses these transforms, and identity leaves the quad's
    // clip-space positions unchanged.
    D3DXMATRIX identity;
    ResetMatrix(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

    // One object serves the passes in turn. The order matters: the blur, coming last, also softens
    // what displacement, HDR and gradient have drawn.
    EffectPass pass(device);
    // Lighting surface and depth of field need the depth output, which this platform never has.
    if (effects & EFFECT_DISPLACEMENT)
        DisplacementPass(device, pass);
    // Glow needs the glow output: nothing to do here.
    if (effects & EFFECT_HDR)
        HDRPass(device, pass);
    if (effects & EFFECT_GRADIENT)
        GradientPass(device, pass);
    if (effects & EFFECT_GAUSSBLUR)
        GaussBlurPass(device, pass);

    if (g_iRenderMode == RENDERMODE_3D) {
        SetRenderState(D3DRS_FOGENABLE, g_Effect3D.bFog);
    } else if (g_iRenderMode == RENDERMODE_2D) {
        // A pass may have left sampler 0 on linear filtering, which would soften 2D images drawn
        // after it.
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    }
}

// Takes back the apply flag once displacement was ready to run, so DisplacementPass skips until
// the flag is set again. The setting and its scale stay.
void ClearEffect(DWORD effects) {
    EFFECT3D& effect = g_Effect3D;
    if ((effects & EFFECT_DISPLACEMENT) && effect.bDisplacement && effect.bApplyDisplacement &&
        effect.lpDisplacementTex)
        effect.bApplyDisplacement = 0;
}

}  // namespace D3D_Engine
