// Long lists and trees of rich items, as a friends list or a shop gives them: a TaharezLook list box
// and tree built with 1,000 / 4,000 / 10,000 items up to their first frame, and an idle frame (a time
// pulse and a render with nothing changed) with 40 / 4,000 rich items in a list. The baselines in the
// same run: parsing the same item texts with the rich parser and nothing else (what building must
// cost at least, linear in the items), and the idle frame's update of the same GUI without the list. At the
// end each curve is printed as the cost per item at each size against the smallest size's (1.00:
// linear; the idle frame as its time less the baseline's). Run it with --benchmark_min_time=1 for
// figures worth comparing.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"
#include "d3d9/D3D9Device.h"
#include "d3d9/Direct3D9.h"
#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "gui/GuiManager.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/richtext/RichTextWindows.h"
#include "gui/text/GuiString.h"
#include "platform/GLView.h"
#include "support/TempDir.h"

#include <CEGUI/FontManager.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/System.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/Tree.h>
#include <CEGUI/widgets/TreeItem.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The benchmarks' GUI without its scroll view, with windows placed at (40, 40), 300 x 360.
struct GuiScene : GuiBenchScene {
    bool Init() {
        withScrollView = false;
        return Open();
    }

    CEGUI::Window* Make(const char* type) {
        CEGUI::Window* window = CEGUI::WindowManager::getSingleton().createWindow(type);
        window->setArea(CEGUI::UVector2(CEGUI::UDim(0, 40), CEGUI::UDim(0, 40)),
                        CEGUI::USize(CEGUI::UDim(0, 300), CEGUI::UDim(0, 360)));
        root->addChild(window);
        return window;
    }

    void Frame() {
        gui->InjectTimePulse(0.016f);
        gui->Render();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

GuiScene* g_scene = nullptr;

CEGUI::String ItemText(int i) {
    return CEGUI::GuiStr("#cFFCC00player " + std::to_string(i) + "#n level " + std::to_string(i % 60) +
                         " #c00FF00online");
}

// A list box filled with `n` items, then its first frame.
void BM_ListBuild(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto* list = static_cast<CEGUI::Listbox*>(g_scene->Make("TaharezLook/Listbox"));
        for (int i = 0; i < n; ++i)
            list->addItem(new CEGUI::ListboxTextItem(ItemText(i)));
        g_scene->Frame();
        state.PauseTiming();
        CEGUI::WindowManager::getSingleton().destroyWindow(list);
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
        state.ResumeTiming();
    }
}

// A tree filled with `n` items: one in ten at the top level, open, with the other nine below it.
void BM_TreeBuild(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto* tree = static_cast<CEGUI::Tree*>(g_scene->Make("TaharezLook/Tree"));
        CEGUI::TreeItem* parent = nullptr;
        for (int i = 0; i < n; ++i) {
            auto* item = new CEGUI::TreeItem(ItemText(i));
            if (i % 10 == 0) {
                tree->addItem(item);
                item->toggleIsOpen();
                parent = item;
            } else {
                parent->addItem(item);
            }
        }
        g_scene->Frame();
        state.PauseTiming();
        CEGUI::WindowManager::getSingleton().destroyWindow(tree);
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
        state.ResumeTiming();
    }
}

// The least building costs: each item's text parsed once.
void BM_ParseItems(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CEGUI::CGuiRenderedStringParser* parser = CEGUI::GetRichTextParser();
    const CEGUI::ColourRect colours(CEGUI::Colour(0xFFFFFFFF));
    for (auto _ : state)
        for (int i = 0; i < n; ++i)
            benchmark::DoNotOptimize(parser->parse(ItemText(i), nullptr, &colours, nullptr, false, true, true, false));
}

// The update of a frame with nothing changed (where the GUI ticks countdowns and blinking text), a
// list of `n` rich items shown (0: no list). The draw of such a frame replays the geometry kept from
// the last one, the same for both sizes (the view shows as many rows of either).
void BM_IdleFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CEGUI::Listbox* list = nullptr;
    if (n > 0) {
        list = static_cast<CEGUI::Listbox*>(g_scene->Make("TaharezLook/Listbox"));
        for (int i = 0; i < n; ++i)
            list->addItem(new CEGUI::ListboxTextItem(ItemText(i)));
    }
    g_scene->Frame();
    g_scene->Frame();
    for (auto _ : state)
        g_scene->gui->InjectTimePulse(0.016f);
    if (list) {
        CEGUI::WindowManager::getSingleton().destroyWindow(list);
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
    }
}

BENCHMARK(BM_ListBuild)->Name("Listbox/Build")->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBuild)->Name("Tree/Build")->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseItems)->Name("Baseline/Parse")->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleFrame)->Name("Listbox/IdleFrame")->Arg(40)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleFrame)->Name("Baseline/IdleFrame")->Arg(0)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration by name and size, to print the curves at the end.
class CurveReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.rfind('/');
            Point& p = curves[name.substr(0, slash)][std::stoi(name.substr(slash + 1))];
            p.seconds += run.real_accumulated_time;
            p.iterations += static_cast<double>(run.iterations);
        }
    }
    struct Point {
        double seconds = 0.0;
        double iterations = 0.0;
        double each() const { return iterations > 0.0 ? seconds / iterations : 0.0; }
    };
    std::map<std::string, std::map<int, Point>> curves;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto scene = std::make_unique<GuiScene>();
    if (!scene->Init()) {
        std::fprintf(stderr, "The GUI could not be set up.\n");
        return 1;
    }
    g_scene = scene.get();
    // The first frame that draws text makes the font's glyph pages: not part of any curve.
    {
        auto* list = static_cast<CEGUI::Listbox*>(g_scene->Make("TaharezLook/Listbox"));
        for (int i = 0; i < 40; ++i)
            list->addItem(new CEGUI::ListboxTextItem(ItemText(i)));
        g_scene->Frame();
        CEGUI::WindowManager::getSingleton().destroyWindow(list);
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
    }
    CurveReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double idleBase = reporter.curves["Baseline/IdleFrame"][0].each();
    for (const auto& [name, points] : reporter.curves) {
        if (points.size() < 2)
            continue;
        const bool idle = name == "Listbox/IdleFrame";
        const auto& first = *points.begin();
        std::printf("%s:", name.c_str());
        for (const auto& [size, point] : points) {
            if (idle)
                std::printf("  %d items %.1f us over the baseline", size, (point.each() - idleBase) * 1e6);
            else
                std::printf("  %d items %.1f ms (%.2f per item of %d's)", size, point.each() * 1e3,
                            point.each() / size / (first.second.each() / first.first), first.first);
        }
        std::printf("\n");
    }
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
