#pragma once
// PVRTC (version 1) decoding on the CPU, for GL drivers without GL_IMG_texture_compression_pvrtc.
//
// A PVRTC level is a grid of 64-bit blocks stored in Morton order: 4 x 4 texels a block at 4 bits
// per texel, 8 x 4 at 2 bits. Each block holds two low-precision colours, A and B, and a modulation
// value per texel. A texel's A and B are the bilinear blend of the colours of the four blocks whose
// centres surround it (wrapping at the level's edges), mixed by its modulation value. The grid is
// never smaller than 2 x 2 blocks, so every level takes at least 32 bytes.
#include <cstddef>
#include <cstdint>

// Blocks along each edge of a width x height level: at least two, as the data stores them.
unsigned D3D9PvrtcBlocksWide(unsigned width, bool twoBits);
unsigned D3D9PvrtcBlocksHigh(unsigned height);

// Byte size of the block data of a width x height level (at least 32).
size_t D3D9PvrtcLevelBytes(unsigned width, unsigned height, bool twoBits);

// Decodes a width x height level (both powers of two) into tightly packed texels, red first:
// 4 bytes (RGBA) per texel with `alpha`, else 3 (RGB). `blocks` holds D3D9PvrtcLevelBytes bytes.
void D3D9DecodePvrtcImage(const uint8_t* blocks, unsigned width, unsigned height, bool twoBits, bool alpha,
                          uint8_t* texels);

// How the device uploads PVRTC levels: decoded at upload, or as compressed data.
enum class D3D9PvrtcUpload { Decode, Native };

// The choice for a driver: D3D9_PVRTC_UPLOAD=decode or =native in the environment forces it;
// otherwise a driver without GL_IMG_texture_compression_pvrtc gets decoded levels. `reason`
// (optional) says why.
D3D9PvrtcUpload D3D9ChoosePvrtcUpload(const char* extensions, const char** reason);
