#pragma once
// Whole pixels without CEGUI's CoordConverter cast to int, which is undefined for a float outside int's
// range (a script's position of -1e38 reached the client's hooks and layouts so). These round as the
// library rounds and leave such a float as it is: one that large is whole already.
#include <CEGUI/CoordConverter.h>

#include <cmath>

namespace CEGUI {

inline float AlignedToPixels(float x) {
    return std::fabs(x) < 2147483520.0f ? CoordConverter::alignToPixels(x) : x;
}

inline float AbsoluteAligned(const UDim& u, float base) {
    return AlignedToPixels(CoordConverter::asAbsolute(u, base, false));
}

inline Vector2f AbsoluteAligned(const UVector2& v, const Sizef& base) {
    return Vector2f(AbsoluteAligned(v.d_x, base.d_width), AbsoluteAligned(v.d_y, base.d_height));
}

}  // namespace CEGUI
