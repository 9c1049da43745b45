#pragma once
// A window stays within the largest screen (gui/renderer/LargestScreen.h), whatever largest size a script
// set, and its size is finite.
#include <CEGUI/Size.h>
#include <CEGUI/UDim.h>

namespace CEGUI {

class Window;

// A window's pixel size is bounded by its largest size (MaxSize) as the library works it out, before any of
// its size events fire; taken against the display, which is within the largest screen, the default largest
// size keeps it there. A window is kept there whatever a script set: a largest size past the largest
// screen's side, or none (0, which the library takes as no bound), becomes that side on its axis, so that a
// look's images are never tiled across more than a screen (a window 2^32 pixels wide took a minute to draw
// its first frame). A scroll view's content may be longer than any screen (ScrollView.h), and keeps the
// largest size it was given.
void KeepLargestSizeOnScreen(const Window& window, USize& largest);
// Holds a window's largest size within the largest screen while the library works its pixel size out
// (size events and their handlers included), and gives back the one the window was given after, unless
// a handler gave it another meanwhile: the window is kept on screen, and reads (MaxSize,
// isPropertyDefault) the largest size a script or its look gave it.
class LargestSizeOnScreenHold {
public:
    LargestSizeOnScreenHold(const Window& window, USize& largest, bool hold);
    ~LargestSizeOnScreenHold();
    LargestSizeOnScreenHold(const LargestSizeOnScreenHold&) = delete;
    LargestSizeOnScreenHold& operator=(const LargestSizeOnScreenHold&) = delete;

private:
    USize& d_largest;
    const USize d_given;
    USize d_held;
};
// A size whose sides' parts are finite: NaN is 0, an infinity the largest finite float of its sign (the
// library would take a NaN side for a side of no size at all, and tile a look's images across it for its
// largest count).
USize FiniteSize(const USize& size);

}  // namespace CEGUI
