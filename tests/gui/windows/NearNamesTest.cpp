// The nearest names a misspelt window type or property is offered: the slips of the keys it counts,
// at most three names, and 0.7's property names beside today's, in a layout of 0.7's form and in a
// script's setProperty alike.
#include "gui/windows/NearNames.h"
#include "gui/GuiManagerFixture.h"

#include <CEGUI/Window.h>

#include <string>
#include <vector>

namespace {

TEST(NearNames, EachSlipOfTheKeysCountsOneStepAndAtMostThreeAreOffered) {
    const struct {
        const char* asked;
        std::vector<std::string> known;
        std::vector<std::string> nearest;
    } cases[] = {
        {"Txet", {"Text", "Font", "Alpha"}, {"Text"}},
        // Two neighbours swapped is one step, nearer than two changed letters.
        {"Buttno", {"Butter", "Button"}, {"Button"}},
        {"Mosue", {"Mouse", "Moose"}, {"Mouse"}},
        {"Aplha", {"Alpha", "Apple"}, {"Alpha"}},
        // A letter left out, added or changed; case is no step.
        {"Visble", {"Visible", "Disabled"}, {"Visible"}},
        {"Visiible", {"Visible"}, {"Visible"}},
        {"ALPHA", {"Alpha"}, {"Alpha"}},
        // The nearest only, at most three of them, in the order known.
        {"Cat", {"Bat", "Hat", "Mat", "Rat", "Cast"}, {"Bat", "Hat", "Mat"}},
        // Past what a slip of the keys makes: none.
        {"Colour", {"Text", "Font"}, {}},
        {"Text", {"Text"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(gui::NearestNames(c.asked, c.known), c.nearest);
    }
    EXPECT_EQ(gui::NearestSentence({"A", "B", "C"}), "The nearest: 'A', 'B' or 'C'.");
    EXPECT_EQ(gui::NearestSentence({}), "");
}

using NearPropertyNamesTest = TaharezSheetTest;

// A property misspelt from its 0.7 name is offered that name, with today's; today's names as before.
TEST_F(NearPropertyNamesTest, ZeroSevenNamesAreOfferedWithTodays) {
    CEGUI::Window* window = Windows().createWindow("TaharezLook/Button", "Ok");
    root->addChild(window);
    const struct {
        const char* asked;
        const char* nearest;
    } cases[] = {
        {"Txet", "The nearest: 'Text'."},
        {"Tooltp", "The nearest: 'Tooltip' (CEGUI 0.7's name of 'TooltipText')."},
        {"TooltipTxt", "The nearest: 'TooltipText'."},
        {"UnifiedAreRect", "The nearest: 'UnifiedAreaRect' (CEGUI 0.7's name of 'Area')."},
        {"UnifiedXPositon", "The nearest: 'UnifiedXPosition' (CEGUI 0.7's name of the x of 'Position')."},
        {"CaratIndx", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(gui::NearestPropertySentence(*window, c.asked), c.nearest);
    }
}

// The same where a modder meets them: a layout of 0.7's form (the GUI's log) and a script's setProperty.
TEST_F(NearPropertyNamesTest, ALayoutOfZeroSevensFormAndAScriptAreOfferedZeroSevensNames) {
    ASSERT_EQ(Run(std::string(kLuaTry) + R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local laid = wm:loadLayoutFromString([[<?xml version="1.0" ?>
<GUILayout>
    <Window Type="TaharezLook/Button" Name="NearNamesOk">
        <Property Name="UnifiedAreRect" Value="{{0,0},{0,0},{0,50},{0,20}}" />
        <Property Name="Tooltp" Value="Press" />
    </Window>
</GUILayout>]])
        CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():addChild(laid)
        result = try(function() laid:setProperty('Tooltp', 'x') end)
    )"),
              "");
    EXPECT_NE(Global("result").find("The window 'NearNamesOk' (TaharezLook/Button) has no property of this name. "
                                    "The nearest: 'Tooltip' (CEGUI 0.7's name of 'TooltipText')."),
              std::string::npos)
        << Global("result");
    const std::string log = tmp.read("docs/cegui.log");
    for (const char* said :
         {"the window 'NearNamesOk' (TaharezLook/Button) has no property 'Tooltp': its value is not set. The nearest: "
          "'Tooltip' (CEGUI 0.7's name of 'TooltipText').",
          "the window 'NearNamesOk' (TaharezLook/Button) has no property 'UnifiedAreRect': its value is not set. The "
          "nearest: 'UnifiedAreaRect' (CEGUI 0.7's name of 'Area')."})
        EXPECT_NE(log.find(said), std::string::npos) << log;
}

}  // namespace
