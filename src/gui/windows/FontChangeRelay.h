#pragma once
// CEGUI subscribes every window it makes to the one global font event ("Font/RenderSizeChanged")
// and takes the subscription back when the window is freed, by a search through every subscription
// there is: freeing n windows costs n * n. The relay takes each window the window manager makes off
// that event as soon as it is made (the event then holds only the few windows still being made, so
// the search is short) and passes the event on to the windows it holds, in the order they were
// made, through one subscription of its own; a window leaves the relay when the window manager
// destroys it. Windows made while the relay is stopped keep their own subscription. Main thread
// only.
#include <cstddef>

namespace gui {

void StartFontChangeRelay();
// The windows still held are left off the event: call it when the GUI ends.
void StopFontChangeRelay();
// The windows the relay passes the event to.
size_t FontChangeRelayCount();

}  // namespace gui
