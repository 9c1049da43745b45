// The GUI's memory for scripts counted as what its allocations hold: a block made while counted GUI work
// runs on the thread is charged its size in the heap until it is freed, wherever it is freed; a block
// past the bound is refused; and a script's call is charged what it makes, fails with the refusal past
// the bound, and is refused before it starts where it could not fit.
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/GuiManagerFixture.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>

namespace {

long long InUseSince(size_t before) {
    return static_cast<long long>(gui::GuiMemoryInUse()) - static_cast<long long>(before);
}

struct alignas(64) Aligned {
    char bytes[200];
};

TEST(GuiMemoryBudget, ACountedBlockIsChargedItsSizeUntilItIsFreedWhereverThatIs) {
    const size_t before = gui::GuiMemoryInUse();
    char* counted = nullptr;
    Aligned* aligned = nullptr;
    char* nothrow = nullptr;
    {
        gui::CountedGuiWork work;
        counted = new char[1000];
        aligned = new Aligned;
        nothrow = new (std::nothrow) char[3000];
    }
    ASSERT_NE(nothrow, nullptr);
    // Each its size and its head at least, the heap's rounding at most.
    EXPECT_GE(InUseSince(before), 1000 + 200 + 3000);
    EXPECT_LE(InUseSince(before), 1000 + 200 + 3000 + 3 * 96);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    // Outside counted work nothing is charged; a block freed there gives its charge back all the same.
    const size_t counting = gui::GuiMemoryInUse();
    auto uncounted = std::make_unique<char[]>(5000);
    EXPECT_EQ(gui::GuiMemoryInUse(), counting);
    delete aligned;
    delete[] nothrow;
    // Freed on another thread.
    std::thread([counted] { delete[] counted; }).join();
    EXPECT_EQ(gui::GuiMemoryInUse(), before);
}

TEST(GuiMemoryBudget, OtherThreadsAreNotChargedWhileTheGuiWorks) {
    std::unique_ptr<char[]> other;
    size_t before = 0;
    {
        gui::CountedGuiWork work;
        before = gui::GuiMemoryInUse();
        std::thread([&other] { other = std::make_unique<char[]>(size_t{1} << 20); }).join();
    }
    // The thread's own record, made by this thread, at most.
    EXPECT_LT(InUseSince(before), 4096);
}

TEST(GuiMemoryBudget, ABlockPastTheBoundIsRefusedAndNothingIsTaken) {
    const size_t before = gui::GuiMemoryInUse();
    gui::SetGuiMemoryBudgetForTests(before + 4096);
    const unsigned long refusals = gui::GuiMemoryRefusals();
    char refusal[200] = "";
    char* fits = nullptr;
    char* nothrow = nullptr;
    {
        gui::CountedGuiWork work;
        try {
            char* past = new char[8192];
            delete[] past;
        } catch (const std::bad_alloc& e) {
            std::snprintf(refusal, sizeof refusal, "%s", e.what());
        }
        nothrow = new (std::nothrow) char[8192];
        fits = new char[1000];
    }
    gui::SetGuiMemoryBudgetForTests(0);
    EXPECT_NE(std::string(refusal).find("of 8224 bytes is refused: the GUI's memory for scripts holds"),
              std::string::npos)
        << refusal;
    EXPECT_EQ(nothrow, nullptr);
    EXPECT_EQ(gui::GuiMemoryRefusals(), refusals + 2);
    EXPECT_GE(InUseSince(before), 1000);
    delete[] fits;
    EXPECT_EQ(gui::GuiMemoryInUse(), before);
}

class GuiMemoryBudgetTest : public GuiManagerTest {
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
            long = string.rep('l', 100000)
        )"),
                  "");
    }

    void TearDown() override {
        gui::SetGuiMemoryBudgetForTests(0);
        GuiManagerTest::TearDown();
    }

    size_t WindowCount() {
        size_t count = 0;
        for (CEGUI::WindowManager::WindowIterator it = Windows().getIterator(); !it.isAtEnd(); ++it)
            ++count;
        return count;
    }
};

TEST_F(GuiMemoryBudgetTest, AScriptsCallIsChargedWhatItMakesUntilItGoes) {
    const struct {
        const char* name;
        const char* make;
        const char* undo;
        long long least = 400000;  // the string's 100,000 characters at four bytes each, at least
    } cases[] = {
        // The library's name and the registry of full names' copy, a byte a character.
        {"a window named", "w = wm:createWindow('DefaultWindow', long)", "wm:destroyWindow(w) wm:cleanDeadPool()",
         500000},
        {"a window of a full name renamed", "w = wm:createWindow('DefaultWindow', 'short') w:setName(long)",
         "wm:destroyWindow(w) wm:cleanDeadPool()", 500000},
        // A string set shorter keeps its room: the window's going gives it back.
        {"a text", "w = root:createChild('DefaultWindow') w:setText(long)", "wm:destroyWindow(w) wm:cleanDeadPool()"},
        {"a user string", "w = root:createChild('DefaultWindow') w:setUserString('u', long)",
         "wm:destroyWindow(w) wm:cleanDeadPool()"},
        {"a tooltip", "w = root:createChild('DefaultWindow') w:setTooltipText(long)",
         "wm:destroyWindow(w) wm:cleanDeadPool()"},
        {"an event of a long name", "holder:subscribeEvent(long, function() end)", "holder:removeEvent(long)"},
        {"an animation", "a = am:createAnimation(long)", "am:destroyAnimation(a)"},
        {"a layout",
         "w = wm:loadLayoutFromString(\"<GUILayout version='4'><Window type='DefaultWindow'>"
         "<Property name='TooltipText' value='\" .. long .. \"'/></Window></GUILayout>\")",
         "wm:destroyWindow(w) wm:cleanDeadPool()"},
    };
    for (const auto& c : cases) {
        const size_t before = gui::GuiMemoryInUse();
        ASSERT_EQ(Run(c.make), "") << c.name;
        EXPECT_GE(InUseSince(before), c.least) << c.name;
        ASSERT_EQ(Run(c.undo), "") << c.name;
        EXPECT_LT(InUseSince(before), 16384) << c.name;
    }
}

TEST_F(GuiMemoryBudgetTest, ACallPastTheBoundFailsWithTheRefusalAndLeavesTheCountWithinIt) {
    ASSERT_EQ(Run("holder:setText('kept') w = root:createChild('DefaultWindow')"), "");
    gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() + 300000);
    const struct {
        const char* name;
        const char* call;
        const char* refused;  // the start of the refusal
    } cases[] = {
        // Each string fits the room left; what the library makes of it does not.
        {"a text", "holder:setText(long)", "error in function 'setText': a block of the GUI's heap of"},
        {"texts added", "for i = 1, 10 do w:appendText(long) end",
         "error in function 'appendText': a block of the GUI's heap of"},
        {"a layout",
         "wm:loadLayoutFromString(\"<GUILayout version='4'><Window type='DefaultWindow'>"
         "<Property name='TooltipText' value='\" .. long .. \"'/></Window></GUILayout>\")",
         "error in function 'loadLayoutFromString': a block of the GUI's heap of"},
        {"windows", "for i = 1, 100000 do root:createChild('DefaultWindow') end",
         "error in function 'createChild': a block of the GUI's heap of"},
        // Longer than the room left: refused before the library takes it.
        {"a string past the room left", "holder:setText(string.rep('x', 400000))",
         "error in function 'setText': a call handed strings of 400000 bytes is refused"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(std::string("result = try(function() ") + c.call + " end)"), "") << c.name;
        EXPECT_EQ(Global("result").rfind(c.refused, 0), 0u) << c.name << ": " << Global("result");
        EXPECT_NE(Global("result").find("is refused: the GUI's memory for scripts holds"), std::string::npos) << c.name;
        EXPECT_LE(gui::GuiMemoryInUse(), gui::GuiMemoryBudget()) << c.name;
        EXPECT_EQ(Run("w:setText('') for i = root:getChildCount(), 1, -1 do local c = root:getChildAtIdx(i - 1) "
                      "if c ~= holder and c ~= w then wm:destroyWindow(c) end end wm:cleanDeadPool()"),
                  "")
            << c.name;
    }
    ASSERT_EQ(Run("result = holder:getText()"), "");
    EXPECT_EQ(Global("result"), "kept");
}

// The registry of full names keeps its copy of a name within the bound: where it cannot, the window's creation
// or renaming is refused, nothing changed.
TEST_F(GuiMemoryBudgetTest, AFullNameTheCountCannotTakeRefusesTheCallWhole) {
    ASSERT_EQ(Run("w = wm:createWindow('DefaultWindow', 'kept') root:addChild(w)"), "");
    // A handler of the window's creation leaves less room than the name's copy takes.
    size_t taken = 0;
    CEGUI::Event::Connection filling = Windows().subscribeEvent(
        CEGUI::WindowManager::EventWindowCreated, CEGUI::Event::Subscriber([&taken](const CEGUI::EventArgs&) {
            taken = gui::GuiMemoryBudget() - gui::GuiMemoryInUse() - 100;
            EXPECT_TRUE(gui::ChargeGuiMemory(taken, gui::GuiCharge::kDroppable, "a test's charge"));
            return false;
        }));
    gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() + (size_t{4} << 20));
    const size_t windows = WindowCount();
    ASSERT_EQ(Run("result = try(function() wm:createWindow('DefaultWindow', 'Fresh') end)"), "");
    filling->disconnect();
    gui::GiveGuiMemory(taken);
    EXPECT_EQ(Global("result"),
              "error in function 'createWindow': a window's full name of 261 bytes is refused: the GUI's memory for "
              "scripts holds " +
                  std::to_string(gui::GuiMemoryBudget() - 100) + " of its " + std::to_string(gui::GuiMemoryBudget()) +
                  " bytes");
    EXPECT_EQ(WindowCount(), windows);
    // A renaming: the copy is asked for before the library renames.
    gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() + 100100);
    ASSERT_EQ(Run("result = try(function() w:setName(long) end) name = w:getName()"), "");
    EXPECT_EQ(Global("result").rfind("error in function 'setName': a window's full name of 100256 bytes is refused", 0),
              0u)
        << Global("result");
    EXPECT_EQ(Global("name"), "kept");
    EXPECT_LE(gui::GuiMemoryInUse(), gui::GuiMemoryBudget());
}

TEST_F(GuiMemoryBudgetTest, PastTheBoundOnlyCallsThatFreeAreLetIn) {
    ASSERT_EQ(Run("w = root:createChild('DefaultWindow')"), "");
    // Past by a byte, whatever the tests run before in the process left held.
    gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() - 1);
    ASSERT_EQ(Run("result = try(function() return holder:getName() end)"), "");
    EXPECT_EQ(Global("result").rfind("error in function 'getName': a call of 0 bytes is refused", 0), 0u)
        << Global("result");
    ASSERT_EQ(Run("result = try(function() wm:destroyWindow(w) end)"), "");
    EXPECT_EQ(Global("result"), "ok");
}

// The GUI's drawing of what scripts made is counted too: a drawing past the bound is not the end of the
// client; the window drawing then is left out, with the refusal said, and the frame goes on.
class GuiMemoryBudgetDrawingTest : public TaharezSheetTest {
protected:
    void TearDown() override {
        gui::SetGuiMemoryBudgetForTests(0);
        TaharezSheetTest::TearDown();
    }
};

TEST_F(GuiMemoryBudgetDrawingTest, ADrawingPastTheBoundLeavesOutTheWindowDrawing) {
    CEGUI::Window* frame = Windows().createWindow("TaharezLook/FrameWindow", "frame");
    frame->setArea(CEGUI::URect(CEGUI::UDim(0, 0), CEGUI::UDim(0, 0), CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
    root->addChild(frame);
    gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() + 1024);
    testing::internal::CaptureStdout();
    Draw();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("is refused: the GUI's memory for scripts holds"), std::string::npos) << said;
    EXPECT_NE(said.find("are left out"), std::string::npos) << said;
    EXPECT_LE(gui::GuiMemoryInUse(), gui::GuiMemoryBudget());
    gui::SetGuiMemoryBudgetForTests(0);
    Draw();
}

}  // namespace
