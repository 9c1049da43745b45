// The frame's last step: the scene target, drawn at the back buffer's size, reaching the view's
// drawable. The engine's path (StretchRect into the back buffer: a framebuffer copy on a GL ES 3
// context, the layer's quad on GL ES 2) against the point-sampled sprite quad the frame drew for
// it before. Each iteration draws into the scene target first, so both wait for the same
// rendering, and ends with glFinish; both must leave the same pixels. The copy's wall time and the
// process's CPU time (the software renderer shades on threads of its own) are printed as fractions
// of the sprite's. Run without MESA_GLES_VERSION_OVERRIDE to measure the copy, with it set to 2.0
// to see the fallback.
#include <benchmark/benchmark.h>

#include "BenchCopyTiming.h"
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9HeapTuning.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/Direct3D9.h"
#include "d3d9/d3dx/D3DX9Core.h"
#include "platform/GLView.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The sample's screen.
constexpr UINT kWidth = 1136;
constexpr UINT kHeight = 640;

struct PresentScene {
    std::unique_ptr<platform::GLView> view;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* sceneTexture = nullptr;
    IDirect3DSurface9* scene = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
    ID3DXSprite* sprite = nullptr;
    unsigned frame = 0;

    bool Init() {
        view = platform::GLView::CreateHeadless(kWidth, kHeight);
        if (!view)
            return false;
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = kWidth;
        parameters.BackBufferHeight = kHeight;
        parameters.Windowed = 1;
        if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters,
                                      &device) != D3D_OK)
            return false;
        if (device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                  &sceneTexture, nullptr) != D3D_OK ||
            sceneTexture->GetSurfaceLevel(0, &scene) != D3D_OK)
            return false;
        return device->GetRenderTarget(0, &backBuffer) == D3D_OK && D3DXCreateSprite(device, &sprite) == D3D_OK;
    }

    ~PresentScene() {
        if (sprite)
            sprite->Release();
        if (scene)
            scene->Release();
        if (sceneTexture)
            sceneTexture->Release();
        if (backBuffer)
            backBuffer->Release();
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }

    // A new picture in the scene target each time, with a translucent band.
    void DrawScene() {
        ++frame;
        device->SetRenderTarget(0, scene);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(frame & 0xFF, 90, 200), 1.0f, 0);
        const D3DRECT band = {static_cast<LONG>(frame % 100), 40, static_cast<LONG>(frame % 100) + 300, 400};
        device->Clear(1, &band, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0x40, 250, frame & 0x7F, 30), 1.0f, 0);
        device->SetRenderTarget(0, backBuffer);
    }

    void CopyByStretchRect() {
        DrawScene();
        device->BeginScene();
        device->StretchRect(scene, nullptr, backBuffer, nullptr, D3DTEXF_POINT);
        device->EndScene();
        glFinish();
    }

    // As the frame drew it: the sprite's quad, point sampled, colour from the texture and alpha
    // from the texture factor, no blending.
    void CopyBySprite() {
        DrawScene();
        device->BeginScene();
        sprite->Begin(16);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
        sprite->Draw(sceneTexture, nullptr, nullptr, nullptr, 0xFFFFFFFF, 0);
        sprite->End();
        device->EndScene();
        glFinish();
    }
};

PresentScene* g_scene = nullptr;

bench::CopySeconds g_copy;
bench::CopySeconds g_sprite;

template <void (PresentScene::*kCopy)(), bench::CopySeconds* kSeconds>
void BM_Present(benchmark::State& state) {
    if (!g_scene) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    bench::TimeCopies(
        state, [] { (g_scene->*kCopy)(); }, kSeconds);
}

BENCHMARK_TEMPLATE(BM_Present, &PresentScene::CopyByStretchRect, &g_copy)
    ->Name("StretchRect/ToTheView")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Present, &PresentScene::CopyBySprite, &g_sprite)
    ->Name("Baseline/SpriteQuad")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    D3D9TuneHeapForFrames();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto scene = std::make_unique<PresentScene>();
    if (!scene->Init()) {
        std::fprintf(stderr, "The Direct3D 9 device could not be set up.\n");
        return 1;
    }
    g_scene = scene.get();
    // Both paths must leave the same colours, or the comparison means nothing (the copy keeps the
    // scene's alpha, the sprite writes its texture factor's; the view shows neither).
    const auto colours = [](std::vector<uint8_t> pixels) {
        for (size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
        return pixels;
    };
    scene->frame = 0;
    scene->CopyByStretchRect();
    const std::vector<uint8_t> copied = colours(scene->view->ReadPixels());
    scene->frame = 0;
    scene->CopyBySprite();
    const std::vector<uint8_t> drawn = colours(scene->view->ReadPixels());
    if (copied.empty() || copied != drawn) {
        std::fprintf(stderr, "The copy's picture differs from the sprite's.\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (g_copy.wall > 0.0 && g_sprite.wall > 0.0 && g_sprite.processCpu > 0.0)
        std::printf(
            "%u x %u scene to the view (%s): StretchRect %.0f us wall, %.0f us process CPU; sprite quad %.0f us "
            "wall, %.0f us process CPU; StretchRect / sprite = %.2f wall, %.2f process CPU\n",
            kWidth, kHeight, reinterpret_cast<const char*>(glGetString(GL_VERSION)), g_copy.wall * 1e6,
            g_copy.processCpu * 1e6, g_sprite.wall * 1e6, g_sprite.processCpu * 1e6, g_copy.wall / g_sprite.wall,
            g_copy.processCpu / g_sprite.processCpu);
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
