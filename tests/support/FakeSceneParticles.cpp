#include "support/FakeSceneParticles.h"

#include "engine/SceneParticles.h"

namespace fakeparticles {

std::atomic<int> initCalls{0};
std::atomic<int> releaseCalls{0};
std::atomic<bool> alive{false};

}  // namespace fakeparticles

void InitParticle() {
    ++fakeparticles::initCalls;
    fakeparticles::alive = true;
}

void ReleaseParticle() {
    ++fakeparticles::releaseCalls;
    fakeparticles::alive = false;
}
