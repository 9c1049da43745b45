/*
 * Tests texture loading end to end: small image files with known colours go into a temporary
 * directory, are loaded by name, and the resulting frames are drawn and compared with the expected
 * pixels. Textures hold references to frames kept in a shared pool, so several tests end by
 * checking that releasing the textures brings the pool's used count back to zero. The fixture sets
 * the device, directory and capability globals the loaders depend on, and resets them afterwards
 * because some tests change them. Failed loads are checked through both the printed message and
 * the magenta placeholder frame. The list reader is also tested alone, on plain text without a
 * device.
 */
#include "engine/image/Texture.h"

#include "d3d9/D3D9TestSupport.h"
#include "d3d9/D3D9Texture.h"
#include "engine/EngineResourcePool.h"
#include "engine/image/FrameListReader.h"
#include "engine/image/TextureFrameLoaders.h"
#include "foundation/FileSystem.h"
#include "support/ImageWriters.h"
#include "support/TempDir.h"
#include "support/TextureDraw.h"

#include <cwchar>
#include <string>
#include <vector>

using namespace d3d9test;
using namespace testsupport;
using namespace D3D_Engine;

namespace {

// Solid images of every file type the engine reads.
std::string SolidBmp(uint32_t rgb, int size = 4) {
    BmpFile image;
    image.width = size;
    image.height = size;
    image.bitCount = 24;
    image.pixels.assign(static_cast<size_t>(size) * size, rgb);
    return WriteBmp(image);
}

// Returns the image rather than its bytes because callers use it in different ways: it is passed
// to WriteTga or WriteNcm, and one test changes a pixel before writing.
TgaFile SolidTgaImage(uint32_t argb, int size = 4) {
    TgaFile image;
    image.width = static_cast<uint16_t>(size);
    image.height = static_cast<uint16_t>(size);
    image.depth = 32;
    image.pixels.assign(static_cast<size_t>(size) * size, argb);
    return image;
}

// The pixels are appended as R, G, B bytes, so 0xC83C0A becomes C8 3C 0A for each texel. No alpha
// is stored.
std::string SolidPng(uint32_t rgb, int size = 4) {
    PngFile image;
    image.width = static_cast<uint32_t>(size);
    image.height = static_cast<uint32_t>(size);
    for (int i = 0; i < size * size; ++i) {
        image.data.push_back(static_cast<uint8_t>(rgb >> 16));
        image.data.push_back(static_cast<uint8_t>(rgb >> 8));
        image.data.push_back(static_cast<uint8_t>(rgb));
    }
    return WritePng(image);
}

// The default side is 8, not 4 as in the other helpers, which gives one full JPEG block. Tests
// that check dimensions must expect 8 for these files.
std::string SolidJpeg(uint32_t rgb, int size = 8) {
    std::vector<uint8_t> data;
    for (int i = 0; i < size * size; ++i) {
        data.push_back(static_cast<uint8_t>(rgb >> 16));
        data.push_back(static_cast<uint8_t>(rgb >> 8));
        data.push_back(static_cast<uint8_t>(rgb));
    }
    return WriteJpeg(static_cast<uint32_t>(size), static_cast<uint32_t>(size), 3, data);
}

// One entry in levelColors describes the top level only. Tests that need a mip chain fill in a
// PvrFile themselves.
std::string SolidPvr(uint32_t rgb, int size = 4) {
    PvrFile image;
    image.width = static_cast<uint32_t>(size);
    image.height = static_cast<uint32_t>(size);
    image.levelColors = {rgb};
    return WritePvr(image);
}

// What the ETC1 decoder makes of a flat colour.
Pixel Etc1Pixel(uint32_t rgb) {
    return {Etc1FlatValue(static_cast<uint8_t>(rgb >> 16)), Etc1FlatValue(static_cast<uint8_t>(rgb >> 8)),
            Etc1FlatValue(static_cast<uint8_t>(rgb)), 255};
}

Pixel Opaque(uint32_t rgb) {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
}

// Compares the four channels, alpha included. Testing both differences makes the order of the
// arguments irrelevant: with tolerance 4, 100 matches 96 and 104 but not 105.
bool Close(const Pixel& a, const Pixel& b, int tolerance) {
    for (int i = 0; i < 4; ++i)
        if (a[i] - b[i] > tolerance || b[i] - a[i] > tolerance)
            return false;
    return true;
}

}  // namespace

// Fixture for tests that need a device. It connects the engine's globals to the test device and to
// a private directory, so files written through `dir` can be loaded by their relative names.
class TextureTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would go on with a device that may not have been created.
        if (HasFatalFailure())
            return;
        SetBundleDirectory(dir.path().c_str());
        const std::wstring work = Wide(dir.path()) + L"\\";
        std::wcsncpy(g_szEngineWorkDir, work.c_str(), MAX_PATH);
        g_lpD3DDevice = device;
        // Tests change the texture bias and platform flags in here, so each one starts from
        // default values.
        g_DeviceCaps = DeviceCaps();
    }
    void TearDown() override {
        // Pooled frames hold device textures, so the pool is emptied before the device global is
        // cleared and the base class tears down.
        ClearTextureFramePool();
        g_lpD3DDevice = nullptr;
        g_DeviceCaps = DeviceCaps();
        g_szEngineWorkDir[0] = L'\0';
        SetCurrentDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        DeviceTest::TearDown();
    }

    // Widens each char separately, which is correct for ASCII text but does not decode multi-byte
    // characters.
    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    // The colour the frame's texture shows at its centre.
    static Pixel Shown(const TEXTUREFRAME* frame) {
        // Draws the texture into a 4 x 4 target and reads pixel (2, 2), so it suits flat images
        // whose size does not matter. The frame must have a texture, and the cast relies on it
        // being the D3D9 layer's own default-pool class.
        const auto pixels = DrawTexture(static_cast<IDirect3DTextureDefault9*>(frame->lpTexture)->GetGLTexture(), 4);
        return PixelAt(pixels, 4, 2, 2);
    }
    // Asks the device texture instead of reading iWidth, because a frame can report the file's
    // size while its texture is smaller. The zeroed description makes a failed query return 0.
    static UINT TopLevelWidth(const TEXTUREFRAME* frame) {
        D3DSURFACE_DESC desc = {};
        EXPECT_EQ(frame->lpTexture->GetLevelDesc(0, &desc), D3D_OK);
        return desc.Width;
    }
    // The placeholder is one opaque magenta 2 x 2 frame with no file name and weight 1. The ASSERT
    // lines leave only this helper when they fail, so the calling test continues.
    static void ExpectPlaceholder(const Texture* texture) {
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->iFrameNum, 1);
        const TEXTUREFRAME* frame = texture->lpFrames[0];
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->iWidth, 2);
        EXPECT_EQ(frame->iHeight, 2);
        EXPECT_EQ(frame->iAlphaType, 0);
        EXPECT_EQ(frame->lpFileName, nullptr);
        EXPECT_EQ(Shown(frame), (Pixel{255, 0, 255, 255}));
        EXPECT_EQ(texture->lpFrameWeights[0], 1.0f);
    }
    // Runs `load` and gives what it printed.
    template <typename Load>
    static std::string Printed(Load load) {
        // The capture takes in everything written to stdout until it is collected, and captures
        // cannot be nested. `load` returns nothing, so callers pass results out through variables
        // captured by reference.
        testing::internal::CaptureStdout();
        load();
        return testing::internal::GetCapturedStdout();
    }

    TempDir dir;
};

TEST_F(TextureTest, EachFileTypeLoadsThroughItsLoader) {
    dir.write("red.bmp", SolidBmp(0xC01020));
    dir.write("green.tga", WriteTga(SolidTgaImage(0xFF20C010)));
    // The 7 given to the writer is expected back as the frame's iExtValue. The other file types in
    // this test report 1.
    dir.write("blue.ncm", WriteNcm(SolidTgaImage(0xFF1020C0), 7));
    dir.write("grey.png", SolidPng(0x808080));
    dir.write("sky.jpg", SolidJpeg(0x4080C0));
    dir.write("sea.pvr", SolidPvr(0x2050A0));
    dir.write("sand.pvr", SolidPvr(0xA08040));  // what the name "sand.dds" stands for

    struct Case {
        const wchar_t* path;
        Pixel colour;
        // Only the JPEG row allows a difference, since its compression is lossy. The PVR rows
        // compare exactly because Etc1Pixel already accounts for what the decoder does to the
        // colour.
        int tolerance;
        int size;
        // Whether the frame keeps its file path. The BMP, TGA and NCM rows expect none, while the
        // PNG, JPEG, PVR and DDS rows do.
        bool keepsPath;
        int extra;
    } cases[] = {
        {L"red.bmp", Opaque(0xC01020), 0, 4, false, 1},    {L"Green.TGA", Opaque(0x20C010), 0, 4, false, 1},
        {L"blue.ncm", Opaque(0x1020C0), 0, 4, false, 7},   {L"grey.png", Opaque(0x808080), 0, 4, true, 1},
        {L"sky.jpg", Opaque(0x4080C0), 4, 8, true, 1},     {L"sea.pvr", Etc1Pixel(0x2050A0), 0, 4, true, 1},
        {L"sand.dds", Etc1Pixel(0xA08040), 0, 4, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::wcslen(c.path)));
        Texture* texture = LoadTexture(c.path, 1, 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->m_iRefCount, 1);
        // The name keeps the spelling that was asked for: "Green.TGA" finds the loader and the
        // file written as green.tga, yet is not changed to lower case.
        EXPECT_STREQ(texture->lpName, c.path);
        ASSERT_EQ(texture->iFrameNum, 1);
        EXPECT_EQ(texture->lpFrameWeights[0], 1.0f);
        const TEXTUREFRAME* frame = texture->lpFrames[0];
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->lpTexture, nullptr);
        EXPECT_GE(frame->iIndex, 0);
        EXPECT_EQ(frame->iWidth, c.size);
        EXPECT_EQ(frame->iHeight, c.size);
        EXPECT_EQ(frame->iLevels, 1);
        EXPECT_EQ(frame->iExtValue, c.extra);
        EXPECT_EQ(frame->lpFileName != nullptr, c.keepsPath);
        EXPECT_TRUE(Close(Shown(frame), c.colour, c.tolerance)) << Describe(Shown(frame));
        ReleaseTexture(texture);
    }
    // Each texture was the sole owner of its frame, so after the releases no pool slot may still
    // be in use.
    EXPECT_EQ(g_TextureFramePool.iUsedCount, 0);
}

TEST_F(TextureTest, AlphaKindsFollowTheData) {
    dir.write("half.tga", WriteTga(SolidTgaImage(0x80FFFFFF)));
    TgaFile cut = SolidTgaImage(0xFFFFFFFF);
    // One fully transparent texel among opaque ones makes this a cut-out image, unlike half.tga,
    // where each texel has alpha 0x80.
    cut.pixels[0] = 0x00FFFFFF;
    dir.write("cut.tga", WriteTga(cut));
    PngFile rgba;
    rgba.width = rgba.height = 2;
    rgba.colorType = 6;
    // 2 x 2 texels of four bytes make 16, so the alpha is 0x80 as well as the colour channels.
    rgba.data.assign(16, 0x80);
    dir.write("rgba.png", WritePng(rgba));
    PvrFile pvr;
    pvr.width = pvr.height = 4;
    pvr.levelColors = {0x102030};
    pvr.flags = 0x36 | 0x8000;
    dir.write("alpha.pvr", WritePvr(pvr));

    struct Case {
        const wchar_t* path;
        // The expected iAlphaType: 1 when alpha takes values between 0 and 255, 2 when it is only
        // ever 0 or 255. Fully opaque images, which give 0, are checked in other tests.
        int alpha;
    } cases[] = {{L"half.tga", 1}, {L"cut.tga", 2}, {L"rgba.png", 1}, {L"alpha.dds", 1}};
    for (const Case& c : cases) {
        Texture* texture = LoadTexture(c.path, 1, 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->lpFrames[0]->iAlphaType, c.alpha) << std::string(c.path, c.path + std::wcslen(c.path));
        ReleaseTexture(texture);
    }
}

TEST_F(TextureTest, UnknownTypesAndShortPaths) {
    Texture* texture = nullptr;
    // An extension refused at this stage gives no texture at all, unlike the case below, where a
    // texture is returned holding the placeholder.
    std::string out = Printed([&] { texture = LoadTexture(L"a.gif", 1, 1); });
    EXPECT_EQ(texture, nullptr);
    EXPECT_NE(out.find("a.gif Error file type!"), std::string::npos) << out;

    // "pcx" passes the first-letter test; the frame loader refuses it and the placeholder stands in.
    out = Printed([&] { texture = LoadTexture(L"a.pcx", 1, 1); });
    EXPECT_NE(out.find("a.pcx Error file type!"), std::string::npos) << out;
    ExpectPlaceholder(texture);
    ReleaseTexture(texture);

    // Paths too short for an extension never look before their first character.
    for (const wchar_t* path : {L"", L"p", L"ab"})
        EXPECT_EQ(LoadTexture(path, 0, 0), nullptr);
    EXPECT_EQ(LoadTextureFrameByType(L"ab", 0), nullptr);
    // The casts choose between the wide and narrow overloads, for which a bare nullptr would be
    // ambiguous. Both must return null.
    EXPECT_EQ(LoadTexture(static_cast<const wchar_t*>(nullptr), 1, 1), nullptr);
    EXPECT_EQ(LoadTexture(static_cast<const char*>(nullptr), 1, 1), nullptr);
}

TEST_F(TextureTest, MissingFilesFallBackOrGetThePlaceholder) {
    // A missing PNG or JPG file is looked for as DDS (which reads the PVR file of that name).
    dir.write("stone.pvr", SolidPvr(0x30A050));
    for (const wchar_t* path : {L"stone.png", L"stone.jpg"}) {
        Texture* texture = nullptr;
        const std::string out = Printed([&] { texture = LoadTexture(path, 1, 0); });
        ASSERT_NE(texture, nullptr);
        // The fallback is silent: nothing is printed when the second name is found.
        EXPECT_EQ(out, "");
        EXPECT_EQ(Shown(texture->lpFrames[0]), Etc1Pixel(0x30A050));
        // The frame records the name under which the image was found, not the one requested.
        EXPECT_NE(std::wstring(texture->lpFrames[0]->lpFileName).find(L"stone.dds"), std::wstring::npos);
        ReleaseTexture(texture);
    }

    // Found nowhere: the message names the file, and the texture holds the placeholder.
    Texture* texture = nullptr;
    std::string out = Printed([&] { texture = LoadTexture(L"gone.png", 1, 0); });
    EXPECT_NE(out.find("gone.png not found!"), std::string::npos) << out;
    ExpectPlaceholder(texture);
    ReleaseTexture(texture);

    out = Printed([&] { texture = LoadTexture(L"gone.bmp", 1, 0); });
    EXPECT_NE(out.find("gone.bmp not found!"), std::string::npos) << out;
    ExpectPlaceholder(texture);
    ReleaseTexture(texture);

    // A missing DDS file is reported only when PVR files may replace it.
    out = Printed([&] { texture = LoadTexture(L"gone.dds", 1, 0); });
    EXPECT_EQ(out.find("not found"), std::string::npos) << out;
    ExpectPlaceholder(texture);
    ReleaseTexture(texture);
    // The flag stays set for the rest of this test. The same missing name that printed nothing
    // above is now reported, and stone.dds must still load from stone.pvr.
    g_DeviceCaps.dwPlatformFlags = PF_PVRFILE;
    out = Printed([&] { texture = LoadTexture(L"gone.dds", 1, 0); });
    EXPECT_NE(out.find("gone.dds not found!"), std::string::npos) << out;
    ExpectPlaceholder(texture);
    ReleaseTexture(texture);
    texture = LoadTexture(L"stone.dds", 1, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Shown(texture->lpFrames[0]), Etc1Pixel(0x30A050));
    ReleaseTexture(texture);

    // A broken file of the right name is refused by its loader with the placeholder in its place.
    dir.write("broken.png", "not a png at all");
    texture = LoadTexture(L"broken.png", 1, 0);
    ExpectPlaceholder(texture);
    ReleaseTexture(texture);
    EXPECT_EQ(g_TextureFramePool.iUsedCount, 0);
}

TEST_F(TextureTest, PvrChainsLongerThanThePictureAreRefused) {
    // 0xFFFFFFFF levels below the top one would wrap a "levels + 1" check; one level too many is
    // the plain case. Both are refused by the frame loaders, with a line naming the file and the
    // count, and by the creation functions alike.
    for (uint32_t mipCount : {0xFFFFFFFFu, 3u}) {
        SCOPED_TRACE(mipCount);
        PvrFile image;
        // A 4 x 4 picture has at most three levels: 4, 2 and 1 texels wide.
        image.width = image.height = 4;
        // mipCount leaves out the top level, so 3 claims four levels in total. 0xFFFFFFFF claims
        // 4294967296, which would become 0 in 32 bits, so the expected message also proves that
        // the sum is made in a wider type.
        image.mipCount = mipCount;
        image.levelColors = {0x102030, 0x102030, 0x102030};
        const std::string bytes = WritePvr(image);
        dir.write("chain.pvr", bytes);
        Texture* texture = nullptr;
        const std::string out = Printed([&] { texture = LoadTexture(L"chain.pvr", 1, 1); });
        const std::string levels = mipCount == 3u ? "4" : "4294967296";
        EXPECT_NE(out.find("chain.pvr error: " + levels + " levels for 4 x 4 texels, which have at most 3"),
                  std::string::npos)
            << out;
        ExpectPlaceholder(texture);
        ReleaseTexture(texture);

        IDirect3DTexture9* made = nullptr;
        // The same bytes are passed directly to the creation function, without the frame loaders,
        // to show that it checks the count itself. On refusal the output pointer must still be
        // null.
        EXPECT_EQ(CreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_FROM_FILE, D3DPOOL_DEFAULT,
                                                  D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &made),
                  D3DERR_REFUSED);
        EXPECT_EQ(made, nullptr);
    }
    // The longest chain the picture holds still loads.
    PvrFile full;
    full.width = full.height = 4;
    // Two levels below the top one make three in total, exactly the limit.
    full.mipCount = 2;
    full.levelColors = {0x102030, 0x102030, 0x102030};
    dir.write("full.pvr", WritePvr(full));
    Texture* texture = LoadTexture(L"full.pvr", 1, 1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Shown(texture->lpFrames[0]), Etc1Pixel(0x102030));
    ReleaseTexture(texture);
    EXPECT_EQ(g_TextureFramePool.iUsedCount, 0);
}

TEST_F(TextureTest, LevelSkippingShrinksMippedLoadsOnly) {
    dir.write("big.png", SolidPng(0x406080, 16));
    dir.write("big.tga", WriteTga(SolidTgaImage(0xFF406080, 16)));
    // The bias asks for two levels to be skipped, but the minimum size stops it after the first,
    // so a 16-texel image ends at 8 and not at 4.
    g_DeviceCaps.iTextureBias = 2;
    g_DeviceCaps.iMinTextureBiasSize = 8;  // 16 -> 8 stays, 8 -> 4 stops: one level

    // The last argument asks for mip levels. With 1 the frame reports iLevels 0, with 0 it reports
    // 1.
    Texture* png = LoadTexture(L"big.png", 1, 1);
    Texture* tga = LoadTexture(L"big.tga", 1, 1);
    Texture* flat = LoadTexture(L"big.png", 1, 0);
    ASSERT_TRUE(png && tga && flat);
    // D3DX frames keep the file's size; the texture lost its top level.
    EXPECT_EQ(png->lpFrames[0]->iWidth, 16);
    EXPECT_EQ(png->lpFrames[0]->iLevels, 0);
    EXPECT_EQ(TopLevelWidth(png->lpFrames[0]), 8u);
    // Decoded frames have the reduced size.
    EXPECT_EQ(tga->lpFrames[0]->iWidth, 8);
    EXPECT_EQ(TopLevelWidth(tga->lpFrames[0]), 8u);
    // Without mip levels nothing is skipped, and the two loads are different frames.
    EXPECT_NE(flat->lpFrames[0], png->lpFrames[0]);
    EXPECT_EQ(flat->lpFrames[0]->iLevels, 1);
    EXPECT_EQ(TopLevelWidth(flat->lpFrames[0]), 16u);
    ReleaseTexture(png);
    ReleaseTexture(tga);
    ReleaseTexture(flat);
}

TEST_F(TextureTest, FrameListsShareFramesAndWeighThem) {
    dir.write("anim/a.png", SolidPng(0xFF0000));
    dir.write("anim/b.tga", WriteTga(SolidTgaImage(0xFF00FF00)));
    const std::string overlong(1500, 'x');
    // The names are relative to the list's own folder. The lines give 3 + 1 + 0 + 0 + 1 = 5
    // frames: b.tga has no count and makes one, c.png asks for none, the over-long line is
    // dropped, and the blank line adds nothing.
    dir.write("anim/list.ifl", "a.png 3 0.0-1.0\r\nb.tga\n\nc.png 0\n" + overlong + " 2\nmissing.png -4 0.25\n");

    Texture* texture = nullptr;
    const std::string out = Printed([&] { texture = LoadTexture(L"anim\\list.ifl", 1, 0); });
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(out.find("over-long line"), std::string::npos) << out;
    EXPECT_STREQ(texture->lpName, L"anim\\list.ifl");
    ASSERT_EQ(texture->iFrameNum, 5);
    TEXTUREFRAME* a = texture->lpFrames[0];
    EXPECT_EQ(texture->lpFrames[1], a);
    EXPECT_EQ(texture->lpFrames[2], a);
    // The image is loaded once, and each of the three slots that show it holds its own reference.
    EXPECT_EQ(a->iRefCount, 3);
    EXPECT_EQ(Shown(a), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(Shown(texture->lpFrames[3]), (Pixel{0, 255, 0, 255}));
    // A negative count is one frame; the missing image is the placeholder.
    EXPECT_EQ(Shown(texture->lpFrames[4]), (Pixel{255, 0, 255, 255}));
    // The range 0.0-1.0 is spread evenly over its three frames, giving 0, 0.5 and 1. A line
    // without a weight gets 1, and a single value such as 0.25 is used as it stands.
    const float weights[5] = {0.0f, 0.5f, 1.0f, 1.0f, 0.25f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(texture->lpFrameWeights[i], weights[i]) << i;

    // The script-side clone and release keep the frames until the last reference goes.
    CloneTexture(texture);
    ReleaseTexture(texture);
    EXPECT_EQ(a->iRefCount, 3);
    ReleaseTexture(texture);
    EXPECT_EQ(g_TextureFramePool.iUsedCount, 0);

    // A missing or empty list still gives a texture: one placeholder frame.
    texture = LoadTexture(L"anim\\none.ifl", 1, 0);
    ExpectPlaceholder(texture);
    ReleaseTexture(texture);
    // This file has content but yields no frames: two blank lines and an image with count 0.
    dir.write("anim/empty.ifl", "\r\n\r\nx.png 0\n");
    // Uses the narrow overload, a forward slash and an upper-case extension, which must reach the
    // same list loader.
    texture = LoadTexture("anim/empty.IFL", 1, 0);
    ExpectPlaceholder(texture);
    ReleaseTexture(texture);

    // So does a list claiming more frames than a list may make, refused before anything is
    // allocated for its frames (two billion would be 24 GB of frame slots and weights).
    dir.write("anim/huge.ifl", "a.png 3\nb.tga 2000000000\n");
    const std::string huge = Printed([&] { texture = LoadTexture(L"anim\\huge.ifl", 1, 0); });
    EXPECT_NE(huge.find("claims too many frames"), std::string::npos) << huge;
    ExpectPlaceholder(texture);
    ReleaseTexture(texture);
}

TEST(FrameListReader, PiecesLimitsAndOverlongLines) {
    // The last line has no line break, so it is complete only once Finish is called.
    const std::string text = "a.png 3 0.5\r\n" + std::string(2000, 'x') + "\nb.tga -2 0.25-0.75\nc.png 0\nlast.png";
    FrameListReader whole;
    whole.Feed(text.data(), text.size());
    whole.Finish();
    // Feeding one byte at a time splits each name, number and "\r\n" pair across calls. The
    // results must equal those of the single call, so the reader has to carry partial lines over.
    FrameListReader bytewise;
    for (char c : text)
        bytewise.Feed(&c, 1);
    bytewise.Finish();
    for (const FrameListReader* reader : {&whole, &bytewise}) {
        // Three lines remain of five: the over-long one is only counted, and c.png with count 0 is
        // not kept.
        ASSERT_EQ(reader->Lines().size(), 3u);
        EXPECT_EQ(reader->Lines()[0].name, "a.png");
        EXPECT_EQ(reader->Lines()[0].iCount, 3);
        EXPECT_FLOAT_EQ(reader->Lines()[0].fEnd, 0.5f);
        // The count of -2 is stored as 1. With the 3 of a.png and the 1 of last.png this gives the
        // total of 5 checked below.
        EXPECT_EQ(reader->Lines()[1].iCount, 1);
        EXPECT_FLOAT_EQ(reader->Lines()[1].fEnd, 0.75f);
        EXPECT_EQ(reader->Lines()[2].name, "last.png");
        EXPECT_EQ(reader->OverlongLines(), 1);
        EXPECT_EQ(reader->TotalFrames(), 5);
    }

    // The limit counts every line's frames together.
    for (int64_t extra : {0, 1}) {
        FrameListReader reader;
        const std::string list = "a.png 65535\nb.png " + std::to_string(1 + extra) + "\n";
        reader.Feed(list.data(), list.size());
        reader.Finish();
        EXPECT_EQ(reader.TooManyFrames(), extra == 1);
        EXPECT_EQ(reader.Lines().size(), extra == 1 ? 0u : 2u);
    }
}

TEST_F(TextureTest, ColourAndPixelTextures) {
    // A size of 1 x 1 is requested, but the frame comes out as 2 x 2.
    Texture* colour = CreateTexture(1, 1, 1.0f, 0.5f, 0.0f, 0.5f, 0);
    ASSERT_NE(colour, nullptr);
    // The generated name holds the three colour values with three decimals. Alpha and size do not
    // appear in it, yet the frames below still differ by size.
    EXPECT_STREQ(colour->lpName, L"r:1.000|g:0.500|b:0.000");
    const TEXTUREFRAME* frame = colour->lpFrames[0];
    EXPECT_EQ(frame->iWidth, 2);
    EXPECT_EQ(frame->iHeight, 2);
    EXPECT_EQ(frame->iAlphaType, 1);
    // 0.5 * 255 is 127.5, which is cut to 127, not rounded up.
    EXPECT_EQ(Shown(frame), (Pixel{255, 127, 0, 127}));
    // The same colour at another size is another frame; with the same arguments it is shared.
    Texture* wide = CreateTexture(8, 2, 1.0f, 0.5f, 0.0f, 0.5f, 0);
    Texture* again = CreateTexture(1, 1, 1.0f, 0.5f, 0.0f, 0.5f, 0);
    ASSERT_TRUE(wide && again);
    EXPECT_NE(wide->lpFrames[0], frame);
    EXPECT_EQ(again->lpFrames[0], frame);
    EXPECT_EQ(wide->lpFrames[0]->iAlphaType, 1);
    // An alpha of 1.0 gives alpha kind 0, and the last argument of 1 asks for mip levels, which
    // shows as iLevels 0.
    Texture* opaque = CreateTexture(4, 4, 0.0f, 0.0f, 1.0f, 1.0f, 1);
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->lpFrames[0]->iAlphaType, 0);
    EXPECT_EQ(opaque->lpFrames[0]->iLevels, 0);

    // Caller pixels are 0xAARRGGBB values; the alpha kind follows them.
    const DWORD cut[4] = {0xFF112233, 0x00445566, 0xFF778899, 0xFFAABBCC};
    const DWORD soft[4] = {0xFF112233, 0x80445566, 0x00778899, 0xFFAABBCC};
    Texture* cutTexture = CreateTexture(L"Cut", 2, 2, cut, 0);
    Texture* softTexture = CreateTexture(L"Soft", 2, 2, soft, 0);
    // Null pixels are accepted and fill the texture with opaque magenta. A null name or a zero
    // width is refused further down.
    Texture* blank = CreateTexture(L"Blank", 4, 4, nullptr, 0);
    ASSERT_TRUE(cutTexture && softTexture && blank);
    EXPECT_EQ(cutTexture->lpFrames[0]->iAlphaType, 2);
    EXPECT_EQ(softTexture->lpFrames[0]->iAlphaType, 1);
    EXPECT_EQ(blank->lpFrames[0]->iAlphaType, 0);
    EXPECT_EQ(Shown(blank->lpFrames[0]), (Pixel{255, 0, 255, 255}));
    // Reads the texels themselves, since the four differ and a drawn centre pixel would not tell
    // them apart.
    const auto texels =
        ReadTexture(static_cast<IDirect3DTextureDefault9*>(cutTexture->lpFrames[0]->lpTexture)->GetGLTexture(), 2, 2);
    EXPECT_EQ(PixelAt(texels, 2, 0, 0), (Pixel{0x11, 0x22, 0x33, 0xFF}));
    // The transparent texel keeps its colour 44 55 66, so the pixels are stored without being
    // multiplied by alpha.
    EXPECT_EQ(PixelAt(texels, 2, 1, 0), (Pixel{0x44, 0x55, 0x66, 0x00}));
    EXPECT_EQ(CreateTexture(static_cast<const wchar_t*>(nullptr), 2, 2, cut, 0), nullptr);
    EXPECT_EQ(CreateTexture(L"Bad", 0, 2, cut, 0), nullptr);

    for (Texture* t : {colour, wide, again, opaque, cutTexture, softTexture, blank})
        ReleaseTexture(t);
    EXPECT_EQ(g_TextureFramePool.iUsedCount, 0);
}

TEST_F(TextureTest, ResetReloadsFileFramesOnly) {
    dir.write("wall.png", SolidPng(0xC83C0A));
    dir.write("wall.tga", WriteTga(SolidTgaImage(0xFF0A3CC8)));
    Texture* png = LoadTexture(L"wall.png", 1, 1);
    Texture* tga = LoadTexture(L"wall.tga", 1, 1);
    ASSERT_TRUE(png && tga);
    // Kept for comparison, to show that the decoded texture is the same object after the reset and
    // not a new one.
    IDirect3DTexture9* decoded = tga->lpFrames[0]->lpTexture;
    // The lost step drops the texture of the frame that came from the PNG file, and the reset step
    // loads it again, so wall.png must still be on disk in between. The TGA frame is left
    // untouched by both.
    OnLostTextureFramePool();
    EXPECT_EQ(png->lpFrames[0]->lpTexture, nullptr);
    EXPECT_EQ(tga->lpFrames[0]->lpTexture, decoded);
    OnResetTextureFramePool();
    ASSERT_NE(png->lpFrames[0]->lpTexture, nullptr);
    EXPECT_EQ(Shown(png->lpFrames[0]), Opaque(0xC83C0A));
    EXPECT_EQ(tga->lpFrames[0]->lpTexture, decoded);
    ReleaseTexture(png);
    ReleaseTexture(tga);
}

TEST_F(TextureTest, SurfacesAndBareTextures) {
    dir.write("icon.bmp", SolidBmp(0x112233));
    SURFACE* colour = CreateSurface(4, 4, 0.0f, 1.0f, 0.0f, 1.0f);
    SURFACE* file = CreateSurfaceFromFile(L"icon.bmp");
    ASSERT_TRUE(colour && file);
    EXPECT_EQ(colour->lpTex->lpFrames[0]->iLevels, 1);
    EXPECT_EQ(Shown(file->lpTex->lpFrames[0]), Opaque(0x112233));
    // A surface wraps a texture, and the device texture returned is that of its first frame. A
    // null texture, or one without frames as below, gives null.
    EXPECT_EQ(GetDeviceTexture(colour->lpTex), colour->lpTex->lpFrames[0]->lpTexture);
    EXPECT_EQ(GetDeviceTexture(nullptr), nullptr);
    // The result is 1 when a surface was released and 0 for null.
    EXPECT_EQ(ReleaseSurface(colour), 1);
    EXPECT_EQ(ReleaseSurface(file), 1);
    EXPECT_EQ(ReleaseSurface(nullptr), 0);
    EXPECT_EQ(g_TextureFramePool.iUsedCount, 0);

    Texture* bare = Texture::CreateNew();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->iIndex, -1);
    EXPECT_EQ(bare->iFrameNum, 0);
    EXPECT_EQ(GetDeviceTexture(bare), nullptr);
    // CreateNew starts with one reference and the clone adds a second. Release returns the number
    // left, hence 1 and then 0, after which `bare` must not be used.
    CloneTexture(bare);
    EXPECT_EQ(bare->Release(), 1);
    EXPECT_EQ(bare->Release(), 0);
    // Null is accepted by both calls and does nothing.
    CloneTexture(nullptr);
    ReleaseTexture(nullptr);
}
