/*
 * Publishes the platform hook table through an atomic pointer; the table itself is neither copied
 * nor owned here.
 */
#include "game/GamePlatform.h"

#include <atomic>

namespace {
std::atomic<const game::GamePlatformHooks*> g_platformHooks{nullptr};
}

namespace game {

void SetGamePlatformHooks(const GamePlatformHooks* hooks) {
    g_platformHooks.store(hooks);
}

const GamePlatformHooks* GetGamePlatformHooks() {
    return g_platformHooks.load();
}

}  // namespace game
