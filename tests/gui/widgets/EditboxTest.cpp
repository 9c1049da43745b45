// Stock edit boxes on the running GUI manager: typing and pasting into them (with their validation
// strings), the maximum length counted in code-page bytes, and where unfocused aligned text is
// drawn.
#include "gui/GuiManagerFixture.h"

#include "gui/text/GuiString.h"

#include <CEGUI/Clipboard.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/MultiLineEditbox.h>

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
// box fires "EditboxFull".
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
    for (const char* type : {"TaharezLook/Editbox", "TaharezLook/MultiLineEditbox"}) {
        const bool lines = std::string(type).find("MultiLine") != std::string::npos;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + " typing '" + c.typed + "' after '" + c.start + "'");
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
            Type(c.typed.c_str());
            EXPECT_EQ(GuiUtf8(box->getText()), c.expected + (lines ? "\n" : ""));
            EXPECT_EQ(full, c.full);
            root->destroyChild(box);
        }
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
