/*
 * Checks the BMP and TGA loaders by writing small pictures to a temporary directory, loading them
 * through the engine and comparing frame fields, texels and printed lines with what was written.
 * The fixture points the engine's global device, capabilities and bundle directory at the test's
 * own and puts them back afterwards; loaded frames are handed to it to be freed. Further tests
 * cover how many levels the texture bias skips, how a load is given up between rows, and how a
 * missing picture falls back to the DDS name and its PVR file.
 */
#include "d3d9/D3D9TestSupport.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "engine/LoadStop.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "support/ImageWriters.h"
#include "support/TempDir.h"
#include "support/TextureDraw.h"

#include <string>
#include <thread>
#include <vector>

using namespace d3d9test;
using namespace testsupport;

namespace {

// Makes 0xAARRGGBB texels, top row first. Red depends on the column and green on the row, and
// since 37 and 53 are odd neither repeats within 256 steps, so a swapped or shifted texel cannot
// match by chance. Texel (0, 0) is alpha 30, red 11, green 7, blue 99. Alpha needs no mask, as the
// shift by 24 drops its higher bits; in small pictures it stays strictly between 0 and 255.
std::vector<uint32_t> Pattern(int width, int height) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(
                static_cast<uint32_t>(30 + x * 7 + y) << 24 | static_cast<uint32_t>((x * 37 + 11) & 0xFF) << 16 |
                static_cast<uint32_t>((y * 53 + 7) & 0xFF) << 8 | static_cast<uint32_t>((x * y + 99) & 0xFF));
    return pixels;
}

// Turns 0xAARRGGBB into the byte order of a read-back texel: 0x1E0B0763 becomes 11, 7, 99, 30.
// With `alpha` false the last byte is 255, for pictures whose fourth byte must be ignored.
Pixel Rgba(uint32_t argb, bool alpha) {
    return {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
            alpha ? static_cast<uint8_t>(argb >> 24) : static_cast<uint8_t>(255)};
}

// Holds the device, the directory and the frames of one test. Its members Bmp and Tga hide the
// picture builders of the same names, which is why the tests write ::Bmp and ::Tga for those.
class TextureFrameDecoderTest : public DeviceTest {
protected:
    // The base class creates what `device` refers to, so it runs first. PF_PVRFILE is not set
    // here: a missing PVR file then stays without a message until a test sets the flag.
    void SetUp() override {
        DeviceTest::SetUp();
        SetBundleDirectory(dir.path().c_str());
        g_lpD3DDevice = device;
        g_DeviceCaps = D3D_Engine::DeviceCaps();
    }
    void TearDown() override {
        // The textures go before the base TearDown ends the device, and a frame's name before the
        // frame that points to it. Frames read straight from a BMP or TGA have a null name here.
        for (TEXTUREFRAME* frame : frames) {
            if (frame->lpTexture)
                frame->lpTexture->Release();
            MemFree(frame->lpFileName);
            MemFree(frame);
        }
        g_lpD3DDevice = nullptr;
        g_DeviceCaps = D3D_Engine::DeviceCaps();
        SetBundleDirectory(nullptr);
        DeviceTest::TearDown();
    }

    // Writes the file and returns its path widened byte by byte, which is right for plain ASCII
    // paths.
    std::wstring Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.write(name, bytes);
        return std::wstring(path.begin(), path.end());
    }
    // Gives a path without creating the file, for missing files and for asking again for one
    // already written.
    std::wstring PathOf(const std::string& name) {
        const std::string path = dir.path() + "/" + name;
        return std::wstring(path.begin(), path.end());
    }
    // Passes the frame through, null included, so a load can be wrapped in place and its result
    // still tested.
    TEXTUREFRAME* Keep(TEXTUREFRAME* frame) {
        if (frame)
            frames.push_back(frame);
        return frame;
    }
    TEXTUREFRAME* Bmp(const std::string& name, const BmpFile& image, BOOL mip = 0) {
        return Keep(LoadBMPTextureFrame(Write(name, WriteBmp(image)).c_str(), mip));
    }
    // Takes finished bytes rather than a TgaFile, so that NCM files can go through it too.
    TEXTUREFRAME* Tga(const std::string& name, const std::string& bytes, BOOL mip = 0) {
        return Keep(LoadTGATextureFrame(Write(name, bytes).c_str(), mip));
    }

    static D3DSURFACE_DESC Desc(const TEXTUREFRAME* frame) {
        D3DSURFACE_DESC desc = {};
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one. The frame and its texture must not be null.
        EXPECT_EQ(frame->lpTexture->GetLevelDesc(0, &desc), D3D_OK);
        return desc;
    }
    static std::vector<uint8_t> Texels(const TEXTUREFRAME* frame) {
        return ReadTexture(static_cast<IDirect3DTextureDefault9*>(frame->lpTexture)->GetGLTexture(), frame->iWidth,
                           frame->iHeight);
    }
    // Compares the frame with a picture given top row first, which must hold at least width times
    // height texels. The ASSERT ends this helper at the first wrong texel but not the calling
    // test.
    static void ExpectPicture(const TEXTUREFRAME* frame, const std::vector<uint32_t>& picture, bool alpha) {
        const std::vector<uint8_t> texels = Texels(frame);
        for (int y = 0; y < frame->iHeight; ++y)
            for (int x = 0; x < frame->iWidth; ++x)
                ASSERT_EQ(PixelAt(texels, frame->iWidth, x, y), Rgba(picture[y * frame->iWidth + x], alpha))
                    << "at " << x << "," << y;
    }
    // Checks what a frame decoded straight from a file has in common: one reference, index -1, no
    // file name and a managed texture whose first level has the frame's size. `levels` is the
    // value of iLevels, which is 1 without the mip flag and 0 with it, not a count of the
    // texture's levels.
    static void ExpectPlainFrame(const TEXTUREFRAME* frame, int width, int height, int levels = 1) {
        EXPECT_EQ(frame->iRefCount, 1);
        EXPECT_EQ(frame->iIndex, -1);
        EXPECT_EQ(frame->iWidth, width);
        EXPECT_EQ(frame->iHeight, height);
        EXPECT_EQ(frame->iLevels, levels);
        EXPECT_EQ(frame->lpFileName, nullptr);
        ASSERT_NE(frame->lpTexture, nullptr);
        EXPECT_EQ(static_cast<int>(Desc(frame).Width), width);
        EXPECT_EQ(static_cast<int>(Desc(frame).Height), height);
        EXPECT_EQ(Desc(frame).Pool, D3DPOOL_MANAGED);
    }

    TempDir dir;
    std::vector<TEXTUREFRAME*> frames;
};

TEST(TextureLevelSkip, FollowsBiasAndSmallestEdge) {
    struct Case {
        // `minimum` bounds the smaller edge after halving. With bias 3 and minimum 16, 64 x 1024
        // goes 64, 32, 16 and stops before 8, so two levels are skipped and the third is refused.
        int bias, minimum, width, height, skip;
    } cases[] = {
        {2, 64, 256, 128, 1},                                               // 128 / 2 = 64 stays, 64 / 2 = 32 stops
        {2, 0, 256, 128, 2},                                                // no limit
        {2, -5, 4, 4, 2},                                                   // no limit, whatever the size
        {0, 64, 256, 128, 0}, {-1, 64, 256, 128, 0}, {3, 16, 64, 1024, 2},  // the smaller edge decides
        {5, 1, 8, 8, 3},                                                    // 8 -> 4 -> 2 -> 1 -> 0 stops
    };
    for (const Case& c : cases) {
        g_DeviceCaps.iTextureBias = c.bias;
        g_DeviceCaps.iMinTextureBiasSize = c.minimum;
        EXPECT_EQ(D3D_Engine::GetTextureSkipLevels(c.width, c.height), c.skip)
            << c.bias << " " << c.minimum << " " << c.width << "x" << c.height;
        // The filter value carries the skip count from bit 26 upwards over the constant 3: one
        // skipped level gives 0x04000003, none gives 3.
        EXPECT_EQ(D3D_Engine::GetTextureMipFilter(c.width, c.height), static_cast<DWORD>(c.skip) << 26 | 3u);
    }
    // This test runs without the fixture, so it has to put the global capabilities back itself.
    g_DeviceCaps = D3D_Engine::DeviceCaps();
}

TEST_F(TextureFrameDecoderTest, BitmapsDecodeToOpaqueRgba) {
    // Three texels of 24 bits make 9 bytes, which BMP pads to 12, so a decoder that ignored row
    // padding would go wrong in the second row.
    const std::vector<uint32_t> picture = Pattern(3, 2);
    for (uint16_t bits : {24, 32}) {
        SCOPED_TRACE(bits);
        TEXTUREFRAME* frame = Bmp("p" + std::to_string(bits) + ".bmp", ::Bmp(3, 2, bits, picture));
        ASSERT_NE(frame, nullptr);
        ExpectPlainFrame(frame, 3, 2);
        EXPECT_EQ(frame->iAlphaType, 0);
        EXPECT_EQ(frame->iExtValue, 1);
        EXPECT_EQ(Desc(frame).Format, D3DFMT_A8R8G8B8);
        // The 32-bit file carries alphas other than 255 in its fourth byte, and the texels must
        // still be opaque.
        ExpectPicture(frame, picture, false);
    }

    // Indices 2, 0 form the top row. The second palette entry has 0x80 in its top byte, which must
    // not turn into alpha.
    BmpFile indexed = ::Bmp(2, 2, 8, {2, 0, 1, 2});
    indexed.palette = {0x00112233, 0x80445566, 0x00778899};
    indexed.colorsUsed = 3;
    TEXTUREFRAME* frame = Bmp("pal.bmp", indexed);
    ASSERT_NE(frame, nullptr);
    ExpectPicture(frame, {0x778899, 0x112233, 0x445566, 0x778899}, false);

    // 5-6-5 keeps its colours; 5-5-5 pictures are widened to 8 bits a channel, as the device has
    // no 5-5-5 format.
    BmpFile rgb565 = ::Bmp(3, 1, 16, {0xF800, 0x07E0, 0x001F});
    rgb565.compression = 3;
    rgb565.masks[0] = 0xF800, rgb565.masks[1] = 0x7E0, rgb565.masks[2] = 0x1F;
    frame = Bmp("565.bmp", rgb565);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Desc(frame).Format, D3DFMT_R5G6B5);
    EXPECT_EQ(frame->iAlphaType, 0);
    ExpectPicture(frame, {0xFF0000, 0x00FF00, 0x0000FF}, false);

    // 0x801F has the unused top bit set. Without bit fields that bit is no alpha, so the texel is
    // opaque blue and the alpha type stays 0.
    frame = Bmp("555.bmp", ::Bmp(3, 1, 16, {0x7C00, 0x03E0, 0x801F}));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Desc(frame).Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(frame->iAlphaType, 0);
    ExpectPicture(frame, {0xFF0000, 0x00FF00, 0x0000FF}, false);

    // With bit fields the green mask alone decides the layout: red lies in the top bits where its
    // mask says so, and in the low five bits otherwise (the two five-bit channels exchanged).
    // 32-bit pixels are blue, green, red whatever their masks.
    struct Fields {
        const char* file;
        uint16_t bits;
        std::vector<uint32_t> pixels;
        uint32_t red, green, blue;
        D3DFORMAT format;
        int alphaType;
    } fields[] = {
        {"red-low-565.bmp", 16, {0x001F, 0x07E0, 0xF800}, 0x1F, 0x7E0, 0xF800, D3DFMT_R5G6B5, 0},
        {"wide-565.bmp", 16, {0x001F, 0x07E0, 0xF800}, 0xFFFFFFFF, 0x7E0, 0xFFFFFFFF, D3DFMT_R5G6B5, 0},
        {"red-low-555.bmp", 16, {0x001F, 0x03E0, 0x7C00}, 0x1F, 0x3E0, 0x7C00, D3DFMT_A8R8G8B8, 2},
        {"wide-32.bmp", 32, {0xFF0000, 0x00FF00, 0x0000FF}, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, D3DFMT_A8R8G8B8, 0},
    };
    for (const Fields& f : fields) {
        SCOPED_TRACE(f.file);
        BmpFile file = ::Bmp(3, 1, f.bits, f.pixels);
        file.compression = 3;
        // The fourth mask is left at its default, as these cases are about the colour channels.
        file.masks[0] = f.red, file.masks[1] = f.green, file.masks[2] = f.blue;
        frame = Bmp(f.file, file);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Desc(frame).Format, f.format);
        EXPECT_EQ(frame->iAlphaType, f.alphaType);
        ExpectPicture(frame, {0xFF0000, 0x00FF00, 0x0000FF}, false);
    }
}

TEST_F(TextureFrameDecoderTest, LevelSkipSamplesTheFileAtTheReducedSize) {
    const std::vector<uint32_t> picture = Pattern(256, 128);
    g_DeviceCaps.iTextureBias = 1;
    TEXTUREFRAME* frame = Bmp("big.bmp", ::Bmp(256, 128, 24, picture), 1);
    ASSERT_NE(frame, nullptr);
    // One skipped level halves both edges. iLevels 0 goes with a full chain, here 128, 64, 32, 16,
    // 8, 4, 2 and 1 wide, which makes the eight levels checked next.
    ExpectPlainFrame(frame, 128, 64, 0);
    EXPECT_EQ(frame->lpTexture->GetLevelCount(), 8u);
    // Destination row 63 - i takes stored (bottom-up) row 2i, i.e. picture row 2r + 1; column j
    // takes column 2j.
    const std::vector<uint8_t> texels = Texels(frame);
    // Texels are picked, not averaged, so they must match exactly: texel (5, 3) is picture texel
    // (10, 7).
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(PixelAt(texels, 128, x, y), Rgba(picture[(2 * y + 1) * 256 + 2 * x], false)) << x << "," << y;

    // Without the mip flag nothing is skipped.
    frame = Keep(LoadBMPTextureFrame(PathOf("big.bmp").c_str(), 0));
    ASSERT_NE(frame, nullptr);
    ExpectPlainFrame(frame, 256, 128);

    // A 1 x 1 picture stays 1 x 1; so does the TGA decoder's.
    frame = Bmp("one.bmp", ::Bmp(1, 1, 24, {0x123456}), 1);
    ASSERT_NE(frame, nullptr);
    ExpectPlainFrame(frame, 1, 1, 0);
    // Two halvings take 8 x 4 to 2 x 1, and the short edge of 4 just allows both.
    g_DeviceCaps.iTextureBias = 2;
    const std::vector<uint32_t> wide = Pattern(8, 4);
    frame = Tga("wide.tga", WriteTga(::Tga(8, 4, 32, 1, wide)), 1);
    ASSERT_NE(frame, nullptr);
    ExpectPlainFrame(frame, 2, 1, 0);
    // Bottom-right origin: the row is the first stored one (picture row 3); destination column
    // 1 - j takes stored column 4j, which holds picture column 7 - 4j.
    const std::vector<uint8_t> texels2 = Texels(frame);
    // Column 0 is j = 1, so it takes picture column 7 - 4 = 3; column 1 is j = 0 and takes column
    // 7. The files are 32-bit TGA, so alpha is compared as well.
    EXPECT_EQ(PixelAt(texels2, 2, 0, 0), Rgba(wide[3 * 8 + 3], true));
    EXPECT_EQ(PixelAt(texels2, 2, 1, 0), Rgba(wide[3 * 8 + 7], true));
}

TEST_F(TextureFrameDecoderTest, TgaOriginsAlphaKindsAndNcmByte) {
    const std::vector<uint32_t> picture = Pattern(3, 2);
    // The four origins store the same picture starting from different corners, and the decoder
    // must turn each one back to the same upright texels. The alphas lie between 30 and 45, hence
    // alpha type 1.
    for (int origin = 0; origin < 4; ++origin) {
        SCOPED_TRACE(origin);
        TEXTUREFRAME* frame = Tga("o" + std::to_string(origin) + ".tga", WriteTga(::Tga(3, 2, 32, origin, picture)));
        ASSERT_NE(frame, nullptr);
        ExpectPlainFrame(frame, 3, 2);
        EXPECT_EQ(frame->iAlphaType, 1);
        EXPECT_EQ(frame->iExtValue, 1);
        ExpectPicture(frame, picture, true);
    }
    // The same picture without a fourth byte: there is no alpha to classify, so the type is 0 and
    // the texels are opaque.
    TEXTUREFRAME* frame = Tga("rgb.tga", WriteTga(::Tga(3, 2, 24, 2, picture)));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->iAlphaType, 0);
    ExpectPicture(frame, picture, false);

    // The kind follows the alphas found: 255 throughout gives 0, a mix of 0 and 255 gives 2, and
    // one value in between gives 1. The last two cases swap the order of 0 and 0x80, so a scan
    // must neither stop at the first 0 nor let a later one undo the 1.
    struct AlphaCase {
        std::vector<uint32_t> pixels;
        int kind;
    } alphaCases[] = {
        {{0xFF000000, 0xFF000000}, 0},
        {{0xFF000000, 0x00000000}, 2},
        {{0x00000000, 0x80000000}, 1},
        {{0x80000000, 0x00000000}, 1},
    };
    for (const AlphaCase& c : alphaCases) {
        // The same file name is written anew for each case, so the loader has to read the file
        // afresh.
        frame = Tga("alpha.tga", WriteTga(::Tga(2, 1, 32, 0, c.pixels)));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->iAlphaType, c.kind);
    }

    // An NCM file is a TGA with one more byte, and that byte becomes iExtValue; a plain TGA gets
    // 1.
    frame = Tga("seven.ncm", WriteNcm(::Tga(3, 2, 32, 0, picture), 7));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->iExtValue, 7);
    ExpectPicture(frame, picture, true);
    // Names below the data directory are looked up in lower case; the upper-case extension still
    // marks an NCM file.
    Write("upper.ncm", WriteNcm(::Tga(3, 2, 24, 0, picture), 200));
    frame = Keep(LoadTGATextureFrame(PathOf("upper.NCM").c_str(), 0));
    ASSERT_NE(frame, nullptr);
    // 200 does not fit a signed char, so this also fails if the byte is widened with its sign.
    EXPECT_EQ(frame->iExtValue, 200);
}

TEST_F(TextureFrameDecoderTest, BrokenFilesAreReportedAndGiveNothing) {
    const std::vector<uint32_t> picture = Pattern(4, 4);
    // 54 bytes of headers and four rows of 12 make 102 bytes; the truncated case cuts off the last
    // one.
    const std::string bmp = WriteBmp(::Bmp(4, 4, 24, picture));
    BmpFile badMagic = ::Bmp(2, 2, 24, {});
    badMagic.magic[0] = 'X';
    // Index 3 would find an entry in the four colours given, but colorsUsed says 3, so the valid
    // indices end at 2.
    BmpFile paletteIndex = ::Bmp(2, 2, 8, {0, 1, 3, 1});
    paletteIndex.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    paletteIndex.colorsUsed = 3;
    BmpFile manyColors = ::Bmp(1, 1, 8, {0});
    manyColors.colorsUsed = 257;
    BmpFile fourBit = ::Bmp(2, 2, 4, {0, 1, 1, 0});
    fourBit.palette = {0xFF0000, 0x00FF00};
    // A green mask of neither 5-6-5 nor 5-5-5, with red's and blue's masks right or every bit.
    BmpFile badMask = ::Bmp(2, 2, 16, {});
    badMask.compression = 3;
    badMask.masks[0] = 0xF800, badMask.masks[1] = 0xFF, badMask.masks[2] = 0x1F;
    BmpFile wideMasks = ::Bmp(2, 2, 16, {0xFFFF, 0, 0, 0});
    wideMasks.compression = 3;
    wideMasks.masks[0] = 0xFFFFFFFF, wideMasks.masks[1] = 0xFFFFFFFF, wideMasks.masks[2] = 0xFFFFFFFF;
    // Bytes 18 to 21 of a BMP are the width, lowest byte first, so these four give 2147483647.
    // Multiplying that by the bytes of a texel would overflow 32 bits; the edges must be refused
    // before a row size is worked out.
    std::string hugeWidth = WriteBmp(::Bmp(1, 1, 24, {}));
    hugeWidth.replace(18, 4, "\xFF\xFF\xFF\x7F", 4);
    TgaFile rle = ::Tga(2, 2, 32, 0, {});
    rle.imageType = 10;
    // 18 header bytes and 64 of texels make 82. The same bytes under an NCM name are one short, as
    // that format needs the extra byte: 83.
    const std::string tga = WriteTga(::Tga(4, 4, 32, 0, picture));

    // A null message means the file is refused without a word, as happens to 16-bit bit-field
    // pictures with an unknown green mask. It still has to give no frame.
    struct Case {
        const char* file;
        std::string bytes;
        const char* message;  // null: no message
    } cases[] = {
        {"magic.bmp", WriteBmp(badMagic), "error: no BMP magic \"BM\""},
        {"index.bmp", WriteBmp(paletteIndex),
         "error: a palette index past the palette or a row past the end of the file"},
        {"colors.bmp", WriteBmp(manyColors), "error: a palette of 257 colours (at most 256, inside the file)"},
        {"truncated.bmp", bmp.substr(0, bmp.size() - 1), "error: 4 x 4 texels need 102 bytes, the file has 101"},
        {"header.bmp", bmp.substr(0, 20), "error: a BMP header needs 54 bytes, the file has 20"},
        {"zero.bmp", WriteBmp(::Bmp(0, 4, 24, {})), "error: 0 x 4 texels (1 to 16384 on an edge are read)"},
        {"negative.bmp", WriteBmp(::Bmp(2, -2, 24, {0, 0, 0, 0})),
         "error: a top-down BMP (negative height), which is not read"},
        {"huge.bmp", hugeWidth, "error: 2147483647 x 1 texels (1 to 16384 on an edge are read)"},
        {"four.bmp", WriteBmp(fourBit), "is not read: 4-bit BMP pixels (8, 16, 24 and 32 are read)"},
        {"mask.bmp", WriteBmp(badMask), nullptr},
        {"wide.bmp", WriteBmp(wideMasks), nullptr},
        {"rle.tga", WriteTga(rle),
         "error: TGA image type 10 (run-length coded true colour) with colour map type 0 (only uncompressed true "
         "colour, type 2, is read)"},
        {"sixteen.tga", WriteTga(::Tga(2, 2, 16, 0, {})), "bit error: 16-bit TGA pixels (24 and 32 are read)"},
        {"zero.tga", WriteTga(::Tga(0, 2, 32, 0, {})), "error: 0 x 2 texels (1 to 16384 on an edge are read)"},
        {"truncated.tga", tga.substr(0, tga.size() - 1), "error: 4 x 4 texels need 82 bytes, the file has 81"},
        {"short.tga", tga.substr(0, 10), "error: a TGA header needs 18 bytes, the file has 10"},
        {"nobyte.ncm", tga, "error: 4 x 4 texels need 83 bytes, the file has 82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::wstring path = Write(c.file, c.bytes);
        testing::internal::CaptureStdout();
        const std::string name(c.file);
        // The name's extension picks the loader under test. The mip flag is set, but the bias is
        // 0, so the sizes in the messages are those of the file.
        TEXTUREFRAME* frame = name.find(".bmp") != std::string::npos ? LoadBMPTextureFrame(path.c_str(), 1)
                                                                     : LoadTGATextureFrame(path.c_str(), 1);
        const std::string output = testing::internal::GetCapturedStdout();
        // The frame goes through Keep even though null is expected, so one that loads by mistake
        // is still freed.
        EXPECT_EQ(Keep(frame), nullptr);
        if (c.message)
            EXPECT_EQ(output, "Texture file " + std::string(path.begin(), path.end()) + " " + c.message + "\n");
        else
            EXPECT_EQ(output, "");
    }

    // Missing files, also with names too short to have an extension.
    for (const std::wstring& path : {PathOf("gone.bmp"), PathOf("gone.ncm"), std::wstring(L"a"), std::wstring()}) {
        // Both loaders print the name they were asked for, so the line is expected twice. The DDS
        // name they fall back to adds no line of its own, because PF_PVRFILE is not set. The short
        // names check that looking for an extension copes with fewer than four characters.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Keep(LoadBMPTextureFrame(path.c_str(), 0)), nullptr);
        EXPECT_EQ(Keep(LoadTGATextureFrame(path.c_str(), 0)), nullptr);
        const std::string line = "Texture file " + std::string(path.begin(), path.end()) + " not found!\n";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line);
    }
    // A null path is a valid argument and gives no frame.
    EXPECT_EQ(LoadBMPTextureFrame(nullptr, 0), nullptr);
}

// A load given up while a picture decodes stops the decode between two rows and makes no texture;
// a load whose owner does not give it up is untouched by the question.
TEST_F(TextureFrameDecoderTest, AGivenUpLoadStopsTheDecodeBetweenRows) {
    // Sixteen rows leave plenty undecoded when the load is given up at the third.
    const std::vector<uint32_t> picture = Pattern(4, 16);
    const std::wstring bmp = Write("given.bmp", WriteBmp(::Bmp(4, 16, 24, picture)));
    const std::wstring tga = Write("given.tga", WriteTga(::Tga(4, 16, 32, 0, picture)));
    for (const std::wstring& path : {bmp, tga}) {
        const bool isBmp = path == bmp;
        SCOPED_TRACE(isBmp ? "bmp" : "tga");
        // Loads without the mip flag and keeps the frame, so the same call serves the load given
        // up and the one that finishes.
        const auto load = [&] {
            return Keep(isBmp ? LoadBMPTextureFrame(path.c_str(), 0) : LoadTGATextureFrame(path.c_str(), 0));
        };
        // Starts again at zero for each file, since both decoders must stop after the same number
        // of questions.
        int asked = 0;
        {
            // Given up while the third row is due.
            const D3D_Engine::LoadStopScope scope([&asked] { return ++asked >= 3; });
            testing::internal::CaptureStdout();
            EXPECT_EQ(load(), nullptr);
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      "Texture file " + std::string(path.begin(), path.end()) +
                          " not loaded: its load was given up while the picture decoded\n");
            // Exactly three: the decoder asks once a row and not again after a yes, and nothing
            // earlier in the load asks.
            EXPECT_EQ(asked, 3);
        }
        // A scope that answers no must change nothing. It also shows that the load given up left
        // nothing behind that stops the next one of the same file.
        const D3D_Engine::LoadStopScope kept([] { return false; });
        TEXTUREFRAME* frame = load();
        ASSERT_NE(frame, nullptr);
        // The BMP comes out opaque, while the 32-bit TGA keeps its alpha.
        ExpectPicture(frame, picture, !isBmp);
    }
}

// Scopes that tell a load it was given up nest on their thread: an inner one's owner gives up its own load,
// an outer one's every load inside it, and each scope's end gives the question back to the scope around it.
TEST(LoadStop, ScopesNestAndEachEndGivesTheQuestionBackToTheOuter) {
    EXPECT_FALSE(D3D_Engine::LoadGivenUp());  // outside a scope nothing is given up
    // The scopes' functions capture these by reference, so a change made after a scope was opened
    // counts at the next question.
    bool outerGivenUp = false, innerGivenUp = false;
    {
        const D3D_Engine::LoadStopScope outer([&] { return outerGivenUp; });
        EXPECT_FALSE(D3D_Engine::LoadGivenUp());
        {
            const D3D_Engine::LoadStopScope inner([&] { return innerGivenUp; });
            EXPECT_FALSE(D3D_Engine::LoadGivenUp());
            innerGivenUp = true;
            EXPECT_TRUE(D3D_Engine::LoadGivenUp());
            // The inner flag is cleared before the outer one is set, so the next yes can come from
            // the outer scope alone.
            innerGivenUp = false;
            outerGivenUp = true;
            EXPECT_TRUE(D3D_Engine::LoadGivenUp());  // the outer owner's counts inside the inner scope too
            // Another thread's loads are not this thread's scopes' to give up.
            bool elsewhere = true;
            // `elsewhere` starts true, so a false after the join proves that the thread asked and
            // got no, although the outer scope on this thread says yes at that moment. The join
            // comes before the read, so the two threads do not race for the variable.
            std::thread([&] { elsewhere = D3D_Engine::LoadGivenUp(); }).join();
            EXPECT_FALSE(elsewhere);
        }
        EXPECT_TRUE(D3D_Engine::LoadGivenUp());  // the inner scope's end left the outer standing
        outerGivenUp = false;
        {
            // With the outer flag cleared, this yes comes from the inner scope alone, and the
            // check after its end shows whether it lingers.
            const D3D_Engine::LoadStopScope inner([&] { return true; });
            EXPECT_TRUE(D3D_Engine::LoadGivenUp());
        }
        EXPECT_FALSE(D3D_Engine::LoadGivenUp());  // and took its own owner's answer with it
    }
    // Raised after the scope has ended: its function must no longer be asked.
    outerGivenUp = true;
    EXPECT_FALSE(D3D_Engine::LoadGivenUp());
}

TEST_F(TextureFrameDecoderTest, MissingBitmapFallsBackToTheDdsName) {
    // A DDS name is read from the PVR file of the same name.
    PvrFile pvr;
    // A mip count of 1 means one level below the first, so the file holds two: 16 x 8 in green and
    // 8 x 4 in red. The colour drawn later tells which of them was used.
    pvr.width = 16;
    pvr.height = 8;
    pvr.mipCount = 1;
    pvr.flags = 0x36 | 0x8000;
    pvr.levelColors = {0x00FF00, 0xFF0000};
    Write("x.pvr", WritePvr(pvr));
    testing::internal::CaptureStdout();
    // There is no x.bmp. The loader then tries x.dds, which is read from x.pvr, and since that
    // succeeds the missing bitmap must not be reported.
    TEXTUREFRAME* frame = Keep(LoadBMPTextureFrame(PathOf("x.bmp").c_str(), 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->iWidth, 16);
    EXPECT_EQ(frame->iHeight, 8);
    EXPECT_EQ(frame->iAlphaType, 1);  // the DDS name reports DXT3 for the alpha flag
    EXPECT_EQ(frame->iLevels, 1);
    ASSERT_NE(frame->lpFileName, nullptr);
    // A frame that came by the DDS name records that name, not the BMP asked for and not the PVR
    // file read.
    EXPECT_EQ(std::wstring(frame->lpFileName), PathOf("x.dds"));
    ASSERT_NE(frame->lpTexture, nullptr);
    EXPECT_EQ(Desc(frame).Format, D3DFMT_ETC1);
    const GLuint texture = static_cast<IDirect3DTextureDefault9*>(frame->lpTexture)->GetGLTexture();
    // Green shows that the first level was loaded; the second one would give red.
    const Pixel drawn = PixelAt(DrawTexture(texture, 4), 4, 1, 1);
    EXPECT_EQ(drawn, (Pixel{Etc1FlatValue(0), Etc1FlatValue(255), Etc1FlatValue(0), 255})) << Describe(drawn);

    // With the mip flag the DDS frame keeps the file's chain and skips by the bias.
    g_DeviceCaps.iTextureBias = 1;
    frame = Keep(LoadTGATextureFrame(PathOf("x.tga").c_str(), 1));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->iLevels, -3);
    EXPECT_EQ(Desc(frame).Width, 8u);
    EXPECT_EQ(frame->lpTexture->GetLevelCount(), 1u);

    // A DDS name without its PVR file gives nothing, and a message only with PF_PVRFILE.
    testing::internal::CaptureStdout();
    // The capture covers this call and the one after the flag is set, while a single line is
    // expected: the first must be silent.
    EXPECT_EQ(Keep(LoadDDSTextureFrame(PathOf("y.dds").c_str(), 0, 1)), nullptr);
    g_DeviceCaps.dwPlatformFlags = D3D_Engine::PF_PVRFILE;
    EXPECT_EQ(Keep(LoadDDSTextureFrame(PathOf("y.dds").c_str(), 0, 1)), nullptr);
    const std::wstring dds = PathOf("y.dds");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Texture file " + std::string(dds.begin(), dds.end()) + " not found!\n");
}

}  // namespace
