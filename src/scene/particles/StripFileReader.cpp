#include "scene/particles/StripFileReader.h"

namespace D3D_Engine {

namespace {

uint32_t Byte(int32_t v) {
    return static_cast<uint32_t>(v) & 0xFFu;
}

float Number(const std::string& value) {
    float f = 0.0f;
    return ParseParticleFloat(value.c_str(), &f) ? f : 0.0f;
}

}  // namespace

void ReadStripFile(const char* text, size_t size, TStripFileRecord* record) {
    *record = TStripFileRecord();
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
        } else if (key == "BoneOffsetLength") {
            float v[2] = {0.0f, 0.0f};
            ParseParticleFloats(value, v, 2);
            record->bOffsetLength = true;
            record->fOffsetLength[0] = v[0];
            record->fOffsetLength[1] = v[1];
        } else if (key == "FallOutSpeed") {
            record->bFallOutSpeed = true;
            record->fFallOutSpeed = Number(value);
        } else if (key == "DelayTime") {
            record->bDelayTime = true;
            record->fDelayTime = Number(value);
        } else if (key == "MaxLength") {
            record->bMaxLength = true;
            record->fMaxLength = Number(value);
        } else if (key == "SegmentLength") {
            record->bSegmentLength = true;
            record->fSegmentLength = Number(value);
        } else if (key == "Layer") {
            if (record->Layers.size() >= kMaxStripLayers) {
                current = false;
                continue;
            }
            int32_t v[4] = {0, 0, 0, 0};
            ParseParticleInts(value, v, 4);
            TStripLayerRecord layer;
            layer.iTexFrame = v[0];
            layer.iRenderType = v[1];
            layer.bHMirror = v[2] != 0;
            layer.bVMirror = v[3] != 0;
            record->Layers.push_back(layer);
            current = true;
        } else if (key == "LayerAnimate") {
            if (!current)
                continue;
            ReadParticleLayerAnimate(value, &record->Layers.back());
        } else if (key == "LayerColor") {
            if (!current)
                continue;
            int32_t c[16];
            for (int32_t& n : c)
                n = 255;
            ParseParticleInts(value, c, 16);
            TStripLayerRecord& layer = record->Layers.back();
            layer.bColor = true;
            for (int i = 0; i < 4; ++i)
                layer.dwColor[i] = (Byte(c[4 * i + 3]) << 24) | (Byte(c[4 * i]) << 16) | (Byte(c[4 * i + 1]) << 8) |
                                   Byte(c[4 * i + 2]);
        }
    }
}

}  // namespace D3D_Engine
