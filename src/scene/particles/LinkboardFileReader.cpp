#include "scene/particles/LinkboardFileReader.h"

namespace D3D_Engine {

namespace {

uint32_t Byte(int32_t v) {
    return static_cast<uint32_t>(v) & 0xFFu;
}

}  // namespace

void ReadLinkboardFile(const char* text, size_t size, TLinkboardFileRecord* record) {
    *record = TLinkboardFileRecord();
    ParticleTextCursor cursor(text, size < kMaxParticleFileSize ? size : kMaxParticleFileSize);
    std::string line, key, value;
    // Animation and colour lines apply to the last layer read; none before the first.
    bool current = false;
    while (!cursor.AtEnd() && cursor.ReadLine(&line)) {
        if (line[0] == '/' || !SplitParticleKeyValue(line, &key, &value))
            continue;
        if (key == "Tex") {
            const std::string lower = LowerParticlePath(value);
            record->bTexture = true;
            record->strTexture = lower == "null" ? std::string() : lower;
        } else if (key == "Layer") {
            if (record->Layers.size() >= kMaxLinkboardLayers) {
                current = false;
                continue;
            }
            // "%d,%d,%f,%f,%f,%d,%d": fields in order, stopping at the first that cannot be read.
            double v[7] = {0, 0, 0, 0, 0.5, 0, 0};
            ReadParticleFields(value, "iifffii", v);
            TLinkboardLayerRecord layer;
            layer.iTexFrame = static_cast<int32_t>(v[0]);
            layer.iRenderType = static_cast<int32_t>(v[1]);
            layer.fWidth = static_cast<float>(v[2]);
            layer.fDepth = static_cast<float>(v[3]);
            layer.fCenterX = static_cast<float>(v[4]);
            layer.bHMirror = v[5] != 0.0;
            layer.bVMirror = v[6] != 0.0;
            record->Layers.push_back(layer);
            current = true;
        } else if (key == "LayerAnimate") {
            if (!current)
                continue;
            ReadParticleLayerAnimate(value, &record->Layers.back());
        } else if (key == "LayerColor") {
            if (!current)
                continue;
            int32_t c[8] = {255, 255, 255, 255, 255, 255, 255, 255};
            ParseParticleInts(value, c, 8);
            TLinkboardLayerRecord& layer = record->Layers.back();
            layer.bColor = true;
            layer.dwColor = (Byte(c[3]) << 24) | (Byte(c[0]) << 16) | (Byte(c[1]) << 8) | Byte(c[2]);
            layer.dwColor2 = (Byte(c[7]) << 24) | (Byte(c[4]) << 16) | (Byte(c[5]) << 8) | Byte(c[6]);
        }
    }
}

}  // namespace D3D_Engine
