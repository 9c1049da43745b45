#pragma once
// A mouse button's release that the X server saw and the window never got.
//
// SDL's X11 driver lets go of every pointer grab each time it handles the window's EnterNotify.
// When a frame runs late, the pointer enters the window, the button goes down there and the
// pointer leaves before SDL handles any of it: the enter it handles after the press ends the
// grab the press began, and the capture SDL takes for the press, begun with the pointer already
// outside, brings another enter that ends that too. The release then comes up outside the window
// with no grab to bring it back, SDL keeps the button held, and a window dragged by it stays
// dragged; SDL even drops the next press of that button as no change.
struct SDL_Window;

namespace platform {

// While SDL holds a button of the pointer that the X server has up, hands `window` the release
// the server had (after a move to where the pointer is, and followed outside the window by the
// leave an ended grab brings), as the server would have sent it, so that SDL, its capture and
// the press's drag all end together. Each button once; a release only
// late (on its way with the server's answer) is left to come. Where the next press of the button
// is on its way already (the release and the press both came while a frame ran late, and the
// server has the button down again), the release goes ahead of it, where SDL last had the
// pointer. Returns the releases handed over; 0 for a window not on X.
int HandOverLostReleases(SDL_Window* window);

}  // namespace platform
