// A window whose look cannot draw it is left out of the drawing with its children, once reported;
// the rest of the GUI is drawn every frame, and the window is drawn again once its look changes.
#include "gui/windows/DrawFailures.h"
#include "gui/GuiManagerFixture.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A look for the static renderer without the states it draws ("Enabled", "Disabled").
const char kLookWithoutStates[] = R"(<?xml version="1.0" ?>
<Falagard version="7">
  <WidgetLook name="Test/NoStates">
    <ImagerySection name="unused" />
  </WidgetLook>
</Falagard>)";

class DrawFailuresTest : public TaharezSheetTest {
protected:
    // Pixels of a rectangle brighter than the black background.
    static int Lit(const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1) {
        int lit = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
                lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 60;
            }
        return lit;
    }

    void MapBrokenType() {
        CEGUI::WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(kLookWithoutStates);
        CEGUI::WindowFactoryManager::getSingleton().addFalagardWindowMapping("Test/Broken", "DefaultWindow",
                                                                             "Test/NoStates", "Core/Static");
    }

    CEGUI::Window* Add(CEGUI::Window* parent, const char* type, float x, float y, float w, float h) {
        CEGUI::Window* window = Windows().createWindow(type);
        window->setArea(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, y)),
                        CEGUI::USize(CEGUI::UDim(0, w), CEGUI::UDim(0, h)));
        parent->addChild(window);
        return window;
    }
};

TEST_F(DrawFailuresTest, ABrokenLookCostsItsWindowNotTheFrame) {
    CEGUI::WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(kLookWithoutStates);
    CEGUI::WindowFactoryManager::getSingleton().addFalagardWindowMapping("Test/Broken", "DefaultWindow",
                                                                         "Test/NoStates", "Core/Static");
    // Drawn before the broken window, and after it (a later sibling, in front).
    Add(root, "TaharezLook/Button", 10, 10, 60, 30);
    CEGUI::Window* broken = Add(root, "Test/Broken", 100, 100, 80, 80);
    CEGUI::Window* child = Add(broken, "TaharezLook/Button", 0, 0, 60, 30);
    Add(root, "TaharezLook/Button", 10, 200, 60, 30);

    testing::internal::CaptureStdout();
    std::vector<uint8_t> pixels;
    for (int frame = 0; frame < 3; ++frame)
        pixels = Draw();
    const std::string said = testing::internal::GetCapturedStdout();

    EXPECT_GT(Lit(pixels, 10, 10, 70, 40), 100);
    EXPECT_GT(Lit(pixels, 10, 200, 70, 230), 100);
    EXPECT_EQ(Lit(pixels, 100, 100, 180, 180), 0) << "the broken window is left out with its child";
    // Once, naming the window, its type and its look; the library's own words say what is missing.
    const std::string line = "and its children are left out of the drawing";
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << said;
    EXPECT_NE(said.find("Test/NoStates"), std::string::npos) << said;
    EXPECT_NE(said.find("Enabled"), std::string::npos) << said;
    EXPECT_NE(said.find(broken->getNamePath().c_str()), std::string::npos) << said;
    // Left out of the drawing only: the window keeps its state.
    EXPECT_TRUE(broken->isVisible());
    EXPECT_TRUE(child->isEffectiveVisible());

    // A look that has the states: the window and its child are drawn again.
    broken->setLookNFeel("TaharezLook/StaticText");
    pixels = Draw();
    EXPECT_GT(Lit(pixels, 100, 100, 160, 130), 100);
    EXPECT_GT(Lit(pixels, 10, 10, 70, 40), 100);
}

TEST_F(DrawFailuresTest, AHundredBrokenWindowsLeaveTheFirstFrameWhole) {
    MapBrokenType();
    Add(root, "TaharezLook/Button", 10, 10, 60, 30);
    for (int i = 0; i < 100; ++i)
        Add(root, "Test/Broken", 100, 100, 80, 80);
    Add(root->getChildAtIdx(50), "TaharezLook/Button", 0, 0, 60, 30);
    Add(root, "TaharezLook/Button", 10, 200, 60, 30);

    testing::internal::CaptureStdout();
    const std::vector<uint8_t> pixels = Draw();
    testing::internal::GetCapturedStdout();
    EXPECT_GT(Lit(pixels, 10, 10, 70, 40), 100);
    EXPECT_GT(Lit(pixels, 10, 200, 70, 230), 100);
    EXPECT_EQ(Lit(pixels, 100, 100, 180, 180), 0) << "a broken window's child is left out with it";
}

// What the drawing left out is forgotten with the window, and hides nothing a script hid meanwhile.
TEST_F(DrawFailuresTest, ALeftOutWindowMayBeHiddenOrDestroyed) {
    MapBrokenType();
    CEGUI::Window* hidden = Add(root, "Test/Broken", 100, 100, 80, 80);
    CEGUI::Window* destroyed = Add(root, "Test/Broken", 10, 100, 80, 80);
    gui::WindowDrawFailures tracker;
    testing::internal::CaptureStdout();
    Draw();
    tracker.LeaveOut(destroyed, "broken");
    testing::internal::GetCapturedStdout();

    hidden->setVisible(false);
    Windows().destroyWindow(destroyed);
    EXPECT_EQ(tracker.LeftOutCount(), 0u);
    Add(root, "TaharezLook/Button", 10, 10, 60, 30);
    std::vector<uint8_t> pixels;
    for (int frame = 0; frame < 2; ++frame)
        pixels = Draw();
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_GT(Lit(pixels, 10, 10, 70, 40), 100);
}

}  // namespace
