// The edit box over a native text control, on the running GUI manager: the text reaches scripts
// whole (no length cut, as CEGUI strings; characters above U+FFFF never enter) within the field's limit,
// which refuses a longer paste whole and shows it with the limit; what was typed, the caret and the focus outlive a hide; Return
// is announced; a long text is drawn and pressed into by measuring it once.
#include "gui/GuiManagerFixture.h"
#include "gui/GuiTestSupport.h"

#include "gui/text/GuiString.h"
#include "gui/widgets/EditboxText.h"
#include "platform/MyUITextField.h"
#include "platform/NativeTextControl.h"

#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>

#include <string>
#include <utility>
#include <vector>

using namespace CEGUI;

namespace {

CEditboxText* ShownBox(Window* root, const char* name) {
    Window* box = CEGUI::WindowManager::getSingleton().createWindow("CEGUI/EditboxText", name);
    root->addChild(box);
    return static_cast<CEditboxText*>(box);
}

const char kEmoji[] = "\xF0\x9F\x98\x80";            // U+1F600
const char kChinese[] = "\xE4\xB8\xAD\xE6\x96\x87";  // two characters of weight 2

TEST_F(GuiManagerTest, TheFieldsTextReachesScriptsWholeWithinItsLimit) {
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    CEditboxText* box = ShownBox(root, "box");
    auto* field = static_cast<platform::MyUITextField*>(box->getNativeControl());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(box->getProperty("MaxTextLength"), "1023");
    EXPECT_EQ(field->maxCharacterSize, CEditboxText::DefaultMaxTextLength);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(field));

    // A paste past the limit is refused whole, never cut, and the control says so until the next
    // change; what fits goes in whole.
    EXPECT_FALSE(NativeTextInput_TypeText(field, std::string(2003, 'n').c_str()));
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->lastChangeRefused());
    EXPECT_TRUE(NativeTextInput_TypeText(field, std::string(1023, 'n').c_str()));
    EXPECT_FALSE(field->lastChangeRefused());
    EXPECT_EQ(box->getActualText().length(), 1023u);

    // Without a limit a long text reads back whole, through a hide and a show as well.
    box->setProperty("MaxTextLength", "0");
    EXPECT_EQ(field->maxCharacterSize, -1);
    EXPECT_TRUE(NativeTextInput_TypeText(field, std::string(980, 'm').c_str()));
    EXPECT_EQ(box->getActualText().length(), 2003u);
    box->hide();
    box->show();
    ASSERT_NE(box->getNativeControl(), nullptr);
    EXPECT_EQ(box->getNativeControl()->text().size(), 2003u);
    EXPECT_EQ(box->getActualTextUtf8(), std::string(1023, 'n') + std::string(980, 'm'));

    // Scripts set and read the text, which drops a character above U+FFFF as GUI text does, and
    // set the limit, which weighs a Chinese character 2 and a dropped character nothing.
    ASSERT_EQ(Run(std::string("local b = tolua.cast(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                              ":getChild('box'), 'CEGUI::CEditboxText')\n"
                              "b:setActualText(CEGUI.String('") +
                  kChinese + " ok " + kEmoji + "'))\n" +
                  "got = b:getActualText():c_str()\n"
                  "b:setMaxTextLength(6)\n"
                  "limit = b:getProperty('MaxTextLength')\n"),
              "");
    EXPECT_EQ(Global("got"), std::string(kChinese) + " ok ");
    EXPECT_EQ(box->getNativeControl()->text(), std::string(kChinese) + " ok ");
    EXPECT_EQ(Global("limit"), "6");
    platform::NativeTextControl* control = box->getNativeControl();
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(control));
    NativeTextInput_SetText(control, "");
    struct Case {
        const char* typed;
        bool taken;
    };
    const std::string emojiBetween = std::string("a") + kEmoji + "b";
    const Case cases[] = {{"\xE4\xB8\xAD\xE4\xB8\xAD", true},  // 4 of 6
                          {emojiBetween.c_str(), true},        // 6 of 6
                          {"c", false},
                          {kEmoji, false}};
    for (const Case& c : cases)
        EXPECT_EQ(NativeTextInput_TypeText(control, c.typed), c.taken) << c.typed;
    EXPECT_EQ(box->getActualTextUtf8(), "\xE4\xB8\xAD\xE4\xB8\xAD"
                                        "ab");
    NativeTextInput_SetText(control, kEmoji);
    EXPECT_EQ(box->getActualTextUtf8(), "");
    box->setActualTextUtf8(std::string("x") + kEmoji);
    EXPECT_EQ(control->text(), "x");
}

// The script entries as scripts are written for them: the texts cross as CEGUI::String objects,
// whole but for characters above U+FFFF, which never enter; the change's handler reads the new
// text; a Lua string, or a Lua string for the flag, fails the argument check; the strings read
// back are the box's own (the placeholder typed const) and go dead with the box.
TEST_F(GuiManagerTest, ScriptsHandTheFieldsTextsAsGuiStrings) {
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    CEditboxText* box = ShownBox(root, "box");
    const std::string whole = std::string(kChinese) + " ok ";
    ASSERT_EQ(Run("b = tolua.cast(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                  ":getChild('box'), 'CEGUI::CEditboxText')\n"
                  "changes = 0\n"
                  "function Changed(args) changes = changes + 1 changedTo = b:getActualText():c_str() return true end\n"
                  "b:subscribeEvent('ActualTextChanged', 'Changed')\n"
                  "b:setActualText(CEGUI.String('" +
                  whole + kEmoji +
                  "'), true)\n"
                  "local got = b:getActualText()\n"
                  "gotType, gotText, gotLength = tolua.type(got), got:c_str(), got:length()\n"
                  "b:setEmptyText(CEGUI.String('" +
                  kChinese + kEmoji +
                  "'))\n"
                  "local empty = b:getEmptyText()\n"
                  "emptyType, emptyText = tolua.type(empty), empty:c_str()\n"
                  "local ok\n"
                  "ok, plainText = pcall(function() b:setActualText('plain') end)\n"
                  "ok, plainEmpty = pcall(function() b:setEmptyText('plain') end)\n"
                  "ok, flagText = pcall(function() b:setActualText(CEGUI.String('x'), 'yes') end)\n"
                  "kept = b:getActualText()\n"),
              "");
    EXPECT_EQ(Global("changes"), "1");
    EXPECT_EQ(Global("changedTo"), whole);
    EXPECT_EQ(Global("gotType"), "CEGUI::String");
    EXPECT_EQ(Global("gotText"), whole);
    EXPECT_EQ(Global("gotLength"), "6");
    EXPECT_EQ(box->getNativeControl()->text(), whole);
    EXPECT_EQ(Global("emptyType"), "const CEGUI::String");
    EXPECT_EQ(Global("emptyText"), kChinese);
    EXPECT_EQ(GuiUtf8(box->getEmptyText()), kChinese);
    EXPECT_NE(Global("plainText").find("setActualText"), std::string::npos) << Global("plainText");
    EXPECT_NE(Global("plainEmpty").find("setEmptyText"), std::string::npos) << Global("plainEmpty");
    EXPECT_NE(Global("flagText").find("setActualText"), std::string::npos) << Global("flagText");
    EXPECT_EQ(GuiUtf8(box->getActualText()), whole);

    // The box's string follows its field at each reading; the box gone, a kept string is dead.
    NativeTextInput_SetText(box->getNativeControl(), "typed");
    ASSERT_EQ(Run("again = b:getActualText():c_str() keptText = kept:c_str()"), "");
    EXPECT_EQ(Global("again"), "typed");
    EXPECT_EQ(Global("keptText"), "typed");
    Windows().destroyWindow(box);
    Windows().cleanDeadPool();
    const std::string dead = Run("return kept:c_str()");
    EXPECT_NE(dead.find("argument #1 is a destroyed object"), std::string::npos) << dead;
}

// A script makes its field in code and adds it to a window: the field takes typing from then on,
// while it shows (a hidden one, or one added under a hidden window, gets its control when shown).
TEST_F(GuiManagerTest, AFieldMadeInCodeTakesTypingOnceAddedToAWindow) {
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    ASSERT_EQ(Run("local wm = CEGUI.WindowManager:getSingleton()\n"
                  "local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()\n"
                  "local window = wm:createWindow('DefaultWindow', 'window')\n"
                  "root:addChild(window)\n"
                  "window:addChild(wm:createWindow('CEGUI/EditboxText', 'field'))\n"
                  "local hidden = wm:createWindow('CEGUI/EditboxText', 'hidden')\n"
                  "hidden:hide()\n"
                  "window:addChild(hidden)\n"
                  "local shut = wm:createWindow('DefaultWindow', 'shut')\n"
                  "shut:hide()\n"
                  "root:addChild(shut)\n"
                  "shut:addChild(wm:createWindow('CEGUI/EditboxText', 'inside'))\n"),
              "");
    auto* field = static_cast<CEditboxText*>(root->getChild("window/field"));
    ASSERT_NE(field->getNativeControl(), nullptr);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(field->getNativeControl()));
    ASSERT_TRUE(NativeTextInput_TypeText(field->getNativeControl(), "typed"));
    EXPECT_EQ(field->getActualTextUtf8(), "typed");
    NativeTextInput_ResignFirstResponder(field->getNativeControl());

    auto* hidden = static_cast<CEditboxText*>(root->getChild("window/hidden"));
    auto* inside = static_cast<CEditboxText*>(root->getChild("shut/inside"));
    EXPECT_EQ(hidden->getNativeControl(), nullptr);
    EXPECT_EQ(inside->getNativeControl(), nullptr);
    hidden->show();
    root->getChild("shut")->show();
    EXPECT_NE(hidden->getNativeControl(), nullptr);
    EXPECT_NE(inside->getNativeControl(), nullptr);
}

// A field's window placed and sized as far as a script can: the native field's frame is the window's
// rectangle in whole pixels, each saturated at the integers' range (a plain conversion past it is undefined,
// and on this machine gives the most negative integer for a value far to the right). The window is not
// aligned to whole pixels, which the library does with the same conversion.
TEST_F(GuiManagerTest, AFieldsFrameIsSaturatedWhereverItsWindowLies) {
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    ASSERT_EQ(Run("root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()\n"
                  "field = CEGUI.WindowManager:getSingleton():createWindow('CEGUI/EditboxText', 'field')\n"
                  "field:setProperty('PixelAligned', 'false')\n"
                  "root:addChild(field)"),
              "");
    auto* field = static_cast<CEditboxText*>(root->getChild("field"));
    ASSERT_NE(field->getNativeControl(), nullptr);
    const struct {
        const char* script;
        float x, y;  // the frame's corner: 0 for on the screen, else the side it saturates at
    } cases[] = {
        {"field:setSize(CEGUI.USize(CEGUI.UDim(1e308, 0), CEGUI.UDim(0, -1e308)))", 0, 0},
        {"field:setPosition(CEGUI.UVector2(CEGUI.UDim(0, 1e30), CEGUI.UDim(0, -1e30)))", 1, -1},
        {"field:setPosition(CEGUI.UVector2(CEGUI.UDim(-1e308, 0), CEGUI.UDim(1e308, 0)))", -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(Run(c.script), "");
        const platform::NativeTextRect& frame = field->getNativeControl()->frame();
        for (const auto& [at, side] : {std::pair<float, float>{frame.x, c.x}, {frame.y, c.y}}) {
            if (side == 0)
                EXPECT_TRUE(at >= 0.0f && at <= 1024.0f) << at;
            else
                EXPECT_GE(at * side, 2.0e9f) << at;
        }
        EXPECT_TRUE(frame.width >= 0.0f && frame.width <= 16384.0f) << frame.width;
        EXPECT_TRUE(frame.height >= 0.0f && frame.height <= 16384.0f) << frame.height;
        ASSERT_EQ(Run("field:setArea(CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0, 100), "
                      "CEGUI.UDim(0, 20)))"),
                  "");
    }
}

const char kTwoFieldLayout[] = R"(<?xml version="1.0" ?>
<GUILayout version="4">
  <Window type="DefaultWindow" name="root">
    <Window type="DefaultWindow" name="panel">
      <Property name="Area" value="{{0,10},{0,20},{0,210},{0,60}}" />
      <Window type="CEGUI/EditboxText" name="user">
        <Property name="Area" value="{{0,0},{0,0},{1,0},{1,0}}" />
      </Window>
    </Window>
    <Window type="CEGUI/EditboxText" name="other">
      <Property name="Area" value="{{0,10},{0,100},{0,210},{0,140}}" />
    </Window>
  </Window>
</GUILayout>)";

// The split screen hides the GUI while the player types: the field keeps what was typed, its caret
// and selection and, unless another field took the keyboard meanwhile, the keyboard.
TEST_F(GuiManagerTest, AFieldKeepsWhatWasTypedItsCaretAndFocusAcrossAHide) {
    Window* root = Windows().loadLayoutFromString(kTwoFieldLayout);
    Context().setRootWindow(root);
    CEditboxText* user = static_cast<CEditboxText*>(root->getChild("panel/user"));
    CEditboxText* other = static_cast<CEditboxText*>(root->getChild("other"));
    Window* panel = root->getChild("panel");
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(user->getNativeControl()));
    ASSERT_TRUE(NativeTextInput_TypeText(user->getNativeControl(), "player one"));
    user->getNativeControl()->setCaret(6);
    user->getNativeControl()->setCaret(3, true);

    panel->hide();
    EXPECT_EQ(user->getNativeControl(), nullptr);
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
    EXPECT_EQ(user->getActualTextUtf8(), "player one");  // never read by a script, still kept
    panel->show();
    platform::NativeTextControl* control = user->getNativeControl();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->text(), "player one");
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), control);
    EXPECT_EQ(control->caret(), 3);
    EXPECT_EQ(control->selectionAnchor(), 6);

    // Hidden with the whole GUI while another field took the keyboard: that field keeps it.
    root->hide();
    root->show();
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), user->getNativeControl());
    panel->hide();
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(other->getNativeControl()));
    panel->show();
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), other->getNativeControl());
    // Left without the focus, a field does not take it when shown again.
    other->hide();
    other->show();
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), other->getNativeControl());
    panel->hide();
    panel->show();
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), other->getNativeControl());
}

// Return announces the text while the field still has the keyboard; then the keyboard moves on.
TEST_F(GuiManagerTest, ReturnAnnouncesTheAcceptedTextBeforeTheFocusMoves) {
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    CEditboxText* box = ShownBox(root, "box");
    std::vector<std::string> seen;
    box->subscribeEvent(CEditboxText::EventTextAccepted, Event::Subscriber([&](const EventArgs&) {
                            const bool focused = NativeTextInput_GetFirstResponder() == box->getNativeControl();
                            seen.push_back(box->getActualTextUtf8() + (focused ? " (focused)" : ""));
                            return true;
                        }));
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(box->getNativeControl()));
    ASSERT_TRUE(NativeTextInput_TypeText(box->getNativeControl(), "Ann"));
    EXPECT_TRUE(seen.empty());
    box->onTextFieldReturn();
    EXPECT_EQ(seen, std::vector<std::string>{"Ann (focused)"});
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
}

class EditboxPictureTest : public GuiManagerTest {
protected:
    void SetUp() override {
        Start(320, 192, 320, 192);
        if (HasFatalFailure())
            return;
        FontManager::getSingleton().createFromFile("DejaVuSans-12-NoScale.font");
        Context().setDefaultFont("DejaVuSans-12-NoScale");
        root = Windows().createWindow("DefaultWindow", "root");
        root->setArea(UDim(0.0f, 0.0f), UDim(0.0f, 0.0f), UDim(1.0f, 0.0f), UDim(1.0f, 0.0f));
        Context().setRootWindow(root);
        box = ShownBox(root, "box");
        box->setArea(UDim(0.0f, 20.0f), UDim(0.0f, 40.0f), UDim(0.0f, 200.0f), UDim(0.0f, 30.0f));
        control = box->getNativeControl();
        ASSERT_NE(control, nullptr);
    }
    std::vector<uint8_t> Draw() {
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFF000000);
        gui->Render();
        return view->ReadPixels();
    }
    static guitest::Pixel PixelOf(const std::vector<uint8_t>& picture, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 320 + x) * 4;
        return {picture[i], picture[i + 1], picture[i + 2], picture[i + 3]};
    }
    // Columns of the field (x from the field's left) with a bright pixel in the text's rows.
    std::vector<int> LitColumns(const std::vector<uint8_t>& picture) {
        std::vector<int> columns;
        for (int x = 20; x < 220; ++x)
            for (int y = 42; y < 66; ++y) {
                const guitest::Pixel p = PixelOf(picture, x, y);
                if (p[0] > 128 && p[1] > 128 && p[2] > 128) {
                    columns.push_back(x - 20);
                    break;
                }
            }
        return columns;
    }

    Window* root = nullptr;
    CEditboxText* box = nullptr;
    platform::NativeTextControl* control = nullptr;
};

// A press puts the caret at the character boundary nearest to it, as the text's own extents place
// the boundaries (characters of several widths, a centred text).
TEST_F(EditboxPictureTest, APressPutsTheCaretAtTheNearestBoundary) {
    const std::string text = "Wij \xC3\x84\xC3\x9Fm.";
    const String shown = GuiStr(text);
    box->setActualTextUtf8(text);
    Draw();
    const Font* font = box->getFont();
    const float width = font->getTextExtent(shown);
    const float origin = (200.0f - width) * 0.5f;  // centred in the 200-pixel field

    for (size_t i = 0; i < shown.length(); ++i) {
        const float from = origin + font->getTextExtent(shown.substr(0, i));
        const float to = origin + font->getTextExtent(shown.substr(0, i + 1));
        const float middle = (from + to) * 0.5f;
        NativeTextInput_PressAt(control, middle - 1.0f, false);
        EXPECT_EQ(control->caret(), static_cast<int>(i)) << "left of the middle of character " << i;
        NativeTextInput_PressAt(control, middle + 1.0f, false);
        EXPECT_EQ(control->caret(), static_cast<int>(i + 1)) << "right of the middle of character " << i;
    }
}

// A text of 100,000 characters (a paste into a field without a limit) is drawn, scrolled to the
// caret at its end, and a press in it lands among the characters it shows.
TEST_F(EditboxPictureTest, AHundredThousandCharactersAreDrawnAndPressedInto) {
    box->setMaxTextLength(0);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(control));
    ASSERT_TRUE(NativeTextInput_TypeText(control, std::string(100000, 'W').c_str()));
    const std::vector<uint8_t> picture = Draw();
    const std::vector<int> lit = LitColumns(picture);
    ASSERT_FALSE(lit.empty());
    EXPECT_LT(lit.front(), 5);   // the text fills the field from its left edge
    EXPECT_GT(lit.back(), 170);  // to the caret at its right edge

    // The text's end at the field's right edge less the caret's 2 pixels: a press 108 pixels left
    // of it lands that many characters before the end.
    const float advance = box->getFont()->getTextExtent("WWWWWWWWWW") / 10.0f;
    NativeTextInput_PressAt(control, 90.0f, false);
    EXPECT_NEAR(control->caret(), 100000 - 108.0f / advance, 1.0);
}

// A paste the field's limit refuses turns the line under the focused field red and shows the
// field's limit in it until the player types or moves on.
TEST_F(EditboxPictureTest, ARefusedPasteTurnsTheFocusLineRedAndShowsTheLimit) {
    box->setMaxTextLength(5);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(control));
    gui->SetFocusExitBox(box);  // as the shell's delegate does when the field begins editing
    auto line = [&](const std::vector<uint8_t>& picture) { return PixelOf(picture, 100, 68); };
    // The red text's pixels in the field's rows, above its focus line.
    auto redText = [&](const std::vector<uint8_t>& picture) {
        int red = 0;
        for (int y = 42; y < 66; ++y)
            for (int x = 20; x < 220; ++x) {
                const guitest::Pixel p = PixelOf(picture, x, y);
                red += p[0] > 160 && p[1] < 120 && p[2] < 120;
            }
        return red;
    };
    const std::vector<uint8_t> before = Draw();
    const guitest::Pixel normal = line(before);
    EXPECT_GT(normal[1], 100);  // the plain focus line: the text's colour, not red
    EXPECT_EQ(redText(before), 0);
    EXPECT_FALSE(NativeTextInput_TypeText(control, "far too long"));
    const std::vector<uint8_t> refused = Draw();
    EXPECT_GT(line(refused)[0], 180);
    EXPECT_LT(line(refused)[1], 80);
    // "Too long (limit 5)": many red pixels, at the field's right end.
    EXPECT_GT(redText(refused), 60);
    EXPECT_TRUE(NativeTextInput_TypeText(control, "fits"));
    const std::vector<uint8_t> after = Draw();
    EXPECT_TRUE(guitest::Near(line(after), normal, 4));
    EXPECT_EQ(redText(after), 0);
}

// A character above U+FFFF typed into the field never enters it: the field draws what it would
// draw without it, and no box for it.
TEST_F(EditboxPictureTest, ACharacterAboveTheBasicPlaneDrawsNothing) {
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(control));
    ASSERT_TRUE(NativeTextInput_TypeText(control, "ab"));
    const std::vector<uint8_t> plain = Draw();
    NativeTextInput_SetText(control, "");
    ASSERT_TRUE(NativeTextInput_TypeText(control, (std::string("a") + kEmoji + "b").c_str()));
    EXPECT_EQ(control->caret(), 2);
    EXPECT_EQ(Draw(), plain);
}

}  // namespace
