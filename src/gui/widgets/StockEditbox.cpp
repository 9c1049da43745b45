#include "gui/widgets/StockEditbox.h"

#include "gui/text/GuiString.h"
#include "gui/widgets/WidgetAdditions.h"
#include "gui/windows/HandedEventArgs.h"
#include "gui/windows/WindowResourceIndex.h"

#include <CEGUI/Clipboard.h>
#include <CEGUI/Font.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/widgets/Scrollbar.h>

#include <algorithm>
#include <utility>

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

// A double click's selection without the spaces after its word.
template <class Box>
void DropSpacesAfterWord(Box& box) {
    const size_t start = box.getSelectionStartIndex();
    const String& text = box.getText();
    size_t end = box.getSelectionEndIndex();
    while (end > start && end <= text.length() && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    // A selection of spaces alone stays as it is.
    if (end == start || end == box.getSelectionEndIndex())
        return;
    box.setCaretIndex(end);
    box.setSelection(start, end);
}

// A paste as typing would take it: the box's text with the selection replaced by as much of the
// pasted text as fits (`bytesOwn` bytes of the text are the box's own and not counted), and the
// caret after what went in.
struct PastePlan {
    String text;
    size_t caret = 0;
    size_t taken = 0;
    bool cut = false;  // some of the pasted text did not fit
};

template <class Box>
bool PlanPaste(const Box& box, Clipboard& clipboard, bool multiLine, size_t bytesOwn, PastePlan* plan) {
    const String pasted = PastableText(clipboard, multiLine);
    if (box.isReadOnly() || pasted.empty())
        return false;
    const size_t start = box.getSelectionStartIndex();
    plan->text = box.getText();
    plan->text.erase(start, box.getSelectionLength());
    const size_t bytes = ansi_stream_len(plan->text);
    plan->taken = PastedCharactersThatFit(pasted, bytes > bytesOwn ? bytes - bytesOwn : 0, box.getMaxTextLength());
    plan->text.insert(start, pasted, 0, plan->taken);
    plan->caret = start + plan->taken;
    plan->cut = plan->taken < pasted.length();
    return true;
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
    PastePlan plan;
    if (!PlanPaste(*this, clipboard, false, 0, &plan))
        return false;
    WindowEventArgs full(this);
    if (plan.taken > 0 && handleValidityChangeForString(plan.text)) {
        eraseSelectedText(false);
        setText(plan.text);
        setCaretIndex(plan.caret);
    } else if (plan.taken > 0) {
        return false;  // the box's validation string refuses it
    }
    if (plan.cut)
        onEditboxFullEvent(full);
    return plan.taken > 0;
}

void ClientEditbox::onMouseDoubleClicked(MouseEventArgs& e) {
    ClientWindowType<Editbox>::onMouseDoubleClicked(e);
    if (e.button == LeftButton && !isTextMasked())
        DropSpacesAfterWord(*this);
}

// One of the box's settings whose setter lays the text out: the library's property while the box has
// a font, the setting kept otherwise.
class ClientMultiLineEditbox::KeptSetting : public Property {
public:
    KeptSetting(Property& stock, bool ClientMultiLineEditbox::*flag)
        : Property(stock.getName(), stock.getHelp(), stock.getDefault(nullptr), stock.doesWriteXML(),
                   stock.getDataType(), stock.getOrigin()),
          d_stock(stock), d_flag(flag) {}
    String get(const PropertyReceiver* receiver) const override { return d_stock.get(receiver); }
    void set(PropertyReceiver* receiver, const String& value) override {
        auto* box = static_cast<ClientMultiLineEditbox*>(receiver);
        if (box->getFont()) {
            d_stock.set(receiver, value);
        } else if (d_flag) {
            box->*d_flag = PropertyHelper<bool>::fromString(value);
        } else {  // the caret
            const size_t last = box->getText().empty() ? 0 : box->getText().length() - 1;
            box->d_caretPos = std::min<size_t>(PropertyHelper<uint>::fromString(value), last);
            box->invalidate();
        }
    }
    String getDefault(const PropertyReceiver* receiver) const override { return d_stock.getDefault(receiver); }
    Property* clone() const override { return new KeptSetting(*this); }

private:
    Property& d_stock;
    bool ClientMultiLineEditbox::*d_flag;
};

ClientMultiLineEditbox::ClientMultiLineEditbox(const String& type, const String& name)
    : ClientWindowType<MultiLineEditbox>(type, name) {
    const std::pair<const char*, bool ClientMultiLineEditbox::*> settings[] = {
        {"WordWrap", &ClientMultiLineEditbox::d_wordWrap},
        {"CaretIndex", nullptr},
        {"ForceVertScrollbar", &ClientMultiLineEditbox::d_forceVertScroll},
        {"ForceHorzScrollbar", &ClientMultiLineEditbox::d_forceHorzScroll},
    };
    size_t kept = 0;
    for (const auto& setting : settings) {
        if (!isPropertyPresent(setting.first))
            continue;
        d_keptSettings[kept] = new KeptSetting(*getPropertyInstance(setting.first), setting.second);
        removeProperty(setting.first);
        addProperty(d_keptSettings[kept++]);
    }
}

ClientMultiLineEditbox::~ClientMultiLineEditbox() {
    for (KeptSetting* setting : d_keptSettings)
        delete setting;
}

void ClientMultiLineEditbox::initialiseComponents() {
    if (getFont()) {
        ClientWindowType<MultiLineEditbox>::initialiseComponents();
        return;
    }
    // The library's steps less the layout of the text, which the font's arrival makes.
    for (Scrollbar* bar : {getVertScrollbar(), getHorzScrollbar()})
        bar->subscribeEvent(
            Scrollbar::EventScrollPositionChanged,
            Event::Subscriber(&ClientMultiLineEditbox::handle_scrollChange, static_cast<MultiLineEditbox*>(this)));
    performChildWindowLayout();
}

void ClientMultiLineEditbox::onMouseButtonDown(MouseEventArgs& e) {
    if (getFont())
        MultiLineEditbox::onMouseButtonDown(e);
    else
        Window::onMouseButtonDown(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
}

void ClientMultiLineEditbox::onMouseButtonUp(MouseEventArgs& e) {
    if (getFont())
        MultiLineEditbox::onMouseButtonUp(e);
    else
        Window::onMouseButtonUp(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
}

void ClientMultiLineEditbox::onMouseTripleClicked(MouseEventArgs& e) {
    if (getFont())
        MultiLineEditbox::onMouseTripleClicked(e);
    else
        Window::onMouseTripleClicked(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
}

void ClientMultiLineEditbox::onMouseMove(MouseEventArgs& e) {
    if (getFont())
        MultiLineEditbox::onMouseMove(e);
    else
        Window::onMouseMove(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
}

void ClientMultiLineEditbox::onMouseWheel(MouseEventArgs& e) {
    if (getFont())
        MultiLineEditbox::onMouseWheel(e);
    else
        Window::onMouseWheel(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
}

void ClientMultiLineEditbox::onCaptureLost(WindowEventArgs& e) {
    if (getFont())
        MultiLineEditbox::onCaptureLost(e);
    else
        Window::onCaptureLost(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
}

void ClientMultiLineEditbox::onCharacter(KeyEventArgs& e) {
    if (getFont())
        MultiLineEditbox::onCharacter(e);
    else
        Window::onCharacter(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
}

void ClientMultiLineEditbox::onKeyDown(KeyEventArgs& e) {
    if (getFont())
        MultiLineEditbox::onKeyDown(e);
    else
        Window::onKeyDown(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
}

void ClientMultiLineEditbox::onTextChanged(WindowEventArgs& e) {
    if (getFont()) {
        ClientWindowType<MultiLineEditbox>::onTextChanged(e);
        return;
    }
    // The library's steps less the layout: the text ends in a line feed, the selection goes.
    String text = getText();
    const bool dropped = DropAboveBmp(text);
    if (text.empty() || text[text.length() - 1] != '\n') {
        text.append(1, '\n');
        setText(text);
        return;
    }
    if (dropped) {
        setText(text);
        return;
    }
    gui::NoteWindowText(this);
    Window::onTextChanged(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
    clearSelection();
    d_caretPos = std::min(d_caretPos, text.length() - 1);
    ++e.handled;
}

void ClientMultiLineEditbox::onSized(ElementEventArgs& e) {
    if (getFont())
        MultiLineEditbox::onSized(e);
    else
        Window::onSized(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
}

void ClientMultiLineEditbox::onFontChanged(WindowEventArgs& e) {
    if (getFont()) {
        ClientWindowType<MultiLineEditbox>::onFontChanged(e);
        return;
    }
    gui::RereadWindowResources(this);
    Window::onFontChanged(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
}

bool ClientMultiLineEditbox::performPaste(Clipboard& clipboard) {
    if (!getFont())
        return false;  // nothing typed or pasted goes into a box that cannot show it
    PastePlan plan;
    // The box's text ends in a line feed of its own, which the maximum does not count.
    if (!PlanPaste(*this, clipboard, true, 1, &plan))
        return false;
    WindowEventArgs full(this);
    if (plan.taken > 0) {
        clearSelection();
        setText(plan.text);
        setCaretIndex(plan.caret);
    }
    if (plan.cut)
        onEditboxFullEvent(full);
    return plan.taken > 0;
}

void ClientMultiLineEditbox::onMouseDoubleClicked(MouseEventArgs& e) {
    if (!getFont()) {
        Window::onMouseDoubleClicked(e);  // NOLINT(bugprone-parent-virtual-call): the box's own step lays the text out
        return;
    }
    ClientWindowType<MultiLineEditbox>::onMouseDoubleClicked(e);
    if (e.button == LeftButton)
        DropSpacesAfterWord(*this);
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
    const KeyEventArgs* typed = gui::HandedArgs<KeyEventArgs>(args);
    if (!typed || typed->handled != 0)
        return false;
    const KeyEventArgs& key = *typed;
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
