#include "gui/widgets/StockEditbox.h"

#include "gui/text/GuiString.h"
#include "gui/widgets/WidgetExtensions.h"

#include <CEGUI/Clipboard.h>
#include <CEGUI/Font.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookFeel.h>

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

// The clipboard's text with its line ends as the box takes them: spaces in a single line (CR LF
// as one), line feeds in a multi-line box.
String PastableText(Clipboard& clipboard, bool multiLine) {
    const String text = clipboard.getText();
    String out;
    out.reserve(text.length());
    for (size_t i = 0; i < text.length(); ++i) {
        const utf32 c = text[i];
        if (c == '\r' && i + 1 < text.length() && text[i + 1] == '\n')
            continue;  // the line feed after it stands for both
        if (c == '\r' || c == '\n')
            out += multiLine ? utf32('\n') : utf32(' ');
        else if (c == '\t' && !multiLine)
            out += utf32(' ');
        else
            out += c;
    }
    return out;
}

// Where a double click's selection ends once the spaces after its word are left out.
size_t WordEnd(const String& text, size_t start, size_t end) {
    while (end > start && end <= text.length() && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return end;
}

}  // namespace

size_t PastedCharactersThatFit(const String& pasted, size_t bytes, size_t maximum) {
    size_t taken = 0;
    for (; taken < pasted.length() && bytes < maximum; ++taken)
        bytes += pasted[taken] > 0xFF ? 2 : 1;
    return taken;
}

bool ClientEditbox::performCopy(Clipboard& clipboard) {
    return !isTextMasked() && Editbox::performCopy(clipboard);
}

bool ClientEditbox::performCut(Clipboard& clipboard) {
    return !isTextMasked() && Editbox::performCut(clipboard);
}

bool ClientEditbox::performPaste(Clipboard& clipboard) {
    if (isReadOnly())
        return false;
    const String pasted = PastableText(clipboard, false);
    if (pasted.empty())
        return false;
    const size_t start = getSelectionStartIndex();
    String text = getText();
    text.erase(start, getSelectionLength());
    const size_t taken = PastedCharactersThatFit(pasted, ansi_stream_len(text), getMaxTextLength());
    WindowEventArgs full(this);
    if (taken == 0) {
        onEditboxFullEvent(full);
        return false;
    }
    text.insert(start, pasted, 0, taken);
    if (!handleValidityChangeForString(text))
        return false;
    eraseSelectedText(false);
    setText(text);
    setCaretIndex(start + taken);
    if (taken < pasted.length())
        onEditboxFullEvent(full);
    return true;
}

void ClientEditbox::onMouseDoubleClicked(MouseEventArgs& e) {
    Editbox::onMouseDoubleClicked(e);
    if (e.button != LeftButton || isTextMasked() || getSelectionLength() == 0)
        return;
    const size_t start = getSelectionStartIndex();
    const size_t end = WordEnd(getText(), start, getSelectionEndIndex());
    if (end == start || end == getSelectionEndIndex())
        return;
    setCaretIndex(end);
    setSelection(start, end);
}

void ClientMultiLineEditbox::onMouseDoubleClicked(MouseEventArgs& e) {
    MultiLineEditbox::onMouseDoubleClicked(e);
    if (e.button != LeftButton || getSelectionLength() == 0)
        return;
    const size_t start = getSelectionStartIndex();
    const size_t end = WordEnd(getText(), start, getSelectionEndIndex());
    if (end == start || end == getSelectionEndIndex())
        return;
    setCaretIndex(end);
    setSelection(start, end);
}

bool ClientMultiLineEditbox::performPaste(Clipboard& clipboard) {
    if (isReadOnly())
        return false;
    const String pasted = PastableText(clipboard, true);
    if (pasted.empty())
        return false;
    const size_t start = getSelectionStartIndex();
    String text = getText();
    text.erase(start, getSelectionLength());
    // The box's text ends in a line feed of its own, which the maximum does not count.
    const size_t bytes = text.empty() ? 0 : ansi_stream_len(text) - 1;
    const size_t taken = PastedCharactersThatFit(pasted, bytes, getMaxTextLength());
    WindowEventArgs full(this);
    if (taken == 0) {
        onEditboxFullEvent(full);
        return false;
    }
    text.insert(start, pasted, 0, taken);
    clearSelection();
    setText(text);
    setCaretIndex(start + taken);
    if (taken < pasted.length())
        onEditboxFullEvent(full);
    return true;
}

void RegisterClientEditboxes() {
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    for (const String& type : {Editbox::WidgetTypeName, MultiLineEditbox::WidgetTypeName})
        if (factories.isFactoryPresent(type))
            factories.removeFactory(type);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientEditbox>>();
    WindowFactoryManager::addFactory<TplWindowFactory<ClientMultiLineEditbox>>();
}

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
