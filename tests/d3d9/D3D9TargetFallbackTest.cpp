/*
 * Destroys a small render target while it is current, once on the test's own thread and once on
 * another, and checks that drawing falls back to the view. Each pass binds a 4x4 texture, drops
 * its references, clears to red, then checks the viewport and the corner pixels.
 */
#include "D3D9TestSupport.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"

#include <thread>

namespace {

using d3d9test::DeviceTest;
using d3d9test::PixelAt;

// A render target destroyed while current leaves the default target current with its own full
// viewport and scissor, wherever it was destroyed, so the next frame covers the whole view.
TEST_F(DeviceTest, DestroyingTheCurrentTargetRestoresTheWholeViewToTheDefaultTarget) {
    for (bool onLoaderThread : {false, true}) {
        SCOPED_TRACE(onLoaderThread ? "released on a loader thread" : "released on the render thread");
        // Clear honours the scissor when this test is on, so a scissor left at 4x4 would limit the
        // red clear.
        ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(
            device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
        // Both references are dropped in one step, so the target goes away on whichever thread
        // runs this. The loader thread is joined at once, which keeps the Clear below strictly
        // after the release.
        auto release = [&] {
            surface->Release();
            texture->Release();
        };
        if (onLoaderThread)
            std::thread(release).join();
        else
            release();

        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
        D3DVIEWPORT9 viewport = {};
        ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
        EXPECT_EQ(viewport.Width, static_cast<DWORD>(kWidth));
        EXPECT_EQ(viewport.Height, static_cast<DWORD>(kHeight));
        const std::vector<uint8_t> pixels = view->ReadPixels();
        // A leftover 4x4 area could reach one corner at most.
        for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}}) {
            const auto p = PixelAt(pixels, kWidth, x, y);
            EXPECT_EQ(p[0], 255) << x << "," << y;
            EXPECT_EQ(p[2], 0) << x << "," << y;
        }
    }
}

}  // namespace
