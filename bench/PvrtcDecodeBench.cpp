// What decoding a PVRTC level at upload costs, at three edges (64, 256 and 1024 texels square),
// against the same level's other roads in the same run: the ETC1 decode of a level of the same
// size (the software renderer's other compressed format, decoded the same way) and a plain copy of
// the PVRTC level's bytes (what a driver with the extension is handed).
#include "d3d9/D3D9Etc1.h"
#include "d3d9/D3D9Pvrtc.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> RandomBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    std::mt19937 random(7);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

void Report(benchmark::State& state, unsigned edge) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * edge * edge);
    state.counters["texels"] = static_cast<double>(edge) * edge;
}

// state.range(1): 0 for 4 bits a texel, 1 for 2 bits; RGBA out.
void BM_PvrtcDecode(benchmark::State& state) {
    const auto edge = static_cast<unsigned>(state.range(0));
    const bool twoBits = state.range(1) != 0;
    const std::vector<uint8_t> blocks = RandomBytes(D3D9PvrtcLevelBytes(edge, edge, twoBits));
    std::vector<uint8_t> texels(static_cast<size_t>(edge) * edge * 4);
    for (auto _ : state) {
        D3D9DecodePvrtcImage(blocks.data(), edge, edge, twoBits, true, texels.data());
        benchmark::DoNotOptimize(texels.data());
    }
    Report(state, edge);
}

void BM_Etc1DecodeBaseline(benchmark::State& state) {
    const auto edge = static_cast<unsigned>(state.range(0));
    const std::vector<uint8_t> blocks = RandomBytes(static_cast<size_t>(edge / 4) * (edge / 4) * 8);
    std::vector<uint8_t> texels(static_cast<size_t>(edge) * edge * 3);
    for (auto _ : state) {
        D3D9DecodeEtc1Image(blocks.data(), edge, edge, texels.data());
        benchmark::DoNotOptimize(texels.data());
    }
    Report(state, edge);
}

void BM_PvrtcCopyBaseline(benchmark::State& state) {
    const auto edge = static_cast<unsigned>(state.range(0));
    const std::vector<uint8_t> blocks = RandomBytes(D3D9PvrtcLevelBytes(edge, edge, false));
    std::vector<uint8_t> copy(blocks.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), blocks.data(), blocks.size());
        benchmark::DoNotOptimize(copy.data());
    }
    Report(state, edge);
}

BENCHMARK(BM_PvrtcDecode)->ArgsProduct({{64, 256, 1024}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Etc1DecodeBaseline)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PvrtcCopyBaseline)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
