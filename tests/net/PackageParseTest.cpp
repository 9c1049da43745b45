// The frame format and the word transform: known byte vectors in both directions, the key roll's
// word counts, the size limits of Pack and PackMulti, and Parse on split, joined and broken input.
#include "net/PackageParse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes B(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Packs and encodes one body with the parser's send key.
Bytes Wire(EncryptPackageParse& parser, const Bytes& body) {
    Bytes frame(body.size() + 2);
    EXPECT_EQ(parser.Pack(frame.data(), body.data(), static_cast<unsigned>(body.size())), frame.size());
    EXPECT_TRUE(parser.Encode(frame.data(), static_cast<unsigned>(frame.size())));
    return frame;
}

TEST(PackageParseTest, KnownVectorsInBothDirections) {
    EncryptPackageParse sender;
    // "AB": both bytes under 0x9E1F, the key stays (no word takes part for L <= 2).
    EXPECT_EQ(Wire(sender, B("AB")), (Bytes{0x02, 0x00, 0x5E, 0xDC}));
    EXPECT_EQ(sender.GetSendKey(), 0x9E1F);
    // "ABC": the odd byte is XORed with the low key byte; one word rolls the key.
    EXPECT_EQ(Wire(sender, B("ABC")), (Bytes{0x03, 0x00, 0x5E, 0xDC, 0x5C}));
    EXPECT_EQ(sender.GetSendKey(), 0x4241);

    // An empty JSON message (3, 1, 0, count 1, zero) as a first frame.
    EncryptPackageParse json;
    const Bytes empty{0x03, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Wire(json, empty), (Bytes{0x09, 0x00, 0x1C, 0x9F, 0x1F, 0x9E, 0x1E, 0x9E, 0x1F, 0x9E, 0x1F}));
    EXPECT_EQ(json.GetSendKey(), 0x9F1D);

    // The receiving side undoes them in the same order with its own key.
    EncryptPackageParse receiver;
    Bytes stream{0x02, 0x00, 0x5E, 0xDC, 0x03, 0x00, 0x5E, 0xDC, 0x5C};
    unsigned frameSize = 0, bodyLength = 0;
    int error = 0;
    BYTE* body = receiver.Parse(stream.data(), 9, &frameSize, &bodyLength, &error);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body, stream.data() + 2);
    EXPECT_EQ(std::string(body, body + bodyLength), "AB");
    EXPECT_EQ(frameSize, 4u);
    EXPECT_EQ(error, 0);
    body = receiver.Parse(stream.data() + 4, 5, &frameSize, &bodyLength, &error);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body, body + bodyLength), "ABC");
    EXPECT_EQ(receiver.GetRecvKey(), 0x4241);
    EXPECT_EQ(receiver.GetSendKey(), 0x9E1F);  // receiving never touches the send key
}

TEST(PackageParseTest, KeyRollTakesUpToFourWords) {
    // Body length -> number of wire words XORed into the key.
    const struct {
        unsigned length;
        unsigned words;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}, {8, 3}, {9, 4}, {10, 4}, {300, 4}};
    for (const auto& c : cases) {
        Bytes wire(c.length);
        for (unsigned i = 0; i < c.length; ++i)
            wire[i] = static_cast<BYTE>(0x11 * (i + 1));
        WORD expected = 0x9E1F;
        for (unsigned k = 0; k < c.words; ++k)
            expected ^= static_cast<WORD>(wire[2 * k] | wire[2 * k + 1] << 8);
        EXPECT_EQ(EncryptPackageParse::RollKey(0x9E1F, wire.data(), c.length), expected) << c.length;
    }
}

// Lengths from `from` on that between them take every set of pieces the transform and Pack's copy
// split a body into: all up to a few 64-byte turns, all across the switch to long bodies at 512,
// then some long ones.
std::vector<unsigned> ShapeLengths(unsigned from) {
    std::vector<unsigned> lengths;
    for (unsigned length = from; length <= 200; ++length)
        lengths.push_back(length);
    for (unsigned length = 500; length <= 530; ++length)
        lengths.push_back(length);
    for (unsigned length : {1000u, 1024u, 4097u, 0xFFFEu})
        lengths.push_back(length);
    return lengths;
}

TEST(PackageParseTest, TransformIsItsOwnInverse) {
    Bytes data = B("hello, world");  // even
    XorWords(0x1234, data.data(), static_cast<unsigned>(data.size()));
    EXPECT_EQ(data[0], 'h' ^ 0x34);
    EXPECT_EQ(data[1], 'e' ^ 0x12);
    XorWords(0x1234, data.data(), static_cast<unsigned>(data.size()));
    EXPECT_EQ(data, B("hello, world"));
    // Every length and starting offset agrees with the byte-by-byte definition.
    for (unsigned start = 0; start < 3; ++start) {
        for (unsigned length : ShapeLengths(0)) {
            Bytes buffer(start + length);
            for (size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = static_cast<BYTE>(i * 37 + 11);
            Bytes expected = buffer;
            for (unsigned i = 0; i < length; ++i)
                expected[start + i] ^= (i % 2 == 0) ? 0xCD : 0xAB;
            XorWords(0xABCD, buffer.data() + start, length);
            EXPECT_TRUE(buffer == expected) << start << " " << length;
        }
    }
    Bytes odd = B("abc");
    XorWords(0xFF00, odd.data(), 3);
    EXPECT_EQ(odd, (Bytes{'a', 'b' ^ 0xFF, 'c'}));  // the last odd byte takes the low byte only
}

// The wire form of a frame sequence by the definition, byte by byte: each body under the current
// key, then the key XORed with the first min(4, (L - 1) / 2) wire words.
Bytes DefinitionWire(const std::vector<Bytes>& bodies) {
    Bytes wire;
    WORD key = EncryptPackageParse::kInitialKey;
    for (const Bytes& body : bodies) {
        const size_t start = wire.size() + 2;
        wire.push_back(static_cast<BYTE>(body.size() & 0xFF));
        wire.push_back(static_cast<BYTE>(body.size() >> 8));
        for (size_t i = 0; i < body.size(); ++i)
            wire.push_back(static_cast<BYTE>(body[i] ^ (i % 2 == 0 ? key & 0xFF : key >> 8)));
        const size_t words = body.size() <= 2 ? 0 : std::min<size_t>(4, (body.size() - 1) / 2);
        for (size_t k = 0; k < words; ++k)
            key ^= static_cast<WORD>(wire[start + 2 * k] | wire[start + 2 * k + 1] << 8);
    }
    return wire;
}

TEST(PackageParseTest, EveryBodyLengthFollowsTheDefinition) {
    std::vector<Bytes> bodies;
    for (unsigned length : ShapeLengths(2)) {
        Bytes body(length);
        for (unsigned i = 0; i < length; ++i)
            body[i] = static_cast<BYTE>((i * 73 + length * 5 + 1) ^ (i >> 8));
        bodies.push_back(body);
    }
    const Bytes expected = DefinitionWire(bodies);

    // Sent one by one, each frame packed at an odd and an even address in turn.
    EncryptPackageParse sender;
    Bytes wire;
    Bytes buffer(0x10000 + 3);
    for (size_t n = 0; n < bodies.size(); ++n) {
        BYTE* frame = buffer.data() + n % 2;
        const unsigned size = sender.Pack(frame, bodies[n].data(), static_cast<unsigned>(bodies[n].size()));
        ASSERT_EQ(size, bodies[n].size() + 2);
        sender.Encode(frame, size);
        wire.insert(wire.end(), frame, frame + size);
    }
    ASSERT_EQ(wire.size(), expected.size());
    EXPECT_TRUE(wire == expected) << "first difference at byte "
                                  << (std::mismatch(wire.begin(), wire.end(), expected.begin()).first - wire.begin());

    // Received as one stream.
    EncryptPackageParse receiver;
    size_t at = 0;
    for (const Bytes& body : bodies) {
        unsigned frameSize = 0, bodyLength = 0;
        int error = 0;
        BYTE* got =
            receiver.Parse(wire.data() + at, static_cast<unsigned>(wire.size() - at), &frameSize, &bodyLength, &error);
        ASSERT_NE(got, nullptr) << body.size();
        ASSERT_EQ(bodyLength, body.size());
        EXPECT_TRUE(std::equal(body.begin(), body.end(), got)) << body.size();
        at += frameSize;
    }
    EXPECT_EQ(at, wire.size());
    EXPECT_EQ(receiver.GetRecvKey(), sender.GetSendKey());
}

TEST(PackageParseTest, PackAndPackMultiLimits) {
    EncryptPackageParse parser;
    Bytes body(0xFFFF, 0x5A);
    Bytes out(0x10002, 0);
    EXPECT_EQ(parser.Pack(out.data(), body.data(), 0xFFFE), 0x10000u);
    EXPECT_EQ(out[0], 0xFE);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(parser.Pack(out.data(), body.data(), 0xFFFF), 0u);

    const Piece fits[] = {{body.data(), 0x8000}, {body.data(), 0x7FFE}};
    EXPECT_EQ(parser.PackMulti(out.data(), fits, 2), 0x10000u);
    EXPECT_EQ(out[0] | out[1] << 8, 0xFFFE);
    const Piece over[] = {{body.data(), 0x8000}, {body.data(), 0x7FFF}};
    EXPECT_EQ(parser.PackMulti(out.data(), over, 2), 0u);
    EXPECT_EQ(parser.PackMulti(out.data(), nullptr, 0), 2u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);

    const Bytes a = B("ab"), c = B("cde");
    const Piece two[] = {{a.data(), 2}, {c.data(), 3}};
    EXPECT_EQ(parser.PackMulti(out.data(), two, 2), 7u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), (Bytes{5, 0, 'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(parser.GetSendKey(), 0x9E1F);  // packing does not transform
}

TEST(PackageParseTest, ParseSplitJoinedAndBrokenInput) {
    EncryptPackageParse sender;
    Bytes stream = Wire(sender, B("first body"));
    const Bytes second = Wire(sender, B("second"));
    stream.insert(stream.end(), second.begin(), second.end());

    // A frame arriving in pieces: the missing count, and no key change until it is whole.
    EncryptPackageParse receiver;
    unsigned frameSize = 0, bodyLength = 0;
    int error = 0;
    Bytes partial(stream.begin(), stream.begin() + 5);
    EXPECT_EQ(receiver.Parse(partial.data(), 5, &frameSize, &bodyLength, &error), nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(bodyLength, 0u);
    EXPECT_EQ(frameSize, 12u - 5u);
    EXPECT_EQ(receiver.GetRecvKey(), 0x9E1F);

    // Both frames in one buffer, the second under the key the first left.
    BYTE* body = receiver.Parse(stream.data(), static_cast<unsigned>(stream.size()), &frameSize, &bodyLength, &error);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body, body + bodyLength), "first body");
    body = receiver.Parse(stream.data() + frameSize, static_cast<unsigned>(stream.size()) - frameSize, &frameSize,
                          &bodyLength, &error);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body, body + bodyLength), "second");
    EXPECT_EQ(receiver.GetRecvKey(), sender.GetSendKey());

    // Length fields of 0 and 1 are protocol errors, and so is less than a header.
    for (Bytes broken : {Bytes{0, 0, 7, 7}, Bytes{1, 0, 7, 7}, Bytes{9}}) {
        EXPECT_EQ(receiver.Parse(broken.data(), static_cast<unsigned>(broken.size()), &frameSize, &bodyLength, &error),
                  nullptr);
        EXPECT_EQ(error, -1);
        EXPECT_EQ(frameSize, 0u);
        EXPECT_EQ(bodyLength, 0u);
    }

    // Reset brings both keys back.
    receiver.Reset();
    sender.Reset();
    EXPECT_EQ(receiver.GetRecvKey(), 0x9E1F);
    EXPECT_EQ(sender.GetSendKey(), 0x9E1F);
    EXPECT_EQ(Wire(sender, B("AB")), (Bytes{0x02, 0x00, 0x5E, 0xDC}));
}

TEST(PackageParseTest, BaseParserIsInert) {
    BasePackageParse base;
    Bytes data{4, 0, 1, 2, 3, 4};
    unsigned frameSize = 9, bodyLength = 9;
    int error = 9;
    EXPECT_EQ(base.Parse(data.data(), 6, &frameSize, &bodyLength, &error), nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(base.GetHeaderSize(4), 0u);
    EXPECT_EQ(base.Pack(data.data(), data.data(), 2), 0u);
    EXPECT_TRUE(base.Encode(data.data(), 6));
    EXPECT_EQ(data, (Bytes{4, 0, 1, 2, 3, 4}));
    EXPECT_TRUE(base.Check());
}

}  // namespace
