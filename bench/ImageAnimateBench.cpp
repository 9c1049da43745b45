// Image animations in many windows: 1,000, 4,000 and 16,000 small windows under the root, each
// playing a looped image animation, against the same windows without one (the baseline, in the same
// run). Timed: a frame of the GUI (time pulse and drawing; every animated window is drawn anew each
// frame), and the destruction of every window. The cost a window at each size is printed last: a
// flat cost a window is linear.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"
#include "gui/animation/AnimateManager.h"
#include "gui/renderer/Direct3D9Renderer.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/Texture.h>
#include <CEGUI/WindowManager.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Borrowed from the unique_ptr in main, which sets it before the benchmarks run. The benchmark
// functions receive only a State, so they reach the GUI through this pointer.
GuiBenchScene* g_scene = nullptr;

// Gives fractional seconds, the unit SetIterationTime expects.
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Two one-colour frames and a looped animation of them, made once.
void DefineBlink() {
    gui::AnimateManager& animates = gui::AnimateManager::getSingleton();
    // Run calls this for every benchmark, baselines included, so only the first call may go on: a
    // second one would create textures and images under names already taken.
    if (animates.getAnimate("Blink"))
        return;
    gui::Animate* blink = animates.createAnimate("Blink", -1, true, 400, false, 0);
    for (int i = 0; i < 2; ++i) {
        const std::string name = "blink" + std::to_string(i);
        CEGUI::Texture& texture = g_scene->gui->GetRenderer()->createTexture(name, CEGUI::Sizef(4, 4));
        // 16 pixels fill the 4 x 4 texture. On a little-endian machine 0xFF0000FF is stored as the
        // bytes FF 00 00 FF, opaque red in RGBA order, and 0xFF00FF00 is opaque green.
        const std::vector<uint32_t> pixels(16, i ? 0xFF00FF00u : 0xFF0000FFu);
        texture.loadFromMemory(pixels.data(), CEGUI::Sizef(4, 4), CEGUI::Texture::PF_RGBA);
        auto& image = static_cast<CEGUI::BasicImage&>(
            CEGUI::ImageManager::getSingleton().create("BasicImage", "Blink/f" + std::to_string(i)));
        image.setTexture(&texture);
        image.setArea(CEGUI::Rectf(0, 0, 4, 4));
        // The image manager owns the image, so the address stays good after this local reference
        // is gone.
        blink->defineAnimateKey(&image);
    }
}

// Windows of 4 x 4 pixels over the screen, each playing the animation when asked.
std::vector<CEGUI::Window*> MakeWindows(int count, bool animated) {
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    std::vector<CEGUI::Window*> made;
    for (int i = 0; i < count; ++i) {
        CEGUI::Window* w = windows.createWindow("DefaultWindow");
        // Fills rows of 160 windows, 4 pixels apart: window 161 lands at (4, 4). Positions repeat
        // only after 160 * 120 = 19,200 windows, so even the largest size, 16,000, has no two
        // windows on the same spot.
        const float x = static_cast<float>((i % 160) * 4), y = static_cast<float>((i / 160) % 120 * 4);
        w->setArea(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, y)),
                   CEGUI::USize(CEGUI::UDim(0, 4), CEGUI::UDim(0, 4)));
        g_scene->root->addChild(w);
        if (animated)
            gui::AnimateManager::getSingleton().playAnimate(w, "Blink", CEGUI::Rectf(0, 0, 4, 4),
                                                            CEGUI::Rectf(-1, -1, -1, -1), CEGUI::Colour(1, 1, 1, 1), -1,
                                                            false);
        made.push_back(w);
    }
    return made;
}

// Both measurements are taken on every call and timeDestruction only picks the one reported.
// Creating the windows and their first draw stay out of either figure.
void Run(benchmark::State& state, bool animated, bool timeDestruction) {
    const int count = static_cast<int>(state.range(0));
    DefineBlink();
    for (auto _ : state) {
        std::vector<CEGUI::Window*> windows = MakeWindows(count, animated);
        g_scene->Draw();  // every window draws once before the timed frames
        auto start = std::chrono::steady_clock::now();
        const int frames = 2;
        for (int f = 0; f < frames; ++f)
            g_scene->Draw();
        const double frame = Since(start) / frames;
        start = std::chrono::steady_clock::now();
        // destroyWindow only moves a window to the dead pool; cleanDeadPool frees it. Both are
        // inside the timed part, and together they leave the root without these windows for the
        // next benchmark.
        for (CEGUI::Window* w : windows)
            CEGUI::WindowManager::getSingleton().destroyWindow(w);
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
        const double destruction = Since(start);
        state.SetIterationTime(timeDestruction ? destruction : frame);
    }
    state.counters["windows"] = count;
}

void BM_Frame(benchmark::State& state) {
    Run(state, true, false);
}
void BM_FrameBaseline(benchmark::State& state) {
    Run(state, false, false);
}
void BM_Destroy(benchmark::State& state) {
    Run(state, true, true);
}
void BM_DestroyBaseline(benchmark::State& state) {
    Run(state, false, true);
}

constexpr int kSizes[] = {1000, 4000, 16000};

// Manual time makes the library report what Run passes to SetIterationTime. Both this and the
// fixed iteration count add a suffix to the benchmark's name, which PerWindowReporter::Get spells
// out, so a change here needs the same change there.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int size : kSizes)
        b->Arg(size);
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FrameBaseline)->Name("Baseline/Frame")->Apply(Sizes);
BENCHMARK(BM_Frame)->Name("Animated/Frame")->Apply(Sizes);
BENCHMARK(BM_DestroyBaseline)->Name("Baseline/Destroy")->Apply(Sizes);
BENCHMARK(BM_Destroy)->Name("Animated/Destroy")->Apply(Sizes);

class PerWindowReporter : public benchmark::ConsoleReporter {
public:
    // Prints the usual console table, then keeps the seconds of one iteration under the full name.
    // Aggregate rows are skipped, and when a benchmark is repeated the last repetition replaces
    // the earlier ones.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations != 0)
                seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    double Get(const std::string& name, int size) const {
        // For "Animated/Frame" and 4000 the key is "Animated/Frame/4000/iterations:1/manual_time".
        // A benchmark left out by a filter has no entry and gives 0.
        auto it = seconds.find(name + "/" + std::to_string(size) + "/iterations:1/manual_time");
        return it == seconds.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> seconds;
};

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
    g_scene = scene.get();
    PerWindowReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int size : kSizes) {
        const double frame = reporter.Get("Animated/Frame", size), base = reporter.Get("Baseline/Frame", size);
        const double gone = reporter.Get("Animated/Destroy", size), goneBase = reporter.Get("Baseline/Destroy", size);
        // Seconds become microseconds and are shared among the windows: a frame of 0.008 s with
        // 4,000 windows prints as 2.00 us a window.
        std::printf("%d windows: a frame %.2f us a window (%.2f without animations), a destruction %.2f us a window "
                    "(%.2f without)\n",
                    size, frame * 1e6 / size, base * 1e6 / size, gone * 1e6 / size, goneBase * 1e6 / size);
    }
    return 0;
}
