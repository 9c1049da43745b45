#pragma once
// The telling of a change in the drawing order to a window's siblings, done for every window's class
// (ClientWindowType.h, which tells why) and held while a script's move is under way.
namespace CEGUI {

class Window;

// Tells each child of the window's parent, as the library does, that the drawing order changed ("ZOrderChanged",
// from each child's own handling of it), then has the window's GUI context look for the window under the
// pointer again: the children as they stood before the first was told, those still children when their turn comes.
void TellSiblingsOfZOrderChange(Window& window);
// While held (a script's moveToBack: the library goes on to the window's parent after it has told of the
// change, and a handler may have taken the window from it meanwhile), the telling waits, and is done, in the
// order the changes came, once the outermost hold ends. Main thread only.
bool ZOrderTellingHeld();
void HoldZOrderTelling(Window& window);
class ZOrderTellingHold {
public:
    ZOrderTellingHold();
    ~ZOrderTellingHold();
    // Ends the hold and, for the outermost, tells what waited (handlers run then: not in the destructor,
    // which lets what waited go untold when the held work failed).
    void TellNow();

private:
    bool d_held = true;
};

}  // namespace CEGUI
