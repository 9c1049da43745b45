/*
 * Keeps extra state for windows in a table keyed by window address, and builds on it the hit
 * refinements, touch capture, redraw marks, zoom and delayed text-length events.
 * GetWindowAdditionState creates a record on first use, while FindWindowAdditionState only looks,
 * and its callers treat a missing record as the defaults. The table, the capture and the pending
 * set hold plain pointers, so EraseWindowAdditionState has to run when a window goes, before its
 * address can be used by another.
 */
#include "gui/windows/WindowAdditionState.h"

#include "foundation/ScriptValues.h"
#include "gui/windows/ImageRefs.h"
#include "gui/windows/WindowTextHooks.h"

#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

#include <cmath>
#include <set>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace CEGUI {

namespace {

// An unordered_map does not move its elements when it grows, so a record's address holds until the
// record is erased.
std::unordered_map<const Window*, WindowAdditionState>& WindowAdditionStateTable() {
    static std::unordered_map<const Window*, WindowAdditionState> table;
    return table;
}

Window* g_touchCapture = nullptr;
std::set<Window*> g_textLengthPending;

}  // namespace

WindowAdditionState::~WindowAdditionState() {
    ScriptValues::Gone(&moveTargetPosition);
    ScriptValues::Gone(&ignoreRects);
}

WindowAdditionState* GetWindowAdditionState(Window* window) {
    return window ? &WindowAdditionStateTable()[window] : nullptr;
}

const WindowAdditionState* FindWindowAdditionState(const Window* window) {
    auto it = WindowAdditionStateTable().find(window);
    return it == WindowAdditionStateTable().end() ? nullptr : &it->second;
}

void EraseWindowAdditionState(const Window* window) {
    // The capture is dropped without TouchCaptureLost, so no event is fired on the window being
    // erased.
    if (g_touchCapture == window)
        g_touchCapture = nullptr;
    g_textLengthPending.erase(const_cast<Window*>(window));
    auto it = WindowAdditionStateTable().find(window);
    if (it == WindowAdditionStateTable().end())
        return;
    ReleaseImageRef(it->second.markImageInUse);
    ReleaseImageRef(it->second.progressImageInUse);
    WindowAdditionStateTable().erase(it);
}

void ClearWindowAdditionStates() {
    g_touchCapture = nullptr;
    g_textLengthPending.clear();
    WindowAdditionStateTable().clear();
}

bool PassesHitRefinements(const Window* window, const Vector2f& point) {
    const WindowAdditionState* ext = FindWindowAdditionState(window);
    if (!ext)
        return true;
    const Rectf& hit = window->getHitTestRect();
    if (ext->minCircleHit) {
        // The circle has the shorter side as its diameter and sits in the middle. A 100 by 40
        // window has radius 20 around (50, 20): a point at (75, 20) gives 625 against 400 and
        // misses.
        const float radius = std::min(hit.getWidth(), hit.getHeight()) / 2.0f;
        const float dx = point.d_x - (hit.left() + hit.getWidth() / 2.0f);
        const float dy = point.d_y - (hit.top() + hit.getHeight() / 2.0f);
        if (dx * dx + dy * dy > radius * radius)
            return false;
    }
    for (const Rectf& ignore : ext->ignoreRects) {
        // Ignore rectangles are relative to the window's top left corner, so a copy is moved to
        // the window's place and the stored one stays as it is.
        Rectf r = ignore;
        r.offset(Vector2f(hit.left(), hit.top()));
        if (r.isPointInRect(point))
            return false;
    }
    return true;
}

bool IsWindowHit(const Window* window, const Vector2f& point, bool allowDisabled) {
    return window && window->isHit(point, allowDisabled);
}

Window* GetTouchCaptureWindow() {
    return g_touchCapture;
}

bool CaptureTouch(Window* window) {
    if (!window || g_touchCapture == window)
        return true;
    Window* previous = g_touchCapture;
    // The capture changes hands before either event is fired, so a handler that asks for the
    // holder already gets the new one.
    g_touchCapture = window;
    if (previous) {
        WindowEventArgs lost(previous);
        previous->fireEvent("TouchCaptureLost", lost, Window::EventNamespace);
    }
    WindowEventArgs gained(window);
    window->fireEvent("TouchCaptureGained", gained, Window::EventNamespace);
    return true;
}

void ReleaseTouchCapture(Window* window) {
    if (!window || g_touchCapture != window)
        return;
    // Cleared before the event, so a capture taken by the handler is not wiped out afterwards.
    g_touchCapture = nullptr;
    WindowEventArgs lost(window);
    window->fireEvent("TouchCaptureLost", lost, Window::EventNamespace);
}

void InvalidateWindow(Window* window, bool refresh) {
    if (WindowAdditionState* ext = GetWindowAdditionState(window)) {
        ext->redrawPending = true;
        ext->refresh = refresh;
        // False limits the redraw to this window and leaves its children alone.
        window->invalidate(false);
        if (refresh && GetWindowTextHooks().markedForRefresh)
            GetWindowTextHooks().markedForRefresh(window);
    }
}

bool IsMarkedForRefresh(const Window* window) {
    const WindowAdditionState* ext = FindWindowAdditionState(window);
    return ext && ext->redrawPending && ext->refresh;
}

void MarkWindowDrawn(const Window* window) {
    // Looks up without creating, so drawing adds no records. Clearing redrawPending alone is
    // enough, since IsMarkedForRefresh needs both flags.
    auto it = WindowAdditionStateTable().find(window);
    if (it != WindowAdditionStateTable().end())
        it->second.redrawPending = false;
}

namespace {

float OwnX(const Window* w) {
    const WindowAdditionState* ext = FindWindowAdditionState(w);
    return ext ? ext->scaleX : 1.0f;
}
float OwnY(const Window* w) {
    const WindowAdditionState* ext = FindWindowAdditionState(w);
    return ext ? ext->scaleY : 1.0f;
}

UDim Scaled(const UDim& u, float scaleRatio, float offsetRatio) {
    return UDim(u.d_scale * scaleRatio, u.d_offset * offsetRatio);
}

// The relative part grows by the change in the window's own scale, the pixel part by the change in
// the product up its parents, because a relative part already follows the parent's size. When a
// parent goes from 1 to 2, a child's {0.5, 10} becomes {0.5, 20}. The scales applied are stored,
// so a repeated call has ratios of 1.
void ApplyZoom(Window* window) {
    WindowAdditionState* ext = GetWindowAdditionState(window);
    const float effectiveX = GetWindowScaleX(window, false);
    const float effectiveY = GetWindowScaleY(window, false);
    const float scaleRatioX = ext->scaleX / ext->previousScaleX;
    const float scaleRatioY = ext->scaleY / ext->previousScaleY;
    const float offsetRatioX = effectiveX / ext->lastScaleX;
    const float offsetRatioY = effectiveY / ext->lastScaleY;
    ext->previousScaleX = ext->scaleX;
    ext->previousScaleY = ext->scaleY;
    ext->lastScaleX = effectiveX;
    ext->lastScaleY = effectiveY;
    const UVector2 position = window->getPosition();
    const USize size = window->getSize();
    window->setArea(
        UVector2(Scaled(position.d_x, scaleRatioX, offsetRatioX), Scaled(position.d_y, scaleRatioY, offsetRatioY)),
        USize(Scaled(size.d_width, scaleRatioX, offsetRatioX), Scaled(size.d_height, scaleRatioY, offsetRatioY)));
    for (size_t i = 0; i < window->getChildCount(); ++i)
        ApplyZoom(window->getChildAtIdx(i));
}

// Refusing zero here keeps a zero scale out of the divisions in ApplyZoom.
bool ValidFactor(float f) {
    return std::isfinite(f) && f > 0.0f;
}

// 2.5 gives 3 and -2.5 gives -3, where adding a half and taking the floor would give -2.
float RoundHalfAway(float v) {
    return v < 0.0f ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
}

}  // namespace

bool SetWindowScale(Window* window, float x, float y) {
    if (!window || !ValidFactor(x) || !ValidFactor(y))
        return false;
    WindowAdditionState* ext = GetWindowAdditionState(window);
    if (ext->scaleX == x && ext->scaleY == y)
        return true;
    // Both factors are stored before ApplyZoom, which reads them back through GetWindowScaleX and
    // GetWindowScaleY.
    ext->scaleX = x;
    ext->scaleY = y;
    ApplyZoom(window);
    return true;
}

bool SetWindowScaleX(Window* window, float x) {
    return window && SetWindowScale(window, x, OwnY(window));
}

bool SetWindowScaleY(Window* window, float y) {
    return window && SetWindowScale(window, OwnX(window), y);
}

float GetWindowScaleX(const Window* window, bool own) {
    if (own)
        return OwnX(window);
    // A window at 1.5 in a parent at 2 gives 3.
    float product = 1.0f;
    for (const Window* w = window; w; w = w->getParent())
        product *= OwnX(w);
    return product;
}

float GetWindowScaleY(const Window* window, bool own) {
    if (own)
        return OwnY(window);
    float product = 1.0f;
    for (const Window* w = window; w; w = w->getParent())
        product *= OwnY(w);
    return product;
}

// The result is in pixels from the parent's area, not from the screen's corner, except for a
// window without a parent. Only the relative part is rounded: 0.5 of 801 is 400.5, which becomes
// 401, and an offset of 0.25 makes it 401.25.
Vector2f GetAbsolutePosition(const Window* window) {
    Sizef reference;
    if (const Window* parent = window->getParent())
        reference = window->isNonClient() ? parent->getPixelSize() : parent->getUnclippedInnerRect().get().getSize();
    else
        reference = System::getSingleton().getRenderer()->getDisplaySize();
    const UVector2& p = window->getPosition();
    return Vector2f(RoundHalfAway(p.d_x.d_scale * reference.d_width) + p.d_x.d_offset,
                    RoundHalfAway(p.d_y.d_scale * reference.d_height) + p.d_y.d_offset);
}

void SetTextLengthChangedPending(Window* window) {
    if (WindowAdditionState* ext = GetWindowAdditionState(window)) {
        ext->textLengthPending = true;
        g_textLengthPending.insert(window);
    }
}

void FirePendingTextLengthChanges() {
    // The set is emptied before any handler runs, so windows marked during this pass go into a
    // fresh set for the next call, and the loop's own copy does not change under it.
    const std::set<Window*> pending = std::exchange(g_textLengthPending, {});
    for (Window* window : pending) {
        // A handler may have destroyed a window further down the list.
        auto it = WindowAdditionStateTable().find(window);
        // The flag also stops a second event for a window that an earlier handler marked again
        // before its turn came: this pass serves it, and the next call finds the flag down.
        if (it == WindowAdditionStateTable().end() || !it->second.textLengthPending)
            continue;
        InvalidateWindow(window, false);
        // Lowered before the event, so that a handler that changes the text again can raise it for
        // the next call.
        it->second.textLengthPending = false;
        WindowEventArgs args(window);
        window->fireEvent("TextLengthChanged", args, Window::EventNamespace);
    }
}

}  // namespace CEGUI
