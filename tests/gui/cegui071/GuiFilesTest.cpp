// GUI data files in CEGUI 0.7's form: an imageset, a font, a look file, a scheme and a layout of the
// earlier form draw what their twins in today's form draw, and a file in neither form is refused
// with a line that names it.
#include "gui/cegui071/GuiFiles.h"
#include "gui/GuiManagerFixture.h"
#include "gui/budget/GuiMemoryBudget.h"

#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <tinyxml.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

// ---- Today's form ------------------------------------------------------------------------------

constexpr char kNewImageset[] = R"(<?xml version="1.0" ?>
<Imageset version="2" name="NewImages" imagefile="TaharezLook.png" nativeHorzRes="256" nativeVertRes="256" autoScaled="false">
  <Image name="Brush" xPos="2" yPos="2" width="64" height="64"/>
  <Image name="Left" xPos="68" yPos="20" width="12" height="16"/>
  <Image name="Middle" xPos="82" yPos="20" width="12" height="16"/>
  <Image name="Right" xPos="96" yPos="20" width="12" height="16"/>
  <Image name="Box" xPos="110" yPos="2" width="12" height="12"/>
  <Image name="Mark" xPos="110" yPos="16" width="12" height="12" xOffset="1" yOffset="2"/>
</Imageset>)";

// The autoScaled="false" setting keeps size 14 from being scaled by the ratio of the display to
// the 256 by 256 native size, so glyph sizes don't depend on the surface drawn to. The look
// New/Button names this font, which makes its text part of the comparison with the twin.
constexpr char kNewFont[] = R"(<Font version="3" name="NewFont" filename="DejaVuSans.ttf" type="FreeType" size="14"
  nativeHorzRes="256" nativeVertRes="256" autoScaled="false" antiAlias="true"/>)";

// The icon's left edge is a nested sum: the full width less (width of Box plus 4). For the 160
// pixel wide Panel of the layout that is 160 - (12 + 4) = 144, so a 12 pixel icon ends at 156, 4
// short of the right edge. The label runs from 4 to width - 4, yellow at the top and white at the
// bottom, so a lost or swapped corner colour changes pixels. Any change here has to be made in
// kOldLooks too, or the twins stop matching.
constexpr char kNewLooks[] = R"(<Falagard version="7">
 <WidgetLook name="New/Button">
  <PropertyDefinition name="Icon" initialValue="NewImages/Box" redrawOnWrite="true"/>
  <Property name="Font" value="NewFont"/>
  <ImagerySection name="frame">
   <FrameComponent>
    <Area><Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
     <Dim type="Width"><UnifiedDim scale="1" type="Width"/></Dim><Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area>
    <Image component="LeftEdge" name="NewImages/Left"/>
    <Image component="RightEdge" name="NewImages/Right"/>
    <Image component="Background" name="NewImages/Middle"/>
   </FrameComponent>
   <ImageryComponent>
    <Area><Dim type="LeftEdge"><OperatorDim op="Subtract"><UnifiedDim scale="1" type="LeftEdge"/>
       <OperatorDim op="Add"><ImageDim name="NewImages/Box" dimension="Width"/><AbsoluteDim value="4"/></OperatorDim></OperatorDim></Dim>
     <Dim type="TopEdge"><AbsoluteDim value="2"/></Dim>
     <Dim type="Width"><ImageDim name="NewImages/Box" dimension="Width"/></Dim>
     <Dim type="Height"><ImageDim name="NewImages/Box" dimension="Height"/></Dim></Area>
    <ImageProperty name="Icon"/>
   </ImageryComponent>
  </ImagerySection>
  <ImagerySection name="label">
   <TextComponent>
    <Area><Dim type="LeftEdge"><AbsoluteDim value="4"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
     <Dim type="Width"><UnifiedDim scale="1" offset="-8" type="Width"/></Dim><Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area>
    <Colours topLeft="FFFFFF00" topRight="FFFFFF00" bottomLeft="FFFFFFFF" bottomRight="FFFFFFFF"/>
    <VertFormat type="CentreAligned"/><HorzFormat type="CentreAligned"/>
   </TextComponent>
  </ImagerySection>
  <StateImagery name="Normal"><Layer><Section section="frame"/><Section section="label"/></Layer></StateImagery>
  <StateImagery name="Hover"><Layer><Section section="frame"/><Section section="label"/></Layer></StateImagery>
  <StateImagery name="Pushed"><Layer><Section section="frame"/></Layer></StateImagery>
  <StateImagery name="Disabled"><Layer><Section section="frame"/></Layer></StateImagery>
 </WidgetLook>
 <WidgetLook name="New/Picture">
  <PropertyDefinition name="Image" initialValue="" redrawOnWrite="true"/>
  <ImagerySection name="main">
   <ImageryComponent>
    <Area><Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
     <Dim type="Width"><UnifiedDim scale="1" type="Width"/></Dim><Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area>
    <ImageProperty name="Image"/><VertFormat type="Tiled"/><HorzFormat type="Tiled"/>
   </ImageryComponent>
  </ImagerySection>
  <StateImagery name="Enabled"><Layer><Section section="main"/></Layer></StateImagery>
  <StateImagery name="Disabled"><Layer><Section section="main"/></Layer></StateImagery>
 </WidgetLook>
 <WidgetLook name="New/Check">
  <ImagerySection name="box"><ImageryComponent>
    <Area><Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
     <Dim type="Width"><ImageDim name="NewImages/Box" dimension="Width"/></Dim><Dim type="Height"><ImageDim name="NewImages/Box" dimension="Height"/></Dim></Area>
    <Image name="NewImages/Box"/></ImageryComponent></ImagerySection>
  <ImagerySection name="mark"><ImageryComponent>
    <Area><Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
     <Dim type="Width"><ImageDim name="NewImages/Mark" dimension="Width"/></Dim><Dim type="Height"><ImageDim name="NewImages/Mark" dimension="Height"/></Dim></Area>
    <Image name="NewImages/Mark"/></ImageryComponent></ImagerySection>
  <StateImagery name="Normal"><Layer><Section section="box"/></Layer></StateImagery>
  <StateImagery name="Hover"><Layer><Section section="box"/></Layer></StateImagery>
  <StateImagery name="Pushed"><Layer><Section section="box"/></Layer></StateImagery>
  <StateImagery name="Disabled"><Layer><Section section="box"/></Layer></StateImagery>
  <StateImagery name="SelectedNormal"><Layer><Section section="box"/><Section section="mark"/></Layer></StateImagery>
  <StateImagery name="SelectedHover"><Layer><Section section="box"/><Section section="mark"/></Layer></StateImagery>
  <StateImagery name="SelectedPushed"><Layer><Section section="box"/><Section section="mark"/></Layer></StateImagery>
  <StateImagery name="SelectedDisabled"><Layer><Section section="box"/><Section section="mark"/></Layer></StateImagery>
 </WidgetLook>
</Falagard>)";

// The three file names are bare, so each file has to lie in the folder its kind is looked up in,
// as SetUp writes them. The mappings tie the window types used by new.layout to a base window, a
// renderer and a look; without them the layout's windows could not be created.
constexpr char kNewScheme[] = R"(<GUIScheme version="5" name="NewScheme">
  <Imageset filename="new.imageset"/>
  <Font filename="new.font"/>
  <LookNFeel filename="new.looknfeel"/>
  <WindowRendererSet filename="CEGUICoreWindowRendererSet"/>
  <WindowAlias alias="New/Sheet" target="DefaultWindow"/>
  <FalagardMapping windowType="New/Button" targetType="CEGUI/PushButton" renderer="Core/Button" lookNFeel="New/Button"/>
  <FalagardMapping windowType="New/Picture" targetType="DefaultWindow" renderer="Core/Default" lookNFeel="New/Picture"/>
  <FalagardMapping windowType="New/Check" targetType="CEGUI/ToggleButton" renderer="Core/ToggleButton" lookNFeel="New/Check"/>
</GUIScheme>)";

// Properties apply in the order written, so later ones override earlier ones. Strip starts as 80
// by 30 at (20, 200) from Area, is cut to 50 by 20 by Size and then moved to x = 30 by Position,
// which ends at {{0,30},{0,200},{0,80},{0,220}}. Picture mixes scale and offset: under a parent
// 256 pixels wide it starts at 64 and is 128 - 10 = 118 wide, so the 64 pixel brush has to repeat
// and be cut off.
constexpr char kNewLayout[] = R"(<GUILayout version="4">
 <Window type="New/Sheet" name="Twin">
  <Property name="Area" value="{{0,0},{0,0},{1,0},{1,0}}"/>
  <Window type="New/Button" name="Panel">
   <Property name="Area" value="{{0,10},{0,10},{0,170},{0,50}}"/>
   <Property name="Text" value="Tanks"/>
   <Property name="TooltipText" value="set:not image:an image"/>
   <Property name="Icon" value="NewImages/Mark"/>
   <Window type="New/Check" name="Check">
    <Property name="Position" value="{{0,8},{0,8}}"/>
    <Property name="Size" value="{{0,12},{0,12}}"/>
    <Property name="Selected" value="True"/>
   </Window>
  </Window>
  <Window type="New/Picture" name="Picture">
   <Property name="Position" value="{{0.25,0},{0,70}}"/>
   <Property name="Size" value="{{0.5,-10},{0,100}}"/>
   <Property name="Image" value="NewImages/Brush"/>
  </Window>
  <Window type="New/Picture" name="Strip">
   <Property name="Area" value="{{0,20},{0,200},{0,100},{0,230}}"/>
   <Property name="Image" value="NewImages/Middle"/>
   <Property name="Size" value="{{0,50},{0,20}}"/>
   <Property name="Position" value="{{0,30},{0,200}}"/>
  </Window>
 </Window>
</GUILayout>)";

// ---- The same in CEGUI 0.7's form --------------------------------------------------------------

constexpr char kOldImageset[] = R"(<?xml version="1.0" ?>
<Imageset Name="OldImages" Imagefile="TaharezLook.png" NativeHorzRes="256" NativeVertRes="256" AutoScaled="False">
  <Image Name="Brush" XPos="2" YPos="2" Width="64" Height="64"/>
  <Image Name="Left" XPos="68" YPos="20" Width="12" Height="16"/>
  <Image Name="Middle" XPos="82" YPos="20" Width="12" Height="16"/>
  <Image Name="Right" XPos="96" YPos="20" Width="12" Height="16"/>
  <Image Name="Box" XPos="110" YPos="2" Width="12" Height="12"/>
  <Image Name="Mark" XPos="110" YPos="16" Width="12" Height="12" XOffset="1" YOffset="2"/>
</Imageset>)";

// Beside the capitalised attribute names, the booleans are written "False" and "True" here. The
// twin test reads AutoScaled back as "false", so the value has to survive the change of form as
// well as the name.
constexpr char kOldFont[] = R"(<?xml version="1.0" ?>
<Font Name="OldFont" Filename="DejaVuSans.ttf" Type="FreeType" Size="14" NativeHorzRes="256" NativeVertRes="256"
  AutoScaled="False" AntiAlias="True"/>)";

// Here the operators sit inside the dimension they act on, and the nesting sets the grouping. The
// icon's left edge is width - (12 + 4), which is 144 for a width of 160; taken flat from left to
// right it would be 160 - 12 + 4 = 152 and the icon would be drawn 8 pixels off its twin. Frame
// images name their part with "type" where today's form uses "component", and images are given as
// a set and an image rather than one joined name.
constexpr char kOldLooks[] = R"(<?xml version="1.0" ?>
<Falagard>
 <WidgetLook name="Old/Button">
  <PropertyDefinition name="Icon" initialValue="set:OldImages image:Box" redrawOnWrite="true"/>
  <Property name="Font" value="OldFont"/>
  <ImagerySection name="frame">
   <FrameComponent>
    <Area><Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
     <Dim type="Width"><UnifiedDim scale="1" type="Width"/></Dim><Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area>
    <Image type="LeftEdge" imageset="OldImages" image="Left"/>
    <Image type="RightEdge" imageset="OldImages" image="Right"/>
    <Image type="Background" imageset="OldImages" image="Middle"/>
   </FrameComponent>
   <ImageryComponent>
    <Area><Dim type="LeftEdge"><UnifiedDim scale="1" type="LeftEdge"><DimOperator op="Subtract">
       <ImageDim imageset="OldImages" image="Box" dimension="Width"><DimOperator op="Add"><AbsoluteDim value="4"/></DimOperator></ImageDim>
      </DimOperator></UnifiedDim></Dim>
     <Dim type="TopEdge"><AbsoluteDim value="2"/></Dim>
     <Dim type="Width"><ImageDim imageset="OldImages" image="Box" dimension="Width"/></Dim>
     <Dim type="Height"><ImageDim imageset="OldImages" image="Box" dimension="Height"/></Dim></Area>
    <ImageProperty name="Icon"/>
   </ImageryComponent>
  </ImagerySection>
  <ImagerySection name="label">
   <TextComponent>
    <Area><Dim type="LeftEdge"><AbsoluteDim value="4"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
     <Dim type="Width"><UnifiedDim scale="1" offset="-8" type="Width"/></Dim><Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area>
    <Colours topLeft="FFFFFF00" topRight="FFFFFF00" bottomLeft="FFFFFFFF" bottomRight="FFFFFFFF"/>
    <VertFormat type="CentreAligned"/><HorzFormat type="CentreAligned"/>
   </TextComponent>
  </ImagerySection>
  <StateImagery name="Normal"><Layer><Section section="frame"/><Section section="label"/></Layer></StateImagery>
  <StateImagery name="Hover"><Layer><Section section="frame"/><Section section="label"/></Layer></StateImagery>
  <StateImagery name="Pushed"><Layer><Section section="frame"/></Layer></StateImagery>
  <StateImagery name="Disabled"><Layer><Section section="frame"/></Layer></StateImagery>
 </WidgetLook>
 <WidgetLook name="Old/Picture">
  <PropertyDefinition name="Image" initialValue="" redrawOnWrite="true"/>
  <ImagerySection name="main">
   <ImageryComponent>
    <Area><Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
     <Dim type="Width"><UnifiedDim scale="1" type="Width"/></Dim><Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area>
    <ImageProperty name="Image"/><VertFormat type="Tiled"/><HorzFormat type="Tiled"/>
   </ImageryComponent>
  </ImagerySection>
  <StateImagery name="Enabled"><Layer><Section section="main"/></Layer></StateImagery>
  <StateImagery name="Disabled"><Layer><Section section="main"/></Layer></StateImagery>
 </WidgetLook>
 <WidgetLook name="Old/Check">
  <ImagerySection name="box"><ImageryComponent>
    <Area><Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
     <Dim type="Width"><ImageDim imageset="OldImages" image="Box" dimension="Width"/></Dim><Dim type="Height"><ImageDim imageset="OldImages" image="Box" dimension="Height"/></Dim></Area>
    <Image imageset="OldImages" image="Box"/></ImageryComponent></ImagerySection>
  <ImagerySection name="mark"><ImageryComponent>
    <Area><Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
     <Dim type="Width"><ImageDim imageset="OldImages" image="Mark" dimension="Width"/></Dim><Dim type="Height"><ImageDim imageset="OldImages" image="Mark" dimension="Height"/></Dim></Area>
    <Image imageset="OldImages" image="Mark"/></ImageryComponent></ImagerySection>
  <StateImagery name="Normal"><Layer><Section section="box"/></Layer></StateImagery>
  <StateImagery name="Hover"><Layer><Section section="box"/></Layer></StateImagery>
  <StateImagery name="Pushed"><Layer><Section section="box"/></Layer></StateImagery>
  <StateImagery name="Disabled"><Layer><Section section="box"/></Layer></StateImagery>
  <StateImagery name="SelectedNormal"><Layer><Section section="box"/><Section section="mark"/></Layer></StateImagery>
  <StateImagery name="SelectedHover"><Layer><Section section="box"/><Section section="mark"/></Layer></StateImagery>
  <StateImagery name="SelectedPushed"><Layer><Section section="box"/><Section section="mark"/></Layer></StateImagery>
  <StateImagery name="SelectedDisabled"><Layer><Section section="box"/><Section section="mark"/></Layer></StateImagery>
 </WidgetLook>
</Falagard>)";

// More than the spelling of attributes differs from kNewScheme: the renderer module, the renderer
// names, the sheet type DefaultGUISheet and the base type CEGUI/Checkbox are names of the earlier
// form too. Each has to be turned into its counterpart for old.layout to find its window types.
constexpr char kOldScheme[] = R"(<?xml version="1.0" ?>
<GUIScheme Name="OldScheme">
  <Imageset Filename="old.imageset"/>
  <Font Filename="old.font"/>
  <LookNFeel Filename="old.looknfeel"/>
  <WindowRendererSet Filename="CEGUIFalagardWRBase"/>
  <WindowAlias Alias="Old/Sheet" Target="DefaultGUISheet"/>
  <FalagardMapping WindowType="Old/Button" TargetType="CEGUI/PushButton" Renderer="Falagard/Button" LookNFeel="Old/Button"/>
  <FalagardMapping WindowType="Old/Picture" TargetType="DefaultWindow" Renderer="Falagard/Default" LookNFeel="Old/Picture"/>
  <FalagardMapping WindowType="Old/Check" TargetType="CEGUI/Checkbox" Renderer="Falagard/Checkbox" LookNFeel="Old/Check"/>
</GUIScheme>)";

// Full window names, the Unified properties (one axis at a time too) and images as "set:X image:Y".
constexpr char kOldLayout[] = R"(<?xml version="1.0" ?>
<GUILayout>
 <Window Type="Old/Sheet" Name="Twin">
  <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}"/>
  <Window Type="Old/Button" Name="Twin/Panel">
   <Property Name="UnifiedAreaRect" Value="{{0,10},{0,10},{0,170},{0,50}}"/>
   <Property Name="Text">Tanks</Property>
   <Property Name="Tooltip" Value="set:not image:an image"/>
   <Property Name="Icon" Value="set:OldImages image:Mark"/>
   <Window Type="Old/Check" Name="Twin/Panel/Check">
    <Property Name="UnifiedXPosition" Value="{0,8}"/>
    <Property Name="UnifiedYPosition" Value="{0,8}"/>
    <Property Name="UnifiedWidth" Value="{0,12}"/>
    <Property Name="UnifiedHeight" Value="{0,12}"/>
    <Property Name="Selected" Value="True"/>
   </Window>
  </Window>
  <Window Type="Old/Picture" Name="Twin/Picture">
   <Property Name="UnifiedPosition" Value="{{0.25,0},{0,70}}"/>
   <Property Name="UnifiedSize" Value="{{0.5,-10},{0,100}}"/>
   <Property Name="Image" Value="set:OldImages image:Brush"/>
  </Window>
  <Window Type="Old/Picture" Name="Twin/Strip">
   <Property Name="UnifiedAreaRect" Value="{{0,20},{0,200},{0,100},{0,230}}"/>
   <Property Name="Image" Value=" set:OldImages  image:Middle "/>
   <Property Name="UnifiedWidth" Value="{0,50}"/>
   <Property Name="UnifiedHeight" Value="{0,20}"/>
   <Property Name="UnifiedXPosition" Value="{0,30}"/>
  </Window>
 </Window>
</GUILayout>)";

// Both sets of files go into one data tree and both schemes can be loaded into the same CEGUI
// singletons at once. That is why images, fonts, looks and window types carry "New" or "Old" in
// their names: a shared name would collide, or let one form draw with the other's data and hide a
// difference.
class Cegui071GuiFilesTest : public TaharezSheetTest {
protected:
    // Writes the files but loads none of them, so each test picks the scheme, layout or font it
    // needs. A test that creates Old/ or New/ windows has to load the matching scheme first.
    void SetUp() override {
        TaharezSheetTest::SetUp();
        // A fatal assertion returns from the function it stands in and no further, so a failed
        // base SetUp still comes back here. Without this check the files would be written on top
        // of a half-made fixture.
        if (HasFatalFailure())
            return;
        // Each pair is a path below gamedata/gui and the text to put there. The folder has to fit
        // the kind of file, since schemes and tests refer to the files by bare name; an imageset,
        // for one, is looked up in imagesets_pvr.
        const std::pair<const char*, const char*> files[] = {{"imagesets_pvr/new.imageset", kNewImageset},
                                                             {"fonts/new.font", kNewFont},
                                                             {"looknfeel/new.looknfeel", kNewLooks},
                                                             {"schemes/new.scheme", kNewScheme},
                                                             {"layouts/new.layout", kNewLayout},
                                                             {"imagesets_pvr/old.imageset", kOldImageset},
                                                             {"fonts/old.font", kOldFont},
                                                             {"looknfeel/old.looknfeel", kOldLooks},
                                                             {"schemes/old.scheme", kOldScheme},
                                                             {"layouts/old.layout", kOldLayout}};
        for (const auto& f : files)
            tmp.write(std::string("gamedata/gui/") + f.first, f.second);
    }

    // The layout drawn alone under the root.
    std::vector<uint8_t> DrawLayout(const char* file) {
        // Loading needs the window types of the layout to be mapped already, so the scheme has to
        // be created before this is called.
        Window* twin = Windows().loadLayoutFromFile(file);
        // Both layouts call their top window "Twin", and CEGUI refuses two children of one name
        // under one parent. This works for both because the previous one is destroyed before the
        // next is added.
        root->addChild(twin);
        std::vector<uint8_t> pixels = Draw();
        // The pixels are already held in a vector of their own, so the windows can go before it is
        // returned. Destroying the top window takes its children with it and leaves the root empty
        // for the next drawing.
        Windows().destroyWindow(twin);
        return pixels;
    }
};

// Each kind of file in the earlier form reads and draws as its twin in today's form: the framed button
// with its text and icon, the selected check box inside it, the tiled picture placed by position and
// size, the strip placed one axis at a time.
TEST_F(Cegui071GuiFilesTest, Cegui071FormsDrawAsTheirTwinsInTodaysForm) {
    // Creating the schemes loads the imagesets, fonts and looks they list and registers their
    // mappings. Both are loaded before either drawing, so the two layouts are drawn with the same
    // things in place.
    SchemeManager::getSingleton().createFromFile("new.scheme");
    SchemeManager::getSingleton().createFromFile("old.scheme");
    // This is an ASSERT because get() on an undefined image throws; stopping here gives a plain
    // failure instead of an exception from the next line.
    ASSERT_TRUE(ImageManager::getSingleton().isDefined("OldImages/Mark"));
    // The offset comes from XOffset="1" and YOffset="2" in the old imageset. Mark is both the
    // button's icon and the check mark, so losing the offset would move two things in the picture.
    EXPECT_EQ(ImageManager::getSingleton().get("OldImages/Mark").getRenderedOffset(), Vector2f(1, 2));
    ASSERT_TRUE(FontManager::getSingleton().isDefined("OldFont"));
    // The file says "False" and the property reads "false", which shows that the value was taken
    // as a boolean.
    EXPECT_EQ(FontManager::getSingleton().get("OldFont").getProperty("AutoScaled"), "false");
    EXPECT_TRUE(WidgetLookManager::getSingleton().isWidgetLookAvailable("Old/Check"));

    const std::vector<uint8_t> today = DrawLayout("new.layout");
    const std::vector<uint8_t> earlier = DrawLayout("old.layout");
    // The loop below indexes both pictures by the size of the first, so unequal sizes have to stop
    // the test before it.
    ASSERT_EQ(today.size(), earlier.size());
    size_t lit = 0;
    size_t differing = 0;
    // A pixel is four bytes. The first three are compared and the fourth is left out of both
    // counts.
    for (size_t i = 0; i < today.size(); i += 4) {
        // The sum is taken before the comparison, so this adds one for each pixel whose three
        // colour bytes total more than 60. A pixel of 20, 20, 20 does not count and one of 20, 20,
        // 21 does, which keeps a nearly black background out.
        lit += today[i] + today[i + 1] + today[i + 2] > 60;
        // One byte off in one colour is enough to count the pixel, and the pixel counts once
        // however many of its bytes differ.
        differing += today[i] != earlier[i] || today[i + 1] != earlier[i + 1] || today[i + 2] != earlier[i + 2];
    }
    // Two blank pictures would be equal as well. This floor makes the equality below mean
    // something, as it fails when the layouts load but draw next to nothing.
    EXPECT_GT(lit, 4000u);  // the button with its text, the picture's lighter half, the strip
    // No tolerance is given: the same texture, font file and sizes on the same surface are
    // expected to give the same bytes.
    EXPECT_EQ(differing, 0u);

    // Today's names: each window its own name, reached by path; texts stay texts.
    Window* twin = Windows().loadLayoutFromFile("old.layout");
    // Turns CEGUI's string into a std::string, which the test macros can compare with a literal
    // and print on failure.
    auto text = [](const String& s) { return std::string(s.c_str()); };
    EXPECT_EQ(text(twin->getName()), "Twin");
    // The old file calls this window "Twin/Panel/Check". Today a window holds the last part alone
    // and the path leads through its parents, so "Panel/Check" is looked up from the top window.
    EXPECT_EQ(text(twin->getChild("Panel/Check")->getProperty("Selected")), "true");
    // The file's property is "Tooltip" and today's is "TooltipText", so the name changes while the
    // text stays as written, although it begins like an image reference.
    EXPECT_EQ(text(twin->getChild("Panel")->getProperty("TooltipText")), "set:not image:an image");
    // Traced through old.layout: the area rectangle gives x 20 to 100 and y 200 to 230,
    // UnifiedWidth makes x 20 to 70, UnifiedHeight makes y 200 to 220, and UnifiedXPosition moves
    // x to 30 to 80. Setting one axis must leave the other alone, and setting a position must move
    // both edges; moving the left edge alone would end at 70.
    EXPECT_EQ(text(twin->getChild("Strip")->getProperty("Area")), "{{0,30},{0,200},{0,80},{0,220}}");
    // This copy was not added to the root, so clearing the root would not reach it and it has to
    // be destroyed by hand.
    Windows().destroyWindow(twin);
}

// A layout in the earlier form keeps the line breaks and spaces of its property texts, given as a value
// or as the element's text, as 0.7's parser kept them; today's form reads as today's parser reads it.
TEST_F(Cegui071GuiFilesTest, Cegui071LayoutTextsKeepTheirLineBreaks) {
    // The three windows cover the three ways a break can arrive: a raw line break inside an
    // attribute value, one inside the element's text followed by two spaces, and the character
    // reference &#10;. The double space in "two  three" checks that runs of spaces survive too.
    tmp.write("gamedata/gui/layouts/lines.layout",
              "<GUILayout><Window Type='DefaultWindow' Name='Lines'>"
              "<Window Type='DefaultWindow' Name='Lines/Value'><Property Name='Text' Value='one\ntwo  three'/></Window>"
              "<Window Type='DefaultWindow' Name='Lines/Element'><Property Name='Text'>one\n  two</Property></Window>"
              "<Window Type='DefaultWindow' Name='Lines/Tooltip'><Property Name='Tooltip'>a&#10;b</Property></Window>"
              "</Window></GUILayout>");
    // The version attribute marks this as today's form, whose reader folds a run of white space
    // into one space: the line break and the space after it in "one\n two" become a single space.
    tmp.write("gamedata/gui/layouts/today.layout", "<GUILayout version='4'><Window type='DefaultWindow' name='Today'>"
                                                   "<Property name='Text'>one\n two</Property></Window></GUILayout>");
    // TinyXML's folding of white space is a setting shared by the whole process, not one of a
    // document. Loading the earlier form first and today's form right after it shows that the
    // setting is back in place, as "one two" would otherwise keep its line break.
    Window* lines = Windows().loadLayoutFromFile("lines.layout");
    Window* today = Windows().loadLayoutFromFile("today.layout");
    EXPECT_STREQ(lines->getChild("Value")->getText().c_str(), "one\ntwo  three");
    EXPECT_STREQ(lines->getChild("Element")->getText().c_str(), "one\n  two");
    EXPECT_STREQ(lines->getChild("Tooltip")->getTooltipText().c_str(), "a\nb");
    EXPECT_STREQ(today->getText().c_str(), "one two");
    // Both are destroyed before the loop below, which loads the same two files again and again.
    Windows().destroyWindow(lines);
    Windows().destroyWindow(today);

    // Wherever a block is refused as the earlier form is read, today's form reads as before after it.
    const std::string load = "result = try(function() local wm = CEGUI.WindowManager:getSingleton() "
                             "wm:destroyWindow(wm:loadLayoutFromFile('lines.layout')) end)";
    // Defines the Lua function try that the load script calls, so it has to run first. The
    // script's outcome goes into the global "result", which is "ok" when nothing was raised.
    ASSERT_EQ(Run(kLuaTry), "");
    // One load with nothing refused measures how many counted blocks the script asks for. The
    // difference of the counter before and after is the number of places where a refusal can
    // strike, and so the length of the loop.
    const unsigned long before = gui::CountedGuiBlocks();
    ASSERT_EQ(Run(load), "");
    // The measuring run has to succeed, because a load that stopped early would give too small a
    // count and leave later blocks untried.
    ASSERT_EQ(Global("result"), "ok");
    const unsigned long made = gui::CountedGuiBlocks() - before;
    // Counts from 1 and includes the last block: if the clean load asks for 300 blocks, the 1st to
    // the 300th are refused one after another, one in each pass. Zero is left out since it is the
    // value that turns refusing off.
    for (unsigned long n = 1; n <= made; ++n) {
        gui::RefuseCountedGuiBlock(n);
        // Run still has to return an empty string with a block refused, as the script's own try
        // takes the error and leaves it in "result". An error text here would mean that the
        // failure got past try.
        ASSERT_EQ(Run(load), "");
        // Turned off before today's layout is loaded. A refusal still waiting would otherwise
        // strike that load, and the check below would fail for a reason of its own.
        gui::RefuseCountedGuiBlock(0);
        // The real check of each pass: whichever step of reading the earlier form was cut short,
        // the next file in today's form must still have its white space folded.
        today = Windows().loadLayoutFromFile("today.layout");
        EXPECT_STREQ(today->getText().c_str(), "one two") << "block " << n << " refused: " << Global("result");
        Windows().destroyWindow(today);
        // Stops at the first failing block, since a setting left wrong once would likely fail in
        // the passes after it and bury the number that matters.
        if (HasFailure())
            break;
    }
}

// A file of one of the five kinds in neither form is refused with a line naming it; a pixmap font of
// the earlier form finds its glyphs in the imageset its file names; a look file of the earlier form
// given as text reads too.
TEST_F(Cegui071GuiFilesTest, FilesInNeitherFormAreRefusedAndOthersRead) {
    // The declaration and the comment in front check that the root element is looked for past
    // them. The root <Images> is close to <Imageset> but not the same, and the message has to
    // quote it as found.
    tmp.write("gamedata/gui/imagesets_pvr/odd.imageset", "<?xml version='1.0'?><!-- x --><Images Name='Odd'/>");
    tmp.write("gamedata/gui/layouts/empty.layout", "<!-- nothing -->");
    // Each entry is a piece of Lua and the line its error has to contain. The loads go through Lua
    // so that the test sees the text a script would get.
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"CEGUI.ImageManager:getSingleton():loadImageset('odd.imageset')",
         "GUI file odd.imageset refused: it is not an imageset file in either form: its root element is <Images>, "
         "not <Imageset>"},
        {"CEGUI.WindowManager:getSingleton():loadLayoutFromFile('empty.layout')",
         "GUI file empty.layout is not well-formed XML: line 1, column 17: No root element."},
    };
    // Run returns an empty string when the script succeeds, so a file that was wrongly accepted
    // fails here too. The expected line is searched for inside the error, which leaves room for
    // whatever the script engine puts around it.
    for (const auto& c : cases) {
        const std::string error = Run(c.code);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    // Codepoint 65 is "A", mapped to the image "Box" by its bare name. No scheme is loaded in this
    // test, so the imageset has to come in through the font's own Filename, and the name has to be
    // completed with OldImages, the name inside that file, not with the file's name.
    tmp.write("gamedata/gui/fonts/pix.font",
              "<Font Name='OldPix' Filename='old.imageset' Type='Pixmap'><Mapping Codepoint='65' Image='Box' "
              "HorzAdvance='9'/></Font>");
    {
        // A pixmap font of the earlier form draws the images of the imageset its file names.
        Font& pix = FontManager::getSingleton().createFromFile("pix.font");
        // Each "A" advances by the mapping's 9, so two give 18.
        EXPECT_EQ(pix.getTextAdvance("AA"), 18.0f);
        // The reference is dead after this line. The braces around it end its scope here, so later
        // lines can't use it by mistake.
        FontManager::getSingleton().destroy(pix);
    }
    // This text comes in through a call and not as a file found by name, so it checks that the
    // earlier form is recognised on that way in as well. Nothing is drawn with the look; being
    // registered under its name is what is asked of it.
    WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(
        "<Falagard><WidgetLook name='Old/Given'><ImagerySection name='x'><ImageryComponent>"
        "<Image imageset='TaharezLook' "
        "image='ClientBrush'/></ImageryComponent></ImagerySection></WidgetLook></Falagard>");
    EXPECT_TRUE(WidgetLookManager::getSingleton().isWidgetLookAvailable("Old/Given"));
}

// An edit box whose look of the earlier form names its caret "Carat" draws its text and its caret.
TEST_F(Cegui071GuiFilesTest, EditBoxLookOfTheCegui071FormDrawsItsCaret) {
    // Supplies OldImages and OldFont, which the look and the edit box below use.
    SchemeManager::getSingleton().createFromFile("old.scheme");
    // The state imagery is left empty on purpose of the checks below: with no frame or background,
    // the lit pixels come from the text and the caret alone. The text area starts 20 pixels in and
    // is 200 - 20 = 180 wide for the box made here. The caret is a 4 pixel wide stretch of the
    // brush, drawn by the imagery section whose old name "Carat" has to reach the renderer as
    // "Caret".
    WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(R"(<Falagard>
 <WidgetLook name="Old/Edit">
  <PropertyDefinition name="NormalTextColour" initialValue="FFFFFFFF" redrawOnWrite="true"/>
  <NamedArea name="TextArea"><Area><Dim type="LeftEdge"><AbsoluteDim value="20"/></Dim>
   <Dim type="TopEdge"><AbsoluteDim value="0"/></Dim><Dim type="Width"><UnifiedDim scale="1" offset="-20" type="Width"/></Dim>
   <Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area></NamedArea>
  <ImagerySection name="Carat"><ImageryComponent><Area><Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim>
   <Dim type="TopEdge"><AbsoluteDim value="0"/></Dim><Dim type="Width"><AbsoluteDim value="4"/></Dim>
   <Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area>
   <Image imageset="OldImages" image="Brush"/><VertFormat type="Stretched"/><HorzFormat type="Stretched"/>
  </ImageryComponent></ImagerySection>
  <StateImagery name="Enabled"/><StateImagery name="ReadOnly"/><StateImagery name="Disabled"/>
 </WidgetLook></Falagard>)");
    // Has to come before createWindow, which finds the type "Old/Edit" through this mapping. The
    // base type and the renderer are given by today's names, as this is a direct call and not a
    // scheme file to be converted.
    WindowFactoryManager::getSingleton().addFalagardWindowMapping("Old/Edit", "CEGUI/Editbox", "Old/Edit",
                                                                  "Core/Editbox");
    Window* edit = Windows().createWindow("Old/Edit", "edit");
    root->addChild(edit);
    // Offsets without scale put the box at x 0 to 200 and y 100 to 130. The pixel checks below
    // rely on these numbers together with the 20 pixel margin of the text area.
    edit->setArea(URect(UDim(0, 0), UDim(0, 100), UDim(0, 200), UDim(0, 130)));
    edit->setFont("OldFont");
    edit->setText("WWWW");
    // Index 0 puts the caret in front of the first letter, at the left edge of the text area, so
    // it is expected at x 20 to 24.
    edit->setProperty("CaretIndex", "0");
    // An edit box draws its caret while it has the input focus, so without this the caret check
    // would look at a box that has none.
    edit->activate();
    const std::vector<uint8_t> pixels = Draw();
    // Counts the lit pixels of a band of the picture: x0 is included and x1 is not, over the 30
    // rows the edit box covers. Lit means the same as in the twin test, a colour sum above 60.
    auto litIn = [&](int x0, int x1) {
        size_t lit = 0;
        for (int y = 100; y < 130; ++y)
            for (int x = x0; x < x1; ++x) {
                // Rows are kSize pixels long and follow each other from the top, four bytes to a
                // pixel. With a kSize of 256, the pixel at x 20, y 100 starts at byte (100 * 256 +
                // 20) * 4 = 102480.
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
                lit += p[0] + p[1] + p[2] > 60;
            }
        return lit;
    };
    // The band is 4 by 30, so 120 pixels at most; the low floor leaves room for dark parts of the
    // brush.
    EXPECT_GT(litIn(20, 24), 20u);   // the caret before the text
    // Starts at 26, two columns past the caret, so that the caret's own pixels can't pass for
    // text.
    EXPECT_GT(litIn(26, 120), 40u);  // the text
    // The margin left of the text area has to stay dark, which shows that the text and caret were
    // placed by the named area and not at the box's edge. It stops at 18, two columns short of the
    // area.
    EXPECT_EQ(litIn(0, 18), 0u);
    Windows().destroyWindow(edit);
}

// The conversion itself, for what the drawing does not show: names and values of the earlier form.
TEST(Cegui071GuiFileTextTest, ConvertsNamesAndValues) {
    // The set and the image are joined by a slash, the way today's form names an image of an
    // imageset.
    EXPECT_EQ(gui::cegui071::TodaysImageName("set:A image:B"), "A/B");
    // The name full_image stands for the whole picture, so no image part is added and the set's
    // name is the result.
    EXPECT_EQ(gui::cegui071::TodaysImageName("set:Icons image:full_image"), "Icons");
    // A reference without its image part is not one, and comes back unchanged.
    EXPECT_EQ(gui::cegui071::TodaysImageName("set:A"), "set:A");
    // A further word after the image name also makes it ordinary text, which is returned whole and
    // not cut at the space. Spaces around and between the two parts are another matter: old.layout
    // gives " set:OldImages  image:Middle " and it still finds its image.
    EXPECT_EQ(gui::cegui071::TodaysImageName("set:A image:B C"), "set:A image:B C");
    // A name already in today's form passes through, so converting twice does no harm.
    EXPECT_EQ(gui::cegui071::TodaysImageName("A/B"), "A/B");

    // In the first layout case "a/b" becomes name "b" with the whole name kept in fullName. Its
    // children "a/b/c" and "z/c" would both be "c", so the second becomes "c_2". In the next case
    // "c_2" is already in the file: the first "c" keeps its name and the two after it become "c_3"
    // and "c_4", while fullName stays "r/c" for all three.
    const struct {
        // The kind decides which names and values are converted. A layout's Tooltip keeps "set:A
        // image:B" as its text, whereas a look's MouseCursorImage turns "set:A image:C" into
        // "A/C", so the value is judged by the property that holds it.
        gui::cegui071::GuiFileKind kind;
        // Single quotes keep the literals readable, and the conversion writes double quotes. The
        // Parent attribute on the first layout's root has no counterpart in the output and is
        // dropped.
        const char* in;
        // The exact text expected, without the XML declaration, which the loop adds. Names with no
        // counterpart come through as they are: Falagard/SystemButton becomes Core/Button, but
        // Falagard/MenuCheckItem stays. Attributes keep the order of the input, with the version
        // first on the root and fullName right after name.
        const char* out;
    } cases[] = {
        {gui::cegui071::GuiFileKind::Layout,
         "<GUILayout Parent='X'><Window Type='DefaultGUISheet' Name='a/b'><Event Name='MouseEnter' Function='f'/>"
         "<LayoutImport Filename='x.layout' Prefix='p'/><AutoWindow NameSuffix='__auto_x__'>"
         "<Property Name='Tooltip' Value='set:A image:B'/></AutoWindow>"
         "<Window Type='T' Name='a/b/c'/><Window Type='T' Name='z/c'/></Window></GUILayout>",
         "<GUILayout version=\"4\"><Window type=\"DefaultWindow\" name=\"b\" fullName=\"a/b\"><Event "
         "name=\"MouseEntersSurface\" "
         "function=\"f\"/><LayoutImport filename=\"x.layout\" importPrefix=\"p\"/><AutoWindow "
         "namePath=\"__auto_x__\">"
         "<Property name=\"TooltipText\" value=\"set:A image:B\"/></AutoWindow>"
         "<Window type=\"T\" name=\"c\" fullName=\"a/b/c\"/><Window type=\"T\" name=\"c_2\" fullName=\"z/c\"/>"
         "</Window></GUILayout>"},
        // Same-named siblings take the next free suffix, passing over a name a sibling has already.
        {gui::cegui071::GuiFileKind::Layout,
         "<GUILayout><Window Type='A' Name='r'><Window Type='T' Name='r/c_2'/><Window Type='T' Name='r/c'/>"
         "<Window Type='T' Name='r/c'/><Window Type='T' Name='r/c'/></Window></GUILayout>",
         "<GUILayout version=\"4\"><Window type=\"A\" name=\"r\" fullName=\"r\"><Window type=\"T\" name=\"c_2\" "
         "fullName=\"r/c_2\"/><Window type=\"T\" name=\"c\" fullName=\"r/c\"/><Window type=\"T\" name=\"c_3\" "
         "fullName=\"r/c\"/><Window type=\"T\" name=\"c_4\" fullName=\"r/c\"/>"
         "</Window></GUILayout>"},
        // An attribute given in today's spelling beside the one 0.7 read was never read: the read one takes
        // its name, which an element holds once.
        {gui::cegui071::GuiFileKind::Layout, "<GUILayout><Window type='X' Type='A' Name='r' name='q'/></GUILayout>",
         "<GUILayout version=\"4\"><Window type=\"A\" name=\"r\" fullName=\"r\"/></GUILayout>"},
        {gui::cegui071::GuiFileKind::Imageset, "<Imageset name='y' Name='x'/>", "<Imageset version=\"2\" name=\"x\"/>"},
        {gui::cegui071::GuiFileKind::Looks,
         "<Falagard><WidgetLook name='L'><ImagerySection name='s'><ImageryComponent>"
         "<Image name='z' imageset='A' image='B'/></ImageryComponent></ImagerySection></WidgetLook></Falagard>",
         "<Falagard version=\"7\"><WidgetLook name=\"L\"><ImagerySection name=\"s\"><ImageryComponent>"
         "<Image name=\"A/B\"/></ImageryComponent></ImagerySection></WidgetLook></Falagard>"},
        // Today's spelling without a version keeps its names.
        {gui::cegui071::GuiFileKind::Layout,
         "<GUILayout><Window type='A' name='r'><Window type='B' name='s'/></Window></GUILayout>",
         "<GUILayout version=\"4\"><Window type=\"A\" name=\"r\" fullName=\"r\"><Window type=\"B\" name=\"s\" "
         "fullName=\"s\"/></Window></GUILayout>"},
        {gui::cegui071::GuiFileKind::Scheme,
         "<GUIScheme Name='S'><WindowRendererSet Filename='CEGUIFalagardWRBase'>"
         "<WindowRendererFactory Name='Falagard/SystemButton'/></WindowRendererSet>"
         "<FalagardMapping WindowType='S/R' TargetType='CEGUI/RadioButton' Renderer='Falagard/RadioButton' "
         "LookNFeel='S/R'/><FalagardMapping WindowType='S/M' TargetType='CEGUI/MenuCheckItem' "
         "Renderer='Falagard/MenuCheckItem' LookNFeel='S/M'/></GUIScheme>",
         "<GUIScheme version=\"5\" name=\"S\"><WindowRendererSet filename=\"CEGUICoreWindowRendererSet\">"
         "<WindowRendererFactory name=\"Core/Button\"/></WindowRendererSet>"
         "<FalagardMapping windowType=\"S/R\" targetType=\"CEGUI/RadioButton\" renderer=\"Core/ToggleButton\" "
         "lookNFeel=\"S/R\"/><FalagardMapping windowType=\"S/M\" targetType=\"CEGUI/MenuCheckItem\" "
         "renderer=\"Falagard/MenuCheckItem\" lookNFeel=\"S/M\"/></GUIScheme>"},
        {gui::cegui071::GuiFileKind::Looks,
         "<Falagard><WidgetLook name='L'><Property name='MouseCursorImage' value='set:A image:C'/>"
         "<Child type='CEGUI/Checkbox' nameSuffix='__auto_c__' renderer='Falagard/Checkbox'>"
         "<Property name='UnifiedMaxSize' value='{{1,0},{1,0}}'/></Child><NamedArea name='n'><Area>"
         "<AreaProperty name='UnifiedAreaRect'/></Area></NamedArea></WidgetLook></Falagard>",
         "<Falagard version=\"7\"><WidgetLook name=\"L\"><Property name=\"MouseCursorImage\" value=\"A/C\"/>"
         "<Child type=\"CEGUI/ToggleButton\" nameSuffix=\"__auto_c__\" renderer=\"Core/ToggleButton\">"
         "<Property name=\"MaxSize\" value=\"{{1,0},{1,0}}\"/></Child><NamedArea name=\"n\"><Area>"
         "<AreaProperty name=\"Area\"/></Area></NamedArea></WidgetLook></Falagard>"},
        // The caret's imagery section and what names it, and a property of an edit box.
        {gui::cegui071::GuiFileKind::Looks,
         "<Falagard><WidgetLook name='E'><Property name='MaxEditTextLength' value='9'/>"
         "<ImagerySection name='Carat'/><StateImagery name='S'><Layer><Section section='Carat'/>"
         "<Section look='E'/></Layer></StateImagery></WidgetLook></Falagard>",
         "<Falagard version=\"7\"><WidgetLook name=\"E\"><Property name=\"MaxTextLength\" value=\"9\"/>"
         "<ImagerySection name=\"Caret\"/><StateImagery name=\"S\"><Layer><Section section=\"Caret\"/>"
         "<Section look=\"E\"/></Layer></StateImagery></WidgetLook></Falagard>"},
        {gui::cegui071::GuiFileKind::Font,
         "<Font Name='P' Filename='p.imageset' Type='Pixmap' AutoScaled='true'>"
         "<Mapping Codepoint='65' Image='a' HorzAdvance='7'/></Font>",
         "<Font version=\"3\" name=\"P\" filename=\"p.imageset\" type=\"Pixmap\" autoScaled=\"true\">"
         "<Mapping codepoint=\"65\" image=\"a\" horzAdvance=\"7\"/></Font>"},
    };
    for (const auto& c : cases) {
        const std::string in = c.in;
        // The length is passed along with the pointer, so the text is measured by its size and not
        // by a closing zero.
        const gui::cegui071::GuiFileReading reading = gui::cegui071::ReadGuiFile(c.kind, in.data(), in.size());
        EXPECT_EQ(reading.form, gui::cegui071::GuiFileForm::Cegui071) << reading.error;
        // Compares the whole text, so the order of attributes, the quotes and the spacing all
        // count, and a change in how the conversion writes its output shows up here.
        EXPECT_EQ(reading.text, std::string("<?xml version=\"1.0\" ?>\n") + c.out);
    }

    // Today's form passes untouched; a malformed file of the earlier form says where.
    const std::string today = "<Imageset version='2' name='x'/>";
    // The version attribute is what sets this apart from the earlier form; the name alone, in
    // small letters, does not, as the layout case without a version shows.
    EXPECT_EQ(gui::cegui071::ReadGuiFile(gui::cegui071::GuiFileKind::Imageset, today.data(), today.size()).form,
              gui::cegui071::GuiFileForm::Current);
    // The root has no version, so the text is taken up as the earlier form, and its <Image> is
    // still open when </Imageset> comes.
    const std::string broken = "<Imageset Name='x'>\n<Image></Imageset>";
    const gui::cegui071::GuiFileReading reading =
        gui::cegui071::ReadGuiFile(gui::cegui071::GuiFileKind::Imageset, broken.data(), broken.size());
    // Being refused is a result of its own, with the reason in error, and not an exception the
    // caller has to catch.
    EXPECT_EQ(reading.form, gui::cegui071::GuiFileForm::Refused);
    EXPECT_NE(reading.error.find("is not well-formed XML"), std::string::npos) << reading.error;
    // A file of the earlier form in another encoding is converted from its characters, into UTF-8.
    const std::string latin = "<?xml version='1.0' encoding='ISO-8859-1'?>\n<Imageset Name='Caf\xE9'/>";
    // The byte E9 is an accented e in ISO-8859-1 and is not valid on its own in UTF-8. Copied as a
    // byte it would spoil the output, so the text has to be decoded by its declared encoding
    // first.
    const gui::cegui071::GuiFileReading latinReading =
        gui::cegui071::ReadGuiFile(gui::cegui071::GuiFileKind::Imageset, latin.data(), latin.size());
    // Character E9 takes two bytes in UTF-8, C3 A9. The declaration written out names no encoding,
    // which for XML means UTF-8 and so agrees with the bytes that follow.
    EXPECT_EQ(latinReading.text, "<?xml version=\"1.0\" ?>\n<Imageset version=\"2\" name=\"Caf\xC3\xA9\"/>");
    // Takes the file's original bytes and still gives the name in UTF-8, so it equals the name in
    // the converted text and the two can be matched.
    EXPECT_EQ(gui::cegui071::GuiFileRootName(latin.data(), latin.size()), "Caf\xC3\xA9");
}

// The tree TinyXML builds of a checked text holds no more than the bound it is refused by before it is
// built, whatever its nodes: texts of nothing but one kind of small node, of names and values just past
// what a string keeps in itself, and the sample's look file.
TEST(Cegui071GuiFileTextTest, AnXmlTreeHoldsNoMoreThanItsBound) {
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    // The attribute names are numbered because an element may hold each name once. This builds one
    // element with 1000 attributes, where the weight lies in attributes and their values and not
    // in nodes.
    std::string attributes = "<a";
    for (int i = 0; i < 1000; ++i)
        attributes += " n" + std::to_string(i) + "='" + std::string(16, 'v') + "'";
    std::ifstream look(std::string(CLIENT_SAMPLE_BUNDLE) + "/gamedata/gui/looknfeel/samplelook.looknfeel");
    // The extra brackets around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string sampleLook((std::istreambuf_iterator<char>(look)), std::istreambuf_iterator<char>());
    // A file that can't be opened reads as empty, and the sample would then drop out of the test
    // unnoticed.
    ASSERT_FALSE(sampleLook.empty());
    // The texts are built to get the most tree from the fewest bytes. "<b/>" makes an element from
    // 4 bytes, and the comment, letter and CDATA piece makes three nodes each time, 30000 in all.
    // A bound worked out from the text's size has to hold for these as well as for a real look
    // file.
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"empty elements", "<a>" + repeated("<b/>", 10000) + "</a>"},
        {"a letter between elements", "<a>" + repeated("x<b/>", 10000) + "</a>"},
        {"elements of a letter", "<a>" + repeated("<b>x</b>", 10000) + "</a>"},
        {"comments and CDATA", "<a>" + repeated("<!---->x<![CDATA[y]]>", 10000) + "</a>"},
        {"names of 16 letters", "<a>" + repeated("<" + std::string(16, 'b') + "/>", 10000) + "</a>"},
        {"values of 16 letters", attributes + "/>"},
        {"the sample's look", sampleLook},
    };
    for (const auto& [what, text] : texts) {
        // Adds the text's label to each failure in this pass, since the checks below are the same
        // for every entry.
        SCOPED_TRACE(what);
        const XmlCheckedText checked = XmlCheckText(text.data(), text.size());
        ASSERT_TRUE(checked.ok) << checked.fault.what;
        // Worked out from the checked text and its node count before a tree exists, which is what
        // lets a caller refuse a text before paying for it.
        const size_t bound = gui::cegui071::XmlTreeBytes(checked.text.size(), checked.nodes);
        // The bound takes no account of this choice, so it has to hold whether white space is kept
        // or folded.
        for (const bool keepWhiteSpace : {false, true}) {
            // Made anew in each pass, so one tree is gone before the next is measured.
            TiXmlDocument document;
            // Has to be in place before the first reading of the memory in use and stay until
            // after the second, so that what the parse takes is counted between them.
            const gui::CountedGuiWork counted;
            const size_t before = gui::GuiMemoryInUse();
            ASSERT_TRUE(
                gui::cegui071::ParseCheckedText(checked.text, checked.nodes, document, keepWhiteSpace, nullptr));
            // Read while the document still holds its tree. The difference leaves out whatever was
            // in use before the parse.
            const size_t held = gui::GuiMemoryInUse() - before;
            EXPECT_LE(held, bound);
            // The bound has to stay below three times what the tree holds: for a tree of 1000000
            // bytes, a bound from 1000000 to 2999999 passes both checks.
            EXPECT_GT(held * 3, bound);  // a bound, not a refusal of what fits
        }
    }
}

}  // namespace
