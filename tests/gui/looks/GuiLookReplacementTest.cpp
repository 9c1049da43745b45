// Looks defined again while windows use them (a second scheme with the same look names, a look file
// read again, WidgetLookManager:addWidgetLook): the windows take the new look and keep what they
// showed, and looks in use cannot be erased.
#include "gui/GuiManagerFixture.h"

#include <CEGUI/Window.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds a small window tree in Lua, redefines or erases the looks under it, and checks the result
// both through script globals and through the pixels that Draw returns. SetUp leaves wm, looks,
// root, frame and closed as Lua globals, because each Run is a chunk of its own and its locals end
// with it. The tests put their results in globals too and read them back as strings with Global.
// Scripts that may raise an error go through the Lua function try, so the error text becomes a
// value to compare.
class GuiLookReplacementTest : public TaharezSheetTest {
protected:
    void SetUp() override {
        TaharezSheetTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the scripts below would run on a GUI that did not start.
        if (HasFatalFailure())
            return;
        // Defines try, which the test bodies call, so it has to run before them.
        ASSERT_EQ(Run(kLuaTry), "");
        // A frame window with its title bar and close button (child widgets of its look), a static
        // text with a look property set (HorzFormatting) and a button with its look's size replaced.
        ASSERT_EQ(Run(R"(
            wm = CEGUI.WindowManager:getSingleton()
            looks = CEGUI.WidgetLookManager:getSingleton()
            root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
            frame = tolua.cast(wm:createWindow("TaharezLook/FrameWindow", "frame"), "CEGUI::FrameWindow")
            frame:setArea(CEGUI.URect(CEGUI.UDim(0, 8), CEGUI.UDim(0, 8), CEGUI.UDim(0, 248), CEGUI.UDim(0, 200)))
            frame:setText("Frame")
            root:addChild(frame)
            local text = wm:createWindow("TaharezLook/StaticText", "text")
            text:setArea(CEGUI.URect(CEGUI.UDim(0, 4), CEGUI.UDim(0, 4), CEGUI.UDim(0, 120), CEGUI.UDim(0, 100)))
            text:setText("Words wrapped over lines in the window")
            text:setProperty("HorzFormatting", "WordWrapCentreAligned")
            frame:addChild(text)
            local button = wm:createWindow("TaharezLook/Button", "button")
            button:setArea(CEGUI.URect(CEGUI.UDim(0, 130), CEGUI.UDim(0, 110), CEGUI.UDim(0, 220), CEGUI.UDim(0, 150)))
            button:setText("OK")
            frame:addChild(button)
            closed = 0
            frame:subscribeEvent("CloseClicked", function() closed = closed + 1 end)
        )"),
                  "");
    }
};

TEST_F(GuiLookReplacementTest, WindowsTakeALookDefinedAgainAndLookAsBefore) {
    const std::vector<uint8_t> before = Draw();
    // Guards the comparison further down: two blank pictures would be equal as well. The count is
    // of bytes above 32, not of pixels.
    ASSERT_GT(std::count_if(before.begin(), before.end(), [](uint8_t v) { return v > 32; }), 10000)
        << "the windows drew";
    // oldCloser and formattingBefore are globals so that the next script can still reach them once
    // the look file has been parsed again.
    ASSERT_EQ(Run(R"(
        oldCloser = frame:getChild("__auto_closebutton__")
        formattingBefore = frame:getChild("text"):getProperty("HorzFormatting")
        looks:parseLookNFeelSpecificationFromFile("TaharezLook.looknfeel")
    )"),
              "");
    const std::vector<uint8_t> after = Draw();
    // Compared inside EXPECT_TRUE, so a failure prints the message and not the picture's bytes.
    EXPECT_TRUE(before == after) << "the windows changed with their looks defined again";
    // The frame window's close button is the new look's, bound to the window as before.
    ASSERT_EQ(Run(R"(
        oldCloser = try(function() return oldCloser:getName() end)
        local closer = frame:getChild("__auto_closebutton__")
        closer:fireEvent("Clicked", CEGUI.WindowEventArgs:new(closer))
        formatting = frame:getChild("text"):getProperty("HorzFormatting")
    )"),
              "");
    // closed starts at 0 and one Clicked is fired, so 0 would mean the new button is not bound to
    // the frame and 2 that the handler ran twice.
    EXPECT_EQ(Global("closed"), "1");
    EXPECT_EQ(Global("formatting"), Global("formattingBefore"));
    // SetUp wrote WordWrapCentreAligned; the property reads back under this other name, both
    // before and after.
    EXPECT_EQ(Global("formatting"), "WordWrapCentred");
    // The button is replaced, not reused: a script's handle to the old one raises an error, so the
    // child must be fetched again by name.
    EXPECT_EQ(Global("oldCloser"), "error in function 'getName': argument #1 is a destroyed object");
}

// A look a script adds in place of one in use: the windows take the new one and keep their area.
TEST_F(GuiLookReplacementTest, ALookAddedByAScriptReplacesTheOneInUse) {
    // The four states share one section, a brush stretched over the whole window in FF00FF00,
    // which is alpha 255, red 0, green 255, blue 0. The area and the property's presence are read
    // before addWidgetLook so they can be compared afterwards.
    ASSERT_EQ(Run(R"(
        local states = ""
        for _, state in ipairs({"Normal", "Hover", "Pushed", "Disabled"}) do
            states = states .. '<StateImagery name="' .. state .. '"><Layer><Section section="fill"/></Layer></StateImagery>'
        end
        looks:parseLookNFeelSpecificationFromString([[<Falagard version="7"><WidgetLook name="Test/Green">
            <ImagerySection name="fill"><ImageryComponent><Area>
                <Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
                <Dim type="Width"><UnifiedDim scale="1" type="Width"/></Dim>
                <Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area>
                <Image name="TaharezLook/GenericBrush"/><Colours topLeft="FF00FF00" topRight="FF00FF00"
                bottomLeft="FF00FF00" bottomRight="FF00FF00"/>
                <VertFormat type="Stretched"/><HorzFormat type="Stretched"/></ImageryComponent></ImagerySection>
            ]] .. states .. "</WidgetLook></Falagard>")
        button = frame:getChild("button")
        area = button:getProperty("Area")
        hadColour = tostring(button:isPropertyPresent("NormalTextColour"))
        added = try(function() looks:addWidgetLook(CEGUI.WidgetLookFeel:new("TaharezLook/Button", "Test/Green")) end)
        hasColour = tostring(button:isPropertyPresent("NormalTextColour"))
        sameArea = tostring(button:getProperty("Area") == area)
    )"),
              "");
    EXPECT_EQ(Global("added"), "ok");
    EXPECT_EQ(Global("hadColour"), "true");
    // Test/Green defines no properties, so the one that came with the old look must be gone from
    // the existing button.
    EXPECT_EQ(Global("hasColour"), "false");
    EXPECT_EQ(Global("sameArea"), "true");
    const std::vector<uint8_t> picture = Draw();
    const CEGUI::Rectf area = root->getChild("frame/button")->getUnclippedOuterRect().get();
    // Byte offset of the button's centre: (row * kSize + column) * 4. Row and column are each cut
    // to whole numbers before the multiplication, since a fraction of a row would shift the
    // column. The button is 90 by 40, so the point lies 45 right and 20 down from its corner.
    const size_t at = (static_cast<size_t>(area.getPosition().d_y + area.getHeight() / 2) * kSize +
                       static_cast<size_t>(area.getPosition().d_x + area.getWidth() / 2)) *
                      4;
    // The new look has no text component, so the label OK does not cover the centre. The extra
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<int>{picture[at], picture[at + 1], picture[at + 2]}), (std::vector<int>{0, 255, 0}))
        << "the button draws with the new look";
}

// Erasing a look a window uses is refused; one no window uses goes.
TEST_F(GuiLookReplacementTest, LooksInUseCannotBeErased) {
    // The order matters: the refused calls come first, and the last one really removes a look. The
    // title bar was made by the frame's look and not by a script, yet it counts as a user too.
    struct Case {
        const char* call;
        std::string outcome;
    } cases[] = {
        {"looks:eraseWidgetLook('TaharezLook/Button')",
         "error in function 'eraseWidgetLook': the look 'TaharezLook/Button' is in use (window 'root/frame/button')"},
        {"looks:eraseWidgetLook('TaharezLook/Titlebar')",
         "error in function 'eraseWidgetLook': the look 'TaharezLook/Titlebar' is in use (window "
         "'root/frame/__auto_titlebar__')"},
        {"looks:eraseAllWidgetLooks()", "error in function 'eraseAllWidgetLooks': the look 'TaharezLook/"},
        {"CEGUI.WidgetLookManager:new()",
         "error in function 'new': the class has a single object (getSingleton gives it)"},
        {"CEGUI.WidgetLookManager()", "error in function 'new': the class has a single object (getSingleton gives it)"},
        {"looks:eraseWidgetLook('TaharezLook/Listbox')", "ok"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("outcome = try(function() ") + c.call + " end)"), "") << c.call;
        // outcome is compared as a prefix, so the eraseAllWidgetLooks case can stop at
        // 'TaharezLook/ and leave open which look is named.
        EXPECT_EQ(Global("outcome").substr(0, c.outcome.size()), c.outcome) << c.call;
    }
    ASSERT_EQ(Run("listbox = tostring(looks:isWidgetLookAvailable('TaharezLook/Listbox'))"), "");
    EXPECT_EQ(Global("listbox"), "false");
    // The picture is not compared; the windows that remain only have to draw once more after the
    // erasure.
    Draw();
}

}  // namespace
