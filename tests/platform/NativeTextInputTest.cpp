/*
 * Tests the native text controls by themselves, with a fake GUI in place of the real one and
 * synthetic SDL events in place of a keyboard. An event goes through NativeTextInput_HandleEvent
 * to the control that has the focus, which asks or tells its delegate; the delegate here passes
 * that on to the fake edit box mapped to the control, and the box records the call. A test can
 * therefore check the control's text, the box's calls and the on/off requests for text input
 * together. The list of controls, the focus, the shift and the device idiom are global, so the
 * fixture clears or resets them around each test.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/DeviceServices.h"
#include "platform/NativeTextInput.h"
#include "support/FakeGuiEditBoxes.h"

using platform::MyUITextField;
using platform::NativeTextControl;
using platform::NativeTextRange;
using testsupport::FakeEditboxText;
using testsupport::FakeGuiManager;

namespace {

// Routes the controls' events to the fake GUI the way the application shell does, and records
// what it was asked.
class RoutingDelegate : public platform::NativeTextDelegate {
public:
    explicit RoutingDelegate(FakeGuiManager& gui) : m_gui(gui) {}

    // Whether a field may take the focus is decided by the test through allowBegin; the box is not
    // asked.
    bool textFieldShouldBeginEditing(MyUITextField*) override { return allowBegin; }
    void textFieldDidBeginEditing(MyUITextField* field) override {
        // The null check lets tests create controls directly, without a box behind them.
        if (FakeEditboxText* box = m_gui.Find(field))
            box->onTextFieldBeginEditing();
    }
    // The box hears of the attempt even when allowEnd is about to refuse it, so its call list can
    // hold a ShouldEndEditing without an EndEditing after it.
    bool textFieldShouldEndEditing(MyUITextField* field) override {
        if (FakeEditboxText* box = m_gui.Find(field))
            box->onTextFieldShouldEndEditing();
        return allowEnd;
    }
    void textFieldDidEndEditing(MyUITextField* field) override {
        if (FakeEditboxText* box = m_gui.Find(field))
            box->onTextFieldEndEditing();
    }
    bool textFieldShouldReturn(MyUITextField* field) override {
        if (FakeEditboxText* box = m_gui.Find(field))
            box->onTextFieldReturn();
        // Names the field that got Return, not whichever has the focus now. If the box has already
        // passed the focus to its linked box, this does nothing and the new field keeps it;
        // without a linked box, this call is what ends the editing.
        NativeTextInput_ResignFirstResponder(field);
        return true;
    }
    // The notification carries no control, so the box is found through the GUI's focus instead of
    // the control map. A change to a field without the focus is therefore not counted for its box.
    void textChanged() override {
        if (FakeEditboxText* box = m_gui.GetFocusExitBox())
            box->onTextFieldTextChanged();
        // Removes a control from inside its own change notification, the hardest moment for the
        // code that is still typing into it. The pointer is cleared so that it happens once.
        if (removeOnChange) {
            NativeTextInput_Remove(nullptr, removeOnChange);
            removeOnChange = nullptr;
        }
    }
    bool textViewShouldChangeText(NativeTextControl*, NativeTextRange, const std::string& text) override {
        // Refuses a lone line break, which is how the Return key arrives; a longer text that
        // contains line breaks passes.
        return text != "\n";
    }

    // Answers to the should-begin and should-end questions. Clearing one simulates a delegate that
    // refuses to let the focus move.
    bool allowBegin = true;
    bool allowEnd = true;
    NativeTextControl* removeOnChange = nullptr;

private:
    FakeGuiManager& m_gui;
};

class NativeTextInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetUserInterfaceIdiom(1);
        // Runs before the recording switch is installed, so ending a leftover control's editing is
        // not recorded in this test's switches.
        NativeTextInput_RemoveAll();
        NativeTextInput_SetTextInputSwitch(
            [this](bool on, const platform::NativeTextRect*) { switches.push_back(on); });
    }
    // The controls go while their delegate, a member of this fixture, still exists. The switch
    // lambda captures the fixture and must be taken out before it is destroyed.
    void TearDown() override {
        NativeTextInput_RemoveAll();
        NativeTextInput_SetTextInputSwitch(nullptr);
        platform::SetUserInterfaceIdiom(1);
    }

    // Builds either a typed-text or a composition event; the two keep their text in different
    // union members. The zeroed event and the copy of one byte less than the array keep the text
    // terminated, so longer text is cut.
    static SDL_Event TextEvent(Uint32 type, const char* text) {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = type;
        if (type == SDL_TEXTINPUT)
            std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
        else
            std::strncpy(e.edit.text, text, sizeof(e.edit.text) - 1);
        return e;
    }
    static SDL_Event Key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        return e;
    }
    // Feeds the events to the focused control, each of which must be taken.
    static void Feed(std::initializer_list<SDL_Event> events) {
        // A failed ASSERT leaves only this helper and skips its remaining events; the calling test
        // goes on to its own checks.
        for (const SDL_Event& e : events)
            ASSERT_TRUE(NativeTextInput_HandleEvent(&e));
    }
    // Holds at most 63 characters plus the terminator. The returned count leaves the terminator
    // out, so the string ends with the last character.
    static std::u32string WideText(NativeTextControl* c) {
        wchar_t buffer[64];
        int n = NativeTextInput_GetText(c, buffer, 64);
        return std::u32string(buffer, buffer + n);
    }

    // Declared before the delegate, which keeps a reference to it: members are built in this order
    // and destroyed in reverse.
    FakeGuiManager gui;
    RoutingDelegate delegate{gui};
    // One entry for each time text input is switched, true for on; the rectangle passed along is
    // ignored.
    std::vector<bool> switches;
};

TEST_F(NativeTextInputTest, CreatePlacesTheControlInPointsWithTwoThirdsFont) {
    // The font is two thirds of the height in points, before the scale is applied. On the phone 60
    // pixels are 30 points and give 20; on the tablet they stay 60 and give 40, also at scale 0.5.
    // In the last row 31 pixels become 15 points, so the font is 10 and not 10.33.
    struct Case {
        int idiom;
        int x, y, width, height;
        float scale;
        platform::NativeTextRect frame;
        float font;
    } cases[] = {
        {0, 200, 100, 400, 60, 1.0f, {100, 50, 200, 30}, 20},   // phone: pixels halved to points
        {1, 200, 100, 400, 60, 1.0f, {200, 100, 400, 60}, 40},  // tablet: a point per pixel
        {1, 200, 100, 400, 60, 0.5f, {100, 50, 200, 30}, 40},   // the scale leaves the font
        {0, 3, 5, 7, 31, 1.0f, {1, 2, 3, 15}, 10},              // halving truncates
    };
    for (const Case& c : cases) {
        platform::SetUserInterfaceIdiom(c.idiom);
        NativeTextControl* field =
            NativeTextInput_Create(&delegate, c.x, c.y, c.width, c.height, nullptr, "hello", c.scale, "name");
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->isField());
        EXPECT_FLOAT_EQ(field->frame().x, c.frame.x);
        EXPECT_FLOAT_EQ(field->frame().y, c.frame.y);
        EXPECT_FLOAT_EQ(field->frame().width, c.frame.width);
        EXPECT_FLOAT_EQ(field->frame().height, c.frame.height);
        EXPECT_FLOAT_EQ(field->fontSize(), c.font);
        EXPECT_EQ(field->textColor().r, 1.0f);  // white text
        EXPECT_EQ(field->textColor().a, 1.0f);
        EXPECT_EQ(field->delegate(), &delegate);
        EXPECT_EQ(field->text(), "hello");
        EXPECT_EQ(static_cast<MyUITextField*>(field)->placeholder(), "name");
        EXPECT_EQ(NativeTextInput_Remove(nullptr, field), 1);
    }
    // Without a delegate no control is made, and none is left in the list.
    EXPECT_EQ(NativeTextInput_Create(nullptr, 0, 0, 10, 10, nullptr, "", 1.0f, ""), nullptr);
    EXPECT_TRUE(NativeTextInput_GetControls().empty());
}

TEST_F(NativeTextInputTest, TraitsShapeTheControl) {
    NativeTextInputTraits traits;
    traits.textAlignment = 2;
    traits.keyboardType = 7;
    traits.secureTextEntry = 1;
    traits.maxCharacters = 12;
    // An explicit size replaces the one taken from the height, which would be 20 for 30 points.
    traits.fontSize = 17;
    std::strcpy(traits.placeholder, "own");
    // The record's own placeholder wins over the argument when both are given.
    auto* field =
        static_cast<MyUITextField*>(NativeTextInput_Create(&delegate, 0, 0, 300, 30, &traits, "t", 1.0f, "argument"));
    ASSERT_TRUE(field && field->isField());
    EXPECT_EQ(field->textAlignment(), 2);
    EXPECT_EQ(field->keyboardType(), 7);
    EXPECT_TRUE(field->isSecureTextEntry());
    EXPECT_EQ(field->maxCharacterSize, 12);
    EXPECT_FLOAT_EQ(field->fontSize(), 17.0f);
    EXPECT_EQ(field->placeholder(), "own");
    EXPECT_FALSE(field->bSetColor);

    // A placeholder record without a terminator is read within its bounds.
    std::memset(traits.placeholder, 'p', sizeof(traits.placeholder));
    traits.multiLine = 1;
    // A null text gives an empty one. With multiLine set the result is a text view, so it must not
    // be cast to MyUITextField as the field above is.
    NativeTextControl* view = NativeTextInput_Create(&delegate, 0, 0, 300, 90, &traits, nullptr, 1.0f, "ignored");
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isField());
    EXPECT_FALSE(NativeTextInput_IsField(view));
    EXPECT_EQ(view->text(), "");
    EXPECT_TRUE(view->isSecureTextEntry());

    // Placeholder and its colour belong to fields only.
    NativeTextInput_SetPlaceholder(view, "x");
    NativeTextInput_SetPlaceholderColor(view, 1, 0, 0, 1);
    // A null placeholder empties it. bSetColor is still false here, so the colour drawn is the
    // default grey, checked by comparing two of its channels.
    NativeTextInput_SetPlaceholder(field, nullptr);
    EXPECT_EQ(field->placeholder(), "");
    EXPECT_FLOAT_EQ(field->placeholderDrawColor().r, field->placeholderDrawColor().g);  // light grey
    NativeTextInput_SetPlaceholderColor(field, 1.0f, 0.5f, 0.25f, 0.75f);
    EXPECT_TRUE(field->bSetColor);
    EXPECT_FLOAT_EQ(field->placeholderDrawColor().g, 0.5f);
    EXPECT_FLOAT_EQ(field->placeholderDrawColor().a, 0.75f);

    NativeTextInput_SetSecure(field, false);
    NativeTextInput_SetKeyboardType(field, 1);
    NativeTextInput_SetTextAlignment(view, 1);
    NativeTextInput_SetTextColor(view, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FALSE(field->isSecureTextEntry());
    EXPECT_EQ(field->keyboardType(), 1);
    EXPECT_EQ(view->textAlignment(), 1);
    EXPECT_FLOAT_EQ(view->textColor().b, 0.3f);
    // The list keeps the order of creation.
    EXPECT_EQ(NativeTextInput_GetControls(), (std::vector<NativeTextControl*>{field, view}));
}

// The limit is on weight, not on the count: a character below U+00FF weighs 1, one from U+00FF on
// weighs 2. What counts is the text after the change, with the replaced range taken out and the
// replacement put in. Nine digits and one Chinese character make 9 + 2 = 11 and are refused at
// limit 10; eight digits and the same character make exactly 10 and pass.
TEST_F(NativeTextInputTest, CharacterLimitCountsEachCharacterOnce) {
    auto* field = static_cast<MyUITextField*>(NativeTextInput_Create(&delegate, 0, 0, 100, 30, nullptr, "", 1, ""));
    struct Case {
        int limit;
        const char* text;
        NativeTextRange range;
        const char* replacement;
        bool allowed;
    } cases[] = {
        {10, "12345678", {8, 0}, "9", true},
        {10, "123456789", {9, 0}, "0", true},              // the tenth character
        {10, "1234567890", {10, 0}, "1", false},           // the eleventh
        {10, "123456789", {9, 0}, "\xE4\xB8\xAD", false},  // a Chinese character weighs 2
        {10, "12345678", {8, 0}, "\xE4\xB8\xAD", true},
        {10, "1234567890", {9, 1}, "a", true},         // a replaced character makes room
        {10, "123456789", {9, 0}, "\xC3\xBF", false},  // U+00FF already weighs 2
        {10, "123456789", {9, 0}, "\xC3\xBE", true},   // U+00FE weighs 1
        {5, "1234567890", {9, 1}, "", true},           // an over-long text can still be shortened
        {0, "1234567890", {10, 0}, "abc", true},       // below 1: no limit
        {-1, "", {0, 0}, "\xE4\xB8\xAD\xE4\xB8\xAD", true},
    };
    for (const Case& c : cases) {
        field->maxCharacterSize = c.limit;
        NativeTextInput_SetText(field, c.text);
        // Only asks the question; the text itself is not changed by it.
        EXPECT_EQ(field->shouldChangeCharactersInRange(c.range, c.replacement), c.allowed)
            << c.limit << " '" << c.text << "' + '" << c.replacement << "'";
    }

    // Typed through the control: limit 10 takes exactly ten characters.
    NativeTextInput_SetText(field, "");
    field->maxCharacterSize = 10;
    int accepted = 0;
    // TypeText works on the control it is given, without the focus, and its result tells whether
    // the text went in: the last two of the twelve are refused.
    for (int i = 0; i < 12; ++i)
        accepted += NativeTextInput_TypeText(field, "x") ? 1 : 0;
    EXPECT_EQ(accepted, 10);
    EXPECT_EQ(field->text(), "xxxxxxxxxx");
}

TEST_F(NativeTextInputTest, GetTextDecodesBoundedAndTerminated) {
    // a, U+00E9, U+4E2D, U+1F600, and an invalid byte.
    NativeTextControl* field =
        NativeTextInput_Create(&delegate, 0, 0, 100, 30, nullptr, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xFF", 1, "");
    // One wide character per code point. The one above U+FFFF comes out as a question mark and the
    // invalid byte as U+FFFD, so the eleven bytes give five characters.
    EXPECT_EQ(WideText(field), (std::u32string{U'a', 0xE9, 0x4E2D, U'?', 0xFFFD}));

    // Room for three means two characters and the terminator; the result counts the two. The array
    // is prefilled so that a missing terminator would show.
    wchar_t small[3] = {L'x', L'x', L'x'};
    EXPECT_EQ(NativeTextInput_GetText(field, small, 3), 2);
    EXPECT_EQ(small[0], L'a');
    EXPECT_EQ(small[1], 0xE9);
    EXPECT_EQ(small[2], 0);

    wchar_t one[1] = {L'x'};
    EXPECT_EQ(NativeTextInput_GetText(field, one, 1), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(NativeTextInput_GetText(field, one, 0), 0);
    EXPECT_EQ(NativeTextInput_GetText(field, nullptr, 5), 0);
    EXPECT_EQ(NativeTextInput_GetText(nullptr, small, 3), 0);

    // A null control leaves the output string as it was, while an empty control overwrites it with
    // an empty string, though both return 0.
    std::string out = "kept";
    EXPECT_EQ(NativeTextInput_GetTextString(nullptr, out), 0);
    EXPECT_EQ(out, "kept");
    // A null pointer empties the text whatever length comes with it.
    NativeTextInput_SetTextN(field, nullptr, 99);
    EXPECT_EQ(NativeTextInput_GetTextString(field, out), 0);
    EXPECT_EQ(out, "");
    NativeTextInput_SetText(field, "\xE4\xB8\xAD");
    // Counts UTF-8 bytes, unlike NativeTextInput_GetText, which counts characters: one Chinese
    // character is 3 here.
    EXPECT_EQ(NativeTextInput_GetTextString(field, out), 3);
    EXPECT_EQ(out, "\xE4\xB8\xAD");
}

// The shift is given in pixels and measured from each control's own place, not from where the last
// shift left it. On a phone -100 moves a field from 200 to 150 points, and a following -60 puts it
// at 200 - 30 = 170, not at 120.
TEST_F(NativeTextInputTest, ShiftAllMovesEveryControlAndRestores) {
    platform::SetUserInterfaceIdiom(0);
    NativeTextControl* field = NativeTextInput_Create(&delegate, 200, 400, 400, 60, nullptr, "", 1, "");
    NativeTextInputTraits multi;
    multi.multiLine = 1;
    NativeTextControl* view = NativeTextInput_Create(&delegate, 0, 600, 400, 120, &multi, "", 1, "");
    EXPECT_FLOAT_EQ(field->frame().y, 200);
    EXPECT_FLOAT_EQ(view->frame().y, 300);

    NativeTextInput_ShiftAll(-100);  // 50 points up on a phone
    EXPECT_FLOAT_EQ(field->frame().y, 150);
    EXPECT_FLOAT_EQ(view->frame().y, 250);
    NativeTextInput_ShiftAll(-60);  // restored, then 30 up
    EXPECT_FLOAT_EQ(field->frame().y, 170);
    EXPECT_FLOAT_EQ(view->frame().y, 270);
    EXPECT_FLOAT_EQ(field->frame().x, 100);
    EXPECT_FLOAT_EQ(field->frame().height, 30);

    // Placed while shifted: shifted too, and back in its place afterwards.
    NativeTextControl* late = NativeTextInput_Create(&delegate, 0, 100, 100, 40, nullptr, "", 1, "");
    EXPECT_FLOAT_EQ(late->frame().y, 20);
    // A frame set during the shift gives the unshifted place: 250 points, shown at 220. Ending the
    // shift must bring the field to this new place, not to its old 200.
    NativeTextInput_SetFrame(field, 200, 500, 400, 60, 1.0f);
    EXPECT_FLOAT_EQ(field->frame().y, 220);

    NativeTextInput_ShiftAll(0);
    EXPECT_FLOAT_EQ(field->frame().y, 250);
    EXPECT_FLOAT_EQ(view->frame().y, 300);
    EXPECT_FLOAT_EQ(late->frame().y, 50);
    EXPECT_FLOAT_EQ(NativeTextInput_GetActiveShift(), 0.0f);
    // Ending a shift that has already ended moves nothing, so hiding the keyboard twice does no
    // harm to the layout.
    NativeTextInput_ShiftAll(0);
    EXPECT_FLOAT_EQ(view->frame().y, 300);
}

TEST_F(NativeTextInputTest, FocusMovesWithDelegateConsentAndSwitchesTextInput) {
    FakeEditboxText a(gui, "a"), b(gui, "b");
    NativeTextControl* fa = a.Show(&delegate, 0, 0, 100, 30);
    NativeTextControl* fb = b.Show(&delegate, 0, 40, 100, 30);

    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
    EXPECT_TRUE(NativeTextInput_BecomeFirstResponder(fa));
    EXPECT_TRUE(fa->isFirstResponder());
    EXPECT_EQ(gui.GetFocusExitBox(), &a);
    EXPECT_TRUE(NativeTextInput_BecomeFirstResponder(fa));  // already: nothing happens
    EXPECT_EQ(a.calls, (std::vector<std::string>{"BeginEditing"}));

    // The old field's editing ends before the new one's begins. That is why the switches read on,
    // off, on and not simply stay on.
    EXPECT_TRUE(NativeTextInput_BecomeFirstResponder(fb));
    EXPECT_FALSE(fa->isFirstResponder());
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), fb);
    EXPECT_EQ(gui.GetFocusExitBox(), &b);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"BeginEditing", "ShouldEndEditing", "EndEditing"}));
    EXPECT_EQ(switches, (std::vector<bool>{true, false, true}));

    delegate.allowEnd = false;  // the field keeps the focus
    EXPECT_FALSE(NativeTextInput_ResignFirstResponder(fb));
    // Taking the focus first asks its present holder to give it up, so a holder that refuses also
    // blocks every other field.
    EXPECT_FALSE(NativeTextInput_BecomeFirstResponder(fa));
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), fb);
    delegate.allowEnd = true;
    EXPECT_TRUE(NativeTextInput_ResignFirstResponder(fb));
    EXPECT_TRUE(NativeTextInput_ResignFirstResponder(fb));  // not first responder: nothing to do
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
    EXPECT_EQ(switches.back(), false);

    delegate.allowBegin = false;
    // The refusal comes from the field that would begin. Nothing had the focus, and nothing has it
    // afterwards.
    EXPECT_FALSE(NativeTextInput_BecomeFirstResponder(fa));
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
}

TEST_F(NativeTextInputTest, SdlEventsTypeIntoTheFocusedFieldOnly) {
    FakeEditboxText a(gui, "a"), b(gui, "b");
    NativeTextControl* fa = a.Show(&delegate, 0, 0, 100, 30);
    NativeTextControl* fb = b.Show(&delegate, 0, 40, 100, 30, "x");
    // Links a to b, so that Return in a later moves the focus to b.
    a.SetRelevanceEdit(&b);

    SDL_Event typed = TextEvent(SDL_TEXTINPUT, "h\xC3\xA9");
    EXPECT_FALSE(NativeTextInput_HandleEvent(&typed));  // no focus: the game keeps its keys
    EXPECT_EQ(fa->text(), "");
    EXPECT_FALSE(NativeTextInput_HandleEvent(nullptr));

    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(fa));
    EXPECT_TRUE(NativeTextInput_HandleEvent(&typed));
    SDL_Event chinese = TextEvent(SDL_TEXTINPUT, "\xE4\xB8\xAD");
    EXPECT_TRUE(NativeTextInput_HandleEvent(&chinese));
    EXPECT_EQ(fa->text(), "h\xC3\xA9\xE4\xB8\xAD");
    // One notification for each text event, not for each character: the first event carried two.
    EXPECT_EQ(a.textChangedEvents, 2);
    EXPECT_EQ(b.textChangedEvents, 0);

    // Composition: shown as marked text, Backspace belongs to the input method meanwhile.
    SDL_Event composing = TextEvent(SDL_TEXTEDITING, "ni");
    SDL_Event backspace = Key(SDLK_BACKSPACE);
    EXPECT_TRUE(NativeTextInput_HandleEvent(&composing));
    EXPECT_EQ(fa->markedText(), "ni");
    // The event is reported as taken although the text stays the same; otherwise the game would
    // act on a key meant for the input method.
    EXPECT_TRUE(NativeTextInput_HandleEvent(&backspace));
    EXPECT_EQ(fa->text(), "h\xC3\xA9\xE4\xB8\xAD");
    // An empty composition text ends the composition, after which Backspace works on the field
    // again.
    SDL_Event cleared = TextEvent(SDL_TEXTEDITING, "");
    NativeTextInput_HandleEvent(&cleared);

    // Backspace removes whole characters and notifies.
    EXPECT_TRUE(NativeTextInput_HandleEvent(&backspace));
    // The Chinese character leaves as a whole, all three of its bytes.
    EXPECT_EQ(fa->text(), "h\xC3\xA9");
    EXPECT_EQ(a.textChangedEvents, 3);
    // A letter's key press is swallowed but types nothing: characters come in through the text
    // event that SDL sends separately.
    SDL_Event letterKey = Key(SDLK_a);
    EXPECT_TRUE(NativeTextInput_HandleEvent(&letterKey));  // the keyboard belongs to the field
    SDL_Event motion;
    std::memset(&motion, 0, sizeof(motion));
    motion.type = SDL_MOUSEMOTION;
    // Pointer events are left to the caller even while a field has the focus.
    EXPECT_FALSE(NativeTextInput_HandleEvent(&motion));

    // A single line takes no control characters: line breaks and tabs become spaces.
    SDL_Event lineBreak = TextEvent(SDL_TEXTINPUT, "a\nb\t\x1B");
    NativeTextInput_HandleEvent(&lineBreak);
    // The literal is split because a hex escape takes in all hex digits that follow; joined up,
    // the letter a would become part of it.
    EXPECT_EQ(fa->text(), "h\xC3\xA9"
                          "a b ");

    // A full 32-byte text without terminator is read within the event.
    SDL_Event full = TextEvent(SDL_TEXTINPUT, "");
    // Filled by hand because TextEvent leaves a terminator. The result must be exactly the array's
    // length, with nothing read from beyond it.
    std::memset(full.text.text, 'z', sizeof(full.text.text));
    NativeTextInput_SetText(fa, "");
    NativeTextInput_HandleEvent(&full);
    EXPECT_EQ(fa->text(), std::string(sizeof(full.text.text), 'z'));

    // Return moves the focus on to the linked box's field.
    SDL_Event enter = Key(SDLK_RETURN);
    EXPECT_TRUE(NativeTextInput_HandleEvent(&enter));
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), fb);
    EXPECT_EQ(gui.GetFocusExitBox(), &b);
    EXPECT_EQ(a.calls.back(), "EndEditing");
    // The same event now goes to b, since events follow the focus and not a particular control.
    EXPECT_TRUE(NativeTextInput_HandleEvent(&enter));  // b has no linked box: the focus ends
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
    EXPECT_EQ(gui.GetFocusExitBox(), nullptr);
    EXPECT_EQ(switches.back(), false);
}

// A desktop text field: the caret moves with the cursor keys, Home and End; typing, Backspace and
// Delete work at the caret; Shift selects, and typing or deleting replaces the selection.
TEST_F(NativeTextInputTest, CaretKeysEditWhereTheCaretIs) {
    FakeEditboxText a(gui, "a");
    NativeTextControl* f = a.Show(&delegate, 0, 0, 200, 30, "h\xC3\xA9llo");
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(f));
    // Five characters in six bytes: caret and selection count characters, so the two-byte letter
    // is one step.
    EXPECT_EQ(f->caret(), 5);  // a set text puts the caret at its end

    // Keys to feed and the state they must leave. Without a selection the selection start equals
    // the caret and the length is 0.
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        const char* text;
        int caret;
        int selectionStart;
        int selectionLength;
    };
    const SDL_Event typedX = TextEvent(SDL_TEXTINPUT, "X");
    // In the Backspace row two steps left put the caret at 3, so the first l goes and the caret
    // ends at 2. In the Shift+Home row the caret goes from 4 to 0 with four characters selected:
    // the caret is the moving end of the selection. Left with a selection goes to its start, so
    // from caret 2 it lands on 0, where a plain step would give 1.
    const Case cases[] = {
        {"Home then type", {Key(SDLK_HOME), typedX}, "Xh\xC3\xA9llo", 1, 1, 0},
        {"Left twice, Backspace", {Key(SDLK_LEFT), Key(SDLK_LEFT), Key(SDLK_BACKSPACE)}, "h\xC3\xA9lo", 2, 2, 0},
        {"Home, Right, Delete", {Key(SDLK_HOME), Key(SDLK_RIGHT), Key(SDLK_DELETE)}, "hllo", 1, 1, 0},
        {"Delete at the end does nothing", {Key(SDLK_END), Key(SDLK_DELETE)}, "h\xC3\xA9llo", 5, 5, 0},
        {"Left stops at the start", {Key(SDLK_HOME), Key(SDLK_LEFT), typedX}, "Xh\xC3\xA9llo", 1, 1, 0},
        {"Shift+Left selects, typing replaces",
         {Key(SDLK_LEFT, KMOD_LSHIFT), Key(SDLK_LEFT, KMOD_LSHIFT), typedX},
         "h\xC3\xA9lX",
         4,
         4,
         0},
        {"Shift+Home selects to the start", {Key(SDLK_LEFT), Key(SDLK_HOME, KMOD_RSHIFT)}, "h\xC3\xA9llo", 0, 0, 4},
        {"Left collapses a selection to its start",
         {Key(SDLK_HOME), Key(SDLK_RIGHT, KMOD_LSHIFT), Key(SDLK_RIGHT, KMOD_LSHIFT), Key(SDLK_LEFT)},
         "h\xC3\xA9llo",
         0,
         0,
         0},
        {"Ctrl+A then Backspace empties", {Key(SDLK_a, KMOD_LCTRL), Key(SDLK_BACKSPACE)}, "", 0, 0, 0},
        {"Shift+End then Delete",
         {Key(SDLK_HOME), Key(SDLK_RIGHT), Key(SDLK_END, KMOD_LSHIFT), Key(SDLK_DELETE)},
         "h",
         1,
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the text and puts the caret at its end, so a row does not depend on the one
        // before it.
        NativeTextInput_SetText(f, "h\xC3\xA9llo");
        for (const SDL_Event& e : c.events)
            ASSERT_TRUE(NativeTextInput_HandleEvent(&e));
        EXPECT_EQ(f->text(), c.text);
        EXPECT_EQ(f->caret(), c.caret);
        EXPECT_EQ(f->selectionStart(), c.selectionStart);
        EXPECT_EQ(f->selectionLength(), c.selectionLength);
    }
}

// Typing at the caret goes through the same limit as typing at the end.
TEST_F(NativeTextInputTest, EditingInTheMiddleKeepsTheCharacterLimit) {
    FakeEditboxText a(gui, "a");
    MyUITextField* f = static_cast<MyUITextField*>(a.Show(&delegate, 0, 0, 200, 30, "abcd"));
    f->maxCharacterSize = 6;
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(f));
    // Four letters plus 2 make 6, exactly the limit.
    Feed({Key(SDLK_HOME), Key(SDLK_RIGHT), TextEvent(SDL_TEXTINPUT, "\xE4\xB8\xAD")});  // weight 2: fits
    EXPECT_EQ(f->text(), "a\xE4\xB8\xAD"
                         "bcd");
    // Feed still expects the event to be taken: a refused character belongs to the field and must
    // not fall through to the game.
    Feed({TextEvent(SDL_TEXTINPUT, "x")});  // would weigh 7: refused, caret stays
    EXPECT_EQ(f->text(), "a\xE4\xB8\xAD"
                         "bcd");
    EXPECT_EQ(f->caret(), 2);
}

// Tab moves the focus through the shown fields in order and wraps; Shift+Tab goes back.
TEST_F(NativeTextInputTest, TabMovesToTheNextField) {
    FakeEditboxText a(gui, "a"), b(gui, "b"), c(gui, "c");
    NativeTextControl* fa = a.Show(&delegate, 0, 0, 100, 30);
    NativeTextControl* fb = b.Show(&delegate, 0, 40, 100, 30);
    NativeTextControl* fc = c.Show(&delegate, 0, 80, 100, 30);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(fa));
    Feed({Key(SDLK_TAB)});
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), fb);
    EXPECT_EQ(gui.GetFocusExitBox(), &b);
    Feed({Key(SDLK_TAB), Key(SDLK_TAB)});
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), fa);
    Feed({Key(SDLK_TAB, KMOD_LSHIFT)});
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), fc);
    EXPECT_EQ(fc->text(), "");  // no tab character typed
}

// SDL's video part on the dummy driver, for the clipboard and the primary selection, chosen for
// one test only: later tests open real windows.
struct DummyVideo {
    // SDL may free the hint's old string when the hint is set, so its value is copied first and
    // the old pointer is afterwards only compared with null. The driver is chosen during
    // initialization, so the hint can be put back right after it.
    DummyVideo() {
        const char* previous = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        const std::string previousDriver = previous ? previous : "";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, previous ? previousDriver.c_str() : nullptr);
    }
    // Removes the controls while the video part is still up. The fixture's TearDown would be too
    // late, as it runs after the test's local objects are gone.
    ~DummyVideo() {
        NativeTextInput_RemoveAll();
        // SDL counts initializations of a subsystem, so only a successful one may be matched with
        // a quit.
        if (started)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // A copy would quit the video part a second time.
    DummyVideo(const DummyVideo&) = delete;
    DummyVideo& operator=(const DummyVideo&) = delete;
    // A constructor cannot report failure to the test, so each test has to check this before using
    // the clipboard.
    bool started = false;
};

// Copy, cut and paste go through SDL's clipboard (its video part on the dummy driver); a secure
// field's text is never copied; pasted text is filtered like typed text.
TEST_F(NativeTextInputTest, ClipboardCopiesCutsAndPastes) {
    DummyVideo video;
    ASSERT_TRUE(video.started) << SDL_GetError();
    FakeEditboxText a(gui, "a"), secret(gui, "secret");
    NativeTextControl* f = a.Show(&delegate, 0, 0, 200, 30, "one two");
    NativeTextControl* s = secret.Show(&delegate, 0, 40, 200, 30, "pw");
    NativeTextInput_SetSecure(s, true);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(f));

    // Selects the first three characters from the start and copies them. End then drops the
    // selection, so the paste adds to the text instead of replacing it.
    Feed({Key(SDLK_HOME), Key(SDLK_RIGHT, KMOD_LSHIFT), Key(SDLK_RIGHT, KMOD_LSHIFT), Key(SDLK_RIGHT, KMOD_LSHIFT),
          Key(SDLK_c, KMOD_LCTRL)});
    EXPECT_EQ(f->text(), "one two");
    Feed({Key(SDLK_END), Key(SDLK_v, KMOD_LCTRL)});
    EXPECT_EQ(f->text(), "one twoone");
    Feed({Key(SDLK_HOME), Key(SDLK_END, KMOD_LSHIFT), Key(SDLK_x, KMOD_LCTRL)});
    EXPECT_EQ(f->text(), "");
    Feed({Key(SDLK_v, KMOD_LCTRL)});
    EXPECT_EQ(f->text(), "one twoone");

    // In a single line, pasted line breaks (CR LF as one) and tabs are spaces; other controls go.
    SDL_SetClipboardText("line\nbreak\r\nand\ttab\x07.");
    // Select-all makes the paste replace the old text, so the result shows the filtered clipboard
    // text alone.
    Feed({Key(SDLK_a, KMOD_LCTRL), Key(SDLK_v, KMOD_LCTRL)});
    EXPECT_EQ(f->text(), "line break and tab.");

    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(s));
    SDL_SetClipboardText("kept");
    // On a secure field the cut also leaves the text in place. Deleting without copying would lose
    // it, since the clipboard would not hold it.
    Feed({Key(SDLK_a, KMOD_LCTRL), Key(SDLK_c, KMOD_LCTRL), Key(SDLK_x, KMOD_LCTRL)});
    EXPECT_EQ(s->text(), "pw");
    // SDL returns an allocated copy that the caller has to release with SDL_free.
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "kept");
    SDL_free(clip);
}

// A control of GUI text lets no character above U+FFFF in, however it comes: set, typed,
// composed, pasted from the clipboard or the primary selection. Each one dropped is told; the
// caret, the change events and the limit count only what went in, and a text of nothing else is
// no change and no refusal.
TEST_F(NativeTextInputTest, AControlOfGuiTextDropsCharactersAboveTheBasicPlane) {
    DummyVideo video;
    ASSERT_TRUE(video.started) << SDL_GetError();
    // Static, so the lambda can use it without a capture. It outlives a run of the test, hence the
    // clear.
    static std::vector<char32_t> dropped;
    dropped.clear();
    FakeEditboxText box(gui, "box");
    auto* field = static_cast<MyUITextField*>(box.Show(&delegate, 0, 0, 200, 30));
    field->setDropsAboveBasicPlane([](char32_t c) { dropped.push_back(c); });
    // The dropped character leaves no gap, so the caret stands at 2.
    NativeTextInput_SetText(field, "a\xF0\x9F\x98\x80"
                                   "b");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(field->caret(), 2);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(field));
    Feed({TextEvent(SDL_TEXTEDITING, "\xF0\x9F\x98\x81x")});
    EXPECT_EQ(field->markedText(), "x");
    Feed({TextEvent(SDL_TEXTINPUT, "\xF0\x9F\x98\x82\xE4\xB8\xAD")});
    ASSERT_EQ(SDL_SetClipboardText("d\xF0\x9F\x98\x83"), 0);
    Feed({Key(SDLK_v, KMOD_LCTRL)});
    ASSERT_EQ(SDL_SetPrimarySelectionText("\xF0\x9F\x98\x84"
                                          "e"),
              0);
    EXPECT_TRUE(NativeTextInput_PastePrimary(field));
    EXPECT_EQ(field->text(), "ab\xE4\xB8\xAD"
                             "de");
    EXPECT_EQ(field->caret(), 5);
    // Typing and the two pastes count. The text set before the field had the focus and the
    // composition do not.
    EXPECT_EQ(box.textChangedEvents, 3);

    // The weights are 1 + 1 + 2 + 1 + 1 = 6, which leaves room for one Latin letter.
    field->maxCharacterSize = 7;  // 6 taken
    EXPECT_FALSE(NativeTextInput_TypeText(field, "\xF0\x9F\x98\x85"));
    // Tells the two reasons for a false result apart: nothing was left to insert, as here, or the
    // limit or the delegate said no.
    EXPECT_FALSE(field->lastChangeRefused());
    // The f alone brings the weight to 7. If the dropped character counted too, the limit would
    // refuse the whole text.
    EXPECT_TRUE(NativeTextInput_TypeText(field, "\xF0\x9F\x98\x86"
                                                "f"));
    EXPECT_EQ(field->text(), "ab\xE4\xB8\xAD"
                             "def");
    EXPECT_EQ(box.textChangedEvents, 4);
    // Each way in used a different character, so the list shows that each path reported its own
    // once and in order: set, composed, typed, clipboard, primary selection, then the two typed at
    // the limit.
    EXPECT_EQ(dropped, (std::vector<char32_t>{0x1F600, 0x1F601, 0x1F602, 0x1F603, 0x1F604, 0x1F605, 0x1F606}));
}

TEST_F(NativeTextInputTest, TextViewRefusesLineBreaksFromTheKeyboard) {
    NativeTextInputTraits multi;
    multi.multiLine = 1;
    NativeTextControl* view = NativeTextInput_Create(&delegate, 0, 0, 300, 90, &multi, "one", 1, "");
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(view));
    EXPECT_EQ(switches, (std::vector<bool>{true}));
    SDL_Event enter = Key(SDLK_KP_ENTER);
    // The key is taken although the delegate refuses its line break; the text stays as it was.
    EXPECT_TRUE(NativeTextInput_HandleEvent(&enter));
    EXPECT_EQ(view->text(), "one");
    // Accepted because the delegate refuses only a text that is a line break and nothing else.
    // Unlike a single-line field, the view keeps the break instead of turning it into a space.
    EXPECT_TRUE(NativeTextInput_TypeText(view, " two\nthree"));
    EXPECT_EQ(view->text(), "one two\nthree");
    EXPECT_TRUE(NativeTextInput_DeleteBackward(view));
    EXPECT_EQ(view->text(), "one two\nthre");
}

TEST_F(NativeTextInputTest, RemovingEndsEditingAndForgetsTheControl) {
    FakeEditboxText a(gui, "a");
    NativeTextControl* fa = a.Show(&delegate, 0, 0, 100, 30);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(fa));

    // The delegate removes the field while it handles the field's own change.
    delegate.removeOnChange = fa;
    // Reports success because the character went in; the control is already gone when the call
    // returns. Code that runs after the notification must therefore not use the control without
    // checking.
    EXPECT_TRUE(NativeTextInput_TypeText(fa, "x"));
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
    EXPECT_EQ(switches.back(), false);
    EXPECT_TRUE(NativeTextInput_GetControls().empty());

    // Every call on a removed control is harmless.
    EXPECT_EQ(NativeTextInput_Remove(nullptr, fa), 0);
    EXPECT_EQ(NativeTextInput_Remove(nullptr, nullptr), 0);
    NativeTextInput_SetText(fa, "y");
    NativeTextInput_SetFrame(fa, 0, 0, 1, 1, 1);
    EXPECT_FALSE(NativeTextInput_BecomeFirstResponder(fa));
    EXPECT_FALSE(NativeTextInput_TypeText(fa, "z"));
    a.Hide();  // the box still maps the field it had: unmapped, nothing removed twice
    EXPECT_TRUE(gui.textViewMap.empty());

    // A box whose control was removed from under it can be shown again and gets a new control that
    // takes the focus normally.
    NativeTextControl* again = a.Show(&delegate, 0, 0, 100, 30);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(again));
    EXPECT_EQ(gui.GetFocusExitBox(), &a);
    // Removing the control that has the focus also clears the first responder, so later events
    // find no field and are left to the game.
    EXPECT_EQ(NativeTextInput_Remove(nullptr, again), 1);
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
}

}  // namespace
