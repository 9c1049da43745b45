#pragma once
// Colours with one byte per channel, as device vertex and texel formats store them (the float
// colours are _FRGB and _FRGBA in PostProcess.h).
#include <cstdint>

namespace D3D_Engine {

struct RGB_HW {
    uint8_t r = 0, g = 0, b = 0;
};

struct RGBA_HW {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

}  // namespace D3D_Engine
