// What the GUI's memory budget costs the library's work: the same work counted (as a script's call, the
// GUI's update and drawing are) and uncounted, in the same run, so that the difference is the budget's
// share: CEGUI making and destroying a DefaultWindow while 1,000 / 4,000 / 16,000 windows are alive, and
// setting a window's text of 100 / 1,000 / 10,000 characters; and one block of 64 bytes made and freed.
#include "GuiBenchScene.h"
#include "gui/budget/GuiMemoryBudget.h"

#include <CEGUI/WindowManager.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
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

BENCHMARK(BM_WindowMaking_Counted)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowMaking_Uncounted)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextSetting_Counted)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextSetting_Uncounted)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Block_Counted);
BENCHMARK(BM_Block_Uncounted);

}  // namespace

BENCHMARK_MAIN();
