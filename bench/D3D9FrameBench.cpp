// A frame as the engine draws it: 500 small textured quads, switching textures, shader pairs
// (translated byte-code pairs and fixed-function stages), blending and per-draw constants
// between draws. The same picture is drawn through the Direct3D 9 layer and through the
// minimal plain GLES2 calls, each in its own headless context, and checked to match.
//
// The run starts itself twice: once with the C library's default heap and once with the
// heap tuned for frames (D3D9TuneHeapForFrames), and closes with each one's frame times and
// peak resident size. Per frame it reports the wall time, the drawing thread's CPU time and
// the whole process's CPU time (llvmpipe's rasteriser threads included); the difference
// between the layer and the GLES2 baseline is the layer's own cost.
#include <benchmark/benchmark.h>

#include "BenchFixedFunction.h"
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9HeapTuning.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/D3D9VertexShader.h"
#include "d3d9/Direct3D9.h"
#include "d3d9/shader/TokenStream.h"
#include "platform/GLView.h"

#include <GLES2/gl2.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures one fixed 500-draw frame on two scenes, in a child process for each heap setting.
// Started without the environment variable, main forks, and each child runs this program again
// with the variable set, which leads it into RunOne. That sets up LayerScene and GLScene from the
// same FramePlan, compares their pixels and runs the benchmarks, where RunFrames adds up the
// clocks in g_times. The child prints its own frame times, while the parent collects peak memory
// and page faults as it waits for each child.
constexpr int kSize = 1024;
// 4 pixels a unit here, so a quad of 8 units covers 32 pixels, as many as the texture has texels:
// one texel a pixel.
constexpr int kScale = kSize / 256;  // quad and cell size in units of 1/256 of the view
constexpr int kDraws = 500;
// 500 draws fill 20 rows. The cells take 25 * 10 = 250 by 20 * 12 = 240 of the 256 units, so no
// quad leaves the view.
constexpr int kColumns = 25;  // 25 x 20 cells
constexpr int kTextures = 4;
constexpr int kTextureSize = 32;
// Whether it is set tells a measuring child from the parent. The value "tuned" turns the heap
// tuning on; any other leaves the default heap.
constexpr char kHeapVariable[] = "D3D9_FRAME_BENCH_HEAP";

// 24 bytes: position at 0, colour at 12, texture coordinates at 16. The vertex declaration, the
// FVF and the GLES2 attribute offsets all depend on this layout.
struct Vertex {
    float x, y, z;
    uint8_t rgba[4];
    float u, v;
};

// One unit quad; every draw places it with its constants (or its world matrix).
const Vertex kQuad[4] = {{0, 0, 0.5f, {255, 255, 255, 160}, 0, 0},
                         {0, 1, 0.5f, {255, 255, 255, 160}, 0, 1},
                         {1, 0, 0.5f, {255, 255, 255, 160}, 1, 0},
                         {1, 1, 0.5f, {255, 255, 255, 160}, 1, 1}};
// Two triangles that share the edge between vertices 1 and 2.
const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};

// The values also index GLScene::programs: the tinted pair is 0, the plain pair 1 and fixed
// function 2. A new kind needs a larger array there.
enum DrawKind { kTintedPair, kPlainPair, kFixedFunction };

// What draw i of the frame uses: its kind, texture, blending, placement and tint.
struct DrawPlan {
    DrawKind kind;
    int texture;
    bool blend;
    float place[4];  // clip-space scale x, y and offset x, y
    float tint[4];
};

// Depends on nothing but constants, so the plan each scene builds for itself is the same.
std::vector<DrawPlan> FramePlan() {
    std::vector<DrawPlan> plan;
    // Quads of 8 x 8 units in cells of 10 x 12 units (a unit is 1/256 of the view), an eighth of
    // a pixel off the pixel grid: no edge or texel boundary falls on a sample point, so rounding
    // cannot tell the two paths apart.
    const float pixel = 2.0f / kSize;
    for (int i = 0; i < kDraws; ++i) {
        DrawPlan draw;
        // Every fourth draw is fixed function; the others change pair with each block of three.
        // Draws 0 to 7 are plain, plain, plain, fixed, tinted, tinted, plain, fixed.
        draw.kind = i % 4 == 3 ? kFixedFunction : (i / 3) % 2 ? kTintedPair : kPlainPair;
        // Integer division makes the steps uneven: draws 0 to 5 use textures 0, 1, 2, 0, 1, 3, so
        // the texture often changes at other draws than the shaders do.
        draw.texture = (i * 7 / 5) % kTextures;
        draw.blend = i % 5 == 0;
        // Clip space has y upwards, so row 0 is at the bottom. Draw 26 is column 1, row 1: x = -1
        // + 40.125 * 2 / 1024, about -0.9216, and y = -1 + 48.125 * 2 / 1024, about -0.9060.
        const float x = -1.0f + ((i % kColumns) * 10 * kScale + 0.125f) * pixel;
        const float y = -1.0f + ((i / kColumns) * 12 * kScale + 0.125f) * pixel;
        // The scale is 32 pixels * 2 / 1024 = 0.0625, which takes the unit quad's far corner to x
        // + 0.0625, y + 0.0625.
        const float place[4] = {8 * kScale * pixel, 8 * kScale * pixel, x, y};
        // Only red and green vary: draw 7 gets 4/255 and 127/255. Alpha stays 1, so a tint does
        // not alter how a draw blends.
        const float tint[4] = {((i * 37) % 255) / 255.0f, ((i * 91) % 255) / 255.0f, 1.0f, 1.0f};
        std::memcpy(draw.place, place, sizeof(place));
        std::memcpy(draw.tint, tint, sizeof(tint));
        plan.push_back(draw);
    }
    return plan;
}

// `which` gives each of the four textures its own pattern, with the sums wrapped to 8 bits. Alpha
// is one value per texture, 128, 158, 188 or 218, so the blended draws show what is under them.
std::vector<uint8_t> Texels(int which) {
    std::vector<uint8_t> texels(kTextureSize * kTextureSize * 4);
    for (int i = 0; i < kTextureSize * kTextureSize; ++i) {
        texels[i * 4 + 0] = static_cast<uint8_t>(i * (which + 3));
        texels[i * 4 + 1] = static_cast<uint8_t>(i / (which + 2));
        texels[i * 4 + 2] = static_cast<uint8_t>(255 - i * which);
        texels[i * 4 + 3] = static_cast<uint8_t>(128 + which * 30);
    }
    return texels;
}

// ----- The layer -----

std::vector<unsigned char> VertexByteCode() {
    using namespace shxtest;
    // oPos = (v0.xy * c0.xy + c0.zw, v0.zw); oT0 = v1.
    TokenStream vs = TokenStream::VS(2, 0);
    vs.Dcl(DclUsage(0), Dst(R_INPUT, 0));
    vs.Dcl(DclUsage(5), Dst(R_INPUT, 1));
    // Copies the whole position first, because the next instruction writes only x and y; z and w
    // must already be in the register.
    vs.Inst(MOV, {Dst(R_TEMP, 0), Src(R_INPUT, 0)});
    // The mask 0x3 limits the write to x and y, and the swizzle brings c0's z and w, the offset,
    // into those two places.
    vs.Inst(MAD, {Dst(R_TEMP, 0, 0x3), Src(R_INPUT, 0), Src(R_CONST, 0), Src(R_CONST, 0, Swz(2, 3, 2, 3))});
    vs.Inst(MOV, {Dst(R_RASTOUT, 0), Src(R_TEMP, 0)});
    vs.Inst(MOV, {Dst(R_TEXCRDOUT, 0), Src(R_INPUT, 1)});
    return vs.End().Bytes();
}

// The two shaders differ by a single multiply with c0. Only the tinted one reads that constant, so
// Frame sets it for tinted draws alone.
std::vector<unsigned char> PixelByteCode(bool tinted) {
    using namespace shxtest;
    TokenStream ps = TokenStream::PS(2, 0);
    ps.Dcl(DclSampler(2), Dst(R_SAMPLER, 0));
    ps.Dcl(0x80000000u, Dst(R_TEXTURE, 0));
    ps.Inst(TEXLD, {Dst(R_TEMP, 0), Src(R_TEXTURE, 0), Src(R_SAMPLER, 0)});
    if (tinted)
        ps.Inst(MUL, {Dst(R_TEMP, 0), Src(R_TEMP, 0), Src(R_CONST, 0)});
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_TEMP, 0)});
    return ps.End().Bytes();
}

// Owns the device and its resources. Init leaves the stream, the indices and the fixed states
// bound, and Frame relies on finding them so.
struct LayerScene {
    std::unique_ptr<platform::GLView> view;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* textures[kTextures] = {};
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShaders[2] = {};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    std::vector<DrawPlan> plan = FramePlan();

    // On failure the members made so far stay set for the destructor; RunOne then gives up, as it
    // needs both scenes.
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
        // The engine's device: multithreaded, for its loading thread.
        if (!d3d ||
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                              &parameters, &device) != D3D_OK)
            return false;
        for (int t = 0; t < kTextures; ++t) {
            if (device->CreateTexture(kTextureSize, kTextureSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t],
                                      nullptr) != D3D_OK)
                return false;
            D3DLOCKED_RECT locked = {};
            if (textures[t]->LockRect(0, &locked, nullptr, 0) != D3D_OK)
                return false;
            const std::vector<uint8_t> texels = Texels(t);
            // One copy for the level, which needs rows of exactly 32 * 4 = 128 bytes.
            std::memcpy(locked.pBits, texels.data(), texels.size());
            textures[t]->UnlockRect(0);
        }
        void* data = nullptr;
        if (device->CreateVertexBuffer(sizeof(kQuad), 0, 0, D3DPOOL_MANAGED, &vertices, nullptr) != D3D_OK ||
            vertices->Lock(0, 0, &data, 0) != D3D_OK)
            return false;
        std::memcpy(data, kQuad, sizeof(kQuad));
        vertices->Unlock();
        if (device->CreateIndexBuffer(sizeof(kIndices), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr) !=
                D3D_OK ||
            indices->Lock(0, 0, &data, 0) != D3D_OK)
            return false;
        std::memcpy(data, kIndices, sizeof(kIndices));
        indices->Unlock();

        const std::vector<unsigned char> vs = VertexByteCode();
        if (device->CreateVertexShader(reinterpret_cast<const DWORD*>(vs.data()), &vertexShader,
                                       static_cast<UINT>(vs.size())) != D3D_OK)
            return false;
        // Index 0 becomes the plain shader and 1 the tinted one, the order Frame picks them by.
        for (int p = 0; p < 2; ++p) {
            const std::vector<unsigned char> ps = PixelByteCode(p == 1);
            if (device->CreatePixelShader(reinterpret_cast<const DWORD*>(ps.data()), &pixelShaders[p],
                                          static_cast<UINT>(ps.size())) != D3D_OK)
                return false;
        }
        // The colour is declared to match the vertex, though the vertex shader does not take it
        // in; only the fixed-function draws use it.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END()};
        if (device->CreateVertexDeclaration(elements, &declaration) != D3D_OK)
            return false;

        // With view and projection left at identity, the world matrix alone takes a fixed-function
        // quad to clip space, so it can hold the same placement numbers as the shader constant.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        bench::SetTextureTimesDiffuse(device);
        // Point sampling to match GL_NEAREST in the GLES2 scene; a different filter on one side
        // could make the picture check fail.
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // The factors are set once, and Frame only switches blending on and off.
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Bound for good: Frame draws from these without binding them again, so code that binds
        // another stream or index buffer must put them back.
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        device->SetIndices(indices);
        return true;
    }

    // Sends texture, blending and shaders for every draw even where they have not changed, while
    // GLScene::Frame skips repeats. What the layer does with repeated states is therefore part of
    // its measured cost.
    void Frame() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->BeginScene();
        for (const DrawPlan& draw : plan) {
            device->SetTexture(0, textures[draw.texture]);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, draw.blend ? TRUE : FALSE);
            if (draw.kind == kFixedFunction) {
                // Direct3D multiplies row vectors, so the offset belongs in the fourth row: x
                // becomes x * _11 + _41, the same sum the vertex shader does with c0.
                D3DXMATRIX world;
                D3DXMatrixIdentity(&world);
                world._11 = draw.place[0];
                world._22 = draw.place[1];
                world._41 = draw.place[2];
                world._42 = draw.place[3];
                device->SetVertexShader(nullptr);
                device->SetPixelShader(nullptr);
                device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
                device->SetTransform(D3DTS_WORLD, &world);
            } else {
                // SetFVF and SetVertexDeclaration replace each other's vertex format, so each
                // branch has to set its own after a draw of the other kind.
                device->SetVertexDeclaration(declaration);
                device->SetVertexShader(vertexShader);
                device->SetPixelShader(pixelShaders[draw.kind == kTintedPair ? 1 : 0]);
                device->SetVertexShaderConstantF(0, draw.place, 1);
                if (draw.kind == kTintedPair)
                    device->SetPixelShaderConstantF(0, draw.tint, 1);
            }
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        }
        device->EndScene();
        // Without it the clocks in RunFrames would stop while the frame was still being rendered.
        glFinish();
    }

    // Works after a partial Init too, since every pointer starts null and is tested. Bindings are
    // dropped before the objects they refer to, and the device goes after its resources.
    ~LayerScene() {
        if (view)
            view->MakeCurrent();
        if (device) {
            device->SetTexture(0, nullptr);
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetIndices(nullptr);
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
        }
        for (IDirect3DPixelShader9* shader : pixelShaders)
            if (shader)
                shader->Release();
        if (vertexShader)
            vertexShader->Release();
        if (declaration)
            declaration->Release();
        if (indices)
            indices->Release();
        if (vertices)
            vertices->Release();
        for (IDirect3DTexture9* texture : textures)
            if (texture)
                texture->Release();
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }
};

// ----- Plain GLES2: the same picture with the calls it needs and no more -----

const char* const kPlacedVertex = "uniform highp vec4 place;\n"
                                  "attribute highp vec4 position;\n"
                                  "attribute mediump vec2 texcoord;\n"
                                  "varying mediump vec2 vTexcoord;\n"
                                  "void main() {\n"
                                  "  gl_Position = vec4(position.xy * place.xy + place.zw, position.zw);\n"
                                  "  vTexcoord = texcoord;\n"
                                  "}\n";
// Leaves the vertex colour out, as the translated pixel shader does, so the vertices' alpha of 160
// affects only the fixed-function draws.
const char* const kPlainFragment = "precision mediump float;\n"
                                   "uniform lowp sampler2D sampler;\n"
                                   "varying mediump vec2 vTexcoord;\n"
                                   "void main() { gl_FragColor = texture2D(sampler, vTexcoord); }\n";
const char* const kTintedFragment = "precision mediump float;\n"
                                    "uniform lowp sampler2D sampler;\n"
                                    "uniform mediump vec4 tint;\n"
                                    "varying mediump vec2 vTexcoord;\n"
                                    "void main() { gl_FragColor = texture2D(sampler, vTexcoord) * tint; }\n";
const char* const kFixedVertex = "uniform highp mat4 matrix;\n"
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
const char* const kFixedFragment = "uniform lowp sampler2D sampler;\n"
                                   "varying lowp vec4 vColour;\n"
                                   "varying mediump vec2 vTexcoord;\n"
                                   "void main() { gl_FragColor = texture2D(sampler, vTexcoord) * vColour; }\n";

// A location stays -1 where the program has no such name. The pairs lack `colour` and `matrix`,
// for example, and Frame tests the attributes before it enables them.
struct GLProgram {
    GLuint id = 0;
    GLint place = -1, tint = -1, matrix = -1, position = -1, colour = -1, texcoord = -1;
};

struct GLScene {
    std::unique_ptr<platform::GLView> view;
    GLProgram programs[3];  // plain pair, tinted pair, fixed function (by DrawKind)
    GLuint vertexBuffer = 0, indexBuffer = 0, textures[kTextures] = {};
    std::vector<DrawPlan> plan = FramePlan();

    static GLuint Compile(GLenum type, const char* text) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    }

    // Looks up every name any of the programs may have; a missing one just gives -1. Compile
    // errors show up here as well, because a program with an uncompiled shader does not link.
    static bool Link(GLProgram* program, const char* vertex, const char* fragment) {
        program->id = glCreateProgram();
        const GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
        const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment);
        glAttachShader(program->id, vs);
        glAttachShader(program->id, fs);
        glLinkProgram(program->id);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(program->id, GL_LINK_STATUS, &linked);
        program->place = glGetUniformLocation(program->id, "place");
        program->tint = glGetUniformLocation(program->id, "tint");
        program->matrix = glGetUniformLocation(program->id, "matrix");
        program->position = glGetAttribLocation(program->id, "position");
        program->colour = glGetAttribLocation(program->id, "colour");
        program->texcoord = glGetAttribLocation(program->id, "texcoord");
        return linked != 0;
    }

    bool Init() {
        view = platform::GLView::CreateHeadless(kSize, kSize);
        if (!view || !view->MakeCurrent())
            return false;
        // Indexed by DrawKind, so the order of these three calls does not matter.
        if (!Link(&programs[kPlainPair], kPlacedVertex, kPlainFragment) ||
            !Link(&programs[kTintedPair], kPlacedVertex, kTintedFragment) ||
            !Link(&programs[kFixedFunction], kFixedVertex, kFixedFragment))
            return false;
        glGenBuffers(1, &vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
        glGenTextures(kTextures, textures);
        for (int t = 0; t < kTextures; ++t) {
            glBindTexture(GL_TEXTURE_2D, textures[t]);
            const std::vector<uint8_t> texels = Texels(t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureSize, kTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texels.data());
            // Besides matching the layer's point sampling, this is needed because there is one
            // level only: the default filter wants mipmaps, and the texture would sample as black.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // A sampler's unit is stored in the program, and glUniform1i writes to the program in use.
        // Doing it here for each saves a call in every draw.
        for (const GLProgram& program : programs) {
            glUseProgram(program.id);
            glUniform1i(glGetUniformLocation(program.id, "sampler"), 0);
        }
        return true;
    }

    // Draws the plan with each state set only when it changes, which makes it the low mark the
    // layer is measured against.
    void Frame() {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        // -1 matches no real kind, texture or blend value, so the first draw of a frame sets all
        // three whatever the last frame left behind.
        int current = -1, texture = -1, blend = -1;
        for (const DrawPlan& draw : plan) {
            const GLProgram& program = programs[draw.kind];
            if (current != draw.kind) {
                glUseProgram(program.id);
                // The old program's arrays are switched off before the new one's are switched on.
                // The programs may share locations, and the other order could turn off an array
                // just enabled.
                if (current >= 0)
                    for (GLint attribute :
                         {programs[current].position, programs[current].colour, programs[current].texcoord})
                        if (attribute >= 0)
                            glDisableVertexAttribArray(static_cast<GLuint>(attribute));
                for (GLint attribute : {program.position, program.colour, program.texcoord})
                    if (attribute >= 0)
                        glEnableVertexAttribArray(static_cast<GLuint>(attribute));
                // The pointers are set again with each program, since the linker may give the same
                // attribute different locations. They refer to the vertex buffer bound at the top
                // of the frame.
                glVertexAttribPointer(program.position, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
                if (program.colour >= 0)
                    glVertexAttribPointer(program.colour, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                          reinterpret_cast<void*>(12));
                glVertexAttribPointer(program.texcoord, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                      reinterpret_cast<void*>(16));
                current = draw.kind;
            }
            if (texture != draw.texture) {
                glBindTexture(GL_TEXTURE_2D, textures[draw.texture]);
                texture = draw.texture;
            }
            if (blend != static_cast<int>(draw.blend)) {
                if (draw.blend)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
                blend = draw.blend;
            }
            if (draw.kind == kFixedFunction) {
                // Column-major, so the last four numbers are the translation. In memory this is
                // the same as the layer's row-major world matrix.
                const GLfloat matrix[16] = {draw.place[0], 0, 0, 0, 0, draw.place[1], 0, 0, 0, 0, 1, 0, draw.place[2],
                                            draw.place[3], 0, 1};
                glUniformMatrix4fv(program.matrix, 1, GL_FALSE, matrix);
            } else {
                // Sent for every draw, because each draw has a place of its own; program uniforms
                // otherwise keep the values of the last draw that used them.
                glUniform4fv(program.place, 1, draw.place);
                if (draw.kind == kTintedPair)
                    glUniform4fv(program.tint, 1, draw.tint);
            }
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }

    // Deletes only with this scene's own context current; the same numbers may name the other
    // scene's objects in its context.
    ~GLScene() {
        if (view && view->MakeCurrent()) {
            for (const GLProgram& program : programs)
                glDeleteProgram(program.id);
            glDeleteBuffers(1, &vertexBuffer);
            glDeleteBuffers(1, &indexBuffer);
            glDeleteTextures(kTextures, textures);
        }
    }
};

// ----- Measurement -----

double Seconds(clockid_t clock) {
    timespec now = {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The calling thread's time in the kernel, which is part of its CPU time and not an addition to
// it. RUSAGE_THREAD is a Linux extension.
double ThreadKernelSeconds() {
    rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
}

// Sums over `frames` frames, in seconds; the means are worked out only when they are printed.
struct FrameTimes {
    double wall = 0, thread = 0, process = 0, kernel = 0;
    int64_t frames = 0;
};

LayerScene* g_layer = nullptr;
GLScene* g_gl = nullptr;
// Entries grow over all the calls the library makes of a benchmark, trial runs included. As the
// frame count grows with them, the means stay right.
std::map<std::string, FrameTimes> g_times;

// Shared by both scenes, so they are timed in exactly the same way; a Scene needs a `view` and a
// Frame().
template <typename Scene>
void RunFrames(benchmark::State& state, Scene* scene, const char* name) {
    if (!scene || !scene->view->MakeCurrent()) {
        state.SkipWithError("no GL context");
        return;
    }
    scene->Frame();  // the first frame builds programs and vertex arrays
    FrameTimes& times = g_times[name];
    for (auto _ : state) {
        // The kernel time is read last before the frame and first after it, so the other clock
        // reads stay out of its span.
        const double wall = Seconds(CLOCK_MONOTONIC), thread = Seconds(CLOCK_THREAD_CPUTIME_ID),
                     process = Seconds(CLOCK_PROCESS_CPUTIME_ID), kernel = ThreadKernelSeconds();
        scene->Frame();
        times.kernel += ThreadKernelSeconds() - kernel;
        times.wall += Seconds(CLOCK_MONOTONIC) - wall;
        times.thread += Seconds(CLOCK_THREAD_CPUTIME_ID) - thread;
        times.process += Seconds(CLOCK_PROCESS_CPUTIME_ID) - process;
        ++times.frames;
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    // A mean over all frames in g_times so far, not just those of this call. The test avoids a
    // division by zero when no frame was run.
    state.counters["process_cpu_ms"] =
        benchmark::Counter(times.frames ? times.process * 1e3 / static_cast<double>(times.frames) : 0.0);
}

void BM_D3D9LayerFrame(benchmark::State& state) {
    RunFrames(state, g_layer, "layer");
}

void BM_GLES2BaselineFrame(benchmark::State& state) {
    RunFrames(state, g_gl, "GLES2");
}

// Two seconds at least for each, so the means rest on many frames.
BENCHMARK(BM_D3D9LayerFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GLES2BaselineFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One heap setting in this process: set up both scenes, check their pictures, run, print.
int RunOne(int argc, char** argv, const char* heap) {
    // Comes before the library and the scenes allocate, so that their memory is laid out under the
    // chosen setting. A refusal only prints a warning and the run goes on.
    if (std::strcmp(heap, "tuned") == 0 && !D3D9TuneHeapForFrames())
        std::fprintf(stderr, "The C library refused the heap settings.\n");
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
    if (!g_layer || !g_gl)
        return 1;
    // One frame of each is read back before anything is timed. Bytes may differ by up to 2 for
    // rounding; one byte further off ends the run with an error, which the parent reports as well.
    g_layer->view->MakeCurrent();
    g_layer->Frame();
    const std::vector<uint8_t> layerPixels = g_layer->view->ReadPixels();
    g_gl->view->MakeCurrent();
    g_gl->Frame();
    const std::vector<uint8_t> glPixels = g_gl->view->ReadPixels();
    int differing = 0;
    for (size_t i = 0; i < layerPixels.size() && i < glPixels.size(); ++i)
        if (std::abs(static_cast<int>(layerPixels[i]) - static_cast<int>(glPixels[i])) > 2)
            ++differing;
    if (layerPixels.size() != glPixels.size() || differing > 0) {
        std::fprintf(stderr, "The layer's picture differs from the GLES2 baseline (%d bytes).\n", differing);
        return 1;
    }
    std::printf("heap %s:\n", heap);
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    // operator[] makes an empty entry when a benchmark was filtered out, so the frame counts are
    // tested before they are divided by.
    const FrameTimes& l = g_times["layer"];
    const FrameTimes& g = g_times["GLES2"];
    if (l.frames > 0 && g.frames > 0) {
        const double lf = static_cast<double>(l.frames), gf = static_cast<double>(g.frames);
        // The layer's own cost is the difference in thread CPU spread over the draws: 3 ms against
        // 1 ms a frame would be 2 ms / 500 = 4 us a draw.
        std::printf("heap %s, per frame of %d draws (ms): layer wall %.2f, thread CPU %.2f (kernel %.2f), process "
                    "CPU %.2f; GLES2 wall %.2f, thread CPU %.2f (kernel %.2f), process CPU %.2f; layer / GLES2 "
                    "thread CPU = %.2f, layer's own CPU per draw %.2f us\n",
                    heap, kDraws, l.wall * 1e3 / lf, l.thread * 1e3 / lf, l.kernel * 1e3 / lf, l.process * 1e3 / lf,
                    g.wall * 1e3 / gf, g.thread * 1e3 / gf, g.kernel * 1e3 / gf, g.process * 1e3 / gf,
                    (l.thread / lf) / (g.thread / gf), ((l.thread / lf) - (g.thread / gf)) * 1e6 / kDraws);
    }
    std::fflush(stdout);
    // Both scenes go before the library shuts down; g_gl and g_layer must not be used after this.
    gl.reset();
    layer.reset();
    benchmark::Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The client sees only what ES 2.0 has, as in the tests.
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    if (const char* heap = std::getenv(kHeapVariable))
        return RunOne(argc, argv, heap);
    // Each heap setting in a process of its own: the C library's heap cannot be put back to its
    // defaults once tuned, and each one's peak resident size is its process's own.
    long peakKiB[2] = {0, 0}, faults[2] = {0, 0};
    const char* const kHeaps[2] = {"default", "tuned"};
    // One child at a time: the parent waits for it below, so the two runs do not compete for the
    // processor.
    for (int i = 0; i < 2; ++i) {
        // Sends out what the parent has buffered before the child writes to the same output, which
        // keeps the lines in order.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            // The variable is set in the child only, so the parent's environment stays as it was
            // for the next round.
            setenv(kHeapVariable, kHeaps[i], 1);
            // Starts the same program with the same arguments, so benchmark flags reach the child.
            // It returns only on failure; _exit then ends the copy without running the parent's
            // exit handlers or flushing its buffers.
            execv("/proc/self/exe", argv);
            std::perror("execv");
            _exit(127);
        }
        int status = 0;
        rusage usage = {};
        // wait4 also hands back the resource use of this one child. A signal, a failed exec (127)
        // or a picture mismatch (1) stops everything, since one heap's figures alone give no
        // comparison.
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "The %s-heap run failed.\n", kHeaps[i]);
            return 1;
        }
        // Linux gives ru_maxrss in KiB, hence the division by 1024 for MiB below. ru_minflt counts
        // the faults served without reading from disk, set-up and picture check included.
        peakKiB[i] = usage.ru_maxrss;
        faults[i] = usage.ru_minflt;
    }
    std::printf("peak resident size: default heap %.1f MiB, tuned heap %.1f MiB; page faults of the whole run: "
                "default heap %ld, tuned heap %ld\n",
                peakKiB[0] / 1024.0, peakKiB[1] / 1024.0, faults[0], faults[1]);
    return 0;
}
