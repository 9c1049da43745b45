/*
 * Holds what the renderer tests share. One fixture builds a current GL view and a device on it,
 * and the next adds the GUI renderer, so setup runs from view to renderer and teardown runs the
 * other way. Tests fill a geometry buffer, draw it through the device, then read the view's pixels
 * back and compare them within a tolerance. The pixel helpers depend on the width recorded when
 * the device started.
 */
#pragma once
// The GUI tests' fixtures: a headless view with a Direct3D 9 device, the GUI renderer on it, and
// pixel helpers over the drawn picture (top row first).
#include "d3d9/D3D9Device.h"
#include "d3d9/Direct3D9.h"
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/renderer/Direct3D9Texture.h"
#include "platform/GLView.h"

#include <CEGUI/ColourRect.h>
#include <CEGUI/RenderTarget.h>
#include <CEGUI/Vertex.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

using Pixel = std::array<int, 4>;

inline std::string Describe(const Pixel& p) {
    return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]) + ")";
}

// Each channel within `tolerance` of the expected value.
inline ::testing::AssertionResult Near(const Pixel& actual, const Pixel& expected, int tolerance = 2) {
    // The tolerance is inclusive: with 2, a channel of 253 passes for 255 and 252 fails.
    for (int i = 0; i < 4; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure() << Describe(actual) << " is not " << Describe(expected);
    return ::testing::AssertionSuccess();
}

class DeviceFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override { StartDevice(kWidth, kHeight); }

    // Call it once per test: a second call would overwrite the raw device pointers without
    // releasing them. A failed ASSERT returns from here only, so callers must check for it.
    void StartDevice(int width, int height) {
        std::string error;
        view = platform::GLView::CreateHeadless(width, height, &error);
        ASSERT_TRUE(view) << error;
        ASSERT_TRUE(view->MakeCurrent());
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.Windowed = 1;
        parameters.EnableAutoDepthStencil = 1;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, &device),
                  D3D_OK);
        width_ = width;
    }

    // Runs even when SetUp failed halfway, hence the null checks. The view goes last because the
    // device draws into it.
    void TearDown() override {
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
        view.reset();
    }

    void ClearTo(D3DCOLOR colour) {
        // Clear honours the scissor rectangle, so one left on by earlier drawing would keep part
        // of the old picture.
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    }

    Pixel At(int x, int y) {
        const std::vector<uint8_t> pixels = view->ReadPixels();
        // Four bytes per pixel, rows from the top: at width 64, (3, 2) starts at byte (2 * 64 + 3)
        // * 4 = 524. Coordinates aren't checked against the picture.
        const size_t i = (static_cast<size_t>(y) * width_ + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    // The colour at (x, y) without its alpha.
    std::vector<uint8_t> Rgb(int x, int y) {
        const Pixel p = At(x, y);
        return {static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]), static_cast<uint8_t>(p[2])};
    }
    // How many pixels of the rectangle (x0, y0)-(x1, y1) are lit (their channels add up to more than 150).
    int LitPixels(int x0, int y0, int x1, int y1) {
        const std::vector<uint8_t> pixels = view->ReadPixels();
        int lit = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t i = (static_cast<size_t>(y) * width_ + x) * 4;
                // The sum is compared first, then the bool adds 0 or 1: channels 50, 50, 50 don't
                // count, 50, 50, 51 do.
                lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 150;
            }
        return lit;
    }

    std::unique_ptr<platform::GLView> view;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    int width_ = 0;
};

class RendererFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the renderer would be created on a null device.
        if (HasFatalFailure())
            return;
        renderer = &CEGUI::Direct3D9Renderer::create(device);
    }
    void TearDown() override {
        // The renderer uses the device, so it must go before the base class releases it.
        if (renderer)
            CEGUI::Direct3D9Renderer::destroy(*renderer);
        DeviceFixture::TearDown();
    }

    CEGUI::Direct3D9GeometryBuffer& Buffer() {
        return static_cast<CEGUI::Direct3D9GeometryBuffer&>(renderer->createGeometryBuffer());
    }

    // A quad over (x0, y0)-(x1, y1) with texture coordinates (0,0)-(1,1) and one colour.
    static void Quad(CEGUI::Vertex out[6], float x0, float y0, float x1, float y1, CEGUI::argb_t argb) {
        // Two triangles sharing the diagonal from top right to bottom left, both wound the same
        // way.
        const float xs[6] = {x0, x1, x0, x0, x1, x1};
        const float ys[6] = {y0, y0, y1, y1, y0, y1};
        for (int i = 0; i < 6; ++i) {
            out[i].position = CEGUI::Vector3f(xs[i], ys[i], 0.0f);
            // Exact comparison works since the corners are plain copies of x0 and y0.
            out[i].tex_coords = CEGUI::Vector2f(xs[i] == x0 ? 0.0f : 1.0f, ys[i] == y0 ? 0.0f : 1.0f);
            out[i].colour_val = CEGUI::Colour(argb);
        }
    }

    // Draws the buffer as the GUI system does: states of GUI drawing, the screen target active.
    void DrawFrame(CEGUI::GeometryBuffer& buffer) {
        renderer->beginRendering();
        renderer->getDefaultRenderTarget().activate();
        buffer.draw();
        renderer->getDefaultRenderTarget().deactivate();
        renderer->endRendering();
    }

    CEGUI::Direct3D9Renderer* renderer = nullptr;
};

}  // namespace guitest
