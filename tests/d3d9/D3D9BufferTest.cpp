#include "D3D9DrawTestSupport.h"
#include "D3D9ResourceTestSupport.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9VertexBuffer.h"

#include <EGL/egl.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace d3d9test;

namespace {

const Pixel kRedOpaque = {255, 0, 0, 255};
const Pixel kGreenOpaque = {0, 255, 0, 255};
const Pixel kBlueOpaque = {0, 0, 255, 255};
const Pixel kYellowOpaque = {255, 255, 0, 255};

// Eight vertices (96 bytes): two strip quads covering the left and the right half of the target.
std::vector<RawVertex> TwoQuads(Pixel left, Pixel right) {
    std::vector<RawVertex> vertices(8);
    ColumnQuad(&vertices[0], 0, 2, left);
    ColumnQuad(&vertices[4], 1, 2, right);
    return vertices;
}

class BufferTest : public DeviceTest {
protected:
    IDirect3DVertexBuffer9* MakeVertexBuffer(UINT length, D3DPOOL pool, DWORD usage = 0) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(length, usage, 0, pool, &buffer, nullptr), D3D_OK);
        return buffer;
    }

    // Both halves of a 4 x 1 target after drawing the two quads from `buffer`.
    std::pair<Pixel, Pixel> DrawHalves(RawPainter& painter, IDirect3DVertexBuffer9* buffer) {
        std::vector<uint8_t> pixels = painter.DrawColoured(buffer->GetGLBuffer(), GL_TRIANGLE_STRIP, 0, 4);
        const Pixel left = painter.At(pixels, 0, 0);
        pixels = painter.DrawColoured(buffer->GetGLBuffer(), GL_TRIANGLE_STRIP, 4, 4);
        return {left, painter.At(pixels, 3, 0)};
    }
};

TEST_F(BufferTest, WholeAndPartialLocksReachTheGLBufferInEveryPool) {
    RawPainter painter(4, 1);
    ASSERT_TRUE(painter.complete);
    for (D3DPOOL pool : {D3DPOOL_DEFAULT, D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM}) {
        SCOPED_TRACE(pool);
        IDirect3DVertexBuffer9* buffer = MakeVertexBuffer(96, pool, D3DUSAGE_DYNAMIC);
        ASSERT_NE(buffer, nullptr);
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, TwoQuads(kRedOpaque, kGreenOpaque).data(), 96);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
        auto halves = DrawHalves(painter, buffer);
        EXPECT_EQ(Describe(halves.first), Describe(kRedOpaque));
        EXPECT_EQ(Describe(halves.second), Describe(kGreenOpaque));

        // Only the second quad: the first keeps what the whole lock put there.
        ASSERT_EQ(buffer->Lock(48, 48, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
        std::memcpy(data, TwoQuads(kBlueOpaque, kBlueOpaque).data() + 4, 48);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
        halves = DrawHalves(painter, buffer);
        EXPECT_EQ(Describe(halves.first), Describe(kRedOpaque));
        EXPECT_EQ(Describe(halves.second), Describe(kBlueOpaque));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(buffer->Release(), 0u);
    }
}

TEST_F(BufferTest, ManagedBufferKeepsItsContentsBetweenLocks) {
    IDirect3DVertexBuffer9* buffer = MakeVertexBuffer(96, D3DPOOL_MANAGED);
    ASSERT_NE(buffer, nullptr);
    void* whole = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &whole, 0), D3D_OK);
    std::memset(whole, 0, 96);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);

    void* part = nullptr;
    ASSERT_EQ(buffer->Lock(16, 32, &part, 0), D3D_OK);
    EXPECT_EQ(part, static_cast<uint8_t*>(whole) + 16);
    std::memset(part, 0xAB, 32);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);

    ASSERT_EQ(buffer->Lock(0, 0, &whole, D3DLOCK_READONLY), D3D_OK);
    const auto* bytes = static_cast<const uint8_t*>(whole);
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(bytes[16], 0xAB);
    EXPECT_EQ(bytes[47], 0xAB);
    EXPECT_EQ(bytes[48], 0);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    buffer->Release();
}

TEST_F(BufferTest, LocksOutsideTheBufferAndUnpairedCallsAreRefused) {
    for (D3DPOOL pool : {D3DPOOL_DEFAULT, D3DPOOL_MANAGED}) {
        SCOPED_TRACE(pool);
        IDirect3DVertexBuffer9* buffer = MakeVertexBuffer(96, pool);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Unlock(), D3DERR_REFUSED);
        struct Range {
            UINT offset, size;
        };
        // Past the end, running over the end, and an offset plus size that wraps around 32 bits.
        for (const Range& r : {Range{0, 97}, Range{90, 16}, Range{96, 1}, Range{97, 0}, Range{0xFFFFFFF0u, 0x20}}) {
            void* data = reinterpret_cast<void*>(1);
            EXPECT_EQ(buffer->Lock(r.offset, r.size, &data, 0), D3DERR_REFUSED) << r.offset << "+" << r.size;
            EXPECT_EQ(data, reinterpret_cast<void*>(1));
        }
        EXPECT_EQ(buffer->Lock(0, 0, nullptr, 0), D3DERR_REFUSED);
        // Refused locks leave the buffer unlocked; the last byte is lockable.
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(95, 1, &data, 0), D3D_OK);
        void* again = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &again, 0), D3DERR_REFUSED);
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(buffer->Unlock(), D3D_OK);
        EXPECT_EQ(buffer->Unlock(), D3DERR_REFUSED);
        // A buffer released while locked frees its lock block.
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        EXPECT_EQ(buffer->Release(), 0u);
    }
    IDirect3DVertexBuffer9* none = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &none, nullptr), D3DERR_REFUSED);
    EXPECT_EQ(none, reinterpret_cast<IDirect3DVertexBuffer9*>(1));
}

TEST_F(BufferTest, IndexBuffersOfBothFormatsDrawAndDescribeThemselves) {
    RawPainter painter(4, 1);
    ASSERT_TRUE(painter.complete);
    IDirect3DVertexBuffer9* vertices = MakeVertexBuffer(96, D3DPOOL_MANAGED);
    ASSERT_NE(vertices, nullptr);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, TwoQuads(kRedOpaque, kGreenOpaque).data(), 96);
    ASSERT_EQ(vertices->Unlock(), D3D_OK);

    struct Case {
        D3DFORMAT format;
        UINT size;
        GLenum glType;
        D3DPOOL pool;
    };
    for (const Case& c : {Case{D3DFMT_INDEX16, 2, GL_UNSIGNED_SHORT, D3DPOOL_DEFAULT},
                          Case{D3DFMT_INDEX32, 4, GL_UNSIGNED_INT, D3DPOOL_MANAGED}}) {
        SCOPED_TRACE(c.format);
        IDirect3DIndexBuffer9* indices = nullptr;
        ASSERT_EQ(device->CreateIndexBuffer(6 * c.size, D3DUSAGE_WRITEONLY, c.format, c.pool, &indices, nullptr),
                  D3D_OK);
        EXPECT_EQ(indices->GetType(), D3DRTYPE_INDEXBUFFER);
        EXPECT_EQ(indices->GetIndexCount(), 6u);
        D3DINDEXBUFFER_DESC desc = {};
        ASSERT_EQ(indices->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Type, D3DRTYPE_INDEXBUFFER);
        EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
        EXPECT_EQ(desc.Pool, c.pool);
        EXPECT_EQ(desc.Size, 6 * c.size);
        EXPECT_EQ(indices->GetDesc(nullptr), D3DERR_REFUSED);

        // The right quad (vertices 4..7) as two triangles, then the first triangle rewritten
        // alone to pick the left quad.
        const uint32_t right[6] = {4, 5, 6, 6, 5, 7};
        ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
        for (int i = 0; i < 6; ++i) {
            if (c.size == 2)
                static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(right[i]);
            else
                static_cast<uint32_t*>(data)[i] = right[i];
        }
        ASSERT_EQ(indices->Unlock(), D3D_OK);
        std::vector<uint8_t> pixels =
            painter.DrawColoured(vertices->GetGLBuffer(), GL_TRIANGLES, 0, 6, indices->GetGLBuffer(), c.glType);
        EXPECT_EQ(Describe(painter.At(pixels, 0, 0)), Describe({0, 0, 0, 0}));
        EXPECT_EQ(Describe(painter.At(pixels, 3, 0)), Describe(kGreenOpaque));

        const uint32_t left[6] = {0, 1, 2, 2, 1, 3};
        ASSERT_EQ(indices->Lock(0, 3 * c.size, &data, 0), D3D_OK);
        for (int i = 0; i < 3; ++i) {
            if (c.size == 2)
                static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(left[i]);
            else
                static_cast<uint32_t*>(data)[i] = left[i];
        }
        ASSERT_EQ(indices->Unlock(), D3D_OK);
        pixels = painter.DrawColoured(vertices->GetGLBuffer(), GL_TRIANGLES, 0, 3, indices->GetGLBuffer(), c.glType);
        EXPECT_NE(Describe(painter.At(pixels, 0, 0)), Describe({0, 0, 0, 0}));
        EXPECT_EQ(Describe(painter.At(pixels, 3, 0)), Describe({0, 0, 0, 0}));
        EXPECT_EQ(indices->Lock(4, 6 * c.size, &data, 0), D3DERR_REFUSED);
        EXPECT_EQ(indices->Release(), 0u);
    }
    IDirect3DIndexBuffer9* none = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &none, nullptr), D3DERR_REFUSED);
    EXPECT_EQ(device->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &none, nullptr), D3DERR_REFUSED);
    EXPECT_EQ(none, nullptr);
    vertices->Release();
}

TEST_F(BufferTest, BuffersMadeAndFilledOnALoaderThreadDrawOnTheRenderThread) {
    RawPainter painter(4, 1);
    ASSERT_TRUE(painter.complete);
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    std::thread([&] {
        if (device->CreateVertexBuffer(96, 0, 0, D3DPOOL_DEFAULT, &vertices, nullptr) != D3D_OK ||
            device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr) != D3D_OK)
            return;
        void* data = nullptr;
        if (vertices->Lock(0, 0, &data, 0) == D3D_OK) {
            std::memcpy(data, TwoQuads(kYellowOpaque, kBlueOpaque).data(), 96);
            vertices->Unlock();
        }
        const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
        if (indices->Lock(0, 0, &data, 0) == D3D_OK) {
            std::memcpy(data, order, sizeof(order));
            indices->Unlock();
        }
    }).join();
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(D3D9Internal(device)->GetLoaderContextCount(), 1u);
    const std::vector<uint8_t> pixels =
        painter.DrawColoured(vertices->GetGLBuffer(), GL_TRIANGLES, 0, 6, indices->GetGLBuffer(), GL_UNSIGNED_SHORT);
    EXPECT_EQ(Describe(painter.At(pixels, 0, 0)), Describe(kYellowOpaque));
    EXPECT_EQ(Describe(painter.At(pixels, 3, 0)), Describe({0, 0, 0, 0}));
    const GLuint glVertices = vertices->GetGLBuffer(), glIndices = indices->GetGLBuffer();
    std::thread([&] {
        vertices->Release();
        indices->Release();
    }).join();
    glFinish();
    EXPECT_FALSE(glIsBuffer(glVertices));
    EXPECT_FALSE(glIsBuffer(glIndices));
}

// The render thread keeps drawing through the device's vertex-array cache while a loader thread
// makes, fills and destroys the buffers it draws with. Each destroyed buffer must take its cached
// vertex arrays along: a new buffer at a recycled address must never meet a stale vertex array.
// Only one kind of buffer changes per run, so that each kind's own clean-up is what counts.
TEST_F(BufferTest, LoaderThreadReleasesCachedBuffersWhileTheRenderThreadDraws) {
    SetPixelTransforms(device, kWidth, kHeight);
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    const DWORD colours[3] = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255)};

    // Three full-view quads, the first of colour `first`, then the next colours in turn.
    auto makeVertices = [&](int first, IDirect3DVertexBuffer9** out) {
        if (device->CreateVertexBuffer(12 * sizeof(ColourVertex), 0, 0, D3DPOOL_DEFAULT, out, nullptr) != D3D_OK)
            return false;
        void* data = nullptr;
        if ((*out)->Lock(0, 0, &data, 0) != D3D_OK)
            return false;
        for (int q = 0; q < 3; ++q)
            StripQuad(static_cast<ColourVertex*>(data) + q * 4, 0, 0, kWidth, kHeight, colours[(first + q) % 3]);
        return (*out)->Unlock() == D3D_OK;
    };
    // Two triangles of quad `quad`.
    auto makeIndices = [&](int quad, IDirect3DIndexBuffer9** out) {
        if (device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, out, nullptr) != D3D_OK)
            return false;
        void* data = nullptr;
        if ((*out)->Lock(0, 0, &data, 0) != D3D_OK)
            return false;
        const int b = quad * 4;
        const uint16_t order[6] = {uint16_t(b),     uint16_t(b + 1), uint16_t(b + 2),
                                   uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        std::memcpy(data, order, sizeof(order));
        return (*out)->Unlock() == D3D_OK;
    };

    IDirect3DVertexBuffer9* fixedVertices = nullptr;
    IDirect3DIndexBuffer9* fixedIndices = nullptr;
    ASSERT_TRUE(makeVertices(0, &fixedVertices));
    ASSERT_TRUE(makeIndices(0, &fixedIndices));

    struct Set {
        IDirect3DVertexBuffer9* vertices = nullptr;
        IDirect3DIndexBuffer9* indices = nullptr;
        int round = 0;
    };
    constexpr int kRounds = 24;
    for (bool newIndices : {true, false}) {
        SCOPED_TRACE(newIndices ? "new index buffers" : "new vertex buffers");
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Set> made, done;
        bool finished = false;

        std::thread loader([&] {
            for (int round = 0; round < kRounds; ++round) {
                Set set;
                set.round = round;
                const bool ok =
                    newIndices ? makeIndices(round % 3, &set.indices) : makeVertices(round % 3, &set.vertices);
                std::vector<Set> toRelease;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (ok)
                        made.push_back(set);
                    toRelease.swap(done);
                }
                changed.notify_all();
                for (Set& old : toRelease) {
                    if (old.vertices)
                        old.vertices->Release();
                    if (old.indices)
                        old.indices->Release();
                }
                if (!ok)
                    break;
            }
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            changed.notify_all();
        });

        int drawn = 0;
        for (;;) {
            Set set;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return finished || !made.empty(); });
                if (made.empty())
                    break;
                set = made.front();
                made.erase(made.begin());
            }
            EXPECT_EQ(device->SetStreamSource(0, set.vertices ? set.vertices : fixedVertices, 0, sizeof(ColourVertex)),
                      D3D_OK);
            EXPECT_EQ(device->SetIndices(set.indices ? set.indices : fixedIndices), D3D_OK);
            EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
            EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 12, 0, 2), D3D_OK);
            const DWORD colour = colours[set.round % 3];
            const Pixel expected = {static_cast<uint8_t>(colour & 0xFF), static_cast<uint8_t>((colour >> 8) & 0xFF),
                                    static_cast<uint8_t>((colour >> 16) & 0xFF), 255};
            EXPECT_EQ(Describe(ViewPixel(kWidth / 2, kHeight / 2)), Describe(expected)) << "round " << set.round;
            ++drawn;
            // Back to the loader for destruction while the device still caches vertex arrays
            // made with it; the device drops its own reference first.
            EXPECT_EQ(device->SetStreamSource(0, fixedVertices, 0, sizeof(ColourVertex)), D3D_OK);
            EXPECT_EQ(device->SetIndices(fixedIndices), D3D_OK);
            std::lock_guard<std::mutex> lock(mutex);
            done.push_back(set);
        }
        loader.join();
        EXPECT_EQ(drawn, kRounds);
        for (Set& old : done) {
            if (old.vertices)
                old.vertices->Release();
            if (old.indices)
                old.indices->Release();
        }
    }
    // Only the vertex arrays of live buffers remain once the render thread has deleted what the
    // loader thread dropped (at its next framebuffer bind).
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    auto isVertexArray = reinterpret_cast<GLboolean (*)(GLuint)>(eglGetProcAddress("glIsVertexArrayOES"));
    ASSERT_NE(isVertexArray, nullptr);
    int live = 0;
    for (GLuint id = 1; id < 512; ++id)
        live += isVertexArray(id) ? 1 : 0;
    EXPECT_LE(live, 2);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    fixedVertices->Release();
    fixedIndices->Release();
}

}  // namespace
