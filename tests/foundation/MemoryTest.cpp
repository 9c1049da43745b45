/*
 * Exercises the raw allocator, a read cursor over a caller's buffer, and the detection of an
 * image's kind from its bytes. The allocator test carries one block through shrinking, growing and
 * release. The stream test is one long sequence in which a step starts from the position the last
 * one left, so its order matters. The image test builds buffers that meet a rule or just miss it,
 * then runs them through one table.
 */
#include "foundation/Memory.h"
#include "foundation/ImageFileType.h"
#include "foundation/MemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Memory, AllocReallocFree) {
    EXPECT_EQ(MemAlloc(0), nullptr);
    EXPECT_EQ(MemAlloc(-8), nullptr);
    auto* p = static_cast<unsigned char*>(MemAlloc(100, 16, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        p[i] = static_cast<unsigned char>(i);
    // The block may move, so p is replaced by the result; the first 50 bytes must survive either
    // way.
    p = static_cast<unsigned char*>(MemRealloc(p, 50));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(p[i], i);
    p = static_cast<unsigned char*>(MemRealloc(p, 200));
    ASSERT_NE(p, nullptr);
    // Only 50 bytes outlived the shrink, so the other 150 have no known content to compare.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(p[i], i);
    EXPECT_EQ(MemRealloc(p, 0), nullptr);  // frees the block
    // With no old block this is a plain allocation.
    void* q = MemRealloc(nullptr, 10);
    EXPECT_NE(q, nullptr);
    MemFree(q);
    MemFree(nullptr);
}

TEST(MemStream, ReadCountsBytesAndSeekClamps) {
    unsigned char data[30];
    for (int i = 0; i < 30; ++i)
        data[i] = static_cast<unsigned char>(i);
    MemStream* s = MemStreamOpen(data, sizeof data);
    ASSERT_NE(s, nullptr);
    unsigned char out[64] = {};
    // 4 * 10 = 40 bytes are asked for and 30 are there, so the read stops at the end.
    EXPECT_EQ(MemStreamRead(out, 4, 10, s), 30u);  // bytes, not elements
    EXPECT_EQ(out[29], 29);
    EXPECT_EQ(MemStreamRead(out, 1, 1, s), 0u);

    // Origins 0, 1 and 2 count from the start, the current position and the end. Positions carry
    // over between rows: 12 + 3 = 15, 15 - 100 stops at 0, 30 + 5 stops at 30, 30 - 4 = 26. The
    // unknown origin 9 leaves 26 in place and still returns 0.
    struct Case {
        long offset;
        int origin;
        uint32_t position;
    } seeks[] = {{-5, 0, 0}, {12, 0, 12}, {3, 1, 15}, {-100, 1, 0}, {5, 2, 30}, {-4, 2, 26}, {7, 9, 26}};
    for (const Case& c : seeks) {
        EXPECT_EQ(MemStreamSeek(s, c.offset, c.origin), 0);
        EXPECT_EQ(s->position, c.position) << c.offset << " from " << c.origin;
    }
    // From 26, 2 * 3 = 6 bytes are asked for and 4 are left.
    EXPECT_EQ(MemStreamRead(out, 2, 3, s), 4u);
    EXPECT_EQ(out[0], 26);
    EXPECT_EQ(MemStreamRead(out, SIZE_MAX, 2, s), 0u);  // an overflowing request reads what is left
    MemStreamSeek(s, 0, 0);
    EXPECT_EQ(MemStreamRead(out, SIZE_MAX, 2, s), 30u);

    EXPECT_EQ(MemStreamRead(nullptr, 1, 1, s), 0u);
    EXPECT_EQ(MemStreamRead(out, 1, 1, nullptr), 0u);
    // The results run opposite ways: a seek returns 0 for success, a close returns 1.
    EXPECT_EQ(MemStreamSeek(nullptr, 0, 0), 1);
    EXPECT_EQ(MemStreamClose(s), 1);
    EXPECT_EQ(MemStreamClose(nullptr), 0);
}

namespace {

// The head must not be longer than size, as its writes are unchecked; the bytes after it stay
// zero.
std::vector<unsigned char> Bytes(std::initializer_list<int> head, size_t size) {
    std::vector<unsigned char> v(size, 0);
    size_t i = 0;
    for (int b : head)
        v[i++] = static_cast<unsigned char>(b);
    return v;
}

void Put(std::vector<unsigned char>& v, size_t at, const void* p, size_t n) {
    std::memcpy(v.data() + at, p, n);
}

// Stores the low byte first whatever the host's byte order.
void PutU32(std::vector<unsigned char>& v, size_t at, uint32_t x) {
    unsigned char b[4] = {static_cast<unsigned char>(x), static_cast<unsigned char>(x >> 8),
                          static_cast<unsigned char>(x >> 16), static_cast<unsigned char>(x >> 24)};
    Put(v, at, b, 4);
}

}  // namespace

TEST(ImageFileType, RecognisesEachKindInOrder) {
    // 17 characters and the terminating zero fill the 18 bytes.
    const char footer[18] = "TRUEVISION-XFILE.";
    auto bmpWithFooter = Bytes({'B', 'M'}, 20);
    Put(bmpWithFooter, 2, footer, 18);
    auto tgaFooter = Bytes({0, 0, 0}, 40);
    // 22 + 18 = 40, so the footer ends exactly where the buffer does.
    Put(tgaFooter, 22, footer, 18);
    auto tgaHeader = Bytes({0, 0, 2}, 30);
    tgaHeader[16] = 32;
    auto tgaBadDepth = tgaHeader;
    tgaBadDepth[16] = 12;
    auto png = Bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, 8);
    auto jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0}, 4);
    auto dds = Bytes({'D', 'D', 'S', ' '}, 128);
    PutU32(dds, 4, 124);
    PutU32(dds, 76, 32);
    auto ddsShort = dds;
    ddsShort.resize(127);
    auto pvrtc = Bytes({}, 52);
    Put(pvrtc, 44, "PVR!", 4);
    PutU32(pvrtc, 16, 0x8019);  // the alpha flag does not matter
    // The copies differ from pvrtc only in the value at offset 16, so that field alone decides
    // their type.
    auto etc1 = pvrtc;
    PutU32(etc1, 16, 0x36);
    auto pvrOther = pvrtc;
    PutU32(pvrOther, 16, 0x12);
    auto pvrShort = pvrtc;
    pvrShort.resize(51);

    struct Case {
        const char* name;
        const std::vector<unsigned char>* data;
        int type;
    } cases[] = {
        {"BM before the TGA footer", &bmpWithFooter, IMAGE_FILE_BMP},
        {"TGA footer", &tgaFooter, IMAGE_FILE_TGA},
        {"TGA header fields", &tgaHeader, IMAGE_FILE_TGA},
        {"TGA header, bad depth", &tgaBadDepth, IMAGE_FILE_UNKNOWN},
        {"PNG", &png, IMAGE_FILE_PNG},
        {"JPEG", &jpeg, IMAGE_FILE_JPEG},
        {"DDS", &dds, IMAGE_FILE_DDS},
        {"DDS under 128 bytes", &ddsShort, IMAGE_FILE_UNKNOWN},
        {"PVR PVRTC", &pvrtc, IMAGE_FILE_PVR_PVRTC},
        {"PVR ETC1", &etc1, IMAGE_FILE_PVR_ETC1},
        {"PVR other format", &pvrOther, IMAGE_FILE_UNKNOWN},
        {"PVR under 52 bytes", &pvrShort, IMAGE_FILE_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetImageFileType(c.data->data(), c.data->size()), c.type) << c.name;
    EXPECT_EQ(GetImageFileType(nullptr, 100), IMAGE_FILE_UNKNOWN);
    EXPECT_EQ(GetImageFileType("B", 1), IMAGE_FILE_UNKNOWN);
    EXPECT_EQ(GetImageFileType("BA", 2), IMAGE_FILE_BMP);
}
