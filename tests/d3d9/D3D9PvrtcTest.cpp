// PVRTC textures decoded at upload, drawn through the device and compared with what two
// independent decoders (the encoders' own) make of the same data (tests/data/pvrtc/README.md).
#include "d3d9/D3D9Pvrtc.h"
#include "D3D9TestSupport.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "foundation/FileSystem.h"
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

namespace {

const std::string kFixtures = std::string(CLIENT_TEST_DATA) + "/pvrtc/";

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// A reference picture as RGBA rows, top-down.
std::vector<uint8_t> ReadReference(const std::string& path, unsigned& width, unsigned& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    width = image.width;
    height = image.height;
    return pixels;
}

class PvrtcTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // Mesa has no PVRTC, so the device decodes; the test says so rather than rely on it.
        chosen = D3D9Internal(device)->m_decodePvrtc;
        D3D9Internal(device)->m_decodePvrtc = true;
        SetBundleDirectory(kFixtures.c_str());
    }
    void TearDown() override {
        for (IDirect3DTexture9* texture : textures)
            texture->Release();
        SetBundleDirectory(nullptr);
        if (device)
            D3D9Internal(device)->m_decodePvrtc = chosen;
        DeviceTest::TearDown();
    }

    // Loads a PVR file, stepping over its first `skip` levels.
    IDirect3DTexture9* Load(const std::wstring& path, D3DXIMAGE_INFO* info = nullptr, UINT skip = 0) {
        IDirect3DTexture9* texture = nullptr;
        const DWORD mipFilter = skip ? D3DX_SKIP_DDS_MIP_LEVELS(skip, D3DX_FILTER_POINT) : D3DX_DEFAULT;
        const HRESULT result =
            D3DXCreateTextureFromFileExW(device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_MANAGED, D3DX_DEFAULT, mipFilter, 0, info, nullptr, &texture);
        EXPECT_EQ(result, D3D_OK);
        if (texture)
            textures.push_back(texture);
        return texture;
    }

    // Draws level 0 of the texture with point sampling and compares every texel with the
    // reference picture (RGB only, alpha 255, for the opaque kinds).
    void ExpectDrawnAs(IDirect3DTexture9* texture, const std::string& reference, bool alpha) {
        const UINT level = 0;
        unsigned width = 0, height = 0;
        const std::vector<uint8_t> expected = ReadReference(kFixtures + reference, width, height);
        ASSERT_FALSE(expected.empty()) << reference;
        D3DSURFACE_DESC desc = {};
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        ASSERT_EQ(desc.Width, width);
        ASSERT_EQ(desc.Height, height);
        const GLuint name = static_cast<IDirect3DTextureDefault9*>(texture)->GetGLTexture();
        const std::vector<uint8_t> drawn = testsupport::DrawTexture(name, static_cast<int>(width));
        int worst = 0;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                Pixel want = PixelAt(expected, static_cast<int>(width), static_cast<int>(x), static_cast<int>(y));
                if (!alpha)
                    want[3] = 255;
                const Pixel got = PixelAt(drawn, static_cast<int>(width), static_cast<int>(x), static_cast<int>(y));
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(static_cast<int>(got[c]) - static_cast<int>(want[c])));
                // One step of rounding either way is allowed.
                ASSERT_LE(worst, 1) << reference << " texel " << x << "," << y << ": " << Describe(got) << " expected "
                                    << Describe(want);
            }
    }

    bool chosen = false;
    std::vector<IDirect3DTexture9*> textures;
};

// Every PVRTC kind (2 and 4 bits, with and without alpha), every block mode, levels down to the
// 32-byte minimum: drawn as the encoders' own decoders draw the same blocks.
TEST_F(PvrtcTest, PvrtcFilesDrawAsIndependentDecodersDrawThem) {
    struct Case {
        const char* file;
        D3DFORMAT format;
        UINT levels;
        std::vector<const char*> references;  // level 0, 1, ...
    };
    const Case cases[] = {
        {"pvrtextool-2bpp-rgb", D3DFMT_PVRTC_RGB_2BPP, 6, {"pvrtextool-2bpp-rgb.png"}},
        {"pvrtextool-2bpp-rgba", D3DFMT_PVRTC_RGBA_2BPP, 6, {"pvrtextool-2bpp-rgba.png"}},
        {"pvrtextool-4bpp-rgb", D3DFMT_PVRTC_RGB_4BPP, 6, {"pvrtextool-4bpp-rgb.png"}},
        {"pvrtextool-4bpp-rgba", D3DFMT_PVRTC_RGBA_4BPP, 6, {"pvrtextool-4bpp-rgba.png"}},
        {"pvrtextool-2bpp-rgba-4x4", D3DFMT_PVRTC_RGBA_2BPP, 1, {"pvrtextool-2bpp-rgba-4x4.png"}},
        {"pvrtextool-2bpp-rgba-2x2", D3DFMT_PVRTC_RGBA_2BPP, 1, {"pvrtextool-2bpp-rgba-2x2.png"}},
        {"pvrtextool-2bpp-rgba-1x1", D3DFMT_PVRTC_RGBA_2BPP, 1, {"pvrtextool-2bpp-rgba-1x1.png"}},
        {"pvrtextool-4bpp-rgba-4x4", D3DFMT_PVRTC_RGBA_4BPP, 1, {"pvrtextool-4bpp-rgba-4x4.png"}},
        {"pvrtextool-4bpp-rgba-2x2", D3DFMT_PVRTC_RGBA_4BPP, 1, {"pvrtextool-4bpp-rgba-2x2.png"}},
        {"pvrtextool-4bpp-rgba-1x1", D3DFMT_PVRTC_RGBA_4BPP, 1, {"pvrtextool-4bpp-rgba-1x1.png"}},
        {"basisu-4bpp-rgba",
         D3DFMT_PVRTC_RGBA_4BPP,
         3,
         {"basisu-4bpp-rgba-level0.png", "basisu-4bpp-rgba-level1.png", "basisu-4bpp-rgba-level2.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        IDirect3DTexture9* texture = Load(Wide(kFixtures + c.file + ".pvr"));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        D3DSURFACE_DESC desc = {};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(texture->GetLevelCount(), c.levels);
        const bool alpha = c.format == D3DFMT_PVRTC_RGBA_2BPP || c.format == D3DFMT_PVRTC_RGBA_4BPP;
        ExpectDrawnAs(texture, c.references[0], alpha);
        // The lower levels, each drawn as the top level of a load that steps over those above it.
        for (UINT level = 1; level < c.references.size(); ++level) {
            IDirect3DTexture9* lower = Load(Wide(kFixtures + c.file + ".pvr"), nullptr, level);
            ASSERT_NE(lower, nullptr);
            ExpectDrawnAs(lower, c.references[level], alpha);
        }
        if (c.levels == 6) {
            // The whole chain is in place down to its 1 x 1 level of 32 bytes: an incomplete
            // chain samples opaque black.
            const GLuint name = static_cast<IDirect3DTextureDefault9*>(texture)->GetGLTexture();
            const Pixel last = PixelAt(testsupport::DrawTexture(name, 1, GL_NEAREST_MIPMAP_NEAREST), 1, 0, 0);
            EXPECT_NE(Describe(last), Describe(Pixel{0, 0, 0, 255}));
        }
    }
}

// The game names its textures ".dds" and ships ".pvr" files: the name reads its PVRTC twin.
TEST_F(PvrtcTest, DdsNameLoadsItsPvrTwinWithPvrtcData) {
    testsupport::TempDir dir;
    std::ifstream in(kFixtures + "pvrtextool-4bpp-rgba.pvr", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    dir.write("grass.pvr", bytes);
    SetBundleDirectory(dir.path().c_str());
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* texture = Load(Wide(dir.path() + "/grass.dds"), &info);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    EXPECT_EQ(info.Format, D3DFMT_DXT3);
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_PVRTC_RGBA_4BPP);
    ExpectDrawnAs(texture, "pvrtextool-4bpp-rgba.png", true);
}

// PVRTC textures are made for sampling only, with edges that are powers of two; a level is
// locked whole, at its size in blocks (never under 32 bytes).
TEST_F(PvrtcTest, DeviceMakesPvrtcTexturesOfPowerOfTwoEdgesOnly) {
    IDirect3DTexture9* texture = nullptr;
    for (D3DFORMAT format :
         {D3DFMT_PVRTC_RGB_2BPP, D3DFMT_PVRTC_RGBA_2BPP, D3DFMT_PVRTC_RGB_4BPP, D3DFMT_PVRTC_RGBA_4BPP}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(device->CreateTexture(12, 8, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_REFUSED);
        EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture, nullptr),
                  D3DERR_REFUSED);
        ASSERT_EQ(device->CreateTexture(16, 4, 0, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        textures.push_back(texture);
        EXPECT_EQ(texture->GetLevelCount(), 5u);
        D3DLOCKED_RECT locked = {};
        const RECT part = {0, 0, 8, 4};
        EXPECT_EQ(texture->LockRect(0, &locked, &part, D3DLOCK_DISCARD), D3DERR_REFUSED);
        const bool twoBits = format == D3DFMT_PVRTC_RGB_2BPP || format == D3DFMT_PVRTC_RGBA_2BPP;
        for (UINT level = 0; level < 5; ++level) {
            const UINT width = 16 >> level, height = (4 >> level) ? (4 >> level) : 1;
            EXPECT_EQ(D3D9ImageByteSize(format, twoBits ? 2 : 4, width, height),
                      D3D9PvrtcLevelBytes(width, height, twoBits));
            ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
            std::memset(locked.pBits, 0xA5, D3D9PvrtcLevelBytes(width, height, twoBits));
            ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_EQ(D3D9PvrtcLevelBytes(1, 1, true), 32u);
    EXPECT_EQ(D3D9PvrtcLevelBytes(8, 8, true), 32u);
    EXPECT_EQ(D3D9PvrtcLevelBytes(64, 4, false), 256u);
}

// The upload follows the driver: decoded without the extension, compressed with it.
TEST(PvrtcUpload, ChoiceFollowsTheDriversExtensions) {
    const char* reason = nullptr;
    unsetenv("D3D9_PVRTC_UPLOAD");
    EXPECT_EQ(D3D9ChoosePvrtcUpload("GL_OES_compressed_ETC1_RGB8_texture", &reason), D3D9PvrtcUpload::Decode);
    EXPECT_STREQ(reason, "the driver has no PVRTC support");
    EXPECT_EQ(D3D9ChoosePvrtcUpload(nullptr, nullptr), D3D9PvrtcUpload::Decode);
    EXPECT_EQ(D3D9ChoosePvrtcUpload("GL_EXT_a GL_IMG_texture_compression_pvrtc GL_EXT_b", &reason),
              D3D9PvrtcUpload::Native);
    setenv("D3D9_PVRTC_UPLOAD", "decode", 1);
    EXPECT_EQ(D3D9ChoosePvrtcUpload("GL_IMG_texture_compression_pvrtc", &reason), D3D9PvrtcUpload::Decode);
    unsetenv("D3D9_PVRTC_UPLOAD");
}

}  // namespace
