// Shader byte code through the translator, in shaders per second, over assembled engine-style
// vs_2_0/ps_2_0 shaders. Baselines in the same run: copying the same bytes into a new block,
// and walking their tokens by the instruction length fields.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d9/shader/EngineShaderSamples.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "d3d9/shader/shaderxlat.h"

namespace {

struct Shader {
    std::vector<DWORD> tokens;
};

const std::vector<Shader>& Shaders() {
    static const std::vector<Shader> shaders = [] {
        std::vector<Shader> out;
        for (const EngineShaderSample& sample : kEngineShaderSamples) {
            DWORD* tokens = nullptr;
            UINT bytes = AssembleShaderText(sample.text, UINT(std::strlen(sample.text)), &tokens);
            if (bytes != 0) {
                out.push_back(Shader{std::vector<DWORD>(tokens, tokens + bytes / 4)});
                std::free(tokens);
            }
        }
        return out;
    }();
    return shaders;
}

template <typename Translate>
void RunOverShaders(benchmark::State& state, Translate translate) {
    const std::vector<Shader>& shaders = Shaders();
    if (shaders.empty()) {
        state.SkipWithError("no sample shader assembles");
        return;
    }
    for (auto _ : state) {
        for (const Shader& shader : shaders) {
            const SHXLAT_translation* result = translate(shader);
            benchmark::DoNotOptimize(result->output);
            SHXLAT_freeTranslation(result);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(shaders.size()));
}

// The parser and validator with the smallest output: the byte code itself.
void BM_TranslateBytecode(benchmark::State& state) {
    RunOverShaders(state, [](const Shader& s) {
        return SHXLAT_translate("bytecode", s.tokens.data(), unsigned(s.tokens.size() * 4), nullptr, 0, nullptr,
                                nullptr, nullptr);
    });
}

// Parser plus the assembly listing.
void BM_TranslateD3D(benchmark::State& state) {
    RunOverShaders(state, [](const Shader& s) {
        return SHXLAT_translate("d3d", s.tokens.data(), unsigned(s.tokens.size() * 4), nullptr, 0, nullptr, nullptr,
                                nullptr);
    });
}

// The device's path.
void BM_TranslateGLSL(benchmark::State& state) {
    RunOverShaders(state, [](const Shader& s) {
        return SHXLAT_translate("glsl", s.tokens.data(), unsigned(s.tokens.size() * 4), nullptr, 0, nullptr, nullptr,
                                nullptr);
    });
}

// Baseline: the same bytes copied into a new block, as the result's output would be.
void BM_BaselineCopy(benchmark::State& state) {
    const std::vector<Shader>& shaders = Shaders();
    for (auto _ : state) {
        for (const Shader& shader : shaders) {
            size_t bytes = shader.tokens.size() * 4;
            void* copy = std::malloc(bytes);
            std::memcpy(copy, shader.tokens.data(), bytes);
            benchmark::DoNotOptimize(copy);
            std::free(copy);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(shaders.size()));
}

// Baseline: every instruction visited by its length field, nothing checked or recorded.
void BM_BaselineWalkTokens(benchmark::State& state) {
    const std::vector<Shader>& shaders = Shaders();
    for (auto _ : state) {
        for (const Shader& shader : shaders) {
            const std::vector<DWORD>& t = shader.tokens;
            uint32_t sum = 0;
            for (size_t i = 1; i < t.size();) {
                const DWORD token = t[i];
                if ((token & 0xFFFF) == 0xFFFE) {
                    i += 1 + (token >> 16);
                } else if (token == 0xFFFF) {
                    break;
                } else {
                    sum += token & 0xFFFF;
                    i += 1 + ((token >> 24) & 0xF);
                }
            }
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(shaders.size()));
}

}  // namespace

BENCHMARK(BM_BaselineCopy);
BENCHMARK(BM_BaselineWalkTokens);
BENCHMARK(BM_TranslateBytecode);
BENCHMARK(BM_TranslateD3D);
BENCHMARK(BM_TranslateGLSL);

BENCHMARK_MAIN();
