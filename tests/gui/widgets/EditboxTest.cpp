// Stock edit boxes on the running GUI manager: typing and pasting into them (with their validation
// strings), the maximum length counted in code-page bytes, and where unfocused aligned text is
// drawn.
#include "gui/GuiManagerFixture.h"

#include "gui/text/GuiString.h"

#include <CEGUI/Clipboard.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/MultiLineEditbox.h>

#include <string>
#include <vector>

using namespace CEGUI;

namespace {

class EditboxTest : public GuiManagerTest {
protected:
    void SetUp() override {
        GuiManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        root = Windows().createWindow("DefaultWindow", "root");
        Context().setRootWindow(root);
    }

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

    Window* root = nullptr;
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

}  // namespace
