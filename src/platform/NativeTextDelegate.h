#pragma once
// The receiver of the native text controls' events: one delegate for every text field and text
// view. The application shell implements it and hands the events on to the GUI's edit boxes.
//
// Every message is sent on the main thread, from NativeTextInput_* calls or from
// NativeTextInput_HandleEvent. The default bodies give the answers a control gets from a
// delegate that does not implement the message.
#include <string>

namespace platform {

class NativeTextControl;
class MyUITextField;

// A range of the text in code points.
struct NativeTextRange {
    int location = 0;
    int length = 0;
};

class NativeTextDelegate {
public:
    virtual ~NativeTextDelegate() = default;

    // Single-line fields.
    virtual bool textFieldShouldBeginEditing(MyUITextField* field) {
        (void)field;
        return true;
    }
    virtual void textFieldDidBeginEditing(MyUITextField* field) { (void)field; }
    virtual bool textFieldShouldEndEditing(MyUITextField* field) {
        (void)field;
        return true;
    }
    virtual void textFieldDidEndEditing(MyUITextField* field) { (void)field; }
    // Asked before typed text replaces `range`; the usual answer is the field's own
    // MyUITextField::shouldChangeCharactersInRange (its character limit).
    virtual bool textFieldShouldChangeCharacters(MyUITextField* field, NativeTextRange range,
                                                 const std::string& replacement);
    // The Return key in a field.
    virtual bool textFieldShouldReturn(MyUITextField* field) {
        (void)field;
        return true;
    }
    // The editing-changed action of every single-line field: sent after typing changed its text.
    virtual void textChanged() {}

    // Multi-line views: asked before typed text (or a line break) replaces `range`.
    virtual bool textViewShouldChangeText(NativeTextControl* view, NativeTextRange range, const std::string& text) {
        (void)view;
        (void)range;
        (void)text;
        return true;
    }
};

}  // namespace platform
