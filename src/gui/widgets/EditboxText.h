#pragma once
// The GUI window that stands for a native text control ("CEGUI/EditboxText"). While the window's
// tree is shown it owns a control of the platform's native text input laid over the show-text
// window's screen rectangle, and keeps the text, placeholder, colours, masking and keyboard kind
// in step with it. The typed text lives in the control; getActualText reads it back whole and
// every edit fires "ActualTextChanged" (namespace "EditboxText"); Return fires "TextAccepted".
// The field holds GUI text (GuiString.h): a character above U+FFFF, however it comes in (typed,
// pasted, composed or set), is dropped before it enters the field or its limit weighs it.
// The control takes at most MaxTextLength (a property; by default DefaultMaxTextLength), weighed
// as the control weighs typing: what would go beyond is refused whole, and the field shows it
// with its limit.
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/Window.h>

#include <string>

namespace platform {
class NativeTextControl;
}

namespace CEGUI {

class CEditboxText : public ClientWindowType<Window> {
public:
    static const String WidgetTypeName;          // "CEGUI/EditboxText"
    static const String EventNamespace;          // "EditboxText"
    static const String EventActualTextChanged;  // "ActualTextChanged"
    // The player pressed Return in the field (before the focus moves on).
    static const String EventTextAccepted;  // "TextAccepted"
    // What a masked control shows, whatever the mask code point.
    static const char* const MaskedText;  // "******"
    // The control's character limit while a script sets none: a character of U+00FF or above
    // weighs 2, any other 1.
    static constexpr int DefaultMaxTextLength = 1023;

    CEditboxText(const String& type, const String& name);
    ~CEditboxText() override;

    void setShowTextWin(Window* win);
    Window* getShowTextWin();
    // Sets the text without its characters above U+FFFF.
    void setActualText(const String& text, bool fireEvent = false);
    // The control's whole text (the stored text without a control); nothing is cut or replaced.
    const String& getActualText();
    // The same as UTF-8 (characters above U+FFFF dropped, as GuiStr drops them).
    void setActualTextUtf8(const std::string& text, bool fireEvent = false);
    std::string getActualTextUtf8();
    void setActualColor(float r = 1.0f, float g = 1.0f, float b = 1.0f, float a = 1.0f);
    // The placeholder, without its characters above U+FFFF.
    void setEmptyText(const String& text);
    const String& getEmptyText() const { return d_emptyText; }
    void setEmptyColor(float r = 1.0f, float g = 1.0f, float b = 1.0f, float a = 1.0f);
    void setTextMasked(bool masked);
    bool isTextMasked() const { return d_masked; }
    void setMaskCodePoint(unsigned int codePoint);
    unsigned int getMaskCodePoint() const { return d_maskCodePoint; }
    void SetAccountFlag(bool account);
    bool GetAccountFlag() const { return d_account; }
    void SetRelevanceEdit(CEditboxText* box) { d_relevance = box; }
    CEditboxText* GetRelevanceEdit() const { return d_relevance; }
    // The control's character limit ("MaxTextLength"); 0 or below: none.
    void setMaxTextLength(int length);
    int getMaxTextLength() const { return d_maxTextLength; }

    // The native control while one exists.
    platform::NativeTextControl* getNativeControl() const { return d_control; }
    // Creates the control when there is none / removes it when there is one. The GUI manager calls
    // them when an ancestor is shown or hidden. What the player typed stays with the box while
    // it has no control, and a box that had the focus when it went takes it back when it comes
    // (unless another field took it meanwhile), with its caret where it was.
    void showNativeField();
    // Drops the links to a window that goes (show-text window).
    void forgetWindow(Window* window) {
        if (d_showTextWin == window)
            d_showTextWin = nullptr;
    }
    void hideNativeField();

    // Redraws when the control's caret, selection or focus changed since the last drawing (the
    // GUI manager asks the focused box every frame).
    void refreshCaret();

    // The native control's events (forwarded by the GUI manager).
    void onTextFieldBeginEditing();
    void onTextFieldShouldEndEditing();
    void onTextFieldReturn();
    void onTextFieldTextChanged();

    void endInitialisation() override;
    // The control follows the box wherever its screen rectangle goes: moved, resized or
    // re-parented, itself or through an ancestor.
    void notifyScreenAreaChanged(bool recursive = true) override;

protected:
    // A box made in code (createWindow) gets its control when it is added to a window and shown
    // there; one read from a layout has it from the end of its initialisation.
    void setParent(Element* parent) override;
    void onShown(WindowEventArgs& e) override;
    void onHidden(WindowEventArgs& e) override;
    // A release over the box fires nothing (the control takes the touch); clicks still happen.
    void onMouseButtonUp(MouseEventArgs& e) override;
    void onDestructionStarted(WindowEventArgs& e) override;
    virtual void onActualTextChanged(WindowEventArgs& e);
    // The control has no toolkit of its own here: the box draws the control's text (or its
    // placeholder) with the window's font over the show-text window's rectangle, masked in a
    // secure field, with the input method's composition at the caret. While it has the focus it
    // draws a line under the field (red while the control's last change was refused, with the
    // field's limit, "Too long (limit N)", at its right end), the selection and the caret; a text too long for the field scrolls so that the caret stays in
    // view. The text is measured in one pass over its glyphs and only what shows is drawn, so a
    // long text costs in proportion to its length.
    void populateGeometryBuffer() override;

private:
    void refreshShownText();
    // Fires the event in this class's namespace; a handler's failure is logged, not thrown on.
    void fireGuarded(const String& event, WindowEventArgs& e);
    // Puts UTF-8 text into the control, remembering it (a control whose text differs was typed into).
    void putControlText(const std::string& utf8);
    // Where the text starts (x in this window) so that it is aligned when it fits, else scrolled
    // to show the caret at `caretX` from the text's start.
    float textOrigin(float width, float caretX, const Rectf& area);
    // The control's text as it is drawn (masked in a secure field), in code points.
    std::u32string shownCodePoints() const;
    static int hitTest(void* owner, float x);
    static constexpr float kCaretWidth = 2.0f;
    // Lays the control over the show-text window's current screen rectangle.
    void placeNativeField();
    int keyboardType() const;
    static int alignmentOf(Window* win);

    bool d_account = false;
    Window* d_showTextWin = nullptr;
    platform::NativeTextControl* d_control = nullptr;
    String d_actualText;
    float d_actualColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    String d_emptyText;
    float d_emptyColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool d_masked = false;
    unsigned int d_maskCodePoint = 42;
    CEditboxText* d_relevance = nullptr;
    int d_maxTextLength = DefaultMaxTextLength;
    // The text last put into the control, and what a removed control leaves to the next one.
    std::string d_controlText;
    // While "ActualTextChanged" is told of a text set from outside: the control still holds the
    // old text, so the new one is read from d_actualText.
    bool d_telling = false;
    bool d_refocus = false;
    int d_savedCaret = -1;
    int d_savedAnchor = -1;
    // What the last drawing showed: scroll offset, text origin from the area's left, and the
    // control's state.
    float d_scroll = 0.0f;
    float d_drawnOrigin = 0.0f;
    float d_pointsToPixels = 1.0f;
    bool d_drawnFocus = false;
    int d_drawnCaret = -1;
    int d_drawnAnchor = -1;
    bool d_drawnRefused = false;
};

}  // namespace CEGUI
