/*
 * Fills a link-board record by giving the shared layered-file reader two callbacks, one for layer
 * lines and one for colour lines. Both start from defaults, so a short line still yields a
 * complete layer or colour.
 */
#include "scene/particles/LinkboardFileReader.h"

namespace D3D_Engine {

void NoteParticleTexture(TLinkboardFileRecord* record, const std::string& texture) {
    record->Textures.push_back(texture);
}

void ReadLinkboardFile(const char* text, size_t size, TLinkboardFileRecord* record) {
    const auto readLayer = [record](const std::string& value) {
        // "%d,%d,%f,%f,%f,%d,%d": fields in order, stopping at the first that cannot be read.
        double v[7] = {0, 0, 0, 0, 0.5, 0, 0};
        // One letter stands for each field, whole number or real. Doubles can carry both, as they
        // hold every 32-bit integer exactly.
        ReadParticleFields(value, "iifffii", v);
        TLinkboardLayerRecord layer;
        layer.iTexFrame = static_cast<int32_t>(v[0]);
        layer.iRenderType = static_cast<int32_t>(v[1]);
        layer.fWidth = static_cast<float>(v[2]);
        layer.fDepth = static_cast<float>(v[3]);
        layer.fCenterX = static_cast<float>(v[4]);
        layer.bHMirror = v[5] != 0.0;
        layer.bVMirror = v[6] != 0.0;
        // Stores a count, not a name: 2 means the second texture read is the current one.
        layer.nTexturesBefore = record->Textures.size();
        return layer;
    };
    const auto readColour = [](const std::string& value, TLinkboardLayerRecord* layer) {
        // Components the line leaves out stay 255. The first four make the main colour and the
        // last four the second one.
        int32_t c[8] = {255, 255, 255, 255, 255, 255, 255, 255};
        ParseParticleInts(value, c, 8);
        layer->dwColor = ParticleArgb(c);
        layer->dwColor2 = ParticleArgb(c + 4);
    };
    ReadLayeredParticleFile(text, size, kMaxLinkboardLayers, record, readLayer, readColour,
                            [](const std::string&, const std::string&) {});
}

}  // namespace D3D_Engine
