#pragma once
// Fonts and images: their script values go dead when they are freed, and what the GUI uses of them.
//
// Windows, looks, list items and the GUI context keep plain pointers to fonts and images (a window's
// font, the images a look's imagery was read with, a list item's selection brush); freed under them,
// the next drawing reads freed memory. So the script guard (GuiResourceEntries.cpp) refuses to destroy
// a font or image in use, and after a font is replaced by one of the same name (a create entry with
// XREA_REPLACE) gives those that held the old one the new one.
#include <CEGUI/String.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace CEGUI {
class Font;
class Image;
}  // namespace CEGUI

struct lua_State;

namespace gui {

// The values of fonts and images go dead as they are freed, whoever frees them (a script, a scheme
// unloading, the client's own code): the images of the library's type "BasicImage" (all that the
// image manager makes: imagesets, image files, scripts' images) are of a subclass that reports its
// end, and the font manager's frees are watched. Install after the GUI system is made (it replaces
// the image type); Remove before it goes (the fonts still there go dead).
void InstallResourceWatch();
void RemoveResourceWatch();

// The address the values of an iterator a manager of the class `manager` ("CEGUI::FontManager")
// handed out over its fonts, images or schemes are noted as parts of: they go dead as soon as the
// manager lets go of one of them. Null for another class.
const void* ResourceMapWalkedBy(const char* manager);

// The window manager's list of windows changed (a window made or destroyed): its iterators go dead.
void NoteWindowListChanged();

// A library entry named `entry` ran for a script: one that removes a window factory, alias or
// mapping makes the window factory manager's iterators go dead, one that erases a look the values of
// looks and of what they hold.
void NoteLibraryEntryRan(const char* entry);

// The address the values of the looks the look manager hands out, and of what those hold (imagery,
// sections, areas), are noted as parts of: they go dead when a look is erased.
const void* LooksHandedOut();

// What uses fonts and images, as it stands when made (the indexes as each question is asked): every
// GUI context (its default font, its mouse cursor's images), the windows (their fonts and images, as
// properties of type Font and Image, and the fonts and images their texts' markup names, kept by the
// resource index, gui/windows/WindowResourceIndex.h), the list and tree items in a list or in none
// (their fonts, selection brushes, icons and markup, kept by the items' index, GuiListItems.h), the
// looks (the images of their imagery and frames, kept by gui/looks/LookImageIndex.h), the pixmap
// fonts (their glyph images), image references the client's rich text and scripts take, the image
// animations, and the imagery and frame components, sections and looks scripts made (known only to
// the scripts' state, which ImageUser asks last). Whatever frees an image asks this first: the
// destroy entries and the icon manager's freeing of icon pictures and reuse of atlas slots.
class GuiResourceUse {
public:
    // `scripts`: the state the scripts' imagery is known to; null for the GUI's script module's.
    explicit GuiResourceUse(lua_State* scripts = nullptr);

    // Who uses the font or the image, in words ("window 'root/text'"); "" when nothing does.
    std::string FontUser(const CEGUI::Font& font) const;
    std::string ImageUser(const CEGUI::Image& image) const;

private:
    // The pixmap fonts and the animations: read only when a question about an image gets past the
    // indexes (an image a window, item, look or context holds costs no walk of the rest).
    void ReadTheRest() const;

    lua_State* d_scripts;
    // The first user found of each.
    std::map<const CEGUI::Font*, std::string> d_fonts;
    std::map<const CEGUI::Image*, std::string> d_images;
    mutable bool d_restRead = false;
    mutable std::map<CEGUI::String, std::string> d_imageNames;
    mutable std::vector<std::pair<CEGUI::String, std::string>> d_imagePrefixes;  // pixmap fonts' glyphs
};

// The fonts there are now, each with its name.
std::vector<std::pair<const CEGUI::Font*, CEGUI::String>> CurrentFonts();

// Once the fonts in `freed` (as CurrentFonts gave them) are gone, the GUI contexts, the windows and the
// list items that held one hold the font now defined under its name, or none (the default then); the
// windows and items whose text was parsed with one parse it again. Only those are touched, unless a
// context's default font was freed: every window and item may have drawn with it.
void ReplaceFreedFonts(const std::vector<std::pair<const CEGUI::Font*, CEGUI::String>>& freed);

}  // namespace gui
