// The object table files: every optional field survives a write and a read, a model table without
// header flags drops what it does not announce, and damaged files are refused whole with a reason.
#include <gtest/gtest.h>

#include <cstring>

#include "world/objects/TerrainObjectTable.h"

using namespace D3D_Engine;

namespace {

// Builds a used slot whose low seventeen flag bits are all set, so the write and read tests cover
// the optional fields together. The values differ from the defaults checked below (alpha 128
// against 255, randomValue 9 against -1, prtSize 256 against 128, physicsA 3 against 1), so a
// field lost on the way cannot pass as a default. Model index 1 needs a model count of at least 2
// when the table is parsed.
ObjectTableObject FullObject() {
    ObjectTableObject o;
    o.used = true;
    o.flags = 0x1FFFF;
    o.id = 42;
    o.model = 1;
    o.placement._41 = 10.0f;
    o.placement._42 = -3.5f;
    o.boxMin[0] = -1.0f;
    o.boxMax[2] = 2.0f;
    o.group = 7;
    o.animate = 0;
    o.animation = 1;
    o.renderFlags = 0x880;
    o.alpha = 128;
    o.visibleRange = -50;
    o.randomValue = 9;
    o.uvTransform[2][1] = 0.25f;
    o.prtNumber = 12;
    o.prtFlag = 1;
    o.prtSize = 256;
    o.bitMark = 0xF0;
    o.hideMark = 0x123;
    o.physicsA = 3;
    o.physicsB = 1.5f;
    o.collisionGroup = 4;
    return o;
}

// Compares field by field, so a failure names the field that differs. The matrix and the float
// arrays are compared byte for byte, which demands the exact bits back, with no rounding
// tolerance. A field added to ObjectTableObject needs a line here, or its loss goes unnoticed.
void ExpectSame(const ObjectTableObject& a, const ObjectTableObject& b) {
    EXPECT_EQ(a.used, b.used);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(0, std::memcmp(&a.placement, &b.placement, sizeof(D3DXMATRIX)));
    EXPECT_EQ(0, std::memcmp(a.boxMin, b.boxMin, sizeof(a.boxMin)));
    EXPECT_EQ(0, std::memcmp(a.boxMax, b.boxMax, sizeof(a.boxMax)));
    EXPECT_EQ(a.group, b.group);
    EXPECT_EQ(a.animate, b.animate);
    EXPECT_EQ(a.animation, b.animation);
    EXPECT_EQ(a.renderFlags, b.renderFlags);
    EXPECT_EQ(a.alpha, b.alpha);
    EXPECT_EQ(a.visibleRange, b.visibleRange);
    EXPECT_EQ(a.randomValue, b.randomValue);
    EXPECT_EQ(0, std::memcmp(a.uvTransform, b.uvTransform, sizeof(a.uvTransform)));
    EXPECT_EQ(a.prtNumber, b.prtNumber);
    EXPECT_EQ(a.prtFlag, b.prtFlag);
    EXPECT_EQ(a.prtSize, b.prtSize);
    EXPECT_EQ(a.bitMark, b.bitMark);
    EXPECT_EQ(a.hideMark, b.hideMark);
    EXPECT_EQ(a.physicsA, b.physicsA);
    EXPECT_EQ(a.physicsB, b.physicsB);
    EXPECT_EQ(a.collisionGroup, b.collisionGroup);
}

}  // namespace

TEST(ObjectTableFiles, EveryFieldSurvivesWriteAndRead) {
    ObjectModelTable models;
    // headerFlags keeps its default here, and the render order and UV channel checked below depend
    // on that: a table with headerFlags 0 loses both.
    models.models.push_back({TERRAIN_MODEL_FLAGS_RENDERORDER, "trees\\oak.p3d", "oak", 2, -5});
    models.models.push_back({0, "fire.ptl", "fire", -1, 0});
    ObjectModelTable modelsBack;
    std::string error;
    const std::vector<uint8_t> mb = WriteObjectModelTable(models);
    ASSERT_TRUE(ParseObjectModelTable(mb.data(), mb.size(), modelsBack, error)) << error;
    ASSERT_EQ(modelsBack.models.size(), 2u);
    EXPECT_EQ(modelsBack.models[0].file, "trees\\oak.p3d");
    EXPECT_EQ(modelsBack.models[0].renderOrder, -5);
    EXPECT_EQ(modelsBack.models[0].prtUVChannel, 2);
    EXPECT_EQ(modelsBack.models[1].mesh, "fire");

    std::vector<ObjectTableAnimate> animates(1);
    // The empty third string checks that a zero-length name reads back empty without shifting what
    // follows it, and two entries make the reader step from one entry to the next.
    animates[0] = {"door.bon", "door", "", 0xABCD, {{TERRAIN_BG_FLAGS_LOOP, 3, 0.5f}, {2, 1, 2.0f}}};
    std::vector<ObjectTableAnimate> animatesBack;
    const std::vector<uint8_t> ab = WriteObjectAnimateTable(animates);
    ASSERT_TRUE(ParseObjectAnimateTable(ab.data(), ab.size(), animatesBack, error)) << error;
    ASSERT_EQ(animatesBack.size(), 1u);
    EXPECT_EQ(animatesBack[0].bon, "door.bon");
    EXPECT_EQ(animatesBack[0].table, "");
    EXPECT_EQ(animatesBack[0].word, 0xABCDu);
    ASSERT_EQ(animatesBack[0].entries.size(), 2u);
    EXPECT_EQ(animatesBack[0].entries[0].animation, 3);
    EXPECT_EQ(animatesBack[0].entries[1].speed, 2.0f);

    // A used object with every optional field, a free slot, and one with none of them.
    std::vector<ObjectTableObject> objects(3);
    // Slot 1 stays default-constructed. It must come back as a slot of its own, since objects are
    // addressed by position and dropping it would move the third one.
    objects[0] = FullObject();
    objects[2].used = true;
    objects[2].flags = TERRAIN_OBJECT_FLAGS_VISIBLE;
    objects[2].model = 0;
    std::vector<ObjectTableObject> back;
    const std::vector<uint8_t> ob = WriteObjectTable(objects);
    // The 2 is the model count that indices are checked against; the used slots hold 1 and 0, both
    // inside 0..1.
    ASSERT_TRUE(ParseObjectTable(ob.data(), ob.size(), 2, back, error)) << error;
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        ExpectSame(objects[i], back[i]);
    // Absent fields read as their defaults.
    EXPECT_EQ(back[2].alpha, 255);
    EXPECT_EQ(back[2].randomValue, -1);
    EXPECT_EQ(back[2].prtSize, 128);
    EXPECT_EQ(back[2].physicsA, 1);
}

TEST(ObjectTableFiles, ModelTableWithoutHeaderFlagsDropsModelFlagsAndChannels) {
    ObjectModelTable t;
    t.headerFlags = 0;
    t.models.push_back({0, "a.p3d", "a", -1, 0});
    std::vector<uint8_t> bytes = WriteObjectModelTable(t);
    // Model flags 0x4 in the file: discarded, and no render order follows.
    bytes[16] = TERRAIN_MODEL_FLAGS_RENDERORDER;
    ObjectModelTable back;
    std::string error;
    ASSERT_TRUE(ParseObjectModelTable(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.models[0].flags, 0u);
    EXPECT_EQ(back.models[0].renderOrder, 0);
    EXPECT_EQ(back.models[0].prtUVChannel, -1);
}

TEST(ObjectTableFiles, DamagedFilesAreRefusedWholeWithAReason) {
    ObjectModelTable models;
    models.models.push_back({TERRAIN_MODEL_FLAGS_RENDERORDER, "oak.p3d", "oak", 0, 1});
    std::vector<ObjectTableAnimate> animates(1);
    animates[0] = {"door.bon", "door", "door.bal", 0, {{1, 0, 1.0f}}};
    std::vector<ObjectTableObject> objects(2);
    objects[0] = FullObject();
    // The parses below pass a model count of 1, so index 1 from FullObject would be refused for
    // itself and hide the damage under test.
    objects[0].model = 0;
    const std::vector<uint8_t> mb = WriteObjectModelTable(models), ab = WriteObjectAnimateTable(animates),
                               ob = WriteObjectTable(objects);

    // Every cut of every file is refused, and the output keeps what it held.
    for (size_t n = 0; n < mb.size(); ++n) {
        ObjectModelTable out;
        // 77 marks the output: a parser that filled it before finding the cut would overwrite the
        // value.
        out.headerFlags = 77;
        std::string error;
        EXPECT_FALSE(ParseObjectModelTable(mb.data(), n, out, error)) << n;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out.headerFlags, 77u);
    }
    for (size_t n = 0; n < ab.size(); ++n) {
        // Three elements match neither the one animation nor the two objects in the files, so a
        // partly filled or cleared output shows in its size.
        std::vector<ObjectTableAnimate> out(3);
        std::string error;
        EXPECT_FALSE(ParseObjectAnimateTable(ab.data(), n, out, error)) << n;
        EXPECT_EQ(out.size(), 3u);
    }
    for (size_t n = 0; n < ob.size(); ++n) {
        std::vector<ObjectTableObject> out(3);
        std::string error;
        EXPECT_FALSE(ParseObjectTable(ob.data(), n, 1, out, error)) << n;
        EXPECT_EQ(out.size(), 3u);
    }

    struct Case {
        const char* name;
        int file;  // 0 model, 1 animation, 2 object table
        size_t offset;
        uint32_t value;
        const char* reason;
    };
    // Offsets follow the tables written above. The entry count sits at byte 56, and the 8, 4 and 8
    // in its sum are the lengths of "door.bon", "door" and "door.bal", so renaming those strings
    // moves it. Length 300 also runs past the end of the file, yet the 259 limit must be the
    // reason given; 250 stays under that limit, so only the end check can refuse it. Model index 1
    // is the first one outside a table of one model.
    const Case cases[] = {
        {"model count beyond the bytes", 0, 12, 1000000, "count"},
        {"file name over 259 bytes", 0, 20, 300, "259"},
        {"mesh name past the end", 0, 24, 250, "past the end"},
        {"animation count negative", 1, 12, 0xFFFFFFFF, "count"},
        {"entry count beyond the bytes", 1, 16 + 16 + 8 + 4 + 8 + 4, 99999, "count"},
        {"object count beyond the bytes", 2, 0, 500, "count"},
        {"used byte 2", 2, 4, 2, "used byte"},
        {"model index outside the table", 2, 4 + 1 + 8, 1, "model index"},
        {"negative model index", 2, 4 + 1 + 8, 0xFFFFFFFF, "model index"},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so one case's damage never reaches the next.
        std::vector<uint8_t> bytes = c.file == 0 ? mb : c.file == 1 ? ab : ob;
        // The used flag is a single byte; a four-byte write would also clear three bytes of the
        // field after it.
        if (c.file == 2 && c.offset == 4) {
            bytes[4] = static_cast<uint8_t>(c.value);
        } else {
            // Writes the value low byte first: 500 becomes F4 01 00 00.
            for (int k = 0; k < 4; ++k)
                bytes[c.offset + size_t(k)] = static_cast<uint8_t>(c.value >> (8 * k));
        }
        std::string error;
        bool ok;
        if (c.file == 0) {
            ObjectModelTable out;
            ok = ParseObjectModelTable(bytes.data(), bytes.size(), out, error);
        } else if (c.file == 1) {
            std::vector<ObjectTableAnimate> out;
            ok = ParseObjectAnimateTable(bytes.data(), bytes.size(), out, error);
        } else {
            std::vector<ObjectTableObject> out;
            ok = ParseObjectTable(bytes.data(), bytes.size(), 1, out, error);
        }
        EXPECT_FALSE(ok) << c.name;
        // Matching the reason shows that the intended check refused the file, not another one that
        // the same damage happened to trip.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}
