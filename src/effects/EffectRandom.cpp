/*
 * Draws the effects' random numbers from one of two sources: each function uses the seeded
 * generator while one exists and hands the call to RandomUtility otherwise. The same seed followed
 * by the same calls in the same order gives the same results.
 */
#include "effects/EffectRandom.h"

#include "foundation/RandomUtility.h"

#include <algorithm>
#include <memory>
#include <random>

namespace effects {

namespace {

// Main thread only, like the effects themselves.
std::unique_ptr<std::mt19937>& Seeded() {
    static std::unique_ptr<std::mt19937> generator;
    return generator;
}

}  // namespace

void SeedRandom(uint32_t seed) {
    Seeded().reset(new std::mt19937(seed));
}

void UseGameRandom() {
    Seeded().reset();
}

int RandRange(int a, int b) {
    if (!Seeded())
        return RandomUtility::RandRange(a, b);
    std::uniform_int_distribution<int> pick(std::min(a, b), std::max(a, b));
    return pick(*Seeded());
}

float RandFloat(float a, float b) {
    if (!Seeded())
        return RandomUtility::RandFloat(a, b);
    std::uniform_real_distribution<float> pick(0.0f, 1.0f);
    return a + (b - a) * pick(*Seeded());
}

int RandWeightedPick(const std::vector<std::pair<int, float>>& pairs) {
    if (!Seeded()) {
        std::vector<int> out;
        return RandomUtility::RandWeightedSelect(1, pairs, out) > 0 ? out[0] : -1;
    }
    float total = 0.0f;
    for (const auto& p : pairs)
        if (p.second > 0.0f)
            total += p.second;
    if (total <= 0.0f)
        return -1;
    std::uniform_real_distribution<float> pick(0.0f, total);
    float x = pick(*Seeded());
    for (const auto& p : pairs) {
        if (p.second <= 0.0f)
            continue;
        // x walks down the weights: with weights 2, 3 and 5 and x = 4, the first entry leaves 2,
        // which is below 3, so the second is picked.
        if (x < p.second)
            return p.first;
        x -= p.second;
    }
    // Rounding in the subtractions can leave x past the end; the last entry with a positive weight
    // then wins.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
        if (it->second > 0.0f)
            return it->first;
    return -1;
}

}  // namespace effects
