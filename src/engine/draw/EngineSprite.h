#pragma once
// The engine's one sprite, the batch every 2D pass draws through (created on first use on the
// global device and kept until the engine is released), the 2D blits of textures and surfaces with
// their blend modes, and the lens flares' visibility query.
#include "d3d9/d3dx/D3DX9Core.h"
#include "engine/EngineMath.h"
#include "engine/draw/RenderFlags.h"
#include "foundation/Win32Types.h"

class IDirect3DTexture9;

namespace D3D_Engine {

struct SURFACE;

// Null before the first 2D pass and after the engine is released.
extern ID3DXSprite* g_lpSprite;

// Creates the sprite when there is none (then OnResetDevice), begins it with alpha blending and
// saves D3DRS_COLORWRITEENABLE. False when there is no device or the sprite cannot be created.
bool BeginSprite();
// Flushes the batch, restores the colour-write mask and ends the sprite.
void EndSprite();
// Flushes the batch (when a sprite exists) and restores the colour-write mask.
void FlushSprite();
// Releases the sprite.
void ReleaseSprite();

// Alpha kind of a premultiplied source texture.
constexpr int ALPHA_PREMULTIPLIED = -1;

// Draws the source rectangle of `texture` at (x, y), width x height pixels (-1: the source size; a
// source size of -1 is the texture's), about `anchor` (null: the top-left corner; a value below 16
// is a code: bits 0-1 horizontal 1 = right, 2 = centre; bits 2-3 vertical 4 = bottom, 8 = centre;
// else a point in source pixels), rotated by `rotation` degrees, tinted by the red, green and blue
// of `colour`. Needs an open 2D pass. 0 only for a null texture; 1 otherwise, also when culled.
int Blt(int x, int y, int width, int height, IDirect3DTexture9* texture, int textureWidth, int textureHeight,
        int alphaType, int srcX, int srcY, int srcWidth, int srcHeight, DWORD flags = 0, float alpha = 1.0f,
        const _POINT2_INT* anchor = nullptr, float rotation = 0.0f, DWORD colour = 0xFFFFFFFF);
// Frame `frame` of the surface's texture (the last one when beyond, or wrapped with RENDER_LOOP);
// a frame weight below 1 scales the alpha. 0 for a null surface, no frames or an empty frame slot.
int Blt(int x, int y, int width, int height, const SURFACE* surface, int srcX, int srcY, int srcWidth, int srcHeight,
        DWORD flags = 0, float alpha = 1.0f, const _POINT2_INT* anchor = nullptr, float rotation = 0.0f,
        DWORD colour = 0xFFFFFFFF, int frame = 0);

// The visible fraction (0..1) of a width x height pixel quad at a world point under the current
// camera: measured by reading back the lockable flare target (g_Effect3D.lpQuerySurf[0]); 0
// without it, without a camera, or for an empty quad.
float QueryFlareVisibility(float width, float height, float x, float y, float z);

}  // namespace D3D_Engine
