/*
 * Forwards overlay requests to one replaceable callback.
 */
#include "game/FrameOverlay.h"

#include <atomic>

namespace game {

namespace {
std::atomic<FrameOverlayDrawer> g_drawer{nullptr};
}  // namespace

void SetFrameOverlayDrawer(FrameOverlayDrawer drawer) {
    g_drawer.store(drawer);
}

void DrawFrameOverlay(bool topmost) {
    // Loaded once, so the pointer tested is the pointer called.
    if (const FrameOverlayDrawer drawer = g_drawer.load())
        drawer(topmost);
}

}  // namespace game
