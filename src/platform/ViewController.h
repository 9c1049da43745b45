#pragma once
// The GL view controller: the one place where frames, touches, keyboard notifications, memory
// warnings and the native text controls' events enter the game. It runs on the main thread only;
// the frame and the input handlers never overlap.
//
// Positions arrive in points of the view and reach the game manager in drawable pixels: points
// times the view's content scale factor. The shell here hands over positions already mapped from
// the window to the drawable's pixels, with a scale factor of 1.0.
#include <cstdint>

#include "platform/IGameManager.h"
#include "platform/IGuiManager.h"
#include "platform/NativeTextDelegate.h"

namespace platform {

class GLView;

// One touch of a touch event, in points of the view.
struct Touch {
    float x = 0.0f;
    float y = 0.0f;
    float previousX = 0.0f;
    float previousY = 0.0f;
};

// The keyboard's end frame from a keyboard notification, in the screen's portrait coordinates.
struct KeyboardFrame {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class ViewController : public NativeTextDelegate {
public:
    ViewController(GameManagerAccessor gameManager, GuiManagerAccessor guiManager);
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Start-up: takes the view (null when no GL context could be made: "Failed to create ES
    // context" is logged and start-up goes on) and its drawable size in pixels, then hands itself
    // to the game manager (creating it).
    void viewDidLoad(GLView* view, int drawableWidth, int drawableHeight);
    // The view goes away: the game manager's device-created flag is cleared and the context is
    // dropped.
    void viewDidUnload();

    // One frame. The view's context must be current with the drawable bound. Returns false when
    // the frame was skipped because a message box is showing.
    bool drawInRect();

    // Finger events: one call per touch of the set, in order. Cancel makes one call whatever the
    // number of touches.
    void touchesBegan(const Touch* touches, int count);
    void touchesMoved(const Touch* touches, int count);
    void touchesEnded(const Touch* touches, int count);
    void touchesCancelled();
    // The mouse pointer without a press: where it hovers (in points), or that it left the view.
    void pointerHovered(float x, float y);
    void pointerLeft();
    // The wheel turned by `steps` with the pointer at (x, y) in points.
    void mouseWheel(float x, float y, float steps);

    // Keyboard notifications (an on-screen keyboard showing, changing its frame, hiding): the
    // picture and the native controls move up while the keyboard would cover the edited field.
    // A desktop keyboard covers nothing, so the shell sends none of them itself; a host with an
    // on-screen keyboard does.
    void keyboardWillShow(const KeyboardFrame& frame);
    void keyBaordChange(const KeyboardFrame& frame);
    void keyBaordHided();

    // Prints the resident memory and tells the game manager.
    void didReceiveMemoryWarning();

    // The native controls' delegate.
    bool textFieldShouldBeginEditing(MyUITextField* field) override;
    void textFieldDidBeginEditing(MyUITextField* field) override;
    bool textFieldShouldEndEditing(MyUITextField* field) override;
    void textFieldDidEndEditing(MyUITextField* field) override;
    bool textFieldShouldChangeCharacters(MyUITextField* field, NativeTextRange range,
                                         const std::string& replacement) override;
    bool textFieldShouldReturn(MyUITextField* field) override;
    void textChanged() override;
    bool textViewShouldChangeText(NativeTextControl* view, NativeTextRange range, const std::string& text) override;

    // The controller as the game manager and the native text input know it (the opaque view
    // controller is this NativeTextDelegate).
    void* Handle() { return static_cast<NativeTextDelegate*>(this); }

    float contentScaleFactor() const { return m_contentScaleFactor; }
    void setContentScaleFactor(float scale) { m_contentScaleFactor = scale > 0.0f ? scale : 1.0f; }
    GLView* context() const { return m_context; }

    // Set once the device has been created (whatever its result); starts 0.
    uint8_t init = 0;
    // The native field being edited (not owned); set when a field begins editing.
    MyUITextField* TextField = nullptr;
    // The keyboard's top edge from the last keyboard notification; -1 until one arrived.
    float KeyY = -1.0f;
    // 1 while the on-screen keyboard is shown.
    uint8_t KeybordShow = 0;

private:
    IGameManager* GameManager() const;
    IGuiManager::EditBox* FindEditBox(NativeTextControl* control) const;
    // The field's bottom edge in pixels, 0 when the field no longer exists.
    float FieldBottom(NativeTextControl* field) const;
    float KeyboardTop(const KeyboardFrame& frame) const;
    void ShiftBy(float keyboardTop, float bottom);

    GameManagerAccessor m_gameManager;
    GuiManagerAccessor m_guiManager;
    GLView* m_context = nullptr;
    int m_drawableWidth = 0;
    int m_drawableHeight = 0;
    float m_contentScaleFactor = 1.0f;
};

}  // namespace platform
