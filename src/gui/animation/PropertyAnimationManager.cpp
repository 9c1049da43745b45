/*
 * Keeps animation definitions and their running instances, looks up interpolators by type name,
 * and advances the instances through stepInstances. A definition is created by name, directly or
 * through the XML loader, and then instantiated; both kinds of object are held by raw pointer and
 * deleted here. Destroying takes two stages: the object leaves the lookup containers at once and
 * goes to a dead list, and the closing of the outermost Delivery deletes what the dead lists hold.
 * d_deliveries counts the open brackets, so code that releases an instance needs a Delivery open
 * around it.
 */
#include "gui/animation/PropertyAnimationManager.h"

#include "gui/animation/PropertyAnimation.h"
#include "gui/animation/PropertyAnimationInstance.h"
#include "gui/animation/PropertyAnimationXml.h"

#include <CEGUI/ColourRect.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Logger.h>
#include <CEGUI/Rect.h>
#include <CEGUI/Size.h>
#include <CEGUI/System.h>
#include <CEGUI/TplInterpolators.h>
#include <CEGUI/UDim.h>
#include <CEGUI/Vector.h>
#include <CEGUI/XMLParser.h>

#include <cstdio>

namespace CEGUI {

namespace {
// Not an owner: the constructor sets it and the destructor clears it. Delivery reaches the counter
// through it, so a bracket opened without a manager does nothing.
PropertyAnimationManager* g_propertyAnimations = nullptr;

String AddressText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof(text), "(%p)", p);
    return text;
}
}  // namespace

// Static, so the group can be set before a manager exists and outlasts the one that used it.
String PropertyAnimationManager::s_defaultResourceGroup;

PropertyAnimationManager::Delivery::Delivery() {
    if (g_propertyAnimations)
        ++g_propertyAnimations->d_deliveries;
}

// Brackets nest and the outermost one flushes. When a handler inside stepInstances calls
// destroyAnimationInstance, the count goes 1, 2, 1 and nothing is deleted; it reaches 0 when
// stepInstances returns, and the dead lists are emptied then.
PropertyAnimationManager::Delivery::~Delivery() {
    if (g_propertyAnimations && --g_propertyAnimations->d_deliveries == 0)
        g_propertyAnimations->flushGraveyard();
}

PropertyAnimationManager::PropertyAnimationManager() {
    g_propertyAnimations = this;
    Logger::getSingleton().logEvent("CEGUI::AnimationManager singleton created " + AddressText(this));
    // Strings and booleans have no values in between, so these two types get the discrete
    // interpolator. The vector owns the objects, while d_interpolators below holds plain pointers
    // to them.
    d_basicInterpolators.emplace_back(new TplDiscreteInterpolator<String>("String"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<float>("float"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<int>("int"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<uint>("uint"));
    d_basicInterpolators.emplace_back(new TplDiscreteInterpolator<bool>("bool"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<Sizef>("Size"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<Vector2f>("Point"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<Vector3f>("Vector3"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<Rectf>("Rect"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<Colour>("colour"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<ColourRect>("ColourRect"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<UDim>("UDim"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<UVector2>("UVector2"));
    d_basicInterpolators.emplace_back(new TplLinearInterpolator<URect>("URect"));
    for (auto& interpolator : d_basicInterpolators)
        addInterpolator(interpolator.get());
}

PropertyAnimationManager::~PropertyAnimationManager() {
    // With the count held at 1, a Delivery opened by a destructor goes 1, 2, 1 and cannot start
    // flushGraveyard in the middle of these loops.
    d_deliveries = 1;  // nothing is deleted twice while tearing down
    for (auto& entry : d_animationInstances)
        delete entry.second;
    d_animationInstances.clear();
    d_live.clear();
    d_pendingDestroy.clear();
    // Definitions go after the instances because an instance keeps a plain pointer to its
    // definition. The dead lists below follow the same order.
    for (auto& entry : d_animations)
        delete entry.second;
    d_animations.clear();
    for (PropertyAnimationInstance* instance : d_deadInstances)
        delete instance;
    for (PropertyAnimation* animation : d_deadAnimations)
        delete animation;
    // Interpolators added from outside are just forgotten here; whoever added them still owns
    // them. The built-in ones are deleted by the next line.
    d_interpolators.clear();
    d_basicInterpolators.clear();
    if (Logger* logger = Logger::getSingletonPtr())
        logger->logEvent("CEGUI::AnimationManager singleton destroyed " + AddressText(this));
    // Cleared last, so that code run by the destructors above still finds the manager, and left
    // alone if another manager has taken the place meanwhile.
    if (g_propertyAnimations == this)
        g_propertyAnimations = nullptr;
}

PropertyAnimationManager& PropertyAnimationManager::getSingleton() {
    if (!g_propertyAnimations)
        CEGUI_THROW(InvalidRequestException("PropertyAnimationManager::getSingleton: the GUI is not started."));
    return *g_propertyAnimations;
}

PropertyAnimationManager* PropertyAnimationManager::getSingletonPtr() {
    return g_propertyAnimations;
}

// Ownership stays with the caller, who must keep the object alive for as long as it is registered.
// A second interpolator of the same type is refused and the first one stays.
void PropertyAnimationManager::addInterpolator(Interpolator* interpolator) {
    if (d_interpolators.count(interpolator->getType())) {
        logInterpolatorFault("addInterpolator: an interpolator of the type '" + interpolator->getType() +
                             "' is registered already");
        CEGUI_THROW(AlreadyExistsException("AnimationManager::addInterpolator: Interpolator of given type already "
                                           "exists."));
    }
    d_interpolators[interpolator->getType()] = interpolator;
}

void PropertyAnimationManager::removeInterpolator(Interpolator* interpolator) {
    auto it = d_interpolators.find(interpolator->getType());
    if (it == d_interpolators.end()) {
        logInterpolatorFault("removeInterpolator: no interpolator of the type '" + interpolator->getType() + "'");
        CEGUI_THROW(UnknownObjectException("AnimationManager::removeInterpolator: Interpolator of given type not "
                                           "found."));
    }
    // Unregisters without deleting. A built-in interpolator removed this way lives on in
    // d_basicInterpolators, and isInterpolatorKnown still answers true for it.
    d_interpolators.erase(it);
}

void PropertyAnimationManager::logInterpolatorFault(const String& what) const {
    // The message thrown names no type; the log says which and what there is.
    String types;
    // Joins the quoted names in map order: with bool and float registered the text becomes 'bool',
    // 'float'.
    for (const auto& entry : d_interpolators)
        types += (types.empty() ? "'" : ", '") + entry.first + "'";
    Logger::getSingleton().logEvent("AnimationManager::" + what + " (the types are " + types + ").", Errors);
}

// Compares addresses without reading through the argument, so a stale pointer may be passed. The
// built-in list is searched as well because its members stay valid after being unregistered.
bool PropertyAnimationManager::isInterpolatorKnown(const Interpolator* interpolator) const {
    if (!interpolator)
        return false;
    for (const auto& own : d_basicInterpolators)
        if (own.get() == interpolator)
            return true;
    for (const auto& entry : d_interpolators)
        if (entry.second == interpolator)
            return true;
    return false;
}

Interpolator* PropertyAnimationManager::getInterpolator(const String& type) const {
    auto it = d_interpolators.find(type);
    if (it == d_interpolators.end()) {
        logInterpolatorFault("getInterpolator: no interpolator of the type '" + type + "'");
        CEGUI_THROW(UnknownObjectException("AnimationManager::getInterpolator: Interpolator of given type not found."));
    }
    return it->second;
}

PropertyAnimation* PropertyAnimationManager::createAnimation(const String& name) {
    if (d_animations.count(name))
        CEGUI_THROW(UnknownObjectException("AnimationManager::createAnimation: Animation with given name already "
                                           "exists."));
    PropertyAnimation* animation = new PropertyAnimation(name);
    d_animations[name] = animation;
    return animation;
}

// Reads the name through the pointer, so the definition must still exist; isAnimationAlive can
// tell beforehand.
void PropertyAnimationManager::destroyAnimation(PropertyAnimation* animation) {
    destroyAnimation(animation->getName());
}

void PropertyAnimationManager::destroyAnimation(const String& name) {
    auto it = d_animations.find(name);
    if (it == d_animations.end())
        CEGUI_THROW(UnknownObjectException("AnimationManager::destroyAnimation: Animation with given name not found."));
    PropertyAnimation* animation = it->second;
    // Opened before the instances are released, so that they and their definition end up in the
    // same flush, which deletes the instances first. Without it the definition could wait in
    // d_deadAnimations until some later delivery closed.
    Delivery delivery;
    destroyAllInstancesOfAnimation(animation);
    d_animations.erase(it);
    d_deadAnimations.push_back(animation);
}

PropertyAnimation* PropertyAnimationManager::getAnimation(const String& name) const {
    auto it = d_animations.find(name);
    if (it == d_animations.end())
        CEGUI_THROW(UnknownObjectException("AnimationManager::getAnimation: Animation with given name not found."));
    return it->second;
}

bool PropertyAnimationManager::isAnimationAlive(const PropertyAnimation* animation) const {
    for (const auto& entry : d_animations)
        if (entry.second == animation)
            return true;
    return false;
}

PropertyAnimation* PropertyAnimationManager::getAnimationAtIdx(size_t index) const {
    if (index >= d_animations.size())
        CEGUI_THROW(InvalidRequestException("AnimationManager::getAnimationAtIdx: Out of bounds."));
    // The index follows the map's name order and is not a lasting handle: with "a" and "c"
    // present, adding "b" moves "c" from 1 to 2. The walk is linear.
    auto it = d_animations.begin();
    std::advance(it, index);
    return it->second;
}

PropertyAnimationInstance* PropertyAnimationManager::instantiateAnimation(PropertyAnimation* animation) {
    PropertyAnimationInstance* instance = new PropertyAnimationInstance(animation);
    // The multimap serves lookup by definition and the set serves liveness checks. Both must hold
    // the same instances, which is why unregisterInstance removes from both.
    d_animationInstances.emplace(animation, instance);
    d_live.insert(instance);
    return instance;
}

PropertyAnimationInstance* PropertyAnimationManager::instantiateAnimation(const String& name) {
    return instantiateAnimation(getAnimation(name));
}

bool PropertyAnimationManager::isInstanceAlive(const PropertyAnimationInstance* instance) const {
    // Never reads through the pointer: it may name an instance deleted long ago.
    return instance && d_live.count(instance) != 0;
}

// Reads the definition out of the instance to find its entries, so the instance must not have been
// deleted yet.
void PropertyAnimationManager::unregisterInstance(PropertyAnimationInstance* instance) {
    d_live.erase(instance);
    auto range = d_animationInstances.equal_range(instance->getDefinition());
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == instance) {
            d_animationInstances.erase(it);
            // The erased iterator must not be advanced, and an instance is entered just once, so
            // the search ends here.
            break;
        }
    // Drops a waiting destroy request too, so that a later stepInstances does not meet a pointer
    // to a deleted instance.
    d_pendingDestroy.erase(instance);
}

// Hides the instance from lookups and makes it inert, but leaves the deleting to flushGraveyard.
// Callers hold a Delivery; without one the object would stay in the dead list until another
// delivery ended.
void PropertyAnimationManager::release(PropertyAnimationInstance* instance) {
    unregisterInstance(instance);
    instance->markDestroyed();
    d_deadInstances.push_back(instance);
}

void PropertyAnimationManager::destroyAnimationInstance(PropertyAnimationInstance* instance) {
    if (!isInstanceAlive(instance))
        CEGUI_THROW(InvalidRequestException("AnimationManager::destroyAnimationInstance: Given animation instance not "
                                            "found."));
    Delivery delivery;
    release(instance);
}

void PropertyAnimationManager::destroyAllInstancesOfAnimation(PropertyAnimation* animation) {
    Delivery delivery;
    // Copied first because release erases from the multimap, which would invalidate the iterator
    // of a loop running over it.
    std::vector<PropertyAnimationInstance*> doomed;
    auto range = d_animationInstances.equal_range(animation);
    for (auto it = range.first; it != range.second; ++it)
        doomed.push_back(it->second);
    for (PropertyAnimationInstance* instance : doomed)
        release(instance);
}

PropertyAnimationInstance* PropertyAnimationManager::getAnimationInstanceAtIdx(size_t index) const {
    if (index >= d_animationInstances.size())
        CEGUI_THROW(InvalidRequestException("AnimationManager::getAnimationInstanceAtIdx: Out of bounds."));
    // Instances are ordered by the address of their definition and, within one definition, by
    // creation. An index is therefore good just until the next creation or destruction, and the
    // order may differ between runs.
    auto it = d_animationInstances.begin();
    std::advance(it, index);
    return it->second;
}

void PropertyAnimationManager::stepInstances(float delta) {
    Delivery delivery;
    // Requests queued during the previous step are carried out here, before anything moves, so an
    // instance that queues itself while being stepped stays registered until the next call.
    std::vector<PropertyAnimationInstance*> queued(d_pendingDestroy.begin(), d_pendingDestroy.end());
    d_pendingDestroy.clear();
    for (PropertyAnimationInstance* instance : queued)
        if (isInstanceAlive(instance))
            release(instance);
    // Handlers run inside the steps may create or destroy instances: step a copy of the list and
    // skip what has gone meanwhile.
    std::vector<PropertyAnimationInstance*> instances;
    instances.reserve(d_animationInstances.size());
    for (auto& entry : d_animationInstances)
        instances.push_back(entry.second);
    for (PropertyAnimationInstance* instance : instances)
        if (!instance->isDestroyed())
            instance->step(delta);
}

void PropertyAnimationManager::flushGraveyard() {
    // Deleting may not run handlers, but keep the guard up while it happens.
    ++d_deliveries;
    std::vector<PropertyAnimationInstance*> instances;
    // Swapped into locals so that anything released by a destructor goes to the member lists
    // without disturbing these loops; it is deleted when a later delivery ends.
    instances.swap(d_deadInstances);
    std::vector<PropertyAnimation*> animations;
    animations.swap(d_deadAnimations);
    for (PropertyAnimationInstance* instance : instances)
        delete instance;
    for (PropertyAnimation* animation : animations)
        delete animation;
    --d_deliveries;
}

void PropertyAnimationManager::loadAnimationsFromXML(const String& filename, const String& resourceGroup) {
    if (filename.empty())
        CEGUI_THROW(InvalidRequestException("AnimationManager::loadAnimationsFromXML: filename supplied for file "
                                            "loading must be valid."));
    // The handler carries the nesting state of one parse, so each load starts with a fresh one.
    PropertyAnimationXmlHandler handler(*this);
    try {
        System::getSingleton().getXMLParser()->parseXMLFile(
            handler, filename, "Animation.xsd", resourceGroup.empty() ? s_defaultResourceGroup : resourceGroup);
    } catch (...) {
        Logger::getSingleton().logEvent("AnimationManager::loadAnimationsFromXML: loading of animations from file '" +
                                            filename + "' has failed.",
                                        Errors);
        // Rethrows the original exception with its type intact; the log entry adds the file name.
        throw;
    }
}

}  // namespace CEGUI
