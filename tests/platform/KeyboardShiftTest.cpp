// The view controller's keyboard shift and its routing of the native text controls' events to
// the GUI's edit boxes, with synthetic keyboard notifications and SDL key and text events.
#include "platform/AppDelegate.h"
#include "platform/DeviceServices.h"
#include "platform/NativeTextInput.h"
#include "platform/ViewController.h"
#include "support/FakeGameManager.h"
#include "support/FakeShellGui.h"

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::KeyboardFrame;
using platform::ViewController;
using testing::ElementsAre;
using testsupport::FakeEditboxText;
using testsupport::FakeGameManager;

KeyboardFrame Keyboard(float width, float height) {
    KeyboardFrame frame;
    frame.width = width;
    frame.height = height;
    return frame;
}

class KeyboardShift : public testing::Test {
protected:
    void SetUp() override {
        NativeTextInput_SetTextInputSwitch([](bool, const platform::NativeTextRect*) {});
        platform::SetUserInterfaceIdiom(1);
    }
    void TearDown() override {
        NativeTextInput_RemoveAll();
        NativeTextInput_SetTextInputSwitch(nullptr);
        platform::SetUserInterfaceIdiom(1);
    }

    FakeGameManager game;
    testsupport::FakeGuiManager gui;
    testsupport::FakeShellGui shellGui{gui};
    ViewController controller{FakeGameManager::Accessor, testsupport::FakeShellGui::Accessor};
};

TEST_F(KeyboardShift, AKeyboardCoveringTheEditedFieldMovesPictureAndFieldsAboveIt) {
    struct Case {
        const char* name;
        int idiom;
        int fieldY, fieldHeight;  // pixels
        KeyboardFrame keyboard;   // points, portrait
        float before;             // Translate y before the keyboard shows
        float expected;           // Translate y afterwards
        float expectedFieldY;     // the field's frame y afterwards (points)
    };
    const Case cases[] = {
        // Tablet: bottom 560, keyboard top 768 - 352 = 416 -> 416 - 560 - 50.
        {"tablet covered", 1, 500, 60, Keyboard(352, 1024), 0.0f, -194.0f, 306.0f},
        // Keyboard top 668 lies below the bottom 560: nothing moves, Translate keeps its value.
        {"tablet clear", 1, 500, 60, Keyboard(100, 1024), -7.0f, -7.0f, 500.0f},
        // Phone: the field is 150..180 points, bottom 360 pixels; keyboard top 432 * 0.5 = 216.
        // The fields move by half the pixels: -97 points.
        {"phone covered", 0, 300, 60, Keyboard(320, 432), 0.0f, -194.0f, 53.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SetUserInterfaceIdiom(c.idiom);
        FakeEditboxText box(gui, "field");
        platform::NativeTextControl* field = box.Show(&controller, 10, c.fieldY, 300, c.fieldHeight);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(field));
        EXPECT_EQ(controller.TextField, field);
        game.translateY = c.before;

        controller.keyboardWillShow(c.keyboard);
        EXPECT_EQ(controller.KeybordShow, 1);
        EXPECT_FLOAT_EQ(game.translateY, c.expected);
        EXPECT_FLOAT_EQ(field->frame().y, c.expectedFieldY);

        // Hiding always puts everything back, even when nothing moved.
        controller.keyBaordHided();
        EXPECT_EQ(controller.KeybordShow, 0);
        EXPECT_FLOAT_EQ(game.translateY, 0.0f);
        EXPECT_FLOAT_EQ(NativeTextInput_GetActiveShift(), 0.0f);
        EXPECT_FLOAT_EQ(field->frame().y, c.idiom == 0 ? c.fieldY / 2 : c.fieldY);
    }
}

TEST_F(KeyboardShift, ChangesAndLaterEditingAddToTheShift) {
    FakeEditboxText low(gui, "low");
    FakeEditboxText lower(gui, "lower");
    platform::NativeTextControl* lowField = low.Show(&controller, 10, 500, 300, 60);
    platform::NativeTextControl* lowerField = lower.Show(&controller, 10, 600, 300, 60);

    // The keyboard shows before any field is edited: nothing is covered yet.
    controller.keyboardWillShow(Keyboard(352, 1024));
    EXPECT_FLOAT_EQ(controller.KeyY, 416.0f);
    EXPECT_FLOAT_EQ(game.translateY, 0.0f);

    // Editing begins on a covered field: 416 - 560 - 50 is added.
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(lowField));
    EXPECT_FLOAT_EQ(game.translateY, -194.0f);
    EXPECT_FLOAT_EQ(lowField->frame().y, 306.0f);
    EXPECT_FLOAT_EQ(lowerField->frame().y, 406.0f);

    // A taller keyboard: the field's bottom is now 366 against a top of 316, so 316 - 366 - 50
    // more.
    controller.keyBaordChange(Keyboard(452, 1024));
    EXPECT_FLOAT_EQ(game.translateY, -294.0f);
    EXPECT_FLOAT_EQ(lowField->frame().y, 206.0f);

    // A change that leaves the moved field clear adds nothing.
    controller.keyBaordChange(Keyboard(500, 1024));
    EXPECT_FLOAT_EQ(game.translateY, -294.0f);

    controller.keyBaordHided();
    EXPECT_FLOAT_EQ(lowField->frame().y, 500.0f);
    EXPECT_FLOAT_EQ(lowerField->frame().y, 600.0f);
}

TEST_F(KeyboardShift, AFieldNoLongerOwnedByAnEditBoxIsNotLookedAt) {
    FakeEditboxText box(gui, "field");
    platform::NativeTextControl* field = box.Show(&controller, 10, 500, 300, 60);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(field));
    box.Hide();  // removes the control; the controller still remembers it as the edited field
    controller.keyboardWillShow(Keyboard(352, 1024));
    controller.keyBaordChange(Keyboard(352, 1024));
    EXPECT_FLOAT_EQ(game.translateY, 0.0f);
}

SDL_Event Text(const char* text) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    return event;
}

SDL_Event Key(SDL_Keycode key) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    return event;
}

class TextFields : public KeyboardShift {
protected:
    void SetUp() override {
        KeyboardShift::SetUp();
        platform::ShellOptions options;
        options.headless = true;
        options.width = 400;
        options.height = 300;
        ASSERT_TRUE(app.Launch(options));
    }

    platform::AppDelegate app{FakeGameManager::Accessor, testsupport::FakeShellGui::Accessor};
};

TEST_F(TextFields, TypingAndReturnReachTheEditBoxesAndReturnMovesToTheLinkedBox) {
    FakeEditboxText account(gui, "account");
    FakeEditboxText password(gui, "password");
    account.SetRelevanceEdit(&password);
    ASSERT_NE(account.Show(app.viewController(), 10, 10, 200, 30), nullptr);
    ASSERT_NE(password.Show(app.viewController(), 10, 50, 200, 30, "", true), nullptr);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(account.nativeControl()));

    app.HandleEvent(Text("ab"));
    app.HandleEvent(Key(SDLK_BACKSPACE));
    app.HandleEvent(Key(SDLK_RETURN));

    std::string text;
    NativeTextInput_GetTextString(account.nativeControl(), text);
    EXPECT_EQ(text, "a");
    EXPECT_THAT(account.calls,
                ElementsAre("BeginEditing", "TextChanged", "TextChanged", "Return", "ShouldEndEditing", "EndEditing"));
    EXPECT_THAT(password.calls, ElementsAre("BeginEditing"));
    EXPECT_EQ(gui.GetFocusExitBox(), &password);
    EXPECT_TRUE(password.nativeControl()->isFirstResponder());
    // Keys typed into a field never reach the game.
    EXPECT_EQ(game.Count("FingerBegin"), 0);
}

TEST_F(TextFields, TheFieldsLimitAndTheViewsLineBreakRuleHold) {
    NativeTextInputTraits traits;
    traits.maxCharacters = 3;
    platform::NativeTextControl* field =
        NativeTextInput_Create(app.viewController(), 0, 0, 100, 30, &traits, "", 1.0f, nullptr);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(field));
    app.HandleEvent(Text("a"));
    app.HandleEvent(Text("bcd"));
    EXPECT_EQ(field->text(), "a");

    traits.maxCharacters = -1;
    traits.multiLine = 1;
    platform::NativeTextControl* view =
        NativeTextInput_Create(app.viewController(), 0, 40, 100, 60, &traits, "x", 1.0f, nullptr);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(view));
    app.HandleEvent(Key(SDLK_RETURN));
    app.HandleEvent(Text("y"));
    EXPECT_EQ(view->text(), "xy");
}

}  // namespace
