/*
 * Reads and writes widget settings that live in different places. The GUI system values sit in one
 * shared addition state, tooltip placement is fetched and stored whole through WidgetAdditions,
 * and the maximum width and selection switch are properties of the window, carried as text. The
 * property entries ask whether the window has the property before touching it, and fall back to a
 * default when it does not.
 */
#pragma once
// The native side of GuiWidgets.pkg: the GUI system's draw count, drawing time and multi-click
// area switch, a tooltip's placement values and maximum width, and the selection switch of edit
// and combo boxes. A nil window, or one of another kind, changes nothing and reads as the defaults.
#include "gui/system/SystemAdditionState.h"
#include "gui/widgets/WidgetAdditions.h"

#include <CEGUI/PropertyHelper.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/Tooltip.h>

static inline int GuiSystem_getDrawCount() {
    return CEGUI::GetSystemAdditionState().drawCount;
}
static inline void GuiSystem_setDrawCount(int count) {
    CEGUI::GetSystemAdditionState().drawCount = count;
}
static inline double GuiSystem_getTime() {
    return CEGUI::GetSystemAdditionState().drawingTime;
}
// Writes the same field that GuiSystem_getTime reads, so that getter also reports microseconds.
static inline void GuiSystem_setCostTime(double microseconds) {
    CEGUI::GetSystemAdditionState().drawingTime = microseconds;
}
static inline bool GuiSystem_isDblclickSizeMyself() {
    return CEGUI::GetSystemAdditionState().clickAreaIsWindow;
}
static inline void GuiSystem_setDblclickSizeMyself(bool on) {
    // The getter reads the field directly, but the write goes through this function; keep it that
    // way and do not assign the field here.
    CEGUI::SetClickAreaIsWindow(on);
}

// Both results are written on each call, so neither pointer may be null.
static inline void GuiWidget_getMouseSize(CEGUI::Window* tip, float* width, float* height) {
    const CEGUI::TooltipPlacement p = CEGUI::WidgetAdditions::GetTooltipPlacement(tip);
    *width = p.mouseSize.d_width;
    *height = p.mouseSize.d_height;
}
static inline void GuiWidget_setMouseSize(CEGUI::Window* tip, float width, float height) {
    // The placement is stored as a whole, so it is read first and one part replaced. With spaces
    // of 4 and 6, setting a mouse size of 16 by 24 writes back 4 and 6 unchanged; starting from an
    // empty placement would lose them.
    CEGUI::TooltipPlacement p = CEGUI::WidgetAdditions::GetTooltipPlacement(tip);
    p.mouseSize = CEGUI::Sizef(width, height);
    CEGUI::WidgetAdditions::SetTooltipPlacement(tip, p);
}
static inline float GuiWidget_getHorzSpace(CEGUI::Window* tip) {
    return CEGUI::WidgetAdditions::GetTooltipPlacement(tip).horzSpace;
}
static inline void GuiWidget_setHorzSpace(CEGUI::Window* tip, float space) {
    CEGUI::TooltipPlacement p = CEGUI::WidgetAdditions::GetTooltipPlacement(tip);
    p.horzSpace = space;
    CEGUI::WidgetAdditions::SetTooltipPlacement(tip, p);
}
static inline float GuiWidget_getVertSpace(CEGUI::Window* tip) {
    return CEGUI::WidgetAdditions::GetTooltipPlacement(tip).vertSpace;
}
static inline void GuiWidget_setVertSpace(CEGUI::Window* tip, float space) {
    CEGUI::TooltipPlacement p = CEGUI::WidgetAdditions::GetTooltipPlacement(tip);
    p.vertSpace = space;
    CEGUI::WidgetAdditions::SetTooltipPlacement(tip, p);
}

// The window's property of that name when it has one.
static inline bool GuiWidget_has(const CEGUI::Window* w, const char* name) {
    // Null is tested before the window is called. Asking first matters because CEGUI throws when a
    // property is read or set under a name the window does not have.
    return w && w->isPropertyPresent(name);
}
static inline float GuiWidget_getMaxWidth(CEGUI::Window* tip) {
    // A property text of "300" reads as 300; a null window, or one without the property, reads as
    // 220.
    return GuiWidget_has(tip, "MaxWidth") ? CEGUI::PropertyHelper<float>::fromString(tip->getProperty("MaxWidth"))
                                          : 220.0f;
}
static inline void GuiWidget_setMaxWidth(CEGUI::Window* tip, float width) {
    if (GuiWidget_has(tip, "MaxWidth"))
        tip->setProperty("MaxWidth", CEGUI::PropertyHelper<float>::toString(width));
}
static inline bool GuiWidget_isSelectionEnabled(CEGUI::Window* box) {
    // Selection counts as enabled unless the property exists and reads false, so a null window
    // gives true and the property is not read.
    return !GuiWidget_has(box, "SelectionEnabled") ||
           CEGUI::PropertyHelper<bool>::fromString(box->getProperty("SelectionEnabled"));
}
static inline void GuiWidget_setSelectionEnabled(CEGUI::Window* box, bool on) {
    if (GuiWidget_has(box, "SelectionEnabled"))
        box->setProperty("SelectionEnabled", CEGUI::PropertyHelper<bool>::toString(on));
}
static inline void GuiWidget_setAnchorPoint(CEGUI::Window* window, float x, float y, float depth) {
    // Depth becomes the vector's z, which GuiWidget_getAnchorPoint hands back as its third result.
    CEGUI::SetWindowAnchorPoint(window, CEGUI::Vector3f(x, y, depth));
}
static inline void GuiWidget_getAnchorPoint(CEGUI::Window* window, float* x, float* y, float* depth) {
    const CEGUI::Vector3f anchor = CEGUI::GetWindowAnchorPoint(window);
    *x = anchor.d_x;
    *y = anchor.d_y;
    *depth = anchor.d_z;
}
