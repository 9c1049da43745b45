#include "engine/draw/EngineSprite.h"

#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9TestSupport.h"
#include "d3d9/D3D9Texture.h"
#include "engine/EngineResourcePool.h"
#include "engine/draw/DeviceSteps.h"
#include "engine/draw/Render2D.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/PostProcess.h"
#include "engine/image/Texture.h"
#include "engine/shader/ShaderPack.h"
#include "foundation/FileSystem.h"
#include "support/ImageWriters.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace d3d9test;
using namespace testsupport;
using namespace D3D_Engine;

namespace {

std::string Rgb(uint32_t rgb, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += static_cast<char>(rgb >> 16);
        bytes += static_cast<char>(rgb >> 8);
        bytes += static_cast<char>(rgb);
    }
    return bytes;
}

// A 4 x 4 picture (8 x 8 for JPEG) of one colour in each file type; `alpha` only for TGA.
std::string SolidFile(const std::string& type, uint32_t rgb, uint8_t alpha = 255) {
    if (type == "bmp") {
        BmpFile image;
        image.width = image.height = 4;
        image.bitCount = 24;
        image.pixels.assign(16, rgb);
        return WriteBmp(image);
    }
    if (type == "tga") {
        TgaFile image;
        image.width = image.height = 4;
        image.pixels.assign(16, static_cast<uint32_t>(alpha) << 24 | rgb);
        return WriteTga(image);
    }
    if (type == "png") {
        PngFile image;
        image.width = image.height = 4;
        const std::string bytes = Rgb(rgb, 16);
        image.data.assign(bytes.begin(), bytes.end());
        return WritePng(image);
    }
    if (type == "jpg") {
        const std::string bytes = Rgb(rgb, 64);
        return WriteJpeg(8, 8, 3, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    PvrFile image;
    image.width = image.height = 4;
    image.levelColors = {rgb};
    return WritePvr(image);
}

struct Colour {
    float r, g, b, a;
};

Colour FromPixel(const Pixel& p) {
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

Pixel ToPixel(const Colour& c) {
    auto byte = [](float v) { return static_cast<uint8_t>(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f); };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

bool Within(const Pixel& a, const Pixel& b, int tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

}  // namespace

class SpriteBltTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        SetBundleDirectory(dir.path().c_str());
        g_lpD3DDevice = device;
        g_DeviceCaps = DeviceCaps();
        g_ScreenRes = {kWidth, kHeight};
        g_RenderStateCache = {};
        g_Effect3D = {};
    }
    void TearDown() override {
        g_2DRendering.Release();
        ReleaseSprite();
        ClearTextureFramePool();
        if (device)
            for (DWORD stage = 0; stage < 4; ++stage)
                device->SetTexture(stage, nullptr);
        if (g_Effect3D.lpQuerySurf[0])
            g_Effect3D.lpQuerySurf[0]->Release();
        g_Effect3D = {};
        g_Viewport.lpCamera = nullptr;
        g_lpD3DDevice = nullptr;
        g_ScreenRes = {};
        SetCurrentDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        DeviceTest::TearDown();
    }

    Texture* Load(const std::string& name, const std::string& bytes) {
        dir.write(name, bytes);
        const std::wstring wide(name.begin(), name.end());
        Texture* texture = LoadTexture(wide.c_str(), 0, 0);
        EXPECT_NE(texture, nullptr) << name;
        return texture;
    }

    // Clears the target, runs `draw` inside a sprite pass and gives the picture.
    template <typename Draw>
    std::vector<uint8_t> Drawn(DWORD background, Draw draw) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
        EXPECT_TRUE(BeginSprite());
        draw();
        EndSprite();
        return view->ReadPixels();
    }
    Pixel At(const std::vector<uint8_t>& pixels, int x, int y) { return PixelAt(pixels, kWidth, x, y); }

    TempDir dir;
};

// Every file type drawn with every blend mode over a background with a destination alpha.
TEST_F(SpriteBltTest, EveryFileTypeDrawsWithEveryBlendMode) {
    const uint32_t rgb = 0xC86432;
    const DWORD background = 0x66406080;  // alpha 0.4
    const Colour d = FromPixel({0x40, 0x60, 0x80, 0x66});

    struct Mode {
        const char* name;
        DWORD flags;
        float alpha;
        // The expected pixel from the source colour s (alpha included) and the destination.
        Colour (*blend)(const Colour& s, const Colour& d);
    } modes[] = {
        {"opaque", 0, 1.0f,
         [](const Colour& s, const Colour& d) {
             return Colour{s.r, s.g, s.b, d.a};
         }},
        {"alpha", RENDER_ALPHA, 0.5f,
         [](const Colour& s, const Colour& d) {
             const float a = 127.0f / 255.0f;
             return Colour{s.r * a + d.r * (1 - a), s.g * a + d.g * (1 - a), s.b * a + d.b * (1 - a), d.a};
         }},
        {"multiply", RENDER_MULTIPLY, 1.0f,
         [](const Colour& s, const Colour& d) {
             return Colour{s.r * d.r, s.g * d.g, s.b * d.b, d.a};
         }},
        {"screen", RENDER_SCREEN, 1.0f,
         [](const Colour& s, const Colour& d) {
             return Colour{s.r * (1 - d.r) + d.r, s.g * (1 - d.g) + d.g, s.b * (1 - d.b) + d.b, d.a};
         }},
        {"desmask", RENDER_DESMASK, 1.0f,
         [](const Colour& s, const Colour& d) {
             return Colour{s.r * d.a + d.r * (1 - d.a), s.g * d.a + d.g * (1 - d.a), s.b * d.a + d.b * (1 - d.a), d.a};
         }},
        {"desmask add", RENDER_DESMASK | RENDER_ADD, 1.0f,
         [](const Colour& s, const Colour& d) {
             return Colour{s.r * d.a + d.r, s.g * d.a + d.g, s.b * d.a + d.b, d.a};
         }},
        {"srcmask", RENDER_SRCMASK, 1.0f,
         [](const Colour& s, const Colour& d) {
             return Colour{d.r, d.g, d.b, s.a};
         }},
        {"srcmask add", RENDER_SRCMASK | RENDER_ADD, 1.0f,
         [](const Colour& s, const Colour& d) {
             return Colour{d.r, d.g, d.b, s.a + d.a};
         }},
        {"gradient", RENDER_GRADIENT, 1.0f,
         [](const Colour& s, const Colour& d) {
             const float grey = 0.294f * s.r + 0.584f * s.g + 0.106f * s.b;
             return Colour{grey, grey, grey, d.a};
         }},
        {"deferred alpha", RENDER_ALPHA | RENDER_DEFERRED, 0.5f,
         [](const Colour& s, const Colour& d) {
             const float a = 127.0f / 255.0f;
             return Colour{s.r * a + d.r * (1 - a), s.g * a + d.g * (1 - a), s.b * a + d.b * (1 - a), d.a};
         }},
    };

    struct Type {
        const char* extension;
        Pixel texel;  // what the decoder makes of the colour
        int tolerance;
    } types[] = {
        {"bmp", {0xC8, 0x64, 0x32, 255}, 3},
        {"tga", {0xC8, 0x64, 0x32, 255}, 3},
        {"png", {0xC8, 0x64, 0x32, 255}, 3},
        {"jpg", {0xC8, 0x64, 0x32, 255}, 6},
        {"pvr", {Etc1FlatValue(0xC8), Etc1FlatValue(0x64), Etc1FlatValue(0x32), 255}, 3},
    };
    for (const Type& type : types) {
        Texture* texture = Load(std::string("solid.") + type.extension, SolidFile(type.extension, rgb));
        ASSERT_NE(texture, nullptr);
        const TEXTUREFRAME* frame = texture->lpFrames[0];
        ASSERT_NE(frame->lpTexture, nullptr);
        EXPECT_EQ(frame->iAlphaType, 0) << type.extension;
        const Colour s = FromPixel(type.texel);
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(type.extension) + " " + mode.name);
            const auto pixels = Drawn(background, [&] {
                EXPECT_EQ(Blt(8, 8, 16, 16, frame->lpTexture, frame->iWidth, frame->iHeight, frame->iAlphaType, 0, 0,
                              -1, -1, mode.flags, mode.alpha),
                          1);
            });
            const Pixel expected = ToPixel(mode.blend(s, d));
            const Pixel inside = At(pixels, 16, 16);
            EXPECT_TRUE(Within(inside, expected, type.tolerance))
                << Describe(inside) << " expected " << Describe(expected);
            // Nothing outside the rectangle changed.
            EXPECT_EQ(At(pixels, 30, 4), (Pixel{0x40, 0x60, 0x80, 0x66}));
            EXPECT_EQ(At(pixels, 24, 24), (Pixel{0x40, 0x60, 0x80, 0x66}));
        }
        ReleaseTexture(texture);
    }
}

// Textures with alpha: blended by their alpha; multiply and screen weigh the colour by it.
TEST_F(SpriteBltTest, TranslucentTexturesBlendByTheirAlpha) {
    Texture* texture = Load("glass.tga", SolidFile("tga", 0xFF8000, 0x80));
    ASSERT_NE(texture, nullptr);
    const TEXTUREFRAME* frame = texture->lpFrames[0];
    ASSERT_EQ(frame->iAlphaType, 1);
    const Colour s = FromPixel({0xFF, 0x80, 0x00, 0x80});
    const Colour d = FromPixel({0x40, 0x80, 0xC0, 0xFF});
    struct Case {
        DWORD flags;
        int alphaType;
        Colour expected;
    } cases[] = {
        {0, 1, {s.r * s.a + d.r * (1 - s.a), s.g * s.a + d.g * (1 - s.a), s.b * s.a + d.b * (1 - s.a), 1.0f}},
        {RENDER_MULTIPLY, 1, {s.r * s.a * d.r, s.g * s.a * d.g, s.b * s.a * d.b, 1.0f}},
        {RENDER_SCREEN,
         1,
         {s.r * s.a * (1 - d.r) + d.r, s.g * s.a * (1 - d.g) + d.g, s.b * s.a * (1 - d.b) + d.b, 1.0f}},
        // Premultiplied source: one and inverse source alpha.
        {0, ALPHA_PREMULTIPLIED, {s.r + d.r * (1 - s.a), s.g + d.g * (1 - s.a), s.b + d.b * (1 - s.a), 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const auto pixels = Drawn(0xFF4080C0, [&] {
            Blt(0, 0, 8, 8, frame->lpTexture, frame->iWidth, frame->iHeight, c.alphaType, 0, 0, -1, -1, c.flags);
        });
        const Pixel expected = ToPixel(c.expected);
        EXPECT_TRUE(Within(At(pixels, 4, 4), expected, 3))
            << Describe(At(pixels, 4, 4)) << " expected " << Describe(expected);
    }
    ReleaseTexture(texture);
}

TEST_F(SpriteBltTest, PlacementMirrorAnchorRotationAndCulling) {
    // Left half red, right half green.
    const DWORD pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00};
    Texture* texture = CreateTexture(L"Halves", 2, 2, pixels, 0);
    ASSERT_NE(texture, nullptr);
    IDirect3DTexture9* t = texture->lpFrames[0]->lpTexture;
    const Pixel red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, black = {0, 0, 0, 255};

    auto picture = Drawn(0xFF000000, [&] {
        EXPECT_EQ(Blt(0, 0, 16, 16, t, 2, 2, 0, 0, 0, -1, -1, RENDER_CULLING), 1);
        EXPECT_EQ(Blt(16, 0, 16, 16, t, 2, 2, 0, 0, 0, -1, -1, RENDER_H_MIRROR | RENDER_CULLING), 1);
        // Anchor code 10 (centre) with a quarter turn: the halves go top and bottom about (48, 16).
        EXPECT_EQ(Blt(48, 16, 16, 16, t, 2, 2, 0, 0, 0, -1, -1, RENDER_CULLING, 1.0f,
                      reinterpret_cast<const _POINT2_INT*>(static_cast<uintptr_t>(10)), 90.0f),
                  1);
    });
    EXPECT_EQ(At(picture, 4, 8), red);
    EXPECT_EQ(At(picture, 12, 8), green);
    EXPECT_EQ(At(picture, 20, 8), green);
    EXPECT_EQ(At(picture, 28, 8), red);
    const Pixel top = At(picture, 48, 11), bottom = At(picture, 48, 21);
    EXPECT_TRUE((top == red && bottom == green) || (top == green && bottom == red))
        << Describe(top) << " " << Describe(bottom);
    EXPECT_EQ(At(picture, 36, 16), black);

    // A point anchor, the source rectangle, -1 sizes and the tint.
    const _POINT2_INT anchor = {1, 1};
    picture = Drawn(0xFF000000, [&] {
        EXPECT_EQ(Blt(10, 10, -1, -1, t, 2, 2, 0, 1, 0, 1, 2, 0, 1.0f, &anchor, 0.0f, 0xFF808080), 1);
    });
    EXPECT_TRUE(Within(At(picture, 9, 9), {0, 128, 0, 255}, 2)) << Describe(At(picture, 9, 9));
    EXPECT_EQ(At(picture, 10, 10), black);
    EXPECT_EQ(At(picture, 8, 9), black);

    // Culling: a right edge at 0 is dropped, a left edge at width - 1 is drawn.
    picture = Drawn(0xFF000000, [&] {
        EXPECT_EQ(Blt(-8, 0, 8, 8, t, 2, 2, 0, 0, 0, -1, -1, 0), 1);
        EXPECT_EQ(Blt(kWidth - 1, 0, 8, 8, t, 2, 2, 0, 0, 0, -1, -1, 0), 1);
    });
    EXPECT_EQ(At(picture, 0, 4), black);
    EXPECT_EQ(At(picture, kWidth - 1, 4), red);

    // Alpha 0 draws nothing, unless only the destination alpha is written (here: alpha 0).
    picture = Drawn(0xFF000000, [&] {
        EXPECT_EQ(Blt(0, 0, 8, 8, t, 2, 2, 0, 0, 0, -1, -1, RENDER_ALPHA, 0.0f), 1);
        EXPECT_EQ(Blt(8, 0, 8, 8, t, 2, 2, 0, 0, 0, -1, -1, RENDER_ALPHA | RENDER_SRCMASK, 0.0f), 1);
    });
    EXPECT_EQ(At(picture, 4, 4), black);
    EXPECT_EQ(At(picture, 12, 4), (Pixel{0, 0, 0, 0}));

    EXPECT_EQ(Blt(0, 0, 8, 8, static_cast<IDirect3DTexture9*>(nullptr), 2, 2, 0, 0, 0, -1, -1), 0);
    // Without a displacement target the displacement blit draws nothing.
    picture = Drawn(0xFF000000, [&] { EXPECT_EQ(Blt(0, 0, 8, 8, t, 2, 2, 0, 0, 0, -1, -1, RENDER_DISPLACEMENT), 1); });
    EXPECT_EQ(At(picture, 4, 4), black);
    ReleaseTexture(texture);
}

TEST_F(SpriteBltTest, SurfaceBlitsPickFramesAndApplyWeights) {
    dir.write("f/r.png", SolidFile("png", 0xFF0000));
    dir.write("f/g.png", SolidFile("png", 0x00FF00));
    dir.write("f/b.png", SolidFile("png", 0x0000FF));
    dir.write("f/list.ifl", "r.png\ng.png\nb.png 1 0.5\n");
    SURFACE* surface = CreateSurfaceFromFile(L"f\\list.ifl");
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->lpTex->iFrameNum, 3);

    const auto picture = Drawn(0xFF000000, [&] {
        EXPECT_EQ(Blt(0, 0, 8, 8, surface, 0, 0, -1, -1, 0, 1.0f, nullptr, 0.0f, 0xFFFFFFFF, 7), 1);
        EXPECT_EQ(Blt(8, 0, 8, 8, surface, 0, 0, -1, -1, RENDER_LOOP, 1.0f, nullptr, 0.0f, 0xFFFFFFFF, 7), 1);
        EXPECT_EQ(Blt(16, 0, 8, 8, surface, 0, 0, -1, -1, 0, 1.0f, nullptr, 0.0f, 0xFFFFFFFF, 0), 1);
    });
    // Frame 2 (the last) has weight 0.5: half opacity without RENDER_ALPHA.
    EXPECT_TRUE(Within(At(picture, 4, 4), {0, 0, 127, 255}, 2)) << Describe(At(picture, 4, 4));
    EXPECT_EQ(At(picture, 12, 4), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(At(picture, 20, 4), (Pixel{255, 0, 0, 255}));

    EXPECT_EQ(Blt(0, 0, 8, 8, static_cast<const SURFACE*>(nullptr), 0, 0, -1, -1), 0);
    SURFACE empty;
    EXPECT_EQ(Blt(0, 0, 8, 8, &empty, 0, 0, -1, -1), 0);
    TEXTUREFRAME* kept = surface->lpTex->lpFrames[1];
    surface->lpTex->lpFrames[1] = nullptr;
    EXPECT_EQ(Blt(0, 0, 8, 8, surface, 0, 0, -1, -1, 0, 1.0f, nullptr, 0.0f, 0xFFFFFFFF, 1), 0);
    surface->lpTex->lpFrames[1] = kept;
    EXPECT_EQ(ReleaseSurface(surface), 1);
}

TEST_F(SpriteBltTest, FillRectBlendModes) {
    EXPECT_EQ(g_2DRendering.FillRect(0, 0, 8, 8, 0xFFFFFFFF, 0, 1.0f), 0);  // no texture yet
    ASSERT_TRUE(g_2DRendering.Create());
    const DWORD background = 0xFF4080C0;
    const Colour d = FromPixel({0x40, 0x80, 0xC0, 0xFF});
    struct Case {
        DWORD mode;
        Colour expected;
    } cases[] = {
        {0, {1.0f, 0.0f, 0.0f, 128 / 255.0f}},  // blending off: the colour as it is
        // 0x80FF0000 at factor 0.5 is passed as 0x40FF0000.
        // (The destination alpha is blended like the colour channels.)
        {1, {0.25f + d.r * 0.75f, d.g * 0.75f, d.b * 0.75f, 0.25f * 0.25f + 0.75f}},
        // ... and as 0x407F0000 for multiply.
        {2, {127 / 255.0f * d.r, 0.0f, 0.0f, 0.25f}},
        {5, {127 / 255.0f * (1 - d.r) + d.r, d.g, d.b, 1.0f}},
        {6, {127 / 255.0f * 0.25f + d.r * 0.75f, d.g * 0.75f, d.b * 0.75f, 0.25f * 0.25f + 0.75f}},
        {3 | FILLRECT_DEFERRED, {127 / 255.0f * d.r, 0.0f, 0.0f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto picture =
            Drawn(background, [&] { EXPECT_EQ(g_2DRendering.FillRect(4, 4, 12, 6, 0x80FF0000, c.mode, 0.5f), 1); });
        const Pixel expected = ToPixel(c.expected);
        EXPECT_TRUE(Within(At(picture, 10, 7), expected, 3))
            << Describe(At(picture, 10, 7)) << " expected " << Describe(expected);
        EXPECT_EQ(At(picture, 17, 7), (Pixel{0x40, 0x80, 0xC0, 0xFF}));
        EXPECT_EQ(At(picture, 10, 11), (Pixel{0x40, 0x80, 0xC0, 0xFF}));
    }

    // A factor past 1 holds each scaled channel at 255, so none carries into the next channel's
    // byte; one below 0 holds them at 0 (nothing shows).
    const struct {
        float factor;
        Pixel expected;
    } factors[] = {
        {2.0f, {255, 128, 64, 255}},  // 0x80FF4020 doubled: alpha and red held, green and blue doubled
        {-1.0f, {0x40, 0x80, 0xC0, 0xFF}},
    };
    for (const auto& f : factors) {
        SCOPED_TRACE(f.factor);
        const auto picture =
            Drawn(background, [&] { EXPECT_EQ(g_2DRendering.FillRect(4, 4, 12, 6, 0x80FF4020, 6, f.factor), 1); });
        EXPECT_TRUE(Within(At(picture, 10, 7), f.expected, 2))
            << Describe(At(picture, 10, 7)) << " expected " << Describe(f.expected);
    }

    // A matrix after the placement, and an empty rectangle that still counts as drawn.
    D3DXMATRIX shift;
    D3DXMatrixIdentity(&shift);
    shift._41 = 20.0f;
    const auto picture = Drawn(0xFF000000, [&] {
        EXPECT_EQ(g_2DRendering.FillRect(0, 0, 4, 4, 0xFFFFFFFF, 0, 1.0f, &shift), 1);
        EXPECT_EQ(g_2DRendering.FillRect(0, 0, 0, 4, 0xFFFFFFFF, 0, 1.0f), 1);
    });
    EXPECT_EQ(At(picture, 22, 2), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(At(picture, 2, 2), (Pixel{0, 0, 0, 255}));
    g_2DRendering.Release();
    EXPECT_EQ(g_2DRendering.FillRect(0, 0, 8, 8, 0xFFFFFFFF, 0, 1.0f), 0);
}

TEST_F(SpriteBltTest, FlareVisibilityReadsTheFlareTargetBack) {
    TCamera* camera = TCamera::CreateNew();
    ASSERT_NE(camera, nullptr);
    const _POINT3 eye = {0.0f, 0.0f, 10.0f}, target = {0.0f, 0.0f, 0.0f};
    BuildCamera(camera, &eye, &target, 60.0f, 30.0f, 1.0f, 100.0f);
    g_Viewport.lpCamera = camera;

    // No flare target (and no occlusion query on this layer): nothing is measured.
    EXPECT_EQ(QueryFlareVisibility(8, 8, 0, 0, 0), 0.0f);

    ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1,
                                         &g_Effect3D.lpQuerySurf[0], nullptr),
              D3D_OK);
    // The depth the quad is tested against, as the flare target sees it.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
    auto clearDepth = [&](float depth) {
        device->SetRenderTarget(0, g_Effect3D.lpQuerySurf[0]);
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, depth, 0);
        device->SetRenderTarget(0, backBuffer);
    };
    clearDepth(1.0f);
    EXPECT_NEAR(QueryFlareVisibility(8, 8, 0, 0, 0), 1.0f, 0.13f);
    // Off the centre line too.
    EXPECT_NEAR(QueryFlareVisibility(4, 4, 1.0f, 0.5f, 0.0f), 1.0f, 0.26f);
    // Hidden by nearer depth everywhere.
    clearDepth(0.0f);
    EXPECT_EQ(QueryFlareVisibility(8, 8, 0, 0, 0), 0.0f);
    // Nearer depth over the upper half of the picture only: a flare above the middle is hidden,
    // one below it seen, and one across the edge half seen (rows read the right way up).
    clearDepth(1.0f);
    {
        device->SetRenderTarget(0, g_Effect3D.lpQuerySurf[0]);
        const D3DRECT upper = {0, 0, kWidth, kHeight / 2};
        device->Clear(1, &upper, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
        device->SetRenderTarget(0, backBuffer);
    }
    const float above = QueryFlareVisibility(6, 6, 0.0f, 2.0f, 0.0f);
    const float below = QueryFlareVisibility(6, 6, 0.0f, -2.0f, 0.0f);
    const float across = QueryFlareVisibility(8, 8, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(above, 0.0f);
    EXPECT_GT(below, 0.8f);
    EXPECT_NEAR(across, 0.5f, 0.13f);
    clearDepth(1.0f);
    // The target the frame drew into is current again.
    IDirect3DSurface9* current = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &current), D3D_OK);
    EXPECT_EQ(current, backBuffer);
    current->Release();
    backBuffer->Release();
    // Behind the eye, and empty quads.
    EXPECT_EQ(QueryFlareVisibility(8, 8, 0, 0, 20.0f), 0.0f);
    EXPECT_EQ(QueryFlareVisibility(0, 8, 0, 0, 0), 0.0f);
    EXPECT_EQ(QueryFlareVisibility(-2, 8, 0, 0, 0), 0.0f);
    g_Viewport.lpCamera = nullptr;
    EXPECT_EQ(QueryFlareVisibility(8, 8, 0, 0, 0), 0.0f);
    camera->Release();
}

// The measurement draws into the flare target only when it will count texels there: a sun whose
// rectangle lies off the picture leaves the target as it was, and one on it clears and draws the
// counted rectangle alone.
TEST_F(SpriteBltTest, FlareVisibilityDrawsOnlyTheRectangleItCounts) {
    TCamera* camera = TCamera::CreateNew();
    ASSERT_NE(camera, nullptr);
    const _POINT3 eye = {0.0f, 0.0f, 10.0f}, target = {0.0f, 0.0f, 0.0f};
    BuildCamera(camera, &eye, &target, 60.0f, 30.0f, 1.0f, 100.0f);
    g_Viewport.lpCamera = camera;
    ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1,
                                         &g_Effect3D.lpQuerySurf[0], nullptr),
              D3D_OK);
    IDirect3DSurface9* flare = g_Effect3D.lpQuerySurf[0];
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
    const DWORD marker = 0xFF336699;
    device->SetRenderTarget(0, flare);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, marker, 1.0f, 0);
    device->SetRenderTarget(0, backBuffer);
    // Texels of the flare target that still hold the marker.
    const auto markedTexels = [&] {
        D3DLOCKED_RECT locked = {};
        EXPECT_EQ(flare->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        int marked = 0;
        for (int y = 0; y < kHeight && locked.pBits; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto* texel = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
                marked += texel[0] == 0x33 && texel[1] == 0x66 && texel[2] == 0x99;
            }
        flare->UnlockRect();
        return marked;
    };
    // In front of the camera but far to its side: the quad's rectangle is off the picture.
    EXPECT_EQ(QueryFlareVisibility(8, 8, 40.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(markedTexels(), kWidth * kHeight);
    // In the middle: seen, and only its 8 x 8 rectangle was cleared and drawn.
    EXPECT_NEAR(QueryFlareVisibility(8, 8, 0, 0, 0), 1.0f, 0.13f);
    EXPECT_EQ(markedTexels(), kWidth * kHeight - 64);
    backBuffer->Release();
    g_Viewport.lpCamera = nullptr;
    camera->Release();
}

// Setting the flare target gives the device a full viewport; the measurement puts back the one the
// caller drew with (a view of a split screen), so that what it draws next lands in that view.
TEST_F(SpriteBltTest, FlareVisibilityKeepsTheCallersViewport) {
    TCamera* camera = TCamera::CreateNew();
    ASSERT_NE(camera, nullptr);
    const _POINT3 eye = {0.0f, 0.0f, 10.0f}, target = {0.0f, 0.0f, 0.0f};
    BuildCamera(camera, &eye, &target, 60.0f, 30.0f, 1.0f, 100.0f);
    g_Viewport.lpCamera = camera;
    ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1,
                                         &g_Effect3D.lpQuerySurf[0], nullptr),
              D3D_OK);
    // The depth the flare target shares with the scene: clear.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
    device->SetRenderTarget(0, g_Effect3D.lpQuerySurf[0]);
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const D3DVIEWPORT9 lowerHalf = {0, kHeight / 2, kWidth, kHeight / 2, 0.0f, 1.0f};
    device->SetViewport(&lowerHalf);
    EXPECT_GT(QueryFlareVisibility(8, 8, 0, 0, 0), 0.5f);

    // A quad over the whole of clip space fills the viewport in force.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
    device->SetTexture(0, nullptr);
    SetStageSelect(device, 0, D3DTA_TFACTOR);
    SetFVF(D3DFVF_XYZ);
    const float quad[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
    const std::vector<uint8_t> picture = view->ReadPixels();
    EXPECT_EQ(At(picture, kWidth / 2, kHeight / 4), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(At(picture, kWidth / 2, kHeight * 3 / 4), (Pixel{0, 255, 0, 255}));
    g_Viewport.lpCamera = nullptr;
    camera->Release();
}

// ---- The displacement branch, with the sample bundle's shader pack ----

class DisplacementBltTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        g_lpD3DDevice = device;
        g_RenderStateCache = {};
        g_Effect3D = {};
        g_d3dpp = D3DPRESENT_PARAMETERS{};
        g_d3dpp.BackBufferWidth = kWidth;
        g_d3dpp.BackBufferHeight = kHeight;
        g_d3dpp.BackBufferFormat = D3DFMT_A8R8G8B8;
        g_d3dpp.Windowed = 1;
        g_ScreenRes = {kWidth, kHeight};
        g_DeviceCaps.dwSpecialEffectSurface = 0xFFFFFFFF;
        g_VertexShaderVer = 2;
        g_PixelShaderVer = 2;
        SetBundleDirectory(CLIENT_SAMPLE_BUNDLE);
        SetCurrentDirectoryW(nullptr);
        ASSERT_EQ(UpdateShader(3), 1) << "sample shader pack not loaded";
        OnResetEngine();
        ASSERT_NE(g_Effect3D.lpDisplacementSurf, nullptr);
        ASSERT_TRUE(BeginDraw(true));
    }
    void TearDown() override {
        if (device) {
            device->EndScene();
            for (DWORD stage = 0; stage < 4; ++stage)
                device->SetTexture(stage, nullptr);
        }
        OnLostEngine();
        ReleaseSprite();
        ReleaseShader();
        ClearTextureFramePool();
        SetBundleDirectory(nullptr);
        g_Effect3D = {};
        g_VertexShaderVer = 0;
        g_PixelShaderVer = 0;
        g_RenderStateCache = {};
        g_DeviceCaps = DeviceCaps();
        g_d3dpp = D3DPRESENT_PARAMETERS{};
        g_ScreenRes = {};
        g_iRenderMode = RENDERMODE_NONE;
        g_lpD3DDevice = nullptr;
        DeviceTest::TearDown();
    }

    // Target rows come back bottom row first.
    Pixel TargetPixel(IDirect3DSurface9* surface, int x, int y) {
        D3DLOCKED_RECT locked = {};
        if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
            return {};
        const uint8_t* texel = static_cast<const uint8_t*>(locked.pBits) +
                               static_cast<size_t>(kHeight - 1 - y) * locked.Pitch + static_cast<size_t>(x) * 4;
        const Pixel pixel = {texel[0], texel[1], texel[2], texel[3]};
        surface->UnlockRect();
        return pixel;
    }
};

TEST_F(DisplacementBltTest, DrawsIntoTheDisplacementMapAndComesBack) {
    Texture* texture = CreateTexture(4, 4, 1.0f, 1.0f, 1.0f, 1.0f, 0);
    ASSERT_NE(texture, nullptr);
    const TEXTUREFRAME* frame = texture->lpFrames[0];
    ASSERT_TRUE(BeginSprite());
    EXPECT_EQ(Blt(8, 8, 16, 16, frame->lpTexture, frame->iWidth, frame->iHeight, 0, 0, 0, -1, -1,
                  RENDER_DISPLACEMENT | RENDER_DEFERRED, 1.0f),
              1);
    EndSprite();
    EXPECT_EQ(g_Effect3D.bApplyDisplacement, 1);
    // The frame's target is current again, without a pixel shader.
    IDirect3DSurface9* current = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &current), D3D_OK);
    EXPECT_EQ(current, g_Effect3D.lpCurRenderSurf);
    current->Release();
    IDirect3DPixelShader9* shader = nullptr;
    device->GetPixelShader(&shader);
    EXPECT_EQ(shader, nullptr);

    // Cleared once to the rest value; the quad changed its area.
    const Pixel rest = {0x7F, 0x80, 0xFF, 0xFF};
    EXPECT_EQ(TargetPixel(g_Effect3D.lpDisplacementSurf, 40, 4), rest);
    const Pixel inside = TargetPixel(g_Effect3D.lpDisplacementSurf, 16, 16);
    EXPECT_NE(inside, rest) << Describe(inside);
    ReleaseTexture(texture);
}
