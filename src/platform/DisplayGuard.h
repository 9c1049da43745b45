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

namespace platform {

// Installs the handlers for the X11 video driver (no-op for another driver or when no Xlib is
// in the process). Idempotent.
void InstallDisplayGuard();
// True once the display or the window was lost; `reason` says how (may be null).
bool DisplayLost(std::string* reason = nullptr);
// Forgets a loss (tests).
void ResetDisplayLost();

}  // namespace platform
