/*
 * Caps a window's largest size at the largest screen side, for good or for the life of a scope,
 * and makes a size finite. The hold saves the given size, lets KeepLargestSizeOnScreen change it
 * in place, and its destructor puts the saved one back.
 */
#include "gui/windows/LargestSizeOnScreen.h"

#include "gui/renderer/LargestScreen.h"

#include <CEGUI/Window.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace CEGUI {

void KeepLargestSizeOnScreen(const Window& window, USize& largest) {
    const Sizef& display = window.getRootContainerSize();
    for (auto [axis, measure] : {std::pair<UDim*, float>{&largest.d_width, display.d_width},
                                 std::pair<UDim*, float>{&largest.d_height, display.d_height}}) {
        // What the library takes it for against the display; {0,0} is none, and NaN or infinity bound
        // nothing either.
        const float pixels = axis->d_scale * measure + axis->d_offset;
        if ((axis->d_scale == 0.0f && axis->d_offset == 0.0f) || !(pixels <= gui::kLargestScreenSide))
            *axis = UDim(0.0f, gui::kLargestScreenSide);
    }
}

LargestSizeOnScreenHold::LargestSizeOnScreenHold(const Window& window, USize& largest, bool hold)
    : d_largest(largest), d_given(largest), d_held(largest) {
    if (hold) {
        KeepLargestSizeOnScreen(window, largest);
        d_held = largest;
    }
}

LargestSizeOnScreenHold::~LargestSizeOnScreenHold() {
    // Without the hold, d_held equals d_given, so writing back changes nothing.
    if (d_largest == d_held)
        d_largest = d_given;
}

USize FiniteSize(const USize& size) {
    USize finite(size);
    // NaN is tested first because std::clamp would hand it back unchanged; only infinities are
    // altered by the clamp.
    for (float* part :
         {&finite.d_width.d_scale, &finite.d_width.d_offset, &finite.d_height.d_scale, &finite.d_height.d_offset})
        *part = std::isnan(*part) ? 0.0f : std::clamp(*part, -FLT_MAX, FLT_MAX);
    return finite;
}

}  // namespace CEGUI
