#pragma once
// Launching the shell with a real window in a test: the small window the shell tests draw their
// marked pictures in, and the allowance for what SDL and Mesa keep on purpose.
#include "platform/AppDelegate.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// SDL's X11 start-up (its desktop-bus link) and Mesa's first presentation on X keep a few
// allocations to the end of the process on purpose; they are not the shell's.
#define KEPT_BY_SDL_AND_MESA __lsan::ScopedDisabler keptBySdlAndMesa
#else
#define KEPT_BY_SDL_AND_MESA
#endif

namespace testsupport {

// Options for a 160 x 120 window, the size the shell tests' pictures are drawn for.
inline platform::ShellOptions SmallWindowOptions() {
    platform::ShellOptions options;
    options.width = 160;
    options.height = 120;
    return options;
}

// Launches `app` with `options`; what SDL and Mesa keep while starting is not counted as a leak.
inline bool LaunchShell(platform::AppDelegate& app, const platform::ShellOptions& options) {
    KEPT_BY_SDL_AND_MESA;
    return app.Launch(options);
}

}  // namespace testsupport
