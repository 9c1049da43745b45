// Stock edit boxes on the running GUI manager: typing and pasting into them (with their validation
// strings), the maximum length counted in code-page bytes, and where unfocused aligned text is
// drawn.
#include "gui/GuiManagerFixture.h"

#include "gui/text/GuiString.h"
#include "gui/widgets/EditboxText.h"
#include "platform/IGuiManager.h"
#include "platform/NativeTextInput.h"

#include <CEGUI/Clipboard.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/MultiLineEditbox.h>
#include <CEGUI/widgets/Tooltip.h>

#include <string>
#include <vector>

using namespace CEGUI;

namespace {

class EditboxTest : public TaharezSheetTest {
protected:
    Window* Make(const char* type, const char* name, float x, float y, float w, float h) {
        Window* window = Windows().createWindow(type, name);
        window->setArea(UVector2(UDim(0, x), UDim(0, y)), USize(UDim(0, w), UDim(0, h)));
        root->addChild(window);
        return window;
    }

    // Types the characters of a UTF-8 text into the active window, one by one.
    void Type(const char* utf8) {
        const String text = GuiStr(utf8);
        for (size_t i = 0; i < text.length(); ++i)
            Context().injectChar(text[i]);
    }

    void Paste(const char* utf8) {
        const String text = GuiStr(utf8);
        System::getSingleton().getClipboard()->setText(text);
        Context().injectPasteRequest();
    }

    // The columns of rows [y0, y1) whose pixels differ between two drawings.
    static std::vector<int> ChangedColumns(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int y0,
                                           int y1) {
        std::vector<int> columns;
        for (int x = 0; x < kSize; ++x)
            for (int y = y0; y < y1; ++y) {
                const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
                if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 30) {
                    columns.push_back(x);
                    break;
                }
            }
        return columns;
    }
};

// Typed and pasted text goes into a stock box; a box keeps to its validation string.
TEST_F(EditboxTest, StockEditBoxesTakeTypedAndPastedText) {
    struct Case {
        const char* type;
        const char* expected;
    };
    const Case cases[] = {{"TaharezLook/Editbox", "ab12xyz"}, {"TaharezLook/MultiLineEditbox", "ab12xyz\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Window* box = Make(c.type, c.type, 0, 0, 300, 100);
        box->activate();
        ASSERT_TRUE(box->isActive());
        Type("ab12");
        Paste("xyz");
        EXPECT_EQ(GuiUtf8(box->getText()), c.expected);
        root->destroyChild(box);
    }
    // A box's own validation string holds from the first character on.
    Editbox* digits = static_cast<Editbox*>(Make("TaharezLook/Editbox", "digits", 0, 0, 300, 30));
    digits->setValidationString("[0-9]*");
    digits->activate();
    Type("1a2");
    Paste("b");
    Paste("34");
    EXPECT_EQ(GuiUtf8(digits->getText()), "1234");
    // One made with a validation string already in its look or layout is matched by it too.
    Editbox* spinnerBox =
        static_cast<Editbox*>(Make("TaharezLook/Spinner", "spin", 0, 40, 120, 30)->getChild("__auto_editbox__"));
    EXPECT_FALSE(spinnerBox->getValidationString().empty());
    spinnerBox->setText("");
    spinnerBox->activate();
    Type("7x");
    EXPECT_EQ(GuiUtf8(spinnerBox->getText()), "7");
}

// MaxTextLength counts bytes of the code page: a character above U+00FF takes two. A character
// goes in while the text without the selection counts fewer bytes than the maximum; otherwise the
// box fires "EditboxFull". A paste counts as its characters typed one after the other.
TEST_F(EditboxTest, MaximumLengthsCountCodePageBytes) {
    // Three characters above U+00FF that the look's font draws (two bytes each in the code page,
    // as Chinese text is).
    const std::string zhong = "\xD0\x96", wen = "\xCE\xBB", zi = "\xCE\xA9";
    struct Case {
        std::string start;  // the text before typing; its first character selected with `selectFirst`
        bool selectFirst;
        std::string typed;
        std::string expected;
        int full;
    };
    const Case cases[] = {
        {"", false, "abcde", "abcd", 1},
        {"", false, zhong + wen + zi, zhong + wen, 1},
        {"", false, "a" + zhong + "bc", "a" + zhong + "b", 1},
        {"abc", false, zhong, "abc" + zhong, 0},
        {zhong + wen, true, "a", "a" + wen, 0},
        {zhong + wen, false, "a", zhong + wen, 1},
    };
    for (const char* type : {"TaharezLook/Editbox", "TaharezLook/MultiLineEditbox"})
        for (const bool paste : {false, true}) {
            const bool lines = std::string(type).find("MultiLine") != std::string::npos;
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(type) + (paste ? " pasting '" : " typing '") + c.typed + "' after '" +
                             c.start + "'");
                Window* box = Make(type, "box", 0, 0, 300, 100);
                box->setProperty("MaxTextLength", "4");
                int full = 0;
                box->subscribeEvent("EditboxFull", Event::Subscriber([&full](const EventArgs&) {
                                        ++full;
                                        return false;
                                    }));
                box->setText(GuiStr(c.start));
                box->activate();
                if (c.selectFirst) {
                    box->setProperty("CaretIndex", "0");
                    box->setProperty("SelectionLength", "1");
                    ASSERT_EQ(box->getProperty("SelectionLength"), "1");
                } else {
                    box->setProperty("CaretIndex", PropertyHelper<uint>::toString(GuiStr(c.start).length()));
                }
                if (paste)
                    Paste(c.typed.c_str());
                else
                    Type(c.typed.c_str());
                EXPECT_EQ(GuiUtf8(box->getText()), c.expected + (lines ? "\n" : ""));
                EXPECT_EQ(full, c.full);
                root->destroyChild(box);
            }
        }
}

// A paste takes the clipboard's line breaks as the box can hold them; a masked box gives nothing
// to copy or cut (a password never reaches the clipboard), an open one does.
TEST_F(EditboxTest, APasteFitsItsLinesToTheBoxAndAMaskedBoxKeepsItsText) {
    struct Case {
        const char* type;
        const char* expected;
    };
    const Case cases[] = {{"TaharezLook/Editbox", "one two three four"},
                          {"TaharezLook/MultiLineEditbox", "one\ntwo\nthree\tfour\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Window* box = Make(c.type, "box", 0, 0, 300, 100);
        box->activate();
        Paste("one\r\ntwo\nthree\tfour");
        EXPECT_EQ(GuiUtf8(box->getText()), c.expected);
        root->destroyChild(box);
    }

    Editbox* secret = static_cast<Editbox*>(Make("TaharezLook/Editbox", "secret", 0, 0, 300, 30));
    secret->setTextMasked(true);
    secret->setText("hunter2");
    secret->activate();
    Clipboard& clipboard = *System::getSingleton().getClipboard();
    clipboard.setText("before");
    secret->setSelection(0, 7);
    EXPECT_FALSE(Context().injectCopyRequest());
    EXPECT_FALSE(Context().injectCutRequest());
    EXPECT_EQ(GuiUtf8(clipboard.getText()), "before");
    EXPECT_EQ(GuiUtf8(secret->getText()), "hunter2");
    secret->setTextMasked(false);
    secret->setSelection(0, 6);
    EXPECT_TRUE(Context().injectCutRequest());
    EXPECT_EQ(GuiUtf8(clipboard.getText()), "hunter");
    EXPECT_EQ(GuiUtf8(secret->getText()), "2");
}

// The keyboard the shell passes on reaches the focused stock box through the library's input path:
// characters (control characters left out), editing keys with the modifiers the shell says are
// held, the clipboard keys and Return. A box that is not focused or not shown has no keyboard.
TEST_F(EditboxTest, TheShellsKeysReachTheFocusedStockBox) {
    using platform::IGuiManager;
    IGuiManager* shell = CGuiManager::ShellAccessor(0);
    ASSERT_NE(shell, nullptr);
    Editbox* box = static_cast<Editbox*>(Make("TaharezLook/Editbox", "box", 0, 0, 300, 30));
    int accepted = 0;
    box->subscribeEvent(Editbox::EventTextAccepted, Event::Subscriber([&accepted](const EventArgs&) {
                            ++accepted;
                            return true;
                        }));
    EXPECT_FALSE(shell->GuiEditHasFocus());
    box->activate();
    EXPECT_TRUE(shell->GuiEditHasFocus());
    auto press = [&](IGuiManager::EditKey key, int modifiers) {
        shell->InjectEditKey(key, true, modifiers);
        shell->InjectEditKey(key, false, modifiers);
    };

    shell->InjectEditText("h\xC3\xA9llo w\x01orld");
    EXPECT_EQ(GuiUtf8(box->getText()), "h\xC3\xA9llo world");
    press(IGuiManager::KeyLeft, IGuiManager::ModifierShift);
    press(IGuiManager::KeyLeft, IGuiManager::ModifierShift);
    EXPECT_EQ(box->getSelectionStartIndex(), 9u);
    EXPECT_EQ(box->getSelectionLength(), 2u);
    press(IGuiManager::KeyBackspace, 0);
    EXPECT_EQ(GuiUtf8(box->getText()), "h\xC3\xA9llo wor");
    // Shift let go: the caret moves without selecting; Control held: by a word.
    press(IGuiManager::KeyLeft, IGuiManager::ModifierControl);
    EXPECT_EQ(box->getCaretIndex(), 6u);
    EXPECT_EQ(box->getSelectionLength(), 0u);
    press(IGuiManager::KeyHome, 0);
    press(IGuiManager::KeyEnd, IGuiManager::ModifierShift);
    shell->InjectEditRequest(IGuiManager::RequestCopy);
    press(IGuiManager::KeyEnd, 0);
    shell->InjectEditRequest(IGuiManager::RequestPaste);
    EXPECT_EQ(GuiUtf8(box->getText()), "h\xC3\xA9llo worh\xC3\xA9llo wor");
    press(IGuiManager::KeyDelete, 0);
    press(IGuiManager::KeyHome, 0);
    press(IGuiManager::KeyDelete, 0);
    EXPECT_EQ(GuiUtf8(box->getText()), "\xC3\xA9llo worh\xC3\xA9llo wor");
    EXPECT_EQ(accepted, 0);
    press(IGuiManager::KeyReturn, 0);
    EXPECT_EQ(accepted, 1);
    // Ctrl+A selects the whole text, the caret at its end, in a single-line and a multi-line box.
    shell->InjectEditRequest(IGuiManager::RequestSelectAll);
    EXPECT_EQ(box->getSelectionStartIndex(), 0u);
    EXPECT_EQ(box->getSelectionLength(), box->getText().length());
    EXPECT_EQ(box->getCaretIndex(), box->getText().length());
    shell->InjectEditText("new");
    EXPECT_EQ(GuiUtf8(box->getText()), "new");
    auto* lines = static_cast<MultiLineEditbox*>(Make("TaharezLook/MultiLineEditbox", "lines", 0, 40, 300, 100));
    lines->activate();
    shell->InjectEditText("one");
    press(IGuiManager::KeyReturn, 0);
    shell->InjectEditText("two");
    shell->InjectEditRequest(IGuiManager::RequestSelectAll);
    EXPECT_EQ(lines->getSelectionStartIndex(), 0u);
    // The line break CEGUI keeps at the end of a multi-line box's text is not the player's.
    EXPECT_EQ(lines->getSelectionLength(), lines->getText().length() - 1);
    shell->InjectEditRequest(IGuiManager::RequestCopy);
    EXPECT_EQ(GuiUtf8(System::getSingleton().getClipboard()->getText()), "one\ntwo");
    box->activate();

    box->hide();
    EXPECT_FALSE(shell->GuiEditHasFocus());
    shell->InjectEditText("x");
    EXPECT_EQ(GuiUtf8(box->getText()), "new");
}

// A tooltip shown over the box the player types in goes with the first key, as it would with the
// pointer leaving; the pointer moving over the box again brings it back after the hover time.
TEST_F(EditboxTest, TypingHidesTheTooltipUntilThePointerMovesAgain) {
    using platform::IGuiManager;
    IGuiManager* shell = CGuiManager::ShellAccessor(0);
    Context().setDefaultTooltipType("TaharezLook/Tooltip");
    Editbox* box = static_cast<Editbox*>(Make("TaharezLook/Editbox", "chat", 10, 10, 200, 30));
    box->setTooltipText("Type here");
    box->activate();
    Tooltip* tip = Context().getDefaultTooltipObject();
    ASSERT_NE(tip, nullptr);
    gui->InjectPointerHover(50, 20);
    gui->InjectTimePulse(1.0f);
    ASSERT_TRUE(tip->isVisible());

    shell->InjectEditText("hi");
    gui->InjectTimePulse(0.01f);
    EXPECT_FALSE(tip->isVisible());
    gui->InjectTimePulse(1.0f);
    EXPECT_FALSE(tip->isVisible()) << "the pointer did not move";
    gui->InjectPointerHover(52, 20);
    gui->InjectTimePulse(1.0f);
    EXPECT_TRUE(tip->isVisible());

    // An editing key does the same.
    shell->InjectEditKey(IGuiManager::KeyBackspace, true, 0);
    shell->InjectEditKey(IGuiManager::KeyBackspace, false, 0);
    gui->InjectTimePulse(0.01f);
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(GuiUtf8(box->getText()), "h");
}

// GUI text is of the Basic Multilingual Plane wherever it comes in: a character above U+FFFF
// set by a script (a stock edit box's text, a frame's title), pasted or typed is dropped, and what
// is told of the change is the text without it.
TEST_F(EditboxTest, CharactersAboveTheBasicPlaneAreDroppedWhereverTheyComeIn) {
    const char kEmoji[] = "\xF0\x9F\x98\x80";  // U+1F600
    Editbox* box = static_cast<Editbox*>(Make("TaharezLook/Editbox", "box", 0, 0, 300, 30));
    Window* frame = Make("TaharezLook/FrameWindow", "frame", 0, 40, 200, 100);
    std::vector<std::string> told;
    box->subscribeEvent(Window::EventTextChanged, Event::Subscriber([&told, box](const EventArgs&) {
                            told.push_back(GuiUtf8(box->getText()));
                            return false;
                        }));
    ASSERT_EQ(Run(std::string("CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild('box')"
                              ":setText('a") +
                  kEmoji + "b')"),
              "");
    frame->setText(String(reinterpret_cast<const utf8*>((std::string("Title ") + kEmoji).c_str())));
    EXPECT_EQ(GuiUtf8(box->getText()), "ab");
    EXPECT_EQ(GuiUtf8(frame->getText()), "Title ");
    EXPECT_EQ(told, std::vector<std::string>{"ab"});

    box->activate();
    box->setCaretIndex(2);
    System::getSingleton().getClipboard()->setText(
        String(reinterpret_cast<const utf8*>((std::string("c") + kEmoji).c_str())));
    Context().injectPasteRequest();
    CGuiManager::ShellAccessor(0)->InjectEditText((std::string(kEmoji) + "d").c_str());
    EXPECT_EQ(GuiUtf8(box->getText()), "abcd");
}

// One text field has the keyboard at a time: a stock box pressed takes it from a field over a
// native text control, and the field pressed takes it from the box. The field's presses never
// reach the GUI, yet they end its run of clicks: the box pressed again at once is pressed, not
// double-clicked, and takes the keyboard back.
TEST_F(EditboxTest, AStockBoxAndANativeFieldHandTheKeyboardOver) {
    Editbox* box = static_cast<Editbox*>(Make("TaharezLook/Editbox", "box", 0, 0, 300, 30));
    auto* field = static_cast<CEditboxText*>(Make("CEGUI/EditboxText", "field", 0, 40, 300, 30));
    platform::NativeTextControl* control = field->getNativeControl();
    ASSERT_NE(control, nullptr);
    // As the shell does with a press on the field: the focus, the caret where it landed, and the
    // field's delegate told that it begins editing.
    auto pressField = [&] {
        if (!control->isFirstResponder()) {
            ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(control));
            field->onTextFieldBeginEditing();
        }
        NativeTextInput_PressAt(control, 10.0f, false);
    };
    auto pressBox = [&] {
        gui->InjectFingerDown(150, 15);
        gui->InjectFingerUp(150, 15, 150, 15);
    };
    pressField();
    pressBox();
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
    EXPECT_TRUE(box->hasInputFocus());

    pressField();
    EXPECT_FALSE(box->hasInputFocus());
    EXPECT_FALSE(CGuiManager::ShellAccessor(0)->GuiEditHasFocus());
    EXPECT_TRUE(control->isFirstResponder());
    pressBox();
    EXPECT_TRUE(box->hasInputFocus());
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
}

// Tab goes through the client's native-control fields and the stock single-line boxes in one
// order, the windows' order (Shift+Tab backwards, wrapping round); hidden, disabled and read-only
// boxes are passed over. A field alone has nowhere to go.
TEST_F(EditboxTest, TabGoesAcrossNativeFieldsAndStockBoxesInOneOrder) {
    platform::IGuiManager* shell = CGuiManager::ShellAccessor(0);
    Editbox* first = static_cast<Editbox*>(Make("TaharezLook/Editbox", "first", 0, 0, 300, 30));
    auto* field = static_cast<CEditboxText*>(Make("CEGUI/EditboxText", "field", 0, 40, 300, 30));
    Make("TaharezLook/Editbox", "readonly", 0, 80, 300, 30)->setProperty("ReadOnly", "true");
    Make("TaharezLook/Editbox", "hidden", 0, 120, 300, 30)->hide();
    Make("TaharezLook/Editbox", "disabled", 0, 160, 300, 30)->disable();
    Editbox* last = static_cast<Editbox*>(Make("TaharezLook/Editbox", "last", 0, 200, 300, 30));
    last->setTextMasked(true);
    last->setText("secret");
    platform::NativeTextControl* control = field->getNativeControl();
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(shell->FocusNextTextField(nullptr, false));  // no box has the keyboard

    first->activate();
    ASSERT_TRUE(shell->FocusNextTextField(nullptr, false));
    EXPECT_TRUE(control->isFirstResponder());
    EXPECT_FALSE(first->hasInputFocus());
    ASSERT_TRUE(shell->FocusNextTextField(control, false));
    EXPECT_TRUE(last->hasInputFocus());
    EXPECT_EQ(last->getCaretIndex(), 6u);
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
    ASSERT_TRUE(shell->FocusNextTextField(nullptr, false));  // round to the first
    EXPECT_TRUE(first->hasInputFocus());
    ASSERT_TRUE(shell->FocusNextTextField(nullptr, true));  // and back
    EXPECT_TRUE(last->hasInputFocus());
    ASSERT_TRUE(shell->FocusNextTextField(nullptr, true));
    EXPECT_TRUE(control->isFirstResponder());
    EXPECT_FALSE(last->hasInputFocus());

    // With the others gone, the field is alone.
    root->destroyChild(first);
    root->destroyChild(last);
    EXPECT_FALSE(shell->FocusNextTextField(control, false));
    EXPECT_TRUE(control->isFirstResponder());
}

// The middle button pastes the primary selection into a stock single-line box where it is
// pressed, as typed text (line breaks and tabs as spaces); over a read-only box or another window
// it pastes nothing.
TEST_F(EditboxTest, TheMiddleButtonPastesIntoAStockBoxWhereItIsPressed) {
    platform::IGuiManager* shell = CGuiManager::ShellAccessor(0);
    Editbox* box = static_cast<Editbox*>(Make("TaharezLook/Editbox", "box", 0, 0, 300, 30));
    Editbox* fixed = static_cast<Editbox*>(Make("TaharezLook/Editbox", "fixed", 0, 40, 300, 30));
    fixed->setReadOnly(true);
    Make("TaharezLook/StaticText", "label", 0, 80, 300, 30);
    box->setText("ab");
    EXPECT_FALSE(box->hasInputFocus());
    // Past the end of the text: the caret goes to the end.
    ASSERT_TRUE(shell->PastePrimaryAt(250, 15, "x\ty\nz"));
    EXPECT_TRUE(box->hasInputFocus());
    EXPECT_EQ(GuiUtf8(box->getText()), "abx y z");
    // At the very start of the text.
    ASSERT_TRUE(shell->PastePrimaryAt(1, 15, "0"));
    EXPECT_EQ(GuiUtf8(box->getText()), "0abx y z");
    EXPECT_FALSE(shell->PastePrimaryAt(150, 55, "no"));
    EXPECT_EQ(GuiUtf8(fixed->getText()), "");
    EXPECT_FALSE(shell->PastePrimaryAt(150, 95, "no"));
    EXPECT_EQ(GuiUtf8(box->getText()), "0abx y z");
}

// A double click selects the word under the pointer, without the spaces after it; in a masked
// box, the whole text.
TEST_F(EditboxTest, ADoubleClickSelectsTheWordUnderThePointer) {
    struct Case {
        const char* type;
        bool masked;
        const char* selected;
    };
    const Case cases[] = {{"TaharezLook/Editbox", false, "beta"},
                          {"TaharezLook/Editbox", true, "alpha beta  gamma"},
                          {"TaharezLook/MultiLineEditbox", false, "beta"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.masked ? " masked" : ""));
        Window* box = Make(c.type, "box", 0, 0, 250, 100);
        box->setText("alpha beta  gamma");
        if (c.masked)
            box->setProperty("MaskText", "true");
        // The middle of "beta"'s "t", where the look puts the text.
        const WidgetLookFeel& look = WidgetLookManager::getSingleton().getWidgetLook(box->getLookNFeel());
        const String area = look.isNamedAreaDefined("TextArea") ? "TextArea" : "TextAreaWithScrollbars";
        const Rectf text = look.getNamedArea(area).getArea().getPixelRect(*box);
        const String before = c.masked ? String(8, '*') : String("alpha be");
        const float x = text.left() + box->getFont()->getTextExtent(before) + 2.0f;
        const float y = text.top() + box->getFont()->getFontHeight() / 2.0f;
        for (int press = 0; press < 2; ++press) {
            gui->InjectFingerDown(static_cast<int>(x), static_cast<int>(y));
            gui->InjectFingerUp(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x), static_cast<int>(y));
        }
        const String selected =
            box->getText().substr(PropertyHelper<uint>::fromString(box->getProperty("SelectionStart")),
                                  PropertyHelper<uint>::fromString(box->getProperty("SelectionLength")));
        EXPECT_EQ(GuiUtf8(selected), c.selected);
        root->destroyChild(box);
    }
}

// Without the focus the text sits where EditShowAlign puts it in the look's text area: flush
// right less the caret's width (no caret room for a read-only box), or centred.
TEST_F(EditboxTest, UnfocusedAlignedTextKeepsRoomForTheCaret) {
    Window* editable = Make("TaharezLook/Editbox", "editable", 10, 10, 200, 30);
    Window* readOnly = Make("TaharezLook/Editbox", "readOnly", 10, 60, 200, 30);
    Window* centred = Make("TaharezLook/Editbox", "centred", 10, 110, 200, 30);
    readOnly->setProperty("ReadOnly", "True");
    editable->setProperty("EditShowAlign", "RightAligned");
    readOnly->setProperty("EditShowAlign", "RightAligned");
    centred->setProperty("EditShowAlign", "CentreAligned");
    const WidgetLookFeel& look = WidgetLookManager::getSingleton().getWidgetLook(editable->getLookNFeel());
    const Rectf area = look.getNamedArea("TextArea").getArea().getPixelRect(*editable);
    const float caret = look.getImagerySection("Caret").getBoundingRect(*editable, area).getWidth();
    ASSERT_GT(caret, 1.0f);

    const std::vector<uint8_t> empty = Draw();
    for (Window* box : {editable, readOnly, centred})
        box->setText("ab");
    const std::vector<uint8_t> written = Draw();
    const std::vector<int> right = ChangedColumns(empty, written, 10, 40);
    const std::vector<int> rightReadOnly = ChangedColumns(empty, written, 60, 90);
    const std::vector<int> middle = ChangedColumns(empty, written, 110, 140);
    ASSERT_FALSE(right.empty());
    ASSERT_FALSE(rightReadOnly.empty());
    ASSERT_FALSE(middle.empty());
    const float areaRight = 10 + area.right();
    EXPECT_LE(right.back(), areaRight - caret);
    EXPECT_GT(right.back(), areaRight - caret - 5);
    EXPECT_NEAR(rightReadOnly.back() - right.back(), caret, 1.0f);
    EXPECT_NEAR((middle.front() + middle.back()) / 2.0f, 10 + (area.left() + area.right()) / 2.0f, 2.0f);

    // Left-aligned text starts at the area's left edge; so does a box whose alignment goes back.
    centred->setProperty("EditShowAlign", "LeftAligned");
    const std::vector<int> left = ChangedColumns(empty, Draw(), 110, 140);
    ASSERT_FALSE(left.empty());
    EXPECT_NEAR(left.front(), 10 + area.left(), 3.0f);
    // The focus takes the text on from where it is: it does not jump back to the left.
    editable->activate();
    const std::vector<int> focused = ChangedColumns(empty, Draw(), 10, 40);
    ASSERT_FALSE(focused.empty());
    EXPECT_GT(focused.front(), 10 + area.left() + 40);
}

}  // namespace
