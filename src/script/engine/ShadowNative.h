#pragma once
// Shims of the stencil shadow entries: both always answer true, as the engine's functions do
// once they have run.
#include "scene/mesh/MeshShadow.h"

namespace D3D_Engine {

inline bool ScriptClearShadow(int stencil) {
    ClearShadow(static_cast<DWORD>(stencil));
    return true;
}

inline bool ScriptRenderShadow(float alpha, float fade, int stencilRef, bool plain) {
    RenderShadow(alpha, fade, stencilRef, plain);
    return true;
}

}  // namespace D3D_Engine
