#pragma once
// A stand-in for the GUI side that the native text controls serve, until the GUI exists: the
// GUI manager's map from native text control to edit box, its focus edit box, and edit boxes
// with the callbacks the application shell forwards the controls' events to.
//
// Each box creates and removes its native control through the NativeTextInput_* functions as
// the real edit box does, and records the callbacks it receives. (FakeShellGui.h serves it to
// the shell as a platform::IGuiManager.)
// Header-only, so that any test binary linking `platform` can use it.
#include <map>
#include <string>
#include <vector>

#include "platform/NativeTextInput.h"

namespace testsupport {

class FakeGuiManager;

class FakeEditboxText {
public:
    FakeEditboxText(FakeGuiManager& gui, std::string name) : m_gui(gui), m_name(std::move(name)) {}
    ~FakeEditboxText() { Hide(); }
    FakeEditboxText(const FakeEditboxText&) = delete;
    FakeEditboxText& operator=(const FakeEditboxText&) = delete;

    const std::string& name() const { return m_name; }
    platform::NativeTextControl* nativeControl() const { return m_control; }

    // Showing the box: creates its native control over (x, y, width, height) pixels with the
    // traits the edit box fills, and maps it to this box. Nothing when it already has one.
    inline platform::NativeTextControl* Show(platform::NativeTextDelegate* viewController, int x, int y, int width,
                                             int height, const std::string& text = std::string(), bool masked = false,
                                             bool account = false);
    // Hiding the box: unmaps and removes the native control.
    inline void Hide();

    void SetRelevanceEdit(FakeEditboxText* next) { m_relevance = next; }
    FakeEditboxText* GetRelevanceEdit() const { return m_relevance; }

    // The callbacks.
    inline void onTextFieldBeginEditing();
    inline void onTextFieldShouldEndEditing();
    void onTextFieldEndEditing() { calls.push_back("EndEditing"); }
    inline void onTextFieldReturn();
    void onTextFieldTextChanged() {
        calls.push_back("TextChanged");
        ++textChangedEvents;
    }

    // The callbacks received, in order: "BeginEditing", "ShouldEndEditing", "EndEditing",
    // "Return", "TextChanged".
    std::vector<std::string> calls;
    int textChangedEvents = 0;

private:
    FakeGuiManager& m_gui;
    std::string m_name;
    platform::NativeTextControl* m_control = nullptr;
    FakeEditboxText* m_relevance = nullptr;
};

class FakeGuiManager {
public:
    // The text-view map: native control -> the edit box that owns it.
    std::map<platform::NativeTextControl*, FakeEditboxText*> textViewMap;

    // The box that owns `control`, or null (a missing key or a null box: no box owns it).
    FakeEditboxText* Find(platform::NativeTextControl* control) const {
        auto it = textViewMap.find(control);
        return it == textViewMap.end() ? nullptr : it->second;
    }
    FakeEditboxText* GetFocusExitBox() const { return m_focus; }
    void SetFocusExitBox(FakeEditboxText* box) { m_focus = box; }

private:
    FakeEditboxText* m_focus = nullptr;
};

inline platform::NativeTextControl* FakeEditboxText::Show(platform::NativeTextDelegate* viewController, int x, int y,
                                                          int width, int height, const std::string& text, bool masked,
                                                          bool account) {
    if (m_control)
        return m_control;
    NativeTextInputTraits traits;
    traits.keyboardType = account ? 7 : (masked ? 1 : 0);
    traits.secureTextEntry = masked ? 1 : 0;
    m_control = NativeTextInput_Create(viewController, x, y, width, height, &traits, text.c_str(), 1.0f, "");
    if (m_control)
        m_gui.textViewMap[m_control] = this;
    return m_control;
}

inline void FakeEditboxText::Hide() {
    if (!m_control)
        return;
    m_gui.textViewMap.erase(m_control);
    if (m_gui.GetFocusExitBox() == this)
        m_gui.SetFocusExitBox(nullptr);
    NativeTextInput_Remove(nullptr, m_control);
    m_control = nullptr;
}

inline void FakeEditboxText::onTextFieldBeginEditing() {
    calls.push_back("BeginEditing");
    m_gui.SetFocusExitBox(this);
}

inline void FakeEditboxText::onTextFieldShouldEndEditing() {
    calls.push_back("ShouldEndEditing");
    m_gui.SetFocusExitBox(nullptr);
}

inline void FakeEditboxText::onTextFieldReturn() {
    calls.push_back("Return");
    NativeTextInput_ResignFirstResponder(m_control);
    if (m_relevance && m_relevance->m_control)
        NativeTextInput_BecomeFirstResponder(m_relevance->m_control);
}

}  // namespace testsupport
