#pragma once
// Reader of ribbon-strip files (key = value lines: the texture, the bone offsets, the length and
// fall-out settings, then layers with their animation and colour lines). Turns bytes into a record
// without touching the device.
#include "scene/particles/ParticleText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

struct TStripLayerRecord {
    int32_t iTexFrame = 0;
    int32_t iRenderType = 0;
    bool bHMirror = false;
    bool bVMirror = false;
    // LayerAnimate: rows, columns, total, frame time, start, end, min start, max start.
    bool bAnimate = false;
    int32_t iRows = 1, iColumns = 1, iTotal = 1;
    float fFrameTime = 0.0f;
    int32_t iStart = 0, iEnd = 0, iMinStart = 0, iMaxStart = 0;
    // LayerColor: four colours packed 0xAARRGGBB.
    bool bColor = false;
    uint32_t dwColor[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
};

struct TStripFileRecord {
    bool bTexture = false;   // a Tex line was read (the last one holds)
    std::string strTexture;  // lower-cased; empty for "null"
    bool bOffsetLength = false;
    float fOffsetLength[2] = {0.0f, 0.0f};
    // Each setting is applied only when its line was read; an unreadable value reads as 0.
    bool bFallOutSpeed = false, bDelayTime = false, bMaxLength = false, bSegmentLength = false;
    float fFallOutSpeed = 0.0f, fDelayTime = 0.0f, fMaxLength = 0.0f, fSegmentLength = 0.0f;
    std::vector<TStripLayerRecord> Layers;
};

// Most layers kept from one file; further Layer lines are ignored.
constexpr size_t kMaxStripLayers = 64;

void ReadStripFile(const char* text, size_t size, TStripFileRecord* record);

}  // namespace D3D_Engine
