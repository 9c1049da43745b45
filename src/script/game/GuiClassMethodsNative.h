/*
 * Implements methods that scripts call on CEGUI windows, buttons, fonts, renderers and the system.
 * Values that CEGUI's classes do not hold themselves live in a WindowAdditionState found through
 * the window. Getters, except the one for the ignore list, look it up with FindWindowAdditionState
 * and use a default when there is none; setters of its fields ask GetWindowAdditionState and do
 * nothing on null. Other functions reshape their arguments and forward them to shared functions.
 * GuiClassMethods_Hide stands apart and only rearranges Lua tables.
 */
#pragma once
// The native side of GuiClassMethods.pkg: the entries that become methods of CEGUI's own classes.
// Most reuse the shims of the Gui* modules; these are the ones whose method form differs (one
// factor for both axes, rectangles and sizes as CEGUI objects, the object as the first argument).
// A nil object changes nothing and reads as the default.
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/scripting/GuiScriptSupport.h"
#include "gui/system/SystemAdditionState.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/ClientSlider.h"
#include "gui/widgets/WidgetAdditions.h"
#include "gui/windows/WindowAdditionState.h"
#include "script/game/GuiRendererScriptNative.h"
#include "script/game/GuiTextScriptNative.h"
#include "script/game/GuiWidgetsScriptNative.h"
#include "script/game/GuiWindowScriptNative.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/widgets/ButtonBase.h>
#include <CEGUI/widgets/Spinner.h>
#include <lua.hpp>

#include <string>
#include <vector>

// Moves the package's staging table from the globals to the registry (gui::kGuiClassMethodsKey),
// without this entry.
static inline void GuiClassMethods_Hide(lua_State* state) {
    // If the global is missing or no table, nothing is changed. A second call therefore finds nil
    // here and leaves the copy in the registry alone.
    lua_getglobal(state, "GuiClassMethods");
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    // Setting a field to nil removes it. This has to happen before the move, because the next
    // lua_setfield pops the table; with the nil on top, the table sits at -2.
    lua_pushnil(state);
    lua_setfield(state, -2, "hide");
    lua_setfield(state, LUA_REGISTRYINDEX, gui::kGuiClassMethodsKey);
    // Only the global name goes away. The registry still refers to the table, which keeps it from
    // being collected.
    lua_pushnil(state);
    lua_setglobal(state, "GuiClassMethods");
}

static inline void GuiMethod_setSpinnerValue(CEGUI::Spinner* spinner, double value) {
    if (spinner)
        CEGUI::SetSpinnerValue(spinner, value);
}
static inline void GuiMethod_setSliderValue(CEGUI::Slider* slider, float value) {
    if (slider)
        CEGUI::SetSliderValue(slider, value);
}
// The result is a string of its own; despite the name it does not point into the CEGUI string.
static inline std::string GuiString_c_str(const CEGUI::String* text) {
    return text ? CEGUI::GuiUtf8(*text) : std::string();
}
static inline const CEGUI::UVector2& GuiMethod_getMoveTargetPosition(CEGUI::Window* w) {
    // The function returns a reference, so the fallback has to outlive the call, hence static.
    // With additions present the reference leads into the window's state and is valid only as long
    // as that state.
    static const CEGUI::UVector2 none;
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(w);
    return ext ? ext->moveTargetPosition : none;
}
static inline void GuiMethod_setMoveTargetPosition(CEGUI::Window* w, const CEGUI::UVector2& position) {
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(w))
        ext->moveTargetPosition = position;
}
static inline void GuiMethod_setScale(CEGUI::Window* w, float scale) {
    CEGUI::SetWindowScale(w, scale, scale);
}
static inline void GuiMethod_setScaleX(CEGUI::Window* w, float scale) {
    CEGUI::SetWindowScaleX(w, scale);
}
static inline void GuiMethod_setScaleY(CEGUI::Window* w, float scale) {
    CEGUI::SetWindowScaleY(w, scale);
}
// Without additions the last scale reads as 1, the neutral factor, so multiplying by it changes
// nothing.
static inline float GuiMethod_getLastScaleX(CEGUI::Window* w) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(w);
    return ext ? ext->lastScaleX : 1.0f;
}
static inline float GuiMethod_getLastScaleY(CEGUI::Window* w) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(w);
    return ext ? ext->lastScaleY : 1.0f;
}
static inline void GuiMethod_setSurfaceScale(CEGUI::Window* w, float scale) {
    CEGUI::SetWindowSurfaceScale(w, scale, scale);
}
static inline void GuiMethod_setSurfaceScaleX(CEGUI::Window* w, float scale) {
    CEGUI::SetWindowSurfaceScaleX(w, scale);
}
static inline void GuiMethod_setSurfaceScaleY(CEGUI::Window* w, float scale) {
    CEGUI::SetWindowSurfaceScaleY(w, scale);
}
// Nothing looks for duplicates: the same rectangle added twice is in the list twice. Removing one
// goes through the list that GuiMethod_getIgnoreRects returns.
static inline void GuiMethod_addIgnoreRect(CEGUI::Window* w, const CEGUI::Rectf& rect) {
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(w))
        ext->ignoreRects.push_back(rect);
}
// The window's own list (a handle, not a copy); a window without additions gives an empty list.
static inline std::vector<CEGUI::Rectf>* GuiMethod_getIgnoreRects(CEGUI::Window* w) {
    static std::vector<CEGUI::Rectf> none;
    CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(w);
    if (!ext) {
        // The fallback list is shared and scripts can change it through the handle. Clearing it on
        // each use keeps rectangles added for one window from showing up for another.
        none.clear();
        return &none;
    }
    // Changes through this pointer act on the window's state directly. The pointer must not be
    // used once that state is gone.
    return &ext->ignoreRects;
}
// The window's renderer; scripts cast it to the renderer class they know (a static text's:
// "CEGUI::FalagardStaticText"). Its value goes dead with the renderer.
static inline CEGUI::WindowRenderer* GuiMethod_getWindowRenderer(CEGUI::Window* w) {
    return w ? w->getWindowRenderer() : nullptr;
}

// The system argument only gives the entry its method form. It is not read, here or in the five
// functions that follow, so nil makes no difference to them.
static inline int GuiMethod_getDrawCount(CEGUI::System*) {
    return GuiSystem_getDrawCount();
}
static inline void GuiMethod_setDrawCount(CEGUI::System*, int count) {
    GuiSystem_setDrawCount(count);
}
static inline void GuiMethod_setCostTime(CEGUI::System*, double microseconds) {
    GuiSystem_setCostTime(microseconds);
}
static inline double GuiMethod_getTime(CEGUI::System*) {
    return GuiSystem_getTime();
}
static inline bool GuiMethod_isDblclickSizeMyself(CEGUI::System*) {
    return GuiSystem_isDblclickSizeMyself();
}
static inline void GuiMethod_setDblclickSizeMyself(CEGUI::System*, bool on) {
    GuiSystem_setDblclickSizeMyself(on);
}

static inline bool GuiMethod_isBlinking(CEGUI::ButtonBase* b) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(b);
    // Both flags must be set. A button that may blink still reads false while blinkPhase is unset,
    // although GuiMethod_getCanBlink reads true for it.
    return ext && ext->blink && ext->blinkPhase;
}
static inline bool GuiMethod_getCanBlink(CEGUI::ButtonBase* b) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(b);
    return ext && ext->blink;
}
static inline void GuiMethod_setCanBlink(CEGUI::ButtonBase* b, bool on) {
    // Only the permission changes and blinkPhase stays as it was; GuiMethod_isBlinking still turns
    // false at once when this is switched off, because it tests both.
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(b))
        ext->blink = on;
}
static inline float GuiMethod_getBlinkSpaceTime(CEGUI::ButtonBase* b) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(b);
    // The default comes from a freshly built state, so it follows the struct's own initial value
    // and the number is not repeated here.
    return ext ? ext->blinkSpaceTime : CEGUI::WindowAdditionState().blinkSpaceTime;
}
static inline void GuiMethod_setBlinkSpaceTime(CEGUI::ButtonBase* b, float seconds) {
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(b))
        ext->blinkSpaceTime = seconds;
}
// Defines the getter and setter for one sound member. The first argument is pasted into the
// function names: (Down, downSound) gives GuiMethod_getDownSoundID and GuiMethod_setDownSoundID,
// both working on downSound. A button without additions reads -1.
#define GUI_METHOD_BUTTON_SOUND(Name, member)                                                                          \
    static inline int GuiMethod_get##Name##SoundID(CEGUI::ButtonBase* b) {                                             \
        const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(b);                                     \
        return ext ? ext->member : -1;                                                                                 \
    }                                                                                                                  \
    static inline void GuiMethod_set##Name##SoundID(CEGUI::ButtonBase* b, int id) {                                    \
        if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(b))                                        \
            ext->member = id;                                                                                          \
    }
GUI_METHOD_BUTTON_SOUND(Down, downSound)
GUI_METHOD_BUTTON_SOUND(Up, upSound)
GUI_METHOD_BUTTON_SOUND(Enter, enterSound)
GUI_METHOD_BUTTON_SOUND(Leave, leaveSound)
#undef GUI_METHOD_BUTTON_SOUND
static inline bool GuiMethod_getClickCancleBlink(CEGUI::ButtonBase* b) {
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(b);
    // The fallback is true here, whereas GuiMethod_getCanBlink falls back to false.
    return ext ? ext->clickCancelsBlink : true;
}
static inline void GuiMethod_setClickCancleBlink(CEGUI::ButtonBase* b, bool on) {
    if (CEGUI::WindowAdditionState* ext = CEGUI::GetWindowAdditionState(b))
        ext->clickCancelsBlink = on;
}

static inline CEGUI::Sizef GuiMethod_getMouseSize(CEGUI::Window* tip) {
    float width = 0.0f, height = 0.0f;
    // The numbers come back through pointers. Both start at 0, so the size is defined even if
    // nothing is written.
    GuiWidget_getMouseSize(tip, &width, &height);
    return CEGUI::Sizef(width, height);
}

static inline void GuiMethod_drawSimpleText(CEGUI::Font* font, CEGUI::GeometryBuffer* buffer, std::string& text,
                                            const CEGUI::Vector2f& position, const CEGUI::Rectf& clip,
                                            const CEGUI::ColourRect& colours, const CEGUI::ColourRect& outline,
                                            float spaceExtra, float xScale, float yScale) {
    // The clip rectangle is a reference, so this method form always passes one on, while
    // GuiMethod_drawFormattedText takes a pointer and hands it on as it is.
    if (font && buffer)
        GuiFont_drawSimpleText(font, buffer, text, position, &clip, colours, outline, spaceExtra, xScale, yScale);
}
static inline void GuiMethod_drawText(CEGUI::Font* font, CEGUI::GeometryBuffer* buffer, std::string& text,
                                      const CEGUI::Rectf& area, float xScale, float yScale) {
    if (font && buffer)
        GuiFont_drawText(font, buffer, text, area, xScale, yScale);
}
static inline CEGUI::DrawTextResult GuiMethod_drawFormattedText(CEGUI::Font* font, CEGUI::GeometryBuffer* buffer,
                                                                std::string& text, const CEGUI::Rectf& area,
                                                                const CEGUI::Rectf* clip, int formatting,
                                                                const CEGUI::ColourRect& colours,
                                                                const CEGUI::ColourRect& outline, float xScale,
                                                                float yScale) {
    // A script still gets a result object to read when there is nothing to draw with.
    if (!font || !buffer)
        return CEGUI::DrawTextResult();
    return GuiFont_drawFormattedText(font, buffer, text, area, clip, formatting, colours, outline, xScale, yScale);
}

// The client's renderer is the only one the GUI runs on; another renderer draws nothing here.
static inline void GuiMethod_fillRect(CEGUI::Renderer* renderer, CEGUI::GeometryBuffer* buffer,
                                      const CEGUI::Rectf& rect, const CEGUI::ColourRect& colours,
                                      const CEGUI::Rectf* clip, int mask, int operation) {
    // The cast gives null for a nil renderer as well as for one of another class, so a single test
    // covers both.
    if (auto* own = dynamic_cast<CEGUI::Direct3D9Renderer*>(renderer); own && buffer)
        GuiRenderer_fillRect(own, buffer, rect, colours, clip, mask, operation);
}
static inline void GuiMethod_fillQuad(CEGUI::Renderer* renderer, CEGUI::GeometryBuffer* buffer,
                                      const CEGUI::Vector2f& topLeft, const CEGUI::Vector2f& topRight,
                                      const CEGUI::Vector2f& bottomRight, const CEGUI::Vector2f& bottomLeft,
                                      const CEGUI::ColourRect& colours, int mask, int operation) {
    // The corners run round the quad: top left, top right, bottom right, bottom left. Swapping the
    // last two would make its sides cross.
    if (auto* own = dynamic_cast<CEGUI::Direct3D9Renderer*>(renderer); own && buffer)
        GuiRenderer_fillQuad(own, buffer, topLeft, topRight, bottomRight, bottomLeft, colours, mask, operation);
}
// CEGUI 0.8 made the rendering root of the default target the default GUI context (a rendering
// surface over the renderer's default target).
static inline CEGUI::GUIContext* GuiMethod_getDefaultRenderingRoot(CEGUI::Renderer*) {
    // The renderer is not used; the context comes from the system singleton and stays owned by the
    // system. Without a system the result is nil.
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    return system ? &system->getDefaultGUIContext() : nullptr;
}
