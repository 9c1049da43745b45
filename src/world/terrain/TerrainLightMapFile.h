#pragma once
// Writes a baked light map the way this platform's texture loader reads a ".dds" light map: a PVR
// file of the same name ending in ".pvr", ETC1 levels of a full mip chain. Texels are light values
// 0..1 stored in blue, with red and green full.
#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

// One 4 x 4 block of RGB texels (row-major, 16 x 3 bytes) as an ETC1 block of 8 bytes.
void EncodeEtc1Block(const uint8_t rgb[48], uint8_t out[8]);
// The bytes of the PVR file of an r x r picture of 0xRRGGBB texels (row-major, r a power of two):
// ETC1 levels of a full mip chain (2 x 2 box filter). Empty for a bad size or texel count.
std::vector<uint8_t> WriteEtc1Pvr(const std::vector<uint32_t>& rgb, int r);
// The same for an r x r light map: light 0..1 in blue, red and green full.
std::vector<uint8_t> WriteLightMapPvr(const std::vector<float>& light, int r);
// The PVR file name of a ".dds" light-map name.
std::wstring LightMapPvrName(const std::wstring& ddsName);

}  // namespace D3D_Engine
