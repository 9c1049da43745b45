#pragma once
// What happens when the X display goes away under the client. Xlib's own handlers end the
// process with `exit` from inside whatever call noticed: a window destroyed by another client
// (an error on a window that no longer exists) or a lost connection to the X server. `exit` runs
// the exit-time handlers and static destructors at an arbitrary point of the frame, with locks
// held and threads running. Instead:
// - an error about the client's own window (it was destroyed from outside) only marks the window
//   lost; the shell sees it and ends the loop like a close;
// - a lost connection writes a message, flushes the open files (the logs) and ends the process
//   at once, without exit-time handlers: the display cannot be used for a clean shutdown.
// Other X errors are reported and otherwise ignored.
#include <string>

struct SDL_Window;

namespace platform {

// Installs the handlers in Xlib; called before SDL's video starts, so that a display lost while
// the window is made is handled too. They act only on X connections. Idempotent.
void InstallDisplayGuard();
// Watches the connection of `display` (an X Display) from a thread of its own: the GL driver
// draws through its own link to the server and may spin without ever reporting a lost
// connection to Xlib, so the loss is noticed on the socket, and handled as above. One display at
// a time; StopDisplayWatch ends the watch before the display is closed.
void WatchDisplay(void* display);
void StopDisplayWatch();
// True once the display or the window was lost; `reason` says how (may be null).
bool DisplayLost(std::string* reason = nullptr);
// Delivers the errors of the requests sent so far to the installed handlers. Called before SDL's
// video part closes the display: SDL puts Xlib's own handler back first, which would end the
// process over an error about a window that was already gone. No-op without the handlers.
void FlushDisplayErrors(void* display);
// The X display of an SDL window (null for another video driver).
void* WindowDisplay(SDL_Window* window);
// True when a window manager runs on the X display (some client redirects the root window's
// children's requests, which only a window manager does); false without one or without a display.
bool WindowManagerRuns(void* display);
// Forgets a loss (tests).
void ResetDisplayLost();

}  // namespace platform
