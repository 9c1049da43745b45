#pragma once
// Finger input on CEGUI 0.8.7's default GUI context: the first finger is the left mouse button, and
// on top of the context's mouse events windows get the named events "TouchBegin" (bubbling to the
// nearest ancestor that takes touches, which captures the touch), "TouchMove", "TouchEnd" and
// "TouchMoveScale", presses on disabled windows ("DisabledMouseButtonDown", no mouse-up and no
// click), releases swallowed while the captured window drags or pinches, and the hit refinements of
// WindowExt.h. The GUI manager calls these; main thread only.
#include <CEGUI/Vector.h>

namespace CEGUI {

class GUIContext;
class Window;

namespace touch {

void Press(GUIContext& context, const Vector2f& point);
void Move(GUIContext& context, const Vector2f& point);
void Release(GUIContext& context, const Vector2f& point);
// True when a target took the pinch.
bool Pinch(GUIContext& context, float scale, const Vector2f& point);
// The nearest window at the point that takes two-finger scale (see the pinch rule), or null.
Window* TouchTargetWindow(GUIContext& context, const Vector2f& point);
// The window a press at the point goes to, disabled windows included (the context's choice with
// the hit refinements applied).
Window* PressTargetWindow(GUIContext& context, const Vector2f& point);

}  // namespace touch
}  // namespace CEGUI
