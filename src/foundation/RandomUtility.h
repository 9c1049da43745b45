#pragma once
// The game's random numbers: a Mersenne Twister generator with a fixed initial state (the first
// 624 primes) started at a time-dependent position, shuffled bags of 1..N that hand out every
// value once per cycle, a float in a range and a weighted pick without repetition. The generator
// and the bags are locked, so they may be used from any thread.
#include <cstdint>
#include <utility>
#include <vector>

namespace RandomUtility {

// The next raw 32-bit draw of the generator.
uint32_t Draw();

// The next value of the N-bag (N = 100, 1000, 10000 or 100000), 1..N.
int NextBagValue(int n);

// A value between min(a, b) and max(a, b), both included.
int RandRange(int a, int b);
// The next value of the 100-bag: 1..100, each once per 100 calls.
int RandPercent();
// The values first..last (step 1), each once per cycle; the bags exist for first 1 and last 100,
// 1000, 10000 or 100000.
template <int first, int last, int step>
int RandFixedRange() {
    static_assert(first == 1 && step == 1 && (last == 100 || last == 1000 || last == 10000 || last == 100000),
                  "bags exist for 1..100, 1..1000, 1..10000 and 1..100000");
    return NextBagValue(last);
}
// a + (b - a) x u, u in [0, 1] at 1/65535 resolution.
float RandFloat(float a, float b);
// Appends `count` distinct ids picked by weight (all ids, in order, when count covers them all).
// Returns the size of `out`.
int RandWeightedSelect(int count, const std::vector<std::pair<int, float>>& pairs, std::vector<int>& out);

}  // namespace RandomUtility
