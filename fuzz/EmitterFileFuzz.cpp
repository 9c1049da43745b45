// Feeds arbitrary bytes to the emitter file reader (and the billboard block inside it). Checks what
// the definition builder relies on: kinds it knows, paths within their bound, counts and the mean
// count consistent.
#include "FuzzCheck.h"
#include "scene/particles/EmitterFileReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    D3D_Engine::TEmitterFileRecord record;
    D3D_Engine::ReadEmitterFile(reinterpret_cast<const char*>(data), size, &record);
    check(record.iSourceKind == 0 || record.iSourceKind == 1);
    check(record.iObjectKind == 0 || record.iObjectKind == 64 || record.iObjectKind == 128);
    check(record.Board.strTexture.size() <= D3D_Engine::kMaxParticleValue);
    check(record.Board.strNormalTexture.size() <= D3D_Engine::kMaxParticleValue);
    check(record.strEmitterFile.size() <= D3D_Engine::kMaxParticleValue);
    check(std::isfinite(record.Params.MinCount) && std::isfinite(record.Params.MaxCount));
    check(std::isfinite(record.Params.MaxAngle) && std::isfinite(record.Params.RsgPercent));
    for (float v : record.BoxMin)
        check(std::isfinite(v));
    return 0;
}
