#pragma once
// A window's drawing of its own geometry, as every window's class draws it (ClientWindowType.h): left
// out while it is taken out of the drawings, its failures noted while the GUI draws a frame.
namespace CEGUI {

struct RenderingContext;
class Window;

// Leaves a window and its descendants out of the drawings (their geometry is neither made nor
// queued) until it is taken back; a window drawing through its own rendering surface, and what lies
// in it, is drawn all the same (its surface would keep a picture without it). Main thread only.
void LeaveOutOfDrawing(const Window* window);
void TakeBackIntoDrawing(const Window* window);
bool IsLeftOutOfDrawing(const Window* window);

// Draws the window's own geometry through `draw`. While the GUI manager draws a frame, a window whose
// geometry cannot be made (its look lacks what it names) is noted to be left out and skipped, and
// the drawing goes on (DrawFailures.h); at other times the failure goes to the caller.
void DrawOwnGeometry(Window* window, void (*draw)(Window*, const RenderingContext&), const RenderingContext& ctx);

}  // namespace CEGUI
