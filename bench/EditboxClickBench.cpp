// A click into a text field holding a long text (a paste): the field measures its text once, one
// pass over the glyphs, to find the boundary under the press; the baseline is how it measured
// before, every prefix of the text through Font::getTextExtent (kept here only), whose cost grows
// with the square of the length (4,000 characters took seconds, 100,000 never ended). Texts of
// 20 to 100,000 characters, the text scrolled to its end as after a paste, the press in the
// field's middle. The field's drawing (measuring, and only what shows drawn) is timed too. At the
// end each path's click is printed as a multiple of its 20-character click.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"
#include "gui/GuiManager.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/EditboxText.h"
#include "platform/NativeTextDelegate.h"
#include "platform/NativeTextInput.h"

#include <CEGUI/Font.h>
#include <CEGUI/WindowManager.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kHeight = 64;

struct FieldScene {
    platform::NativeTextDelegate controller;  // outlives the GUI, which hands it the field
    GuiBenchScene scene;
    CGuiManager* gui = nullptr;
    CEGUI::CEditboxText* box = nullptr;
    size_t length = 0;

    bool Init() {
        scene.height = kHeight;
        scene.withScrollView = false;
        scene.textController = &controller;
        if (!scene.Open())
            return false;
        gui = scene.gui;
        CEGUI::Window* window = CEGUI::WindowManager::getSingleton().createWindow("CEGUI/EditboxText", "field");
        window->setArea(CEGUI::UDim(0.0f, 20.0f), CEGUI::UDim(0.0f, 16.0f), CEGUI::UDim(0.0f, 600.0f),
                        CEGUI::UDim(0.0f, 32.0f));
        scene.root->addChild(window);
        window->hide();
        window->show();
        box = static_cast<CEGUI::CEditboxText*>(window);
        box->setMaxTextLength(0);
        return box->getNativeControl() != nullptr;
    }

    // The field holds `n` characters of prose, the caret at the end (scrolled there) as a paste
    // leaves it, drawn once so that a press knows where the text lies.
    void Fill(size_t n) {
        if (n == length)
            return;
        static const std::string kProse = "The quick brown fox jumps over the lazy dog. ";
        std::string text;
        while (text.size() < n)
            text += kProse;
        text.resize(n);
        NativeTextInput_SetText(box->getNativeControl(), text.c_str());
        length = n;
        Draw();
    }
    void Draw() {
        box->invalidate();
        gui->InjectTimePulse(0.0f);
        gui->Render();
    }
    int Click() {
        NativeTextInput_PressAt(box->getNativeControl(), 300.0f, false);
        return box->getNativeControl()->caret();
    }
    // The click as it was measured before: each prefix's extent, from the start, until the press's
    // boundary (near the end of a text scrolled to its end). The text starts where the field last
    // drew it: centred when it fits, else scrolled so that its end shows.
    int ClickByPrefixes() {
        const CEGUI::Font* font = box->getFont();
        const CEGUI::String text = CEGUI::GuiStr(box->getNativeControl()->text());
        const float width = font->getTextExtent(text);
        const float room = 600.0f - 2.0f;
        const float origin = width <= room ? (600.0f - width) * 0.5f : room - width;
        const float local = 300.0f - origin;
        float previous = 0.0f;
        for (size_t i = 0; i < text.length(); ++i) {
            const float next = font->getTextExtent(text.substr(0, i + 1));
            if (local < (previous + next) * 0.5f)
                return static_cast<int>(i);
            previous = next;
        }
        return static_cast<int>(text.length());
    }

    // The fields go before the GUI that holds them.
    ~FieldScene() { NativeTextInput_RemoveAll(); }
};

FieldScene* g_scene = nullptr;
// Seconds per click of each path, by text length.
std::map<size_t, double> g_linear;
std::map<size_t, double> g_prefixes;

void BM_Click(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    g_scene->Fill(n);
    int caret = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(caret = g_scene->Click());
    state.counters["caret"] = caret;
}

void BM_ClickByPrefixes(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    g_scene->Fill(n);
    int caret = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(caret = g_scene->ClickByPrefixes());
    state.counters["caret"] = caret;
}

void BM_Draw(benchmark::State& state) {
    g_scene->Fill(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        g_scene->Draw();
}

BENCHMARK(BM_Click)->Name("Click/OnePass")->Arg(20)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClickByPrefixes)
    ->Name("Baseline/ClickByPrefixes")
    ->Arg(20)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Draw)->Name("Draw/OnePass")->Arg(20)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Keeps each run's mean time per click, to print the growth at the end.
class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos || run.iterations == 0)
                continue;
            const size_t n = std::stoul(name.substr(slash + 1));
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (name.rfind("Click/OnePass", 0) == 0)
                g_linear[n] = seconds;
            else if (name.rfind("Baseline/ClickByPrefixes", 0) == 0)
                g_prefixes[n] = seconds;
        }
    }
};

void PrintGrowth(const char* what, const std::map<size_t, double>& times) {
    if (times.size() < 2 || times.begin()->second <= 0.0)
        return;
    std::printf("%s:", what);
    for (const auto& [n, seconds] : times)
        std::printf(" %zu chars %.1f us (x%.0f)", n, seconds * 1e6, seconds / times.begin()->second);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto scene = std::make_unique<FieldScene>();
    if (!scene->Init()) {
        std::fprintf(stderr, "The GUI and its field could not be set up.\n");
        return 1;
    }
    g_scene = scene.get();
    // Both paths must find the same boundary, or the comparison means nothing.
    for (size_t n : {20, 1000}) {
        scene->Fill(n);
        if (scene->Click() != scene->ClickByPrefixes()) {
            std::fprintf(stderr, "The one-pass click and the prefix click disagree at %zu characters.\n", n);
            return 1;
        }
    }
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintGrowth("One-pass click", g_linear);
    PrintGrowth("Click by prefixes (baseline)", g_prefixes);
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
