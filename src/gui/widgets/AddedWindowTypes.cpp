/*
 * Keeps a percentage text and a check mark in step with the state behind them. The progress
 * window's setters rebuild its text through formatProgressText, and its renderer compares the two
 * again before drawing. For the menu item, a mouse release goes through setChecked, which stores
 * the state, asks for a redraw and then fires the event; the renderer reads that state at draw
 * time to pick the mark.
 */
#include "gui/widgets/AddedWindowTypes.h"

#include "foundation/text/Utf8.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/Logger.h>
#include <CEGUI/falagard/WidgetLookFeel.h>

#include <cmath>
#include <cstdio>

namespace CEGUI {

const String CProgressText::WidgetTypeName("CEGUI/ProgressText");
const String CProgressText::EventNamespace("ProgressText");
const String CFalagardExProgressText::TypeName("FalagardEx/ProgressText");
const String MenuCheckItem::WidgetTypeName("CEGUI/MenuCheckItem");
const String MenuCheckItem::EventNamespace("MenuCheckItem");
const String MenuCheckItem::EventChecked("Checked");
const String FalagardMenuCheckItem::TypeName("Falagard/MenuCheckItem");
const String MenuCheckItem::CheckedIconState("CheckedIcon");
const String MenuCheckItem::UnCheckedIconState("UnCheckedIcon");

CProgressText::CProgressText(const String& type, const String& name) : ClientWindowType<Window>(type, name) {
    setText(formatProgressText());
}

void CProgressText::setAffixText(const std::string& affix) {
    d_affix = affix;
    setText(formatProgressText());
}

void CProgressText::setPrefixFlag(bool prefix) {
    d_prefix = prefix;
    setText(formatProgressText());
}

void CProgressText::setProgress(float progress) {
    // Compared after clamping, so setting 1.5 on a window already at 1 changes nothing.
    const float kept = progress >= 1.0f ? 1.0f : (progress > 0.0f ? progress : 0.0f);  // NaN gives 0
    if (kept == d_progress)
        return;
    d_progress = kept;
    setText(formatProgressText());
    invalidate(false);
}

std::string CProgressText::formatProgressText() const {
    // The fraction is dropped, not rounded: 0.456 shows 45%, and 100% appears only at a progress
    // of 1.
    const int n = static_cast<int>(d_progress * 100.0f);
    // One byte past the most shown, so that a cut can see whether a character starts there.
    char buffer[MaxTextBytes + 2];
    // snprintf returns the length the whole text would have had, so a value above MaxTextBytes
    // means a cut: an affix of 253 bytes with "45%" needs 256. The affix is passed as an argument,
    // so a percent sign in it prints as it stands.
    int written;
    if (!d_affix.empty() && d_prefix)
        written = std::snprintf(buffer, sizeof(buffer), "%s%d%%", d_affix.c_str(), n);
    else if (!d_affix.empty())
        written = std::snprintf(buffer, sizeof(buffer), "%d%%%s", n, d_affix.c_str());
    else
        written = std::snprintf(buffer, sizeof(buffer), "%d%%", n);
    if (written < 0)
        return std::string();
    // Cut: a character whose bytes did not all fit is dropped.
    const size_t length = static_cast<size_t>(written) > MaxTextBytes ? ::utf8::CharacterStart(buffer, MaxTextBytes)
                                                                      : static_cast<size_t>(written);
    return std::string(buffer, length);
}

CFalagardExProgressText::CFalagardExProgressText(const String& type) : RichStaticTextRenderer(type) {}

void CFalagardExProgressText::render() {
    // The window's text follows its progress; a text set from elsewhere is put back.
    if (auto* progress = dynamic_cast<CProgressText*>(d_window)) {
        const String text(progress->formatProgressText());
        // The comparison keeps an ordinary redraw from setting the same text again.
        if (progress->getText() != text)
            progress->setText(text);
    }
    RichStaticTextRenderer::render();
}

MenuCheckItem::MenuCheckItem(const String& type, const String& name) : ClientWindowType<MenuItem>(type, name) {}

void MenuCheckItem::setChecked(bool checked, bool fireEvent) {
    if (checked == d_checked)
        return;
    // Stored before the event fires, so a handler that calls isChecked gets the new state, and one
    // that sets the same state again returns at the test above.
    d_checked = checked;
    invalidate(false);
    if (fireEvent) {
        WindowEventArgs args(this);
        // The class name is needed: the parameter fireEvent hides the method of that name.
        Window::fireEvent(EventChecked, args, EventNamespace);
    }
}

void MenuCheckItem::onMouseButtonUp(MouseEventArgs& e) {
    // Toggles only when the item is pushed and the release lands on it; a release elsewhere is
    // still marked handled. This runs before the base class handles the release, so the pushed
    // state is read as the press left it.
    if (e.button == LeftButton && isPushed()) {
        Window* sheet = getGUIContext().getRootWindow();
        if (sheet && sheet->getTargetChildAtPosition(e.position) == this)
            setChecked(!d_checked, true);
        ++e.handled;
    }
    MenuItem::onMouseButtonUp(e);
}

FalagardMenuCheckItem::FalagardMenuCheckItem(const String& type) : FalagardMenuItem(type) {}

void FalagardMenuCheckItem::render() {
    // The cast is unchecked, so this renderer must be given to MenuCheckItem windows only.
    auto* item = static_cast<MenuCheckItem*>(d_window);
    const WidgetLookFeel& look = getLookNFeel();
    const String prefix = item->isEffectiveDisabled() ? "Disabled" : "Enabled";
    String state;
    if (item->isPushed())
        state = item->isHovering() ? "Pushed" : "PushedOff";
    else
        state = item->isHovering() ? "Hover" : "Normal";
    // A disabled item that is pushed but not hovered asks for "DisabledPushedOff" and falls back
    // to "DisabledNormal". The fallback is not looked up first, so a look needs both Normal
    // states.
    const String imagery = look.isStateImageryPresent(prefix + state) ? prefix + state : prefix + "Normal";
    look.getStateImagery(imagery).render(*d_window);
    // A look without the marks (a plain menu item look) draws the item without them: said once a look.
    const String& mark = item->isChecked() ? MenuCheckItem::CheckedIconState : MenuCheckItem::UnCheckedIconState;
    // Drawn after the item's own imagery, so the mark lies on top of it.
    if (look.isStateImageryPresent(mark)) {
        look.getStateImagery(mark).render(*d_window);
    } else if (d_looksWithoutMarks.insert(look.getName()).second) {
        Logger::getSingleton().logEvent("Falagard/MenuCheckItem: the look '" + look.getName() + "' of '" +
                                            d_window->getNamePath() + "' has no state \"" + mark +
                                            "\": its check items show no mark.",
                                        Warnings);
    }
}

}  // namespace CEGUI
