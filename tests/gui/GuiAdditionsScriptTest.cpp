// A script drives the GUI additions through their entries: it scrolls a scroll view with fingers,
// runs a property animation read from XML and shows a progress text (pixels read back).
#include "gui/GuiManagerFixture.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

#include <string>
#include <vector>

namespace {

// Run's answer is compared with an empty string when a script must succeed and is searched for a
// message when it must fail. Global is then asked for script globals by name and compared as text,
// so a result that C++ checks has to be a global in the script, while helpers can stay local.
class GuiAdditionsScriptTest : public GuiManagerTest {
protected:
    // The width of 320 is repeated as the row length in LitPixels, so the two must change
    // together.
    void SetUp() override { Start(320, 192, 320, 192); }
    // Pixels brighter than the black background inside a rectangle.
    int LitPixels(int x0, int y0, int x1, int y1) {
        // The pixels are read afresh on each call, so a count describes the last frame rendered
        // and must be taken before the next ClearTo.
        const std::vector<uint8_t> pixels = view->ReadPixels();
        int lit = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                // Rows are 320 pixels of 4 bytes with no padding. For example, the pixel at (12,
                // 62) starts at byte (62 * 320 + 12) * 4 = 79408.
                const size_t i = (static_cast<size_t>(y) * 320 + x) * 4;
                // The three bytes are summed as int, so bright pixels do not overflow, and the
                // comparison adds 1 or 0. A grey of 50, 50, 50 sums to exactly 150 and is not
                // counted. The fourth byte is left out, so an opaque black background counts as 0.
                lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 150;
            }
        return lit;
    }
};

TEST_F(GuiAdditionsScriptTest, AScriptScrollsAnimatesAndShowsProgress) {
    // The file has to exist before the script runs, because the script loads it by its bare name.
    // Alpha runs from 1 down to 0 over one second, which makes the value at a quarter of a second
    // easy to predict: 1 - 0.25 = 0.75.
    tmp.write("gamedata/gui/animations/fade.anims", R"(<Animations>
  <AnimationDefinition name="Fade" duration="1" replayMode="once">
    <Affector property="Alpha" interpolator="float">
      <KeyFrame position="0" value="1" /><KeyFrame position="1" value="0" />
    </Affector>
  </AnimationDefinition>
</Animations>)");
    // The whole scene is built in one chunk. Values that later chunks or C++ need (instance,
    // progress, progressWindow, the results) are globals, since locals such as fade and list end
    // with the chunk. The handlers are subscribed after the view is sized, so the event log holds
    // what the fingers cause and not the setup. The offset is read before the finger is lifted,
    // and the log after it.
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
        CEGUI.WindowFactoryManager:getSingleton():addFalagardWindowMapping("Test/ProgressText",
            "CEGUI/ProgressText", "TaharezLook/StaticText", "FalagardEx/ProgressText")
        local wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        gui = CGuiManager:GetGuiManager()

        -- A vertical list of 1000 pixels in a view of 200 x 100 at (10, 10).
        -- CEGUI's own entries take the window as CEGUI's module typed it.
        local list = wm:createWindow("CEGUI/ScrollView", "list")
        root:addChild(list)
        list:setPosition(CEGUI.UVector2(CEGUI.UDim(0, 10), CEGUI.UDim(0, 10)))
        view = tolua.cast(list, "CEGUI::ScrollView")
        view:initWithViewSize(CEGUI.Sizef(200, 100))
        view:setContentSize(CEGUI.Sizef(200, 1000))
        view:setDirction(CEGUI.DirectionVertical)
        events = {}
        function OnScroll(args) table.insert(events, "moved") return true end
        function OnStart(args) table.insert(events, "start") return true end
        list:subscribeEvent("ContainerMoved", "OnScroll")
        list:subscribeEvent("TouchMoveStart", "OnStart")
        gui:InjectFingerDown(100, 90)
        gui:InjectFingerMove(100, 80, 100, 90)
        gui:InjectFingerMove(100, 40, 100, 80)
        local _, y = view:getContainerPosition()
        scrolled = y
        gui:InjectFingerUp(100, 40, 100, 40)
        eventLog = table.concat(events, " ")
        contentHeight = view:getContentSize().height
        -- The view's sizes are the library's Size, its offsets new Vector2 values.
        local low, high = view:minContainerOffset(), view:maxContainerOffset()
        offsets = string.format("%s %s %g %g %g", tolua.type(view:getContentSize()), tolua.type(low), low.y, high.y,
                                select("#", view:minContainerOffset()))
        view:setViewSize(CEGUI.Sizef(200, 500))
        offsets = offsets .. string.format(" %g", view:minContainerOffset().y)

        -- A property animation from XML fades a window.
        label = wm:createWindow("DefaultWindow", "label")
        root:addChild(label)
        local animations = CEGUI.PropertyAnimationManager:getSingleton()
        animations:loadAnimationsFromXML("fade.anims")
        local fade = animations:getAnimation("Fade")
        replayMode = fade:getReplayMode()
        instance = animations:instantiateAnimation("Fade")
        instance:setTargetWindow(label)
        instance:setAutoDestroy(false)
        instance:start(false)
        gui:InjectTimePulse(0.25)
        alpha = label:getAlpha()
        -- A saved value comes with the name it was asked by.
        instance:savePropertyValue("Alpha")
        saved = table.concat({instance:getSavedPropertyValue("Alpha")}, " ")

        -- A progress text.
        progressWindow = wm:createWindow("Test/ProgressText", "progress")
        root:addChild(progressWindow)
        progressWindow:setPosition(CEGUI.UVector2(CEGUI.UDim(0, 10), CEGUI.UDim(0, 130)))
        progressWindow:setSize(CEGUI.USize(CEGUI.UDim(0, 300), CEGUI.UDim(0, 40)))
        progressWindow:setProperty("FrameEnabled", "False")
        progressWindow:setProperty("BackgroundEnabled", "False")
        progressWindow:setProperty("HorzFormatting", "LeftAligned")
        progress = tolua.cast(progressWindow, "CEGUI::CProgressText")
        -- A mesh window keeps its camera; without an effect source no effect is found.
        mesh = tolua.cast(wm:createWindow("CEGUI/MeshWindow", "mesh"), "CEGUI::CMeshWindow")
        mesh:setCameraBody(D3D_Engine._POINT3:new(1, 2, 3))
        mesh:setCameraHFOV(60)
        mesh:setEffectID(5)
        -- The camera points come class-less, read through a cast.
        local body = mesh:getCameraBody()
        meshState = string.format("%s %g %g %d %s", tolua.type(body), tolua.cast(body, "D3D_Engine::_POINT3").y,
                                  mesh:getCameraHFOV(), mesh:getEffectID(), tostring(mesh:getAutoDestroy()))

        progress:setAffixText("Loading ")
        progress:setProgress(0.05)
        gui:InjectTimePulse(0)
    )"),
              "");
    // The finger goes up by 10 pixels (90 to 80) and then by 40 (80 to 40). The container is
    // expected at -40 and not at -50, so the offset matches the second move alone.
    EXPECT_EQ(Global("scrolled"), "-40");
    // The order matters: the start of the touch is reported once, ahead of both container moves.
    EXPECT_EQ(Global("eventLog"), "start moved moved");
    EXPECT_EQ(Global("contentHeight"), "1000");
    // The lowest offset is the view height minus the content height: 100 - 1000 = -900, and 500 -
    // 1000 = -500 once the view is made taller. The highest is 0. The 1 counts the values returned
    // by minContainerOffset, so the vector comes back alone.
    EXPECT_EQ(Global("offsets"), "CEGUI::Size<float> CEGUI::Vector2<float> -900 0 1 -500");
    // The entry returns two values, the saved one first and then the property name. The value is
    // the Alpha that the animation had reached when savePropertyValue was called.
    EXPECT_EQ(Global("saved"), "0.75 Alpha");
    // The replay mode "once" from the XML is read back as the number 0.
    EXPECT_EQ(Global("replayMode"), "0");
    // One pulse of 0.25 seconds on a duration of 1 puts the animation a quarter of the way from 1
    // to 0.
    EXPECT_EQ(Global("alpha"), "0.75");
    // The 2 is the y of the camera body set as (1, 2, 3). The type name reported for that point
    // differs from the one used in the cast, and both spellings have to keep working. The effect
    // number 5 is kept although no effect is found for it.
    EXPECT_EQ(Global("meshState"), "const D3D_Engine::POINT3 2 60 5 false");

    // Clearing comes before rendering so that the count starts from black and holds just what this
    // frame draws.
    ClearTo(0xFF000000);
    gui->Render();
    // The rectangle is the progress window itself: it starts at (10, 130) and is 300 by 40, so it
    // ends at (310, 170). Its frame and background are switched off, which leaves the text to be
    // counted.
    const int shortText = LitPixels(10, 130, 310, 170);
    // This lower bound proves that the short text was drawn at all. Without it, the later
    // comparison could pass against a count of zero.
    EXPECT_GT(shortText, 20);
    // The text is read before the pulse, so setProgress must be enough to change it, without
    // waiting for the next update of the GUI.
    ASSERT_EQ(Run(R"(
        progress:setProgress(1)
        shown = progressWindow:getText()
        gui:InjectTimePulse(0)
    )"),
              "");
    // The affix stands in front of the number with its own trailing space, and a progress of 1 is
    // shown as 100%.
    EXPECT_EQ(Global("shown"), "Loading 100%");
    // Without this second clear, the pixels of the shorter text would stay on the surface and add
    // to the count of the longer one.
    ClearTo(0xFF000000);
    gui->Render();
    EXPECT_GT(LitPixels(10, 130, 310, 170), shortText);  // two more digits drawn

    // Entries check their arguments; native errors become script errors.
    EXPECT_NE(Run("instance:setSpeed(0)"), "");
    // No animation called Nope was loaded or created, so the lookup has to fail with an error
    // instead of handing nil to the script.
    EXPECT_NE(Run("CEGUI.PropertyAnimationManager:getSingleton():getAnimation('Nope')"), "");
    // A false assert raises a Lua error, which Run would return as text, so the empty answer means
    // that both constants hold.
    EXPECT_EQ(Run("assert(CEGUI.DirectionNone == -1 and CEGUI.PropertyAnimation.RM_Bounce == 2)"), "");
    // An instance or definition that is gone raises an error instead of being used.
    EXPECT_EQ(Run("CEGUI.PropertyAnimationManager:getSingleton():destroyAnimationInstance(instance)"), "");
    // The script still holds its handle after the destruction, and the message must say why it is
    // refused. The setSpeed check has to stay above this point: it accepts whatever error comes,
    // so with a destroyed instance it would pass for the wrong reason.
    EXPECT_NE(Run("instance:getPosition()").find("destroyed"), std::string::npos);
    // The definition is fetched into a global before it is destroyed, in the same chunk, so that
    // the following runs can still reach the stale handle.
    EXPECT_EQ(Run("fade = CEGUI.PropertyAnimationManager:getSingleton():getAnimation('Fade') "
                  "CEGUI.PropertyAnimationManager:getSingleton():destroyAnimation('Fade')"),
              "");
    EXPECT_NE(Run("fade:getDuration()").find("destroyed"), std::string::npos);
    // A stale definition is refused as an argument too, not just as the object a method is called
    // on.
    EXPECT_NE(Run("CEGUI.PropertyAnimationManager:getSingleton():instantiateAnimation(fade)"), "");
}

// The animation entries give and refuse what their package declares: the name back beside an
// instance made by name; an event receiver or sender is an event set, not a window (a window is a
// property holder there: setTarget and setTargetWindow take it); numbers for the renderer's memory
// total and an instance's index.
// The check item and the progress text made as docs/gui.md shows: by their type names, given a look
// (the check item's look from the docs: TaharezLook's menu item with the two marks), in a popup menu
// and on the root; the mark follows the check state, the text the progress.
TEST_F(GuiAdditionsScriptTest, TheAddedTypesMadeAsTheDocsSayDrawTheirStatesAndText) {
    // The look inherits from TaharezLook/MenuItem and borrows an image of that scheme, so the
    // script loads the scheme before parsing this file. The mark is a square of 12 pixels, 2
    // pixels in from the top left corner. UnCheckedIcon draws nothing, so the two states differ by
    // the mark.
    tmp.write("gamedata/gui/looknfeel/garage.looknfeel", R"(<?xml version="1.0" ?>
<Falagard version="7">
  <WidgetLook name="Garage/MenuCheckItem" inherits="TaharezLook/MenuItem">
    <ImagerySection name="mark">
      <ImageryComponent>
        <Area>
          <Dim type="LeftEdge"><AbsoluteDim value="2" /></Dim>
          <Dim type="TopEdge"><AbsoluteDim value="2" /></Dim>
          <Dim type="Width"><AbsoluteDim value="12" /></Dim>
          <Dim type="Height"><AbsoluteDim value="12" /></Dim>
        </Area>
        <Image name="TaharezLook/CheckboxMark" />
        <VertFormat type="Stretched" />
        <HorzFormat type="Stretched" />
      </ImageryComponent>
    </ImagerySection>
    <StateImagery name="CheckedIcon"><Layer><Section section="mark" /></Layer></StateImagery>
    <StateImagery name="UnCheckedIcon" />
  </WidgetLook>
</Falagard>)");
    // Each check item gets its renderer and its look before it is added to a parent; the end of
    // this test shows that a popup menu refuses an item without them. The names bar, options and
    // popup form the path used there to find the menu again. The globals root, check and progress
    // outlive the chunk.
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
        CEGUI.WidgetLookManager:getSingleton():parseLookNFeelSpecificationFromFile("garage.looknfeel")
        local wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)

        local bar = wm:createWindow("TaharezLook/Menubar", "bar")
        bar:setArea(CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0, 200), CEGUI.UDim(0, 24))
        root:addChild(bar)
        local options = wm:createWindow("TaharezLook/MenuItem", "options")
        options:setText("Options")
        bar:addChild(options)
        local popup = wm:createWindow("TaharezLook/PopupMenu", "popup")
        options:addChild(popup)
        local sound = wm:createWindow("CEGUI/MenuCheckItem", "sound")
        sound:setWindowRenderer("Falagard/MenuCheckItem")
        sound:setLookNFeel("Garage/MenuCheckItem")
        sound:setText("Sound")
        popup:addChild(sound)
        tolua.cast(options, "CEGUI::MenuItem"):openPopupMenu()
        soundChecked = tostring(tolua.cast(sound, "CEGUI::MenuCheckItem"):isChecked())
        -- The same item on its own, where its picture is easy to read.
        local solo = wm:createWindow("CEGUI/MenuCheckItem", "solo")
        solo:setWindowRenderer("Falagard/MenuCheckItem")
        solo:setLookNFeel("Garage/MenuCheckItem")
        solo:setText("Music")
        solo:setArea(CEGUI.UDim(0, 10), CEGUI.UDim(0, 60), CEGUI.UDim(0, 120), CEGUI.UDim(0, 24))
        root:addChild(solo)
        check = tolua.cast(solo, "CEGUI::MenuCheckItem")

        local repair = wm:createWindow("CEGUI/ProgressText", "repair")
        repair:setWindowRenderer("FalagardEx/ProgressText")
        repair:setLookNFeel("TaharezLook/StaticText")
        repair:setArea(CEGUI.UDim(0, 10), CEGUI.UDim(0, 120), CEGUI.UDim(0, 200), CEGUI.UDim(0, 30))
        root:addChild(repair)
        progress = tolua.cast(repair, "CEGUI::CProgressText")
        progress:setAffixText("Repair ")
        progress:setProgress(0.45)
        progressText = repair:getText()
    )"),
              "");
    // The fraction 0.45 is shown as a whole percentage behind the affix.
    EXPECT_EQ(Global("progressText"), "Repair 45%");
    // The item was never given a state, so this fixes the default: a new check item starts
    // unchecked.
    EXPECT_EQ(Global("soundChecked"), "false");
    // Draws a fresh frame and counts the lit pixels where the mark belongs. The pulse lets the GUI
    // update without moving its time forward, and the clear keeps the mark of an earlier frame out
    // of the count.
    const auto markPixels = [&]() {
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFF000000);
        gui->Render();
        // The item named solo stands at (10, 60) and its mark is inset by 2, so the mark covers 12
        // to 24 across and 62 to 74 down.
        return LitPixels(12, 62, 24, 74);
    };
    // The count without the mark serves as a baseline, because other imagery of the item may light
    // pixels in the same square.
    const int unchecked = markPixels();
    ASSERT_EQ(Run("check:setChecked(true)"), "");
    const int checked = markPixels();
    // The square holds 12 * 12 = 144 pixels; more than 8 extra lit ones are asked for, so a few
    // stray pixels do not pass as a mark.
    EXPECT_GT(checked, unchecked + 8) << "the mark shows when checked";
    // This reads the frame that the last markPixels call rendered. The rectangle is the repair
    // window: (10, 120) with a size of 200 by 30.
    EXPECT_GT(LitPixels(10, 120, 210, 150), 20) << "the progress text draws";
    // An item without its renderer, or with it but without a look: the error says which item lacks what.
    for (const char* renderer : {"", "bare:setWindowRenderer('Falagard/MenuCheckItem')"}) {
        // The renderer line is pasted between creating the item and adding it. The empty string
        // leaves the item without renderer and look; the other one sets the renderer and leaves
        // the look missing.
        const std::string lacking = Run(std::string(R"(
            local bare = CEGUI.WindowManager:getSingleton():createWindow("CEGUI/MenuCheckItem", "bare")
            )") + renderer + R"(
            root:getChild("bar/options/popup"):addChild(bare))");
        // The message has to name the item, its type and the full path of the menu. That path
        // begins with root, while the getChild call above starts below it.
        EXPECT_NE(lacking.find("the item 'bare' (CEGUI/MenuCheckItem) cannot be added to 'root/bar/options/popup'"),
                  std::string::npos)
            << lacking;
        // An empty string begins with its terminating zero, which counts as false and selects the
        // renderer message. With both parts missing, the renderer is therefore the one reported.
        EXPECT_NE(lacking.find(*renderer ? "it has no look" : "it has no window renderer"), std::string::npos)
            << lacking;
    }
}

TEST_F(GuiAdditionsScriptTest, AnimationAndRendererEntriesGiveAndRefuseAsDeclared) {
    // kLuaTry goes in front of the script because the script calls try, which gives "ok" or the
    // error text for each function. The outcomes are joined with a bar in a fixed order that the
    // table below repeats. The first instance is made by name and returns a second value, the
    // second is made from the definition.
    ASSERT_EQ(Run(std::string(kLuaTry) + R"(
        local animations = CEGUI.PropertyAnimationManager:getSingleton()
        fade = animations:createAnimation("Fade")
        instance, named = animations:instantiateAnimation("Fade")
        results = select("#", animations:instantiateAnimation(fade))
        window = CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "w")
        global = CEGUI.GlobalEventSet:getSingleton()
        instance:setEventReceiver(global)
        instance:setEventSender(global)
        receiverKept = tostring(instance:getEventReceiver() ~= nil and instance:getEventSender() ~= nil)
        local renderer = tolua.cast(CEGUI.System:getSingleton():getRenderer(), "CEGUI::Direct3D9Renderer")
        memory = type(renderer:getTotalMemory())
        indexed = tolua.type(animations:getAnimationInstanceAtIdx(0))
        outcomes = table.concat({
            try(function() instance:setEventReceiver(window) end),
            try(function() instance:setEventSender(window) end),
            try(function() instance:setTarget(window) end),
            try(function() instance:setTargetWindow(window) end),
            try(function() animations:getAnimationInstanceAtIdx("first") end),
        }, "|")
    )"),
              "");
    EXPECT_EQ(Global("named"), "Fade");
    // Made from the definition object, an instance comes back alone, with no name beside it.
    EXPECT_EQ(Global("results"), "1");
    EXPECT_EQ(Global("receiverKept"), "true");
    // Just the type is checked, as the amount of memory depends on the machine and the driver.
    EXPECT_EQ(Global("memory"), "number");
    // The index starts at 0, and two instances exist by the time it is asked for.
    EXPECT_EQ(Global("indexed"), "CEGUI::PropertyAnimationInstance");
    const std::string outcomes = Global("outcomes");
    // The entries stand in the order of the try calls in the script. The flag tells whether the
    // call is accepted: true expects "ok", false expects an error that names the entry.
    const std::vector<std::pair<const char*, bool>> expected = {{"setEventReceiver", false},
                                                                {"setEventSender", false},
                                                                {"setTarget", true},
                                                                {"setTargetWindow", true},
                                                                {"getAnimationInstanceAtIdx", false}};
    size_t at = 0;
    for (const auto& entry : expected) {
        // Names the entry in a failure message, since the loop reuses the same checks for each of
        // them.
        SCOPED_TRACE(entry.first);
        const size_t end = outcomes.find('|', at);
        // The last outcome has no bar behind it, so it runs to the end of the text.
        const std::string outcome = outcomes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (entry.second)
            EXPECT_EQ(outcome, "ok");
        else
            EXPECT_EQ(outcome.rfind(std::string("error in function '") + entry.first + "'", 0), 0u) << outcome;
        // After the last outcome end is npos and the sum wraps to 0, which does no harm because
        // the loop ends there. A new table row without a matching try call would read the first
        // outcome again.
        at = end + 1;
    }
}

// A property animation drives a window or a font: getTarget gives it back as what it is, and nothing
// once the font is destroyed; anything else is refused.
TEST_F(GuiAdditionsScriptTest, AnAnimationTargetsAWindowOrAFont) {
    // The target goes from none to a font, to a window and back to the font before that font is
    // destroyed, so the destroyed object is the current target. The results pass through tostring
    // where they may be nil, because table.concat refuses nil.
    ASSERT_EQ(Run(std::string(kLuaTry) + R"(
        local animations = CEGUI.PropertyAnimationManager:getSingleton()
        local grow = animations:createAnimation("Grow")
        grow:setDuration(1)
        local instance = animations:instantiateAnimation(grow)
        local fonts = CEGUI.FontManager:getSingleton()
        fonts:createFreeTypeFont("Default", 10, true, "DejaVuSans.ttf")  -- the first font made is the GUI's
        local font = fonts:createFreeTypeFont("Growing", 10, true, "DejaVuSans.ttf")
        local window = CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "w")
        local r = {tostring(instance:getTarget())}
        instance:setTarget(font)
        r[#r + 1] = tolua.type(instance:getTarget()) .. "," .. instance:getTarget():getProperty("Name")
        instance:setTarget(window)
        r[#r + 1] = tolua.type(instance:getTarget()) .. "," .. instance:getTarget():getName()
        instance:setTarget(font)
        fonts:destroy("Growing")
        r[#r + 1] = tostring(instance:getTarget())
        r[#r + 1] = try(function() instance:setTarget("Growing") end)
        result = table.concat(r, "|")
    )"),
              "");
    // The five parts follow the steps of the script. The string is argument #2 because the
    // instance itself counts as the first. The message names the window type alone, although fonts
    // are accepted as well.
    EXPECT_EQ(Global("result"),
              "nil|CEGUI::Font,Growing|CEGUI::Window,w|nil|error in function 'setTarget'.\n     argument #2 is "
              "'string'; 'CEGUI::Window' expected.\n");
}

// A script takes an interpolator from the property animation manager by its type and hands it back; one
// the manager does not know (the library's own animation manager's, nil) is refused unread.
TEST_F(GuiAdditionsScriptTest, InterpolatorsGoAndComeBackByType) {
    // The calls build on each other: adding fails while the type is registered, removing it
    // succeeds once, then looking it up and removing it again both fail, and adding it back works.
    // The handle stays usable while it is unregistered. The last two calls pass an interpolator of
    // another manager and nil.
    ASSERT_EQ(Run(std::string(kLuaTry) + R"(
        local animations = CEGUI.PropertyAnimationManager:getSingleton()
        local float = animations:getInterpolator("float")
        kind = tolua.type(float)
        local libraries = CEGUI.AnimationManager:getSingleton():getInterpolator("float")
        outcomes = table.concat({
            try(function() animations:addInterpolator(float) end),
            try(function() animations:removeInterpolator(float) end),
            try(function() animations:getInterpolator("float") end),
            try(function() animations:removeInterpolator(float) end),
            try(function() animations:addInterpolator(float) end),
            try(function() animations:addInterpolator(libraries) end),
            try(function() animations:removeInterpolator(nil) end),
        }, "|")
        back = tostring(animations:getInterpolator("float") == float)
    )"),
              "");
    EXPECT_EQ(Global("kind"), "CEGUI::Interpolator");
    // After the removal and the return, the lookup must give the very object that was taken out,
    // not another one of the same type.
    EXPECT_EQ(Global("back"), "true");
    const std::string refused = "not an interpolator of this manager";
    // The manager's own texts; cegui.log says which type (below).
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"addInterpolator",
         "CEGUI::AlreadyExistsException: AnimationManager::addInterpolator: Interpolator of given type already "
         "exists."},
        {nullptr, "ok"},
        {"getInterpolator",
         "CEGUI::UnknownObjectException: AnimationManager::getInterpolator: Interpolator of given type not found."},
        {"removeInterpolator",
         "CEGUI::UnknownObjectException: AnimationManager::removeInterpolator: Interpolator of given type not "
         "found."},
        {nullptr, "ok"},
        {"addInterpolator", refused},
        {"removeInterpolator", refused},
    };
    // The added bar closes the last outcome too, so each of the seven parts ends with one and the
    // loop needs no special case for the end.
    const std::string outcomes = Global("outcomes") + "|";
    size_t at = 0;
    for (const auto& entry : expected) {
        const size_t end = outcomes.find('|', at);
        const std::string outcome = outcomes.substr(at, end - at);
        at = end + 1;
        // A null name marks a call that must succeed; its outcome is compared whole.
        if (!entry.first) {
            EXPECT_EQ(outcome, entry.second);
            continue;
        }
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test: the error has to begin with the name of the entry that was called.
        EXPECT_EQ(outcome.rfind(std::string("error in function '") + entry.first + "'", 0), 0u) << outcome;
        // The reason may stand anywhere behind that prefix, so the text between the two is not
        // fixed.
        EXPECT_NE(outcome.find(entry.second), std::string::npos) << outcome;
    }
    // The log is read after the script has made its failing calls. The expected lines stop after
    // the first listed type, so registering further types behind it does not break the test.
    const std::string log = tmp.read("docs/cegui.log");
    for (const char* line : {"AnimationManager::addInterpolator: an interpolator of the type 'float' is registered "
                             "already (the types are 'ColourRect', ",
                             "AnimationManager::getInterpolator: no interpolator of the type 'float' (the types are "
                             "'ColourRect', ",
                             "AnimationManager::removeInterpolator: no interpolator of the type 'float' (the types are "
                             "'ColourRect', "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Without a location provider the services are off: starting answers 3 and polling does nothing.
TEST_F(GuiAdditionsScriptTest, LocationEntries) {
    // The three calls share one chunk, so an error in the polling or in the stop would show up in
    // Run's answer even though they return nothing that is checked.
    ASSERT_EQ(Run("started = StartLocation() LogicLocation() StopLocation()"), "");
    EXPECT_EQ(Global("started"), "3");
}

}  // namespace
