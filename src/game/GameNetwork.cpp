/*
 * Keeps one process-wide hook table pointer in an atomic, so setting and reading it need no lock.
 */
#include "game/GameNetwork.h"

#include <atomic>

namespace {
std::atomic<const game::GameNetworkHooks*> g_hooks{nullptr};
}

namespace game {

void SetGameNetworkHooks(const GameNetworkHooks* hooks) {
    g_hooks.store(hooks);
}

const GameNetworkHooks* GetGameNetworkHooks() {
    return g_hooks.load();
}

}  // namespace game
