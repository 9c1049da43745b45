#pragma once
// What a frame of the world shows: the ground, the placed objects, the grass and the weather. The
// terrain's drawing and the weather's read the same bits.
#include "foundation/Win32Types.h"

namespace D3D_Engine {

enum : DWORD {
    SHOW_TERRAIN = 0x1,
    SHOW_OBJECT = 0x2,
    SHOW_GRASS = 0x4,
    SHOW_WEATHER = 0x8,
};

}  // namespace D3D_Engine
