/*
 * Exercises GL resources that are created, filled or released on threads other than the render
 * thread, and checks how many contexts the device makes for them. LoadTextures runs on a worker
 * and reports through a LoaderResult, which the test reads only after joining the thread, so no
 * lock guards it. Texels are written between LockGLContext and UnlockGLContext, then read back on
 * the render thread through its own context. The later tests cover a render target whose
 * framebuffer lives in the render thread's context, and a device created without multithreading.
 */
#include "D3D9TestSupport.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"

#include <EGL/egl.h>

#include <thread>

using namespace d3d9test;

namespace {

// Both flags start true and are combined with AND, so one bad texture leaves them false for good.
// A failed creation shows as a short vector, which the size checks after the join catch.
struct LoaderResult {
    std::vector<IDirect3DTexture9*> textures;
    bool hadOwnContext = true;
    bool releasedContext = true;
};

// Creates `count` 4x4 textures on the calling thread and fills each with one colour through GL
// inside the device's bracket, the way the texture loaders do.
void LoadTextures(IDirect3DDevice9* device, void* mainContext, int count, uint8_t red, LoaderResult* result) {
    for (int i = 0; i < count; ++i) {
        IDirect3DTexture9* texture = nullptr;
        if (device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK)
            return;
        // Creation has to leave the thread without a current context; the same is checked again
        // once the bracket closes.
        result->releasedContext = result->releasedContext && eglGetCurrentContext() == EGL_NO_CONTEXT;
        std::vector<uint8_t> texels(4 * 4 * 4);
        for (size_t p = 0; p < texels.size(); p += 4) {
            texels[p] = red;
            // Green tells the textures of one thread apart: 0, 40, 80 and 120 for the first four.
            texels[p + 1] = static_cast<uint8_t>(i * 40);
            texels[p + 2] = 7;
            texels[p + 3] = 255;
        }
        D3D9Internal(device)->LockGLContext();
        const EGLContext current = eglGetCurrentContext();
        // A context must be current here and must not be the render thread's: EGL lets a context
        // be current on only one thread at a time.
        result->hadOwnContext = result->hadOwnContext && current != EGL_NO_CONTEXT && current != mainContext;
        glBindTexture(GL_TEXTURE_2D, static_cast<IDirect3DTextureDefault9*>(texture)->GetGLTexture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        D3D9Internal(device)->UnlockGLContext();
        result->releasedContext = result->releasedContext && eglGetCurrentContext() == EGL_NO_CONTEXT;
        result->textures.push_back(texture);
    }
}

TEST_F(DeviceTest, TexturesFromTwoLoaderThreadsAreReadableOnTheRenderThread) {
    // Work on the render thread makes no loader context.
    IDirect3DTexture9* local = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &local, nullptr), D3D_OK);
    local->Release();
    EXPECT_EQ(D3D9Internal(device)->GetLoaderContextCount(), 0u);
    EXPECT_EQ(eglGetCurrentContext(), view->Context());

    LoaderResult first, second;
    std::thread a(LoadTextures, device, view->Context(), 4, 200, &first);
    std::thread b(LoadTextures, device, view->Context(), 3, 100, &second);
    a.join();
    b.join();
    ASSERT_EQ(first.textures.size(), 4u);
    ASSERT_EQ(second.textures.size(), 3u);
    EXPECT_TRUE(first.hadOwnContext);
    EXPECT_TRUE(second.hadOwnContext);
    EXPECT_TRUE(first.releasedContext);
    EXPECT_TRUE(second.releasedContext);
    // One context per thread, however many textures it made.
    EXPECT_EQ(D3D9Internal(device)->GetLoaderContextCount(), 2u);
    EXPECT_EQ(eglGetCurrentContext(), view->Context());

    for (const LoaderResult* result : {&first, &second}) {
        const uint8_t red = result == &first ? 200 : 100;
        for (size_t i = 0; i < result->textures.size(); ++i) {
            auto* texture = static_cast<IDirect3DTextureDefault9*>(result->textures[i]);
            const std::vector<uint8_t> texels = ReadTexture(texture->GetGLTexture(), 4, 4);
            const Pixel expected = {red, static_cast<uint8_t>(i * 40), 7, 255};
            // The first thread's texture 2 must read (200, 80, 7, 255), so a mix-up between
            // threads shows in red and one between textures in green.
            EXPECT_EQ(Describe(PixelAt(texels, 4, 3, 3)), Describe(expected)) << "texture " << i;
        }
    }
    // Releasing on a loader thread deletes through its own context.
    std::thread([&] {
        for (IDirect3DTexture9* texture : first.textures)
            texture->Release();
    }).join();
    for (IDirect3DTexture9* texture : second.textures)
        texture->Release();
    // A third thread has used the device by now, yet the count must not have grown.
    EXPECT_EQ(D3D9Internal(device)->GetLoaderContextCount(), 2u);
}

TEST_F(DeviceTest, RenderTargetMadeOnALoaderThreadTakesRenderThreadClears) {
    IDirect3DSurface9* target = nullptr;
    // A failed ASSERT in the lambda ends only the lambda, so the null check after the join is what
    // stops the test.
    std::thread([&] {
        ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
                  D3D_OK);
    }).join();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    // GL shares textures between contexts of a share group but not framebuffer objects, so the one
    // wrapping this target has to exist in the render thread's context.
    EXPECT_NE(framebuffer, static_cast<GLint>(view->Framebuffer()));
    const std::vector<uint8_t> texels = ReadTexture(target->GetGLTexture(), 8, 8);
    EXPECT_EQ(Describe(PixelAt(texels, 8, 4, 4)), Describe({0, 255, 0, 255}));

    // Destroyed on a loader thread while current: the framebuffer waits for the render thread,
    // and the device falls back to the drawable.
    std::thread([&] { target->Release(); }).join();
    EXPECT_TRUE(glIsFramebuffer(static_cast<GLuint>(framebuffer)));
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
    EXPECT_FALSE(glIsFramebuffer(static_cast<GLuint>(framebuffer)));
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, static_cast<GLint>(view->Framebuffer()));
    EXPECT_EQ(Describe(ViewPixel(1, 1)), Describe({0, 0, 255, 255}));
    ASSERT_EQ(device->EndScene(), D3D_OK);
}

TEST_F(DeviceTest, DeviceWithoutMultithreadingMakesNoLoaderContexts) {
    IDirect3DDevice9* single = nullptr;
    ASSERT_EQ(CreateDevice(D3DFMT_D16, D3DCREATE_MIXED_VERTEXPROCESSING, &single), D3D_OK);
    HRESULT result = D3D_OK;
    std::thread([&] {
        IDirect3DTexture9* texture = nullptr;
        // No context on this thread: GL gives no texture and creation fails.
        result = single->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        if (texture)
            texture->Release();
    }).join();
    EXPECT_EQ(result, D3DERR_REFUSED);
    EXPECT_EQ(D3D9Internal(single)->GetLoaderContextCount(), 0u);
    single->Release();
}

}  // namespace
