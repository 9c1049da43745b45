/*
 * Holds an atomic accessor function rather than the resources themselves, so each lookup asks it
 * afresh and yields null before installation.
 */
#include "game/GameResources.h"

#include <atomic>

namespace game {

namespace {
std::atomic<GameResourcesAccessor> g_resourcesAccessor{nullptr};
}  // namespace

void SetGameResourcesAccessor(GameResourcesAccessor accessor) {
    g_resourcesAccessor.store(accessor);
}

IGameResources* GetGameResources() {
    const GameResourcesAccessor accessor = g_resourcesAccessor.load();
    return accessor ? accessor() : nullptr;
}

}  // namespace game
