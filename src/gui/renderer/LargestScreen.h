#pragma once
// The largest screen the client opens, 16,384 pixels a side: the bound of the display size, of a window's
// pixel size and of a rendering surface's. Nothing shows more of any of them, and a look tiles its images
// across a window's whole area, seen or not, so a side a script made larger would make each frame draw as
// many tiles (and a surface redraw its content once per tile of the device's largest texture) as it asked.
#include <CEGUI/Size.h>

#include <algorithm>

namespace gui {

constexpr float kLargestScreenSide = 16384.0f;

// A side within the largest screen: at most its side, at least 0 (a NaN is 0).
inline float OnTheLargestScreen(float side) {
    return side > 0.0f ? std::min(side, kLargestScreenSide) : 0.0f;
}

inline CEGUI::Sizef OnTheLargestScreen(const CEGUI::Sizef& size) {
    return CEGUI::Sizef(OnTheLargestScreen(size.d_width), OnTheLargestScreen(size.d_height));
}

}  // namespace gui
