// A window whose look cannot draw it is left out of the drawing with its children, once reported;
// the rest of the GUI is drawn every frame, and the window is drawn again once its look changes.
#include "gui/windows/DrawFailures.h"
#include "gui/GuiManagerFixture.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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

// A look tiling an image across its window's width: the library works the count of tiles out from the image's
// size as drawn, so an image of no size (or of a small fraction of a pixel) would be drawn billions of times,
// the frame never done. Such a window is left out and said; one tiling an image of a few pixels is drawn.
TEST_F(DrawFailuresTest, AWindowTilingAnImageOfNoSizeIsLeftOutNotDrawnForEver) {
    CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
    CEGUI::Renderer& renderer = *CEGUI::System::getSingleton().getRenderer();
    CEGUI::Texture& texture = renderer.createTexture("Test/White", CEGUI::Sizef(8, 8));
    const std::vector<uint32_t> white(64, 0xFFFFFFFF);
    texture.blitFromMemory(white.data(), CEGUI::Rectf(0, 0, 8, 8));
    // Made before the look, which names it.
    auto& image = static_cast<CEGUI::BasicImage&>(images.create("BasicImage", "Test/Tile"));
    image.setTexture(&texture);
    CEGUI::WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(R"(<Falagard version="7">
  <WidgetLook name="Test/Tiled">
    <ImagerySection name="tiles"><ImageryComponent>
      <Image name="Test/Tile" /><VertFormat type="Stretched" /><HorzFormat type="Tiled" />
    </ImageryComponent></ImagerySection>
    <StateImagery name="Enabled"><Layer><Section section="tiles" /></Layer></StateImagery>
    <StateImagery name="Disabled"><Layer><Section section="tiles" /></Layer></StateImagery>
  </WidgetLook>
</Falagard>)");
    CEGUI::WindowFactoryManager::getSingleton().addFalagardWindowMapping("Test/Tiled", "DefaultWindow", "Test/Tiled",
                                                                         "Core/Static");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float side;
        float native;   // its native resolution's side, autoscaled; 0 for none
        float display;  // the display size its images are told of
        bool leftOut;
        bool lit;
    } cases[] = {
        {"a tile of 8 pixels", 8, 0, kSize, false, true},
        {"a tile of no size (an imageset's space)", 0, 0, kSize, true, false},
        {"a tile of a millionth of a pixel", 1e-6f, 0, kSize, true, false},
        {"a tile of a size that is no number", nan, 0, kSize, true, false},
        {"a tile scaled to a display of no size", 8, kSize, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image.setArea(CEGUI::Rectf(0, 0, c.side, c.side));
        image.setAutoScaled(c.native > 0 ? CEGUI::ASM_Both : CEGUI::ASM_Disabled);
        image.setNativeResolution(CEGUI::Sizef(c.native, c.native));
        image.notifyDisplaySizeChanged(CEGUI::Sizef(c.display, c.display));
        Add(root, "TaharezLook/Button", 10, 10, 60, 30);
        Add(root, "Test/Tiled", 10, 100, 200, 40);
        testing::internal::CaptureStdout();
        const std::vector<uint8_t> pixels = Draw();
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_GT(Lit(pixels, 10, 10, 70, 40), 100) << "the rest of the frame is drawn";
        EXPECT_EQ(said.find("draws its images more than") != std::string::npos, c.leftOut) << said;
        EXPECT_EQ(Lit(pixels, 10, 100, 210, 140) > 1000, c.lit);
        for (size_t i = root->getChildCount(); i > 0; --i)
            Windows().destroyWindow(root->getChildAtIdx(i - 1));
        Windows().cleanDeadPool();
    }
    images.destroy("Test/Tile");
    renderer.destroyTexture(texture);
}

}  // namespace
