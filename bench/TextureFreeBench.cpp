// A texture freed while many geometry buffers are alive, each holding a texture of its own as its active
// one (as every buffer does after it has drawn). Freeing a texture makes the buffers that hold it forget it:
// the cost should stay that of the free itself, whatever the number of other buffers. Baseline: the same
// texture made and freed with no buffer holding it. Sizes are the buffers alive (Texture/Free/N).
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"

#include <CEGUI/GeometryBuffer.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

CEGUI::Renderer& TheRenderer() {
    return *CEGUI::System::getSingleton().getRenderer();
}

// `count` buffers, each with a texture of its own as its active one; freed at the end of the scope.
struct HeldBuffers {
    std::vector<CEGUI::GeometryBuffer*> buffers;
    std::vector<CEGUI::Texture*> textures;
    explicit HeldBuffers(int count) {
        CEGUI::Renderer& renderer = TheRenderer();
        for (int i = 0; i < count; ++i) {
            textures.push_back(&renderer.createTexture("held" + std::to_string(i), CEGUI::Sizef(4, 4)));
            buffers.push_back(&renderer.createGeometryBuffer());
            buffers.back()->setActiveTexture(textures.back());
        }
    }
    ~HeldBuffers() {
        CEGUI::Renderer& renderer = TheRenderer();
        for (CEGUI::GeometryBuffer* buffer : buffers)
            renderer.destroyGeometryBuffer(*buffer);
        for (CEGUI::Texture* texture : textures)
            renderer.destroyTexture(*texture);
    }
};

// One texture made, held by one buffer (or none for the baseline) and freed, with `others` buffers alive.
void Run(benchmark::State& state, bool held) {
    const HeldBuffers others(static_cast<int>(state.range(0)));
    CEGUI::Renderer& renderer = TheRenderer();
    CEGUI::GeometryBuffer& buffer = renderer.createGeometryBuffer();
    for (auto _ : state) {
        CEGUI::Texture& texture = renderer.createTexture("freed", CEGUI::Sizef(4, 4));
        if (held)
            buffer.setActiveTexture(&texture);
        renderer.destroyTexture(texture);
    }
    renderer.destroyGeometryBuffer(buffer);
}

void BM_Free(benchmark::State& state) {
    Run(state, true);
}
void BM_Unheld(benchmark::State& state) {
    Run(state, false);
}

BENCHMARK(BM_Unheld)->Name("Baseline/Unheld")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Free)->Name("Texture/Free")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto scene = std::make_unique<GuiBenchScene>();
    scene->withScrollView = false;
    if (!scene->Open()) {
        std::fprintf(stderr, "The GUI could not be set up.\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
