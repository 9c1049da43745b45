/*
 * Gives access to per-window touch flags, ignore rectangles, scale, position and refresh. Flags
 * and rectangles live in a WindowAdditionState: writers obtain it through GetWindowAdditionState
 * and readers through FindWindowAdditionState, and both accept that there may be none. The
 * remaining entries forward to window functions, some with a default for null in front.
 */
#pragma once
// The native side of GuiWindow.pkg: the client's additions to CEGUI windows (touch flags, the
// touch capture, ignore rectangles, the refresh flag) as functions over a window. A nil window
// changes nothing and reads as false or 0.
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/Window.h>

static inline bool GuiWindow_captureTouch(CEGUI::Window* w) {
    return CEGUI::CaptureTouch(w);
}
// Ask again each time and do not keep the pointer, since the capture can change and the window can
// be destroyed.
static inline CEGUI::Window* GuiWindow_getTouchCaptureWindow() {
    return CEGUI::GetTouchCaptureWindow();
}
static inline void GuiWindow_setTouchMoveEnable(CEGUI::Window* w, bool on) {
    // The pointer is tested in the condition itself, so without a state the call does nothing; the
    // other flag writers work the same way.
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(w))
        ext->touchMoveEnabled = on;
}
static inline bool GuiWindow_getTouchMoveEnable(CEGUI::Window* w) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(w);
    // The null test must come first: a window without a state reads as false, and the flag is
    // looked at only when there is one.
    return ext && ext->touchMoveEnabled;
}
static inline void GuiWindow_setTouchMoveing(CEGUI::Window* w, bool on) {
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(w))
        ext->touchMoving = on;
}
static inline bool GuiWindow_isTouchMoveing(CEGUI::Window* w) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(w);
    return ext && ext->touchMoving;
}
static inline void GuiWindow_setCanTouchMoveScale(CEGUI::Window* w, bool on) {
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(w))
        ext->touchScaleEnabled = on;
}
static inline bool GuiWindow_isCanTouchMoveScale(CEGUI::Window* w) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(w);
    return ext && ext->touchScaleEnabled;
}
static inline void GuiWindow_setActiveChangeInvalidate(CEGUI::Window* w, bool on) {
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(w))
        ext->activeChangeInvalidate = on;
}
static inline bool GuiWindow_isActiveChangeInvalidate(CEGUI::Window* w) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(w);
    return ext && ext->activeChangeInvalidate;
}
// Pixels relative to the window's hit rectangle.
static inline void GuiWindow_addIgnoreRect(CEGUI::Window* w, float left, float top, float right, float bottom) {
    // The arguments are edges, not a position and size: 10, 20, 110, 70 covers 100 by 50 pixels.
    // Nothing looks for duplicates, so adding the same rectangle twice raises the count by two.
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(w))
        ext->ignoreRects.push_back(CEGUI::Rectf(left, top, right, bottom));
}
static inline int GuiWindow_getIgnoreRectCount(CEGUI::Window* w) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(w);
    return ext ? static_cast<int>(ext->ignoreRects.size()) : 0;
}
// Drops the whole list. There is no entry for removing a single rectangle, so to lose one, clear
// them and add the others again.
static inline void GuiWindow_cleanIgnoreRects(CEGUI::Window* w) {
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(w))
        ext->ignoreRects.clear();
}
static inline void GuiWindow_invalidate(CEGUI::Window* w, bool refresh) {
    CEGUI::InvalidateWindow(w, refresh);
}
// Factors above 0 only; false (nothing changed) otherwise.
static inline bool GuiWindow_setScale(CEGUI::Window* w, float x, float y) {
    return CEGUI::SetWindowScale(w, x, y);
}
static inline bool GuiWindow_setScaleX(CEGUI::Window* w, float x) {
    return CEGUI::SetWindowScaleX(w, x);
}
static inline bool GuiWindow_setScaleY(CEGUI::Window* w, float y) {
    return CEGUI::SetWindowScaleY(w, y);
}
static inline float GuiWindow_getScaleX(CEGUI::Window* w, bool own) {
    // Null reads as 1, the factor that leaves sizes unchanged, and not as 0 like the other numbers
    // here.
    return w ? CEGUI::GetWindowScaleX(w, own) : 1.0f;
}
static inline float GuiWindow_getScaleY(CEGUI::Window* w, bool own) {
    return w ? CEGUI::GetWindowScaleY(w, own) : 1.0f;
}
static inline float GuiWindow_getAbsoluteXPosition(CEGUI::Window* w) {
    // The full position is worked out and one axis kept, so reading x and y through the two
    // entries does that work twice.
    return w ? CEGUI::GetAbsolutePosition(w).d_x : 0.0f;
}
static inline float GuiWindow_getAbsoluteYPosition(CEGUI::Window* w) {
    return w ? CEGUI::GetAbsolutePosition(w).d_y : 0.0f;
}
static inline void GuiWindow_setTextLengthChangedPending(CEGUI::Window* w) {
    // The window is handed on without a test, so the rule that a nil window changes nothing has to
    // be kept inside the called function.
    CEGUI::SetTextLengthChangedPending(w);
}
