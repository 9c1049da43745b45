// The GUI in the running client: the game manager's CreateDevice makes the GUI manager, the sample
// bundle's script starts it and shows its window, and the frame's drawing, time pulse and finger
// input reach it through the game manager.
#include "engine/EngineStartup.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/LuaManager.h"
#include "gui/GuiManager.h"
#include "gui/widgets/EditboxText.h"
#include "platform/GLView.h"
#include "platform/NativeTextInput.h"
#include "platform/Screenshot.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/TempDir.h"
#include "support/TestTeardown.h"

#include <CEGUI/Font.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Hands the native controls' focus to their GUI boxes, as the shell's view controller does.
class RoutingDelegate : public platform::NativeTextDelegate {
public:
    void textFieldDidBeginEditing(platform::MyUITextField* field) override {
        if (CEGUI::CEditboxText* box = Box(field))
            box->onTextFieldBeginEditing();
    }
    bool textFieldShouldEndEditing(platform::MyUITextField* field) override {
        if (CEGUI::CEditboxText* box = Box(field))
            box->onTextFieldShouldEndEditing();
        return true;
    }
    void textChanged() override {
        if (CGuiManager* gui = CGuiManager::GetGuiManager(false))
            if (CEGUI::CEditboxText* box = gui->GetFocusExitBox())
                box->onTextFieldTextChanged();
    }

private:
    static CEGUI::CEditboxText* Box(platform::NativeTextControl* control) {
        CGuiManager* gui = CGuiManager::GetGuiManager(false);
        return gui ? gui->FindTextField(control) : nullptr;
    }
};

class GuiClientTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 192;

    void SetUp() override {
        const std::string bundle = std::filesystem::absolute(CLIENT_SAMPLE_BUNDLE).lexically_normal();
        ASSERT_TRUE(std::filesystem::exists(bundle + "/shader.shp"));
        SetBundleDirectory(bundle.c_str());
        SetDocumentsDirectory(tmp.path().c_str());
        std::string error;
        view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
        ASSERT_TRUE(view) << error;
        ASSERT_TRUE(view->MakeCurrent());
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        CGuiManager::Install();
        game = CGameManager::GetGameManager(1);
        game->SetViewController(static_cast<platform::NativeTextDelegate*>(&delegate));
        ASSERT_EQ(game->CreateDevice(nullptr, kWidth, kHeight, nullptr), 1);
    }

    void TearDown() override {
        NativeTextInput_RemoveAll();
        testsupport::ReleaseGameState();
        game::SetGameGuiAccessor(nullptr);
        CGameManager::SetSingletonCreator(CGameManager::SINGLETON_GUIMANAGER, nullptr);
        CLuaManager::SetScriptPackages({});
        view.reset();
    }

    // One frame: the script's frame handler runs input, logic (time pulse) and drawing.
    void Frame() {
        game->RunOnce();
        view->Present();
    }
    std::array<int, 3> Pixel(int x, int y) {
        const std::vector<uint8_t> pixels = view->ReadPixels();
        const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }

    static CEGUI::Window* SampleWindow(const char* path) {
        return CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow()->getChild(path);
    }
    // A tap whose press and release fall in the same frame.
    void QuickTap(int x, int y) {
        game->FingerBegin(x, y);
        game->FingerEnd(x, y, x, y);
    }
    static int OkX() { return kWidth / 2; }
    static int OkY() { return static_cast<int>(kHeight * (0.15 + 0.82 * 0.7)); }

    RoutingDelegate delegate;
    testsupport::TempDir tmp;
    std::unique_ptr<platform::GLView> view;
    CGameManager* game = nullptr;
};

TEST_F(GuiClientTest, TheSampleWindowIsDrawnAndItsButtonTakesATap) {
    CGuiManager* gui = CGuiManager::GetGuiManager(false);
    ASSERT_NE(gui, nullptr);            // made by CreateDevice
    ASSERT_TRUE(gui->IsInitialized());  // started by the sample script

    Frame();
    // Outside the window the scene's black; inside, the frame window's blue client area.
    const std::array<int, 3> outside = Pixel(10, 10);
    const std::array<int, 3> inside = Pixel(60, 160);
    EXPECT_LT(outside[0] + outside[1] + outside[2], 30);
    EXPECT_GT(inside[2], inside[0] + 10);

    // A tap on the OK button (centre at 50%, 15% + 82% of 70% of the height) is a click.
    const int x = kWidth / 2;
    const int y = static_cast<int>(kHeight * (0.15 + 0.82 * 0.7));
    game->FingerBegin(x, y);
    Frame();
    game->FingerEnd(x, y, x, y);
    Frame();
    Frame();
    const std::string log = tmp.read("lua_log.txt");
    EXPECT_NE(log.find("OK clicked 1 time(s)"), std::string::npos) << log;
}

// What a player does with the sample's window, in one start of the client (each start of the
// whole client costs seconds): quick taps, typing with the caret in view, hiding the window,
// dragging it.
TEST_F(GuiClientTest, APlayerTapsTypesDragsAndHidesTheSampleWindow) {
    {
        // Quick clicks: however many presses and releases arrive between two frames, each is a click.
        Frame();
        for (int i = 0; i < 7; ++i)
            QuickTap(OkX(), OkY());
        Frame();
        QuickTap(OkX(), OkY());
        Frame();
        Frame();
        const std::string log = tmp.read("lua_log.txt");
        EXPECT_NE(log.find("OK clicked 8 time(s)"), std::string::npos) << log;
        EXPECT_EQ(log.find("OK clicked 9 time(s)"), std::string::npos) << log;
    }
    {
        // The focused field draws a caret; a text longer than the field scrolls so that the caret at its end stays inside the field; without the focus there is no caret.
        auto* name = dynamic_cast<CEGUI::CEditboxText*>(SampleWindow("Welcome/NameFrame/Name"));
        ASSERT_NE(name, nullptr);
        platform::NativeTextControl* control = name->getNativeControl();
        ASSERT_NE(control, nullptr);
        const CEGUI::Rectf field = name->getUnclippedOuterRect().get();
        const float fontHeight = name->getFont()->getFontHeight();

        // The columns of the field that are white over nearly the font's whole height.
        auto caretColumns = [&]() {
            const std::vector<uint8_t> pixels = view->ReadPixels();
            // The caret's rows, as far as the field (which clips it) shows them, above the focus line.
            const int top = std::max(static_cast<int>(field.top() + (field.getHeight() - fontHeight) * 0.5f),
                                     static_cast<int>(field.top()) + 1);
            const int bottom = std::min(top + static_cast<int>(fontHeight), static_cast<int>(field.bottom()) - 3);
            std::vector<int> columns;
            for (int x = static_cast<int>(field.left()); x < static_cast<int>(field.right()); ++x) {
                int white = 0;
                for (int y = top; y < bottom; ++y) {
                    const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
                    if (pixels[i] > 200 && pixels[i + 1] > 200 && pixels[i + 2] > 200)
                        ++white;
                }
                if (white >= (bottom - top) * 0.9f)
                    columns.push_back(x);
            }
            return columns;
        };

        // The same long text without and with the focus: the caret is what the focus adds.
        ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(control));
        ASSERT_TRUE(NativeTextInput_TypeText(control, "A name far too long for this little field, typed on and on"));
        ASSERT_TRUE(NativeTextInput_ResignFirstResponder(control));
        Frame();
        const std::vector<int> unfocused = caretColumns();
        ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(control));
        Frame();
        std::vector<int> caret;
        for (int x : caretColumns())
            if (std::find(unfocused.begin(), unfocused.end(), x) == unfocused.end())
                caret.push_back(x);
        if (caret.empty() && std::getenv("GUI_TEST_DUMP"))
            platform::WritePng(std::getenv("GUI_TEST_DUMP"), kWidth, kHeight, view->ReadPixels(), nullptr);
        ASSERT_FALSE(caret.empty());
        EXPECT_GT(caret.front(), field.left() + field.getWidth() * 0.66f);
        EXPECT_LT(caret.back(), field.right());

        ASSERT_TRUE(NativeTextInput_ResignFirstResponder(control));
        Frame();
        EXPECT_EQ(caretColumns(), unfocused);
    }
    {
        // A window hidden through the GUI takes no tap, and its field no longer has a control to type into.
        auto* name = dynamic_cast<CEGUI::CEditboxText*>(SampleWindow("Welcome/NameFrame/Name"));
        ASSERT_NE(name, nullptr);
        SampleWindow("Welcome")->hide();
        Frame();
        QuickTap(OkX(), OkY());
        Frame();
        Frame();
        EXPECT_EQ(tmp.read("lua_log.txt").find("OK clicked 9 time(s)"), std::string::npos);
        EXPECT_EQ(name->getNativeControl(), nullptr);
        EXPECT_TRUE(NativeTextInput_GetControls().empty());

        SampleWindow("Welcome")->show();
        QuickTap(OkX(), OkY());
        Frame();
        EXPECT_NE(tmp.read("lua_log.txt").find("OK clicked 9 time(s)"), std::string::npos);
        EXPECT_NE(name->getNativeControl(), nullptr);
    }
    {
        // A window dragged by its title bar takes its name field's native control along; so does a new parent.
        auto* name = dynamic_cast<CEGUI::CEditboxText*>(SampleWindow("Welcome/NameFrame/Name"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(name->getNativeControl(), nullptr);
        Frame();
        const platform::NativeTextRect before = name->getNativeControl()->frame();
        const CEGUI::Rectf windowBefore = SampleWindow("Welcome")->getUnclippedOuterRect().get();

        // Press on the title bar, drag 40 right and 20 down over a few frames, release.
        const int x = kWidth / 2, y = static_cast<int>(windowBefore.top()) + 5;
        game->FingerBegin(x, y);
        Frame();
        for (int step = 1; step <= 4; ++step) {
            game->FingerMove(x + 10 * step, y + 5 * step, x + 10 * (step - 1), y + 5 * (step - 1));
            Frame();
        }
        game->FingerEnd(x + 40, y + 20, x + 40, y + 20);
        Frame();

        const CEGUI::Rectf windowAfter = SampleWindow("Welcome")->getUnclippedOuterRect().get();
        const float dx = windowAfter.left() - windowBefore.left(), dy = windowAfter.top() - windowBefore.top();
        ASSERT_NEAR(dx, 40.0f, 1.0f);
        ASSERT_NEAR(dy, 20.0f, 1.0f);
        const platform::NativeTextRect after = name->getNativeControl()->frame();
        EXPECT_NEAR(after.x - before.x, dx, 1.0f);
        EXPECT_NEAR(after.y - before.y, dy, 1.0f);
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.height, before.height);

        // Re-parented to the root at another place, it follows as well.
        CEGUI::Window* frame = SampleWindow("Welcome/NameFrame");
        SampleWindow("Welcome")->removeChild(frame);
        CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow()->addChild(frame);
        Frame();
        const CEGUI::Rectf box = name->getUnclippedOuterRect().get();
        EXPECT_NEAR(name->getNativeControl()->frame().x, box.left(), 1.0f);
        EXPECT_NEAR(name->getNativeControl()->frame().y, box.top(), 1.0f);
    }
}

}  // namespace
