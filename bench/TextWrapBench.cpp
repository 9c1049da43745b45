// Long texts in the GUI, at three sizes each, to show how their cost grows:
// - StaticText/FirstDraw: a word-wrapped TaharezLook static text of 500, 2,000 and 8,000 characters
//   made, given its text and drawn for the first time (its parse, layout and glyph geometry), all of
//   its lines in view; MultiByte is the same with two-byte characters and the text cut inside its
//   last character, as a byte-counted cut leaves it. The baseline builds the same glyphs' quads
//   (with the outline's eight) straight into a plain vertex array.
// - Tooltip/SetText: a tooltip given 2, 20 and 200 KB of text at its default MaxWidth (the text
//   parsed and wrapped, the tooltip sized); Tooltip/Width16ThenWider: the same at MaxWidth 16 and
//   then at 220. The baseline parses the same text into its pieces and nothing more.
// Counters: characters a second of the main thread's CPU time; compare the curve's per-character cost
// between sizes. At the end each path's least time per character at its sizes is printed. The
// machine's load varies: run it with --benchmark_repetitions=5 for figures worth comparing.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9HeapTuning.h"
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

#include <CEGUI/Font.h>
#include <CEGUI/FontGlyph.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/Image.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/System.h>
#include <CEGUI/Vertex.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Large enough that 8,000 characters at the window's width all show.
struct TextScene : GuiBenchScene {
    bool Init() {
        width = 1600;
        height = 1200;
        withScrollView = false;
        return Open();
    }
};

TextScene* g_scene = nullptr;

// `bytes` of words (2 to 9 letters, a blank after each), as patch notes run; with `multiByte` the
// letters are two-byte characters and the text is cut inside its last one.
std::string Words(size_t bytes, bool multiByte) {
    const char* const ascii = "abcdefghijklmnopqrstuvwxyz";
    const char* const accented[] = {"\xC3\xA9", "\xC3\xA0", "\xC3\xBC", "\xC3\xB6", "\xC3\xA7", "\xC3\xB1"};
    std::string text;
    unsigned seed = 12345;
    while (text.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        const unsigned length = 2 + (seed >> 16) % 8;
        for (unsigned i = 0; i < length; ++i)
            text += multiByte ? accented[(seed >> (i + 4)) % 6] : std::string(1, ascii[(seed >> (i + 3)) % 26]);
        text += ' ';
    }
    text.resize(bytes);
    if (multiByte && (static_cast<unsigned char>(text.back()) & 0xC0) != 0xC0)
        text.back() = '\xC3';  // the last character's first byte alone
    return text;
}

void Characters(benchmark::State& state, size_t characters) {
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(characters) * state.iterations(), benchmark::Counter::kIsRate);
}

void FirstDraw(benchmark::State& state, bool multiByte) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const CEGUI::String text = CEGUI::GuiStr(Words(bytes, multiByte));
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    for (auto _ : state) {
        CEGUI::Window* t = windows.createWindow("TaharezLook/StaticText");
        t->setArea(CEGUI::UVector2(CEGUI::UDim(0, 10), CEGUI::UDim(0, 10)),
                   CEGUI::USize(CEGUI::UDim(0, static_cast<float>(g_scene->width - 20)),
                                CEGUI::UDim(0, static_cast<float>(g_scene->height - 20))));
        t->setProperty("HorzFormatting", "WordWrapLeftAligned");
        t->setText(text);
        g_scene->root->addChild(t);
        g_scene->Draw();
        state.PauseTiming();
        windows.destroyWindow(t);
        windows.cleanDeadPool();
        g_scene->Draw();
        state.ResumeTiming();
    }
    Characters(state, text.length());
}

void BM_FirstDraw(benchmark::State& state) {
    FirstDraw(state, false);
}
void BM_FirstDrawMultiByte(benchmark::State& state) {
    FirstDraw(state, true);
}

// The glyph quads of the text (each glyph with its eight outline copies), six vertices a quad, in a
// plain array, as a lower bound of what drawing those glyphs needs.
void BM_GlyphQuads(benchmark::State& state) {
    const CEGUI::String text = CEGUI::GuiStr(Words(static_cast<size_t>(state.range(0)), false));
    const CEGUI::Font& font = *g_scene->font;
    std::vector<CEGUI::Vertex> vertices;  // kept, as a geometry buffer keeps its storage
    for (auto _ : state) {
        vertices.clear();
        float x = 0.0f;
        for (size_t i = 0; i < text.length(); ++i) {
            const CEGUI::FontGlyph* glyph = font.getGlyphData(text[i]);
            if (!glyph || !glyph->getImage())
                continue;
            const CEGUI::Sizef size = glyph->getSize(1.0f, 1.0f);
            for (int copy = 0; copy < 9; ++copy)
                for (int corner = 0; corner < 6; ++corner) {
                    CEGUI::Vertex v;
                    v.position = CEGUI::Vector3f(x + (corner & 1) * size.d_width, (corner > 2) * size.d_height, 0);
                    v.tex_coords = CEGUI::Vector2f(0.0f, 0.0f);
                    v.colour_val = CEGUI::Colour(0xFFFFFFFF);
                    vertices.push_back(v);
                }
            x += glyph->getAdvance(1.0f);
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    Characters(state, text.length());
}

CEGUI::Window* MakeTooltip() {
    CEGUI::Window* tip = CEGUI::WindowManager::getSingleton().createWindow("TaharezLook/Tooltip");
    g_scene->root->addChild(tip);
    return tip;
}

void BM_TooltipSetText(benchmark::State& state) {
    const CEGUI::String text = CEGUI::GuiStr(Words(static_cast<size_t>(state.range(0)) * 1024, false));
    CEGUI::Window* tip = MakeTooltip();
    for (auto _ : state) {
        tip->setText(text);
        state.PauseTiming();
        tip->setText("");
        state.ResumeTiming();
    }
    CEGUI::WindowManager::getSingleton().destroyWindow(tip);
    Characters(state, text.length());
}

void BM_TooltipWidth16ThenWider(benchmark::State& state) {
    const CEGUI::String text = CEGUI::GuiStr(Words(static_cast<size_t>(state.range(0)) * 1024, false));
    CEGUI::Window* tip = MakeTooltip();
    for (auto _ : state) {
        tip->setProperty("MaxWidth", "16");
        tip->setText(text);
        tip->setProperty("MaxWidth", "220");
        state.PauseTiming();
        tip->setText("");
        state.ResumeTiming();
    }
    CEGUI::WindowManager::getSingleton().destroyWindow(tip);
    Characters(state, text.length());
}

void BM_ParseOnly(benchmark::State& state) {
    const CEGUI::String text = CEGUI::GuiStr(Words(static_cast<size_t>(state.range(0)) * 1024, false));
    for (auto _ : state) {
        CEGUI::RenderedString parsed = CEGUI::GetRichTextParser()->parse(text, nullptr, nullptr);
        benchmark::DoNotOptimize(parsed.getComponentCount());
    }
    Characters(state, text.length());
}

BENCHMARK(BM_FirstDraw)->Name("StaticText/FirstDraw")->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstDrawMultiByte)
    ->Name("StaticText/FirstDrawMultiByte")
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphQuads)->Name("Baseline/GlyphQuads")->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TooltipSetText)->Name("Tooltip/SetText/KB")->Arg(2)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TooltipWidth16ThenWider)
    ->Name("Tooltip/Width16ThenWider/KB")
    ->Arg(2)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Name("Baseline/Parse/KB")->Arg(2)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

// Prints each path's time per character at its sizes (the least over the repetitions, the run that
// other load on the machine took the least from), and how much the largest size's costs against the
// smallest's (1 is linear).
class CurveReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.rfind('/');
            const auto rate = run.counters.find("chars/s");
            if (slash == std::string::npos || rate == run.counters.end() || rate->second.value <= 0.0)
                continue;
            double& least = curves[name.substr(0, slash)][std::stol(name.substr(slash + 1))];
            const double ns = 1e9 / rate->second.value;
            least = least > 0.0 ? std::min(least, ns) : ns;
        }
    }
    std::map<std::string, std::map<long, double>> curves;
};

}  // namespace

int main(int argc, char** argv) {
    // The heap as the client has it (pages freed are kept, not faulted in again at the next text);
    // BENCH_HEAP=default keeps the C library's defaults, for comparison.
    const char* heap = std::getenv("BENCH_HEAP");
    const bool tuned = !(heap && std::strcmp(heap, "default") == 0);
    if (tuned && !D3D9TuneHeapForFrames())
        std::fprintf(stderr, "The C library refused the heap settings.\n");
    std::printf("heap: %s\n", tuned ? "tuned as the client's" : "C library defaults");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto scene = std::make_unique<TextScene>();
    if (!scene->Init()) {
        std::fprintf(stderr, "The GUI could not be set up.\n");
        return 1;
    }
    g_scene = scene.get();
    CurveReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& curve : reporter.curves) {
        std::printf("%s, CPU ns a character:", curve.first.c_str());
        for (const auto& point : curve.second)
            std::printf("  %ld: %.0f", point.first, point.second);
        const double first = curve.second.begin()->second;
        const double last = curve.second.rbegin()->second;
        std::printf("  (largest against smallest: %.2f)\n", first > 0.0 ? last / first : 0.0);
    }
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
