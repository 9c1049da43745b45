// Scripts call the client's GUI additions as methods of CEGUI's own classes, in the forms the
// game's scripts use: window:setTouchMoveEnable(true), system:getDrawCount(), font:drawText(...),
// renderer:fillRect(...). Each call is checked against the native state it reaches, the drawing
// ones by the pixels, and a window re-typed as one of the added classes passes CEGUI's own entries.
#include "gui/GuiManagerFixture.h"

#include "gui/richtext/RichTextComponents.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/ImageManager.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/Window.h>

#include <string>
#include <vector>

namespace {

// Scripts hand their results back as Lua globals, which Global reads as text. SetUp therefore
// assigns wm, system and root without local: they outlive its chunk, and every test's script
// starts from them. A value a script declares local cannot be checked here, so several results are
// often formatted into one global string.
class GuiClassMethodsTest : public GuiManagerTest {
protected:
    void SetUp() override {
        Start(160, 120, 160, 120);
        // A fatal assertion inside a helper ends only that helper, so without this check SetUp
        // would go on to use CEGUI after a failed Start.
        if (HasFatalFailure())
            return;
        // Has to come before the tests' scripts, which create TaharezLook widgets and fetch one of
        // that scheme's images by name.
        CEGUI::SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        // An empty result counts as success. Comparing with "" rather than testing a flag makes a
        // failed assertion print whatever Run returned.
        ASSERT_EQ(Run(R"(
            wm = CEGUI.WindowManager:getSingleton()
            system = CEGUI.System:getSingleton()
            root = wm:createWindow("DefaultWindow", "root")
            system:getDefaultGUIContext():setRootWindow(root)
        )"),
                  "");
    }
    // Looks the name up from the root window, so a direct child needs only its own name. CEGUI's
    // getChild throws for a name it cannot find.
    CEGUI::Window* Child(const char* name) { return Context().getRootWindow()->getChild(name); }
};

TEST_F(GuiClassMethodsTest, WindowMethodsReachTheWindowsAdditions) {
    // The root is scaled after the child was added, so the product has to follow a later change of
    // the parent: X is 1.5 x 2 = 3 and Y is 1 x 2 = 2. Passing true to a getter leaves the parent
    // out, giving 1.5 and 1. getLastScale and getLastScaleY give the products again, 3 and 2.
    ASSERT_EQ(Run(R"(
        local w = wm:createWindow("DefaultWindow", "w")
        root:addChild(w)
        w:setTouchMoveEnable(true)
        w:setTouchMoveing(true)
        w:setActiveChangeInvalidate(true)
        w:setCanTouchMoveScale(true)
        flags = tostring(w:getTouchMoveEnable()) .. tostring(w:isTouchMoveing()) ..
                tostring(w:isActiveChangeInvalidate()) .. tostring(w:isCanTouchMoveScale())
        w:setMoveTargetPosition(CEGUI.UVector2(CEGUI.UDim(0.5, 3), CEGUI.UDim(0, 7)))
        local target = w:getMoveTargetPosition()
        targetText = string.format("%g %g %g %g", target.x.scale, target.x.offset, target.y.scale, target.y.offset)
        root:setScale(2)
        w:setScaleX(1.5)
        scales = string.format("%g %g %g %g %g %g", w:getScaleX(), w:getScaleX(true), w:getScaleY(),
                               w:getScaleY(true), w:getLastScale(), w:getLastScaleY())
        w:addIgnoreRect(CEGUI.Rectf(0, 0, 10, 20))
        w:addIgnoreRect(CEGUI.Rectf(30, 30, 40, 40))
        local rects = w:getIgnoreRects()
        ignoreCount = rects:size()
        ignoreHeight = rects[0]:getHeight()
        w:cleanIgnoreRects()
        ignoreAfter = rects:size()
        w:setFontScale(1.25)
    )"),
              "");
    EXPECT_EQ(Global("flags"), "truetruetruetrue");
    // Scale comes before offset within each axis, so a binding that mixed up the axes or the two
    // parts would change this text.
    EXPECT_EQ(Global("targetText"), "0.5 3 0 7");
    // Own factors 1.5 x 1 under a parent at 2: the products, then the own factors.
    EXPECT_EQ(Global("scales"), "3 1.5 2 1 3 2");
    EXPECT_EQ(Global("ignoreCount"), "2");
    // Index 0 is the first rectangle added, 20 - 0 = 20 high. The second is 40 - 30 = 10 high, so
    // this also shows that the list keeps its order.
    EXPECT_EQ(Global("ignoreHeight"), "20");
    EXPECT_EQ(Global("ignoreAfter"), "0");  // the handle is the window's own list
    // The state is looked up from the window in the native tree and not through the script's
    // handle, so it shows that the setters wrote to the window itself.
    const CEGUI::WindowAdditionState* ext = CEGUI::FindWindowAdditionState(Child("w"));
    ASSERT_NE(ext, nullptr);
    EXPECT_TRUE(ext->touchMoveEnabled);
    EXPECT_FLOAT_EQ(ext->moveTargetPosition.d_x.d_offset, 3.0f);
}

TEST_F(GuiClassMethodsTest, SystemButtonTooltipAndEditMethods) {
    // createWindow hands out a plain window, so the script casts it before calling methods of a
    // derived class. The button and the tooltip join the root; the edit box and the combo box
    // never get a parent, so the script destroys them itself.
    ASSERT_EQ(Run(R"(
        system:setDrawCount(7)
        system:setCostTime(12.5)
        system:setDblclickSizeMyself(true)
        systemText = string.format("%d %g %s", system:getDrawCount(), system:getTime(),
                                   tostring(system:isDblclickSizeMyself()))

        local button = tolua.cast(wm:createWindow("TaharezLook/Button", "button"), "CEGUI::ButtonBase")
        root:addChild(button)
        button:setCanBlink(true)
        button:setBlinkSpaceTime(0.25)
        button:setDownSoundID(5)
        button:setUpSoundID(6)
        button:setEnterSoundID(7)
        button:setLeaveSoundID(8)
        button:setClickCancleBlink(false)
        buttonText = string.format("%s %g %d %d %d %d %s %s", tostring(button:getCanBlink()),
                                   button:getBlinkSpaceTime(), button:getDownSoundID(), button:getUpSoundID(),
                                   button:getEnterSoundID(), button:getLeaveSoundID(),
                                   tostring(button:getClickCancleBlink()), tostring(button:isBlinking()))
        downProperty = button:getProperty("DownSound")

        local tip = tolua.cast(wm:createWindow("TaharezLook/Tooltip", "tip"), "CEGUI::Tooltip")
        root:addChild(tip)
        tip:setMaxWidth(300)
        tip:setMouseSize(20, 30)
        tip:setHorzSpace(4)
        tip:setVertSpace(6)
        local mouse = tip:getMouseSize()
        tipText = string.format("%g %g %g %g %g", tip:getMaxWidth(), mouse.width, mouse.height, tip:getHorzSpace(),
                                tip:getVertSpace())

        local edit = CEGUI.toEditbox(wm:createWindow("TaharezLook/Editbox", "edit"))
        local combo = tolua.cast(wm:createWindow("TaharezLook/Combobox", "combo"), "CEGUI::Combobox")
        edit:setSelectionEnabled(false)
        combo:setSelectionEnabled(false)
        selection = tostring(edit:isSelectionEnabled()) .. tostring(combo:isSelectionEnabled())
        wm:destroyWindow(edit)
        wm:destroyWindow(combo)

        local image = CEGUI.ImageManager:getSingleton():get("TaharezLook/ButtonLeftNormal")
        image:addRef()
        image:addRef()
        image:releaseRef()
    )"),
              "");
    // getTime reads back what setCostTime stored, here 12.5.
    EXPECT_EQ(Global("systemText"), "7 12.5 true");
    // The four sound IDs differ, so a getter wired to the wrong event would show. The last false
    // is isBlinking: setCanBlink(true) permits blinking but does not start it.
    EXPECT_EQ(Global("buttonText"), "true 0.25 5 6 7 8 false false");
    EXPECT_EQ(Global("downProperty"), "5");  // the same value the button's property gives
    EXPECT_EQ(Global("tipText"), "300 20 30 4 6");
    EXPECT_EQ(Global("selection"), "falsefalse");
    const CEGUI::Image& image = CEGUI::ImageManager::getSingleton().get("TaharezLook/ButtonLeftNormal");
    // Two addRef calls and one releaseRef leave 2 - 1 = 1, which also means that the count started
    // at 0.
    EXPECT_EQ(CEGUI::GetImageRefCount(&image), 1);
    // Gives back the reference the script left over, taking the count from 1 to 0 so that it does
    // not outlast the test.
    CEGUI::ReleaseImageRef(&image);
}

// A script's setCurrentValue goes through the widget's rule: a looping spinner's value past its
// maximum is its minimum; a slider moving by steps snaps, then clamps, and tells of a change once, of
// none never.
TEST_F(GuiClassMethodsTest, SpinnerAndSliderValuesFollowTheirRule) {
    // Four setCurrentValue calls on the slider give three notices. 0.75 is already on a step; 0.6
    // snaps to 0.5; 0.55 snaps to 0.5 again and stays silent; 1 ends at 0.8. Lowering the maximum
    // to 0.8 adds no notice, since 0.5 still fits. The handler reads the slider itself, so the new
    // value must be stored before the event fires.
    ASSERT_EQ(Run(R"(
        local spinner = CEGUI.toSpinner(wm:createWindow("TaharezLook/Spinner", "spinner"))
        root:addChild(spinner)
        spinner:setMinimumValue(0)
        spinner:setMaximumValue(10)
        spinner:setProperty("CurValueLoop", "True")
        spinner:setCurrentValue(12)
        local looped = spinner:getCurrentValue()
        spinner:setProperty("CurValueLoop", "False")
        spinner:setCurrentValue(12)
        spinnerText = string.format("%g %g", looped, spinner:getCurrentValue())

        local slider = CEGUI.toSlider(wm:createWindow("TaharezLook/Slider", "slider"))
        root:addChild(slider)
        slider:setMaxValue(1)
        slider:setClickStep(0.25)
        local told = {}
        slider:subscribeEvent("ValueChanged", function() told[#told + 1] = string.format("%g", slider:getCurrentValue()) end)
        slider:setCurrentValue(0.75)
        slider:setCurrentValue(0.6)
        slider:setCurrentValue(0.55)
        slider:setMaxValue(0.8)
        slider:setCurrentValue(1)
        sliderText = table.concat(told, " ") .. string.format(" / %g", slider:getCurrentValue())
    )"),
              "");
    // With looping on, 12 goes past 10 and becomes the minimum, 0; with it off, the same 12 is
    // held at 10.
    EXPECT_EQ(Global("spinnerText"), "0 10");
    // Past a maximum that is no multiple of the step: snapped to 1, then clamped.
    EXPECT_EQ(Global("sliderText"), "0.75 0.5 0.8 / 0.8");
}

TEST_F(GuiClassMethodsTest, FontAndRendererMethodsDraw) {
    // Starts from opaque black, so the lit pixels counted below can only come from what the script
    // draws.
    ClearTo(0xFF000000);
    // fillRect and the text calls only add geometry to the buffer. Pixels appear at buffer:draw(),
    // which has to run while the target is active and between beginRendering and endRendering.
    // Those calls go through the handle cast to the Direct3D 9 renderer, while the fills use the
    // plain one. The buffer is destroyed only after the frame has ended.
    ASSERT_EQ(Run(R"(
        -- The renderer as CEGUI's module hands it out: a plain CEGUI::Renderer.
        local renderer = system:getRenderer()
        rendererType = tolua.type(renderer)
        sameRoot = tostring(renderer:getDefaultRenderingRoot() == system:getDefaultGUIContext())
        local font = CEGUI.FontManager:getSingleton():createFromFile("DejaVuSans-12-NoScale.font")
        local white = CEGUI.ColourRect(CEGUI.Colour(1, 1, 1, 1))
        local none = CEGUI.ColourRect(CEGUI.Colour(0, 0, 0, 0))
        local buffer = renderer:createGeometryBuffer()
        buffer:setClippingRegion(CEGUI.Rectf(0, 0, 160, 120))
        renderer:fillRect(buffer, CEGUI.Rectf(100, 10, 150, 50), CEGUI.ColourRect(CEGUI.Colour(1, 0, 0, 1)), nil)
        renderer:fillRect(buffer, CEGUI.Vector2f(100, 60), CEGUI.Vector2f(150, 60), CEGUI.Vector2f(150, 110),
                          CEGUI.Vector2f(100, 110), CEGUI.ColourRect(CEGUI.Colour(0, 1, 0, 1)))
        result, echoed = font:drawText(buffer, "ab\ncd", CEGUI.Rectf(5, 5, 90, 60), nil, CEGUI.LeftAligned,
                                       white, none)
        simple = font:drawSimpleText(buffer, "xyz", CEGUI.Vector2f(5, 80), CEGUI.Rectf(0, 0, 90, 120), white,
                                     none, 0, 1, 1)
        plain = font:drawText(buffer, "q", CEGUI.Rectf(5, 100, 90, 120))
        lines = result.d_lineCount
        local own = tolua.cast(renderer, "CEGUI::Direct3D9Renderer")
        local target = own:getDefaultRenderTarget()
        own:beginRendering()
        target:activate()
        buffer:draw()
        target:deactivate()
        own:endRendering()
        own:destroyGeometryBuffer(buffer)
    )"),
              "");
    EXPECT_EQ(Global("rendererType"), "CEGUI::Renderer");
    EXPECT_EQ(Global("lines"), "2");
    // The long form of drawText returns its result object first and the text second. The raw
    // string passes the backslash and n on to Lua, which turns them into the line break that makes
    // two lines.
    EXPECT_EQ(Global("echoed"), "ab\ncd");
    EXPECT_EQ(Global("simple"), "xyz");
    // The short form has no result object, so its first return value is the text.
    EXPECT_EQ(Global("plain"), "q");
    EXPECT_EQ(Global("sameRoot"), "true");
    // The centre of the filled rectangle: halfway between 100 and 150 across, and between 10 and
    // 50 down.
    EXPECT_EQ(Rgb(125, 30), (std::vector<uint8_t>{255, 0, 0}));
    // The centre of the shape given by four corners, which spans 100 to 150 across and 60 to 110
    // down.
    EXPECT_EQ(Rgb(125, 85), (std::vector<uint8_t>{0, 255, 0}));
    // The area ends at x = 90, which keeps the coloured shapes starting at x = 100 out of the
    // count.
    EXPECT_GT(LitPixels(5, 5, 90, 60), 20);   // the two lines
    // Stops at y = 98, short of the "q" drawn from y = 100, so that letter cannot make up for
    // missing text.
    EXPECT_GT(LitPixels(5, 80, 90, 98), 10);  // the simple text
    // The band between the two texts stays black. This shows that drawSimpleText takes y = 80 as
    // the top of the text; were it the baseline, the letters would rise into this band.
    EXPECT_EQ(LitPixels(5, 60, 90, 78), 0);
}

TEST_F(GuiClassMethodsTest, AddedWindowClassesPassCeguisOwnEntries) {
    // Each handle is cast to its added class before it goes into addChild, both as the window
    // called on and as the argument, so CEGUI's own entries have to accept these types as windows.
    ASSERT_EQ(Run(R"(
        local view = tolua.cast(wm:createWindow("CEGUI/ScrollView", "view"), "CEGUI::ScrollView")
        root:addChild(view)
        local page = tolua.cast(wm:createWindow("CEGUI/PageScrollView", "page"), "CEGUI::PageScrollView")
        view:addChild(page)
        local text = tolua.cast(wm:createWindow("CEGUI/ProgressText", "text"), "CEGUI::CProgressText")
        page:addChild(text)
        viewParent = tostring(view:getParent() == root)
        -- The added classes take the additions too.
        page:setTouchMoveEnable(true)
        pageTouch = tostring(page:getTouchMoveEnable())
    )"),
              "");
    EXPECT_EQ(Global("viewParent"), "true");
    EXPECT_EQ(Global("pageTouch"), "true");
    // Scroll views put what they are given into their container.
    CEGUI::Window* view = Child("view");
    ASSERT_NE(view, nullptr);
    // The search covers every depth because the page is not a direct child of the view. It gives
    // null when nothing matches, hence the assertion before the pointer is used.
    const CEGUI::Window* page = view->getChildRecursive("page");
    ASSERT_NE(page, nullptr);
    const CEGUI::Window* text = page->getChildRecursive("text");
    ASSERT_NE(text, nullptr);
    // Asks for an ancestor and not for the parent, since the page's container sits between the
    // two.
    EXPECT_TRUE(text->isAncestor(page));
}

}  // namespace
