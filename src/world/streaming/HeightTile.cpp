#include "world/streaming/HeightTile.h"

#include <cmath>

namespace D3D_Engine {

void DecodeTerrainNormal(const TerrainHeightData& record, float& x, float& y, float& z) {
    x = record.normalX / 255.0f * 2.0f - 1.0f;
    y = record.normalY / 255.0f * 2.0f - 1.0f;
    const float rest = 1.0f - x * x - y * y;
    z = rest < 0.0f ? 0.0f : std::sqrt(rest);
}

void DecodeHeightRecord(const uint8_t* b, TerrainHeightData& out) {
    out.height = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    out.normalX = b[2];
    out.normalY = b[3];
    out.colour = static_cast<uint32_t>(b[4]) | (static_cast<uint32_t>(b[5]) << 8) |
                 (static_cast<uint32_t>(b[6]) << 16) | (static_cast<uint32_t>(b[7]) << 24);
}

void EncodeHeightRecord(const TerrainHeightData& r, uint8_t* b) {
    const uint16_t h = static_cast<uint16_t>(r.height);
    b[0] = static_cast<uint8_t>(h & 0xFF);
    b[1] = static_cast<uint8_t>(h >> 8);
    b[2] = r.normalX;
    b[3] = r.normalY;
    for (int i = 0; i < 4; ++i)
        b[4 + i] = static_cast<uint8_t>(r.colour >> (8 * i));
}

bool CheckHeightTileSize(uint64_t fileBytes, int fileSize, std::string& error) {
    if (fileSize <= 0 || fileSize > kMaxHeightFileSize) {
        error = "height tile side " + std::to_string(fileSize) + " is out of range";
        return false;
    }
    const uint64_t expected = static_cast<uint64_t>(fileSize) * fileSize * kHeightRecordBytes;
    if (fileBytes != expected) {
        error = "height tile holds " + std::to_string(fileBytes) + " bytes, a side of " + std::to_string(fileSize) +
                " needs " + std::to_string(expected);
        return false;
    }
    return true;
}

bool ReadHeightTile(const uint8_t* data, size_t size, int fileSize, std::vector<TerrainHeightData>& out,
                    std::string& error) {
    if (!CheckHeightTileSize(size, fileSize, error))
        return false;
    std::vector<TerrainHeightData> records(static_cast<size_t>(fileSize) * fileSize);
    for (size_t i = 0; i < records.size(); ++i)
        DecodeHeightRecord(data + i * kHeightRecordBytes, records[i]);
    out.swap(records);
    return true;
}

std::vector<uint8_t> WriteHeightTile(const std::vector<TerrainHeightData>& records) {
    std::vector<uint8_t> bytes(records.size() * kHeightRecordBytes);
    for (size_t i = 0; i < records.size(); ++i)
        EncodeHeightRecord(records[i], bytes.data() + i * kHeightRecordBytes);
    return bytes;
}

}  // namespace D3D_Engine
