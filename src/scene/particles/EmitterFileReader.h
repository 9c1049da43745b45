#pragma once
// Reader of the particle text formats that describe emitters: the emitter file (key = value lines)
// and the billboard text block embedded in it. Turns bytes into records without touching the
// device or any pool; the emitter definition (EmitterData.h) builds its shape and template object
// from the record.
#include "scene/particles/ParticleText.h"

#include <cstdint>
#include <string>

namespace D3D_Engine {

// The twelve lines of a billboard text block. Paths are lower-cased; "null" is kept as the empty
// path. Lines that do not match leave 0 or the empty path.
struct TBillBoardBlock {
    float fWidth = 0.0f;
    float fHeight = 0.0f;
    int32_t iCameraBoard = 0;
    std::string strTexture;
    std::string strNormalTexture;
    int32_t iColumns = 0;
    int32_t iRows = 0;
    int32_t iTotal = 0;
    int32_t iRenderType = 0;
    float fCenterX = 0.0f;
    float fCenterY = 0.0f;
    float fDepth = 0.0f;
};

// Reads a billboard text block at the cursor (the lines that match are consumed).
void ReadBillBoardBlock(ParticleTextCursor& cursor, TBillBoardBlock* block);

// The numbers of an emitter definition with their defaults.
struct TEmitterParams {
    float ShootOffset[3] = {0, 0, 0};
    float MinStartScale = 1.0f, MaxStartScale = 1.0f;
    float EmitterLife = -1.0f;
    float MinParticleLife = 1.0f, MaxParticleLife = 2.0f;
    float MinForce = 1.0f, MaxForce = 2.0f;
    float MinAngle = 0.0f, MaxAngle = 60.0f;
    float MinCount = 10.0f, MaxCount = 20.0f;
    float MeanCount = 0.0f;
    float MinScale[3] = {0, 0, 0}, MaxScale[3] = {0, 0, 0};
    bool SaturationScale = true;
    bool LockScale = false;
    float MinRotate = 0.0f, MaxRotate = 0.0f;
    float AlphaStart = 1.0f, AlphaMid = -1.0f, AlphaEnd = 0.0f;
    int32_t MaxParticle = 1000;
    float ColorStart[3] = {1, 1, 1};
    float ColorEnd[3] = {1, 1, 1};
    float OriDir[3] = {0, 0, 1};
    float OriPos[3] = {0, 0, 0};
    int32_t ShakeMode = 0;
    float SKMinFactor[4] = {0, 0, 0, 0}, SKMaxFactor[4] = {0, 0, 0, 0};
    int32_t EnvMode = 0;
    float EnvAffectFactor = 1.0f;
    int32_t EResurge = 0;
    float RsgPercent = 0.0f;
    float RsgMinFactor0 = 0.0f, RsgMaxFactor0 = 0.0f;
    float RsgMinLife = 0.0f, RsgMaxLife = 0.0f;
    int32_t StartFrame = 0, EndFrame = 0;
    float TotleFrameTime = -1.0f;
    float MinStartFrame = 0.0f, MaxStartFrame = 0.0f;
    float MinStartRotate = 0.0f, MaxStartRotate = 0.0f;
    float FalloffRadius = -1.0f;
    bool Inverse = false;
    bool AbsolutePos = true;
    int32_t AxisType = 0;
    float AxisDir[3] = {0, 1, 0};
    float AxisLeft[3] = {-1, 0, 0};
    float AxisUp[3] = {0, 0, 1};
    int32_t HMirror = 0, VMirror = 0;
};

// An emitter file read into a record. The last `EmitterSrcType` and `EmitterObjType` blocks hold.
struct TEmitterFileRecord {
    TEmitterParams Params;
    // Source shape: 0 none, 1 an axis-aligned box from BoxMin to BoxMax.
    int32_t iSourceKind = 0;
    float BoxMin[3] = {0, 0, 0};
    float BoxMax[3] = {0, 0, 0};
    // Template object: 0 none, 64 a billboard (Board), 128 an emitter whose file is EmitterFile
    // (lower-cased as written; empty = a default definition).
    int32_t iObjectKind = 0;
    TBillBoardBlock Board;
    std::string strEmitterFile;
    // "Unsupport Emitter Type" / "Unsupport Partical Type" messages met while reading.
    int32_t iBadSourceTypes = 0;
    int32_t iBadObjectTypes = 0;
};

// Reads an emitter file's text. Unknown keys, comments ("/" first) and unreadable numbers are
// skipped; reading stops at the end of the text or at a line that cannot be read.
void ReadEmitterFile(const char* text, size_t size, TEmitterFileRecord* record);

}  // namespace D3D_Engine
