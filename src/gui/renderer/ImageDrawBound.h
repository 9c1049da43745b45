#pragma once
// A look tiles an image across a component's area, one draw of the image a tile, and the library works
// the count of tiles out from the image's size as drawn: an image drawn at no size (a display size of 0
// scales every autoscaled image to it; an imageset may define one, FairChar's space) makes the count
// billions, and one at a small fraction of a pixel nearly so, whatever the window's size, so that a
// window's drawing never returns. The images the image manager makes (imagesets, images from files,
// scripts' images: the client's type of them, scripting/GuiResourceUse.cpp) count their draws while a
// window draws its own geometry: past kImageDrawsAWindow the window's drawing fails, as a drawing that
// meets a broken look does, and the window is left out of the drawing (windows/DrawFailures.h). Main
// thread only.
#include <stdexcept>

namespace gui {

// Room for every tile of the largest window (16,384 pixels a side) tiled with an image of 16 pixels a
// side; some 2 s of drawing when each tile is seen, a few milliseconds when each is clipped away.
constexpr unsigned long kImageDrawsAWindow = 1ul << 20;

// What a window's drawing throws past the bound: not one of the library's exceptions, which its look
// sections catch and pass over (the next section's tiles would be drawn, and the next window's).
class TooManyImageDraws : public std::runtime_error {
public:
    TooManyImageDraws();
};

// While it lives, the images drawn on this thread are counted against kImageDrawsAWindow (a window's own
// geometry); nested, each counts on its own, the outer bound kept as it was.
class ImageDrawBound {
public:
    ImageDrawBound();
    ~ImageDrawBound();
    ImageDrawBound(const ImageDrawBound&) = delete;
    ImageDrawBound& operator=(const ImageDrawBound&) = delete;

private:
    unsigned long d_outerLeft;
    bool d_outerBounded;
};

// Counts a draw of an image; throws TooManyImageDraws past the bound of the ImageDrawBound in force.
void CountImageDraw();

}  // namespace gui
