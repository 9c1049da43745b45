// Emitter and link-board files read into records: keys, defaults, blocks, and the limits that keep
// hostile files harmless.
#include "scene/particles/EmitterFileReader.h"
#include "scene/particles/LinkboardFileReader.h"
#include "scene/particles/ParticleText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace D3D_Engine;

// Every call starts from a fresh record, so nothing carries over between two reads in one test.
// The text goes in with its length, and the tests judge a read only by what it left in the record.
TEmitterFileRecord Read(const std::string& text) {
    TEmitterFileRecord record;
    ReadEmitterFile(text.data(), text.size(), &record);
    return record;
}

TEST(EmitterFileReader, EmptyFileGivesTheDefaults) {
    const TEmitterFileRecord r = Read("");
    EXPECT_FLOAT_EQ(r.Params.EmitterLife, -1.0f);
    EXPECT_FLOAT_EQ(r.Params.MaxAngle, 60.0f);
    EXPECT_EQ(r.Params.MaxParticle, 1000);
    // The default counts are not averaged when neither count key was read, so the mean stays 0
    // here although the maximum defaults to 20.
    EXPECT_FLOAT_EQ(r.Params.MeanCount, 0.0f);
    EXPECT_TRUE(r.Params.AbsolutePos);
    // Kind 0 stands for no usable block read. It differs from a file's own EmitterSrcType = 0,
    // which is stored as kind 1.
    EXPECT_EQ(r.iSourceKind, 0);
    EXPECT_EQ(r.iObjectKind, 0);
}

TEST(EmitterFileReader, VectorRulesCountsAndFlags) {
    const TEmitterFileRecord r =
        Read("MinScale = 2\r\nMaxScale = 1,3\r\nShootOffset = 0.5\r\nMinCount = 4\r\nColorEnd = 0.5\r\n"
             "Inverse = 1\r\nemitterlife = 5\r\nOriDirY = 2\r\nSKMaxFactor3 = 7\r\nMaxParticle = 99999999999\r\n");
    // Components a line leaves out are filled by a rule that depends on the key. Scales repeat the
    // first number, so "1,3" becomes 1, 3, 1. An offset gets 0 and an end colour gets 1.
    EXPECT_EQ(std::vector<float>(r.Params.MinScale, r.Params.MinScale + 3), std::vector<float>({2, 2, 2}));
    EXPECT_EQ(std::vector<float>(r.Params.MaxScale, r.Params.MaxScale + 3), std::vector<float>({1, 3, 1}));
    EXPECT_EQ(std::vector<float>(r.Params.ShootOffset, r.Params.ShootOffset + 3), std::vector<float>({0.5f, 0, 0}));
    EXPECT_EQ(std::vector<float>(r.Params.ColorEnd, r.Params.ColorEnd + 3), std::vector<float>({0.5f, 1, 1}));
    // Only MinCount read: the mean uses the default maximum of 20.
    EXPECT_FLOAT_EQ(r.Params.MeanCount, 12.0f);
    EXPECT_TRUE(r.Params.Inverse);
    EXPECT_TRUE(r.Params.AbsolutePos);
    EXPECT_FLOAT_EQ(r.Params.EmitterLife, -1.0f);  // keys are case-sensitive
    EXPECT_FLOAT_EQ(r.Params.OriDir[1], 2.0f);
    EXPECT_FLOAT_EQ(r.Params.SKMaxFactor[3], 7.0f);
    // 99999999999 does not fit in 32 bits, so it stops at the largest int instead of wrapping or
    // falling back to the default of 1000.
    EXPECT_EQ(r.Params.MaxParticle, 2147483647);

    // With both keys present the mean is (4 + 8) / 2 = 6.
    const TEmitterFileRecord both = Read("MinCount = 4\nMaxCount = 8\n");
    EXPECT_FLOAT_EQ(both.Params.MeanCount, 6.0f);
}

// Lists of numbers are read as "%f,%f,%f" (and "%d,%d,...") read them: blanks may stand before a
// number, but its comma must follow it at once.
TEST(EmitterFileReader, NumberListsAreReadAsTheirFormatReadsThem) {
    // In "1 ,3" the blank before the comma ends the list after one number, so all three components
    // become 1. In "1,3 ,5" it ends after two, and the third component takes the first number, 1,
    // not the last one read.
    const struct {
        const char* value;
        std::vector<float> scale;  // MaxScale: components not given take the first one's value
    } cases[] = {
        {"1,3,5", {1, 3, 5}}, {"1, 3", {1, 3, 1}}, {" 1,3", {1, 3, 1}},   {"1 ,3", {1, 1, 1}},
        {"1,,3", {1, 1, 1}},  {"1;3", {1, 1, 1}},  {"1,3 ,5", {1, 3, 1}}, {"2.5e1,-1", {25, -1, 25}},
    };
    for (const auto& c : cases) {
        const TEmitterFileRecord r = Read(std::string("MaxScale = ") + c.value + "\r\n");
        EXPECT_EQ(std::vector<float>(r.Params.MaxScale, r.Params.MaxScale + 3), c.scale) << c.value;
    }
    // Integer lists stop the same way, and at a number that is no integer.
    const std::string text = "Layer = 1.5,3,2.5\r\nLayerColor = 10 ,20,30,40\r\n";
    // In "1.5,3,2.5" the integer read takes 1 and then meets a point where a comma must stand. The
    // frame becomes 1, while render type and width keep their default of 0.
    TLinkboardFileRecord board;
    ReadLinkboardFile(text.data(), text.size(), &board);
    ASSERT_EQ(board.Layers.size(), 1u);
    EXPECT_EQ(board.Layers[0].dwColor, 0xFF0AFFFFu);  // red 10, the rest at their default of 255
    EXPECT_EQ(board.Layers[0].iTexFrame, 1);
    EXPECT_EQ(board.Layers[0].iRenderType, 0);
    EXPECT_FLOAT_EQ(board.Layers[0].fWidth, 0.0f);
}

// An integer past an int's range, one alone ("%d") or in a list ("%d,%d"), stands at the end of the range it
// passed, below as above.
TEST(EmitterFileReader, IntegersPastAnIntStopAtTheEndTheyPassed) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999", INT32_MIN},
        {"-7", -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t alone = 0;
        ASSERT_TRUE(ParseParticleInt(c.text, &alone));
        EXPECT_EQ(alone, c.value);
        // The leading "5," puts the tested number second, which takes it through the list path. A
        // count of 2 shows that a clamped number still counts as read and does not end the list.
        int32_t list[2] = {};
        ASSERT_EQ(ParseParticleInts(std::string("5,") + c.text, list, 2), 2);
        EXPECT_EQ(list[1], c.value);
    }
}

TEST(EmitterFileReader, BlocksAndCommentsAroundThem) {
    const TEmitterFileRecord r =
        Read("EmitterSrcType = 0\r\nAABBLocalMinX = -1\r\nAABBLocalMinY = -2\r\nAABBLocalMinZ = -3\r\n"
             "AABBLocalMaxX = 1\r\nAABBLocalMaxY = 2\r\nAABBLocalMaxZ = 3\r\n// a comment\r\n"
             "EmitterObjType = 64\r\nBillWidth = 2.5\r\nBillHeight = 1.5\r\nBillCameraBoard = 1\r\n"
             "BillTex = NULL\r\nNorTex = Fx\\N.TGA\r\nBillTexCol = 4\r\nBillTexRow = 2\r\nBillTexTotle = 8\r\n"
             "BillRenderType = 3\r\nBillCenterX = 0.25\r\nBillCenterY = 0\r\nBillDepth = 0.5\r\n"
             "/ another comment\r\nMaxAngle = 10\r\n");
    // The file's type 0 is stored as 1, which leaves 0 free to mean no source.
    EXPECT_EQ(r.iSourceKind, 1);
    EXPECT_FLOAT_EQ(r.BoxMin[1], -2.0f);
    EXPECT_FLOAT_EQ(r.BoxMax[2], 3.0f);
    ASSERT_EQ(r.iObjectKind, 64);
    EXPECT_FLOAT_EQ(r.Board.fWidth, 2.5f);
    EXPECT_EQ(r.Board.iCameraBoard, 1);
    // The word NULL means no texture and gives an empty name. Real texture names are lowercased
    // with their backslashes kept, while a nested emitter's file name keeps its case.
    EXPECT_EQ(r.Board.strTexture, "");
    EXPECT_EQ(r.Board.strNormalTexture, "fx\\n.tga");
    EXPECT_EQ(r.Board.iColumns, 4);
    EXPECT_EQ(r.Board.iTotal, 8);
    EXPECT_EQ(r.Board.iRenderType, 3);
    EXPECT_FLOAT_EQ(r.Board.fCenterX, 0.25f);
    EXPECT_FLOAT_EQ(r.Board.fDepth, 0.5f);
    // This key stands after both blocks and a comment with a single slash, so it shows that the
    // reader returns to ordinary keys once a block is over.
    EXPECT_FLOAT_EQ(r.Params.MaxAngle, 10.0f);
}

TEST(EmitterFileReader, NestedEmitterUnsupportedTypesAndBrokenValues) {
    const TEmitterFileRecord nested = Read("EmitterObjType = 128\nEmitterFileName = Sparks\\Trail.emt\n");
    EXPECT_EQ(nested.iObjectKind, 128);
    EXPECT_EQ(nested.strEmitterFile, "Sparks\\Trail.emt");

    const TEmitterFileRecord bad =
        Read("EmitterSrcType = 3\nEmitterObjType = 7\nMinAngle = nan\nMaxAngle = 1e999\nMinFroce = x\n");
    // Unsupported types are counted, not stored, so the caller can report them while both kinds
    // stay 0.
    EXPECT_EQ(bad.iBadSourceTypes, 1);
    EXPECT_EQ(bad.iBadObjectTypes, 1);
    EXPECT_EQ(bad.iSourceKind, 0);
    EXPECT_EQ(bad.iObjectKind, 0);
    // Text that is not a number, a nan and a value too large for a float all leave the field at
    // its default.
    EXPECT_FLOAT_EQ(bad.Params.MinAngle, 0.0f);
    EXPECT_FLOAT_EQ(bad.Params.MaxAngle, 60.0f);
    EXPECT_FLOAT_EQ(bad.Params.MinForce, 1.0f);
}

TEST(EmitterFileReader, LongLinesAndTextWithoutLineEndStayBounded) {
    // The value is far longer than kMaxParticleValue and has no line end, so only the reader's own
    // limits can stop it.
    std::string text = "BillTex = " + std::string(100000, 'a');
    TEmitterFileRecord r = Read("EmitterObjType = 64\n" + text);
    EXPECT_EQ(r.iObjectKind, 64);
    EXPECT_LE(r.Board.strTexture.size(), kMaxParticleValue);
    // A text cut in the middle of a key stops cleanly.
    const std::string cut = "MaxAngle = 3";
    // The first four characters are "MaxA", a key with neither equals sign nor value, so MaxAngle
    // keeps its default.
    r = Read(cut.substr(0, 4));
    EXPECT_FLOAT_EQ(r.Params.MaxAngle, 60.0f);
}

TEST(LinkboardFileReader, LayersTheirLinesAndWhatIsIgnored) {
    // Colour and animation lines belong to the latest Layer line above them. The first LayerColor
    // has no layer yet and is dropped, and a comment in between does not break the link.
    const std::string text = "LayerColor = 1,2,3,4,5,6,7,8\r\n"
                             "Tex = Fx\\Beam.TGA\r\n"
                             "Layer = 1,3,2.5,0,0.25,1,0\r\n"
                             "// between\r\n"
                             "LayerAnimate = 2,2,9,-1.0,0,-1,0,3\r\n"
                             "LayerColor = 255,128,64,32,1,2,3,4\r\n"
                             "Layer = 0\r\n";
    TLinkboardFileRecord r;
    ReadLinkboardFile(text.data(), text.size(), &r);
    EXPECT_TRUE(r.bTexture);
    EXPECT_EQ(r.strTexture, "fx\\beam.tga");
    ASSERT_EQ(r.Layers.size(), 2u);
    const TLinkboardLayerRecord& first = r.Layers[0];
    EXPECT_EQ(first.iTexFrame, 1);
    EXPECT_EQ(first.iRenderType, 3);
    EXPECT_FLOAT_EQ(first.fWidth, 2.5f);
    EXPECT_FLOAT_EQ(first.fCenterX, 0.25f);
    EXPECT_TRUE(first.bHMirror);
    EXPECT_FALSE(first.bVMirror);
    EXPECT_TRUE(first.bAnimate);
    EXPECT_EQ(first.iTotal, 9);
    EXPECT_FLOAT_EQ(first.fFrameTime, -1.0f);
    EXPECT_EQ(first.iEnd, -1);
    EXPECT_EQ(first.iMaxStart, 3);
    // The file lists red, green, blue, alpha, but alpha goes in the top byte: 255,128,64,32 packs
    // to 20 FF 80 40 in hex. Had the dropped first line been applied, this would be 0x04010203.
    EXPECT_EQ(first.dwColor, 0x20FF8040u);
    EXPECT_EQ(first.dwColor2, 0x04010203u);
    // A short Layer line keeps the defaults of the fields it leaves out.
    EXPECT_FLOAT_EQ(r.Layers[1].fCenterX, 0.5f);
    // No LayerColor follows the second layer, and the first layer's colour does not carry over to
    // it.
    EXPECT_FALSE(r.Layers[1].bColor);
}

TEST(LinkboardFileReader, LayerCountIsBounded) {
    std::string text;
    // The count must stay above kMaxLinkboardLayers, or the equality below would no longer show
    // that surplus layers are dropped.
    for (int i = 0; i < 200; ++i)
        text += "Layer = 0,0,1,0,0.5,0,0\n";
    TLinkboardFileRecord r;
    ReadLinkboardFile(text.data(), text.size(), &r);
    EXPECT_EQ(r.Layers.size(), kMaxLinkboardLayers);
}

}  // namespace
