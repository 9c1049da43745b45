// Feeds arbitrary text to the ENVIRONMENT table reader: a refusal says why and leaves the table
// as it was; an accepted table holds only finite values.
#include "FuzzCheck.h"
#include "world/weather/EnvironmentTableReader.h"

#include <cmath>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<D3D_Engine::TEnvironmentInfo> table(1);
    std::string error;
    if (!D3D_Engine::ParseEnvironmentTable(reinterpret_cast<const char*>(data), size, table, error)) {
        check(!error.empty() && table.size() == 1);
        return 0;
    }
    for (const auto& env : table)
        for (const auto& block : env.blocks) {
            float f[D3D_Engine::TEnvironmentData::kFloatCount];
            block.ToFloats(f);
            for (float v : f)
                check(std::isfinite(v));
        }
    return 0;
}
