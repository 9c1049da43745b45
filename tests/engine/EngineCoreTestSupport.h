#pragma once
// A headless GL view with the engine started on it (Init3D), the start-up report captured, and
// pixel read-back of the drawable.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9TestSupport.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "platform/GLView.h"
#include "support/FakeSceneContent.h"
#include "support/FakeSceneParticles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

using d3d9test::Describe;
using d3d9test::Pixel;

// Pixel coordinates of a width x height target for screen-space vertices (origin top left):
// the layer passes XYZRHW positions through the transforms like any other.
inline void UsePixelProjection(IDirect3DDevice9* device, int width, int height) {
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixIdentity(&projection);
    projection._11 = 2.0f / static_cast<float>(width);
    projection._22 = -2.0f / static_cast<float>(height);
    projection._41 = -1.0f;
    projection._42 = 1.0f;
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

class EngineCoreTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 32;

    void SetUp() override {
        std::string error;
        view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
        ASSERT_TRUE(view) << error;
        fakescene::Reset();
    }

    void TearDown() override {
        D3D_Engine::ReleaseEngine();
        view.reset();
        // The start records the working directory, which later texture loads go back to: the next
        // test starts without one.
        g_szEngineWorkDir[0] = L'\0';
    }

    // Starts the engine and keeps what it printed.
    DWORD Start(DWORD flags = D3D_Engine::INIT3DFLAG_AUTOVSPS, BOOL fullScreen = FALSE, DWORD mask = 0xFFFFFFFF) {
        testing::internal::CaptureStdout();
        const DWORD code = D3D_Engine::Init3D(nullptr, kWidth, kHeight, fullScreen, flags, nullptr, mask);
        report = testing::internal::GetCapturedStdout();
        return code;
    }

    bool Printed(const std::string& line) const { return report.find(line + "\n") != std::string::npos; }

    // The drawable's pixel at (x, y), the top row of the picture being y = 0.
    Pixel ViewPixel(const std::vector<uint8_t>& pixels, int x, int y) const {
        const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }

    std::unique_ptr<platform::GLView> view;
    std::string report;
};

}  // namespace enginetest
