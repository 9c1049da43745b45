/*
 * Parses emitter text into a record of numbers, source box and template description. The main loop
 * hands each key and value to a dispatcher that tries tables of plain fields first, then indexed
 * components, vectors and the two block keys. Block keys read their following lines through the
 * same cursor, so the main loop resumes after whatever they consumed. Values are written over the
 * defaults in the order met, which makes a later line win over an earlier one.
 */
#include "scene/particles/EmitterFileReader.h"

#include <cstring>

namespace D3D_Engine {

namespace {

// "null" in any letter case means no path.
std::string BlockPath(const std::string& value) {
    const std::string lower = LowerParticlePath(value);
    return lower == "null" ? std::string() : lower;
}

// Ties a key to a member of TEmitterParams by pointer to member, so one loop can serve all fields
// of a type. A new plain field needs only a new table row.
struct FloatKey {
    const char* name;
    float TEmitterParams::*field;
};

struct IntKey {
    const char* name;
    int32_t TEmitterParams::*field;
};

struct BoolKey {
    const char* name;
    bool TEmitterParams::*field;
};

// Keys are compared exactly, letter case included, and their spelling belongs to the file format:
// "MinFroce" is what sets MinForce, and "TotleFrameTime" must stay as written for files to be
// read.
const FloatKey kFloatKeys[] = {
    {"EmitterLife", &TEmitterParams::EmitterLife},
    {"MinParticleLife", &TEmitterParams::MinParticleLife},
    {"MaxParticleLife", &TEmitterParams::MaxParticleLife},
    {"MinFroce", &TEmitterParams::MinForce},
    {"MaxFroce", &TEmitterParams::MaxForce},
    {"MinAngle", &TEmitterParams::MinAngle},
    {"MaxAngle", &TEmitterParams::MaxAngle},
    {"MinStartScale", &TEmitterParams::MinStartScale},
    {"MaxStartScale", &TEmitterParams::MaxStartScale},
    {"MinRotate", &TEmitterParams::MinRotate},
    {"MaxRotate", &TEmitterParams::MaxRotate},
    {"AlphaStart", &TEmitterParams::AlphaStart},
    {"AlphaMid", &TEmitterParams::AlphaMid},
    {"AlphaEnd", &TEmitterParams::AlphaEnd},
    {"RsgPercent", &TEmitterParams::RsgPercent},
    {"RsgMinFactor0", &TEmitterParams::RsgMinFactor0},
    {"RsgMaxFactor0", &TEmitterParams::RsgMaxFactor0},
    {"RsgMinLife", &TEmitterParams::RsgMinLife},
    {"RsgMaxLife", &TEmitterParams::RsgMaxLife},
    {"EnvAffectFactor", &TEmitterParams::EnvAffectFactor},
    {"TotleFrameTime", &TEmitterParams::TotleFrameTime},
    {"FalloffRadius", &TEmitterParams::FalloffRadius},
    {"MinStartFrame", &TEmitterParams::MinStartFrame},
    {"MaxStartFrame", &TEmitterParams::MaxStartFrame},
    {"MinStartRotate", &TEmitterParams::MinStartRotate},
    {"MaxStartRotate", &TEmitterParams::MaxStartRotate},
};

const IntKey kIntKeys[] = {
    {"MaxParticle", &TEmitterParams::MaxParticle}, {"ShakeMode", &TEmitterParams::ShakeMode},
    {"EResurge", &TEmitterParams::EResurge},       {"EnvMode", &TEmitterParams::EnvMode},
    {"StartFrame", &TEmitterParams::StartFrame},   {"EndFrame", &TEmitterParams::EndFrame},
    {"HMirror", &TEmitterParams::HMirror},         {"VMirror", &TEmitterParams::VMirror},
    {"AxisType", &TEmitterParams::AxisType},
};

const BoolKey kBoolKeys[] = {
    {"SaturationScale", &TEmitterParams::SaturationScale},
    {"LockScale", &TEmitterParams::LockScale},
    {"Inverse", &TEmitterParams::Inverse},
    {"AbsolutePos", &TEmitterParams::AbsolutePos},
};

// Keys naming one component of an array: OriDirX.., OriPosX.., SKMinFactor0.., SKMaxFactor0..
bool ReadIndexedFloat(TEmitterParams& p, const std::string& key, const std::string& value) {
    // The table is built on each call because its targets point into the arrays of the record
    // being filled.
    struct Indexed {
        const char* prefix;
        float* target;
        int count;
        bool axisLetters;
    };
    const Indexed table[] = {
        {"OriDir", p.OriDir, 3, true},
        {"OriPos", p.OriPos, 3, true},
        {"SKMinFactor", p.SKMinFactor, 4, false},
        {"SKMaxFactor", p.SKMaxFactor, 4, false},
    };
    for (const Indexed& entry : table) {
        const size_t length = std::strlen(entry.prefix);
        // Requires the prefix plus exactly one more character, so "OriDir" alone or "OriDirXY"
        // matches no entry.
        if (key.size() != length + 1 || key.compare(0, length, entry.prefix) != 0)
            continue;
        const char c = key[length];
        // Maps the last character to an array index: "OriPosY" gives 1 and "SKMinFactor3" gives 3.
        // Axis letters must be upper case.
        const int index = entry.axisLetters ? (c == 'X'   ? 0
                                               : c == 'Y' ? 1
                                               : c == 'Z' ? 2
                                                          : -1)
                                            : (c >= '0' && c <= '3' ? c - '0' : -1);
        // The prefix matched but the component does not exist, as in "OriDirW". The caller then
        // finds no other match either, and the line has no effect.
        if (index < 0 || index >= entry.count)
            return false;
        ParseParticleFloat(value.c_str(), &entry.target[index]);
        return true;
    }
    return false;
}

// Rule decides what happens to components the line does not give. With the single number 2, rule 1
// writes 2, 2, 2, rule 2 writes 2, 0, 0, and rule 0 writes the first and keeps the other two. With
// no number at all, rules 0 and 1 leave the target alone, while rule 2 sets it to zero.
void ReadVector(const std::string& value, float* target, int rule) {
    float v[3];
    const int n = ParseParticleFloats(value, v, 3);
    for (int i = 0; i < 3; ++i) {
        if (i < n)
            target[i] = v[i];
        else if (rule == 1 && n > 0)
            target[i] = v[0];  // scale rates: missing components repeat the first
        else if (rule == 2)
            target[i] = 0.0f;  // offsets: missing components are 0
    }
}

// Tries the groups from plain fields to blocks and stops at the first match. The cursor is needed
// only by the block keys, which read further lines.
void ApplyKey(TEmitterFileRecord* record, ParticleTextCursor& cursor, const std::string& key,
              const std::string& value) {
    TEmitterParams& p = record->Params;
    for (const FloatKey& entry : kFloatKeys) {
        if (key == entry.name) {
            ParseParticleFloat(value.c_str(), &(p.*entry.field));
            return;
        }
    }
    if (key == "MinCount" || key == "MaxCount") {
        ParseParticleFloat(value.c_str(), key == "MinCount" ? &p.MinCount : &p.MaxCount);
        // The mean is worked out again whenever either bound changes, so the order of the two
        // lines does not matter. A file giving only MinCount 30 pairs it with the default maximum
        // of 20 and gets 25.
        p.MeanCount = (p.MinCount + p.MaxCount) * 0.5f;
        return;
    }
    for (const IntKey& entry : kIntKeys) {
        if (key == entry.name) {
            ParseParticleInt(value.c_str(), &(p.*entry.field));
            return;
        }
    }
    for (const BoolKey& entry : kBoolKeys) {
        if (key == entry.name) {
            int32_t v = 0;
            ParseParticleInt(value.c_str(), &v);
            // Flags are written as integers: 0 is false, and other numbers such as 1 or -1 are
            // true.
            p.*entry.field = v != 0;
            return;
        }
    }
    if (ReadIndexedFloat(p, key, value))
        return;
    if (key == "MinScale" || key == "MaxScale") {
        ReadVector(value, key == "MinScale" ? p.MinScale : p.MaxScale, 1);
    } else if (key == "ShootOffset") {
        ReadVector(value, p.ShootOffset, 2);
    } else if (key == "ColorStart" || key == "ColorEnd") {
        ReadVector(value, key == "ColorStart" ? p.ColorStart : p.ColorEnd, 0);
    } else if (key == "AxisUp" || key == "AxisLeft" || key == "AxisDir") {
        ReadVector(value, key == "AxisUp" ? p.AxisUp : key == "AxisLeft" ? p.AxisLeft : p.AxisDir, 0);
    } else if (key == "EmitterSrcType") {
        // Starts at -1, which is no accepted kind, so a value that stores no number is counted as
        // an unknown type.
        int32_t type = -1;
        ParseParticleInt(value.c_str(), &type);
        // Drops the box of an earlier block before the type is checked, so a later unknown type
        // leaves the record without a source.
        record->iSourceKind = 0;
        if (type != 0) {
            ++record->iBadSourceTypes;
            return;
        }
        static const char* const kCorners[6] = {"AABBLocalMinX", "AABBLocalMinY", "AABBLocalMinZ",
                                                "AABBLocalMaxX", "AABBLocalMaxY", "AABBLocalMaxZ"};
        float corners[6] = {0, 0, 0, 0, 0, 0};
        // The corner lines are asked for in this fixed order, minimum before maximum. One that
        // does not match leaves its corner at 0.
        for (int i = 0; i < 6; ++i) {
            std::string number;
            if (cursor.ReadNamedLine(kCorners[i], &number))
                ParseParticleFloat(number.c_str(), &corners[i]);
        }
        record->iSourceKind = 1;
        for (int i = 0; i < 3; ++i) {
            record->BoxMin[i] = corners[i];
            record->BoxMax[i] = corners[i + 3];
        }
    } else if (key == "EmitterObjType") {
        int32_t type = -1;
        ParseParticleInt(value.c_str(), &type);
        // Clears everything an earlier object block set, so a billboard followed by an emitter
        // block leaves no billboard data behind.
        record->iObjectKind = 0;
        record->strEmitterFile.clear();
        record->Board = TBillBoardBlock();
        if (type == 128) {
            std::string name;
            // The result is not checked: without this line the name stays empty, yet the kind is
            // still 128.
            cursor.ReadNamedLine("EmitterFileName", &name);
            record->strEmitterFile = name;
            record->iObjectKind = 128;
        } else if (type == 64) {
            ReadBillBoardBlock(cursor, &record->Board);
            record->iObjectKind = 64;
        } else {
            ++record->iBadObjectTypes;
        }
    }
}

}  // namespace

// Asks for the lines in the order the format lays them down, each one optional. The block is reset
// first, so a line that is absent leaves the default rather than a value from an earlier block.
void ReadBillBoardBlock(ParticleTextCursor& cursor, TBillBoardBlock* block) {
    *block = TBillBoardBlock();
    std::string value;
    if (cursor.ReadNamedLine("BillWidth", &value))
        ParseParticleFloat(value.c_str(), &block->fWidth);
    if (cursor.ReadNamedLine("BillHeight", &value))
        ParseParticleFloat(value.c_str(), &block->fHeight);
    if (cursor.ReadNamedLine("BillCameraBoard", &value))
        ParseParticleInt(value.c_str(), &block->iCameraBoard);
    if (cursor.ReadNamedLine("BillTex", &value))
        block->strTexture = BlockPath(value);
    if (cursor.ReadNamedLine("NorTex", &value))
        block->strNormalTexture = BlockPath(value);
    if (cursor.ReadNamedLine("BillTexCol", &value))
        ParseParticleInt(value.c_str(), &block->iColumns);
    if (cursor.ReadNamedLine("BillTexRow", &value))
        ParseParticleInt(value.c_str(), &block->iRows);
    if (cursor.ReadNamedLine("BillTexTotle", &value))
        ParseParticleInt(value.c_str(), &block->iTotal);
    if (cursor.ReadNamedLine("BillRenderType", &value))
        ParseParticleInt(value.c_str(), &block->iRenderType);
    if (cursor.ReadNamedLine("BillCenterX", &value))
        ParseParticleFloat(value.c_str(), &block->fCenterX);
    if (cursor.ReadNamedLine("BillCenterY", &value))
        ParseParticleFloat(value.c_str(), &block->fCenterY);
    if (cursor.ReadNamedLine("BillDepth", &value))
        ParseParticleFloat(value.c_str(), &block->fDepth);
}

void ReadEmitterFile(const char* text, size_t size, TEmitterFileRecord* record) {
    *record = TEmitterFileRecord();
    // Text beyond kMaxParticleFileSize is ignored, which bounds the work on a huge file.
    ParticleTextCursor cursor(text, size < kMaxParticleFileSize ? size : kMaxParticleFileSize);
    std::string line, key, value;
    while (!cursor.AtEnd() && cursor.ReadLine(&line)) {
        // Works for an empty line too, since the first character of an empty std::string reads as
        // the null character.
        if (line[0] == '/')
            continue;
        if (!SplitParticleKeyValue(line, &key, &value))
            continue;
        // May move the cursor past several lines when the key opens a block.
        ApplyKey(record, cursor, key, value);
    }
}

}  // namespace D3D_Engine
