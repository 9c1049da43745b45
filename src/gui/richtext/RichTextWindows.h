#pragma once
// Which parser the GUI's texts go through. The rich parser is the GUI system's default custom
// parser, so every window's text (buttons, frame titles, tooltips, look text components) is read
// as rich text; list box and tree items are given it too (RichItemText.h). A window's own text is
// parsed with its DisabledTextAlphaMod and DisabledTextColourMod switches: a window with either
// switch on holds the rich parser variant that applies them as its custom parser. A window keeps a
// custom parser of its own (a script's); one whose text parsing is off shows its text as it stands.
// Main thread only.

namespace CEGUI {

class CGuiRenderedStringParser;
class RenderedStringParser;
class Window;

// The rich parser (null while the rich text is not installed).
CGuiRenderedStringParser* GetRichTextParser();
// The variant for a window's own text with the two switches.
CGuiRenderedStringParser* GetWindowRichTextParser(bool ignoreAlphaMod, bool ignoreColourMod);
// Whether `parser` is the rich parser or one of its variants.
bool IsRichTextParser(const RenderedStringParser* parser);

// Makes the rich parser the system's default custom parser; RemoveWindowTextParsers undoes it.
void InstallWindowTextParsers();
void RemoveWindowTextParsers();

// After a change of the window's DisabledTextAlphaMod or DisabledTextColourMod: its text is parsed
// anew with them (a window holding a parser of its own, or CEGUI's through SetWindowRichText,
// keeps it).
void UpdateWindowTextParser(Window* window);

// On: the window reads its text as rich text (parsing switched on); off: it keeps CEGUI's own
// parser (CEGUI's "[colour='...']" tags, the markup of this GUI shown as it stands). False when the
// rich text is not installed or the window is null.
bool SetWindowRichText(Window* window, bool on);

// Looks and sizes that keep the formatted text of a window format it anew.
void RefreshWindowText(Window* window);

}  // namespace CEGUI
