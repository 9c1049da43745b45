// Windows that draw through a rendering surface of their own (a TaharezLook frame window does, by
// its look) at sizes past the device's largest texture, on the running GUI manager, drawn headless
// and read back: such a window shows the same picture through its surface as without one, its
// right edge and close button included, as it grows past the largest texture and shrinks below it.
#include "gui/GuiManagerFixture.h"

#include <CEGUI/RenderingWindow.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/TextureTarget.h>
#include <CEGUI/widgets/FrameWindow.h>
#include <CEGUI/widgets/PushButton.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace CEGUI;

namespace {

const char kFrameLayout[] = R"(<?xml version="1.0" ?>
<GUILayout version="4">
  <Window type="DefaultWindow" name="root">
    <Property name="Area" value="{{0,0},{0,0},{1,0},{1,0}}" />
    <Property name="MousePassThroughEnabled" value="true" />
    <Window type="TaharezLook/FrameWindow" name="frame">
      <Property name="Area" value="{{0,40},{0,60},{0,940},{0,360}}" />
      <Property name="Text" value="A frame window" />
      <Window type="TaharezLook/StaticText" name="text">
        <Property name="Area" value="{{0,10},{0,10},{1,-10},{0.5,0}}" />
        <Property name="Text" value="From the left edge of the window to its right" />
        <Property name="HorzFormatting" value="RightAligned" />
      </Window>
      <Window type="TaharezLook/Button" name="right">
        <Property name="Area" value="{{1,-140},{0.6,0},{1,-10},{0.9,0}}" />
        <Property name="Text" value="Right" />
      </Window>
    </Window>
  </Window>
</GUILayout>)";

class LargeSurfaceTest : public GuiManagerTest {
protected:
    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 400;

    void SetUp() override {
        Start(kWidth, kHeight, kWidth, kHeight);
        if (HasFatalFailure())
            return;
        SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        Window* root = Windows().loadLayoutFromString(kFrameLayout);
        Context().setRootWindow(root);
        frame = static_cast<FrameWindow*>(root->getChild("frame"));
    }

    std::vector<uint8_t> Draw() {
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFF000000);
        gui->Render();
        return view->ReadPixels();
    }

    // How many of the frame's pixels drawn through its surface differ from those drawn without it by
    // more than a little on a channel.
    int ThroughSurfaceAgainstWithout() {
        EXPECT_TRUE(frame->isUsingAutoRenderingSurface());
        const std::vector<uint8_t> through = Draw();
        frame->setUsingAutoRenderingSurface(false);
        const std::vector<uint8_t> without = Draw();
        frame->setUsingAutoRenderingSurface(true);
        const Rectf area = frame->getUnclippedOuterRect().get();
        int differ = 0;
        for (int y = static_cast<int>(area.top()); y < static_cast<int>(area.bottom()); ++y)
            for (int x = static_cast<int>(area.left()); x < static_cast<int>(area.right()); ++x) {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
                bool differs = false;
                for (int c = 0; c < 3; ++c)
                    differs = differs || std::abs(through[i + c] - without[i + c]) > 24;
                differ += differs;
            }
        return differ;
    }

    // How many columns of the close button differ from the column on their left: its cross is drawn
    // there, not one column of the window repeated.
    int CloseButtonColumnsThatDiffer(const std::vector<uint8_t>& pixels) {
        const Rectf close = frame->getCloseButton()->getUnclippedOuterRect().get();
        int differ = 0;
        for (int x = static_cast<int>(close.left()) + 1; x < static_cast<int>(close.right()); ++x) {
            bool differs = false;
            for (int y = static_cast<int>(close.top()); y < static_cast<int>(close.bottom()); ++y) {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
                for (int c = 0; c < 3; ++c)
                    differs = differs || std::abs(pixels[i + c] - pixels[i - 4 + c]) > 24;
            }
            differ += differs;
        }
        return differ;
    }

    FrameWindow* frame = nullptr;
};

// A frame window 900 pixels wide grows to 1,400 (past the largest texture, 1,024), shrinks back
// to 900 and grows to 1,500: at each size its surface shows what the window draws without one,
// the close button on its right end and the button at its right edge included.
TEST_F(LargeSurfaceTest, AFrameWindowPastTheLargestTextureDrawsWholeThroughItsSurface) {
    ASSERT_EQ(System::getSingleton().getRenderer()->getMaxTextureSize(), 1024u);
    for (const float width : {900.0f, 1400.0f, 900.0f, 1500.0f}) {
        SCOPED_TRACE(width);
        frame->setSize(USize(UDim(0, width), UDim(0, 300)));
        const std::vector<uint8_t> pixels = Draw();
        RenderingSurface* surface = frame->getRenderingSurface();
        ASSERT_TRUE(surface && surface->isRenderingWindow());
        EXPECT_EQ(static_cast<RenderingWindow*>(surface)->getTextureTarget().getTexture().getSize().d_width, width);
        EXPECT_GT(CloseButtonColumnsThatDiffer(pixels), 4);
        EXPECT_EQ(ThroughSurfaceAgainstWithout(), 0);
    }
}

// A window wider than the largest texture and turned draws through its surface as a whole turned
// picture: its right end, past 1,024 pixels from its left, shows the button there.
TEST_F(LargeSurfaceTest, ATurnedWindowPastTheLargestTextureShowsItsRightEnd) {
    frame->setSize(USize(UDim(0, 1400), UDim(0, 300)));
    Window* right = frame->getChild("right");
    const Rectf straight = right->getUnclippedOuterRect().get();
    const std::vector<uint8_t> before = Draw();
    // Turned half round about its centre: the right end shows on the left, upside down.
    frame->setRotation(Quaternion::eulerAnglesDegrees(0.0f, 0.0f, 180.0f));
    const std::vector<uint8_t> turned = Draw();
    const Rectf area = frame->getUnclippedOuterRect().get();
    int same = 0, lit = 0;
    for (int y = static_cast<int>(straight.top()) + 2; y < static_cast<int>(straight.bottom()) - 2; ++y)
        for (int x = static_cast<int>(straight.left()) + 2; x < static_cast<int>(straight.right()) - 2; ++x) {
            const int mx = static_cast<int>(area.left() + area.right()) - 1 - x;
            const int my = static_cast<int>(area.top() + area.bottom()) - 1 - y;
            const size_t a = (static_cast<size_t>(y) * kWidth + x) * 4;
            const size_t b = (static_cast<size_t>(my) * kWidth + mx) * 4;
            int difference = 0;
            for (int c = 0; c < 3; ++c)
                difference = std::max(difference, std::abs(before[a + c] - turned[b + c]));
            same += difference <= 24;
            lit += before[a] + before[a + 1] + before[a + 2] > 150;
        }
    const int pixels = (static_cast<int>(straight.getWidth()) - 4) * (static_cast<int>(straight.getHeight()) - 4);
    EXPECT_GT(lit, 50) << "the button is drawn";
    EXPECT_GT(same, pixels * 9 / 10) << same << " of " << pixels;
}

}  // namespace
