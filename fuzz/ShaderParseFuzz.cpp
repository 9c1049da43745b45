// Feeds arbitrary bytes to the shader translator as Direct3D 9 byte code, through the "glsl"
// profile the device uses, the "d3d" listing and the "bytecode" profile, and once more with
// allocation hooks that run out of memory part-way. Checks what every caller relies on: a
// result is always returned, output only without errors, text output as long as it says,
// byte code output equal to the input, and every block given back.
#include "FuzzCheck.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "d3d9/shader/shaderxlat.h"

using fuzz::check;

namespace {

void checkResult(const SHXLAT_translation* result, bool text) {
    check(result != nullptr);
    check(result->error_count >= 0);
    for (int i = 0; i < result->error_count; ++i) {
        check(result->errors[i].error != nullptr);
        (void)std::strlen(result->errors[i].error);
    }
    if (result->output != nullptr) {
        check(result->error_count == 0);
        check(result->output_len >= 0);
        check(result->output[result->output_len] == '\0');
        if (text) {
            check(std::strlen(result->output) == size_t(result->output_len));
        }
    }
    for (int i = 0; i < result->uniform_count; ++i) {
        check(result->uniforms[i].name != nullptr);
    }
    for (int i = 0; i < result->sampler_count; ++i) {
        check(result->samplers[i].name != nullptr);
    }
    for (int i = 0; i < result->attribute_count; ++i) {
        check(result->attributes[i].name != nullptr);
    }
    for (int i = 0; i < result->output_count; ++i) {
        check(result->outputs[i].name != nullptr);
    }
}

// Hooks that fail from a chosen allocation on and count what is still held.
struct Budget {
    long remaining;
    long held;
};

void* budgetMalloc(size_t bytes, void* data) {
    Budget* budget = static_cast<Budget*>(data);
    if (budget->remaining-- <= 0) {
        return nullptr;
    }
    void* block = std::malloc(bytes ? bytes : 1);
    if (block != nullptr) {
        budget->held++;
    }
    return block;
}

void budgetFree(void* block, void* data) {
    if (block != nullptr) {
        static_cast<Budget*>(data)->held--;
        std::free(block);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    // An exact-size copy, so that reading past the byte count is caught.
    uint8_t* tokens = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) {
        std::memcpy(tokens, data, size);
    }
    const unsigned bytes = static_cast<unsigned>(size);

    for (const char* profile : {"glsl", "d3d"}) {
        const SHXLAT_translation* result =
            SHXLAT_translate(profile, tokens, bytes, nullptr, 0, nullptr, nullptr, nullptr);
        checkResult(result, true);
        SHXLAT_freeTranslation(result);
    }

    const SHXLAT_translation* result =
        SHXLAT_translate("bytecode", tokens, bytes, nullptr, 0, nullptr, nullptr, nullptr);
    checkResult(result, false);
    if (result->output != nullptr) {
        check(size_t(result->output_len) == size / 4 * 4);
        check(std::memcmp(result->output, tokens, size / 4 * 4) == 0);
    }
    SHXLAT_freeTranslation(result);

    // Out of memory at an allocation picked from the input.
    Budget budget = {long(size % 97), 0};
    result = SHXLAT_translate("d3d", tokens, bytes, nullptr, 0, budgetMalloc, budgetFree, &budget);
    checkResult(result, true);
    SHXLAT_freeTranslation(result);
    check(budget.held == 0);

    std::free(tokens);
    return 0;
}
