/*
 * Converts height tiles between raw bytes and vertex records. A tile has no header, so its byte
 * count is the one thing that can be checked: ReadHeightTile goes through CheckHeightTileSize
 * first and then decodes record by record, and WriteHeightTile does the reverse. The record
 * functions handle 8 bytes at a time and leave the bounds to their caller.
 */
#include "world/streaming/HeightTile.h"

#include "foundation/LittleEndian.h"

#include <cmath>

namespace D3D_Engine {

// Z follows from the unit length and is never negative. Rounded bytes can make x and y longer than
// 1 together (255 and 255 give a rest of -1), so the rest is held at 0 before the root.
void DecodeTerrainNormal(const TerrainHeightData& record, float& x, float& y, float& z) {
    x = record.normalX / 255.0f * 2.0f - 1.0f;
    y = record.normalY / 255.0f * 2.0f - 1.0f;
    const float rest = 1.0f - x * x - y * y;
    z = rest < 0.0f ? 0.0f : std::sqrt(rest);
}

void DecodeHeightRecord(const uint8_t* b, TerrainHeightData& out) {
    out.height = static_cast<int16_t>(LittleEndian::Read16(b));
    out.normalX = b[2];
    out.normalY = b[3];
    out.colour = LittleEndian::Read32(b + 4);
}

// The byte order has to match DecodeHeightRecord: height in bytes 0 and 1, the normal in 2 and 3,
// the colour in 4 to 7.
void EncodeHeightRecord(const TerrainHeightData& r, uint8_t* b) {
    LittleEndian::Write16(b, static_cast<uint16_t>(r.height));
    b[2] = r.normalX;
    b[3] = r.normalY;
    LittleEndian::Write32(b + 4, r.colour);
}

bool CheckHeightTileSize(uint64_t fileBytes, int fileSize, std::string& error) {
    if (fileSize <= 0 || fileSize > kMaxHeightFileSize) {
        error = "height tile side " + std::to_string(fileSize) + " is out of range";
        return false;
    }
    // The side is bounded before this product, which is therefore at most 8192 * 8192 * 8 =
    // 536870912. A side of 33 needs 8712 bytes, and a longer file is refused just like a shorter
    // one.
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
