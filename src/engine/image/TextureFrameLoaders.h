#pragma once
// The texture-frame loaders the texture-frame pool calls: each gives a new frame (count 1, slot
// -1) or null and prints its own message on failure.
#include "foundation/Win32Types.h"

struct TEXTUREFRAME;

namespace D3D_Engine {

// Loads an image file, choosing the loader by the path's extension.
TEXTUREFRAME* LoadTextureFrameByType(const wchar_t* path, BOOL mip);
// A frame of one colour (ARGB); sizes below 3 become 2.
TEXTUREFRAME* CreateColorTextureFrame(DWORD argb, int width, int height, BOOL mip);
// A frame filled from 32-bit caller pixels (width per row); null pixels give opaque magenta.
TEXTUREFRAME* CreateDataTextureFrame(const DWORD* pixels, int width, int height, BOOL mip);

}  // namespace D3D_Engine
