// A window sits at most kMaxWindowDepth deep: a chain up to the bound is built whichever way a script
// builds it, and the window that would sit one deeper is refused, its call failing with the depth.
#include "gui/GuiManagerFixture.h"
#include "gui/windows/WindowAdditions.h"

#include <string>

namespace {

TEST_F(GuiManagerTest, AChainOfWindowsReachesTheDepthBoundAndNoFurther) {
    ASSERT_EQ(CEGUI::kMaxWindowDepth, 256);
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
    )"),
              "");
    const struct {
        const char* how;
        const char* chain;  // hangs `count` windows below `top`, each below the one before; returns the last
    } ways[] = {
        {"createChild", "function Chain(top, count) local w = top for i = 1, count do w = w:createChild("
                        "'DefaultWindow') end return w end"},
        {"addChild", "function Chain(top, count) local w = top for i = 1, count do local c = wm:createWindow("
                     "'DefaultWindow') w:addChild(c) w = c end return w end"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        ASSERT_EQ(Run(way.chain), "");
        // The root is 1 deep: 255 below it make the deepest 256 deep, the bound.
        ASSERT_EQ(Run("deepest = Chain(root, 255) result = try(function() Chain(deepest, 1) end) "
                      "depth = 0 local w = deepest while w do depth = depth + 1 w = w:getParent() end"),
                  "");
        EXPECT_EQ(Global("depth"), "256");
        EXPECT_NE(Global("result").find("would sit 257 windows deep (at most 256)"), std::string::npos)
            << Global("result");
        ASSERT_EQ(Run("children = deepest:getChildCount() wm:destroyWindow(root:getChildAtIdx(0))"), "");
        EXPECT_EQ(Global("children"), "0") << "the refused window was taken back out";
    }
    ASSERT_EQ(Run("wm:destroyWindow(root)"), "");
}

}  // namespace
