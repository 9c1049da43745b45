#pragma once
// ETC1 decoding on the CPU, for GL drivers that would otherwise decode every texel at every fetch
// (a software renderer samples compressed textures far more slowly than plain RGB ones).
#include <cstddef>
#include <cstdint>

// Decodes one 8-byte ETC1 block into 4 x 4 RGB texels, written row by row at `rowBytes` apart.
// Only the `columns` x `rows` top-left texels are written (a level narrower than a block).
void D3D9DecodeEtc1Block(const uint8_t* block, uint8_t* rgb, size_t rowBytes, unsigned columns, unsigned rows);

// Decodes a width x height ETC1 level (whole blocks, row-major) into tightly packed RGB bytes,
// width x height x 3 of them.
void D3D9DecodeEtc1Image(const uint8_t* blocks, unsigned width, unsigned height, uint8_t* rgb);

// How the device uploads ETC1 levels: decoded to RGB at upload, or as compressed data.
enum class D3D9Etc1Upload { Decode, Native };

// The choice for a driver: D3D9_ETC1_UPLOAD=decode or =native in the environment forces it;
// otherwise a software renderer (llvmpipe, softpipe, SwiftShader) or a driver without
// OES_compressed_ETC1_RGB8_texture gets decoded levels. `reason` (optional) says why.
D3D9Etc1Upload D3D9ChooseEtc1Upload(const char* renderer, const char* extensions, const char** reason);
