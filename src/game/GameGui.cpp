/*
 * Looks the GUI up through one replaceable accessor on every call, caching no result.
 */
#include "game/GameGui.h"

#include <atomic>

namespace game {

namespace {
std::atomic<GameGuiAccessor> g_guiAccessor{nullptr};
}  // namespace

void SetGameGuiAccessor(GameGuiAccessor accessor) {
    g_guiAccessor.store(accessor);
}

IGameGui* GetGameGui(int create) {
    // The local copy stays valid for the call if another thread stores null after the test.
    const GameGuiAccessor accessor = g_guiAccessor.load();
    return accessor ? accessor(create) : nullptr;
}

}  // namespace game
