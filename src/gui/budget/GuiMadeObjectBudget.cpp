// What scripts make the library hold that the scripts' heap does not see, beside the textures and the
// strings: windows, their texts and the user strings set on them, animation instances and the animations,
// affectors and key frames scripts define, and event subscriptions. Each is charged to the GUI's memory budget
// (gui/budget/GuiMemoryBudget.h) as it is made and given back as it goes: a script's call that
// would take the budget past its bound is refused before the library allocates (a window by what its
// look holds with the windows it makes: gui/looks/WindowBytes.h; a user string by its characters), and
// a window made past it during a script's call (a layout's) fails that call. The charges are counted as they change, never by a walk.
// An animation object is given back when a destroy entry frees it, a subscription when it is
// disconnected, its event is removed or its window goes. Animations loaded from a file or a string
// are charged by what their definitions make, before the library reads them.
#include "gui/budget/GuiMadeObjectBudget.h"

#include "foundation/XmlDepth.h"
#include "game/script/ScriptErrors.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/looks/GuiReferences.h"
#include "gui/looks/WindowBytes.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/scripting/GuiScriptSupport.h"

#include <CEGUI/Affector.h>
#include <CEGUI/Animation.h>
#include <CEGUI/AnimationManager.h>
#include <CEGUI/BoundSlot.h>
#include <CEGUI/Event.h>
#include <CEGUI/EventSet.h>
#include <CEGUI/RefCounted.h>
#include <CEGUI/ResourceProvider.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <tinyxml.h>

extern "C" {
#include <lua.h>
}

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

std::mutex g_chargeLock;
// Each window charged, with what it was charged (its look's figure when it was made; nothing for a
// window made by a measured look, whose figure holds it).
std::unordered_map<const CEGUI::Window*, size_t> g_chargedWindows;
// Each window's user strings by name, with what each is charged.
std::unordered_map<const CEGUI::Window*, std::unordered_map<std::string, size_t>> g_userStrings;
// What each window's text is charged.
std::unordered_map<const CEGUI::Window*, size_t> g_texts;
// Animation objects scripts made or loaded, with what each is charged (a loaded animation: its
// affectors and key frames too).
std::unordered_map<const void*, size_t> g_animationObjects;
// What animations loaded without a name hold: the library names them itself, so they are not found
// to be given back, and stay charged until the GUI ends.
size_t g_unnamedAnimationBytes = 0;
// Scripts' subscriptions, each with the event set whose event it is (a window, the System, the global
// event set; by the address scripts know it by) and the event's name, and each event set's
// subscriptions.
struct Subscription {
    const void* set;
    std::string event;
};
std::unordered_map<const CEGUI::BoundSlot*, Subscription> g_subscriptions;
std::unordered_map<const void*, std::unordered_set<const CEGUI::BoundSlot*>> g_setSubscriptions;

// The object of the value at `index`, as scripts know it (null for another value).
const void* ObjectAt(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*))
        return nullptr;
    return *static_cast<void* const*>(lua_touserdata(L, index));
}

enum BudgetKind {
    kBudgetWindows = 1,
    kBudgetLayout,
    kBudgetUserString,
    kBudgetAnimationInstance,
    kBudgetAnimation,
    kBudgetAffector,
    kBudgetKeyFrame,
    kBudgetSubscription,
    kBudgetDisconnection,
    kBudgetEventRemoval,
    kBudgetAnimationFile,
    kBudgetAnimationString,
    kBudgetText,
};

// The slot of the event connection value at `index` (null for another value).
const CEGUI::BoundSlot* SlotAt(lua_State* L, int index) {
    auto* connection = LibraryObjectAt<CEGUI::RefCounted<CEGUI::BoundSlot>>(L, index, "CEGUI::EventConnection");
    return connection && connection->isValid() ? &**connection : nullptr;
}

// Takes what the object the entry makes holds before the library allocates; charges the object the
// entry returns (its first result), and gives the bytes back should the call fail or make nothing.
// Upvalue 1: the entry wrapped; 2: its name; 3: the kind of object.
int BudgetedObjectMaking(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    const char* what = "an animation instance";
    size_t bytes = kGuiAnimationInstanceBytes;
    if (kind == kBudgetSubscription) {
        what = "an event subscription";
        bytes = kGuiSubscriptionBytes;
    } else if (kind != kBudgetAnimationInstance) {
        what = kind == kBudgetAnimation ? "an animation" : kind == kBudgetAffector ? "an affector" : "a key frame";
        bytes = kGuiAnimationPartBytes;
    }
    if (!ChargeGuiMemory(bytes, GuiCharge::kBeforeEntry, what))
        return RaiseBudgetRefusal(L, what, bytes);
    const CEGUI::Window* window =
        kind == kBudgetSubscription ? LibraryObjectAt<const CEGUI::Window>(L, 1, "const CEGUI::Window") : nullptr;
    const void* set = kind == kBudgetSubscription ? ObjectAt(L, 1) : nullptr;
    bool failed = false;
    bool charged = false;
    {
        // The event's name, read before the call, whose results take the arguments' place.
        const std::string event = kind == kBudgetSubscription && lua_type(L, 2) == LUA_TSTRING
                                      ? std::string(lua_tostring(L, 2), lua_objlen(L, 2))
                                      : std::string();
        failed = CallWrappedEntryProtected(L);
        if (!failed && lua_gettop(L) >= 1) {
            std::lock_guard<std::mutex> guard(g_chargeLock);
            if (kind == kBudgetSubscription) {
                const CEGUI::BoundSlot* slot = SlotAt(L, 1);
                if (slot && (!window || g_chargedWindows.count(window)) &&
                    g_subscriptions.emplace(slot, Subscription{set, event}).second) {
                    if (set)
                        g_setSubscriptions[set].insert(slot);
                    charged = true;
                }
            } else if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(void*)) {
                const void* object = *static_cast<void* const*>(lua_touserdata(L, 1));
                charged = object && g_animationObjects.emplace(object, bytes).second;
            }
        }
    }
    if (!charged)
        GiveGuiMemory(bytes);
    if (failed)
        return scripterrors::Raise(L);
    return lua_gettop(L);
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kBudgetDisconnection. disconnect(connection): a
// subscription disconnected gives back its charge.
int BudgetedDisconnection(lua_State* L) {
    const CEGUI::BoundSlot* slot = SlotAt(L, 1);
    const bool failed = CallWrappedEntryProtected(L);
    if (slot && !slot->connected()) {
        bool given = false;
        {
            std::lock_guard<std::mutex> guard(g_chargeLock);
            auto it = g_subscriptions.find(slot);
            if (it != g_subscriptions.end()) {
                auto set = g_setSubscriptions.find(it->second.set);
                if (set != g_setSubscriptions.end()) {
                    set->second.erase(slot);
                    if (set->second.empty())
                        g_setSubscriptions.erase(set);
                }
                g_subscriptions.erase(it);
                given = true;
            }
        }
        if (given)
            GiveGuiMemory(kGuiSubscriptionBytes);
    }
    if (failed)
        return scripterrors::Raise(L);
    return lua_gettop(L);
}

// What the animation definitions of an XML text make: the names they give, and how many animations,
// affectors and key frames there are, all and under definitions that give no name. False for a text
// that is not XML (the library says what is wrong with it).
struct AnimationDefinitions {
    std::vector<std::string> names;
    size_t parts = 0;
    size_t unnamedParts = 0;
};

bool ReadAnimationDefinitions(const char* text, size_t size, AnimationDefinitions& definitions) {
    // TinyXML descends a call per nested element: a text nested too deeply is left to the library's
    // parser, which refuses it.
    if (!XmlNestingWithin(text, size, kMaxXmlDepth, nullptr))
        return false;
    TiXmlDocument document;
    document.Parse(text, nullptr, TIXML_ENCODING_UTF8);
    if (document.Error())
        return false;
    // Each element with whether it lies in a definition without a name.
    std::vector<std::pair<const TiXmlElement*, bool>> open;
    for (const TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement())
        open.emplace_back(e, false);
    while (!open.empty()) {
        auto [element, unnamed] = open.back();
        open.pop_back();
        const std::string& kind = element->ValueStr();
        if (kind == "AnimationDefinition") {
            const char* name = element->Attribute("name");
            unnamed = !name || !*name;
            if (!unnamed)
                definitions.names.emplace_back(name);
        }
        if (kind == "AnimationDefinition" || kind == "Affector" || kind == "KeyFrame") {
            ++definitions.parts;
            if (unnamed)
                ++definitions.unnamedParts;
        }
        for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
            open.emplace_back(e, unnamed);
    }
    return true;
}

// The definitions of the file the library would load, read through the resource provider as the library
// reads it; false when it cannot be read (the library says why).
bool ReadAnimationFile(const char* name, const char* group, AnimationDefinitions& definitions) {
    bool read = false;
    try {
        CEGUI::ResourceProvider* provider = CEGUI::System::getSingleton().getResourceProvider();
        CEGUI::RawDataContainer raw;
        provider->loadRawDataContainer(
            name, raw, group && *group ? CEGUI::String(group) : CEGUI::AnimationManager::getDefaultResourceGroup());
        const std::string text(reinterpret_cast<const char*>(raw.getDataPtr()), raw.getSize());
        provider->unloadRawDataContainer(raw);
        read = ReadAnimationDefinitions(text.c_str(), text.size(), definitions);
    } catch (...) {
        read = false;
    }
    return read;
}

// What a loaded animation holds: itself, its affectors and their key frames.
size_t LoadedAnimationBytes(const CEGUI::Animation& animation) {
    size_t parts = 1;
    for (size_t a = 0; a < animation.getNumAffectors(); ++a)
        parts += 1 + animation.getAffectorAtIdx(a)->getNumKeyFrames();
    return parts * kGuiAnimationPartBytes;
}

enum class LoadOutcome { kUncounted, kRefused, kFailed, kLoaded };

// The charged load of BudgetedAnimationLoad, with every value of its own gone when it returns (the
// caller raises the error). `refusedParts`: the parts a refusal names.
LoadOutcome ChargedAnimationLoad(lua_State* L, size_t& refusedParts) {
    AnimationDefinitions definitions;
    const bool file = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3))) == kBudgetAnimationFile;
    const bool read = file
                          ? ReadAnimationFile(lua_tostring(L, 2),
                                              lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : nullptr, definitions)
                          : ReadAnimationDefinitions(lua_tostring(L, 2), lua_objlen(L, 2), definitions);
    CEGUI::AnimationManager* manager = CEGUI::AnimationManager::getSingletonPtr();
    if (!read || !manager)
        return LoadOutcome::kUncounted;
    // The names there before the load are not the load's (the library refuses to define one twice).
    std::vector<bool> before(definitions.names.size());
    try {
        for (size_t i = 0; i < definitions.names.size(); ++i)
            before[i] = manager->isAnimationPresent(definitions.names[i]);
    } catch (...) {
        return LoadOutcome::kUncounted;
    }
    const size_t animationsBefore = manager->getNumAnimations();
    const size_t asked = definitions.parts * kGuiAnimationPartBytes;
    if (!ChargeGuiMemory(asked, GuiCharge::kBeforeEntry, "an animation load")) {
        refusedParts = definitions.parts;
        return LoadOutcome::kRefused;
    }
    // A load that fails part way keeps what it made before: charged as well.
    const bool failed = CallWrappedEntryProtected(L);
    size_t charged = 0;
    size_t found = 0;
    try {
        std::lock_guard<std::mutex> guard(g_chargeLock);
        for (size_t i = 0; i < definitions.names.size(); ++i) {
            if (before[i] || !manager->isAnimationPresent(definitions.names[i]))
                continue;
            const CEGUI::Animation* animation = manager->getAnimation(definitions.names[i]);
            ++found;
            if (g_animationObjects.count(animation))
                continue;
            const size_t bytes = LoadedAnimationBytes(*animation);
            g_animationObjects.emplace(animation, bytes);
            charged += bytes;
        }
        if (manager->getNumAnimations() - std::min(manager->getNumAnimations(), animationsBefore) > found) {
            // Some the library named itself: what the definitions without a name make stays charged.
            const size_t unnamed = definitions.unnamedParts * kGuiAnimationPartBytes;
            g_unnamedAnimationBytes += unnamed;
            charged += unnamed;
        }
    } catch (...) {
    }
    // What the load made is charged: what was asked for and not made is given back.
    RechargeGuiMemory(asked, charged, GuiCharge::kMadeAlready, "an animation load");
    return failed ? LoadOutcome::kFailed : LoadOutcome::kLoaded;
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kBudgetAnimationFile (file name at 2, group at 3) or
// kBudgetAnimationString (the text at 2). The definitions are charged before the library reads them;
// once it has, each animation they made is charged what it holds, given back when it is destroyed.
int BudgetedAnimationLoad(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING)
        return CallWrappedEntry(L);
    size_t parts = 0;
    switch (ChargedAnimationLoad(L, parts)) {
    case LoadOutcome::kUncounted:
        return CallWrappedEntry(L);
    case LoadOutcome::kRefused: {
        char what[96];
        std::snprintf(what, sizeof what, "an animation load of %zu part%s", parts, parts == 1 ? "" : "s");
        return RaiseBudgetRefusal(L, what, parts * kGuiAnimationPartBytes);
    }
    case LoadOutcome::kFailed:
        return scripterrors::Raise(L);
    default:
        return lua_gettop(L);
    }
}

// Forgets the scripts' subscriptions to the event set's event named `event` (to all its events when
// `all`); the slots they had.
std::vector<CEGUI::BoundSlot*> ForgetSubscriptions(const void* set, bool all, const std::string& event) {
    std::vector<CEGUI::BoundSlot*> slots;
    std::lock_guard<std::mutex> guard(g_chargeLock);
    auto subscriptions = g_setSubscriptions.find(set);
    if (subscriptions == g_setSubscriptions.end())
        return slots;
    for (auto it = subscriptions->second.begin(); it != subscriptions->second.end();) {
        auto subscription = g_subscriptions.find(*it);
        if (!all && subscription != g_subscriptions.end() && subscription->second.event != event) {
            ++it;
            continue;
        }
        if (subscription != g_subscriptions.end())
            g_subscriptions.erase(subscription);
        // The library's own slot, alive while it is recorded here.
        slots.push_back(const_cast<CEGUI::BoundSlot*>(*it));
        it = subscriptions->second.erase(it);
    }
    if (subscriptions->second.empty())
        g_setSubscriptions.erase(subscriptions);
    return slots;
}

// Disconnects the scripts' subscriptions to the event set's event named `event` (to all its events
// when `all`), leaving every other subscriber's; the bytes they were charged.
size_t DisconnectScriptSubscriptions(const void* set, bool all, const std::string& event) {
    const std::vector<CEGUI::BoundSlot*> slots = ForgetSubscriptions(set, all, event);
    for (CEGUI::BoundSlot* slot : slots)
        slot->disconnect();
    return slots.size() * kGuiSubscriptionBytes;
}

// The subscribers an event has, whoever subscribed them.
struct EventSubscribers : CEGUI::Event {
    static size_t Count(const CEGUI::Event& event) { return (event.*(&EventSubscribers::d_slots)).size(); }
};

// Removes from the event set the event named `event` (every event when `all`) that no one subscribes to
// any longer: its name and its record go, as the library's removal would take them.
void RemoveUnsubscribedEvents(CEGUI::EventSet& set, bool all, const std::string& event) {
    try {
        std::vector<CEGUI::String> unsubscribed;
        if (!all) {
            const CEGUI::String name(reinterpret_cast<const CEGUI::utf8*>(event.c_str()));
            if (const CEGUI::Event* named = set.getEventObject(name); named && EventSubscribers::Count(*named) == 0)
                unsubscribed.push_back(name);
        } else {
            for (CEGUI::EventSet::EventIterator it = set.getEventIterator(); !it.isAtEnd(); ++it)
                if (const CEGUI::Event* each = it.getCurrentValue(); each && EventSubscribers::Count(*each) == 0)
                    unsubscribed.push_back(each->getName());
        }
        for (const CEGUI::String& name : unsubscribed)
            set.removeEvent(name);
    } catch (...) {
        // What could not be removed stays, charged as it was.
    }
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kBudgetEventRemoval. removeEvent(set, name) and
// removeAllEvents(set), of a window or any other event set: the subscriptions to the events removed
// give back their charges. The library's own event sets (the System, the global event set, the
// managers) carry the client's subscriptions as well as the scripts': there the client learns of
// windows destroyed, shown and hidden, of texts and schemes changed. On those a script's removal
// disconnects the scripts' subscriptions and leaves the client's, which, removed, would leave a
// destroyed window's script values pointing at freed memory; an event left with no subscriber goes.
int BudgetedEventRemoval(lua_State* L) {
    const void* set = ObjectAt(L, 1);
    const bool all = std::strcmp(lua_tostring(L, lua_upvalueindex(2)), "removeAllEvents") == 0;
    if (!set || (!all && lua_type(L, 2) != LUA_TSTRING))
        return CallWrappedEntry(L);
    if (!LibraryObjectAt<const CEGUI::Window>(L, 1, "const CEGUI::Window")) {
        size_t given = 0;
        {
            const std::string event = all ? std::string() : std::string(lua_tostring(L, 2), lua_objlen(L, 2));
            given = DisconnectScriptSubscriptions(set, all, event);
            if (CEGUI::EventSet* events = LibraryObjectAt<CEGUI::EventSet>(L, 1, "CEGUI::EventSet"))
                RemoveUnsubscribedEvents(*events, all, event);
        }
        if (given)
            GiveGuiMemory(given);
        lua_settop(L, 0);
        return 0;
    }
    bool failed = false;
    size_t given = 0;
    {
        const std::string event = all ? std::string() : std::string(lua_tostring(L, 2), lua_objlen(L, 2));
        failed = CallWrappedEntryProtected(L);
        if (!failed)
            given = ForgetSubscriptions(set, all, event).size() * kGuiSubscriptionBytes;
    }
    if (given)
        GiveGuiMemory(given);
    if (failed)
        return scripterrors::Raise(L);
    return lua_gettop(L);
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kBudgetText. setText(window, text), appendText and
// insertText: a text past the budget is refused before the library takes it, and the window keeps the
// text it had (NoteWindowTextChanged charges what it holds once set).
int BudgetedText(lua_State* L) {
    CEGUI::Window* window = LibraryObjectAt<CEGUI::Window>(L, 1, "CEGUI::Window");
    if (!window || lua_type(L, 2) != LUA_TSTRING)
        return CallWrappedEntry(L);
    const bool replaces = std::strcmp(lua_tostring(L, lua_upvalueindex(2)), "setText") == 0;
    size_t held = 0;
    {
        std::lock_guard<std::mutex> guard(g_chargeLock);
        auto it = g_texts.find(window);
        if (it != g_texts.end())
            held = it->second;
    }
    // Characters at most as many as the UTF-8 bytes; appending or inserting keeps the text there.
    const size_t asked = (lua_objlen(L, 2) + (replaces ? 0 : window->getText().length())) * kGuiBytesPerCharacter;
    if (asked > held && !GuiMemoryFits(asked - held))
        return RaiseBudgetRefusal(L, "a window text", asked);
    return CallWrappedEntry(L);
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kBudgetWindows (type at 2) or kBudgetLayout.
int BudgetedWindowMaking(lua_State* L) {
    size_t windows = 1;
    size_t bytes = kGuiWindowBytes;
    if (static_cast<int>(lua_tointeger(L, lua_upvalueindex(3))) == kBudgetWindows && lua_type(L, 2) == LUA_TSTRING) {
        std::string fault;
        try {
            const WindowsMade made = MadeByType(lua_tostring(L, 2), kMaxWindowsPerCreation, fault);
            windows = made.windows;
            bytes = made.bytes;
        } catch (...) {
            windows = 1;  // the entry itself says what is wrong with the type
        }
        if (windows == 0 || bytes == 0) {
            windows = 1;
            bytes = kGuiWindowBytes;
        }
    }
    // Asked before the library makes them, the most they hold at once: each window is charged as it is
    // made (ChargeWindow), until the window its look made it for takes it over.
    if (!GuiMemoryFits(bytes)) {
        char what[96];
        std::snprintf(what, sizeof what, "%zu window%s", windows, windows == 1 ? "" : "s");
        return RaiseBudgetRefusal(L, what, bytes);
    }
    return CallWrappedEntry(L);
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kBudgetUserString. setUserString(window, name, value).
int BudgetedUserString(lua_State* L) {
    const CEGUI::Window* window = LibraryObjectAt<const CEGUI::Window>(L, 1, "const CEGUI::Window");
    if (!window || lua_type(L, 2) != LUA_TSTRING || lua_type(L, 3) != LUA_TSTRING)
        return CallWrappedEntry(L);
    const size_t asked = (lua_objlen(L, 2) + lua_objlen(L, 3)) * kGuiBytesPerCharacter;
    size_t held = 0;
    {
        const std::string name(lua_tostring(L, 2), lua_objlen(L, 2));
        std::lock_guard<std::mutex> guard(g_chargeLock);
        auto strings = g_userStrings.find(window);
        if (strings != g_userStrings.end()) {
            auto it = strings->second.find(name);
            if (it != strings->second.end())
                held = it->second;
        }
    }
    // The budget is taken before the library allocates, and given back should the call fail.
    if (asked > held && !ChargeGuiMemory(asked - held, GuiCharge::kBeforeEntry, "a user string"))
        return RaiseBudgetRefusal(L, "a user string", asked);
    bool failed = false;
    {
        const std::string name(lua_tostring(L, 2), lua_objlen(L, 2));
        failed = CallWrappedEntryProtected(L);
        std::lock_guard<std::mutex> guard(g_chargeLock);
        if (failed || !g_chargedWindows.count(window)) {
            if (asked > held)
                GiveGuiMemory(asked - held);
        } else {
            if (asked < held)
                GiveGuiMemory(held - asked);
            g_userStrings[window][name] = asked;
        }
    }
    if (failed)
        return scripterrors::Raise(L);
    return lua_gettop(L);
}

bool BudgetOfWindows(const GuardedEntryPlace& entry) {
    return entry.className == "CEGUI::Window" || entry.className == "const CEGUI::Window" ||
           entry.className == "CEGUI::NamedElement" || entry.className == "CEGUI::Element";
}

int BudgetEntryKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    const char* n = entry.name;
    if (std::strcmp(n, "subscribeEvent") == 0 || std::strcmp(n, "subscribeScriptedEvent") == 0)
        return kBudgetSubscription;
    if (std::strcmp(n, "removeEvent") == 0 || std::strcmp(n, "removeAllEvents") == 0)
        return kBudgetEventRemoval;
    if (entry.className == "CEGUI::EventConnection")
        return std::strcmp(n, "disconnect") == 0 ? kBudgetDisconnection : 0;
    if (entry.className == "CEGUI::AnimationManager") {
        if (std::strcmp(n, "instantiateAnimation") == 0)
            return kBudgetAnimationInstance;
        if (std::strcmp(n, "loadAnimationsFromXML") == 0)
            return kBudgetAnimationFile;
        if (std::strcmp(n, "loadAnimationsFromString") == 0)
            return kBudgetAnimationString;
        return std::strcmp(n, "createAnimation") == 0 ? kBudgetAnimation : 0;
    }
    if (entry.className == "CEGUI::Animation")
        return std::strcmp(n, "createAffector") == 0 ? kBudgetAffector : 0;
    if (entry.className == "CEGUI::Affector")
        return std::strcmp(n, "createKeyFrame") == 0 ? kBudgetKeyFrame : 0;
    if (entry.className == "CEGUI::WindowManager") {
        if (std::strcmp(n, "createWindow") == 0)
            return kBudgetWindows;
        if (std::strcmp(n, "loadLayoutFromFile") == 0 || std::strcmp(n, "loadLayoutFromString") == 0 ||
            std::strcmp(n, "loadLayoutFromContainer") == 0)
            return kBudgetLayout;
        return 0;
    }
    if (!BudgetOfWindows(entry))
        return 0;
    if (std::strcmp(n, "createChild") == 0)
        return kBudgetWindows;
    if (std::strcmp(n, "clone") == 0)
        return kBudgetLayout;
    if (std::strcmp(n, "setUserString") == 0)
        return kBudgetUserString;
    if (std::strcmp(n, "setText") == 0 || std::strcmp(n, "appendText") == 0 || std::strcmp(n, "insertText") == 0)
        return kBudgetText;
    return 0;
}

int BudgetEntry(lua_State* L) {
    switch (static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)))) {
    case kBudgetUserString:
        return BudgetedUserString(L);
    case kBudgetAnimationInstance:
    case kBudgetAnimation:
    case kBudgetAffector:
    case kBudgetKeyFrame:
    case kBudgetSubscription:
        return BudgetedObjectMaking(L);
    case kBudgetDisconnection:
        return BudgetedDisconnection(L);
    case kBudgetEventRemoval:
        return BudgetedEventRemoval(L);
    case kBudgetAnimationFile:
    case kBudgetAnimationString:
        return BudgetedAnimationLoad(L);
    case kBudgetText:
        return BudgetedText(L);
    default:
        return BudgetedWindowMaking(L);
    }
}

const EntryWrapperRow kBudgetRows[] = {
    {&BudgetEntryKind, &BudgetEntry, EntryWrapping::kOutside},
};

// What the windows below `window` were charged, each set to nothing. Under g_chargeLock.
size_t ChargesBelowTakenOver(const CEGUI::Window& window) {
    size_t taken = 0;
    for (size_t i = 0; i < window.getChildCount(); ++i) {
        const CEGUI::Window* child = window.getChildAtIdx(i);
        auto charged = g_chargedWindows.find(child);
        if (charged != g_chargedWindows.end()) {
            taken += charged->second;
            charged->second = 0;
        }
        taken += ChargesBelowTakenOver(*child);
    }
    return taken;
}

}  // namespace

const EntryWrapperRows kBudgetEntryRows = {kBudgetRows, std::size(kBudgetRows)};

int RaiseBudgetRefusal(lua_State* L, const char* what, size_t bytes) {
    // The message is written while its text lives, and raised once the text is gone.
    char message[400];
    {
        const std::string refusal = GuiMemoryRefusal(what, bytes);
        std::snprintf(message, sizeof message, "error in function '%s': %s", lua_tostring(L, lua_upvalueindex(2)),
                      refusal.c_str());
    }
    return scripterrors::RaiseFormatted(L, "%s", message);
}

void ChargeWindow(const CEGUI::Window* window) {
    const size_t measured = MeasuredLookBytes(window->getLookNFeel());
    const size_t bytes = measured ? measured : kGuiWindowBytes;
    size_t inside = 0;
    {
        std::lock_guard<std::mutex> guard(g_chargeLock);
        if (!g_chargedWindows.emplace(window, bytes).second)
            return;
        // The windows below it now are those its look made, which its figure holds: made before it,
        // they were charged their own, given back here.
        if (measured)
            inside = ChargesBelowTakenOver(*window);
    }
    GiveGuiMemory(inside);
    // Made already: counted past the budget too, and the script's call that made it fails (the guard
    // raises the refusal).
    ChargeGuiMemory(bytes, GuiCharge::kMadeAlready, "a window");
}

void DischargeWindow(const CEGUI::Window* window) {
    // Scripts know a window as itself or as the element it is.
    DischargeKeptStrings(window);
    if (static_cast<const void*>(static_cast<const CEGUI::Element*>(window)) != static_cast<const void*>(window))
        DischargeKeptStrings(static_cast<const CEGUI::Element*>(window));
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> guard(g_chargeLock);
        auto charged = g_chargedWindows.find(window);
        if (charged == g_chargedWindows.end())
            return;
        bytes = charged->second;
        g_chargedWindows.erase(charged);
        auto text = g_texts.find(window);
        if (text != g_texts.end()) {
            bytes += text->second;
            g_texts.erase(text);
        }
        auto strings = g_userStrings.find(window);
        if (strings != g_userStrings.end()) {
            for (const auto& string : strings->second)
                bytes += string.second;
            g_userStrings.erase(strings);
        }
        // Its events go with it, and the subscriptions to them.
        auto subscriptions = g_setSubscriptions.find(window);
        if (subscriptions != g_setSubscriptions.end()) {
            for (const CEGUI::BoundSlot* slot : subscriptions->second)
                g_subscriptions.erase(slot);
            bytes += subscriptions->second.size() * kGuiSubscriptionBytes;
            g_setSubscriptions.erase(subscriptions);
        }
    }
    GiveGuiMemory(bytes);
}

void ForgetWindowCharges() {
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> guard(g_chargeLock);
        for (const auto& window : g_chargedWindows)
            bytes += window.second;
        for (const auto& strings : g_userStrings)
            for (const auto& string : strings.second)
                bytes += string.second;
        for (const auto& text : g_texts)
            bytes += text.second;
        g_chargedWindows.clear();
        g_userStrings.clear();
        g_texts.clear();
        bytes += g_subscriptions.size() * kGuiSubscriptionBytes;
        g_subscriptions.clear();
        g_setSubscriptions.clear();
        for (const auto& object : g_animationObjects)
            bytes += object.second;
        g_animationObjects.clear();
        bytes += g_unnamedAnimationBytes;
        g_unnamedAnimationBytes = 0;
    }
    GiveGuiMemory(bytes);
    ForgetKeptStrings();
    ForgetAnimationValues();
}

void NoteWindowTextChanged(CEGUI::Window* window) {
    size_t held = 0;
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> guard(g_chargeLock);
        if (!g_chargedWindows.count(window))
            return;
        bytes = window->getText().length() * kGuiBytesPerCharacter;
        size_t& charged = g_texts[window];
        held = charged;
        charged = bytes;
    }
    if (RechargeGuiMemory(held, bytes, GuiCharge::kClientNeeds, "a window text"))
        return;
    // The client's own text stays whatever the scripts hold; one set during a script's call past the
    // budget (a property, a layout) goes, and the call fails with the refusal. What the text held is
    // still charged: emptying the text comes back here and gives it back.
    {
        std::lock_guard<std::mutex> guard(g_chargeLock);
        if (g_chargedWindows.count(window))
            g_texts[window] = held;
    }
    window->setText("");
}

void DischargeAnimationObject(const void* object) {
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> guard(g_chargeLock);
        auto it = g_animationObjects.find(object);
        if (it == g_animationObjects.end())
            return;
        bytes = it->second;
        g_animationObjects.erase(it);
    }
    GiveGuiMemory(bytes);
}

}  // namespace gui
