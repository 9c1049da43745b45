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

class Image;
class Window;

struct WindowAdditionState {
    WindowAdditionState() = default;
    WindowAdditionState(const WindowAdditionState&) = default;
    WindowAdditionState& operator=(const WindowAdditionState&) = default;
    // Scripts hold the move target and the ignore list by reference (getMoveTargetPosition,
    // getIgnoreRects): their values go dead with the record.
    ~WindowAdditionState();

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
    // Outside XYInherited the size is relative to the display: the window holds the requested size
    // converted to pixels (appliedSize) while requestedSize keeps what was asked for.
    bool displaySized = false;
    USize requestedSize;
    USize appliedSize;
    // Zoom: the own factors, the own factors before the last change, and the effective factors
    // (own times the ancestors') after it.
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float previousScaleX = 1.0f;
    float previousScaleY = 1.0f;
    float lastScaleX = 1.0f;
    float lastScaleY = 1.0f;
    bool textLengthPending = false;
    // Buttons: blinking between the look's "Blink" imagery and their state's.
    bool blink = false;
    float blinkSpaceTime = 0.6f;
    bool blinkPhase = false;
    float blinkElapsed = 0.0f;
    bool clickCancelsBlink = true;
    // Sliders: marks along the thumb track and a progress image up to the thumb (image names).
    int markCount = 0;
    String markImage;
    String progressImage;
    // The images those names held a reference on when set (released when set again or the window goes).
    const Image* markImageInUse = nullptr;
    const Image* progressImageInUse = nullptr;
    bool moveDStep = true;
    // Rectangles relative to the hit rectangle's top-left where the window is not hit.
    std::vector<Rectf> ignoreRects;
};

// The window's record, made when missing; null window gives null.
WindowAdditionState* GetWindowAdditionState(Window* window);
// The record if one exists.
const WindowAdditionState* FindWindowAdditionState(const Window* window);
// Drops the window's record (and the touch capture when it held it).
void EraseWindowAdditionState(const Window* window);
// Drops every record: the GUI system is going.
void ClearWindowAdditionStates();

// The hit refinements on top of CEGUI's own hit test: inside the largest centred circle of the
// hit rectangle when the window asks for it, and outside its ignore rectangles. `point` lies in the
// window's unscaled area (UnscaledSurfacePoint); every window's isHit applies them
// (ClientWindowType.h).
bool PassesHitRefinements(const Window* window, const Vector2f& point);
// The window's hit test (null: false).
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

// Zoom of a window tree. Changing an own factor scales the window's unified area (scale parts by
// the change of the own factor, offsets by the change of the effective factor) and its
// descendants' offsets with it. Factors must be above 0; others change nothing (false).
bool SetWindowScale(Window* window, float x, float y);
bool SetWindowScaleX(Window* window, float x);
bool SetWindowScaleY(Window* window, float y);
// The own factor, or (own false) the product of the own factors of the window and its ancestors.
float GetWindowScaleX(const Window* window, bool own);
float GetWindowScaleY(const Window* window, bool own);

// The top-left in parent pixels from the unified position: scale times the reference size
// (rounded half away from zero) plus offset. The reference is the parent's pixel size for a
// non-client window, else its inner rectangle's size; the display size without a parent.
Vector2f GetAbsolutePosition(const Window* window);

// "TextLengthChanged" fires on the next time pulse (after the window is redrawn).
void SetTextLengthChangedPending(Window* window);
void FirePendingTextLengthChanges();

}  // namespace CEGUI
