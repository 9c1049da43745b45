#pragma once
// Reader of link-board files (key = value lines: the texture, then layers with their animation and
// colour lines). Turns bytes into a record without touching the device.
#include "scene/particles/ParticleText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

struct TLinkboardLayerRecord {
    int32_t iTexFrame = 0;
    int32_t iRenderType = 0;
    float fWidth = 0.0f;
    float fDepth = 0.0f;
    float fCenterX = 0.5f;
    bool bHMirror = false;
    bool bVMirror = false;
    // LayerAnimate: rows, columns, total, frame time, start, end, min start, max start.
    bool bAnimate = false;
    int32_t iRows = 1, iColumns = 1, iTotal = 1;
    float fFrameTime = 0.0f;
    int32_t iStart = 0, iEnd = 0, iMinStart = 0, iMaxStart = 0;
    // Tex lines read before this layer's line: the layer takes the texture of the last of them.
    size_t nTexturesBefore = 0;
    // LayerColor, packed 0xAARRGGBB.
    bool bColor = false;
    uint32_t dwColor = 0xFFFFFFFF;
    uint32_t dwColor2 = 0xFFFFFFFF;
};

struct TLinkboardFileRecord {
    bool bTexture = false;   // a Tex line was read
    std::string strTexture;  // the last one, lower-cased; empty for "null"
    // Every Tex line in file order (lower-cased, empty for "null"): a link board applies them
    // where they stand, so each layer takes the texture current at its line.
    std::vector<std::string> Textures;
    std::vector<TLinkboardLayerRecord> Layers;
};

// Most layers kept from one file; further Layer lines are ignored.
constexpr size_t kMaxLinkboardLayers = 64;

void NoteParticleTexture(TLinkboardFileRecord* record, const std::string& texture);
void ReadLinkboardFile(const char* text, size_t size, TLinkboardFileRecord* record);

}  // namespace D3D_Engine
