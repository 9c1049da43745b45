// The engine end to end on a headless GL view, as the game drives it: start-up, a camera, batched
// quads, a full-screen effect, the frame's copy to the drawable, device loss and reset; then
// textures of every file type blitted in 2D and generated sounds mixed through OpenAL.
#include "engine/EngineCoreTestSupport.h"

#include "d3d9/D3D9Texture.h"
#include "engine/EngineResourcePool.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/SoundOggWriter.h"
#include "engine/audio/SoundTestUtil.h"
#include "engine/draw/DynamicDPPool.h"
#include "engine/draw/EngineSprite.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/PostProcess.h"
#include "engine/image/Texture.h"
#include "engine/shader/ShaderPack.h"
#include "foundation/FileSystem.h"
#include "support/ImageWriters.h"
#include "support/SoundWriters.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace D3D_Engine;
using enginetest::Describe;
using enginetest::Pixel;

bool Near(const Pixel& a, const Pixel& b, int tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

class EngineDemoTest : public enginetest::EngineCoreTest {
protected:
    void TearDown() override {
        for (Texture* texture : textures)
            ReleaseTexture(texture);
        textures.clear();
        if (camera) {
            SetViewport(nullptr);
            camera->Release();
            camera = nullptr;
        }
        g_Effect3D.bGradient = 0;
        EngineCoreTest::TearDown();
        SetCurrentDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }

    // Starts the engine with `bundle` as the bundle directory.
    void StartOn(const std::string& bundle) {
        SetBundleDirectory(bundle.c_str());
        SetCurrentDirectoryW(nullptr);
        ASSERT_EQ(Start(), 0u) << report;
    }

    Texture* Keep(Texture* texture) {
        if (texture)
            textures.push_back(texture);
        return texture;
    }

    std::vector<Texture*> textures;
    TCamera* camera = nullptr;
};

// ---- A 3D frame with a full-screen effect, across device loss ----

using QuadPool = DynamicDPPoolEx<_BB_NR>;

// One world-space quad of the batch pool in the plane z = 0, spanning x0..x1 and y0..y1.
void WorldQuad(QuadPool* pool, IDirect3DTexture9* texture, float x0, float y0, float x1, float y1) {
    _BB_NR* v = nullptr;
    WORD* i = nullptr;
    DWORD first = 0;
    ASSERT_EQ(pool->Alloc(4, 6, texture, D3DPT_TRIANGLELIST, &v, &i, &first), 1);
    const float corners[4][4] = {{x0, y1, 0, 0}, {x1, y1, 1, 0}, {x0, y0, 0, 1}, {x1, y0, 1, 1}};
    for (int k = 0; k < 4; ++k) {
        v[k].vPos = _POINT3(corners[k][0], corners[k][1], 0.0f);
        v[k].dwColor = 0xFFFFFFFF;
        v[k].tu = corners[k][2];
        v[k].tv = corners[k][3];
    }
    const WORD order[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k)
        i[k] = static_cast<WORD>(first + order[k]);
}

TEST_F(EngineDemoTest, CameraBatchedQuadsAndGreyGradientSurviveDeviceLoss) {
    StartOn(std::string(CLIENT_SAMPLE_BUNDLE));
    ASSERT_GT(g_VertexShaderVer, 1) << report;
    ASSERT_GT(g_PixelShaderVer, 1) << "sample shader pack not loaded: " << report;

    camera = TCamera::CreateNew();
    ASSERT_NE(camera, nullptr);
    camera->BuildCamera(_POINT3(0, 0, 10), _POINT3(0, 0, 0), 60.0f, 45.0f, 1.0f, 101.0f);
    SetViewport(camera);
    Texture* red = Keep(CreateTexture(4, 4, 1.0f, 0.0f, 0.0f, 1.0f, 0));
    Texture* green = Keep(CreateTexture(4, 4, 0.0f, 1.0f, 0.0f, 1.0f, 0));
    ASSERT_TRUE(red && green);
    // The grey gradient over the whole scene, its depth range from the camera's planes.
    const _POINT4 depth(-1.0f, -1.0f, 1.0f, 1.0f);
    SetGradient(1, 1.0f, nullptr, &depth, nullptr);
    ASSERT_EQ(g_Effect3D.bGradient, 1);

    // Where the quads' centres and the gap between them land on the screen.
    _POINT2_INT left = {}, right = {}, middle = {};
    const _POINT3 leftCentre(-2.5f, 0, 0), rightCentre(2.5f, 0, 0), origin(0, 0, 0);
    ASSERT_TRUE(WorldToScreen(&leftCentre, &left));
    ASSERT_TRUE(WorldToScreen(&rightCentre, &right));
    ASSERT_TRUE(WorldToScreen(&origin, &middle));
    ASSERT_LT(left.x, middle.x);
    ASSERT_LT(middle.x, right.x);
    ASSERT_TRUE(left.x >= 0 && right.x < kWidth && middle.y >= 0 && middle.y < kHeight);

    // Blue background, a red quad on the left and a green one on the right, drawn by the batch
    // pool from two keys, then the effect over the scene target.
    auto frame = [&]() -> std::vector<uint8_t> {
        SetBackgroundColor(0xFF0000FF);
        EXPECT_TRUE(BeginDraw(true));
        Begin3D();
        QuadPool* pool = QuadPool::GetInstance();
        pool->SetDefaultStates();
        SetRenderState(D3DRS_ZENABLE, 0);
        SetRenderState(D3DRS_ZWRITEENABLE, 0);
        WorldQuad(pool, GetDeviceTexture(red), -4.0f, -1.5f, -1.0f, 1.5f);
        WorldQuad(pool, GetDeviceTexture(green), 1.0f, -1.5f, 4.0f, 1.5f);
        EXPECT_EQ(pool->GetBatchCount(), 2u);
        pool->FlushWithBlend(0);
        pool->ClearBatches();
        End3D();
        const int32_t before = g_Effect3D.iCurEffectSurfID;
        ExecuteEffect(EFFECT_GRADIENT);
        EXPECT_NE(g_Effect3D.iCurEffectSurfID, before) << "the effect pass did not run";
        EndDraw(true);
        return view->ReadPixels();
    };

    // Luminance of pure red, green and blue (0.3, 0.59, 0.11), as grey.
    auto expectGreyScene = [&](const std::vector<uint8_t>& pixels) {
        struct Probe {
            const char* what;
            _POINT2_INT at;
            int grey;
        } probes[] = {{"red quad", left, 77}, {"green quad", right, 150}, {"background", middle, 28}};
        for (const Probe& probe : probes) {
            const Pixel p = ViewPixel(pixels, probe.at.x, probe.at.y);
            const Pixel expected = {static_cast<uint8_t>(probe.grey), static_cast<uint8_t>(probe.grey),
                                    static_cast<uint8_t>(probe.grey), p[3]};
            EXPECT_TRUE(Near(p, expected, 6))
                << probe.what << " at " << probe.at.x << "," << probe.at.y << ": " << Describe(p);
        }
    };

    const std::vector<uint8_t> first = frame();
    expectGreyScene(first);

    // The device is lost and comes back: the same picture again.
    OnLostEngine();
    OnResetEngine();
    const std::vector<uint8_t> again = frame();
    expectGreyScene(again);
    EXPECT_TRUE(first == again) << "the picture changed across the device reset";
}

// ---- 2D blits of every texture file type, and sounds ----

std::string Rgb(uint32_t rgb, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += static_cast<char>(rgb >> 16);
        bytes += static_cast<char>(rgb >> 8);
        bytes += static_cast<char>(rgb);
    }
    return bytes;
}

// An 8 x 8 picture of one colour in the file type of `extension`.
std::string SolidImage(const std::string& extension, uint32_t rgb) {
    if (extension == "bmp") {
        testsupport::BmpFile image;
        image.width = image.height = 8;
        image.pixels.assign(64, rgb);
        return testsupport::WriteBmp(image);
    }
    if (extension == "tga") {
        testsupport::TgaFile image;
        image.width = image.height = 8;
        image.pixels.assign(64, 0xFF000000u | rgb);
        return testsupport::WriteTga(image);
    }
    if (extension == "png") {
        testsupport::PngFile image;
        image.width = image.height = 8;
        const std::string bytes = Rgb(rgb, 64);
        image.data.assign(bytes.begin(), bytes.end());
        return testsupport::WritePng(image);
    }
    if (extension == "jpg") {
        const std::string bytes = Rgb(rgb, 64);
        return testsupport::WriteJpeg(8, 8, 3, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    testsupport::PvrFile image;  // ETC1
    image.width = image.height = 8;
    image.levelColors = {rgb};
    return testsupport::WritePvr(image);
}

// Power of `frequency` in the interleaved samples of one channel (Goertzel).
double TonePower(const std::vector<float>& samples, int channels, int channel, int rate, double frequency) {
    const double w = 2.0 * M_PI * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels)) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

TEST_F(EngineDemoTest, EveryTextureFileTypeBlitsAndGeneratedSoundsPlay) {
    testsupport::TempDir dir;
    StartOn(dir.path());

    // Every file type in one column: opaque above, multiplied over the background below.
    const DWORD background = 0xFF4080C0;
    const Pixel d = {0x40, 0x80, 0xC0, 0xFF};
    const uint32_t rgb = 0xC86432;
    struct Type {
        const char* extension;
        Pixel texel;  // what the decoder makes of the colour
        int tolerance;
    } types[] = {
        {"bmp", {0xC8, 0x64, 0x32, 255}, 3},
        {"tga", {0xC8, 0x64, 0x32, 255}, 3},
        {"png", {0xC8, 0x64, 0x32, 255}, 3},
        {"jpg", {0xC8, 0x64, 0x32, 255}, 6},
        {"pvr",
         {testsupport::Etc1FlatValue(0xC8), testsupport::Etc1FlatValue(0x64), testsupport::Etc1FlatValue(0x32), 255},
         3},
    };
    std::vector<const TEXTUREFRAME*> frames;
    for (const Type& type : types) {
        const std::string name = std::string("solid.") + type.extension;
        dir.write(name, SolidImage(type.extension, rgb));
        const std::wstring wide(name.begin(), name.end());
        Texture* texture = Keep(LoadTexture(wide.c_str(), 0, 0));
        ASSERT_NE(texture, nullptr) << name;
        ASSERT_NE(texture->lpFrames[0]->lpTexture, nullptr) << name;
        frames.push_back(texture->lpFrames[0]);
    }
    SetBackgroundColor(background);
    ASSERT_TRUE(BeginDraw(true));
    Begin2D();
    for (size_t k = 0; k < frames.size(); ++k) {
        const TEXTUREFRAME* f = frames[k];
        const int x = 4 + static_cast<int>(k) * 12;
        EXPECT_EQ(Blt(x, 4, 8, 8, f->lpTexture, f->iWidth, f->iHeight, f->iAlphaType, 0, 0, -1, -1, 0), 1);
        EXPECT_EQ(Blt(x, 18, 8, 8, f->lpTexture, f->iWidth, f->iHeight, f->iAlphaType, 0, 0, -1, -1, RENDER_MULTIPLY),
                  1);
    }
    End2D();
    EndDraw(true);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    for (size_t k = 0; k < frames.size(); ++k) {
        const Type& type = types[k];
        const int x = 8 + static_cast<int>(k) * 12;
        const Pixel& s = type.texel;
        const Pixel multiplied = {static_cast<uint8_t>(s[0] * d[0] / 255), static_cast<uint8_t>(s[1] * d[1] / 255),
                                  static_cast<uint8_t>(s[2] * d[2] / 255), 255};
        const Pixel opaque = ViewPixel(pixels, x, 8), blended = ViewPixel(pixels, x, 22);
        EXPECT_TRUE(Near(opaque, s, type.tolerance)) << type.extension << " opaque: " << Describe(opaque);
        EXPECT_TRUE(Near(blended, multiplied, type.tolerance + 2))
            << type.extension << " multiplied: " << Describe(blended) << " expected " << Describe(multiplied);
        EXPECT_EQ(ViewPixel(pixels, x + 5, 14), d) << type.extension << ": between the rows";
    }

    // A generated WAV played whole and an Ogg Vorbis file streamed, mixed on the loopback device:
    // the output carries each file's tone and not the other's.
    using testsupport::SineSamples;
    testsupport::WavFormat format;
    format.channels = 1;
    format.sampleRate = 22050;
    dir.write("tone.wav", testsupport::WavFile(format, testsupport::SampleBytes(SineSamples(1, 22050, 1.0, 440.0))));
    dir.write("tone.ogg", soundtest::OggVorbisBytes(SineSamples(1, 22050, 1.0, 660.0), 1, 22050));
    soundtest::Loopback loopback;
    ASSERT_TRUE(loopback.Open(ALC_STEREO_SOFT, 2, 44100));
    AudioSystem audio;
    ASSERT_EQ(audio.Init(0, loopback.Device(), loopback.Attributes()), 1);
    struct Case {
        const wchar_t* file;
        DWORD flags;
        double tone, other;
    } cases[] = {{L"tone.wav", SOUND_FILE, 440.0, 660.0}, {L"tone.ogg", SOUND_FILE | SOUND_STREAM, 660.0, 440.0}};
    const int slotsBefore = g_SoundFilePool.iUsedCount;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tone);
        Sound* sound = nullptr;
        ASSERT_EQ(audio.CreateSound(c.file, c.flags, &sound), 1);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(g_SoundFilePool.iUsedCount, slotsBefore + 1);
        sound->Play(0, 0);
        audio.Update();
        loopback.Render(0.06);  // past OpenAL's gain ramp
        audio.Update();
        const std::vector<float> out = loopback.Render(0.25);
        EXPECT_GT(soundtest::Rms(out, loopback.Channels()), 0.02);
        const double tone = TonePower(out, loopback.Channels(), 0, loopback.Rate(), c.tone);
        const double other = TonePower(out, loopback.Channels(), 0, loopback.Rate(), c.other);
        EXPECT_GT(tone, 100.0 * other) << "tone " << tone << ", other " << other;
        EXPECT_EQ(audio.DestroySound(sound), 1);
        EXPECT_EQ(g_SoundFilePool.iUsedCount, slotsBefore);
    }
    audio.Release();
}

}  // namespace
