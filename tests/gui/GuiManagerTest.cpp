// The GUI manager on a headless device with the game's Lua state: start-up, the click rules of
// finger injection, the focus edit box, the edit box's native control, the scripts' view through
// CEGUI's Lua module and the game package, and a TaharezLook layout drawn and read back.
#include "gui/GuiManagerFixture.h"
#include "gui/GuiTestSupport.h"

#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/script/LuaManager.h"
#include "gui/GuiManager.h"
#include "gui/scripting/GuiScriptSupport.h"
#include "gui/system/GuiResourceProvider.h"
#include "gui/system/GuiSoundProvider.h"
#include "gui/text/GuiString.h"
#include "gui/text/SystemFont.h"
#include "gui/widgets/EditboxText.h"
#include "gui/windows/WindowAdditionState.h"
#include "platform/NativeTextInput.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/TempDir.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/Logger.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/System.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/widgets/ScrollablePane.h>
#include <CEGUI/widgets/TabControl.h>
#include <dlfcn.h>
#include <lua.hpp>
#include <tolua++.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace CEGUI;
using guitest::Near;
using guitest::Pixel;

namespace {

TEST_F(GuiManagerTest, InitializeRefusesASecondStartAndStartsAgainAfterRelease) {
    EXPECT_FALSE(gui->Initialize(1024, 768));
    gui->Release();
    EXPECT_EQ(System::getSingletonPtr(), nullptr);
    g_lpD3DDevice = nullptr;
    EXPECT_FALSE(gui->Initialize(1024, 768));
    EXPECT_EQ(System::getSingletonPtr(), nullptr);
    g_lpD3DDevice = device;
    EXPECT_TRUE(gui->Initialize(1024, 768));
    EXPECT_NE(System::getSingletonPtr(), nullptr);
}

// The names of the windows the GUI's release destroys, in order, at the client's end within its grace.
std::vector<std::string> WindowsGoneAtTheEnd(CGuiManager* gui) {
    CGuiManager::SetEndPastGraceCheck([] { return false; });
    struct Unset {
        ~Unset() { CGuiManager::SetEndPastGraceCheck(nullptr); }
    } unset;
    std::vector<std::string> gone;
    GlobalEventSet::getSingleton().subscribeEvent(
        Window::EventNamespace + "/" + Window::EventDestructionStarted, [&gone](const EventArgs& args) {
            gone.push_back(static_cast<const WindowEventArgs&>(args).window->getName().c_str());
            return true;
        });
    gui->Release();
    EXPECT_EQ(System::getSingletonPtr(), nullptr);
    return gone;
}

// At the client's end, within its grace, the windows go one at a time, deepest first; a window's
// parts (its auto windows) go with it, after the windows hung below it: none is taken from a widget
// that still lives, so the widget's own destruction and its handlers find them.
TEST_F(TaharezSheetTest, TheEndsTeardownTakesAWindowsPartsWithItAfterTheWindowsBelowIt) {
    Window* frame = Windows().createWindow("TaharezLook/FrameWindow", "frame");
    root->addChild(frame);
    frame->addChild(Windows().createWindow("DefaultWindow", "below"));
    EXPECT_EQ(WindowsGoneAtTheEnd(gui),
              (std::vector<std::string>{"below", "frame", "__auto_titlebar__", "__auto_closebutton__", "root"}));
}

// A window's destruction handler may change its siblings while the teardown walks their list: the walk
// goes on from what the list holds then. Here the handler of the last child destroys two siblings and
// moves away a window it added, which leaves the list shorter than where the walk stood and that
// window's address past its end: the walk reads no further than the list, so the moved window goes
// in its own tree's turn.
TEST_F(TaharezSheetTest, TheEndsTeardownGoesOnFromTheListAHandlerLeft) {
    Window* other = root->createChild("DefaultWindow", "other");
    Window* holder = root->createChild("DefaultWindow", "holder");
    Window* a = holder->createChild("DefaultWindow", "a");
    Window* b = holder->createChild("DefaultWindow", "b");
    holder->createChild("DefaultWindow", "c");
    Window* d = holder->createChild("DefaultWindow", "d");
    d->subscribeEvent(Window::EventDestructionStarted, [=](const EventArgs&) {
        Windows().destroyWindow(a);
        Windows().destroyWindow(b);
        Window* moved = holder->createChild("DefaultWindow", "moved");
        other->addChild(moved);
        return true;
    });
    EXPECT_EQ(WindowsGoneAtTheEnd(gui),
              (std::vector<std::string>{"d", "a", "b", "c", "holder", "moved", "other", "root"}));
}

// A widget that keeps a script's windows in a pane of its own hands a child that is not one of its parts on to
// that pane: a part a script marked as none (AutoWindow false) was handed on there, stayed listed, and the
// widget's destruction (which removes its children until none is left) never ended, at the client's end or
// before. Such a part is removed as any child, and the widget ends.
TEST_F(TaharezSheetTest, AWidgetsPartMarkedAsNoPartIsRemovedAndTheWidgetEnds) {
    const struct {
        const char* type;
        const String part;
    } widgets[] = {{"TaharezLook/TabControl", TabControl::ContentPaneName},
                   {"TaharezLook/ScrollablePane", ScrollablePane::ScrolledContainerName}};
    for (const auto& widget : widgets) {
        SCOPED_TRACE(widget.type);
        Window* removedFrom = root->createChild(widget.type);
        Window* part = removedFrom->getChild(widget.part);
        part->setAutoWindow(false);
        removedFrom->removeChild(part);
        const bool removed = !removedFrom->isChild(part);
        EXPECT_TRUE(removed);
        if (!removed) {
            part->setAutoWindow(true);  // so that the GUI's end ends
            continue;
        }
        Windows().destroyWindow(part);
        Windows().destroyWindow(removedFrom);
        root->createChild(widget.type)->getChild(widget.part)->setAutoWindow(false);
    }
    if (!HasFailure()) {
        EXPECT_EQ(WindowsGoneAtTheEnd(gui).back(), "root");
    }
}

// A failure of the library as the end destroys a window (here a native handler of its destruction throws,
// as the library threw for a frame window's missing title bar) ends nothing: it is said, and the windows
// left, with the library, go with the process.
TEST_F(TaharezSheetTest, ALibraryFailureAtTheEndLeavesTheRestToTheProcess) {
    Event::Connection failing = root->createChild("DefaultWindow", "failing")
                                    ->subscribeEvent(Window::EventDestructionStarted, [](const EventArgs&) -> bool {
                                        CEGUI_THROW(InvalidRequestException("the handler fails"));
                                    });
    EXPECT_EXIT(
        {
            CGuiManager::SetEndPastGraceCheck([] { return false; });
            gui->Release();
            std::fflush(stdout);
            std::_Exit(System::getSingletonPtr() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    failing->disconnect();
}

// The GUI system is the client's own, made with the sound provider it owns: a sound asked of it
// reaches the game's audio with its restart flag, the id -1 plays nothing, and the provider goes
// with the system (the sanitizer build would see it leak or go twice).
TEST_F(GuiManagerTest, TheGuiSystemPlaysSoundsThroughTheProviderItOwns) {
    static std::vector<std::vector<int>> calls;
    calls.clear();
    CGuiSoundProvider::setAudioPlayer([](int id, int restart, int argument) {
        calls.push_back({id, restart, argument});
        return true;
    });
    ClientSystem* system = ClientSystem::getClientSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system, System::getSingletonPtr());
    EXPECT_NE(dynamic_cast<CGuiSoundProvider*>(system->getSoundProvider()), nullptr);
    EXPECT_TRUE(system->playSound(7, 1));
    EXPECT_FALSE(PlayGuiSound(-1, 0));
    gui->Release();
    EXPECT_FALSE(PlayGuiSound(8, 0));
    CGuiSoundProvider::setAudioPlayer(nullptr);
    EXPECT_EQ(calls, (std::vector<std::vector<int>>{{7, 1, 0}}));
}

// A release on the pressed window counts as a click within half the display of the press, for
// as long as the finger rested.
TEST_F(GuiManagerTest, FingersClickWithinHalfTheDisplayWhateverTheTime) {
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    int clicks = 0;
    root->subscribeEvent(Window::EventMouseClick, Event::Subscriber([&](const EventArgs&) { return ++clicks > 0; }));
    struct Case {
        const char* name;
        int upX, upY;
        float restSeconds;
        int clicks;
    };
    const Case cases[] = {{"far but inside the area", 600, 480, 0.0f, 1},
                          {"more than half the width to the right", 700, 100, 0.0f, 0},
                          {"held for minutes in place", 100, 100, 300.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        gui->InjectFingerDown(100, 100);
        gui->InjectTimePulse(c.restSeconds);
        gui->InjectFingerMove(c.upX, c.upY, 100, 100);
        gui->InjectFingerUp(c.upX, c.upY, c.upX, c.upY);
        EXPECT_EQ(clicks, c.clicks);
        // Nothing stays under the lifted finger.
        EXPECT_EQ(Context().getWindowContainingMouse(), nullptr);
    }
    // A pinch reaches the window under its centre that takes two-finger scale, as a named event
    // carrying the ratio.
    EXPECT_EQ(gui->GetTouchTargetWindow(10, 10), nullptr);
    GetWindowAdditionState(root)->touchScaleEnabled = true;
    EXPECT_EQ(gui->GetTouchTargetWindow(10, 10), root);
    float ratio = 0.0f;
    root->subscribeEvent("TouchMoveScale", Event::Subscriber([&](const EventArgs& args) {
                             ratio = static_cast<const MouseEventArgs&>(args).wheelChange;
                             return true;
                         }));
    gui->InjectFingerScale(20, 30, 2.0f);
    EXPECT_FLOAT_EQ(ratio, 2.0f);
}

// What CEGUI throws under its own Lua module (a missing or malformed file, an unknown name) is a
// script error pcall catches, not the end of the process; files nested too deeply for the XML
// parser's recursion are refused before it sees them, with a line in the GUI log.
TEST_F(GuiManagerTest, LibraryFailuresReachScriptsAsErrors) {
    tmp.write("gamedata/gui/schemes/broken.scheme", "<GUIScheme name='Broken'><Imageset");
    std::string layout = "<GUILayout version='4'>";
    for (int i = 0; i < 60000; ++i)
        layout += "<Window type='DefaultWindow'>";
    tmp.write("gamedata/gui/layouts/deep.layout", layout);
    std::string animations = "<Animates>";
    for (int i = 0; i < 40000; ++i)
        animations += "<Animate>";
    tmp.write("deep_animate.xml", animations);

    const std::string error = Run(R"(
        local function try(f)
            local ok, err = pcall(f)
            return ok and "ok" or tostring(err)
        end
        missingFont = try(function() CEGUI.FontManager:getSingleton():createFromFile("missing.font") end)
        brokenScheme = try(function() CEGUI.SchemeManager:getSingleton():createFromFile("broken.scheme") end)
        deepLayout = try(function() CEGUI.WindowManager:getSingleton():loadLayoutFromFile("deep.layout") end)
        unknownType = try(function() CEGUI.WindowManager:getSingleton():createWindow("TaharezLook/Listbox", "x") end)
        deepAnimate = try(function() CEGUI.AnimateManager:getSingleton():create("deep_animate.xml") end)
        after = "still running"
    )");
    ASSERT_EQ(error, "");
    EXPECT_NE(Global("missingFont").find("error in function 'createFromFile'"), std::string::npos)
        << Global("missingFont");
    EXPECT_NE(Global("brokenScheme").find("error in function 'createFromFile'"), std::string::npos)
        << Global("brokenScheme");
    EXPECT_NE(Global("deepLayout").find("loadLayoutFromFile"), std::string::npos) << Global("deepLayout");
    EXPECT_NE(Global("deepAnimate").find("create"), std::string::npos) << Global("deepAnimate");
    // The library's message whole, however long.
    const std::string unknownType = Global("unknownType");
    EXPECT_NE(unknownType.find("error in function 'createWindow'"), std::string::npos) << unknownType;
    const std::string hint = "Have you forgotten to load a scheme using CEGUI::SchemeManager::createFromFile(..)?";
    EXPECT_EQ(unknownType.rfind(hint), unknownType.size() - hint.size()) << unknownType;
    EXPECT_EQ(Global("after"), "still running");
    // Entries still work, and guarding again wraps nothing twice.
    gui::GuardLibraryScriptEntries(game->GetLuaManager()->GetLuaState(), "CEGUI");
    EXPECT_EQ(Run("local wm = CEGUI.WindowManager:getSingleton() local w = wm:createWindow('DefaultWindow', 'fine') "
                  "name = w:getName() wm:destroyWindow(w)"),
              "");
    EXPECT_EQ(Global("name"), "fine");
}

// A window destroyed from a script (and each child destroyed with it) leaves dead values: using one
// is a script error once the library has freed the windows, and nothing is added to one to crash
// later. Layout text passed as a string is refused past the nesting bound as files are.
TEST_F(GuiManagerTest, DestroyedWindowsAndDeepLayoutTextAreScriptErrors) {
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        parent = wm:createWindow('DefaultWindow', 'parent')
        child = wm:createWindow('DefaultWindow', 'child')
        parent:addChild(child)
        wm:destroyWindow(parent)
    )"),
              "");
    Windows().cleanDeadPool();
    ASSERT_EQ(Run(R"(
        local function try(f)
            local ok, err = pcall(f)
            return ok and "ok" or tostring(err)
        end
        useParent = try(function() return parent:getName() end)
        useChild = try(function() return child:getName() end)
        local late = wm:createWindow('DefaultWindow', 'late')
        addToDead = try(function() parent:addChild(late) end)
        addDead = try(function() late:addChild(child) end)
        lateChildren = late:getChildCount()
        wm:destroyWindow(late)
        deepLayout = try(function()
            return wm:loadLayoutFromString("<GUILayout version='4'>" .. string.rep("<Window type='DefaultWindow'>", 60000))
        end)
        flatLayout = try(function()
            local w = wm:loadLayoutFromString("<GUILayout version='4'><Window type='DefaultWindow' name='flat'/></GUILayout>")
            flatName = w:getName()
            wm:destroyWindow(w)
        end)
    )"),
              "");
    for (const char* name : {"useParent", "useChild", "addToDead", "addDead"})
        EXPECT_NE(Global(name).find("is a destroyed object"), std::string::npos) << name << ": " << Global(name);
    EXPECT_EQ(Global("lateChildren"), "0");
    EXPECT_NE(Global("deepLayout").find("error in function 'loadLayoutFromString': "), std::string::npos)
        << Global("deepLayout");
    EXPECT_NE(Global("deepLayout").find("256"), std::string::npos) << Global("deepLayout");
    EXPECT_EQ(Global("flatLayout"), "ok");
    EXPECT_EQ(Global("flatName"), "flat");
}

TEST_F(GuiManagerTest, OnlyEditBoxesTakeTheFocusAndItGoesWithTheirWindow) {
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    Window* box = Windows().createWindow("CEGUI/EditboxText", "box");
    Window* plain = Windows().createWindow("DefaultWindow", "plain");
    root->addChild(box);
    root->addChild(plain);
    // A box made in code gets its control when it is added to a shown window.
    EXPECT_EQ(gui->GetTextFieldCount(), 1u);

    gui->SetFocusExitBox(box);
    EXPECT_EQ(gui->GetFocusExitBox(), box);
    gui->SetFocusExitBox(plain);
    EXPECT_EQ(gui->GetFocusExitBox(), box);
    gui->SetFocusExitBox(nullptr);
    EXPECT_EQ(gui->GetFocusExitBox(), nullptr);

    gui->SetFocusExitBox(box);
    ASSERT_EQ(gui->GetTextFieldCount(), 1u);
    Windows().destroyWindow(box);
    EXPECT_EQ(gui->GetFocusExitBox(), nullptr);
    EXPECT_EQ(gui->GetTextFieldCount(), 0u);
    EXPECT_TRUE(NativeTextInput_GetControls().empty());
}

const char kEditLayout[] = R"(<?xml version="1.0" ?>
<GUILayout version="4">
  <Window type="DefaultWindow" name="root">
    <Window type="DefaultWindow" name="panel">
      <Property name="Area" value="{{0,10},{0,20},{0,210},{0,60}}" />
      <Window type="CEGUI/EditboxText" name="user">
        <Property name="Area" value="{{0,0},{0,0},{1,0},{1,0}}" />
        <Property name="Visible" value="false" />
      </Window>
      <Window type="CEGUI/EditboxText" name="password" />
    </Window>
  </Window>
</GUILayout>)";

TEST_F(GuiManagerTest, EditBoxesKeepANativeControlWhileTheirTreeIsShown) {
    Window* root = Windows().loadLayoutFromString(kEditLayout);
    Context().setRootWindow(root);
    CEditboxText* user = static_cast<CEditboxText*>(root->getChild("panel/user"));
    CEditboxText* password = static_cast<CEditboxText*>(root->getChild("panel/password"));

    // Created at the end of initialisation, hidden or not, over the window's screen rectangle.
    ASSERT_NE(user->getNativeControl(), nullptr);
    ASSERT_NE(password->getNativeControl(), nullptr);
    EXPECT_EQ(gui->GetTextFieldCount(), 2u);
    EXPECT_FLOAT_EQ(user->getNativeControl()->frame().width, 200.0f);
    platform::IGuiManager* shell = CGuiManager::ShellAccessor(0);
    EXPECT_EQ(reinterpret_cast<CEditboxText*>(shell->FindEditBox(user->getNativeControl())), user);

    // The parent hidden: controls go; shown again: new ones with the stored text.
    root->getChild("panel")->hide();
    EXPECT_EQ(user->getNativeControl(), nullptr);
    EXPECT_EQ(gui->GetTextFieldCount(), 0u);
    user->setActualText(GuiStr("hello"));
    root->getChild("panel")->show();
    ASSERT_NE(user->getNativeControl(), nullptr);
    EXPECT_EQ(user->getNativeControl()->text(), "hello");

    // Masking shows six stars whatever the mask, and the stars are what reads back.
    password->setActualText(GuiStr("secret"));
    password->setTextMasked(true);
    EXPECT_EQ(password->getNativeControl()->text(), "******");
    EXPECT_TRUE(password->getNativeControl()->isSecureTextEntry());
    password->setMaskCodePoint('#');
    EXPECT_EQ(password->getNativeControl()->text(), "******");
    EXPECT_EQ(password->getActualText(), GuiStr("******"));
    password->SetAccountFlag(true);
    EXPECT_EQ(password->getNativeControl()->keyboardType(), 7);

    // The same text again fires nothing; an empty text shows the placeholder.
    int changes = 0;
    user->subscribeEvent(CEditboxText::EventActualTextChanged,
                         Event::Subscriber([&](const EventArgs&) { return ++changes > 0; }));
    user->setActualText(GuiStr("hello"), true);
    EXPECT_EQ(changes, 0);
    user->setActualText(GuiStr("bye"), true);
    EXPECT_EQ(changes, 1);
    user->setEmptyText(GuiStr("name"));
    user->setActualText(GuiStr(""));
    EXPECT_EQ(user->getNativeControl()->text(), "");

    // The shell's editing callbacks set and clear the focus edit box.
    platform::IGuiManager::EditBox* shellBox = shell->FindEditBox(user->getNativeControl());
    shell->onTextFieldBeginEditing(shellBox);
    EXPECT_EQ(gui->GetFocusExitBox(), user);
    EXPECT_EQ(shell->GetFocusExitBox(), shellBox);
    shell->onTextFieldTextChanged(shellBox);
    EXPECT_EQ(changes, 2);
    shell->onTextFieldShouldEndEditing(shellBox);
    EXPECT_EQ(gui->GetFocusExitBox(), nullptr);

    // Return moves the keyboard to the linked box; without one it goes away.
    user->SetRelevanceEdit(password);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(user->getNativeControl()));
    user->onTextFieldReturn();
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), password->getNativeControl());
    password->onTextFieldReturn();
    EXPECT_EQ(NativeTextInput_GetFirstResponder(), nullptr);

    // A link to a box that goes is dropped with it.
    Windows().destroyWindow(password);
    EXPECT_EQ(user->GetRelevanceEdit(), nullptr);
}

// The field's text is read back whole: no length cut; a character above U+FFFF never entered it,
// so neither reading has one.
TEST_F(GuiManagerTest, ReadBackIsWholeWithNoLengthCut) {
    Window* box = Windows().createWindow("CEGUI/EditboxText", "box");
    Context().setRootWindow(box);
    CEditboxText* edit = static_cast<CEditboxText*>(box);
    box->hide();
    box->show();
    ASSERT_NE(edit->getNativeControl(), nullptr);
    NativeTextInput_SetText(edit->getNativeControl(), std::string(2000, 'a').c_str());
    EXPECT_EQ(edit->getActualText().length(), 2000u);
    NativeTextInput_SetText(edit->getNativeControl(), "\xE4\xB8\xAD\xE6\x96\x87 ok \xF0\x9F\x98\x80");
    EXPECT_EQ(GuiUtf8(edit->getActualText()), "\xE4\xB8\xAD\xE6\x96\x87 ok ");
    wchar_t wide[16];
    ASSERT_EQ(NativeTextInput_GetText(edit->getNativeControl(), wide, 16), 6);
    EXPECT_EQ(wide[5], L' ');
}

// CEGUI's Lua module and the game package on one state, with one tolua++ run time: windows made
// by the module are re-typed and driven by the package, and the other way round.
TEST_F(GuiManagerTest, ScriptsCreateCastAndSubscribeThroughBothPackages) {
    const std::string error = Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local root = wm:createWindow("DefaultWindow", "root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        local w = wm:createWindow("CEGUI/EditboxText", "LuaBox")
        root:addChild(w)
        local box = tolua.cast(w, "CEGUI::CEditboxText")
        seen = 0
        function OnChanged(args) seen = seen + 1 return true end
        box:subscribeEvent("ActualTextChanged", "OnChanged")
        box:setActualText(CEGUI.String("h\195\169llo"), true)
        seenFirst = seen
        text = box:getActualText():c_str()
        box:setActualColor()
        local manager = CGuiManager:GetGuiManager()
        manager:SetFocusExitBox(box)
        focus = manager:GetFocusExitBox():getName()
        focusType = tolua.type(manager:GetFocusExitBox())
        -- A window that is no edit box cannot be cast to one.
        pcall(function() manager:SetFocusExitBox(tolua.cast(root, "CEGUI::CEditboxText")) end)
        stillFocus = manager:GetFocusExitBox():getName()
        caption, message = manager:ShowSystemMsgBox("Notice", "Done")
        local ok, err = pcall(function() box:setActualText(CEGUI.String("x"), "yes") end)
        badFlag = err
        -- A failing handler is reported and stops nothing.
        function Broken(args) error("broken handler") end
        box:subscribeEvent("ActualTextChanged", "Broken")
        box:setActualText(CEGUI.String("again"), true)
        afterBroken = "yes"
    )");
    ASSERT_EQ(error, "");
    EXPECT_EQ(Global("seenFirst"), "1");
    EXPECT_EQ(Global("text"), "h\xC3\xA9llo");
    EXPECT_EQ(Global("focus"), "LuaBox");
    EXPECT_EQ(Global("focusType"), "CEGUI::CEditboxText");
    EXPECT_EQ(Global("stillFocus"), "LuaBox");
    EXPECT_EQ(Global("caption"), "Notice");
    EXPECT_EQ(Global("message"), "Done");
    EXPECT_NE(Global("badFlag").find("setActualText"), std::string::npos);
    EXPECT_EQ(Global("afterBroken"), "yes");
    EXPECT_EQ(Global("seen"), "2");
}

// One tolua++ run time: the package code and CEGUI's Lua module reach the same copy (whichever
// object provides it), and both packages registered into one registry.
TEST_F(GuiManagerTest, OneToluaRunTimeServesBothPackages) {
    void* entry = dlsym(RTLD_DEFAULT, "tolua_pushusertype");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, reinterpret_cast<void*>(&tolua_pushusertype));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "tolua_open"), reinterpret_cast<void*>(&tolua_open));

    lua_State* L = game->GetLuaManager()->GetLuaState();
    // Both packages' classes have metatables in the one registry.
    for (const char* type : {"CEGUI::Window", "CEGUI::CEditboxText", "CGuiManager", "CGameManager"}) {
        luaL_getmetatable(L, type);
        EXPECT_TRUE(lua_istable(L, -1)) << type;
        lua_pop(L, 1);
    }
    // The client class knows the module's ancestors of CEGUI::Window.
    ASSERT_EQ(Run(R"(
        local w = CEGUI.WindowManager:getSingleton():createWindow("CEGUI/EditboxText", "b")
        local box = tolua.cast(w, "CEGUI::CEditboxText")
        isEventSet = tostring(tolua.type(box) == "CEGUI::CEditboxText" and box:isEventPresent("Shown") ~= nil)
        CEGUI.WindowManager:getSingleton():destroyWindow(box)
    )"),
              "");
    EXPECT_EQ(Global("isEventSet"), "true");
}

TEST_F(GuiManagerTest, UndecodableImagesLeaveEmptyTexturesAndErrorsReachTheLogAndTheOutput) {
    tmp.write("gamedata/gui/imagesets_pvr/broken.png", "not a picture");
    testing::internal::CaptureStdout();
    Texture& texture = gui->GetRenderer()->createTexture("broken", "broken.png", "imagesets_pvr");
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Texture file broken.png refused: data of no image format that is read\n"),
              std::string::npos);
    EXPECT_EQ(texture.getOriginalDataSize(), Sizef(0, 0));
    Logger::getSingleton().logEvent("probe line", Errors);
    const std::string log = tmp.read("docs/cegui.log");
    EXPECT_NE(log.find("failed to load image 'broken.png': data of no image format that is read."), std::string::npos)
        << log;
    EXPECT_NE(log.find("probe line"), std::string::npos);
}

TEST_F(GuiManagerTest, SystemFontsHaveNoGlyphsAndMeasureNothing) {
    std::unique_ptr<SystemFont> owned(new SystemFont("Arial", 12.0f, true));
    SystemFont* font = owned.get();
    EXPECT_EQ(font->getTypeName(), String("System"));
    EXPECT_FLOAT_EQ(font->getTextExtent("text"), 0.0f);
    EXPECT_FLOAT_EQ(font->getFontHeight(), 0.0f);
    font->setProperty("PointSize", "16");
    EXPECT_FLOAT_EQ(font->getPointSize(), 16.0f);
    EXPECT_EQ(font->getProperty("Antialiased"), String("true"));
}

// A FreeType font holds its font file through the resource provider and gives it back when it goes.
TEST_F(GuiManagerTest, FontsGiveTheirFilesBack) {
    auto* provider = dynamic_cast<CGuiResourceProvider*>(System::getSingleton().getResourceProvider());
    ASSERT_NE(provider, nullptr);
    const size_t before = provider->getFontFilesHeld();
    Font& font = FontManager::getSingleton().createFreeTypeFont("MappedFace-12", 12, true, "DejaVuSans.ttf", "fonts",
                                                                ASM_Disabled);
    EXPECT_EQ(provider->getFontFilesHeld(), before + 1);
    EXPECT_GT(font.getTextExtent("mapped"), 10.0f);
    FontManager::getSingleton().destroy(font);
    EXPECT_EQ(provider->getFontFilesHeld(), before);
}

// A scheme may list font files of type "System": each becomes a system font with its size and
// antialiasing (12 and true when absent; either spelling of the attributes), beside the other fonts
// of the scheme, which load as before.
TEST_F(GuiManagerTest, SchemesLoadFontFilesOfTypeSystem) {
    tmp.write("gamedata/gui/fonts/plain.font", "<?xml version='1.0' ?><Font version='3' name='Plain' type='System'/>");
    tmp.write("gamedata/gui/fonts/sized.font",
              "<Font version='3' name='Sized' type='System' size='16' antiAlias='false'>"
              "<Mapping codepoint='65' image='x' horzAdvance='5'/></Font>");
    tmp.write("gamedata/gui/fonts/spelled.font", "<Font name='Spelled' type='System' Size='9.5' AntiAlias='False'/>");
    tmp.write("gamedata/gui/schemes/system.scheme",
              "<GUIScheme version='5' name='SystemFonts'><Font filename='plain.font'/><Font filename='sized.font'/>"
              "<Font filename='spelled.font'/><Font filename='DejaVuSans-12.font'/></GUIScheme>");
    Logger::getSingleton().setLoggingLevel(Standard);
    ASSERT_EQ(Run("CEGUI.SchemeManager:getSingleton():createFromFile('system.scheme')"), "");
    Logger::getSingleton().setLoggingLevel(Errors);
    FontManager& fonts = FontManager::getSingleton();
    const struct {
        const char* name;
        float points;
        bool antialiased;
    } cases[] = {{"Plain", 12.0f, true}, {"Sized", 16.0f, false}, {"Spelled", 9.5f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fonts.isDefined(c.name));
        const SystemFont* font = dynamic_cast<const SystemFont*>(&fonts.get(c.name));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->getTypeName(), String("System"));
        EXPECT_FLOAT_EQ(font->getPointSize(), c.points);
        EXPECT_EQ(font->isAntialiased(), c.antialiased);
        EXPECT_FLOAT_EQ(font->getTextExtent("AB"), 0.0f);
    }
    EXPECT_EQ(fonts.get("DejaVuSans-12").getTypeName(), String("FreeType"));
    EXPECT_NE(tmp.read("docs/cegui.log").find("----       Font type: System"), std::string::npos);
    // A font file of an unknown type is still refused.
    tmp.write("gamedata/gui/fonts/odd.font", "<Font version='3' name='Odd' type='Bitmap'/>");
    EXPECT_NE(Run("CEGUI.FontManager:getSingleton():createFromFile('odd.font')"), "");
    EXPECT_FALSE(fonts.isDefined("Odd"));
}

// The reference picture of the TaharezLook overview layout: 40 x 24 pixels, each the mean of a
// 8 x 8 block of the 320 x 192 drawing; binary PPM. GUI_WRITE_REFERENCE=1 writes it anew.
const char kReference[] = CLIENT_TEST_DATA "/gui/taharez-overview-40x24.ppm";

std::vector<uint8_t> Downsample(const std::vector<uint8_t>& rgba, int width, int height, int block) {
    std::vector<uint8_t> out;
    for (int by = 0; by < height / block; ++by)
        for (int bx = 0; bx < width / block; ++bx)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int y = 0; y < block; ++y)
                    for (int x = 0; x < block; ++x)
                        sum += rgba[((by * block + y) * width + bx * block + x) * 4 + c];
                out.push_back(static_cast<uint8_t>(sum / (block * block)));
            }
    return out;
}

class GuiLayoutTest : public GuiManagerTest {
protected:
    void SetUp() override { Start(320, 192, 320, 192); }
};

TEST_F(GuiLayoutTest, TaharezLookLayoutFromTheLibraryDataDrawsLikeItsReference) {
    ASSERT_FALSE(CGuiManager::GetLibraryDataDirectory().empty());
    SchemeManager::getSingleton().createFromFile("Generic.scheme");
    SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
    Window* root = Windows().loadLayoutFromFile("TaharezLookOverview.layout");
    Context().setRootWindow(root);
    gui->InjectTimePulse(0.0f);
    ClearTo(0xFF000000);
    gui->Render();

    const std::vector<uint8_t> drawn = view->ReadPixels();
    if (const char* path = std::getenv("GUI_WRITE_PICTURE")) {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n320 192\n255\n";
        for (size_t i = 0; i < drawn.size(); i += 4)
            out.write(reinterpret_cast<const char*>(&drawn[i]), 3);
    }
    const std::vector<uint8_t> picture = Downsample(drawn, 320, 192, 8);
    if (std::getenv("GUI_WRITE_REFERENCE")) {
        std::ofstream out(kReference, std::ios::binary);
        out << "P6\n40 24\n255\n";
        out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
    std::ifstream in(kReference, std::ios::binary);
    ASSERT_TRUE(in) << kReference;
    std::string magic;
    int w = 0, h = 0, maxValue = 0;
    in >> magic >> w >> h >> maxValue;
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(w * h * 3, static_cast<int>(picture.size()));
    std::vector<uint8_t> reference(picture.size());
    in.read(reinterpret_cast<char*>(reference.data()), static_cast<std::streamsize>(reference.size()));
    int worst = 0;
    for (size_t i = 0; i < picture.size(); ++i)
        worst = std::max(worst, std::abs(picture[i] - reference[i]));
    EXPECT_LE(worst, 12) << "largest difference of a block channel";

    // Probes: the selected list item's highlight (beside its text), the lit and the dark part of the
    // vertical meter, and the empty corner.
    auto probe = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 320 + x) * 4;
        return Pixel{drawn[i], drawn[i + 1], drawn[i + 2], 255};
    };
    EXPECT_TRUE(Near(probe(40, 114), {68, 68, 170, 255}, 12));
    EXPECT_TRUE(Near(probe(56, 125), {0, 255, 0, 255}, 12));
    EXPECT_TRUE(Near(probe(62, 125), {0, 127, 0, 255}, 12));
    EXPECT_TRUE(Near(probe(300, 180), {0, 0, 0, 255}, 4));
}

}  // namespace

namespace {

// The control's text has no toolkit to show it: the edit box draws it, or the placeholder.
TEST_F(GuiLayoutTest, EditBoxesDrawTheirControlsText) {
    SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
    FontManager::getSingleton().createFromFile("DejaVuSans-12-NoScale.font");
    Context().setDefaultFont("DejaVuSans-12-NoScale");
    Window* box = Windows().loadLayoutFromString(R"(<?xml version="1.0" ?>
<GUILayout version="4">
  <Window type="CEGUI/EditboxText" name="box">
    <Property name="Area" value="{{0,0},{0,0},{1,0},{1,0}}" />
  </Window>
</GUILayout>)");
    Context().setRootWindow(box);
    CEditboxText* edit = static_cast<CEditboxText*>(box);
    auto brightPixels = [&]() {
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFF000000);
        gui->Render();
        const std::vector<uint8_t> drawn = view->ReadPixels();
        int bright = 0;
        for (size_t i = 0; i < drawn.size(); i += 4)
            bright += drawn[i] > 128 && drawn[i + 1] > 128 && drawn[i + 2] > 128;
        return bright;
    };
    EXPECT_EQ(brightPixels(), 0);
    edit->setActualText(GuiStr("WWWW"));
    EXPECT_GT(brightPixels(), 20);
    NativeTextInput_SetText(edit->getNativeControl(), "");
    edit->setEmptyText(GuiStr("name"));
    edit->setEmptyColor(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(brightPixels(), 0);  // the placeholder is red
}

}  // namespace
