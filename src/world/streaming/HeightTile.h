#pragma once
// Height tile files (".hmap"): fileSize x fileSize vertex records of 8 bytes, row-major, no header;
// the record of tile-local column c and row r lies at byte (r * fileSize + c) * 8. All little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "world/streaming/TerrainTiles.h"

namespace D3D_Engine {

constexpr size_t kHeightRecordBytes = 8;
// The most vertices per side a tile may have: keeps every offset inside a 32-bit seek.
constexpr int kMaxHeightFileSize = 8192;

void DecodeHeightRecord(const uint8_t* bytes, TerrainHeightData& out);
void EncodeHeightRecord(const TerrainHeightData& record, uint8_t* bytes);

// True when a tile of `fileBytes` bytes fits a side of `fileSize` records; else a clear error.
bool CheckHeightTileSize(uint64_t fileBytes, int fileSize, std::string& error);

// A whole tile: fileSize * fileSize records. False (output untouched) for a malformed tile.
bool ReadHeightTile(const uint8_t* data, size_t size, int fileSize, std::vector<TerrainHeightData>& out,
                    std::string& error);
std::vector<uint8_t> WriteHeightTile(const std::vector<TerrainHeightData>& records);

}  // namespace D3D_Engine
