// Casts between the GUI's classes and the game's: a window is no game manager and the game manager
// no window, and a failing cast of a GUI object costs no memory however often a script tries.
#include "gui/GuiManagerFixture.h"
#include "support/HeapUse.h"

#include <string>

namespace {

TEST_F(GuiManagerTest, CastsBetweenTheGuisAndTheGamesClassesAreChecked) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        button = wm:createWindow("CEGUI/PushButton", "button")
        vector = D3D_Engine._POINT3(1, 2, 3)
    )"),
              "");
    struct Case {
        const char* snippet;
        const char* error;
    } cases[] = {
        {"tolua.cast(button, 'CGameManager'):ReleaseInstance()",
         "error in function 'cast': the object is a CEGUI::PushButton, not a CGameManager"},
        {"tolua.cast(button, 'CEGUI::CEditboxText'):setActualText(CEGUI.String('x'))",
         "error in function 'cast': the object is a CEGUI::PushButton, not a CEGUI::CEditboxText"},
        {"tolua.cast(vector, 'CEGUI::Window'):getName()",
         "error in function 'cast': the object is a D3D_Engine::_POINT3, not a CEGUI::Window"},
        {"tolua.cast(CEGUI.System:getSingleton(), 'CEGUI::WindowManager'):destroyAllWindows()",
         "error in function 'cast': the object is a CEGUI::System, not a CEGUI::WindowManager"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("result = try(function() ") + c.snippet + " end)"), "") << c.snippet;
        EXPECT_NE(Global("result").find(c.error), std::string::npos) << c.snippet << "\n" << Global("result");
    }
    // A class no package recorded is found by its name; once found, casts to it compare the native
    // type: the same again.
    for (int time = 0; time < 2; ++time) {
        ASSERT_EQ(Run("assert(tolua.cast(button, 'CEGUI::NamedElement') == button)"), "");
        ASSERT_EQ(Run("result = try(function() tolua.cast(CEGUI.System:getSingleton(), 'CEGUI::NamedElement') end)"),
                  "");
        EXPECT_NE(
            Global("result").find("error in function 'cast': the object is a CEGUI::System, not a CEGUI::NamedElement"),
            std::string::npos)
            << Global("result");
    }
    ASSERT_EQ(Run("name = tolua.cast(button, 'CEGUI::Window'):getName() wm:destroyWindow(button)"), "");
    EXPECT_EQ(Global("name"), "button");
}

// Rounds of 20,000 failing casts of a window (10,000 of each kind) leave the native heap where the
// first round left it. 8 rounds make 80,000 casts of each kind: a leak of 32 bytes in one kind
// alone would grow the heap by 2,560,000 bytes or more, over twice the bound. Under
// AddressSanitizer one small round runs, and LeakSanitizer judges it.
TEST_F(GuiManagerTest, FailingCastsOfWindowsCostNoMemory) {
    ASSERT_EQ(Run(R"(
        local button = CEGUI.WindowManager:getSingleton():createWindow("CEGUI/PushButton", "button")
        function FailCasts(n)
            for i = 1, n do
                pcall(tolua.cast, button, 'CEGUI::Listbox')
                pcall(tolua.cast, button, 'CGameManager')
            end
            collectgarbage()
        end
    )"),
              "");
    ASSERT_EQ(Run("FailCasts(" + std::to_string(testsupport::kHeapInUseIsMeasured ? 10000 : 100) + ")"), "");
    if (!testsupport::kHeapInUseIsMeasured)
        return;
    const size_t before = testsupport::HeapInUse();
    for (int round = 0; round < 8; ++round)
        ASSERT_EQ(Run("FailCasts(10000)"), "");
    const size_t after = testsupport::HeapInUse();
    EXPECT_LT(after, before + 1024 * 1024) << before << " -> " << after;
}

}  // namespace
