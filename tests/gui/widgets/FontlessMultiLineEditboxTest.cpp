// A multi-line edit box without a font: a console layout in either form loads and draws without
// text, a script's call that would lay the text out is a script error, and the settings made
// meanwhile hold once a font comes.
#include "gui/GuiManagerFixture.h"

#include <CEGUI/FontManager.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/MultiLineEditbox.h>
#include <CEGUI/widgets/Scrollbar.h>

#include <string>

using namespace CEGUI;

namespace {

// The current form: lower-case attribute names under a version. The history box gets a caret index
// and a text of several lines while no font exists, so loading alone takes the setters down the
// path where nothing can be laid out.
constexpr char kConsole[] = R"(<GUILayout version="4">
 <Window name="Console" type="Vanilla/FrameWindow">
  <Property name="Area" value="{{0,0},{0,0},{1,0},{1,0}}"/>
  <Property name="Text" value="Console"/>
  <Window name="Editbox" type="Vanilla/Editbox"><Property name="Area" value="{{0,5},{1,-35},{1,-5},{1,-5}}"/></Window>
  <Window name="History" type="Vanilla/MultiLineEditbox">
   <Property name="ReadOnly" value="True"/>
   <Property name="WordWrap" value="False"/>
   <Property name="CaretIndex" value="3"/>
   <Property name="Area" value="{{0,5},{0,5},{1,-5},{1,-40}}"/>
   <Property name="Text">Console
line 1
line 2</Property>
  </Window>
 </Window>
</GUILayout>)";

// The older form: no version, capitalised attribute names, the parent's name repeated in the
// child's, and UnifiedAreaRect in place of Area.
constexpr char kCegui071Console[] = R"(<GUILayout>
 <Window Name="Old" Type="Vanilla/FrameWindow">
  <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}"/>
  <Window Name="Old/History" Type="Vanilla/MultiLineEditbox">
   <Property Name="UnifiedAreaRect" Value="{{0,5},{0,5},{1,-5},{1,-40}}"/>
   <Property Name="Text" Value="Console"/>
  </Window>
 </Window>
</GUILayout>)";

class FontlessMultiLineEditboxTest : public GuiManagerTest {};

TEST_F(FontlessMultiLineEditboxTest, ConsoleWithoutAFontDrawsWithoutTextAndRefusesLayingOut) {
    SchemeManager::getSingleton().createFromFile("VanillaSkin.scheme");
    // With a font loaded the script's calls below would lay the text out and not be refused, so
    // the test stops here if there is one.
    ASSERT_TRUE(FontManager::getSingleton().getIterator().isAtEnd());
    tmp.write("gamedata/gui/layouts/console.layout", kConsole);
    tmp.write("gamedata/gui/layouts/cegui071.layout", kCegui071Console);
    // An empty result means the script ran to its end. The two calls that should fail go through
    // try, which hands their error text to the globals read below.
    ASSERT_EQ(Run(std::string(kLuaTry) + R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local root = wm:createWindow('DefaultWindow', 'r')
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        root:addChild(wm:loadLayoutFromFile('cegui071.layout'))
        local console = wm:loadLayoutFromFile('console.layout')
        root:addChild(console)
        local box = CEGUI.toMultiLineEditbox(console:getChild('History'))
        box:setSize(CEGUI.USize(CEGUI.UDim(0, 300), CEGUI.UDim(0, 200)))
        box:setText('a\nb')
        box:setProperty('CaretIndex', '1')
        caret = try(function() box:setCaretIndex(2) end)
        wrap = try(function() box:setWordWrapping(true) end)
    )"),
              "");
    // The message gives the box's full path from the root, here r/Console/History.
    EXPECT_EQ(Global("caret"), "error in function 'setCaretIndex': the multi-line edit box 'r/Console/History' has no "
                               "font to lay its text out with (give it one, or load a font first)");
    EXPECT_NE(Global("wrap").find("error in function 'setWordWrapping'"), std::string::npos) << Global("wrap");
    gui->InjectTimePulse(0.0f);
    gui->Render();

    // A font comes: the box lays its text out with the settings it was given.
    auto* box = static_cast<MultiLineEditbox*>(Context().getRootWindow()->getChild("Console/History"));
    // The caret is where the CaretIndex property put it: neither the layout's 3 nor the refused
    // call's 2. The refused word wrapping has left no trace either.
    EXPECT_EQ(box->getCaretIndex(), 1u);
    EXPECT_FALSE(box->isWordWrapped());
    Font& font = FontManager::getSingleton().createFreeTypeFont("F", 12, true, "DejaVuSans.ttf");
    // The box was given no font of its own, so it takes the context's default.
    Context().setDefaultFont(&font);
    // The text is "a", a line break and "b", so 3 is the place after the last letter. The same
    // call was an error before the font came.
    box->setCaretIndex(3);
    EXPECT_EQ(box->getCaretIndex(), 3u);
    // The scrollbar's document size comes from the formatted lines, so a value above 0 shows that
    // the text was laid out.
    EXPECT_GT(box->getVertScrollbar()->getDocumentSize(), 0.0f);
    gui->InjectTimePulse(0.0f);
    gui->Render();
}

}  // namespace
