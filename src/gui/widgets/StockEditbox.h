#pragma once
// What the client changes in CEGUI's stock edit boxes beyond their properties (WidgetExtensions.h):
// - The edit box renderer ("Core/Editbox", in place of the core module's): while the box has the
//   input focus it scrolls the text to keep the caret in view as CEGUI does; without the focus it
//   draws the text where EditShowAlign puts it in the look's "TextArea": from the left edge,
//   centred, or flush right less the width of the look's "Caret" imagery (no caret room for a
//   read-only box). The focus then goes on from that place.
// - The maximum text length (MaxTextLength) of Editbox and MultiLineEditbox counts code-page bytes
//   (a character above U+00FF takes 2, GuiString.h): a typed character goes in only while the text
//   without the selection counts fewer bytes than the maximum; otherwise the box fires
//   "EditboxFull" and takes nothing.
#include <CEGUI/WindowRendererSets/Core/Editbox.h>

namespace CEGUI {

class EventArgs;

class ClientEditboxRenderer : public FalagardEditbox {
public:
    static const String TypeName;
    explicit ClientEditboxRenderer(const String& type);
    void render() override;
};

// The typed-character rule above, as a handler of "Window/CharacterKey" (fired before the box
// inserts the character): true (handled, nothing inserted) when the box is full.
bool RefuseCharacterOverByteLength(const EventArgs& args);

// Where unfocused text of `extent` pixels starts in a text area `areaWidth` wide: alignment 0 left,
// 1 centred, 2 right (less `caretWidth`).
float ShowAlignTextOffset(int alignment, float areaWidth, float extent, float caretWidth);

}  // namespace CEGUI
