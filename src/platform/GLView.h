#pragma once
// The GL view: the main OpenGL ES 2.0 context and the drawable framebuffer the frame is drawn
// into. The drawable is a framebuffer object with a colour renderbuffer and a packed depth-stencil
// renderbuffer; the Direct3D 9 device reads the bound framebuffer and the bound renderbuffer's size
// when it is created.
//
// Two kinds of view:
// - headless: an EGL context on Mesa's surfaceless platform, no display needed;
// - windowed: an SDL2 window whose OpenGL ES 2.0 context is an EGL context (SDL is told to use
//   EGL on X11), so the EGL context helpers serve it like the headless one. After each frame the
//   drawable is shown in the window (Present). Where the window shows the picture unscaled and
//   the context is GL ES 3, the main context copies the drawable into the window's framebuffer
//   and puts back the two bindings and the scissor test it changed for that. Otherwise a second,
//   private context bound to the window draws the picture, scaled, so that the main context's GL
//   state, which the Direct3D 9 layer caches, is never touched by it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Rect;

namespace platform {

// A rectangle of whole pixels, the origin at the top left.
struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where a picture of pictureWidth x pictureHeight shows in an area of areaWidth x areaHeight: as
// large as fits with its aspect kept, centred; the rest of the area is bars. Empty when either
// size is not positive.
PictureRect FitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);

class GLView {
public:
    // An off-screen view on Mesa's surfaceless EGL platform (no display needed). Returns null
    // and fills `error` when no ES 2.0 context can be had.
    static std::unique_ptr<GLView> CreateHeadless(int width, int height, std::string* error = nullptr);
    // A window of width x height showing the drawable of the same size. Needs a display; returns
    // null and fills `error` when the window or its ES 2.0 context cannot be had, and sets
    // `noDisplay` when no display can be reached (SDL's drivers that show nothing serve only when
    // named in SDL_VIDEODRIVER). The main context is current on the calling thread afterwards,
    // with the drawable bound. On X the display is watched from the window's making on
    // (DisplayGuard.h).
    //
    // A window that does not fit the screen's work area (the screen less the desktop's panels), with
    // its window manager's frame where it has one, opens at the largest size of the picture's
    // aspect that fits, centred in the area, and says so in FittedNote; the drawable keeps its size.
    static std::unique_ptr<GLView> CreateWindowed(const char* title, int width, int height,
                                                  std::string* error = nullptr, bool* noDisplay = nullptr);
    // For a window made smaller than asked to fit the screen, the line that says so for the
    // player; empty otherwise.
    const std::string& FittedNote() const { return m_fittedNote; }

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

    // Shows the finished frame: in a window, the drawable is copied to the window and the window's
    // buffers are swapped; headless there is nothing to show. The main context must be current;
    // it is current again afterwards, and its own state (bindings included) is left as it was.
    // Returns false when the frame could not be shown.
    bool Present();

    // What the window shows of the last presented frame, as RGBA8 of the window's drawable size,
    // the top row first (empty headless or before the first Present). Main context current.
    std::vector<uint8_t> ReadWindowPixels(int* width, int* height);

    bool IsWindowed() const { return m_window != nullptr; }

    // The window may take any size (the window manager's or the player's): the drawable keeps its
    // own, and the picture shows in the window at the largest size that keeps its aspect, with
    // black bars beside or above and below it. This maps a position in window coordinates (those
    // of SDL's mouse events) to drawable pixels, clamped to the picture; false when the position
    // lies on a bar. Headless, window and drawable are one.
    bool WindowToDrawable(float x, float y, float* px, float* py) const;
    // Full screen on the window's display (its desktop mode: no mode switch) or back to the
    // window. On X without a window manager the window places itself over the whole screen and
    // back. False headless or when the window system refuses.
    bool SetFullScreen(bool on);
    bool IsFullScreen() const;
    SDL_Window* Window() const { return m_window; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    unsigned Framebuffer() const { return m_framebuffer; }
    void* Context() const { return m_context; }
    void* Display() const { return m_display; }

    // The drawable's pixels as RGBA8, the top row of the picture first. Needs the context current;
    // the GL bindings are left as they were.
    std::vector<uint8_t> ReadPixels();

private:
    GLView() = default;
    bool CreateDrawable(std::string* error);
    // Reads the drawable in GL row order (bottom row first) into `out`, keeping the bindings.
    void ReadDrawable(std::vector<uint8_t>& out);
    bool CreatePresenter(std::string* error);
    // Once the window is shown: when it does not fit `area` with the window manager's frame
    // around it, it takes the largest size of the picture's aspect that does, centred in it.
    // Notes a window smaller than the picture in m_fittedNote.
    void FitFrameInto(const SDL_Rect& area);
    // Draws the last frame read into the window's back buffer; the presenting context is current.
    void DrawFrameToWindow(int* windowWidth, int* windowHeight);
    // The drawable copied into the window's back buffer by the main context (current), when the
    // window shows it unscaled on GL ES 3: true when done. The window's drawable size in any case.
    bool CopyFrameToWindow(int* windowWidth, int* windowHeight);
    void DestroyPresenter();
    // Full screen without a window manager: the window moved and sized over its screen, or back.
    bool PlaceOverScreen(bool on);

    void* m_display = nullptr;
    void* m_context = nullptr;
    int m_width = 0;
    int m_height = 0;
    unsigned m_framebuffer = 0;
    unsigned m_colour = 0;
    unsigned m_depthStencil = 0;

    // Windowed only: the window, the SDL handle of the main context, and the presenting context
    // with its texture and program.
    SDL_Window* m_window = nullptr;
    void* m_sdlContext = nullptr;
    void* m_presentContext = nullptr;
    unsigned m_presentTexture = 0;
    unsigned m_presentProgram = 0;
    bool m_ownsVideo = false;
    // Placed over the screen by PlaceOverScreen, and the place it had before.
    bool m_placedOverScreen = false;
    // Whether the window was maximised when it went full screen (it comes back so).
    bool m_maximisedBeforeFullScreen = false;
    PictureRect m_windowedPlace;
    std::string m_fittedNote;
    std::vector<uint8_t> m_frame;
    // The last frame was shown by CopyFrameToWindow (the drawable still holds it), not m_frame.
    bool m_frameCopied = false;
    // glBlitFramebuffer of the main context when it is GL ES 3; null otherwise.
    void (*m_glBlitFramebuffer)(int, int, int, int, int, int, int, int, unsigned, unsigned) = nullptr;
};

}  // namespace platform
