// Loading a generated P3D of about 100k vertices (flat grids, tools/p3dgen --vertices) into drawable
// mesh buffers (read, parse, corner expansion and merging, tangents, upload through the Direct3D 9
// layer), against the baseline of reading the same file's bytes and uploading the same number of
// 52-byte vertices as one raw GLES2 buffer, in the same run on one headless view. Each iteration
// ends with glFinish. Wall and CPU times are both reported: llvmpipe's upload is part of the wall
// time, the CPU time of the main thread is mostly ours. The ratio to the baseline is printed last.
#include <benchmark/benchmark.h>

#include "d3d9/D3D9HeapTuning.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshLoad.h"
#include "support/P3DWriters.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kVertices = 100000;

struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/meshbench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        folder = pattern;
        std::vector<p3dwriter::Mesh> grids = p3dwriter::Grids(kVertices);
        for (const p3dwriter::Mesh& grid : grids) {
            names.push_back(grid.name);
            vertices += grid.vertices.size();
        }
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile(grids, false);
        FILE* file = std::fopen((folder + "/grid.p3d").c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
            std::abort();
        SetBundleDirectory(folder.c_str());
        view = platform::GLView::CreateHeadless(64, 64);
        if (!view || D3D_Engine::Init3D(nullptr, 64, 64, FALSE, D3D_Engine::INIT3DFLAG_AUTOVSPS, nullptr, 0xFFFFFFFF))
            std::abort();
    }
    ~Fixture() {
        D3D_Engine::ReleaseEngine();
        view.reset();
        std::remove((folder + "/grid.p3d").c_str());
        std::remove(folder.c_str());
    }
    std::string folder;
    std::vector<std::string> names;
    size_t vertices = 0;
    std::unique_ptr<platform::GLView> view;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

std::map<std::string, double> g_times;

void BM_LoadToMeshBuffers(benchmark::State& state) {
    Fixture& f = Shared();
    size_t built = 0;
    for (auto _ : state) {
        built = 0;
        for (const std::string& name : f.names) {
            TMeshData* data = D3D_Engine::ReadMeshData(L"grid.p3d", name.c_str(), 0);
            if (!data || !D3D_Engine::BuildMeshDataBuffers(data, D3D_Engine::LOADMESH_BUILD_BUFFERS, -1))
                std::abort();
            for (const auto& r : data->lpGeometry->renderSets[0])
                built += static_cast<size_t>(r.iVertexNum);
            D3D_Engine::DeleteMeshData(data);
        }
        glFinish();
    }
    state.counters["vertices"] = static_cast<double>(built);
}

void BM_BytesAndOneRawBuffer(benchmark::State& state) {
    Fixture& f = Shared();
    std::vector<uint8_t> vertices(f.vertices * D3D_Engine::kMeshStride, 1);
    for (auto _ : state) {
        FILE* file = std::fopen((f.folder + "/grid.p3d").c_str(), "rb");
        std::vector<uint8_t> bytes;
        uint8_t chunk[65536];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
        benchmark::DoNotOptimize(bytes.data());
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size()), vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
        glFinish();
    }
    state.counters["vertices"] = static_cast<double>(f.vertices);
}

BENCHMARK(BM_LoadToMeshBuffers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesAndOneRawBuffer)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            g_times[run.benchmark_name() + " real"] = run.GetAdjustedRealTime();
            g_times[run.benchmark_name() + " cpu"] = run.GetAdjustedCPUTime();
        }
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
    for (const char* kind : {"real", "cpu"}) {
        const double mesh = g_times[std::string("BM_LoadToMeshBuffers ") + kind];
        const double base = g_times[std::string("BM_BytesAndOneRawBuffer ") + kind];
        if (mesh > 0 && base > 0)
            std::printf("mesh buffers / baseline (%s time): %.2fx\n", kind, mesh / base);
    }
    benchmark::Shutdown();
    return 0;
}
