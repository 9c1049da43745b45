/*
 * Tests a D3DX sprite object by drawing small tinted quads on a black target and reading pixels or
 * device state back. A shared fixture owns the sprite and a white texture, and each test runs
 * Begin, then pairs of Place and Draw, then End. Pixels are read after End, since quads may wait
 * in a batch until then. The cases cover batch overflow, colour channel order, texture changes and
 * immediate draws, restored device state, and use after the lost and reset notifications.
 */
#include "D3D9DrawTestSupport.h"
#include "d3d9/d3dx/D3DX9Core.h"

using namespace d3d9test;

namespace {

// Fixture that gives each test a fresh sprite and a cleared target. TearDown also runs when SetUp
// stops early, so the members start as null and are tested before release.
class SpriteTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this check keeps the
        // lines below from using a device that was not created.
        if (HasFatalFailure())
            return;
        // Tests that expect kBlack where no quad landed depend on this clear.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
        ASSERT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
        // With a single white texel, the colour passed to Draw becomes the colour on screen, and
        // the scale passed to Place equals the quad's size in pixels.
        white = MakeTexture(device, 1, 1, {kWhite});
        ASSERT_NE(white, nullptr);
    }

    void TearDown() override {
        // Unbinds the texture from stage 0 before its release, so the device no longer holds a
        // reference to it.
        if (device)
            device->SetTexture(0, nullptr);
        if (white)
            white->Release();
        if (sprite) {
            // The count must reach zero here, so a test that adds a reference to the sprite has to
            // drop it again. This runs before the base TearDown because the sprite was created
            // from the device.
            EXPECT_EQ(sprite->Release(), 0u);
        }
        DeviceTest::TearDown();
    }

    // Places the next quad at (x, y) with a uniform scale.
    void Place(float x, float y, float scale = 1.0f) {
        D3DXMATRIX transform;
        D3DXMatrixIdentity(&transform);
        // Scaling applies before translation with these row-vector matrices, so x and y stay in
        // target pixels whatever the scale. A 2 x 2 texture at scale 4 placed at x = 8 covers
        // pixels 8 to 15.
        transform._11 = transform._22 = scale;
        transform._41 = x;
        transform._42 = y;
        sprite->SetTransform(&transform);
    }

    // Uses a non-fatal check, so one wrong pixel is reported and the remaining ones are still
    // compared.
    void ExpectPixel(const std::vector<uint8_t>& pixels, int x, int y, const Pixel& expected) {
        const Pixel actual = PixelAt(pixels, kWidth, x, y);
        EXPECT_TRUE(Near(actual, expected))
            << x << "," << y << ": " << Describe(actual) << " expected " << Describe(expected);
    }

    ID3DXSprite* sprite = nullptr;
    IDirect3DTexture9* white = nullptr;
};

// 51 quads of one texture: a full batch of 50 and a second draw for the last one.
TEST_F(SpriteTest, FiftyOneQuadsOfOneTextureAllLand) {
    // Since 37 is odd, the red values modulo 256 differ for all 51 quads, so a quad in the wrong
    // cell shows up as a wrong colour.
    auto colourOf = [](int i) {
        return D3DCOLOR_ARGB(255, (i * 37) & 0xFF, (i * 91 + 40) & 0xFF, (i * 53 + 90) & 0xFF);
    };
    ASSERT_EQ(sprite->Begin(0), D3D_OK);
    for (int i = 0; i < 51; ++i) {
        // Lays the quads out in rows of 16 cells, 4 pixels wide and high. Quad 50, the first
        // beyond a full batch, is in column 2 of row 3, at (8, 12).
        Place(static_cast<float>((i % 16) * 4), static_cast<float>((i / 16) * 4), 4.0f);
        ASSERT_EQ(sprite->Draw(white, nullptr, nullptr, nullptr, colourOf(i), 0), D3D_OK);
    }
    ASSERT_EQ(sprite->End(), D3D_OK);

    const std::vector<uint8_t> pixels = view->ReadPixels();
    for (int i = 0; i < 51; ++i) {
        const D3DCOLOR c = colourOf(i);
        const Pixel expected = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                                255};
        // The offset of 2 samples inside the cell, away from its edges; quad 50 is read at (10,
        // 14).
        ExpectPixel(pixels, (i % 16) * 4 + 2, (i / 16) * 4 + 2, expected);
    }
    // The cell after the last quad stays clear.
    ExpectPixel(pixels, (51 % 16) * 4 + 2, (51 / 16) * 4 + 2, kBlack);
}

TEST_F(SpriteTest, ColourIsStoredWithRedAndBlueExchanged) {
    ASSERT_EQ(sprite->Begin(0), D3D_OK);
    Place(0, 0, 8.0f);
    ASSERT_EQ(sprite->Draw(white, nullptr, nullptr, nullptr, 0xFF102030, 0), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    // The colour 0xFF102030 has red 0x10 and blue 0x30, and the pixel must read back in that
    // order. Unequal channels make a swap visible, which white or green would hide.
    ExpectPixel(pixels, 4, 4, {0x10, 0x20, 0x30, 0xFF});
}

// Alternating textures, the immediate path, source rectangles and placement by the transform.
TEST_F(SpriteTest, TextureRunsImmediateQuadsAndSourceRectangles) {
    IDirect3DTexture9* quadrants = MakeTexture(device, 2, 2, {kRed, kGreen, kBlue, kWhite});
    ASSERT_NE(quadrants, nullptr);
    std::vector<Pixel> blockTexels(16);
    // Repeats the four quadrant colours as 2 x 2 blocks, giving linear filtering neighbours of
    // equal colour inside a block.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            blockTexels[y * 4 + x] = y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
    IDirect3DTexture9* blocks = MakeTexture(device, 4, 4, blockTexels);
    ASSERT_NE(blocks, nullptr);
    ASSERT_EQ(sprite->Begin(0), D3D_OK);
    // A, B, A: three runs.
    Place(0, 0, 8.0f);
    ASSERT_EQ(sprite->Draw(white, nullptr, nullptr, nullptr, 0xFFFFFFFF, 0), D3D_OK);
    Place(8, 0, 4.0f);
    ASSERT_EQ(sprite->Draw(quadrants, nullptr, nullptr, nullptr, 0xFFFFFFFF, 0), D3D_OK);
    Place(16, 0, 8.0f);
    ASSERT_EQ(sprite->Draw(white, nullptr, nullptr, nullptr, 0xFF0000FF, 0), D3D_OK);
    // Immediate: a different texture than the batch's, drawn at once from the quad buffer. The
    // sprite filters linearly: the source rectangle is a 2 x 2 block of one colour.
    const RECT blueBlock = {0, 2, 2, 4};
    Place(24, 0, 4.0f);
    ASSERT_EQ(sprite->Draw(blocks, &blueBlock, nullptr, nullptr, 0xFFFFFFFF, 1), D3D_OK);
    // Immediate flag, but the quad joins the batch: same texture as the batch and room left.
    Place(32, 0, 8.0f);
    ASSERT_EQ(sprite->Draw(white, nullptr, nullptr, nullptr, 0xFF00FF00, 0), D3D_OK);
    Place(40, 0, 8.0f);
    ASSERT_EQ(sprite->Draw(white, nullptr, nullptr, nullptr, 0xFFFF0000, 1), D3D_OK);
    // A null source rectangle and the full rectangle give the same quad.
    const RECT full = {0, 0, 2, 2};
    Place(0, 16, 4.0f);
    ASSERT_EQ(sprite->Draw(quadrants, &full, nullptr, nullptr, 0xFFFFFFFF, 0), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);

    const std::vector<uint8_t> pixels = view->ReadPixels();
    ExpectPixel(pixels, 4, 4, kWhite);
    // The two-texel quad is sampled near its corners, because linear filtering blends the colours
    // towards its middle. Pixel 9 lies within the outer half of the first texel, and pixel 14
    // within that of the second.
    ExpectPixel(pixels, 9, 1, kRed);
    ExpectPixel(pixels, 14, 1, kGreen);
    ExpectPixel(pixels, 9, 6, kBlue);
    ExpectPixel(pixels, 14, 6, kWhite);
    ExpectPixel(pixels, 20, 4, kBlue);
    ExpectPixel(pixels, 28, 4, kBlue);
    ExpectPixel(pixels, 36, 4, kGreen);
    ExpectPixel(pixels, 44, 4, kRed);
    // The top row of quads ends at x = 48, so this pixel keeps the clear colour.
    ExpectPixel(pixels, 50, 4, kBlack);
    // These are the same offsets within the quad as for the one drawn with a null rectangle, moved
    // from (8, 0) to (0, 16).
    ExpectPixel(pixels, 1, 17, kRed);
    ExpectPixel(pixels, 6, 17, kGreen);
    ExpectPixel(pixels, 1, 22, kBlue);
    ExpectPixel(pixels, 6, 22, kWhite);
    blocks->Release();
    quadrants->Release();
}

TEST_F(SpriteTest, EndRestoresTheStateBeginChanged) {
    D3DXMATRIX world, view_, projection;
    D3DXMatrixIdentity(&world);
    // Each matrix differs from identity in a different element, so a transform left at identity or
    // restored to the wrong slot fails the checks at the end.
    world._41 = 3.0f;
    D3DXMatrixIdentity(&view_);
    view_._42 = 5.0f;
    D3DXMatrixIdentity(&projection);
    projection._11 = 0.5f;
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view_);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    const D3DRENDERSTATETYPE states[6] = {D3DRS_ZENABLE,          D3DRS_ZWRITEENABLE,    D3DRS_FOGENABLE,
                                          D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_CULLMODE};
    const DWORD stateValues[6] = {D3DZB_TRUE, 1, 1, 0, 1, D3DCULL_CCW};
    for (int i = 0; i < 6; ++i)
        device->SetRenderState(states[i], stateValues[i]);
    const D3DSAMPLERSTATETYPE samplers[5] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER, D3DSAMP_ADDRESSU,
                                             D3DSAMP_ADDRESSV};
    const DWORD samplerValues[5] = {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR};
    for (int i = 0; i < 5; ++i)
        device->SetSamplerState(0, samplers[i], samplerValues[i]);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);

    ASSERT_EQ(sprite->Begin(0), D3D_OK);
    DWORD value = 0;
    // Blending was set to 0 above, so reading 1 here proves that Begin changed it and that the
    // later check tests a real restore.
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 1u);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    Place(0, 0, 4.0f);
    ASSERT_EQ(sprite->Draw(white, nullptr, nullptr, nullptr, 0xFFFFFFFF, 0), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);

    for (int i = 0; i < 6; ++i) {
        device->GetRenderState(states[i], &value);
        EXPECT_EQ(value, stateValues[i]) << "render state " << states[i];
    }
    for (int i = 0; i < 5; ++i) {
        device->GetSamplerState(0, samplers[i], &value);
        EXPECT_EQ(value, samplerValues[i]) << "sampler state " << samplers[i];
    }
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_ADD));
    device->GetTextureStageState(0, D3DTSS_ALPHAARG2, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTA_TFACTOR));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
    D3DMATRIX out;
    device->GetTransform(D3DTS_WORLD, &out);
    // Exact comparison works because 3, 5 and 0.5 have exact float representations and are only
    // stored and read back.
    EXPECT_EQ(out._41, 3.0f);
    device->GetTransform(D3DTS_VIEW, &out);
    EXPECT_EQ(out._42, 5.0f);
    device->GetTransform(D3DTS_PROJECTION, &out);
    EXPECT_EQ(out._11, 0.5f);
}

TEST_F(SpriteTest, LostAndResetDeviceRebuildTheBatchBuffers) {
    IDirect3DDevice9* owner = nullptr;
    EXPECT_EQ(sprite->GetDevice(nullptr), D3DERR_REFUSED);
    ASSERT_EQ(sprite->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, device);
    EXPECT_EQ(sprite->Draw(nullptr, nullptr, nullptr, nullptr, 0xFFFFFFFF, 0), D3DERR_REFUSED);

    ASSERT_EQ(sprite->Begin(0), D3D_OK);
    Place(0, 0, 8.0f);
    ASSERT_EQ(sprite->Draw(white, nullptr, nullptr, nullptr, 0xFFFF0000, 0), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    // Only the sprite is notified; the device itself is not reset. The white texture and the red
    // quad already drawn therefore remain, and both quads can be checked in one read at the end.
    ASSERT_EQ(sprite->OnLostDevice(), D3D_OK);
    ASSERT_EQ(sprite->OnResetDevice(), D3D_OK);
    ASSERT_EQ(sprite->Begin(0), D3D_OK);
    Place(8, 0, 8.0f);
    ASSERT_EQ(sprite->Draw(white, nullptr, nullptr, nullptr, 0xFF0000FF, 0), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);

    const std::vector<uint8_t> pixels = view->ReadPixels();
    ExpectPixel(pixels, 4, 4, kRed);
    ExpectPixel(pixels, 12, 4, kBlue);
    // A result of 2 shows that the fixture held the sole reference, and the Release below returns
    // the count to 1 for TearDown.
    EXPECT_EQ(sprite->AddRef(), 2u);
    EXPECT_EQ(sprite->Release(), 1u);
}

}  // namespace
