/*
 * Arms a per-thread countdown for the life of a guard object and lowers it with each counted draw.
 */
#include "gui/renderer/ImageDrawBound.h"

#include <string>

namespace gui {

namespace {

thread_local bool t_bounded = false;
thread_local unsigned long t_left = 0;

}  // namespace

TooManyImageDraws::TooManyImageDraws()
    : std::runtime_error("the window's look draws its images more than " + std::to_string(kImageDrawsAWindow) +
                         " times (it tiles an image drawn at no size, or at a small fraction of a pixel)") {}

ImageDrawBound::ImageDrawBound() : d_outerLeft(t_left), d_outerBounded(t_bounded) {
    t_bounded = true;
    t_left = kImageDrawsAWindow;
}

ImageDrawBound::~ImageDrawBound() {
    t_bounded = d_outerBounded;
    t_left = d_outerLeft;
}

void CountImageDraw() {
    if (!t_bounded)
        return;
    // Tested before the decrement, so 1,048,576 draws pass and the next throws, with the count
    // left at 0 instead of wrapping.
    if (t_left == 0)
        throw TooManyImageDraws();
    --t_left;
}

}  // namespace gui
