// 10,000 live billboard particles stepped and batched once per frame, against a plain loop doing
// the same position, alpha and colour arithmetic into a vertex array, in the same run. The
// emitter path moves every particle (direction x speed), fades and tints its billboard, and writes
// one camera-facing quad per particle into the billboard batch pools; the batches are then
// dropped without drawing, so that the figure is this code's CPU time and not llvmpipe's. At the
// end the emitter's time per frame is printed as a multiple of the baseline's.
//
// Each runs twice: with warm caches (argument 0), and (argument 1) after every frame has been
// pushed out of the caches by writing a buffer larger than them, untimed, as the rest of a
// client's frame (the rasteriser streaming through its targets and textures) does before the
// particles' turn comes again.
#include <benchmark/benchmark.h>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9HeapTuning.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/draw/DynamicDPPool.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "scene/particles/PEmitter.h"
#include "scene/particles/ParticleSystem.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace D3D_Engine;

constexpr int kParticles = 10000;
constexpr float kStep = 1.0f / 60.0f;

std::map<std::string, double> g_NanosPerFrame;

// Writes a buffer larger than the caches, untimed, when the benchmark's argument asks for it.
void EvictCaches(benchmark::State& state) {
    if (state.range(0) == 0)
        return;
    state.PauseTiming();
    static std::vector<char> buffer(64u << 20);
    for (size_t i = 0; i < buffer.size(); i += 64)
        buffer[i] = static_cast<char>(buffer[i] + 1);
    benchmark::DoNotOptimize(buffer.data());
    state.ResumeTiming();
}

template <class T>
void DropBatches() {
    DynamicDPPoolEx<T>* pool = DynamicDPPoolEx<T>::GetInstance();
    pool->UnLock();
    pool->ClearBatches();
}

// The engine on a headless view, an emitter with kParticles live particles and a camera.
struct Scene {
    Scene() {
        dir = std::filesystem::temp_directory_path() / ("particlebench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "bench.emt", std::ios::binary)
            << "MaxParticle = 20000\r\nMinParticleLife = 1000000\r\nMaxParticleLife = 1000000\r\n"
               "AlphaStart = 1\r\nAlphaEnd = 0\r\nColorStart = 1,1,1\r\nColorEnd = 0,0.5,1\r\n"
               "MinFroce = 0.5\r\nMaxFroce = 1\r\n"
               "EmitterSrcType = 0\r\nAABBLocalMinX = -1\r\nAABBLocalMinY = -1\r\nAABBLocalMinZ = -1\r\n"
               "AABBLocalMaxX = 1\r\nAABBLocalMaxY = 1\r\nAABBLocalMaxZ = 1\r\n"
               "EmitterObjType = 64\r\nBillWidth = 1\r\nBillHeight = 1\r\nBillCameraBoard = 0\r\nBillTex = NULL\r\n"
               "NorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\nBillRenderType = 0\r\n"
               "BillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n";
        view = platform::GLView::CreateHeadless(64, 64);
        if (!view || Init3D(nullptr, 64, 64, FALSE) != 0)
            return;
        const std::string folder = dir.string();
        SetBundleDirectory(folder.c_str());
        const std::wstring root(folder.begin(), folder.end());
        SetFileRootDirectoryW(root.c_str());
        std::srand(3);
        emitter = static_cast<PEmitter*>(CreatePEmitter());
        if (!emitter || !emitter->SetEmitterFile(L"bench.emt")) {
            emitter = nullptr;
            return;
        }
        emitter->ShootCount(kParticles, 0.0f);
        camera.Body = _POINT3(0.0f, 0.0f, -10.0f);
        D3DXMatrixIdentity(&camera.MatrixCamera);
        g_Viewport.lpCamera = &camera;
    }
    ~Scene() {
        g_Viewport.lpCamera = nullptr;
        if (emitter)
            emitter->Release();
        ReleaseEngine();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path dir;
    std::unique_ptr<platform::GLView> view;
    PEmitter* emitter = nullptr;
    TCamera camera;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

void BM_EmitterStepAndBatch(benchmark::State& state) {
    Scene& scene = GetScene();
    if (!scene.emitter || scene.emitter->GetLiveCount() != static_cast<UINT>(kParticles)) {
        state.SkipWithError("no engine or emitter");
        return;
    }
    for (auto _ : state) {
        EvictCaches(state);
        scene.emitter->UpdateParticle(kStep);
        scene.emitter->Render(nullptr, 1.0f);
        DropBatches<_BB_NR>();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_EmitterStepAndBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same arithmetic on plain arrays: position += direction x speed x t, alpha and colour moved
// by their rates and clamped, one camera-facing quad of four vertices and six indices written.
struct PlainParticle {
    float position[3];
    float direction[3];
    float speed;
    float alpha, alphaRate;
    float colour[3], colourRate[3];
    float life;
};

struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

void BM_PlainLoop(benchmark::State& state) {
    std::vector<PlainParticle> particles(kParticles);
    std::srand(3);
    for (PlainParticle& p : particles) {
        for (int i = 0; i < 3; ++i) {
            p.position[i] = static_cast<float>(std::rand() % 1000) / 500.0f - 1.0f;
            p.direction[i] = static_cast<float>(std::rand() % 1000) / 1000.0f;
            p.colour[i] = 1.0f;
            p.colourRate[i] = -0.000001f;
        }
        p.speed = 0.75f;
        p.alpha = 1.0f;
        p.alphaRate = -0.000001f;
        p.life = 1000000.0f;
    }
    std::vector<Vertex> vertices(static_cast<size_t>(kParticles) * 4);
    std::vector<uint16_t> indices(static_cast<size_t>(kParticles) * 6);
    const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    const auto clamp = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    for (auto _ : state) {
        EvictCaches(state);
        for (size_t n = 0; n < particles.size(); ++n) {
            PlainParticle& p = particles[n];
            p.life = std::fmax(p.life - kStep, 0.0f);
            for (int i = 0; i < 3; ++i) {
                p.position[i] += p.direction[i] * p.speed * kStep;
                p.colour[i] = clamp(p.colour[i] + kStep * p.colourRate[i]);
            }
            p.alpha = clamp(p.alpha + kStep * p.alphaRate);
            const uint32_t colour =
                static_cast<uint32_t>(p.colour[0] * 255.0f) | (static_cast<uint32_t>(p.colour[1] * 255.0f) << 8) |
                (static_cast<uint32_t>(p.colour[2] * 255.0f) << 16) | (static_cast<uint32_t>(p.alpha * 255.0f) << 24);
            Vertex* v = &vertices[n * 4];
            for (int c = 0; c < 4; ++c) {
                const float sx = (c & 2) ? 0.5f : -0.5f, sy = (c & 1) ? 0.5f : -0.5f;
                v[c] = {p.position[0] + right[0] * sx + up[0] * sy,
                        p.position[1] + right[1] * sx + up[1] * sy,
                        p.position[2] + right[2] * sx + up[2] * sy,
                        colour,
                        sx + 0.5f,
                        0.5f - sy};
            }
            const uint16_t base = static_cast<uint16_t>((n * 4) % 400);
            uint16_t* idx = &indices[n * 6];
            idx[0] = base;
            idx[1] = static_cast<uint16_t>(base + 1);
            idx[2] = static_cast<uint16_t>(base + 2);
            idx[3] = static_cast<uint16_t>(base + 2);
            idx[4] = static_cast<uint16_t>(base + 1);
            idx[5] = static_cast<uint16_t>(base + 3);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_PlainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prints the emitter's time per frame as a multiple of the plain loop's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                g_NanosPerFrame[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The heap as the client has it (trimmed pages are not faulted in again every frame);
    // BENCH_HEAP=default keeps the C library's defaults, for comparison.
    const char* heap = std::getenv("BENCH_HEAP");
    const bool tuned = !(heap && std::strcmp(heap, "default") == 0);
    if (tuned && !D3D9TuneHeapForFrames())
        std::fprintf(stderr, "The C library refused the heap settings.\n");
    std::printf("heap: %s\n", tuned ? "tuned for frames" : "C library defaults");
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* caches : {"0", "1"}) {
        const auto emitter = g_NanosPerFrame.find(std::string("BM_EmitterStepAndBatch/") + caches + "/real_time");
        const auto plain = g_NanosPerFrame.find(std::string("BM_PlainLoop/") + caches + "/real_time");
        if (emitter != g_NanosPerFrame.end() && plain != g_NanosPerFrame.end() && plain->second > 0.0)
            std::printf("emitter step and batch of %d particles, %s caches: %.2f x the plain loop\n", kParticles,
                        caches[0] == '0' ? "warm" : "cold", emitter->second / plain->second);
    }
    benchmark::Shutdown();
    return 0;
}
