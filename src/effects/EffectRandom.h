#pragma once
// The random choices of the effects (random key frames and elements, random yaw): the game's
// generator, or a seeded one of their own so that a run can be repeated (tests, the effect player).
#include <cstdint>
#include <utility>
#include <vector>

namespace effects {

// From now on the effects draw from a generator seeded with `seed`.
void SeedRandom(uint32_t seed);
// Back to the game's generator.
void UseGameRandom();

// a..b, both included.
int RandRange(int a, int b);
float RandFloat(float a, float b);
// The id of one (id, weight) pair chosen by weight; -1 when no weight is positive.
int RandWeightedPick(const std::vector<std::pair<int, float>>& pairs);

}  // namespace effects
