// The GUI in the running client: the game manager's CreateDevice makes the GUI manager, the sample
// bundle's script starts it and shows its window, and the frame's drawing, time pulse and finger
// input reach it through the game manager.
#include "engine/EngineStartup.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/script/LuaManager.h"
#include "gui/GuiManager.h"
#include "gui/richtext/HyperLinkManager.h"
#include "gui/widgets/EditboxText.h"
#include "platform/DeviceServices.h"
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
#include <CEGUI/widgets/ButtonBase.h>
#include <CEGUI/widgets/FrameWindow.h>
#include <CEGUI/widgets/PushButton.h>
#include <CEGUI/widgets/Titlebar.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    bool textFieldShouldReturn(platform::MyUITextField* field) override {
        if (CEGUI::CEditboxText* box = Box(field))
            box->onTextFieldReturn();
        return true;
    }

private:
    static CEGUI::CEditboxText* Box(platform::NativeTextControl* control) {
        CGuiManager* gui = CGuiManager::GetGuiManager(false);
        return gui ? gui->FindTextField(control) : nullptr;
    }
};

class GuiClientTest : public ::testing::Test {
protected:
    // The smallest size the sample is laid out for.
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 360;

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
    static CEGUI::Vector2f Centre(CEGUI::Window* window) {
        const CEGUI::Rectf r = window->getUnclippedOuterRect().get();
        return CEGUI::Vector2f((r.left() + r.right()) * 0.5f, (r.top() + r.bottom()) * 0.5f);
    }
    static int OkX() { return static_cast<int>(Centre(SampleWindow("Welcome/Ok")).d_x); }
    static int OkY() { return static_cast<int>(Centre(SampleWindow("Welcome/Ok")).d_y); }
    void Tap(const CEGUI::Vector2f& at) { QuickTap(static_cast<int>(at.d_x), static_cast<int>(at.d_y)); }
    // Runs Lua in the game's state; the value of the global `name` afterwards (as a string).
    std::string Lua(const std::string& code, const char* name = nullptr) {
        lua_State* L = game->GetLuaManager()->GetLuaState();
        if (luaL_dostring(L, code.c_str()) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + error;
        }
        if (!name)
            return "";
        lua_getglobal(L, name);
        const std::string value = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                       : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil");
        lua_pop(L, 1);
        return value;
    }
    // Lines of the script log holding `text`.
    int LogCount(const std::string& text) {
        const std::string log = tmp.read("lua_log.txt");
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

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
    const CEGUI::Rectf window = SampleWindow("Welcome")->getUnclippedOuterRect().get();
    const std::array<int, 3> inside =
        Pixel(static_cast<int>(window.left()) + 12, static_cast<int>(Centre(SampleWindow("Welcome")).d_y));
    EXPECT_LT(outside[0] + outside[1] + outside[2], 30);
    EXPECT_GT(inside[2], inside[0] + 10);

    // A tap on the OK button is a click.
    const int x = OkX();
    const int y = OkY();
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

// The sample's windows as a player uses them: a press on the window's body or typing into its name
// field counts as using it; the name is logged whole at Return and at OK, not at each key; the
// rich-text window's close button hides it and "Window" brings it back; its link is logged and
// opened as the web address it shows; the OK button lights up under the pointer; a drag across
// the split screen's hide ends with the hide.
TEST_F(GuiClientTest, APlayerUsesTheSampleWindowsAsTheyShow) {
    Frame();
    {
        // A press on the window's body (its message text) counts as using the window.
        EXPECT_EQ(Lua("", "SampleGuiInUse"), "false");
        Tap(Centre(SampleWindow("Welcome/Message")));
        Frame();
        EXPECT_EQ(Lua("", "SampleGuiInUse"), "true");
        // So does a press into the name field, which its text control takes (a fresh start of the
        // flag shows it), and typing there.
        Lua("SampleGuiInUse = false");
        auto* name = dynamic_cast<CEGUI::CEditboxText*>(SampleWindow("Welcome/NameFrame/Name"));
        ASSERT_NE(name, nullptr);
        platform::NativeTextControl* control = name->getNativeControl();
        ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(control));
        Frame();
        EXPECT_EQ(Lua("", "SampleGuiInUse"), "true");
        Lua("SampleGuiInUse = false");
        ASSERT_TRUE(NativeTextInput_TypeText(control, "Ann \xF0\x9F\x98\x80"));
        EXPECT_EQ(Lua("", "SampleGuiInUse"), "true");
        EXPECT_EQ(LogCount("name is"), 0);  // not at every key
        // The emoji never entered the field (GUI text ends at U+FFFF).
        NativeTextInput_Return(control);
        EXPECT_EQ(LogCount("name is 'Ann ' (Return)"), 1);
        QuickTap(OkX(), OkY());
        Frame();
        EXPECT_EQ(LogCount("name is 'Ann ' (OK)"), 1);
    }
    {
        // The pointer over OK without a press lights it up; away from it, it is plain again.
        Frame();
        const std::vector<uint8_t> plain = view->ReadPixels();

        game->PointerHover(OkX(), OkY());
        Frame();
        const std::vector<uint8_t> hovered = view->ReadPixels();

        game->PointerHover(5, 5);
        Frame();
        const std::vector<uint8_t> away = view->ReadPixels();
        const CEGUI::Rectf ok = SampleWindow("Welcome/Ok")->getUnclippedOuterRect().get();
        int lit = 0, stayed = 0;
        // At this size the look's hover imagery differs from the plain one in the button's rims.
        for (int y = static_cast<int>(ok.top()); y < static_cast<int>(ok.bottom()); ++y)
            for (int x = static_cast<int>(ok.left()); x < static_cast<int>(ok.right()); ++x) {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
                lit += hovered[i] != plain[i] || hovered[i + 1] != plain[i + 1] || hovered[i + 2] != plain[i + 2];
                stayed += away[i] != plain[i] || away[i + 1] != plain[i + 1] || away[i + 2] != plain[i + 2];
            }
        EXPECT_GT(lit, 30);
        EXPECT_EQ(stayed, 0);
    }
    {
        // The rich-text window's link: logged, and opened by the desktop's opener (a stand-in that
        // writes down what it was given).
        CEGUI::Window* story = SampleWindow("RichText/Story");
        SampleWindow("RichText")
            ->setArea(CEGUI::UDim(0.0f, 0.0f), CEGUI::UDim(0.0f, 0.0f), CEGUI::UDim(1.0f, 0.0f),
                      CEGUI::UDim(1.0f, 0.0f));
        SampleWindow("RichText")->moveToFront();
        CEGUI::HyperLinkManager& links = CEGUI::HyperLinkManager::getSingleton();
        CEGUI::Vector2f link(-1.0f, -1.0f);
        // The story is revealed a character a frame: wait until the link is drawn whole.
        for (int frame = 0; frame < 400 && link.d_x < 0.0f; ++frame) {
            Frame();
            if (story->getProperty("ShowCount") != story->getProperty("CanDrawCount"))
                continue;
            const CEGUI::Rectf r = story->getUnclippedOuterRect().get();
            for (float y = r.top(); y < r.bottom() && link.d_x < 0.0f; y += 2.0f)
                for (float x = r.left(); x < r.right() && link.d_x < 0.0f; x += 2.0f)
                    if (links.getLinkComponentAt(story, CEGUI::Vector2f(x, y), true))
                        link = CEGUI::Vector2f(x + 2.0f, y + 2.0f);
        }
        ASSERT_GE(link.d_x, 0.0f) << "the link was never drawn";
        const std::string opener = tmp.path() + "/bin";
        std::filesystem::create_directories(opener);
        {
            std::ofstream script(opener + "/xdg-open");
            script << "#!/bin/sh\necho \"$1\" >> '" << tmp.path() << "/opened.txt'\n";
        }
        std::filesystem::permissions(opener + "/xdg-open", std::filesystem::perms::owner_all);
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (opener + ":" + path).c_str(), 1);
        Tap(link);
        Frame();
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(LogCount("link 'https://cegui.org' pressed"), 1);
        // The opener runs on its own: its end is awaited (the bound only keeps a broken path from
        // hanging the test).
        EXPECT_TRUE(platform::WaitForUrlOpeners(60000));
        EXPECT_EQ(tmp.read("opened.txt"), "https://cegui.org\n");

        // Its close button hides it; "Window" brings it back.
        auto* rich = dynamic_cast<CEGUI::FrameWindow*>(SampleWindow("RichText"));
        ASSERT_NE(rich, nullptr);
        Tap(Centre(rich->getCloseButton()));
        Frame();
        EXPECT_FALSE(rich->isVisible());
        EXPECT_TRUE(SampleWindow("Reopen")->isVisible());
        Tap(Centre(SampleWindow("Reopen")));
        Frame();
        EXPECT_TRUE(rich->isVisible());
        EXPECT_FALSE(SampleWindow("Reopen")->isVisible());
        rich->hide();
    }
    {
        // A drag of the window's title bar when the split screen hides the GUI, released while it
        // is hidden: when the GUI comes back, the window is where the drag left it and OK clicks.
        CEGUI::Window* welcome = SampleWindow("Welcome");
        const CEGUI::Rectf before = welcome->getUnclippedOuterRect().get();
        const int x = kWidth / 2, y = static_cast<int>(before.top()) + 5;
        game->FingerBegin(x, y);
        Frame();
        game->FingerMove(x + 10, y + 6, x, y);
        Frame();
        ASSERT_EQ(Lua("CGameManager:GetGameManager().m_bShowGUI = false SampleShowGui(false)"), "");
        Frame();
        game->FingerMove(x + 30, y + 16, x + 10, y + 6);
        game->FingerEnd(x + 30, y + 16, x + 30, y + 16);
        Frame();
        ASSERT_EQ(Lua("CGameManager:GetGameManager().m_bShowGUI = true SampleShowGui(true)"), "");
        Frame();
        const int clicksBefore = LogCount("OK clicked");
        const CEGUI::Vector2f ok = Centre(SampleWindow("Welcome/Ok"));
        Tap(ok);
        Frame();
        const CEGUI::Rectf after = welcome->getUnclippedOuterRect().get();
        EXPECT_NEAR(after.left() - before.left(), 10.0f, 1.0f);
        EXPECT_NEAR(after.top() - before.top(), 6.0f, 1.0f);
        EXPECT_EQ(LogCount("OK clicked"), clicksBefore + 1);
    }
}

// The split screen comes while the player types a name: the field has the keyboard, so the GUI
// stays and what is typed reaches the field, in sight; once Return lets the keyboard go, the GUI
// steps aside for the rest of the split screen and comes back with its end.
TEST_F(GuiClientTest, TheNameFieldWithTheKeyboardKeepsTheGuiThroughTheSplitScreen) {
    Frame();
    auto* name = dynamic_cast<CEGUI::CEditboxText*>(SampleWindow("Welcome/NameFrame/Name"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(name->getNativeControl()));
    // Keys go to whichever control has the keyboard when they come.
    auto type = [](const char* text) { return NativeTextInput_TypeText(NativeTextInput_GetFirstResponder(), text); };
    EXPECT_TRUE(type("kept"));
    Frame();
    // The scene opens its split screen as scene.lua does.
    ASSERT_EQ(Lua("CGameManager:GetGameManager().m_bShowGUI = false SampleShowGui(false)"), "");
    Frame();
    EXPECT_TRUE(game->m_bShowGUI);
    EXPECT_TRUE(SampleWindow("Welcome")->isEffectiveVisible());
    EXPECT_TRUE(type("LOST"));
    Frame();
    ASSERT_NE(NativeTextInput_GetFirstResponder(), nullptr);
    NativeTextInput_Return(NativeTextInput_GetFirstResponder());
    EXPECT_EQ(LogCount("name is 'keptLOST' (Return)"), 1);
    Frame();
    EXPECT_FALSE(game->m_bShowGUI);
    EXPECT_FALSE(SampleWindow("Welcome")->isEffectiveVisible());
    EXPECT_EQ(LogCount("the GUI stays while the name field has the keyboard"), 1);

    // Without the keyboard the split screen hides the GUI at once; its end brings it back.
    ASSERT_EQ(Lua("CGameManager:GetGameManager().m_bShowGUI = true SampleShowGui(true)"), "");
    Frame();
    EXPECT_TRUE(SampleWindow("Welcome")->isEffectiveVisible());
    ASSERT_EQ(Lua("CGameManager:GetGameManager().m_bShowGUI = false SampleShowGui(false)"), "");
    EXPECT_FALSE(game->m_bShowGUI);
    EXPECT_FALSE(SampleWindow("Welcome")->isEffectiveVisible());
    ASSERT_EQ(Lua("CGameManager:GetGameManager().m_bShowGUI = true SampleShowGui(true)"), "");
    EXPECT_TRUE(SampleWindow("Welcome")->isEffectiveVisible());
}

// The first line a script author writes for list boxes and stock edit boxes loads CEGUI's own
// TaharezLook scheme over the sample's, whose looks have the same names: the sample's windows take
// the stock looks, look as before and work as before, and the stock windows draw beside them.
TEST_F(GuiClientTest, AScriptLoadsTheStockSchemeOverTheSamplesLooks) {
    Frame();
    auto region = [this](CEGUI::Window* window) {
        const CEGUI::Rectf r = window->getUnclippedOuterRect().get();
        const std::vector<uint8_t> pixels = view->ReadPixels();
        std::vector<uint8_t> out;
        for (int y = std::max(0, static_cast<int>(r.top())); y < std::min(kHeight, static_cast<int>(r.bottom())); ++y)
            for (int x = std::max(0, static_cast<int>(r.left())); x < std::min(kWidth, static_cast<int>(r.right()));
                 ++x)
                out.insert(out.end(), &pixels[(static_cast<size_t>(y) * kWidth + x) * 4],
                           &pixels[(static_cast<size_t>(y) * kWidth + x) * 4 + 4]);
        return out;
    };
    const std::vector<uint8_t> before = region(SampleWindow("Welcome"));
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(Lua(R"(
        CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        local list = tolua.cast(wm:createWindow("TaharezLook/Listbox", "StockList"), "CEGUI::Listbox")
        list:setArea(CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0.9, 0), CEGUI.UDim(0.1, 0), CEGUI.UDim(1, 0)))
        list:addItem(CEGUI.createListboxTextItem("stock"))
        CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():addChild(list)
    )"),
              "");
    Frame();
    EXPECT_TRUE(region(SampleWindow("Welcome")) == before) << "the sample's window changed with the stock looks";
    // The same as before is not enough: the texts themselves are drawn (their light glyphs, which
    // none of these windows' imagery holds), in the title bar the look made anew as well.
    auto glyphPixels = [&region](CEGUI::Window* window) {
        const std::vector<uint8_t> pixels = region(window);
        int n = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += pixels[i] > 180 && pixels[i + 1] > 180 && pixels[i + 2] > 150;
        return n;
    };
    auto* welcome = dynamic_cast<CEGUI::FrameWindow*>(SampleWindow("Welcome"));
    ASSERT_NE(welcome, nullptr);
    for (CEGUI::Window* window : {static_cast<CEGUI::Window*>(welcome->getTitlebar()), SampleWindow("Welcome/Message"),
                                  SampleWindow("Welcome/Ok")})
        EXPECT_GT(glyphPixels(window), 10) << window->getNamePath() << " draws no text";
    QuickTap(OkX(), OkY());
    Frame();
    EXPECT_EQ(LogCount("OK clicked 1 time(s)"), 1);
}

}  // namespace
