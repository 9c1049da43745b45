/*
 * Drives the Direct3D 9 layer through its COM-style interfaces and checks exact return codes,
 * descriptor fields, reference counts and drawn pixels. The plain tests create an IDirect3D9 of
 * their own and release it at the end; the fixture tests use the ready-made d3d, device and view
 * members, so the layer's GL context can be queried directly beside the Direct3D calls. Records
 * are often filled with a byte pattern before a call, which shows the fields the layer leaves
 * alone. Surfaces and textures obtained in a test are released in that test, and several of those
 * releases are assertions about ownership.
 */
#include "D3D9TestSupport.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"

#include <EGL/egl.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>
#include <thread>

using namespace d3d9test;

namespace {

TEST(Direct3D9, AdapterIdentifierWritesOnlyTheThreeNames) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id;
    // The fill makes untouched fields recognisable: a 32-bit member that the call does not write
    // still reads 0x5A5A5A5A afterwards.
    std::memset(&id, 0x5A, sizeof(id));
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Driver, "opengl es2.0");
    EXPECT_STREQ(id.Description, "Quillon D3D Interface Adapter");
    EXPECT_STREQ(id.DeviceName, "Quillon D3D Interface");
    EXPECT_EQ(id.VendorId, 0x5A5A5A5Au);
    EXPECT_EQ(id.WHQLLevel, 0x5A5A5A5Au);

    D3DDISPLAYMODE mode = {};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.RefreshRate, 60u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // A count of 2 after one AddRef shows that creation handed out exactly one reference, so the
    // two releases must give 1 and then 0.
    EXPECT_EQ(d3d->AddRef(), 2u);
    EXPECT_EQ(d3d->Release(), 1u);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST(Direct3D9, FormatChecksAcceptOnlyTheListedFormats) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    struct Case {
        UINT adapter;
        D3DDEVTYPE type;
        DWORD usage;
        D3DFORMAT format;
        HRESULT expected;
    };
    // The answer depends on the usage as well as the format: A8 passes as a plain texture but is
    // refused as a render target, and R8G8B8 passes with depth-stencil usage while D24S8 does not.
    // The last two rows vary the adapter number and the device type instead.
    const Case cases[] = {
        {0, D3DDEVTYPE_HAL, 0, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DDEVTYPE_HAL, 0, D3DFMT_R8G8B8, D3D_OK},
        {0, D3DDEVTYPE_SW, 0, D3DFMT_A8, D3D_OK},
        {0, D3DDEVTYPE_REF, 0, D3DFMT_A8L8, D3D_OK},
        {0, D3DDEVTYPE_HAL, 0, D3DFMT_R5G6B5, D3DERR_REFUSED},
        {0, D3DDEVTYPE_HAL, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DDEVTYPE_HAL, D3DUSAGE_RENDERTARGET, D3DFMT_A8, D3DERR_REFUSED},
        // Two-channel float formats are outside the layer's format table, though the GL here has them.
        {0, D3DDEVTYPE_HAL, D3DUSAGE_RENDERTARGET, D3DFMT_G16R16F, D3DERR_REFUSED},
        {0, D3DDEVTYPE_HAL, 0, D3DFMT_G32R32F, D3DERR_REFUSED},
        {0, D3DDEVTYPE_HAL, D3DUSAGE_DEPTHSTENCIL, D3DFMT_R8G8B8, D3D_OK},
        {0, D3DDEVTYPE_HAL, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DERR_REFUSED},
        {1, D3DDEVTYPE_HAL, 0, D3DFMT_A8R8G8B8, D3DERR_REFUSED},
        {0, D3DDEVTYPE_NULLREF, 0, D3DFMT_A8R8G8B8, D3DERR_REFUSED},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed values name the row,
    // since the loop itself gives no index.
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(c.adapter, c.type, D3DFMT_X8R8G8B8, c.usage, D3DRTYPE_TEXTURE, c.format),
                  c.expected)
            << "format " << c.format << " usage " << c.usage << " adapter " << c.adapter << " type " << c.type;
    // Depth formats are answered by this separate query. D24S8 matches here although the table
    // above has it refused by CheckDeviceFormat, so one call cannot stand in for the other.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D16), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D32),
              D3DERR_REFUSED);
    d3d->Release();
}

TEST(Direct3D9, CreateDeviceWithoutAGLContextFailsWithAnErrorCode) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    HRESULT result = D3D_OK;
    // A non-null marker that is never dereferenced. It lets the test see that a failed
    // CreateDevice writes null instead of leaving the caller's pointer as it was.
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
    // A fresh thread has no current context.
    std::thread([&] {
        // A failed ASSERT leaves only this lambda. The result then stays D3D_OK, so the check
        // after the join fails as well. The join must come first because the thread writes to
        // locals captured by reference.
        ASSERT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = 16;
        parameters.BackBufferHeight = 16;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        result = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 132, &parameters, &device);
    }).join();
    EXPECT_EQ(result, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);
    // Null presentation parameters have their own code, distinct from the one for a missing
    // context.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 132, nullptr, &device), D3DERR_INVALIDCALL);
    d3d->Release();
}

TEST_F(DeviceTest, CapsReportTheLayersCapabilities) {
    D3DCAPS9 caps;
    std::memset(&caps, 0x77, sizeof(caps));
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.PrimitiveMiscCaps, 0x00028880u);
    EXPECT_EQ(caps.RasterCaps, 0x01000000u);
    // GL leaves the variable unchanged when it does not know the enum, so -1 survives without the
    // anisotropy extension and the expected maximum falls back to 1.
    GLint anisotropy = -1;
    glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    const DWORD expectedAnisotropy = anisotropy >= 1 ? static_cast<DWORD>(anisotropy) : 1u;
    EXPECT_EQ(caps.MaxAnisotropy, expectedAnisotropy);
    // The two masks differ by 0x04000400, bits that are reported only when the maximum anisotropy
    // is at least 2.
    EXPECT_EQ(caps.TextureFilterCaps, expectedAnisotropy >= 2 ? 0x07030700u : 0x03030300u);
    EXPECT_EQ(caps.MaxTextureWidth, 1024u);
    EXPECT_EQ(caps.MaxTextureHeight, 1024u);
    EXPECT_EQ(caps.StencilCaps, 0x100u);
    EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0200u);
    EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0200u);
    EXPECT_EQ(caps.NumSimultaneousRTs, 1u);
    EXPECT_EQ(caps.PS20Caps.NumTemps, 8);
    EXPECT_EQ(caps.PS20Caps.NumInstructionSlots, 64);
    // Fields not listed keep what the caller's record held.
    EXPECT_EQ(caps.TextureCaps, 0x77777777u);
    EXPECT_EQ(caps.MaxStreams, 0x77777777u);

    D3DCAPS9 deviceCaps;
    // The same fill gives a different outcome on the device's own query: TextureCaps comes back as
    // 0 here, where the IDirect3D9 query left 0x77777777. The listed fields agree between the two.
    std::memset(&deviceCaps, 0x77, sizeof(deviceCaps));
    ASSERT_EQ(device->GetDeviceCaps(&deviceCaps), D3D_OK);
    EXPECT_EQ(deviceCaps.TextureCaps, 0u);
    EXPECT_EQ(deviceCaps.PrimitiveMiscCaps, caps.PrimitiveMiscCaps);
}

TEST_F(DeviceTest, CreationMakesTheDefaultTargetAndDepthSurface) {
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(target->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, static_cast<UINT>(kWidth));
    EXPECT_EQ(desc.Height, static_cast<UINT>(kHeight));
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    // An unknown format, texture name 0 and no container mark the default target as a surface
    // without a texture behind it, unlike the depth surface below.
    EXPECT_EQ(desc.Format, D3DFMT_UNKNOWN);
    EXPECT_EQ(target->GetGLTexture(), 0u);
    EXPECT_EQ(target->GetContainerTexture(), nullptr);
    target->Release();

    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(depth->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, static_cast<UINT>(kWidth));
    EXPECT_EQ(desc.Height, static_cast<UINT>(kHeight));
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_DEPTHSTENCIL));
    // The depth surface does have a GL texture, held by a container texture with a single level.
    EXPECT_NE(depth->GetGLTexture(), 0u);
    ASSERT_NE(depth->GetContainerTexture(), nullptr);
    EXPECT_EQ(depth->GetContainerTexture()->GetLevelCount(), 1u);
    depth->Release();

    D3DVIEWPORT9 viewport = {};
    ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, static_cast<DWORD>(kWidth));
    EXPECT_EQ(viewport.Height, static_cast<DWORD>(kHeight));
    EXPECT_EQ(viewport.MinZ, 0.0f);
    EXPECT_EQ(viewport.MaxZ, 1.0f);
    GLint frontFace = 0;
    // GL starts with GL_CCW as its front face, so reading GL_CW shows that the winding was
    // changed.
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    EXPECT_EQ(frontFace, GL_CW);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Reset(nullptr), D3D_OK);
    // The fixed figure is 100 * 1024 * 1024 bytes.
    EXPECT_EQ(device->GetAvailableTextureMem(), 104857600u);
}

TEST_F(DeviceTest, DeviceWithoutAutoDepthFormatHasNoDepthSurfaceAndStillClears) {
    IDirect3DDevice9* plain = nullptr;
    // D3DFMT_UNKNOWN as the automatic depth format yields a device with no depth surface. It lives
    // beside the fixture's device and is released separately.
    ASSERT_EQ(CreateDevice(D3DFMT_UNKNOWN, D3DCREATE_MIXED_VERTEXPROCESSING, &plain), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    EXPECT_EQ(plain->GetDepthStencilSurface(&depth), D3DERR_REFUSED);
    EXPECT_EQ(plain->BeginScene(), D3D_OK);
    // Asking for a depth clear without a depth surface is not an error, and the colour part must
    // still take effect. The pixel is read without a Present.
    EXPECT_EQ(plain->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
    EXPECT_EQ(plain->EndScene(), D3D_OK);
    EXPECT_EQ(Describe(ViewPixel(1, 1)), Describe({0, 0, 255, 255}));
    plain->Release();
}

TEST_F(DeviceTest, ThreeFramesClearTheDrawableToTheirColours) {
    // D3DCOLOR_ARGB takes alpha first while Pixel lists it last, so ARGB(128, 16, 32, 200) is
    // expected as {16, 32, 200, 128}.
    const D3DCOLOR colours[3] = {D3DCOLOR_ARGB(255, 255, 0, 0), D3DCOLOR_ARGB(255, 0, 255, 0),
                                 D3DCOLOR_ARGB(128, 16, 32, 200)};
    const Pixel expected[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {16, 32, 200, 128}};
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colours[frame], 1.0f, 0),
            D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const std::vector<uint8_t> pixels = view->ReadPixels();
        // Corners, edge midpoints and the centre are sampled, so a clear limited to part of the
        // drawable would show up.
        for (int y : {0, kHeight / 2, kHeight - 1})
            for (int x : {0, kWidth / 2, kWidth - 1})
                EXPECT_EQ(Describe(PixelAt(pixels, kWidth, x, y)), Describe(expected[frame]))
                    << "frame " << frame << " at " << x << "," << y;
    }
}

TEST_F(DeviceTest, TexturesCountTheirLevelsAndRefuseBadRequests) {
    struct Case {
        UINT width, height, levels;
        DWORD expected;
    };
    // Zero levels asks for the full chain: 256 wide halves down to 1 in 9 levels, and 5x3 goes 5,
    // 2, 1 in 3. A request for 20 is cut to 9, and a 0x0 texture has none.
    const Case cases[] = {{256, 64, 0, 9}, {256, 64, 3, 3}, {256, 64, 20, 9}, {1, 1, 0, 1}, {0, 0, 0, 0}, {5, 3, 0, 3}};
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(
            device->CreateTexture(c.width, c.height, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
        EXPECT_EQ(texture->GetLevelCount(), c.expected) << c.width << "x" << c.height << " levels " << c.levels;
        IDirect3DSurface9* surface = nullptr;
        // Level indices run from 0 to count - 1, so the count itself is refused. For the 0x0
        // texture that already rules out level 0.
        EXPECT_EQ(texture->GetSurfaceLevel(c.expected, &surface), D3DERR_REFUSED);
        if (c.expected > 0) {
            ASSERT_EQ(texture->GetSurfaceLevel(c.expected - 1, &surface), D3D_OK);
            D3DSURFACE_DESC desc = {};
            surface->GetDesc(&desc);
            // Each level halves the size but never below 1: level 8 of 256x64 is 256 >> 8 = 1
            // wide, and 64 >> 8 = 0 is raised to 1.
            EXPECT_EQ(desc.Width, std::max(1u, c.width >> (c.expected - 1)));
            EXPECT_EQ(desc.Height, std::max(1u, c.height >> (c.expected - 1)));
            EXPECT_EQ(surface->GetContainerTexture(), texture);
            surface->Release();
        }
        EXPECT_EQ(texture->Release(), 0u);
    }

    IDirect3DTexture9* texture = nullptr;
    // Target usage needs the default pool and refuses PVRTC; formats outside the table are refused.
    EXPECT_EQ(
        device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3DERR_REFUSED);
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(
        device->CreateRenderTarget(8, 8, D3DFMT_PVRTC_RGBA_4BPP, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr),
        D3DERR_REFUSED);
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_REFUSED);
    // Not every compressed format is refused as a target: ETC1 succeeds where PVRTC fails, and the
    // surface it returns must be released.
    ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_ETC1, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr), D3D_OK);
    surface->Release();
}

TEST_F(DeviceTest, RenderTargetSurfaceOwnsItsTextureAndDepthTextureOwnsItsSurface) {
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    // This pointer is borrowed: the test never releases it, and it must not be used after the
    // surface's last release.
    IDirect3DTextureDefault9* texture = target->GetContainerTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetGLTexture(), target->GetGLTexture());
    EXPECT_EQ(target->GetTargetKind(), 2);
    EXPECT_EQ(texture->GetTargetKind(), 2);
    // The name is saved now because the surface is gone by the time glIsTexture has to report that
    // the GL texture was deleted.
    const GLuint glTexture = target->GetGLTexture();
    EXPECT_TRUE(glIsTexture(glTexture));
    EXPECT_EQ(target->AddRef(), 2u);
    EXPECT_EQ(target->Release(), 1u);
    // The only counted reference: its release takes the texture with it.
    EXPECT_EQ(target->Release(), 0u);
    EXPECT_FALSE(glIsTexture(glTexture));

    IDirect3DTexture9* depthTexture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(16, 8, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16, D3DPOOL_DEFAULT, &depthTexture, nullptr),
        D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(depthTexture->GetSurfaceLevel(0, &depth), D3D_OK);
    // Ownership runs the other way here. One reference remains after the caller's is returned, and
    // the texture's own release then ends at 0.
    EXPECT_EQ(depth->Release(), 1u);
    EXPECT_EQ(depthTexture->Release(), 0u);
}

}  // namespace
