#include "gui/looks/GuiReferences.h"

#include "foundation/PrivateMember.h"

#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/NamedArea.h>
#include <CEGUI/falagard/PropertyInitialiser.h>
#include <CEGUI/falagard/WidgetComponent.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/falagard/XMLHandler.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

// The factory manager keeps its registries private and its public look-ups follow aliases without a
// bound: they are read in place, one name at a time, so a check costs the same however many types
// the GUI holds.
namespace {
struct AliasesOf {};
struct MappingsOf {};
struct FactoriesOf {};
}  // namespace
template struct privatemember::Reach<AliasesOf, &CEGUI::WindowFactoryManager::d_aliasRegistry>;
template struct privatemember::Reach<MappingsOf, &CEGUI::WindowFactoryManager::d_falagardRegistry>;
template struct privatemember::Reach<FactoriesOf, &CEGUI::WindowFactoryManager::d_factoryRegistry>;

namespace gui {

namespace {

std::string RefText(const CEGUI::String& s) {
    return std::string(s.c_str());
}

std::string Chain(const std::vector<CEGUI::String>& names) {
    std::string out;
    for (const CEGUI::String& name : names)
        out += (out.empty() ? "" : " -> ") + RefText(name);
    return out;
}

// ---- Window types -----------------------------------------------------------------------------------------
// The factory manager's aliases, mappings and factories as they stand, read in place, seen with the
// edges about to be added (`pending`, then one edge more).
class TypeGraph {
public:
    explicit TypeGraph(const PendingTypes* pending = nullptr) : d_pending(pending) {
        d_manager = CEGUI::WindowFactoryManager::getSingletonPtr();
    }

    // One edge more, seen above the pending ones: an alias goes on top of the ones of its name (it is
    // the one followed), a mapping in place of one.
    void Add(const CEGUI::String& type, const CEGUI::String& target, bool alias) {
        d_extra = {type, target};
        d_extraAlias = alias;
        d_hasExtra = true;
    }

    // The next name the library looks up after `name` to find its factory, or "" where it stops.
    CEGUI::String Next(const CEGUI::String& name) const {
        CEGUI::String target;
        if (Alias(name, target))
            return target;
        if (d_manager && (d_manager->*privatemember::Pointer<FactoriesOf>()).count(name))
            return CEGUI::String();
        return Mapping(name, target) ? target : CEGUI::String();
    }

    // `type` with its aliases followed (the name the library looks its mapping up by).
    CEGUI::String Dealiased(CEGUI::String type) const {
        CEGUI::String target;
        for (int step = 0; step < kMaxReferenceChain && Alias(type, target); ++step)
            type = target;
        return type;
    }

    CEGUI::String LookOf(const CEGUI::String& type) const {
        const CEGUI::String name = Dealiased(type);
        if (d_manager) {
            const auto& mappings = d_manager->*privatemember::Pointer<MappingsOf>();
            const auto mapping = mappings.find(name);
            if (mapping != mappings.end())
                return mapping->second.d_lookName;
        }
        return CEGUI::String();
    }

    // Follows `type` to its factory; "" with `fault` set on a ring or a chain too long.
    CEGUI::String Follow(const CEGUI::String& type, std::string& fault) const {
        std::vector<CEGUI::String> chain{type};
        for (CEGUI::String name = Next(type); !name.empty(); name = Next(name)) {
            const bool ring = std::find(chain.begin(), chain.end(), name) != chain.end();
            chain.push_back(name);
            if (ring) {
                fault = "the window type '" + RefText(type) + "' names itself through its aliases and mappings (" +
                        Chain(chain) + ")";
                return CEGUI::String();
            }
            if (static_cast<int>(chain.size()) > kMaxReferenceChain) {
                fault = "the window type '" + RefText(type) + "' is reached through more than " +
                        std::to_string(kMaxReferenceChain) + " aliases and mappings";
                return CEGUI::String();
            }
        }
        return chain.back();
    }

private:
    bool Alias(const CEGUI::String& name, CEGUI::String& target) const {
        if (d_hasExtra && d_extraAlias && d_extra.first == name) {
            target = d_extra.second;
            return true;
        }
        if (d_pending) {
            const auto alias = d_pending->aliases.find(name);
            if (alias != d_pending->aliases.end()) {
                target = alias->second;
                return true;
            }
        }
        if (!d_manager)
            return false;
        const auto& aliases = d_manager->*privatemember::Pointer<AliasesOf>();
        const auto alias = aliases.find(name);
        if (alias == aliases.end() || alias->second.getStackedTargetCount() == 0)
            return false;
        target = alias->second.getActiveTarget();
        return true;
    }

    bool Mapping(const CEGUI::String& name, CEGUI::String& target) const {
        if (d_hasExtra && !d_extraAlias && d_extra.first == name) {
            target = d_extra.second;
            return true;
        }
        if (d_pending) {
            const auto mapping = d_pending->mappings.find(name);
            if (mapping != d_pending->mappings.end()) {
                target = mapping->second;
                return true;
            }
        }
        if (!d_manager)
            return false;
        const auto& mappings = d_manager->*privatemember::Pointer<MappingsOf>();
        const auto mapping = mappings.find(name);
        if (mapping == mappings.end())
            return false;
        target = mapping->second.d_baseType;
        return true;
    }

    CEGUI::WindowFactoryManager* d_manager = nullptr;
    const PendingTypes* d_pending;
    std::pair<CEGUI::String, CEGUI::String> d_extra;
    bool d_extraAlias = false;
    bool d_hasExtra = false;
};

// ---- Looks ------------------------------------------------------------------------------------------------
// A look about to be added, checked as if it were (LookReferenceFault with a candidate). Main thread.
const CEGUI::WidgetLookFeel* g_candidate = nullptr;

const CEGUI::WidgetLookFeel* FindLook(const CEGUI::String& name) {
    if (g_candidate && g_candidate->getName() == name)
        return g_candidate;
    CEGUI::WidgetLookManager* looks = CEGUI::WidgetLookManager::getSingletonPtr();
    if (!looks || name.empty() || !looks->isWidgetLookAvailable(name))
        return nullptr;
    return &looks->getWidgetLook(name);
}

// The look and its base looks, nearest first; "" in `fault` unless the chain closes a ring, runs
// past kMaxReferenceChain or the look itself does not exist.
std::vector<const CEGUI::WidgetLookFeel*> LookChain(const CEGUI::String& look, std::string& fault) {
    std::vector<const CEGUI::WidgetLookFeel*> chain;
    std::vector<CEGUI::String> names;
    for (CEGUI::String name = look; !name.empty();) {
        const bool ring = std::find(names.begin(), names.end(), name) != names.end();
        names.push_back(name);
        if (ring) {
            fault = "the look '" + RefText(look) + "' inherits itself (" + Chain(names) + ")";
            return {};
        }
        if (static_cast<int>(names.size()) > kMaxReferenceChain) {
            fault =
                "the look '" + RefText(look) + "' has more than " + std::to_string(kMaxReferenceChain) + " base looks";
            return {};
        }
        const CEGUI::WidgetLookFeel* feel = FindLook(name);
        if (!feel) {
            // A base look that does not exist (yet: it may come later in the file) ends the chain; the
            // library reports it where it looks for it.
            if (names.size() == 1)
                fault = "the look '" + RefText(look) + "' does not exist";
            break;
        }
        chain.push_back(feel);
        name = feel->getInheritedWidgetLookName();
    }
    return chain;
}

// The library's lists of a look's own parts are its non-const members (they hand out pointers to
// the parts; only a look's own ones are asked for, which the library collects without following its
// base looks). Its iterators over them are not used: they point into a list the call made and freed.
CEGUI::WidgetLookFeel& Own(const CEGUI::WidgetLookFeel* look) {
    return const_cast<CEGUI::WidgetLookFeel&>(*look);
}

// The child widgets a look makes, its own before its bases' (a base's child of the same name is the
// look's own one redefined).
std::vector<const CEGUI::WidgetComponent*> ChildWidgets(const std::vector<const CEGUI::WidgetLookFeel*>& chain) {
    std::vector<const CEGUI::WidgetComponent*> children;
    std::set<CEGUI::String> names;
    for (const CEGUI::WidgetLookFeel* feel : chain)
        for (const auto& child : Own(feel).getWidgetComponentMap(false))
            if (names.insert(child.second->getWidgetName()).second)
                children.push_back(child.second);
    return children;
}

// The value a look's property initialisers give `property`, the nearest look's first; "" when none.
CEGUI::String InitialValue(const std::vector<const CEGUI::WidgetLookFeel*>& chain, const CEGUI::String& property) {
    for (const CEGUI::WidgetLookFeel* feel : chain) {
        const auto initialisers = Own(feel).getPropertyInitialiserMap(false);
        const auto initialiser = initialisers.find(property);
        if (initialiser != initialisers.end())
            return initialiser->second->getInitialiserValue();
    }
    return CEGUI::String();
}

// "'name'", with the file the look was read from where it is known.
std::string Named(const CEGUI::String& look) {
    // A look a script is adding was read from no file.
    const CEGUI::String file = g_candidate && g_candidate->getName() == look ? CEGUI::String() : LookFile(look);
    return "'" + RefText(look) + "'" + (file.empty() ? std::string() : " (" + RefText(file) + ")");
}

const CEGUI::String kTooltipTypeName("TooltipType");
const CEGUI::String kLookNFeelName("LookNFeel");

// Counts the windows made by types and looks, each counted once (a look's count is the same wherever
// it is used), saturating at bound + 1.
class WindowCounter {
public:
    WindowCounter(size_t bound, std::string& fault) : d_bound(bound), d_fault(fault) {}

    struct Made {
        size_t windows = 0;
        int depth = 0;  // windows nested inside one another, the deepest path
    };

    Made Type(const CEGUI::String& type) {
        if (!d_fault.empty())
            return Over();
        if (d_graph.Follow(type, d_fault).empty())
            return Over();
        const CEGUI::String look = d_graph.LookOf(type);
        Made made{1, 1};
        if (!look.empty())
            Add(made, Look(look, type), 1);
        return made;
    }

    Made Look(const CEGUI::String& look, const CEGUI::String& madeFor) {
        if (!d_fault.empty())
            return Over();
        const auto known = d_looks.find(look);
        if (known != d_looks.end())
            return known->second;
        if (std::find(d_path.begin(), d_path.end(), look) != d_path.end()) {
            d_path.push_back(look);
            d_fault = "the look " + Named(look) + " makes a window (of type '" + RefText(madeFor) +
                      "') with the same look inside itself (" + Chain(d_path) + ")";
            return Over();
        }
        const std::vector<const CEGUI::WidgetLookFeel*> chain = LookChain(look, d_fault);
        if (!d_fault.empty())
            return Over();
        d_path.push_back(look);
        Made made;
        for (const CEGUI::WidgetComponent* child : ChildWidgets(chain)) {
            Add(made, Type(child->getBaseWidgetType()), 0);
            if (!child->getWidgetLookName().empty())
                Add(made, Look(child->getWidgetLookName(), child->getBaseWidgetType()), 1);
            for (auto p = child->getPropertyIterator(); !p.isAtEnd(); ++p)
                Add(made,
                    Initialised(p.getCurrentValue().getTargetPropertyName(), p.getCurrentValue().getInitialiserValue(),
                                child->getBaseWidgetType()),
                    1);
        }
        Add(made, Initialised(kTooltipTypeName, InitialValue(chain, kTooltipTypeName), look), 0);
        d_path.pop_back();
        if (d_fault.empty() && made.depth > kMaxWindowNesting)
            d_fault = "the look " + Named(look) + " nests child widgets " + std::to_string(made.depth) +
                      " deep (at most " + std::to_string(kMaxWindowNesting) + ")";
        if (d_fault.empty() && made.windows > d_bound)
            d_fault = "the look " + Named(look) + " makes more than " + std::to_string(d_bound) + " windows";
        if (!d_fault.empty())
            return Over();
        d_looks[look] = made;
        return made;
    }

private:
    // The windows a property initialiser makes: a tooltip of its type, or a look set.
    Made Initialised(const CEGUI::String& property, const CEGUI::String& value, const CEGUI::String& madeFor) {
        if (value.empty())
            return Made();
        if (property == kTooltipTypeName)
            return Type(value);
        if (property == kLookNFeelName)
            return Look(value, madeFor);
        return Made();
    }

    Made Over() const { return Made{d_bound + 1, kMaxWindowNesting + 1}; }

    void Add(Made& to, const Made& made, int deeper) const {
        to.windows = std::min(to.windows + made.windows, d_bound + 1);
        to.depth = std::max(to.depth, made.depth + deeper);
    }

    size_t d_bound;
    std::string& d_fault;
    TypeGraph d_graph;
    std::map<CEGUI::String, Made> d_looks;
    std::vector<CEGUI::String> d_path;  // the looks being counted, outermost first
};

// ---- Named areas ------------------------------------------------------------------------------------------
// The area of the named area `name` as `look` or its nearest base look defines it; false when none does.
bool FindNamedArea(const CEGUI::String& look, const CEGUI::String& name, CEGUI::ComponentArea& area) {
    std::string fault;
    for (const CEGUI::WidgetLookFeel* feel : LookChain(look, fault))
        for (auto a = feel->getNamedAreaIterator(false); !a.isAtEnd(); ++a)
            if (a.getCurrentKey() == name) {
                area = a.getCurrentValue().getArea();
                return true;
            }
    return false;
}

std::string NamedAreaFault(const std::vector<const CEGUI::WidgetLookFeel*>& chain) {
    for (const CEGUI::WidgetLookFeel* feel : chain) {
        for (auto a = feel->getNamedAreaIterator(false); !a.isAtEnd(); ++a) {
            std::vector<CEGUI::String> path{feel->getName() + "/" + a.getCurrentKey()};
            CEGUI::ComponentArea area = a.getCurrentValue().getArea();
            while (area.isAreaFetchedFromNamedArea()) {
                const CEGUI::String look = area.getNamedAreaSourceLook();
                const CEGUI::String name = area.getAreaPropertySource();
                const CEGUI::String step = look + "/" + name;
                const bool ring = std::find(path.begin(), path.end(), step) != path.end();
                path.push_back(step);
                if (ring)
                    return "the named area '" + RefText(a.getCurrentKey()) + "' of the look '" +
                           RefText(feel->getName()) + "' is taken from itself (" + Chain(path) + ")";
                if (static_cast<int>(path.size()) > kMaxReferenceChain)
                    return "the named area '" + RefText(a.getCurrentKey()) + "' of the look '" +
                           RefText(feel->getName()) + "' is taken through more than " +
                           std::to_string(kMaxReferenceChain) + " named areas";
                std::string fault;
                if (!look.empty() && LookChain(look, fault).empty())
                    break;  // the library reports the missing look itself
                if (!FindNamedArea(look, name, area))
                    break;
            }
        }
    }
    return std::string();
}

// ---- Links ------------------------------------------------------------------------------------------------
struct LookLinks {
    CEGUI::String file;
    std::map<CEGUI::String, std::vector<LinkTarget>> properties;
    std::map<CEGUI::String, std::vector<LinkTarget>> events;
};

std::mutex g_notesLock;
std::map<CEGUI::String, LookLinks> g_notes;

// The targets of the link `name` of the look (its own or its nearest base's), or null.
const std::vector<LinkTarget>* FindLink(const std::vector<const CEGUI::WidgetLookFeel*>& chain, bool event,
                                        const CEGUI::String& name) {
    for (const CEGUI::WidgetLookFeel* feel : chain) {
        const auto look = g_notes.find(feel->getName());
        if (look == g_notes.end())
            continue;
        const auto& links = event ? look->second.events : look->second.properties;
        const auto link = links.find(name);
        if (link != links.end())
            return &link->second;
    }
    return nullptr;
}

// The look a child widget of the look gets: its own, or its type's.
CEGUI::String ChildLook(const std::vector<const CEGUI::WidgetLookFeel*>& chain, const CEGUI::String& child,
                        const TypeGraph& graph) {
    for (const CEGUI::WidgetComponent* component : ChildWidgets(chain))
        if (component->getWidgetName() == child)
            return component->getWidgetLookName().empty() ? graph.LookOf(component->getBaseWidgetType())
                                                          : component->getWidgetLookName();
    return CEGUI::String();
}

// Follows the links from `name` on a window with the look `look`: a link whose writes (or firings)
// come back to itself, on the same window, is a ring. The windows are told apart by the way down
// from the first one (the looks of the child widgets passed through).
std::string LinkFault(const CEGUI::String& look, bool event, const CEGUI::String& name, const TypeGraph& graph) {
    struct Step {
        std::vector<CEGUI::String> looks;  // the windows' looks, from the first window down
        CEGUI::String name;
    };
    std::vector<Step> pending{{{look}, name}};
    std::set<std::pair<std::vector<CEGUI::String>, CEGUI::String>> seen;
    const char* kind = event ? "event" : "property";
    for (int steps = 0; !pending.empty(); ++steps) {
        const Step step = pending.back();
        pending.pop_back();
        if (!seen.insert({step.looks, step.name}).second) {
            if (step.looks.size() == 1 && step.name == name)
                return "the " + std::string(kind) + " link '" + RefText(name) + "' of the look '" + RefText(look) +
                       "' leads back to itself";
            continue;
        }
        if (steps > 4096 || static_cast<int>(step.looks.size()) > kMaxWindowNesting)
            return "the " + std::string(kind) + " link '" + RefText(name) + "' of the look '" + RefText(look) +
                   "' leads through too many links";
        std::string fault;
        const std::vector<const CEGUI::WidgetLookFeel*> chain = LookChain(step.looks.back(), fault);
        const std::vector<LinkTarget>* targets = chain.empty() ? nullptr : FindLink(chain, event, step.name);
        if (!targets)
            continue;
        for (const LinkTarget& target : *targets) {
            Step next{step.looks, target.name.empty() ? step.name : target.name};
            if (target.widget == CEGUI::Falagard_xmlHandler::ParentIdentifier) {
                if (next.looks.size() < 2)
                    continue;  // a window above the first one: its look is not known here
                next.looks.pop_back();
            } else if (!target.widget.empty()) {
                const CEGUI::String childLook = ChildLook(chain, target.widget, graph);
                if (childLook.empty())
                    continue;
                next.looks.push_back(childLook);
            }
            pending.push_back(std::move(next));
        }
    }
    return std::string();
}

std::string LinksFault(const CEGUI::String& look, const std::vector<const CEGUI::WidgetLookFeel*>& chain) {
    const TypeGraph graph;
    std::lock_guard<std::mutex> guard(g_notesLock);
    std::set<std::pair<bool, CEGUI::String>> names;
    for (const CEGUI::WidgetLookFeel* feel : chain) {
        const auto notes = g_notes.find(feel->getName());
        if (notes == g_notes.end())
            continue;
        for (const auto& link : notes->second.properties)
            names.insert({false, link.first});
        for (const auto& link : notes->second.events)
            names.insert({true, link.first});
    }
    for (const auto& link : names) {
        const std::string fault = LinkFault(look, link.first, link.second, graph);
        if (!fault.empty())
            return fault;
    }
    return std::string();
}

}  // namespace

CEGUI::String FactoryTypeOf(const CEGUI::String& type, std::string& fault) {
    return TypeGraph().Follow(type, fault);
}

std::string TypeRing(const CEGUI::String& type, const CEGUI::String& target, bool alias, const PendingTypes& pending) {
    TypeGraph graph(&pending);
    graph.Add(type, target, alias);
    std::string fault;
    graph.Follow(type, fault);
    return fault;
}

std::string InheritanceRing(const CEGUI::String& look, const CEGUI::String& base) {
    std::vector<CEGUI::String> names{look};
    for (CEGUI::String name = base; !name.empty();) {
        const bool ring = std::find(names.begin(), names.end(), name) != names.end();
        names.push_back(name);
        if (ring)
            return "the look '" + RefText(look) + "' inherits itself (" + Chain(names) + ")";
        if (static_cast<int>(names.size()) > kMaxReferenceChain)
            return "the look '" + RefText(look) + "' has more than " + std::to_string(kMaxReferenceChain) +
                   " base looks";
        const CEGUI::WidgetLookFeel* feel = FindLook(name);
        if (!feel)
            break;  // a base look that does not exist is the library's to report
        name = feel->getInheritedWidgetLookName();
    }
    return std::string();
}

size_t WindowsMadeByType(const CEGUI::String& type, size_t bound, std::string& fault) {
    fault.clear();
    WindowCounter counter(bound, fault);
    const size_t windows = counter.Type(type).windows;
    if (fault.empty() && windows > bound)
        fault = "a window of type '" + RefText(type) + "' makes more than " + std::to_string(bound) + " windows";
    return fault.empty() ? windows : bound + 1;
}

size_t WindowsMadeByLook(const CEGUI::String& look, size_t bound, std::string& fault) {
    fault.clear();
    WindowCounter counter(bound, fault);
    const size_t windows = counter.Look(look, look).windows;
    return fault.empty() ? windows : bound + 1;
}

std::string LookReferenceFault(const CEGUI::String& look) {
    std::string fault;
    const std::vector<const CEGUI::WidgetLookFeel*> chain = LookChain(look, fault);
    if (!fault.empty())
        return fault;
    fault = NamedAreaFault(chain);
    if (!fault.empty())
        return fault;
    fault = LinksFault(look, chain);
    if (!fault.empty())
        return fault;
    WindowsMadeByLook(look, kMaxWindowsPerCreation, fault);
    return fault;
}

std::string LookReferenceFault(const CEGUI::WidgetLookFeel& candidate) {
    const CEGUI::WidgetLookFeel* before = g_candidate;
    g_candidate = &candidate;
    std::string fault;
    try {
        fault = LookReferenceFault(candidate.getName());
    } catch (...) {
        g_candidate = before;
        throw;
    }
    g_candidate = before;
    return fault;
}

void NoteLookFile(const CEGUI::String& look, const CEGUI::String& file) {
    std::lock_guard<std::mutex> guard(g_notesLock);
    g_notes[look].file = file;
}

CEGUI::String LookFile(const CEGUI::String& look) {
    std::lock_guard<std::mutex> guard(g_notesLock);
    const auto notes = g_notes.find(look);
    return notes != g_notes.end() ? notes->second.file : CEGUI::String();
}

void ForgetLookLinks(const CEGUI::String& look) {
    std::lock_guard<std::mutex> guard(g_notesLock);
    const auto notes = g_notes.find(look);
    if (notes != g_notes.end()) {
        notes->second.properties.clear();
        notes->second.events.clear();
    }
}

void NoteLookLink(const CEGUI::String& look, bool event, const CEGUI::String& name, const LinkTarget& target) {
    std::lock_guard<std::mutex> guard(g_notesLock);
    LookLinks& links = g_notes[look];
    (event ? links.events : links.properties)[name].push_back(target);
}

}  // namespace gui
