#pragma once
// Windows by the full names CEGUI 0.7 gave them ("Demo8/Window1/Controls/Red"). Today's CEGUI names a
// window by its own name under its parent; scripts written for 0.7 find windows anywhere by their full
// name, and compare the names getName gives. This registry keeps the full names: those of the
// windows a layout in 0.7's form makes (the converter hands each window's full name to the layout
// reader) and of the windows a script makes or renames by name. It follows the windows as they are
// made, renamed and destroyed, so a look-up is one search of the registry, never a walk of the GUI.
#include <string>
#include <string_view>

namespace CEGUI {
class Window;
}  // namespace CEGUI

namespace gui::cegui071 {

// The attribute the converter gives a layout's <Window> in 0.7's form: the window's full name. The
// layout reader takes it off before CEGUI's reader sees the element.
extern const char kFullNameAttribute[];
// The attribute the converter gives a <LayoutImport> in 0.7's form for its `Prefix`: what goes before
// the imported layout's full names (after the prefix of the load that imports it). The layout reader
// takes it off.
extern const char kImportPrefixAttribute[];

// Gives `window` the full name `name` (its earlier one goes). False, and nothing changes, when another
// window has the name; nothing changes either where the name's copy cannot be made (it throws). Each name is
// held once.
bool RecordWindowName(CEGUI::Window* window, const std::string& name);
bool RecordWindowName(CEGUI::Window* window, std::string&& name);

// The window of a full name, or null: looked up without a copy of the name.
CEGUI::Window* WindowNamed(const std::string& name);
CEGUI::Window* WindowNamed(std::string_view name);

// A window's full name, or null when it has none.
const std::string* NameOfWindow(const CEGUI::Window* window);

// The GUI manager reports windows as they are made and as their destruction starts.
void NoteWindowCreated(CEGUI::Window* window);
void ForgetWindowName(CEGUI::Window* window);

// A 0.7 layout's element is about to make its window, whose own name is `ownName`: the first window made
// with that name takes `fullName` as it is made, before the library adds it to its parent (a tab control
// makes the page's button then, and names it after the page's full name). The look's child windows,
// made before it, and the tab button, made after it, have other names. Ended when the element is read.
void ExpectLayoutWindow(const std::string& ownName, const std::string& fullName);
void EndLayoutWindow();

// The full name CEGUI 0.7.1 gave the button of a tab page: the tab control's full name, its button
// pane's suffix and the button's, and the last part of the page's full name (after its last '/').
// Empty when the tab control or the page has no full name.
std::string TabButtonName(const CEGUI::Window* tabControl, const CEGUI::Window* page);

// The prefix a 0.7 layout load puts before the full names of the windows it makes.
void SetLayoutPrefix(const std::string& prefix);
const std::string& LayoutPrefix();

// A new GUI: no window has a full name.
void ForgetAllWindowNames();

}  // namespace gui::cegui071
