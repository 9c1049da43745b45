/*
 * Draws textured rectangles through one shared D3DX sprite and measures how much of a flare is
 * visible. BeginSprite creates the sprite on first use and opens it, the blits draw through it,
 * and EndSprite closes it, so blits belong between those two calls. Each blit narrows the device's
 * colour write mask, and a flush puts back the mask that BeginSprite saved. The surface blit picks
 * an animation frame and passes it to the texture blit, which may divert the quad into the
 * displacement map. The flare query works without the sprite: it draws a depth-tested white quad
 * into an offscreen target and counts the lit texels.
 */
#include "engine/draw/EngineSprite.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceSteps.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/PostProcess.h"
#include "engine/image/Texture.h"
#include "engine/shader/ShaderPack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace D3D_Engine {

// Null until BeginSprite succeeds and again after ReleaseSprite. While it is null, a blit returns
// without drawing.
ID3DXSprite* g_lpSprite = nullptr;

namespace {
constexpr DWORD kSpriteAlphaBlend = 16;  // D3DXSPRITE_ALPHABLEND
// Starts with all four channels enabled, so a flush before the first BeginSprite still sets a
// usable mask.
DWORD g_dwSavedColorWrite = 0xF;
// Lets EndSprite do nothing when there was no successful BeginSprite before it.
bool g_bSpriteBegun = false;
}  // namespace

bool BeginSprite() {
    if (!g_lpD3DDevice)
        return false;
    if (!g_lpSprite) {
        // On failure the pointer goes back to null, so the next BeginSprite tries again.
        if (D3DXCreateSprite(g_lpD3DDevice, &g_lpSprite) != D3D_OK || !g_lpSprite) {
            g_lpSprite = nullptr;
            return false;
        }
        g_lpSprite->OnResetDevice();
    }
    g_lpSprite->Begin(kSpriteAlphaBlend);
    // The sprite binds the fixed pipeline on the device itself.
    NoteFixedPipeline(ID3DXSprite::kFVF);
    g_bSpriteBegun = true;
    // Read from the device itself, before any blit of this batch changes the mask. EndSprite and
    // FlushSprite write this value back.
    g_lpD3DDevice->GetRenderState(D3DRS_COLORWRITEENABLE, &g_dwSavedColorWrite);
    return true;
}

void EndSprite() {
    if (!g_lpSprite || !g_bSpriteBegun)
        return;
    // Queued quads must go out while the mask their blit chose is still set. Restoring the mask
    // first would let them write to the wrong channels.
    g_lpSprite->Flush();
    SetRenderState(D3DRS_COLORWRITEENABLE, g_dwSavedColorWrite);
    g_lpSprite->End();
    g_bSpriteBegun = false;
}

// Draws what is queued but leaves the sprite begun, so more blits can follow. The mask is restored
// after the draw, in the same order as in EndSprite.
void FlushSprite() {
    if (g_lpSprite)
        g_lpSprite->Flush();
    SetRenderState(D3DRS_COLORWRITEENABLE, g_dwSavedColorWrite);
}

// Clearing both the pointer and the flag makes the next BeginSprite build a new sprite.
void ReleaseSprite() {
    if (g_lpSprite) {
        g_lpSprite->Release();
        g_lpSprite = nullptr;
    }
    g_bSpriteBegun = false;
}

// ---------------------------------------------------------------------------------------------
// Blits
// ---------------------------------------------------------------------------------------------

namespace {

void SetBlend(DWORD source, DWORD destination) {
    SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetRenderState(D3DRS_SRCBLEND, source);
    SetRenderState(D3DRS_DESTBLEND, destination);
}

// The blend of a destination-alpha mask blit: multiply, screen, add, else none.
void SetMaskBlend(DWORD flags) {
    // The tests run in order, so multiply wins over screen and screen over add when several flags
    // are set.
    if (flags & RENDER_MULTIPLY)
        SetBlend(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
    else if (flags & RENDER_SCREEN)
        SetBlend(D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE);
    else if (flags & RENDER_ADD)
        SetBlend(D3DBLEND_ONE, D3DBLEND_ONE);
    else
        SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    // Mask blits must also write low alpha values, which an alpha test could reject.
    SetRenderState(D3DRS_ALPHATESTENABLE, 0);
}

// Copies one byte into all four channels, alpha included: 0x80 becomes 0x80808080. The value must
// be within 0 to 255, or its upper bits spill into the neighbouring channels.
DWORD Grey(DWORD value) {
    return value << 24 | value << 16 | value << 8 | value;
}

// Sets two arguments per operation. An operation that needs a third, such as multiply-add, has its
// COLORARG0 set by the caller.
void SetStage(IDirect3DDevice9* device, DWORD stage, DWORD colourOp, DWORD colour1, DWORD colour2, DWORD alphaOp,
              DWORD alpha1, DWORD alpha2) {
    device->SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, colour1);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, colour2);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alpha1);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alpha2);
}

// A later stage that samples the blit's texture too, with the sprite's coordinates.
void BindTextureStage(IDirect3DDevice9* device, DWORD stage, IDirect3DTexture9* texture) {
    device->SetTexture(stage, texture);
    // By default a stage reads the coordinate set with its own number. Index 0 makes it share the
    // set of stage 0.
    device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

// The second parameter is a count, not an index: 2 covers stages 0 and 1.
void SetStageFilter(IDirect3DDevice9* device, DWORD stages, DWORD filter) {
    for (DWORD stage = 0; stage < stages; ++stage) {
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
    }
}

// The displacement branch: the quad goes into the full-screen effects' displacement map.
int DrawDisplacement(IDirect3DTexture9* texture, const RECT& source, const D3DXMATRIX& transform, float rotation,
                     float alpha) {
    IDirect3DDevice9* device = g_lpD3DDevice;
    EFFECT3D& effect = g_Effect3D;
    IDirect3DPixelShader9* shader = g_lpPixelShader[PS_DISPLACEMENT];
    // A missing shader or map drops the effect quietly. The caller gets the same 1 as after a
    // draw.
    if (!shader || !effect.lpDisplacementSurf)
        return 1;
    // Quads still queued belong to the current target, so they go out before it changes. The flush
    // also restores the saved colour mask, so the narrower one Blt has just set does not limit
    // what is written to the map.
    FlushSprite();
    device->SetRenderTarget(0, effect.lpDisplacementSurf);
    // The map is cleared for the first quad only. While the flag stays set, later quads are laid
    // over the earlier ones.
    if (!effect.bApplyDisplacement) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF7F80FF, 1.0f, 0);
        effect.bApplyDisplacement = 1;
    }
    SetPixelShader(shader);
    const float constant[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    device->SetPixelShaderConstantF(PSCONST_CONSTANT, constant, 1);
    D3DXMATRIX back;
    D3DXMatrixIdentity(&back);
    // Turns by the opposite of the quad's own angle. The first two columns of the matrix go to
    // registers 6 and 7, so a dot product with each gives the turned x and y. With no rotation
    // they are (1, 0, 0, 0) and (0, 1, 0, 0).
    RotateMatrix_Z(&back, -rotation);
    const float rows[8] = {back._11, back._21, back._31, back._41, back._12, back._22, back._32, back._42};
    device->SetPixelShaderConstantF(6, rows, 2);
    const float strength[4] = {0.0f, 0.0f, 1.0f, alpha};
    device->SetPixelShaderConstantF(20, strength, 1);
    SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    g_lpSprite->SetTransform(&transform);
    g_lpSprite->Draw(texture, &source, nullptr, nullptr, 0xFFFFFFFF, 1);
    // The quad must be drawn before the target and shader change, or it would end up in the scene
    // without the shader.
    FlushSprite();
    device->SetRenderTarget(0, effect.lpCurRenderSurf);
    SetPixelShader(nullptr);
    return 1;
}

}  // namespace

// Returns 0 only for a null texture. A blit skipped as transparent, empty or off screen returns 1,
// as a drawn one does. A size of -1 means the full source size.
int Blt(int x, int y, int width, int height, IDirect3DTexture9* texture, int textureWidth, int textureHeight,
        int alphaType, int srcX, int srcY, int srcWidth, int srcHeight, DWORD flags, float alpha,
        const _POINT2_INT* anchor, float rotation, DWORD colour) {
    if (!texture)
        return 0;
    // A source mask blit is exempt because it writes the target's alpha channel, where a value of
    // zero still matters.
    if (!(flags & RENDER_SRCMASK) && (flags & RENDER_ALPHA) && alpha <= 0.0f)
        return 1;

    // Sizes and scale.
    if (srcWidth == -1)
        srcWidth = textureWidth;
    if (srcHeight == -1)
        srcHeight = textureHeight;
    // Resolved after the source size, which it falls back on. A texture 64 wide with both widths
    // at -1 is drawn 64 wide at scale 1.
    if (width == -1)
        width = srcWidth;
    if (height == -1)
        height = srcHeight;
    // An empty source has nothing to show (and no scale).
    if (srcWidth <= 0 || srcHeight <= 0)
        return 1;
    const float sourceWidth = static_cast<float>(srcWidth);
    const float sourceHeight = static_cast<float>(srcHeight);
    const float scaleX = width == srcWidth ? 1.0f : static_cast<float>(width) / sourceWidth;
    const float scaleY = height == srcHeight ? 1.0f : static_cast<float>(height) / sourceHeight;

    // Anchor in source pixels.
    float anchorX = 0.0f, anchorY = 0.0f;
    // The anchor pointer doubles as a code. Values 1 to 15 are not addresses: the low two bits
    // choose the horizontal anchor and the next two the vertical one. Code 10 is 2 + 8, the
    // centre; code 5 is 1 + 4, the bottom right corner; null is the top left. Such a value must
    // not be dereferenced.
    const auto code = reinterpret_cast<uintptr_t>(anchor);
    if (code != 0 && code < 16) {
        if ((code & 3) == 1)
            anchorX = sourceWidth;
        else if ((code & 3) == 2)
            anchorX = sourceWidth / 2.0f;
        if ((code & 12) == 4)
            anchorY = sourceHeight;
        else if ((code & 12) == 8)
            anchorY = sourceHeight / 2.0f;
    } else if (anchor) {
        anchorX = static_cast<float>(anchor->x);
        anchorY = static_cast<float>(anchor->y);
    }

    // Off-screen rectangles are dropped before any state is touched.
    if (rotation == 0.0f) {
        // Converts the anchor from source pixels to drawn pixels. With x 100, anchor 32, source
        // width 64 and width 128, the left edge is 100 - 64 = 36. A rotated quad covers a
        // different box, so it skips this test.
        const int left = x - static_cast<int>(anchorX / sourceWidth * static_cast<float>(width));
        const int top = y - static_cast<int>(anchorY / sourceHeight * static_cast<float>(height));
        if (left + width < 1 || left >= g_ScreenRes.cx || top + height < 1 || top >= g_ScreenRes.cy)
            return 1;
    }
    if (!g_lpSprite || !g_lpD3DDevice)
        return 1;
    IDirect3DDevice9* device = g_lpD3DDevice;

    // Transform: mirror, anchor, scale, rotation, position.
    D3DXMATRIX transform;
    D3DXMatrixIdentity(&transform);
    if (flags & (RENDER_H_MIRROR | RENDER_V_MIRROR)) {
        // Mirrors about the source's centre so that the picture stays in its own box. In a source
        // 64 wide, x 10 moves to -22, flips to 22 and ends at 54.
        TranslateMatrix(&transform, -sourceWidth / 2.0f, -sourceHeight / 2.0f, 0.0f, 1);
        ScaleMatrix(&transform, (flags & RENDER_H_MIRROR) ? -1.0f : 1.0f, (flags & RENDER_V_MIRROR) ? -1.0f : 1.0f,
                    1.0f);
        TranslateMatrix(&transform, sourceWidth / 2.0f, sourceHeight / 2.0f, 0.0f, 0);
    }
    // The anchor moves to the origin first, so scaling and rotation happen around it, and the last
    // translation puts it at (x, y). Changing this order would shift the quad.
    TranslateMatrix(&transform, -anchorX, -anchorY, 0.0f, 0);
    ScaleMatrix(&transform, scaleX, scaleY, 1.0f);
    if (rotation != 0.0f)
        RotateMatrix_Z(&transform, rotation);
    TranslateMatrix(&transform, static_cast<float>(x), static_cast<float>(y), 0.0f, 0);

    // 8 writes alpha only and 7 writes colour only. Ordinary blits thus preserve the target's
    // alpha, which the destination mask blends read.
    SetRenderState(D3DRS_COLORWRITEENABLE, (flags & RENDER_SRCMASK) ? 8u : 7u);
    const RECT source = {srcX, srcY, srcX + srcWidth, srcY + srcHeight};
    if (flags & RENDER_DISPLACEMENT)
        return DrawDisplacement(texture, source, transform, rotation, alpha);

    // Texture stages.
    DWORD stages = 1;
    if (flags & RENDER_GRADIENT) {
        // Maps the texture colour to about 0.5 + 0.5 * colour, because the dot product in the next
        // stage takes 0.5 off each channel and so needs inputs from 0.5 upwards.
        device->SetTextureStageState(0, D3DTSS_CONSTANT, 0x80808080);
        device->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_CONSTANT);
        SetStage(device, 0, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_CONSTANT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                 D3DTA_DIFFUSE);
        // The dot product weighs red, green and blue by twice their constant less 0.5: 165 / 255
        // gives about 0.29, 202 / 255 about 0.58 and 141 / 255 about 0.11. The sum lands in all
        // three channels as one grey value.
        device->SetTextureStageState(1, D3DTSS_CONSTANT, 0x00A5CA8D);
        SetStage(device, 1, D3DTOP_DOTPRODUCT3, D3DTA_CURRENT, D3DTA_CONSTANT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                 D3DTA_CURRENT);
        stages = 2;
    } else {
        SetStage(device, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                 D3DTA_DIFFUSE);
    }
    bool extraTexture = false;

    // Blending and the vertex colour.
    const int clamped = static_cast<int>(std::min(std::max(alpha, 0.0f), 1.0f) * 255.0f);
    // The fraction is cut off, so alpha 0.5 gives 127. The clamp keeps the value within one byte,
    // as Grey and the shift into the alpha byte require.
    const DWORD a = static_cast<DWORD>(clamped);
    const bool hasAlpha = alphaType != 0;
    // Neither blend uses source alpha as a factor, so the blit's alpha has to act through the
    // vertex colour, by way of Grey.
    const bool tinted = (flags & (RENDER_MULTIPLY | RENDER_SCREEN)) != 0;
    DWORD vertex = 0xFFFFFFFF;
    // A texture without alpha and with none of the low 16 flag bits set skips this block and is
    // drawn unblended, unless a mask flag asks otherwise. Inside, the first matching blend wins.
    if (hasAlpha || (flags & 0xFFFF)) {
        if (flags & RENDER_SRCMASK) {
            SetMaskBlend(flags);
        } else if (flags & RENDER_DESMASK) {
            // The target's own alpha decides how much of the source shows: at 0 the picture stays
            // as it was, at full alpha the source colour is added or replaces it.
            SetBlend(D3DBLEND_DESTALPHA, (flags & RENDER_ADD) ? D3DBLEND_ONE : D3DBLEND_INVDESTALPHA);
        } else if (flags & RENDER_MULTIPLY) {
            SetBlend(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
        } else if (flags & RENDER_SCREEN) {
            SetBlend(D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE);
        } else if (alphaType == ALPHA_PREMULTIPLIED) {
            // The colour already contains its alpha, so a source alpha factor would apply it
            // twice.
            SetBlend(D3DBLEND_ONE, D3DBLEND_INVSRCALPHA);
        } else {
            SetBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        }
        if (hasAlpha && tinted) {
            // Transparent texels must not tint: the colour is weighed by the texture's alpha.
            BindTextureStage(device, stages, texture);
            SetStage(device, stages, D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_CURRENT,
                     D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
            ++stages;
            extraTexture = true;
            vertex = Grey(a);
        } else if (tinted) {
            vertex = Grey(a);
        } else if (flags & RENDER_ALPHA) {
            vertex = a << 24 | 0xFFFFFF;
        }
        if (alphaType == ALPHA_PREMULTIPLIED && !(flags & (RENDER_SRCMASK | RENDER_DESMASK)) && !tinted)
            vertex = 0xFFFFFFFF;
    } else if (flags & RENDER_SRCMASK) {
        SetMaskBlend(flags);
    } else if (flags & RENDER_DESMASK) {
        SetBlend(D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA);
    } else {
        SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    }
    // A count of 2 means no texture stage was added above. The grey value has not met the vertex
    // colour yet, since stage 0 used that for alpha only, so it is multiplied in here.
    if ((flags & RENDER_GRADIENT) && stages == 2) {
        BindTextureStage(device, 2, texture);
        SetStage(device, 2, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                 D3DTA_DIFFUSE);
        stages = 3;
        extraTexture = true;
    }
    // `stages` is now the index of the first unused stage. Disabling it ends the chain, so
    // settings left in later stages by other drawing have no effect.
    device->SetTextureStageState(stages, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(stages, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    // The tint: red, green and blue of `colour` scale the vertex colour.
    const DWORD r = ((vertex >> 16) & 0xFF) * ((colour >> 16) & 0xFF) / 255;
    const DWORD g = ((vertex >> 8) & 0xFF) * ((colour >> 8) & 0xFF) / 255;
    const DWORD b = (vertex & 0xFF) * (colour & 0xFF) / 255;
    // The alpha of the vertex is kept and the top byte of `colour` is ignored. A channel of 127
    // with a tint of 128 becomes 127 * 128 / 255 = 63.
    vertex = (vertex & 0xFF000000) | r << 16 | g << 8 | b;

    const bool point = (flags & RENDER_CULLING) != 0;
    if (point)
        SetStageFilter(device, stages, D3DTEXF_POINT);
    const bool deferred = (flags & RENDER_DEFERRED) != 0;
    g_lpSprite->SetTransform(&transform);
    g_lpSprite->Draw(texture, &source, nullptr, nullptr, vertex, deferred ? 0 : 1);
    // A deferred blit returns with its colour mask and extra stage textures still set. The mask
    // comes back with the next flush.
    if (!deferred) {
        FlushSprite();
        // Later stages let go of the texture once it is drawn.
        if (extraTexture)
            for (DWORD stage = 1; stage < stages; ++stage)
                device->SetTexture(stage, nullptr);
    }
    // Linear is the filter other blits rely on, as they set none themselves.
    if (point)
        SetStageFilter(device, stages, D3DTEXF_LINEAR);
    return 1;
}

int Blt(int x, int y, int width, int height, const SURFACE* surface, int srcX, int srcY, int srcWidth, int srcHeight,
        DWORD flags, float alpha, const _POINT2_INT* anchor, float rotation, DWORD colour, int frame) {
    if (!surface || !surface->lpTex)
        return 0;
    const Texture* texture = surface->lpTex;
    const int count = texture->iFrameNum;
    if (count <= 0 || !texture->lpFrames)
        return 0;
    int index;
    // The double remainder keeps negative frames in range: with 4 frames, -1 gives 3 and 5 gives
    // 1. Without looping the frame is clamped, so -1 gives 0 and 9 gives 3.
    if (flags & RENDER_LOOP)
        index = ((frame % count) + count) % count;
    else
        index = std::max(0, std::min(frame, count - 1));
    const TEXTUREFRAME* chosen = texture->lpFrames[index];
    if (!chosen)
        return 0;
    const float weight = texture->lpFrameWeights ? texture->lpFrameWeights[index] : 1.0f;
    // A frame weight below 1 fades the blit even if the caller did not ask for alpha: alpha 0.8 at
    // weight 0.5 becomes 0.4. A weight of 0 makes the texture blit skip the quad, unless it is a
    // source mask.
    if (weight < 1.0f) {
        flags |= RENDER_ALPHA;
        alpha *= weight;
    }
    return Blt(x, y, width, height, chosen->lpTexture, chosen->iWidth, chosen->iHeight, chosen->iAlphaType, srcX, srcY,
               srcWidth, srcHeight, flags, alpha, anchor, rotation, colour);
}

// ---------------------------------------------------------------------------------------------
// Flare visibility
// ---------------------------------------------------------------------------------------------

float QueryFlareVisibility(float width, float height, float x, float y, float z) {
    // The area divides the texel count at the end, so it must not be zero.
    if (width * height <= 0.0f)
        return 0.0f;
    TCamera* camera = g_Viewport.lpCamera;
    IDirect3DDevice9* device = g_lpD3DDevice;
    EFFECT3D& effect = g_Effect3D;
    // The layer has no occlusion queries, so the measurement always takes the read-back road.
    IDirect3DSurface9* target = effect.lpQuerySurf[0];
    if (!camera || !device || !target || g_ScreenRes.cx <= 0 || g_ScreenRes.cy <= 0)
        return 0.0f;
    const float screenWidth = static_cast<float>(g_ScreenRes.cx);
    const float screenHeight = static_cast<float>(g_ScreenRes.cy);
    const D3DXMATRIX& projection = camera->MatrixProjection;
    if (projection._11 == 0.0f || projection._22 == 0.0f)
        return 0.0f;

    const _POINT3 world = {x, y, z};
    _POINT3 view;
    // The camera looks down negative z, so points in front have a negative view.z and -view.z is
    // their distance.
    Vector3_TransformCoord(&world, &camera->MatrixCamera, &view);
    // Behind (or at) the eye nothing of the quad can be seen.
    if (view.z >= 0.0f)
        return 0.0f;

    struct Vertex {
        float x, y, z, u, v;
    };
    // Half the quad's size at distance 1. After projection it is width / screenWidth: 64 on a
    // screen 1280 wide gives 0.05 either side of the centre, which is 64 pixels in all.
    const float halfX = width / screenWidth / projection._11;
    const float halfY = height / screenHeight / projection._22;
    const Vertex quad[4] = {{-halfX, -halfY, 0.0f, 0.0f, 1.0f},
                            {-halfX, halfY, 0.0f, 0.0f, 0.0f},
                            {halfX, halfY, 0.0f, 1.0f, 0.0f},
                            {halfX, -halfY, 0.0f, 1.0f, 1.0f}};
    // These transforms are restored before the result is worked out. The render states and texture
    // stage settings made below stay in force after the call.
    D3DXMATRIX savedWorld, savedView, savedProjection, quadWorld, identity;
    device->GetTransform(D3DTS_WORLD, &savedWorld);
    device->GetTransform(D3DTS_VIEW, &savedView);
    device->GetTransform(D3DTS_PROJECTION, &savedProjection);
    D3DXMatrixIdentity(&identity);
    D3DXMatrixIdentity(&quadWorld);
    // Scaling by the distance cancels the perspective divide, so the quad covers the same number
    // of pixels at any depth. At view.z -50 the scale is 50.
    ScaleMatrix(&quadWorld, -view.z, -view.z, 1.0f);
    TranslateMatrix(&quadWorld, view.x, view.y, view.z, 1);
    device->SetTransform(D3DTS_WORLD, &quadWorld);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &projection);

    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    SetRenderState(D3DRS_LIGHTING, 0);
    SetRenderState(D3DRS_SPECULARENABLE, 0);
    SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    // The depth test does the measuring: texels behind nearer geometry are rejected and stay
    // black.
    SetRenderState(D3DRS_ZENABLE, 1);
    SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTexture(0, nullptr);
    SetStageSelect(device, 0, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // White makes each drawn texel differ from the cleared zero, which is what the count looks
    // for.
    SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);

    // Must match the Vertex struct: three position floats, then two texture coordinates.
    SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);

    // Only the texels around the projected centre are counted, so nothing needs drawing when that
    // rectangle lies off the target: the sun behind the camera's side, or out of the picture.
    const float centreX = screenWidth / 2.0f - screenWidth / 2.0f * (view.x / view.z * projection._11);
    // view.z is negative, so a point above the axis gets a smaller y, as screen rows run
    // downwards. On a screen 720 high with _22 2, view.y 10 and view.z -50, the result is 360 -
    // 144 = 216.
    const float centreY = screenHeight / 2.0f + screenHeight / 2.0f * (projection._22 * view.y / view.z);
    D3DSURFACE_DESC desc = {};
    int left = 0, top = 0, right = 0, bottom = 0;
    // If the description cannot be read, the rectangle stays empty and the function ends up
    // returning 0.
    if (target->GetDesc(&desc) == D3D_OK) {
        left = std::max(0, static_cast<int>(std::lround(centreX - width / 2.0f)));
        top = std::max(0, static_cast<int>(std::lround(centreY - height / 2.0f)));
        right = std::min(static_cast<int>(desc.Width), static_cast<int>(std::lround(centreX + width / 2.0f)));
        bottom = std::min(static_cast<int>(desc.Height), static_cast<int>(std::lround(centreY + height / 2.0f)));
    }
    // Starts as a failure, so an empty rectangle skips the draw, still restores the transforms and
    // then returns 0.
    HRESULT drawn = D3DERR_INVALIDCALL;
    if (left < right && top < bottom) {
        // Setting a render target gives it a full viewport: the caller's (a view of a split screen)
        // is put back with its target.
        D3DVIEWPORT9 viewport = {};
        device->GetViewport(&viewport);
        IDirect3DSurface9* previous = nullptr;
        device->GetRenderTarget(0, &previous);
        device->SetRenderTarget(0, target);
        // Only the counted rectangle has to start empty.
        const D3DRECT counted = {left, top, right, bottom};
        // Only colour is cleared. The depth buffer has to keep the scene, or nothing would hide
        // the quad.
        device->Clear(1, &counted, D3DCLEAR_TARGET, 0, 1.0f, 0);
        drawn = device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
        device->SetRenderTarget(0, previous ? previous : effect.lpCurRenderSurf);
        device->SetViewport(&viewport);
        // GetRenderTarget added a reference, which is given back here.
        if (previous)
            previous->Release();
    }
    device->SetTransform(D3DTS_WORLD, &savedWorld);
    device->SetTransform(D3DTS_VIEW, &savedView);
    device->SetTransform(D3DTS_PROJECTION, &savedProjection);
    if (drawn != D3D_OK)
        return 0.0f;

    // Only the quad's rectangle is read back: reading the whole target every frame cost more than
    // the rest of the measurement. Target rows are locked in GL order (the bottom row of the
    // picture first), so the picture's rows [top, bottom) are the stored rows below.
    const int targetHeight = static_cast<int>(desc.Height);
    // With a target 720 high, picture rows 200 to 264 are stored rows 456 to 520.
    const RECT stored = {left, targetHeight - bottom, right, targetHeight - top};
    D3DLOCKED_RECT locked = {};
    if (target->LockRect(&locked, &stored, D3DLOCK_READONLY) != D3D_OK || !locked.pBits)
        return 0.0f;
    const int texelBytes = locked.BitsPerPixel >= 8 ? static_cast<int>(locked.BitsPerPixel / 8) : 4;
    long long count = 0;
    for (int row = top; row < bottom; ++row) {
        // Counted from the first locked row, not from the target's. In the same example picture
        // row 200 is locked row 63 and row 263 is locked row 0.
        const int storedRow = targetHeight - 1 - row - stored.top;
        const auto* line = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(storedRow) * locked.Pitch;
        for (int column = left; column < right; ++column) {
            const uint8_t* texel = line + static_cast<size_t>(column - left) * texelBytes;
            bool lit = false;
            // One byte other than zero is enough, so the test does not depend on channel order.
            for (int i = 0; i < texelBytes; ++i)
                lit = lit || texel[i] != 0;
            count += lit;
        }
    }
    target->UnlockRect();
    // Divides by the full area rather than the clipped one, so a flare partly off the picture
    // counts as partly hidden. 1024 lit texels of a 64 by 64 quad give 0.25. Rounded edges can
    // cover slightly more than the area, hence the limit of 1.
    return std::min(1.0f, static_cast<float>(count) / (width * height));
}

}  // namespace D3D_Engine
