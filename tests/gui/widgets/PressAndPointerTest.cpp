// Presses that cannot end as they began, and the pointer without a press, on the running GUI
// manager with TaharezLook windows: a press or drag under windows that are hidden (the split screen
// hides the GUI) or a touch that is lost ends at once without a click, and its late release touches
// nothing; a frame window dragged by its title bar keeps a grip of the title bar on the screen; a
// pointer without a press lights up what it hovers.
#include "gui/GuiManagerFixture.h"
#include "gui/widgets/TouchInput.h"

#include <CEGUI/SchemeManager.h>
#include <CEGUI/widgets/ButtonBase.h>
#include <CEGUI/widgets/FrameWindow.h>
#include <CEGUI/widgets/PushButton.h>
#include <CEGUI/widgets/Titlebar.h>

#include <cstdint>
#include <vector>

using namespace CEGUI;

namespace {

const char kFrameLayout[] = R"(<?xml version="1.0" ?>
<GUILayout version="4">
  <Window type="DefaultWindow" name="root">
    <Property name="Area" value="{{0,0},{0,0},{1,0},{1,0}}" />
    <Property name="MousePassThroughEnabled" value="true" />
    <Window type="TaharezLook/FrameWindow" name="frame">
      <Property name="Area" value="{{0,100},{0,100},{0,400},{0,300}}" />
      <Window type="TaharezLook/Button" name="ok">
        <Property name="Area" value="{{0.3,0},{0.5,0},{0.7,0},{0.8,0}}" />
        <Property name="Text" value="OK" />
      </Window>
    </Window>
  </Window>
</GUILayout>)";

class PressAndPointerTest : public GuiManagerTest {
protected:
    void SetUp() override {
        GuiManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        Load();
    }
    void Load() {
        SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        root = Windows().loadLayoutFromString(kFrameLayout);
        Context().setRootWindow(root);
        frame = static_cast<FrameWindow*>(root->getChild("frame"));
        ok = root->getChild("frame/ok");
        ok->subscribeEvent(Window::EventMouseClick, Event::Subscriber([this](const EventArgs&) {
                               ++clicks;
                               return true;
                           }));
        gui->InjectTimePulse(0.0f);
    }
    Rectf Title() { return frame->getTitlebar()->getUnclippedOuterRect().get(); }
    // Where the title bar stops being a grip: at the close button on its right end.
    float GripRight() { return frame->getCloseButton()->getUnclippedOuterRect().get().left(); }
    Vector2f FramePosition() {
        const Rectf r = frame->getUnclippedOuterRect().get();
        return Vector2f(r.left(), r.top());
    }
    void Tap(const Vector2f& at) {
        gui->InjectFingerDown(static_cast<int>(at.d_x), static_cast<int>(at.d_y));
        gui->InjectFingerUp(static_cast<int>(at.d_x), static_cast<int>(at.d_y), 0, 0);
    }
    Vector2f OkCentre() {
        const Rectf r = ok->getUnclippedOuterRect().get();
        return Vector2f((r.left() + r.right()) * 0.5f, (r.top() + r.bottom()) * 0.5f);
    }

    Window* root = nullptr;
    FrameWindow* frame = nullptr;
    Window* ok = nullptr;
    int clicks = 0;
};

// A drag of the title bar released while the GUI is hidden: the hide ends it where it got to, and
// after the GUI comes back the next tap neither moves the window nor is swallowed.
TEST_F(PressAndPointerTest, ADragReleasedWhileTheGuiIsHiddenEndsWithTheHide) {
    const Vector2f start = FramePosition();
    const int x = static_cast<int>(Title().left()) + 60, y = static_cast<int>(Title().top()) + 5;
    gui->InjectFingerDown(x, y);
    ASSERT_TRUE(frame->getTitlebar()->isDragged());
    gui->InjectFingerMove(x + 50, y + 20, x, y);
    root->hide();
    EXPECT_FALSE(frame->getTitlebar()->isDragged());
    EXPECT_EQ(Context().getInputCaptureWindow(), nullptr);
    gui->InjectFingerUp(x + 50, y + 20, x + 50, y + 20);
    root->show();

    Tap(OkCentre());
    const Vector2f moved = FramePosition() - start;
    EXPECT_FLOAT_EQ(moved.d_x, 50.0f);
    EXPECT_FLOAT_EQ(moved.d_y, 20.0f);
    EXPECT_EQ(clicks, 1);

    // A press whose window hides and comes back before the release: the release clicks nothing,
    // and the next tap is a click again.
    const Vector2f at = OkCentre();
    gui->InjectFingerDown(static_cast<int>(at.d_x), static_cast<int>(at.d_y));
    EXPECT_TRUE(static_cast<ButtonBase*>(ok)->isPushed());
    frame->hide();
    frame->show();
    EXPECT_FALSE(static_cast<ButtonBase*>(ok)->isPushed());
    gui->InjectFingerUp(static_cast<int>(at.d_x), static_cast<int>(at.d_y), 0, 0);
    EXPECT_EQ(clicks, 1);
    Tap(at);
    EXPECT_EQ(clicks, 2);
}

// A touch lost mid-press (the window lost the focus) ends the press without a click, a pushed
// button lets go, a drag stops; what follows works as before.
TEST_F(PressAndPointerTest, ALostTouchEndsThePressWithoutAClick) {
    const Vector2f at = OkCentre();
    gui->InjectFingerDown(static_cast<int>(at.d_x), static_cast<int>(at.d_y));
    gui->InjectFingerCancel();
    EXPECT_FALSE(static_cast<ButtonBase*>(ok)->isPushed());
    EXPECT_EQ(Context().getInputCaptureWindow(), nullptr);
    EXPECT_EQ(clicks, 0);
    Tap(at);
    EXPECT_EQ(clicks, 1);

    const Vector2f start = FramePosition();
    const int x = static_cast<int>(Title().left()) + 60, y = static_cast<int>(Title().top()) + 5;
    gui->InjectFingerDown(x, y);
    gui->InjectFingerMove(x + 30, y + 10, x, y);
    gui->InjectFingerCancel();
    gui->InjectPointerHover(x + 200, y + 200);
    EXPECT_FLOAT_EQ((FramePosition() - start).d_x, 30.0f);
    Tap(OkCentre());
    EXPECT_EQ(clicks, 2);
    EXPECT_FLOAT_EQ((FramePosition() - start).d_x, 30.0f);
}

// Dragged against any edge of the screen, a frame window keeps its whole title bar height, a grip
// of its title bar's length beside the close button and the close button on it, with the box the
// look draws it in at the bar's end.
TEST_F(PressAndPointerTest, ADraggedFrameWindowKeepsAGripOfItsTitleBarOnTheScreen) {
    const float grip = touch::kTitleBarGrip;
    struct Case {
        const char* name;
        float grabFromLeft;  // where on the title bar, from its left end (negative: from the close button)
        int toX, toY;        // where the finger goes (beyond the screen: the pointer stops at its edge)
    };
    const Case cases[] = {{"left", -10.0f, -400, 300},
                          {"right", 10.0f, 1400, 300},
                          {"top", 60.0f, 500, -300},
                          {"bottom", 60.0f, 500, 1200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->setPosition(UVector2(UDim(0.0f, 100.0f), UDim(0.0f, 100.0f)));
        Tap(OkCentre());  // a press elsewhere: the next on the title bar is no double click
        const Rectf title = Title();
        const int x =
            static_cast<int>(c.grabFromLeft >= 0.0f ? title.left() + c.grabFromLeft : GripRight() + c.grabFromLeft);
        const int y = static_cast<int>(title.top()) + 5;
        gui->InjectFingerDown(x, y);
        ASSERT_TRUE(frame->getTitlebar()->isDragged());
        gui->InjectFingerMove(c.toX, c.toY, x, y);
        gui->InjectFingerUp(c.toX, c.toY, c.toX, c.toY);
        const Rectf after = Title();
        const Rectf close = frame->getCloseButton()->getUnclippedOuterRect().get();
        EXPECT_GE(GripRight(), grip - 0.5f);
        EXPECT_LE(close.right(), 1024.5f);
        EXPECT_LE(after.right(), 1024.5f);  // the look's box around the button, at the bar's end
        EXPECT_GE(after.top(), -0.5f);
        EXPECT_LE(after.bottom(), 768.5f);
        // The edge stopped it: the grip, not more, at the side it was dragged to.
        if (c.toX < 0) {
            EXPECT_NEAR(GripRight(), grip, 1.0f);
        }
        if (c.toX > 1024) {
            EXPECT_NEAR(after.right(), 1024.0f, 1.0f);
        }
        if (c.toY < 0) {
            EXPECT_NEAR(after.top(), 0.0f, 1.0f);
        }
        if (c.toY > 768) {
            EXPECT_NEAR(after.bottom(), 768.0f, 1.0f);
        }
    }
}

class PointerPictureTest : public PressAndPointerTest {
protected:
    void SetUp() override {
        Start(320, 192, 320, 192);
        if (HasFatalFailure())
            return;
        Load();
        frame->setArea(UDim(0.0f, 20.0f), UDim(0.0f, 20.0f), UDim(0.0f, 280.0f), UDim(0.0f, 160.0f));
    }
    std::vector<uint8_t> Draw() {
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFF000000);
        gui->Render();
        return view->ReadPixels();
    }
    // Pixels of the button's rectangle that differ between two pictures.
    int Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        const Rectf r = ok->getUnclippedOuterRect().get();
        int changed = 0;
        for (int y = static_cast<int>(r.top()); y < static_cast<int>(r.bottom()); ++y)
            for (int x = static_cast<int>(r.left()); x < static_cast<int>(r.right()); ++x)
                for (int c = 0; c < 3; ++c)
                    if (a[(static_cast<size_t>(y) * 320 + x) * 4 + c] !=
                        b[(static_cast<size_t>(y) * 320 + x) * 4 + c]) {
                        ++changed;
                        break;
                    }
        return changed;
    }
};

// The pointer over a button without a press shows the look's hover image; leaving shows the plain
// one again; a tap's release leaves the pointer there and the next hover lights the button again;
// so does the GUI coming back under the pointer.
TEST_F(PointerPictureTest, APointerWithoutAPressLightsUpTheButtonUnderIt) {
    const std::vector<uint8_t> plain = Draw();
    const Vector2f at = OkCentre();
    gui->InjectPointerHover(static_cast<int>(at.d_x), static_cast<int>(at.d_y));
    const std::vector<uint8_t> hovered = Draw();
    const Rectf r = ok->getUnclippedOuterRect().get();
    const int area = static_cast<int>(r.getWidth() * r.getHeight());
    EXPECT_GT(Changed(plain, hovered), area / 10);

    gui->InjectPointerLeave();
    EXPECT_EQ(Changed(plain, Draw()), 0);

    Tap(at);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Changed(plain, Draw()), 0);  // the lifted finger left nothing under it
    gui->InjectPointerHover(static_cast<int>(at.d_x), static_cast<int>(at.d_y));
    EXPECT_EQ(Changed(hovered, Draw()), 0);
    // The GUI hidden and shown again under the still pointer (the split screen): lit again; also
    // when the pointer went over the picture meanwhile and came to rest on the button.
    root->hide();
    root->show();
    EXPECT_EQ(Changed(hovered, Draw()), 0);
    root->hide();
    gui->InjectPointerHover(5, 5);
    gui->InjectPointerHover(static_cast<int>(at.d_x), static_cast<int>(at.d_y));
    root->show();
    EXPECT_EQ(Changed(hovered, Draw()), 0);
    // Beside the button the hover moves off it.
    gui->InjectPointerHover(5, 5);
    EXPECT_EQ(Changed(plain, Draw()), 0);
}

}  // namespace
