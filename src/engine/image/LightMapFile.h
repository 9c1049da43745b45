#pragma once
// Light-map (PRT) texture files of the ground and the placed objects, as the loading thread and
// the direct loads read them.
#include "d3d9/D3D9Types.h"

#include <cstdio>
#include <vector>

namespace D3D_Engine {

// Reads an opened file whole into `bytes` and closes it. False (bytes empty) for a null file,
// an empty one, one larger than a light map may be, or a short read.
bool ReadWholeLightMapFile(FILE* file, std::vector<unsigned char>& bytes);

// The texture of the light-map file at `path` on the disk: created from the file's bytes read
// through the file layer, else from its path; the device's texture bias skips top levels. Null
// without a device or when the file makes no texture.
IDirect3DTexture9* LoadLightMapTexture(const wchar_t* path);

}  // namespace D3D_Engine
