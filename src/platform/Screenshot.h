#pragma once
// Writing a picture of the drawable to a PNG file.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Writes `rgba` (width x height RGBA8 pixels, the top row first) to `path` as an 8-bit RGBA PNG.
// Returns false and fills `error` when the size does not match the pixels or the file cannot be
// written; a file left half-written is removed.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error = nullptr);

}  // namespace platform
