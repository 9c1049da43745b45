#pragma once
// The GUI side as the application shell sees it (platform::IGuiManager), served by the GUI
// stand-in of FakeGuiEditBoxes.h. Header-only, like that stand-in.
#include "platform/IGuiManager.h"
#include "support/FakeGuiEditBoxes.h"

#include <string>
#include <vector>

namespace testsupport {

class FakeShellGui : public platform::IGuiManager {
public:
    explicit FakeShellGui(FakeGuiManager& gui) : m_gui(gui), m_previous(Slot()) { Slot() = this; }
    ~FakeShellGui() override {
        if (Slot() == this)
            Slot() = m_previous;
    }

    // The accessor the shell is given: the last live instance.
    static platform::IGuiManager* Accessor(int) { return Slot(); }

    EditBox* FindEditBox(platform::NativeTextControl* control) override { return Box(m_gui.Find(control)); }
    EditBox* GetFocusExitBox() override { return Box(m_gui.GetFocusExitBox()); }
    platform::NativeTextControl* GetNativeControl(EditBox* box) override { return Fake(box)->nativeControl(); }
    void onTextFieldBeginEditing(EditBox* box) override { Fake(box)->onTextFieldBeginEditing(); }
    void onTextFieldShouldEndEditing(EditBox* box) override { Fake(box)->onTextFieldShouldEndEditing(); }
    void onTextFieldEndEditing(EditBox* box) override { Fake(box)->onTextFieldEndEditing(); }
    void onTextFieldReturn(EditBox* box) override { Fake(box)->onTextFieldReturn(); }
    void onTextFieldTextChanged(EditBox* box) override { Fake(box)->onTextFieldTextChanged(); }
    // An edit box of the GUI's own has the keyboard while `guiEditFocus` is set; what it is given
    // is written down in `guiEditCalls` ("text:...", "down:KEY:MODIFIERS", "up:...", "request:N"), and so
    // is every other key the GUI is given ("key down:SCANCODE:MODIFIERS", "key up:...").
    bool GuiEditHasFocus() override { return guiEditFocus; }
    void InjectEditText(const char* utf8) override { guiEditCalls.push_back(std::string("text:") + utf8); }
    void InjectEditKey(EditKey key, bool down, int modifiers) override {
        guiEditCalls.push_back(std::string(down ? "down:" : "up:") + std::to_string(key) + ":" +
                               std::to_string(modifiers));
    }
    void InjectKey(int scanCode, bool down, int modifiers) override {
        guiEditCalls.push_back(std::string(down ? "key down:" : "key up:") + std::to_string(scanCode) + ":" +
                               std::to_string(modifiers));
    }
    void InjectEditRequest(EditRequest request) override {
        guiEditCalls.push_back("request:" + std::to_string(request));
    }

    bool guiEditFocus = false;
    std::vector<std::string> guiEditCalls;

private:
    static FakeShellGui*& Slot() {
        static FakeShellGui* current = nullptr;
        return current;
    }
    static EditBox* Box(FakeEditboxText* box) { return reinterpret_cast<EditBox*>(box); }
    static FakeEditboxText* Fake(EditBox* box) { return reinterpret_cast<FakeEditboxText*>(box); }

    FakeGuiManager& m_gui;
    FakeShellGui* m_previous;
};

}  // namespace testsupport
