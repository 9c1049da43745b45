/*
 * Owns the pointers to the three object pools and draws the billboards queued for the scene. The
 * class names are registered during static initialisation, InitParticle then creates the pools,
 * and ReleaseParticle withdraws them. Between those two calls other code reaches the pools through
 * the getters. Quads wait in batch pools keyed by a tag type, one for each mix of blending, depth
 * writing and softness. RenderAllBillBoard sets the device state for a mix, flushes its pool, and
 * at the end empties the pools so that no quad is left for the next scene.
 */
#include "scene/particles/ParticleSystem.h"

#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/DynamicDPPool.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/PostProcess.h"
#include "scene/particles/BillBoard.h"
#include "scene/particles/PEmitter.h"

#include <atomic>
#include <memory>
#include <vector>

// The soft-particle program: declaration, vertex and pixel shader. While any is missing the soft
// pools are emptied without being drawn.
IDirect3DVertexDeclaration9* g_lpSoftParticleDecl = nullptr;
IDirect3DVertexShader9* g_lpSoftParticleVS = nullptr;
IDirect3DPixelShader9* g_lpSoftParticlePS = nullptr;

namespace D3D_Engine {

namespace {

// Null until InitParticle and again after ReleaseParticle, so a reader has to test what the
// getters return. The atomics cover only the pointers; they say nothing about using the pool
// behind them from several threads.
std::atomic<ClassPool<BillBoard>*> g_BillBoardPool{nullptr};
std::atomic<ClassPool<Particle>*> g_ParticlePool{nullptr};
std::atomic<ClassPool<PEmitter>*> g_EmitterPool{nullptr};
// Only stored and returned here. RenderAllBillBoard does not test it, so quads that are already
// queued are drawn even while the switch is off.
std::atomic<bool> g_bRenderBillBoard{true};

// Flush is given no render state, so blending, depth writing and shaders must be set for T's pass
// before this is called.
template <class T>
void FlushPool() {
    DynamicDPPoolEx<T>::GetInstance()->Flush();
}

// Lets the displacement pass find out that nothing is queued before it pays for a change of render
// target.
template <class T>
bool HasVertices() {
    return DynamicDPPoolEx<T>::GetInstance()->GetBlocksInUse() > 0;
}

// Drops what is queued without drawing it. It makes no use of the device pointer here, so it also
// serves when there is no device.
template <class T>
void EmptyPool() {
    DynamicDPPoolEx<T>* pool = DynamicDPPoolEx<T>::GetInstance();
    pool->UnLock();
    pool->ClearBatches();
}

// With D3DBLENDOP_ADD, set once in RenderAllBillBoard, the result is source colour x first factor
// + target colour x second factor.
void Blend(DWORD source, DWORD destination) {
    SetRenderState(D3DRS_SRCBLEND, source);
    SetRenderState(D3DRS_DESTBLEND, destination);
}

void SetStageOp(IDirect3DDevice9* device, DWORD stage, DWORD colourOp, DWORD alphaOp) {
    device->SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
}

// Multiply blending fades the texel to white as the vertex alpha falls: stage 1 adds
// (1 - current) x (1 - alpha) to the current colour.
void MultiplyStage(IDirect3DDevice9* device) {
    // D3DTOP_MULTIPLYADD computes ARG0 + ARG1 x ARG2. A current colour of 0.2 with vertex alpha
    // 0.25 gives 0.2 + 0.8 x 0.75 = 0.8. Alpha 1 leaves 0.2, and alpha 0 gives 1, which leaves the
    // target unchanged when multiplied in.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
    device->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT | D3DTA_COMPLEMENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT);
    // Alpha passes through unchanged, so the alpha test still sees the product that stage 0 made.
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    SetStageOp(device, 2, D3DTOP_DISABLE, D3DTOP_DISABLE);
}

// Nothing calls the registration by hand: constructing g_Registration runs it during static
// initialisation, so the two names are in the registry before InitParticle has made any pool.
struct ClassRegistration {
    ClassRegistration() { RegisterParticleClasses(); }
};
const ClassRegistration g_Registration;

}  // namespace

// The caller gets a borrowed pointer. ReleaseParticle may destroy the pool, so fetch it anew for
// each use instead of keeping it.
ClassPool<BillBoard>* GetBillBoardPool() {
    return g_BillBoardPool.load();
}
ClassPool<Particle>* GetParticlePool() {
    return g_ParticlePool.load();
}
ClassPool<PEmitter>* GetEmitterPool() {
    return g_EmitterPool.load();
}

void SetRenderBillBoard(bool on) {
    g_bRenderBillBoard = on;
}
bool GetRenderBillBoard() {
    return g_bRenderBillBoard;
}

void RegisterParticleClasses() {
    RenderableClassMap& map = GetRenderableClassMap();
    RegisterRenderableClass(map, "BillBoard", &BillBoard::CreateNew);
    RegisterRenderableClass(map, "PEmitter", &CreatePEmitterRenderable);
    GetDefaultEnvironment();
}

// Works through the queued quads pass by pass, setting shared state once and changing only what
// differs between passes. On return fog, culling and the stage 0 modulation are set back, but
// alpha test, blending, lighting and depth writing stay as the last pass left them, so whatever
// draws next must set its own.
void RenderAllBillBoard() {
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (device) {
        // 1. Common state: fixed function, alpha-tested blending, both sides.
        SetVertexShader(nullptr);
        SetVertexDeclaration(nullptr);
        SetPixelShader(nullptr);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The fixed-function passes use this matrix, so the queued vertices must already be in
        // world space.
        device->SetTransform(D3DTS_WORLD, &identity);
        SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        // Reference 1 with GREATEREQUAL rejects only pixels whose alpha is 0. Without the test,
        // the empty corners of a quad would write depth in the passes that have depth writing on
        // and hide what is drawn behind them later.
        SetRenderState(D3DRS_ALPHAREF, 1);
        SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        SetRenderState(D3DRS_SPECULARENABLE, FALSE);
        SetRenderState(D3DRS_LIGHTING, FALSE);
        SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        SetStageOp(device, 1, D3DTOP_DISABLE, D3DTOP_DISABLE);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        // The fog settings are kept here because the screen and multiply passes replace the fog
        // colour and must be able to put it back.
        const DWORD fogColour = g_Effect3D.dwFogColor;
        const BOOL fog = g_Effect3D.bFog;
        const float fogStart = g_Effect3D.FogRange.x;
        const float fogEnd = g_Effect3D.FogRange.y;
        SetRenderState(D3DRS_ZENABLE, TRUE);

        // 2. Normal blending.
        Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        // Within each blend mode the quads that write depth go first, so those that only test
        // depth are hidden correctly behind them.
        SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        FlushPool<_BB_NR>();
        SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        FlushPool<_BB_NRNZW>();

        // 3. Screen blending; fog fades towards black, which adds nothing.
        SetFog(fog, 0xFF000000, fogStart, fogEnd, D3DFOG_LINEAR);
        // Gives source x (1 - target) + target: 0.5 over 0.5 becomes 0.75. The sum cannot pass 1,
        // and a black source leaves the target as it is.
        Blend(D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE);
        SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        FlushPool<_BB_SCZW>();
        SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        FlushPool<_BB_SCNZW>();

        // 4. Multiply blending; fog fades towards white, which changes nothing.
        SetFog(fog, 0xFFFFFFFF, fogStart, fogEnd, D3DFOG_LINEAR);
        MultiplyStage(device);
        // Gives source x target, so 0.5 over 0.8 becomes 0.4 and white changes nothing.
        Blend(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
        SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        FlushPool<_BB_MLZW>();
        SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        FlushPool<_BB_MLNZW>();
        // Stage 1 must be off again, or the displacement quads, which also use the fixed pipeline,
        // would get the fade to white.
        SetStageOp(device, 1, D3DTOP_DISABLE, D3DTOP_DISABLE);
        SetFog(fog, fogColour, fogStart, fogEnd, D3DFOG_LINEAR);

        // 5. Soft particles, faded where they meet the scene depth.
        if (g_lpSoftParticleDecl && g_lpSoftParticleVS && g_lpSoftParticlePS) {
            SetVertexDeclaration(g_lpSoftParticleDecl);
            SetVertexShader(g_lpSoftParticleVS);
            SetPixelShader(g_lpSoftParticlePS);
            const float constants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
            const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            device->SetPixelShaderConstantF(5, constants, 1);
            device->SetVertexShaderConstantF(240, constants, 1);
            // Pixel constant c6 tells the shader the blend mode: all zero for normal, x = 1 for
            // screen, y = 1 for multiply. It has to change together with the blend factors before
            // each pair of flushes.
            device->SetPixelShaderConstantF(6, zero, 1);
            TCamera* camera = g_Viewport.lpCamera;
            if (camera) {
                D3DXMATRIX viewProjection, transposed;
                D3DXMatrixMultiply(&viewProjection, &camera->MatrixCamera, &camera->MatrixProjection);
                // Transposed so that each register holds one column of the product, and a dot
                // product with a position gives one clip coordinate.
                D3DXMatrixTranspose(&transposed, &viewProjection);
                device->SetPixelShaderConstantF(22, &transposed._11, 4);
                // A back buffer size of 0 is replaced by 1 to keep the divisions below defined.
                const float w = static_cast<float>(g_d3dpp.BackBufferWidth ? g_d3dpp.BackBufferWidth : 1);
                const float h = static_cast<float>(g_d3dpp.BackBufferHeight ? g_d3dpp.BackBufferHeight : 1);
                const float screen[4] = {0.0f, 0.0f, (h - 1.0f) / h, (w - 1.0f) / w};
                // Must follow the matrix upload, which fills c22 to c25: this replaces c24, the
                // row for clip z, and leaves the x, y and w rows in place. For 1920 x 1080 the
                // last two values are 1079/1080 and 1919/1920.
                device->SetPixelShaderConstantF(24, screen, 1);
            }
            device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
            // Point sampling returns depths that were really stored; filtering would average near
            // and far surfaces at an edge into a depth where nothing stands.
            device->SetSamplerState(7, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            device->SetSamplerState(7, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            device->SetSamplerState(7, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            device->SetSamplerState(7, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            device->SetSamplerState(7, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
            device->SetTexture(7, g_Effect3D.lpEffectDepthTex);
            Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
            SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            FlushPool<_BB_NR_D>();
            SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            FlushPool<_BB_NRNZW_D>();
            SetFog(fog, 0xFF000000, fogStart, fogEnd, D3DFOG_LINEAR);
            const float screenMode[4] = {1.0f, 0.0f, 0.0f, 0.0f};
            device->SetPixelShaderConstantF(6, screenMode, 1);
            Blend(D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE);
            SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            FlushPool<_BB_SCZW_D>();
            SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            FlushPool<_BB_SCNZW_D>();
            SetFog(fog, 0xFFFFFFFF, fogStart, fogEnd, D3DFOG_LINEAR);
            const float multiplyMode[4] = {0.0f, 1.0f, 0.0f, 0.0f};
            device->SetPixelShaderConstantF(6, multiplyMode, 1);
            Blend(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
            SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            FlushPool<_BB_MLZW_D>();
            SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            FlushPool<_BB_MLNZW_D>();
            // Unbound so that the depth texture does not stay on the sampler when it is next used
            // as a render target.
            device->SetTexture(7, nullptr);
            device->SetSamplerState(7, D3DSAMP_MAGFILTER, g_DeviceCaps.dwDefaultFilter[0]);
            device->SetSamplerState(7, D3DSAMP_MINFILTER, g_DeviceCaps.dwDefaultFilter[1]);
            device->SetSamplerState(7, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            SetFog(fog, fogColour, fogStart, fogEnd, D3DFOG_LINEAR);
            SetVertexShader(nullptr);
            SetVertexDeclaration(nullptr);
            SetPixelShader(nullptr);
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        }

        // 6. Displacement: quads of types 6 and 7 draw into the displacement map.
        if (g_Effect3D.bDisplacement && g_Effect3D.lpDisplacementSurf &&
            (HasVertices<_BB_RNZW>() || HasVertices<_BB_RNNZW>())) {
            device->SetRenderTarget(0, g_Effect3D.lpDisplacementSurf);
            // The map is cleared only by the first drawing into it. The flag is set after the
            // flushes, and while it stays set later calls add to what the map already holds.
            if (!g_Effect3D.bApplyDisplacement)
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF7F80FF, 1.0f, 0);
            // The map takes its colour from the texture alone, so a particle's tint cannot alter
            // it, while the vertex alpha still fades the effect.
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
            SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            FlushPool<_BB_RNZW>();
            SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            FlushPool<_BB_RNNZW>();
            g_Effect3D.bApplyDisplacement = 1;
            device->SetRenderTarget(0, g_Effect3D.lpCurRenderSurf);
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        }
    }

    // 7. Every pool is emptied, drawn or not.
    EmptyPool<_BB_NR>();
    EmptyPool<_BB_NRNZW>();
    EmptyPool<_BB_SCZW>();
    EmptyPool<_BB_SCNZW>();
    EmptyPool<_BB_MLZW>();
    EmptyPool<_BB_MLNZW>();
    // These two are still full when displacement is off or has no surface, and the soft pools that
    // follow are when a shader or the declaration is missing.
    EmptyPool<_BB_RNZW>();
    EmptyPool<_BB_RNNZW>();
    EmptyPool<_BB_NR_D>();
    EmptyPool<_BB_NRNZW_D>();
    EmptyPool<_BB_SCZW_D>();
    EmptyPool<_BB_SCNZW_D>();
    EmptyPool<_BB_MLZW_D>();
    EmptyPool<_BB_MLNZW_D>();
    if (device)
        SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

}  // namespace D3D_Engine

// Each pool is tested by itself, so a repeated call keeps the existing pools and makes only those
// that are null, for instance after an allocation that failed.
void InitParticle() {
    using namespace D3D_Engine;
    if (!g_BillBoardPool.load())
        g_BillBoardPool = new (std::nothrow) ClassPool<BillBoard>(kBillBoardPoolSize);
    if (!g_ParticlePool.load())
        g_ParticlePool = new (std::nothrow) ClassPool<Particle>(kParticlePoolSize);
    if (!g_EmitterPool.load())
        g_EmitterPool = new (std::nothrow) ClassPool<PEmitter>(kEmitterPoolSize);
}

namespace {

// A pool whose objects are all back is destroyed. One with objects still out (an emitter
// definition's template, an emitter its owner has not released yet) keeps its block until the
// process ends, so that releasing those objects later runs their destructors on live storage
// instead of freed memory.
template <class T>
void RetirePool(D3D_Engine::ClassPool<T>* pool) {
    // One list for each T. Repeated cycles of InitParticle and ReleaseParticle can add several
    // pools to it, since each InitParticle after a release starts a fresh one.
    static std::vector<std::unique_ptr<D3D_Engine::ClassPool<T>>> retired;
    if (!pool)
        return;
    if (pool->Available() == pool->Capacity())
        delete pool;
    else
        retired.emplace_back(pool);
}

}  // namespace

// Users go before what they use: emitters hold particles and particles hold billboards, so the
// later pools are still published while an earlier one is destroyed. The exchange makes a getter
// return null before the pool is retired, and a second call finds only nulls and does nothing.
void ReleaseParticle() {
    using namespace D3D_Engine;
    RetirePool(g_EmitterPool.exchange(nullptr));
    RetirePool(g_ParticlePool.exchange(nullptr));
    RetirePool(g_BillBoardPool.exchange(nullptr));
}
