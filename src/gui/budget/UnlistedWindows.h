#pragma once
// The window manager makes a window (its class's constructor, which may make windows of its own: a scrollable
// pane's container), gives it its renderer and look (whose parts are windows made the same way), and only then
// lists it. A block refused between (past the GUI's memory for scripts, or by its test mode) leaves it neither
// listed nor freed, with the windows made for it listed below it. So each window of the client's types is noted
// as it is made and forgotten as it is listed, destroyed or freed; one still noted once no call into the library
// is under way was left so: it is taken apart (its parts destroyed as a window's destruction destroys them) and
// freed. Main thread only.
namespace CEGUI {
class Window;
}

namespace gui {

void NoteWindowMade(CEGUI::Window* window);
void ForgetWindowMade(const CEGUI::Window* window);

// How many windows were noted made so far: a mark for FreeWindowsLeftUnlisted.
unsigned long WindowsMadeSoFar();

// Takes apart and frees each window made since the mark `since` (every one by default) and never listed. Only
// where the making of those windows is over (a script's outermost call into the GUI, past its end, for the
// windows made during it; the GUI's end for all): a window being made is not listed yet either.
void FreeWindowsLeftUnlisted(unsigned long since = 0);

}  // namespace gui
