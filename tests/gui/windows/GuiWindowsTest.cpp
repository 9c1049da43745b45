// The client's additions to CEGUI windows on the running GUI manager: finger sequences and their
// event logs, hit refinements, hook placement across parent and display sizes, hyperlinks and the
// added properties.
#include "gui/GuiManagerFixture.h"

#include "gui/richtext/HyperLinkManager.h"
#include "gui/system/GuiSoundProvider.h"
#include "gui/widgets/ClientSlider.h"
#include "gui/widgets/SliderRenderer.h"
#include "gui/windows/FontChangeRelay.h"
#include "gui/windows/HookPlacement.h"
#include "gui/windows/WindowAdditionState.h"
#include "gui/windows/WindowAdditions.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/CoordConverter.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/RenderedStringImageComponent.h>
#include <CEGUI/RenderedStringTextComponent.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/widgets/Slider.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

class GuiWindowsTest : public GuiManagerTest {
protected:
    void SetUp() override {
        GuiManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        // Every added window event, and the mouse events that matter, in one log.
        GlobalEventSet& global = GlobalEventSet::getSingleton();
        for (const char* name : {"TouchBegin", "TouchMove", "TouchEnd", "TouchMoveScale", "TouchCaptureGained",
                                 "TouchCaptureLost", "DisabledMouseButtonDown", "MouseButtonDown", "MouseDoubleClick",
                                 "MouseButtonUp", "MouseClick", "ParentHidden"}) {
            const std::string event = name;
            connections.push_back(global.subscribeEvent(
                String("Window/") + name, Event::Subscriber([this, event](const EventArgs& args) {
                    log.push_back(event + ":" + static_cast<const WindowEventArgs&>(args).window->getName().c_str());
                    return false;
                })));
        }
        root = Windows().createWindow("DefaultWindow", "root");
        Context().setRootWindow(root);
    }
    void TearDown() override {
        for (Event::Connection& c : connections)
            c->disconnect();
        GuiManagerTest::TearDown();
    }

    Window* Make(const char* type, const char* name, Window* parent, float x, float y, float w, float h) {
        Window* window = Windows().createWindow(type, name);
        window->setArea(UVector2(UDim(0, x), UDim(0, y)), USize(UDim(0, w), UDim(0, h)));
        parent->addChild(window);
        return window;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    Window* root = nullptr;
    std::vector<std::string> log;
    std::vector<Event::Connection> connections;
};

using Log = std::vector<std::string>;

TEST_F(GuiWindowsTest, ATouchOnALabelBubblesToTheWindowThatTakesTouchesAndEndsWithTheCapture) {
    Window* panel = Make("DefaultWindow", "panel", root, 100, 100, 300, 200);
    Make("DefaultWindow", "label", panel, 10, 10, 100, 40);
    GetWindowAdditionState(panel)->touchMoveEnabled = true;

    gui->InjectFingerDown(120, 120);
    EXPECT_EQ(Take(), (Log{"MouseButtonDown:label", "TouchBegin:panel", "TouchCaptureGained:panel"}));
    EXPECT_EQ(GetTouchCaptureWindow(), panel);
    gui->InjectFingerMove(130, 125, 120, 120);
    EXPECT_EQ(Take(), (Log{"TouchMove:panel"}));
    gui->InjectFingerUp(130, 125, 130, 125);
    EXPECT_EQ(Take(), (Log{"TouchEnd:panel", "TouchCaptureLost:panel", "MouseButtonUp:label", "MouseClick:label"}));
    EXPECT_EQ(GetTouchCaptureWindow(), nullptr);

    // Nothing takes touches outside a touch window: the press is a plain press.
    gui->InjectFingerDown(50, 50);
    gui->InjectFingerUp(50, 50, 50, 50);
    EXPECT_EQ(Take(), (Log{"MouseButtonDown:root", "MouseButtonUp:root", "MouseClick:root"}));
}

TEST_F(GuiWindowsTest, DisabledPressesAndSwallowedReleases) {
    Window* panel = Make("DefaultWindow", "panel", root, 0, 0, 500, 400);
    Window* button = Make("DefaultWindow", "button", panel, 10, 10, 100, 40);
    Window* off = Make("DefaultWindow", "off", panel, 200, 10, 100, 40);
    off->setEnabled(false);

    // A disabled window: its own press event, no mouse-up and no click.
    gui->InjectFingerDown(220, 20);
    gui->InjectFingerUp(220, 20, 220, 20);
    EXPECT_EQ(Take(), (Log{"DisabledMouseButtonDown:off"}));

    // A panel that starts dragging (as a scroll view does on its first move) swallows the release.
    GetWindowAdditionState(panel)->touchMoveEnabled = true;
    Event::Connection drag = panel->subscribeEvent("TouchMove", Event::Subscriber([panel](const EventArgs&) {
                                                       GetWindowAdditionState(panel)->touchMoving = true;
                                                       return true;
                                                   }));
    gui->InjectFingerDown(20, 20);
    gui->InjectFingerMove(60, 20, 20, 20);
    gui->InjectFingerUp(60, 20, 60, 20);
    EXPECT_EQ(Take(), (Log{"MouseButtonDown:button", "TouchBegin:panel", "TouchCaptureGained:panel", "TouchMove:panel",
                           "TouchEnd:panel", "TouchCaptureLost:panel"}));
    EXPECT_EQ(Context().getInputCaptureWindow(), nullptr);
    drag->disconnect();
    GetWindowAdditionState(panel)->touchMoving = false;

    // Hiding the window that holds the touch capture clears it; its children hear of it.
    gui->InjectFingerDown(20, 20);
    Take();
    panel->hide();
    EXPECT_EQ(GetTouchCaptureWindow(), nullptr);
    EXPECT_EQ(Take(), (Log{"TouchCaptureLost:panel", "ParentHidden:button", "ParentHidden:off"}));
    (void)button;
}

// A press, a window losing the activation and one losing the input capture each write a trace line
// to standard output, whatever the GUI log keeps.
TEST_F(GuiWindowsTest, PressesDeactivationsAndLostCapturesAreTracedOnStandardOutput) {
    Window* first = Make("DefaultWindow", "first", root, 0, 0, 100, 100);
    Window* second = Make("DefaultWindow", "second", root, 200, 0, 100, 100);
    first->activate();
    testing::internal::CaptureStdout();
    gui->InjectFingerDown(20, 20);
    gui->InjectFingerUp(20, 20, 20, 20);
    second->activate();
    ASSERT_TRUE(second->captureInput());
    second->releaseInput();
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* line : {"MouseButtonDown:first\n", "Deactivated:first\n", "CaptureLost:second\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
}

// With the click area taken from the window, a second press anywhere on the window of the first is
// a double click; otherwise it must fall within the tolerance centred on the first press (here the
// display's size, as the GUI manager sets it). Presses on two windows never make one.
TEST_F(GuiWindowsTest, TheMultiClickAreaCanBeThePressedWindow) {
    Make("DefaultWindow", "wide", root, 0, 0, 1024, 700);
    Make("DefaultWindow", "strip", root, 0, 700, 1024, 68);
    auto tap = [this](int x, int y) {
        gui->InjectFingerDown(x, y);
        gui->InjectFingerUp(x, y, x, y);
    };
    auto doubles = [this] {
        int n = 0;
        for (const std::string& line : Take())
            n += line.rfind("MouseDoubleClick:", 0) == 0;
        return n;
    };
    const struct {
        bool windowArea;
        int x0, y0, x1, y1;
        int doubleClicks;
    } cases[] = {
        {false, 20, 20, 60, 40, 1},     // near: a double click either way
        {true, 20, 20, 60, 40, 1},      //
        {false, 10, 10, 1000, 650, 0},  // far apart on one window: only the window's area takes it
        {true, 10, 10, 1000, 650, 1},   //
        {true, 10, 690, 10, 710, 0},    // two windows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + (c.windowArea ? " window area" : ""));
        ASSERT_EQ(Run(std::string("CEGUI.System:getSingleton():setDblclickSizeMyself(") +
                      (c.windowArea ? "true" : "false") + ")"),
                  "");
        tap(c.x0, c.y0);
        tap(c.x1, c.y1);
        EXPECT_EQ(doubles(), c.doubleClicks);
        // A tap on the other window ends any run of clicks.
        tap(1020, 765);
        Take();
    }
    ASSERT_EQ(Run("CEGUI.System:getSingleton():setDblclickSizeMyself(false)"), "");
    EXPECT_EQ(Context().getMouseButtonMultiClickTolerance(), Sizef(1024, 768)) << "back to the tolerance";
}

TEST_F(GuiWindowsTest, PinchesReachTheNearestWindowTakingScale) {
    Window* outer = Make("DefaultWindow", "outer", root, 0, 0, 600, 400);
    Window* middle = Make("DefaultWindow", "middle", outer, 10, 10, 300, 300);
    Make("DefaultWindow", "inner", middle, 10, 10, 100, 100);
    GetWindowAdditionState(outer)->touchScaleEnabled = true;

    gui->InjectFingerScale(50, 50, 1.5f);
    EXPECT_EQ(Take(), (Log{"TouchMoveScale:outer"}));
    // A window that takes touches but not scale on the way stops the search.
    GetWindowAdditionState(middle)->touchMoveEnabled = true;
    gui->InjectFingerScale(50, 50, 1.5f);
    EXPECT_EQ(Take(), Log{});
    EXPECT_EQ(gui->GetTouchTargetWindow(500, 350), outer);
}

TEST_F(GuiWindowsTest, CircularHitAreasAndIgnoreRectanglesLetTouchesFallThrough) {
    Window* back = Make("DefaultWindow", "back", root, 0, 0, 400, 300);
    Window* round = Make("DefaultWindow", "round", back, 100, 100, 100, 60);
    GetWindowAdditionState(round)->minCircleHit = true;
    struct Case {
        float x, y;
        const char* target;
    };
    // Centre (150, 130), radius 30. No window is pressed twice in a row (that is a double click).
    for (const Case& c : {Case{101, 101, "back"}, Case{121, 130, "round"}, Case{119, 130, "back"}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(IsWindowHit(round, Vector2f(c.x, c.y), false), std::string(c.target) == "round");
        gui->InjectFingerDown(static_cast<int>(c.x), static_cast<int>(c.y));
        gui->InjectFingerUp(static_cast<int>(c.x), static_cast<int>(c.y), 0, 0);
        EXPECT_EQ(Take(), (Log{std::string("MouseButtonDown:") + c.target, std::string("MouseButtonUp:") + c.target,
                               std::string("MouseClick:") + c.target}));
    }
    GetWindowAdditionState(round)->minCircleHit = false;
    GetWindowAdditionState(round)->ignoreRects.push_back(Rectf(50, 0, 100, 60));  // the right half
    gui->InjectFingerDown(120, 130);
    gui->InjectFingerUp(120, 130, 0, 0);
    gui->InjectFingerDown(180, 130);
    gui->InjectFingerUp(180, 130, 0, 0);
    EXPECT_EQ(Take(), (Log{"MouseButtonDown:round", "MouseButtonUp:round", "MouseClick:round", "MouseButtonDown:back",
                           "MouseButtonUp:back", "MouseClick:back"}));
}

TEST_F(GuiWindowsTest, HookedWindowsKeepTheirAnchorsWhenTheParentOrTheDisplayChangesSize) {
    Window* parent = Make("DefaultWindow", "parent", root, 0, 0, 800, 600);
    struct Case {
        const char *zoom, *ref, *hook, *position;
        float x800, x1024;
    };
    const Case cases[] = {
        {"XYAbsolute", "Ref_XYRightBottom", "Right", "x:10 y:0", 690, 914},
        {"XYRelative", "Ref_XYRightBottom", "Right", "x:0.25 y:0", 500, 668},
        {"XYRelative", "Ref_XYCenter", "Center", "x:0 y:0", 350, 462},
        {"XYRelative", "Ref_XYCenter", "Center", "x:0.5 y:0", 550, 718},
        // Inherited axes keep their unified position.
        {"XYInherited", "Ref_XYRightBottom", "Right", "x:10 y:0", 5, 5},
        {"XYAbsolute", "Ref_XYRightBottom", "None", "x:10 y:0", 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zoom) + " " + c.ref + " " + c.hook + " " + c.position);
        parent->setSize(USize(UDim(0, 800), UDim(0, 600)));
        Window* w = Make("DefaultWindow", "hooked", parent, 5, 5, 100, 40);
        w->setProperty("ZoomMode", c.zoom);
        w->setProperty("RefMode", c.ref);
        w->setProperty("HookMode", c.hook);
        w->setProperty("HookPosition", c.position);
        EXPECT_FLOAT_EQ(CoordConverter::asAbsolute(w->getXPosition(), 800), c.x800);
        parent->setSize(USize(UDim(0, 1024), UDim(0, 600)));
        EXPECT_FLOAT_EQ(CoordConverter::asAbsolute(w->getXPosition(), 1024), c.x1024);
        // A hooked axis ignores a requested position.
        w->setXPosition(UDim(0, 3));
        EXPECT_FLOAT_EQ(CoordConverter::asAbsolute(w->getXPosition(), 1024), c.x1024 == 5 ? 3 : c.x1024);
        Windows().destroyWindow(w);
    }

    // Setting the reference afterwards keeps the window in place, and the value read back places it
    // there again.
    Window* w = Make("DefaultWindow", "kept", parent, 0, 0, 100, 40);
    w->setProperty("ZoomMode", "XYAbsolute");
    w->setProperty("HookMode", "Right");
    w->setProperty("HookPosition", "x:200 y:0");
    EXPECT_FLOAT_EQ(w->getXPosition().d_offset, 100);
    w->setProperty("RefMode", "Ref_XYRightBottom");
    EXPECT_EQ(w->getProperty("HookPosition"), String("x:824 y:600"));
    w->setProperty("HookPosition", w->getProperty("HookPosition"));
    EXPECT_FLOAT_EQ(w->getXPosition().d_offset, 100);

    // A window at the root's right edge follows a new display size.
    Window* corner = Make("DefaultWindow", "corner", root, 0, 0, 50, 50);
    corner->setProperty("ZoomMode", "XYAbsolute");
    corner->setProperty("RefMode", "Ref_XYRightBottom");
    corner->setProperty("HookMode", "RightBottom");
    corner->setProperty("HookPosition", "x:0 y:0");
    EXPECT_EQ(corner->getPixelPosition(), Vector2f(974, 718));  // display 1024 x 768
    System::getSingleton().notifyDisplaySizeChanged(Sizef(640, 480));
    EXPECT_EQ(corner->getPixelPosition(), Vector2f(590, 430));
}

// A window placed beyond int's range (a script's -1e38) keeps its place through a reference change: the
// hook is worked out whole, where rounding it to pixels cast the float to int.
TEST_F(GuiWindowsTest, AReferenceChangeOfAWindowPlacedBeyondIntsRangeKeepsItsPlace) {
    Window* far = Make("DefaultWindow", "far", root, 0, 0, 10, 10);
    far->setPosition(UVector2(UDim(0, -1e38f), UDim(0, 1e38f)));
    far->setProperty("RefMode", "Ref_XYRightBottom");
    EXPECT_FLOAT_EQ(far->getXPosition().d_offset, -1e38f);
    EXPECT_FLOAT_EQ(far->getYPosition().d_offset, 1e38f);
}

// Outside XYInherited the scale parts of a size are taken relative to the display, not the parent;
// the requested size reads back, and the window follows the display but not its parent.
TEST_F(GuiWindowsTest, SizesOutsideInheritedZoomAreRelativeToTheDisplay) {
    System::getSingleton().notifyDisplaySizeChanged(Sizef(1136, 640));
    Window* parent = Make("DefaultWindow", "parent", root, 10, 10, 400, 200);
    struct Case {
        const char* zoom;
        USize size;
        Sizef pixels;
    };
    const Case cases[] = {
        {"XYInherited", USize(UDim(0.5f, 0), UDim(0.5f, 0)), Sizef(200, 100)},
        {"XYRelative", USize(UDim(0.5f, 0), UDim(0.5f, 0)), Sizef(568, 320)},
        {"XYAbsolute", USize(UDim(0.5f, 0), UDim(0.5f, 0)), Sizef(568, 320)},
        {"XInheritedYAbsolute", USize(UDim(0.25f, 10), UDim(0, 30)), Sizef(294, 30)},
        // 1136 / 3 = 378.67 rounds to 379, 640 x 0.3 = 192 exactly.
        {"XAbsoluteYRelative", USize(UDim(1.0f / 3, -4), UDim(0.3f, 0)), Sizef(375, 192)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // Zoom first (as a layout may), then the size; and the other way round.
        for (bool zoomFirst : {true, false}) {
            Window* w = Windows().createWindow("DefaultWindow", "sized");
            parent->addChild(w);
            if (zoomFirst)
                w->setProperty("ZoomMode", c.zoom);
            w->setSize(c.size);
            if (!zoomFirst)
                w->setProperty("ZoomMode", c.zoom);
            EXPECT_EQ(w->getPixelSize(), c.pixels);
            EXPECT_EQ(w->getProperty("Size"), PropertyHelper<USize>::toString(c.size));
            EXPECT_EQ(RequestedSize(w), c.size);
            Windows().destroyWindow(w);
        }
    }

    Window* w = Windows().createWindow("DefaultWindow", "followed");
    parent->addChild(w);
    w->setProperty("ZoomMode", "XYRelative");
    w->setProperty("Area", "{{0,5},{0,6},{0.5,5},{0.25,6}}");
    EXPECT_EQ(w->getPixelSize(), Sizef(568, 160));
    EXPECT_EQ(w->getProperty("Area"), "{{0,5},{0,6},{0.5,5},{0.25,6}}");
    // The display's size reaches it; its parent's does not.
    System::getSingleton().notifyDisplaySizeChanged(Sizef(1024, 768));
    EXPECT_EQ(w->getPixelSize(), Sizef(512, 192));
    parent->setSize(USize(UDim(0, 300), UDim(0, 100)));
    EXPECT_EQ(w->getPixelSize(), Sizef(512, 192));
    // The maximum size clamps as before.
    w->setProperty("MaxSize", "{{0,300},{0,150}}");
    EXPECT_EQ(w->getPixelSize(), Sizef(300, 150));
    w->setProperty("MaxSize", "{{0,0},{0,0}}");
    // Back to the parent's measure with the size requested.
    w->setProperty("ZoomMode", "XYInherited");
    EXPECT_EQ(w->getSize(), USize(UDim(0.5f, 0), UDim(0.25f, 0)));
    EXPECT_EQ(w->getPixelSize(), Sizef(150, 25));

    // A layout setting the area before the zoom mode.
    Window* laid =
        Windows().loadLayoutFromString("<GUILayout version='4'><Window type='DefaultWindow' name='laid'>"
                                       "<Property name='Area' value='{{0,0},{0,0},{0.25,0},{0.5,0}}'/>"
                                       "<Property name='ZoomMode' value='XYRelative'/></Window></GUILayout>");
    parent->addChild(laid);
    EXPECT_EQ(laid->getPixelSize(), Sizef(256, 384));
}

TEST_F(GuiWindowsTest, ZoomingAParentScalesItsChildrensOffsetsAndKeepsTheirPlacement) {
    Window* parent = Make("DefaultWindow", "parent", root, 10, 20, 200, 100);
    Window* child = Windows().createWindow("DefaultWindow", "child");
    child->setArea(UVector2(UDim(0.5f, 4), UDim(0, 6)), USize(UDim(0.25f, 8), UDim(0, 10)));
    parent->addChild(child);

    EXPECT_TRUE(SetWindowScale(parent, 2.0f, 2.0f));
    EXPECT_EQ(parent->getPosition(), UVector2(UDim(0, 20), UDim(0, 40)));
    EXPECT_EQ(parent->getSize(), USize(UDim(0, 400), UDim(0, 200)));
    // The child's relative parts stay, its pixel offsets double.
    EXPECT_EQ(child->getPosition(), UVector2(UDim(0.5f, 8), UDim(0, 12)));
    EXPECT_EQ(child->getSize(), USize(UDim(0.25f, 16), UDim(0, 20)));
    EXPECT_FLOAT_EQ(GetWindowScaleX(child, false), 2.0f);
    EXPECT_FLOAT_EQ(GetWindowScaleX(child, true), 1.0f);
    EXPECT_EQ(GetAbsolutePosition(child), Vector2f(208, 12));

    // Back to 1; factors of 0 or below change nothing.
    EXPECT_TRUE(SetWindowScaleX(parent, 1.0f));
    EXPECT_TRUE(SetWindowScaleY(parent, 1.0f));
    EXPECT_EQ(child->getPosition(), UVector2(UDim(0.5f, 4), UDim(0, 6)));
    EXPECT_FALSE(SetWindowScale(parent, 0.0f, 1.0f));
    EXPECT_FALSE(SetWindowScaleY(parent, -1.0f));
    EXPECT_EQ(parent->getSize(), USize(UDim(0, 200), UDim(0, 100)));
}

TEST_F(GuiWindowsTest, TextLengthChangesFireOnTheNextPulseOnlyForLiveWindows) {
    Window* a = Make("DefaultWindow", "a", root, 0, 0, 10, 10);
    Window* b = Make("DefaultWindow", "b", root, 0, 0, 10, 10);
    Log heard;
    Event::Connection c = GlobalEventSet::getSingleton().subscribeEvent(
        "Window/TextLengthChanged", Event::Subscriber([&](const EventArgs& args) {
            heard.push_back(static_cast<const WindowEventArgs&>(args).window->getName().c_str());
            return true;
        }));
    SetTextLengthChangedPending(a);
    SetTextLengthChangedPending(b);
    SetTextLengthChangedPending(b);
    EXPECT_TRUE(heard.empty());
    Windows().destroyWindow(a);
    gui->InjectTimePulse(0.0f);
    gui->InjectTimePulse(0.0f);
    EXPECT_EQ(heard, Log{"b"});
    c->disconnect();
}

// A window hears its font's change of render size (it draws anew), another font's not, and its end
// leaves nothing behind to hear it.
TEST_F(GuiWindowsTest, WindowsHearTheirFontsRenderSizeChangeUntilTheyGo) {
    SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
    Font& used = FontManager::getSingleton().createFromFile("DejaVuSans-12-NoScale.font");
    Font& other = FontManager::getSingleton().createFromFile("DejaVuSans-10-NoScale.font");
    const size_t before = gui::FontChangeRelayCount();
    Window* text = Make("TaharezLook/StaticText", "text", root, 10, 10, 200, 40);
    text->setFont(&used);
    text->setText("words");
    EXPECT_GT(gui::FontChangeRelayCount(), before) << "the text and the parts of its look";
    auto redrawsAfterAChangeOf = [this](Font& font) {
        gui->Render();
        EXPECT_FALSE(Context().isDirty());
        FontEventArgs args(&font);
        font.fireEvent(Font::EventRenderSizeChanged, args, Font::EventNamespace);
        return Context().isDirty();
    };
    EXPECT_TRUE(redrawsAfterAChangeOf(used));
    EXPECT_FALSE(redrawsAfterAChangeOf(other));
    Windows().destroyWindow(text);
    Windows().cleanDeadPool();
    EXPECT_EQ(gui::FontChangeRelayCount(), before);
    EXPECT_FALSE(redrawsAfterAChangeOf(used));
}

TEST_F(GuiWindowsTest, HookModeStringsAndValues) {
    EXPECT_EQ(HookModeFromString("RightBottom"), 8);
    EXPECT_EQ(HookModeFromString("nonsense"), 0);
    EXPECT_EQ(ZoomModeFromString("nonsense"), 2);
    EXPECT_EQ(RefModeFromString("Ref_XRightBottomYCenter"), 8);
    EXPECT_EQ(RefModeFromString("nonsense"), 0);
    EXPECT_EQ(ZoomOfAxis(7, 0), AxisZoom::Inherited);
    EXPECT_EQ(ZoomOfAxis(7, 1), AxisZoom::Relative);
    // A relative hook in a parent of no size stays at 0 instead of dividing by it.
    EXPECT_FLOAT_EQ(HookValueFor(AxisZoom::Relative, AxisRef::Far, AxisHook::Far, 10, 10, 0), 0.0f);
}

TEST_F(GuiWindowsTest, HyperlinksKeepRectanglesReportHoverAndClicksAndGoWithTheirWindow) {
    HyperLinkManager& links = HyperLinkManager::getSingleton();
    Log events;
    std::vector<Event::Connection> subscriptions;
    for (const String& name :
         {HyperLinkManager::EventHyperLinkLeftActive, HyperLinkManager::EventHyperLinkRightActive,
          HyperLinkManager::EventHyperLinkMouseEnter, HyperLinkManager::EventHyperLinkMouseLeave}) {
        subscriptions.push_back(GlobalEventSet::getSingleton().subscribeEvent(
            "HyperLinkManager/" + name, Event::Subscriber([&events, name](const EventArgs& a) {
                const HyperLinkEventArgs& args = static_cast<const HyperLinkEventArgs&>(a);
                events.push_back(std::string(name.c_str()) + ":" + args.window->getName().c_str() + ":" +
                                 HyperLinkManager::LinkName(args.component).c_str() + ":" +
                                 std::to_string(static_cast<int>(args.button)));
                return false;
            })));
    }
    Window* a = Make("DefaultWindow", "a", root, 100, 100, 200, 100);
    Window* b = Make("DefaultWindow", "b", root, 400, 100, 200, 100);
    RenderedStringTextComponent alpha("alpha"), beta("beta"), alphaInB("alpha");
    RenderedStringImageComponent picture1, picture2;

    links.registerRect(a, &alpha, Rectf(10, 10, 60, 30));
    links.registerRect(a, &alpha, Rectf(10, 10, 60, 30));  // the same place again
    ASSERT_NE(links.getLink("alpha"), nullptr);
    EXPECT_EQ(links.getLink("alpha")->getRects().size(), 1u);
    EXPECT_EQ(links.getLink("alpha")->getRects()[0].screenArea(), Rectf(110, 110, 160, 130));
    links.registerRect(a, &alpha, Rectf(10, 40, 60, 60));
    links.registerRect(a, &beta, Rectf(40, 10, 100, 30));  // overlaps alpha's first rectangle
    links.registerRect(b, &alphaInB, Rectf(0, 0, 50, 20));
    links.registerRect(a, &picture1, Rectf(150, 50, 170, 70));
    links.registerRect(b, &picture2, Rectf(100, 50, 120, 70));
    links.registerRect(a, nullptr, Rectf(0, 0, 10, 10));
    EXPECT_EQ(links.getLink("alpha")->getRects().size(), 3u);
    EXPECT_EQ(links.getLink("__image_component")->getRects().size(), 2u);
    EXPECT_EQ(links.getLinkCount(), 3u);

    // A press where alpha and beta overlap fires one event, for the first name.
    gui->InjectFingerDown(150, 115);
    EXPECT_EQ(events, (Log{"HyperLinkLeftActive:a:alpha:0"}));
    // The release reports the hover.
    gui->InjectFingerUp(150, 115, 0, 0);
    EXPECT_EQ(events, (Log{"HyperLinkLeftActive:a:alpha:0", "HyperLinkMouseEnter:a:alpha:6"}));
    events.clear();
    EXPECT_TRUE(links.fireRightActive(a, Vector2f(190, 115)));
    EXPECT_FALSE(links.fireRightActive(a, Vector2f(105, 105)));
    EXPECT_EQ(events, (Log{"HyperLinkRightActive:a:beta:0"}));
    events.clear();

    // Hover: from a link straight onto another, then off; the other rectangle of the hovered link
    // is no change, and a report at the same place fires nothing.
    EXPECT_FALSE(links.updateHover(a, Vector2f(120, 145)));
    EXPECT_TRUE(links.updateHover(a, Vector2f(190, 115)));
    EXPECT_FALSE(links.updateHover(a, Vector2f(190, 115)));
    EXPECT_TRUE(links.updateHover(a, Vector2f(105, 105)));
    EXPECT_EQ(events,
              (Log{"HyperLinkMouseLeave:a:alpha:6", "HyperLinkMouseEnter:a:beta:6", "HyperLinkMouseLeave:a:beta:6"}));
    events.clear();

    // Cleaning one window's string leaves the other window's rectangles; clearing a hovered link
    // ends the hover.
    links.updateHover(b, Vector2f(410, 110));
    EXPECT_EQ(links.getHoverComponent(), &alphaInB);
    events.clear();
    links.cleanUpLinks("alpha", b, &alphaInB);
    EXPECT_EQ(events, (Log{"HyperLinkMouseLeave:b:alpha:6"}));
    EXPECT_EQ(links.getHoverComponent(), nullptr);
    EXPECT_EQ(links.getLink("alpha")->getRects().size(), 2u);

    // A full refresh drops the window's rectangles at the next pulse; a plain redraw does not.
    InvalidateWindow(b, false);
    gui->InjectTimePulse(0.0f);
    EXPECT_EQ(links.getLink("__image_component")->getRects().size(), 2u);
    InvalidateWindow(b, true);
    gui->InjectTimePulse(0.0f);
    EXPECT_EQ(links.getLink("__image_component")->getRects().size(), 1u);

    // A destroyed window's rectangles go with it, and links left empty go too; a link hovered in
    // it is left.
    links.updateHover(a, Vector2f(190, 115));
    events.clear();
    Windows().destroyWindow(a);
    EXPECT_EQ(events, (Log{"HyperLinkMouseLeave:a:beta:6"}));
    EXPECT_EQ(links.getHoverComponent(), nullptr);
    Windows().cleanDeadPool();
    EXPECT_EQ(links.getLinkCount(), 0u);
    EXPECT_FALSE(links.fireLeftActive(b, Vector2f(410, 110)));
    for (Event::Connection& c : subscriptions)
        c->disconnect();
}

TEST_F(GuiWindowsTest, ADestroyedWindowTakesItsRectanglesOutOfEveryLinkItDrewAndLeavesTheOthersAlone) {
    HyperLinkManager& links = HyperLinkManager::getSingleton();
    Log left;
    Event::ScopedConnection leave(GlobalEventSet::getSingleton().subscribeEvent(
        "HyperLinkManager/" + HyperLinkManager::EventHyperLinkMouseLeave,
        Event::Subscriber([&left](const EventArgs& a) {
            left.push_back(HyperLinkManager::LinkName(static_cast<const HyperLinkEventArgs&>(a).component).c_str());
            return false;
        })));
    Window* a = Make("DefaultWindow", "a", root, 100, 100, 200, 100);
    Window* b = Make("DefaultWindow", "b", root, 400, 100, 200, 100);
    RenderedStringTextComponent alpha("alpha"), beta("beta"), beta2("beta"), alphaInB("alpha"), gamma("gamma");
    RenderedStringImageComponent picture, pictureInB;
    auto rectsOf = [&links](const char* name, const Window* window) {
        const HyperLink* link = links.getLink(name);
        size_t n = 0;
        if (link)
            for (const HyperLink::LinkRect& r : link->getRects())
                n += r.window == window ? 1 : 0;
        return n;
    };

    // a draws alpha, beta and a picture, and draws again (its set of links kept across drawings);
    // b shares alpha and the pictures' link and holds gamma alone.
    links.beginWindowDrawing(a);
    links.registerRect(a, &alpha, Rectf(0, 0, 50, 20));
    links.registerRect(a, &beta, Rectf(0, 30, 50, 50));
    links.registerRect(a, &picture, Rectf(60, 0, 80, 20));
    links.endWindowDrawing(a);
    links.registerRect(b, &alphaInB, Rectf(0, 0, 50, 20));
    links.registerRect(b, &gamma, Rectf(0, 30, 50, 50));
    links.registerRect(b, &pictureInB, Rectf(60, 0, 80, 20));
    links.beginWindowDrawing(a);
    links.registerRect(a, &alpha, Rectf(0, 0, 50, 20));
    links.registerRect(a, &beta, Rectf(0, 30, 50, 50));
    links.registerRect(a, &picture, Rectf(60, 0, 80, 20));
    links.endWindowDrawing(a);
    // One of two pieces of a's under one link goes by itself (its string was dropped); a's alpha goes
    // by name, and comes back after b's alpha emptied and dropped the link.
    links.registerRect(a, &beta2, Rectf(0, 60, 50, 80));
    links.cleanUpLinks(String(), a, &beta);
    EXPECT_EQ(rectsOf("beta", a), 1u);
    links.cleanUpLinks("alpha", a, nullptr);
    links.cleanUpLinks("alpha", b, nullptr);
    EXPECT_EQ(links.getLink("alpha"), nullptr);
    links.registerRect(a, &alpha, Rectf(0, 0, 50, 20));
    links.registerRect(b, &alphaInB, Rectf(0, 0, 50, 20));
    ASSERT_EQ(rectsOf("alpha", a), 1u);
    ASSERT_EQ(rectsOf("beta", a), 1u);
    ASSERT_EQ(rectsOf("__image_component", a), 1u);

    // b's gamma is hovered; a's destruction takes every rectangle of a's and none of b's, and the
    // hover in b stays.
    links.updateHover(b, Vector2f(410, 140));
    ASSERT_EQ(links.getHoverComponent(), &gamma);
    Windows().destroyWindow(a);
    EXPECT_EQ(rectsOf("alpha", a), 0u);
    EXPECT_EQ(links.getLink("beta"), nullptr);
    EXPECT_EQ(rectsOf("__image_component", a), 0u);
    EXPECT_EQ(rectsOf("alpha", b), 1u);
    EXPECT_EQ(rectsOf("gamma", b), 1u);
    EXPECT_EQ(rectsOf("__image_component", b), 1u);
    EXPECT_EQ(links.getLinkCount(), 3u);
    EXPECT_EQ(links.getHoverComponent(), &gamma);
    EXPECT_TRUE(left.empty());

    // b's destruction leaves no link, and lets go of the hover.
    Windows().destroyWindow(b);
    EXPECT_EQ(links.getLinkCount(), 0u);
    EXPECT_EQ(links.getHoverComponent(), nullptr);
    EXPECT_EQ(left, (Log{"gamma"}));
    Windows().cleanDeadPool();
}

// A clean-up of every link (no window) that ends the hover fires the leave once the links are settled:
// its handler destroys the window holding the link under the walk (its last rectangle) and the links
// the walk would go on to, which then go while nothing walks them (the sanitizers saw the walk go on
// through freed nodes).
TEST_F(GuiWindowsTest, ACleanUpOfEveryLinkEndsTheHoverAfterItsWalk) {
    HyperLinkManager& links = HyperLinkManager::getSingleton();
    Window* holder = Make("DefaultWindow", "holder", root, 0, 0, 100, 100);
    RenderedStringTextComponent hovered("alpha"), alphaInHolder("alpha"), beta("beta"), gamma("gamma");
    links.registerRect(nullptr, &hovered, Rectf(0, 0, 50, 20));
    links.registerRect(nullptr, &hovered, Rectf(0, 100, 50, 120));
    links.registerRect(holder, &alphaInHolder, Rectf(0, 30, 50, 50));
    links.registerRect(holder, &beta, Rectf(0, 60, 50, 80));
    links.registerRect(holder, &gamma, Rectf(60, 60, 90, 80));
    links.updateHover(nullptr, Vector2f(10, 10));
    ASSERT_EQ(links.getHoverComponent(), &hovered);
    size_t leaves = 0;
    size_t linksSeen = 0;
    Event::ScopedConnection leave(GlobalEventSet::getSingleton().subscribeEvent(
        "HyperLinkManager/" + HyperLinkManager::EventHyperLinkMouseLeave, Event::Subscriber([&](const EventArgs&) {
            ++leaves;
            linksSeen = links.getLinkCount();
            if (holder) {
                Windows().destroyWindow(holder);
                holder = nullptr;
            }
            return false;
        })));
    links.cleanUpLinks(String(), nullptr, &hovered);
    EXPECT_EQ(leaves, 1u);
    EXPECT_EQ(linksSeen, 3u);
    EXPECT_EQ(links.getHoverComponent(), nullptr);
    EXPECT_EQ(links.getLinkCount(), 0u);
    Windows().cleanDeadPool();
}

TEST_F(GuiWindowsTest, APulseDropsTheLinksOfWindowsStillMarkedForAFullRefreshAndLetsGoOfTheirHover) {
    HyperLinkManager& links = HyperLinkManager::getSingleton();
    Log left;
    Event::ScopedConnection leave(GlobalEventSet::getSingleton().subscribeEvent(
        "HyperLinkManager/" + HyperLinkManager::EventHyperLinkMouseLeave,
        Event::Subscriber([&left](const EventArgs& a) {
            const HyperLinkEventArgs& args = static_cast<const HyperLinkEventArgs&>(a);
            left.push_back(std::string(args.window ? args.window->getName().c_str() : "-") + ":" +
                           HyperLinkManager::LinkName(args.component).c_str());
            return false;
        })));
    Window* shown = Make("DefaultWindow", "shown", root, 0, 0, 100, 40);
    Window* hidden = Make("DefaultWindow", "hidden", root, 0, 50, 100, 40);
    Window* early = Make("DefaultWindow", "early", root, 0, 100, 100, 40);
    Window* redrawn = Make("DefaultWindow", "redrawn", root, 0, 150, 100, 40);
    RenderedStringTextComponent inShown("link"), inHidden("link"), inEarly("early"), inRedrawn("redrawn"),
        otherInShown("other");
    // What a window's drawing does for its links.
    const auto draw = [&links](Window* w, const RenderedStringComponent* piece) {
        links.beginWindowDrawing(w);
        if (piece)
            links.registerRect(w, piece, Rectf(0, 0, 50, 20));
        MarkWindowDrawn(w);
        links.endWindowDrawing(w);
    };
    const auto rectsOf = [&links](const char* name) {
        const HyperLink* link = links.getLink(name);
        return link ? link->getRects().size() : 0u;
    };
    draw(shown, &inShown);
    draw(hidden, &inHidden);
    draw(redrawn, &inRedrawn);
    hidden->hide();
    links.updateHover(hidden, Vector2f(10, 60));
    ASSERT_EQ(links.getHoverComponent(), &inHidden);

    // Marked and never drawn again (hidden): its rectangles go at the pulse, and the hover on them.
    InvalidateWindow(hidden, true);
    // Marked before it held any: the rectangles its drawing adds while still marked go too.
    InvalidateWindow(early, true);
    links.registerRect(early, &inEarly, Rectf(0, 0, 50, 20));
    // Marked and drawn again before the pulse: kept.
    InvalidateWindow(redrawn, true);
    draw(redrawn, &inRedrawn);
    // A plain redraw request keeps them.
    InvalidateWindow(shown, false);
    gui->InjectTimePulse(0.0f);
    EXPECT_EQ(rectsOf("link"), 1u);
    EXPECT_EQ(links.getLink("link")->getRects()[0].window, shown);
    EXPECT_EQ(rectsOf("early"), 0u);
    EXPECT_EQ(rectsOf("redrawn"), 1u);
    EXPECT_EQ(left, (Log{"hidden:link"}));
    EXPECT_EQ(links.getHoverComponent(), nullptr);
    gui->InjectTimePulse(0.0f);
    EXPECT_EQ(rectsOf("link"), 1u);
    EXPECT_EQ(rectsOf("redrawn"), 1u);

    // Shown and drawn again, the window's link is held again through later pulses.
    hidden->show();
    draw(hidden, &inHidden);
    gui->InjectTimePulse(0.0f);
    gui->InjectTimePulse(0.0f);
    EXPECT_EQ(rectsOf("link"), 2u);

    // A hovered piece its window no longer draws is let go at the next pulse.
    left.clear();
    links.updateHover(shown, Vector2f(10, 10));
    ASSERT_EQ(links.getHoverComponent(), &inShown);
    draw(shown, &otherInShown);
    EXPECT_TRUE(left.empty());
    gui->InjectTimePulse(0.0f);
    EXPECT_EQ(left, (Log{"-:link"}));
    EXPECT_EQ(links.getHoverComponent(), nullptr);
    EXPECT_EQ(rectsOf("other"), 1u);
}

TEST_F(GuiWindowsTest, AddedPropertiesHaveTheirDefaultsAndSoundsPlay) {
    static std::vector<std::pair<int, int>> played;
    played.clear();
    CGuiSoundProvider::setAudioPlayer([](int id, int restart, int) {
        played.emplace_back(id, restart);
        return true;
    });
    Window* w = Make("DefaultWindow", "w", root, 0, 0, 10, 10);
    const std::pair<const char*, const char*> defaults[] = {// Booleans in the library's own spelling.
                                                            {"EffectSoundCover", "false"},
                                                            {"EffectSoundID", "-1"},
                                                            {"ActiveChangeInvalidate", "false"},
                                                            {"MoveTargetPosition", "{{0,0},{0,0}}"},
                                                            {"ClickedSound", "-1"},
                                                            {"MinCircleHit", "false"},
                                                            {"HookMode", "None"},
                                                            {"RefMode", "Ref_XYLeftTop"},
                                                            {"ZoomMode", "XYInherited"},
                                                            {"HookPosition", "x:0 y:0"},
                                                            {"ClippedRenderingSurface", "true"},
                                                            {"HyperlinkPassThroughEnabled", "false"}};
    for (const auto& d : defaults) {
        SCOPED_TRACE(d.first);
        ASSERT_TRUE(w->isPropertyPresent(d.first));
        EXPECT_EQ(w->getProperty(d.first), String(d.second));
        EXPECT_TRUE(w->isPropertyDefault(d.first));
    }
    w->setProperty("MinCircleHit", "True");
    EXPECT_TRUE(FindWindowAdditionState(w)->minCircleHit);

    w->setProperty("EffectSoundCover", "True");
    w->setProperty("EffectSoundID", "7");
    w->setProperty("EffectSoundID", "7");
    w->setProperty("ShowSound", "3");
    w->setProperty("HideSound", "4");
    w->setProperty("ClickedSound", "5");
    w->hide();
    w->show();
    gui->InjectFingerDown(5, 5);
    gui->InjectFingerUp(5, 5, 5, 5);
    EXPECT_EQ(played, (std::vector<std::pair<int, int>>{{7, 1}, {4, 0}, {3, 0}, {5, 0}}));
    CGuiSoundProvider::setAudioPlayer(nullptr);
}

}  // namespace

namespace {

class GuiPictureTest : public GuiManagerTest {
protected:
    void SetUp() override { Start(320, 192, 320, 192); }
    guitest::Pixel Read(int x, int y) {
        const std::vector<uint8_t> pixels = view->ReadPixels();
        const size_t i = (static_cast<size_t>(y) * 320 + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], 255};
    }
};

TEST_F(GuiPictureTest, MarksSpreadOverTheTrackAndASingleMarkSitsAtItsStart) {
    struct Case {
        int count;
        std::vector<float> centres;
    };
    for (const Case& c : {Case{0, {}}, Case{-2, {}}, Case{1, {10}}, Case{3, {10, 60, 110}}}) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(SliderMarkCentres(c.count, 10, 110), c.centres);
    }

    SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
    // A 4 x 4 red mark.
    Texture& texture = gui->GetRenderer()->createTexture("mark", Sizef(4, 4));
    const std::vector<uint32_t> red(16, 0xFF0000FFu);  // RGBA bytes FF 00 00 FF
    texture.loadFromMemory(red.data(), Sizef(4, 4), Texture::PF_RGBA);
    BasicImage& image = static_cast<BasicImage&>(ImageManager::getSingleton().create("BasicImage", "Test/Mark"));
    image.setTexture(&texture);
    image.setArea(Rectf(0, 0, 4, 4));

    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    Window* slider = Windows().createWindow("TaharezLook/Slider", "slider");
    slider->setArea(UVector2(UDim(0, 100), UDim(0, 20)), USize(UDim(0, 16), UDim(0, 100)));
    root->addChild(slider);
    slider->setProperty("MarkImage", "Test/Mark");
    auto draw = [&](const char* count) {
        slider->setProperty("MarkCount", count);
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFF000000);
        gui->Render();
    };
    const guitest::Pixel kRed{255, 0, 0, 255};
    draw("3");  // the track is the whole (vertical) slider: marks at 20, 70 and 120
    EXPECT_TRUE(guitest::Near(Read(108, 70), kRed));
    EXPECT_TRUE(guitest::Near(Read(108, 21), kRed));
    EXPECT_FALSE(guitest::Near(Read(108, 60), kRed, 40));
    draw("1");
    EXPECT_TRUE(guitest::Near(Read(108, 21), kRed));
    EXPECT_FALSE(guitest::Near(Read(108, 70), kRed, 40));
    draw("0");
    EXPECT_FALSE(guitest::Near(Read(108, 21), kRed, 40));
}

// Justified text, also word-wrapped over several lines, draws and never throws out of a draw.
TEST_F(GuiPictureTest, JustifiedTextDrawsWithoutThrowing) {
    SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    Window* text = Windows().createWindow("TaharezLook/StaticText", "text");
    text->setArea(UVector2(UDim(0, 10), UDim(0, 10)), USize(UDim(0, 120), UDim(0, 80)));
    text->setText("one two three four five six seven eight nine ten eleven twelve");
    root->addChild(text);
    for (const char* formatting : {"Justified", "WordWrapJustified", "WordWrapCentred"}) {
        SCOPED_TRACE(formatting);
        text->setProperty("HorzFormatting", formatting);
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFF000000);
        EXPECT_NO_THROW(System::getSingleton().renderAllGUIContexts());
        const std::vector<uint8_t> pixels = view->ReadPixels();
        int lit = 0;
        for (int y = 12; y < 88; ++y)
            for (int x = 12; x < 128; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * 320 + x) * 4];
                lit += p[0] + p[1] + p[2] > 200;
            }
        EXPECT_GT(lit, 20);
    }
}

// A look whose "Normal" state draws nothing and whose "Blink" state fills the button with an image.
const char kBlinkLook[] = R"(<Falagard version="7">
  <WidgetLook name="Test/BlinkButton">
    <ImagerySection name="fill">
      <ImageryComponent>
        <Area>
          <Dim type="LeftEdge"><AbsoluteDim value="0" /></Dim>
          <Dim type="TopEdge"><AbsoluteDim value="0" /></Dim>
          <Dim type="Width"><UnifiedDim scale="1" type="Width" /></Dim>
          <Dim type="Height"><UnifiedDim scale="1" type="Height" /></Dim>
        </Area>
        <Image name="Test/Red" />
        <VertFormat type="Stretched" />
        <HorzFormat type="Stretched" />
      </ImageryComponent>
    </ImagerySection>
    <StateImagery name="Normal" />
    <StateImagery name="Disabled" />
    <StateImagery name="Blink"><Layer><Section section="fill" /></Layer></StateImagery>
  </WidgetLook>
</Falagard>)";

TEST_F(GuiPictureTest, BlinkingButtonsShowTheirBlinkImageryEveryOtherPeriod) {
    Texture& texture = gui->GetRenderer()->createTexture("red", Sizef(4, 4));
    const std::vector<uint32_t> red(16, 0xFF0000FFu);
    texture.loadFromMemory(red.data(), Sizef(4, 4), Texture::PF_RGBA);
    BasicImage& image = static_cast<BasicImage&>(ImageManager::getSingleton().create("BasicImage", "Test/Red"));
    image.setTexture(&texture);
    image.setArea(Rectf(0, 0, 4, 4));
    WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(kBlinkLook);
    WindowFactoryManager::getSingleton().addFalagardWindowMapping("Test/BlinkButton", "CEGUI/PushButton",
                                                                  "Test/BlinkButton", "Core/Button");
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    Window* button = Windows().createWindow("Test/BlinkButton", "button");
    button->setArea(UVector2(UDim(0, 20), UDim(0, 20)), USize(UDim(0, 40), UDim(0, 30)));
    root->addChild(button);
    button->setProperty("BlinkSpaceTime", "0.6");
    button->setProperty("Blink", "True");

    auto shownRed = [&](float pulse) {
        gui->InjectTimePulse(pulse);
        ClearTo(0xFF000000);
        gui->Render();
        return guitest::Near(Read(40, 35), {255, 0, 0, 255}).operator bool();
    };
    // 0.2 s pulses: the phase flips once 0.6 s have gathered, on the pulse after.
    std::string seen;
    for (int i = 0; i < 12; ++i)
        seen += shownRed(0.2f) ? 'B' : '.';
    EXPECT_EQ(seen, "...BBBB....B");
    // Disabled, the phase holds; a click ends the blinking.
    button->setEnabled(false);
    const bool held = shownRed(0.2f);
    EXPECT_EQ(held, shownRed(0.2f));
    EXPECT_EQ(held, shownRed(1.0f));
    button->setEnabled(true);
    gui->InjectFingerDown(30, 30);
    gui->InjectFingerUp(30, 30, 30, 30);
    EXPECT_EQ(button->getProperty("Blink"), String("false"));
    EXPECT_FALSE(shownRed(0.2f));
    EXPECT_FALSE(shownRed(1.0f));
}

TEST_F(GuiPictureTest, SteppedSlidersHoldMultiplesOfTheClickStep) {
    struct Case {
        float value, expected;
    };
    for (const Case& c :
         {Case{0.6f, 0.5f}, Case{0.63f, 0.75f}, Case{0.625f, 0.5f}, Case{1.4f, 1.0f}, Case{-0.3f, 0.0f}})
        EXPECT_FLOAT_EQ(SnapSliderValue(c.value, 0.25f, 1.0f), c.expected) << c.value;

    SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
    Slider* slider = static_cast<Slider*>(Windows().createWindow("TaharezLook/Slider", "slider"));
    slider->setClickStep(0.25f);
    std::vector<float> told;
    slider->subscribeEvent(Slider::EventValueChanged, Event::Subscriber([&](const EventArgs&) {
                               told.push_back(slider->getCurrentValue());
                               return true;
                           }));
    // Snapped before it is stored, then clamped: one "ValueChanged" for a change, none without one,
    // however the value is set.
    enum How { kSetter, kProperty, kLibrary };
    const struct {
        How how;
        float maximum, from, to, expected;
        bool tells;
    } sets[] = {
        {kSetter, 1.0f, 0.75f, 0.6f, 0.5f, true},    {kSetter, 1.0f, 0.5f, 0.55f, 0.5f, false},
        {kProperty, 1.0f, 0.0f, 0.63f, 0.75f, true}, {kLibrary, 1.0f, 0.0f, 0.625f, 0.5f, true},
        {kLibrary, 1.0f, 0.5f, 0.55f, 0.5f, false},  {kSetter, 0.8f, 0.0f, 1.0f, 0.8f, true},
        {kSetter, 0.8f, 0.0f, 0.95f, 0.8f, true},    {kProperty, 0.8f, 0.5f, 0.8f, 0.75f, true},
        {kProperty, 0.8f, 0.0f, 1.0f, 0.8f, true},
    };
    for (const auto& c : sets) {
        SCOPED_TRACE(std::to_string(c.how) + ": " + std::to_string(c.from) + " to " + std::to_string(c.to));
        slider->setMaxValue(c.maximum);
        SetSliderValue(slider, c.from);
        told.clear();
        if (c.how == kSetter)
            SetSliderValue(slider, c.to);
        else if (c.how == kProperty)
            slider->setProperty("CurrentValue", PropertyHelper<float>::toString(c.to));
        else
            slider->setCurrentValue(c.to);
        EXPECT_FLOAT_EQ(slider->getCurrentValue(), c.expected);
        EXPECT_EQ(told, c.tells ? std::vector<float>{c.expected} : std::vector<float>{});
    }
    slider->setMaxValue(1.0f);
    slider->setProperty("MoveDStep", "false");
    slider->setCurrentValue(0.63f);
    EXPECT_FLOAT_EQ(slider->getCurrentValue(), 0.63f);
    Windows().destroyWindow(slider);
}

}  // namespace

namespace {

// A script loads a TaharezLook layout, drives it with fingers through the GUI manager and logs the
// events it hears; the drawing shows the hooked button in its corner and the button the click hid
// gone.
TEST_F(GuiPictureTest, AScriptDrivesATaharezLookLayoutWithFingers) {
    std::ifstream layout(CLIENT_TEST_DATA "/gui/touch-panel.layout");
    ASSERT_TRUE(layout);
    tmp.write("gamedata/gui/layouts/touch-panel.layout",
              std::string(std::istreambuf_iterator<char>(layout), std::istreambuf_iterator<char>()));
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
        local root = CEGUI.WindowManager:getSingleton():loadLayoutFromFile("touch-panel.layout")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        panel = root:getChild("panel")
        GuiWindow.setTouchMoveEnable(panel, true)
        log = {}
        local global = CEGUI.GlobalEventSet:getSingleton()
        for _, name in ipairs({"TouchBegin", "TouchMove", "TouchEnd", "TouchMoveScale", "TouchCaptureGained",
                               "TouchCaptureLost", "DisabledMouseButtonDown", "MouseButtonUp", "MouseClick"}) do
            _G["On" .. name] = function(args)
                table.insert(log, name .. ":" .. CEGUI.toWindowEventArgs(args).window:getName())
                return false
            end
            global:subscribeEvent("Window/" .. name, "On" .. name)
        end
        function OnOk(args)
            table.insert(log, "Clicked:ok")
            panel:getChild("off"):hide()
            return true
        end
        panel:getChild("ok"):subscribeEvent("Clicked", "OnOk")
        gui = CGuiManager:GetGuiManager()
        gui:InjectTimePulse(0)
    )"),
              "");
    ClearTo(0xFF000000);
    gui->Render();
    // The hooked button: 10 pixels inside the panel's bottom-right corner (panel 20..300 x 20..180).
    auto lit = [](const guitest::Pixel& p) { return p[0] + p[1] + p[2] > 60; };
    // The disabled button's caption: lit pixels about its centre.
    auto caption = [this, &lit]() {
        int n = 0;
        for (int y = 88; y < 103; ++y)
            for (int x = 55; x < 86; ++x)
                n += lit(Read(x, y));
        return n;
    };
    EXPECT_TRUE(lit(Read(250, 155)));
    EXPECT_FALSE(lit(Read(205, 155)));
    EXPECT_FALSE(lit(Read(250, 135)));
    EXPECT_GT(caption(), 0);  // the disabled button

    ASSERT_EQ(Run(R"(
        gui:InjectFingerDown(70, 95)                -- the disabled button
        gui:InjectFingerUp(70, 95, 70, 95)
        gui:InjectFingerDown(250, 155)              -- the hooked button, with a move on it
        gui:InjectFingerMove(255, 158, 250, 155)
        gui:InjectFingerUp(255, 158, 255, 158)
        gui:InjectFingerScale(250, 155, 1.5)        -- the panel takes touches, not scale: nobody
        GuiWindow.setCanTouchMoveScale(panel, true)
        gui:InjectFingerScale(250, 155, 1.5)
        eventLog = table.concat(log, " ")
        gui:InjectTimePulse(0)
    )"),
              "");
    EXPECT_EQ(Global("eventLog"),
              "DisabledMouseButtonDown:off TouchBegin:panel TouchCaptureGained:panel TouchEnd:panel "
              "TouchCaptureLost:panel "
              "TouchBegin:panel TouchCaptureGained:panel TouchMove:panel TouchEnd:panel TouchCaptureLost:panel "
              "Clicked:ok MouseButtonUp:ok MouseClick:ok "
              "TouchMoveScale:panel");
    ClearTo(0xFF000000);
    gui->Render();
    EXPECT_TRUE(lit(Read(250, 155)));
    EXPECT_EQ(caption(), 0);  // hidden by the click
}

}  // namespace
