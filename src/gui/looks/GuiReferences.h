#pragma once
// The references the GUI library follows by name, checked for cycles and fan-out before the library
// follows them. The library recurses along each of them without a bound, so a data file or a script
// that closes a ring (or asks for millions of windows) would overflow the stack or the memory:
// - a look's base look (WidgetLook inherits="..."), read through on every lookup of the look;
// - a window type's alias target and a Falagard mapping's target type, followed to find the factory;
// - a window type's look, its child widgets (<Child type look>) and the tooltip types or looks its
//   property initialisers name, made with every window of the type;
// - a named area taken from another named area (<NamedAreaSource>), followed on every layout;
// - a property link's and an event link's targets (<PropertyLinkDefinition>, <EventLinkDefinition>),
//   followed on every write of the property and every firing of the event;
// - a layout's <LayoutImport> (GuiFileChecks.h).
// A ring is refused wherever it would be closed, with a line that names the file and the look,
// type or layout; what is refused is never handed to the library, and what it had stays as it was.
#include <CEGUI/String.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace CEGUI {
class WidgetLookFeel;
}  // namespace CEGUI

namespace gui {

// The windows one createWindow (the window, its look's child widgets and theirs) or one layout load
// (with everything it imports) may make.
constexpr size_t kMaxWindowsPerCreation = 10000;
// How deep looks may make child widgets inside child widgets, and layouts import layouts.
constexpr int kMaxWindowNesting = 32;
// How long a chain of base looks (or of aliases and mappings) may be.
constexpr int kMaxReferenceChain = 64;

// The type a window of `type` is made as, through its aliases and Falagard mappings; "" with `fault`
// set when the chain closes a ring or runs past kMaxReferenceChain.
CEGUI::String FactoryTypeOf(const CEGUI::String& type, std::string& fault);

// Aliases (alias -> target) and Falagard mappings (type -> target) about to be added; a later alias
// of a name is the one followed, a later mapping replaces one. Hashed: a scheme's check looks each
// of its entries up among all those admitted before it.
struct TypeNameHash {
    size_t operator()(const CEGUI::String& name) const { return std::hash<std::string_view>()(name.c_str()); }
};
struct PendingTypes {
    std::unordered_map<CEGUI::String, CEGUI::String, TypeNameHash> aliases;
    std::unordered_map<CEGUI::String, CEGUI::String, TypeNameHash> mappings;
};
// Whether the alias `type` -> `target` (with `alias`) or the mapping `type` -> `target`, added now
// after `pending`, would close a ring of aliases and mappings: "" or the ring.
std::string TypeRing(const CEGUI::String& type, const CEGUI::String& target, bool alias,
                     const PendingTypes& pending = PendingTypes());

// Whether a look named `look` inheriting `base` would close a ring of base looks: "" or the ring.
std::string InheritanceRing(const CEGUI::String& look, const CEGUI::String& base);

// The windows one createWindow of `type` makes (its look's child widgets included), counted
// without making them; `fault` says why when the count is past `bound` or never ends (a ring),
// and the result is then bound + 1.
size_t WindowsMadeByType(const CEGUI::String& type, size_t bound, std::string& fault);
// The same for the windows a look makes on a window it is set on (the window itself not counted).
size_t WindowsMadeByLook(const CEGUI::String& look, size_t bound, std::string& fault);

// A fault in the references of the look `look` as defined now: its base looks, its named areas'
// sources, its property and event links, and the windows it makes. "" when there is none.
std::string LookReferenceFault(const CEGUI::String& look);
// The same for a look about to be added (in place of the one of its name, if any).
std::string LookReferenceFault(const CEGUI::WidgetLookFeel& candidate);

// ---- What the look files said -------------------------------------------------------------------------
// The library keeps no file name with a look, and a link definition's targets only inside a template
// of the link's value type: the look files' readers note both here (GuiFileChecks.cpp).
struct LinkTarget {
    CEGUI::String widget;  // "" the window itself, "__parent__" its parent, or a child widget's name
    CEGUI::String name;    // the target property or event; "" for the link's own name
};
void NoteLookFile(const CEGUI::String& look, const CEGUI::String& file);
CEGUI::String LookFile(const CEGUI::String& look);
// Forgets the links noted for `look` (it is being defined again).
void ForgetLookLinks(const CEGUI::String& look);
void NoteLookLink(const CEGUI::String& look, bool event, const CEGUI::String& name, const LinkTarget& target);

}  // namespace gui
