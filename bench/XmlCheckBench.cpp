// What checking one element of many attributes costs (each attribute's name looked up among the tag's
// earlier ones) against the baseline of the same attributes spread one to an element, which the check
// reads with no lookup: 64, 256 and 1,024 attributes (the most one element may have). The two grow
// alike while the lookup stays proportional to the attributes' number.
#include "foundation/xml/XmlWellFormed.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string Attributes(int count, bool oneTag) {
    std::string text = "<r>";
    if (oneTag)
        text += "<w";
    for (int i = 0; i < count; ++i) {
        const std::string attribute = " attribute" + std::to_string(i) + "='value'";
        text += oneTag ? attribute : "<w" + attribute + "/>";
    }
    return text + (oneTag ? "/></r>" : "</r>");
}

void Check(benchmark::State& state, bool oneTag) {
    const std::string text = Attributes(static_cast<int>(state.range(0)), oneTag);
    for (auto _ : state) {
        XmlCheckedText checked = XmlCheckText(text.data(), text.size());
        benchmark::DoNotOptimize(checked.ok);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CheckAttributesOfOneElement(benchmark::State& state) {
    Check(state, true);
}

void BM_BaselineCheckOneAttributeEachElement(benchmark::State& state) {
    Check(state, false);
}

}  // namespace

BENCHMARK(BM_CheckAttributesOfOneElement)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineCheckOneAttributeEachElement)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
