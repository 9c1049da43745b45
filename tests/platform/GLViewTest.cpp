/*
 * Checks a headless GL view, the fitting of a picture into an area, and the sharing of textures
 * between GL contexts. The GL calls go straight to the context that creating a view leaves current
 * on the calling thread, so the view comes first and must outlive them. Pixels are read back to
 * show where the drawing landed. The fitting cases are plain arithmetic and need no context.
 */
#include "platform/GLView.h"
#include "foundation/GLContext.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(GLView, HeadlessDrawableClearsAndReadsBackTopRowFirst) {
    std::string error;
    auto view = platform::GLView::CreateHeadless(8, 4, &error);
    ASSERT_TRUE(view) << error;
    EXPECT_NE(view->Framebuffer(), 0u);
    GLint width = 0, height = 0;
    // The query answers for the renderbuffer bound at the moment, so it relies on the view's
    // creation leaving its own bound.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 4);

    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Paint the picture's top row (GL row height-1) green.
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so in a picture 4 high, y = 3 is the top row.
    glScissor(0, 3, 8, 1);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    std::vector<uint8_t> pixels = view->ReadPixels();
    ASSERT_EQ(pixels.size(), 8u * 4u * 4u);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);
    // 8 * 4 * 4 = 128 bytes, so the last pixel starts at 124: the bottom right one, still red from
    // the first clear.
    const size_t last = pixels.size() - 4;
    EXPECT_EQ(pixels[last], 255);
    EXPECT_EQ(pixels[last + 1], 0);
}

TEST(FitPicture, ThePictureFillsTheAreaAsFarAsItsAspectAllowsCentredBetweenBars) {
    struct Case {
        int pictureWidth, pictureHeight, areaWidth, areaHeight;
        int x, y, width, height;
    };
    // An odd remainder puts the smaller bar first: 1080 * 1136 / 640 = 1917 leaves 3 columns of
    // 1920, so x is 1, and 768 - 577 = 191 gives y = 95.
    const Case cases[] = {
        {160, 120, 160, 120, 0, 0, 160, 120},   // same size
        {160, 120, 640, 480, 0, 0, 640, 480},   // same aspect, larger
        {160, 120, 320, 120, 80, 0, 160, 120},  // wider: bars left and right
        {160, 120, 160, 240, 0, 60, 160, 120},  // taller: bars above and below
        {1136, 640, 1920, 1080, 1, 0, 1917, 1080},
        {1136, 640, 1024, 768, 0, 95, 1024, 577},  // 576.9 rounds to the nearest pixel
        {1136, 640, 101, 1000, 0, 471, 101, 57},
        {160, 120, 0, 120, 0, 0, 0, 0},  // a window with no area shows nothing
        {0, 120, 160, 120, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const platform::PictureRect rect =
            platform::FitPicture(c.pictureWidth, c.pictureHeight, c.areaWidth, c.areaHeight);
        EXPECT_EQ(rect.x, c.x) << c.areaWidth << "x" << c.areaHeight;
        EXPECT_EQ(rect.y, c.y) << c.areaWidth << "x" << c.areaHeight;
        EXPECT_EQ(rect.width, c.width) << c.areaWidth << "x" << c.areaHeight;
        EXPECT_EQ(rect.height, c.height) << c.areaWidth << "x" << c.areaHeight;
    }
}

TEST(GLContext, SharedContextOnAnotherThreadSeesTheMainContextsTextures) {
    auto view = platform::GLView::CreateHeadless(4, 4);
    ASSERT_TRUE(view);
    void* main = nullptr;
    ASSERT_EQ(GetCurrentGLContext(nullptr, nullptr, nullptr, &main), 1);
    ASSERT_EQ(main, view->Context());

    GLuint texture = 0;
    std::thread loader([&] {
        void* shared = nullptr;
        // A failed ASSERT here leaves only the lambda; the test runs on with texture 0, which the
        // framebuffer check then refuses as incomplete.
        ASSERT_EQ(CreateSharedGLContext(nullptr, nullptr, main, &shared), 1);
        ASSERT_EQ(MakeGLContextCurrent(nullptr, nullptr, shared), 1);
        const uint8_t blue[4] = {0, 0, 255, 255};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue);
        // The upload must be complete before another context uses the texture; the join orders
        // only the threads, not the GL work.
        glFinish();
        // A context still current on a thread is not really deleted until released, so it is let
        // go first.
        EXPECT_EQ(MakeGLContextCurrent(nullptr, nullptr, nullptr), 1);
        DestroySharedGLContext(shared);
    });
    loader.join();

    // Draw the texture on the main thread through a framebuffer attachment read.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    uint8_t pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(pixel[0], 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
}

TEST(GLContext, NullArgumentsAreRefused) {
    void* out = nullptr;
    EXPECT_EQ(CreateSharedGLContext(nullptr, nullptr, nullptr, &out), 0);
    EXPECT_EQ(CreateSharedGLContext(nullptr, nullptr, reinterpret_cast<void*>(1), nullptr), 0);
    EXPECT_EQ(SwapGLBuffers(nullptr, nullptr), 1);
}

}  // namespace
