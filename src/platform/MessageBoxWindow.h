#pragma once
// The windowed message box: a small modal window of the client's own over the game's window, its
// caption, text and button drawn with the desktop's fonts (fontconfig picks, for every character,
// a font that has it: Chinese and Latin alike) and wrapped to the screen. X's own message box
// (SDL's) draws with the X server's core fonts, which hold no Chinese on most desktops and under
// Xvfb, and never wraps. The box is answered by its button, Return, Escape or its close box, and
// is closed (answered as by the button) when a signal or a script asks the client to end.
#include <string>
#include <vector>

struct SDL_Window;

namespace platform {

struct MessageBoxLayout {
    // The window's size in pixels.
    int width = 0;
    int height = 0;
    // The caption and the text as lines that fit the box (a text too long for the screen ends in
    // "…" on its last line), UTF-8.
    std::vector<std::string> captionLines;
    std::vector<std::string> textLines;
    // The widest line, in pixels.
    int widestLine = 0;
    // The characters no font of the desktop has (drawn as the font's empty box), UTF-8.
    std::string missingGlyphs;
};

// Lays the box out for a screen of the given size, as ShowMessageBoxWindow shows it. The fonts are
// looked up once per process.
MessageBoxLayout LayOutMessageBox(const char* caption, const char* text, const char* button, int screenWidth,
                                  int screenHeight);

// Shows the box over `parent` (centred on it, modal for it) until it is answered or the client is
// asked to end (EndRequestWaiting); returns the button's index (0). -1 when no box can be shown (no window, no
// font): the caller answers some other way. Events for other windows that must not be lost (a
// quit, a window closed) are kept and queued again when the box goes. The box lends itself the
// parent's focus and pointer and gives them back: the parent's focus and pointer events while it
// is up are dropped, the box's own as it goes too, the focus is given back to the parent that had
// it, and a last event tells the parent's state now (SDL_WINDOWEVENT_RESTORED when it is shown,
// SDL_WINDOWEVENT_MINIMIZED when minimised or hidden), so that the game is back in the state it had
// before the box, or follows what the player did to its window meanwhile.
int ShowMessageBoxWindow(SDL_Window* parent, const char* caption, const char* text, const char* button);

}  // namespace platform
