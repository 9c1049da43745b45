// Animations: the destroy entries of the animation manager, animations and affectors free what
// belongs to them as well; the values of all that went go dead, told from what scripts were handed.
// Instances never refer to a window that went, nor start without a target; a look's animations and
// instances are its own. The image animation manager's entries check their arguments first, so that a
// wrong call names the entry, the argument and the value refused, with the entry's form.
#include "foundation/ScriptValues.h"
#include "game/script/ScriptErrors.h"
#include "gui/looks/LookImageIndex.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/Affector.h>
#include <CEGUI/Animation.h>
#include <CEGUI/AnimationInstance.h>
#include <CEGUI/AnimationManager.h>
#include <CEGUI/KeyFrame.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/RenderingSurface.h>
#include <CEGUI/Window.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace gui {

namespace {

// The animation objects scripts were handed (by any entry's results), each with what it belongs to: an
// affector to its animation, a key frame to its affector, an instance to its animation. A destroy
// entry tells the values of what it freed from these alone, in proportion to what went: the library
// answers its animations and instances by index, each a walk from the first, so a walk of them all
// before and after each destroy grew with the square of the animations held. An object no script was
// handed has no value to tell.
struct AnimationRecord {
    const void* parent;
    bool instance;
};
struct AnimationRecords {
    std::unordered_map<const void*, AnimationRecord> parentOf;
    std::unordered_map<const void*, std::unordered_set<const void*>> childrenOf;
    // An instance a script was handed refers to windows: its target, its event receiver and sender, and
    // the window whose look made it (the library frees such an instance with the window). Each window
    // with the instances that refer to it, and each instance with the windows, so that a window's end
    // reaches its instances without a walk of all.
    std::unordered_map<const void*, const CEGUI::Window*> ownerOf;
    std::unordered_map<const CEGUI::Window*, std::unordered_set<CEGUI::AnimationInstance*>> instancesAt;
    std::unordered_map<const CEGUI::AnimationInstance*, std::vector<const CEGUI::Window*>> windowsOf;
};

std::mutex g_recordsLock;
AnimationRecords g_records;

// Records the object; true when it is new to the records (the lock held).
bool Record(const void* object, const void* parent, bool instance) {
    auto [it, added] = g_records.parentOf.emplace(object, AnimationRecord{parent, instance});
    if (!added) {
        if (it->second.parent == parent && it->second.instance == instance)
            return false;
        // Another object at a freed one's address: it belongs where it says now.
        auto old = g_records.childrenOf.find(it->second.parent);
        if (old != g_records.childrenOf.end())
            old->second.erase(object);
        it->second = AnimationRecord{parent, instance};
    }
    if (parent)
        g_records.childrenOf[parent].insert(object);
    return true;
}

// `object` and what was recorded as belonging to it, and to that, and so on.
void CollectRecorded(const void* object, std::vector<const void*>& gone) {
    const size_t first = gone.size();
    gone.push_back(object);
    for (size_t i = first; i < gone.size(); ++i) {
        auto children = g_records.childrenOf.find(gone[i]);
        if (children != g_records.childrenOf.end())
            gone.insert(gone.end(), children->second.begin(), children->second.end());
    }
}

// Drops the instance from the window index (the lock held).
void UnindexInstance(const CEGUI::AnimationInstance* instance) {
    auto windows = g_records.windowsOf.find(instance);
    if (windows == g_records.windowsOf.end())
        return;
    for (const CEGUI::Window* window : windows->second) {
        auto at = g_records.instancesAt.find(window);
        if (at == g_records.instancesAt.end())
            continue;
        at->second.erase(const_cast<CEGUI::AnimationInstance*>(instance));
        if (at->second.empty())
            g_records.instancesAt.erase(at);
    }
    g_records.windowsOf.erase(windows);
}

// The window an event set or property set of the instance is, or null.
const CEGUI::Window* WindowOf(CEGUI::PropertySet* set) {
    return dynamic_cast<const CEGUI::Window*>(set);
}
const CEGUI::Window* WindowOf(CEGUI::EventSet* set) {
    return dynamic_cast<const CEGUI::Window*>(set);
}

// Indexes the instance under the windows it refers to now (the lock held). `first`: it was just handed
// to a script for the first time, and its target then is the window whose look made it, if any; a
// script's instance has none then.
void IndexInstance(CEGUI::AnimationInstance* instance, bool first) {
    UnindexInstance(instance);
    if (first) {
        const CEGUI::Window* owner = WindowOf(instance->getTarget());
        if (owner)
            g_records.ownerOf[instance] = owner;
        else
            g_records.ownerOf.erase(instance);
    }
    std::vector<const CEGUI::Window*> windows;
    for (const CEGUI::Window* window : {WindowOf(instance->getTarget()), WindowOf(instance->getEventReceiver()),
                                        WindowOf(instance->getEventSender())})
        if (window && std::find(windows.begin(), windows.end(), window) == windows.end())
            windows.push_back(window);
    auto owner = g_records.ownerOf.find(instance);
    if (owner != g_records.ownerOf.end() && std::find(windows.begin(), windows.end(), owner->second) == windows.end())
        windows.push_back(owner->second);
    for (const CEGUI::Window* window : windows)
        g_records.instancesAt[window].insert(instance);
    if (!windows.empty())
        g_records.windowsOf.emplace(instance, std::move(windows));
}

void Forget(const std::vector<const void*>& gone) {
    std::lock_guard<std::mutex> guard(g_recordsLock);
    for (const void* object : gone) {
        UnindexInstance(static_cast<const CEGUI::AnimationInstance*>(object));
        g_records.ownerOf.erase(object);
        auto it = g_records.parentOf.find(object);
        if (it != g_records.parentOf.end()) {
            auto siblings = g_records.childrenOf.find(it->second.parent);
            if (siblings != g_records.childrenOf.end()) {
                siblings->second.erase(object);
                if (siblings->second.empty())
                    g_records.childrenOf.erase(siblings);
            }
            g_records.parentOf.erase(it);
        }
        g_records.childrenOf.erase(object);
    }
}

enum DestroyKind { kDestroyAnimation = 1, kDestroyInstance, kDestroyInstancesOf, kDestroyAffector, kDestroyKeyFrame };

// The objects the destroy entry of `kind` frees, asked before the call, while they are there.
std::vector<const void*> ObjectsTheCallFrees(lua_State* L, int kind) {
    std::vector<const void*> gone;
    const void* target = nullptr;
    if (kind == kDestroyAnimation && lua_type(L, 2) == LUA_TSTRING) {
        CEGUI::AnimationManager* manager = CEGUI::AnimationManager::getSingletonPtr();
        try {
            const CEGUI::String name(lua_tostring(L, 2));
            if (manager && manager->isAnimationPresent(name))
                target = manager->getAnimation(name);
        } catch (...) {
            target = nullptr;  // the entry itself says what is wrong with the name
        }
    } else if (lua_type(L, 2) == LUA_TUSERDATA && lua_objlen(L, 2) >= sizeof(void*)) {
        target = *static_cast<void* const*>(lua_touserdata(L, 2));
    }
    if (!target)
        return gone;
    std::lock_guard<std::mutex> guard(g_recordsLock);
    if (kind != kDestroyInstancesOf) {
        CollectRecorded(target, gone);
        return gone;
    }
    // The instances of the animation, not the animation.
    auto children = g_records.childrenOf.find(target);
    if (children != g_records.childrenOf.end())
        for (const void* child : children->second)
            if (g_records.parentOf.at(child).instance)
                gone.push_back(child);
    return gone;
}

// Why the destroy entry of `kind` is refused: a look's animation, and the instances a look made for its
// windows, are the look's (it makes and frees them with its windows, and would free them again).
// Writes the refusal into `message` ("" where the call may go on).
void LookRefusal(lua_State* L, int kind, char* message, size_t size) {
    message[0] = '\0';
    try {
        if (kind == kDestroyInstance) {
            const void* instance = LibraryObjectAt<void>(L, 2, "CEGUI::AnimationInstance");
            std::lock_guard<std::mutex> guard(g_recordsLock);
            if (instance && g_records.ownerOf.count(instance))
                std::snprintf(message, size,
                              "error in function '%s': the instance is a window's look's own (the look frees it with "
                              "the window)",
                              lua_tostring(L, lua_upvalueindex(2)));
            return;
        }
        if (kind != kDestroyAnimation && kind != kDestroyInstancesOf)
            return;
        CEGUI::String name;
        if (lua_type(L, 2) == LUA_TSTRING)
            name = lua_tostring(L, 2);
        else if (const auto* animation = LibraryObjectAt<const CEGUI::Animation>(L, 2, "const CEGUI::Animation"))
            name = animation->getName();
        else
            return;
        const CEGUI::String look = LookNamingAnimation(name);
        if (!look.empty())
            std::snprintf(message, size,
                          "error in function '%s': the animation '%.200s' is the look '%.200s''s (its windows hold "
                          "instances of it)",
                          lua_tostring(L, lua_upvalueindex(2)), name.c_str(), look.c_str());
    } catch (...) {
        message[0] = '\0';  // the entry itself says what is wrong
    }
}

// Upvalue 1: the guarded entry; 3: its DestroyKind.
int AnimationDestroyingEntry(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    char refusal[600];
    LookRefusal(L, kind, refusal, sizeof refusal);
    if (refusal[0])
        return scripterrors::RaiseFormatted(L, "%s", refusal);
    bool failed = false;
    {
        const std::vector<const void*> gone = ObjectsTheCallFrees(L, kind);
        failed = CallWrappedEntryProtected(L);
        if (!failed) {
            for (const void* object : gone)
                ScriptValues::Gone(object);
            Forget(gone);
        }
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

// An instance whose target, event receiver or sender is freed would reach freed memory as it runs, and
// one started without a target reads the target's values for its relative affectors and for its key
// frames that start from a property's value (the library asserts there): so the instance's entries
// refuse what would leave it so, and a window's end lets go of the instances referring to it
// (NoteAnimationWindowGone).
enum InstanceKind { kSetEventReceiver = 1, kSetEventSender, kSetTargetWindow, kStartInstance };

// Whether a start of the animation reads its target's values: an affector applied relative to the value
// the property had, or a key frame taking its value from a property (GameMenu's stock animations).
bool ReadsTargetAtStart(const CEGUI::Animation* animation) {
    if (!animation)
        return false;
    for (size_t a = 0; a < animation->getNumAffectors(); ++a) {
        const CEGUI::Affector* affector = animation->getAffectorAtIdx(a);
        const CEGUI::Affector::ApplicationMethod method = affector->getApplicationMethod();
        if (method == CEGUI::Affector::AM_Relative || method == CEGUI::Affector::AM_RelativeMultiply)
            return true;
        for (size_t k = 0; k < affector->getNumKeyFrames(); ++k)
            if (!affector->getKeyFrameAtIdx(k)->getSourceProperty().empty())
                return true;
    }
    return false;
}

// Why the instance's entry of `kind` is refused with these arguments, or null.
const char* InstanceRefusal(lua_State* L, int kind, const CEGUI::AnimationInstance& instance) {
    if (kind == kStartInstance)
        return !instance.getTarget() && ReadsTargetAtStart(instance.getDefinition())
                   ? "the instance has no target window (setTargetWindow first): its animation's relative "
                     "affectors and key frames from a property read the target's values as it starts"
                   : nullptr;
    if (kind == kSetTargetWindow)
        return nullptr;
    // By the class the script's value has: its pointer is one of that class, not of an event set (a window's
    // event set is not at its start).
    if (LibraryObjectAt<CEGUI::RenderingSurface>(L, 2, "const CEGUI::RenderingSurface") ||
        LibraryObjectAt<CEGUI::MouseCursor>(L, 2, "const CEGUI::MouseCursor"))
        return "argument #2 is a GUI context, a rendering surface or a mouse cursor, which may be freed while the "
               "instance refers to it; a window (setTargetWindow) or a manager is taken";
    if (kind == kSetEventSender && !instance.getTarget())
        return "the instance has no target window (setTargetWindow first): the sender's events may start it, and "
               "a start reads its target's values";
    return nullptr;
}

// Upvalue 1: the guarded entry; 2: its name; 3: its InstanceKind.
int InstanceEntry(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    auto* instance = LibraryObjectAt<CEGUI::AnimationInstance>(L, 1, "CEGUI::AnimationInstance");
    if (!instance)
        return CallWrappedEntry(L);  // the guarded entry says what is wrong
    if (const char* refusal = InstanceRefusal(L, kind, *instance))
        return scripterrors::RaiseFormatted(L, "error in function '%s': %s", lua_tostring(L, lua_upvalueindex(2)),
                                            refusal);
    if (kind == kStartInstance)
        return CallWrappedEntry(L);
    const bool failed = CallWrappedEntryProtected(L);
    if (!failed) {
        std::lock_guard<std::mutex> guard(g_recordsLock);
        IndexInstance(instance, false);
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

int InstanceKindOf(const GuardedEntryPlace& entry) {
    if (!entry.library || entry.className != "CEGUI::AnimationInstance")
        return 0;
    static const struct {
        const char* name;
        InstanceKind kind;
    } kEntries[] = {{"setEventReceiver", kSetEventReceiver},
                    {"setEventSender", kSetEventSender},
                    {"setTargetWindow", kSetTargetWindow},
                    {"start", kStartInstance}};
    for (const auto& known : kEntries)
        if (std::strcmp(entry.name, known.name) == 0)
            return known.kind;
    return 0;
}

// A window's look changed: the instances its old look made for it are freed with the look's hold on
// the window, so the values of those scripts were handed go dead first (were the change refused, they
// went dead with their instances alive: a script may reach them again by index).
int LookChangingEntry(lua_State* L) {
    auto* window = LibraryObjectAt<CEGUI::Window>(L, 1, "CEGUI::Window");
    if (window && lua_type(L, 2) == LUA_TSTRING) {
        const bool property = std::strcmp(lua_tostring(L, lua_upvalueindex(2)), "setProperty") == 0;
        if (!property || std::strcmp(lua_tostring(L, 2), "LookNFeel") == 0) {
            std::vector<const void*> gone;
            {
                std::lock_guard<std::mutex> guard(g_recordsLock);
                auto at = g_records.instancesAt.find(window);
                if (at != g_records.instancesAt.end())
                    for (CEGUI::AnimationInstance* instance : at->second) {
                        auto owner = g_records.ownerOf.find(instance);
                        if (owner != g_records.ownerOf.end() && owner->second == window)
                            gone.push_back(instance);
                    }
            }
            for (const void* instance : gone)
                ScriptValues::Gone(instance);
            Forget(gone);
        }
    }
    return CallWrappedEntry(L);
}

int LookChangingKind(const GuardedEntryPlace& entry) {
    return entry.library &&
           (std::strcmp(entry.name, "setLookNFeel") == 0 || std::strcmp(entry.name, "setProperty") == 0);
}

int AnimationDestroyingKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    static const struct {
        const char* className;
        const char* name;
        DestroyKind kind;
    } kEntries[] = {
        {"CEGUI::AnimationManager", "destroyAnimation", kDestroyAnimation},
        {"CEGUI::AnimationManager", "destroyAnimationInstance", kDestroyInstance},
        {"CEGUI::AnimationManager", "destroyAllInstancesOfAnimation", kDestroyInstancesOf},
        {"CEGUI::Animation", "destroyAffector", kDestroyAffector},
        {"CEGUI::Affector", "destroyKeyFrame", kDestroyKeyFrame},
    };
    for (const auto& known : kEntries)
        if (entry.className == known.className && std::strcmp(entry.name, known.name) == 0)
            return known.kind;
    return 0;
}

// ---- The image animation manager (the client's AnimateManager) ----------------------------------------
enum ImageAnimationKind { kPlayAnimate = 1, kCreateAnimates };

const char kPlayForm[] = "manager:playAnimate(window, name, left, top, right, bottom[, period[, autoRemove]])";
const char kCreateForm[] = "manager:create(fileName)";

// A value as a message names it: the string "Blink", the number 3, nil, a CEGUI::Window.
std::string DescribeValue(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNONE:
        return "missing";
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "the boolean true" : "the boolean false";
    case LUA_TNUMBER:
        return std::string("the number ") + lua_tostring(L, index);
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        const size_t shown = std::min<size_t>(length, 40);
        return "the string \"" + std::string(text, shown) + (shown < length ? "...\"" : "\"");
    }
    default: {
        std::string name = tolua_typename(L, index);
        lua_pop(L, 1);
        return "a " + name;
    }
    }
}

// The argument checks of the image animation manager's entries; then the entry.
int ImageAnimationEntry(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    const char* entry = kind == kPlayAnimate ? "playAnimate" : "create";
    const char* form = kind == kPlayAnimate ? kPlayForm : kCreateForm;
    auto refuse = [&](int index, const char* what, const char* expected) {
        // The value's description is a temporary string: the message is written before the error is raised.
        scripterrors::Message error;
        {
            const std::string value = DescribeValue(L, index);
            error.Format("error in function '%s': argument #%d (%s) is %s; %s expected, as in %s", entry, index, what,
                         value.c_str(), expected, form);
        }
        return error.Raise(L);
    };
    if (!LibraryObjectAt<void>(L, 1, "CEGUI::AnimateManager"))
        return refuse(1, "self", "the manager (CEGUI.AnimateManager:getSingleton(), called with a colon)");
    if (kind == kCreateAnimates) {
        if (lua_type(L, 2) != LUA_TSTRING)
            return refuse(2, "fileName", "a string");
        if (lua_gettop(L) > 2)
            return refuse(3, "nothing more", "no further argument");
        return CallWrappedEntry(L);
    }
    if (!LibraryObjectAt<void>(L, 2, "CEGUI::Window"))
        return refuse(2, "window", "a window");
    if (lua_type(L, 3) != LUA_TSTRING)
        return refuse(3, "name", "a string");
    static const char* const kArea[] = {"left", "top", "right", "bottom"};
    for (int i = 4; i <= 7; ++i)
        if (lua_type(L, i) != LUA_TNUMBER)
            return refuse(i, kArea[i - 4], "a number");
    if (lua_type(L, 8) != LUA_TNONE && lua_type(L, 8) != LUA_TNUMBER)
        return refuse(8, "period", "a number of milliseconds (-1: the file's PlayTime)");
    if (lua_type(L, 9) != LUA_TNONE && lua_type(L, 9) != LUA_TBOOLEAN)
        return refuse(9, "autoRemove", "a boolean");
    if (lua_gettop(L) > 9)
        return refuse(10, "nothing more", "no further argument");
    return CallWrappedEntry(L);
}

int ImageAnimationKindOf(const GuardedEntryPlace& entry) {
    if (entry.library || entry.className != "CEGUI::AnimateManager")
        return 0;
    if (std::strcmp(entry.name, "playAnimate") == 0)
        return kPlayAnimate;
    return std::strcmp(entry.name, "create") == 0 ? kCreateAnimates : 0;
}

const EntryWrapperRow kAnimationRows[] = {
    {&AnimationDestroyingKind, &AnimationDestroyingEntry, EntryWrapping::kAround},
    {&InstanceKindOf, &InstanceEntry, EntryWrapping::kAround},
    {&LookChangingKind, &LookChangingEntry, EntryWrapping::kOutside},
    {&ImageAnimationKindOf, &ImageAnimationEntry, EntryWrapping::kAround},
};

}  // namespace

const EntryWrapperRows kAnimationEntryRows = {kAnimationRows, std::size(kAnimationRows)};

void NoteAnimationValue(const char* className, void* object) {
    if (std::strncmp(className, "CEGUI::", 7) != 0)
        return;
    className += 7;
    std::lock_guard<std::mutex> guard(g_recordsLock);
    if (std::strcmp(className, "Animation") == 0) {
        Record(object, nullptr, false);
    } else if (std::strcmp(className, "Affector") == 0) {
        Record(object, static_cast<CEGUI::Affector*>(object)->getParent(), false);
    } else if (std::strcmp(className, "KeyFrame") == 0) {
        Record(object, static_cast<CEGUI::KeyFrame*>(object)->getParent(), false);
    } else if (std::strcmp(className, "AnimationInstance") == 0) {
        auto* instance = static_cast<CEGUI::AnimationInstance*>(object);
        IndexInstance(instance, Record(object, instance->getDefinition(), true));
    }
}

void NoteAnimationWindowGone(CEGUI::Window* window) {
    std::vector<CEGUI::AnimationInstance*> referring;
    {
        std::lock_guard<std::mutex> guard(g_recordsLock);
        auto at = g_records.instancesAt.find(window);
        if (at == g_records.instancesAt.end())
            return;
        referring.assign(at->second.begin(), at->second.end());
    }
    std::vector<const void*> gone;
    for (CEGUI::AnimationInstance* instance : referring) {
        {
            std::lock_guard<std::mutex> guard(g_recordsLock);
            auto owner = g_records.ownerOf.find(instance);
            if (owner != g_records.ownerOf.end() && owner->second == window) {
                // The window's look made it, and the library frees it with the window.
                gone.push_back(instance);
                continue;
            }
        }
        try {
            if (instance->getEventReceiver() == static_cast<CEGUI::EventSet*>(window))
                instance->setEventReceiver(nullptr);
            if (instance->getTarget() == static_cast<CEGUI::PropertySet*>(window)) {
                // Without a target it has no sender either, whose events could start it. Letting go of
                // the target starts an instance of an animation that starts itself: not here.
                instance->setEventSender(nullptr);
                CEGUI::Animation* definition = instance->getDefinition();
                const bool autoStart = definition && definition->getAutoStart();
                if (autoStart)
                    definition->setAutoStart(false);
                instance->setTarget(nullptr);
                if (autoStart)
                    definition->setAutoStart(true);
            }
            if (instance->getEventSender() == static_cast<CEGUI::EventSet*>(window))
                instance->setEventSender(nullptr);
        } catch (...) {
        }
        std::lock_guard<std::mutex> guard(g_recordsLock);
        IndexInstance(instance, false);
    }
    for (const void* instance : gone)
        ScriptValues::Gone(instance);
    Forget(gone);
}

void ForgetAnimationValues() {
    std::lock_guard<std::mutex> guard(g_recordsLock);
    g_records = AnimationRecords();
}

}  // namespace gui
