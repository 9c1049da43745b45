#pragma once
// The native side of GuiText.pkg: the icon manager, and the static text's typewriter, end
// ellipsis and text zoom and the surface scale as functions over a window. A nil window, or a
// window whose renderer is not the client's static text, changes nothing and reads as 0 or 1.
#include "gui/renderer/SurfaceScale.h"
#include "gui/richtext/IconImageManager.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/StaticTextRenderer.h"

#include <CEGUI/FontManager.h>
#include <CEGUI/Window.h>

#include <string>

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

// Rendered strings and the laid-out text of static texts. The entries carry the names scripts call
// them by, which the argument checks name in their errors. Formatters and static texts that are not
// the client's own (CEGUI's formatters, the progress text) have no typewriter: they read -1, 0 and
// nil.
static inline void setFont(CEGUI::RenderedString* self, CEGUI::Font* font) {
    CEGUI::SetRenderedStringFont(*self, font);
}
// An empty name takes each component back to its window's font; an unknown one raises CEGUI's error.
static inline void setFont(CEGUI::RenderedString* self, const std::string& name) {
    CEGUI::SetRenderedStringFont(*self,
                                 name.empty() ? nullptr : &CEGUI::FontManager::getSingleton().get(CEGUI::GuiStr(name)));
}
static inline void setShowCount(CEGUI::FormattedRenderedString* self, int count) {
    if (auto* rich = dynamic_cast<CEGUI::RichFormattedString*>(self))
        rich->setShowCount(count);
}
static inline int getShowCount(CEGUI::FormattedRenderedString* self) {
    auto* rich = dynamic_cast<CEGUI::RichFormattedString*>(self);
    return rich ? rich->getShowCount() : -1;
}
static inline int getCanDrawCount(CEGUI::FormattedRenderedString* self) {
    auto* rich = dynamic_cast<CEGUI::RichFormattedString*>(self);
    return rich ? rich->getCanDrawCount() : 0;
}
static inline CEGUI::FormattedRenderedString* getFormattedRenderedString(CEGUI::FalagardStaticText* self) {
    auto* rich = dynamic_cast<CEGUI::RichStaticTextRenderer*>(self);
    return rich ? rich->getFormattedRenderedString() : nullptr;
}
