#pragma once
// Recognises an image file held in memory from its first and last bytes.
#include <cstddef>

enum ImageFileTypeCode {
    IMAGE_FILE_UNKNOWN = 0,
    IMAGE_FILE_BMP = 1,
    IMAGE_FILE_TGA = 2,
    IMAGE_FILE_PNG = 3,
    IMAGE_FILE_JPEG = 4,
    IMAGE_FILE_DDS = 5,
    IMAGE_FILE_PVR_PVRTC = 6,  // PVR version 2 header, PVRTC data
    IMAGE_FILE_PVR_ETC1 = 7,   // PVR version 2 header, ETC1 data
};

// One of the codes above; 0 for a null buffer or data that is none of them.
int GetImageFileType(const void* data, size_t size);

// What a TGA header's image type (its third byte) names, for messages that refuse one: "run-length
// coded true colour" for 10, "an unknown image type" past the six the format defines.
const char* TgaImageTypeName(unsigned type);
