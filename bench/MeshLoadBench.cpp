// Loading meshes from generated P3D files into drawable mesh buffers, at growing sizes, against
// the baseline of reading the same file's bytes and uploading the same number of 52-byte vertices
// as raw GLES2 buffers, in the same run on one headless view. Each iteration ends with glFinish.
//
// Two curves:
// - many meshes in one file: 25, 100 and 400 meshes of 1,024 vertices (32 x 32 grids), each loaded
//   with its material (read, parse, corner expansion and merging, tangents, upload);
// - one mesh of 64k, 256k and 1M vertices: a 256 x 256 grid with 1, 4 or 16 vertex sets (one per
//   animation frame).
// The baseline reads the whole file once and uploads one raw buffer for each vertex set of each
// mesh. Run with --benchmark_min_time=2 or more: a single iteration of the larger sizes is mostly
// the first touch of fresh memory.
// Wall and CPU times are both reported: llvmpipe's upload is part of the wall time, the CPU time
// of the main thread is mostly ours. The ratios to the baseline and the cost a mesh or a vertex at
// each size are printed last: a load linear in its bytes keeps the cost a unit flat.
#include <benchmark/benchmark.h>

#include "d3d9/D3D9HeapTuning.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/shader/MaterialShader.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "scene/mesh/MaterialLoad.h"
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

struct BenchFile {
    std::string name;
    std::vector<std::string> meshes;
    std::vector<size_t> uploads;  // vertices of each vertex set of each mesh
    size_t totalVertices = 0;
};

struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/meshbench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        folder = pattern;
        SetBundleDirectory(folder.c_str());
        view = platform::GLView::CreateHeadless(64, 64);
        if (!view || D3D_Engine::Init3D(nullptr, 64, 64, FALSE, D3D_Engine::INIT3DFLAG_AUTOVSPS, nullptr, 0xFFFFFFFF))
            std::abort();
    }
    ~Fixture() {
        D3D_Engine::ReleaseEngine();
        view.reset();
        for (const auto& file : files)
            std::remove((folder + "/" + file.second.name).c_str());
        std::remove(folder.c_str());
    }

    void Write(BenchFile& file, const std::vector<p3dwriter::Mesh>& meshes) {
        for (const p3dwriter::Mesh& mesh : meshes) {
            file.meshes.push_back(mesh.name);
            const int sets = mesh.vertexSetPerFrame ? mesh.frameNum : 1;
            for (int i = 0; i < sets; ++i) {
                file.uploads.push_back(mesh.vertices.size());
                file.totalVertices += mesh.vertices.size();
            }
        }
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile(meshes, false);
        FILE* out = std::fopen((folder + "/" + file.name).c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
            std::abort();
    }

    // `count` grids of 1,024 vertices in one file.
    const BenchFile& ManyMeshes(int count) {
        const std::string key = "many" + std::to_string(count);
        auto found = files.find(key);
        if (found != files.end())
            return found->second;
        BenchFile& file = files[key];
        file.name = key + ".p3d";
        std::vector<p3dwriter::Mesh> meshes;
        for (int i = 0; i < count; ++i)
            meshes.push_back(p3dwriter::Grid("m" + std::to_string(i), 1024));
        Write(file, meshes);
        return file;
    }

    // One 256 x 256 grid with `sets` vertex sets.
    const BenchFile& OneMesh(int sets) {
        const std::string key = "one" + std::to_string(sets);
        auto found = files.find(key);
        if (found != files.end())
            return found->second;
        BenchFile& file = files[key];
        file.name = key + ".p3d";
        p3dwriter::Mesh mesh = p3dwriter::Grid("big", 65536);
        mesh.frameNum = sets;
        mesh.vertexSetPerFrame = true;
        Write(file, {mesh});
        return file;
    }

    std::string folder;
    std::map<std::string, BenchFile> files;
    std::unique_ptr<platform::GLView> view;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Every mesh of the file with its material, to drawable buffers, and released again.
void LoadAll(const BenchFile& file) {
    const std::wstring path(file.name.begin(), file.name.end());
    for (const std::string& name : file.meshes) {
        TMeshData* data = D3D_Engine::ReadMeshData(path.c_str(), name.c_str(), 0);
        D3D_Engine::MATERIAL* material = D3D_Engine::ReadMeshMaterial(path.c_str(), name.c_str());
        if (!data || !material || !D3D_Engine::BuildMeshDataBuffers(data, D3D_Engine::LOADMESH_BUILD_BUFFERS, -1))
            std::abort();
        D3D_Engine::DeleteMeshData(data);
        D3D_Engine::DestroyMaterial(material);
    }
    glFinish();
}

// The file's bytes read once through a reused piece of memory, and one raw buffer for each vertex
// set of each mesh (as many vertices as the set has), filled from a reused array.
void RawReadAndUpload(const BenchFile& file, const std::string& folder) {
    FILE* in = std::fopen((folder + "/" + file.name).c_str(), "rb");
    if (!in)
        std::abort();
    static std::vector<uint8_t> piece(1 << 20);
    size_t n = 0, total = 0;
    while ((n = std::fread(piece.data(), 1, piece.size(), in)) > 0) {
        benchmark::DoNotOptimize(piece.data());
        total += n;
    }
    std::fclose(in);
    benchmark::DoNotOptimize(total);
    static std::vector<uint8_t> vertices;
    for (size_t count : file.uploads) {
        if (vertices.size() < count * D3D_Engine::kMeshStride)
            vertices.assign(count * D3D_Engine::kMeshStride, 1);
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * D3D_Engine::kMeshStride), vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
    }
    glFinish();
}

void BM_ManyMeshesLoad(benchmark::State& state) {
    const BenchFile& file = Shared().ManyMeshes(static_cast<int>(state.range(0)));
    for (auto _ : state)
        LoadAll(file);
    state.counters["meshes"] = static_cast<double>(file.meshes.size());
}

void BM_ManyMeshesRaw(benchmark::State& state) {
    Fixture& f = Shared();
    const BenchFile& file = f.ManyMeshes(static_cast<int>(state.range(0)));
    for (auto _ : state)
        RawReadAndUpload(file, f.folder);
    state.counters["meshes"] = static_cast<double>(file.meshes.size());
}

void BM_OneMeshLoad(benchmark::State& state) {
    const BenchFile& file = Shared().OneMesh(static_cast<int>(state.range(0) / 65536));
    for (auto _ : state)
        LoadAll(file);
    state.counters["vertices"] = static_cast<double>(file.totalVertices);
}

void BM_OneMeshRaw(benchmark::State& state) {
    Fixture& f = Shared();
    const BenchFile& file = f.OneMesh(static_cast<int>(state.range(0) / 65536));
    for (auto _ : state)
        RawReadAndUpload(file, f.folder);
    state.counters["vertices"] = static_cast<double>(file.totalVertices);
}

BENCHMARK(BM_ManyMeshesLoad)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyMeshesRaw)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMeshLoad)->Arg(65536)->Arg(262144)->Arg(1048576)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMeshRaw)->Arg(65536)->Arg(262144)->Arg(1048576)->Unit(benchmark::kMillisecond);

struct Times {
    double real = 0.0;
    double cpu = 0.0;
};
std::map<std::string, Times> g_times;

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                g_times[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintCurve(const char* load, const char* raw, const std::vector<long>& sizes, const char* unit, double perUnit) {
    for (long size : sizes) {
        const std::string arg = "/" + std::to_string(size);
        const auto a = g_times.find(load + arg), b = g_times.find(raw + arg);
        if (a == g_times.end() || b == g_times.end())
            continue;
        const double units = static_cast<double>(size) / perUnit;
        std::printf("%s%s: %.2fx the baseline (wall), %.2fx (CPU); %.3f ms CPU a %s (baseline %.3f)\n", load,
                    arg.c_str(), a->second.real / b->second.real, a->second.cpu / b->second.cpu, a->second.cpu / units,
                    unit, b->second.cpu / units);
    }
}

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
    PrintCurve("BM_ManyMeshesLoad", "BM_ManyMeshesRaw", {25, 100, 400}, "mesh", 1.0);
    PrintCurve("BM_OneMeshLoad", "BM_OneMeshRaw", {65536, 262144, 1048576}, "64k vertices", 65536.0);
    benchmark::Shutdown();
    return 0;
}
