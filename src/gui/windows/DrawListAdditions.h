#pragma once
// The bookkeeping of a window being added below its parent, until the parent's draw list holds it as it
// should: every window's class notes the addition's steps (ClientWindowType.h, which tells why).
namespace CEGUI {

class Window;

// Whether the window stands in its parent's draw list (one without a parent does). One being added to
// its parent does not until the library's addition is done.
bool StandsInParentsDrawList(const Window* window);
// The library's addition of a window below its parent, while the parent does not draw it yet: noted as the
// window is told of its parent's size, handled once the handlers of that are done. The window's next change
// in the drawing order is the addition's last step: there the parent's draw list is settled, the window in it
// once while it is the parent's child and not at all otherwise. A window going takes its notes along. Main
// thread only.
void NoteAdditionUnderway(Window& window);
void NoteAdditionHandled(const Window& window);
void SettleAdditionUnderway(const Window& window);
void ForgetAdditionsOf(const Window& window);

}  // namespace CEGUI
