#pragma once
// Whole files of a map (tables, lighting grids, weather pictures) read through the engine file layer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

// Reads the whole file into `out`; false when it cannot be opened or read, or is larger than `limit`.
bool ReadWholeFile(const std::wstring& path, size_t limit, std::vector<uint8_t>& out);

}  // namespace D3D_Engine
