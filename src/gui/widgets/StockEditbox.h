#pragma once
// What the client changes in CEGUI's stock edit boxes beyond their properties (WidgetAdditions.h):
// - The edit box renderer ("Core/Editbox", in place of the core module's): while the box has the
//   input focus it scrolls the text to keep the caret in view as CEGUI does; without the focus it
//   draws the text where EditShowAlign puts it in the look's "TextArea": from the left edge,
//   centred, or flush right less the width of the look's "Caret" imagery (no caret room for a
//   read-only box). The focus then goes on from that place.
// - The maximum text length (MaxTextLength) of Editbox and MultiLineEditbox counts code-page bytes
//   (a character above U+00FF takes 2, GuiString.h): a typed character goes in only while the text
//   without the selection counts fewer bytes than the maximum; otherwise the box fires
//   "EditboxFull" and takes nothing. A paste counts the same way, as if its characters were typed
//   one after the other: what fits goes in, and when some of it does not the box fires
//   "EditboxFull" (the library's own paste counts characters and says nothing).
// - A paste into a single-line box takes each line break (CR LF as one) and tab as a space; a
//   multi-line box takes CR LF and CR as line feeds.
// - A masked box (a password) gives nothing to copy or cut: its text never reaches the clipboard.
// - A double click selects the word under the pointer without the spaces after it (the library
//   takes them along), as desktop text fields do.
// The boxes are the library's own classes with these paste, copy and double-click steps (virtual there),
// made by the window types "CEGUI/Editbox" and "CEGUI/MultiLineEditbox" in place of the library's.
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/WindowRendererSets/Core/Editbox.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/MultiLineEditbox.h>

namespace CEGUI {

class EventArgs;

class ClientEditboxRenderer : public FalagardEditbox {
public:
    static const String TypeName;
    explicit ClientEditboxRenderer(const String& type);
    void render() override;
};

class ClientEditbox : public ClientWindowType<Editbox> {
public:
    ClientEditbox(const String& type, const String& name) : ClientWindowType<Editbox>(type, name) {}
    bool performCopy(Clipboard& clipboard) override;
    bool performCut(Clipboard& clipboard) override;
    bool performPaste(Clipboard& clipboard) override;

protected:
    void onMouseDoubleClicked(MouseEventArgs& e) override;
};

// Without a font (none of its own, no default font) the library's multi-line box cannot lay its
// text out, and every step that would (a change of size, text or font, a key, a click, setting the
// caret, word wrapping or a forced scroll bar) would end the program. This box takes those steps as a
// plain window does until it has a font: it draws without text; its settings (WordWrap, CaretIndex,
// ForceVertScrollbar, ForceHorzScrollbar) are kept and used once a font comes. Scripts calling the
// library's setters that lay the text out on a box without a font get a script error
// (gui/scripting/GuiFontlessEntries.cpp).
class ClientMultiLineEditbox : public ClientWindowType<MultiLineEditbox> {
public:
    ClientMultiLineEditbox(const String& type, const String& name);
    ~ClientMultiLineEditbox() override;
    bool performPaste(Clipboard& clipboard) override;
    void initialiseComponents() override;

protected:
    void onMouseDoubleClicked(MouseEventArgs& e) override;
    void onMouseButtonDown(MouseEventArgs& e) override;
    void onMouseButtonUp(MouseEventArgs& e) override;
    void onMouseTripleClicked(MouseEventArgs& e) override;
    void onMouseMove(MouseEventArgs& e) override;
    void onMouseWheel(MouseEventArgs& e) override;
    void onCaptureLost(WindowEventArgs& e) override;
    void onCharacter(KeyEventArgs& e) override;
    void onKeyDown(KeyEventArgs& e) override;
    void onTextChanged(WindowEventArgs& e) override;
    void onSized(ElementEventArgs& e) override;
    void onFontChanged(WindowEventArgs& e) override;

private:
    class KeptSetting;
    KeptSetting* d_keptSettings[4] = {};
};

// Makes the window types "CEGUI/Editbox" and "CEGUI/MultiLineEditbox" create the boxes above.
void RegisterClientEditboxes();

// How many characters of `pasted` go in after `bytes` code-page bytes of text when each must
// find the text counting fewer than `maximum` bytes, as a typed one must.
size_t PastedCharactersThatFit(const String& pasted, size_t bytes, size_t maximum);

// The typed-character rule above, as a handler of "Window/CharacterKey" (fired before the box
// inserts the character): true (handled, nothing inserted) when the box is full.
bool RefuseCharacterOverByteLength(const EventArgs& args);

// Where unfocused text of `extent` pixels starts in a text area `areaWidth` wide: alignment 0 left,
// 1 centred, 2 right (less `caretWidth`).
float ShowAlignTextOffset(int alignment, float areaWidth, float extent, float caretWidth);

}  // namespace CEGUI
