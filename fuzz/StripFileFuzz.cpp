// Feeds arbitrary bytes to the strip file reader. Checks the layer bound and the texture path bound
// the strip builder relies on.
#include "FuzzCheck.h"
#include "scene/particles/StripFileReader.h"

#include <cstdint>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    D3D_Engine::TStripFileRecord record;
    D3D_Engine::ReadStripFile(reinterpret_cast<const char*>(data), size, &record);
    check(record.Layers.size() <= D3D_Engine::kMaxStripLayers);
    check(record.strTexture.size() <= D3D_Engine::kMaxParticleValue);
    return 0;
}
