#pragma once
// The GL view: the main OpenGL ES 2.0 context and the drawable framebuffer the frame is drawn
// into. Like the original view, the drawable is a framebuffer object with a colour renderbuffer
// and a packed depth-stencil renderbuffer; the Direct3D 9 device reads the bound framebuffer and
// the bound renderbuffer's size when it is created.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class GLView {
public:
    // An off-screen view on Mesa's surfaceless EGL platform (no display needed). Returns null
    // and fills `error` when no ES 2.0 context can be had.
    static std::unique_ptr<GLView> CreateHeadless(int width, int height, std::string* error = nullptr);

    ~GLView();
    GLView(const GLView&) = delete;
    GLView& operator=(const GLView&) = delete;

    // Makes the view's context current on the calling thread and binds the drawable
    // (framebuffer and colour renderbuffer). Returns false when the context cannot be made current.
    bool MakeCurrent();
    // Binds the drawable framebuffer and its colour renderbuffer on the current context.
    void BindDrawable();
    // Releases the context from the calling thread.
    void ReleaseCurrent();

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    unsigned Framebuffer() const { return m_framebuffer; }
    void* Context() const { return m_context; }
    void* Display() const { return m_display; }

    // The drawable's pixels as RGBA8, the top row of the picture first. Needs the context current.
    std::vector<uint8_t> ReadPixels();

private:
    GLView() = default;
    bool CreateDrawable(std::string* error);

    void* m_display = nullptr;
    void* m_context = nullptr;
    int m_width = 0;
    int m_height = 0;
    unsigned m_framebuffer = 0;
    unsigned m_colour = 0;
    unsigned m_depthStencil = 0;
};

} // namespace platform
