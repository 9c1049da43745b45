// What the GUI's memory budget costs the library's work: the same work counted (as a script's call, the
// GUI's update and drawing are) and uncounted, in the same run, so that the difference is the budget's
// share: CEGUI making and destroying a DefaultWindow while 1,000 / 4,000 / 16,000 windows are alive, and
// setting a window's text of 100 / 1,000 / 10,000 characters; and one block of 64 bytes made and freed.
//
// And what windows hold, as the budget counts it against what the C library's heap holds for them (its
// own figure, mallinfo2, the baseline): a scroll view of 500 / 1,000 / 2,000 TaharezLook static texts,
// each with its area and text and the content sized to them, made and drawn, per row (a figure per row
// that grows with the rows is a cost that grows faster than its content); and a window of each stock
// type, made with a text and drawn.
#include "GuiBenchScene.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/widgets/ScrollView.h"

#include <CEGUI/PropertyHelper.h>
#include <CEGUI/WindowManager.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

GuiBenchScene& Scene() {
    return SharedGuiBenchScene();
}

CEGUI::WindowManager& Windows() {
    return CEGUI::WindowManager::getSingleton();
}

// `count` DefaultWindows alive while the benchmark runs.
class HeldWindows {
public:
    explicit HeldWindows(int64_t count) {
        for (int64_t i = 0; i < count; ++i)
            d_windows.push_back(Windows().createWindow("DefaultWindow"));
    }
    ~HeldWindows() {
        for (CEGUI::Window* window : d_windows)
            Windows().destroyWindow(window);
        Windows().cleanDeadPool();
    }

private:
    std::vector<CEGUI::Window*> d_windows;
};

// Counted work while it lives, when `counted`.
std::unique_ptr<gui::CountedGuiWork> CountedIf(bool counted) {
    return counted ? std::make_unique<gui::CountedGuiWork>() : nullptr;
}

void WindowMaking(benchmark::State& state, bool counted) {
    Scene();
    HeldWindows held(state.range(0));
    const auto work = CountedIf(counted);
    for (auto _ : state) {
        CEGUI::Window* window = Windows().createWindow("DefaultWindow");
        Windows().destroyWindow(window);
        Windows().cleanDeadPool();
    }
}
void BM_WindowMaking_Counted(benchmark::State& state) {
    WindowMaking(state, true);
}
void BM_WindowMaking_Uncounted(benchmark::State& state) {
    WindowMaking(state, false);
}

void TextSetting(benchmark::State& state, bool counted) {
    Scene();
    CEGUI::Window* window = Windows().createWindow("DefaultWindow");
    const auto length = static_cast<size_t>(state.range(0));
    // Two texts in turn, each longer than the other's room, so that each setting allocates.
    const CEGUI::String texts[] = {CEGUI::String(length, 'a'), CEGUI::String(length + length / 2 + 16, 'b')};
    int turn = 0;
    {
        const auto work = CountedIf(counted);
        for (auto _ : state) {
            window->setText(texts[turn ^= 1]);
            window->setText("");
        }
    }
    Windows().destroyWindow(window);
    Windows().cleanDeadPool();
}
void BM_TextSetting_Counted(benchmark::State& state) {
    TextSetting(state, true);
}
void BM_TextSetting_Uncounted(benchmark::State& state) {
    TextSetting(state, false);
}

void Block(benchmark::State& state, bool counted) {
    const auto work = CountedIf(counted);
    for (auto _ : state) {
        char* block = new char[64];
        benchmark::DoNotOptimize(block);
        delete[] block;
    }
}
void BM_Block_Counted(benchmark::State& state) {
    Block(state, true);
}
void BM_Block_Uncounted(benchmark::State& state) {
    Block(state, false);
}

// What the count and the heap hold more than at `counted` and `heap`.
struct Held {
    size_t counted = gui::GuiMemoryInUse();
    size_t heap = mallinfo2().uordblks;
    double Counted() const { return static_cast<double>(gui::GuiMemoryInUse()) - static_cast<double>(counted); }
    double Heap() const { return static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heap); }
};

void Destroy(CEGUI::Window* window) {
    Windows().destroyWindow(window);
    Windows().cleanDeadPool();
}

// Each iteration makes windows with `make` as counted work (as a script's call is) and draws them, then
// destroys the window `make` gave; what the count and the heap held more after the last drawing, per `count`
// of `unit`, are its counters.
void MeasureHeld(benchmark::State& state, const std::function<CEGUI::Window*()>& make, int count, const char* unit) {
    GuiBenchScene& scene = Scene();
    double counted = 0.0, heap = 0.0;
    for (auto _ : state) {
        const Held held;
        CEGUI::Window* made = nullptr;
        {
            const gui::CountedGuiWork work;
            made = make();
            scene.root->addChild(made);
        }
        scene.Draw();
        counted = held.Counted();
        heap = held.Heap();
        state.PauseTiming();
        Destroy(made);
        state.ResumeTiming();
    }
    state.counters[std::string("counted_per_") + unit] = counted / count;
    state.counters[std::string("heap_per_") + unit] = heap / count;
    state.counters["counted_MiB"] = counted / (1 << 20);
}

void BM_ScrollViewRowsHeld(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    MeasureHeld(
        state,
        [rows] {
            auto* scroll = static_cast<CEGUI::ScrollView*>(Windows().createWindow("CEGUI/ScrollView"));
            scroll->initWithViewSize(CEGUI::Sizef(400, 360));
            for (int row = 0; row < rows; ++row) {
                CEGUI::Window* text = Windows().createWindow("TaharezLook/StaticText");
                text->setArea(CEGUI::UVector2(CEGUI::UDim(0, 0), CEGUI::UDim(0, 30.0f * static_cast<float>(row))),
                              CEGUI::USize(CEGUI::UDim(0, 400), CEGUI::UDim(0, 28)));
                text->setText("row " + CEGUI::PropertyHelper<int>::toString(row) + " of the list");
                scroll->addChild(text);
            }
            scroll->setContentSize(CEGUI::Sizef(400, 30.0f * static_cast<float>(rows)));
            return scroll;
        },
        rows, "row");
}

// Windows of each stock type made at once, for a figure per window; the last of two runs, the first having
// made what the first window of a type makes once (its font's glyphs, its images' textures). The text is a
// number, which every type takes (a spinner's text is its value).
constexpr int kWindowsOfAType = 20;

void BM_StockWindowHeld(benchmark::State& state, const std::string& type) {
    MeasureHeld(
        state,
        [&type] {
            CEGUI::Window* parent = Windows().createWindow("DefaultWindow");
            for (int i = 0; i < kWindowsOfAType; ++i) {
                CEGUI::Window* window = Windows().createWindow(type);
                window->setArea(CEGUI::UVector2(CEGUI::UDim(0, 0), CEGUI::UDim(0, 0)),
                                CEGUI::USize(CEGUI::UDim(0, 200), CEGUI::UDim(0, 30)));
                window->setText("12");
                parent->addChild(window);
            }
            return parent;
        },
        kWindowsOfAType, "window");
}

// One benchmark a stock type: DefaultWindow and each TaharezLook type the scheme maps.
const bool kStockTypesRegistered = [] {
    std::vector<std::string> types = {"DefaultWindow"};
    for (const char* look : {"Button",
                             "Checkbox",
                             "Combobox",
                             "Editbox",
                             "FrameWindow",
                             "GroupBox",
                             "HorizontalScrollbar",
                             "ImageButton",
                             "ItemListbox",
                             "Label",
                             "Listbox",
                             "MenuItem",
                             "Menubar",
                             "MultiColumnList",
                             "MultiLineEditbox",
                             "PopupMenu",
                             "ProgressBar",
                             "RadioButton",
                             "ScrollablePane",
                             "Slider",
                             "Spinner",
                             "StaticImage",
                             "StaticText",
                             "TabControl",
                             "Tooltip",
                             "Tree",
                             "VerticalScrollbar"})
        types.push_back(std::string("TaharezLook/") + look);
    for (const std::string& type : types)
        benchmark::RegisterBenchmark(("BM_StockWindowHeld/" + type).c_str(), BM_StockWindowHeld, type)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

BENCHMARK(BM_WindowMaking_Counted)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowMaking_Uncounted)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextSetting_Counted)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextSetting_Uncounted)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Block_Counted);
BENCHMARK(BM_Block_Uncounted);
BENCHMARK(BM_ScrollViewRowsHeld)->Arg(500)->Arg(1000)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
