// Hit tests as the library itself makes them (the window under the pointer, a button's hover, a
// script's isHit): every window type the GUI makes honours a circular hit area and ignore
// rectangles, and a surface drawn scaled is hit where its picture shows.
#include "gui/GuiManagerFixture.h"

#include "gui/renderer/SurfaceScale.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/widgets/FrameWindow.h>
#include <CEGUI/widgets/PushButton.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

class HitTestTest : public TaharezSheetTest {
protected:
    Window* Make(const String& type, const String& name, Window* parent, float x, float y, float w, float h) {
        Window* window = Windows().createWindow(type, name);
        window->setArea(UVector2(UDim(0, x), UDim(0, y)), USize(UDim(0, w), UDim(0, h)));
        parent->addChild(window);
        return window;
    }
    // The window the GUI context finds under the pointer at (x, y).
    String Under(float x, float y) {
        Context().injectMousePosition(x, y);
        Window* w = Context().getWindowContainingMouse();
        return w ? w->getName() : String("none");
    }
};

// Each window type registered with the GUI (made through its TaharezLook look where the scheme has
// one) is missed at the corner of its hit rectangle with a circular hit area, and hit at its centre
// as it is without one (a combo box is never hit itself, only its parts); an ignore rectangle takes
// its part away.
TEST_F(HitTestTest, EveryWindowTypeTakesTheCircleAndTheIgnoreRectangles) {
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    std::map<String, String> looked;
    for (auto m = factories.getFalagardMappingIterator(); !m.isAtEnd(); ++m)
        if (m.getCurrentKey().find("TaharezLook/") == 0)
            looked[m.getCurrentValue().d_baseType] = m.getCurrentKey();
    std::vector<String> types;
    for (auto it = factories.getIterator(); !it.isAtEnd(); ++it)
        types.push_back(it.getCurrentKey());
    ASSERT_GE(types.size(), 40u);
    std::vector<std::string> missedAtCentre;
    for (const String& type : types) {
        SCOPED_TRACE(type.c_str());
        Window* w = Make(looked.count(type) ? looked[type] : type, "probe", root, 100, 100, 100, 60);
        if (w->isPropertyPresent("AutoResizeEnabled")) {  // a pop-up menu would fit its (no) items
            w->setProperty("AutoResizeEnabled", "False");
            w->setSize(USize(UDim(0, 100), UDim(0, 60)));
        }
        // Some types keep a hit rectangle of their own (a scrolled container's is its parent's).
        const Rectf r = w->getHitTestRect();
        const Vector2f corner(r.left() + 1, r.top() + 1);
        const Vector2f centre(r.left() + r.getWidth() / 2, r.top() + r.getHeight() / 2);
        const Vector2f right(centre.d_x + std::min(r.getWidth(), r.getHeight()) / 4, centre.d_y);
        const bool hit = w->isHit(centre, true);
        if (!hit)
            missedAtCentre.push_back(type.c_str());
        EXPECT_EQ(w->isHit(corner, true), hit);
        EXPECT_EQ(w->isHit(right, true), hit);
        w->setProperty("MinCircleHit", "True");
        EXPECT_FALSE(w->isHit(corner, true));
        EXPECT_EQ(w->isHit(centre, true), hit);
        w->setProperty("MinCircleHit", "False");
        // The right half.
        GetWindowAdditionState(w)->ignoreRects.push_back(Rectf(r.getWidth() / 2, 0, r.getWidth(), r.getHeight()));
        EXPECT_FALSE(w->isHit(right, true));
        EXPECT_EQ(w->isHit(corner, true), hit);
        Windows().destroyWindow(w);
    }
    EXPECT_EQ(missedAtCentre, std::vector<std::string>{"CEGUI/Combobox"})
        << "only a combo box is hit through its parts";
}

// The library's own search for the window under the pointer, a button's hover and a script's isHit.
TEST_F(HitTestTest, TheLibrarysOwnSearchesSeeTheRefinements) {
    Make("TaharezLook/Button", "back", root, 0, 0, 256, 256);
    auto* round = static_cast<PushButton*>(Make("TaharezLook/Button", "round", root, 100, 100, 100, 60));
    round->setProperty("MinCircleHit", "True");
    EXPECT_EQ(Under(101, 101), "back");
    EXPECT_FALSE(round->isHovering());
    EXPECT_EQ(Under(150, 130), "round");
    EXPECT_TRUE(round->isHovering());
    EXPECT_EQ(Under(119, 130), "back");
    EXPECT_FALSE(round->isHovering());

    ASSERT_EQ(Run(R"(
        local round = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild("round")
        cornerHit = tostring(round:isHit(CEGUI.Vector2f(101, 101)))
        round:setProperty("MinCircleHit", "False")
        round:addIgnoreRect(CEGUI.Rectf(50, 0, 100, 60))
        rightHit = tostring(round:isHit(CEGUI.Vector2f(180, 130)))
    )"),
              "");
    EXPECT_EQ(Global("cornerHit"), "false");
    EXPECT_EQ(Global("rightHit"), "false");
    EXPECT_EQ(Under(180, 130), "back");
    EXPECT_EQ(Under(120, 130), "round");
}

// A frame window whose title bar a script destroyed has no client area the library can work out (it throws
// for the missing bar): the windows in it are not hit, and the search for the window under the pointer,
// which the GUI context makes where no caller takes a throw (a window under the pointer destroyed), finds
// the frame. The window that was under the pointer, destroyed and freed, is never reached again.
TEST_F(HitTestTest, TheWindowsOfAFrameWithoutItsTitleBarAreNotHit) {
    Window* frame = Make("TaharezLook/FrameWindow", "frame", root, 0, 0, 256, 256);
    Make("TaharezLook/Button", "inside", frame, 0, 0, 200, 200);
    Window* over = Make("DefaultWindow", "over", root, 0, 0, 256, 256);
    EXPECT_EQ(Under(100, 100), "over");
    Windows().destroyWindow(frame->getChild(FrameWindow::TitlebarName));
    // Moved, the frame works out its client area again, which fails for the missing bar (the move's error).
    EXPECT_THROW(frame->setArea(UVector2(UDim(0, 1), UDim(0, 0)), USize(UDim(0, 256), UDim(0, 256))),
                 UnknownObjectException);
    Windows().destroyWindow(over);
    EXPECT_EQ(Context().getWindowContainingMouse(), frame);
    Windows().cleanDeadPool();
    EXPECT_EQ(Under(120, 120), "frame");
    ASSERT_EQ(Run("hit = tostring(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                  ":getChild('frame/inside'):isHit(CEGUI.Vector2f(100, 100)))"),
              "");
    EXPECT_EQ(Global("hit"), "false");
    Windows().destroyWindow(frame);
    EXPECT_EQ(Under(130, 130), "root");
}

// A box drawn through its own surface at twice its size: a child is hit where its picture shows,
// the box where the child would lie unscaled, and nothing of the box past the clip of its parent.
TEST_F(HitTestTest, AScaledSurfaceIsHitWhereItsPictureShows) {
    Texture& texture = gui->GetRenderer()->createTexture("hit-red", Sizef(4, 4));
    const std::vector<uint32_t> red(16, 0xFF0000FFu);  // RGBA bytes FF 00 00 FF
    texture.loadFromMemory(red.data(), Sizef(4, 4), Texture::PF_RGBA);
    BasicImage& image = static_cast<BasicImage&>(ImageManager::getSingleton().create("BasicImage", "Test/HitRed"));
    image.setTexture(&texture);
    image.setArea(Rectf(0, 0, 4, 4));

    Window* frame = Make("DefaultWindow", "frame", root, 0, 0, 180, 180);
    Window* box = Make("DefaultWindow", "box", frame, 10, 10, 160, 160);
    Window* child = Make("TaharezLook/StaticImage", "child", box, 30, 30, 20, 20);
    Window* outside = Make("TaharezLook/StaticImage", "outside", box, 80, 80, 20, 20);
    for (Window* w : {child, outside}) {
        w->setProperty("FrameEnabled", "False");
        w->setProperty("BackgroundEnabled", "False");
        w->setProperty("Image", "Test/HitRed");
    }
    box->setUsingAutoRenderingSurface(true);
    Draw();
    ASSERT_TRUE(SetWindowSurfaceScale(box, 2.0f, 2.0f));
    const std::vector<uint8_t> pixels = Draw();
    auto redAt = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
        return pixels[i] > 200 && pixels[i + 1] < 50;
    };
    // The child lies at 40..60 and shows at 70..110; the other one would show at 170..210, past
    // the frame's edge at 180 (it shows only up to there).
    EXPECT_TRUE(redAt(90, 90));
    EXPECT_FALSE(redAt(50, 50));
    EXPECT_TRUE(redAt(175, 175));
    EXPECT_FALSE(redAt(190, 190));
    EXPECT_EQ(Under(90, 90), "child");
    EXPECT_EQ(Under(50, 50), "box");
    EXPECT_EQ(Under(175, 175), "outside");
    EXPECT_EQ(Under(190, 190), "root");
    // Back to its size, the box is hit as laid out.
    ASSERT_TRUE(SetWindowSurfaceScale(box, 1.0f, 1.0f));
    EXPECT_EQ(Under(50, 50), "child");
    EXPECT_EQ(Under(70, 70), "box");
}

}  // namespace
