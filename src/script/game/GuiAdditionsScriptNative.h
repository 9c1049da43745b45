/*
 * Gives scripts free functions over the scroll view, the two animation managers and the property
 * animation classes, turning plain numbers and std::string into what the native methods take. An
 * entry on an instance or a definition first passes the pointer through ScriptInstance or
 * ScriptAnimation, which ask the property animation manager whether it is still alive and throw if
 * not; only then is the call forwarded. An interpolator handed back by a script goes through a
 * similar gate. Getters whose native result is a base class pointer push the Lua value themselves,
 * under the type found at run time.
 */
#pragma once
// The native side of GuiAdditions.pkg: the scroll views, the image and property animation managers,
// the property animation classes, the added window types (progress text, mesh window, menu check item) and
// their constants. The scroll view's sizes and offsets travel as the library's Size and Vector2
// (CEGUI.Sizef, CEGUI.Vector2f); a property animation drives a window or a font.
#include "gui/animation/AnimateManager.h"
#include "gui/animation/PropertyAnimation.h"
#include "gui/animation/PropertyAnimationInstance.h"
#include "gui/animation/PropertyAnimationManager.h"
#include "gui/widgets/AddedWindowTypes.h"
#include "gui/widgets/MeshWindow.h"
#include "gui/widgets/ScrollView.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/Interpolator.h>
#include <CEGUI/Window.h>

#include <string>

namespace D3D_Engine {
// A mesh window's camera points reach scripts class-less, as "const D3D_Engine::POINT3": a script
// reads one through tolua.cast(p, "D3D_Engine::_POINT3").
typedef _POINT3 POINT3;
}  // namespace D3D_Engine

namespace CEGUI {
// Scripts know the image animations as CEGUI.AnimateManager, in the GUI library's table.
using AnimateManager = gui::AnimateManager;
// The direction constants of the module CEGUI.
enum ScrollViewDirectionConstants {
    // Each constant takes its value from the widget's own enumerator, so the number a script
    // passes and the native one cannot drift apart when ScrollView changes.
    DirectionNone = ScrollView::DirectionNone,
    DirectionHorizontal = ScrollView::DirectionHorizontal,
    DirectionVertical = ScrollView::DirectionVertical,
    DirectionBoth = ScrollView::DirectionBoth,
    DirectionBothFixed = ScrollView::DirectionBothFixed
};
}  // namespace CEGUI

// The view is laid out again whenever a script sizes it.
static inline bool ScrollView_initWithViewSize(CEGUI::ScrollView* view, const CEGUI::Sizef& size, bool bounceEnabled,
                                               CEGUI::Window* container) {
    // Scripts have no parameter for the last argument. It is fixed to true here and in
    // ScrollView_setViewSize, so a script cannot change the size and leave the old layout
    // standing.
    return view->initWithViewSize(size, bounceEnabled, container, true);
}
static inline void ScrollView_setViewSize(CEGUI::ScrollView* view, const CEGUI::Sizef& size) {
    view->setViewSize(size, true);
}
// Not part of the view's own entries: the container's place as a pair of numbers.
static inline void ScrollView_getContainerPosition(CEGUI::ScrollView* view, float* x, float* y) {
    // The position is read once, so both numbers belong to the same moment. The two out pointers
    // are written without a test, so neither may be null.
    const CEGUI::Vector2f p = view->getContainerPosition();
    *x = p.d_x;
    *y = p.d_y;
}

// The address of the manager's singleton, which the other AnimateManager functions take as their
// first argument.
static inline CEGUI::AnimateManager* AnimateManager_getSingleton() {
    return &CEGUI::AnimateManager::getSingleton();
}
// The text handed on is valid only during the call and ends at the first zero byte of the name.
static inline void AnimateManager_create(CEGUI::AnimateManager* manager, const std::string& filename) {
    manager->create(filename.c_str());
}
// The four numbers become the first rectangle as edges, not as a position and a size: left 10, top
// 20, right 110, bottom 70 is 100 wide and 50 high. The second rectangle, -1 on every side, and
// the colour, opaque white, are fixed here, so scripts have no say in them.
static inline bool AnimateManager_playAnimate(CEGUI::AnimateManager* manager, CEGUI::Window* window,
                                              const std::string& name, float left, float top, float right, float bottom,
                                              int period, bool autoRemove) {
    return manager->playAnimate(window, name.c_str(), CEGUI::Rectf(left, top, right, bottom),
                                CEGUI::Rectf(-1.0f, -1.0f, -1.0f, -1.0f), CEGUI::Colour(1.0f, 1.0f, 1.0f, 1.0f), period,
                                autoRemove);
}

// Instances and definitions go away while scripts may still hold them (auto destroy, a destroyed
// definition): every entry on them asks the manager first and raises a script error for one that
// is gone, without reading through the pointer.
static inline CEGUI::PropertyAnimationInstance* ScriptInstance(CEGUI::PropertyAnimationInstance* i) {
    // The pointer form of the singleton is used because the manager itself may be gone; without a
    // manager the instance counts as destroyed. The instance pointer serves only as a value to
    // look up, which is why it may dangle at this point.
    CEGUI::PropertyAnimationManager* m = CEGUI::PropertyAnimationManager::getSingletonPtr();
    if (!m || !m->isInstanceAlive(i))
        CEGUI_THROW(CEGUI::InvalidRequestException("PropertyAnimationInstance: the instance was destroyed."));
    // The check holds only for this moment: an instance can pass in one script call and be gone by
    // the next. So each entry asks again instead of keeping an earlier answer.
    return i;
}
// The same gate for definitions. It serves the PA_ entries and also the manager entries that take
// a definition as a pointer, such as the ones that destroy or instantiate it.
static inline CEGUI::PropertyAnimation* ScriptAnimation(CEGUI::PropertyAnimation* a) {
    CEGUI::PropertyAnimationManager* m = CEGUI::PropertyAnimationManager::getSingletonPtr();
    if (!m || !m->isAnimationAlive(a))
        CEGUI_THROW(CEGUI::InvalidRequestException("PropertyAnimation: the animation was destroyed."));
    return a;
}

// The entries with this prefix share one form: self goes through ScriptInstance, and only the
// checked x is used after that. A new entry has to keep this order, since calling a method on a
// destroyed instance is undefined behaviour.
static inline CEGUI::PropertyAnimation* PAI_getDefinition(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return x->getDefinition();
}
static inline void PAI_setTargetWindow(CEGUI::PropertyAnimationInstance* self, CEGUI::Window* window) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setTargetWindow(window);
}
static inline void PAI_setPosition(CEGUI::PropertyAnimationInstance* self, float position) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setPosition(position);
}
// Getters check the instance as well: a dead one gives a script error, not a made-up number that
// the script might go on calculating with.
static inline float PAI_getPosition(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return x->getPosition();
}
static inline void PAI_setSpeed(CEGUI::PropertyAnimationInstance* self, float speed) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setSpeed(speed);
}
static inline float PAI_getSpeed(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return x->getSpeed();
}
static inline void PAI_setIntData(CEGUI::PropertyAnimationInstance* self, unsigned value) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setIntData(value);
}
static inline unsigned PAI_getIntData(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return x->getIntData();
}
static inline void PAI_setSkipNextStep(CEGUI::PropertyAnimationInstance* self, bool skip) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setSkipNextStep(skip);
}
static inline bool PAI_getSkipNextStep(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return x->getSkipNextStep();
}
static inline void PAI_setMaxStepDeltaSkip(CEGUI::PropertyAnimationInstance* self, float seconds) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setMaxStepDeltaSkip(seconds);
}
static inline float PAI_getMaxStepDeltaSkip(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return x->getMaxStepDeltaSkip();
}
static inline void PAI_setMaxStepDeltaClamp(CEGUI::PropertyAnimationInstance* self, float seconds) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setMaxStepDeltaClamp(seconds);
}
static inline void PAI_start(CEGUI::PropertyAnimationInstance* self, bool skipNextStep) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->start(skipNextStep);
}
static inline void PAI_pause(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->pause();
}
static inline void PAI_stop(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->stop();
}
static inline void PAI_unpause(CEGUI::PropertyAnimationInstance* self, bool skipNextStep) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->unpause(skipNextStep);
}
static inline void PAI_togglePause(CEGUI::PropertyAnimationInstance* self, bool skipNextStep) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->togglePause(skipNextStep);
}
// A destroyed instance does not read as "not running"; the check raises an error instead. A script
// therefore cannot use this entry to find out whether its instance still exists.
static inline bool PAI_isRunning(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return x->isRunning();
}
static inline void PAI_purgeSavedPropertyValues(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->purgeSavedPropertyValues();
}
// An instance with this set can go away without the script asking for it, which is one reason why
// a value kept by a script is checked anew on each use.
static inline void PAI_setAutoDestroy(CEGUI::PropertyAnimationInstance* self, bool autoDestroy) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setAutoDestroy(autoDestroy);
}
static inline bool PAI_isAutoDestroy(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return x->isAutoDestroy();
}
static inline void PAI_setRandomPlay(CEGUI::PropertyAnimationInstance* self, bool random) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setRandomPlay(random);
}
static inline bool PAI_isRandomPlay(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return x->isRandomPlay();
}
static inline void PAI_setMaxRandomPosition(CEGUI::PropertyAnimationInstance* self, float seconds) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setMaxRandomPosition(seconds);
}
static inline float PAI_getMaxRandomPosition(CEGUI::PropertyAnimationInstance* self) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return x->getMaxRandomPosition();
}
static inline void PAI_setTarget(CEGUI::PropertyAnimationInstance* self, CEGUI::Window* target) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setTarget(target);
}
// Window and Font are both property sets in CEGUI, and a property set is all that getTarget
// returns. PAI_getTarget therefore has to find out again which of the two was set.
static inline void PAI_setTargetFont(CEGUI::PropertyAnimationInstance* self, CEGUI::Font* target) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setTarget(target);
}
// The target as what it is, a window or a font (nil for none); the index of the value pushed.
static inline lua_Object PAI_getTarget(CEGUI::PropertyAnimationInstance* self, lua_State* L) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    // The static type says nothing about window or font, so each is tried with dynamic_cast. A
    // null target fails both casts and ends as nil, and so does a property set that is neither of
    // the two.
    CEGUI::PropertySet* target = x->getTarget();
    if (auto* window = dynamic_cast<CEGUI::Window*>(target))
        tolua_pushusertype(L, window, "CEGUI::Window");
    else if (auto* font = dynamic_cast<CEGUI::Font*>(target))
        tolua_pushusertype(L, font, "CEGUI::Font");
    else
        lua_pushnil(L);
    // Each branch pushes exactly one value, so the top of the stack is that value's index: with
    // one argument on the stack before, the result is 2.
    return lua_gettop(L);
}
// A CEGUI window is itself an event set, so what is set here as a plain set may come back from
// PAI_getEventReceiver as a window.
static inline void PAI_setEventReceiver(CEGUI::PropertyAnimationInstance* self, CEGUI::EventSet* receiver) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setEventReceiver(receiver);
}
// An event set as what it is: a window's value goes dead with the window, one of its event set would not.
static inline lua_Object PAI_PushEventSet(lua_State* L, CEGUI::EventSet* set) {
    // The window test has to come first. A window is also an event set, so with the order reversed
    // it would be pushed under the base type. A null set fails the cast and the second test, and
    // becomes nil.
    if (auto* window = dynamic_cast<CEGUI::Window*>(set))
        tolua_pushusertype(L, window, "CEGUI::Window");
    else if (set)
        tolua_pushusertype(L, set, "CEGUI::EventSet");
    else
        lua_pushnil(L);
    // One value was pushed on each path, so this is its index, which the two getters return
    // unchanged.
    return lua_gettop(L);
}
static inline lua_Object PAI_getEventReceiver(CEGUI::PropertyAnimationInstance* self, lua_State* L) {
    // The instance is checked before anything is pushed, so an error for a dead one leaves no
    // half-finished result on the Lua stack.
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return PAI_PushEventSet(L, x->getEventReceiver());
}
static inline void PAI_setEventSender(CEGUI::PropertyAnimationInstance* self, CEGUI::EventSet* sender) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    x->setEventSender(sender);
}
static inline lua_Object PAI_getEventSender(CEGUI::PropertyAnimationInstance* self, lua_State* L) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    return PAI_PushEventSet(L, x->getEventSender());
}
static inline std::string PAI_savePropertyValue(CEGUI::PropertyAnimationInstance* self, const std::string& name) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    // The comma operator runs the save first, drops whatever it yields and returns the name. A
    // script that saves "Alpha" gets "Alpha" back, not the saved value; PAI_getSavedPropertyValue
    // reads that.
    return (x->savePropertyValue(name.c_str()), name);
}
// The value, then the name as the script gave it (its second result).
static inline std::string PAI_getSavedPropertyValue(CEGUI::PropertyAnimationInstance* self, std::string& name) {
    CEGUI::PropertyAnimationInstance* x = ScriptInstance(self);
    // The buffer behind c_str belongs to the CEGUI string, so it is copied into a std::string
    // within the same expression and the result does not depend on how long the original lives.
    return std::string(x->getSavedPropertyValue(name.c_str()).c_str());
}
// From here on the entries take a definition, with ScriptAnimation as the gate in place of
// ScriptInstance. The name is returned as a copy, so the script's text outlives the definition.
static inline std::string PA_getName(CEGUI::PropertyAnimation* self) {
    CEGUI::PropertyAnimation* x = ScriptAnimation(self);
    return std::string(x->getName().c_str());
}
static inline unsigned PA_getReplayMode(CEGUI::PropertyAnimation* self) {
    CEGUI::PropertyAnimation* x = ScriptAnimation(self);
    // The replay mode crosses to Lua as its plain number, since Lua has no C++ enumerations.
    return static_cast<unsigned>(x->getReplayMode());
}
// This acts on the definition from which instances are made, while position and speed are set on a
// single instance through the PAI_ entries.
static inline void PA_setDuration(CEGUI::PropertyAnimation* self, float seconds) {
    CEGUI::PropertyAnimation* x = ScriptAnimation(self);
    x->setDuration(seconds);
}
static inline float PA_getDuration(CEGUI::PropertyAnimation* self) {
    CEGUI::PropertyAnimation* x = ScriptAnimation(self);
    return x->getDuration();
}
static inline void PA_setAutoStart(CEGUI::PropertyAnimation* self, bool autoStart) {
    CEGUI::PropertyAnimation* x = ScriptAnimation(self);
    x->setAutoStart(autoStart);
}
static inline bool PA_getAutoStart(CEGUI::PropertyAnimation* self) {
    CEGUI::PropertyAnimation* x = ScriptAnimation(self);
    return x->getAutoStart();
}

// A reference cannot stand for a missing manager, so this entry has no nil result. The liveness
// checks use getSingletonPtr because they have to cope with there being none.
static inline CEGUI::PropertyAnimationManager* PropertyAnimationManager_getSingleton() {
    return &CEGUI::PropertyAnimationManager::getSingleton();
}
// A script cannot make an interpolator: it hands back one the manager gave it, which may have gone
// with an earlier GUI. Only one the manager knows is read.
static inline CEGUI::Interpolator* ScriptInterpolator(CEGUI::PropertyAnimationManager* m, CEGUI::Interpolator* i) {
    // The question goes to the manager that was passed in, not to the singleton as in
    // ScriptInstance, so m must point to an existing manager. The interpolator's pointer is only
    // looked up here.
    if (!m->isInterpolatorKnown(i))
        CEGUI_THROW(CEGUI::InvalidRequestException(
            "PropertyAnimationManager: not an interpolator of this manager (getInterpolator gives them)."));
    return i;
}
static inline void PropertyAnimationManager_addInterpolator(CEGUI::PropertyAnimationManager* m,
                                                            CEGUI::Interpolator* i) {
    // The gate runs while the argument is evaluated, so a refused interpolator never reaches the
    // manager. As the gate accepts only known ones, a script cannot bring in a foreign
    // interpolator this way.
    m->addInterpolator(ScriptInterpolator(m, i));
}
static inline void PropertyAnimationManager_removeInterpolator(CEGUI::PropertyAnimationManager* m,
                                                               CEGUI::Interpolator* i) {
    m->removeInterpolator(ScriptInterpolator(m, i));
}
static inline CEGUI::Interpolator* PropertyAnimationManager_getInterpolator(CEGUI::PropertyAnimationManager* m,
                                                                            const std::string& type) {
    // This is where a script gets the pointers that the add and remove entries accept.
    return m->getInterpolator(type.c_str());
}
static inline CEGUI::PropertyAnimation* PropertyAnimationManager_createAnimation(CEGUI::PropertyAnimationManager* m,
                                                                                 const std::string& name) {
    return m->createAnimation(name.c_str());
}
static inline void PropertyAnimationManager_destroyAnimation(CEGUI::PropertyAnimationManager* m,
                                                             CEGUI::PropertyAnimation* a) {
    // The check comes before the destruction, so destroying a definition that is already gone is
    // reported as a script error instead of handing the manager a dead pointer.
    m->destroyAnimation(ScriptAnimation(a));
}
static inline CEGUI::PropertyAnimationInstance* PropertyAnimationManager_instantiate(CEGUI::PropertyAnimationManager* m,
                                                                                     CEGUI::PropertyAnimation* a) {
    // A new instance needs a definition that still exists, hence the check. The result is what the
    // PAI_ entries take as self.
    return m->instantiateAnimation(ScriptAnimation(a));
}
static inline void PropertyAnimationManager_destroyAllInstancesOfAnimation(CEGUI::PropertyAnimationManager* m,
                                                                           CEGUI::PropertyAnimation* a) {
    // Only the definition is checked here. Scripts may still hold the instances that this
    // destroys; ScriptInstance is what catches their later use.
    m->destroyAllInstancesOfAnimation(ScriptAnimation(a));
}
static inline void PropertyAnimationManager_destroyAnimationByName(CEGUI::PropertyAnimationManager* m,
                                                                   const std::string& name) {
    // The script gives a name and no pointer, so ScriptAnimation has nothing to check. Finding the
    // definition, or dealing with a name that fits none, is left to the manager, as in the other
    // entries that take a name.
    m->destroyAnimation(name.c_str());
}
static inline CEGUI::PropertyAnimation* PropertyAnimationManager_getAnimation(CEGUI::PropertyAnimationManager* m,
                                                                              const std::string& name) {
    return m->getAnimation(name.c_str());
}
// The overload of instantiateAnimation is chosen by the argument's type: text here, a definition
// in PropertyAnimationManager_instantiate. The name is a non-const reference, but nothing here
// writes to it.
static inline CEGUI::PropertyAnimationInstance*
PropertyAnimationManager_instantiateByName(CEGUI::PropertyAnimationManager* m, std::string& name) {
    return m->instantiateAnimation(name.c_str());
}
static inline void PropertyAnimationManager_loadAnimationsFromXML(CEGUI::PropertyAnimationManager* m,
                                                                  const std::string& filename,
                                                                  const std::string& group) {
    // The resource group is passed on as the script gave it; no default is filled in here.
    m->loadAnimationsFromXML(filename.c_str(), group.c_str());
}
