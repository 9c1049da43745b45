#pragma once
// Small device helpers of the weather drawing: static vertex and index buffers filled from memory,
// released through one call that clears the handle.
#include <cstddef>
#include <cstdint>

#include "d3d9/d3dx/D3DX9Math.h"

class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class IDirect3DTexture9;
class IDirect3DSurface9;

namespace D3D_Engine {

// Null without a device or when creation or filling fails. `fvf` is handed to the device.
IDirect3DVertexBuffer9* CreateFilledVertexBuffer(const void* data, size_t bytes, DWORD fvf = 0);
IDirect3DIndexBuffer9* CreateFilledIndexBuffer(const uint16_t* indices, size_t count);

// The world matrix of the sky and water: a rotation about z by `degrees`, a uniform scale, then a
// translation (Direct3D's row-vector order).
D3DXMATRIX WeatherWorldMatrix(float degrees, float scale, float tx, float ty, float tz);

class Texture;

// The picture's frame number int(counter) mod its frame count (frame 0 for a negative counter or one
// that is no finite number); null without a frame.
IDirect3DTexture9* WeatherTextureFrame(Texture* texture, float counter);

// Releases the object (when any) and clears the handle.
void WeatherRelease(IDirect3DVertexBuffer9*& object);
void WeatherRelease(IDirect3DIndexBuffer9*& object);
void WeatherRelease(IDirect3DTexture9*& object);
void WeatherRelease(IDirect3DSurface9*& object);

}  // namespace D3D_Engine
