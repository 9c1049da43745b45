// The GUI in a real window: the application shell on an X server of the test's own (Xvfb), running
// the game manager with a main script of the test's (in the documents directory, read before the
// sample bundle's), typed into and clicked at through XTEST as a player's keyboard and mouse are.
// Skipped where Xvfb is missing.
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/script/LuaManager.h"
#include "gui/GuiManager.h"
#include "gui/widgets/EditboxText.h"
#include "platform/AppDelegate.h"
#include "platform/IGameManager.h"
#include "platform/NativeTextInput.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/ShellLaunch.h"
#include "support/TempDir.h"
#include "support/TestTeardown.h"
#include "support/XSelection.h"
#include "support/XServer.h"

#include <CEGUI/Font.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/System.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/ListHeaderSegment.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/MultiLineEditbox.h>
#include <CEGUI/widgets/Tooltip.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The game manager as the shell drives it, as the client's own adapter does; the game goes when the
// view does, with the view's context current.
class ShellGame : public platform::IGameManager {
public:
    // Null once the game went with the view: nothing makes a second one.
    static platform::IGameManager* Accessor(int create) {
        static ShellGame shell;
        CGameManager* game = s_released ? nullptr : CGameManager::GetGameManager(create);
        shell.m_game = game;
        return game ? &shell : nullptr;
    }
    static void Restart() { s_released = false; }
    void SetViewController(void* controller) override { m_game->SetViewController(controller); }
    int CreateDevice(void* controller, int width, int height, const RECT* viewport) override {
        return m_game->CreateDevice(controller, width, height, viewport);
    }
    void ReleaseDevice() override {
        m_game->ReleaseDevice();
        s_released = true;
        NativeTextInput_RemoveAll();
        testsupport::ReleaseGameState();
    }
    void RunOnce() override { m_game->RunOnce(); }
    void Render() override { m_game->Render(); }
    void FingerBegin(float x, float y) override { m_game->FingerBegin(int(x), int(y)); }
    void FingerMove(float x, float y, float px, float py) override {
        m_game->FingerMove(int(x), int(y), int(px), int(py));
    }
    void FingerEnd(float x, float y, float px, float py) override {
        m_game->FingerEnd(int(x), int(y), int(px), int(py));
    }
    void FingerCancel() override { m_game->FingerCancel(); }
    void PointerHover(float x, float y) override { m_game->PointerHover(int(x), int(y)); }
    void PointerLeave() override { m_game->PointerLeave(); }
    void MouseWheel(float x, float y, float steps) override { m_game->MouseWheel(int(x), int(y), steps); }
    void OnBecomeActive(int flag) override { m_game->OnBecomeActive(flag); }
    int OnMemoryWarning() override { return m_game->OnMemoryWarning(); }
    void HandleOpenURL(const char*) override {}
    float GetTranslateY() const override { return 0.0f; }
    void SetTranslateY(float) override {}

private:
    static inline bool s_released = false;
    CGameManager* m_game = nullptr;
};

// The test's main script: the GUI on the device with CEGUI's TaharezLook and an empty root, and
// the frame (input, time pulse, drawing).
const char kMainScript[] = R"(
local manager = CGameManager:GetGameManager()
manager:InitInPut()
local input = manager.m_pInputManager
CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())
CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
local context = CEGUI.System:getSingleton():getDefaultGUIContext()
context:setDefaultFont("DejaVuSans-12")
context:setRootWindow(CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "root"))
function GameRunOnce(eventType, eventId, stream)
    input:Logic()
    manager:Logic()
    manager:Render()
    manager:Clear()
    return true
end
manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "GameRunOnce")
)";

const char kTitle[] = "GuiWindowed";
// A bound for a loaded machine, only there to keep a broken path from hanging the test.
const std::chrono::seconds kBound(120);

class GuiWindowedTest : public testing::Test {
protected:
    void SetUp() override {
        if (!server.StartPrivate())
            GTEST_SKIP() << "Xvfb cannot start";
        std::filesystem::create_directories(documents.path() + "/gamedata/script");
        std::ofstream(documents.path() + "/gamedata/script/game.lua") << kMainScript;
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        CGuiManager::Install();
        ShellGame::Restart();
        platform::ShellOptions options;
        options.bundleDirectory = std::filesystem::absolute(CLIENT_SAMPLE_BUNDLE).lexically_normal();
        options.documentsDirectory = documents.path();
        options.width = 320;
        options.height = 192;
        options.title = kTitle;
        ASSERT_TRUE(testsupport::LaunchShell(app, options));
        launched = true;
        ASSERT_TRUE(TickUntil([] {
            CEGUI::System* system = CEGUI::System::getSingletonPtr();
            return system && system->getDefaultGUIContext().getRootWindow();
        })) << "the GUI never started";
    }

    void TearDown() override {
        if (launched)
            app.Terminate();
        game::SetGameGuiAccessor(nullptr);
        CGameManager::SetSingletonCreator(CGameManager::SINGLETON_GUIMANAGER, nullptr);
        CLuaManager::SetScriptPackages({});
    }

    static CEGUI::GUIContext& Context() { return CEGUI::System::getSingleton().getDefaultGUIContext(); }

    // Ticks the shell until `done` holds; false when the shell ends or the bound passes first.
    bool TickUntil(const std::function<bool()>& done) {
        const auto bound = std::chrono::steady_clock::now() + kBound;
        while (!done()) {
            KEPT_BY_SDL_AND_MESA;
            if (std::chrono::steady_clock::now() > bound || !app.Tick())
                return false;
        }
        return true;
    }

    // Ticks the shell for `seconds` or until `done` holds; whether it held.
    bool TickFor(double seconds, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            KEPT_BY_SDL_AND_MESA;
            if (std::chrono::steady_clock::now() > end || !app.Tick())
                return false;
        }
        return true;
    }

    CEGUI::Window* Make(const char* type, const char* name, float x, float y, float w, float h) {
        CEGUI::Window* window = CEGUI::WindowManager::getSingleton().createWindow(type, name);
        window->setArea(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, y)),
                        CEGUI::USize(CEGUI::UDim(0, w), CEGUI::UDim(0, h)));
        Context().getRootWindow()->addChild(window);
        return window;
    }

    // Where a left-aligned stock box draws the start of its text's `index`th character (the
    // text not scrolled), plus `dx`, in window pixels.
    static CEGUI::Vector2f TextPoint(CEGUI::Window* box, size_t index, float dx) {
        const CEGUI::WidgetLookFeel& look = CEGUI::WidgetLookManager::getSingleton().getWidgetLook(box->getLookNFeel());
        const CEGUI::Rectf area = look.getNamedArea("TextArea").getArea().getPixelRect(*box);
        const CEGUI::Rectf outer = box->getUnclippedOuterRect().get();
        const float x = box->getFont()->getTextExtent(box->getText().substr(0, index));
        return CEGUI::Vector2f(outer.left() + area.left() + x + dx, outer.top() + area.top() + area.getHeight() / 2);
    }
    bool Click(const CEGUI::Vector2f& at, int clicks = 1) {
        return server.Click(kTitle, static_cast<int>(at.d_x), static_cast<int>(at.d_y), clicks);
    }
    bool MovePointer(int x, int y) { return server.MovePointer(kTitle, x, y); }
    static CEGUI::Vector2f Centre(CEGUI::Window* window) {
        const CEGUI::Rectf r = window->getUnclippedOuterRect().get();
        return CEGUI::Vector2f((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    }

    testsupport::XServer server;
    testsupport::TempDir documents;
    platform::AppDelegate app{ShellGame::Accessor, CGuiManager::ShellAccessor};
    bool launched = false;
};

// A stock TaharezLook edit box clicked into takes the keyboard's characters, its editing keys and
// Return, and a multi-line one its line breaks; a double click selects the word under the pointer,
// which becomes the X primary selection.
TEST_F(GuiWindowedTest, StockEditBoxesTakeTheKeyboardAndADoubleClickSelectsAWord) {
    auto* line = static_cast<CEGUI::Editbox*>(Make("TaharezLook/Editbox", "Line", 10, 10, 300, 36));
    auto* lines =
        static_cast<CEGUI::MultiLineEditbox*>(Make("TaharezLook/MultiLineEditbox", "Lines", 10, 60, 300, 120));
    int accepted = 0;
    std::string acceptedText;
    line->subscribeEvent(CEGUI::Editbox::EventTextAccepted, CEGUI::Event::Subscriber([&](const CEGUI::EventArgs&) {
                             ++accepted;
                             acceptedText = line->getText().c_str();
                             return true;
                         }));

    ASSERT_TRUE(Click(Centre(line)));
    ASSERT_TRUE(TickUntil([&] { return line->hasInputFocus(); }));
    ASSERT_TRUE(
        server.TypeKeys(kTitle, {"h", "e",         "l",    "l",    "o",    "space", "w",    "o",      "r", "l",     "d",
                                 "x", "BackSpace", "Left", "Left", "Left", "Left",  "Left", "Delete", "W", "Return"}));
    ASSERT_TRUE(TickUntil([&] { return accepted > 0; })) << line->getText();
    EXPECT_EQ(acceptedText, "hello World");
    EXPECT_EQ(accepted, 1);

    // The multi-line box takes the keyboard once clicked; Return breaks its line.
    ASSERT_TRUE(Click(Centre(lines)));
    ASSERT_TRUE(TickUntil([&] { return lines->hasInputFocus(); }));
    EXPECT_FALSE(line->hasInputFocus());
    ASSERT_TRUE(server.TypeKeys(kTitle, {"a", "b", "Return", "c", "period"}));
    ASSERT_TRUE(TickUntil([&] { return lines->getText().find('.') != CEGUI::String::npos; })) << lines->getText();
    EXPECT_EQ(lines->getText(), "ab\nc.\n");
    EXPECT_EQ(line->getText(), "hello World");

    // A double click on "hello" selects it (not the space after it), and other programs read it
    // as the selection.
    ASSERT_TRUE(Click(TextPoint(line, 2, 2.0f), 2));
    ASSERT_TRUE(TickUntil([&] { return line->getSelectionLength() > 0; }));
    EXPECT_EQ(line->getSelectionStartIndex(), 0u);
    EXPECT_EQ(line->getText().substr(line->getSelectionStartIndex(), line->getSelectionLength()), "hello");
    const auto pump = [this] {
        KEPT_BY_SDL_AND_MESA;
        app.Tick();
    };
    EXPECT_EQ(testsupport::XPrimarySelection::Read(pump), "hello");
}

// Tab in a stock edit box fires "TextAccepted" as CEGUI 0.7.1's box did (its text as typed, the box
// still focused), then the focus moves on to the next field; Shift+Tab likewise back. A handler that
// moves the focus itself keeps it where it put it.
TEST_F(GuiWindowedTest, TabInAStockEditBoxFiresTextAcceptedThenMovesTheFocusOn) {
    auto* name = static_cast<CEGUI::Editbox*>(Make("TaharezLook/Editbox", "Name", 10, 10, 300, 36));
    auto* team = static_cast<CEGUI::Editbox*>(Make("TaharezLook/Editbox", "Team", 10, 60, 300, 36));
    auto* chat = static_cast<CEGUI::Editbox*>(Make("TaharezLook/Editbox", "Chat", 10, 110, 300, 36));
    std::vector<std::string> accepted;
    CEGUI::Editbox* sendTo = nullptr;
    for (CEGUI::Editbox* box : {name, team, chat})
        box->subscribeEvent(CEGUI::Editbox::EventTextAccepted,
                            CEGUI::Event::Subscriber([&, box](const CEGUI::EventArgs&) {
                                accepted.push_back(std::string(box->getName().c_str()) + "=" + box->getText().c_str() +
                                                   (box->hasInputFocus() ? " focused" : " unfocused"));
                                if (sendTo)
                                    sendTo->activate();
                                return true;
                            }));

    ASSERT_TRUE(Click(Centre(name)));
    ASSERT_TRUE(TickUntil([&] { return name->hasInputFocus(); }));
    ASSERT_TRUE(server.TypeKeys(kTitle, {"a", "b", "Tab"}));
    ASSERT_TRUE(TickUntil([&] { return team->hasInputFocus(); }));
    EXPECT_EQ(accepted, (std::vector<std::string>{"Name=ab focused"}));
    EXPECT_EQ(team->getCaretIndex(), 0u);

    ASSERT_TRUE(server.TypeKeys(kTitle, {"c", "ISO_Left_Tab"}));
    ASSERT_TRUE(TickUntil([&] { return name->hasInputFocus(); }));
    EXPECT_EQ(accepted, (std::vector<std::string>{"Name=ab focused", "Team=c focused"}));
    EXPECT_EQ(name->getCaretIndex(), 2u);

    // A handler that sends the focus elsewhere: Tab leaves it there.
    sendTo = chat;
    ASSERT_TRUE(server.TypeKeys(kTitle, {"Tab"}));
    ASSERT_TRUE(TickUntil([&] { return accepted.size() == 3; }));
    ASSERT_TRUE(TickUntil([&] { return chat->hasInputFocus(); }));
    EXPECT_FALSE(team->hasInputFocus());
    EXPECT_EQ(accepted.back(), "Name=ab focused");
}

// A field over a native text control and a stock edit box share the keyboard: whichever was
// clicked last has it. A double click in the field selects the word under the pointer, which
// becomes the X primary selection.
TEST_F(GuiWindowedTest, ANativeFieldAndAStockBoxHandTheKeyboardOverAndADoubleClickSelectsAWord) {
    auto* line = static_cast<CEGUI::Editbox*>(Make("TaharezLook/Editbox", "Line", 10, 10, 300, 36));
    auto* field = static_cast<CEGUI::CEditboxText*>(Make("CEGUI/EditboxText", "Field", 10, 80, 300, 36));
    field->setActualText(CEGUI::String("brave new world"));
    platform::NativeTextControl* control = field->getNativeControl();
    ASSERT_NE(control, nullptr);

    ASSERT_TRUE(Click(Centre(line)));
    ASSERT_TRUE(TickUntil([&] { return line->hasInputFocus(); }));
    ASSERT_TRUE(server.TypeKeys(kTitle, {"s", "t", "o", "c", "k"}));
    ASSERT_TRUE(TickUntil([&] { return line->getText() == "stock"; })) << line->getText();

    // The field takes the keyboard from the box: what is typed now is the field's.
    const CEGUI::Vector2f fieldAt = Centre(field);
    ASSERT_TRUE(Click(fieldAt));
    ASSERT_TRUE(TickUntil([&] { return control->isFirstResponder(); }));
    EXPECT_FALSE(line->hasInputFocus());
    ASSERT_TRUE(server.TypeKeys(kTitle, {"End", "exclam"}));
    ASSERT_TRUE(TickUntil([&] { return control->text() == "brave new world!"; })) << control->text();
    EXPECT_EQ(line->getText(), "stock");

    // And the box takes it back.
    ASSERT_TRUE(Click(Centre(line)));
    ASSERT_TRUE(TickUntil([&] { return line->hasInputFocus(); }));
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);
    ASSERT_TRUE(server.TypeKeys(kTitle, {"End", "s"}));
    ASSERT_TRUE(TickUntil([&] { return line->getText() == "stocks"; })) << line->getText();
    EXPECT_EQ(control->text(), "brave new world!");

    // The field's text is centred: "new" is under its middle. A double click there selects it.
    ASSERT_TRUE(Click(fieldAt, 2));
    ASSERT_TRUE(TickUntil([&] { return control->selectionLength() > 0; }));
    EXPECT_EQ(control->selectionStart(), 6);
    EXPECT_EQ(control->selectionLength(), 3);
    EXPECT_FALSE(line->hasInputFocus());
    const auto pump = [this] {
        KEPT_BY_SDL_AND_MESA;
        app.Tick();
    };
    EXPECT_EQ(testsupport::XPrimarySelection::Read(pump), "new");
}

// The pointer leaves the window and comes back at once to press where it last pressed: the press
// lands with the pointer over its target, so a multi-column list's column header sorts the list
// every time. And the GUI's pointer leaves with the real one: with windows moving meanwhile, no
// edit box keeps the pointer, its I-beam or its tooltip where the pointer left.
TEST_F(GuiWindowedTest, APressFromOutsideOnTheLastSpotSortsAndNoHoverOutlivesTheLeaving) {
    auto* list = static_cast<CEGUI::MultiColumnList*>(Make("TaharezLook/MultiColumnList", "List", 10, 10, 300, 90));
    list->addColumn("Name", 0, cegui_reldim(0.5f));
    list->addColumn("Score", 1, cegui_reldim(0.5f));
    auto* line = static_cast<CEGUI::Editbox*>(Make("TaharezLook/Editbox", "Line", 10, 120, 300, 36));
    line->setTooltipType("TaharezLook/Tooltip");
    line->setTooltipText("a tip");
    // Each click on the header sorts the list (by that column, then the other way round).
    int sorts = 0;
    list->getHeaderSegmentForColumn(0).subscribeEvent(CEGUI::ListHeaderSegment::EventSegmentClicked,
                                                      CEGUI::Event::Subscriber([&](const CEGUI::EventArgs&) {
                                                          ++sorts;
                                                          return false;
                                                      }));
    TickFor(0.5, [] { return false; });
    const CEGUI::Vector2f header = Centre(&list->getHeaderSegmentForColumn(0));
    const int outsideY = 192 + 60;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(MovePointer(static_cast<int>(header.d_x), outsideY));
        // Longer than a double click's time: each press is a click of its own.
        TickFor(0.6, [] { return false; });
        ASSERT_TRUE(Click(header));
        EXPECT_TRUE(TickFor(10.0, [&] { return sorts == round + 1; })) << sorts;
    }
    EXPECT_EQ(list->getSortColumn(), 0u);
    EXPECT_EQ(list->getSortDirection(), CEGUI::ListHeaderSegment::Ascending);  // four turns from none

    // Over the edit box the pointer takes its I-beam; gone out of the window, it takes it along, and
    // the box's tooltip never comes up, whatever moves meanwhile.
    CEGUI::MouseCursor& cursor = Context().getMouseCursor();
    ASSERT_TRUE(MovePointer(static_cast<int>(Centre(line).d_x), static_cast<int>(Centre(line).d_y)));
    ASSERT_TRUE(TickFor(10.0, [&] { return Context().getWindowContainingMouse() == line; }));
    ASSERT_NE(cursor.getImage(), nullptr) << "the box's I-beam";
    ASSERT_TRUE(MovePointer(static_cast<int>(Centre(line).d_x), outsideY));
    const CEGUI::Rectf display(CEGUI::Vector2f(0, 0), Context().getSurfaceSize());
    const auto drawnOnDisplay = [&] {
        return cursor.isVisible() && cursor.getImage() && display.isPointInRect(cursor.getPosition());
    };
    ASSERT_TRUE(TickFor(10.0, [&] { return !drawnOnDisplay(); })) << "the pointer never left";
    list->setPosition(CEGUI::UVector2(cegui_absdim(12), cegui_absdim(10)));
    CEGUI::Tooltip* tip = line->getTooltip();
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(TickFor(2.0, [&] {
        return drawnOnDisplay() || Context().getWindowContainingMouse() == line || tip->isVisible();
    })) << "the pointer or the tooltip came back without the pointer";
}

}  // namespace
