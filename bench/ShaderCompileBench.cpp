// What creating a shader from byte code costs on this platform: the translation to GLSL ES
// against the GL driver's own compile of the translated text, per shader, in one run, over the
// same assembled engine-style shaders. The driver's compile is the baseline the translator adds to.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/shader/EngineShaderSamples.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "d3d9/shader/shaderxlat.h"
#include "platform/GLView.h"

namespace {

struct Shader {
    std::vector<DWORD> tokens;
    std::string glsl;
    GLenum type = GL_VERTEX_SHADER;
};

const SHXLAT_translation* Translate(const Shader& shader) {
    return SHXLAT_translate("glsl", shader.tokens.data(), unsigned(shader.tokens.size() * 4), nullptr, 0, nullptr,
                            nullptr, nullptr);
}

const std::vector<Shader>& Shaders() {
    static const std::vector<Shader> shaders = [] {
        std::vector<Shader> out;
        for (const EngineShaderSample& sample : kEngineShaderSamples) {
            DWORD* tokens = nullptr;
            const UINT bytes = AssembleShaderText(sample.text, UINT(std::strlen(sample.text)), &tokens);
            if (bytes == 0)
                continue;
            Shader shader;
            shader.tokens.assign(tokens, tokens + bytes / 4);
            std::free(tokens);
            const SHXLAT_translation* result = Translate(shader);
            if (result->error_count == 0 && result->output) {
                shader.glsl = result->output;
                shader.type = result->shader_type == SHXLAT_TYPE_PIXEL ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER;
                out.push_back(std::move(shader));
            }
            SHXLAT_freeTranslation(result);
        }
        return out;
    }();
    return shaders;
}

// The GL context lives for the whole run: the compile benchmark needs one current.
platform::GLView* View() {
    static std::unique_ptr<platform::GLView> view = platform::GLView::CreateHeadless(16, 16);
    return view.get();
}

void BM_TranslateToGlsl(benchmark::State& state) {
    const std::vector<Shader>& shaders = Shaders();
    if (shaders.empty()) {
        state.SkipWithError("no sample shader translates");
        return;
    }
    for (auto _ : state) {
        for (const Shader& shader : shaders) {
            const SHXLAT_translation* result = Translate(shader);
            benchmark::DoNotOptimize(result->output);
            SHXLAT_freeTranslation(result);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(shaders.size()));
}

void BM_DriverCompileOfTheOutput(benchmark::State& state) {
    const std::vector<Shader>& shaders = Shaders();
    if (shaders.empty() || !View() || !View()->MakeCurrent()) {
        state.SkipWithError(shaders.empty() ? "no sample shader translates" : "no GL ES 2.0 context");
        return;
    }
    for (auto _ : state) {
        for (const Shader& shader : shaders) {
            const GLuint id = glCreateShader(shader.type);
            const char* text = shader.glsl.c_str();
            glShaderSource(id, 1, &text, nullptr);
            glCompileShader(id);
            GLint compiled = 0;
            glGetShaderiv(id, GL_COMPILE_STATUS, &compiled);
            glDeleteShader(id);
            if (!compiled) {
                state.SkipWithError("the driver refused a translated shader");
                return;
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(shaders.size()));
}

BENCHMARK(BM_TranslateToGlsl);
BENCHMARK(BM_DriverCompileOfTheOutput);

}  // namespace

int main(int argc, char** argv) {
    // The client sees only what ES 2.0 has, as in the tests.
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    // The driver's shader cache would turn the baseline's compiles into cache look-ups.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
