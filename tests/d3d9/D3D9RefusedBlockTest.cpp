// Blocks refused inside the device's calls (the GUI's work counts what it allocates, and any counted block
// may be refused): each counted block of a call is refused in turn. The caches the device keeps under its
// locks are never left locked nor thrown out of (the call answers with an error at most), and what a
// destroyed object drops from them is dropped without allocating (a throw there would end the process).
#include "D3D9DrawTestSupport.h"
#include "D3D9ShaderTestSupport.h"
#include "D3D9TestSupport.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "heap/CountedHeap.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>

namespace {

using d3d9test::DeviceTest;
using d3d9test::Pixel;

class RefusedBlockTest : public DeviceTest {
protected:
    void TearDown() override {
        heap::RefuseCountedBlock(0);
        for (const auto& release : made_)
            release();
        DeviceTest::TearDown();
    }

    template <typename Object>
    Object* Keep(Object* object) {
        made_.push_back([object] { object->Release(); });
        return object;
    }

    struct Vertex {
        float x, y, z, rhw;
        DWORD colour;
    };
    // A vertex buffer holding `quad` (a strip of two triangles), set as stream 0 with its vertex format.
    IDirect3DVertexBuffer9* NewQuadBuffer(const Vertex (&quad)[4]) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        void* data = nullptr;
        if (device->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr) != D3D_OK ||
            buffer->Lock(0, 0, &data, 0) != D3D_OK) {
            ADD_FAILURE() << "no vertex buffer";
            return buffer;
        }
        std::memcpy(data, quad, sizeof(quad));
        buffer->Unlock();
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
        return buffer;
    }

    // A 4 x 4 render target never drawn into.
    IDirect3DSurface9* NewTarget() {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(
            device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
        IDirect3DSurface9* surface = nullptr;
        if (texture)
            texture->GetSurfaceLevel(0, &surface);
        Keep(texture);
        return surface ? Keep(surface) : nullptr;
    }

    // The first pixel of a surface, read back through LockRect.
    Pixel FirstPixel(IDirect3DSurface9* surface) {
        D3DLOCKED_RECT locked = {};
        Pixel pixel = {};
        if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            std::memcpy(pixel.data(), locked.pBits, 4);
            surface->UnlockRect();
        }
        return pixel;
    }

    // Runs `release` on a loader thread with its GL context made (the context is not what is counted) and
    // the first counted block refused: true when the release allocated.
    bool ReleaseOnALoaderThreadAllocates(const std::function<void()>& release) {
        bool pending = false;
        std::thread([&] {
            D3D9Internal(device)->LockGLContext();
            {
                const heap::CountedWork counted;
                heap::RefuseCountedBlock(1);
                release();
                pending = heap::RefusalPending();
                heap::RefuseCountedBlock(0);
            }
            D3D9Internal(device)->UnlockGLContext();
        }).join();
        return !pending;
    }

    // Runs `call` with its nth counted block refused, for n = 1, 2, ... until the call makes fewer than n
    // blocks, `prepare` making its state anew before each. A call that throws may have left a lock held:
    // the device is then left unreleased (its release would wait on the lock) and the test fails.
    // The number of blocks the call makes.
    unsigned long RefuseEachBlock(const std::function<void()>& prepare, const std::function<void()>& call) {
        for (unsigned long n = 1;; ++n) {
            prepare();
            bool threw = false, pending = false;
            {
                const heap::CountedWork counted;
                heap::RefuseCountedBlock(n);
                try {
                    call();
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
                pending = heap::RefusalPending();
                heap::RefuseCountedBlock(0);
            }
            if (threw) {
                Abandon("counted block " + std::to_string(n) + " refused: the call threw");
                return n;
            }
            if (pending)
                return n - 1;
        }
    }

    // Fails the test, the device left unreleased: a call that threw may have left one of its locks held.
    void Abandon(const std::string& why) {
        device = nullptr;
        made_.clear();
        ADD_FAILURE() << why;
    }

private:
    std::vector<std::function<void()>> made_;
};

// A target's first clear, read-back and copy into it make its framebuffer under the cache lock; refused,
// the call fails or reads through a framebuffer of its own, and the same call once the refusal is over
// gives the right pixels.
TEST_F(RefusedBlockTest, ACallMakingAFramebufferUnderTheLockFailsAndTheDeviceGoesOn) {
    // A texture of the colour StretchRect copies (green: the same in either byte order).
    IDirect3DTexture9* source = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &source, nullptr), D3D_OK);
    Keep(source);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(source->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int i = 0; i < 16; ++i)
        static_cast<DWORD*>(locked.pBits)[i] = D3DCOLOR_XRGB(0, 255, 0);
    source->UnlockRect(0);
    IDirect3DSurface9* sourceSurface = nullptr;
    ASSERT_EQ(source->GetSurfaceLevel(0, &sourceSurface), D3D_OK);
    Keep(sourceSurface);
    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &screen), D3D_OK);
    Keep(screen);

    IDirect3DSurface9* target = nullptr;
    const auto drawnTarget = [&] {
        target = NewTarget();
        device->SetRenderTarget(0, target);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
        device->SetRenderTarget(0, screen);
    };
    const auto copyInto = [&] { device->StretchRect(sourceSurface, nullptr, target, nullptr, D3DTEXF_POINT); };
    // The copy's own caches (its vertex format, program and vertex array) are made once beforehand.
    drawnTarget();
    copyInto();
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> call;
        Pixel after;
    } cases[] = {
        {"the first clear of a target",
         [&] {
             target = NewTarget();
             device->SetRenderTarget(0, target);
         },
         [&] { device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0); },
         {255, 0, 0, 255}},
        {"the first read-back of a target",
         drawnTarget,
         [&] { EXPECT_EQ(FirstPixel(target)[2], 255); },
         {0, 0, 255, 255}},
        {"the first copy into a target", drawnTarget, copyInto, {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned long blocks = RefuseEachBlock(c.prepare, c.call);
        ASSERT_FALSE(HasFailure());
        EXPECT_GT(blocks, 0u);
        c.prepare();
        c.call();
        device->SetRenderTarget(0, screen);
        EXPECT_EQ(FirstPixel(target), c.after);
    }
}

// A draw with each counted block it makes refused in turn (a new buffer's vertex array, a draw from client
// memory): the draw answers (D3DERR_INVALIDCALL at most) and throws nothing; the draw once the refusal is
// over is drawn.
// The driver's own work is made once beforehand (a block refused inside GL would throw through C).
TEST_F(RefusedBlockTest, ADrawWithABlockRefusedAnswersAndThrowsNothing) {
    // The whole view.
    const Vertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF},
                            {0, kHeight, 0.5f, 1, 0xFFFFFFFF},
                            {kWidth, 0, 0.5f, 1, 0xFFFFFFFF},
                            {kWidth, kHeight, 0.5f, 1, 0xFFFFFFFF}};
    IDirect3DVertexBuffer9* buffer = nullptr;
    const auto newBuffer = [&] {
        if (buffer)
            buffer->Release();
        buffer = NewQuadBuffer(quad);
    };
    const auto fromBuffer = [&] {
        const HRESULT drawn = device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        EXPECT_TRUE(drawn == D3D_OK || drawn == D3DERR_INVALIDCALL) << drawn;
    };
    const auto fromClientMemory = [&] {
        const HRESULT drawn = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        EXPECT_TRUE(drawn == D3D_OK || drawn == D3DERR_INVALIDCALL) << drawn;
    };
    d3d9test::SetPixelTransforms(device, kWidth, kHeight);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    newBuffer();
    fromBuffer();
    fromClientMemory();
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> call;
    } cases[] = {
        {"a new buffer's first draw", newBuffer, fromBuffer},
        {"a draw from client memory", [&] { device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE); }, fromClientMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefuseEachBlock(c.prepare, c.call);
        ASSERT_FALSE(HasFailure());
        c.prepare();
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        c.call();
        ASSERT_EQ(device->EndScene(), D3D_OK);
        EXPECT_EQ(ViewPixel(1, 1), (Pixel{255, 255, 255, 255}));
    }
    buffer->Release();
}

// A vertex buffer drawn from has vertex arrays cached under the lock; its release, on the render thread
// or another one, drops them without allocating.
TEST_F(RefusedBlockTest, AReleasedBufferDropsItsVertexArraysWithoutAllocating) {
    const Vertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFF0000},
                            {0, 4, 0.5f, 1, 0xFFFF0000},
                            {4, 0, 0.5f, 1, 0xFFFF0000},
                            {4, 4, 0.5f, 1, 0xFFFF0000}};
    for (bool onLoaderThread : {false, true}) {
        SCOPED_TRACE(onLoaderThread ? "released on a loader thread" : "released on the render thread");
        IDirect3DVertexBuffer9* buffer = nullptr;
        const auto drawnBuffer = [&] {
            buffer = NewQuadBuffer(quad);
            ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
            device->SetStreamSource(0, nullptr, 0, 0);
        };
        if (!onLoaderThread) {
            EXPECT_EQ(RefuseEachBlock(drawnBuffer, [&] { buffer->Release(); }), 0u);
        } else {
            drawnBuffer();
            EXPECT_FALSE(ReleaseOnALoaderThreadAllocates([&] { buffer->Release(); })) << "the release allocated";
        }
        // Their ids left to the render thread are deleted as it next draws, and drawing goes on.
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    }
}

// A target drawn into has its framebuffer cached under the lock; released on a loader thread, its
// framebuffer is left to the render thread in room kept for it, nothing allocated.
TEST_F(RefusedBlockTest, ATargetReleasedOnALoaderThreadLeavesItsFramebufferWithoutAllocating) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &screen), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, screen), D3D_OK);
    screen->Release();
    EXPECT_FALSE(ReleaseOnALoaderThreadAllocates([&] {
        surface->Release();
        texture->Release();
    })) << "the release allocated";
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

// A pair of shaders first drawn with links a program the cache keeps under its lock; a shader released
// drops its programs without allocating.
TEST_F(RefusedBlockTest, AProgramIsKeptOrDroppedUnderTheLockWithoutThrowing) {
    using d3d9test::StoredShader;
    using d3d9test::Words;
    // Each vertex shader's text is one the driver's on-disk shader cache has never held (a comment naming this
    // process, the time and the shader), so that every link below compiles as the first did: a link the cache
    // answers allocates fewer blocks, and the count taken from the first would not be reached.
    const std::string unique = "// " + std::to_string(getpid()) + " " +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    int shadersMade = 0;
    const auto vertexData = [&] {
        return StoredShader({}, {{0, 0, "vs_v0"}},
                            "#version 100\n" + unique + " " + std::to_string(++shadersMade) +
                                "\nattribute mediump vec4 vs_v0;\nvoid main() { gl_Position = vs_v0; }\n");
    };
    const std::vector<uint8_t> pixelData =
        StoredShader({}, {}, "#version 100\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device->CreatePixelShader(Words(pixelData), &pixel, static_cast<UINT>(pixelData.size())), D3D_OK);
    Keep(pixel);
    ASSERT_EQ(device->SetPixelShader(pixel), D3D_OK);
    const auto newVertexShader = [&] {
        IDirect3DVertexShader9* vertex = nullptr;
        const std::vector<uint8_t> data = vertexData();
        EXPECT_EQ(device->CreateVertexShader(Words(data), &vertex, static_cast<UINT>(data.size())), D3D_OK);
        return vertex;
    };
    // Another pair made current, so that the device holds the shader under test no more.
    IDirect3DVertexShader9* other = Keep(newVertexShader());
    const auto selectOther = [&] {
        device->SetVertexShader(other);
        EXPECT_TRUE(D3D9ProgramTestPeer::Select(device));
        device->SetVertexShader(nullptr);
    };

    // The first selection of a pair, its last block refused: the cache's entry, made under its lock after
    // GL linked the program (GL's own blocks cannot be refused: the driver allocates through operator new
    // too, and a throw through it is never caught). No program is drawn with; the next selection links it.
    selectOther();
    IDirect3DVertexShader9* vertex = newVertexShader();
    device->SetVertexShader(vertex);
    const unsigned long before = heap::CountedBlocks();
    {
        const heap::CountedWork counted;
        EXPECT_TRUE(D3D9ProgramTestPeer::Select(device));
    }
    const unsigned long linking = heap::CountedBlocks() - before;
    ASSERT_GT(linking, 0u);
    vertex->Release();
    selectOther();
    vertex = newVertexShader();
    device->SetVertexShader(vertex);
    const size_t programs = D3D9Internal(device)->GetProgramCacheSize();
    {
        const heap::CountedWork counted;
        heap::RefuseCountedBlock(linking);
        bool selected = true, threw = false;
        try {
            selected = D3D9ProgramTestPeer::Select(device);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_FALSE(heap::RefusalPending());
        heap::RefuseCountedBlock(0);
        if (threw)
            return Abandon("the program's entry refused: the selection threw");
        EXPECT_FALSE(selected);
    }
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), programs);
    EXPECT_TRUE(D3D9ProgramTestPeer::Select(device));
    // A shader whose program is cached, released.
    const size_t cached = D3D9Internal(device)->GetProgramCacheSize();
    EXPECT_EQ(RefuseEachBlock(
                  [&] {
                      device->SetVertexShader(nullptr);
                      selectOther();
                  },
                  [&] { vertex->Release(); }),
              0u);
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), cached - 1);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

}  // namespace
