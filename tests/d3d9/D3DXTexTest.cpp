#include "D3D9TestSupport.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "foundation/FileSystem.h"
#include "support/ImageWriters.h"
#include "support/TempDir.h"
#include "support/TextureDraw.h"

#include <png.h>

#include <functional>
#include <string>
#include <vector>

using namespace d3d9test;
using namespace testsupport;

namespace {

// A picture whose every pixel differs: 0xAARRGGBB.
std::vector<uint32_t> Pattern(int width, int height, bool alpha = false) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back((alpha ? static_cast<uint32_t>(40 + x * 20 + y) << 24 : 0xFF000000u) |
                             static_cast<uint32_t>((x * 37 + 11) & 0xFF) << 16 |
                             static_cast<uint32_t>((y * 53 + 7) & 0xFF) << 8 |
                             static_cast<uint32_t>((x * y + 99) & 0xFF));
    return pixels;
}

Pixel Rgba(uint32_t argb, bool alpha = true) {
    return {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
            alpha ? static_cast<uint8_t>(argb >> 24) : static_cast<uint8_t>(255)};
}

PngFile Png(uint32_t width, uint32_t height, int colorType, std::vector<uint8_t> data, int depth = 8) {
    PngFile image;
    image.width = width;
    image.height = height;
    image.colorType = colorType;
    image.data = std::move(data);
    image.bitDepth = depth;
    return image;
}

PvrFile Etc1Pvr(uint32_t width, uint32_t height, std::vector<uint32_t> levelColors) {
    PvrFile image;
    image.width = width;
    image.height = height;
    image.mipCount = static_cast<uint32_t>(levelColors.size()) - 1;
    image.levelColors = std::move(levelColors);
    return image;
}

std::vector<uint8_t> RgbOf(const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> out;
    for (uint32_t p : pixels) {
        out.push_back(static_cast<uint8_t>(p >> 16));
        out.push_back(static_cast<uint8_t>(p >> 8));
        out.push_back(static_cast<uint8_t>(p));
    }
    return out;
}

class D3DXTexTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        SetBundleDirectory(dir.path().c_str());
    }
    void TearDown() override {
        for (IDirect3DTexture9* texture : textures)
            texture->Release();
        SetBundleDirectory(nullptr);
        DeviceTest::TearDown();
    }

    std::wstring Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.write(name, bytes);
        return std::wstring(path.begin(), path.end());
    }
    std::wstring PathOf(const std::string& name) {
        const std::string path = dir.path() + "/" + name;
        return std::wstring(path.begin(), path.end());
    }

    // Loads through the file function; the texture is released at the end of the test.
    IDirect3DTexture9* Load(const std::wstring& path, DWORD mipFilter = D3DX_DEFAULT, UINT mipLevels = 1,
                            D3DXIMAGE_INFO* info = nullptr, UINT width = D3DX_DEFAULT) {
        IDirect3DTexture9* texture = nullptr;
        const HRESULT result =
            D3DXCreateTextureFromFileExW(device, path.c_str(), width, D3DX_DEFAULT, mipLevels, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_DEFAULT, D3DX_DEFAULT, mipFilter, 0, info, nullptr, &texture);
        EXPECT_EQ(result, D3D_OK);
        if (texture)
            textures.push_back(texture);
        return texture;
    }
    IDirect3DTexture9* LoadMemory(const std::string& bytes, DWORD mipFilter = D3DX_DEFAULT,
                                  D3DXIMAGE_INFO* info = nullptr) {
        IDirect3DTexture9* texture = nullptr;
        const HRESULT result = D3DXCreateTextureFromFileInMemoryEx(
            device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
            D3DPOOL_DEFAULT, D3DX_DEFAULT, mipFilter, 0, info, nullptr, &texture);
        EXPECT_EQ(result, D3D_OK);
        if (texture)
            textures.push_back(texture);
        return texture;
    }

    static D3DSURFACE_DESC Desc(IDirect3DTexture9* texture, UINT level = 0) {
        D3DSURFACE_DESC desc = {};
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        return desc;
    }
    static GLuint GLTextureOf(IDirect3DTexture9* texture) {
        return static_cast<IDirect3DTextureDefault9*>(texture)->GetGLTexture();
    }
    // Level 0 through a framebuffer; row 0 is the picture's top row.
    static std::vector<uint8_t> Texels(IDirect3DTexture9* texture) {
        const D3DSURFACE_DESC desc = Desc(texture);
        return ReadTexture(GLTextureOf(texture), static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    }

    // Every pixel of `picture` (0xAARRGGBB, top-down) at the top-left of the texture.
    static void ExpectPicture(IDirect3DTexture9* texture, const std::vector<uint32_t>& picture, int width, int height,
                              bool alpha) {
        const std::vector<uint8_t> texels = Texels(texture);
        const int textureWidth = static_cast<int>(Desc(texture).Width);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(PixelAt(texels, textureWidth, x, y), Rgba(picture[y * width + x], alpha))
                    << "at " << x << "," << y;
    }

    TempDir dir;
    std::vector<IDirect3DTexture9*> textures;
};

// ---- Headers -------------------------------------------------------------------------------------

struct InfoCase {
    const char* name;
    std::string file;  // extension picks the reader
    std::function<std::string()> bytes;
    UINT width, height;
    D3DFORMAT format;
    UINT mipLevels;
    D3DRESOURCETYPE type;
    D3DXIMAGE_FILEFORMAT fileFormat;
    D3DFORMAT memoryFormat;  // what the same bytes report from memory
    D3DXIMAGE_FILEFORMAT memoryFileFormat;
};

TEST_F(D3DXTexTest, HeadersGiveTheImageInfoOfEachContainer) {
    BmpFile bmp565 = Bmp(3, 2, 16, {});
    bmp565.compression = 3;
    bmp565.masks[0] = 0xF800, bmp565.masks[1] = 0x7E0, bmp565.masks[2] = 0x1F;
    BmpFile bmp555 = bmp565;
    bmp555.masks[0] = 0x7C00, bmp555.masks[1] = 0x3E0;
    BmpFile bmp8 = Bmp(5, 4, 8, {});
    bmp8.palette = {0xFF0000, 0x00FF00};
    bmp8.colorsUsed = 2;
    PvrFile alphaPvr = Etc1Pvr(16, 8, {1, 2, 3});
    alphaPvr.flags |= 0x8000;
    PvrFile pvrtc = Etc1Pvr(8, 8, {1});
    pvrtc.flags = 0x19 | 0x8000 | 0x1000;
    PngFile palette = Png(2, 2, PNG_COLOR_TYPE_PALETTE, {0, 1, 1, 0});
    palette.palette = {0xFF0000, 0x0000FF};

    const InfoCase cases[] = {
        {"bmp8", "a.bmp", [&] { return WriteBmp(bmp8); }, 5, 4, D3DFMT_A8R8G8B8, 1, D3DRTYPE_TEXTURE, D3DXIFF_BMP,
         D3DFMT_A8R8G8B8, D3DXIFF_BMP},
        {"bmp565", "b.bmp", [&] { return WriteBmp(bmp565); }, 3, 2, D3DFMT_R5G6B5, 1, D3DRTYPE_TEXTURE, D3DXIFF_BMP,
         D3DFMT_R5G6B5, D3DXIFF_BMP},
        {"bmp555", "c.bmp", [&] { return WriteBmp(bmp555); }, 3, 2, D3DFMT_A1R5G5B5, 1, D3DRTYPE_TEXTURE, D3DXIFF_BMP,
         D3DFMT_A1R5G5B5, D3DXIFF_BMP},
        {"bmp16", "d.bmp", [&] { return WriteBmp(Bmp(3, 2, 16, {})); }, 3, 2, D3DFMT_X1R5G5B5, 1, D3DRTYPE_TEXTURE,
         D3DXIFF_BMP, D3DFMT_X1R5G5B5, D3DXIFF_BMP},
        {"bmp24", "e.bmp", [&] { return WriteBmp(Bmp(7, 3, 24, {})); }, 7, 3, D3DFMT_R8G8B8, 1, D3DRTYPE_TEXTURE,
         D3DXIFF_BMP, D3DFMT_R8G8B8, D3DXIFF_BMP},
        {"bmp32", "f.bmp", [&] { return WriteBmp(Bmp(2, 9, 32, {})); }, 2, 9, D3DFMT_A8R8G8B8, 1, D3DRTYPE_TEXTURE,
         D3DXIFF_BMP, D3DFMT_A8R8G8B8, D3DXIFF_BMP},
        {"tga24", "g.tga", [&] { return WriteTga(Tga(6, 5, 24, 0, {})); }, 6, 5, D3DFMT_R8G8B8, 1, D3DRTYPE_TEXTURE,
         D3DXIFF_TGA, D3DFMT_R8G8B8, D3DXIFF_TGA},
        {"tga32", "h.tga", [&] { return WriteTga(Tga(6, 5, 32, 3, {})); }, 6, 5, D3DFMT_A8R8G8B8, 1, D3DRTYPE_TEXTURE,
         D3DXIFF_TGA, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
        {"pnggray", "i.png", [&] { return WritePng(Png(4, 3, PNG_COLOR_TYPE_GRAY, {})); }, 4, 3, D3DFMT_A8, 1,
         D3DRTYPE_TEXTURE, D3DXIFF_PNG, D3DFMT_A8, D3DXIFF_PNG},
        {"pnggrayalpha", "j.png", [&] { return WritePng(Png(4, 3, PNG_COLOR_TYPE_GRAY_ALPHA, {})); }, 4, 3, D3DFMT_A8,
         1, D3DRTYPE_TEXTURE, D3DXIFF_PNG, D3DFMT_A8, D3DXIFF_PNG},
        {"pngrgb", "k.png", [&] { return WritePng(Png(4, 3, PNG_COLOR_TYPE_RGB, {})); }, 4, 3, D3DFMT_R8G8B8, 1,
         D3DRTYPE_TEXTURE, D3DXIFF_PNG, D3DFMT_R8G8B8, D3DXIFF_PNG},
        {"pngpalette", "l.png", [&] { return WritePng(palette); }, 2, 2, D3DFMT_R8G8B8, 1, D3DRTYPE_TEXTURE,
         D3DXIFF_PNG, D3DFMT_R8G8B8, D3DXIFF_PNG},
        {"pngrgba", "m.png", [&] { return WritePng(Png(4, 3, PNG_COLOR_TYPE_RGB_ALPHA, {})); }, 4, 3, D3DFMT_A8R8G8B8,
         1, D3DRTYPE_TEXTURE, D3DXIFF_PNG, D3DFMT_A8R8G8B8, D3DXIFF_PNG},
        {"jpeg", "n.jpg", [&] { return WriteJpeg(9, 7, 3, {}); }, 9, 7, D3DFMT_R8G8B8, 1, D3DRTYPE_TEXTURE, D3DXIFF_JPG,
         D3DFMT_R8G8B8, D3DXIFF_JPG},
        {"pvr", "o.pvr",
         [&] {
             return WritePvr(Etc1Pvr(16, 8, {1, 2, 3}));
         },
         16, 8, D3DFMT_ETC1, 2, D3DRTYPE_TEXTURE, D3DXIFF_PVR, D3DFMT_DXT1, D3DXIFF_DDS},
        {"pvralpha", "p.pvr", [&] { return WritePvr(alphaPvr); }, 16, 8, D3DFMT_ETC1, 2, D3DRTYPE_TEXTURE, D3DXIFF_PVR,
         D3DFMT_DXT3, D3DXIFF_DDS},
        {"pvrtc", "q.pvr", [&] { return WritePvr(pvrtc); }, 8, 8, D3DFMT_PVRTC_RGBA_4BPP, 0, D3DRTYPE_CUBETEXTURE,
         D3DXIFF_PVR, D3DFMT_DXT3, D3DXIFF_DDS},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.bytes();
        const std::wstring path = Write(c.file, bytes);
        D3DXIMAGE_INFO info = {};
        ASSERT_EQ(D3DXGetImageInfoFromFileW(path.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(info.Depth, 1u);
        EXPECT_EQ(info.MipLevels, c.mipLevels);
        EXPECT_EQ(info.Format, c.format);
        EXPECT_EQ(info.ResourceType, c.type);
        EXPECT_EQ(info.ImageFileFormat, c.fileFormat);
        EXPECT_EQ(D3DXGetImageInfoFromFileW(path.c_str(), nullptr), D3D_OK);

        D3DXIMAGE_INFO memory = {};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &memory), D3D_OK);
        EXPECT_EQ(memory.Width, c.width);
        EXPECT_EQ(memory.Format, c.memoryFormat);
        EXPECT_EQ(memory.ImageFileFormat, c.memoryFileFormat);
    }
}

TEST_F(D3DXTexTest, DdsNameReadsThePvrFileOfTheSameName) {
    Write("tex.pvr", WritePvr(Etc1Pvr(16, 16, {0xFF0000, 0x00FF00})));
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXGetImageInfoFromFileW(PathOf("tex.dds").c_str(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    EXPECT_EQ(info.Format, D3DFMT_DXT1);
    EXPECT_EQ(info.MipLevels, 1u);

    IDirect3DTexture9* texture = Load(PathOf("tex.dds"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_ETC1);
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    // The extension is compared as written: upper case names no reader.
    EXPECT_EQ(D3DXGetImageInfoFromFileW(PathOf("tex.DDS").c_str(), &info), D3DERR_REFUSED);
}

// ---- Refusals ------------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::string file;
    std::string bytes;
    bool refusedFromMemory = true;  // false where only the name is at fault
};

TEST_F(D3DXTexTest, BrokenAndUnsupportedImagesAreRefused) {
    BmpFile badMagic = Bmp(2, 2, 24, {});
    badMagic.magic[1] = 'X';
    BmpFile paletteIndex = Bmp(2, 2, 8, {0, 1, 2, 1});
    paletteIndex.palette = {0xFF0000, 0x00FF00, 0x0000FF};
    paletteIndex.colorsUsed = 2;  // index 2 lies beyond the colours used
    BmpFile manyColors = Bmp(2, 2, 8, {0, 0, 0, 0});
    manyColors.palette = {0xFF0000};
    manyColors.colorsUsed = 300;
    BmpFile badMask = Bmp(2, 2, 16, {});
    badMask.compression = 3;
    badMask.masks[1] = 0x1F;
    // Green's mask right, red's and blue's every bit; every mask every bit, at 16 and 32 bits.
    BmpFile wideMasks = Bmp(2, 2, 16, {0xFFFF, 0, 0, 0});
    wideMasks.compression = 3;
    wideMasks.masks[0] = 0xFFFFFFFF, wideMasks.masks[1] = 0x7E0, wideMasks.masks[2] = 0xFFFFFFFF;
    BmpFile allMasks = wideMasks;
    allMasks.masks[1] = allMasks.masks[3] = 0xFFFFFFFF;
    BmpFile allMasks32 = allMasks;
    allMasks32.bitCount = 32;
    BmpFile fourBit = Bmp(2, 2, 4, {0, 1, 1, 0});
    fourBit.palette = {0xFF0000, 0x00FF00};
    const std::string bmp = WriteBmp(Bmp(8, 8, 24, Pattern(8, 8)));
    TgaFile rle = Tga(2, 2, 32, 0, {});
    rle.imageType = 10;
    TgaFile mapped = Tga(2, 2, 24, 0, {});
    mapped.colorMapType = 1;
    const std::string tga = WriteTga(Tga(8, 8, 32, 0, Pattern(8, 8)));
    PvrFile badMagicPvr = Etc1Pvr(8, 8, {1});
    badMagicPvr.magic = 0x21525651;
    PvrFile shortLevels = Etc1Pvr(16, 16, {1});  // level 0 only, but the header announces 3 more
    shortLevels.mipCount = 3;
    PvrFile beyondFile = Etc1Pvr(16, 16, {1, 2});
    beyondFile.cutData = 8;  // the header's data size reaches past the end of the file
    PvrFile pixelType = Etc1Pvr(8, 8, {1});
    pixelType.flags = 0x10;
    PvrFile longChain = Etc1Pvr(8, 8, {1});
    longChain.mipCount = 20;
    PvrFile zeroPvr = Etc1Pvr(8, 8, {1});
    zeroPvr.width = 0;
    PvrFile pvrtcBits = Etc1Pvr(8, 8, {1});
    pvrtcBits.flags = 0x18;
    pvrtcBits.bitsPerPixel = 0x40000000;
    const std::string jpeg = WriteJpeg(32, 32, 3, RgbOf(Pattern(32, 32)));
    const std::string png = WritePng(Png(32, 32, PNG_COLOR_TYPE_RGB, RgbOf(Pattern(32, 32))));
    std::string garbageJpeg = jpeg.substr(0, 2) + std::string(200, '\x55');
    std::string hugeWidth = WriteBmp(Bmp(1, 1, 24, {}));
    hugeWidth.replace(18, 4, "\xFF\xFF\xFF\x7F", 4);
    std::string longDds(300, 'x');
    longDds += ".dds";

    const RefusalCase cases[] = {
        {"png16", "a.png", WritePng(Png(2, 2, PNG_COLOR_TYPE_RGB, {}, 16))},
        {"pngTruncated", "c.png", png.substr(0, png.size() / 2)},
        {"jpegGray", "d.jpg", WriteJpeg(8, 8, 1, {})},
        {"jpegTruncated", "e.jpg", jpeg.substr(0, jpeg.size() / 2)},
        {"jpegGarbage", "f.jpg", garbageJpeg},
        {"tgaRle", "g.tga", WriteTga(rle)},
        {"tgaColorMap", "h.tga", WriteTga(mapped)},
        {"tga16", "i.tga", WriteTga(Tga(2, 2, 16, 0, {}))},
        {"tgaZero", "j.tga", WriteTga(Tga(0, 2, 32, 0, {}))},
        {"tgaTruncated", "k.tga", tga.substr(0, tga.size() - 1)},
        {"bmp4", "l.bmp", WriteBmp(fourBit)},
        {"bmpMagic", "m.bmp", WriteBmp(badMagic)},
        {"bmpZeroWidth", "n.bmp", WriteBmp(Bmp(0, 2, 24, {}))},
        {"bmpNegativeHeight", "o.bmp", WriteBmp(Bmp(2, -2, 24, {}))},
        {"bmpHugeWidth", "p.bmp", hugeWidth},
        {"bmpHugeHeight", "q.bmp", WriteBmp(Bmp(1, 100000, 24, {}))},
        {"bmpPaletteIndex", "r.bmp", WriteBmp(paletteIndex)},
        {"bmpColorsUsed", "s.bmp", WriteBmp(manyColors)},
        {"bmpMask", "t.bmp", WriteBmp(badMask)},
        {"bmpWideMasks", "ta.bmp", WriteBmp(wideMasks)},
        {"bmpAllMasks", "tb.bmp", WriteBmp(allMasks)},
        {"bmpAllMasks32", "tc.bmp", WriteBmp(allMasks32)},
        {"bmpTruncated", "u.bmp", bmp.substr(0, bmp.size() - 3)},
        {"bmpHeaderOnly", "v.bmp", bmp.substr(0, 30)},
        {"pvrMagic", "w.pvr", WritePvr(badMagicPvr)},
        {"pvrLevelsBeyondData", "x.pvr", WritePvr(shortLevels)},
        {"pvrDataBeyondFile", "y.pvr", WritePvr(beyondFile)},
        {"pvrPixelType", "z.pvr", WritePvr(pixelType)},
        {"pvrLongChain", "aa.pvr", WritePvr(longChain)},
        {"pvrZeroWidth", "ab.pvr", WritePvr(zeroPvr)},
        {"pvrBits", "ac.pvr", WritePvr(pvrtcBits)},
        {"pvrShortHeader", "ad.pvr", WritePvr(Etc1Pvr(8, 8, {1})).substr(0, 51)},
        {"unknownExtension", "ae.gif", bmp, false},
        {"upperCaseExtension", "af.BMP", bmp, false},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Write(c.file, c.bytes);
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileExW(device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                               D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                               &texture),
                  D3DERR_REFUSED);
        EXPECT_EQ(texture, nullptr);
        if (!c.refusedFromMemory)
            continue;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, c.bytes.data(), static_cast<UINT>(c.bytes.size()),
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
                  D3DERR_REFUSED);
        EXPECT_EQ(texture, nullptr);
        if (texture)
            texture->Release();
    }

    // Names the reader cannot use at all.
    for (const wchar_t* path : {L"", L"a", L"ab", L"nothere.png"}) {
        D3DXIMAGE_INFO info = {};
        EXPECT_EQ(D3DXGetImageInfoFromFileW(path, &info), D3DERR_REFUSED);
    }
    EXPECT_EQ(D3DXGetImageInfoFromFileW(nullptr, nullptr), D3DERR_REFUSED);
    const std::wstring longPath = PathOf(longDds);
    EXPECT_EQ(D3DXGetImageInfoFromFileW(longPath.c_str(), nullptr), D3DERR_REFUSED);

    // DDS data in memory is not read.
    std::string dds = "DDS ";
    dds += std::string("\x7C\0\0\0", 4);
    dds.resize(128, '\0');
    dds[76] = 32;
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), static_cast<UINT>(dds.size()), nullptr), D3DERR_REFUSED);
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(nullptr, 10, nullptr), D3DERR_REFUSED);
}

// Cut and damaged copies of good images, each in a buffer of exactly its size: every call either
// loads or refuses, and the sanitizer build sees any read past the data.
TEST_F(D3DXTexTest, DamagedImagesNeverReadPastTheirData) {
    BmpFile indexed = Bmp(5, 3, 8, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6});
    for (uint32_t i = 0; i < 8; ++i)
        indexed.palette.push_back(0xFF000000u | i * 0x1F1F1F);
    indexed.colorsUsed = 8;
    PngFile palette = Png(3, 3, PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 2, 1, 0, 1, 1, 1});
    palette.palette = {0x102030, 0x405060, 0x708090};
    palette.transparency = {0, 128};
    const std::vector<std::string> goods = {
        WriteBmp(indexed),
        WriteBmp(Bmp(5, 3, 24, Pattern(5, 3))),
        WriteTga(Tga(5, 3, 32, 2, Pattern(5, 3))),
        WritePng(Png(5, 3, PNG_COLOR_TYPE_RGB, RgbOf(Pattern(5, 3)))),
        WritePng(palette),
        WriteJpeg(16, 8, 3, RgbOf(Pattern(16, 8))),
        WritePvr(Etc1Pvr(16, 8, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xFFFFFF})),
    };
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const std::string& good : goods) {
        for (int round = 0; round < 120; ++round) {
            std::vector<uint8_t> bytes(good.begin(), good.end());
            if (round % 3 == 0) {
                bytes.resize(next() % bytes.size() + 1);
            } else {
                for (int flips = 1 + round % 4; flips > 0; --flips)
                    bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
            }
            const std::vector<uint8_t> exact(bytes);
            IDirect3DTexture9* texture = nullptr;
            const HRESULT result = D3DXCreateTextureFromFileInMemoryEx(
                device, exact.data(), static_cast<UINT>(exact.size()), D3DX_DEFAULT, D3DX_DEFAULT, round % 2 ? 1 : 0, 0,
                D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_SKIP_DDS_MIP_LEVELS(round % 3, 3), 0, nullptr,
                nullptr, &texture);
            EXPECT_TRUE(result == D3D_OK || result == D3DERR_REFUSED);
            EXPECT_EQ(result == D3D_OK, texture != nullptr);
            if (texture)
                texture->Release();
        }
    }
}

// ---- Decoded pixels ------------------------------------------------------------------------------

TEST_F(D3DXTexTest, BitmapsBecomeTexelsInGLByteOrder) {
    // 24-bit: stored bytes 10, 20, 30 (blue, green, red) become texel bytes 30, 20, 10.
    IDirect3DTexture9* texture = Load(Write("one.bmp", WriteBmp(Bmp(1, 1, 24, {0x1E140A}))));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_R8G8B8);
    EXPECT_EQ(PixelAt(Texels(texture), 1, 0, 0), (Pixel{30, 20, 10, 255}));

    // Bottom-up rows with padding: a 3 x 2 picture keeps its top row on top.
    const std::vector<uint32_t> picture = Pattern(3, 2);
    texture = Load(Write("rgb.bmp", WriteBmp(Bmp(3, 2, 24, picture))));
    ASSERT_NE(texture, nullptr);
    ExpectPicture(texture, picture, 3, 2, false);

    // 32-bit keeps the fourth byte as alpha.
    const std::vector<uint32_t> withAlpha = Pattern(3, 2, true);
    texture = Load(Write("rgba.bmp", WriteBmp(Bmp(3, 2, 32, withAlpha))));
    ASSERT_NE(texture, nullptr);
    ExpectPicture(texture, withAlpha, 3, 2, true);

    // 8-bit: each texel is its palette entry, the entry's fourth byte becoming alpha.
    BmpFile indexed = Bmp(2, 2, 8, {0, 1, 2, 0});
    indexed.palette = {0xFF112233, 0x80445566, 0x00778899};
    indexed.colorsUsed = 3;
    texture = Load(Write("pal.bmp", WriteBmp(indexed)));
    ASSERT_NE(texture, nullptr);
    ExpectPicture(texture, {0xFF112233, 0x80445566, 0x00778899, 0xFF112233}, 2, 2, true);

    // 16-bit 5-6-5: red stays red, green green, blue blue.
    BmpFile rgb565 = Bmp(3, 1, 16, {0xF800, 0x07E0, 0x001F});
    rgb565.compression = 3;
    rgb565.masks[0] = 0xF800, rgb565.masks[1] = 0x7E0, rgb565.masks[2] = 0x1F;
    texture = Load(Write("565.bmp", WriteBmp(rgb565)));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_R5G6B5);
    ExpectPicture(texture, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, 3, 1, false);
}

TEST_F(D3DXTexTest, TgaOriginsGiveTheUprightPicture) {
    const std::vector<uint32_t> picture = Pattern(3, 2, true);
    for (int origin = 0; origin < 4; ++origin) {
        SCOPED_TRACE(origin);
        IDirect3DTexture9* texture = LoadMemory(WriteTga(Tga(3, 2, 32, origin, picture)));
        ASSERT_NE(texture, nullptr);
        ExpectPicture(texture, picture, 3, 2, true);
    }
    IDirect3DTexture9* texture = LoadMemory(WriteTga(Tga(3, 2, 24, 2, picture)));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_R8G8B8);
    ExpectPicture(texture, picture, 3, 2, false);
}

TEST_F(D3DXTexTest, FileTexturesOtherThanBitmapsGrowToPowersOfTwo) {
    const std::vector<uint32_t> picture = Pattern(100, 50);
    const std::string tga = WriteTga(Tga(100, 50, 24, 0, picture));
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* texture = Load(Write("wide.tga", tga), D3DX_DEFAULT, 1, &info);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(info.Width, 100u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    EXPECT_EQ(Desc(texture).Width, 128u);
    EXPECT_EQ(Desc(texture).Height, 64u);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    ExpectPicture(texture, picture, 100, 50, false);
    const std::vector<uint8_t> texels = Texels(texture);
    EXPECT_EQ(PixelAt(texels, 128, 100, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(texels, 128, 0, 50), (Pixel{0, 0, 0, 255}));

    texture = Load(Write("wide.bmp", WriteBmp(Bmp(100, 50, 24, picture))));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Width, 100u);
    EXPECT_EQ(Desc(texture).Height, 50u);
    ExpectPicture(texture, picture, 100, 50, false);

    texture = LoadMemory(tga);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Width, 100u);
    EXPECT_EQ(Desc(texture).Height, 50u);

    // An explicit width smaller than the picture only narrows the copied area.
    texture = Load(PathOf("wide.tga"), D3DX_DEFAULT, 1, nullptr, 16);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Width, 16u);
    ExpectPicture(texture, std::vector<uint32_t>(picture.begin(), picture.begin() + 16), 16, 1, false);
}

TEST_F(D3DXTexTest, LevelSkipSamplesTheReducedPicture) {
    const std::vector<uint32_t> picture = Pattern(8, 4);
    const DWORD skipOne = D3DX_SKIP_DDS_MIP_LEVELS(1, D3DX_FILTER_LINEAR);
    std::vector<uint32_t> reduced;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            reduced.push_back(picture[y * 2 * 8 + x * 2]);

    for (const std::string& bytes : {WriteBmp(Bmp(8, 4, 24, picture)), WriteTga(Tga(8, 4, 24, 0, picture))}) {
        IDirect3DTexture9* texture = LoadMemory(bytes, skipOne);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(Desc(texture).Width, 4u);
        EXPECT_EQ(Desc(texture).Height, 2u);
        ExpectPicture(texture, reduced, 4, 2, false);
    }
    // A skip larger than the picture ends at 1 x 1.
    IDirect3DTexture9* texture =
        LoadMemory(WriteBmp(Bmp(8, 4, 24, picture)), D3DX_SKIP_DDS_MIP_LEVELS(5, D3DX_FILTER_LINEAR));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Width, 1u);
    EXPECT_EQ(Desc(texture).Height, 1u);
    ExpectPicture(texture, {picture[0]}, 1, 1, false);
}

TEST_F(D3DXTexTest, PngAndJpegDecode) {
    const std::vector<uint32_t> picture = Pattern(4, 3, true);
    std::vector<uint8_t> rgba;
    for (uint32_t p : picture) {
        rgba.insert(rgba.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                                 static_cast<uint8_t>(p >> 24)});
    }
    IDirect3DTexture9* texture = Load(Write("rgba.png", WritePng(Png(4, 3, PNG_COLOR_TYPE_RGB_ALPHA, rgba))));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_A8R8G8B8);
    ExpectPicture(texture, picture, 4, 3, true);

    texture = Load(Write("rgb.png", WritePng(Png(4, 3, PNG_COLOR_TYPE_RGB, RgbOf(picture)))));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_R8G8B8);
    ExpectPicture(texture, picture, 4, 3, false);

    // Palette images expand to RGB; a transparency chunk's alpha is dropped from the RGB texture.
    PngFile palette = Png(2, 2, PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 0});
    palette.palette = {0x102030, 0x405060, 0x708090};
    for (bool transparency : {false, true}) {
        SCOPED_TRACE(transparency);
        palette.transparency = transparency ? std::vector<uint8_t>{0, 128} : std::vector<uint8_t>{};
        texture = LoadMemory(WritePng(palette));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(Desc(texture).Format, D3DFMT_R8G8B8);
        ExpectPicture(texture, {0xFF102030, 0xFF405060, 0xFF708090, 0xFF102030}, 2, 2, false);
    }

    // MipLevels 0 gives the full chain of the picture and automatic mip-maps.
    texture = Load(Write("big.png", WritePng(Png(256, 128, PNG_COLOR_TYPE_RGB, {}))), D3DX_DEFAULT, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 9u);
    EXPECT_TRUE(Desc(texture).Usage & D3DUSAGE_AUTOGENMIPMAP);

    // JPEG: two flat halves, compared with the tolerance of a lossy coder.
    std::vector<uint8_t> halves;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            halves.insert(halves.end(), x < 8 ? std::initializer_list<uint8_t>{200, 30, 40}
                                              : std::initializer_list<uint8_t>{20, 60, 220});
    D3DXIMAGE_INFO info = {};
    texture = Load(Write("halves.jpg", WriteJpeg(16, 16, 3, halves)), D3DX_DEFAULT, 1, &info);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_R8G8B8);
    const std::vector<uint8_t> texels = Texels(texture);
    const Pixel left = PixelAt(texels, 16, 2, 5), right = PixelAt(texels, 16, 13, 10);
    const Pixel wantLeft = {200, 30, 40, 255}, wantRight = {20, 60, 220, 255};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(left[i], wantLeft[i], 6) << Describe(left);
        EXPECT_NEAR(right[i], wantRight[i], 6) << Describe(right);
    }
}

// ---- PVR -------------------------------------------------------------------------------------------

Pixel Etc1Pixel(uint32_t rgb) {
    return {Etc1FlatValue(static_cast<uint8_t>(rgb >> 16)), Etc1FlatValue(static_cast<uint8_t>(rgb >> 8)),
            Etc1FlatValue(static_cast<uint8_t>(rgb)), 255};
}

TEST_F(D3DXTexTest, PvrLevelsUploadCompressedAndSkipTopLevels) {
    const std::vector<uint32_t> colors = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    const std::wstring path = Write("levels.pvr", WritePvr(Etc1Pvr(32, 32, colors)));

    IDirect3DTexture9* texture = Load(path);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_ETC1);
    EXPECT_EQ(Desc(texture).Width, 32u);
    EXPECT_EQ(texture->GetLevelCount(), 6u);
    EXPECT_EQ(PixelAt(DrawTexture(GLTextureOf(texture), 8), 8, 3, 3), Etc1Pixel(colors[0]));

    // Skip 2 of the header's 5 mip-maps: a quarter of the size, 4 levels, from header levels 2..5.
    texture = Load(path, D3DX_SKIP_DDS_MIP_LEVELS(2, D3DX_FILTER_LINEAR));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Width, 8u);
    EXPECT_EQ(Desc(texture).Height, 8u);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    EXPECT_EQ(PixelAt(DrawTexture(GLTextureOf(texture), 8), 8, 4, 4), Etc1Pixel(colors[2]));
    // A 1 x 1 target samples the last level: the whole chain, down to the 1 x 1 level of one
    // 8-byte block, is in place (an incomplete chain would sample black).
    EXPECT_EQ(PixelAt(DrawTexture(GLTextureOf(texture), 1, GL_NEAREST_MIPMAP_NEAREST), 1, 0, 0), Etc1Pixel(colors[5]));

    // A skip beyond the header's chain stops at its last level.
    texture = LoadMemory(WritePvr(Etc1Pvr(16, 8, {0x00FF00, 0x0000FF})), D3DX_SKIP_DDS_MIP_LEVELS(4, 3));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Width, 8u);
    EXPECT_EQ(Desc(texture).Height, 4u);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    EXPECT_EQ(PixelAt(DrawTexture(GLTextureOf(texture), 4), 4, 1, 1), Etc1Pixel(0x0000FF));
}

// ---- Cleared textures ---------------------------------------------------------------------------------

TEST_F(D3DXTexTest, CreateTextureClearsLevelZero) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    ASSERT_NE(texture, nullptr);
    textures.push_back(texture);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    const std::vector<uint8_t> texels = Texels(texture);
    EXPECT_EQ(texels, std::vector<uint8_t>(8 * 4 * 4, 0));

    EXPECT_EQ(D3DXCreateTexture(device, 8, 4, 1, 0, static_cast<D3DFORMAT>(77777), D3DPOOL_DEFAULT, &texture),
              D3DERR_REFUSED);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4, 0), D3DERR_REFUSED);
}

}  // namespace
