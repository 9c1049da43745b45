#include "gui/WindowExt.h"

#include <CEGUI/Window.h>

#include <algorithm>
#include <unordered_map>

namespace CEGUI {

namespace {

std::unordered_map<const Window*, WindowExt>& Table() {
    static std::unordered_map<const Window*, WindowExt> table;
    return table;
}

Window* g_touchCapture = nullptr;

}  // namespace

WindowExt* GetWindowExt(Window* window) {
    return window ? &Table()[window] : nullptr;
}

const WindowExt* FindWindowExt(const Window* window) {
    auto it = Table().find(window);
    return it == Table().end() ? nullptr : &it->second;
}

void EraseWindowExt(const Window* window) {
    if (g_touchCapture == window)
        g_touchCapture = nullptr;
    Table().erase(window);
}

void ClearWindowExts() {
    g_touchCapture = nullptr;
    Table().clear();
}

bool PassesHitRefinements(const Window* window, const Vector2f& point) {
    const WindowExt* ext = FindWindowExt(window);
    if (!ext)
        return true;
    const Rectf& hit = window->getHitTestRect();
    if (ext->minCircleHit) {
        const float radius = std::min(hit.getWidth(), hit.getHeight()) / 2.0f;
        const float dx = point.d_x - (hit.left() + hit.getWidth() / 2.0f);
        const float dy = point.d_y - (hit.top() + hit.getHeight() / 2.0f);
        if (dx * dx + dy * dy > radius * radius)
            return false;
    }
    for (const Rectf& ignore : ext->ignoreRects) {
        Rectf r = ignore;
        r.offset(Vector2f(hit.left(), hit.top()));
        if (r.isPointInRect(point))
            return false;
    }
    return true;
}

bool IsWindowHit(const Window* window, const Vector2f& point, bool allowDisabled) {
    return window && window->isHit(point, allowDisabled) && PassesHitRefinements(window, point);
}

Window* GetTouchCaptureWindow() {
    return g_touchCapture;
}

bool CaptureTouch(Window* window) {
    if (!window || g_touchCapture == window)
        return true;
    Window* previous = g_touchCapture;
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
    g_touchCapture = nullptr;
    WindowEventArgs lost(window);
    window->fireEvent("TouchCaptureLost", lost, Window::EventNamespace);
}

void InvalidateWindow(Window* window, bool refresh) {
    if (WindowExt* ext = GetWindowExt(window)) {
        ext->redrawPending = true;
        ext->refresh = refresh;
        window->invalidate(false);
    }
}

bool IsMarkedForRefresh(const Window* window) {
    const WindowExt* ext = FindWindowExt(window);
    return ext && ext->redrawPending && ext->refresh;
}

void MarkWindowDrawn(const Window* window) {
    auto it = Table().find(window);
    if (it != Table().end())
        it->second.redrawPending = false;
}

}  // namespace CEGUI
