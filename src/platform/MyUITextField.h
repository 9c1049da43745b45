#pragma once
// The single-line control: a field with a placeholder of its own colour and a character limit.
#include "platform/NativeTextControl.h"
#include "platform/NativeTextDelegate.h"

namespace platform {

class MyUITextField : public NativeTextControl {
public:
    explicit MyUITextField(NativeTextDelegate* delegate) : NativeTextControl(SingleLine, delegate) {}

    // Placeholder colour: used when bSetColor is set, else light grey.
    bool bSetColor = false;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    // The character limit; below 1 means none.
    int maxCharacterSize = -1;

    const std::string& placeholder() const { return m_placeholder; }
    // Null gives the empty text.
    void setPlaceholder(const char* utf8);

    // The colour the placeholder is drawn in.
    NativeTextColor placeholderDrawColor() const;

    // The character limit: whether replacing `range` of the text by `replacement` keeps the
    // weight of the text (2 per code point of 0xFF or above, 1 per other) within
    // maxCharacterSize. A change that does not make the text heavier is always allowed, so an
    // over-long text set by the program can still be shortened. The replacement counts once and the
    // replaced range leaves the count: counted twice, a field of 10 would refuse its tenth character.
    bool shouldChangeCharactersInRange(NativeTextRange range, const std::string& replacement) const;

private:
    std::string m_placeholder;
};

}  // namespace platform
