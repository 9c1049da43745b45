/*
 * Settles a text field's placeholder text and colour, and judges by weight whether an edit may go
 * ahead; the delegate passes that question to the field, and allows the edit without one.
 */
#include "platform/MyUITextField.h"

#include <algorithm>

namespace platform {

bool NativeTextDelegate::textFieldShouldChangeCharacters(MyUITextField* field, NativeTextRange range,
                                                         const std::string& replacement) {
    return field ? field->shouldChangeCharactersInRange(range, replacement) : true;
}

void MyUITextField::setPlaceholder(const char* utf8) {
    m_placeholder = utf8 ? nativetext::SanitizeUtf8(utf8, std::char_traits<char>::length(utf8)) : std::string();
}

NativeTextColor MyUITextField::placeholderDrawColor() const {
    if (bSetColor)
        return NativeTextColor{r, g, b, a};
    return NativeTextColor{2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 1.0f};  // light grey
}

bool MyUITextField::shouldChangeCharactersInRange(NativeTextRange range, const std::string& replacement) const {
    // A limit below 1 means no limit.
    if (maxCharacterSize < 1)
        return true;
    const std::u32string current = nativetext::DecodeUtf8(text());
    const int size = static_cast<int>(current.size());
    const int start = std::clamp(range.location, 0, size);
    // Bounded by what is left after the clamped `start`, so `substr` can't throw on a stale range.
    const int length = std::clamp(range.length, 0, size - start);
    const int before = nativetext::TextWeight(current);
    const int removed = nativetext::TextWeight(current.substr(start, length));
    const int added = nativetext::TextWeight(nativetext::DecodeUtf8(replacement));
    const int after = before - removed + added;
    // Text already over the limit can still shrink: with limit 10, going from 14 to 13 passes, 14
    // to 15 doesn't.
    return after <= maxCharacterSize || after <= before;
}

}  // namespace platform
