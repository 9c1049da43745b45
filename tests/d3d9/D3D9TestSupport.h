/*
 * Gives each test a fresh 64x32 headless GL view, a Direct3D object and a device on it, and reads
 * pixels back for comparison. Tests draw through the device, then fetch colours with ViewPixel, or
 * with ReadTexture for a GL texture.
 */
#pragma once
// A headless GL view with a Direct3D 9 device on it, and pixel read-back helpers.
#include "d3d9/D3D9DeviceInternal.h"
#include "d3d9/Direct3D9.h"
#include "platform/GLView.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace d3d9test {

using Pixel = std::array<uint8_t, 4>;

// Four bytes a pixel, rows tightly packed: (10, 3) at width 64 starts at (3 * 64 + 10) * 4 = 808.
// The caller must keep x and y in range, as nothing is checked, and the row order is that of the
// buffer.
inline Pixel PixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

inline std::string Describe(const Pixel& p) {
    return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]) + ")";
}

// Reads a GL texture's level 0 through a framebuffer of its own; rows in GL order (bottom first).
inline std::vector<uint8_t> ReadTexture(GLuint texture, int width, int height) {
    // Starts as zeros, so an incomplete framebuffer gives transparent black rather than an error.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    // The binding is put back afterwards, so a read in mid-test does not redirect later drawing.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

class DeviceTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 32;

    void SetUp() override {
        std::string error;
        view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
        ASSERT_TRUE(view) << error;
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        // A failed ASSERT only leaves this function, so a derived SetUp has to check
        // HasFatalFailure before it uses the device.
        ASSERT_EQ(CreateDevice(D3DFMT_D24S8, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &device),
                  D3D_OK);
    }

    // Runs even after a failed SetUp, hence the null checks. The view goes last because releasing
    // the device may still need its GL context.
    void TearDown() override {
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
        view.reset();
    }

    HRESULT CreateDevice(D3DFORMAT depthFormat, DWORD flags, IDirect3DDevice9** out) {
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = kWidth;
        parameters.BackBufferHeight = kHeight;
        parameters.Windowed = 1;
        parameters.EnableAutoDepthStencil = 1;
        parameters.AutoDepthStencilFormat = depthFormat;
        return d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, &parameters, out);
    }

    // Reads back the whole view for a single pixel; to check many, call ReadPixels once and use
    // PixelAt.
    Pixel ViewPixel(int x, int y) { return PixelAt(view->ReadPixels(), kWidth, x, y); }

    std::unique_ptr<platform::GLView> view;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

}  // namespace d3d9test
