#pragma once
// Which windows use which fonts and images, kept up to date as windows change, so that asking who
// uses a font or an image before it is destroyed costs the windows that use it, not every window.
//
// A window uses a font or an image through its properties of those types (its font, its mouse
// cursor, a look's image properties, ...). CEGUI tells no one when a property is written, so each
// such property of a window is replaced by a stand-in that passes every call on to it and notes
// the value a write leaves; one stand-in serves every window holding the same property. The
// window's own setters that bypass its properties are noted by their callers (the window's font
// through the window's font event, a script's setters through the script guard). The fonts and
// images a window's text names in its markup are kept as the text changes, and the lists (their
// items hold fonts and images of their own) are kept apart. Main thread only.
#include <CEGUI/String.h>

#include <vector>

namespace CEGUI {
class Window;
}  // namespace CEGUI

namespace gui {

// The window was made, or (with `onlyKnown`, for a window already indexed) was given a look or a
// window renderer: its font and image properties get their stand-ins, and their values are read.
void IndexWindowResources(CEGUI::Window* window, bool onlyKnown);

// One of the window's font or image values may have changed past its properties (its font set, a
// cursor image set by a setter, a look's value written as a user string): they are read again.
void RereadWindowResources(CEGUI::Window* window);

// The window's text, or whether it is parsed, changed: the fonts and images its markup names are
// read again.
void NoteWindowText(CEGUI::Window* window);

// The window's destruction started: it uses nothing any more. When it is `freed`, its stand-ins are
// let go as well (the last window holding one deletes it).
void ForgetWindowResources(CEGUI::Window* window, bool freed);

// The live windows with a font property naming `name`.
std::vector<const CEGUI::Window*> WindowsUsingFont(const CEGUI::String& name);

// A live window with a font or an image property naming `name`, or null.
const CEGUI::Window* WindowUsingFont(const CEGUI::String& name);
const CEGUI::Window* WindowUsingImage(const CEGUI::String& name);

// A live window whose text's markup names the font or the image `name`, or null; every such window
// naming the font.
const CEGUI::Window* WindowNamingFontInText(const CEGUI::String& name);
const CEGUI::Window* WindowNamingImageInText(const CEGUI::String& name);
std::vector<const CEGUI::Window*> WindowsNamingFontInText(const CEGUI::String& name);

// The live lists (windows that may hold items).
std::vector<const CEGUI::Window*> ListWindows();

// The fonts and images the library's markup parser takes from `text` (its [font='...'] and
// [image='...'] tags), read as that parser reads them: a '[' after a backslash is plain text, a tag
// runs to the first ']' after its '[' (an unclosed one is plain text), and its name and quoted value
// are scanned as the parser scans them, the value cut at 127 bytes of its UTF-8 and each byte taken
// as a character. A value the parser cannot scan (unquoted, empty) is empty to it and names nothing.
// A name may be given more than once.
void ReadMarkupNames(const CEGUI::String& text, std::vector<CEGUI::String>& fonts, std::vector<CEGUI::String>& images);

}  // namespace gui
