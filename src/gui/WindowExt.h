#pragma once
// What the client adds to every CEGUI window: touch flags, the touch capture, hit-test refinements
// (a circular hit area, ignored rectangles), sounds, hook placement state and the refresh flag.
// CEGUI 0.8.7's Window cannot take members, so they live in a side table keyed by the window,
// filled on first use and emptied when the window starts to be destroyed. Main thread only.
#include <CEGUI/Rect.h>
#include <CEGUI/String.h>
#include <CEGUI/UDim.h>
#include <CEGUI/Vector.h>

#include <vector>

namespace CEGUI {

class Window;

struct WindowExt {
    bool touchMoveEnabled = false;   // the window takes touches
    bool touchMoving = false;        // a touch on it has become a move (a drag)
    bool touchScaleEnabled = false;  // the window takes two-finger scale
    bool pinching = false;           // set while a pinch step runs on it
    bool activeChangeInvalidate = false;
    bool minCircleHit = false;
    bool hyperlinkPassThrough = false;
    bool disabledTextAlphaMod = false;
    bool disabledTextColourMod = false;
    bool clippedRenderingSurface = true;
    bool effectSoundCover = false;
    int showSound = -1;
    int hideSound = -1;
    int clickedSound = -1;
    int effectSound = -1;
    int upSound = -1;  // buttons
    int downSound = -1;
    int enterSound = -1;
    int leaveSound = -1;
    bool redrawPending = false;  // set by InvalidateWindow, cleared once the window is drawn
    bool refresh = false;        // the last InvalidateWindow asked for a full refresh
    UVector2 moveTargetPosition;
    // Hook placement (see HookPlacement.h).
    int zoomMode = 2;  // XYInherited
    int hookMode = 0;  // None
    int refMode = 0;   // Ref_XYLeftTop
    Vector2f hookPosition{0.0f, 0.0f};
    // Sliders: marks along the thumb track and a progress image up to the thumb (image names).
    int markCount = 0;
    String markImage;
    String progressImage;
    bool moveDStep = true;
    // Rectangles relative to the hit rectangle's top-left where the window is not hit.
    std::vector<Rectf> ignoreRects;
};

// The window's record, made when missing; null window gives null.
WindowExt* GetWindowExt(Window* window);
// The record if one exists.
const WindowExt* FindWindowExt(const Window* window);
// Drops the window's record (and the touch capture when it held it).
void EraseWindowExt(const Window* window);
// Drops every record: the GUI system is going.
void ClearWindowExts();

// The hit refinements on top of CEGUI's own hit test: inside the largest centred circle of the
// hit rectangle when the window asks for it, and outside its ignore rectangles.
bool PassesHitRefinements(const Window* window, const Vector2f& point);
// CEGUI's hit test and the refinements.
bool IsWindowHit(const Window* window, const Vector2f& point, bool allowDisabled);

// The touch capture: one window for the whole GUI.
Window* GetTouchCaptureWindow();
// Makes `window` the touch-capture window: the previous one gets "TouchCaptureLost", this one
// "TouchCaptureGained" (nothing when it already holds it).
bool CaptureTouch(Window* window);
// Clears the capture when `window` holds it, firing "TouchCaptureLost" on it.
void ReleaseTouchCapture(Window* window);

// Redraws the window; `refresh` marks it for a full refresh (its hyperlink rectangles are dropped
// at the next time pulse).
void InvalidateWindow(Window* window, bool refresh);
// Both the redraw-pending and the refresh flag are set.
bool IsMarkedForRefresh(const Window* window);
// The window was drawn.
void MarkWindowDrawn(const Window* window);

}  // namespace CEGUI
