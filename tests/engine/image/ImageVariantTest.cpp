// Every kind of image file the texture loaders meet, through the engine's dispatch by extension:
// each either becomes the texels it holds or is refused with one line naming the file and the
// cause.
#include "d3d9/D3D9TestSupport.h"
#include "d3d9/D3D9Texture.h"
#include "engine/image/Texture.h"
#include "engine/image/TextureFrameLoaders.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "support/ImageWriters.h"
#include "support/TempDir.h"
#include "support/TextureDraw.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace d3d9test;
using namespace testsupport;

namespace {

// Reads the whole fixture in binary mode, so no byte is translated on the way. A file that cannot
// be opened gives an empty string rather than an error here, and the mistake then shows as a
// failed load in the case that uses it.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(CLIENT_TEST_DATA) + "/pvrtc/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Texel (x, 0) of a reference picture of the PVRTC fixtures.
Pixel ReferenceTexel(const std::string& name, int x, bool alpha) {
    // libpng's simplified reader wants the struct zeroed and its version set before the first
    // call, otherwise it refuses to start.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const std::string path = std::string(CLIENT_TEST_DATA) + "/pvrtc/" + name;
    // A reference that cannot be opened gives a zeroed pixel, so the comparison that uses it fails
    // instead of the helper.
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    // The output format has to be chosen between the two calls: PNG_IMAGE_SIZE computes the buffer
    // from it, here four bytes a texel whatever the file stores.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    Pixel p = PixelAt(pixels, static_cast<int>(image.width), x, 0);
    // A texture without alpha samples as opaque, so the reference is made opaque too, whatever its
    // own fourth channel holds.
    if (!alpha)
        p[3] = 255;
    return p;
}

// Lays the value out lowest byte first, independent of the host's byte order: 52 becomes 34 00 00
// 00 in hex.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A PVR version 2 header and `dataBytes` zero bytes of level data.
std::string RawPvr(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t flags, uint32_t bits,
                   uint32_t dataBytes) {
    // Thirteen fields of four bytes make the 52 that the first one states, and height comes before
    // width. The mip count leaves out the first level: 1 announces two levels, and 0xFFFFFFFF
    // announces 4294967296, which a 32-bit sum would wrap to 0. Nothing is checked here, so a
    // caller can announce sizes that contradict the data.
    std::string s = Le32(52) + Le32(height) + Le32(width) + Le32(mipCount) + Le32(flags) + Le32(dataBytes) +
                    Le32(bits) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0x21525650) + Le32(1);
    return s + std::string(dataBytes, '\0');
}

// The picture is fixed at 2 x 2, so `data` needs four texels in the colour type's own layout: 12
// bytes for RGB, 16 for RGBA, 4 for grey or palette indices.
PngFile Png(int colorType, std::vector<uint8_t> data, int depth = 8) {
    PngFile image;
    image.width = 2;
    image.height = 2;
    image.colorType = colorType;
    image.data = std::move(data);
    image.bitDepth = depth;
    return image;
}

// Makes a 2 x 2 picture of 16-bit pixels whose layout comes from the four masks. Compression 3 is
// what marks a BMP as having bit fields; without it the pixels would be taken as X1R5G5B5.
BmpFile Bitfields(std::vector<uint32_t> pixels, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    BmpFile image = Bmp(2, 2, 16, std::move(pixels));
    image.compression = 3;
    image.masks[0] = red, image.masks[1] = green, image.masks[2] = blue, image.masks[3] = alpha;
    return image;
}

// Gives a test a device, a temporary directory that doubles as the bundle directory, and the
// engine globals the loaders read. Loaded frames go into `frames`, which TearDown empties of their
// textures and memory.
class ImageVariantTest : public DeviceTest {
protected:
    // The base class comes first because `device` is handed to the engine's global afterwards. The
    // capabilities start from their defaults, so no level bias from another test leaks in, and
    // PF_PVRFILE is the one flag added.
    void SetUp() override {
        DeviceTest::SetUp();
        SetBundleDirectory(dir.path().c_str());
        g_lpD3DDevice = device;
        g_DeviceCaps = D3D_Engine::DeviceCaps();
        g_DeviceCaps.dwPlatformFlags = D3D_Engine::PF_PVRFILE;
    }
    void TearDown() override {
        // Textures are released while the device still exists, hence before the base TearDown. A
        // frame and its file name are separate allocations, so the name is freed while the frame
        // can still be read.
        for (TEXTUREFRAME* frame : frames) {
            if (frame->lpTexture)
                frame->lpTexture->Release();
            MemFree(frame->lpFileName);
            MemFree(frame);
        }
        // The globals outlive the fixture, so they are put back before the device and the
        // directory they refer to go away.
        g_lpD3DDevice = nullptr;
        g_DeviceCaps = D3D_Engine::DeviceCaps();
        SetBundleDirectory(nullptr);
        DeviceTest::TearDown();
    }

    TempDir dir;
    // Owning pointers: a frame put here must not be freed by the test as well.
    std::vector<TEXTUREFRAME*> frames;
};

TEST_F(ImageVariantTest, EveryImageVariantReadsAsWrittenOrIsRefusedWithItsCause) {
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
    // The values are palette indices in picture order, top row first, so the first row reads red,
    // blue.
    BmpFile palette = Bmp(2, 2, 8, {0, 1, 1, 0});
    palette.palette = {0xFF0000, 0x0000FF};
    palette.colorsUsed = 2;
    BmpFile fourBit = Bmp(2, 2, 4, {0, 1, 1, 0});
    fourBit.palette = {0xFF0000, 0x00FF00};
    // An ordinary 8-bit picture whose header merely claims compression; the refusal has to come
    // from that field, not from the pixel data.
    BmpFile rle = Bmp(2, 2, 8, {0, 1, 1, 0});
    rle.palette = {0xFF0000, 0x0000FF};
    rle.compression = 1;
    BmpFile topDown = Bmp(2, -2, 24, {red, green, green, red});
    TgaFile tgaRle = Tga(2, 2, 32, 2, {red, green, green, red});
    tgaRle.imageType = 10;
    TgaFile mapped = Tga(2, 2, 24, 2, {red, green, green, red});
    mapped.colorMapType = 1;
    PngFile paletted = Png(PNG_COLOR_TYPE_PALETTE, {0, 1, 1, 0});
    paletted.palette = {0xFF0000, 0x00FF00};
    // Index 0, red, gets alpha 128 in the transparency chunk, yet the case expects 255: the
    // chunk's alpha does not reach the texture.
    paletted.transparency = {128, 255};
    std::vector<uint8_t> redJpeg;
    // 64 RGB triples fill the 8 x 8 JPEG with one colour. The coding is lossy, so its case allows
    // a difference of 6 a channel.
    for (int i = 0; i < 64; ++i)
        redJpeg.insert(redJpeg.end(), {250, 0, 0});
    PvrFile etc1;
    etc1.width = 8;
    etc1.height = 8;
    etc1.levelColors = {0x00FF00};
    // A 65535 x 65535 TGA: only its header.
    std::string hugeTga = WriteTga(Tga(1, 1, 32, 2, {red}));
    // Bytes 12 to 15 of a TGA header are width and height, two bytes each, so all ones give 65535
    // twice. The file is far too short as well, but the expected line speaks of the edges: they
    // must be checked before the length.
    hugeTga[12] = hugeTga[13] = hugeTga[14] = hugeTga[15] = '\xFF';

    const Pixel r = {255, 0, 0, 255}, g = {0, 255, 0, 255}, b = {0, 0, 255, 255};
    // ETC1 keeps coarse base colours plus a modifier, so the expected channels go through
    // Etc1FlatValue instead of being written as 0 and 255.
    const Pixel etc1Green = {Etc1FlatValue(0), Etc1FlatValue(255), Etc1FlatValue(0), 255};
    // A null `refusal` means the file must load and its two texels are compared; otherwise the
    // texels stay empty and are not looked at.
    struct Case {
        const char* file;     // loaded by this name
        std::string bytes;    // written under `written` (or `file`)
        Pixel first, second;  // texels (0, 0) and (1, 0) of what loads
        const char* refusal;  // else: the line's text after "Texture file <path> "
        const char* written;  // the file the bytes go to, when not `file`; also the line's file
        int tolerance;
    };
    // Some expected values turn on a single bit or byte. In a555.bmp 0x801F is blue with the alpha
    // bit set, so alpha 255, while 0x03E0 is green with alpha 0. The 0x80 top byte of 32.bmp is
    // dropped, but 32.tga keeps it as alpha 128. In short.pvr 16 x 16 texels at 4 bits take 128
    // bytes and the 8 x 8 level 32 more, hence 160.
    const Case cases[] = {
        // BMP: 8 (palette), 16 (X1R5G5B5; R5G6B5 and A1R5G5B5 by bit fields), 24 and 32 bits; a green mask
        // of neither is refused without a word (TextureFrameDecoderTest).
        {"pal.bmp", WriteBmp(palette), r, b, nullptr, nullptr, 0},
        {"x555.bmp", WriteBmp(Bmp(2, 2, 16, {0x7C00, 0x03E0, 0x001F, 0x7FFF})), r, g, nullptr, nullptr, 0},
        {"a555.bmp", WriteBmp(Bitfields({0x801F, 0x03E0, 0x8000, 0xFFFF}, 0x7C00, 0x3E0, 0x1F, 0x8000)), b,
         Pixel{0, 255, 0, 0}, nullptr, nullptr, 0},
        {"565.bmp", WriteBmp(Bitfields({0xF800, 0x07E0, 0x001F, 0xFFFF}, 0xF800, 0x7E0, 0x1F, 0)), r, g, nullptr,
         nullptr, 1},
        {"24.bmp", WriteBmp(Bmp(2, 2, 24, {red, green, green, red})), r, g, nullptr, nullptr, 0},
        {"32.bmp", WriteBmp(Bmp(2, 2, 32, {0x80FF0000, green, green, red})), r, g, nullptr, nullptr, 0},
        {"4.bmp", WriteBmp(fourBit), {}, {}, "is not read: 4-bit BMP pixels (8, 16, 24 and 32 are read)", nullptr, 0},
        {"rle.bmp",
         WriteBmp(rle),
         {},
         {},
         "is not read: a compressed BMP (compression 1), which is not read",
         nullptr,
         0},
        // Red in the low five bits, where its mask says so: the two five-bit channels exchanged.
        {"red-low.bmp", WriteBmp(Bitfields({0x001F, 0x07E0, 0xF800, 0xFFFF}, 0x1F, 0x7E0, 0xF800, 0)), r, g, nullptr,
         nullptr, 1},
        {"down.bmp",
         WriteBmp(topDown),
         {},
         {},
         "error: a top-down BMP (negative height), which is not read",
         nullptr,
         0},
        // TGA (and NCM): uncompressed true colour of 24 and 32 bits.
        {"24.tga", WriteTga(Tga(2, 2, 24, 2, {red, green, green, red})), r, g, nullptr, nullptr, 0},
        {"32.tga", WriteTga(Tga(2, 2, 32, 2, {0x80FF0000, green, green, red})), Pixel{255, 0, 0, 128}, g, nullptr,
         nullptr, 0},
        {"n.ncm", WriteNcm(Tga(2, 2, 32, 2, {red, green, green, red}), 9), r, g, nullptr, nullptr, 0},
        {"16.tga",
         WriteTga(Tga(2, 2, 16, 2, {})),
         {},
         {},
         "bit error: 16-bit TGA pixels (24 and 32 are read)",
         nullptr,
         0},
        {"rle.tga",
         WriteTga(tgaRle),
         {},
         {},
         "error: TGA image type 10 (run-length coded true colour) with colour map type 0 (only uncompressed true "
         "colour, type 2, is read)",
         nullptr,
         0},
        {"map.tga",
         WriteTga(mapped),
         {},
         {},
         "error: TGA image type 2 (true colour) with colour map type 1 (only uncompressed true colour, type 2, is "
         "read)",
         nullptr,
         0},
        {"huge.tga", hugeTga, {}, {}, "error: 65535 x 65535 texels (1 to 16384 on an edge are read)", nullptr, 0},
        // PNG: RGB, RGBA, palette (a transparency chunk's alpha is dropped with it), grey, grey with
        // alpha; 8 bits a channel.
        {"rgb.png", WritePng(Png(PNG_COLOR_TYPE_RGB, {255, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0})), r, g, nullptr,
         nullptr, 0},
        {"rgba.png", WritePng(Png(PNG_COLOR_TYPE_RGB_ALPHA, {255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0})),
         Pixel{255, 0, 0, 128}, g, nullptr, nullptr, 0},
        {"pal.png", WritePng(paletted), r, g, nullptr, nullptr, 0},
        {"grey.png", WritePng(Png(PNG_COLOR_TYPE_GRAY, {10, 200, 0, 0})), Pixel{10, 10, 10, 255},
         Pixel{200, 200, 200, 255}, nullptr, nullptr, 0},
        {"greya.png", WritePng(Png(PNG_COLOR_TYPE_GRAY_ALPHA, {10, 20, 200, 255, 0, 0, 0, 0})), Pixel{10, 10, 10, 20},
         Pixel{200, 200, 200, 255}, nullptr, nullptr, 0},
        {"16.png",
         WritePng(Png(PNG_COLOR_TYPE_RGB, {}, 16)),
         {},
         {},
         "error: 16-bit PNG channels (8 are read)",
         nullptr,
         0},
        // JPEG: RGB only.
        {"rgb.jpg", WriteJpeg(8, 8, 3, redJpeg), Pixel{250, 0, 0, 255}, Pixel{250, 0, 0, 255}, nullptr, nullptr, 6},
        {"grey.jpg",
         WriteJpeg(8, 8, 1, std::vector<uint8_t>(64, 90)),
         {},
         {},
         "error: a greyscale JPEG (only 3-component RGB is read)",
         nullptr,
         0},
        // PVR: ETC1 and PVRTC, under their own name and under a DDS name.
        {"etc1.pvr", WritePvr(etc1), etc1Green, etc1Green, nullptr, nullptr, 0},
        {"two.pvr", Fixture("pvrtextool-2bpp-rgb.pvr"), ReferenceTexel("pvrtextool-2bpp-rgb.png", 0, false),
         ReferenceTexel("pvrtextool-2bpp-rgb.png", 1, false), nullptr, nullptr, 1},
        {"grass.dds", Fixture("pvrtextool-4bpp-rgba.pvr"), ReferenceTexel("pvrtextool-4bpp-rgba.png", 0, true),
         ReferenceTexel("pvrtextool-4bpp-rgba.png", 1, true), nullptr, "grass.pvr", 1},
        {"huge.dds",
         RawPvr(65535, 65535, 0, 0x19, 4, 696),
         {},
         {},
         "error: 65535 x 65535 texels (1 to 16384 on an edge are read)",
         "huge.pvr",
         0},
        {"levels.pvr",
         RawPvr(8, 8, 0xFFFFFFFF, 0x19, 4, 32),
         {},
         {},
         "error: 4294967296 levels for 8 x 8 texels, which have at most 4",
         nullptr,
         0},
        {"short.pvr",
         RawPvr(16, 16, 1, 0x19, 4, 64),
         {},
         {},
         "error: 2 levels of 16 x 16 texels need 160 bytes of level data, the header announces 64",
         nullptr,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // `written` is the path the bytes went to and `path` the one asked for. They differ for
        // the DDS names, where a refusal must name the PVR file that was really read.
        const std::string written = dir.write(c.written ? c.written : c.file, c.bytes);
        const std::string path = dir.path() + "/" + c.file;
        // The capture spans the load alone, so the loader's own line can be compared exactly and
        // the test's failure messages still reach the console.
        testing::internal::CaptureStdout();
        TEXTUREFRAME* frame = D3D_Engine::LoadTextureFrameByType(std::wstring(path.begin(), path.end()).c_str(), 0);
        const std::string output = testing::internal::GetCapturedStdout();
        // Kept before the first check, so that a failing ASSERT, which leaves the test at once,
        // does not leak the frame.
        if (frame)
            frames.push_back(frame);
        if (c.refusal) {
            EXPECT_EQ(frame, nullptr);
            EXPECT_EQ(output, "Texture file " + written + " " + c.refusal + "\n");
            continue;
        }
        // A picture that loads must do so silently.
        EXPECT_EQ(output, "");
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->lpTexture, nullptr);
        D3DSURFACE_DESC desc = {};
        ASSERT_EQ(frame->lpTexture->GetLevelDesc(0, &desc), D3D_OK);
        const GLuint texture = static_cast<IDirect3DTextureDefault9*>(frame->lpTexture)->GetGLTexture();
        // The texture is drawn rather than read back, so that compressed formats are decoded by GL
        // and one comparison serves them and the plain ones. The width is also the row length
        // PixelAt needs.
        const std::vector<uint8_t> drawn = DrawTexture(texture, static_cast<int>(desc.Width));
        const Pixel expected[2] = {c.first, c.second};
        for (int x = 0; x < 2; ++x) {
            const Pixel got = PixelAt(drawn, static_cast<int>(desc.Width), x, 0);
            // The bytes are promoted to int before the subtraction, so a channel that is too dark
            // gives a negative difference and not a wrapped one.
            for (int k = 0; k < 4; ++k)
                EXPECT_LE(std::abs(got[k] - expected[x][k]), c.tolerance)
                    << "texel " << x << ": " << Describe(got) << " expected " << Describe(expected[x]);
        }
    }
}

}  // namespace
