/*
 * Plays one animation definition on one target: each step turns elapsed time into a position on
 * the time line, fires the events passed on the way, and lets the definition write the property
 * values for that position. Events run handlers that may stop, retarget or destroy the instance in
 * the middle of a call, so methods that fire hold a Delivery, and step tests d_destroyed after
 * each event before it goes on. Target, receiver and sender are raw pointers; subscriptions to a
 * window's or font manager's destruction events clear those set through setTarget and
 * setTargetWindow. Starting takes a fresh copy of the properties the definition builds on.
 */
#include "gui/animation/PropertyAnimationInstance.h"

#include "foundation/RandomUtility.h"
#include "gui/animation/PropertyAnimation.h"
#include "gui/animation/PropertyAnimationManager.h"

#include <CEGUI/EventSet.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/PropertySet.h>
#include <CEGUI/RenderingSurface.h>
#include <CEGUI/Window.h>

#include <cmath>

namespace CEGUI {

const String PropertyAnimationInstance::EventNamespace("AnimationInstance");
const String PropertyAnimationInstance::EventAnimationStarted("AnimationStarted");
const String PropertyAnimationInstance::EventAnimationStopped("AnimationStopped");
const String PropertyAnimationInstance::EventAnimationPaused("AnimationPaused");
const String PropertyAnimationInstance::EventAnimationUnpaused("AnimationUnpaused");
const String PropertyAnimationInstance::EventAnimationEnded("AnimationEnded");
const String PropertyAnimationInstance::EventAnimationLooped("AnimationLooped");

namespace {
// A single step that crosses more loop points than this fires this many "AnimationLooped" events
// and skips the rest of the whole passes (a tiny duration must not stall the frame).
constexpr int kMaxLoopsPerStep = 1000;
}  // namespace

PropertyAnimationInstance::PropertyAnimationInstance(PropertyAnimation* definition) : d_definition(definition) {}

namespace {
void Disconnect(Event::Connection& connection) {
    // Works on a connection that was never made, and leaves an empty one behind, so it may be
    // called repeatedly.
    if (connection.isValid())
        connection->disconnect();
    connection = Event::Connection();
}
}  // namespace

PropertyAnimationInstance::~PropertyAnimationInstance() {
    // The subscribed handlers hold this instance's address, so each connection must be cut before
    // the memory goes.
    unsubscribeAutoConnections();
    Disconnect(d_windowGone);
    Disconnect(d_targetGone);
}

// Makes the instance inert while calls on it may still be on the stack: step and fire return at
// once when d_destroyed is set, and the cleared pointers keep it from touching its target,
// receiver or sender again.
void PropertyAnimationInstance::markDestroyed() {
    d_destroyed = true;
    d_running = false;
    unsubscribeAutoConnections();
    Disconnect(d_windowGone);
    Disconnect(d_targetGone);
    d_targetFontName.clear();
    d_targetWindow = nullptr;
    d_target = nullptr;
    d_eventReceiver = nullptr;
    d_eventSender = nullptr;
}

void PropertyAnimationInstance::setTarget(PropertySet* target) {
    watchTarget(target);
    d_target = target;
    // Saved values belong to the previous target. They are read anew from this one, by the start
    // below or on first use.
    d_savedPropertyValues.clear();
    // A running instance keeps its position when it is retargeted; only an idle one is started.
    if (d_definition->getAutoStart() && !d_running)
        start(true);
}

void PropertyAnimationInstance::watchTarget(PropertySet* target) {
    // Only one target is watched at a time, so the old watch goes first. A null target matches
    // neither cast below and is left without a watch.
    Disconnect(d_targetGone);
    d_targetFontName.clear();
    if (Window* window = dynamic_cast<Window*>(target)) {
        d_targetGone =
            window->subscribeEvent(Window::EventDestructionStarted, Event::Subscriber([this](const EventArgs&) {
                                       d_targetGone = Event::Connection();  // the window's events go with it
                                       d_target = nullptr;
                                       return false;
                                   }));
    } else if (Font* font = dynamic_cast<Font*>(target)) {
        // A font tells nothing of its end: its manager names the font it destroyed, once it has.
        d_targetFontName = font->getName();
        if (FontManager* fonts = FontManager::getSingletonPtr())
            d_targetGone = fonts->subscribeEvent(
                ResourceEventSet::EventResourceDestroyed, Event::Subscriber([this](const EventArgs& args) {
                    const auto* freed = dynamic_cast<const ResourceEventArgs*>(&args);
                    if (freed && !d_targetFontName.empty() && freed->resourceName == d_targetFontName) {
                        // Left subscribed, and deaf from now on: a handler may not unsubscribe itself
                        // while its event fires.
                        d_targetFontName.clear();
                        d_target = nullptr;
                    }
                    return false;
                }));
    }
}

void PropertyAnimationInstance::setTargetWindow(Window* window) {
    // The auto start below runs handlers, which may destroy this instance: it lives until they end.
    PropertyAnimationManager::Delivery delivery;
    // Without this the former window's end would still call dropWindow, which would let go of the
    // new window.
    Disconnect(d_windowGone);
    d_targetWindow = window;
    if (window)
        d_windowGone =
            window->subscribeEvent(Window::EventDestructionStarted, Event::Subscriber([this](const EventArgs&) {
                                       dropWindow();
                                       return false;
                                   }));
    // The target first, then the receiver: an auto start tells "AnimationStarted" to the receiver set
    // before (none for a new instance), not to the window.
    setTarget(window);
    if (d_destroyed)
        return;  // a handler of that start destroyed the instance
    if (d_targetWindow != window)
        window = nullptr;  // ... or the window, which the instance has let go of
    // Receiver and sender become the window as well; a null window clears both and drops the
    // automatic subscriptions.
    d_eventReceiver = window;
    setEventSender(window);
}

// Forgets the window in each role it still holds. Target, receiver and sender can have been set
// separately since, so each is compared first and one that points elsewhere is kept.
void PropertyAnimationInstance::dropWindow() {
    Window* window = d_targetWindow;
    d_windowGone = Event::Connection();  // the window's events go with it
    d_targetWindow = nullptr;
    if (d_target == static_cast<PropertySet*>(window))
        d_target = nullptr;
    if (d_eventReceiver == static_cast<EventSet*>(window))
        d_eventReceiver = nullptr;
    if (d_eventSender == static_cast<EventSet*>(window)) {
        // Cut while the window's events still exist. With the sender null afterwards, a later
        // setEventSender has nothing left to unsubscribe.
        unsubscribeAutoConnections();
        d_eventSender = nullptr;
    }
}

namespace {

void RefuseEventSetThatMayGo(const EventSet* set, const char* entry) {
    // In CEGUI a GUI context is itself a RenderingSurface, so the first of the two casts covers
    // both. Null passes, which lets callers clear the pointer.
    if (set && !dynamic_cast<const Window*>(set) &&
        (dynamic_cast<const RenderingSurface*>(set) || dynamic_cast<const MouseCursor*>(set)))
        CEGUI_THROW(InvalidRequestException(String("AnimationInstance::") + entry +
                                            ": a GUI context, rendering surface or mouse cursor may be freed while "
                                            "the instance refers to it; a window (setTargetWindow) or a manager is "
                                            "taken"));
}

}  // namespace

void PropertyAnimationInstance::setEventReceiver(EventSet* receiver) {
    RefuseEventSetThatMayGo(receiver, "setEventReceiver");
    d_eventReceiver = receiver;
}

void PropertyAnimationInstance::setEventSender(EventSet* sender) {
    RefuseEventSetThatMayGo(sender, "setEventSender");
    // The old sender's connections go before the pointer changes; otherwise its events would keep
    // controlling this instance beside those of the new one.
    if (d_eventSender)
        d_definition->autoUnsubscribe(this);
    d_eventSender = sender;
    if (sender)
        d_definition->autoSubscribe(this);
}

void PropertyAnimationInstance::setPosition(float position) {
    // Both ends are allowed. Written as a negated range so that NaN, which fails every comparison,
    // is refused too.
    if (!(position >= 0.0f && position <= d_definition->getDuration()))
        CEGUI_THROW(InvalidRequestException(
            "AnimationInstance::setPosition: Unable to set position of this animation instace because given position "
            "isn't in interval [0.0, duration of animation]."));
    d_position = position;
}

void PropertyAnimationInstance::setSpeed(float speed) {
    if (std::isinf(speed))
        CEGUI_THROW(InvalidRequestException("AnimationInstance::setSpeed: the speed is not a finite number"));
    if (speed < 0.0f)
        CEGUI_THROW(InvalidRequestException(
            "AnimationInstance::setSpeed: You can't set playback speed to a value that's lower than 0.0"));
    // Also catches NaN, which passes the test for negative values above. A speed of 2 makes a step
    // of 0.1 seconds advance the position by 0.2.
    if (!(speed > 0.0f))
        CEGUI_THROW(InvalidRequestException("AnimationInstance::setSpeed: You can't set playback speed to zero, "
                                            "please use AnimationInstance::pause instead"));
    d_speed = speed;
}

void PropertyAnimationInstance::fire(const String& name) {
    if (!d_eventReceiver || d_destroyed)
        return;
    PropertyAnimationEventArgs args(this);
    // The namespace lets CEGUI also raise the event globally, as "AnimationInstance/" followed by
    // the name.
    d_eventReceiver->fireEvent(name, args, EventNamespace);
}

void PropertyAnimationInstance::drawRandomDelay() {
    if (!d_randomPlay)
        return;
    // The cast cuts off the fraction, so a maximum below 1 gives k = 0 and no delay. Otherwise a
    // first draw decides whether there is a delay at all, and a second picks its length, from 0.1
    // up to the maximum.
    const int k = static_cast<int>(d_maxRandomPosition);
    if (k > 0 && RandomUtility::RandRange(0, k) != 0)
        d_randomDelay = RandomUtility::RandFloat(0.1f, d_maxRandomPosition);
    else
        d_randomDelay = 0.0f;
}

void PropertyAnimationInstance::start(bool skipNextStep) {
    PropertyAnimationManager::Delivery delivery;
    d_position = 0.0f;
    d_running = true;
    d_skipNextStep = skipNextStep;
    // The bounce direction is kept: a bounce stopped on its way back and started again turns at 0 on
    // its first step, with an "AnimationLooped".
    drawRandomDelay();
    // Saved anew on each start, so relative methods build on the values the target has now and not
    // on those of an earlier run.
    d_savedPropertyValues.clear();
    if (d_target)
        d_definition->savePropertyValues(this);
    // Fired last, so that a handler finds the instance running, rewound and with its values saved.
    fire(EventAnimationStarted);
}

void PropertyAnimationInstance::stop() {
    PropertyAnimationManager::Delivery delivery;
    // Stopping rewinds, while pause below leaves the position so that unpause can go on from
    // there. The target's properties are not put back.
    d_position = 0.0f;
    d_running = false;
    fire(EventAnimationStopped);
}

void PropertyAnimationInstance::pause() {
    PropertyAnimationManager::Delivery delivery;
    d_running = false;
    fire(EventAnimationPaused);
}

void PropertyAnimationInstance::unpause(bool skipNextStep) {
    PropertyAnimationManager::Delivery delivery;
    d_running = true;
    d_skipNextStep = skipNextStep;
    fire(EventAnimationUnpaused);
}

void PropertyAnimationInstance::togglePause(bool skipNextStep) {
    if (d_running)
        pause();
    else
        unpause(skipNextStep);
}

void PropertyAnimationInstance::loopStep() {
    // Each loop draws its own delay, which the loop branch of step tests once this returns.
    drawRandomDelay();
    fire(EventAnimationLooped);
}

void PropertyAnimationInstance::endStep() {
    if (d_autoDestroy)
        if (PropertyAnimationManager* manager = PropertyAnimationManager::getSingletonPtr())
            manager->queueInstanceForDestroy(this);
    fire(EventAnimationEnded);
}

void PropertyAnimationInstance::step(float delta) {
    if (!d_running || d_destroyed)
        return;
    // Refuses NaN as well as negative values. An idle instance has already returned above,
    // whatever the delta.
    if (!(delta >= 0.0f))
        CEGUI_THROW(InvalidRequestException("AnimationInstance::step: You can't step the Animation Instance with "
                                            "negative delta! You can't reverse the flow of time, stop trying!"));
    PropertyAnimationManager::Delivery delivery;
    // A limit of 0 or less is off, and skipping is tested before clamping. With skip 1 and clamp
    // 0.1, a delta of 2 becomes 0 and a delta of 0.5 becomes 0.1.
    if (d_maxStepDeltaSkip > 0.0f && delta > d_maxStepDeltaSkip)
        delta = 0.0f;
    if (d_maxStepDeltaClamp > 0.0f && delta > d_maxStepDeltaClamp)
        delta = d_maxStepDeltaClamp;
    // Good for one step only. That step still runs to the end with no time passed, so the values
    // for the current position are applied.
    if (d_skipNextStep) {
        d_skipNextStep = false;
        delta = 0.0f;
    }
    float s = delta * d_speed;
    if (d_randomDelay > 0.0f) {
        // The delay is used up in time scaled by the speed, and nothing is applied while it lasts.
        // Time beyond it counts: a delay of 0.3 and s = 0.5 leave -0.2, so the animation advances
        // by 0.2.
        d_randomDelay -= s;
        if (d_randomDelay >= 0.0f)
            return;
        s = -d_randomDelay;
    }
    const float duration = d_definition->getDuration();
    PropertyAnimation::ReplayMode mode = d_definition->getReplayMode();
    // A looping or bouncing time line without length has nothing to repeat: it ends like a
    // one-shot run instead of wrapping forever.
    if (!(duration > 0.0f) && (mode == PropertyAnimation::RM_Loop || mode == PropertyAnimation::RM_Bounce))
        mode = PropertyAnimation::RM_Once;
    float n = d_position;
    switch (mode) {
    case PropertyAnimation::RM_Once:
        n = std::max(0.0f, d_position + s);
        if (n >= duration) {
            // stop() rewinds to 0, but n is set to the duration afterwards and stored below, so a
            // finished run rests at its end with the final values applied. "AnimationStopped"
            // comes before "AnimationEnded".
            stop();
            if (d_destroyed)
                return;
            endStep();
            if (d_destroyed)
                return;
            n = std::max(0.0f, duration);
        }
        break;
    case PropertyAnimation::RM_Loop: {
        n = d_position + s;
        int loops = 0;
        // Landing exactly on the duration does not loop yet. With duration 1, position 0.8 and s =
        // 1.5, n goes 2.3, 1.3, 0.3 and two loops are fired.
        while (n > duration) {
            loopStep();
            if (d_destroyed)
                return;
            n -= duration;
            // loopStep drew a delay: the time left over is taken from it, and the position waits
            // at the end of the time line.
            if (d_randomDelay > 0.0f) {
                d_randomDelay -= n;
                n = duration;
                break;
            }
            if (++loops == kMaxLoopsPerStep && n > duration) {
                // Drops the remaining whole passes without events. With duration 2, 7 left over
                // becomes 1, and 6 becomes 2, since a remainder of 0 means the end of a pass.
                n = std::fmod(n, duration);
                if (n == 0.0f)
                    n = duration;
            }
        }
        break;
    }
    case PropertyAnimation::RM_Bounce: {
        // The position moves down on the way back; the direction outlasts the step in
        // d_bounceBackwards.
        if (d_bounceBackwards)
            s = -s;
        n = d_position + s;
        int loops = 0;
        // A step that ends at 0 rests there, as one that ends at the duration does: 0 reflects to 0,
        // so turning there would never settle (a started instance's skipped first step at 0 did).
        while (!(n >= 0.0f && n <= duration)) {
            if (++loops > kMaxLoopsPerStep) {
                // Whole round trips change nothing: keep the remainder of one.
                float r = std::fmod(std::fabs(n), 2.0f * duration);
                // With duration 2 a round trip is 4: n = 5 leaves 1, which is forwards at 1, while
                // n = 7 leaves 3, which is backwards at 1.
                d_bounceBackwards = r > duration;
                n = r > duration ? 2.0f * duration - r : r;
                break;
            }
            if (n < 0.0f) {
                // Turns at the start: -0.3 becomes 0.3, moving forwards. The direction is set
                // before the event, so it is already right if a handler ends the step.
                d_bounceBackwards = false;
                loopStep();
                if (d_destroyed)
                    return;
                n = -n;
            } else {
                d_bounceBackwards = true;
                loopStep();
                if (d_destroyed)
                    return;
                // Mirrors the overshoot at the end: with duration 1, n = 1.2 becomes 0.8, moving
                // backwards.
                n = 2.0f * duration - n;
            }
        }
        break;
    }
    default:
        return;
    }
    d_position = n;
    // Tested only now because the handlers above may have cleared the target.
    if (d_target)
        d_definition->apply(this);
}

void PropertyAnimationInstance::savePropertyValue(const String& name) {
    if (!d_target)
        CEGUI_THROW(InvalidRequestException("AnimationInstance::savePropertyValue: the instance has no target."));
    // Overwrites an earlier entry of the same name with the target's present value.
    d_savedPropertyValues[name] = d_target->getProperty(name);
}

const String& PropertyAnimationInstance::getSavedPropertyValue(const String& name) {
    auto it = d_savedPropertyValues.find(name);
    // A value not saved at the start, for example because setTarget emptied the map during a run,
    // is read from the target on first use and then stays fixed. Without a target this throws.
    if (it == d_savedPropertyValues.end()) {
        savePropertyValue(name);
        it = d_savedPropertyValues.find(name);
    }
    return it->second;
}

void PropertyAnimationInstance::unsubscribeAutoConnections() {
    for (Event::Connection& connection : d_autoConnections)
        if (connection.isValid())
            connection->disconnect();
    d_autoConnections.clear();
}

bool PropertyAnimationInstance::handleStart(const EventArgs&) {
    // Passing true makes the next step take no time, so the run begins at position 0 whatever
    // delta that step brings. Returning true marks the event as handled.
    start(true);
    return true;
}
bool PropertyAnimationInstance::handleStop(const EventArgs&) {
    stop();
    return true;
}
bool PropertyAnimationInstance::handlePause(const EventArgs&) {
    pause();
    return true;
}
bool PropertyAnimationInstance::handleUnpause(const EventArgs&) {
    unpause(true);
    return true;
}
bool PropertyAnimationInstance::handleTogglePause(const EventArgs&) {
    // The argument matters only when the instance is paused and this call sets it going again.
    togglePause(true);
    return true;
}

}  // namespace CEGUI
