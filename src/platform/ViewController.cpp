/*
 * Passes view, touch, pointer, keyboard and text field events on to the game and GUI managers,
 * fetched through accessors at each use and skipped when null. viewDidLoad has to come before
 * drawInRect, since it stores the drawable size with which the first frame creates the device. The
 * keyboard handlers and textFieldDidBeginEditing share TextField, KeybordShow and KeyY: when the
 * edited field's bottom lies below the keyboard's top, the game's translation and the native
 * controls' shift are set to the same negative value.
 */
#include "platform/ViewController.h"

#include "foundation/Win32.h"
#include "platform/DeviceServices.h"
#include "platform/GLView.h"
#include "platform/MyUITextField.h"
#include "platform/NativeTextInput.h"

#include <EGL/egl.h>

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

// Pixels kept between the edited field's bottom and the keyboard's top.
const float kKeyboardMargin = 50.0f;
// Height in points of a tablet screen held in landscape.
const float kTabletLandscapeHeight = 768.0f;

bool IsPhone() {
    return GetUserInterfaceIdiom() == 0;
}

// Only compares the pointer with the live controls and never reads through it, so a control
// already freed may be passed.
bool IsLiveControl(NativeTextControl* control) {
    if (!control)
        return false;
    const std::vector<NativeTextControl*> controls = NativeTextInput_GetControls();
    return std::find(controls.begin(), controls.end(), control) != controls.end();
}

}  // namespace

ViewController::ViewController(GameManagerAccessor gameManager, GuiManagerAccessor guiManager)
    : m_gameManager(gameManager), m_guiManager(guiManager) {}

ViewController::~ViewController() = default;

IGameManager* ViewController::GameManager() const {
    return m_gameManager ? m_gameManager(1) : nullptr;
}

// Null when the control is null, there is no GUI manager, or no edit box belongs to the control. A
// box found therefore means that m_guiManager(0) has just given a manager, which is why the
// callbacks below call it unchecked.
IGuiManager::EditBox* ViewController::FindEditBox(NativeTextControl* control) const {
    if (!control || !m_guiManager)
        return nullptr;
    IGuiManager* gui = m_guiManager(0);
    return gui ? gui->FindEditBox(control) : nullptr;
}

void ViewController::viewDidLoad(GLView* view, int drawableWidth, int drawableHeight) {
    m_context = view;
    if (!m_context)
        std::printf("Failed to create ES context\n");
    // Makes the next drawInRect create the device, also when the view is loaded again.
    init = 0;
    m_drawableWidth = drawableWidth;
    m_drawableHeight = drawableHeight;
    if (IGameManager* game = GameManager())
        game->SetViewController(Handle());
}

void ViewController::viewDidUnload() {
    // The device goes first, while the context may still be current. The context is then released
    // only if it is this view's own, so another one made current meanwhile stays.
    if (IGameManager* game = GameManager())
        game->ReleaseDevice();
    if (m_context && eglGetCurrentContext() == m_context->Context())
        m_context->ReleaseCurrent();
    m_context = nullptr;
}

// False only while a message box is showing; without a game there is nothing to run, and the
// result is still true.
bool ViewController::drawInRect() {
    // A message box runs its own loop: the game must not run inside it.
    if (IsModalAlertShowing())
        return false;
    IGameManager* game = GameManager();
    if (!game)
        return true;
    if (!init) {
        // A failed creation is not retried: every later frame just runs the game.
        game->CreateDevice(Handle(), m_drawableWidth, m_drawableHeight, nullptr);
        init = 1;
    }
    game->RunOnce();
    return true;
}

void ViewController::touchesBegan(const Touch* touches, int count) {
    IGameManager* game = GameManager();
    if (!game || !touches)
        return;
    // Touches are scaled before the game sees them: with a factor of 2, a touch at (10, 20)
    // arrives as (20, 40).
    const float s = m_contentScaleFactor;
    for (int i = 0; i < count; ++i)
        game->FingerBegin(touches[i].x * s, touches[i].y * s);
}

void ViewController::touchesMoved(const Touch* touches, int count) {
    IGameManager* game = GameManager();
    if (!game || !touches)
        return;
    const float s = m_contentScaleFactor;
    // The previous position is scaled too, so that the distance moved comes out in the same units.
    for (int i = 0; i < count; ++i)
        game->FingerMove(touches[i].x * s, touches[i].y * s, touches[i].previousX * s, touches[i].previousY * s);
}

void ViewController::touchesEnded(const Touch* touches, int count) {
    IGameManager* game = GameManager();
    if (!game || !touches)
        return;
    const float s = m_contentScaleFactor;
    for (int i = 0; i < count; ++i)
        game->FingerEnd(touches[i].x * s, touches[i].y * s, touches[i].previousX * s, touches[i].previousY * s);
}

void ViewController::touchesCancelled() {
    if (IGameManager* game = GameManager())
        game->FingerCancel();
}

void ViewController::pointerHovered(float x, float y) {
    if (IGameManager* game = GameManager())
        game->PointerHover(x * m_contentScaleFactor, y * m_contentScaleFactor);
}

void ViewController::mouseWheel(float x, float y, float steps) {
    // The steps are a count, not a position, and stay unscaled.
    if (IGameManager* game = GameManager())
        game->MouseWheel(x * m_contentScaleFactor, y * m_contentScaleFactor, steps);
}

void ViewController::pointerLeft() {
    if (IGameManager* game = GameManager())
        game->PointerLeave();
}

float ViewController::FieldBottom(NativeTextControl* field) const {
    // The field may have been removed since it began editing: never read a control that is gone.
    if (!IsLiveControl(field))
        return 0.0f;
    const NativeTextRect& frame = field->frame();
    const float bottom = frame.y + frame.height;
    // Phone controls are framed in points, half the pixels, so a field at y 100 with height 30
    // gives 260 there and 130 elsewhere.
    return IsPhone() ? bottom * 2.0f : bottom;
}

float ViewController::KeyboardTop(const KeyboardFrame& frame) const {
    // On a tablet the frame's width is what the keyboard takes from the screen's height: a width
    // of 352 puts its top at 416.
    return IsPhone() ? frame.height * 0.5f : kTabletLandscapeHeight - frame.width;
}

void ViewController::ShiftBy(float keyboardTop, float bottom) {
    IGameManager* game = GameManager();
    if (!game)
        return;
    // Adds to the translation already in force, while ShiftAll takes the resulting total because
    // it undoes its previous shift itself. From 0, with the keyboard's top at 400 and the bottom
    // at 500, y becomes -150.
    const float y = game->GetTranslateY() + (keyboardTop - bottom - kKeyboardMargin);
    game->SetTranslateY(y);
    NativeTextInput_ShiftAll(y);
}

void ViewController::keyboardWillShow(const KeyboardFrame& frame) {
    KeybordShow = 1;
    KeyY = KeyboardTop(frame);
    // A field without an edit box counts as bottom 0, which asks for no shift.
    const float bottom = FindEditBox(TextField) ? FieldBottom(TextField) : 0.0f;
    if (bottom > KeyY) {
        IGameManager* game = GameManager();
        if (!game)
            return;
        // Replaces any earlier translation instead of adding to it. With KeyY 416 and bottom 600,
        // y is -234, which brings the bottom to 366, 50 above the keyboard.
        const float y = KeyY - bottom - kKeyboardMargin;
        game->SetTranslateY(y);
        NativeTextInput_ShiftAll(y);
    }
}

void ViewController::keyBaordChange(const KeyboardFrame& frame) {
    KeybordShow = 1;
    KeyY = KeyboardTop(frame);
    float bottom = 0.0f;
    if (IGuiManager::EditBox* box = FindEditBox(TextField)) {
        IGuiManager* gui = m_guiManager(0);
        // Unlike keyboardWillShow, this also requires that the GUI still has a native control for
        // the box.
        if (gui && gui->GetNativeControl(box))
            bottom = FieldBottom(TextField);
    }
    if (bottom > KeyY)
        ShiftBy(KeyY, bottom);
}

// KeyY keeps its last value, so KeybordShow is what tells later code that it no longer counts.
void ViewController::keyBaordHided() {
    KeybordShow = 0;
    if (IGameManager* game = GameManager())
        game->SetTranslateY(0.0f);
    NativeTextInput_ShiftAll(0.0f);
}

void ViewController::didReceiveMemoryWarning() {
    std::printf("Warning memory:%fMB\n", GetUseMemory());
    std::fflush(stdout);
    if (IGameManager* game = GameManager())
        game->OnMemoryWarning();
}

bool ViewController::textFieldShouldBeginEditing(MyUITextField*) {
    return true;
}

void ViewController::textFieldDidBeginEditing(MyUITextField* field) {
    // Remembered before anything else, as the keyboard handlers measure this field when they run
    // later.
    TextField = field;
    const float bottom = FieldBottom(field);
    // With the keyboard already up, moving to a lower field has to shift the view from here, using
    // the stored KeyY.
    if (KeybordShow == 1 && KeyY > 0.0f && bottom > KeyY)
        ShiftBy(KeyY, bottom);
    if (IGuiManager::EditBox* box = FindEditBox(field))
        m_guiManager(0)->onTextFieldBeginEditing(box);
}

bool ViewController::textFieldShouldEndEditing(MyUITextField* field) {
    if (IGuiManager::EditBox* box = FindEditBox(field))
        m_guiManager(0)->onTextFieldShouldEndEditing(box);
    return true;
}

void ViewController::textFieldDidEndEditing(MyUITextField* field) {
    if (IGuiManager::EditBox* box = FindEditBox(field))
        m_guiManager(0)->onTextFieldEndEditing(box);
}

// Hands the decision back to the field's own check; a null field refuses the change.
bool ViewController::textFieldShouldChangeCharacters(MyUITextField* field, NativeTextRange range,
                                                     const std::string& replacement) {
    return field ? field->shouldChangeCharactersInRange(range, replacement) : false;
}

bool ViewController::textFieldShouldReturn(MyUITextField* field) {
    if (IGuiManager::EditBox* box = FindEditBox(field))
        m_guiManager(0)->onTextFieldReturn(box);
    // The box may have removed its field while handling Return.
    if (IsLiveControl(field))
        NativeTextInput_ResignFirstResponder(field);
    return true;
}

// Gets no sender, so the box is the one the GUI reports as focused, not one looked up from a
// field.
void ViewController::textChanged() {
    if (!m_guiManager)
        return;
    IGuiManager* gui = m_guiManager(0);
    if (!gui)
        return;
    if (IGuiManager::EditBox* box = gui->GetFocusExitBox())
        gui->onTextFieldTextChanged(box);
}

// Refuses only a text that is exactly one line break; a longer text containing one, such as two
// pasted lines, passes.
bool ViewController::textViewShouldChangeText(NativeTextControl*, NativeTextRange, const std::string& text) {
    // A multi-line view never takes a line break from the keyboard.
    return text != "\n";
}

}  // namespace platform
