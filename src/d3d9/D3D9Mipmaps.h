#pragma once
// Mip levels built on the CPU, for GL drivers where glGenerateMipmap is a draw: a software
// renderer compiles its blit shaders again for every context (the main one and each loading
// thread's) the first time a texture's levels are generated there, which costs far more than
// halving the pixels.
#include <cstddef>
#include <cstdint>

// Halves a width x height image of tightly packed bytes, `channels` of them a pixel: each output
// pixel is the rounded mean of the 2 x 2 pixels it covers (1 x 2 or 2 x 1 where a side is 1, the
// last row or column counted twice where a side is odd). The output is max(1, width / 2) x
// max(1, height / 2) pixels.
void D3D9HalveImage(const uint8_t* source, unsigned width, unsigned height, unsigned channels, uint8_t* out);

// Bytes a pixel of GL `format` with `type`, for the formats whose levels the CPU can build
// (unsigned bytes: RGBA, RGB, luminance-alpha, luminance, alpha); 0 for every other.
unsigned D3D9MipmapChannels(unsigned format, unsigned type);

// Who builds an automatic mip chain: the layer on the CPU, or the driver.
enum class D3D9MipmapBuild { Cpu, Driver };

// The choice for a driver: D3D9_MIPMAPS=cpu or =driver in the environment forces it; otherwise a
// software renderer (llvmpipe, softpipe, SwiftShader) gets levels built on the CPU. `reason`
// (optional) says why.
D3D9MipmapBuild D3D9ChooseMipmapBuild(const char* renderer, const char** reason);
