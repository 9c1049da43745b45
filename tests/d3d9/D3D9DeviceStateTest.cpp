/*
 * Drives a Direct3D 9 device implemented over OpenGL and checks it from both sides: through the
 * values and result codes the device returns, and through GL's own state and pixels. Each test
 * gets the device and view from the DeviceTest fixture. Many tests change GL directly and then
 * repeat a device call; whether the foreign value survives shows if the device sent the state
 * again or skipped it as unchanged. Direct3D counts rows from the top and GL from the bottom, so
 * expected boxes and texture rows are flipped against the height of the current target, while
 * pixels read from the view are indexed from the top.
 */
#include "D3D9TestSupport.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"

#include <cstring>
#include <limits>

using namespace d3d9test;

namespace {

// Only for names with a single value: glGetIntegerv writes as many integers as the name has, so a
// four-part name such as a box would overrun this variable and goes through GetBox.
GLint GetInt(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The result is x, y, width, height with y counted up from the bottom edge, whereas a RECT holds
// left, top, right, bottom counted down from the top.
std::array<GLint, 4> GetBox(GLenum name) {
    std::array<GLint, 4> box = {};
    glGetIntegerv(name, box.data());
    return box;
}

// Channels are in the order red, green, blue, alpha. Alpha is 255 because D3DCOLOR_XRGB fills it
// in as opaque.
const Pixel kRed = {255, 0, 0, 255};
const Pixel kGreen = {0, 255, 0, 255};
const Pixel kBlue = {0, 0, 255, 255};

// A red clear of the whole view is followed by a green one under the scissor, so a pixel's colour
// tells which of the two clears reached it last.
TEST_F(DeviceTest, ScissoredClearLandsAtTheTopLeftRectangle) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    const RECT rect = {8, 4, 24, 12};
    ASSERT_EQ(device->SetScissorRect(&rect), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
    // GL wants the lower left corner and a size: y is the height less the bottom edge 12, the
    // width is 24 - 8 = 16 and the height 12 - 4 = 8.
    EXPECT_EQ(GetBox(GL_SCISSOR_BOX), (std::array<GLint, 4>{8, kHeight - 12, 16, 8}));
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE), D3D_OK);

    const std::vector<uint8_t> pixels = view->ReadPixels();
    // Every pixel is looked at, so a box that is off by one on any side, or flipped to the wrong
    // end of the view, fails. Right and bottom edges are exclusive: column 23 is green, column 24
    // red.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
            ASSERT_EQ(Describe(PixelAt(pixels, kWidth, x, y)), Describe(inside ? kGreen : kRed)) << x << "," << y;
        }
}

// A scissor rectangle at the ends of LONG's range (as a script's may be) reaches GL with its edges held far
// beyond the target, and a clear under the whole range clears the whole target.
TEST_F(DeviceTest, ScissorRectanglesAtTheEndsOfTheRangeAreHeldToGlsRange) {
    // Twice this is 2^30, so the width of a rectangle held at both ends still fits a GLint, and so
    // does the reach added to the view's height.
    const GLint reach = 1 << 29;  // each edge is held within this of the origin
    const struct {
        RECT rect;
        // In the first case the bottom edge is held at -reach, so y = kHeight + reach, and the
        // height, which would be negative, becomes 0 because glScissor rejects negative sizes. In
        // the second the edges are held at -reach and reach, giving y = kHeight - reach and sizes
        // of 2 * reach.
        std::array<GLint, 4> box;
    } cases[] = {
        {{0, 0, kWidth, std::numeric_limits<LONG>::min()}, {0, kHeight + reach, kWidth, 0}},
        {{std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(),
          std::numeric_limits<LONG>::max()},
         {-reach, kHeight - reach, 2 * reach, 2 * reach}},
    };
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
    for (const auto& c : cases) {
        ASSERT_EQ(device->SetScissorRect(&c.rect), D3D_OK);
        EXPECT_EQ(GetBox(GL_SCISSOR_BOX), c.box);
    }
    // This runs under the last case's rectangle, so the full-range case has to stay last; after
    // the empty one the clear would leave no green at all.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE), D3D_OK);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 0, 0)), Describe(kGreen));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, kWidth - 1, kHeight - 1)), Describe(kGreen));
}

// Red goes everywhere first, then blue into two rectangles, with samples taken just inside and
// just outside their edges.
TEST_F(DeviceTest, ClearWithRectanglesClearsOnlyThoseRectangles) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    // The second corner is exclusive: the first rectangle ends at pixel 3,3, so 4,4 stays red, and
    // the second starts at column 60, so column 59 stays red.
    const D3DRECT rects[2] = {{0, 0, 4, 4}, {60, 28, 70, 40}};
    ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
    // glClear is confined to a rectangle only by the scissor box, so this makes sure that no
    // scissoring is left on for later draws, as the render state never asked for it.
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    const std::vector<uint8_t> pixels = view->ReadPixels();
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 0, 0)), Describe(kBlue));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 3, 3)), Describe(kBlue));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 4, 4)), Describe(kRed));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 63, 31)), Describe(kBlue));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 59, 31)), Describe(kRed));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 32, 16)), Describe(kRed));
}

TEST_F(DeviceTest, ViewportMapsTheTopLeftOriginAndSetsDepthRangeOnlyOnChange) {
    D3DVIEWPORT9 viewport = {4, 6, 20, 10, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    // The top edge is at row 6 and the height is 10, so the lower edge in GL's rows is kHeight -
    // 16.
    EXPECT_EQ(GetBox(GL_VIEWPORT), (std::array<GLint, 4>{4, kHeight - 6 - 10, 20, 10}));
    // Unchanged depth range: GL's range is not touched (a value set behind the device stays).
    glDepthRangef(0.25f, 0.75f);
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    GLfloat range[2] = {};
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_FLOAT_EQ(range[0], 0.25f);
    // Changing one end of the range sends both: the far value returns from the foreign 0.75 to the
    // viewport's 1.0.
    viewport.MinZ = 0.5f;
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_FLOAT_EQ(range[0], 0.5f);
    EXPECT_FLOAT_EQ(range[1], 1.0f);
    D3DVIEWPORT9 back = {};
    ASSERT_EQ(device->GetViewport(&back), D3D_OK);
    // A bytewise comparison works here because the structure is six four-byte members with no
    // padding between them.
    EXPECT_EQ(std::memcmp(&back, &viewport, sizeof(back)), 0);
}

TEST_F(DeviceTest, RenderTargetTextureTakesTheClearAndEndSceneReturnsToTheDrawable) {
    // Blue marks the view. It is looked for again after the scene to show that the clears made in
    // between went to the other target.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
              D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    D3DVIEWPORT9 viewport = {};
    device->GetViewport(&viewport);
    // Nothing has set a viewport since the target was changed, so the 16 by 8 size must come from
    // SetRenderTarget itself.
    EXPECT_EQ(viewport.Width, 16u);
    EXPECT_EQ(viewport.Height, 8u);
    // The same target again is refused and changes nothing.
    const RECT small = {1, 1, 2, 2};
    // This rectangle differs from the whole target, so it would show if the refused call below
    // reset the scissor: the right edge must still be 2, not 16.
    device->SetScissorRect(&small);
    EXPECT_EQ(device->SetRenderTarget(0, target), D3DERR_REFUSED);
    RECT scissor = {};
    device->GetScissorRect(&scissor);
    EXPECT_EQ(scissor.right, 2);

    // A scissor on the 8-row target flips against its own height.
    const RECT top = {0, 0, 16, 2};
    device->SetScissorRect(&top);
    // The scissor test is still off, so the whole target turns red although a two-row rectangle is
    // already set.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3DCOLOR_XRGB(255, 0, 0),
                            1.0f, 0),
              D3D_OK);
    EXPECT_EQ(GetBox(GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 16, 8}));
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
    // On this target y = 8 - 2 = 6. A flip against the view's height would give a different row.
    EXPECT_EQ(GetBox(GL_SCISSOR_BOX), (std::array<GLint, 4>{0, 6, 16, 2}));
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE), D3D_OK);
    // The name is kept so that the end of the test can ask GL whether this framebuffer still
    // exists.
    const GLint targetFramebuffer = GetInt(GL_FRAMEBUFFER_BINDING);
    EXPECT_NE(targetFramebuffer, static_cast<GLint>(view->Framebuffer()));
    ASSERT_EQ(device->EndScene(), D3D_OK);

    // Back on the view's framebuffer, untouched by the target's clears.
    EXPECT_EQ(GetInt(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(view->Framebuffer()));
    // GetRenderTarget hands out a reference of its own, which is why the surface is released once
    // its size has been checked.
    IDirect3DSurface9* current = nullptr;
    device->GetRenderTarget(0, &current);
    D3DSURFACE_DESC desc = {};
    current->GetDesc(&desc);
    EXPECT_EQ(desc.Width, static_cast<UINT>(kWidth));
    current->Release();
    EXPECT_EQ(Describe(ViewPixel(10, 10)), Describe(kBlue));

    // GL rows of the texture: the picture's top two rows are GL rows 6 and 7.
    const std::vector<uint8_t> texels = ReadTexture(target->GetGLTexture(), 16, 8);
    // The scissored green clear covered picture rows 0 and 1, which are GL rows 7 and 6; row 5 is
    // the first that kept the red.
    EXPECT_EQ(Describe(PixelAt(texels, 16, 3, 7)), Describe(kGreen));
    EXPECT_EQ(Describe(PixelAt(texels, 16, 3, 6)), Describe(kGreen));
    EXPECT_EQ(Describe(PixelAt(texels, 16, 3, 5)), Describe(kRed));
    EXPECT_EQ(Describe(PixelAt(texels, 16, 3, 0)), Describe(kRed));

    // Releasing a target drops its framebuffer.
    target->Release();
    depth->Release();
    // glIsFramebuffer is false for a deleted name. The scene has ended by now, so the target is no
    // longer the current one when the test lets go of it.
    EXPECT_FALSE(glIsFramebuffer(static_cast<GLuint>(targetFramebuffer)));
}

TEST_F(DeviceTest, RenderStatesReachGLOnlyWhenTheyChange) {
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    glDisable(GL_DEPTH_TEST);  // behind the device's back
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "an unchanged state must not reach GL";
    // Going through FALSE makes the next TRUE a real change, so it is sent and repairs what the
    // direct glDisable did.
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    // The five states that start at 0: setting 0 first does nothing.
    glEnable(GL_STENCIL_TEST);
    // GL's flag was raised directly just before; it stays up because FALSE equals the value the
    // device already holds for this state.
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILENABLE, FALSE), D3D_OK);
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    glDisable(GL_STENCIL_TEST);
    // Any other state reaches GL on its first set, whatever its value.
    glEnable(GL_BLEND);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    DWORD value = 0;
    EXPECT_EQ(device->GetRenderState(D3DRS_FOGSTART, &value), D3D_OK);
    // This state has not been set in the test and reads as all ones, not as a usable fog distance.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // Float states travel as raw bits in a DWORD; 0x3F800000 is 1.0f, and it must come back bit
    // for bit.
    EXPECT_EQ(device->SetRenderState(D3DRS_FOGSTART, 0x3F800000), D3D_OK);
    EXPECT_EQ(device->GetRenderState(D3DRS_FOGSTART, &value), D3D_OK);
    EXPECT_EQ(value, 0x3F800000u);
    // D3DRS_BLENDOPALPHA, 209, is the last render state, so 210 is the first number past the end,
    // and both directions refuse it.
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 1), D3DERR_REFUSED);
    EXPECT_EQ(device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(210), &value), D3DERR_REFUSED);
    // A state GL cannot express is kept but refused.
    EXPECT_EQ(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME), D3DERR_REFUSED);
    EXPECT_EQ(device->GetRenderState(D3DRS_FILLMODE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DFILL_WIREFRAME));
    // The refused value was stored, so setting it again is no change and succeeds. A caller
    // therefore sees the refusal only on the call that changes the state.
    EXPECT_EQ(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME), D3D_OK);
}

TEST_F(DeviceTest, BlendStatesMapToGL) {
    ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVDESTCOLOR), D3D_OK);
    EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_DST_COLOR);
    // BOTHSRCALPHA keeps the previous factor but the call is still made with the cached ones (a
    // change made to GL behind the device's back is announced to it).
    glBlendFunc(GL_ZERO, GL_ZERO);
    // Without this the device would go on assuming that GL holds the factors it last sent, and the
    // foreign GL_ZERO pair could stay in place.
    D3D9Internal(device)->ForgetGLState();
    ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA), D3D_OK);
    EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_DST_COLOR);

    // Alpha factors and equation stay separate only while separate alpha blending is on.
    ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO), D3D_OK);
    EXPECT_EQ(GetInt(GL_BLEND_SRC_ALPHA), GL_ONE);
    // Switching the mode on sends the stored alpha factors. The destination one was not set here,
    // so it shows the device's starting value.
    ASSERT_EQ(device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE), D3D_OK);
    EXPECT_EQ(GetInt(GL_BLEND_SRC_ALPHA), GL_ZERO);
    EXPECT_EQ(GetInt(GL_BLEND_DST_ALPHA), GL_ONE_MINUS_SRC_ALPHA);
    // The alpha equation is set before the colour one on purpose: the later BLENDOP call must
    // leave it alone while the mode is on.
    ASSERT_EQ(device->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_REVSUBTRACT), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_SUBTRACT), D3D_OK);
    EXPECT_EQ(GetInt(GL_BLEND_EQUATION_RGB), GL_FUNC_SUBTRACT);
    EXPECT_EQ(GetInt(GL_BLEND_EQUATION_ALPHA), GL_FUNC_REVERSE_SUBTRACT);
    ASSERT_EQ(device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE), D3D_OK);
    EXPECT_EQ(GetInt(GL_BLEND_EQUATION_ALPHA), GL_FUNC_SUBTRACT);
    EXPECT_EQ(GetInt(GL_BLEND_SRC_ALPHA), GL_ONE);
    // MIN and MAX keep the previous equation.
    ASSERT_EQ(device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_MAX), D3D_OK);
    EXPECT_EQ(GetInt(GL_BLEND_EQUATION_RGB), GL_FUNC_SUBTRACT);
}

// Follows the back face through the mode switch: it copies the clockwise states while two-sided
// mode is off and takes the counter-clockwise ones while it is on.
TEST_F(DeviceTest, StencilStatesFollowTheTwoSidedMode) {
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_REPLACE), D3D_OK);
    EXPECT_EQ(GetInt(GL_STENCIL_FAIL), GL_REPLACE);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_FAIL), GL_REPLACE);
    // Reference, mask and function are three states here but a single call in GL, so each change
    // has to carry the other two along.
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILREF, 5), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILMASK, 0x0F), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL), D3D_OK);
    EXPECT_EQ(GetInt(GL_STENCIL_FUNC), GL_EQUAL);
    EXPECT_EQ(GetInt(GL_STENCIL_REF), 5);
    EXPECT_EQ(GetInt(GL_STENCIL_VALUE_MASK), 0x0F);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_FUNC), GL_EQUAL);

    // Counter-clockwise operations wait for two-sided mode.
    ASSERT_EQ(device->SetRenderState(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_INCR), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_GREATER), D3D_OK);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_FAIL), GL_REPLACE);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_FUNC), GL_EQUAL);
    // Switching the mode on must send the two back-face states stored above. D3DSTENCILOP_INCR
    // wraps, hence GL_INCR_WRAP; the saturating operations map to GL's plain GL_INCR and GL_DECR,
    // which clamp.
    ASSERT_EQ(device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE), D3D_OK);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_FAIL), GL_INCR_WRAP);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_FUNC), GL_GREATER);
    EXPECT_EQ(GetInt(GL_STENCIL_FAIL), GL_REPLACE);
    // In two-sided mode the clockwise states act on the front only.
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT), D3D_OK);
    EXPECT_EQ(GetInt(GL_STENCIL_PASS_DEPTH_PASS), GL_DECR);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_KEEP);
    // The reference value has no counter-clockwise twin, so it reaches both faces, and doing so
    // must not replace the back function with the front one.
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILREF, 9), D3D_OK);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_REF), 9);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_FUNC), GL_GREATER);
    // Leaving the mode gives the back face the clockwise states as they are now, including the
    // DECRSAT that was set while the mode was on.
    ASSERT_EQ(device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE), D3D_OK);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_FUNC), GL_EQUAL);
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_DECR);
}

TEST_F(DeviceTest, DepthCullAndColourMaskStates) {
    ASSERT_EQ(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL), D3D_OK);
    EXPECT_EQ(GetInt(GL_DEPTH_FUNC), GL_GEQUAL);
    // Comparison functions run from 1 to 8, so 9 is refused and GL keeps the function it had.
    EXPECT_EQ(device->SetRenderState(D3DRS_ZFUNC, 9), D3DERR_REFUSED);
    EXPECT_EQ(GetInt(GL_DEPTH_FUNC), GL_GEQUAL);
    // Clockwise faces are GL's front faces in this device, so culling CW removes GL_FRONT and
    // culling CCW removes GL_BACK.
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(GetInt(GL_CULL_FACE_MODE), GL_FRONT);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), D3D_OK);
    EXPECT_EQ(GetInt(GL_CULL_FACE_MODE), GL_BACK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));

    // Clear writes every channel and all of depth and stencil, then puts the masks back.
    ASSERT_EQ(device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILWRITEMASK, 0x03), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            D3DCOLOR_ARGB(255, 10, 20, 30), 0.5f, 7),
              D3D_OK);
    // Green and blue arrive although only red is writable, so the colour mask was open during the
    // clear.
    EXPECT_EQ(Describe(ViewPixel(5, 5)), Describe({10, 20, 30, 255}));
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0]);
    EXPECT_FALSE(mask[1] || mask[2] || mask[3]);
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_FALSE(depthMask);
    EXPECT_EQ(GetInt(GL_STENCIL_WRITEMASK), 0x03);
    EXPECT_EQ(GetInt(GL_STENCIL_CLEAR_VALUE), 7);
    GLfloat depthClear = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depthClear);
    EXPECT_FLOAT_EQ(depthClear, 0.5f);

    // With the red-only mask a colour clear through GL alone changes only red.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Only red goes to 255 while 20 and 30 stay, which shows the restored mask at work in GL and
    // not just reported by it.
    EXPECT_EQ(Describe(ViewPixel(5, 5)), Describe({255, 20, 30, 255}));
}

TEST_F(DeviceTest, StageSamplerAndTransformStatesAreStoredAndChecked) {
    DWORD value = 0;
    ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_COLOROP, &value), D3D_OK);
    // The starting values are the device's own: even stage 0 begins disabled, and each texture
    // coordinate index is expected to begin as its stage number, 5 for stage 5.
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
    ASSERT_EQ(device->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX, &value), D3D_OK);
    EXPECT_EQ(value, 5u);
    ASSERT_EQ(device->GetTextureStageState(3, D3DTSS_CONSTANT, &value), D3D_OK);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(device->SetTextureStageState(7, D3DTSS_ALPHAOP, D3DTOP_MODULATE), D3D_OK);
    ASSERT_EQ(device->GetTextureStageState(7, D3DTSS_ALPHAOP, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
    // Stages run from 0 to 7, and D3DTSS_CONSTANT, 32, is the last stage state, so 8 and 33 are
    // the first numbers out of range.
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_ALPHAOP, 1), D3DERR_REFUSED);
    EXPECT_EQ(device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(33), 1), D3DERR_REFUSED);

    ASSERT_EQ(device->GetSamplerState(15, D3DSAMP_MIPFILTER, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR));
    ASSERT_EQ(device->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3D_OK);
    ASSERT_EQ(device->GetSamplerState(2, D3DSAMP_ADDRESSU, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_CLAMP));
    // The border colour is accepted but not kept: the read succeeds without writing, so the marker
    // 1234 survives. Callers can't rely on the output being filled in.
    value = 1234;
    EXPECT_EQ(device->SetSamplerState(2, D3DSAMP_BORDERCOLOR, 99), D3D_OK);
    EXPECT_EQ(device->GetSamplerState(2, D3DSAMP_BORDERCOLOR, &value), D3D_OK);
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_ADDRESSU, 1), D3DERR_REFUSED);

    // Each matrix differs from the identity in another element, so a mix-up between the three
    // slots would show in the comparison.
    D3DXMATRIX world, view, projection, out;
    D3DXMatrixIdentity(&world);
    world._41 = 3.0f;
    D3DXMatrixIdentity(&view);
    view._22 = 2.0f;
    D3DXMatrixIdentity(&projection);
    projection._33 = 0.5f;
    ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &out), D3D_OK);
    EXPECT_EQ(std::memcmp(&out, &view, sizeof(D3DMATRIX)), 0);
    ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &out), D3D_OK);
    EXPECT_EQ(out._41, 3.0f);
    EXPECT_EQ(device->SetTransform(D3DTS_TEXTURE7, &world), D3D_OK);
    // Texture matrices can be set but not read back; the getter refuses them even just after a
    // successful set.
    EXPECT_EQ(device->GetTransform(D3DTS_TEXTURE7, &out), D3DERR_REFUSED);
    EXPECT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(1), &world), D3DERR_REFUSED);
}

// A range is accepted only if it fits whole: 256 registers for vertex shaders and 32 for pixel
// shaders.
TEST_F(DeviceTest, ShaderConstantsAreRangeCheckedAndKept) {
    float data[7 * 4];
    for (int i = 0; i < 7 * 4; ++i)
        data[i] = static_cast<float>(i);
    // 250 + 7 = 257 is one register too many, while 250 + 6 = 256 just fits.
    EXPECT_EQ(device->SetVertexShaderConstantF(250, data, 7), D3DERR_REFUSED);
    EXPECT_EQ(device->SetVertexShaderConstantF(250, data, 6), D3D_OK);
    // In 32 bits this start plus 2 wraps round to 1, so a check that only compares the sum with
    // 256 would let it through.
    EXPECT_EQ(device->SetVertexShaderConstantF(0xFFFFFFFFu, data, 2), D3DERR_REFUSED);
    float back[6 * 4] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(250, back, 6), D3D_OK);
    EXPECT_EQ(std::memcmp(back, data, sizeof(back)), 0);
    EXPECT_EQ(device->GetVertexShaderConstantF(251, back, 6), D3DERR_REFUSED);
    EXPECT_EQ(device->SetPixelShaderConstantF(30, data, 3), D3DERR_REFUSED);
    EXPECT_EQ(device->SetPixelShaderConstantF(30, data, 2), D3D_OK);
    ASSERT_EQ(device->GetPixelShaderConstantF(31, back, 1), D3D_OK);
    // The values count up from 0, four to a register. Register 31 is the second one written from
    // 30, so it starts with 4.
    EXPECT_EQ(back[0], 4.0f);
    const int ints[4] = {};
    // Integer and boolean constants are refused even for a valid register and count; only float
    // constants are kept.
    EXPECT_EQ(device->SetVertexShaderConstantI(0, ints, 1), D3DERR_REFUSED);
    EXPECT_EQ(device->SetPixelShaderConstantB(0, ints, 1), D3DERR_REFUSED);
    IDirect3DQuery9* query = nullptr;
    EXPECT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3DERR_NOTAVAILABLE);
}

// Begin and end must alternate: an end without a begin fails, and so does a second begin inside an
// open scene.
TEST_F(DeviceTest, ScenesPairAndGammaRampReadsZero) {
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    D3DGAMMARAMP ramp;
    // The fill pattern is not zero, so the zeros checked below must have been written by
    // GetGammaRamp.
    std::memset(&ramp, 0xAB, sizeof(ramp));
    device->GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.blue[255], 0);
    device->SetGammaRamp(0, D3DSGR_CALIBRATE, &ramp);
}

TEST_F(DeviceTest, TexturesAreHeldByTheDeviceWhileSet) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device->SetTexture(3, texture), D3D_OK);
    // AddRef serves as a probe of the count: the creator's reference, the device's and this one
    // make 3. The Release after it takes the probe away again.
    EXPECT_EQ(texture->AddRef(), 3u);
    texture->Release();
    ASSERT_EQ(device->SetTexture(3, nullptr), D3D_OK);
    // Clearing the slot dropped the device's reference, leaving the creator's and the probe's.
    EXPECT_EQ(texture->AddRef(), 2u);
    texture->Release();
    // Texture slots end at 15; the refused call must not take a reference, or the count of 1 at
    // the end would be 2.
    EXPECT_EQ(device->SetTexture(16, texture), D3DERR_REFUSED);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    // The device's reference keeps it alive after the caller lets go.
    EXPECT_EQ(texture->Release(), 1u);
}

}  // namespace

namespace {

// Reads the texture bound to the active unit, so it is meant to follow a BindForSampling call,
// which leaves its own unit active.
GLint TexParameter(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

TEST_F(DeviceTest, BindForSamplingSetsOnlyChangedParameters) {
    IDirect3DTexture9* full = nullptr;
    // A level count of 0 asks for the whole chain, 8, 4, 2 and 1, which is what allows a mipmapped
    // filter below.
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &full, nullptr), D3D_OK);
    // ADDRESSU, ADDRESSV, ADDRESSW, MAGFILTER, MINFILTER, MIPFILTER, MAXANISOTROPY
    const DWORD states[7] = {
        D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR, 1};
    ASSERT_TRUE(full->BindForSampling(2, states));
    EXPECT_EQ(GetInt(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
    EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D),
              static_cast<GLint>(static_cast<IDirect3DTextureDefault9*>(full)->GetGLTexture()));
    EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);
    EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(TexParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // POINT within a level and LINEAR between levels combine into this one GL filter; GL has no
    // separate mip filter.
    EXPECT_EQ(TexParameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    // Unchanged states issue no parameter call: a value set behind the texture's back stays.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    ASSERT_TRUE(full->BindForSampling(2, states));
    EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

    // A texture without its full mip chain samples without mipmaps.
    IDirect3DTexture9* partial = nullptr;
    // Two levels stop at 4 by 4, short of the 1 by 1 end. GL treats a texture with missing levels
    // as incomplete under a mipmapped filter, so MIPFILTER is dropped and plain GL_LINEAR remains.
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &partial, nullptr), D3D_OK);
    const DWORD linear[7] = {
        D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER, D3DTADDRESS_WRAP, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 1};
    ASSERT_TRUE(partial->BindForSampling(0, linear));
    EXPECT_EQ(GetInt(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(TexParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    // Border addressing is expected to fall back to clamping at the edge.
    EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    full->Release();
    partial->Release();
    // Deleting the texture last bound through the layer unbinds it.
    EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D), 0);
}

}  // namespace
