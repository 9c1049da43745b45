// The same batch of textured quads drawn through the Direct3D 9 layer and through plain GLES2
// calls, in one run on headless GL views (each path in its own context, so neither disturbs the
// other's state). One draw call per quad, the quads picked from shared buffers by start index or
// by base vertex; each iteration ends with glFinish. At the end the layer's time per batch is
// printed as a multiple of the GLES2 baseline's.
#include <benchmark/benchmark.h>

#include "BenchFixedFunction.h"
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9HeapTuning.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/Direct3D9.h"
#include "platform/GLView.h"

#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Draws one fixed picture of 256 quads through two scenes that share the same vertex, index and
// texel generators, so any difference in time comes from the calls and not the data. main sets up
// both scenes and compares their pixels, then the benchmark templates reach them through g_layer
// and g_gl. Record leaves the mean seconds per batch in g_secondsPerBatch, which main reads back
// for the closing ratio. Each scene has a context of its own, which has to be current before its
// Draw runs or its GL objects are deleted.
constexpr int kSize = 256;
constexpr int kGrid = 16;  // 16 x 16 quads of 16 x 16 pixels
// 256 quads of 4 vertices make 1,024 vertices, well inside the reach of the 16-bit indices.
constexpr int kQuads = kGrid * kGrid;
constexpr int kTextureSize = 64;

// 24 bytes with no padding: position at 0, colour at 12, texture coordinates at 16. The FVF in
// LayerScene::Draw and the offsets in GLScene::Pointers both spell out this layout, so a new or
// moved field has to be changed there too.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// Corners go bottom left, top left, bottom right, top right in pixels with y downwards;
// QuadIndices relies on that order. Quad 17 is column 1, row 1, so its top left corner is (16,
// 16).
std::vector<Vertex> QuadVertices() {
    std::vector<Vertex> vertices;
    const float cell = static_cast<float>(kSize) / kGrid;
    for (int q = 0; q < kQuads; ++q) {
        const float x = (q % kGrid) * cell, y = (q / kGrid) * cell;
        // From quad 254 on the product runs past 24 bits (255 gives 0x010201FB), but the OR has
        // already set the whole top byte, so the alpha stays 255.
        const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(q * 0x010305);
        vertices.push_back({x, y + cell, 0, colour, 0, 1});
        vertices.push_back({x, y, 0, colour, 0, 0});
        vertices.push_back({x + cell, y + cell, 0, colour, 1, 1});
        vertices.push_back({x + cell, y, 0, colour, 1, 0});
    }
    return vertices;
}

// Indices of every quad (for start-index draws) followed by the six of one quad (base-vertex draws).
std::vector<uint16_t> QuadIndices() {
    std::vector<uint16_t> indices;
    // One pass more than there are quads: the last one, with base 0, adds the shared six at index
    // 256 * 6 = 1536, where the base-vertex draws start.
    for (int q = 0; q <= kQuads; ++q) {
        const uint16_t base = static_cast<uint16_t>(q < kQuads ? q * 4 : 0);
        for (uint16_t i : {0, 1, 2, 2, 1, 3})
            indices.push_back(static_cast<uint16_t>(base + i));
    }
    return indices;
}

// The casts keep only the low 8 bits, so the channels wrap into a pattern: texel 4095 gets 249,
// 85, 0. The fourth byte is always 255.
std::vector<uint8_t> Texels() {
    std::vector<uint8_t> texels(kTextureSize * kTextureSize * 4);
    for (int i = 0; i < kTextureSize * kTextureSize; ++i) {
        texels[i * 4 + 0] = static_cast<uint8_t>(i * 7);
        texels[i * 4 + 1] = static_cast<uint8_t>(i / 3);
        texels[i * 4 + 2] = static_cast<uint8_t>(255 - i);
        texels[i * 4 + 3] = 255;
    }
    return texels;
}

// ----- The layer -----

struct LayerScene {
    // Destroyed after the destructor's body has run, so the context still exists while the device
    // objects are released.
    std::unique_ptr<platform::GLView> view;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;

    // Stops at the first failure and leaves what it has made in the members; the destructor
    // releases those that are not null.
    bool Init() {
        view = platform::GLView::CreateHeadless(kSize, kSize);
        if (!view)
            return false;
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = kSize;
        parameters.BackBufferHeight = kSize;
        parameters.Windowed = 1;
        parameters.EnableAutoDepthStencil = 1;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (!d3d ||
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                              &parameters, &device) != D3D_OK)
            return false;
        if (device->CreateTexture(kTextureSize, kTextureSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                  nullptr) != D3D_OK)
            return false;
        D3DLOCKED_RECT locked = {};
        if (texture->LockRect(0, &locked, nullptr, 0) != D3D_OK)
            return false;
        const std::vector<uint8_t> texels = Texels();
        // One copy fills the whole level, which needs rows of exactly 64 * 4 = 256 bytes.
        std::memcpy(locked.pBits, texels.data(), texels.size());
        texture->UnlockRect(0);

        const std::vector<Vertex> quadVertices = QuadVertices();
        const std::vector<uint16_t> quadIndices = QuadIndices();
        void* data = nullptr;
        const UINT vertexBytes = static_cast<UINT>(quadVertices.size() * sizeof(Vertex));
        const UINT indexBytes = static_cast<UINT>(quadIndices.size() * 2);
        // The || order matters: Lock is reached only when the creation succeeded and `vertices`
        // points to a buffer.
        if (device->CreateVertexBuffer(vertexBytes, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr) != D3D_OK ||
            vertices->Lock(0, 0, &data, 0) != D3D_OK)
            return false;
        std::memcpy(data, quadVertices.data(), vertexBytes);
        vertices->Unlock();
        if (device->CreateIndexBuffer(indexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr) != D3D_OK ||
            indices->Lock(0, 0, &data, 0) != D3D_OK)
            return false;
        std::memcpy(data, quadIndices.data(), indexBytes);
        indices->Unlock();

        // Set once, since Draw changes none of these states. Pixel (0, 0) lands on clip (-1, 1)
        // and pixel (256, 256) on (1, -1), as with the matrix in GLScene::Draw.
        bench::SetPixelTransforms(device, kSize, kSize);
        bench::SetTextureTimesDiffuse(device);
        // Draw clears nothing, so with the depth test off no batch depends on depths an earlier
        // one left. Depth test and culling are also off in the GLES2 scene, where that is the
        // context's default.
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return true;
    }

    // Binds the batch's texture and buffers once, then picks each quad by one of two means. For
    // quad 2 the base-vertex draw adds 8 to the shared indices 0 to 3, while the start-index draw
    // begins at index 12, where the values 8 to 11 are already stored.
    void Draw(bool baseVertex) {
        device->SetTexture(0, texture);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        device->SetIndices(indices);
        for (int q = 0; q < kQuads; ++q) {
            if (baseVertex)
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, q * 4, 0, 4, kQuads * 6, 2);
            else
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kQuads * 4, q * 6, 2);
        }
        // Waits until the drawing is done, so a timed batch includes the rendering and not just
        // the queueing of calls.
        glFinish();
    }

    // The context is made current before anything is released, as the other scene's may be the
    // current one. The device lets go of its bindings first, then the resources go, then the
    // device and last the object that created it.
    ~LayerScene() {
        if (view)
            view->MakeCurrent();
        if (device) {
            device->SetTexture(0, nullptr);
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetIndices(nullptr);
        }
        if (indices)
            indices->Release();
        if (vertices)
            vertices->Release();
        if (texture)
            texture->Release();
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }
};

// ----- Plain GLES2 -----

const char* const kVertexShader = "uniform highp mat4 matrix;\n"
                                  "attribute mediump vec3 position;\n"
                                  "attribute lowp vec4 colour;\n"
                                  "attribute mediump vec2 texcoord;\n"
                                  "varying lowp vec4 vColour;\n"
                                  "varying mediump vec2 vTexcoord;\n"
                                  "void main() {\n"
                                  "  gl_Position = matrix * vec4(position, 1.0);\n"
                                  "  vColour = colour;\n"
                                  "  vTexcoord = texcoord;\n"
                                  "}\n";
// Texel times vertex colour, alpha included: the same sum bench::SetTextureTimesDiffuse asks of
// the layer.
const char* const kFragmentShader = "uniform lowp sampler2D sampler;\n"
                                    "varying lowp vec4 vColour;\n"
                                    "varying mediump vec2 vTexcoord;\n"
                                    "void main() {\n"
                                    "  gl_FragColor = texture2D(sampler, vTexcoord) * vColour;\n"
                                    "}\n";

// Object names start at 0, which the glDelete calls ignore, so the destructor also copes with an
// Init that stopped half way.
struct GLScene {
    std::unique_ptr<platform::GLView> view;
    GLuint program = 0, vertexBuffer = 0, indexBuffer = 0, texture = 0;
    GLint matrix = -1, sampler = -1;
    GLint position = -1, colour = -1, texcoord = -1;

    // The compile status is not read here: a shader that failed to compile makes the link fail,
    // and Init checks that.
    static GLuint Compile(GLenum type, const char* text) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    }

    bool Init() {
        view = platform::GLView::CreateHeadless(kSize, kSize);
        if (!view || !view->MakeCurrent())
            return false;
        program = glCreateProgram();
        const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
        const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // An attached shader is only marked for deletion, and goes when the program does.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked)
            return false;
        matrix = glGetUniformLocation(program, "matrix");
        sampler = glGetUniformLocation(program, "sampler");
        position = glGetAttribLocation(program, "position");
        colour = glGetAttribLocation(program, "colour");
        texcoord = glGetAttribLocation(program, "texcoord");

        const std::vector<Vertex> quadVertices = QuadVertices();
        const std::vector<uint16_t> quadIndices = QuadIndices();
        glGenBuffers(1, &vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, quadVertices.size() * sizeof(Vertex), quadVertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, quadIndices.size() * 2, quadIndices.data(), GL_STATIC_DRAW);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const std::vector<uint8_t> texels = Texels();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureSize, kTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
        // The texture has a single level, and the default minifying filter expects mipmaps;
        // without this it would be incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // `sampler` is not required: glUniform1i ignores location -1, and a sampler uniform starts
        // at unit 0, the one used.
        return matrix != -1 && position != -1 && colour != -1 && texcoord != -1;
    }

    // Points the attributes at the vertex `first` bytes into the buffer. ES 2.0 has no base-vertex
    // draw, so moving the pointers stands in for it. vertexBuffer must be bound, because each call
    // records the array buffer bound at that moment.
    void Pointers(uintptr_t first) {
        glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(first));
        glVertexAttribPointer(colour, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                              reinterpret_cast<void*>(first + 12));
        glVertexAttribPointer(texcoord, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(first + 16));
    }

    void Draw(bool baseVertex) {
        // The same per-batch set-up the layer does: program, matrix, texture, buffers, attributes.
        static const GLfloat kMatrix[16] = {2.0f / kSize, 0, 0, 0, 0, -2.0f / kSize, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        glUseProgram(program);
        glUniformMatrix4fv(matrix, 1, GL_FALSE, kMatrix);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(sampler, 0);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glEnableVertexAttribArray(position);
        glEnableVertexAttribArray(colour);
        glEnableVertexAttribArray(texcoord);
        // Needed in every batch: a base-vertex batch ends with the pointers on quad 255, and
        // start-index draws count from vertex 0.
        Pointers(0);
        for (int q = 0; q < kQuads; ++q) {
            if (baseVertex) {
                // Quad 2 starts at 2 * 4 * 24 = 192 bytes. The draw then reads the shared six
                // indices, 1536 * 2 = 3072 bytes into the index buffer.
                Pointers(static_cast<uintptr_t>(q) * 4 * sizeof(Vertex));
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(kQuads * 6 * 2));
            } else {
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(q) * 12));
            }
        }
        glFinish();
    }

    // The names mean something only in this scene's context, so nothing is deleted unless that
    // could be made current.
    ~GLScene() {
        if (view && view->MakeCurrent()) {
            glDeleteProgram(program);
            glDeleteBuffers(1, &vertexBuffer);
            glDeleteBuffers(1, &indexBuffer);
            glDeleteTextures(1, &texture);
        }
    }
};

// Borrowed from main's unique_ptrs and null when the scene's Init failed, which the benchmarks
// check before they touch the view.
LayerScene* g_layer = nullptr;
GLScene* g_gl = nullptr;
// The library may call a benchmark several times with growing iteration counts; each call
// overwrites its entry, so the last one counts.
std::map<std::string, double> g_secondsPerBatch;

// `seconds` is the sum over all iterations. The names passed in must match the keys main puts
// together, or the closing line is left out.
void Record(benchmark::State& state, const std::string& name, double seconds) {
    state.SetItemsProcessed(state.iterations() * kQuads);
    g_secondsPerBatch[name] = seconds / static_cast<double>(state.iterations());
}

// The template argument picks both the way of drawing and the key the time is kept under, so the
// two cannot drift apart.
template <bool kBaseVertex>
void BM_D3D9Layer(benchmark::State& state) {
    if (!g_layer || !g_layer->view->MakeCurrent()) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    g_layer->Draw(kBaseVertex);  // first use builds programs and vertex arrays
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g_layer->Draw(kBaseVertex);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, kBaseVertex ? "base vertex: layer" : "start index: layer", total);
}

template <bool kBaseVertex>
void BM_GLES2Baseline(benchmark::State& state) {
    if (!g_gl || !g_gl->view->MakeCurrent()) {
        state.SkipWithError("no GLES2 context");
        return;
    }
    g_gl->Draw(kBaseVertex);
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g_gl->Draw(kBaseVertex);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, kBaseVertex ? "base vertex: GLES2" : "start index: GLES2", total);
}

// Layer and baseline of one kind are registered next to each other, so they run back to back.
BENCHMARK_TEMPLATE(BM_D3D9Layer, false)->Name("D3D9Layer/StartIndex")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_GLES2Baseline, false)->Name("GLES2Baseline/StartIndex")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_D3D9Layer, true)->Name("D3D9Layer/BaseVertex")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_GLES2Baseline, true)->Name("GLES2Baseline/BaseVertex")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The heap as the client has it (D3D9FrameBench compares it with the default).
    D3D9TuneHeapForFrames();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto layer = std::make_unique<LayerScene>();
    auto gl = std::make_unique<GLScene>();
    if (layer->Init())
        g_layer = layer.get();
    else
        std::fprintf(stderr, "The Direct3D 9 device could not be set up.\n");
    if (gl->Init())
        g_gl = gl.get();
    else
        std::fprintf(stderr, "The GLES2 baseline could not be set up.\n");
    // Both paths must paint the same picture, or the comparison means nothing.
    if (g_layer && g_gl) {
        // Only the start-index picture is compared. A byte may differ by up to 2 for rounding; a
        // difference of 3 counts.
        g_layer->view->MakeCurrent();
        g_layer->Draw(false);
        const std::vector<uint8_t> layerPixels = g_layer->view->ReadPixels();
        g_gl->view->MakeCurrent();
        g_gl->Draw(false);
        const std::vector<uint8_t> glPixels = g_gl->view->ReadPixels();
        int differing = 0;
        for (size_t i = 0; i < layerPixels.size() && i < glPixels.size(); ++i)
            if (std::abs(static_cast<int>(layerPixels[i]) - static_cast<int>(glPixels[i])) > 2)
                ++differing;
        if (layerPixels.size() != glPixels.size() || differing > 0) {
            std::fprintf(stderr, "The layer's picture differs from the GLES2 baseline (%d bytes).\n", differing);
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    // A benchmark that was filtered out or skipped has no entry, and its kind is then passed over.
    for (const char* kind : {"start index", "base vertex"}) {
        const auto layerTime = g_secondsPerBatch.find(std::string(kind) + ": layer");
        const auto glTime = g_secondsPerBatch.find(std::string(kind) + ": GLES2");
        if (layerTime != g_secondsPerBatch.end() && glTime != g_secondsPerBatch.end() && glTime->second > 0.0)
            std::printf("%s: %d quads per batch, layer %.1f us, GLES2 %.1f us, layer / GLES2 = %.2f\n", kind, kQuads,
                        layerTime->second * 1e6, glTime->second * 1e6, layerTime->second / glTime->second);
    }
    // The scenes go while main can still make their contexts current; g_layer and g_gl dangle from
    // here on, so no benchmark may run after this.
    gl.reset();
    layer.reset();
    benchmark::Shutdown();
    return 0;
}
