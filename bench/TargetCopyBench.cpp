// A screen-sized copy between two texture targets, as the water's refraction takes the scene each
// frame: the layer's StretchRect (a texel copy in the driver) against the same copy drawn as a
// textured quad through the layer, which is how StretchRect copied before. Each iteration draws
// into the source first, so both paths wait for the same rendering, and ends with glFinish. Both
// must give the same pixels. At the end the copy's wall time and the process's CPU time (the
// software renderer shades on threads of its own) are printed as fractions of the quad's.
#include <benchmark/benchmark.h>

#include "BenchCopyTiming.h"
#include "BenchFixedFunction.h"
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9HeapTuning.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/Direct3D9.h"
#include "platform/GLView.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The sample's screen.
constexpr UINT kWidth = 1136;
constexpr UINT kHeight = 640;

struct CopyScene {
    std::unique_ptr<platform::GLView> view;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* textures[2] = {};
    IDirect3DSurface9* surfaces[2] = {};
    IDirect3DSurface9* backBuffer = nullptr;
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
        for (int i = 0; i < 2; ++i)
            if (device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      &textures[i], nullptr) != D3D_OK ||
                textures[i]->GetSurfaceLevel(0, &surfaces[i]) != D3D_OK)
                return false;
        return device->GetRenderTarget(0, &backBuffer) == D3D_OK;
    }

    ~CopyScene() {
        for (int i = 0; i < 2; ++i) {
            if (surfaces[i])
                surfaces[i]->Release();
            if (textures[i])
                textures[i]->Release();
        }
        if (backBuffer)
            backBuffer->Release();
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }

    // Something new in the source each time: a cleared background and a band of another colour.
    void DrawSource() {
        ++frame;
        device->SetRenderTarget(0, surfaces[0]);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(frame & 0xFF, 90, 200), 1.0f, 0);
        const D3DRECT band = {static_cast<LONG>(frame % 100), 40, static_cast<LONG>(frame % 100) + 300, 400};
        device->Clear(1, &band, D3DCLEAR_TARGET, D3DCOLOR_XRGB(250, frame & 0x7F, 30), 1.0f, 0);
        device->SetRenderTarget(0, backBuffer);
    }

    void CopyByStretchRect() {
        DrawSource();
        device->StretchRect(surfaces[0], nullptr, surfaces[1], nullptr, D3DTEXF_POINT);
        glFinish();
    }

    // The quad the layer drew for a copy: the source's texture over the whole destination, point
    // sampled, through the fixed-function stage (colour and alpha from the texture).
    void CopyByQuad() {
        DrawSource();
        device->SetRenderTarget(0, surfaces[1]);
        bench::SetPixelTransforms(device, kWidth, kHeight);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        bench::SetTextureTimesDiffuse(device);
        device->SetTexture(0, textures[0]);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        struct Vertex {
            float x, y, z;
            DWORD colour;
            float u, v;
        };
        // Target pictures sit upside down in their textures, so v runs from 1 at the top.
        const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
        const Vertex quad[4] = {{0, h, 0, 0xFFFFFFFF, 0, 0},
                                {0, 0, 0, 0xFFFFFFFF, 0, 1},
                                {w, h, 0, 0xFFFFFFFF, 1, 0},
                                {w, 0, 0, 0xFFFFFFFF, 1, 1}};
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        device->EndScene();
        device->SetTexture(0, nullptr);
        device->SetRenderTarget(0, backBuffer);
        glFinish();
    }

    // The destination as the view shows it, after a copy to the view.
    std::vector<uint8_t> Destination() {
        device->StretchRect(surfaces[1], nullptr, backBuffer, nullptr, D3DTEXF_POINT);
        return view->ReadPixels();
    }
};

CopyScene* g_scene = nullptr;

bench::CopySeconds g_copy;
bench::CopySeconds g_quad;

template <void (CopyScene::*kCopy)(), bench::CopySeconds* kSeconds>
void BM_Copy(benchmark::State& state) {
    if (!g_scene) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    bench::TimeCopies(
        state, [] { (g_scene->*kCopy)(); }, kSeconds);
}

BENCHMARK_TEMPLATE(BM_Copy, &CopyScene::CopyByStretchRect, &g_copy)
    ->Name("StretchRect/TexelCopy")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Copy, &CopyScene::CopyByQuad, &g_quad)->Name("Baseline/DrawnQuad")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    D3D9TuneHeapForFrames();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto scene = std::make_unique<CopyScene>();
    if (!scene->Init()) {
        std::fprintf(stderr, "The Direct3D 9 device could not be set up.\n");
        return 1;
    }
    g_scene = scene.get();
    // Both paths must leave the same pixels, or the comparison means nothing.
    scene->frame = 0;
    scene->CopyByStretchRect();
    const std::vector<uint8_t> copied = scene->Destination();
    scene->frame = 0;
    scene->CopyByQuad();
    const std::vector<uint8_t> drawn = scene->Destination();
    if (copied.empty() || copied != drawn) {
        std::fprintf(stderr, "The copy's picture differs from the drawn quad's.\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (g_copy.wall > 0.0 && g_quad.wall > 0.0 && g_quad.processCpu > 0.0)
        std::printf("%u x %u copy: StretchRect %.0f us wall, %.0f us process CPU; drawn quad %.0f us wall, %.0f us "
                    "process CPU; StretchRect / quad = %.2f wall, %.2f process CPU\n",
                    kWidth, kHeight, g_copy.wall * 1e6, g_copy.processCpu * 1e6, g_quad.wall * 1e6,
                    g_quad.processCpu * 1e6, g_copy.wall / g_quad.wall, g_copy.processCpu / g_quad.processCpu);
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
