/*
 * Pins down a growable byte stream: typed writes append little-endian values, reads take them from
 * a separate position that moves only when the read succeeds, and the message form keeps a byte
 * count in its first two bytes. Encoding is checked by comparing the unread bytes directly and
 * decoding by feeding raw bytes, before a round trip joins the two. Wrapped buffers, growth,
 * malformed strings and random input cover the limits.
 */
#include "foundation/StreamSerialize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies the unread part without consuming it. A stream with nothing to read gives a null pointer,
// which becomes an empty vector here.
std::vector<uint8_t> Bytes(CStreamSerialize& s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.getCurPtr());
    return p ? std::vector<uint8_t>(p, p + s.getRemainSize()) : std::vector<uint8_t>();
}

// Decodes the first two unread bytes as a little-endian number. It needs at least two bytes and
// shows the header only as long as nothing has been read from the message.
int Header(CStreamSerialize& s) {
    std::vector<uint8_t> b = Bytes(s);
    return b[0] | (b[1] << 8);
}

}  // namespace

TEST(StreamSerialize, TypedWritesMatchTheWireEncoding) {
    // Each row writes to a fresh stream. writeByte keeps the low 8 bits, so 0x1FF becomes 0xFF,
    // and writeBool stores 2 as it is. A string gets a 4-byte count that includes the terminator:
    // "abc" has count 4, and null is written like an empty string with count 1. Number text that
    // cannot be parsed is stored as 0.
    struct Case {
        const char* name;
        void (*write)(CStreamSerialize&);
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"byte", [](CStreamSerialize& s) { s.writeByte(0x1FF); }, {0xFF}},
        {"bool", [](CStreamSerialize& s) { s.writeBool(2); }, {0x02}},
        {"short", [](CStreamSerialize& s) { s.writeShort(-2); }, {0xFE, 0xFF}},
        {"int", [](CStreamSerialize& s) { s.writeInt(0x01020304); }, {4, 3, 2, 1}},
        {"float", [](CStreamSerialize& s) { s.writeFloat(1.0f); }, {0, 0, 0x80, 0x3F}},
        {"int64", [](CStreamSerialize& s) { s.writeInt64(-2); }, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"str", [](CStreamSerialize& s) { s.writeStr("abc"); }, {4, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"null str", [](CStreamSerialize& s) { s.writeStr(nullptr); }, {1, 0, 0, 0, 0}},
        {"hex int64", [](CStreamSerialize& s) { s.writeStrInt64("0x1F"); }, {0x1F, 0, 0, 0, 0, 0, 0, 0}},
        {"dec int64",
         [](CStreamSerialize& s) { s.writeStrInt64("-5"); },
         {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"bad int64", [](CStreamSerialize& s) { s.writeStrInt64("zz"); }, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CStreamSerialize s;
        c.write(s);
        EXPECT_EQ(Bytes(s), c.bytes) << c.name;
    }
}

TEST(StreamSerialize, MessageHeaderCountsTypedBytes) {
    std::unique_ptr<CStreamSerialize> m(CStreamSerialize::CreateMsg());
    // The two header bytes exist from the start but do not count themselves.
    EXPECT_EQ(Header(*m), 0);
    m->writeByte(3);
    m->writeByte(1);
    m->writeShort(0);
    EXPECT_EQ(Header(*m), 4);
    m->writeStr("abc");
    // The string adds 8 to the previous 4: four count bytes, three letters and the terminator.
    EXPECT_EQ(Header(*m), 12);
    m->writeInt(1);
    m->writeFloat(1);
    m->writeInt64(1);
    m->writeBool(1);
    // 12 + 4 + 4 + 8 + 1 = 29, for the int, the float, the int64 and the bool.
    EXPECT_EQ(Header(*m), 29);
    m->writeStrInt64("7");  // raw and number-text writes leave the header alone
    m->writeData("xy", 2);
    EXPECT_EQ(Header(*m), 29);
    // The two header bytes, 29 counted bytes, 8 for the number text stored as an int64 and 2 raw
    // bytes make 41.
    EXPECT_EQ(m->getRemainSize(), 2u + 29 + 8 + 2);
    // The header wraps modulo 65536.
    std::string big(65535 - 4 - 29, 'q');
    // The string has 65502 letters, so the sum is 29 + 4 + 65502 + 1 = 65536, one past the 16-bit
    // range, and the header reads 0.
    m->writeStr(big.c_str());
    EXPECT_EQ(Header(*m), (29 + 4 + big.size() + 1) & 0xFFFF);
}

TEST(StreamSerialize, ReadsDecodeAndStopAtTheEnd) {
    CStreamSerialize s;
    const uint8_t data[] = {0xFF, 0x7F, 0x80, 0x00, 0x05, 0xFE, 0xFF, 0x01, 0x02, 0x03};
    s.writeData(data, sizeof data);
    // 0xFF comes back as -1 but 0x80 as 128, so the result is not a plain sign extension of the
    // byte.
    EXPECT_EQ(s.readByte(), -1);
    EXPECT_EQ(s.readByte(), 127);
    EXPECT_EQ(s.readByte(), 128);
    EXPECT_FALSE(s.readBool());
    EXPECT_TRUE(s.readBool());
    EXPECT_EQ(s.readShort(), -2);
    EXPECT_EQ(s.readInt(), 0);  // three bytes left: nothing read
    EXPECT_EQ(s.getRemainSize(), 3u);
    // The refused readInt left the position alone, so a narrower read still succeeds: bytes 1 and
    // 2 form 0x0201, and one byte remains.
    EXPECT_EQ(s.readShort(), 0x0201);
    EXPECT_EQ(s.readInt64(), 0);
    EXPECT_EQ(s.readDouble(), 0.0);
    EXPECT_EQ(s.readFloat(), 0.0f);
    // The text form of a refused read is "0", not an empty string or null.
    EXPECT_STREQ(s.readStrInt64(), "0");
    EXPECT_EQ(s.readByte(), 3);
    // At the end readByte gives 0, just as for a stored zero byte; a caller who must tell them
    // apart has to look at getRemainSize first.
    EXPECT_EQ(s.readByte(), 0);
    char c;
    EXPECT_EQ(s.readData(&c, 1), 0);
    EXPECT_EQ(s.readData(nullptr, 0), 0);
}

TEST(StreamSerialize, RoundTripOfEveryKind) {
    CStreamSerialize w;
    w.writeInt(-7);
    w.writeFloat(2.5f);
    w.writeStr("hello");
    w.writeStrInt64("-5");
    // More than sixteen hex digits do not fit 64 bits. The top digit is lost and
    // 0xFFFFFFFFFFFFFFF1 remains, which reads back as -15.
    w.writeStrInt64("0xFFFFFFFFFFFFFFFF1");  // wraps
    w.writeInt64(INT64_MIN);
    double d = 3.25;
    // The double goes in as its 8 raw bytes, which is the layout readDouble expects.
    w.writeData(&d, 8);
    CStreamSerialize r;
    // This vector must live as long as r is read, because setBuffer wraps the caller's memory
    // instead of copying it.
    std::vector<uint8_t> bytes = Bytes(w);
    ASSERT_EQ(r.setBuffer(bytes.data(), (int)bytes.size()), 1);
    EXPECT_EQ(r.readInt(), -7);
    EXPECT_EQ(r.readFloat(), 2.5f);
    // With false the call only peeks: the position stays before the string, and the next call
    // returns it again.
    EXPECT_STREQ(r.readStr(false), "hello");
    EXPECT_STREQ(r.readStr(), "hello");
    EXPECT_STREQ(r.readStrInt64(), "-5");
    EXPECT_STREQ(r.readStrInt64(), "-15");
    EXPECT_EQ(r.readInt64(), INT64_MIN);
    EXPECT_EQ(r.readDouble(), 3.25);
    EXPECT_EQ(r.getRemainSize(), 0u);
}

TEST(StreamSerialize, MalformedStringsAreRefusedWithoutMoving) {
    // Each row breaks the layout in one way: the count must be positive, lie within the remaining
    // bytes and end on a zero byte. In the first row the count of 4 fits, but its fourth byte is
    // 'd'; in the last one there are three bytes, too few for the count itself.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"no terminator", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}},
        {"zero count", {0, 0, 0, 0, 'a'}},
        {"negative count", {0xFC, 0xFF, 0xFF, 0xFF, 'a', 0}},
        {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}},
        {"count past end", {3, 0, 0, 0, 'a', 0}},
        {"short count", {1, 0, 0}},
    };
    for (const Case& c : cases) {
        CStreamSerialize s;
        s.setBuffer(const_cast<uint8_t*>(c.bytes.data()), (int)c.bytes.size());
        EXPECT_STREQ(s.readStr(), "") << c.name;
        // An unchanged size shows that the count bytes were not consumed before the string was
        // refused.
        EXPECT_EQ(s.getRemainSize(), c.bytes.size()) << c.name;
    }
}

TEST(StreamSerialize, WrappedBufferIsCopiedOnFirstWrite) {
    uint8_t data[] = {1, 2, 3};
    CStreamSerialize s;
    EXPECT_EQ(s.setBuffer(data, -1), 0);
    ASSERT_EQ(s.setBuffer(data, 3), 1);
    EXPECT_EQ(s.readByte(), 1);
    // The write appends at the end, while the read position carries over to the private copy: two
    // unread bytes plus the new one give 3.
    s.writeByte(9);
    EXPECT_EQ(data[0], 1);  // caller's bytes untouched
    EXPECT_EQ(s.getRemainSize(), 3u);
    EXPECT_EQ(s.readByte(), 2);
    EXPECT_EQ(s.readByte(), 3);
    EXPECT_EQ(s.readByte(), 9);

    // A read position beyond newly wrapped data reads nothing.
    uint8_t one = 5;
    // Wrapping does not reset the read position. Four bytes have been read by now, so it stands at
    // 4, past the single byte wrapped here, and the remaining size must come out as 0 instead of
    // wrapping below zero.
    s.setBuffer(&one, 1);
    EXPECT_EQ(s.getRemainSize(), 0u);
    EXPECT_EQ(s.getCurPtr(), nullptr);
    EXPECT_EQ(s.readByte(), 0);
}

TEST(StreamSerialize, GrowthAddsBoundedSlack) {
    std::vector<char> bytes(1000, 'x');
    CStreamSerialize a;
    EXPECT_EQ(a.getCurPtr(), nullptr);
    a.writeData(bytes.data(), 10);
    // Ten bytes get 10 of slack, while the 1000 bytes below get 256, so growth is not plain
    // doubling.
    EXPECT_EQ(a.getCapacity(), 20u);
    CStreamSerialize b;
    b.writeData(bytes.data(), 1000);
    EXPECT_EQ(b.getCapacity(), 1256u);
    EXPECT_EQ(b.writeData(nullptr, 1), 0);
    EXPECT_EQ(b.writeBytes(bytes.data(), -1), 0);
    // 1000 + 0xFFFFFFFF does not fit 32 bits. The refusal has to come before any copying, as the
    // source holds just 1000 bytes.
    EXPECT_EQ(b.writeData(bytes.data(), 0xFFFFFFFFu), 0);  // would pass 4 GiB
    EXPECT_EQ(b.getRemainSize(), 1000u);
}

// Random byte soup must never make a read leave the data (the sanitizer build checks this).
TEST(StreamSerialize, RandomInputNeverReadsOutOfBounds) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    for (int round = 0; round < 2000; ++round) {
        // Sizes run from 0 to 23, so empty input is included. About three bytes in four are drawn
        // from 0 to 7, which makes small counts and zero terminators common; with uniform bytes
        // nearly every string would be refused at its count.
        std::vector<uint8_t> data(rng() % 24);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 8);
        CStreamSerialize s;
        s.setBuffer(data.data(), (int)data.size());
        for (int i = 0; i < 12; ++i) {
            unsigned before = s.getRemainSize();
            switch (rng() % 6) {
            case 0:
                s.readStr();
                break;
            case 1:
                s.readInt();
                break;
            case 2:
                s.readStrInt64();
                break;
            case 3:
                s.readShort();
                break;
            case 4:
                s.readByte();
                break;
            default: {
                // Peeks and then walks to the terminator, so a returned string that did not end
                // inside the data would be caught as an overread.
                const char* t = s.readStr(false);
                (void)strlen(t);
            }
            }
            // The size is unsigned, so a position pushed past the end could show up as a jump to a
            // huge value.
            ASSERT_LE(s.getRemainSize(), before);
        }
    }
}
