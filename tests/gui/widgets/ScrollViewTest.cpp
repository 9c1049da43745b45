// Scroll views under scripted fingers and a fake clock: the drag threshold, axis fixing, flings,
// bounce-back, paging and the automatic container.
#include "gui/GuiManagerFixture.h"

#include "gui/system/SystemAdditionState.h"
#include "gui/widgets/ScrollView.h"
#include "gui/widgets/TouchInput.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/widgets/PushButton.h>

#include <cmath>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

double g_now = 100.0;

// A row that counts how often a search for the window under a point tests it.
int g_rowsTested = 0;
class CountedRow : public Window {
public:
    static const String WidgetTypeName;
    static const String EventNamespace;
    CountedRow(const String& type, const String& name) : Window(type, name) {}
    bool isHit(const Vector2f& position, bool allowDisabled) const override {
        ++g_rowsTested;
        return Window::isHit(position, allowDisabled);
    }
};
const String CountedRow::WidgetTypeName("Test/CountedRow");
const String CountedRow::EventNamespace("CountedRow");
double FakeClock() {
    return g_now;
}

class ScrollViewTest : public GuiManagerTest {
protected:
    void SetUp() override {
        GuiManagerTest::SetUp();
        ScrollView::setClock(&FakeClock);
        root = Windows().createWindow("DefaultWindow", "root");
        root->setSize(USize(UDim(1.0f, 0.0f), UDim(1.0f, 0.0f)));
        Context().setRootWindow(root);
    }
    void TearDown() override {
        ScrollView::setClock(nullptr);
        GuiManagerTest::TearDown();
    }

    // A view of 400 x 300 at (100, 100) over content of the given size.
    template <typename T = ScrollView>
    T* MakeView(const char* type, Sizef content, bool bounce) {
        T* view = static_cast<T*>(Windows().createWindow(type, "view"));
        root->addChild(view);
        view->setPosition(UVector2(UDim(0.0f, 100.0f), UDim(0.0f, 100.0f)));
        view->initWithViewSize(Sizef(400.0f, 300.0f), bounce);
        view->setContentSize(content);
        for (const String& e :
             {ScrollView::EventTouchMoveStart, ScrollView::EventTouchMoveEnd, ScrollView::EventContainerMoved})
            view->subscribeEvent(e, Event::Subscriber([this, e](const EventArgs&) {
                                     log.push_back(e.c_str());
                                     return true;
                                 }));
        return view;
    }

    void Down(float x, float y) { touch::Press(Context(), Vector2f(x, y)); }
    void Move(float x, float y) { touch::Move(Context(), Vector2f(x, y)); }
    void Up(float x, float y) { touch::Release(Context(), Vector2f(x, y)); }
    void Pulse(float seconds = 1.0f / 60.0f) { gui->InjectTimePulse(seconds); }
    int Count(const char* e) const {
        int n = 0;
        for (const std::string& s : log)
            n += s == e;
        return n;
    }

    Window* root = nullptr;
    std::vector<std::string> log;
};

TEST_F(ScrollViewTest, DragStartsPastTheThresholdAndFollowsTheFinger) {
    ScrollView* view = MakeView("CEGUI/ScrollView", Sizef(2000.0f, 2000.0f), false);
    view->setDirction(ScrollView::DirectionBoth);
    Down(300.0f, 200.0f);
    EXPECT_TRUE(view->isDraging());
    Move(300.04f, 200.0f);  // below 0.04375 pixels: nothing
    EXPECT_TRUE(log.empty());
    Move(300.05f, 200.0f);  // measured from the start: the drag starts, the content stays
    EXPECT_EQ(log, (std::vector<std::string>{"TouchMoveStart", "ContainerMoved"}));
    EXPECT_EQ(view->getContainerPosition(), Vector2f(0.0f, 0.0f));
    Move(250.05f, 170.0f);
    EXPECT_NEAR(view->getContainerPosition().d_x, -50.0f, 1e-3f);
    EXPECT_NEAR(view->getContainerPosition().d_y, -30.0f, 1e-3f);
    // Without bounce the content stops at its edges.
    Move(399.0f, 399.0f);
    EXPECT_EQ(view->getContainerPosition(), Vector2f(0.0f, 0.0f));
    // Outside the view the finger moves nothing.
    Move(100.0f, 450.0f);
    EXPECT_EQ(view->getContainerPosition(), Vector2f(0.0f, 0.0f));
    g_now += 1.0;  // the finger rests before lifting: no fling
    Up(100.0f, 450.0f);
    Pulse();
    EXPECT_FALSE(view->isFlinging());
    EXPECT_EQ(Count("TouchMoveEnd"), 1);
}

TEST_F(ScrollViewTest, BothFixedChoosesTheAxisOfTheFirstMovement) {
    struct Case {
        float dx, dy;  // first movement
        int axis;
    };
    // 45 degrees from the vertical still moves vertically; 46 moves horizontally.
    const float t46 = std::tan(46.0f * 3.1415926f / 180.0f);
    const Case cases[] = {{0.0f, 10.0f, 1}, {10.0f, 10.0f, 1}, {10.0f * t46, 10.0f, 0}, {10.0f, 0.0f, 0}};
    for (const Case& c : cases) {
        ScrollView* view = MakeView("CEGUI/ScrollView", Sizef(2000.0f, 2000.0f), false);
        ASSERT_EQ(view->getDirction(), ScrollView::DirectionBothFixed);
        view->setContainerPosition(-500.0f, -500.0f);
        Down(300.0f, 200.0f);
        Move(300.0f + c.dx, 200.0f + c.dy);  // starts the drag, fixes the axis
        EXPECT_EQ(view->isVertMoveing(), c.axis == 1) << c.dx;
        EXPECT_EQ(view->isHorzMoveing(), c.axis == 0) << c.dx;
        Move(300.0f + c.dx + 20.0f, 200.0f + c.dy + 20.0f);
        const Vector2f p = view->getContainerPosition();
        EXPECT_FLOAT_EQ(p.d_x, c.axis == 0 ? -480.0f : -500.0f) << c.dx;
        EXPECT_FLOAT_EQ(p.d_y, c.axis == 1 ? -480.0f : -500.0f) << c.dx;
        Up(320.0f, 220.0f);
        Pulse();
        Windows().destroyWindow(view);
        Windows().cleanDeadPool();
        log.clear();
    }
}

TEST_F(ScrollViewTest, FlingDecaysFrameByFrame) {
    ScrollView* view = MakeView("CEGUI/ScrollView", Sizef(5000.0f, 300.0f), false);
    view->setContainerPosition(-2000.0f, 0.0f);
    Down(300.0f, 200.0f);
    Move(299.0f, 200.0f);  // starts (horizontal)
    Move(279.0f, 200.0f);  // last step: 20 pixels left
    Up(279.0f, 200.0f);
    std::vector<float> steps;
    float last = view->getContainerPosition().d_x;
    for (int frame = 0; frame < 40 && view->isFlinging(); ++frame) {
        Pulse();
        const float x = view->getContainerPosition().d_x;
        if (x != last)
            steps.push_back(last - x);
        last = x;
    }
    ASSERT_EQ(steps.size(), 19u);
    EXPECT_FLOAT_EQ(steps[0], 20.0f);
    EXPECT_FLOAT_EQ(steps[1], 17.0f);
    EXPECT_FLOAT_EQ(steps[2], 14.0f);
    EXPECT_FLOAT_EQ(steps[18], 1.0f);
    EXPECT_EQ(Count("TouchMoveEnd"), 1);
}

TEST_F(ScrollViewTest, BounceBandAndSpringBack) {
    // Content smaller than the view: raised to the view's size, so it rests at (0, 0).
    ScrollView* view = MakeView("CEGUI/ScrollView", Sizef(100.0f, 100.0f), true);
    EXPECT_EQ(view->getContentSize(), Sizef(400.0f, 300.0f));
    EXPECT_EQ(view->minContainerOffset(), Vector2f(0.0f, 0.0f));
    Down(200.0f, 200.0f);
    Move(201.0f, 200.0f);
    Move(400.0f, 200.0f);  // pulled right: stops 80 pixels (400 x 0.2) past the edge
    EXPECT_FLOAT_EQ(view->getContainerPosition().d_x, 80.0f);
    EXPECT_TRUE(view->isFlagLeftTouch() == false && view->isFlagRightTouch());
    log.clear();
    Up(400.0f, 200.0f);
    for (int frame = 0; frame < 200 && (view->isFlinging() || view->isBouncingBack()); ++frame)
        Pulse(0.01f);
    EXPECT_EQ(view->getContainerPosition(), Vector2f(0.0f, 0.0f));
    EXPECT_EQ(Count("TouchMoveEnd"), 1);
    EXPECT_EQ(log.back(), "TouchMoveEnd");
}

TEST_F(ScrollViewTest, DragSwallowsTheReleaseOnContent) {
    ScrollView* view = MakeView("CEGUI/ScrollView", Sizef(2000.0f, 2000.0f), false);
    Window* button = Windows().createWindow("DefaultWindow", "item");
    button->setSize(USize(UDim(0.0f, 200.0f), UDim(0.0f, 200.0f)));
    view->addChild(button);  // lands in the content
    EXPECT_EQ(button->getParent(), view->getContainer());
    int clicks = 0;
    button->subscribeEvent(Window::EventMouseClick, Event::Subscriber([&](const EventArgs&) {
                               ++clicks;
                               return true;
                           }));
    Down(150.0f, 150.0f);
    Up(150.0f, 150.0f);
    EXPECT_EQ(clicks, 1);
    Down(150.0f, 150.0f);
    Move(150.0f, 140.0f);
    Move(150.0f, 120.0f);
    Up(150.0f, 120.0f);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ScrollViewTest, PagesTurnPastTheEdges) {
    struct Case {
        bool loop;
        int from;
        float pull;  // negative: content pulled left, past its right edge (next page)
        int page;
        int events;
    };
    const Case cases[] = {
        {true, 3, -90.0f, 1, 1}, {false, 3, -90.0f, 3, 0}, {true, 1, 90.0f, 3, 1},
        {false, 2, 90.0f, 1, 1}, {true, 2, -10.0f, 2, 0},  // not past the half band (40 pixels)
    };
    for (const Case& c : cases) {
        auto* view = MakeView<PageScrollView>("CEGUI/PageScrollView", Sizef(400.0f, 300.0f), true);
        view->setMaxPage(3);
        view->setCurPage(c.from);
        view->setLoopPage(c.loop);
        int changed = 0;
        view->subscribeEvent(PageScrollView::EventPageChanged, Event::Subscriber([&](const EventArgs&) {
                                 ++changed;
                                 return true;
                             }));
        Down(300.0f, 200.0f);
        Move(300.0f + (c.pull > 0 ? 1.0f : -1.0f), 200.0f);
        Move(300.0f + c.pull, 200.0f);
        Up(300.0f + c.pull, 200.0f);
        EXPECT_EQ(view->getCurPage(), c.page) << c.from << " " << c.pull;
        EXPECT_EQ(changed, c.events) << c.from << " " << c.pull;
        view->setProperty("CurPage", "1");  // the property never fires
        EXPECT_EQ(view->getCurPage(), 1);
        Pulse(1.0f);
        Windows().destroyWindow(view);
        Windows().cleanDeadPool();
    }
}

TEST_F(ScrollViewTest, ContainerRulesAndProperties) {
    ScrollView* view = MakeView("CEGUI/ScrollView", Sizef(800.0f, 600.0f), false);
    Window* container = view->getContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->getName(), "view__auto_scollviewcontainer__");
    // A second automatic container would clash by name: the first one stays.
    EXPECT_TRUE(view->initWithViewSize(Sizef(200.0f, 100.0f)));
    EXPECT_EQ(view->getContainer(), container);
    EXPECT_EQ(view->getChildCount(), 1u);

    const std::pair<const char*, const char*> directions[] = {{"DirectionNone", "DirectionNone"},
                                                              {"DirectionHorizontal", "DirectionHorizontal"},
                                                              {"DirectionVertical", "DirectionBoth"},
                                                              {"DirectionBothFixed", "DirectionBothFixed"},
                                                              {"Sideways", "DirectionBoth"}};
    for (const auto& d : directions) {
        view->setProperty("Direction", d.first);
        EXPECT_EQ(view->getProperty("Direction"), d.second);
    }
    view->setProperty("InsetRatio", "-1");
    EXPECT_FLOAT_EQ(view->getInsetRatio(), 0.0f);

    // A layout's scroll view ends with bounce and a fresh container, whatever it said.
    tmp.write("gamedata/gui/layouts/scroll.layout", R"(<?xml version="1.0" ?>
<GUILayout version="4"><Window type="CEGUI/ScrollView" name="laid">
  <Property name="Size" value="{{0,300},{0,200}}" /><Property name="BounceEable" value="False" />
  <Window type="DefaultWindow" name="child" /></Window></GUILayout>)");
    auto* laid = static_cast<ScrollView*>(Windows().loadLayoutFromFile("scroll.layout"));
    root->addChild(laid);
    EXPECT_TRUE(laid->isBounceEnabled());
    EXPECT_EQ(laid->getDirction(), ScrollView::DirectionBothFixed);
    ASSERT_EQ(laid->getChildCount(), 1u);
    EXPECT_EQ(laid->getChildAtIdx(0), laid->getContainer());
    EXPECT_EQ(laid->getViewSize(), Sizef(300.0f, 200.0f));
}

// Rows added to the content go on top in the order they came, each told of its own z order once;
// a row always on top stays there as rows come after it.
// The searches for the window under the pointer (its moves, the time pulse's look after the content
// moved) find the row under it as the view scrolls, testing only the rows in view, and leave every
// row's place in the z order as it was.
TEST_F(ScrollViewTest, ThePointerFindsTheRowUnderItTestingOnlyTheRowsInView) {
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    if (!factories.isFactoryPresent(CountedRow::WidgetTypeName))
        WindowFactoryManager::addFactory<TplWindowFactory<CountedRow>>();
    ScrollView* view = MakeView("CEGUI/ScrollView", Sizef(400.0f, 3000.0f), false);
    std::vector<Window*> rows;
    for (int i = 0; i < 100; ++i) {
        Window* row = Windows().createWindow(CountedRow::WidgetTypeName, "row" + std::to_string(i));
        row->setArea(URect(UDim(0.0f, 0.0f), UDim(0.0f, 30.0f * static_cast<float>(i)), UDim(0.0f, 400.0f),
                           UDim(0.0f, 30.0f * static_cast<float>(i + 1))));
        Window* label = Windows().createWindow("DefaultWindow", "label" + std::to_string(i));
        label->setArea(URect(UDim(0.0f, 10.0f), UDim(0.0f, 5.0f), UDim(0.0f, 200.0f), UDim(0.0f, 25.0f)));
        label->setMousePassThroughEnabled(true);
        row->addChild(label);
        view->addChild(row);
        rows.push_back(row);
    }
    gui->Render();
    touch::Hover(Context(), Vector2f(300.0f, 115.0f));
    EXPECT_EQ(Context().getWindowContainingMouse(), rows[0]);
    struct Step {
        float scrolled;  // how far the content is moved up
        bool byMove;     // the pointer moves (else the time pulse looks again)
        float y;
        int row;
    } steps[] = {{600.0f, false, 115.0f, 20},
                 {600.0f, true, 395.0f, 29},
                 {1510.0f, false, 395.0f, 60},
                 // A row cut by the view's top edge: its top lies above the view, its lower part shows.
                 {1510.0f, true, 105.0f, 50},
                 {2700.0f, true, 260.0f, 95}};
    for (const Step& step : steps) {
        view->setContainerPosition(0.0f, -step.scrolled);
        g_rowsTested = 0;
        if (step.byMove)
            touch::Hover(Context(), Vector2f(300.0f, step.y));
        else
            Pulse();
        Window* under = Context().getWindowContainingMouse();
        EXPECT_EQ(under ? std::string(under->getName().c_str()) : "none", "row" + std::to_string(step.row));
        EXPECT_GT(g_rowsTested, 0) << step.row;
        // A look may search the content more than once, each time over the eleven rows a 300-pixel view
        // can show (ten, and one cut by an edge): far fewer than the hundred rows it holds.
        EXPECT_LT(g_rowsTested, 40) << step.row << ": the rows out of view were searched too";
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i]->getZIndex(), i);
    }
}

TEST_F(ScrollViewTest, RowsAddedToTheContentStackInOrder) {
    ScrollView* view = MakeView("CEGUI/ScrollView", Sizef(400.0f, 3000.0f), false);
    std::vector<std::string> told;
    Event::ScopedConnection telling = GlobalEventSet::getSingleton().subscribeEvent(
        "Window/" + Window::EventZOrderChanged, Event::Subscriber([&](const EventArgs& args) {
            told.push_back(static_cast<const WindowEventArgs&>(args).window->getName().c_str());
            return false;
        }));
    auto add = [&](const std::string& name, bool onTop) {
        Window* row = Windows().createWindow("DefaultWindow", name);
        row->setAlwaysOnTop(onTop);
        told.clear();
        view->addChild(row);
        return row;
    };
    Window* first = add("first", false);
    Window* second = add("second", false);
    EXPECT_EQ(told, std::vector<std::string>{"second"});
    EXPECT_LT(first->getZIndex(), second->getZIndex());
    Window* top = add("top", true);
    Window* third = add("third", false);
    EXPECT_EQ(told.size(), 4u) << "every row hears of a row put under the one on top";
    EXPECT_LT(second->getZIndex(), third->getZIndex());
    EXPECT_LT(third->getZIndex(), top->getZIndex());
    EXPECT_EQ(view->getContainer()->getChildCount(), 4u);
}

}  // namespace
