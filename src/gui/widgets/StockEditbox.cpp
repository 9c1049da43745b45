#include "gui/widgets/StockEditbox.h"

#include "gui/text/GuiString.h"
#include "gui/widgets/WidgetExtensions.h"

#include <CEGUI/Font.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/widgets/MultiLineEditbox.h>

namespace CEGUI {

const String ClientEditboxRenderer::TypeName("Core/Editbox");

ClientEditboxRenderer::ClientEditboxRenderer(const String& type) : FalagardEditbox(type) {}

float ShowAlignTextOffset(int alignment, float areaWidth, float extent, float caretWidth) {
    switch (alignment) {
    case 1:
        return (areaWidth - extent) / 2.0f;
    case 2:
        return areaWidth - extent - caretWidth;
    default:
        return 0.0f;
    }
}

void ClientEditboxRenderer::render() {
    const int alignment = GetEditShowAlign(d_window);
    const Font* font = d_window->getFont();
    if (editboxIsFocussed() || !font) {
        FalagardEditbox::render();
        return;
    }
    const WidgetLookFeel& look = getLookNFeel();
    renderBaseImagery(look);
    String visual;
    setupVisualString(visual);
    const Rectf area(look.getNamedArea("TextArea").getArea().getPixelRect(*d_window));
    const float caret =
        editboxIsReadOnly() ? 0.0f : look.getImagerySection("Caret").getBoundingRect(*d_window, area).getWidth();
    const float offset = ShowAlignTextOffset(alignment, area.getWidth(), font->getTextExtent(visual), caret);
    renderTextNoBidi(look, visual, area, offset);
    // The focus takes the text on from here (the offset counts from the left for left-aligned text).
    if (d_textFormatting == HTF_LEFT_ALIGNED)
        d_lastTextOffset = offset;
}

namespace {

// Whether the box takes the character at all (as the box itself decides before it looks at the
// length), and its text without the selection.
template <class Box>
bool Takes(const Box* box, const KeyEventArgs& key, String& rest) {
    if (!box->hasInputFocus() || box->isReadOnly() || !box->getFont() ||
        !box->getFont()->isCodepointAvailable(key.codepoint))
        return false;
    rest = box->getText();
    rest.erase(box->getSelectionStartIndex(), box->getSelectionLength());
    return true;
}

bool Full(Window* box, const String& eventNamespace, const String& event) {
    WindowEventArgs args(box);
    box->fireEvent(event, args, eventNamespace);
    return true;
}

}  // namespace

bool RefuseCharacterOverByteLength(const EventArgs& args) {
    const KeyEventArgs& key = static_cast<const KeyEventArgs&>(args);
    if (key.handled != 0)
        return false;
    String rest;
    if (Editbox* box = dynamic_cast<Editbox*>(key.window)) {
        if (Takes(box, key, rest) && ansi_stream_len(rest) >= box->getMaxTextLength())
            return Full(box, Editbox::EventNamespace, Editbox::EventEditboxFull);
    } else if (MultiLineEditbox* lines = dynamic_cast<MultiLineEditbox*>(key.window)) {
        // The box's text always ends in a line feed of its own, which the maximum does not count.
        if (Takes(lines, key, rest) && !rest.empty() && ansi_stream_len(rest) - 1 >= lines->getMaxTextLength())
            return Full(lines, MultiLineEditbox::EventNamespace, MultiLineEditbox::EventEditboxFull);
    }
    return false;
}

}  // namespace CEGUI
