// Drawing the ground of a generated 256 x 256 map per frame: the terrain's shader path (blocks,
// materials, light maps through the Direct3D 9 layer) against the same triangles submitted as raw
// GLES2 draws (one draw per block from static buffers, one plain colour program), in one run on
// two headless GL views. Each timed draw ends with glFinish; the frame's clear and the copy to the
// view are outside the timing on both sides. At the end the layer's time per frame
// is printed as a multiple of the GLES2 baseline's, with the calling thread's CPU time in the
// terrain's Render (its own code plus the driver work llvmpipe does on that thread; glFinish
// excluded).
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/D3D9HeapTuning.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/terrain/TerrainRender.h"

namespace {

using namespace D3D_Engine;

// Width and height in pixels of both views, so the two sides shade pictures of the same size. The
// map's size is set separately in LayerScene::Set.
constexpr int kSize = 256;

// CPU time of the calling thread alone: time it spends asleep or that other threads use is not
// counted. Seconds and nanoseconds are joined into one number, so 2 s and 500000000 ns give 2.5.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Set must succeed before Frame or Blocks is called. The view is declared first and so destroyed
// last, after the destructor's body has released the terrain and the engine that draw into it.
struct LayerScene {
    std::unique_ptr<platform::GLView> view;
    std::string dir;
    CTerrain terrain;
    TCamera camera;
    int triangles = 0;

    bool Set() {
        view = platform::GLView::CreateHeadless(kSize, kSize);
        if (!view)
            return false;
        // mkdtemp writes the final name over the X's, so this has to be a writable array. dir is
        // assigned only on success, which is how the destructor knows whether there is a directory
        // to remove.
        char pattern[] = "/tmp/terraindrawbench.XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        dir = pattern;
        // The generated map and the shader pack must lie together, because the bundle directory is
        // pointed at the temporary one below. If the pack can't be read the string stays empty,
        // and the test before GenerateTerrainMap ends the setup.
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the engine looks for it.
        std::ofstream(dir + "/shader.shp", std::ios::binary) << pack;
        SetBundleDirectory(dir.c_str());
        SetDocumentsDirectory(dir.c_str());
        // 256 vertices a side, one unit apart, make a map 256 units wide in 16 x 16 blocks; the
        // position (128, 128) used below is its middle.
        TerrainMapSpec spec;
        spec.worldSize = 256;
        spec.blockSize = 16;
        spec.heightFileSize = 64;
        spec.vertexStep = 1;
        spec.texMaskSize = 16;
        spec.texMaskFileSize = 64;
        spec.grassBlockSize = 32;
        spec.grassFileSize = 128;
        std::string error;
        if (pack.empty() || !GenerateTerrainMap(dir, spec, error))
            return false;
        // Init3D reports success as 0, while the terrain's Load and SetRange report it as 1, so
        // the tests here and below run in opposite senses.
        if (Init3D(nullptr, kSize, kSize, FALSE, INIT3DFLAG_AUTOVSPS, nullptr, 0xFFFFFFFF) != 0)
            return false;
        if (terrain.Load(L"terrain.txt", 0) != 1 || terrain.SetRange(256, 0) != 1 ||
            !terrain.SetPosition(128.0f, 128.0f, 20.0f, 0))
            return false;
        // The eye is 108 units from the target along y and 120 above it, so the camera looks down
        // at about 48 degrees.
        const _POINT3 eye(128.0f, 20.0f, 120.0f), target(128.0f, 128.0f, 0.0f);
        BuildCamera(&camera, &eye, &target, 70.0f, 70.0f, 1.0f, 1000.0f);
        SetAmbientLight(1.0f, 1.0f, 1.0f, 0.5f, 1.0f);
        SetSceneLight(0, 1, 0, 0.3f, 0.2f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1000.0f, 0.0f);
        Frame();  // builds the blocks, programs and textures
        return true;
    }

    // One frame; `timed` gets the seconds of the terrain's drawing (until glFinish) and `cpu` the
    // thread's CPU time in the terrain's code.
    void Frame(double* timed = nullptr, double* cpu = nullptr) {
        BeginDraw(true);
        // The global viewport keeps a pointer to this object's camera, so the scene must outlive
        // its use; the destructor sets the pointer back to null.
        g_Viewport.lpCamera = &camera;
        SetViewportConstant();
        // Waits for work queued so far; otherwise the glFinish that ends the timed part would pay
        // for it too.
        glFinish();
        // Zeroed before Render so that the number read afterwards belongs to this frame.
        g_PerformanceMeter.m_iRenderTerrainTriangleNum = 0;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadSeconds();
        terrain.Render(0, SHOW_TERRAIN);
        const double cpuEnd = ThreadSeconds();
        glFinish();
        // Added, not assigned: the benchmark sums over its iterations and divides at the end. Set
        // passes neither pointer, so the costly first frame is not counted.
        if (timed)
            *timed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (cpu)
            *cpu += cpuEnd - cpuStart;
        triangles = g_PerformanceMeter.m_iRenderTerrainTriangleNum;
        EndDraw(true);
    }

    // The visible blocks' vertices (world positions) and indices, as the layer drew them.
    void Blocks(std::vector<std::vector<TerrainVertex>>& vertices, std::vector<std::vector<uint16_t>>& indices) {
        // The 16 is the spec's blockSize and must change with it. A range of 256 gives 2 * 16 + 3
        // = 35, so 35 x 35 positions are tried; those without a render block are skipped.
        const int n = 2 * (terrain.GetRange() / 16) + 3;
        for (int row = 0; row < n; ++row) {
            for (int col = 0; col < n; ++col) {
                CTerrainRenderBlock* rb = terrain.GetRenderBlock(terrain.GetHeightBlockByPosition(row, col));
                if (!rb)
                    continue;
                // Only what the terrain drew: the blocks inside the view.
                const float side = static_cast<float>(rb->Layout().size);
                // The box is in the block's own x and y, from 0 to its side, but its z is already
                // the world's. The matrix below therefore moves it in x and y alone.
                const _POINT3 lo(0.0f, 0.0f, rb->MinZ()), hi(side, side, rb->MaxZ());
                D3DXMATRIX world;
                D3DXMatrixIdentity(&world);
                world._41 = static_cast<float>(rb->OriginX());
                world._42 = static_cast<float>(rb->OriginY());
                g_Viewport.lpCamera = &camera;
                // The test is given no camera, which is why the global one is set just before it.
                if (!OBBInFrustum(&lo, &hi, &world))
                    continue;
                TPLBlockRef<TerrainHeightData> ref;
                if (terrain.GetHeightCache().GetData(rb->OriginX(), rb->OriginY(), ref) != 1 || !ref.data)
                    continue;
                std::vector<TerrainVertex> v;
                float minZ = 0, maxZ = 0;
                // Vertices and indices come from the same Layout, so the indices fit these
                // vertices. ref has to stay in scope until Fill has read the heights.
                rb->Layout().Fill(1.0f, ref.data, ref.stride, rb->Edges(), true, v, minZ, maxZ);
                for (TerrainVertex& x : v) {
                    // From block to world coordinates, as the baseline draws all blocks with one
                    // matrix: x = 3 in a block with its origin at 32 becomes 35.
                    x.x += static_cast<float>(rb->OriginX());
                    x.y += static_cast<float>(rb->OriginY());
                }
                std::vector<uint16_t> i;
                rb->Layout().Indices(i);
                // Both lists grow together, after the last continue, so entry b of one belongs to
                // entry b of the other. GLScene::Set relies on this.
                vertices.push_back(std::move(v));
                indices.push_back(std::move(i));
            }
        }
    }

    // The terrain goes before the engine it was loaded with. The caller must have made this view's
    // context current. remove_all takes an error code so that a failed removal does not throw out
    // of a destructor.
    ~LayerScene() {
        terrain.Release();
        g_Viewport.lpCamera = nullptr;
        ReleaseEngine();
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
};

struct GLScene {
    std::unique_ptr<platform::GLView> view;
    GLuint program = 0;
    GLint matrix = -1, position = -1, colour = -1;
    // Parallel to counts: index b names one block's vertex buffer, index buffer and number of
    // indices.
    std::vector<GLuint> vertexBuffers, indexBuffers;
    std::vector<GLsizei> counts;
    float viewProjection[16] = {};

    bool Set(const std::vector<std::vector<TerrainVertex>>& vertices, const std::vector<std::vector<uint16_t>>& indices,
             const D3DXMATRIX& vp) {
        view = platform::GLView::CreateHeadless(kSize, kSize);
        if (!view || !view->MakeCurrent())
            return false;
        static const char* kVertex = "attribute vec3 position; attribute vec4 colour; uniform mat4 matrix;\n"
                                     "varying vec4 c;\n"
                                     "void main() { c = colour; gl_Position = matrix * vec4(position, 1.0); }\n";
        static const char* kFragment = "precision mediump float; varying vec4 c;\n"
                                       "void main() { gl_FragColor = c; }\n";
        const GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(vs, 1, &kVertex, nullptr);
        glShaderSource(fs, 1, &kFragment, nullptr);
        glCompileShader(vs);
        glCompileShader(fs);
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // Attached shaders are merely marked for deletion here and live as long as the program
        // needs them.
        glDeleteShader(vs);
        glDeleteShader(fs);
        matrix = glGetUniformLocation(program, "matrix");
        position = glGetAttribLocation(program, "position");
        colour = glGetAttribLocation(program, "colour");
        for (size_t b = 0; b < vertices.size(); ++b) {
            GLuint buffers[2];
            glGenBuffers(2, buffers);
            glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
            glBufferData(GL_ARRAY_BUFFER, vertices[b].size() * sizeof(TerrainVertex), vertices[b].data(),
                         GL_STATIC_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
            // Two bytes per index, matching the GL_UNSIGNED_SHORT that Frame draws with.
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices[b].size() * 2, indices[b].data(), GL_STATIC_DRAW);
            vertexBuffers.push_back(buffers[0]);
            indexBuffers.push_back(buffers[1]);
            counts.push_back(static_cast<GLsizei>(indices[b].size()));
        }
        // Row vectors times the matrix: the same numbers read column-major.
        std::memcpy(viewProjection, &vp._11, sizeof viewProjection);
        // Compile and link results are not queried: a program that failed to link has no
        // locations, so the lookups give -1 and the setup fails here.
        return matrix != -1 && position != -1 && colour != -1;
    }

    // Also sets the viewport and the depth test that Frame depends on but does not set itself. The
    // glFinish keeps the clear out of the timed draw.
    void Clear() {
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glEnable(GL_DEPTH_TEST);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }

    void Frame() {
        glUseProgram(program);
        // GLES2 accepts only GL_FALSE for the transpose argument. None is needed: a translation in
        // _41 to _43 lands in elements 12 to 14, where GL expects it.
        glUniformMatrix4fv(matrix, 1, GL_FALSE, viewProjection);
        glEnableVertexAttribArray(static_cast<GLuint>(position));
        glEnableVertexAttribArray(static_cast<GLuint>(colour));
        for (size_t b = 0; b < counts.size(); ++b) {
            glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers[b]);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffers[b]);
            // An attribute pointer refers to the array buffer bound when it is set, so both
            // pointers are set again after each block's buffers are bound.
            glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, sizeof(TerrainVertex), nullptr);
            // The colour starts 24 bytes into TerrainVertex, so this offset must follow that
            // struct. GL_TRUE scales the bytes to 0..1, 255 becoming 1.0.
            glVertexAttribPointer(static_cast<GLuint>(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TerrainVertex),
                                  reinterpret_cast<void*>(24));
            glDrawElements(GL_TRIANGLES, counts[b], GL_UNSIGNED_SHORT, nullptr);
        }
    }
};

// Borrowed pointers through which the benchmark functions reach the scenes; main's unique_ptrs own
// them.
LayerScene* g_layer = nullptr;
GLScene* g_gl = nullptr;
// Average seconds per frame. The library may call a benchmark several times with different
// iteration counts, and the last call's values remain.
double g_layerSeconds = 0, g_layerCpu = 0, g_glSeconds = 0;

void BM_TerrainLayer(benchmark::State& state) {
    // Each scene has a view of its own and the other's may be current, so the context is switched
    // before drawing.
    if (!g_layer || !g_layer->view->MakeCurrent()) {
        state.SkipWithError("no terrain");
        return;
    }
    double total = 0, cpu = 0;
    // The library's own time covers the whole Frame call, with BeginDraw and EndDraw. The sum in
    // total holds the terrain's drawing alone, and main's ratio is made from that.
    for (auto _ : state)
        g_layer->Frame(&total, &cpu);
    state.counters["triangles"] = g_layer->triangles;
    g_layerSeconds = total / static_cast<double>(state.iterations());
    g_layerCpu = cpu / static_cast<double>(state.iterations());
}

void BM_GLES2Baseline(benchmark::State& state) {
    if (!g_gl || !g_gl->view->MakeCurrent()) {
        state.SkipWithError("no GLES2 context");
        return;
    }
    // One untimed frame first, so that first-use work in the driver is not counted; the layer had
    // its own in Set.
    g_gl->Clear();
    g_gl->Frame();
    glFinish();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_gl->Clear();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        g_gl->Frame();
        glFinish();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_glSeconds = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_TerrainLayer)->Name("TerrainLayer/Ground")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GLES2Baseline)->Name("GLES2Baseline/Ground")->Unit(benchmark::kMillisecond);

}  // namespace

// The layer's scene comes first because the baseline is built from its visible blocks and its
// camera.
int main(int argc, char** argv) {
    // The heap as the client has it (trimmed pages are not faulted in again every frame);
    // BENCH_HEAP=default keeps the C library's defaults, for comparison.
    const char* heap = std::getenv("BENCH_HEAP");
    // Tuned unless BENCH_HEAP is exactly "default"; an unset variable or another value also means
    // tuned.
    const bool tuned = !(heap && std::strcmp(heap, "default") == 0);
    if (tuned && !D3D9TuneHeapForFrames())
        std::fprintf(stderr, "The C library refused the heap settings.\n");
    std::printf("heap: %s\n", tuned ? "tuned for frames" : "C library defaults");
    benchmark::Initialize(&argc, argv);
    auto layer = std::make_unique<LayerScene>();
    if (!layer->Set()) {
        std::fprintf(stderr, "The terrain could not be set up: %s\n", layer->terrain.GetLastError().c_str());
        return 1;
    }
    std::vector<std::vector<TerrainVertex>> vertices;
    std::vector<std::vector<uint16_t>> indices;
    layer->Blocks(vertices, indices);
    D3DXMATRIX vp;
    // Vectors are rows here, so the camera's matrix stands on the left and is applied before the
    // projection.
    D3DXMatrixMultiply(&vp, &layer->camera.MatrixCamera, &layer->camera.MatrixProjection);
    auto gl = std::make_unique<GLScene>();
    if (!gl->Set(vertices, indices, vp)) {
        std::fprintf(stderr, "The GLES2 baseline could not be set up.\n");
        return 1;
    }
    g_layer = layer.get();
    g_gl = gl.get();
    benchmark::RunSpecifiedBenchmarks();
    // Three indices make a triangle. Printed beside the layer's own count, the sum shows whether
    // both sides drew the same amount.
    size_t baseline = 0;
    for (const auto& i : indices)
        baseline += i.size() / 3;
    if (g_glSeconds > 0.0)
        std::printf("%zu blocks, %d triangles drawn by the layer, %zu by GLES2: layer %.2f ms (Render's thread CPU "
                    "%.2f ms), GLES2 %.2f ms, layer / GLES2 = %.2f\n",
                    vertices.size(), g_layer->triangles, baseline, g_layerSeconds * 1e3, g_layerCpu * 1e3,
                    g_glSeconds * 1e3, g_layerSeconds / g_glSeconds);
    g_layer->view->MakeCurrent();
    gl.reset();
    // Destroying the baseline's view can change the current context, so the layer's is selected
    // again before its destructor releases the terrain and engine.
    g_layer->view->MakeCurrent();
    layer.reset();
    benchmark::Shutdown();
    return 0;
}
