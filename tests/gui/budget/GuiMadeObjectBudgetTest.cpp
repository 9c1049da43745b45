// The GUI memory budget call by call: what each script's call that makes something is charged, what a
// call that fails or makes nothing gives back at once, and a text past the budget refused before the
// window loses the text it had.
#include "gui/GuiManagerFixture.h"
#include "gui/budget/GuiMemoryBudget.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

struct ChargeCase {
    const char* name;
    const char* call;      // the body of a function run with try
    const char* expected;  // what try gives: "ok" or found in the error
    long long charged;     // what the call leaves charged, in bytes
};

class GuiMadeObjectBudgetTest : public GuiManagerTest {
protected:
    void SetUp() override {
        GuiManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Run(kLuaTry), "");
        ASSERT_EQ(Run(R"(
            wm = CEGUI.WindowManager:getSingleton()
            am = CEGUI.AnimationManager:getSingleton()
            root = wm:createWindow("DefaultWindow", "root")
            CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
            holder = root:createChild("DefaultWindow", "holder")
            spin = am:createAnimation("Spin")
            alpha = spin:createAffector("Alpha", "float")
            alpha:createKeyFrame(0)
            function loading(name)
                return '<Animations><AnimationDefinition name="' .. name .. '" duration="1"><Affector property="Alpha" '
                    .. 'interpolator="float"><KeyFrame position="0" value="0"/></Affector></AnimationDefinition>'
                    .. '</Animations>'
            end
        )"),
                  "");
    }

    void TearDown() override {
        gui::SetGuiMemoryBudgetForTests(0);
        GuiManagerTest::TearDown();
    }

    void RunCases(const ChargeCase* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const ChargeCase& c = cases[i];
            const size_t before = gui::GuiMemoryInUse();
            ASSERT_EQ(Run(std::string("result = try(function() ") + c.call + " end)"), "") << c.name;
            const long long charged = static_cast<long long>(gui::GuiMemoryInUse()) - static_cast<long long>(before);
            EXPECT_NE(Global("result").find(c.expected), std::string::npos) << c.name << ": " << Global("result");
            EXPECT_EQ(charged, c.charged) << c.name;
        }
    }
};

TEST_F(GuiMadeObjectBudgetTest, ACallIsChargedWhatItMadeAndAFailedCallGivesItsChargeBack) {
    const ChargeCase cases[] = {
        {"a subscription", "holder:subscribeEvent('MouseClick', function() end)", "ok", 512},
        {"a subscription of no handler", "holder:subscribeEvent('MouseClick', {})", "must be a real function", 0},
        {"a subscription to a name with a NUL", "holder:subscribeEvent('Mouse\\0Click', function() end)",
         "holds a NUL byte", 0},
        {"an animation instance", "am:instantiateAnimation(spin)", "ok", 2048},
        {"an instance of no animation", "am:instantiateAnimation('Nothing')", "instantiateAnimation", 0},
        {"an animation", "am:createAnimation('Made')", "ok", 1024},
        {"an animation of a name taken", "am:createAnimation('Spin')", "createAnimation", 0},
        {"an affector", "spin:createAffector()", "ok", 1024},
        {"a key frame", "alpha:createKeyFrame(1)", "ok", 1024},
        {"a key frame at no position", "alpha:createKeyFrame('x')", "createKeyFrame", 0},
        {"a user string", "holder:setUserString('name', 'value')", "ok", 9 * 8},
        {"the user string set shorter", "holder:setUserString('name', 'v')", "ok", -4 * 8},
        {"an animation load", "am:loadAnimationsFromString(loading('Loaded'))", "ok", 3 * 1024},
        // The library refuses a name taken: nothing the load asked for was made.
        {"an animation load of a name taken", "am:loadAnimationsFromString(loading('Loaded'))",
         "loadAnimationsFromString", 0},
        {"an animation load of a name taken before", "am:loadAnimationsFromString(loading('Spin'))",
         "loadAnimationsFromString", 0},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(GuiMadeObjectBudgetTest, AUserStringOnAWindowWhoseMakingWasNotChargedIsNotCharged) {
    // Made with the window manager's events muted: the budget never saw the window made, and it is
    // not charged what it holds. Nor did the guard see it made: one at the address of a window an
    // earlier test destroyed is refused as that window, so such are kept aside while another is made.
    std::vector<CEGUI::Window*> aside;
    std::string get;
    CEGUI::Window* own = nullptr;
    for (int i = 0; i < 16 && !own; ++i) {
        const std::string name = "own" + std::to_string(i);
        Windows().setMutedState(true);
        CEGUI::Window* made = Windows().createWindow("DefaultWindow", name);
        Windows().setMutedState(false);
        Context().getRootWindow()->addChild(made);
        get = "root:getChild('" + name + "')";
        ASSERT_EQ(Run("result = try(function() " + get + ":getName() end)"), "");
        if (Global("result") == "ok")
            own = made;
        else
            aside.push_back(made);
    }
    ASSERT_NE(own, nullptr);
    const std::string set = get + ":setUserString('name', string.rep('v', 1000))";
    const std::string setAgain = get + ":setUserString('name', 'v')";
    const ChargeCase cases[] = {
        {"a user string", set.c_str(), "ok", 0},
        {"the user string set again", setAgain.c_str(), "ok", 0},
    };
    RunCases(cases, std::size(cases));
    const size_t before = gui::GuiMemoryInUse();
    Windows().destroyWindow(own);
    Windows().cleanDeadPool();
    EXPECT_EQ(gui::GuiMemoryInUse(), before);
    for (CEGUI::Window* window : aside)
        Windows().destroyWindow(window);
}

TEST_F(GuiMadeObjectBudgetTest, ATextPastTheBudgetIsRefusedAndTheWindowKeepsItsText) {
    ASSERT_EQ(Run("kept = string.rep('o', 4096) holder:setText(kept)"), "");
    // Room for 3,072 more characters: the text there and the text added do not fit, each alone would.
    gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() + 3072 * gui::kGuiBytesPerCharacter);
    const ChargeCase cases[] = {
        {"a text appended", "holder:appendText(string.rep('n', 4096))",
         "error in function 'appendText': a window text of 65536 bytes is refused", 0},
        {"a text inserted", "holder:insertText(string.rep('n', 4096), 0)",
         "error in function 'insertText': a window text of 65536 bytes is refused", 0},
        {"a text set", "holder:setText(string.rep('n', 8192))",
         "error in function 'setText': a window text of 65536 bytes is refused", 0},
        {"a text appended that fits", "holder:appendText(string.rep('n', 2048)) kept = kept .. string.rep('n', 2048)",
         "ok", 2048 * 8},
    };
    for (const ChargeCase& c : cases) {
        RunCases(&c, 1);
        EXPECT_EQ(Run("if holder:getText() ~= kept then error('the window holds ' .. #holder:getText()) end"), "")
            << c.name;
    }
    // Set as a property, the text is the library's before it is charged: past the budget it goes, and
    // what the window's text was charged is given back with it.
    const ChargeCase property = {"a text set as a property", "holder:setProperty('Text', string.rep('n', 8192))",
                                 "error in function 'setProperty': a window text of 65536 bytes is refused", -6144 * 8};
    RunCases(&property, 1);
    EXPECT_EQ(Run("if holder:getText() ~= '' then error('the window holds ' .. #holder:getText()) end"), "");
}

}  // namespace
