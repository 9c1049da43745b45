#include "platform/GLView.h"

#include "foundation/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

namespace platform {

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

EGLDisplay SurfacelessDisplay() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

} // namespace

std::unique_ptr<GLView> GLView::CreateHeadless(int width, int height, std::string* error) {
    if (width <= 0 || height <= 0) {
        SetError(error, "GL view size must be positive");
        return nullptr;
    }
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        SetError(error, "no surfaceless EGL display (Mesa's EGL_MESA_platform_surfaceless)");
        return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        SetError(error, "eglInitialize failed");
        return nullptr;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        SetError(error, "no EGL config for OpenGL ES 2.0");
        return nullptr;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        SetError(error, "eglCreateContext failed for OpenGL ES 2.0");
        return nullptr;
    }
    std::unique_ptr<GLView> view(new GLView());
    view->m_display = display;
    view->m_context = context;
    view->m_width = width;
    view->m_height = height;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        SetError(error, "eglMakeCurrent without a surface failed");
        return nullptr;
    }
    SetGLContextDisplay(display);
    if (!view->CreateDrawable(error))
        return nullptr;
    return view;
}

bool GLView::CreateDrawable(std::string* error) {
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, m_width, m_height);
    glGenRenderbuffers(1, &m_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, m_width, m_height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        SetError(error, "the drawable framebuffer is incomplete");
        return false;
    }
    glViewport(0, 0, m_width, m_height);
    return true;
}

GLView::~GLView() {
    if (!m_display)
        return;
    EGLDisplay display = static_cast<EGLDisplay>(m_display);
    if (m_context && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(m_context))) {
        if (m_framebuffer)
            glDeleteFramebuffers(1, &m_framebuffer);
        if (m_colour)
            glDeleteRenderbuffers(1, &m_colour);
        if (m_depthStencil)
            glDeleteRenderbuffers(1, &m_depthStencil);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context)
        eglDestroyContext(display, static_cast<EGLContext>(m_context));
    if (GetGLContextDisplay() == m_display)
        SetGLContextDisplay(nullptr);
}

bool GLView::MakeCurrent() {
    if (!eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE,
                        static_cast<EGLContext>(m_context)))
        return false;
    BindDrawable();
    return true;
}

void GLView::BindDrawable() {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
}

void GLView::ReleaseCurrent() {
    eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::vector<uint8_t> GLView::ReadPixels() {
    std::vector<uint8_t> pixels(static_cast<size_t>(m_width) * m_height * 4);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // GL's rows run bottom-up; the picture's top row comes first here.
    const size_t stride = static_cast<size_t>(m_width) * 4;
    std::vector<uint8_t> row(stride);
    for (int y = 0; y < m_height / 2; ++y) {
        uint8_t* a = pixels.data() + stride * y;
        uint8_t* b = pixels.data() + stride * (m_height - 1 - y);
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
    return pixels;
}

} // namespace platform
