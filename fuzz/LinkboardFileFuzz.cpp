// Feeds arbitrary bytes to the link-board file reader. Checks the layer bound and the texture path
// bound the link-board builder relies on.
#include "FuzzCheck.h"
#include "scene/particles/LinkboardFileReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    D3D_Engine::TLinkboardFileRecord record;
    D3D_Engine::ReadLinkboardFile(reinterpret_cast<const char*>(data), size, &record);
    check(record.Layers.size() <= D3D_Engine::kMaxLinkboardLayers);
    check(record.strTexture.size() <= D3D_Engine::kMaxParticleValue);
    for (const D3D_Engine::TLinkboardLayerRecord& layer : record.Layers)
        check(std::isfinite(layer.fWidth) && std::isfinite(layer.fFrameTime));
    return 0;
}
