#include "platform/GLView.h"

#include "foundation/GLContext.h"
#include "platform/DisplayGuard.h"
#include "platform/InputMethodLocale.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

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

// GL's rows run bottom-up; pictures handed out have their top row first.
void FlipRows(std::vector<uint8_t>& pixels, int width, int height) {
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> row(stride);
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* a = pixels.data() + stride * y;
        uint8_t* b = pixels.data() + stride * (height - 1 - y);
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
}

// SDL's drivers that show nothing: they serve only when asked for by name.
bool IsUnseenDriver(const char* driver) {
    for (const char* unseen : {"offscreen", "dummy", "evdev"})
        if (std::strcmp(driver, unseen) == 0)
            return true;
    return false;
}

// Whether the Wayland library could find a display to connect to: a socket handed over, an
// absolute display path, or the runtime folder a display name is looked up in.
bool WaylandReachable() {
    const char* socket = SDL_getenv("WAYLAND_SOCKET");
    const char* name = SDL_getenv("WAYLAND_DISPLAY");
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    return (socket && *socket) || (name && name[0] == '/') || (runtime && runtime[0] == '/');
}

// SDL's drivers in its own order, but `left` and those that show nothing, as a driver list.
std::string SeenVideoDriversBut(const char* left) {
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || std::strcmp(name, left) == 0 || IsUnseenDriver(name))
            continue;
        list += (list.empty() ? "" : ",") + std::string(name);
    }
    return list;
}

std::string NoDisplayLine() {
    const char* name = SDL_getenv("DISPLAY");
    return std::string("No display to open the window on (DISPLAY ") +
           (name && *name ? std::string("\"") + name + "\" cannot be reached" : "is not set") +
           "): start with --headless to run without a window";
}

// The fit-to-screen rule: a window of `width` x `height` showing a picture of `pictureWidth` x
// `pictureHeight` that does not fit in `room` (a screen's work area, less the window manager's
// frame once that is known) takes the largest size of the picture's aspect that fits, centred in
// the room. True with that place in `place`; false when the window fits as it is, or there is no room.
bool FitWindowInto(int pictureWidth, int pictureHeight, int width, int height, const SDL_Rect& room,
                   PictureRect* place) {
    if (room.w <= 0 || room.h <= 0 || (width <= room.w && height <= room.h))
        return false;
    *place = FitPicture(pictureWidth, pictureHeight, room.w, room.h);
    place->x += room.x;
    place->y += room.y;
    return true;
}

}  // namespace

PictureRect FitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight) {
    PictureRect rect;
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return rect;
    const int64_t pw = pictureWidth, ph = pictureHeight, aw = areaWidth, ah = areaHeight;
    if (aw * ph <= ah * pw) {
        // The area is narrower than the picture: full width, bars above and below.
        rect.width = areaWidth;
        rect.height = static_cast<int>((aw * ph * 2 + pw) / (pw * 2));
    } else {
        rect.height = areaHeight;
        rect.width = static_cast<int>((ah * pw * 2 + ph) / (ph * 2));
    }
    rect.x = (areaWidth - rect.width) / 2;
    rect.y = (areaHeight - rect.height) / 2;
    return rect;
}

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
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_ES2_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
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

std::unique_ptr<GLView> GLView::CreateWindowed(const char* title, int width, int height, std::string* error,
                                               bool* noDisplay) {
    if (noDisplay)
        *noDisplay = false;
    if (width <= 0 || height <= 0) {
        SetError(error, "GL view size must be positive");
        return nullptr;
    }
    // SDL must take its X11 GL context from EGL (not GLX), so that the context is an EGLContext
    // the context helpers can share and make current on loading threads. Read when the GL library
    // is loaded, i.e. when the first GL window is created.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // X's handlers before the first X call: a display lost while the window and its context are
    // made ends the client as a loss does later.
    InstallDisplayGuard();
    const char* askedDriver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool driverAsked = askedDriver && *askedDriver;
    // Where no Wayland display can be reached, SDL's try of it only makes the Wayland library
    // print its own complaint about the environment before the client's clear line: SDL tries
    // the others alone then.
    const bool withoutWayland = !driverAsked && !WaylandReachable();
    if (withoutWayland)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, SeenVideoDriversBut("wayland").c_str());
    int started = 0;
    {
        // The X input method opens here, in a locale whose compose table has every composition.
        const ScopedInputMethodLocale inputMethodLocale;
        started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (withoutWayland)
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (started != 0 && withoutWayland) {
        SetError(error, NoDisplayLine());
        if (noDisplay)
            *noDisplay = true;
        return nullptr;
    }
    if (started != 0) {
        // The driver asked for by name (SDL_VIDEODRIVER) found no display: nothing would show the
        // game or ever end it.
        SetError(error, std::string("No display to open the window on (SDL video could not start: ") + SDL_GetError() +
                            "): start with --headless to run without a window");
        if (noDisplay)
            *noDisplay = true;
        return nullptr;
    }
    std::unique_ptr<GLView> view(new GLView());
    view->m_ownsVideo = true;
    view->m_width = width;
    view->m_height = height;
    // Where no display can be reached SDL falls back on drivers that show nothing: a window
    // there is never seen and cannot be closed, and the client would run on unseen. They serve
    // only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driverAsked && driver && IsUnseenDriver(driver)) {
        SetError(error, NoDisplayLine());
        if (noDisplay)
            *noDisplay = true;
        return nullptr;
    }

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // The window itself only ever shows the drawable: depth and stencil live in the drawable.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);

    // A window larger than the screen's work area would open partly off the screen, its title bar
    // and the picture's edges out of reach: it opens at the largest size of the picture's aspect
    // that fits, centred in the area.
    SDL_Rect area{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &area) != 0 && SDL_GetDisplayBounds(0, &area) != 0)
        area = SDL_Rect{0, 0, 0, 0};
    PictureRect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height};
    FitWindowInto(width, height, width, height, area, &place);
    view->m_window = SDL_CreateWindow(title ? title : "", place.x, place.y, place.width, place.height,
                                      SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!view->m_window) {
        SetError(error, std::string("SDL could not open the window: ") + SDL_GetError());
        return nullptr;
    }
    view->FitFrameInto(area);
    // A display that goes away ends the loop (or, lost altogether, the process) cleanly; the GL
    // driver's own X requests start with the context, so the watch starts before it.
    WatchDisplay(WindowDisplay(view->m_window));
    view->m_sdlContext = SDL_GL_CreateContext(view->m_window);
    if (!view->m_sdlContext) {
        SetError(error, std::string("no OpenGL ES 2.0 context for the window: ") + SDL_GetError());
        return nullptr;
    }
    EGLContext context = eglGetCurrentContext();
    EGLDisplay display = eglGetCurrentDisplay();
    if (context == EGL_NO_CONTEXT || display == EGL_NO_DISPLAY) {
        SetError(error, "the window's GL context is not an EGL context");
        return nullptr;
    }
    view->m_context = context;
    view->m_display = display;
    if (!view->CreatePresenter(error))
        return nullptr;
    if (SDL_GL_MakeCurrent(view->m_window, view->m_sdlContext) != 0) {
        SetError(error, std::string("the window's GL context cannot be made current: ") + SDL_GetError());
        return nullptr;
    }
    SetGLContextDisplay(display);
    if (!view->CreateDrawable(error))
        return nullptr;
    // Mesa gives a GL ES 3 context when asked for 2.0, unless told otherwise.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    if (version && std::sscanf(version, "OpenGL ES %d", &major) == 1 && major >= 3)
        view->m_glBlitFramebuffer =
            reinterpret_cast<void (*)(int, int, int, int, int, int, int, int, unsigned, unsigned)>(
                eglGetProcAddress("glBlitFramebuffer"));
    return view;
}

namespace {

GLuint CompileShader(GLenum type, const char* text) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

bool GLView::CreatePresenter(std::string* error) {
    m_presentContext = SDL_GL_CreateContext(m_window);
    if (!m_presentContext) {
        SetError(error, std::string("no presenting context for the window: ") + SDL_GetError());
        return false;
    }
    // The shell paces the frames itself; a swap must never wait for the display.
    SDL_GL_SetSwapInterval(0);
    static const char* vertexText = "attribute vec2 a_position;\n"
                                    "varying vec2 v_uv;\n"
                                    "void main() {\n"
                                    "    v_uv = a_position * 0.5 + 0.5;\n"
                                    "    gl_Position = vec4(a_position, 0.0, 1.0);\n"
                                    "}\n";
    static const char* fragmentText = "precision mediump float;\n"
                                      "varying vec2 v_uv;\n"
                                      "uniform sampler2D u_frame;\n"
                                      "void main() {\n"
                                      "    gl_FragColor = vec4(texture2D(u_frame, v_uv).rgb, 1.0);\n"
                                      "}\n";
    GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexText);
    GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragmentText);
    if (!vertex || !fragment) {
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        SetError(error, "the presenting shaders do not compile");
        return false;
    }
    m_presentProgram = glCreateProgram();
    glAttachShader(m_presentProgram, vertex);
    glAttachShader(m_presentProgram, fragment);
    glBindAttribLocation(m_presentProgram, 0, "a_position");
    glLinkProgram(m_presentProgram);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(m_presentProgram, GL_LINK_STATUS, &linked);
    if (!linked) {
        SetError(error, "the presenting program does not link");
        return false;
    }
    glUseProgram(m_presentProgram);
    glUniform1i(glGetUniformLocation(m_presentProgram, "u_frame"), 0);

    glGenTextures(1, &m_presentTexture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_presentTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    if (glGetError() != GL_NO_ERROR) {
        SetError(error, "the presenting texture cannot be made");
        return false;
    }
    return true;
}

void GLView::DestroyPresenter() {
    if (!m_presentContext)
        return;
    if (SDL_GL_MakeCurrent(m_window, m_presentContext) == 0) {
        if (m_presentTexture)
            glDeleteTextures(1, &m_presentTexture);
        if (m_presentProgram)
            glDeleteProgram(m_presentProgram);
    }
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(m_presentContext);
    m_presentContext = nullptr;
}

GLView::~GLView() {
    // The drawable's objects, deleted with their context current.
    const auto deleteDrawable = [this] {
        if (m_framebuffer)
            glDeleteFramebuffers(1, &m_framebuffer);
        if (m_colour)
            glDeleteRenderbuffers(1, &m_colour);
        if (m_depthStencil)
            glDeleteRenderbuffers(1, &m_depthStencil);
    };
    if (m_window) {
        if (m_sdlContext && SDL_GL_MakeCurrent(m_window, m_sdlContext) == 0)
            deleteDrawable();
        DestroyPresenter();
        SDL_GL_MakeCurrent(m_window, nullptr);
        if (m_sdlContext)
            SDL_GL_DeleteContext(m_sdlContext);
        void* display = WindowDisplay(m_window);
        StopDisplayWatch();
        SDL_DestroyWindow(m_window);
        // A window destroyed from outside fails to be destroyed again: that error must reach the
        // shell's handler before SDL hands the display back to Xlib's own.
        FlushDisplayErrors(display);
    } else if (m_display) {
        EGLDisplay display = static_cast<EGLDisplay>(m_display);
        if (m_context && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(m_context)))
            deleteDrawable();
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context)
            eglDestroyContext(display, static_cast<EGLContext>(m_context));
    }
    if (m_display && GetGLContextDisplay() == m_display)
        SetGLContextDisplay(nullptr);
    if (m_ownsVideo)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GLView::MakeCurrent() {
    if (m_window) {
        if (SDL_GL_MakeCurrent(m_window, m_sdlContext) != 0)
            return false;
    } else if (!eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE,
                               static_cast<EGLContext>(m_context))) {
        return false;
    }
    BindDrawable();
    return true;
}

void GLView::BindDrawable() {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
}

void GLView::ReleaseCurrent() {
    if (m_window)
        SDL_GL_MakeCurrent(m_window, nullptr);
    else
        eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void GLView::ReadDrawable(std::vector<uint8_t>& out) {
    out.resize(static_cast<size_t>(m_width) * m_height * 4);
    GLint previousFramebuffer = 0, previousAlignment = 4;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
}

void GLView::DrawFrameToWindow(int* windowWidth, int* windowHeight) {
    SDL_GL_GetDrawableSize(m_window, windowWidth, windowHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, *windowWidth, *windowHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const PictureRect shown = FitPicture(m_width, m_height, *windowWidth, *windowHeight);
    if (shown.width <= 0 || shown.height <= 0)
        return;
    // GL's viewport counts rows from the bottom.
    glViewport(shown.x, *windowHeight - shown.y - shown.height, shown.width, shown.height);
    glBindTexture(GL_TEXTURE_2D, m_presentTexture);
    // Rows stay in GL order (bottom row first) in both directions, so the picture stays upright.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, m_frame.data());
    static const GLfloat quad[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    glUseProgram(m_presentProgram);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

bool GLView::CopyFrameToWindow(int* windowWidth, int* windowHeight) {
    SDL_GL_GetDrawableSize(m_window, windowWidth, windowHeight);
    if (!m_glBlitFramebuffer || *windowWidth != m_width || *windowHeight != m_height)
        return false;
    constexpr GLenum kReadFramebuffer = 0x8CA8, kDrawFramebuffer = 0x8CA9, kReadBinding = 0x8CAA;  // GL ES 3
    GLint read = 0, draw = 0;
    glGetIntegerv(kReadBinding, &read);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &draw);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(kReadFramebuffer, m_framebuffer);
    glBindFramebuffer(kDrawFramebuffer, 0);
    // Rows stay in GL order on both sides: the picture stays upright.
    m_glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(kReadFramebuffer, static_cast<GLuint>(read));
    glBindFramebuffer(kDrawFramebuffer, static_cast<GLuint>(draw));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    return true;
}

bool GLView::Present() {
    if (!m_window) {
        // Nothing shows a headless frame; finishing it here keeps the frame's time its own (a
        // software renderer would otherwise carry the work into the next frame).
        glFinish();
        return true;
    }
    int windowWidth = 0, windowHeight = 0;
    if (CopyFrameToWindow(&windowWidth, &windowHeight)) {
        m_frameCopied = true;
        SDL_GL_SwapWindow(m_window);
        return true;
    }
    m_frameCopied = false;
    // The frame goes through memory: a renderbuffer cannot be sampled, ES 2.0 has no framebuffer
    // blit, and the presenting context must not depend on the main context's state.
    ReadDrawable(m_frame);
    if (SDL_GL_MakeCurrent(m_window, m_presentContext) != 0)
        return false;
    DrawFrameToWindow(&windowWidth, &windowHeight);
    SDL_GL_SwapWindow(m_window);
    return SDL_GL_MakeCurrent(m_window, m_sdlContext) == 0;
}

std::vector<uint8_t> GLView::ReadWindowPixels(int* width, int* height) {
    std::vector<uint8_t> pixels;
    *width = *height = 0;
    int windowWidth = 0, windowHeight = 0;
    if (m_window && m_frameCopied && CopyFrameToWindow(&windowWidth, &windowHeight)) {
        // The drawable still holds the frame: copied again and read from the window's buffer.
        constexpr GLenum kReadFramebuffer = 0x8CA8, kReadBinding = 0x8CAA;
        GLint read = 0, alignment = 4;
        glGetIntegerv(kReadBinding, &read);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glBindFramebuffer(kReadFramebuffer, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        pixels.resize(static_cast<size_t>(windowWidth) * windowHeight * 4);
        glReadPixels(0, 0, windowWidth, windowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        glBindFramebuffer(kReadFramebuffer, static_cast<GLuint>(read));
        FlipRows(pixels, windowWidth, windowHeight);
        *width = windowWidth;
        *height = windowHeight;
        return pixels;
    }
    if (!m_window || m_frame.empty() || SDL_GL_MakeCurrent(m_window, m_presentContext) != 0)
        return pixels;
    DrawFrameToWindow(&windowWidth, &windowHeight);
    if (windowWidth > 0 && windowHeight > 0) {
        pixels.resize(static_cast<size_t>(windowWidth) * windowHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, windowWidth, windowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        FlipRows(pixels, windowWidth, windowHeight);
        *width = windowWidth;
        *height = windowHeight;
    }
    SDL_GL_MakeCurrent(m_window, m_sdlContext);
    return pixels;
}

bool GLView::WindowToDrawable(float x, float y, float* px, float* py) const {
    int windowWidth = m_width, windowHeight = m_height;
    if (m_window)
        SDL_GetWindowSize(m_window, &windowWidth, &windowHeight);
    const PictureRect shown = FitPicture(m_width, m_height, windowWidth, windowHeight);
    if (shown.width <= 0 || shown.height <= 0) {
        *px = *py = 0.0f;
        return false;
    }
    const float fx = (x - shown.x) * m_width / shown.width;
    const float fy = (y - shown.y) * m_height / shown.height;
    const bool inside = fx >= 0.0f && fy >= 0.0f && fx < m_width && fy < m_height;
    // Off the picture, the nearest position on it (a drag that leaves the picture ends on its edge).
    *px = inside ? fx : std::min(std::max(fx, 0.0f), static_cast<float>(m_width) - 0.5f);
    *py = inside ? fy : std::min(std::max(fy, 0.0f), static_cast<float>(m_height) - 0.5f);
    return inside;
}

void GLView::FitFrameInto(const SDL_Rect& area) {
    if (area.w <= 0 || area.h <= 0)
        return;
    // The window manager's frame is known once the window is managed: its extents reach SDL as
    // an event of the window's, taken in here (the other events wait in SDL's queue).
    SDL_PumpEvents();
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    int width = 0, height = 0;
    SDL_GetWindowSize(m_window, &width, &height);
    const SDL_Rect room{area.x + left, area.y + top, area.w - left - right, area.h - top - bottom};
    PictureRect fitted;
    if (FitWindowInto(m_width, m_height, width, height, room, &fitted)) {
        SDL_SetWindowSize(m_window, fitted.width, fitted.height);
        SDL_SetWindowPosition(m_window, fitted.x, fitted.y);
        width = fitted.width;
        height = fitted.height;
    }
    if (width == m_width && height == m_height)
        return;
    m_fittedNote = "The window of " + std::to_string(m_width) + "x" + std::to_string(m_height) +
                   " does not fit the screen's work area of " + std::to_string(area.w) + "x" + std::to_string(area.h) +
                   ": it opens at " + std::to_string(width) + "x" + std::to_string(height) +
                   ", centred, the picture scaled to fit (the game's screen stays " + std::to_string(m_width) + "x" +
                   std::to_string(m_height) + ")";
}

bool GLView::SetFullScreen(bool on) {
    if (!m_window)
        return false;
    // On X full screen is the window manager's to grant. Without one nobody answers SDL's request,
    // but nobody stands in the way either: the window takes the screen's place and size itself.
    void* display = WindowDisplay(m_window);
    if (m_placedOverScreen || (display && !WindowManagerRuns(display)))
        return PlaceOverScreen(on);
    const bool full = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (on && !full)
        m_maximisedBeforeFullScreen = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED) != 0;
    if (SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        return false;
    // A window that was maximised comes back maximised. Window managers that take the maximised
    // state off a full-screen window leave SDL believing it was not, and SDL then asks for the
    // window's own size as it leaves: the state is asked for again after that request.
    if (!on && full && m_maximisedBeforeFullScreen) {
        m_maximisedBeforeFullScreen = false;
        if ((SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED) == 0)
            SDL_MaximizeWindow(m_window);
    }
    return true;
}

bool GLView::PlaceOverScreen(bool on) {
    if (on == m_placedOverScreen)
        return true;
    if (on) {
        SDL_Rect screen;
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(m_window), 0), &screen) != 0)
            return false;
        SDL_GetWindowPosition(m_window, &m_windowedPlace.x, &m_windowedPlace.y);
        SDL_GetWindowSize(m_window, &m_windowedPlace.width, &m_windowedPlace.height);
        SDL_SetWindowPosition(m_window, screen.x, screen.y);
        SDL_SetWindowSize(m_window, screen.w, screen.h);
        SDL_RaiseWindow(m_window);
    } else {
        SDL_SetWindowSize(m_window, m_windowedPlace.width, m_windowedPlace.height);
        SDL_SetWindowPosition(m_window, m_windowedPlace.x, m_windowedPlace.y);
    }
    m_placedOverScreen = on;
    return true;
}

bool GLView::IsFullScreen() const {
    return m_window && (m_placedOverScreen || (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0);
}

std::vector<uint8_t> GLView::ReadPixels() {
    std::vector<uint8_t> pixels;
    ReadDrawable(pixels);
    FlipRows(pixels, m_width, m_height);
    return pixels;
}

}  // namespace platform
