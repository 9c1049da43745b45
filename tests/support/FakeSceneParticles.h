#pragma once
// A test double of the particle system's start-up and release: the calls are counted.
#include <atomic>

namespace fakeparticles {

extern std::atomic<int> initCalls;
extern std::atomic<int> releaseCalls;
// True between InitParticle and the first ReleaseParticle after it.
extern std::atomic<bool> alive;

}  // namespace fakeparticles
