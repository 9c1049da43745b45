#pragma once
// A mesh drawn as a screen block (RENDER_ZBLOCK on the shader path) goes first into its screen
// rectangle of the other half of the engine's double-buffered scene target, cleared to
// transparent black, and reaches the scene only as that rectangle blitted back at the same place
// with the draw's blend mode. Main thread only.
#include "d3d9/D3D9Types.h"
#include "foundation/Win32Types.h"

namespace D3D_Engine {

struct TScreenBlock {
    DWORD dwColorWrite = 15;   // COLORWRITEENABLE before the block
    int iOther = -1;           // the scene buffer the mesh draws into
    RECT rect = {0, 0, 0, 0};  // clamped to the target
};

// Makes the other scene buffer render target 0 with `rect` (clamped to the target) cleared. False,
// changing nothing, without a second scene buffer or when less than a pixel of the rectangle is left.
bool BeginScreenBlock(const RECT& rect, TScreenBlock* block);
// Back to the scene buffer, and the block's rectangle blitted onto it with blend mode `blend`
// (render flags AND 7) at full opacity.
void EndScreenBlock(DWORD blend, const TScreenBlock& block);

}  // namespace D3D_Engine
