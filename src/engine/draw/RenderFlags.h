#pragma once
// The render flags of the engine's draws: blits, meshes, the terrain and its objects share one flag
// word, so each bit has one name here. Some bits mean different things to different draws (the
// pairs with equal values below).
#include "foundation/Win32Types.h"

namespace D3D_Engine {

enum : DWORD {
    RENDER_NORMAL = 0,
    RENDER_ALPHA = 0x1,     // the alpha argument scales the opacity (0 or less: nothing drawn)
    RENDER_MULTIPLY = 0x2,  // source x destination
    RENDER_SCREEN = 0x4,    // source x (1 - destination) + destination
    RENDER_ADD = 0x10,      // blits: additive, with RENDER_SRCMASK or RENDER_DESMASK
    RENDER_NOAMBIENT = 0x40,
    RENDER_NOFOG = 0x200,
    RENDER_NOGLOWWRITE = 0x400,
    RENDER_SHADOW = 0x800,
    RENDER_ZBLOCK = 0x1000,
    RENDER_H_MIRROR = 0x4000,
    RENDER_V_MIRROR = 0x8000,
    RENDER_WIRE = 0x10000,
    RENDER_SRCMASK = 0x20000,  // blits: write the destination alpha channel only
    RENDER_NOLIGHT = 0x40000,
    RENDER_NOZTEST = 0x80000,
    RENDER_NOZWRITE = 0x100000,
    RENDER_2SIDE = 0x200000,
    RENDER_REFLECT = 0x400000,
    RENDER_TEROBJMGR = 0x800000,
    RENDER_TERHLOBJ = 0x1000000,
    RENDER_LOOP = 0x1000000,     // surface blits: the frame index wraps
    RENDER_CULLING = 0x4000000,  // meshes: frustum culling; blits: point sampling
    RENDER_FIXPIPELINE = 0x8000000,
    RENDER_DISPLACEMENT = 0x10000000,  // into the displacement map of the full-screen effects
    RENDER_DEFERRED = 0x20000000,      // blits: stay in the sprite batch (no flush after the draw)
    RENDER_FLIP = 0x40000000,
    RENDER_GRADIENT = 0x40000000,  // blits: grey (luminance)
    RENDER_DESMASK = 0x80000000,   // blits: blend by destination alpha
};

}  // namespace D3D_Engine
