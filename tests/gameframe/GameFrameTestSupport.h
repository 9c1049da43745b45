#pragma once
// Helpers of the frame tests: script globals and the drawn picture.
#include "platform/GLView.h"

#include <lua.hpp>

#include <cstdint>
#include <vector>

namespace gameframetest {

inline void SetLuaNumber(lua_State* L, const char* name, double value) {
    lua_pushnumber(L, value);
    lua_setglobal(L, name);
}

// The drawn picture's pixel as 0xRRGGBBAA, the top row first.
inline uint32_t DrawnPixel(platform::GLView& view, int x, int y) {
    const std::vector<uint8_t> pixels = view.ReadPixels();
    const size_t i = (static_cast<size_t>(y) * view.Width() + x) * 4;
    return uint32_t(pixels[i]) << 24 | uint32_t(pixels[i + 1]) << 16 | uint32_t(pixels[i + 2]) << 8 | pixels[i + 3];
}

}  // namespace gameframetest
