#pragma once
// The one manager of property animations: the interpolators by type name (one of each of the
// library's basic kinds registered at construction), the definitions by name, the instances, the
// XML loader and the per-frame stepping. Instances and definitions destroyed while an event of
// theirs is being delivered (a handler destroying what is being stepped) are unregistered at once
// and deleted when the delivery ends. Main thread only.
#include <CEGUI/String.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace CEGUI {

class Interpolator;
class PropertyAnimation;
class PropertyAnimationInstance;

class PropertyAnimationManager {
public:
    PropertyAnimationManager();
    ~PropertyAnimationManager();
    PropertyAnimationManager(const PropertyAnimationManager&) = delete;
    PropertyAnimationManager& operator=(const PropertyAnimationManager&) = delete;

    // Throws InvalidRequestException when there is no manager.
    static PropertyAnimationManager& getSingleton();
    static PropertyAnimationManager* getSingletonPtr();

    static void setDefaultResourceGroup(const String& group) { s_defaultResourceGroup = group; }
    static const String& getDefaultResourceGroup() { return s_defaultResourceGroup; }

    void addInterpolator(Interpolator* interpolator);
    void removeInterpolator(Interpolator* interpolator);
    Interpolator* getInterpolator(const String& type) const;
    // True for one of the manager's own interpolators and for one registered now; any pointer may be
    // asked about.
    bool isInterpolatorKnown(const Interpolator* interpolator) const;

    PropertyAnimation* createAnimation(const String& name);
    void destroyAnimation(PropertyAnimation* animation);
    void destroyAnimation(const String& name);
    PropertyAnimation* getAnimation(const String& name) const;
    bool isAnimationPresent(const String& name) const { return d_animations.count(name) != 0; }
    // True while the definition is registered; any pointer may be asked about.
    bool isAnimationAlive(const PropertyAnimation* animation) const;
    PropertyAnimation* getAnimationAtIdx(size_t index) const;
    size_t getNumAnimations() const { return d_animations.size(); }

    PropertyAnimationInstance* instantiateAnimation(PropertyAnimation* animation);
    PropertyAnimationInstance* instantiateAnimation(const String& name);
    void destroyAnimationInstance(PropertyAnimationInstance* instance);
    void destroyAllInstancesOfAnimation(PropertyAnimation* animation);
    PropertyAnimationInstance* getAnimationInstanceAtIdx(size_t index) const;
    size_t getNumAnimationInstances() const { return d_animationInstances.size(); }
    // True while the instance is registered (not destroyed); any pointer may be asked about.
    bool isInstanceAlive(const PropertyAnimationInstance* instance) const;

    void stepInstances(float delta);
    void queueInstanceForDestroy(PropertyAnimationInstance* instance) { d_pendingDestroy.insert(instance); }

    // Loads every definition of an animation file; an empty group means the default group.
    // Throws on failure (definitions read before the fault stay).
    void loadAnimationsFromXML(const String& filename, const String& resourceGroup = "");

    // Brackets code that may run event handlers; destructions inside are deferred to the end.
    class Delivery {
    public:
        Delivery();
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;
    };

private:
    // Logs at error level what an interpolator's refusal is about, with the types registered.
    void logInterpolatorFault(const String& what) const;
    void unregisterInstance(PropertyAnimationInstance* instance);
    void release(PropertyAnimationInstance* instance);
    void flushGraveyard();

    static String s_defaultResourceGroup;

    std::map<String, Interpolator*> d_interpolators;
    std::vector<std::unique_ptr<Interpolator>> d_basicInterpolators;
    std::map<String, PropertyAnimation*> d_animations;
    std::multimap<PropertyAnimation*, PropertyAnimationInstance*> d_animationInstances;
    std::set<const PropertyAnimationInstance*> d_live;
    std::set<PropertyAnimationInstance*> d_pendingDestroy;
    int d_deliveries = 0;
    std::vector<PropertyAnimationInstance*> d_deadInstances;
    std::vector<PropertyAnimation*> d_deadAnimations;
};

}  // namespace CEGUI
