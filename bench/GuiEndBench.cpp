// The GUI's end with many windows: a scroll view of TaharezLook static texts (9 windows a row: the
// text and its two scroll bars with their parts) destroyed with the GUI system, timed alone.
// Baseline: building the same rows, a cost that grows with the windows. The end should keep the
// same proportion to it at every size. Sizes are given in windows (GUI/End/N). The machine's load
// varies: run it with --benchmark_repetitions=3 for figures worth comparing.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"
#include "ManualTimeReporter.h"

#include <CEGUI/WindowManager.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kWindowsPerRow = 9;

GuiBenchScene* g_scene = nullptr;

size_t WindowCount() {
    size_t count = 0;
    for (CEGUI::WindowManager::WindowIterator w = CEGUI::WindowManager::getSingleton().getIterator(); !w.isAtEnd(); ++w)
        ++count;
    return count;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration starts the GUI, builds the rows and ends the GUI; the build or the end is timed.
void Run(benchmark::State& state, bool timeEnd) {
    const int rows = static_cast<int>(state.range(0)) / kWindowsPerRow;
    size_t windows = 0;
    for (auto _ : state) {
        if (!g_scene->StartGui()) {
            state.SkipWithError("The GUI could not be started.");
            return;
        }
        auto start = std::chrono::steady_clock::now();
        g_scene->AddRows(rows);
        const double build = Since(start);
        windows = WindowCount();
        start = std::chrono::steady_clock::now();
        g_scene->EndGui();
        state.SetIterationTime(timeEnd ? Since(start) : build);
    }
    state.counters["windows"] = static_cast<double>(windows);
}

void BM_End(benchmark::State& state) {
    Run(state, true);
}
void BM_Build(benchmark::State& state) {
    Run(state, false);
}

BENCHMARK(BM_Build)
    ->Name("Baseline/Build")
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(40000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_End)->Name("GUI/End")->Arg(1000)->Arg(3000)->Arg(10000)->Arg(40000)->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto scene = std::make_unique<GuiBenchScene>();
    if (!scene->Open()) {
        std::fprintf(stderr, "The GUI could not be set up.\n");
        return 1;
    }
    scene->EndGui();
    g_scene = scene.get();
    bench::ManualTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int windows : {1000, 3000, 10000, 40000}) {
        const std::string size = "/" + std::to_string(windows) + "/iterations:3/manual_time";
        const double end = reporter.seconds("GUI/End" + size);
        const double build = reporter.seconds("Baseline/Build" + size);
        if (end > 0.0 && build > 0.0)
            std::printf("The end with %d windows: %.1f ms, %.2f times their build (%.1f ms)\n", windows, end * 1e3,
                        end / build, build * 1e3);
    }
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
