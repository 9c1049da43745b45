// What the GUI's memory budget costs a window while more and more windows are alive (1,000 / 4,000 /
// 16,000): the charge a window takes as it is made and gives back as it goes (a count kept as windows
// come and go, never a walk of them), beside CEGUI making and destroying a DefaultWindow (the charge
// included) in the same run; and the charge of a window's text as it changes, beside CEGUI setting a
// text.
#include "GuiBenchScene.h"
#include "gui/budget/GuiMadeObjectBudget.h"
#include "gui/budget/GuiMemoryBudget.h"

#include <CEGUI/WindowManager.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

GuiBenchScene& Scene() {
    return SharedGuiBenchScene();
}

CEGUI::WindowManager& Windows() {
    return CEGUI::WindowManager::getSingleton();
}

// `count` DefaultWindows alive (each charged) while the benchmark runs.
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

void BM_WindowCharge_Budget(benchmark::State& state) {
    Scene();
    HeldWindows held(state.range(0));
    CEGUI::Window* window = Windows().createWindow("DefaultWindow");
    gui::DischargeWindow(window);
    for (auto _ : state) {
        gui::ChargeWindow(window);
        gui::DischargeWindow(window);
    }
    gui::ChargeWindow(window);
    Windows().destroyWindow(window);
    Windows().cleanDeadPool();
    state.counters["in_use_MiB"] = static_cast<double>(gui::GuiMemoryInUse()) / (1 << 20);
}
void BM_WindowCharge_Library(benchmark::State& state) {
    Scene();
    HeldWindows held(state.range(0));
    for (auto _ : state) {
        CEGUI::Window* window = Windows().createWindow("DefaultWindow");
        Windows().destroyWindow(window);
        Windows().cleanDeadPool();
    }
}
// A window's text charged as it changes (a count kept by window, never a walk), against the library setting
// a text (the charge included).
void BM_TextCharge_Budget(benchmark::State& state) {
    Scene();
    HeldWindows held(state.range(0));
    CEGUI::Window* window = Windows().createWindow("DefaultWindow");
    window->setText("a short text of the chat");
    for (auto _ : state)
        gui::NoteWindowTextChanged(window);  // the window's charge found and compared with its text's
    Windows().destroyWindow(window);
    Windows().cleanDeadPool();
}
void BM_TextCharge_Library(benchmark::State& state) {
    Scene();
    HeldWindows held(state.range(0));
    CEGUI::Window* window = Windows().createWindow("DefaultWindow");
    const CEGUI::String texts[] = {"a short text of the chat", "another text of the same chat line"};
    int turn = 0;
    for (auto _ : state)
        window->setText(texts[turn ^= 1]);
    Windows().destroyWindow(window);
    Windows().cleanDeadPool();
}
BENCHMARK(BM_TextCharge_Budget)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextCharge_Library)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowCharge_Budget)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowCharge_Library)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
