/*
 * Counts start-ups and releases in atomics, while the alive flag follows the last call, so one
 * release clears it even after two start-ups.
 */
#include "support/FakeSceneParticles.h"

#include "support/FakeSceneServices.h"

namespace fakeparticles {

std::atomic<int> initCalls{0};
std::atomic<int> releaseCalls{0};
std::atomic<bool> alive{false};

}  // namespace fakeparticles

namespace D3D_Engine::fake {

void InitParticle() {
    ++fakeparticles::initCalls;
    fakeparticles::alive = true;
}

void ReleaseParticle() {
    ++fakeparticles::releaseCalls;
    fakeparticles::alive = false;
}

}  // namespace D3D_Engine::fake
