/*
 * Links each thread's scopes into a chain, which LoadGivenUp walks from the innermost outwards
 * until one reports its load given up.
 */
#include "engine/LoadStop.h"

#include <utility>

namespace D3D_Engine {

namespace {
thread_local const LoadStopScope* t_innermost = nullptr;
}  // namespace

LoadStopScope::LoadStopScope(std::function<bool()> givenUp) : m_givenUp(std::move(givenUp)), m_outer(t_innermost) {
    t_innermost = this;
}

LoadStopScope::~LoadStopScope() {
    // Scopes must end innermost first, or the chain keeps a dead one.
    t_innermost = m_outer;
}

bool LoadGivenUp() {
    for (const LoadStopScope* scope = t_innermost; scope; scope = scope->m_outer)
        if (scope->m_givenUp && scope->m_givenUp())
            return true;
    return false;
}

}  // namespace D3D_Engine
