#pragma once
// Full-screen pictures laid over the frame by layers above the game layer (the effects' screen
// textures). The game manager's frame asks for the scene overlay once the 3D scene is drawn and
// before the GUI, and for the topmost overlay after the GUI. The drawer opens its own 2D pass
// unless one is open. Until a drawer is installed nothing is drawn.
namespace game {

typedef void (*FrameOverlayDrawer)(bool topmost);
void SetFrameOverlayDrawer(FrameOverlayDrawer drawer);
// Calls the installed drawer; main thread, inside a frame.
void DrawFrameOverlay(bool topmost);

}  // namespace game
