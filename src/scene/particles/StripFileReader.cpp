/*
 * Parses a strip file's text into one record by handing three callbacks to the layered reader
 * ReadLayeredParticleFile: one builds a layer, one fills its colours, one takes the file-level
 * settings. The callbacks write defaults first and then let the parser overwrite them, so a short
 * or unreadable value still gives a usable record.
 */
#include "scene/particles/StripFileReader.h"

namespace D3D_Engine {

namespace {

float StripNumber(const std::string& value) {
    float f = 0.0f;
    return ParseParticleFloat(value.c_str(), &f) ? f : 0.0f;
}

}  // namespace

void ReadStripFile(const char* text, size_t size, TStripFileRecord* record) {
    const auto readLayer = [](const std::string& value) {
        // Entries the parse does not write stay 0: frame 0, render type 0 and no mirroring.
        int32_t v[4] = {0, 0, 0, 0};
        ParseParticleInts(value, v, 4);
        TStripLayerRecord layer;
        layer.iTexFrame = v[0];
        layer.iRenderType = v[1];
        layer.bHMirror = v[2] != 0;
        layer.bVMirror = v[3] != 0;
        return layer;
    };
    const auto readColour = [](const std::string& value, TStripLayerRecord* layer) {
        // Sixteen numbers make four colours of four components, so colour 2 comes from c[8] to
        // c[11]. Components the parse does not write stay at 255.
        int32_t c[16];
        for (int32_t& n : c)
            n = 255;
        ParseParticleInts(value, c, 16);
        for (int i = 0; i < 4; ++i)
            layer->dwColor[i] = ParticleArgb(c + 4 * i);
    };
    const auto readOther = [record](const std::string& key, const std::string& value) {
        if (key == "BoneOffsetLength") {
            float v[2] = {0.0f, 0.0f};
            ParseParticleFloats(value, v, 2);
            record->bOffsetLength = true;
            record->fOffsetLength[0] = v[0];
            record->fOffsetLength[1] = v[1];
        } else if (key == "FallOutSpeed") {
            record->bFallOutSpeed = true;
            record->fFallOutSpeed = StripNumber(value);
        } else if (key == "DelayTime") {
            record->bDelayTime = true;
            record->fDelayTime = StripNumber(value);
        } else if (key == "MaxLength") {
            record->bMaxLength = true;
            record->fMaxLength = StripNumber(value);
        } else if (key == "SegmentLength") {
            record->bSegmentLength = true;
            record->fSegmentLength = StripNumber(value);
        }
    };
    // Nothing in this function clears the record, so settings already in it remain unless a line
    // replaces them.
    ReadLayeredParticleFile(text, size, kMaxStripLayers, record, readLayer, readColour, readOther);
}

}  // namespace D3D_Engine
