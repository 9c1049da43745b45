/*
 * Drives the textures and render targets of a Direct3D 9 layer built on OpenGL ES, and compares
 * what comes out with texels worked out by hand or drawn by the driver. Data usually goes in
 * through a lock, a copy and an unlock, then BindForSampling binds the texture and a RawPainter
 * draws it, so a bind must come before each draw that is meant to show a different texture.
 * Targets are filled by Clear and read back through a lock. Some tests switch flags inside the
 * device or environment variables to compare two implementations, and put them back at the end.
 */
#include "d3d9/D3D9Texture.h"
#include "D3D9ResourceTestSupport.h"
#include "d3d9/D3D9Etc1.h"
#include "d3d9/D3D9Mipmaps.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/d3dx/D3DX9Tex.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace d3d9test;

namespace {

// Point sampling with clamped addressing and no mip filter: ADDRESSU, V, W, MAG, MIN, MIP, ANISO.
struct Sampler {
    // Tests override single entries by index: 0 for the U address, 3 for magnification, 4 for
    // minification, 5 for the mip filter and 6 for anisotropy. With the mip filter at NONE, level
    // 0 is sampled whether or not the lower levels exist; a test that wants to see lower levels
    // must set entry 5.
    DWORD states[7] = {
        D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, 1};
};

// Compares the four channels one by one. The bytes are widened to int first, so 0 against 1 gives
// a difference of 1 and does not wrap. A tolerance of 0 asks for equality.
bool NearTexel(const Pixel& a, const Pixel& b, int tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])) > tolerance)
            return false;
    return true;
}

// A flat ETC1 block (individual mode, codeword 0, every pixel index 0): each channel is the
// 4-bit value repeated to 8 bits, plus 2.
std::array<uint8_t, 8> FlatEtc1Block(uint8_t r4, uint8_t g4, uint8_t b4) {
    // In individual mode a colour byte holds one 4-bit value for each half of the block, so
    // repeating the value makes both halves the same colour: 15 gives 0xFF and 8 gives 0x88. The
    // arguments must lie in 0..15, since a larger value would spill into the other half.
    return {static_cast<uint8_t>(r4 << 4 | r4),
            static_cast<uint8_t>(g4 << 4 | g4),
            static_cast<uint8_t>(b4 << 4 | b4),
            0,
            0,
            0,
            0,
            0};
}

// Gives the colour a decoder must produce for the same arguments to FlatEtc1Block. Multiplying by
// 17 repeats the four bits, so 8 becomes 136 and then 138 with the modifier; 15 becomes 257 and is
// clamped to 255, and 0 becomes 2. ETC1 has no alpha, so that channel is 255.
Pixel Etc1Colour(uint8_t r4, uint8_t g4, uint8_t b4) {
    auto channel = [](uint8_t c) { return static_cast<uint8_t>(c * 17 + 2 > 255 ? 255 : c * 17 + 2); };
    return {channel(r4), channel(g4), channel(b4), 255};
}

// Adds creation and filling of textures to the device fixture, so that the tests can concentrate
// on what is sampled or read back.
class TextureTest : public DeviceTest {
protected:
    // Returns the layer's own class rather than the interface, because the tests call members such
    // as BindForSampling and IsStoragePending. A failed creation is recorded here and yields null,
    // which callers check before going on. The caller owns the reference and must release it. A
    // level count of 0 asks for the full chain down to 1 x 1.
    IDirect3DTextureDefault9* Make(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr), D3D_OK);
        return static_cast<IDirect3DTextureDefault9*>(texture);
    }

    // Locks a whole level (DISCARD), copies `bytes` in row by row at the lock's pitch and unlocks.
    static void Fill(IDirect3DTexture9* texture, UINT level, const void* bytes, size_t rowBytes, UINT rows) {
        D3DLOCKED_RECT locked = {};
        // A failed assertion here leaves this helper but not the test that called it, so the
        // caller carries on with the failure already recorded.
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
        // The source rows are packed at rowBytes while the destination rows are Pitch bytes apart,
        // so the two offsets are computed separately and the copy does not depend on their being
        // equal.
        for (UINT y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        static_cast<const uint8_t*>(bytes) + y * rowBytes, rowBytes);
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
};

// Four texels (2 x 2) in each pixel format, drawn with point sampling: what GL samples must be
// what was written, in GL byte order; a managed texture's next lock shows the same bytes.
TEST_F(TextureTest, EveryPixelFormatUploadsAndSamplesAsWritten) {
    // The painter has as many pixels as the texture has texels, so with point sampling pixel (x,
    // y) shows texel (x, y) unblended.
    RawPainter painter(2, 2);
    ASSERT_TRUE(painter.complete);
    struct Case {
        D3DFORMAT format;
        std::vector<uint8_t> bytes;
        std::array<Pixel, 4> expected;
        int tolerance;
    };
    // Stores the low byte first, as the 16-bit formats lie in memory: 0xF800 becomes 0x00, 0xF8.
    auto u16 = [](uint16_t v) { return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    };
    // Bytes lie in R, G, B, A order, and X8R8G8B8 takes three bytes per texel here, hence 12 bytes
    // for four texels. Formats without alpha must sample as 255. The R5G6B5 texel 0x8410 holds 16,
    // 32, 16, which scale to 16 * 255 / 31 = 132 and 32 * 255 / 63 = 130. A depth of 0x8000 is
    // about half, so 128, and D24S8 keeps its depth in the upper 24 bits. The packed formats get a
    // tolerance of 1 for rounding.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8,
         {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 10, 20, 30, 0},
         {{{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 64}, {10, 20, 30, 0}}},
         0},
        {D3DFMT_R8G8B8,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
         {{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 255}}},
         0},
        {D3DFMT_X8R8G8B8,
         {1, 2, 3, 40, 50, 60, 70, 80, 90, 200, 210, 220},
         {{{1, 2, 3, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {200, 210, 220, 255}}},
         0},
        {D3DFMT_R5G6B5,
         join({u16(0xF800), u16(0x07E0), u16(0x001F), u16(0x8410)}),
         {{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {132, 130, 132, 255}}},
         1},
        {D3DFMT_A8, {255, 128, 64, 0}, {{{0, 0, 0, 255}, {0, 0, 0, 128}, {0, 0, 0, 64}, {0, 0, 0, 0}}}, 0},
        {D3DFMT_A8L8,
         {200, 255, 100, 128, 50, 64, 0, 0},
         {{{200, 200, 200, 255}, {100, 100, 100, 128}, {50, 50, 50, 64}, {0, 0, 0, 0}}},
         0},
        {D3DFMT_D16,
         join({u16(0xFFFF), u16(0x8000), u16(0x4000), u16(0)}),
         {{{255, 255, 255, 255}, {128, 128, 128, 255}, {64, 64, 64, 255}, {0, 0, 0, 255}}},
         1},
        {D3DFMT_D24S8,
         join({u32(0xFFFFFF00u), u32(0x80000000u), u32(0x40000000u), u32(0)}),
         {{{255, 255, 255, 255}, {128, 128, 128, 255}, {64, 64, 64, 255}, {0, 0, 0, 255}}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Depth formats exist only as targets of the default pool.
        const bool depth = c.format == D3DFMT_D16 || c.format == D3DFMT_D24S8;
        IDirect3DTextureDefault9* texture =
            Make(2, 2, 1, depth ? D3DUSAGE_DEPTHSTENCIL : 0, c.format, depth ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
        ASSERT_NE(texture, nullptr);
        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
        // Two rows make up the image, so half of the bytes is one row: 12 bytes of R8G8B8 give
        // rows of 6.
        const size_t row = c.bytes.size() / 2;
        EXPECT_EQ(locked.Pitch, static_cast<INT>(row));
        // A row holds two texels, so the bits per texel are row * 8 / 2, or row * 4: for R8G8B8, 6
        // * 4 = 24.
        EXPECT_EQ(locked.BitsPerPixel, row * 4);
        std::memcpy(locked.pBits, c.bytes.data(), row);
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + locked.Pitch, c.bytes.data() + row, row);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // The temporary Sampler lives until the end of the full expression, so its array is valid
        // for the whole call.
        ASSERT_TRUE(texture->BindForSampling(0, Sampler().states));
        const std::vector<uint8_t> pixels = painter.DrawBoundTexture();
        for (int i = 0; i < 4; ++i) {
            const Pixel actual = painter.At(pixels, i % 2, i / 2);
            EXPECT_TRUE(NearTexel(actual, c.expected[i], c.tolerance))
                << "texel " << i << ": " << Describe(actual) << " expected " << Describe(c.expected[i]);
        }
        if (!depth) {
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            // Compares both rows in one go, which works because the pitch was found equal to the
            // row size, with no padding in between.
            EXPECT_EQ(std::memcmp(locked.pBits, c.bytes.data(), c.bytes.size()), 0);
            ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        }
        // A count of 0 shows that the test held the last reference, so neither the locks nor the
        // bind for sampling kept one.
        EXPECT_EQ(texture->Release(), 0u);
    }
}

// ETC1 levels are whole 8-byte blocks of 4 x 4 pixels, so 2 x 2 and 1 x 1 levels take one block.
TEST_F(TextureTest, Etc1LevelsOfEverySizeUploadAndSample) {
    RawPainter painter(8, 8);
    ASSERT_TRUE(painter.complete);
    // A level count of 0 gives the whole chain for 8 x 8: 8, 4, 2 and 1 texels wide, four levels.
    IDirect3DTextureDefault9* texture = Make(8, 8, 0, 0, D3DFMT_ETC1, D3DPOOL_MANAGED);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    const uint8_t levelColours[4][3] = {{15, 0, 8}, {0, 15, 4}, {2, 4, 15}, {15, 15, 15}};
    // Bytes per level at 8 bytes a block: 8 x 8 takes four blocks, and the three smaller levels
    // one block apiece.
    const UINT sizes[4] = {32, 8, 8, 8};
    for (UINT level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        const std::array<uint8_t, 8> block =
            FlatEtc1Block(levelColours[level][0], levelColours[level][1], levelColours[level][2]);
        std::vector<uint8_t> data;
        for (UINT b = 0; b < sizes[level] / 8; ++b)
            data.insert(data.end(), block.begin(), block.end());
        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
        EXPECT_EQ(locked.BitsPerPixel, 4u);
        // The pitch is that of one pixel row at 4 bits a pixel, so the levels give 4, 2, 1 and,
        // for the 1 x 1 level, 4 / 8 = 0. It cannot be used to step through rows of blocks, which
        // is why the data is copied in one piece.
        EXPECT_EQ(locked.Pitch, static_cast<INT>((8 >> level) * 4 / 8));
        std::memcpy(locked.pBits, data.data(), data.size());
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    Sampler sampler;
    // Without a mip filter the draws below would stay on level 0. Point picks the one nearest
    // level without blending two.
    sampler.states[5] = D3DTEXF_POINT;
    ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
    for (int level = 0; level < 4; ++level) {
        // The fraction keeps the requested level away from the halfway point where rounding would
        // switch to a neighbour: 1.2 still lands on level 1. One bind serves all four draws, since
        // just the level changes.
        const std::vector<uint8_t> pixels = painter.DrawBoundTexture(level + 0.2f);
        const Pixel expected = Etc1Colour(levelColours[level][0], levelColours[level][1], levelColours[level][2]);
        EXPECT_EQ(Describe(painter.At(pixels, 0, 0)), Describe(expected)) << "level " << level;
        // The far corner proves that the whole level was filled, not just its first block.
        EXPECT_EQ(Describe(painter.At(pixels, 7, 7)), Describe(expected)) << "level " << level;
    }
    // Compressed data is filled by whole levels.
    D3DLOCKED_RECT locked = {};
    // The rectangle covers exactly one block, yet it is refused, so being aligned to blocks does
    // not make a partial lock acceptable for ETC1.
    const RECT part = {0, 0, 4, 4};
    EXPECT_EQ(texture->LockRect(0, &locked, &part, 0), D3DERR_REFUSED);
    texture->Release();

    // Two blocks side by side land side by side.
    RawPainter wide(8, 4);
    // The second part uses the default pool and no discard flag, so it also covers a whole-level
    // lock of ETC1 data on that path.
    texture = Make(8, 4, 1, 0, D3DFMT_ETC1, D3DPOOL_DEFAULT);
    ASSERT_NE(texture, nullptr);
    std::array<uint8_t, 16> blocks;
    const auto left = FlatEtc1Block(15, 0, 0), right = FlatEtc1Block(0, 0, 15);
    std::memcpy(blocks.data(), left.data(), 8);
    std::memcpy(blocks.data() + 8, right.data(), 8);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, blocks.data(), blocks.size());
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_TRUE(texture->BindForSampling(0, Sampler().states));
    const std::vector<uint8_t> pixels = wide.DrawBoundTexture();
    // Column 1 falls in the left block, which covers columns 0 to 3, and column 6 in the right
    // one, which covers 4 to 7. Swapped or overlapping blocks would show the wrong colour in at
    // least one of them.
    EXPECT_EQ(Describe(wide.At(pixels, 1, 1)), Describe(Etc1Colour(15, 0, 0)));
    EXPECT_EQ(Describe(wide.At(pixels, 6, 2)), Describe(Etc1Colour(0, 0, 15)));
    texture->Release();
}

// Decoding ETC1 at upload must give the pixels the driver's own decoder gives: blocks of every
// kind (individual and differential colours, both flips, every table, values that clamp), a
// level narrower than a block and a 1 x 1 level, drawn with point sampling both ways.
TEST_F(TextureTest, Etc1DecodedAtUploadSamplesLikeTheDriversDecoder) {
    // A fixed seed makes the same C library produce the same blocks on every run, so a mismatch
    // can be reproduced.
    std::srand(54);
    std::vector<uint8_t> blocks(8 * 8);  // eight blocks: 16 x 8 or 8 x 16 texels
    for (uint8_t& byte : blocks)
        byte = static_cast<uint8_t>(std::rand() >> 7);
    // Extremes that clamp at both ends: white and black bases with the largest modifiers.
    const uint8_t white[8] = {0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xFF};
    const uint8_t black[8] = {0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
    // The extremes go into the first two blocks, ahead of the random ones. The 2 x 2 and 1 x 1
    // cases take a single block, so they draw from the white one.
    std::memcpy(blocks.data(), white, 8);
    std::memcpy(blocks.data() + 8, black, 8);
    auto* internal = D3D9Internal(device);
    // The device's own choice is kept, because the loop below overrides it and later work on this
    // device should see it again.
    const bool chosen = internal->m_decodeEtc1;
    struct Case {
        UINT width, height;
    };
    // 16 x 8 and 8 x 16 use the same 64 bytes, once as four blocks by two and once as two by four,
    // so an error in the order of blocks or in the row step shows up in one shape even if the
    // other hides it.
    for (const Case& size : {Case{16, 8}, Case{2, 2}, Case{1, 1}, Case{8, 16}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        RawPainter painter(static_cast<int>(size.width), static_cast<int>(size.height));
        ASSERT_TRUE(painter.complete);
        std::vector<uint8_t> drawn[2];
        for (int decode = 0; decode < 2; ++decode) {
            // The flag is set before the texture is made, so that creation and upload both see the
            // same choice. Pass 0 leaves decoding to the driver and pass 1 has the layer do it.
            internal->m_decodeEtc1 = decode != 0;
            IDirect3DTextureDefault9* texture = Make(size.width, size.height, 1, 0, D3DFMT_ETC1, D3DPOOL_MANAGED);
            ASSERT_NE(texture, nullptr);
            D3DLOCKED_RECT locked = {};
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
            // The size comes from the layer's own function, as whole blocks are needed even for
            // small levels: 16 x 8 at 4 bits a pixel is 64 bytes, while 1 x 1 still takes a full
            // block of 8.
            const size_t bytes = D3D9ImageByteSize(D3DFMT_ETC1, 4, size.width, size.height);
            std::memcpy(locked.pBits, blocks.data(), bytes);
            ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            ASSERT_TRUE(texture->BindForSampling(0, Sampler().states));
            drawn[decode] = painter.DrawBoundTexture();
            texture->Release();
        }
        ASSERT_EQ(drawn[0].size(), drawn[1].size());
        // Walks both drawings pixel by pixel, four bytes at a time. The comparison is exact, with
        // no tolerance, because ETC1 decoding is defined in integers. In the message i / 4 is the
        // pixel number: for a width of 16, i = 72 is pixel 18, at column 2 of row 1.
        for (size_t i = 0; i < drawn[0].size(); i += 4) {
            const Pixel driver = {drawn[0][i], drawn[0][i + 1], drawn[0][i + 2], drawn[0][i + 3]};
            const Pixel decoded = {drawn[1][i], drawn[1][i + 1], drawn[1][i + 2], drawn[1][i + 3]};
            ASSERT_EQ(Describe(decoded), Describe(driver))
                << "texel " << (i / 4) % size.width << ", " << (i / 4) / size.width;
        }
        // Both are real pictures, not two blank ones.
        EXPECT_NE(std::count(drawn[1].begin(), drawn[1].end(), 0), static_cast<std::ptrdiff_t>(drawn[1].size()));
    }
    internal->m_decodeEtc1 = chosen;
}

// Who decodes ETC1: forced by the environment, else the layer on software renderers and drivers
// without the extension, the driver otherwise.
TEST(Etc1UploadChoice, FollowsTheEnvironmentThenTheDriver) {
    // The drivers in the table that are expected to decode natively must list the ETC1 extension;
    // the two other names stand around it so that it has to be found inside a longer list.
    const char* etc1 = "GL_OES_rgb8_rgba8 GL_OES_compressed_ETC1_RGB8_texture GL_OES_depth24";
    // A null in the first column means that the variable is unset. An unknown value such as
    // "other" must behave as if it were unset, and a null renderer with null extensions must be
    // accepted and lead to decoding in the layer.
    struct Case {
        const char* forced;
        const char* renderer;
        const char* extensions;
        D3D9Etc1Upload expected;
    } cases[] = {
        {nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", etc1, D3D9Etc1Upload::Decode},
        {nullptr, "softpipe", etc1, D3D9Etc1Upload::Decode},
        {nullptr, "Mali-G78", etc1, D3D9Etc1Upload::Native},
        {nullptr, "Mali-G78", "GL_OES_rgb8_rgba8", D3D9Etc1Upload::Decode},
        {nullptr, nullptr, nullptr, D3D9Etc1Upload::Decode},
        {"native", "llvmpipe", etc1, D3D9Etc1Upload::Native},
        {"decode", "Mali-G78", etc1, D3D9Etc1Upload::Decode},
        {"other", "Mali-G78", etc1, D3D9Etc1Upload::Native},
    };
    // The variable changes between cases within one process, so the choice has to read the
    // environment at each call; a value remembered from the first call would fail the later cases.
    for (const Case& c : cases) {
        if (c.forced)
            setenv("D3D9_ETC1_UPLOAD", c.forced, 1);
        else
            unsetenv("D3D9_ETC1_UPLOAD");
        const char* reason = nullptr;
        EXPECT_EQ(D3D9ChooseEtc1Upload(c.renderer, c.extensions, &reason), c.expected)
            << (c.forced ? c.forced : "-") << " " << (c.renderer ? c.renderer : "-");
        // A reason must be given for every outcome, including those that were not forced.
        EXPECT_NE(reason, nullptr);
    }
    // The variable belongs to the whole process, so it is removed before other tests create
    // devices.
    unsetenv("D3D9_ETC1_UPLOAD");
}

// What CheckDeviceFormat refuses cannot be made either: the engine then keeps to its byte formats.
TEST_F(TextureTest, TwoChannelFloatFormatsAreRefused) {
    // Both ways of making a target are tried, as a texture and as a plain surface, so that neither
    // path lets through what the other refuses.
    for (D3DFORMAT format : {D3DFMT_G16R16F, D3DFMT_G32R32F}) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture, nullptr),
                  D3DERR_REFUSED);
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(8, 8, format, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr),
                  D3DERR_REFUSED);
        // The pointers started as null and must still be null, so a caller that tests the pointer
        // instead of the result is not misled.
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(surface, nullptr);
    }
}

// Both families are compressed, but the layer treats them differently as render targets: the four
// PVRTC formats are refused with the output left null, while ETC1 is accepted. Creation is all
// that is checked here; nothing is drawn into the ETC1 target.
TEST_F(TextureTest, PvrtcTargetsAreRefusedAndEtc1TargetsAreNot) {
    for (D3DFORMAT format :
         {D3DFMT_PVRTC_RGB_2BPP, D3DFMT_PVRTC_RGBA_2BPP, D3DFMT_PVRTC_RGB_4BPP, D3DFMT_PVRTC_RGBA_4BPP}) {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(8, 8, format, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr),
                  D3DERR_REFUSED);
        EXPECT_EQ(surface, nullptr);
    }
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_ETC1, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr), D3D_OK);
    ASSERT_NE(surface, nullptr);
    surface->Release();
}

// Works through the rules for locks on a 4 x 4 texture with levels 0 to 2. Each refusal is
// followed by calls that must still work, which shows that a refused call leaves the lock state as
// it was.
TEST_F(TextureTest, LocksOutsideTheLevelOrRulesAreRefusedAndChangeNothing) {
    IDirect3DTextureDefault9* texture = Make(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(texture, nullptr);
    D3DLOCKED_RECT locked = {};
    // Level 1 exists, but a whole lock of it without the discard flag is refused; the same call
    // with the flag succeeds below. Level 0 has no such demand, as the rectangle lock with flags 0
    // further down shows.
    EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), D3DERR_REFUSED);
    // Three levels are numbered 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(texture->LockRect(3, &locked, nullptr, D3DLOCK_DISCARD), D3DERR_REFUSED);
    // An unlock without a matching lock is an error, and not a call that does nothing.
    EXPECT_EQ(texture->UnlockRect(1), D3DERR_REFUSED);
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    // Level 1 is 2 x 2 at four bytes a texel, so its pitch is 8 and its rectangle ends at 2, 2.
    EXPECT_EQ(locked.Pitch, 8);
    EXPECT_EQ(locked.Right, 2);
    EXPECT_EQ(locked.Bottom, 2);
    // A level can be locked once at a time. The refused second lock must not end the first: the
    // next unlock succeeds, and the one after it is refused because nothing is locked any more.
    EXPECT_EQ(texture->LockRect(1, &locked, nullptr, D3DLOCK_DISCARD), D3DERR_REFUSED);
    EXPECT_EQ(texture->UnlockRect(1), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(1), D3DERR_REFUSED);

    // In order: a negative left, a negative top, a right and a bottom beyond 4, no width, a top
    // below the bottom, a left beyond the right, and a left at the largest int. The last one must
    // fail through comparison of the edges, since adding to such a value would overflow.
    const RECT bad[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, 5, 2}, {0, 0, 2, 5},
                        {2, 0, 2, 2},  {0, 2, 2, 1},  {3, 0, 1, 2}, {0x7FFFFFFF, 0, 2, 2}};
    for (const RECT& rect : bad) {
        EXPECT_EQ(texture->LockRect(0, &locked, &rect, 0), D3DERR_REFUSED)
            << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
    }
    const RECT part = {1, 1, 3, 2};
    // The pitch belongs to the rectangle and not to the level: columns 1 to 2 are two texels, so 8
    // bytes, where a whole row of the level would be 16. The right and bottom edges are exclusive.
    ASSERT_EQ(texture->LockRect(0, &locked, &part, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 8);
    EXPECT_EQ(locked.Left, 1);
    EXPECT_EQ(locked.Top, 1);
    EXPECT_EQ(locked.Right, 3);
    EXPECT_EQ(locked.Bottom, 2);
    EXPECT_EQ(locked.BitsPerPixel, 32u);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    // A lock without a place for its result is refused. As it takes no lock, the texture can be
    // released straight afterwards.
    EXPECT_EQ(texture->LockRect(0, nullptr, nullptr, 0), D3DERR_REFUSED);
    texture->Release();
}

// A rectangle lock of a managed texture starts from the CPU copy; of a default-pool texture its
// contents are undefined. Either way the unlock updates only the rectangle in GL.
TEST_F(TextureTest, RectangleLocksUpdateOnlyTheirRectangle) {
    RawPainter painter(4, 2);
    ASSERT_TRUE(painter.complete);
    const Pixel red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    for (D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_DEFAULT}) {
        SCOPED_TRACE(pool);
        IDirect3DTextureDefault9* texture = Make(4, 2, 1, 0, D3DFMT_A8R8G8B8, pool);
        ASSERT_NE(texture, nullptr);
        std::vector<Pixel> all(8, red);
        // Eight red texels in two rows of 16 bytes give a known background, on which any write
        // outside the rectangle becomes visible.
        Fill(texture, 0, all.data(), 16, 2);

        // Covers columns 1 and 2 of row 0. It touches neither side nor the second row, so there is
        // untouched red around it to check.
        const RECT part = {1, 0, 3, 1};
        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(texture->LockRect(0, &locked, &part, 0), D3D_OK);
        // Two red texels are expected here because the managed copy was filled above. The default
        // pool promises no contents, so nothing is checked for it.
        if (pool == D3DPOOL_MANAGED) {
            EXPECT_EQ(std::memcmp(locked.pBits, red.data(), 4), 0);
            EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(locked.pBits) + 4, red.data(), 4), 0);
        }
        // The lock's pointer starts at the rectangle's first texel, so offsets 0 and 4 are columns
        // 1 and 2 of the level.
        std::memcpy(locked.pBits, blue.data(), 4);
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + 4, blue.data(), 4);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

        ASSERT_TRUE(texture->BindForSampling(0, Sampler().states));
        const std::vector<uint8_t> pixels = painter.DrawBoundTexture();
        const Pixel row0[4] = {red, blue, blue, red};
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(Describe(painter.At(pixels, x, 0)), Describe(row0[x])) << x;
            EXPECT_EQ(Describe(painter.At(pixels, x, 1)), Describe(red)) << x;
        }
        // A later lock of the whole level shows that the rectangle went into the CPU copy at its
        // place in the level: offset 8 is column 2, blue, and offset 12 is column 3, still red.
        if (pool == D3DPOOL_MANAGED) {
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(locked.pBits) + 8, blue.data(), 4), 0);
            EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(locked.pBits) + 12, red.data(), 4), 0);
            ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        }
        texture->Release();
    }
}

// A rectangle of a lower level that never had a whole upload still arrives.
TEST_F(TextureTest, RectangleOfALevelWithoutStorageIsKept) {
    RawPainter painter(4, 4);
    ASSERT_TRUE(painter.complete);
    // The chain is 4, 2 and 1 texels wide. Levels 0 and 2 are filled whole, and level 1 is left
    // out so that the rectangle lock is the first thing to touch it.
    IDirect3DTextureDefault9* texture = Make(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    ASSERT_NE(texture, nullptr);
    const Pixel red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255};
    std::vector<Pixel> level0(16, red);
    Fill(texture, 0, level0.data(), 16, 4);
    Fill(texture, 2, green.data(), 4, 1);
    const RECT corner = {0, 0, 1, 1};
    D3DLOCKED_RECT locked = {};
    // One texel of the 2 x 2 level is written. The layer has to give the whole level storage
    // before it can place the texel, and without a level of full size the chain would be
    // incomplete and sample as black.
    ASSERT_EQ(texture->LockRect(1, &locked, &corner, D3DLOCK_DISCARD), D3D_OK);
    std::memcpy(locked.pBits, blue.data(), 4);
    ASSERT_EQ(texture->UnlockRect(1), D3D_OK);
    // Updating part of a level that has no storage raises GL_INVALID_OPERATION, so this check
    // catches an upload that skipped the allocation.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    Sampler sampler;
    sampler.states[5] = D3DTEXF_POINT;
    ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
    const std::vector<uint8_t> pixels = painter.DrawBoundTexture(1.2f);
    // Pixel (0, 0) shows the written texel of level 1. The other three texels were never written,
    // so they are not checked.
    EXPECT_EQ(Describe(painter.At(pixels, 0, 0)), Describe(blue));
    texture->Release();
}

// Makes the same texture twice, with and without generated levels, and fills level 0 alone. The
// pass without them is the control: it shows that the blended colour in the first pass really
// comes from generated levels.
TEST_F(TextureTest, AutomaticMipmapsFollowLevelZero) {
    RawPainter painter(4, 4);
    ASSERT_TRUE(painter.complete);
    for (DWORD usage : {static_cast<DWORD>(D3DUSAGE_AUTOGENMIPMAP), static_cast<DWORD>(0)}) {
        SCOPED_TRACE(usage);
        IDirect3DTextureDefault9* texture = Make(4, 4, 0, usage, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->GetLevelCount(), 3u);
        std::vector<Pixel> texels(16);
        // The two left columns are red and the two right ones blue. Level 1 then averages texels
        // of one colour and stays red beside blue, while the 1 x 1 level mixes both halves to
        // 127.5, taken as 128.
        for (int i = 0; i < 16; ++i)
            texels[i] = (i % 4) < 2 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255};
        Fill(texture, 0, texels.data(), 16, 4);
        Sampler sampler;
        sampler.states[5] = D3DTEXF_POINT;
        ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
        // The last level is 2, so asking for 5 is held to it and shows the 1 x 1 level in every
        // pixel.
        const std::vector<uint8_t> pixels = painter.DrawBoundTexture(5.0f);
        // Without generated levels the chain is incomplete and samples as black.
        const Pixel expected = usage ? Pixel{128, 0, 128, 255} : Pixel{0, 0, 0, 255};
        EXPECT_TRUE(NearTexel(painter.At(pixels, 2, 2), expected, 1)) << Describe(painter.At(pixels, 2, 2));
        if (usage) {
            // A rectangle written into a generated level leaves the rest of it generated.
            const RECT corner = {0, 0, 1, 1};
            D3DLOCKED_RECT locked = {};
            ASSERT_EQ(texture->LockRect(1, &locked, &corner, D3DLOCK_DISCARD), D3D_OK);
            const Pixel green = {0, 255, 0, 255};
            std::memcpy(locked.pBits, green.data(), 4);
            ASSERT_EQ(texture->UnlockRect(1), D3D_OK);
            // The 4 x 4 painter shows each texel of the 2 x 2 level as 2 x 2 pixels: pixel (0, 0)
            // is the green texel, (0, 3) the red one below it and (3, 3) the blue one at the
            // opposite corner. Had the write thrown away the generated level, the last two would
            // be lost.
            const std::vector<uint8_t> level1 = painter.DrawBoundTexture(1.2f);
            EXPECT_EQ(Describe(painter.At(level1, 0, 0)), Describe(green));
            EXPECT_EQ(Describe(painter.At(level1, 0, 3)), Describe({255, 0, 0, 255}));
            EXPECT_EQ(Describe(painter.At(level1, 3, 3)), Describe({0, 0, 255, 255}));
        }
        texture->Release();
    }
}

// Levels built on the CPU sample like the ones the driver draws, level by level, in every byte
// format an automatic chain can have (random texels, square and oblong, down to 1 x 1).
TEST_F(TextureTest, MipLevelsBuiltOnTheCpuSampleLikeTheDriversLevels) {
    // The flag that picks the builder sits in the device, so it is saved here and put back at the
    // end of the test.
    auto* internal = D3D9Internal(device);
    const bool chosen = internal->m_cpuMipmaps;
    // The driver filters in 8-bit steps and rounds at every level: its deep levels drift from the
    // exact means by a step or two.
    const int kTolerance = 3;
    std::srand(7);
    struct Case {
        UINT width, height;
        D3DFORMAT format;
        UINT bytes;
    } cases[] = {{16, 8, D3DFMT_A8R8G8B8, 4},
                 {4, 16, D3DFMT_X8R8G8B8, 3},
                 {8, 8, D3DFMT_A8L8, 2},
                 {8, 2, D3DFMT_A8, 1},
                 {1, 8, D3DFMT_A8R8G8B8, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format);
        std::vector<uint8_t> texels(c.width * c.height * c.bytes);
        for (uint8_t& byte : texels)
            byte = static_cast<uint8_t>(std::rand() >> 5);
        RawPainter painter(static_cast<int>(c.width), static_cast<int>(c.height));
        ASSERT_TRUE(painter.complete);
        IDirect3DTextureDefault9* textures[2] = {};
        for (int cpu = 0; cpu < 2; ++cpu) {
            // Set before the texture is made and filled, since the upload of level 0 is what
            // produces the other levels. Index 0 holds the driver's levels and index 1 those built
            // on the CPU.
            internal->m_cpuMipmaps = cpu != 0;
            textures[cpu] = Make(c.width, c.height, 0, D3DUSAGE_AUTOGENMIPMAP, c.format, D3DPOOL_MANAGED);
            ASSERT_NE(textures[cpu], nullptr);
            Fill(textures[cpu], 0, texels.data(), c.width * c.bytes, c.height);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        Sampler sampler;
        sampler.states[5] = D3DTEXF_POINT;
        // The longer side decides the number: 16 x 8 gives 16, 8, 4, 2 and 1, so five levels, and
        // 1 x 8 gives four.
        const int levels = static_cast<int>(textures[0]->GetLevelCount());
        for (int level = 0; level < levels; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << level);
            std::vector<uint8_t> drawn[2];
            for (int cpu = 0; cpu < 2; ++cpu) {
                // The painter draws whatever is bound, so the two textures are bound in turn for
                // each level.
                ASSERT_TRUE(textures[cpu]->BindForSampling(0, sampler.states));
                drawn[cpu] = painter.DrawBoundTexture(static_cast<float>(level) + 0.2f);
            }
            // The painter keeps the size of level 0, so at level 1 of a 16 x 8 texture one texel
            // covers 2 x 2 pixels. Comparing every pixel therefore covers every texel of every
            // level.
            for (int y = 0; y < static_cast<int>(c.height); ++y)
                for (int x = 0; x < static_cast<int>(c.width); ++x)
                    ASSERT_TRUE(NearTexel(painter.At(drawn[1], x, y), painter.At(drawn[0], x, y), kTolerance))
                        << x << ", " << y << ": " << Describe(painter.At(drawn[1], x, y)) << " against the driver's "
                        << Describe(painter.At(drawn[0], x, y));
        }
        // The smallest level is the mean of them all: a real picture, not an incomplete chain.
        ASSERT_TRUE(textures[1]->BindForSampling(0, sampler.states));
        // The request lies beyond the last level, so it is held to the 1 x 1 level: for 16 x 8,
        // 5.2 ends at level 4.
        const Pixel smallest = painter.At(painter.DrawBoundTexture(static_cast<float>(levels) + 0.2f), 0, 0);
        EXPECT_TRUE(smallest[0] > 40 || smallest[3] > 40) << Describe(smallest);
        textures[0]->Release();
        textures[1]->Release();
    }
    internal->m_cpuMipmaps = chosen;
}

// Checks who builds mip levels: the variable decides when it holds a known value, and the
// renderer's name otherwise. Unlike the ETC1 choice, an unknown renderer leaves the work to the
// driver here. A value such as "other" is ignored, and each outcome must come with a reason.
TEST(MipmapBuildChoice, FollowsTheEnvironmentThenTheRenderer) {
    struct Case {
        const char* forced;
        const char* renderer;
        D3D9MipmapBuild expected;
    } cases[] = {
        {nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", D3D9MipmapBuild::Cpu},
        {nullptr, "softpipe", D3D9MipmapBuild::Cpu},
        {nullptr, "Mali-G78", D3D9MipmapBuild::Driver},
        {nullptr, nullptr, D3D9MipmapBuild::Driver},
        {"driver", "llvmpipe", D3D9MipmapBuild::Driver},
        {"cpu", "Mali-G78", D3D9MipmapBuild::Cpu},
        {"other", "Mali-G78", D3D9MipmapBuild::Driver},
    };
    for (const Case& c : cases) {
        if (c.forced)
            setenv("D3D9_MIPMAPS", c.forced, 1);
        else
            unsetenv("D3D9_MIPMAPS");
        const char* reason = nullptr;
        EXPECT_EQ(D3D9ChooseMipmapBuild(c.renderer, &reason), c.expected)
            << (c.forced ? c.forced : "-") << " " << (c.renderer ? c.renderer : "-");
        EXPECT_NE(reason, nullptr);
    }
    unsetenv("D3D9_MIPMAPS");
}

// Reading a target back on the render thread goes through the device's framebuffer of that target:
// the draws after it still reach the current target, and a target made after another was destroyed
// reads its own texels, wherever the allocator puts it.
TEST_F(TextureTest, ReadingATargetBackLeavesTheCurrentTargetDrawnInto) {
    // Makes a target filled with one colour and leaves it as the current target, so the order of
    // calls matters: after two calls the second target is the bound one. The caller owns the
    // reference that is returned.
    const auto make = [&](DWORD colour) {
        IDirect3DSurface9* target = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
                  D3D_OK);
        if (target) {
            EXPECT_EQ(device->SetRenderTarget(0, target), D3D_OK);
            EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
        }
        return target;
    };
    // Reads the first texel as text. A failed lock leaves it at 0, 0, 0, 0, which cannot match any
    // expected colour here, as they all have an alpha of 255.
    const auto read = [](IDirect3DSurface9* target) {
        D3DLOCKED_RECT locked = {};
        Pixel texel = {};
        if (target->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
            texel = {bytes[0], bytes[1], bytes[2], bytes[3]};
            target->UnlockRect();
        }
        return Describe(texel);
    };
    IDirect3DSurface9* first = make(D3DCOLOR_ARGB(255, 200, 0, 0));
    IDirect3DSurface9* current = make(D3DCOLOR_ARGB(255, 0, 200, 0));
    ASSERT_TRUE(first && current);
    // The first target is not the current one, so this read must use a different framebuffer. If
    // the binding were left there, the clear that follows would land in the first target, and the
    // two reads after it would show the swap.
    EXPECT_EQ(read(first), Describe({200, 0, 0, 255}));
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 200), 1.0f, 0), D3D_OK);
    EXPECT_EQ(read(current), Describe({0, 0, 200, 255}));
    EXPECT_EQ(read(first), Describe({200, 0, 0, 255}));
    // Each round destroys a target and makes another of the same size and format, which invites
    // reuse of its address or GL name. The red channel takes 0, 10 and 20, so a framebuffer kept
    // from an earlier round would show the wrong colour.
    for (int i = 0; i < 3; ++i) {
        first->Release();
        first = make(D3DCOLOR_ARGB(255, 10 * i, 100, 50));
        ASSERT_TRUE(first);
        // Makes the longer-lived target current again, so that the next round releases a target
        // that is no longer bound and the read below concerns one that is not current.
        ASSERT_EQ(device->SetRenderTarget(0, current), D3D_OK);
        EXPECT_EQ(read(first), Describe({static_cast<uint8_t>(10 * i), 100, 50, 255})) << i;
        EXPECT_EQ(read(current), Describe({0, 0, 200, 255})) << i;
    }
    // Slot 0 cannot be emptied, so the target stays bound up to its release.
    ASSERT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_REFUSED);
    first->Release();
    current->Release();
}

// Render targets are read back from GL on lock, converted to the surface's own layout; rows in
// GL order.
TEST_F(TextureTest, RenderTargetLocksReadBackWhatWasDrawn) {
    struct Case {
        D3DFORMAT format;
        std::vector<uint8_t> clear;  // the clear colour 0x80FF4020 as the format stores it
        size_t size;
    };
    // The clear colour is alpha 0x80, red 0xFF, green 0x40 and blue 0x20. For R5G6B5, 0x40 scales
    // to 64 * 63 / 255 = 16 and 0x20 to 32 * 31 / 255 = 4, and the low byte of the result comes
    // first in memory.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {0xFF, 0x40, 0x20, 0x80}, 4},
        {D3DFMT_R8G8B8, {0xFF, 0x40, 0x20}, 3},
        {D3DFMT_X8R8G8B8, {0xFF, 0x40, 0x20}, 3},
        {D3DFMT_R5G6B5, {0x04, 0xFA}, 2},  // 0xFA04: 31, 16, 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(8, 4, c.format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF4020, 1.0f, 0), D3D_OK);

        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(locked.Pitch, static_cast<INT>(8 * c.size));
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(std::memcmp(static_cast<uint8_t*>(locked.pBits) + i * c.size, c.clear.data(), c.size), 0) << i;
        // A read-only lock uploads nothing back.
        std::memset(locked.pBits, 0, 32 * c.size);
        ASSERT_EQ(target->UnlockRect(), D3D_OK);

        // Write distinct texels, then read a rectangle back: row 1 of the rectangle is GL row 2.
        std::vector<uint8_t> texels(32 * c.size);
        // Multiplying by the odd number 7 repeats no value within 256 bytes, and the largest
        // buffer has 128. Any shift by a texel, a row or a byte is therefore visible. The cast
        // wraps, so index 37 gives 262 - 256 = 6.
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>(i * 7 + 3);
        if (c.format == D3DFMT_A8R8G8B8) {
            // Keep alpha clear of rounding: every texel opaque.
            for (size_t i = 3; i < texels.size(); i += 4)
                texels[i] = 255;
        }
        // The write covers the whole surface, so it can discard the old contents; the unlock sends
        // the texels to GL.
        ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
        std::memcpy(locked.pBits, texels.data(), texels.size());
        ASSERT_EQ(target->UnlockRect(), D3D_OK);
        const RECT part = {2, 1, 5, 3};
        // Reads columns 2 to 4 of rows 1 and 2. The pitch must be that of the three texels asked
        // for, not of the eight in a row of the surface.
        ASSERT_EQ(target->LockRect(&locked, &part, 0), D3D_OK);
        EXPECT_EQ(locked.Pitch, static_cast<INT>(3 * c.size));
        for (int y = 0; y < 2; ++y) {
            // The offset counts texels from the start of the surface: the first row of the
            // rectangle begins at 1 * 8 + 2 = 10 and the second at 18, so at bytes 40 and 72 for a
            // format of four bytes.
            const uint8_t* expected = texels.data() + ((1 + y) * 8 + 2) * c.size;
            const uint8_t* actual = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
            // The comparison is exact for every format, so R5G6B5 texels must survive the way to
            // GL and back without losing a bit.
            EXPECT_EQ(std::memcmp(actual, expected, 3 * c.size), 0) << "row " << y;
        }
        ASSERT_EQ(target->UnlockRect(), D3D_OK);
        target->Release();
    }

    // A texture made as a render target reads back through its level the same way.
    IDirect3DTextureDefault9* texture = Make(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    ASSERT_NE(texture, nullptr);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 200, 100), 1.0f, 0), D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint8_t expected[4] = {0, 200, 100, 255};
    // Byte 60 is where the last of the 16 texels starts, so the read must have covered the whole
    // level. The colour given as alpha, red, green, blue lies in memory as red, green, blue,
    // alpha.
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(locked.pBits) + 60, expected, 4), 0);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    level->Release();
    texture->Release();
}

// A target texture gets its GL storage at its first use, whichever that is: drawn into, sampled,
// locked or copied into. Until then it takes no storage; from then on it behaves as a target made
// with storage does (a target never drawn into reads and samples as transparent black).
TEST_F(TextureTest, TargetTexturesGetTheirStorageAtFirstUse) {
    RawPainter painter(4, 4);
    ASSERT_TRUE(painter.complete);
    const Pixel clear = {0, 0, 0, 0};
    // Rounds of the loop bind their own targets, so the device's original surfaces are held here
    // and given back after each round.
    IDirect3DSurface9* screen = nullptr;
    IDirect3DSurface9* screenDepth = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &screen), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&screenDepth), D3D_OK);
    // LockDepthTarget repeats the steps of Lock and adds one check: using the colour texture must
    // not give storage to the depth texture beside it.
    enum class Use { Draw, Sample, Lock, CopyInto, LockDepthTarget };
    for (Use use : {Use::Draw, Use::Sample, Use::Lock, Use::CopyInto, Use::LockDepthTarget}) {
        SCOPED_TRACE(static_cast<int>(use));
        IDirect3DTextureDefault9* texture = Make(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
        IDirect3DTextureDefault9* depth = Make(4, 4, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(depth, nullptr);
        EXPECT_TRUE(texture->IsStoragePending());
        EXPECT_TRUE(depth->IsStoragePending());
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
        EXPECT_TRUE(texture->IsStoragePending()) << "a surface of the level is no use of it";
        // Stays at transparent black unless the round writes something. The Sample round writes
        // nothing, so it shows what a target never drawn into must give.
        Pixel expected = clear;
        switch (use) {
        case Use::Draw: {
            IDirect3DSurface9* depthLevel = nullptr;
            ASSERT_EQ(depth->GetSurfaceLevel(0, &depthLevel), D3D_OK);
            ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
            ASSERT_EQ(device->SetDepthStencilSurface(depthLevel), D3D_OK);
            // Clearing colour, depth and stencil together counts as the first use of both
            // textures, so afterwards neither may still be waiting for storage.
            ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                    D3DCOLOR_ARGB(255, 10, 20, 30), 1.0f, 0),
                      D3D_OK);
            EXPECT_FALSE(depth->IsStoragePending());
            expected = {10, 20, 30, 255};
            depthLevel->Release();
            break;
        }
        case Use::Sample:
            break;
        case Use::Lock:
        case Use::LockDepthTarget: {
            D3DLOCKED_RECT locked = {};
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
            // The 4 x 4 level has 64 bytes, and a first lock without the discard flag must show
            // zeros rather than whatever the new memory held.
            EXPECT_EQ(
                std::vector<uint8_t>(static_cast<uint8_t*>(locked.pBits), static_cast<uint8_t*>(locked.pBits) + 64),
                std::vector<uint8_t>(64, 0));
            std::memset(locked.pBits, 0x7F, 64);
            ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
            expected = {0x7F, 0x7F, 0x7F, 0x7F};
            break;
        }
        case Use::CopyInto: {
            IDirect3DSurface9* source = nullptr;
            ASSERT_EQ(
                device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &source, nullptr),
                D3D_OK);
            ASSERT_EQ(device->SetRenderTarget(0, source), D3D_OK);
            ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 200, 100, 50), 1.0f, 0), D3D_OK);
            // The level takes part just as the destination of the copy; the current target is the
            // source. Storage must therefore come from the copy itself and not from binding the
            // level.
            ASSERT_EQ(device->StretchRect(source, nullptr, level, nullptr, D3DTEXF_POINT), D3D_OK);
            expected = {200, 100, 50, 255};
            source->Release();
            break;
        }
        }
        if (use == Use::LockDepthTarget) {
            EXPECT_TRUE(depth->IsStoragePending()) << "an unused depth texture still waits";
        }
        Sampler sampler;
        // For the Sample round this bind is the first use. In the other rounds the storage is
        // already there, and the draw below shows that binding did not replace what had been
        // written.
        ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
        EXPECT_FALSE(texture->IsStoragePending());
        const std::vector<uint8_t> pixels = painter.DrawBoundTexture(0.0f, 1.0f);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(Describe(painter.At(pixels, x, y)), Describe(expected)) << x << "," << y;
        // Back to the screen (the layer refuses a surface already bound).
        device->SetRenderTarget(0, screen);
        // In rounds that bound no target of their own the original surfaces are still in place and
        // the calls are refused, so the results are left unchecked. Both calls come before the
        // releases, so the device has let go of this round's surfaces by then.
        device->SetDepthStencilSurface(screenDepth);
        level->Release();
        depth->Release();
        texture->Release();
    }
    screen->Release();
    screenDepth->Release();
    // Textures of pixels have their storage from the start.
    IDirect3DTextureDefault9* plain = Make(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    EXPECT_FALSE(plain->IsStoragePending());
    plain->Release();
}

// Where the driver clears new textures, D3DXCreateTexture leaves them as they come: each pool and
// pixel format must still read as zero, also where the memory of a just-freed texture of the same
// size, full of colour, is given out again.
TEST_F(TextureTest, NewTexturesReadAsZeroWhereTheDriverSaysSo) {
    // The zeros expected below rest on this flag: without it, the path that leaves new textures as
    // they come would not be the one under test.
    ASSERT_TRUE(D3D9Internal(device)->m_zeroedTextures) << "the tests run on llvmpipe";
    struct Case {
        D3DFORMAT format;
        D3DPOOL pool;
        size_t texelBytes;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 4},   {D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 4},
        {D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 4}, {D3DFMT_R5G6B5, D3DPOOL_MANAGED, 2},
        {D3DFMT_R8G8B8, D3DPOOL_MANAGED, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " pool " + std::to_string(c.pool));
        // Filling and freeing several textures of the same size and format leaves memory full of
        // 0xA5 for the allocator to hand out again, which a texture that was not cleared would
        // reveal.
        for (int round = 0; round < 3; ++round) {
            IDirect3DTexture9* full = Make(256, 256, 1, 0, c.format, c.pool);
            ASSERT_NE(full, nullptr);
            const std::vector<uint8_t> colour(256 * 256 * c.texelBytes, 0xA5);
            Fill(full, 0, colour.data(), 256 * c.texelBytes, 256);
            full->Release();
        }
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTexture(device, 256, 256, 1, 0, c.format, c.pool, &texture), D3D_OK);
        // The texture is read through GL, four bytes a texel whatever its own format, so 256 * 256
        // * 4 bytes are expected even for R5G6B5.
        const std::vector<uint8_t> texels =
            ReadTexture(static_cast<IDirect3DTextureDefault9*>(texture)->GetGLTexture(), 256, 256);
        ASSERT_EQ(texels.size(), 256u * 256u * 4u);
        // Alpha is compared for A8R8G8B8 alone. The other two formats store none, so 0 is put in
        // its place to leave their alpha out of the comparison.
        for (size_t i = 0; i < texels.size(); i += 4)
            ASSERT_EQ(Describe({texels[i], texels[i + 1], texels[i + 2],
                                c.format == D3DFMT_A8R8G8B8 ? texels[i + 3] : uint8_t{0}}),
                      Describe({0, 0, 0, 0}))
                << "texel " << i / 4;
        if (c.pool != D3DPOOL_DEFAULT) {
            // The level's copy in memory is clear too: a rectangle written later leaves the rest so.
            D3DLOCKED_RECT locked = {};
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
            // Treats the level as one run of bytes, 256 * 256 * 3 = 196608 for R8G8B8, which
            // relies on rows that follow each other without padding.
            EXPECT_TRUE(std::all_of(bytes, bytes + 256 * 256 * c.texelBytes, [](uint8_t b) { return b == 0; }));
            ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        }
        texture->Release();
    }
    EXPECT_TRUE(D3D9DriverZeroesNewTextures("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_FALSE(D3D9DriverZeroesNewTextures("Mali-G78"));
    // With no renderer name there is no ground to expect zeros, so the answer must be false.
    EXPECT_FALSE(D3D9DriverZeroesNewTextures(nullptr));
}

// Sampler states reach GL through the texture's record: only changed values are set.
TEST_F(TextureTest, SamplerStatesMapToGLAndOnlyChangesAreApplied) {
    // Two texels over eight pixels make four pixels per texel, so edges and blends fall on known
    // pixels.
    RawPainter painter(8, 1);
    ASSERT_TRUE(painter.complete);
    IDirect3DTextureDefault9* texture = Make(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(texture, nullptr);
    const Pixel red = {255, 0, 0, 255}, green = {0, 255, 0, 255};
    const Pixel texels[2] = {red, green};
    Fill(texture, 0, texels, 8, 1);

    // Texture coordinates 0..2 over eight pixels: columns 4 and 6 lie beyond the texture.
    struct Wrap {
        DWORD address;
        Pixel at4, at6;
    };
    // Pixel x samples at (x + 0.5) / 4. Pixel 4 is at 1.125: wrapping gives 0.125, red, and
    // mirroring 0.875, green. Pixel 6 is at 1.625: wrapping gives 0.625, green, and mirroring
    // 0.375, red. Clamping holds both at the last texel, green. The table also fixes that BORDER
    // acts like CLAMP and MIRRORONCE like MIRROR.
    for (const Wrap& w : {Wrap{D3DTADDRESS_WRAP, red, green}, Wrap{D3DTADDRESS_CLAMP, green, green},
                          Wrap{D3DTADDRESS_BORDER, green, green}, Wrap{D3DTADDRESS_MIRROR, green, red},
                          Wrap{D3DTADDRESS_MIRRORONCE, green, red}}) {
        Sampler sampler;
        sampler.states[0] = w.address;
        ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
        const std::vector<uint8_t> pixels = painter.DrawBoundTexture(0.0f, 2.0f);
        EXPECT_EQ(Describe(painter.At(pixels, 1, 0)), Describe(red)) << w.address;
        EXPECT_EQ(Describe(painter.At(pixels, 4, 0)), Describe(w.at4)) << w.address;
        EXPECT_EQ(Describe(painter.At(pixels, 6, 0)), Describe(w.at6)) << w.address;
    }

    // Magnification: linear blends neighbouring texels, point does not.
    for (DWORD filter : {static_cast<DWORD>(D3DTEXF_LINEAR), static_cast<DWORD>(D3DTEXF_POINT)}) {
        Sampler sampler;
        sampler.states[3] = filter;
        ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
        // Pixel 3 has its centre at 3.5 / 8 of the texture, three eighths of the way from the
        // first texel's centre to the second's. Linear filtering gives about 159 red and 96 green,
        // inside the wide limits below, while point sampling still picks red.
        const Pixel at3 = painter.At(painter.DrawBoundTexture(), 3, 0);
        if (filter == D3DTEXF_LINEAR)
            EXPECT_TRUE(at3[0] > 100 && at3[0] < 200 && at3[1] > 50 && at3[1] < 150) << Describe(at3);
        else
            EXPECT_EQ(Describe(at3), Describe(red));
    }

    // Nothing changed: a parameter altered behind the texture's back stays as it is.
    Sampler sampler;
    // Brings the record back to the default states. The direct GL call below then makes GL differ
    // from that record, and it needs this texture to be the one bound.
    ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    // The states equal the recorded ones, so no parameter is set and the foreign GL_REPEAT
    // survives; setting everything on each bind would bring back clamping. Code that alters a
    // texture's parameters directly therefore has to expect the layer not to notice.
    ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_REPEAT);
    // A changed address mode differs from the record and does reach GL.
    sampler.states[0] = D3DTADDRESS_MIRROR;
    ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_MIRRORED_REPEAT);

    // Anisotropy: the value itself, but 1 when this bind switched to linear filtering.
    GLfloat anisotropy = 0;
    sampler.states[6] = 4;
    ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(anisotropy, 4.0f);
    // The anisotropy entry is still 4; just the magnification filter changes from point to linear,
    // and that same bind must leave 1 in GL.
    sampler.states[3] = D3DTEXF_LINEAR;
    ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(anisotropy, 1.0f);
    texture->Release();
}

// Maps pairs of minification and mip filters to the GL filter. GL ES samples a texture with an
// incomplete chain as black under a mipmapped filter, so a texture with part of its chain must
// fall back to a plain filter.
TEST_F(TextureTest, MinificationFollowsTheMipFilterOnlyWithAFullChain) {
    IDirect3DTextureDefault9* full = Make(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    // A full chain for 4 x 4 has three levels, so two levels leave it incomplete.
    IDirect3DTextureDefault9* partial = Make(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(partial, nullptr);
    struct Case {
        DWORD min, mip;
        GLint withChain;
    };
    // The last column is the filter for a full chain. Anisotropic counts as linear in both roles:
    // as a mip filter it blends levels, and as a minification filter it blends texels.
    const Case cases[] = {
        {D3DTEXF_POINT, D3DTEXF_NONE, GL_NEAREST},
        {D3DTEXF_POINT, D3DTEXF_POINT, GL_NEAREST_MIPMAP_NEAREST},
        {D3DTEXF_POINT, D3DTEXF_LINEAR, GL_NEAREST_MIPMAP_LINEAR},
        {D3DTEXF_POINT, D3DTEXF_ANISOTROPIC, GL_NEAREST_MIPMAP_LINEAR},
        {D3DTEXF_LINEAR, D3DTEXF_NONE, GL_LINEAR},
        {D3DTEXF_LINEAR, D3DTEXF_POINT, GL_LINEAR_MIPMAP_NEAREST},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
        {D3DTEXF_ANISOTROPIC, D3DTEXF_POINT, GL_LINEAR_MIPMAP_NEAREST},
        {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
    };
    for (const Case& c : cases) {
        Sampler sampler;
        sampler.states[4] = c.min;
        sampler.states[5] = c.mip;
        GLint value = 0;
        ASSERT_TRUE(full->BindForSampling(0, sampler.states));
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(value, c.withChain) << c.min << "/" << c.mip;
        ASSERT_TRUE(partial->BindForSampling(0, sampler.states));
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        // Here the mip filter must have no effect: the minification filter alone decides, with
        // anything but point giving GL_LINEAR.
        EXPECT_EQ(value, c.min == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR) << c.min << "/" << c.mip;
    }
    full->Release();
    partial->Release();

    // One level of a 4 x 4 texture is sampled even with a mip filter set.
    RawPainter painter(4, 4);
    IDirect3DTextureDefault9* single = Make(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(single, nullptr);
    std::vector<Pixel> texels(16, Pixel{0, 255, 0, 255});
    Fill(single, 0, texels.data(), 16, 4);
    Sampler sampler;
    // Asks for blending between levels that do not exist. Had a mipmapped filter been set, the
    // draw would be black instead of green.
    sampler.states[5] = D3DTEXF_LINEAR;
    ASSERT_TRUE(single->BindForSampling(0, sampler.states));
    EXPECT_EQ(Describe(painter.At(painter.DrawBoundTexture(), 1, 1)), Describe({0, 255, 0, 255}));
    single->Release();
}

// Loader threads create, fill (with generated mip levels), read back and destroy textures in
// their own contexts; the render thread sees the results.
TEST_F(TextureTest, LoaderThreadsFillReadAndDestroyTextures) {
    RawPainter painter(4, 4);
    ASSERT_TRUE(painter.complete);
    IDirect3DTextureDefault9* texture = nullptr;
    // The thread is joined at once, so the steps run one after another and the pointer needs no
    // lock. What is tested is the move between GL contexts, not concurrent use. If creation fails
    // the pointer stays null and the check after the join stops the test.
    std::thread([&] {
        IDirect3DTexture9* made = nullptr;
        if (device->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made, nullptr) !=
            D3D_OK)
            return;
        std::vector<Pixel> texels(16, Pixel{0, 128, 255, 255});
        Fill(made, 0, texels.data(), 16, 4);
        texture = static_cast<IDirect3DTextureDefault9*>(made);
    }).join();
    ASSERT_NE(texture, nullptr);
    Sampler sampler;
    sampler.states[5] = D3DTEXF_POINT;
    ASSERT_TRUE(texture->BindForSampling(0, sampler.states));
    EXPECT_EQ(Describe(painter.At(painter.DrawBoundTexture(0.0f), 0, 0)), Describe({0, 128, 255, 255}));
    // The smallest level of a single-coloured texture has that same colour. Black here would mean
    // that the levels generated on the loader thread did not reach the render thread's context.
    EXPECT_EQ(Describe(painter.At(painter.DrawBoundTexture(5.0f), 0, 0)), Describe({0, 128, 255, 255}));

    // A render target cleared here and read on a loader thread.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 9, 99, 199), 1.0f, 0), D3D_OK);
    // Waits until the clear has been carried out, because another context is about to read the
    // target and GL gives no order between contexts by itself.
    glFinish();
    std::vector<uint8_t> read;
    // The GL name is fetched now, as the object that knows it is gone after the release on the
    // loader thread.
    const GLuint glTexture = texture->GetGLTexture();
    std::thread([&] {
        D3DLOCKED_RECT locked = {};
        if (target->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            read.assign(static_cast<uint8_t*>(locked.pBits), static_cast<uint8_t*>(locked.pBits) + 64);
            target->UnlockRect();
        }
        // Destroyed while the render thread still has it bound.
        texture->Release();
    }).join();
    ASSERT_EQ(read.size(), 64u);
    // Bytes 60 to 63 are the last texel of the 4 x 4 target.
    EXPECT_EQ(Describe({read[60], read[61], read[62], read[63]}), Describe({9, 99, 199, 255}));
    // Destroying the texture on another thread must also clear the device's record of what is
    // bound, so that it no longer names a texture that does not exist.
    EXPECT_EQ(D3D9Internal(device)->m_lastBoundTexture.load(), 0u);
    glFinish();
    EXPECT_FALSE(glIsTexture(glTexture));
    // The refusal leaves the target bound, so the release below drops the test's reference to a
    // surface in use. The final clear shows that the device can still draw after that.
    ASSERT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_REFUSED);
    target->Release();
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

}  // namespace
