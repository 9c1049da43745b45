#pragma once
// Shims of the device, frame and effect entries whose Lua form differs from the engine call.
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/draw/ByteColour.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/Render2D.h"
#include "engine/frame/Frame.h"
#include "engine/frame/PostProcess.h"
#include "engine/image/Texture.h"
#include "engine/shader/ShaderPack.h"
#include "foundation/Memory.h"
#include "script/engine/EngineGlobalsNative.h"

#include <lua.h>

#include <cstdint>
#include <string>

namespace D3D_Engine {

inline _FRGB ScriptSetFColor(float red, float green, float blue) {
    return _FRGB(red, green, blue);
}

inline _FRGBA ScriptSetFColor(float red, float green, float blue, float alpha) {
    return _FRGBA{red, green, blue, alpha};
}

// The window is a number in scripts; the engine takes it as its handle.
inline int ScriptInit3D(unsigned int window, int width, int height, bool fullscreen, unsigned int flags,
                        const RECT* rect, unsigned int effectSurfaces) {
    return static_cast<int>(Init3D(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), width, height,
                                   fullscreen ? TRUE : FALSE, flags, rect, effectSurfaces));
}

inline void ScriptSetDOF(bool on, float strength, float focusLength, float falloff, _POINT2 start, _POINT2 range) {
    SetDOF(on ? TRUE : FALSE, strength, focusLength, falloff, start.x, start.y, range.x, range.y);
}

inline bool ScriptUpdateShader(int parts) {
    return UpdateShader(parts) != 0;
}

// The pack is the string at argument 3, read with its length: the loader never reads past it.
// Found: true, and `text` points at the element's text (kept in a buffer of the shim until the
// next call, the engine's copy freed at once); else false and `text` unchanged.
inline bool ScriptLoadPSElement(lua_State* L, const char* name, char*& text, const char* pack) {
    static std::string found;
    size_t packSize = 0;
    if (pack == nullptr || name == nullptr || lua_tolstring(L, 3, &packSize) == nullptr)
        return false;
    char* copy = text;
    if (LoadPSElement(name, copy, reinterpret_cast<const BYTE*>(pack), packSize) == 0 || copy == text)
        return false;
    found.assign(copy);
    MemFree(copy);
    text = &found[0];
    return true;
}

}  // namespace D3D_Engine
