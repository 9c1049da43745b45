// A scroll view (TaharezLook static texts) scrolled a little every frame, as a finger drags it.
// Each frame redraws the GUI (the content moved). Counters: the device draws per frame, the
// microseconds of the content's move (the drag's own work) and of the time pulse, without the drawing.
//
// ScrollView/RowsInView against Baseline/AllRows: 300 rows, the view drawing only the rows in view
// (its filter flag, as scroll views start) against the same view drawing all its rows, clipped.
//
// ScrollView/Drag/N: the view holding N (200, 2,000, 8,000) rows of which about 13 show, against
// Baseline/Drag/20, a view of 20 rows: a drag should cost what the rows in view cost, whatever
// the rows out of view. Baseline/AtRest/N: the same view not moving (a frame's time pulse, which
// CEGUI gives every window, shown or not; nothing is drawn anew); a drag's own cost is the
// difference.
//
// ScrollView/Pointer/N: the view at rest under a pointer that moves a pixel every frame over its
// rows (a hover, as a finger's drag moves it): the searches for the window and the link under the
// pointer, against Baseline/Pointer/20.
//
// At the end each frame is printed as a fraction of its baseline's. The machine's load varies: run
// it with --benchmark_min_time=3 --benchmark_repetitions=3 for figures worth comparing.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"
#include "gui/renderer/Direct3D9Renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBaselineRows = 20;

GuiBenchScene* g_scene = nullptr;

// The scene's scroll view with this many rows (the GUI built again when the count differs).
bool UseRows(int rows) {
    if (g_scene->scroll && g_scene->rows == rows)
        return true;
    g_scene->EndGui();
    if (!g_scene->StartGui())
        return false;
    g_scene->AddRows(rows);
    return true;
}

unsigned Draws() {
    return g_scene->gui->GetRenderer()->getDrawCount();
}

// Frames of a drag about the content's middle, a pixel on each frame (back and forth over 40); with
// still set, frames of the view at rest there.
void Drag(benchmark::State& state, int rows, bool filter, bool still = false) {
    if (!UseRows(rows)) {
        state.SkipWithError("The GUI and its scroll view could not be set up.");
        return;
    }
    CEGUI::ScrollView* scroll = g_scene->scroll;
    scroll->setFilterRenderFlag(filter);
    const float middle = std::max(0.0f, (GuiBenchScene::kRowHeight * static_cast<float>(rows) - 360.0f) / 2.0f);
    int frame = 0;
    // The content's move alone (what the drag itself costs), and the time pulse alone (which looks
    // for the window under the pointer again after the move), apart from the drawing.
    double moving = 0.0;
    double pulsing = 0.0;
    auto step = [&] {
        auto start = std::chrono::steady_clock::now();
        scroll->setContainerPosition(0.0f, -middle + 20.0f - static_cast<float>(still ? 0 : frame++ % 40));
        auto end = std::chrono::steady_clock::now();
        moving += std::chrono::duration<double>(end - start).count();
        g_scene->gui->InjectTimePulse(0.0f);
        start = end;
        end = std::chrono::steady_clock::now();
        pulsing += std::chrono::duration<double>(end - start).count();
        g_scene->gui->Render();
        g_scene->device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    step();
    const unsigned before = Draws();
    for (auto _ : state)
        step();
    state.counters["move_us"] = moving * 1e6 / static_cast<double>(state.iterations());
    state.counters["pulse_us"] = pulsing * 1e6 / static_cast<double>(state.iterations());
    state.counters["draws/frame"] = static_cast<double>(Draws() - before) / static_cast<double>(state.iterations());
}

// Frames of the view at rest about the content's middle, the pointer moving a pixel each frame (back
// and forth over 40) over its rows. Counter: the microseconds of the pointer's move alone.
void Pointer(benchmark::State& state, int rows) {
    if (!UseRows(rows)) {
        state.SkipWithError("The GUI and its scroll view could not be set up.");
        return;
    }
    CEGUI::ScrollView* scroll = g_scene->scroll;
    scroll->setFilterRenderFlag(true);
    scroll->setContainerPosition(
        0.0f, -std::max(0.0f, (GuiBenchScene::kRowHeight * static_cast<float>(rows) - 360.0f) / 2.0f));
    int frame = 0;
    double moving = 0.0;
    auto step = [&] {
        const auto start = std::chrono::steady_clock::now();
        g_scene->gui->InjectPointerHover(200, 100 + frame++ % 40);
        moving += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_scene->Draw();
    };
    step();
    for (auto _ : state)
        step();
    state.counters["move_us"] = moving * 1e6 / static_cast<double>(state.iterations());
}

void BM_Filtered(benchmark::State& state) {
    Drag(state, 300, true);
}
void BM_AllChildren(benchmark::State& state) {
    Drag(state, 300, false);
}
void BM_DragRows(benchmark::State& state) {
    Drag(state, static_cast<int>(state.range(0)), true);
}
void BM_StillRows(benchmark::State& state) {
    Drag(state, static_cast<int>(state.range(0)), true, true);
}

void BM_PointerRows(benchmark::State& state) {
    Pointer(state, static_cast<int>(state.range(0)));
}

BENCHMARK(BM_Filtered)->Name("ScrollView/RowsInView")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllChildren)->Name("Baseline/AllRows")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragRows)->Name("Baseline/Drag")->Arg(kBaselineRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragRows)->Name("ScrollView/Drag")->Arg(200)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StillRows)->Name("Baseline/AtRest")->Arg(200)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointerRows)->Name("Baseline/Pointer")->Arg(kBaselineRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointerRows)->Name("ScrollView/Pointer")->Arg(200)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's frame time over all its repetitions, to print the comparisons at the end.
class FrameReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            Total& total = totals[run.benchmark_name()];
            total.seconds += run.real_accumulated_time;
            total.frames += static_cast<double>(run.iterations);
        }
    }
    struct Total {
        double seconds = 0.0;
        double frames = 0.0;
        double perFrame() const { return frames > 0.0 ? seconds / frames : 0.0; }
    };
    double perFrame(const std::string& name) const {
        auto total = totals.find(name);
        return total == totals.end() ? 0.0 : total->second.perFrame();
    }
    std::map<std::string, Total> totals;
};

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
    g_scene = scene.get();
    FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double filtered = reporter.perFrame("ScrollView/RowsInView");
    const double all = reporter.perFrame("Baseline/AllRows");
    if (filtered > 0.0 && all > 0.0)
        std::printf("A frame drawing the rows in view: %.0f us, drawing all rows: %.0f us (%.2f of it)\n",
                    filtered * 1e6, all * 1e6, filtered / all);
    const double baseline = reporter.perFrame("Baseline/Drag/" + std::to_string(kBaselineRows));
    for (int rows : {200, 2000, 8000}) {
        const double frame = reporter.perFrame("ScrollView/Drag/" + std::to_string(rows));
        const double still = reporter.perFrame("Baseline/AtRest/" + std::to_string(rows));
        if (frame > 0.0 && baseline > 0.0)
            std::printf("A dragged frame with %d rows: %.0f us, %.2f times the frame with %d rows (%.0f us);"
                        " %.0f us more than a frame at rest\n",
                        rows, frame * 1e6, frame / baseline, kBaselineRows, baseline * 1e6, (frame - still) * 1e6);
    }
    const double pointerBaseline = reporter.perFrame("Baseline/Pointer/" + std::to_string(kBaselineRows));
    for (int rows : {200, 2000, 8000}) {
        const double frame = reporter.perFrame("ScrollView/Pointer/" + std::to_string(rows));
        if (frame > 0.0 && pointerBaseline > 0.0)
            std::printf(
                "A frame of the pointer moving over %d rows: %.0f us, %.2f times the frame with %d rows (%.0f us)\n",
                rows, frame * 1e6, frame / pointerBaseline, kBaselineRows, pointerBaseline * 1e6);
    }
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
