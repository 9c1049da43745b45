#pragma once
// Finger input on CEGUI 0.8.7's default GUI context: the first finger is the left mouse button, and
// on top of the context's mouse events windows get the named events "TouchBegin" (bubbling to the
// nearest ancestor that takes touches, which captures the touch), "TouchMove", "TouchEnd" and
// "TouchMoveScale", presses on disabled windows ("DisabledMouseButtonDown", no mouse-up and no
// click), releases swallowed while the captured window drags or pinches, and the hit refinements of
// WindowAdditionState.h. A press the GUI will not see released (a lost touch, or the windows under it hidden)
// ends without a click. A mouse pointer without a press hovers: windows under it show their hover
// look. A frame window dragged by its title bar keeps a grip of the title bar on the screen. The
// GUI manager calls these; main thread only.
#include <CEGUI/Vector.h>

namespace CEGUI {

class GUIContext;
class Window;

namespace touch {

// The press at `point`, delivered with the pointer over its target: the window there hears of
// the pointer before the press, wherever the pointer was before.
void Press(GUIContext& context, const Vector2f& point);
void Move(GUIContext& context, const Vector2f& point);
void Release(GUIContext& context, const Vector2f& point);
// Ends the press in progress as if it were lost: the window holding the touch gets "TouchEnd" and
// loses the capture, mouse capture (a title bar's drag, a pushed button, a slider's thumb) is let
// go without a mouse-up or click, and no window stays under the pointer. With `releaseFollows`
// the finger's own release is still to come and is then swallowed. Nothing without a press.
void Cancel(GUIContext& context, bool releaseFollows);
// Cancels the press (its release to follow) when its window or a capturing window can no longer be
// seen: the GUI or a window under the finger was hidden.
void CancelHiddenPress(GUIContext& context);
// Forgets a window that is being destroyed; Reset forgets the press altogether (the GUI stops).
void ForgetWindow(Window* window);
void Reset();
bool IsPressed();
// The pointer at `point` without a press: the window under it gets the mouse move (its hover
// look) and hyperlinks their hover. Ignored while a press is held. Leave: the pointer left the
// picture; no window is under it until the next hover or press, whatever moves or shows meanwhile.
void Hover(GUIContext& context, const Vector2f& point);
void Leave(GUIContext& context);
// The player typed (into any text field): the tooltip shown under the pointer goes, as the pointer
// leaving would make it go, and comes back after the hover time once the pointer moves over its
// window again.
void Typed(GUIContext& context);
// `changed` was shown or hidden: when another window now lies under a hovering pointer, it gets
// the hover (a button shown under a still pointer lights up, one hidden lets go of it).
void RefreshHover(GUIContext& context, Window* changed);
// How much of its title bar's length (beside its close button) a dragged frame window keeps on its
// parent (the screen for a top window).
constexpr float kTitleBarGrip = 40.0f;
// The mouse wheel turned by `steps` with the pointer at `point` (a press in progress keeps its
// own pointer): the library's wheel goes to the enabled window there, and on up through its
// parents to the nearest one that `takesWheel` names (a list, slider, scroll view: what scrolls),
// so that the wheel over a list's scrollbar thumb, a slider's thumb or a scroll view's content
// scrolls what holds them. Without such a window the library's own rules stand. True when a
// window handled the wheel; nothing while the GUI is hidden.
bool Wheel(GUIContext& context, const Vector2f& point, float steps, bool (*takesWheel)(const Window*));
// True when a target took the pinch.
bool Pinch(GUIContext& context, float scale, const Vector2f& point);
// The nearest window at the point that takes two-finger scale (see the pinch rule), or null.
Window* TouchTargetWindow(GUIContext& context, const Vector2f& point);
// The window a press at the point goes to, disabled windows included (the context's choice with
// the hit refinements applied).
Window* PressTargetWindow(GUIContext& context, const Vector2f& point);

}  // namespace touch
}  // namespace CEGUI
