#pragma once
// The native side of GuiText.pkg: the icon manager, and the static text's typewriter, end
// ellipsis and text zoom and the surface scale as functions over a window. A nil window, or a
// window whose renderer is not the client's static text, changes nothing and reads as 0 or 1.
#include "gui/renderer/SurfaceScale.h"
#include "gui/richtext/IconImageManager.h"
#include "gui/widgets/StaticTextRenderer.h"

#include <CEGUI/Window.h>

static inline CEGUI::RichStaticTextRenderer* GuiText_renderer(CEGUI::Window* w) {
    return w ? dynamic_cast<CEGUI::RichStaticTextRenderer*>(w->getWindowRenderer()) : nullptr;
}
static inline void GuiText_setShowCount(CEGUI::Window* w, int count) {
    if (CEGUI::RichStaticTextRenderer* r = GuiText_renderer(w))
        r->setShowCount(count);
}
static inline int GuiText_getShowCount(CEGUI::Window* w) {
    CEGUI::RichStaticTextRenderer* r = GuiText_renderer(w);
    return r ? r->getShowCount() : -1;
}
static inline int GuiText_getCanDrawCount(CEGUI::Window* w) {
    CEGUI::RichStaticTextRenderer* r = GuiText_renderer(w);
    return r ? r->getCanDrawCount() : 0;
}
static inline void GuiText_setEndEllipsis(CEGUI::Window* w, bool on) {
    if (CEGUI::RichStaticTextRenderer* r = GuiText_renderer(w))
        r->setEndEllipsis(on);
}
static inline void GuiText_setFontScale(CEGUI::Window* w, float scale) {
    if (CEGUI::RichStaticTextRenderer* r = GuiText_renderer(w)) {
        r->setFontScaleX(scale);
        r->setFontScaleY(scale);
    }
}
static inline void GuiText_setFontScaleX(CEGUI::Window* w, float scale) {
    if (CEGUI::RichStaticTextRenderer* r = GuiText_renderer(w))
        r->setFontScaleX(scale);
}
static inline void GuiText_setFontScaleY(CEGUI::Window* w, float scale) {
    if (CEGUI::RichStaticTextRenderer* r = GuiText_renderer(w))
        r->setFontScaleY(scale);
}
static inline bool GuiText_setSurfaceScale(CEGUI::Window* w, float x, float y) {
    return CEGUI::SetWindowSurfaceScale(w, x, y);
}
static inline bool GuiText_setSurfaceScaleX(CEGUI::Window* w, float x) {
    return CEGUI::SetWindowSurfaceScaleX(w, x);
}
static inline bool GuiText_setSurfaceScaleY(CEGUI::Window* w, float y) {
    return CEGUI::SetWindowSurfaceScaleY(w, y);
}
static inline bool GuiText_setRichText(CEGUI::Window* w, bool on) {
    return CEGUI::SetWindowRichText(w, on);
}
