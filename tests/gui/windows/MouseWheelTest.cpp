// The mouse wheel on the running GUI manager with TaharezLook windows: turned over a list (its
// items or its scrollbar's thumb) it scrolls the list, over a slider (its track or its thumb) it
// changes the value by the turn times the click step, over a scroll view's content it scrolls the
// content within its edges; over a window that does not scroll, and while the GUI is hidden, it
// moves nothing.
#include "gui/GuiManagerFixture.h"
#include "gui/widgets/ScrollView.h"

#include <CEGUI/SchemeManager.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/Scrollbar.h>
#include <CEGUI/widgets/Slider.h>
#include <CEGUI/widgets/Thumb.h>

using namespace CEGUI;

namespace {

const char kWheelLayout[] = R"(<?xml version="1.0" ?>
<GUILayout version="4">
  <Window type="DefaultWindow" name="root">
    <Property name="Area" value="{{0,0},{0,0},{1,0},{1,0}}" />
    <Property name="MousePassThroughEnabled" value="true" />
    <Window type="TaharezLook/Listbox" name="list">
      <Property name="Area" value="{{0,20},{0,20},{0,220},{0,140}}" />
    </Window>
    <Window type="TaharezLook/Slider" name="slider">
      <Property name="Area" value="{{0,300},{0,20},{0,500},{0,40}}" />
      <Property name="MaximumValue" value="10" />
      <Property name="ClickStepSize" value="2" />
    </Window>
    <Window type="TaharezLook/StaticText" name="label">
      <Property name="Area" value="{{0,600},{0,20},{0,800},{0,60}}" />
      <Property name="Text" value="label" />
    </Window>
  </Window>
</GUILayout>)";

class MouseWheelTest : public GuiManagerTest {
protected:
    void SetUp() override {
        GuiManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        root = Windows().loadLayoutFromString(kWheelLayout);
        Context().setRootWindow(root);
        list = static_cast<Listbox*>(root->getChild("list"));
        for (int i = 0; i < 40; ++i)
            list->addItem(new ListboxTextItem("item " + PropertyHelper<int>::toString(i)));
        slider = static_cast<Slider*>(root->getChild("slider"));
        gui->InjectTimePulse(0.0f);
    }
    static Vector2f Centre(const Window* w) {
        const Rectf r = w->getUnclippedOuterRect().get();
        return Vector2f((r.left() + r.right()) * 0.5f, (r.top() + r.bottom()) * 0.5f);
    }
    void Turn(const Vector2f& at, float steps) {
        gui->InjectMouseWheel(static_cast<int>(at.d_x), static_cast<int>(at.d_y), steps);
    }
    float ListScroll() { return list->getVertScrollbar()->getScrollPosition(); }

    Window* root = nullptr;
    Listbox* list = nullptr;
    Slider* slider = nullptr;
};

TEST_F(MouseWheelTest, TheWheelScrollsAListOverItsItemsAndItsScrollbarThumb) {
    ASSERT_TRUE(list->getVertScrollbar()->isEffectiveVisible());
    const float step = list->getVertScrollbar()->getStepSize();
    ASSERT_GT(step, 0.0f);
    // Towards the user: down the list, by the scrollbar's step a notch.
    Turn(Centre(list), -2.0f);
    EXPECT_FLOAT_EQ(ListScroll(), 2.0f * step);
    Turn(Centre(list), 1.0f);
    EXPECT_FLOAT_EQ(ListScroll(), step);
    // The scrollbar's thumb passes the wheel up to what it belongs to.
    Turn(Centre(list->getVertScrollbar()->getThumb()), -1.0f);
    EXPECT_FLOAT_EQ(ListScroll(), 2.0f * step);
    // Up past the top stops there.
    Turn(Centre(list), 10.0f);
    EXPECT_FLOAT_EQ(ListScroll(), 0.0f);
}

TEST_F(MouseWheelTest, TheWheelChangesASlidersValueByTheTurnTimesTheClickStep) {
    const struct Case {
        const char* where;
        float steps;
        float value;  // after the turn
    } cases[] = {
        {"track", 1.0f, 2.0f},  {"track", 2.0f, 6.0f},  {"thumb", -1.0f, 4.0f},
        {"thumb", 1.0f, 6.0f},  {"track", 5.0f, 10.0f},  // clamped at the maximum
        {"track", -9.0f, 0.0f},                          // and at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + std::to_string(c.steps));
        // The track's end away from the thumb, or the thumb itself.
        const Window* thumb = slider->getThumb();
        const Rectf track = slider->getUnclippedOuterRect().get();
        const Rectf t = thumb->getUnclippedOuterRect().get();
        Vector2f at = Centre(thumb);
        if (std::string(c.where) == "track")
            at.d_x = t.left() - track.left() > track.right() - t.right() ? track.left() + 3.0f : track.right() - 3.0f;
        Turn(at, c.steps);
        EXPECT_FLOAT_EQ(slider->getCurrentValue(), c.value);
    }
}

TEST_F(MouseWheelTest, TheWheelScrollsAScrollViewOverItsContentWithinItsEdges) {
    auto* view = static_cast<ScrollView*>(Windows().createWindow("CEGUI/ScrollView", "view"));
    root->addChild(view);
    view->setArea(UVector2(UDim(0, 20), UDim(0, 300)), USize(UDim(0, 200), UDim(0, 100)));
    ASSERT_TRUE(view->initWithViewSize(Sizef(200.0f, 100.0f), false));
    view->setDirction(ScrollView::DirectionVertical);
    view->setContentSize(Sizef(200.0f, 250.0f));
    Window* row = Windows().createWindow("TaharezLook/StaticText", "row");
    view->getContainer()->addChild(row);
    row->setArea(UVector2(UDim(0, 0), UDim(0, 0)), USize(UDim(0, 200), UDim(0, 250)));
    int moves = 0;
    view->subscribeEvent(ScrollView::EventContainerMoved, Event::Subscriber([&](const EventArgs&) {
                             ++moves;
                             return true;
                         }));
    gui->InjectTimePulse(0.0f);

    // A tenth of the view (10 pixels) a notch, over the content's child.
    const Vector2f at(120.0f, 350.0f);
    Turn(at, -3.0f);
    EXPECT_FLOAT_EQ(view->getContainerPosition().d_y, -30.0f);
    Turn(at, 1.0f);
    EXPECT_FLOAT_EQ(view->getContainerPosition().d_y, -20.0f);
    EXPECT_EQ(moves, 2);
    // Never past the content's edges (250 - 100 below the top).
    Turn(at, -40.0f);
    EXPECT_FLOAT_EQ(view->getContainerPosition().d_y, -150.0f);
    Turn(at, 40.0f);
    EXPECT_FLOAT_EQ(view->getContainerPosition().d_y, 0.0f);
    // At the edge a further turn moves nothing.
    Turn(at, 1.0f);
    EXPECT_EQ(moves, 4);
    EXPECT_FLOAT_EQ(view->getContainerPosition().d_x, 0.0f);
    // The content passed the wheel up for the turns only.
    EXPECT_FALSE(row->isMouseInputPropagationEnabled());
    EXPECT_FALSE(view->getContainer()->isMouseInputPropagationEnabled());
}

TEST_F(MouseWheelTest, AWindowThatDoesNotScrollAndAHiddenGuiTakeNothing) {
    Turn(Centre(root->getChild("label")), -3.0f);
    EXPECT_FLOAT_EQ(ListScroll(), 0.0f);
    EXPECT_FLOAT_EQ(slider->getCurrentValue(), 0.0f);

    const float scrolled = ListScroll();
    root->hide();
    Turn(Centre(list), -3.0f);
    EXPECT_FLOAT_EQ(ListScroll(), scrolled);
    root->show();
    Turn(Centre(list), -1.0f);
    EXPECT_GT(ListScroll(), scrolled);
}

}  // namespace
