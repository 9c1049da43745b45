#pragma once
// The reader of property animation files: <Animations> holding <AnimationDefinition> elements
// (name, duration, replayMode, autoStart) with <Affector> (property, interpolator,
// applicationMethod) holding <KeyFrame> (position, value, progression, sourceProperty), and
// <Subscription> (event, action). Each element takes effect when its start tag is read; elements
// out of place are logged and ignored; a repeated definition name or key-frame position, an unknown
// interpolator or a repeated subscription throws and ends the load.
#include <CEGUI/XMLHandler.h>

#include <vector>

namespace CEGUI {

class PropertyAffector;
class PropertyAnimation;
class PropertyAnimationManager;

class PropertyAnimationXmlHandler : public XMLHandler {
public:
    explicit PropertyAnimationXmlHandler(PropertyAnimationManager& manager) : d_manager(manager) {}

    void elementStart(const String& element, const XMLAttributes& attributes) override;
    void elementEnd(const String& element) override;
    const String& getDefaultResourceGroup() const override;

private:
    // IgnoredTop: an element unrecognised at the top level (the document or "Animations"); what
    // it holds is read as at that level, and its end is reported as its start was. Ignored: one
    // unrecognised inside a definition; it and what it holds are passed over.
    // IgnoredTop and Stray are elements in the wrong place: what they hold is read as at the level
    // around them (the first says its end element too, the second does not).
    enum Level { Document, Animations, Definition, Affector, KeyFrame, Subscription, Ignored, IgnoredTop, Stray };

    PropertyAnimationManager& d_manager;
    std::vector<Level> d_levels;
    PropertyAnimation* d_definition = nullptr;
    PropertyAffector* d_affector = nullptr;
};

}  // namespace CEGUI
