// The GUI renderer module on the Direct3D 9 layer: batches, vertex layout, clipping and scissor
// restore, the blend table, texture uploads and render targets, drawn headless and read back.
#include "d3d9/D3D9TestSupport.h"
#include "d3d9/D3D9Texture.h"
#include "gui/GuiTestSupport.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/renderer/Direct3D9RenderTarget.h"
#include "heap/CountedHeap.h"
#include "support/ImageWriters.h"
#include "support/TextureDraw.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/RenderEffect.h>
#include <CEGUI/RenderQueue.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

using namespace CEGUI;
using guitest::Near;
using guitest::Pixel;

namespace {

// Drives a GUI renderer on a Direct3D 9 device and checks geometry bookkeeping, device state,
// textures and targets, for the most part by the pixels read back. A typical case clears the
// screen, fills a geometry buffer, gives it a clipping region, draws one frame and samples a few
// points. Drawing into a texture target follows a fixed order: beginRendering, activate, draw,
// deactivate, endRendering. The target's texture is then put on the screen as a quad. A second
// fixture swaps in a larger screen for targets that one device texture cannot hold.
class GuiRendererTest : public guitest::RendererFixture {};

// A batch goes on only while texture, mask and operation match those of the append just before.
// The third append below is NormalOp like the first, yet it opens a third batch, because drawing
// order would change if it were merged back over the AddOp one.
TEST_F(GuiRendererTest, BatchesFollowTextureMaskAndOperationButNotMirror) {
    Texture& a = renderer->createTexture("a", Sizef(4, 4));
    Direct3D9GeometryBuffer& buffer = Buffer();
    Vertex v[6];
    Quad(v, 0, 0, 10, 10, 0xFFFFFFFF);
    buffer.setActiveTexture(&a);
    buffer.appendGeometry(v, 3, 0, NoneMask, NormalOp);
    buffer.appendGeometry(v, 3, 0, NoneMask, AddOp);
    buffer.appendGeometry(v, 3, 0, NoneMask, NormalOp);
    EXPECT_EQ(buffer.getBatchCount(), 3u);
    EXPECT_EQ(buffer.getVertexCount(), 9u);

    // The count of 1 further down also shows that reset empties the buffer: with the three batches
    // from above still there it could not hold.
    buffer.reset();
    buffer.setActiveTexture(&a);
    buffer.appendGeometry(v, 3, 0, NoneMask, NormalOp);
    buffer.appendGeometry(v, 3, HorizontalMirror, NoneMask, NormalOp);
    ASSERT_EQ(buffer.getBatchCount(), 1u);
    EXPECT_EQ(buffer.getBatches()[0].second.vertexCount, 6u);
    // The two appends share one batch although only the second asked for a mirror, and the batch
    // reports that later value.
    EXPECT_EQ(buffer.getBatches()[0].second.mirror, HorizontalMirror);

    // A buffer without texture starts a batch of its own.
    buffer.setActiveTexture(nullptr);
    buffer.appendVertex(v[0]);
    EXPECT_EQ(buffer.getBatchCount(), 2u);
}

// The colour 0x80FF0000 is ARGB, while the vertex stores its bytes as red, green, blue, alpha:
// 255, 0, 0, 128. Read as a little-endian word that is 0x800000FF, so code that compares diffuse
// with an ARGB constant sees red and blue swapped.
TEST_F(GuiRendererTest, VerticesCarryColourBytesInMemoryOrderAndFlipTargetTextures) {
    Direct3D9GeometryBuffer& buffer = Buffer();
    Vertex v;
    v.position = Vector3f(1, 2, 3);
    v.tex_coords = Vector2f(0.5f, 0.25f);
    v.colour_val = Colour(0x80FF0000);  // half-transparent red
    buffer.appendVertex(v);
    uint8_t bytes[4];
    std::memcpy(bytes, &buffer.getVertices()[0].diffuse, 4);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 128);
    // Three position floats (12 bytes), the packed colour (4) and two texture coordinates (8) make
    // 24. A field added to the vertex changes the stride and breaks its match with the vertex
    // format checked in the next test.
    EXPECT_EQ(sizeof(Direct3D9GeometryBuffer::D3DVertex), 24u);

    Texture& plain = renderer->createTexture("plain", Sizef(4, 4));
    buffer.setActiveTexture(&plain);
    buffer.appendVertex(v);
    EXPECT_FLOAT_EQ(buffer.getVertices()[1].tv, 0.25f);

    // A texture target's picture is stored bottom up, so its v is mirrored as the vertex is
    // appended: 1 - 0.25 = 0.75, with u left at 0.5. This depends on the active texture at the
    // moment of the append, so setActiveTexture has to come first.
    TextureTarget* target = renderer->createTextureTarget();
    buffer.setActiveTexture(&target->getTexture());
    buffer.appendVertex(v);
    EXPECT_FLOAT_EQ(buffer.getVertices()[2].tv, 0.75f);
    EXPECT_FLOAT_EQ(buffer.getVertices()[2].tu, 0.5f);
}

TEST_F(GuiRendererTest, BeginRenderingSetsTheGuiStatesAndEndRenderingDropsTheScissorTest) {
    renderer->beginRendering();
    // Alpha has blend factors of its own so that coverage builds up in the destination: new = src
    // * (1 - dst) + dst. Half over half gives 0.5 * 0.5 + 0.5 = 0.75. These factors count only
    // while separate alpha blending is on, hence that entry in the list.
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_LIGHTING, FALSE},
        {D3DRS_ZENABLE, FALSE},
        {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_SCISSORTESTENABLE, TRUE},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SEPARATEALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_SRCBLENDALPHA, D3DBLEND_INVDESTALPHA},
        {D3DRS_DESTBLENDALPHA, D3DBLEND_ONE},
    };
    for (const auto& s : states) {
        // Starts from a value that no listed state expects, so a query that writes nothing fails
        // the comparison and cannot pass by luck.
        DWORD value = 0xDEAD;
        device->GetRenderState(s.first, &value);
        EXPECT_EQ(value, s.second) << "render state " << s.first;
    }
    DWORD fvf = 0, op = 0, address = 0;
    device->GetFVF(&fvf);
    device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
    // 0x142 is D3DFVF_XYZ (0x002), D3DFVF_DIFFUSE (0x040) and D3DFVF_TEX1 (0x100): the same
    // position, colour and single coordinate pair that make up the 24-byte vertex.
    EXPECT_EQ(fvf, 0x142u);
    EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(address, static_cast<DWORD>(D3DTADDRESS_CLAMP));

    renderer->endRendering();
    // Preset to TRUE so that the check needs GetRenderState to have really written FALSE.
    DWORD scissor = TRUE;
    device->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor);
    EXPECT_EQ(scissor, static_cast<DWORD>(FALSE));
}

TEST_F(GuiRendererTest, DrawsInsideTheTruncatedClipRectangleAndPutsTheScissorBack) {
    ClearTo(0xFF000000);
    // A rectangle that shares no pixel with the clip below, so a scissor left over from the
    // drawing cannot be mistaken for the restored one.
    const RECT before = {1, 2, 3, 4};
    device->SetScissorRect(&before);
    Direct3D9GeometryBuffer& buffer = Buffer();
    renderer->fillRect(buffer, Rectf(0, 0, 64, 48), ColourRect(Colour(0xFFFF0000)), nullptr, NoneMask, NormalOp);
    // Each side loses its fraction, giving 10, 20, 40, 30. Rounding would give 11, 20, 41, 31 and
    // lose the pixel at (10, 20). Right and bottom are exclusive, so (39, 29) is the last pixel
    // drawn, while column 40 and row 30 stay black.
    buffer.setClippingRegion(Rectf(10.9f, 20.2f, 40.7f, 30.99f));
    DrawFrame(buffer);

    EXPECT_TRUE(Near(At(10, 20), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(39, 29), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(9, 25), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(At(40, 25), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(At(20, 30), {0, 0, 0, 255}));
    RECT after = {};
    device->GetScissorRect(&after);
    EXPECT_EQ(after.left, 1);
    EXPECT_EQ(after.top, 2);
    EXPECT_EQ(after.right, 3);
    EXPECT_EQ(after.bottom, 4);
}

// The blend table, seen in the pixels: one quad over a known background per case.
TEST_F(GuiRendererTest, MaskModesAndBlendOperationsBlendAsTheTableSays) {
    // A single white texel multiplies the vertex colour by one, so the colour that reaches the
    // blend is exactly the one named in the case.
    Texture& white = renderer->createTexture("white", Sizef(1, 1));
    const uint8_t texel[4] = {255, 255, 255, 255};
    white.loadFromMemory(texel, Sizef(1, 1), Texture::PF_RGBA);

    struct Case {
        const char* name;
        D3DCOLOR background;
        argb_t colour;
        int mask;
        int operation;
        // A fourth value of -1 means that the case makes no claim about alpha: the pixel's own
        // alpha is copied in before the comparison. Only the source mask cases, which work on
        // alpha, give a number there.
        Pixel expected;
    };
    // Grey 0x64 is 100 and alpha 0x80 is about 0.5. Half red over it gives 255 * 0.5 + 100 * 0.5 =
    // 177 and 100 * 0.5 = 50. Multiply by 0xFF8000 gives 100, 100 * 128 / 255 = 50, and 0. The
    // source masks leave colour at 100 and change alpha alone: 255 - 128 = 127, and 64 + 64 = 128.
    const Case cases[] = {
        {"normal: half red over grey", 0xFF646464, 0x80FF0000, NoneMask, NormalOp, {177, 50, 50, -1}},
        {"add without a mask blends normally", 0xFF646464, 0x80FF0000, NoneMask, AddOp, {177, 50, 50, -1}},
        {"multiply: colour times background", 0xFF646464, 0xFFFF8000, NoneMask, MultiplyOp, {100, 50, 0, -1}},
        {"destination mask: opaque background takes the colour",
         0xFF646464,
         0xFFFF0000,
         DesMask,
         NormalOp,
         {255, 0, 0, -1}},
        {"destination mask: clear background keeps its colour",
         0x00646464,
         0xFFFF0000,
         DesMask,
         NormalOp,
         {100, 100, 100, -1}},
        {"source mask subtract: alpha only, reduced",
         0xFF646464,
         0x80FF0000,
         SrcMask,
         SubtractOp,
         {100, 100, 100, 127}},
        {"source mask add: alpha only, raised", 0x40646464, 0x40FF0000, SrcMask, AddOp, {100, 100, 100, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine's usual blend equation and write mask, which each batch must leave as found.
        device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        ClearTo(c.background);
        Direct3D9GeometryBuffer& buffer = Buffer();
        buffer.setClippingRegion(Rectf(0, 0, 64, 48));
        Vertex v[6];
        Quad(v, 0, 0, 64, 48, c.colour);
        buffer.setActiveTexture(&white);
        buffer.appendGeometry(v, 6, 0, c.mask, c.operation);
        DrawFrame(buffer);
        // The quad covers the whole view, so one pixel in the middle stands for the case.
        Pixel p = At(32, 24);
        Pixel expected = c.expected;
        if (expected[3] < 0)
            expected[3] = p[3];
        EXPECT_TRUE(Near(p, expected, 3));
        // Every batch leaves the normal blend behind.
        DWORD op = 0, src = 0, dst = 0, writes = 0;
        device->GetRenderState(D3DRS_BLENDOP, &op);
        device->GetRenderState(D3DRS_SRCBLEND, &src);
        device->GetRenderState(D3DRS_DESTBLEND, &dst);
        device->GetRenderState(D3DRS_COLORWRITEENABLE, &writes);
        EXPECT_EQ(op, static_cast<DWORD>(D3DBLENDOP_ADD));
        // The source and destination factors are held to the normal blend only after a masked
        // batch. After a NoneMask batch just the blend equation and the write mask are asserted.
        if (c.mask != NoneMask) {
            EXPECT_EQ(src, static_cast<DWORD>(D3DBLEND_SRCALPHA));
            EXPECT_EQ(dst, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
        }
        EXPECT_EQ(writes, 0xFu);
        renderer->destroyGeometryBuffer(buffer);
    }
}

TEST_F(GuiRendererTest, UploadedPixelsKeepTheirColoursInThirtyTwoAndTwentyFourBitStores) {
    // Both arrays hold the same 2 x 2 picture, row by row from the top: red, green, then blue,
    // white. They differ only in the alpha byte, so one set of expected corners serves both.
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    struct Upload {
        const char* name;
        const uint8_t* data;
        Texture::PixelFormat format;
        D3DFORMAT store;
    };
    // The store follows the upload's format: four-byte pixels go to a 32-bit texture, three-byte
    // pixels to a 24-bit one, with no widening to 32 bits.
    const Upload uploads[] = {{"RGBA", rgba, Texture::PF_RGBA, D3DFMT_A8R8G8B8},
                              {"RGB", rgb, Texture::PF_RGB, D3DFMT_R8G8B8}};
    for (const Upload& u : uploads) {
        SCOPED_TRACE(u.name);
        Direct3D9Texture& texture = static_cast<Direct3D9Texture&>(renderer->createTexture(u.name));
        texture.loadFromMemory(u.data, Sizef(2, 2), u.format);
        ASSERT_NE(texture.getDeviceTexture(), nullptr);
        D3DSURFACE_DESC desc;
        texture.getDeviceTexture()->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, u.store);
        EXPECT_EQ(texture.getOriginalDataSize(), Sizef(2, 2));

        ClearTo(0xFF000000);
        Direct3D9GeometryBuffer& buffer = Buffer();
        buffer.setClippingRegion(Rectf(0, 0, 64, 48));
        Vertex v[6];
        Quad(v, 0, 0, 64, 48, 0xFFFFFFFF);
        buffer.setActiveTexture(&texture);
        buffer.appendGeometry(v, 6);
        DrawFrame(buffer);
        // The samples lie close to the corners, where filtering cannot mix texels. Column 2 reads
        // u = 2.5 / 64 = 0.04, outside the first texel's centre at 0.25, and column 61 reads 0.96,
        // past the second's at 0.75. Clamped addressing then gives the plain texel.
        EXPECT_TRUE(Near(At(2, 2), {255, 0, 0, 255}, 8));
        EXPECT_TRUE(Near(At(61, 2), {0, 255, 0, 255}, 8));
        EXPECT_TRUE(Near(At(2, 45), {0, 0, 255, 255}, 8));
        EXPECT_TRUE(Near(At(61, 45), {255, 255, 255, 255}, 8));
    }
}

TEST_F(GuiRendererTest, WriterMemoryRefusesBlocksPastTheTextureAndForeignFormats) {
    Direct3D9Texture glyphs(*renderer, "glyphs", Sizef(256, 256), Direct3D9Texture::PF_LUMINANCE_ALPHA);
    ASSERT_NE(glyphs.getDeviceTexture(), nullptr);
    EXPECT_EQ(glyphs.getFormatCode(), 2);
    // Four bytes for each of 8 x 8 pixels are enough for the widest format tried below, so the
    // source is never shorter than what a call may read from it.
    const std::vector<uint8_t> block(8 * 8 * 4, 0x7F);
    // The block would end at 250 + 8 = 258, past the width of 256. The last call of this group
    // ends at 248 + 8 = 256 on both axes and is taken, so the edge itself is allowed.
    EXPECT_FALSE(
        glyphs.writerMemory(block.data(), Vector2f(250, 0), Sizef(8, 8), Direct3D9Texture::PF_LUMINANCE_ALPHA));
    EXPECT_FALSE(glyphs.writerMemory(block.data(), Vector2f(0, 0), Sizef(8, 8), Texture::PF_RGBA));
    // A null source is refused with false and no exception, whereas the zero-width block in the
    // next call counts as a successful write of nothing.
    EXPECT_FALSE(glyphs.writerMemory(nullptr, Vector2f(0, 0), Sizef(8, 8), Direct3D9Texture::PF_LUMINANCE_ALPHA));
    EXPECT_TRUE(glyphs.writerMemory(block.data(), Vector2f(0, 0), Sizef(0, 8), Direct3D9Texture::PF_LUMINANCE_ALPHA));
    EXPECT_TRUE(
        glyphs.writerMemory(block.data(), Vector2f(248, 248), Sizef(8, 8), Direct3D9Texture::PF_LUMINANCE_ALPHA));
    // A format without a store is refused by the constructor itself, with an exception, where
    // writerMemory answers false.
    EXPECT_THROW(Direct3D9Texture(*renderer, "bad", Sizef(4, 4), Texture::PF_RGB_565), RendererException);

    // RGBA into a 24-bit store writes three bytes a pixel: the neighbour stays as it was.
    Direct3D9Texture colour(*renderer, "colour", Sizef(4, 1), Texture::PF_RGB);
    // Two RGBA pixels go in and the alphas 40 and 80 are dropped, leaving 10, 20, 30, 50, 60, 70
    // in the row. A four-byte step through the store would put 50 at byte 4, and a four-byte write
    // of the second pixel would spill 80 into byte 6.
    const uint8_t two[] = {10, 20, 30, 40, 50, 60, 70, 80};
    ASSERT_TRUE(colour.writerMemory(two, Vector2f(0, 0), Sizef(2, 1), Texture::PF_RGBA));
    int pitch = 0;
    const uint8_t* bits = static_cast<const uint8_t*>(colour.lockRect(nullptr, &pitch, true));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[0], 10);
    EXPECT_EQ(bits[2], 30);
    EXPECT_EQ(bits[3], 50);
    EXPECT_EQ(bits[5], 70);
    // The third pixel's first byte was not part of the block and still has the zero it had before
    // the write.
    EXPECT_EQ(bits[6], 0);
    colour.unlockRect();
}

TEST_F(GuiRendererTest, TotalMemoryCountsEachStoreBySize) {
    IDirect3DTexture9* la = nullptr;
    IDirect3DTexture9* argb = nullptr;
    ASSERT_EQ(device->CreateTexture(256, 256, 1, 0, D3DFMT_A8L8, D3DPOOL_MANAGED, &la, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &argb, nullptr), D3D_OK);
    renderer->createTexture(la);
    renderer->createTexture(argb);
    // Has a name but no store yet, so it must add nothing to the sum.
    renderer->createTexture("empty");
    // The test gives up its own references before the sum is taken, so the renderer's textures
    // must keep the device textures alive by themselves.
    la->Release();
    argb->Release();
    // A8L8 takes two bytes a pixel: 256 * 256 * 2 = 131072. A8R8G8B8 takes four: 64 * 64 * 4 =
    // 16384.
    EXPECT_EQ(renderer->getTotalMemory(), 131072u + 16384u);
}

TEST_F(GuiRendererTest, ImageFilesDecodeFromMemoryAndOtherBytesLeaveTheTextureEmpty) {
    // This one texture takes every file in turn, so each load also has to replace the size and the
    // store left by the one before.
    Direct3D9Texture& texture = static_cast<Direct3D9Texture&>(renderer->createTexture("file"));
    testsupport::PngFile png;
    png.width = 3;
    png.height = 2;
    png.data.assign(3 * 2 * 3, 200);
    const std::string bytes = testsupport::WritePng(png);
    texture.loadFromFileInMemory(bytes.data(), static_cast<uint>(bytes.size()));
    EXPECT_NE(texture.getDeviceTexture(), nullptr);
    EXPECT_EQ(texture.getOriginalDataSize(), Sizef(3, 2));

    // Grey pictures (masks, light maps) read as grey RGB, with their alpha when they have one.
    const struct {
        int colorType;
        std::vector<uint8_t> data;
        // The expected pixels at (0, 0) and (1, 0). Grey 10 is spread to 10, 10, 10 with alpha 255
        // when the file has none, while the pair 10, 20 becomes 10, 10, 10 with alpha 20.
        d3d9test::Pixel first, second;
    } greys[] = {
        {PNG_COLOR_TYPE_GRAY, {10, 200, 90, 0, 0, 0}, {10, 10, 10, 255}, {200, 200, 200, 255}},
        {PNG_COLOR_TYPE_GRAY_ALPHA,
         {10, 20, 200, 255, 90, 90, 0, 0, 0, 0, 0, 0},
         {10, 10, 10, 20},
         {200, 200, 200, 255}},
    };
    for (const auto& grey : greys) {
        SCOPED_TRACE(grey.colorType);
        png.colorType = grey.colorType;
        png.data = grey.data;
        const std::string greyBytes = testsupport::WritePng(png);
        texture.loadFromFileInMemory(greyBytes.data(), static_cast<uint>(greyBytes.size()));
        ASSERT_NE(texture.getDeviceTexture(), nullptr);
        EXPECT_EQ(texture.getOriginalDataSize(), Sizef(3, 2));
        D3DSURFACE_DESC desc = {};
        ASSERT_EQ(texture.getDeviceTexture()->GetLevelDesc(0, &desc), D3D_OK);
        const GLuint name = static_cast<IDirect3DTextureDefault9*>(texture.getDeviceTexture())->GetGLTexture();
        // The width comes from the device texture's own description and not from the picture's 3,
        // so the pixel lookup below uses the right row length even if the store is wider than the
        // picture.
        const std::vector<uint8_t> drawn = testsupport::DrawTexture(name, static_cast<int>(desc.Width));
        EXPECT_EQ(d3d9test::PixelAt(drawn, static_cast<int>(desc.Width), 0, 0), grey.first);
        EXPECT_EQ(d3d9test::PixelAt(drawn, static_cast<int>(desc.Width), 1, 0), grey.second);
    }

    // A game's imagesets stand on PVR files of PVRTC data: drawn as the encoder's own decoder draws
    // them (tests/data/pvrtc).
    std::ifstream pvr(std::string(CLIENT_TEST_DATA) + "/pvrtc/pvrtextool-4bpp-rgba.pvr", std::ios::binary);
    const std::string pvrBytes((std::istreambuf_iterator<char>(pvr)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as an empty string, so a missing test picture stops the
    // test here and not later in the decoder.
    ASSERT_FALSE(pvrBytes.empty());
    texture.loadFromFileInMemory(pvrBytes.data(), static_cast<uint>(pvrBytes.size()));
    ASSERT_NE(texture.getDeviceTexture(), nullptr);
    EXPECT_EQ(texture.getOriginalDataSize(), Sizef(32, 32));
    png_image reference;
    // libpng's simplified reader wants the structure zeroed and its version set before the header
    // is read. The output format is chosen after that, and only then does PNG_IMAGE_SIZE give the
    // buffer size that the final read fills.
    std::memset(&reference, 0, sizeof reference);
    reference.version = PNG_IMAGE_VERSION;
    const std::string referencePath = std::string(CLIENT_TEST_DATA) + "/pvrtc/pvrtextool-4bpp-rgba.png";
    ASSERT_TRUE(png_image_begin_read_from_file(&reference, referencePath.c_str()));
    reference.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> expected(PNG_IMAGE_SIZE(reference));
    ASSERT_TRUE(png_image_finish_read(&reference, nullptr, expected.data(), 0, nullptr));
    const GLuint pvrName = static_cast<IDirect3DTextureDefault9*>(texture.getDeviceTexture())->GetGLTexture();
    // Compared byte for byte with no tolerance, so the decoder has to agree with the reference in
    // every channel of all 32 x 32 pixels.
    EXPECT_EQ(testsupport::DrawTexture(pvrName, 32), expected);

    const char junk[] = "no image at all";
    texture.loadFromFileInMemory(junk, sizeof(junk));
    // Unreadable bytes raise no exception. They clear the texture, which until now held the PVR
    // picture, so a failed load cannot go on showing the previous image.
    EXPECT_EQ(texture.getDeviceTexture(), nullptr);
    EXPECT_EQ(texture.getOriginalDataSize(), Sizef(0, 0));
}

TEST_F(GuiRendererTest, TextureTargetsRenderUprightAndGiveTheViewportBack) {
    TextureTarget* target = renderer->createTextureTarget();
    EXPECT_EQ(target->getTexture().getSize(), Sizef(128, 128));
    // The texture starts at 128 x 128 and takes exactly the declared size here. 48 is not a power
    // of two and is not rounded up to one.
    target->declareRenderSize(Sizef(64, 48));
    EXPECT_EQ(target->getTexture().getSize(), Sizef(64, 48));

    D3DVIEWPORT9 before;
    device->GetViewport(&before);
    renderer->beginRendering();
    target->activate();
    Direct3D9GeometryBuffer& top = Buffer();
    top.setClippingRegion(Rectf(0, 0, 64, 48));
    // Only the upper half is filled, which makes the picture differ between top and bottom and so
    // shows its orientation.
    renderer->fillRect(top, Rectf(0, 0, 64, 24), ColourRect(Colour(0xFFFF0000)), nullptr, NoneMask, NormalOp);
    top.draw();
    target->deactivate();
    renderer->endRendering();
    D3DVIEWPORT9 after;
    device->GetViewport(&after);
    EXPECT_EQ(after.Width, before.Width);
    EXPECT_EQ(after.Height, before.Height);

    ClearTo(0xFF000000);
    Direct3D9GeometryBuffer& screen = Buffer();
    screen.setClippingRegion(Rectf(0, 0, 64, 48));
    Vertex v[6];
    Quad(v, 0, 0, 64, 48, 0xFFFFFFFF);
    screen.setActiveTexture(&target->getTexture());
    screen.appendGeometry(v, 6);
    DrawFrame(screen);
    // Row 8 lies in the red half and row 40 in the half left undrawn. Without the mirrored v for
    // target textures the two would change places.
    EXPECT_TRUE(Near(At(32, 8), {255, 0, 0, 255}, 4));
    EXPECT_TRUE(Near(At(32, 40), {0, 0, 0, 255}, 4));
}

// destroyAllTextures frees the textures made on their own and leaves each texture target its texture:
// the target is then sized and drawn into as before; a target's texture goes only with its target.
TEST_F(GuiRendererTest, DestroyAllTexturesLeavesTheTargetsTheirTextures) {
    TextureTarget* target = renderer->createTextureTarget();
    Texture& held = target->getTexture();
    // Kept as a copy because the last checks look the name up after the target, and the texture
    // that held refers to, are gone.
    const String heldName = held.getName();
    renderer->createTexture("plain", Sizef(4, 4));
    renderer->destroyAllTextures();
    EXPECT_FALSE(renderer->isTextureDefined("plain"));
    ASSERT_TRUE(renderer->isTextureDefined(heldName));
    EXPECT_EQ(&renderer->getTexture(heldName), &held);

    target->declareRenderSize(Sizef(8, 8));
    EXPECT_EQ(target->getTexture().getSize(), Sizef(8, 8));
    // 8 * 8 * 4 = 256 bytes, the target's store alone. The destroyed 4 x 4 texture must no longer
    // be counted, nor the target's store from before the resize.
    EXPECT_EQ(renderer->getTotalMemory(), 8u * 8u * 4u);
    renderer->beginRendering();
    target->activate();
    target->clear();
    target->deactivate();
    renderer->endRendering();

    // A texture owned by a target is refused both by reference and by name, and the size check
    // after these calls shows that the refusal left it whole. destroyTextureTarget is the way to
    // free it.
    EXPECT_THROW(renderer->destroyTexture(held), InvalidRequestException);
    EXPECT_THROW(renderer->destroyTexture(heldName), InvalidRequestException);
    EXPECT_EQ(target->getTexture().getSize(), Sizef(8, 8));
    renderer->destroyTextureTarget(target);
    EXPECT_FALSE(renderer->isTextureDefined(heldName));
    EXPECT_EQ(renderer->getTotalMemory(), 0u);
}

// What the renderer makes for a script's call is its own once listed: a block refused as the list grows
// frees what was made, each block of the making refused in turn. (Each making answers how to undo it,
// which runs with nothing refused.)
TEST_F(GuiRendererTest, AMakingRefusedAnywhereLeavesNothingMade) {
    using Undo = std::function<void()>;
    const std::vector<std::pair<const char*, std::function<Undo()>>> makings = {
        {"geometry buffer",
         [this] {
             GeometryBuffer* made = &renderer->createGeometryBuffer();
             return Undo([this, made] { renderer->destroyGeometryBuffer(*made); });
         }},
        {"texture target",
         [this] {
             TextureTarget* made = renderer->createTextureTarget();
             return Undo([this, made] { renderer->destroyTextureTarget(made); });
         }},
        {"named texture",
         [this] {
             Texture* made = &renderer->createTexture("made", Sizef(4, 4));
             return Undo([this, made] { renderer->destroyTexture(*made); });
         }},
    };
    for (const auto& [what, make] : makings) {
        SCOPED_TRACE(what);
        {
            // Made once whole first, for what a first making keeps (the room of the renderer's lists).
            const gui::CountedGuiWork counted;
            // The second pair of brackets runs the undo that the making returned, so the object is
            // gone again while the room it caused the lists to take stays.
            make()();
        }
        int refused = 0;
        // Round n refuses the n-th counted block of the making, so each round lets it get one
        // block further. The loop ends at the first round in which the making needs fewer than n
        // blocks; 64 only bounds it.
        for (unsigned long n = 1; n <= 64; ++n) {
            SCOPED_TRACE(n);
            // Taken before anything is made. The same figure has to come back whether the making
            // threw, in which case it cleaned up after itself, or went through and was undone.
            const size_t before = gui::GuiMemoryInUse();
            Undo undo;
            bool landed = false;
            {
                const gui::CountedGuiWork counted;
                gui::RefuseCountedGuiBlock(n);
                try {
                    undo = make();
                } catch (...) {
                    ++refused;
                }
                // A refusal still pending means that the making ended before its n-th block, so
                // nothing was refused. This must be read before the next line, which takes the
                // refusal back so that it cannot strike the undo.
                landed = !heap::RefusalPending();
                gui::RefuseCountedGuiBlock(0);
            }
            // Empty when the making threw, since the assignment never took place and there is
            // nothing to undo.
            if (undo)
                undo();
            EXPECT_EQ(gui::GuiMemoryInUse(), before);
            if (!landed || HasFailure())
                break;
        }
        // Shows that the rounds did meet a refusal. Without it the test would also pass if the
        // making took no counted block at all.
        EXPECT_GT(refused, 0);
    }
}

// With a pass count of 0 the buffer has nothing to draw, which separates the events around a draw
// from the draw itself.
class NoPassEffect : public RenderEffect {
public:
    int getPassCount() const override { return 0; }
    void performPreRenderFunctions(const int) override {}
    void performPostRenderFunctions() override {}
    bool realiseGeometry(RenderingWindow&, GeometryBuffer&) override { return false; }
    bool update(const float, RenderingWindow&) override { return false; }
};

TEST_F(GuiRendererTest, EventsSurroundEveryDrawEvenWithoutPasses) {
    ClearTo(0xFF000000);
    Direct3D9GeometryBuffer& buffer = Buffer();
    buffer.setClippingRegion(Rectf(0, 0, 64, 48));
    renderer->fillRect(buffer, Rectf(0, 0, 64, 48), ColourRect(Colour(0xFFFFFFFF)), nullptr, NoneMask, NormalOp);
    int started = 0, ended = 0;
    buffer.subscribeEvent(Direct3D9GeometryBuffer::EventRenderGeometryStarted,
                          Event::Subscriber([&](const EventArgs&) { return ++started > 0; }));
    buffer.subscribeEvent(Direct3D9GeometryBuffer::EventRenderGeometryEnded,
                          Event::Subscriber([&](const EventArgs&) { return ++ended > 0; }));
    NoPassEffect effect;
    buffer.setRenderEffect(&effect);
    // The count runs on over the renderer's life, so the checks compare it with this starting
    // value and not with fixed numbers.
    const uint draws = renderer->getDrawCount();
    DrawFrame(buffer);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(renderer->getDrawCount(), draws);
    EXPECT_TRUE(Near(At(32, 24), {0, 0, 0, 255}));

    // With no effect set the same geometry is drawn once: the count goes up by one for its single
    // batch and the middle pixel turns from black to white.
    buffer.setRenderEffect(nullptr);
    DrawFrame(buffer);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(renderer->getDrawCount(), draws + 1);
    EXPECT_TRUE(Near(At(32, 24), {255, 255, 255, 255}));
}

// A batch without a whole triangle (an append of no vertices starts one as well) is drawn and
// counted like any other, and the batches after it still find their own vertices.
TEST_F(GuiRendererTest, BatchesOfNoTriangleAreDrawnAndCounted) {
    ClearTo(0xFF000000);
    Texture& a = renderer->createTexture("a", Sizef(1, 1));
    const uint32_t white = 0xFFFFFFFFu;
    a.loadFromMemory(&white, Sizef(1, 1), Texture::PF_RGBA);
    Direct3D9GeometryBuffer& buffer = Buffer();
    buffer.setClippingRegion(Rectf(0, 0, 64, 48));
    Vertex left[6], right[6];
    Quad(left, 0, 0, 32, 48, 0xFFFF0000);
    Quad(right, 32, 0, 64, 48, 0xFF00FF00);
    buffer.appendGeometry(left, 0, 0, DesMask, NormalOp);  // no vertices, a batch of its own
    buffer.appendGeometry(left, 6, 0, NoneMask, NormalOp);
    buffer.setActiveTexture(&a);
    // These two stray vertices move the next batch's start to 0 + 6 + 2 = 8, which is no multiple
    // of three. A start worked out from whole triangles would be 6, and the green quad would be
    // drawn from the wrong vertices.
    buffer.appendGeometry(right, 2, 0, NoneMask, NormalOp);  // less than a triangle
    buffer.setActiveTexture(nullptr);
    buffer.appendGeometry(right, 6, 0, NoneMask, AddOp);
    ASSERT_EQ(buffer.getBatchCount(), 4u);
    EXPECT_EQ(buffer.getBatches()[0].second.vertexCount, 0u);
    const uint draws = renderer->getDrawCount();
    DrawFrame(buffer);
    // One draw is counted for each of the four batches, the empty one and the two-vertex one
    // included.
    EXPECT_EQ(renderer->getDrawCount(), draws + 4);
    EXPECT_TRUE(Near(At(16, 24), {255, 0, 0, 255})) << guitest::Describe(At(16, 24));
    EXPECT_TRUE(Near(At(48, 24), {0, 255, 0, 255})) << guitest::Describe(At(48, 24));
}

TEST_F(GuiRendererTest, ClippedFillKeepsTheCornerColours) {
    Direct3D9GeometryBuffer& buffer = Buffer();
    const ColourRect colours(Colour(0xFFFF0000), Colour(0xFF00FF00), Colour(0xFF0000FF), Colour(0xFFFFFFFF));
    // Cuts the rectangle's right half away. The corner at x = 50 keeps the full green of the
    // original corner; it does not take the half red, half green mix found at that place in the
    // unclipped fill.
    const Rectf clip(0, 0, 50, 100);
    renderer->fillRect(buffer, Rectf(0, 0, 100, 100), colours, &clip, NoneMask, NormalOp);
    ASSERT_EQ(buffer.getVertexCount(), 6u);
    const auto& v = buffer.getVertices();
    EXPECT_FLOAT_EQ(v[1].x, 50.0f);  // top right, clipped
    EXPECT_EQ(v[1].diffuse, 0xFF00FF00u);
    EXPECT_EQ(v[0].diffuse, 0xFF0000FFu);  // red as 0xAABBGGRR
    EXPECT_EQ(buffer.getBatches()[0].first, nullptr);
}

// A picture appended a vertex at a time, as text is (thousands of small appends over the buffer's
// growth), in batches of two textures by turns: every 4 x 4 block shows its own colour.
TEST_F(GuiRendererTest, GeometryAppendedInManySmallPiecesDrawsEveryPiece) {
    const uint32_t texel = 0xFFFFFFFFu;
    Texture& first = renderer->createTexture("first", Sizef(1, 1));
    Texture& second = renderer->createTexture("second", Sizef(1, 1));
    first.loadFromMemory(&texel, Sizef(1, 1), Texture::PF_RGBA);
    second.loadFromMemory(&texel, Sizef(1, 1), Texture::PF_RGBA);
    // Red grows with the column and green with the row, by 12 and 16 a step, so a block drawn in
    // its neighbour's place shows. At 16 columns and 12 rows the values run from 40 to 220 and
    // stay within a byte.
    const auto colour = [](int bx, int by) -> Pixel { return {40 + bx * 12, 40 + by * 16, 220 - bx * 8, 255}; };
    Direct3D9GeometryBuffer& buffer = Buffer();
    for (int by = 0; by < kHeight / 4; ++by) {
        // The texture changes with each row of blocks and not within a row, so the batches number
        // one per row however many appends a row takes.
        buffer.setActiveTexture(by % 2 ? &second : &first);
        for (int bx = 0; bx < kWidth / 4; ++bx) {
            const Pixel c = colour(bx, by);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    Vertex v[6];
                    // Each quad is one pixel in size and takes six vertices, which is where the
                    // expected total of width * height * 6 comes from.
                    Quad(v, static_cast<float>(bx * 4 + x), static_cast<float>(by * 4 + y),
                         static_cast<float>(bx * 4 + x + 1), static_cast<float>(by * 4 + y + 1),
                         0xFF000000u | static_cast<argb_t>(c[0] << 16 | c[1] << 8 | c[2]));
                    for (const Vertex& vertex : v)
                        buffer.appendVertex(vertex);
                }
        }
    }
    ASSERT_EQ(buffer.getVertexCount(), static_cast<uint>(kWidth * kHeight * 6));
    EXPECT_EQ(buffer.getBatchCount(), static_cast<size_t>(kHeight / 4));
    buffer.setClippingRegion(Rectf(0, 0, kWidth, kHeight));
    ClearTo(0xFF000000);
    DrawFrame(buffer);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    for (int by = 0; by < kHeight / 4; ++by)
        for (int bx = 0; bx < kWidth / 4; ++bx) {
            // The block's inner pixels, whichever way its edges round.
            const size_t i = (static_cast<size_t>(by * 4 + 1) * kWidth + bx * 4 + 1) * 4;
            const size_t j = (static_cast<size_t>(by * 4 + 2) * kWidth + bx * 4 + 2) * 4;
            for (const size_t at : {i, j})
                EXPECT_TRUE(Near({pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]}, colour(bx, by)))
                    << "block " << bx << ", " << by;
        }
}

}  // namespace

namespace {

TEST_F(GuiRendererTest, DisplaySizeMovesOnlyTheScreenTargetsSize) {
    RenderTarget& screen = renderer->getDefaultRenderTarget();
    EXPECT_EQ(renderer->getDisplaySize(), Sizef(64, 48));
    EXPECT_EQ(screen.getArea(), Rectf(0, 0, 64, 48));
    int changes = 0;
    screen.subscribeEvent(RenderTarget::EventAreaChanged,
                          Event::Subscriber([&](const EventArgs&) { return ++changes > 0; }));
    renderer->setDisplaySize(Sizef(64, 48));
    EXPECT_EQ(changes, 0);
    // Moves the area without changing its 64 x 48 size and accounts for the first of the two
    // events. The display size set next keeps the origin: 5 + 100 = 105 and 6 + 80 = 86.
    screen.setArea(Rectf(5, 6, 69, 54));
    renderer->setDisplaySize(Sizef(100, 80));
    EXPECT_EQ(screen.getArea(), Rectf(5, 6, 105, 86));
    EXPECT_EQ(changes, 2);
}

// A display size's side below 0 or NaN is 0, and one past the largest screen is that screen's.
TEST_F(GuiRendererTest, ADisplaySizeIsBetweenNothingAndTheLargestScreen) {
    const struct {
        // The cases cover a negative side, NaN, and 2^32, which would wrap to 0 if it were turned
        // into a 32-bit count before being limited. The sides are limited one by one, so a good
        // side next to a bad one is kept.
        Sizef asked, taken;
    } cases[] = {{Sizef(-1, 48), Sizef(0, 48)},
                 {Sizef(std::nanf(""), -1e30f), Sizef(0, 0)},
                 {Sizef(4294967296.0f, 100), Sizef(16384, 100)}};
    for (const auto& c : cases) {
        renderer->setDisplaySize(c.asked);
        EXPECT_EQ(renderer->getDisplaySize(), c.taken) << c.asked.d_width << " x " << c.asked.d_height;
        EXPECT_EQ(renderer->getDefaultRenderTarget().getArea().getSize(), c.taken);
    }
}

// A target's area below 0 or NaN (a script's setArea) is an empty viewport on that side, not a count
// wrapped past the largest.
TEST_F(GuiRendererTest, AnAreaBelowZeroOrNaNIsAnEmptyViewport) {
    RenderTarget& screen = renderer->getDefaultRenderTarget();
    const struct {
        Rectf area;
        // Only the origin is moved up to 0 in the first case: the width stays 59 + 5 = 64 and is
        // not cut by the 5 pixels off the screen. A width of -1 and a NaN height give 0, and the
        // other side keeps its value.
        DWORD x, width, height;
    } cases[] = {
        {Rectf(-5, 0, 59, 48), 0, 64, 48}, {Rectf(0, 0, -1, 48), 0, 0, 48}, {Rectf(2, 0, 62, std::nanf("")), 2, 60, 0}};
    for (const auto& c : cases) {
        screen.setArea(c.area);
        screen.activate();
        D3DVIEWPORT9 vp = {};
        // Read between activate and deactivate, while this target's viewport is the one in force.
        device->GetViewport(&vp);
        screen.deactivate();
        EXPECT_EQ(vp.X, c.x);
        EXPECT_EQ(vp.Width, c.width) << c.area.getWidth();
        EXPECT_EQ(vp.Height, c.height) << c.area.getHeight();
    }
}

TEST_F(GuiRendererTest, DeviceResetRemakesTargetTexturesAndKeepsManagedOnes) {
    Direct3D9Texture& managed = static_cast<Direct3D9Texture&>(renderer->createTexture("managed", Sizef(8, 8)));
    IDirect3DTexture9* kept = managed.getDeviceTexture();
    TextureTarget* target = renderer->createTextureTarget();
    target->declareRenderSize(Sizef(32, 16));
    // Direct3D 9 cannot reset a device while render target textures in the default pool exist, so
    // the target's texture is let go here and made anew by postD3DReset. Managed textures outlive
    // a reset, hence the same pointer is expected for the other one.
    renderer->preD3DReset();
    EXPECT_EQ(static_cast<Direct3D9Texture&>(target->getTexture()).getDeviceTexture(), nullptr);
    renderer->postD3DReset();
    EXPECT_EQ(managed.getDeviceTexture(), kept);
    IDirect3DTexture9* remade = static_cast<Direct3D9Texture&>(target->getTexture()).getDeviceTexture();
    ASSERT_NE(remade, nullptr);
    D3DSURFACE_DESC desc;
    remade->GetLevelDesc(0, &desc);
    // The remade texture takes the size declared before the reset, 32 x 16, without the caller
    // declaring it again.
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 16u);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(remade->GetTargetKind(), 2);

    // The remade target still draws.
    renderer->beginRendering();
    target->activate();
    Direct3D9GeometryBuffer& fill = Buffer();
    fill.setClippingRegion(Rectf(0, 0, 32, 16));
    renderer->fillRect(fill, Rectf(0, 0, 32, 16), ColourRect(Colour(0xFF00FF00)), nullptr, NoneMask, NormalOp);
    fill.draw();
    target->deactivate();
    // Cleared only after the target is deactivated, so that the clear meets the screen and leaves
    // the green in the target's texture.
    ClearTo(0xFF000000);
    Direct3D9GeometryBuffer& screen = Buffer();
    screen.setClippingRegion(Rectf(0, 0, 64, 48));
    Vertex v[6];
    Quad(v, 0, 0, 64, 48, 0xFFFFFFFF);
    screen.setActiveTexture(&target->getTexture());
    screen.appendGeometry(v, 6);
    renderer->getDefaultRenderTarget().activate();
    screen.draw();
    renderer->getDefaultRenderTarget().deactivate();
    renderer->endRendering();
    EXPECT_TRUE(Near(At(32, 24), {0, 255, 0, 255}, 4));
}

// A texture target past the device's largest texture (1,024 pixels a side) on both sides, on a
// screen large enough to show it 1:1: what is drawn into it through a render queue and straight
// (a buffer drawn while it is active) lands where it was put in its area, clipped where its clip
// says, across the edges of the device textures it is held in, and the whole picture is drawn back.
class LargeTargetTest : public GuiRendererTest {
protected:
    // These hide the smaller fixture's sizes, so the row length in PixelAt below is that of the
    // large view.
    static constexpr int kWidth = 2100;
    static constexpr int kHeight = 1100;

    void SetUp() override {
        StartDevice(kWidth, kHeight);
        // A failed ASSERT inside StartDevice leaves only that function. Without this check the
        // renderer would be created on a device that may not exist.
        if (HasFatalFailure())
            return;
        renderer = &Direct3D9Renderer::create(device);
    }
    Pixel PixelAt(const std::vector<uint8_t>& pixels, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

TEST_F(LargeTargetTest, ATargetPastTheLargestTextureDrawsWhole) {
    // The tile edges used below depend on this limit. At 1024 a side the target needs three
    // columns (1024 + 1024 + 32) and two rows (1024 + 16).
    ASSERT_EQ(renderer->getMaxTextureSize(), 1024u);
    TextureTarget* target = renderer->createTextureTarget();
    target->declareRenderSize(Sizef(2080, 1040));
    EXPECT_EQ(target->getTexture().getSize(), Sizef(2080, 1040));

    renderer->beginRendering();
    target->activate();
    // Green over the corner where four device textures meet, clipped (by the device) short of its
    // right and bottom.
    Direct3D9GeometryBuffer& corner = Buffer();
    corner.setClippingRegion(Rectf(0, 0, 1050, 1030));
    Vertex quad[6];
    Quad(quad, 1000, 1000, 1100, 1040, 0xFF00FF00);
    corner.appendGeometry(quad, 6);
    RenderQueue queue;
    queue.addGeometryBuffer(corner);
    target->draw(queue);
    // Red at the right end, drawn straight.
    Direct3D9GeometryBuffer& end = Buffer();
    end.setClippingRegion(Rectf(0, 0, 2080, 1040));
    renderer->fillRect(end, Rectf(2000, 0, 2080, 1040), ColourRect(Colour(0xFFFF0000)), nullptr, NoneMask, NormalOp);
    end.draw();
    target->deactivate();

    ClearTo(0xFF000000);
    Direct3D9GeometryBuffer& screen = Buffer();
    screen.setClippingRegion(Rectf(0, 0, kWidth, kHeight));
    Vertex v[6];
    // Drawn at the target's own size, so a point on the screen is the same point in the target and
    // can be checked by the same coordinates.
    Quad(v, 0, 0, 2080, 1040, 0xFFFFFFFF);
    screen.setActiveTexture(&target->getTexture());
    screen.appendGeometry(v, 6);
    renderer->getDefaultRenderTarget().activate();
    screen.draw();
    renderer->getDefaultRenderTarget().deactivate();
    renderer->endRendering();
    const std::vector<uint8_t> pixels = view->ReadPixels();
    const Pixel green = {0, 255, 0, 255}, red = {255, 0, 0, 255}, black = {0, 0, 0, 255};
    // The four green points lie one in each device texture around (1024, 1024). (1060, 1010) and
    // (1040, 1035) are inside the quad but past the clip at 1050 and 1030, and (990, 1010) is left
    // of the quad. Column 2040 lies in the red strip from 2000 on, and 2090 is beyond the target's
    // right edge, where the cleared screen shows.
    const struct {
        int x, y;
        Pixel colour;
    } expected[] = {{1010, 1010, green}, {1040, 1010, green}, {1010, 1028, green}, {1040, 1028, green},
                    {1060, 1010, black}, {1040, 1035, black}, {990, 1010, black},  {1500, 500, black},
                    {2040, 5, red},      {2040, 1030, red},   {1990, 500, black},  {2090, 500, black}};
    for (const auto& e : expected)
        EXPECT_TRUE(Near(PixelAt(pixels, e.x, e.y), e.colour, 4)) << e.x << ", " << e.y;

    // Shrunk below the largest texture the target is one device texture again and draws as before.
    target->declareRenderSize(Sizef(64, 48));
    EXPECT_EQ(target->getTexture().getSize(), Sizef(64, 48));
    EXPECT_NE(static_cast<Direct3D9Texture&>(target->getTexture()).getDeviceTexture(), nullptr);
}

// A side stops at the largest screen the client opens, so a long thin window holds at most 16 tiles
// on that side, however long a script makes it.
TEST_F(LargeTargetTest, ASideStopsAtTheLargestScreen) {
    auto* target = static_cast<Direct3D9TextureTarget*>(renderer->createTextureTarget());
    // Unlimited, this side would need 1048576 / 1024 = 1024 tiles. Held to 16384 it needs 16, and
    // the height of 1 is kept as asked.
    target->declareRenderSize(Sizef(1048576, 1));
    EXPECT_EQ(target->getTexture().getSize(), Sizef(16384, 1));
    EXPECT_EQ(target->getTileCount(), 16u);
}

}  // namespace
