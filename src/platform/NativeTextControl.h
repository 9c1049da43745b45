#pragma once
// The native text controls laid over the GUI's edit boxes. There is no native toolkit here:
// a control is a small model of what the GUI asked for (frame, text, colours, placeholder,
// secure entry, keyboard and return key types, alignment, focus) that is fed by the SDL text
// events while it has the focus (see NativeTextInput.h). The GUI draws the text itself.
//
// Controls are created, changed and removed through the NativeTextInput_* functions only,
// on the main thread.
#include <memory>
#include <string>

namespace platform {

class NativeTextDelegate;

// Frames are in points, the unit the GUI places the controls in.
struct NativeTextRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

struct NativeTextColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Text alignment values of the GUI: 0 left, 1 centre, 2 right.
enum NativeTextAlignment { NativeTextAlignmentLeft = 0, NativeTextAlignmentCenter = 1, NativeTextAlignmentRight = 2 };

class NativeTextControl {
public:
    enum Kind { SingleLine, MultiLine };

    virtual ~NativeTextControl() = default;
    NativeTextControl(const NativeTextControl&) = delete;
    NativeTextControl& operator=(const NativeTextControl&) = delete;

    Kind kind() const { return m_kind; }
    bool isField() const { return m_kind == SingleLine; }

    NativeTextDelegate* delegate() const { return m_delegate; }

    // The committed text, always valid UTF-8.
    const std::string& text() const { return m_text; }
    // Text being composed by an input method, not yet part of text().
    const std::string& markedText() const { return m_markedText; }
    // Sets the text; null gives the empty text. Invalid UTF-8 is replaced by U+FFFD. The caret
    // goes to the end, with nothing selected.
    void setText(const char* utf8);

    // A control holding text of the Basic Multilingual Plane only: from now on every text that
    // comes in (set, typed, pasted or composed) loses its characters above U+FFFF before the
    // control weighs it, and `dropped` hears of each one. Null lets every character in.
    using DroppedCharacter = void (*)(char32_t c);
    void setDropsAboveBasicPlane(DroppedCharacter dropped) { m_dropped = dropped; }
    // Valid UTF-8 `utf8` as this control takes it in.
    std::string admitted(std::string utf8) const;

    // The caret and the selection, in code points of text(): the selection runs between the
    // anchor and the caret (empty when they are equal).
    int caret() const { return m_caret; }
    int selectionAnchor() const { return m_anchor; }
    int selectionStart() const { return m_caret < m_anchor ? m_caret : m_anchor; }
    int selectionLength() const { return m_caret < m_anchor ? m_anchor - m_caret : m_caret - m_anchor; }
    // Puts the caret at `position` (clamped to the text); with `extend` the anchor stays, so the
    // selection grows or shrinks, else nothing is selected.
    void setCaret(int position, bool extend = false);
    void selectAll();

    // The code point boundary nearest to x (in points, the frame's unit) when the control is
    // pressed there. The GUI that draws the text sets it; without it a press puts the caret at the end.
    using HitTest = int (*)(void* owner, float x);
    void setHitTest(HitTest test, void* owner) {
        m_hitTest = test;
        m_hitOwner = owner;
    }
    int indexAt(float x) const;

    const NativeTextRect& frame() const { return m_frame; }
    void setFrame(const NativeTextRect& frame) { m_frame = frame; }

    const NativeTextColor& textColor() const { return m_textColor; }
    void setTextColor(const NativeTextColor& c) { m_textColor = c; }
    bool hasClearBackground() const { return true; }

    float fontSize() const { return m_fontSize; }
    void setFontSize(float points) { m_fontSize = points; }
    int textAlignment() const { return m_alignment; }
    void setTextAlignment(int alignment) { m_alignment = alignment; }
    int keyboardType() const { return m_keyboardType; }
    void setKeyboardType(int type) { m_keyboardType = type; }
    int returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(int type) { m_returnKeyType = type; }
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool on) { m_secure = on; }

    bool isFirstResponder() const { return m_firstResponder; }

    // Set when the last typed or pasted text was refused (the character limit) and nothing has
    // been typed or moved since: the GUI shows the refusal while it holds.
    bool lastChangeRefused() const { return m_refused; }

protected:
    NativeTextControl(Kind kind, NativeTextDelegate* delegate) : m_kind(kind), m_delegate(delegate) {}

private:
    friend struct NativeTextInputAccess;

    Kind m_kind;
    NativeTextDelegate* m_delegate;
    std::string m_text;
    std::string m_markedText;
    int m_caret = 0;
    int m_anchor = 0;
    HitTest m_hitTest = nullptr;
    void* m_hitOwner = nullptr;
    DroppedCharacter m_dropped = nullptr;
    NativeTextRect m_frame;
    NativeTextColor m_textColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_fontSize = 0.0f;
    int m_alignment = NativeTextAlignmentLeft;
    int m_keyboardType = 0;
    int m_returnKeyType = 0;
    bool m_secure = false;
    bool m_firstResponder = false;
    bool m_removed = false;
    bool m_refused = false;
};

// The multi-line control. It never takes a line break unless its delegate allows it.
class NativeTextView : public NativeTextControl {
public:
    explicit NativeTextView(NativeTextDelegate* delegate) : NativeTextControl(MultiLine, delegate) {}
};

// UTF-8 helpers shared by the controls.
namespace nativetext {
// Valid UTF-8 of `bytes`: every malformed, overlong or surrogate sequence becomes U+FFFD.
std::string SanitizeUtf8(const char* bytes, size_t length);
// The code points of valid UTF-8 text.
std::u32string DecodeUtf8(const std::string& utf8);
std::string EncodeUtf8(const std::u32string& text);
// The number of code points of valid UTF-8 text.
int CodePointCount(const std::string& utf8);
// The weight the character limit counts: 2 for a code point of 0xFF or above, 1 otherwise.
int TextWeight(const std::u32string& text);
}  // namespace nativetext

}  // namespace platform
