#pragma once
// Timing the copy benchmarks share: wall time per iteration and the process's CPU time per iteration
// (the software renderer shades on threads of its own, which a thread's CPU clock would miss).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace bench {

struct CopySeconds {
    double wall = 0.0;
    double processCpu = 0.0;
};

inline double ProcessCpuSeconds() {
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `copy` once untimed (first use builds the programs and framebuffers), then once an iteration,
// and stores the means in `seconds` (also reported as the counter process_cpu_us).
template <typename Copy>
void TimeCopies(benchmark::State& state, Copy copy, CopySeconds* seconds) {
    copy();
    double wall = 0.0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        copy();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    seconds->wall = wall / iterations;
    seconds->processCpu = (ProcessCpuSeconds() - cpuStart) / iterations;
    state.counters["process_cpu_us"] = seconds->processCpu * 1e6;
}

}  // namespace bench
