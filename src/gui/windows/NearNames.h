#pragma once
// What a misspelt name of a window type or of a property was likely meant to be, for the errors that
// refuse it: a script's createWindow and setProperty, a layout's window and property. The library
// says only that the name is unknown (or asks whether a scheme was loaded); these say what is near.
#include <string>
#include <utility>
#include <vector>

namespace CEGUI {
class PropertySet;
}  // namespace CEGUI

namespace gui {

// The names of `known` nearest to `asked`, ASCII case ignored, a character left out, added, changed
// or two neighbours swapped counting one step each: those at the least number of steps, at most
// three, in the order of `known`, where that number is small enough for a slip of the keys (2, or a
// fifth of the name's length when longer); none otherwise.
std::vector<std::string> NearestNames(const std::string& asked, const std::vector<std::string>& known);

// "The nearest: 'A'." or "The nearest: 'A', 'B' or 'C'."; "" for no names.
std::string NearestSentence(const std::vector<std::string>& names);

// The window types the window manager knows: factories, aliases and Falagard mappings.
std::vector<std::string> KnownWindowTypes();

// For a window type nothing registers, in place of the library's question whether a scheme was
// loaded, where a scheme of the type's look ("TaharezLook/" of "TaharezLook/Buton") is loaded: the
// type of the name in another case, or how many of the look's types are loaded, none of this name,
// and the nearest. "" where no type of that look is known (the library's question is the right one).
std::string WindowTypeHint(const std::string& type);

// The earlier names of a property named `today` today, which scripts and layouts written for CEGUI 0.7
// still use, each with what it names today ("'TooltipText'", "the x of 'Position'"). The GUI's start
// gives them (the 0.7 rename table lies above this folder); none before.
using EarlierPropertyNames = std::vector<std::pair<std::string, std::string>> (*)(const std::string& today);
void SetEarlierPropertyNames(EarlierPropertyNames names);

// "The nearest: ..." of the properties of `set` to `asked`, their earlier names among them, each said
// with what it names today ("The nearest: 'Tooltip' (CEGUI 0.7's name of 'TooltipText')."); "" for none.
std::string NearestPropertySentence(const CEGUI::PropertySet& set, const std::string& asked);

// For a property `name` that `set` does not have: "The window 'Name' (Type) has no property of this
// name." (a window; "The object has ..." otherwise) and the nearest of its properties.
std::string PropertyHint(const CEGUI::PropertySet& set, const std::string& name);

}  // namespace gui
