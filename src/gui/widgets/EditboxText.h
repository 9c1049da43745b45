#pragma once
// The GUI window that stands for a native text control ("CEGUI/EditboxText"). While the window's
// tree is shown it owns a control of the platform's native text input laid over the show-text
// window's screen rectangle, and keeps the text, placeholder, colours, masking and keyboard kind
// in step with it. The typed text lives in the control; getActualText reads it back and every
// edit fires "ActualTextChanged" (namespace "EditboxText").
#include <CEGUI/Window.h>

#include <string>

namespace platform {
class NativeTextControl;
}

namespace CEGUI {

class CEditboxText : public Window {
public:
    static const String WidgetTypeName;          // "CEGUI/EditboxText"
    static const String EventNamespace;          // "EditboxText"
    static const String EventActualTextChanged;  // "ActualTextChanged"
    // What a masked control shows, whatever the mask code point.
    static const char* const MaskedText;  // "******"
    // Longest text read back from the control, in characters.
    static const int MaxReadBack = 1023;

    CEditboxText(const String& type, const String& name);
    ~CEditboxText() override;

    void setShowTextWin(Window* win);
    Window* getShowTextWin();
    void setActualText(const String& text, bool fireEvent = false);
    const String& getActualText();
    void setActualColor(float r = 1.0f, float g = 1.0f, float b = 1.0f, float a = 1.0f);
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

    // The native control while one exists.
    platform::NativeTextControl* getNativeControl() const { return d_control; }
    // Creates the control when there is none / removes it when there is one. The GUI manager calls
    // them when an ancestor is shown or hidden.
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
    void onShown(WindowEventArgs& e) override;
    void onHidden(WindowEventArgs& e) override;
    // A release over the box fires nothing (the control takes the touch); clicks still happen.
    void onMouseButtonUp(MouseEventArgs& e) override;
    void onDestructionStarted(WindowEventArgs& e) override;
    virtual void onActualTextChanged(WindowEventArgs& e);
    // The control has no toolkit of its own here: the box draws the control's text (or its
    // placeholder) with the window's font over the show-text window's rectangle, masked in a
    // secure field, with the input method's composition at the caret. While it has the focus it
    // draws a line under the field, the selection and the caret; a text too long for the field
    // scrolls so that the caret stays in view.
    void populateGeometryBuffer() override;

private:
    void refreshShownText();
    // Where the text starts (x in this window) so that it is aligned when it fits, else scrolled
    // to show the caret at `caretX` from the text's start.
    float textOrigin(const Font& font, const String& shown, float caretX, const Rectf& area);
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
    // What the last drawing showed: scroll offset, text origin from the area's left, and the
    // control's state.
    float d_scroll = 0.0f;
    float d_drawnOrigin = 0.0f;
    float d_pointsToPixels = 1.0f;
    bool d_drawnFocus = false;
    int d_drawnCaret = -1;
    int d_drawnAnchor = -1;
};

}  // namespace CEGUI
