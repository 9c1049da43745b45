// The client run with a start script that gives images and fonts to holders only the script reaches
// (imagery it made, list and tree items in no list, a GUI context it made) and then destroys them: each
// destroy is a script error naming the holder, the holder reads what it holds afterwards, the frames
// draw the second context's cursor, and the client ends with status 0.
#include "RunningClient.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

TEST(HeldResources, ImagesAndFontsOnlyAScriptHoldsAreNotDestroyedUnderTheirHolders) {
    struct Case {
        const char* hold;     // gives a holder (kept in `held`) the image or font
        const char* destroy;  // the destroy, run protected
        const char* use;      // reads what the holder holds, after the destroy
        const char* holder;   // named by the refusal
    } cases[] = {
        {"held.ic = CEGUI.ImageryComponent:new_local() held.ic:setImage('Held/1')", "im:destroy('Held/1')",
         "assert(held.ic:getImage():getName() == 'Held/1')", "(an imagery component a script made)"},
        {"held.fc = CEGUI.FrameComponent:new_local() held.fc:setImage(CEGUI.FIC_LEFT_EDGE, 'Held/2')",
         "im:destroy(im:get('Held/2'))", "assert(held.fc:isImageSpecified(CEGUI.FIC_LEFT_EDGE))",
         "(a frame component a script made)"},
        {"held.item = CEGUI.createListboxTextItem('x') held.item:setSelectionBrushImage('Held/3')",
         "im:destroy('Held/3')", "assert(held.item:getSelectionBrushImage():getName() == 'Held/3')",
         "(a list item in no list)"},
        {"held.tree = CEGUI.createTreeItem('x') held.tree:setIcon(im:get('Held/4'))", "im:destroy('Held/4')",
         "held.tree:setText('y')", "(a list item in no list)"},
        {"held.ctx = sys:createGUIContext(sys:getRenderer():getDefaultRenderTarget()) "
         "held.ctx:setDefaultFont(fm:get('Held/Kept')) held.ctx:getMouseCursor():setImage('Held/5') "
         "held.ctx:getMouseCursor():show()",
         "im:destroy('Held/5')", "assert(held.ctx:getMouseCursor():getImage():getName() == 'Held/5')",
         "(the mouse cursor of a GUI context a script made)"},
        {"held.fontItem = CEGUI.createListboxTextItem('x') held.fontItem:setFont('Held/F1')", "fm:destroy('Held/F1')",
         "assert(held.fontItem:getFont():getProperty('Name') == 'Held/F1')", "(a list item in no list)"},
        {"held.fontTree = CEGUI.createTreeItem('x') held.fontTree:setFont(fm:get('Held/F2'))", "fm:destroy('Held/F2')",
         "assert(held.fontTree:getFont():getProperty('Name') == 'Held/F2')", "(a list item in no list)"},
        {"held.ctx:setDefaultFont('Held/F3')", "fm:destroy('Held/F3')",
         "assert(held.ctx:getDefaultFont():getProperty('Name') == 'Held/F3')",
         "(the default font of a GUI context a script made)"},
    };
    std::string script = "local manager = CGameManager:GetGameManager()\n"
                         "CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())\n"
                         "sys = CEGUI.System:getSingleton()\n"
                         "im, fm = CEGUI.ImageManager:getSingleton(), CEGUI.FontManager:getSingleton()\n"
                         "for i = 1, 5 do im:create('BasicImage', 'Held/' .. i) end\n"
                         "for _, name in ipairs({'Kept', 'F1', 'F2', 'F3'}) do\n"
                         "  fm:createFreeTypeFont('Held/' .. name, 10, true, 'DejaVuSans.ttf')\n"
                         "end\n"
                         "sys:getDefaultGUIContext():setDefaultFont('Held/Kept')\n"
                         "held = {}\n";
    std::vector<std::string> bodies;
    for (const Case& c : cases)
        bodies.push_back(std::string(c.hold) + " local ok, e = pcall(function() " + c.destroy + " end) " + c.use +
                         " error(ok and 'destroyed' or e, 0)");
    script += apptest::ScriptCases(bodies);
    int status = -1;
    const std::string output = apptest::RunStartScript(script, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string line = apptest::CaseLine(output, i + 1);
        ASSERT_FALSE(line.empty()) << "case " << i + 1 << "\n" << output;
        EXPECT_NE(line.find(std::string(" is in use ") + cases[i].holder), std::string::npos) << line;
    }
}

}  // namespace
