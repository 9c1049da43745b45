#pragma once
// The GUI's rich-text parser: reads the markup (RichTextMarkup.h) and builds CEGUI rendered
// strings out of the client's components, and writes rendered strings back as markup. It is the
// GUI system's default custom parser (RichTextWindows.h), so every window's text goes through it;
// the static text renderer parses its window's text with it (with the window's own flags). Icons
// are resolved through the icon resolver (the icon manager installs one). Main thread only.
#include "gui/richtext/RichTextMarkup.h"

#include <CEGUI/RenderedString.h>
#include <CEGUI/RenderedStringParser.h>

#include <functional>
#include <vector>

namespace CEGUI {

class Image;
class RenderedStringComponent;

// Icon number -> image, or null when there is none.
using RichIconResolver = std::function<const Image*(int)>;
void SetRichIconResolver(RichIconResolver resolver);
const Image* ResolveRichIcon(int icon);

class CGuiRenderedStringParser : public RenderedStringParser {
public:
    // The two switches apply to a window's own text: CEGUI parses it with no font (its pieces draw
    // in the window's font), look text components parse theirs with one and get neither switch.
    explicit CGuiRenderedStringParser(bool windowIgnoreAlphaMod = false, bool windowIgnoreColourMod = false)
        : d_windowIgnoreAlphaMod(windowIgnoreAlphaMod), d_windowIgnoreColourMod(windowIgnoreColourMod) {}

    RenderedString parse(const String& input_string, const Font* initial_font,
                         const ColourRect* initial_colours) override;
    RenderedString parse(const String& text, const Font* font, const ColourRect* colours, const ColourRect* edgeColours,
                         bool ignoreAlphaMod, bool ignoreColourMod, bool lineBreaks, bool separatedCodes) const;
    // The markup of a rendered string's components (stock components write nothing).
    String serialise(const RenderedString& rs, gui::RichContext& state, bool separatedCodes) const;
    String serialise(const RenderedString& rs, bool separatedCodes = false) const;
    String serialiseComponent(const RenderedStringComponent& component, gui::RichContext& state,
                              bool separatedCodes) const;

    bool ignoresWindowAlphaMod() const { return d_windowIgnoreAlphaMod; }
    bool ignoresWindowColourMod() const { return d_windowIgnoreColourMod; }

private:
    bool d_windowIgnoreAlphaMod;
    bool d_windowIgnoreColourMod;
};

// A look's text component with a self alpha (gui/looks/LookDrawingModes.h) notes the alpha here as it
// hands the text over, just before the component parses it: the pieces parsed by the next parse,
// when it is of that very text, draw with that alpha on their modulating colours. Any parse takes
// the note away. The alpha is the look's, never read from the text, so no text (a player's name, a
// chat line) can set it.
void NoteSelfAlpha(const String& text, float alpha);

// Read access to a rendered string's components and line records (CEGUI keeps them protected).
const std::vector<RenderedStringComponent*>& RenderedStringComponents(const RenderedString& rs);
// (first component, component count) per line.
const std::vector<std::pair<size_t, size_t>>& RenderedStringLines(const RenderedString& rs);
// The same, to change (the string owns its components).
std::vector<RenderedStringComponent*>& MutableRenderedStringComponents(RenderedString& rs);
std::vector<std::pair<size_t, size_t>>& MutableRenderedStringLines(RenderedString& rs);
// Gives every text component of the string `font` (null: each draws in its window's font).
void SetRenderedStringFont(RenderedString& rs, const Font* font);

}  // namespace CEGUI
