// The engine's bookkeeping at growing sizes, each against a baseline in the same run:
// - destroying 1,000, 10,000 and 40,000 sounds of one file (OpenAL Soft's null device), in a
//   scattered order, through AudioSystem::DestroySound, against releasing and deleting as many
//   sounds made by the same loader without the system's lists;
// - 1,000, 10,000 and 100,000 CreateTimeControler calls on an empty table, against allocating as
//   many controller records and appending them to a plain vector under a spin lock.
// Only the destroys and the creates are timed. The cost an item at each size is printed last: a
// flat cost an item is linear.
#include <benchmark/benchmark.h>

#include "engine/TimeControler.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/Sound.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "foundation/SpinLock.h"
#include "support/SoundWriters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace D3D_Engine;

struct AudioFixture {
    AudioFixture() {
        char pattern[] = "/tmp/bookkeepingbench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        folder = pattern;
        testsupport::WavFormat format;
        format.channels = 1;
        format.sampleRate = 22050;
        const std::string bytes =
            testsupport::WavFile(format, testsupport::SampleBytes(testsupport::SineSamples(1, 22050, 0.01, 440.0)));
        FILE* out = std::fopen((folder + "/tone.wav").c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
            std::abort();
        SetBundleDirectory(folder.c_str());
        if (!system.Init(0) || !system.WaitForDevice())
            std::abort();
    }
    ~AudioFixture() {
        system.Release();
        std::remove((folder + "/tone.wav").c_str());
        std::remove(folder.c_str());
    }
    // The order the sounds go in: scattered, the same in every run.
    std::vector<size_t> Order(size_t count) const {
        std::vector<size_t> order(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        return order;
    }
    std::string folder;
    AudioSystem system;
};

AudioFixture& Audio() {
    static AudioFixture fixture;
    return fixture;
}

void BM_DestroySounds(benchmark::State& state) {
    AudioFixture& f = Audio();
    const size_t count = static_cast<size_t>(state.range(0));
    const std::vector<size_t> order = f.Order(count);
    std::vector<Sound*> sounds(count);
    for (auto _ : state) {
        state.PauseTiming();
        for (Sound*& sound : sounds)
            if (!f.system.CreateSound(L"tone.wav", SOUND_FILE, &sound))
                std::abort();
        state.ResumeTiming();
        for (size_t i : order)
            f.system.DestroySound(sounds[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ReleaseSoundsAlone(benchmark::State& state) {
    AudioFixture& f = Audio();
    const size_t count = static_cast<size_t>(state.range(0));
    const std::vector<size_t> order = f.Order(count);
    std::vector<Sound*> sounds(count);
    AudioLoader* loader = CreateAudioLoader(L"wavogg");
    if (!loader)
        std::abort();
    for (auto _ : state) {
        state.PauseTiming();
        for (Sound*& sound : sounds)
            if (!loader->Load(L"tone.wav", &sound, SOUND_FILE, &f.system) || !sound)
                std::abort();
        state.ResumeTiming();
        for (size_t i : order) {
            sounds[i]->Release();
            delete sounds[i];
        }
    }
    delete loader;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CreateTimeControlers(benchmark::State& state) {
    const UINT count = static_cast<UINT>(state.range(0));
    for (auto _ : state) {
        for (UINT i = 0; i < count; ++i)
            benchmark::DoNotOptimize(CreateTimeControler(1, 30.0f));
        state.PauseTiming();
        for (UINT i = 0; i < count; ++i)
            DeleteTimeControler(i);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_AppendRecords(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    CSpinLock lock;
    std::vector<void*> records;
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            lock.Lock();
            records.push_back(MemAlloc(24));
            lock.Unlock();
        }
        benchmark::DoNotOptimize(records.data());
        state.PauseTiming();
        for (void* record : records)
            MemFree(record);
        records = std::vector<void*>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_DestroySounds)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseSoundsAlone)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTimeControlers)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

std::map<std::string, double> g_cpu;

class ItemReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                g_cpu[run.benchmark_name()] = run.GetAdjustedCPUTime();  // in the benchmark's unit
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintCurve(const char* own, const char* base, const std::vector<long>& sizes, double scale) {
    for (long size : sizes) {
        const std::string arg = "/" + std::to_string(size);
        const auto a = g_cpu.find(own + arg), b = g_cpu.find(base + arg);
        if (a == g_cpu.end() || b == g_cpu.end())
            continue;
        // Adjusted times are in the benchmark's unit; `scale` brings them to microseconds.
        const double ownItem = a->second * scale / static_cast<double>(size);
        const double baseItem = b->second * scale / static_cast<double>(size);
        std::printf("%s%s: %.3f us CPU an item, baseline %.3f us (%.2fx)\n", own, arg.c_str(), ownItem, baseItem,
                    ownItem / baseItem);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // No sound card is needed: OpenAL Soft's null device mixes nothing.
    setenv("ALSOFT_DRIVERS", "null", 0);
    benchmark::Initialize(&argc, argv);
    ItemReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintCurve("BM_DestroySounds", "BM_ReleaseSoundsAlone", {1000, 10000, 40000}, 1000.0);
    PrintCurve("BM_CreateTimeControlers", "BM_AppendRecords", {1000, 10000, 100000}, 1.0);
    benchmark::Shutdown();
    return 0;
}
