// A grid layout container given its size ("GridSize" w:N h:10) for 1,000 / 3,000 / 10,000 cells, a
// window a cell, timed alone. Baseline in the same run: the same count of windows added one by one to a
// plain window, what the library's own addition of a child costs (its check of the new child's name
// against every child's grows with the children, so the baseline's curve is the floor). The grid should
// keep the same proportion to it at every size: its children are told of the drawing order once, not once
// a cell, as the library's own change of size has them told (Library/GridSize, at the two smaller sizes:
// it grows with the square of the cells). Sizes are given in cells (GUI/GridSize/N). The machine's load
// varies: run it with --benchmark_repetitions=3 for figures worth comparing.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"
#include "ManualTimeReporter.h"
#include "gui/widgets/ClientGridLayout.h"

#include <CEGUI/PropertyHelper.h>
#include <CEGUI/WindowManager.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kRows = 10;

GuiBenchScene* g_scene = nullptr;

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class Way { AddChildren, GridSize, LibraryGridSize };

// Each iteration makes a window under the root, gives it its cells (timed) and destroys it.
void Run(benchmark::State& state, Way way) {
    const int cells = static_cast<int>(state.range(0));
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    size_t children = 0;
    for (auto _ : state) {
        CEGUI::Window* window = windows.createWindow(way == Way::AddChildren ? "DefaultWindow" : "GridLayoutContainer");
        g_scene->root->addChild(window);
        const auto start = std::chrono::steady_clock::now();
        if (way == Way::GridSize) {
            window->setProperty("GridSize", "w:" + CEGUI::PropertyHelper<int>::toString(cells / kRows) +
                                                " h:" + CEGUI::PropertyHelper<int>::toString(kRows));
        } else if (way == Way::LibraryGridSize) {
            static_cast<CEGUI::ClientGridLayoutContainer*>(window)->CEGUI::GridLayoutContainer::setGridDimensions(
                static_cast<size_t>(cells / kRows), kRows);
        } else {
            for (int i = 0; i < cells; ++i)
                window->addChild(windows.createWindow("DefaultWindow"));
        }
        state.SetIterationTime(Since(start));
        children = window->getChildCount();
        windows.destroyWindow(window);
        windows.cleanDeadPool();
    }
    state.counters["children"] = static_cast<double>(children);
}

void BM_GridSize(benchmark::State& state) {
    Run(state, Way::GridSize);
}
void BM_LibraryGridSize(benchmark::State& state) {
    Run(state, Way::LibraryGridSize);
}
void BM_AddChildren(benchmark::State& state) {
    Run(state, Way::AddChildren);
}

BENCHMARK(BM_AddChildren)
    ->Name("Baseline/AddChildren")
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSize)
    ->Name("GUI/GridSize")
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryGridSize)
    ->Name("Library/GridSize")
    ->Arg(1000)
    ->Arg(3000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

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
    bench::ManualTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int cells : {1000, 3000, 10000}) {
        const std::string size = "/" + std::to_string(cells) + "/iterations:2/manual_time";
        const double grid = reporter.seconds("GUI/GridSize" + size);
        const double added = reporter.seconds("Baseline/AddChildren" + size);
        const double library = reporter.seconds("Library/GridSize" + size);
        if (grid > 0.0 && added > 0.0)
            std::printf("A grid of %d cells: %.1f ms, %.2f times adding as many windows to a window (%.1f ms)\n", cells,
                        grid * 1e3, grid / added, added * 1e3);
        if (library > 0.0 && added > 0.0)
            std::printf("  the library's own change of size: %.1f ms, %.2f times\n", library * 1e3, library / added);
    }
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
