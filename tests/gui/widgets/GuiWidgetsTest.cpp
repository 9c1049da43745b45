// The client's additions to particular widgets on the running GUI manager: spinners that loop,
// sliders that jump toward a press on their track, list sounds, blinking static texts, tooltip
// targets of circular windows and tooltip placement, and the system's drawing time.
#include "gui/GuiManagerFixture.h"

#include "gui/richtext/RichTextComponents.h"
#include "gui/system/GuiSoundProvider.h"
#include "gui/system/SystemAdditionState.h"
#include "gui/widgets/ClientSlider.h"
#include "gui/widgets/MeshWindow.h"
#include "gui/widgets/SliderRenderer.h"
#include "gui/widgets/WidgetAdditions.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/Image.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/Quaternion.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/RenderingWindow.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowRendererSets/Core/Listbox.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/PushButton.h>
#include <CEGUI/widgets/Slider.h>
#include <CEGUI/widgets/Spinner.h>
#include <CEGUI/widgets/TabButton.h>
#include <CEGUI/widgets/TabControl.h>
#include <CEGUI/widgets/Thumb.h>
#include <CEGUI/widgets/Tooltip.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace CEGUI;

namespace {

// Gives its tests the TaharezLook scheme, an empty root window and a sound player that records ids
// in place of playing them.
class GuiWidgetsTest : public GuiManagerTest {
protected:
    void SetUp() override {
        GuiManagerTest::SetUp();
        // A fatal assertion in the base set-up returns from that function alone, so without this
        // check the lines below would run on a manager that failed to start.
        if (HasFatalFailure())
            return;
        SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        root = Windows().createWindow("DefaultWindow", "root");
        Context().setRootWindow(root);
        // The list is static and outlives a test, so it is emptied before the player that fills it
        // is installed.
        played.clear();
        // The lambda captures nothing and reaches the list because that is static. Returning true
        // reports the sound as played.
        CGuiSoundProvider::setAudioPlayer([](int id, int, int) {
            played.push_back(id);
            return true;
        });
    }
    void TearDown() override {
        // The player goes first, so no sound made while the manager shuts down is recorded.
        CGuiSoundProvider::setAudioPlayer(nullptr);
        GuiManagerTest::TearDown();
    }

    // Places a window by absolute pixels under the root, which destroys it along with itself.
    // Siblings need different names, since CEGUI refuses a second child of the same name.
    Window* Make(const char* type, const char* name, float x, float y, float w, float h) {
        Window* window = Windows().createWindow(type, name);
        window->setArea(UVector2(UDim(0, x), UDim(0, y)), USize(UDim(0, w), UDim(0, h)));
        root->addChild(window);
        return window;
    }

    // Fires the button-down event straight at the window, with no hit test and no release. Its
    // subscribers run even when the window is disabled, which lets a test press a spinner button
    // that is switched off.
    static void Press(Window* window) {
        MouseEventArgs args(window);
        args.button = LeftButton;
        window->fireEvent(Window::EventMouseButtonDown, args, Window::EventNamespace);
    }

    Window* root = nullptr;
    static std::vector<int> played;
};

std::vector<int> GuiWidgetsTest::played;

TEST_F(GuiWidgetsTest, SpinnersLoopOrStopAtTheirEndsAndPassReadOnlyToTheirEditBox) {
    // One press of a spinner button over the range 0 to 10 with a step of 1. Looping from 10
    // upward gives 11, past the end, so the value becomes 0 and both buttons stay enabled. Without
    // looping it stays at 10 and the increase button is disabled.
    struct Case {
        const char* loop;
        double start, expected;
        bool increase, upEnabled, downEnabled;
    };
    const Case cases[] = {
        {"True", 10, 0, true, true, true},   {"False", 10, 10, true, false, true}, {"True", 0, 10, false, true, true},
        {"False", 0, 0, false, true, false}, {"False", 4, 5, true, true, true},
    };
    Spinner* spinner = static_cast<Spinner*>(Make("TaharezLook/Spinner", "spin", 0, 0, 120, 30));
    ASSERT_TRUE(spinner->isPropertyPresent("CurValueLoop"));
    EXPECT_EQ(spinner->getProperty("CurValueLoop"), "false");
    spinner->setMinimumValue(0);
    spinner->setMaximumValue(10);
    spinner->setStepSize(1);
    Window* up = spinner->getChild(Spinner::IncreaseButtonName);
    Window* down = spinner->getChild(Spinner::DecreaseButtonName);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.loop) + " from " + std::to_string(c.start));
        // The loop mode comes before the start value because it decides which buttons are enabled
        // at an end.
        spinner->setProperty("CurValueLoop", c.loop);
        spinner->setCurrentValue(c.start);
        Press(c.increase ? up : down);
        EXPECT_EQ(spinner->getCurrentValue(), c.expected);
        EXPECT_EQ(up->isDisabled(), !c.upEnabled);
        EXPECT_EQ(down->isDisabled(), !c.downEnabled);
    }

    // Every way of setting the value loops or clamps, and leaves the buttons as the value allows.
    enum How { kSetter, kProperty, kTyped };
    // The same rules when a value is set directly. Typing -3 without looping gives 0 and disables
    // the decrease button; setting -1 with looping gives 10 and leaves both enabled.
    struct Set {
        const char* loop;
        How how;
        double value, expected;
        bool upEnabled, downEnabled;
    };
    const Set sets[] = {
        {"True", kSetter, 12, 0, true, true},      {"True", kProperty, -1, 10, true, true},
        {"True", kTyped, 12, 0, true, true},       {"False", kSetter, 10, 10, false, true},
        {"False", kProperty, 12, 10, false, true}, {"False", kTyped, -3, 0, true, false},
        {"False", kSetter, 4, 4, true, true},      {"True", kTyped, 10, 10, true, true},
    };
    // Typed input is imitated by replacing the text of the spinner's own edit box, and the spinner
    // takes its value from there.
    Editbox* box = static_cast<Editbox*>(spinner->getChild(Spinner::EditboxName));
    for (const Set& c : sets) {
        SCOPED_TRACE(std::string(c.loop) + " how " + std::to_string(c.how) + " to " + std::to_string(c.value));
        // Back to 5 without looping before each case, so the value and buttons left by the case
        // before cannot make this one pass.
        spinner->setProperty("CurValueLoop", "False");
        spinner->setCurrentValue(5);
        spinner->setProperty("CurValueLoop", c.loop);
        if (c.how == kSetter)
            SetSpinnerValue(spinner, c.value);
        else if (c.how == kProperty)
            spinner->setProperty("CurrentValue", PropertyHelper<double>::toString(c.value));
        else
            box->setText(PropertyHelper<int>::toString(static_cast<int>(c.value)));
        // A looping spinner set to exactly 10 keeps it: an end belongs to the range, and going
        // beyond it is what loops.
        EXPECT_EQ(spinner->getCurrentValue(), c.expected);
        EXPECT_EQ(up->isDisabled(), !c.upEnabled);
        EXPECT_EQ(down->isDisabled(), !c.downEnabled);
    }
    // A narrower range leaves the buttons as the value allows.
    spinner->setProperty("CurValueLoop", "False");
    spinner->setCurrentValue(5);
    // The value stays 5, but it is now the maximum, so the increase button must go off although no
    // value was set. Widening the range has to bring it back.
    spinner->setMaximumValue(5);
    EXPECT_TRUE(up->isDisabled());
    spinner->setMaximumValue(10);
    EXPECT_FALSE(up->isDisabled());

    spinner->setProperty("ReadOnly", "True");
    EXPECT_TRUE(box->isReadOnly());

    // The rule by itself, without a spinner. A value past one end becomes the other end and the
    // excess is not carried over: in 0 to 10 both 11 and 12 loop to 0, not to 0 and 1.
    const struct {
        double value, expected;
        bool loop;
    } values[] = {{11, 0, true}, {-1, 10, true}, {5, 5, true}, {11, 10, false}, {-1, 0, false}};
    for (const auto& v : values)
        EXPECT_EQ(SpinnerLoopValue(v.value, 0, 10, v.loop), v.expected) << v.value << " loop " << v.loop;
}

TEST_F(GuiWidgetsTest, EditBoxesWithSelectionSwitchedOffSelectNothing) {
    // Both kinds of edit box must keep the rule, so the same steps run on each.
    for (const char* type : {"TaharezLook/Editbox", "TaharezLook/MultiLineEditbox"}) {
        SCOPED_TRACE(type);
        Window* box = Make(type, type, 0, 0, 200, 100);
        box->setText("hello world");
        EXPECT_EQ(box->getProperty("SelectionEnabled"), "true");
        // The start is set before the length because the length is counted from it: 0 and 5 select
        // "hello".
        box->setProperty("SelectionStart", "0");
        box->setProperty("SelectionLength", "5");
        EXPECT_EQ(box->getProperty("SelectionLength"), "5");
        box->setProperty("SelectionEnabled", "False");
        EXPECT_EQ(box->getProperty("SelectionLength"), "0") << "switching off clears the selection";
        // The refused length must not be kept for later either: it reads back as 0 at once.
        box->setProperty("SelectionLength", "3");
        EXPECT_EQ(box->getProperty("SelectionLength"), "0") << "nothing is selected while off";
        box->setProperty("SelectionEnabled", "True");
        // Selecting works again after the switch is turned back on, so the earlier zeros came from
        // the switch and not from a box that had lost its text.
        box->setProperty("SelectionLength", "3");
        EXPECT_EQ(box->getProperty("SelectionLength"), "3");
    }
    Window* combo = Make("TaharezLook/Combobox", "combo", 0, 200, 200, 100);
    combo->setProperty("HideClickButtonMode", "True");
    EXPECT_FALSE(combo->getChild(Combobox::ButtonName)->isVisible());
    // The combo box selects nothing itself. It passes the switch on to its edit box, so the value
    // is read from that child.
    combo->setProperty("SelectionEnabled", "False");
    EXPECT_EQ(combo->getChild(Combobox::EditboxName)->getProperty("SelectionEnabled"), "false");
}

// EditShowAlign reads back the alignments it knows; where the text is drawn: EditboxTest.
TEST_F(GuiWidgetsTest, EditBoxesShowTheirTextAlignedUntilTheyHaveTheFocus) {
    Window* box = Make("TaharezLook/Editbox", "aligned", 0, 0, 200, 30);
    EXPECT_EQ(box->getProperty("EditShowAlign"), "LeftAligned");
    // Counts the change events. Of the five settings below, the second repeats the first and fires
    // nothing. The unknown word "Sideways" falls back to LeftAligned, which differs from
    // CentreAligned before it and does count, so the total is 4.
    int changes = 0;
    box->subscribeEvent("ShowAlignmentChanged", Event::Subscriber([&changes](const EventArgs&) {
                            ++changes;
                            return false;
                        }));
    const struct {
        const char* value;
        const char* stored;
    } values[] = {{"RightAligned", "RightAligned"},
                  {"RightAligned", "RightAligned"},
                  {"CentreAligned", "CentreAligned"},
                  {"Sideways", "LeftAligned"},
                  {"RightAligned", "RightAligned"}};
    for (const auto& v : values) {
        box->setProperty("EditShowAlign", v.value);
        EXPECT_EQ(box->getProperty("EditShowAlign"), v.stored);
    }
    EXPECT_EQ(changes, 4) << "setting the same alignment again fires nothing";
}

// A list box with a fixed item icon size gives its items that width unless an item is wider (and
// never less than its item area).
TEST_F(GuiWidgetsTest, ListItemsAreLaidOutAtTheFixedIconWidthUnlessAnItemIsWider) {
    // An item that records the rectangle it is drawn into; `width` 0 measures its text.
    struct Item : ListboxTextItem {
        Item(float width, float* drawn) : ListboxTextItem("a"), width(width), drawn(drawn) {}
        Sizef getPixelSize() const override {
            return width > 0.0f ? Sizef(width, 20.0f) : ListboxTextItem::getPixelSize();
        }
        // Stores the width the list passed in, then draws as usual. The float belongs to the test,
        // so the item must not be drawn after that float is gone.
        void draw(GeometryBuffer& buffer, const Rectf& rect, float alpha, const Rectf* clip) const override {
            *drawn = rect.getWidth();
            ListboxTextItem::draw(buffer, rect, alpha, clip);
        }
        float width;
        float* drawn;
    };
    Listbox* list = static_cast<Listbox*>(Make("TaharezLook/Listbox", "list", 0, 0, 200, 120));
    // The width inside the frame, where items are drawn. The two assertions keep it between 100
    // and 200, so that a fixed width of 50 is sure to be narrower than the area and one of 300
    // wider.
    const float area = static_cast<FalagardListbox*>(list->getWindowRenderer())->getListRenderArea().getWidth();
    ASSERT_GT(area, 100.0f);
    ASSERT_LT(area, 200.0f);
    // The expected width is the largest of the area, the fixed width and the item's own. With 300
    // fixed, an item of 400 is drawn at 400 and one of 250 at 300; with 50 fixed, the area wins.
    const struct {
        const char* fixed;
        float itemWidth;
        float expected;
    } cases[] = {
        {"w:0 h:0", 0, area},     {"w:500 h:16", 0, 500},   {"w:50 h:16", 0, area},
        {"w:300 h:16", 400, 400}, {"w:300 h:16", 250, 300}, {"w:0 h:16", 0, area},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixed) + " item " + std::to_string(c.itemWidth));
        // No width is negative, so an item that was never drawn fails the comparison.
        float drawn = -1.0f;
        // Deletes the item of the round before, whose pointer leads to a float that went out of
        // scope with that round. This has to happen before the next Render.
        list->resetList();
        // The list deletes the item, since list items are deleted with their list unless told
        // otherwise.
        list->addItem(new Item(c.itemWidth, &drawn));
        list->setProperty("FixedItemIconSize", c.fixed);
        EXPECT_EQ(list->getProperty("FixedItemIconSize"), c.fixed);
        gui->Render();
        EXPECT_FLOAT_EQ(drawn, c.expected);
    }
}

// The image properties of sliders and menu items hold a reference on their image while it is set.
TEST_F(GuiWidgetsTest, ImagePropertiesHoldAReferenceOnTheirImage) {
    ImageManager& images = ImageManager::getSingleton();
    // Images without a texture are enough, because nothing is drawn here and the count alone
    // matters.
    const Image* one = &images.create("BasicImage", "Test/One");
    const Image* two = &images.create("BasicImage", "Test/Two");
    const struct {
        const char* type;
        const char* property;
    } cases[] = {
        {"TaharezLook/Slider", "MarkImage"}, {"TaharezLook/Slider", "ProgressImage"}, {"TaharezLook/MenuItem", "Icon"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        // Every round can use the name "holder" again because the window is destroyed at the end
        // of the round.
        Window* w = Make(c.type, "holder", 0, 0, 100, 20);
        w->setProperty(c.property, "Test/One");
        EXPECT_EQ(GetImageRefCount(one), 1);
        // Changing the image must give back the old reference as well as take the new one. Taking
        // without giving back would leave the first image at 1.
        w->setProperty(c.property, "Test/Two");
        EXPECT_EQ(GetImageRefCount(one), 0);
        EXPECT_EQ(GetImageRefCount(two), 1);
        EXPECT_EQ(w->getProperty(c.property), "Test/Two");
        w->setProperty(c.property, "");
        EXPECT_EQ(GetImageRefCount(two), 0);
        // A name with no image behind it is kept as text and read back, with no error.
        w->setProperty(c.property, "Test/Missing");
        EXPECT_EQ(w->getProperty(c.property), "Test/Missing");
        // Sets a real image again, so that destroying the window has a reference to release.
        w->setProperty(c.property, "Test/Two");
        Windows().destroyWindow(w);
        EXPECT_EQ(GetImageRefCount(two), 0) << "released with the window";
    }
}

TEST_F(GuiWidgetsTest, TabButtonsTakeTheirWidthAndSpacing) {
    TabControl* tabs = static_cast<TabControl*>(Make("TaharezLook/TabControl", "tabs", 0, 0, 400, 200));
    EXPECT_EQ(tabs->getProperty("TabBtnWidth"), "0");
    for (const char* name : {"a", "b", "c"}) {
        Window* page = Windows().createWindow("DefaultWindow", name);
        page->setText(name);
        tabs->addTab(page);
    }
    // A width of 80 and a space of 4 put the buttons 84 pixels apart, at 0, 84 and 168.
    tabs->setProperty("TabBtnWidth", "80");
    tabs->setProperty("TabBtnSpace", "4");
    Window* pane = tabs->getChild(TabControl::TabButtonPaneName);
    // The buttons' offsets from the pane along x and y, in the tab order.
    auto offsets = [&] {
        // Positions are taken relative to the pane, so the expected numbers stay the same when the
        // pane moves to another side.
        const Vector2f paneAt = pane->getUnclippedOuterRect().get().d_min;
        std::vector<std::pair<float, float>> out;
        // The cast picks out the tab buttons and passes over children of other types.
        for (size_t i = 0; i < pane->getChildCount(); ++i)
            if (TabButton* button = dynamic_cast<TabButton*>(pane->getChildAtIdx(i))) {
                const Vector2f at = button->getUnclippedOuterRect().get().d_min;
                out.emplace_back(at.d_x - paneAt.d_x, at.d_y - paneAt.d_y);
            }
        // The order of the pane's children need not be the order of the tabs. Offsets grow from
        // tab to tab along one axis, so sorting restores the tab order for a row and a column
        // alike.
        std::sort(out.begin(), out.end());
        return out;
    };
    using Offsets = std::vector<std::pair<float, float>>;
    EXPECT_EQ(offsets(), (Offsets{{0, 0}, {84, 0}, {168, 0}}));
    // Left and Right stack the buttons along y, Top and Bottom along x, with the same spacing of
    // 84. Names are accepted in lower case and read back capitalised; the unknown "Sideways" reads
    // as Left.
    const struct {
        const char* value;
        const char* stored;
        bool vertical;
    } sides[] = {{"left", "Left", true},
                 {"Sideways", "Left", true},
                 {"Bottom", "Bottom", false},
                 {"Right", "Right", true},
                 {"top", "Top", false}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.value);
        tabs->setProperty("TabPanePosition", side.value);
        EXPECT_EQ(tabs->getProperty("TabPanePosition"), side.stored);
        if (side.vertical)
            EXPECT_EQ(offsets(), (Offsets{{0, 0}, {0, 84}, {0, 168}}));
        else
            EXPECT_EQ(offsets(), (Offsets{{0, 0}, {84, 0}, {168, 0}}));
    }
}

// Buttons on a Left pane scroll along it: by the first visible button and the space after it, never
// past the first button, and back while the last button would end inside the pane.
TEST_F(GuiWidgetsTest, TabButtonsScrollAlongALeftPane) {
    TabControl* tabs = static_cast<TabControl*>(Make("TaharezLook/TabControl", "tabs", 0, 0, 400, 300));
    for (const char* name : {"a", "b", "c"}) {
        Window* page = Windows().createWindow("DefaultWindow", name);
        page->setText(name);
        tabs->addTab(page);
    }
    tabs->setProperty("TabHeight", "{0,100}");
    tabs->setProperty("TabBtnWidth", "80");
    tabs->setProperty("TabBtnSpace", "4");
    tabs->setProperty("TabPanePosition", "Left");
    Window* pane = tabs->getChild(TabControl::TabButtonPaneName);
    // The scroll positions below are worked out for a pane 100 pixels high. The buttons end at 80,
    // 164 and 248, so they cannot all fit.
    ASSERT_FLOAT_EQ(pane->getPixelSize().d_height, 100.0f);
    Window* back = tabs->getChild(TabControl::ButtonScrollLeft);
    Window* forward = tabs->getChild(TabControl::ButtonScrollRight);
    // The buttons' tops in the pane and whether each shows.
    auto tops = [&] {
        std::vector<std::pair<float, bool>> out;
        for (const char* name : {"a", "b", "c"})
            for (size_t i = 0; i < pane->getChildCount(); ++i) {
                TabButton* button = dynamic_cast<TabButton*>(pane->getChildAtIdx(i));
                // Buttons are found by the name of the page they select, which gives a, b, c
                // whatever order the pane keeps its children in.
                if (button && button->getTargetWindow()->getName() == name)
                    out.emplace_back(button->getYPosition().d_offset, button->isVisible());
            }
        return out;
    };
    using Tops = std::vector<std::pair<float, bool>>;
    // Fires the click event directly, so a press reaches the scroll button without a pointer
    // position or a hit test.
    auto press = [](Window* button) {
        WindowEventArgs args(button);
        button->fireEvent(PushButton::EventClicked, args, PushButton::EventNamespace);
    };
    // "b" runs from 84 to 164 and counts as visible although it is cut off at 100. "c" starts at
    // 168, outside the pane. Nothing lies before "a", so the button for scrolling back is hidden.
    EXPECT_EQ(tops(), (Tops{{0, true}, {84, true}, {168, false}}));
    EXPECT_FALSE(back->isVisible());
    EXPECT_TRUE(forward->isVisible());
    press(forward);  // by "a" and its space
    EXPECT_EQ(tops(), (Tops{{-84, false}, {0, true}, {84, true}}));
    EXPECT_TRUE(back->isVisible());
    press(forward);  // by "b": "c" would end at 80, inside the pane, so it comes back to end at 100
    // Moving by 84 again would give -168, -84 and 0. Adding the 20 pixels left free below "c"
    // gives -148, -64 and 20, and "b" still shows its last 16 pixels.
    EXPECT_EQ(tops(), (Tops{{-148, false}, {-64, true}, {20, true}}));
    EXPECT_FALSE(forward->isVisible());
    press(back);  // by "b", the first visible
    // The move back is 80 + 4 = 84 from -148, -64 and 20. "a" now ends at 16 and shows again,
    // while "c" at 104 is outside.
    EXPECT_EQ(tops(), (Tops{{-64, true}, {20, true}, {104, false}}));
    press(back);  // never past the first button
    // A further 84 would put "a" at 20, so the move is cut to 64 and "a" stops at 0.
    EXPECT_EQ(tops(), (Tops{{0, true}, {84, true}, {168, false}}));
    EXPECT_FALSE(back->isVisible());
    // Selecting a tab brings its button into the pane.
    tabs->setSelectedTab("c");
    // "c" starts at 168 and would end at 248, so everything moves up by 148 to let it end at 100:
    // the same place as scrolling to the end.
    EXPECT_EQ(tops(), (Tops{{-148, false}, {-64, true}, {20, true}}));
    tabs->setSelectedTab("a");
    EXPECT_EQ(tops(), (Tops{{0, true}, {84, true}, {168, false}}));
}

TEST_F(GuiWidgetsTest, ATrackPressOfASteppedSliderJumpsTowardTheFinger) {
    // The press is 100 pixels from the thumb's centre. Over a travel of 200 pixels for a range of
    // 100 that makes 100 / 200 * 100 = 50. Screen y grows downward, so on a vertical slider a
    // press above the thumb is the positive direction. Reversing the slider flips the sign.
    const struct {
        bool vertical, reversed;
        float centre, press, expected;
    } distances[] = {
        {false, false, 50, 150, 50},  // 100 pixels right of the thumb over a 200-pixel travel of 100
        {false, true, 50, 150, -50},
        {true, false, 150, 50, 50},  // upward
        {true, true, 150, 50, -50},
    };
    for (const auto& d : distances)
        EXPECT_FLOAT_EQ(SliderPressDistance(d.vertical, d.reversed, d.centre, d.press, 200, 100), d.expected);
    // Without travel the distance would be divided by 0, so the answer is 0 and the thumb stays
    // put.
    EXPECT_EQ(SliderPressDistance(false, false, 0, 100, 0, 100), 0.0f) << "a thumb that cannot travel";

    // The look's slider is vertical: value 0 puts the thumb at the bottom.
    Slider* slider = static_cast<Slider*>(Make("TaharezLook/Slider", "slide", 100, 100, 20, 400));
    slider->setMaxValue(100);
    slider->setClickStep(1);
    slider->setCurrentValue(0);
    // A pulse and a frame let the layout settle before the slider's rectangle is read for the
    // press position.
    gui->InjectTimePulse(0.0f);
    gui->Render();
    const Rectf outer = slider->getUnclippedOuterRect().get();
    const int x = static_cast<int>(outer.left() + outer.getWidth() / 2);
    // A quarter of the height down from the top is three quarters of the way up from the value 0.
    const int y = static_cast<int>(outer.top() + outer.getHeight() * 0.25f);
    // The finger goes up exactly where it went down, so the gesture is a press and not a drag.
    auto tap = [&] {
        gui->InjectFingerDown(x, y);
        gui->InjectFingerUp(x, y, x, y);
    };
    // Subscribed after the start value was set, so the count holds just the changes made by the
    // tap. A jump done as many single steps would be told many times.
    int told = 0;
    slider->subscribeEvent(Slider::EventValueChanged, Event::Subscriber([&told](const EventArgs&) {
                               ++told;
                               return true;
                           }));
    tap();
    // The press three quarters of the way up moves the thumb most of the way, to a whole step, told once.
    EXPECT_GT(slider->getCurrentValue(), 60.0f);
    EXPECT_LT(slider->getCurrentValue(), 90.0f);
    // With a click step of 1 a snapped value has no fraction.
    EXPECT_EQ(slider->getCurrentValue(), std::round(slider->getCurrentValue()));
    EXPECT_EQ(told, 1);
    // Past a maximum that is no multiple of the step, a press and the wheel snap first, then clamp: the
    // maximum, not the step below it.
    slider->setClickStep(3);
    // The multiples of 3 around the maximum are 99 and 102, so 100 can be reached only by clamping
    // after the snap.
    slider->setCurrentValue(0);
    tap();
    EXPECT_EQ(slider->getCurrentValue(), 100.0f);
    // One wheel step from 99 gives 102, a multiple of 3, which is clamped to 100. Clamping first
    // and snapping afterwards would fall back to 99 and the slider could never reach its end.
    SetSliderValue(slider, 99);
    // The wheel goes to the window under the pointer, so the pointer is put on the slider, near
    // the bottom and away from the thumb, which is at the top for 99.
    Context().injectMousePosition(static_cast<float>(x), outer.bottom() - 5.0f);
    Context().injectMouseWheelChange(1.0f);
    EXPECT_EQ(slider->getCurrentValue(), 100.0f);

    slider->setClickStep(1);
    // The same tap at the same place now moves from 0 to 1: the press gives the direction and no
    // longer the distance.
    slider->setProperty("MoveDStep", "False");
    slider->setCurrentValue(0);
    tap();
    EXPECT_EQ(slider->getCurrentValue(), 1.0f) << "without steps a press moves one click step";
}

// A mesh window's missing field of view follows from the other and its picture's shape, the tangent
// read from the engine's table at whole hundredths of a degree of the half angle (45.555 reads 22.77).
TEST_F(GuiWidgetsTest, AMeshWindowDerivesItsFieldOfViewThroughTheTangentTable) {
    CMeshWindow* mesh = static_cast<CMeshWindow*>(Make("CEGUI/MeshWindow", "mesh", 0, 0, 200, 100));
    // A field of view of 0 marks the one to be derived. The tangent of its half angle is that of
    // the other half angle times the picture's width over its height, here 2 for the horizontal
    // one.
    mesh->setCameraHFOV(0.0f);
    mesh->setCameraVFOV(45.555f);
    mesh->deriveFieldOfView(200.0f, 100.0f);
    // Half of 45.555 is 22.7775, read as 22.77. Its tangent, about 0.41975, doubled is 0.8395, the
    // tangent of 40.013 degrees, which is half the result. The tolerance of 0.0001 is far below
    // the gap of 0.02 to the exact tangent, so the two cannot be confused.
    EXPECT_NEAR(mesh->getCameraHFOV(), 80.02629f, 1e-4f);  // the tangent itself gives 80.04698
    mesh->setCameraVFOV(0.0f);
    // The other direction: half of 73.337 is 36.6685, read as 36.66, and its tangent is halved
    // instead of doubled.
    mesh->setCameraHFOV(73.337f);
    mesh->deriveFieldOfView(200.0f, 100.0f);
    EXPECT_NEAR(mesh->getCameraVFOV(), 40.82508f, 1e-4f);  // 40.83668
}

TEST_F(GuiWidgetsTest, ListBoxesSoundOnEnteringAndPressingItems) {
    Listbox* list = static_cast<Listbox*>(Make("TaharezLook/Listbox", "list", 0, 0, 200, 200));
    // The ids are arbitrary but different, so the recorded list shows which of the two sounds was
    // played and in what order.
    list->setProperty("EnterItemSound", "11");
    list->setProperty("SelectItemSound", "12");
    EXPECT_EQ(list->getProperty("FixedItemIconSize"), "w:0 h:0");
    list->addItem(new ListboxTextItem("first"));
    list->addItem(new ListboxTextItem("second"));
    // Used to aim at items: half a height below the top of the area is the middle of the first
    // item, one and a half heights the middle of the second.
    const float itemHeight = list->getListboxItemFromIndex(0)->getPixelSize().d_height;
    ASSERT_GT(itemHeight, 0.0f);
    const Rectf area = list->getListRenderArea();
    const float x = list->getUnclippedOuterRect().get().left() + area.left() + 5;
    const float y = list->getUnclippedOuterRect().get().top() + area.top();
    gui->InjectFingerMove(static_cast<int>(x), static_cast<int>(y + itemHeight / 2));
    // One pixel to the side, so this is a real move that stays inside the first item.
    gui->InjectFingerMove(static_cast<int>(x) + 1, static_cast<int>(y + itemHeight / 2));
    gui->InjectFingerMove(static_cast<int>(x), static_cast<int>(y + itemHeight * 1.5f));
    // The finger already rests on the second item, so the press adds the select sound without
    // another enter sound.
    gui->InjectFingerDown(static_cast<int>(x), static_cast<int>(y + itemHeight * 1.5f));
    gui->InjectFingerUp(static_cast<int>(x), static_cast<int>(y + itemHeight * 1.5f), static_cast<int>(x),
                        static_cast<int>(y + itemHeight * 1.5f));
    // One enter per item (moving within an item is silent), then the press.
    EXPECT_EQ(played, (std::vector<int>{11, 11, 12}));
}

TEST_F(GuiWidgetsTest, StaticTextsBlinkBetweenOpaqueAndClear) {
    Window* text = Make("TaharezLook/StaticText", "text", 0, 0, 100, 30);
    ASSERT_TRUE(text->isPropertyPresent("BlinkEnabled"));
    EXPECT_EQ(text->getProperty("BlinkSpeed"), "2");
    text->setProperty("BlinkEnabled", "True");
    // The speed of 2 is alpha per second, so a pulse of 0.25 seconds changes the alpha by 0.5.
    // From 1 it falls to 0.5 and 0, turns, climbs to 0.5 and 1, and turns again.
    const float expected[] = {0.5f, 0.0f, 0.5f, 1.0f, 0.5f};
    for (float alpha : expected) {
        gui->InjectTimePulse(0.25f);
        EXPECT_FLOAT_EQ(text->getAlpha(), alpha);
    }
    text->setProperty("BlinkEnabled", "False");
    gui->InjectTimePulse(0.25f);
    EXPECT_FLOAT_EQ(text->getAlpha(), 0.5f) << "switching off leaves the alpha";

    // The border colours: a new text uses 7F000000 until the property is set.
    EXPECT_EQ(GetStaticTextBorderColours(text).d_bottom_right.getARGB(), 0x7F000000u);
    EXPECT_EQ(text->getProperty("BorderColours"), "tl:7F000000 tr:7F000000 bl:7F000000 br:7F000000");
    // The starting colours do not count as the property's default, even though nothing has set
    // them.
    EXPECT_FALSE(text->isPropertyDefault("BorderColours"));
    text->setProperty("BorderColours", "tl:FF00FF00 tr:FF00FF00 bl:FF00FF00 br:FF00FF00");
    EXPECT_EQ(GetStaticTextBorderColours(text).d_top_left.getARGB(), 0xFF00FF00u);
    Window* item = Make("TaharezLook/MenuItem", "item", 0, 40, 100, 20);
    item->setProperty("Icon", "TaharezLook/CloseButtonNormal");
    EXPECT_EQ(GetMenuItemIcon(item), "TaharezLook/CloseButtonNormal");

    BlinkAlpha blink;
    // A step larger than the whole range stops at 0 and turns the direction. The part beyond 0 is
    // not played back as a rise.
    StepBlinkAlpha(blink, 3.0f);
    EXPECT_EQ(blink.alpha, 0.0f);
    EXPECT_TRUE(blink.rising);
}

TEST_F(GuiWidgetsTest, CircularWindowsGiveTheirTooltipATargetOnlyInsideTheCircle) {
    // The window covers 100 by 60 pixels from (100,100), so the circle lies around (150,130) with
    // a radius of 30, half the shorter side.
    Window* round = Make("TaharezLook/Button", "round", 100, 100, 100, 60);
    round->setProperty("MinCircleHit", "True");
    round->setTooltipType("TaharezLook/Tooltip");
    round->setTooltipText("tip");
    Tooltip* tip = round->getTooltip();
    ASSERT_NE(tip, nullptr);
    // 121 and 179 are 29 pixels from the centre and inside; 119 is 31 away and outside, though
    // still within the rectangle. Points inside and outside alternate, so leaving the circle has
    // to clear the target that the point before had set.
    const struct {
        int x, y;
        bool targeted;
    } points[] = {{150, 130, true}, {103, 103, false}, {121, 130, true}, {119, 130, false}, {179, 130, true}};
    for (const auto& p : points) {
        gui->InjectFingerMove(p.x, p.y);
        EXPECT_EQ(tip->getTargetWindow() == round, p.targeted) << p.x << "," << p.y;
    }
}

TEST_F(GuiWidgetsTest, TooltipsGoBesideThePointerAndStayOnTheDisplay) {
    // The default gaps are 5 pixels each way. For the first case x is 100 + 16 + 5 = 121 and y is
    // 300 - 40 - 5 = 255. On the right half the tooltip's own width counts instead: 600 - 100 - 5
    // = 495. At y 20 the result would be -25 and is raised to 0.
    const TooltipPlacement gaps;
    const Sizef display(800, 600);
    const Sizef tip(100, 40);
    const struct {
        float x, y, pointerWidth;
        Vector2f expected;
    } cases[] = {
        {100, 300, 16, Vector2f(121, 255)},  // left half: right of the pointer, above it
        {600, 300, 16, Vector2f(495, 255)},  // right half: left of the pointer
        {10, 20, 16, Vector2f(31, 0)},       // above the top: clamped
        {400, 300, 0, Vector2f(405, 255)},   // the middle counts as the left half
    };
    for (const auto& c : cases) {
        const Vector2f at = PlaceTooltip(Vector2f(c.x, c.y), display, tip, c.pointerWidth, gaps);
        EXPECT_EQ(at, c.expected) << c.x << "," << c.y;
    }
    // A tooltip that comes up over a button is placed by that rule.
    Window* button = Make("TaharezLook/Button", "hover", 100, 300, 80, 30);
    button->setTooltipType("TaharezLook/Tooltip");
    button->setTooltipText("a tip");
    Tooltip* shown = button->getTooltip();
    TooltipPlacement wide;
    wide.mouseSize = Sizef(20, 20);
    // The placement is set before the pointer arrives, so the tooltip already has it when it first
    // comes up.
    WidgetAdditions::SetTooltipPlacement(shown, wide);
    gui->InjectFingerMove(120, 310);
    // A tooltip waits for a hover time before it shows. Five pulses make up one second, and the
    // assertion after them stops the test if it has not come up.
    for (int i = 0; i < 5; ++i)
        gui->InjectTimePulse(0.2f);
    ASSERT_TRUE(shown->isVisible());
    const Vector2f pointer = Context().getMouseCursor().getPosition();
    // The width comes from the cursor's image when there is one. Without an image it is the 20
    // given as the mouse size above.
    const float pointerWidth = Context().getMouseCursor().getImage()
                                   ? Context().getMouseCursor().getImage()->getRenderedSize().d_width
                                   : 20.0f;
    // Worked out from the tooltip's real size, which depends on its text and font, and so not
    // written as fixed numbers.
    const Vector2f expected =
        PlaceTooltip(pointer, Context().getSurfaceSize(), shown->getPixelSize(), pointerWidth, wide);
    EXPECT_EQ(shown->getUnclippedOuterRect().get().d_min, expected);
    // A new maximum width sizes the shown tooltip again and keeps it where the rule puts it.
    shown->setProperty("MaxWidth", "100");
    EXPECT_EQ(shown->getProperty("MaxWidth"), "100");
    // The expected place is calculated again because the new width changes the size, and with it
    // the height above the pointer.
    EXPECT_EQ(shown->getUnclippedOuterRect().get().d_min,
              PlaceTooltip(pointer, Context().getSurfaceSize(), shown->getPixelSize(), pointerWidth, wide));

    // A second tooltip that has not been changed, to read the default maximum width.
    Tooltip* t = static_cast<Tooltip*>(Make("TaharezLook/Tooltip", "tip", 0, 0, 50, 20));
    EXPECT_EQ(t->getProperty("MaxWidth"), "220");
    TooltipPlacement placement;
    placement.mouseSize = Sizef(12, 18);
    placement.horzSpace = 2;
    WidgetAdditions::SetTooltipPlacement(t, placement);
    EXPECT_EQ(WidgetAdditions::GetTooltipPlacement(t).mouseSize, Sizef(12, 18));
    // The root is not a tooltip, so asking for its placement gives the default gap of 5 and not
    // the 2 set on the other window.
    EXPECT_EQ(WidgetAdditions::GetTooltipPlacement(root).horzSpace, 5.0f) << "no tooltip: the defaults";
}

// The scripts' side of the system values, the tooltip placement and the selection switch.
TEST_F(GuiWidgetsTest, ScriptsReachTheSystemValuesTooltipsAndSelection) {
    Make("TaharezLook/Tooltip", "tip", 0, 0, 50, 20);
    Make("TaharezLook/Editbox", "edit", 0, 40, 100, 30);
    // The first mouse size is read before it is set, to catch the default. The values are joined
    // into one string, so a single comparison covers them all.
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        local tip, edit = root:getChild("tip"), root:getChild("edit")
        GuiSystem.setDrawCount(7)
        GuiSystem.setCostTime(1500)
        GuiSystem.setDblclickSizeMyself(true)
        local w0, h0 = GuiWindow.getMouseSize(tip)
        GuiWindow.setMouseSize(tip, 12, 18)
        GuiWindow.setHorzSpace(tip, 3)
        GuiWindow.setMaxWidth(tip, 300)
        GuiWindow.setSelectionEnabled(edit, false)
        local w, h = GuiWindow.getMouseSize(tip)
        GuiWindow.setAnchorPoint(edit, 0.25, 1)
        local ax, ay, az = GuiWindow.getAnchorPoint(edit)
        result = table.concat({GuiSystem.getDrawCount(), GuiSystem.getTime(), tostring(GuiSystem.isDblclickSizeMyself()),
                               w0, h0, w, h, GuiWindow.getHorzSpace(tip), GuiWindow.getVertSpace(tip),
                               GuiWindow.getMaxWidth(tip), tostring(GuiWindow.isSelectionEnabled(edit)),
                               GuiWindow.getHorzSpace(nil), GuiWindow.getMaxWidth(edit), ax, ay, az}, " ")
    )"),
              "");
    // In order: draw count, time and switch; the mouse size before (0 0) and after (12 18); the
    // gaps, 3 as set and 5 by default; the width 300; the selection off. Then come the defaults
    // given for nil (5) and for an edit box, which is no tooltip (220). The anchor's last 0 is the
    // z that the script left out.
    EXPECT_EQ(Global("result"), "7 1500 true 0 0 12 18 3 5 300 false 5 220 0.25 1 0");
    // The script's value must arrive in the same state that the C++ side reads.
    EXPECT_EQ(GetSystemAdditionState().drawCount, 7);
}

// The anchor is where the window's own rendering window turns, and it stays there when the library
// lays the window out again.
TEST_F(GuiWidgetsTest, AnchorPointsHoldThePivotThroughResizes) {
    Window* w = Make("DefaultWindow", "anchored", 10, 10, 100, 40);
    // The pivot belongs to a rendering window, so the window needs a surface of its own.
    w->setUsingAutoRenderingSurface(true);
    gui->Render();
    RenderingSurface* surface = w->getRenderingSurface();
    // The cast below is valid only for a rendering window, so the test stops here for anything
    // else.
    ASSERT_TRUE(surface && surface->isRenderingWindow());
    RenderingWindow* rw = static_cast<RenderingWindow*>(surface);
    EXPECT_EQ(GetWindowAnchorPoint(w), Vector3f(0.5f, 0.5f, 0.0f));
    SetWindowAnchorPoint(w, Vector3f(0.0f, 1.0f, 2.0f));
    // The anchor's x and y are fractions of the size, while z is taken as it is: 0 * 100, 1 * 40
    // and 2.
    EXPECT_EQ(rw->getPivot(), Vector3f(0.0f, 40.0f, 2.0f));
    w->setSize(USize(cegui_absdim(200), cegui_absdim(80)));
    gui->Render();
    // The fraction is applied to the new height, 1 * 80. Keeping the old pixels would leave 40,
    // and a return to the centre would give (100, 40, 0).
    EXPECT_EQ(rw->getPivot(), Vector3f(0.0f, 80.0f, 2.0f));
    w->setPosition(UVector2(cegui_absdim(30), cegui_absdim(30)));
    // The pivot is measured from the window's own corner, so moving the window must not change it.
    EXPECT_EQ(rw->getPivot(), Vector3f(0.0f, 80.0f, 2.0f));
}

TEST_F(GuiWidgetsTest, DrawingTheGuiRecordsItsTime) {
    SystemAdditionState& system = GetSystemAdditionState();
    EXPECT_EQ(system.touchMoveUnit, -1);
    EXPECT_EQ(system.touchMoveScale, Vector2f(1, 1));
    // No drawing time is negative, so a value of 0 or more afterwards shows that Render wrote it.
    system.drawingTime = -1;
    gui->Render();
    EXPECT_GE(system.drawingTime, 0.0);
}

}  // namespace

namespace {

// Reads back what was drawn, so it starts a view of a known size and does without the scheme and
// root of the fixture above.
class GuiAnchorPictureTest : public GuiManagerTest {
protected:
    void SetUp() override { Start(320, 192, 320, 192); }
    // Four bytes a pixel, row after row: (120,60) begins at (60 * 320 + 120) * 4 = 77280. The 320
    // must match the width given to Start. Alpha is returned as 255 whatever was drawn, so a
    // comparison is about colour alone.
    guitest::Pixel Read(int x, int y) {
        const std::vector<uint8_t> pixels = view->ReadPixels();
        const size_t i = (static_cast<size_t>(y) * 320 + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], 255};
    }
};

// A window turned half round about its anchor: about its centre it stays where it is, about its
// top-left corner it lands above and left of its place.
TEST_F(GuiAnchorPictureTest, WindowsTurnAboutTheirAnchorPoint) {
    SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
    Texture& texture = gui->GetRenderer()->createTexture("anchor-red", Sizef(4, 4));
    // Sixteen pixels fill the 4 by 4 texture. The number is written with its bytes reversed,
    // because the lowest byte comes first in memory.
    const std::vector<uint32_t> red(16, 0xFF0000FFu);  // RGBA bytes FF 00 00 FF
    texture.loadFromMemory(red.data(), Sizef(4, 4), Texture::PF_RGBA);
    BasicImage& image = static_cast<BasicImage&>(ImageManager::getSingleton().create("BasicImage", "Test/AnchorRed"));
    image.setTexture(&texture);
    image.setArea(Rectf(0, 0, 4, 4));

    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    Window* picture = Windows().createWindow("TaharezLook/StaticImage", "picture");
    // The picture covers x 100 to 140 and y 50 to 70, so its centre is (120,60).
    picture->setArea(UVector2(UDim(0, 100), UDim(0, 50)), USize(UDim(0, 40), UDim(0, 20)));
    root->addChild(picture);
    // Without frame and background the red image is all that the window draws, and a red pixel
    // marks where it landed.
    picture->setProperty("FrameEnabled", "False");
    picture->setProperty("BackgroundEnabled", "False");
    picture->setProperty("Image", "Test/AnchorRed");
    // The turn is made by the window's own surface about its pivot, which is what the anchor sets.
    picture->setUsingAutoRenderingSurface(true);
    picture->setRotation(Quaternion::eulerAnglesDegrees(0, 0, 180));
    const guitest::Pixel kRed{255, 0, 0, 255};
    // Half a turn about the centre maps the rectangle onto itself. About the corner (100,50) it
    // lands on x 60 to 100 and y 30 to 50, with its centre at (80,40).
    const struct {
        Vector3f anchor;
        bool inPlace;
    } cases[] = {{Vector3f(0.5f, 0.5f, 0.0f), true}, {Vector3f(0.0f, 0.0f, 0.0f), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inPlace ? "about the centre" : "about the corner");
        // The rotation is already in place, so a new anchor alone has to move the picture.
        SetWindowAnchorPoint(picture, c.anchor);
        gui->InjectTimePulse(0.0f);
        // Cleared to opaque black, so red left from the case before cannot be taken for this
        // one's.
        ClearTo(0xFF000000);
        gui->Render();
        // Both places are read in both cases: the picture must be at the one and gone from the
        // other.
        EXPECT_EQ(guitest::Near(Read(120, 60), kRed), c.inPlace);
        EXPECT_EQ(guitest::Near(Read(80, 40), kRed), !c.inPlace);
    }
}

}  // namespace
