/*
 * Wraps EGL so that several threads can hold OpenGL ES contexts that share objects. The calls meet
 * in one atomic display handle: an explicit registration or a context query on a thread with a
 * current context fills it, and creation, binding and destruction read it. A thread without a
 * current context has no display of its own to fall back on, so the handle must be filled before
 * such a thread calls in.
 */
#include "foundation/GLContext.h"

#include <EGL/egl.h>

#include <atomic>

namespace {

std::atomic<EGLDisplay> g_display{EGL_NO_DISPLAY};

EGLDisplay Display() {
    EGLDisplay display = g_display.load(std::memory_order_acquire);
    // The fallback is not stored, and it still yields EGL_NO_DISPLAY on a thread with no current
    // context.
    if (display == EGL_NO_DISPLAY)
        display = eglGetCurrentDisplay();
    return display;
}

}  // namespace

void SetGLContextDisplay(void* eglDisplay) {
    g_display.store(static_cast<EGLDisplay>(eglDisplay), std::memory_order_release);
}

void* GetGLContextDisplay() {
    return Display();
}

int GetCurrentGLContext(void*, void*, void*, void** out) {
    if (out) {
        EGLContext current = eglGetCurrentContext();
        *out = current == EGL_NO_CONTEXT ? nullptr : current;
        // The first context seen on the render thread names the display loader threads use.
        if (current != EGL_NO_CONTEXT && g_display.load(std::memory_order_acquire) == EGL_NO_DISPLAY)
            SetGLContextDisplay(eglGetCurrentDisplay());
    }
    return 1;
}

int CreateSharedGLContext(void*, void*, void* context, void** out) {
    if (!context || !out)
        return 0;
    EGLDisplay display = Display();
    if (display == EGL_NO_DISPLAY)
        return 0;
    EGLint configId = 0;
    if (!eglQueryContext(display, static_cast<EGLContext>(context), EGL_CONFIG_ID, &configId))
        return 0;
    // With a config id given, eglChooseConfig ignores other criteria, so the new context gets the
    // same config as the one it shares with.
    const EGLint configAttribs[] = {EGL_CONFIG_ID, configId, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1)
        return 0;
    // The bound API is per-thread state and decides which kind of context eglCreateContext makes.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext shared = eglCreateContext(display, config, static_cast<EGLContext>(context), contextAttribs);
    if (shared == EGL_NO_CONTEXT)
        return 0;
    *out = shared;
    return 1;
}

int MakeGLContextCurrent(void*, void*, void* context) {
    EGLDisplay display = Display();
    // Without a display nothing can be bound, so only a release (null context) counts as done.
    if (display == EGL_NO_DISPLAY)
        return context ? 0 : 1;
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLBoolean ok = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                                   context ? static_cast<EGLContext>(context) : EGL_NO_CONTEXT);
    return ok ? 1 : 0;
}

int SwapGLBuffers(void*, void*) {
    return 1;
}

void DestroySharedGLContext(void* context) {
    EGLDisplay display = Display();
    if (context && display != EGL_NO_DISPLAY)
        eglDestroyContext(display, static_cast<EGLContext>(context));
}
