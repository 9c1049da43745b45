/*
 * Judges look, layout, scheme and animation elements as they are parsed, so that definitions that
 * close a reference ring or pass a size bound are kept from the library or taken back out. Looks
 * are noted link by link as their elements start and judged as a whole when the look ends, with a
 * copy of the earlier definition ready to be restored. Layout checks share a stack of the layouts
 * being read and one window count, so nested imports count towards the outermost load, and a
 * breach throws. Refused animations, aliases and mappings are skipped with all they contain, by a
 * depth counter that starts and ends must keep in step.
 */
#include "gui/looks/GuiFileChecks.h"

#include "gui/looks/GuiReferences.h"
#include "gui/looks/LookImageIndex.h"
#include "gui/text/GuiString.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/GUILayout_xmlHandler.h>
#include <CEGUI/Logger.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/falagard/XMLHandler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace gui {

namespace {

std::string Utf8(const CEGUI::String& s) {
    return std::string(s.c_str());
}

// The layouts being read (the files, "" for text), outermost first, and the windows the outermost
// load has made so far.
std::vector<CEGUI::String> g_layouts;
// Set back to zero when a layout starts with none in progress, not when a load ends, so a load
// that threw leaves no count behind for the next.
size_t g_layoutWindows = 0;

// `text` stands in where the input has no file name, giving for example "layout text: " at the
// head of the line.
std::string FilePlace(const CEGUI::String& file, const char* text) {
    return (file.empty() ? std::string(text) : Utf8(file)) + ": ";
}

const CEGUI::String kWindowElement("Window");
const CEGUI::String kAnimationElement("AnimationDefinition");
const CEGUI::String kDurationAttribute("duration");
const CEGUI::String kImportElement("LayoutImport");
const CEGUI::String kImportFileAttribute("filename");
const CEGUI::String kPropertyElement("Property");
const CEGUI::String kTypeAttribute("type");
// The scheme reader's names (its own constants are private).
const CEGUI::String kWindowAliasElement("WindowAlias");
const CEGUI::String kFalagardMappingElement("FalagardMapping");
const CEGUI::String kAliasAttribute("alias");
const CEGUI::String kTargetAttribute("target");
const CEGUI::String kWindowTypeAttribute("windowType");
const CEGUI::String kTargetTypeAttribute("targetType");
const CEGUI::String kNameAttribute("name");
const CEGUI::String kValueAttribute("value");
const CEGUI::String kTooltipProperty("TooltipType");
const CEGUI::String kLookNFeelProperty("LookNFeel");

// A layout `file` read now would import itself: the line, or "".
std::string ImportRing(const CEGUI::String& file) {
    // Layout text has an empty name, which cannot identify it, so it is not matched against the
    // layouts being read.
    if (file.empty() || std::find(g_layouts.begin(), g_layouts.end(), file) == g_layouts.end())
        return std::string();
    // With a.layout importing b.layout, which imports a.layout again, the chain reads "a.layout ->
    // b.layout -> " and the line below closes it with "a.layout".
    std::string chain;
    for (const CEGUI::String& layout : g_layouts)
        chain += (layout.empty() ? std::string("(layout text)") : Utf8(layout)) + " -> ";
    // The line opens with the outermost layout; where that is text without a name, the repeated
    // file is named instead.
    return Utf8(g_layouts.front().empty() ? file : g_layouts.front()) + ": the layout imports itself (" + chain +
           Utf8(file) + "): the load is refused";
}

}  // namespace

// Without a CEGUI logger the line is dropped, so callers may report at any time.
void LogRefusal(const std::string& line) {
    if (CEGUI::Logger* log = CEGUI::Logger::getSingletonPtr())
        log->logEvent(CEGUI::LibraryStr(line.c_str()), CEGUI::Errors);
}

// The buffer starts zeroed, so a value that meets no branch gives "". A position is held only to
// being finite, and a negative speed or step passes, since those two have just an upper bound.
std::string AnimationSizeFault(AnimationSize kind, double value) {
    char text[200] = {0};
    // Must come first: comparisons with NaN are false, so the bounds below would let it through.
    if (!std::isfinite(value))
        std::snprintf(text, sizeof text, "the value %g is not a finite number", value);
    else if (kind == AnimationSize::kSpeed && value > kMaxAnimationSpeed)
        std::snprintf(text, sizeof text, "the speed %g is past the largest, %g", value, kMaxAnimationSpeed);
    else if (kind == AnimationSize::kLength && value != 0.0 &&
             (value < kMinAnimationLength || value > kMaxAnimationLength))
        std::snprintf(text, sizeof text, "the length %g s is outside %g s to %g s (or 0)", value, kMinAnimationLength,
                      kMaxAnimationLength);
    else if (kind == AnimationSize::kStep && value > kMaxAnimationStep)
        std::snprintf(text, sizeof text, "a step of %g s is past the longest, %g s", value, kMaxAnimationStep);
    return text;
}

// ---- Animation definitions ----------------------------------------------------------------------------------

AnimationFileCheck::AnimationFileCheck() : d_file(CurrentGuiFile()) {}

// Once a definition is refused, the counter follows the nesting: the definition makes it 1, a
// child 2, a grandchild 3, and the matching ends bring it back to 0.
bool AnimationFileCheck::SkipsStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) {
    if (d_skipped > 0) {
        ++d_skipped;
        return true;
    }
    // A definition with no duration attribute is not judged here and goes on to the library's
    // reader.
    if (element != kAnimationElement || !attributes.exists(kDurationAttribute))
        return false;
    const std::string duration = Utf8(attributes.getValueAsString(kDurationAttribute));
    char* end = nullptr;
    const double length = std::strtod(duration.c_str(), &end);
    // The number must reach the end of the text: "2s" stops at the "s", becomes NAN and is refused
    // as not finite, while "0.0005" parses but falls below the shortest length.
    const std::string fault = AnimationSizeFault(AnimationSize::kLength, end && *end == '\0' ? length : NAN);
    if (fault.empty())
        return false;
    LogRefusal(FilePlace(d_file, "animation text") + "the animation '" +
               Utf8(attributes.getValueAsString(kNameAttribute)) + "': " + fault + ": it is left out");
    d_skipped = 1;
    return true;
}

bool AnimationFileCheck::SkipsEnd() {
    if (d_skipped == 0)
        return false;
    // The refused definition's own end arrives with the count at 1 and is withheld too, as its
    // start was.
    --d_skipped;
    return true;
}

// ---- Look files -------------------------------------------------------------------------------------------

LookFileCheck::LookFileCheck() : d_file(CurrentGuiFile()) {}

// Defined here, where WidgetLookFeel is a complete type: the header only declares it, and the
// unique_ptr member needs the full type to delete it.
LookFileCheck::~LookFileCheck() = default;

bool LookFileCheck::SkipsStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) {
    if (d_skipped > 0) {
        ++d_skipped;
        return true;
    }
    // A fresh check serves for its verdict alone. Its own depth is lost with it, so the depth
    // inside a refused animation is kept in this class's d_skipped.
    AnimationFileCheck animations;
    if (!animations.SkipsStart(element, attributes))
        return false;
    d_skipped = 1;
    return true;
}

bool LookFileCheck::SkipsEnd() {
    if (d_skipped == 0)
        return false;
    --d_skipped;
    return true;
}

// Returns the caller's attributes, or d_attributes where a base look was dropped. That second
// reference lasts as long as this check and is overwritten by the next dropped base look.
const CEGUI::XMLAttributes& LookFileCheck::Start(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) {
    using Falagard = CEGUI::Falagard_xmlHandler;
    if (element == Falagard::WidgetLookElement) {
        d_look = attributes.getValueAsString(Falagard::NameAttribute);
        CEGUI::WidgetLookManager& looks = CEGUI::WidgetLookManager::getSingleton();
        // Copied before the library's reader can replace the definition, so End can put it back. A
        // name without a definition resets the pointer, so a copy left from another look is not
        // restored by mistake.
        d_before.reset(looks.isWidgetLookAvailable(d_look) ? new CEGUI::WidgetLookFeel(looks.getWidgetLook(d_look))
                                                           : nullptr);
        // Links of the earlier definition go first, so that those noted while this look is read
        // belong to the new one.
        ForgetLookLinks(d_look);
        const std::string ring = InheritanceRing(d_look, attributes.getValueAsString(Falagard::InheritsAttribute));
        if (!ring.empty()) {
            LogRefusal(FilePlace(d_file, "look text") + ring + ": the look is read without its base look");
            // The incoming attributes are const, so the inheritance is taken off a copy.
            d_attributes = attributes;
            d_attributes.remove(Falagard::InheritsAttribute);
            return d_attributes;
        }
    } else if (!d_look.empty() && (element == Falagard::PropertyLinkDefinitionElement ||
                                   element == Falagard::EventLinkDefinitionElement)) {
        // Kept for the target elements inside this definition, which read their event or property
        // attribute by it.
        d_eventLink = element == Falagard::EventLinkDefinitionElement;
        d_link = attributes.getValueAsString(Falagard::NameAttribute);
        const CEGUI::String widget = attributes.getValueAsString(Falagard::WidgetAttribute);
        const CEGUI::String target =
            attributes.getValueAsString(d_eventLink ? Falagard::EventAttribute : Falagard::TargetPropertyAttribute);
        // A definition may give its target in its own attributes or in nested target elements.
        // With both attributes empty there is nothing to note yet; one of them is enough for a
        // link.
        if (!widget.empty() || !target.empty())
            NoteLookLink(d_look, d_eventLink, d_link, LinkTarget{widget, target});
    } else if (!d_link.empty() &&
               (element == Falagard::PropertyLinkTargetElement || element == Falagard::EventLinkTargetElement)) {
        // Nested targets are filed under the enclosing definition's name, so a definition with two
        // targets notes two links. A property target names its property by a different attribute
        // than the definition does.
        NoteLookLink(d_look, d_eventLink, d_link,
                     LinkTarget{attributes.getValueAsString(Falagard::WidgetAttribute),
                                attributes.getValueAsString(d_eventLink ? Falagard::EventAttribute
                                                                        : Falagard::PropertyAttribute)});
    }
    return attributes;
}

void LookFileCheck::End(const CEGUI::String& element) {
    using Falagard = CEGUI::Falagard_xmlHandler;
    if (element == Falagard::PropertyLinkDefinitionElement || element == Falagard::EventLinkDefinitionElement) {
        // An empty d_link makes Start pass over target elements that stand outside a link
        // definition.
        d_link = CEGUI::String();
        return;
    }
    if (element != Falagard::WidgetLookElement || d_look.empty())
        return;
    // The name is copied before d_look is cleared. Clearing it comes ahead of the returns below,
    // so link elements after this look are not credited to it.
    const CEGUI::String look = d_look;
    d_look = CEGUI::String();
    CEGUI::WidgetLookManager& looks = CEGUI::WidgetLookManager::getSingleton();
    // The library may hold no look of this name after its reader has ended the element; there is
    // then nothing to judge or take back.
    if (!looks.isWidgetLookAvailable(look))
        return;
    NoteLookFile(look, d_file);
    // Judged at the end of the look, when its areas, links and child widgets have all been read; a
    // ring may close through the last of them.
    const std::string fault = LookReferenceFault(look);
    if (fault.empty()) {
        d_before.reset();
        return;
    }
    // The look goes; the one defined before comes back (with the links it had noted).
    ForgetLookLinks(look);
    if (d_before) {
        looks.addWidgetLook(*d_before);
        NoteLookDefined(look);
        d_before.reset();
        LogRefusal(FilePlace(d_file, "look text") + fault + ": the look '" + Utf8(look) +
                   "' is refused and keeps its earlier definition");
    } else {
        looks.eraseWidgetLook(look);
        NoteLookErased(look);
        LogRefusal(FilePlace(d_file, "look text") + fault + ": the look '" + Utf8(look) + "' is refused");
    }
}

// ---- Layouts ----------------------------------------------------------------------------------------------

LayoutFileCheck::LayoutFileCheck() {
    const CEGUI::String file = CurrentGuiFile();
    // An import finds the stack filled and keeps adding to the outer load's count.
    if (g_layouts.empty())
        g_layoutWindows = 0;
    std::string fault = ImportRing(file);
    if (fault.empty() && static_cast<int>(g_layouts.size()) >= kMaxWindowNesting) {
        fault = FilePlace(file, "layout text") + "layouts imported more than " + std::to_string(kMaxWindowNesting) +
                " deep: the load is refused";
    }
    if (!fault.empty()) {
        LogRefusal(fault);
        // Thrown before the push: a constructor that throws gets no destructor call, so a layout
        // already on the stack would stay there and make later loads of it look like rings.
        CEGUI_THROW(CEGUI::InvalidRequestException(CEGUI::LibraryStr(fault.c_str())));
    }
    g_layouts.push_back(file);
}

LayoutFileCheck::~LayoutFileCheck() {
    // Removes the last entry, so checks must end in the reverse order of their making, as nested
    // imports do.
    g_layouts.pop_back();
}

void LayoutFileCheck::Start(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) {
    std::string fault;
    size_t windows = 0;
    if (element == kWindowElement) {
        // The bound is handed in, and a refusal comes back through `fault`, which the common code
        // below turns into the load's error.
        windows = WindowsMadeByType(attributes.getValueAsString(kTypeAttribute), kMaxWindowsPerCreation, fault);
    } else if (element == kPropertyElement) {
        const CEGUI::String name = attributes.getValueAsString(kNameAttribute);
        const CEGUI::String value = attributes.getValueAsString(kValueAttribute);
        // Two properties can bring windows of their own: the tooltip type is counted as a window
        // type and the look by its child widgets. Other properties leave the count at 0 and pass.
        if (name == kTooltipProperty && !value.empty())
            windows = WindowsMadeByType(value, kMaxWindowsPerCreation, fault);
        else if (name == kLookNFeelProperty && !value.empty())
            windows = WindowsMadeByLook(value, kMaxWindowsPerCreation, fault);
    } else if (element == kImportElement) {
        // Refused here, before the library's reader loads it: the error is then the load's own.
        fault = ImportRing(attributes.getValueAsString(kImportFileAttribute));
        if (!fault.empty()) {
            LogRefusal(fault);
            CEGUI_THROW(CEGUI::InvalidRequestException(CEGUI::LibraryStr(fault.c_str())));
        }
        return;
    } else {
        return;
    }
    const CEGUI::String outer = g_layouts.empty() ? CEGUI::String() : g_layouts.front();
    const CEGUI::String inner = g_layouts.empty() ? CEGUI::String() : g_layouts.back();
    // Reaching the bound exactly is allowed: were it 100, with 95 windows counted, an element
    // making 5 would pass and one making 6 would end the load.
    if (fault.empty() && g_layoutWindows + windows > kMaxWindowsPerCreation)
        fault = "the layout makes more than " + std::to_string(kMaxWindowsPerCreation) +
                " windows (its imports and their looks' child widgets included" +
                (g_layouts.size() > 1 ? "; the last in " + Utf8(inner) : std::string()) + ")";
    if (fault.empty()) {
        g_layoutWindows += windows;
        return;
    }
    // Names the outermost layout first, as the load that fails is its own, then the import being
    // read: "a.layout: importing b.layout: ...".
    const std::string line = FilePlace(outer, "layout text") +
                             (g_layouts.size() > 1 && inner != outer ? "importing " + Utf8(inner) + ": " : "") + fault +
                             ": the load is refused";
    LogRefusal(line);
    CEGUI_THROW(CEGUI::InvalidRequestException(CEGUI::LibraryStr(line.c_str())));
}

// ---- Schemes ----------------------------------------------------------------------------------------------

SchemeFileCheck::SchemeFileCheck() : d_file(CurrentGuiFile()) {}

bool SchemeFileCheck::Admit(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) {
    const bool alias = element == kWindowAliasElement;
    if (!alias && element != kFalagardMappingElement)
        return true;
    const CEGUI::String type = attributes.getValueAsString(alias ? kAliasAttribute : kWindowTypeAttribute);
    const CEGUI::String target = attributes.getValueAsString(alias ? kTargetAttribute : kTargetTypeAttribute);
    // The entries admitted earlier in this scheme are passed along, so a ring within one file is
    // found: after A -> B, an alias B -> A is the one left out.
    const std::string ring = TypeRing(type, target, alias, d_admitted);
    if (!ring.empty()) {
        LogRefusal(FilePlace(d_file, "scheme text") + ring + ": the " +
                   (alias ? "window alias '" : "Falagard mapping '") + Utf8(type) + "' -> '" + Utf8(target) +
                   "' is left out");
        return false;
    }
    (alias ? d_admitted.aliases : d_admitted.mappings)[type] = target;
    return true;
}

void SchemeFileReader::elementStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) {
    // The depth is tested first, so elements inside a refused one do not reach Admit, where they
    // could be recorded or logged.
    if (d_skipped > 0 || !d_check.Admit(element, attributes)) {
        ++d_skipped;
        return;
    }
    d_reader.elementStart(element, attributes);
}

void SchemeFileReader::elementEnd(const CEGUI::String& element) {
    // Mirrors elementStart: the end of a refused element is withheld as well, so the library's
    // reader gets matched starts and ends.
    if (d_skipped > 0) {
        --d_skipped;
        return;
    }
    d_reader.elementEnd(element);
}

void SchemeFileReader::text(const CEGUI::String& text) {
    // Text inside a left-out element is withheld too, since the library's reader did not see that
    // element start.
    if (d_skipped == 0)
        d_reader.text(text);
}

}  // namespace gui
