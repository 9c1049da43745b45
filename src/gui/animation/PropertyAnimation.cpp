/*
 * Computes the value of each animated property at an instance's current position and writes it to
 * the instance's target. A PropertyAnimation passes apply and savePropertyValues on to its
 * affectors; an affector finds the two key frames around the position, lets the right one shape
 * the progress between them, and has its interpolator blend their values. Whatever differs from
 * run to run, such as position, target and saved values, is read from the instance passed in, so
 * one definition can serve several instances. Saved values should be taken before the first apply,
 * since relative methods and source properties build on them.
 */
#include "gui/animation/PropertyAnimation.h"

#include "gui/animation/PropertyAnimationInstance.h"
#include "gui/animation/PropertyAnimationManager.h"

#include <CEGUI/EventSet.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Interpolator.h>
#include <CEGUI/Logger.h>
#include <CEGUI/PropertySet.h>
#include <CEGUI/Window.h>

#include <algorithm>
#include <cmath>

namespace CEGUI {

const String& PropertyKeyFrame::getValueForAnimation(PropertyAnimationInstance* instance) const {
    // A named source property wins over d_value. The instance saves it on first request if it has
    // not done so yet, so this call can read from the target.
    if (!d_sourceProperty.empty())
        return instance->getSavedPropertyValue(d_sourceProperty);
    return d_value;
}

float PropertyKeyFrame::alterInterpolationPosition(float t) const {
    switch (d_progression) {
    // The curves keep 0 and 1 fixed and bend what lies between: t = 0.25 gives 0.0625 when
    // accelerating and 0.5 when decelerating. Discrete stays at the left value until t reaches 1.
    case P_QuadraticAccelerating:
        return t * t;
    case P_QuadraticDecelerating:
        return std::sqrt(t);
    case P_Discrete:
        return t < 1.0f ? 0.0f : 1.0f;
    case P_Linear:
    default:
        return t;
    }
}

void PropertyKeyFrame::savePropertyValue(PropertyAnimationInstance* instance) const {
    if (!d_sourceProperty.empty())
        instance->savePropertyValue(d_sourceProperty);
}

PropertyAffector::~PropertyAffector() {
    // The affector owns its key frames; pointers handed out by createKeyFrame end here.
    for (auto& entry : d_keyFrames)
        delete entry.second;
}

void PropertyAffector::setInterpolator(const String& type) {
    d_interpolator = PropertyAnimationManager::getSingleton().getInterpolator(type);
}

PropertyKeyFrame* PropertyAffector::createKeyFrame(float position) {
    // Positions are compared as exact floats, so two frames may stand very close together but not
    // on the same value.
    if (d_keyFrames.count(position))
        CEGUI_THROW(InvalidRequestException("Affector::createKeyFrame: Unable to create KeyFrame at given position, "
                                            "there already is a KeyFrame on that position."));
    PropertyKeyFrame* frame = new PropertyKeyFrame(this, position);
    d_keyFrames.emplace(position, frame);
    return frame;
}

PropertyKeyFrame* PropertyAffector::createKeyFrame(float position, const String& value,
                                                   PropertyKeyFrame::Progression progression,
                                                   const String& sourceProperty) {
    PropertyKeyFrame* frame = createKeyFrame(position);
    frame->setValue(value);
    frame->setProgression(progression);
    frame->setSourceProperty(sourceProperty);
    return frame;
}

void PropertyAffector::savePropertyValues(PropertyAnimationInstance* instance) const {
    // The relative methods add to or scale the value the target had at the start, so that value is
    // saved too. Absolute affectors need only what their key frames name as source.
    if (d_applicationMethod == AM_Relative || d_applicationMethod == AM_RelativeMultiply)
        instance->savePropertyValue(d_targetProperty);
    for (const auto& entry : d_keyFrames)
        entry.second->savePropertyValue(instance);
}

void PropertyAffector::apply(PropertyAnimationInstance* instance) const {
    if (d_keyFrames.empty())
        return;
    if (d_targetProperty.empty()) {
        Logger::getSingleton().logEvent("Affector can't be applied when target property is set!", Warnings);
        return;
    }
    if (!d_interpolator) {
        Logger::getSingleton().logEvent("Affector can't be applied when no interpolator is set!", Warnings);
        return;
    }
    const float p = instance->getPosition();
    // Left: the last key frame at or before p; right: the first at or after p.
    auto upper = d_keyFrames.upper_bound(p);
    // With key frames at 0, 1 and 3, p = 2 gives left 1 and right 3, while p = 1 gives the frame
    // at 1 for both, because upper_bound skips an equal key and lower_bound stops at it.
    const PropertyKeyFrame* left = nullptr;
    if (upper != d_keyFrames.begin())
        left = std::prev(upper)->second;
    auto lower = d_keyFrames.lower_bound(p);
    const PropertyKeyFrame* right = lower != d_keyFrames.end() ? lower->second : nullptr;
    float dl, dr;
    // Before the first key frame both sides become that frame. With dl = 0 the progress is 0, and
    // its value holds until p reaches it.
    if (!left) {
        left = d_keyFrames.begin()->second;
        dl = 0.0f;
    } else {
        dl = p - left->getPosition();
    }
    // Past the last key frame both sides become that frame, and dr = 0 makes the progress 1, so
    // its value holds to the end.
    if (!right) {
        right = d_keyFrames.rbegin()->second;
        dr = 0.0f;
    } else {
        dr = right->getPosition() - p;
    }
    // Both distances are 0 when p stands exactly on a key frame. Equal halves avoid dividing 0 by
    // 0, and the choice does not matter since left and right are the same frame.
    if (dl + dr == 0.0f)
        dl = dr = 0.5f;
    // The right frame's progression rules the segment. For frames at 1 and 3 and p = 1.5, dl = 0.5
    // and dr = 1.5 give 0.25, which a decelerating right frame turns into 0.5.
    const float t = right->alterInterpolationPosition(dl / (dl + dr));
    // Held as copies, so a later lookup that adds a saved value to the instance cannot disturb
    // them.
    const String a = left->getValueForAnimation(instance);
    const String b = right->getValueForAnimation(instance);

    String result;
    switch (d_applicationMethod) {
    case AM_Relative:
        result = d_interpolator->interpolateRelative(instance->getSavedPropertyValue(d_targetProperty), a, b, t);
        break;
    case AM_RelativeMultiply:
        result =
            d_interpolator->interpolateRelativeMultiply(instance->getSavedPropertyValue(d_targetProperty), a, b, t);
        break;
    case AM_Absolute:
    default:
        result = d_interpolator->interpolateAbsolute(a, b, t);
        break;
    }
    if (Window* window = instance->getTargetWindow()) {
        // A window ignores names that neither it, its renderer nor its look holds.
        if (window->isPropertyPresent(d_targetProperty))
            window->setProperty(d_targetProperty, result);
    } else if (PropertySet* target = instance->getTarget()) {
        target->setProperty(d_targetProperty, result);
    }
}

PropertyAnimation::~PropertyAnimation() {
    for (PropertyAffector* affector : d_affectors)
        delete affector;
}

PropertyAffector* PropertyAnimation::createAffector() {
    PropertyAffector* affector = new PropertyAffector(this);
    d_affectors.push_back(affector);
    return affector;
}

PropertyAffector* PropertyAnimation::createAffector(const String& targetProperty, const String& interpolator) {
    PropertyAffector* affector = createAffector();
    affector->setTargetProperty(targetProperty);
    affector->setInterpolator(interpolator);
    return affector;
}

void PropertyAnimation::destroyAffector(PropertyAffector* affector) {
    auto it = std::find(d_affectors.begin(), d_affectors.end(), affector);
    if (it == d_affectors.end())
        CEGUI_THROW(InvalidRequestException("Animation::destroyAffector: Given affector not found!"));
    // Taken out of the list before it is freed, so the list never holds a dead pointer. The order
    // of the remaining affectors is unchanged.
    d_affectors.erase(it);
    delete affector;
}

PropertyAffector* PropertyAnimation::getAffectorAtIdx(size_t index) const {
    if (index >= d_affectors.size())
        CEGUI_THROW(InvalidRequestException("Animation::getAffectorAtIdx: Out of bounds."));
    return d_affectors[index];
}

void PropertyAnimation::defineAutoSubscription(const String& eventName, const String& action) {
    // One event may carry several different actions; only the same pair of event and action is
    // refused.
    auto range = d_autoSubscriptions.equal_range(eventName);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == action)
            CEGUI_THROW(InvalidRequestException("Animation::defineAutoSubscription: Unable to define given Auto "
                                                "Subscription - exactly the same auto subscription is already there!"));
    d_autoSubscriptions.emplace(eventName, action);
}

void PropertyAnimation::autoSubscribe(PropertyAnimationInstance* instance) {
    EventSet* sender = instance->getEventSender();
    if (!sender)
        return;
    for (const auto& entry : d_autoSubscriptions) {
        // Action names are checked here, when an instance gets its sender, and not when the
        // subscription is defined. They must match exactly, including upper and lower case.
        bool (PropertyAnimationInstance::*handler)(const EventArgs&) = nullptr;
        if (entry.second == "Start")
            handler = &PropertyAnimationInstance::handleStart;
        else if (entry.second == "Stop")
            handler = &PropertyAnimationInstance::handleStop;
        else if (entry.second == "Pause")
            handler = &PropertyAnimationInstance::handlePause;
        else if (entry.second == "Unpause")
            handler = &PropertyAnimationInstance::handleUnpause;
        else if (entry.second == "TogglePause")
            handler = &PropertyAnimationInstance::handleTogglePause;
        else
            CEGUI_THROW(InvalidRequestException("Animation::autoSubscribe: Unable to auto subscribe! '" + entry.second +
                                                "' is not a valid action."));
        // The subscriber holds the raw instance pointer, so the connection goes to the instance,
        // which must cut it before it ends.
        instance->addAutoConnection(sender->subscribeEvent(entry.first, Event::Subscriber(handler, instance)));
    }
}

void PropertyAnimation::autoUnsubscribe(PropertyAnimationInstance* instance) {
    instance->unsubscribeAutoConnections();
}

void PropertyAnimation::savePropertyValues(PropertyAnimationInstance* instance) {
    for (PropertyAffector* affector : d_affectors)
        affector->savePropertyValues(instance);
}

void PropertyAnimation::apply(PropertyAnimationInstance* instance) {
    // Affectors run in list order, so when two of them drive the same property the later one's
    // value stays.
    for (PropertyAffector* affector : d_affectors)
        affector->apply(instance);
}

}  // namespace CEGUI
