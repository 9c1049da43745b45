#pragma once
// The native side of GuiAdditions.pkg: the scroll views, the image and property animation managers,
// the property animation classes, the added window types (progress text, mesh window, menu check item) and
// their constants. Sizes and points travel as pairs of numbers, as in the other GUI entries;
// objects that drive or hear an animation are windows.
#include "gui/AddedWindowTypes.h"
#include "gui/AnimateManager.h"
#include "gui/MeshWindow.h"
#include "gui/PropertyAnimation.h"
#include "gui/PropertyAnimationInstance.h"
#include "gui/PropertyAnimationManager.h"
#include "gui/ScrollView.h"

#include <CEGUI/Window.h>

#include <string>

namespace CEGUI {
// The direction constants of the module CEGUI.
enum ScrollViewDirectionConstants {
    DirectionNone = ScrollView::DirectionNone,
    DirectionHorizontal = ScrollView::DirectionHorizontal,
    DirectionVertical = ScrollView::DirectionVertical,
    DirectionBoth = ScrollView::DirectionBoth,
    DirectionBothFixed = ScrollView::DirectionBothFixed
};
}  // namespace CEGUI

static inline bool ScrollView_initWithViewSize(CEGUI::ScrollView* view, float width, float height, bool bounceEnabled,
                                               CEGUI::Window* container) {
    return view->initWithViewSize(CEGUI::Sizef(width, height), bounceEnabled, container, true);
}
static inline void ScrollView_setViewSize(CEGUI::ScrollView* view, float width, float height) {
    view->setViewSize(CEGUI::Sizef(width, height), true);
}
static inline void ScrollView_setContentSize(CEGUI::ScrollView* view, float width, float height) {
    view->setContentSize(CEGUI::Sizef(width, height));
}
static inline void ScrollView_getContentSize(CEGUI::ScrollView* view, float* width, float* height) {
    const CEGUI::Sizef s = view->getContentSize();
    *width = s.d_width;
    *height = s.d_height;
}
static inline void ScrollView_getContainerPosition(CEGUI::ScrollView* view, float* x, float* y) {
    const CEGUI::Vector2f p = view->getContainerPosition();
    *x = p.d_x;
    *y = p.d_y;
}
static inline void ScrollView_minContainerOffset(CEGUI::ScrollView* view, float* x, float* y) {
    const CEGUI::Vector2f p = view->minContainerOffset();
    *x = p.d_x;
    *y = p.d_y;
}
static inline void ScrollView_maxContainerOffset(CEGUI::ScrollView* view, float* x, float* y) {
    const CEGUI::Vector2f p = view->maxContainerOffset();
    *x = p.d_x;
    *y = p.d_y;
}

static inline CEGUI::AnimateManager* AnimateManager_getSingleton() {
    return &CEGUI::AnimateManager::getSingleton();
}
static inline void AnimateManager_create(CEGUI::AnimateManager* manager, const std::string& filename) {
    manager->create(filename.c_str());
}
static inline bool AnimateManager_playAnimate(CEGUI::AnimateManager* manager, CEGUI::Window* window,
                                              const std::string& name, float left, float top, float right, float bottom,
                                              int period, bool autoRemove) {
    return manager->playAnimate(window, name.c_str(), CEGUI::Rectf(left, top, right, bottom),
                                CEGUI::Rectf(-1.0f, -1.0f, -1.0f, -1.0f), CEGUI::Colour(1.0f, 1.0f, 1.0f, 1.0f), period,
                                autoRemove);
}

static inline std::string PropertyAnimation_getName(CEGUI::PropertyAnimation* a) {
    return a->getName().c_str();
}
static inline unsigned PropertyAnimation_getReplayMode(CEGUI::PropertyAnimation* a) {
    return static_cast<unsigned>(a->getReplayMode());
}

static inline void PropertyAnimationInstance_setTarget(CEGUI::PropertyAnimationInstance* i, CEGUI::Window* w) {
    i->setTarget(w);
}
static inline CEGUI::Window* PropertyAnimationInstance_getTarget(CEGUI::PropertyAnimationInstance* i) {
    return dynamic_cast<CEGUI::Window*>(i->getTarget());
}
static inline void PropertyAnimationInstance_setEventReceiver(CEGUI::PropertyAnimationInstance* i, CEGUI::Window* w) {
    i->setEventReceiver(w);
}
static inline CEGUI::Window* PropertyAnimationInstance_getEventReceiver(CEGUI::PropertyAnimationInstance* i) {
    return dynamic_cast<CEGUI::Window*>(i->getEventReceiver());
}
static inline void PropertyAnimationInstance_setEventSender(CEGUI::PropertyAnimationInstance* i, CEGUI::Window* w) {
    i->setEventSender(w);
}
static inline CEGUI::Window* PropertyAnimationInstance_getEventSender(CEGUI::PropertyAnimationInstance* i) {
    return dynamic_cast<CEGUI::Window*>(i->getEventSender());
}
static inline std::string PropertyAnimationInstance_savePropertyValue(CEGUI::PropertyAnimationInstance* i,
                                                                      const std::string& name) {
    i->savePropertyValue(name.c_str());
    return name;
}
static inline std::string PropertyAnimationInstance_getSavedPropertyValue(CEGUI::PropertyAnimationInstance* i,
                                                                          const std::string& name) {
    return i->getSavedPropertyValue(name.c_str()).c_str();
}

static inline CEGUI::PropertyAnimationManager* PropertyAnimationManager_getSingleton() {
    return &CEGUI::PropertyAnimationManager::getSingleton();
}
static inline CEGUI::PropertyAnimation* PropertyAnimationManager_createAnimation(CEGUI::PropertyAnimationManager* m,
                                                                                 const std::string& name) {
    return m->createAnimation(name.c_str());
}
static inline void PropertyAnimationManager_destroyAnimationByName(CEGUI::PropertyAnimationManager* m,
                                                                   const std::string& name) {
    m->destroyAnimation(name.c_str());
}
static inline CEGUI::PropertyAnimation* PropertyAnimationManager_getAnimation(CEGUI::PropertyAnimationManager* m,
                                                                              const std::string& name) {
    return m->getAnimation(name.c_str());
}
static inline CEGUI::PropertyAnimationInstance*
PropertyAnimationManager_instantiateByName(CEGUI::PropertyAnimationManager* m, const std::string& name) {
    return m->instantiateAnimation(name.c_str());
}
static inline void PropertyAnimationManager_loadAnimationsFromXML(CEGUI::PropertyAnimationManager* m,
                                                                  const std::string& filename,
                                                                  const std::string& group) {
    m->loadAnimationsFromXML(filename.c_str(), group.c_str());
}
