// What reading a layout in CEGUI 0.7's form costs: the conversion to today's form (parse, rewrite,
// print) against the baseline of TinyXML parsing the same layout in today's form, which CEGUI's
// parser does for every file either way; layouts of 100, 1,000 and 10,000 windows.
#include "gui/cegui071/GuiFiles.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <string>

namespace {

// A root with `windows` children, each with an area, a text and an image, in either form.
std::string Layout(int windows, bool earlier) {
    std::string text = earlier ? "<GUILayout><Window Type='DefaultGUISheet' Name='Root'>"
                               : "<GUILayout version='4'><Window type='DefaultWindow' name='Root'>";
    for (int i = 0; i < windows; ++i) {
        const std::string n = std::to_string(i);
        text += earlier ? "<Window Type='T/StaticImage' Name='Root/w" + n +
                              "'><Property Name='UnifiedAreaRect' Value='{{0,1},{0,2},{0,30},{0,40}}'/>"
                              "<Property Name='Text' Value='window " +
                              n + "'/><Property Name='Image' Value='set:Icons image:icon" + n + "'/></Window>"
                        : "<Window type='T/StaticImage' name='w" + n +
                              "'><Property name='Area' value='{{0,1},{0,2},{0,30},{0,40}}'/>"
                              "<Property name='Text' value='window " +
                              n + "'/><Property name='Image' value='Icons/icon" + n + "'/></Window>";
    }
    return text + "</Window></GUILayout>";
}

void BM_ConvertCegui071Layout(benchmark::State& state) {
    const std::string text = Layout(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        gui::cegui071::GuiFileReading reading =
            gui::cegui071::ReadGuiFile(gui::cegui071::GuiFileKind::Layout, text.data(), text.size());
        benchmark::DoNotOptimize(reading.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_BaselineParseTodaysLayout(benchmark::State& state) {
    const std::string text = Layout(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(text.c_str());
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_ConvertCegui071Layout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineParseTodaysLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
