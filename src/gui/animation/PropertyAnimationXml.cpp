/*
 * Turns the start and end tags reported by the XML parser into animation definitions, which it
 * creates through the manager. d_levels holds one entry per open element and tells what the next
 * element may be, while d_definition and d_affector point at the objects being filled in. A start
 * tag finds its context on that stack, acts on it and pushes its own level; the matching end tag
 * pops it and drops the pointer that belonged to it. Misplaced elements are logged and parsing
 * goes on, whereas exceptions from the manager or a definition are not caught here.
 */
#include "gui/animation/PropertyAnimationXml.h"

#include "gui/animation/PropertyAnimation.h"
#include "gui/animation/PropertyAnimationManager.h"

#include <CEGUI/Logger.h>
#include <CEGUI/XMLAttributes.h>

namespace CEGUI {

namespace {
void LogAnimationXmlError(const String& text) {
    Logger::getSingleton().logEvent(text, Errors);
}
void Log(const String& text) {
    Logger::getSingleton().logEvent(text, Standard);
}
}  // namespace

const String& PropertyAnimationXmlHandler::getDefaultResourceGroup() const {
    return PropertyAnimationManager::getDefaultResourceGroup();
}

void PropertyAnimationXmlHandler::elementStart(const String& element, const XMLAttributes& attributes) {
    Level level = Document;
    // Searches outwards from the innermost element and passes over misplaced ones, so their
    // children are read as if the wrapper were absent. In <Animations><Foo><AnimationDefinition>
    // the stack holds Animations and IgnoredTop, the search yields Animations, and the definition
    // is read. With an empty stack the level stays Document.
    for (auto it = d_levels.rbegin(); it != d_levels.rend(); ++it)
        if (*it != IgnoredTop && *it != Stray) {
            level = *it;
            break;
        }
    Level next = Ignored;
    switch (level) {
    case Document:
    case Animations:
        if (level == Document && element == "Animations") {
            Log("===== Begin Animations parsing =====");
            next = Animations;
        } else if (level == Animations && element == "AnimationDefinition") {
            const String name = attributes.getValueAsString("name");
            const String duration = attributes.getValueAsString("duration");
            const String replay = attributes.getValueAsString("replayMode");
            const String autoStart = attributes.getValueAsString("autoStart", "false");
            Log("Defining animation named: " + name + "  Duration: " + duration + "  Replay mode: " + replay +
                "  Auto start: " + autoStart);
            // Registers the definition at once, before its duration, affectors and subscriptions
            // are known. If a later element throws, it stays registered with whatever it had
            // received by then; a name already in use throws here.
            PropertyAnimation* animation = d_manager.createAnimation(name);
            animation->setDuration(attributes.getValueAsFloat("duration", 0.0f));
            // Any other text, a missing attribute included, gives looping.
            animation->setReplayMode(replay == "once"     ? PropertyAnimation::RM_Once
                                     : replay == "bounce" ? PropertyAnimation::RM_Bounce
                                                          : PropertyAnimation::RM_Loop);
            animation->setAutoStart(attributes.getValueAsBool("autoStart", false));
            d_definition = animation;
            next = Definition;
        } else {
            LogAnimationXmlError("Animation_xmlHandler::elementStart: <" + element + "> is invalid at this location.");
            // IgnoredTop and Stray are both skipped by the search above, but elementEnd logs a
            // second error when an IgnoredTop element closes and says nothing for a Stray one.
            next = IgnoredTop;
        }
        break;
    case Definition:
        if (element == "Affector") {
            const String property = attributes.getValueAsString("property");
            const String interpolator = attributes.getValueAsString("interpolator");
            const String method = attributes.getValueAsString("applicationMethod", "absolute");
            Log("\tAdding affector for property: " + property + "  Interpolator: " + interpolator +
                "  Application method: " + method);
            // Kept for the key frames that follow. d_definition is set whenever this level is
            // reached, since it is assigned before Definition is pushed and cleared when that
            // entry is popped.
            d_affector = d_definition->createAffector(property, interpolator);
            d_affector->setApplicationMethod(method == "relative"            ? PropertyAffector::AM_Relative
                                             : method == "relative multiply" ? PropertyAffector::AM_RelativeMultiply
                                                                             : PropertyAffector::AM_Absolute);
            next = Affector;
        } else if (element == "Subscription") {
            const String event = attributes.getValueAsString("event");
            const String action = attributes.getValueAsString("action");
            Log("\tAdding subscription to event: " + event + "  Action: " + action);
            d_definition->defineAutoSubscription(event, action);
            next = Subscription;
        } else {
            LogAnimationXmlError("AnimationDefinitionHandler::elementStart: <" + element +
                                 "> is invalid at this location.");
            next = Stray;
        }
        break;
    case Affector:
        if (element == "KeyFrame") {
            const String position = attributes.getValueAsString("position");
            const String value = attributes.getValueAsString("value");
            const String progression = attributes.getValueAsString("progression");
            String line = "\t\tAdding KeyFrame at position: " + position + "  Value: " + value;
            if (!progression.empty())
                line += "  Progression: " + progression;
            Log(line);
            // An absent or unknown progression falls back to linear.
            const PropertyKeyFrame::Progression p =
                progression == "discrete"                 ? PropertyKeyFrame::P_Discrete
                : progression == "quadratic accelerating" ? PropertyKeyFrame::P_QuadraticAccelerating
                : progression == "quadratic decelerating" ? PropertyKeyFrame::P_QuadraticDecelerating
                                                          : PropertyKeyFrame::P_Linear;
            d_affector->createKeyFrame(attributes.getValueAsFloat("position", 0.0f), value, p,
                                       attributes.getValueAsString("sourceProperty"));
            // Counted after the creation, so 1 means the first key frame read for this affector,
            // whatever its position. The progression is still passed on; this line just reports
            // it.
            if (d_affector->getNumKeyFrames() == 1 && !progression.empty())
                Log("WARNING: progression type specified for first keyframe in animation will be ignored.");
            next = KeyFrame;
        } else {
            LogAnimationXmlError("AnimationAffectorHandler::elementStart: <" + element +
                                 "> is invalid at this location.");
            next = Stray;
        }
        break;
    // A key frame or subscription is complete once read: the first element inside it is said,
    // and from then on it and what follows are read at the level around it.
    case KeyFrame:
    case Subscription:
        LogAnimationXmlError("AnimationAffectorHandler::elementStart: " + String(level == KeyFrame ? "<" : "</") +
                             element + "> is invalid at this location.");
        // Rewrites the enclosing entry as well as marking the new one. The levels Affector,
        // KeyFrame become Affector, Stray, Stray after the push, so the next element inside the
        // same key frame resolves to Affector, and a <KeyFrame> there would be created normally.
        for (auto it = d_levels.rbegin(); it != d_levels.rend(); ++it)
            if (*it == level) {
                *it = Stray;
                break;
            }
        next = Stray;
        break;
    case Ignored:
    case IgnoredTop:
    case Stray:
        break;
    }
    // Misplaced elements are pushed too, because elementEnd pops one entry per end tag and the two
    // must stay paired.
    d_levels.push_back(next);
}

void PropertyAnimationXmlHandler::elementEnd(const String& element) {
    // An end tag without an open element is reported and dropped; back() on an empty stack would
    // be undefined.
    if (d_levels.empty()) {
        LogAnimationXmlError("Animation_xmlHandler::elementEnd: </" + element + "> is invalid at this location.");
        return;
    }
    // The popped entry decides what is closed, not the tag name, which serves just for the
    // message. An entry rewritten to Stray therefore closes without any action.
    const Level level = d_levels.back();
    d_levels.pop_back();
    if (level == IgnoredTop)
        LogAnimationXmlError("Animation_xmlHandler::elementEnd: </" + element + "> is invalid at this location.");
    else if (level == Animations)
        Log("===== End Animations parsing =====");
    else if (level == Definition)
        d_definition = nullptr;
    else if (level == Affector)
        d_affector = nullptr;
}

}  // namespace CEGUI
