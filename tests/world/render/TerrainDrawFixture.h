/*
 * Takes a test from an empty directory to pixels it can compare. SetUp creates the GL view, fills
 * the bundle and starts the engine; the test then loads the map, places the camera, chooses light
 * and drawing path, and passes its draw calls to Frame, which returns the image. At and AtGround
 * pick the pixel of a world point from that image, and LayerMix computes the colour expected
 * there. The camera is a member that the global viewport points to, so it must outlive the
 * drawing, and TearDown clears the pointer.
 */
#pragma once
// A generated terrain map drawn headless: the engine started on a bundle that holds the sample
// shader pack, the map and its layer textures (flat ETC1 pictures in pure colours), a camera
// looking down on the map at an angle, and helpers that project world points to pixels and read
// them back.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "support/FakeSceneContent.h"
#include "support/ImageWriters.h"
#include "support/TempDir.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/terrain/TerrainRender.h"

namespace terraindraw {

using Pixel = std::array<int, 4>;

inline std::string Describe(const Pixel& p) {
    return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + ")";
}

// The tolerance applies to each channel separately, and alpha is ignored.
inline bool Near(const Pixel& p, int r, int g, int b, int tolerance = 12) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// The layer colours of the texture table's entries (0xRRGGBB), as flat ETC1 stores them.
inline uint32_t LayerColour(int id) {
    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x808080};
    // Ids wrap after eight entries, as the file names in SetUp do, so texture i gets the same
    // colour in the file and in the expectation.
    const uint32_t c = kColours[id % 8];
    auto q = [](uint32_t v) { return static_cast<uint32_t>(testsupport::Etc1FlatValue(static_cast<uint8_t>(v))); };
    // The top channel needs no mask because the table's values have nothing above bit 23.
    return q(c >> 16) << 16 | q((c >> 8) & 0xFF) << 8 | q(c & 0xFF);
}

class TerrainDrawTest : public ::testing::Test {
protected:
    // The view, the engine and the pixel index in At share this size and must agree.
    static constexpr int kSize = 96;

    // A failed ASSERT leaves only this function. A derived SetUp therefore has to test
    // HasFatalFailure after calling it, before it uses the engine.
    void SetUp() override {
        std::string error;
        view = platform::GLView::CreateHeadless(kSize, kSize, &error);
        ASSERT_TRUE(view) << error;
        fakescene::Reset();
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        // The parentheses around the first iterator keep this from being parsed as a function
        // declaration.
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(pack.empty()) << "the shader_pack target writes it";
        dir.write("shader.shp", pack);
        SetBundleDirectory(dir.path().c_str());
        SetDocumentsDirectory(dir.path().c_str());
        ASSERT_TRUE(D3D_Engine::GenerateTerrainMap(dir.path(), spec, error)) << error;
        static const char* kNames[] = {"grass", "rock", "sand", "mud", "snow", "gravel", "moss", "clay"};
        for (int i = 0; i < spec.textureCount; ++i) {
            testsupport::PvrFile pvr;
            pvr.width = pvr.height = 8;
            pvr.mipCount = 3;
            // Four colours for three mips: 8 x 8 is the top level, and 4, 2 and 1 are the three
            // below it.
            pvr.levelColors.assign(4, LayerColour(i));
            dir.write(std::string(kNames[i % 8]) + ".pvr", testsupport::WritePvr(pvr));
        }
        // The engine's output is caught for the failure message. The capture ends before the
        // ASSERT, which would otherwise return with stdout still redirected.
        testing::internal::CaptureStdout();
        const DWORD started = D3D_Engine::Init3D(nullptr, kSize, kSize, FALSE, startFlags, nullptr, 0xFFFFFFFF);
        report = testing::internal::GetCapturedStdout();
        ASSERT_EQ(started, 0u) << report;
        // Copied after the start, so that TearDown can undo what UseShaders changes.
        savedCaps = g_DeviceCaps;
    }

    void TearDown() override {
        // The order matters: the terrain goes while the engine is still running, the engine while
        // its GL view still exists, and the view last.
        terrain.reset();
        g_Viewport.lpCamera = nullptr;
        g_DeviceCaps = savedCaps;
        D3D_Engine::ReleaseEngine();
        view.reset();
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }

    // Loads the map and stands the viewer at (x, y) with a view range of `range` world units.
    void LoadMap(float x = 64.0f, float y = 64.0f, int range = 40, int grassRange = 0, DWORD flags = 0) {
        terrain = std::make_unique<D3D_Engine::CTerrain>();
        ASSERT_EQ(terrain->Load(L"terrain.txt", flags), 1) << terrain->GetLastError();
        ASSERT_EQ(terrain->SetRange(range, 0), 1) << terrain->GetLastError();
        // A range of 0 skips the call and leaves the terrain's own grass setting in place.
        if (grassRange > 0) {
            ASSERT_EQ(terrain->SetGrassRange(grassRange), 1);
        }
        // The viewer stands 2 units above the ground. The height is read from the map, so this can
        // only follow a successful Load.
        ASSERT_TRUE(terrain->SetPosition(x, y, terrain->GetTerrainHeight(x, y) + 2.0f, 0));
    }

    void LookAt(const D3D_Engine::_POINT3& eye, const D3D_Engine::_POINT3& target) {
        D3D_Engine::BuildCamera(&camera, &eye, &target, 60.0f, 60.0f, 1.0f, 500.0f);
        g_Viewport.lpCamera = &camera;
    }

    // Only ambient light (white): the ground shows its layers as they are.
    void PlainLight() {
        D3D_Engine::SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        for (int i = 0; i < D3D_Engine::kSceneLightCount; ++i)
            D3D_Engine::EnableSceneLight(i, 0);
    }

    // Switches a single capability bit in the global device record and leaves the others alone.
    // The change lasts until the next call or TearDown.
    void UseShaders(bool shaders) {
        if (shaders)
            g_DeviceCaps.dwDeviceCaps |= D3D_Engine::DEVICECAPS_SHADER20;
        else
            g_DeviceCaps.dwDeviceCaps &= ~static_cast<DWORD>(D3D_Engine::DEVICECAPS_SHADER20);
    }

    template <typename Draw>
    std::vector<uint8_t> Frame(Draw draw) {
        D3D_Engine::SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(D3D_Engine::BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        D3D_Engine::SetViewportConstant();
        draw();
        D3D_Engine::EndDraw(true);
        // Read after EndDraw, when the frame is complete; a pixel takes four bytes.
        std::vector<uint8_t> pixels = view->ReadPixels();
        // TERRAIN_DRAW_DUMP=<prefix> writes every frame as <prefix><n>.ppm, to look at a failure.
        if (const char* dump = std::getenv("TERRAIN_DRAW_DUMP")) {
            // The counter is static, so the numbers run on across the tests of one process and no
            // frame overwrites an earlier one.
            std::ofstream out(std::string(dump) + std::to_string(dumped++) + ".ppm", std::ios::binary);
            out << "P6 " << kSize << " " << kSize << " 255\n";
            // PPM holds three bytes per pixel, so the fourth is stepped over.
            for (size_t i = 0; i < pixels.size(); i += 4)
                out.write(reinterpret_cast<const char*>(&pixels[i]), 3);
        }
        return pixels;
    }

    // The pixel where a world point shows.
    Pixel At(const std::vector<uint8_t>& pixels, float x, float y, float z) {
        const D3D_Engine::_POINT3 p(x, y, z);
        D3D_Engine::_POINT2_INT px{0, 0};
        g_Viewport.lpCamera = &camera;
        EXPECT_TRUE(D3D_Engine::WorldToScreen(&p, &px));
        // A point outside the image reads the nearest edge pixel instead of memory beyond the
        // vector: x = 120 becomes 95. Pixel (10, 2) then starts at byte (2 * 96 + 10) * 4 = 808.
        px.x = std::min(std::max(px.x, 0), kSize - 1);
        px.y = std::min(std::max(px.y, 0), kSize - 1);
        const size_t at = (static_cast<size_t>(px.y) * kSize + static_cast<size_t>(px.x)) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }
    // Pixels brighter than `level` in every channel.
    static int CountWhite(const std::vector<uint8_t>& pixels, int level = 235) {
        int n = 0;
        // The comparison is strict: with the default level a channel counts from 236 up.
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += pixels[i] > level && pixels[i + 1] > level && pixels[i + 2] > level ? 1 : 0;
        return n;
    }
    Pixel AtGround(const std::vector<uint8_t>& pixels, float x, float y) {
        return At(pixels, x, y, terrain->GetTerrainHeight(x, y));
    }

    // The colour the shaders give a ground point under white ambient light: the layers of its
    // material cell weighted by their masks.
    std::array<int, 3> LayerMix(float x, float y) {
        const D3D_Engine::TerrainMaterialData m = terrain->GetMaterial(x, y);
        float rgb[3] = {0, 0, 0};
        for (int i = 0; i < m.layerCount; ++i) {
            const uint32_t c = LayerColour(D3D_Engine::TextureIdOfLayer(m.textureIds, i));
            // The weights are packed one byte per layer, layer 0 lowest: 0x40C0 gives 192 / 255
            // for layer 0 and 64 / 255 for layer 1.
            const float w = ((m.weights >> (8 * i)) & 0xFF) / 255.0f;
            // A single layer shows its full colour whatever its weight says.
            if (m.layerCount == 1) {
                for (int k = 0; k < 3; ++k)
                    rgb[k] = static_cast<float>((c >> (16 - 8 * k)) & 0xFF);
                break;
            }
            for (int k = 0; k < 3; ++k)
                rgb[k] += w * static_cast<float>((c >> (16 - 8 * k)) & 0xFF);
        }
        // Weights can add up to more than one: 192 and 64 on two layers with 255 in a channel give
        // 256, which is capped at 255. Adding 0.5 rounds to the nearest value.
        return {std::min(255, static_cast<int>(rgb[0] + 0.5f)), std::min(255, static_cast<int>(rgb[1] + 0.5f)),
                std::min(255, static_cast<int>(rgb[2] + 0.5f))};
    }

    std::unique_ptr<platform::GLView> view;
    testsupport::TempDir dir;
    D3D_Engine::TerrainMapSpec spec;
    std::unique_ptr<D3D_Engine::CTerrain> terrain;
    D3D_Engine::TCamera camera;
    D3D_Engine::DeviceCaps savedCaps;
    std::string report;
    // SetUp passes this to Init3D, so a derived fixture has to change it before calling the base
    // SetUp.
    DWORD startFlags = D3D_Engine::INIT3DFLAG_AUTOVSPS;
    static inline int dumped = 0;
};

}  // namespace terraindraw
