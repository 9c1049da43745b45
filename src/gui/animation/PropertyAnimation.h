#pragma once
// Property animations: a definition (`PropertyAnimation`) holds affectors, each driving one
// property of a target through key frames on a time line from 0 to the definition's duration with
// one of the library's interpolators; definitions may name events of a sender that start, stop or
// pause an instance by themselves. Definitions never run: instances (PropertyAnimationInstance.h)
// do, and the manager owns both. Main thread only.
#include <CEGUI/String.h>

#include <map>
#include <vector>

namespace CEGUI {

class Interpolator;
class PropertyAffector;
class PropertyAnimationInstance;

class PropertyKeyFrame {
public:
    enum Progression { P_Linear = 0, P_QuadraticAccelerating = 1, P_QuadraticDecelerating = 2, P_Discrete = 3 };

    PropertyKeyFrame(PropertyAffector* parent, float position) : d_parent(parent), d_position(position) {}

    PropertyAffector* getParent() const { return d_parent; }
    float getPosition() const { return d_position; }
    void setValue(const String& value) { d_value = value; }
    const String& getValue() const { return d_value; }
    void setSourceProperty(const String& name) { d_sourceProperty = name; }
    const String& getSourceProperty() const { return d_sourceProperty; }
    void setProgression(Progression p) { d_progression = p; }
    Progression getProgression() const { return d_progression; }

    // The saved value of the source property when one is named, else the stored value.
    const String& getValueForAnimation(PropertyAnimationInstance* instance) const;
    // Shapes the position t in [0, 1] of the segment that ends at this key frame.
    float alterInterpolationPosition(float t) const;
    void savePropertyValue(PropertyAnimationInstance* instance) const;

private:
    PropertyAffector* d_parent;
    float d_position;
    String d_value;
    String d_sourceProperty;
    Progression d_progression = P_Linear;
};

class PropertyAffector {
public:
    enum ApplicationMethod { AM_Absolute = 0, AM_Relative = 1, AM_RelativeMultiply = 2 };

    explicit PropertyAffector(class PropertyAnimation* parent) : d_parent(parent) {}
    ~PropertyAffector();
    PropertyAffector(const PropertyAffector&) = delete;
    PropertyAffector& operator=(const PropertyAffector&) = delete;

    void setApplicationMethod(ApplicationMethod method) { d_applicationMethod = method; }
    ApplicationMethod getApplicationMethod() const { return d_applicationMethod; }
    void setTargetProperty(const String& name) { d_targetProperty = name; }
    const String& getTargetProperty() const { return d_targetProperty; }
    // Throws UnknownObjectException for a type the manager does not hold.
    void setInterpolator(const String& type);
    Interpolator* getInterpolator() const { return d_interpolator; }

    // Throws InvalidRequestException when a key frame already stands at that position.
    PropertyKeyFrame* createKeyFrame(float position);
    PropertyKeyFrame* createKeyFrame(float position, const String& value,
                                     PropertyKeyFrame::Progression progression = PropertyKeyFrame::P_Linear,
                                     const String& sourceProperty = "");
    size_t getNumKeyFrames() const { return d_keyFrames.size(); }

    void savePropertyValues(PropertyAnimationInstance* instance) const;
    void apply(PropertyAnimationInstance* instance) const;

private:
    // The owning definition. Affectors are reached only through it, so none of their own work reads it.
    [[maybe_unused]] PropertyAnimation* d_parent;
    ApplicationMethod d_applicationMethod = AM_Absolute;
    String d_targetProperty;
    Interpolator* d_interpolator = nullptr;
    std::map<float, PropertyKeyFrame*> d_keyFrames;
};

class PropertyAnimation {
public:
    enum ReplayMode { RM_Once = 0, RM_Loop = 1, RM_Bounce = 2 };

    explicit PropertyAnimation(const String& name) : d_name(name) {}
    ~PropertyAnimation();
    PropertyAnimation(const PropertyAnimation&) = delete;
    PropertyAnimation& operator=(const PropertyAnimation&) = delete;

    const String& getName() const { return d_name; }
    void setReplayMode(ReplayMode mode) { d_replayMode = mode; }
    ReplayMode getReplayMode() const { return d_replayMode; }
    void setDuration(float seconds) { d_duration = seconds; }
    float getDuration() const { return d_duration; }
    void setAutoStart(bool autoStart) { d_autoStart = autoStart; }
    bool getAutoStart() const { return d_autoStart; }

    PropertyAffector* createAffector();
    PropertyAffector* createAffector(const String& targetProperty, const String& interpolator);
    void destroyAffector(PropertyAffector* affector);
    PropertyAffector* getAffectorAtIdx(size_t index) const;
    size_t getNumAffectors() const { return d_affectors.size(); }

    // Actions: "Start", "Stop", "Pause", "Unpause", "TogglePause".
    void defineAutoSubscription(const String& eventName, const String& action);
    size_t getNumAutoSubscriptions() const { return d_autoSubscriptions.size(); }
    void autoSubscribe(PropertyAnimationInstance* instance);
    void autoUnsubscribe(PropertyAnimationInstance* instance);

    void savePropertyValues(PropertyAnimationInstance* instance);
    void apply(PropertyAnimationInstance* instance);

private:
    String d_name;
    ReplayMode d_replayMode = RM_Loop;
    float d_duration = 0.0f;
    bool d_autoStart = false;
    std::vector<PropertyAffector*> d_affectors;
    std::multimap<String, String> d_autoSubscriptions;
};

}  // namespace CEGUI
