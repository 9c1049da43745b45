// Fonts and images in the scripts' hands: a font or image the GUI uses (the context, a window, a
// list item, a look, a reference, markup) is not destroyed, schemes are not unloaded under windows,
// a font replaced under its name is replaced where it was used, and the values of fonts and images
// go dead whoever frees them (the client's own code too). Everything is drawn after each step.
#include "gui/GuiManagerFixture.h"
#include "gui/looks/LookImageIndex.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/richtext/RichTextWindows.h"
#include "gui/windows/WindowResourceIndex.h"

#include "gui/text/GlyphPageFont.h"

#include <CEGUI/BasicRenderedStringParser.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/RenderedStringImageComponent.h>
#include <CEGUI/RenderedStringTextComponent.h>
#include <CEGUI/Window.h>
#include <CEGUI/falagard/PropertyDefinitionBase.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gui {
// How many property stand-ins the windows' resource index holds (WindowResourceIndex.cpp).
size_t WatchedPropertyCount();
}  // namespace gui

namespace {

class GuiResourcesTest : public TaharezSheetTest {
protected:
    void SetUp() override {
        TaharezSheetTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Run(kLuaTry), "");
        ASSERT_EQ(Run(R"(
            wm = CEGUI.WindowManager:getSingleton()
            fonts, images = CEGUI.FontManager:getSingleton(), CEGUI.ImageManager:getSingleton()
            context = CEGUI.System:getSingleton():getDefaultGUIContext()
            root = context:getRootWindow()
            function window(type, name, text)
                local w = wm:createWindow(type, name)
                w:setArea(CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0.5, 0), CEGUI.UDim(0.5, 0)))
                if text then w:setText(text) end
                root:addChild(w)
                return w
            end
        )"),
                  "");
    }
};

// The font the GUI draws with by default, a window's own font, a list item's font, a font its text's
// markup names and all of them are not destroyed; a font nothing uses goes. The images of looks, a
// window's image property, the mouse cursor, a reference and markup are not destroyed, nor all images
// or an image collection; an image nothing uses goes. A scheme is not unloaded while windows exist.
TEST_F(GuiResourcesTest, FontsAndImagesInUseAreNotDestroyed) {
    ASSERT_EQ(Run(R"(
        for _, name in ipairs({"Own", "Item", "Markup", "Unused"}) do
            fonts:createFreeTypeFont(name, 10, true, "DejaVuSans.ttf", "")
        end
        context:setDefaultFont("DejaVuSans-12")
        window("TaharezLook/StaticText", "text", "own font"):setFont("Own")
        window("TaharezLook/StaticText", "markup", "[font='Markup']marked up")
        local list = tolua.cast(window("TaharezLook/Listbox", "list"), "CEGUI::Listbox")
        local item = CEGUI.createListboxTextItem("item")
        item:setFont("Item")
        list:addItem(item)
        window("TaharezLook/StaticImage", "picture"):setProperty("Image", "TaharezLook/MouseArrow")
        images:create("BasicImage", "Test/Cursor")
        context:getMouseCursor():setDefaultImage("Test/Cursor")
        images:create("BasicImage", "Test/InUse"):addRef()
        images:create("BasicImage", "Test/Named")
        window("TaharezLook/StaticText", "named", "an [image='Test/Named'] image")
        unusedImage = images:create("BasicImage", "Test/Unused")
        unusedFont = fonts:get("Unused")
    )"),
              "");
    Draw();
    const std::string font = "error in function 'destroy': the font ";
    const std::string image = "error in function 'destroy': the image ";
    const std::string scheme =
        "a scheme is not unloaded while windows exist (they may use its window types, looks, fonts and images)";
    struct Case {
        const char* call;
        std::string start;  // of the outcome
    } cases[] = {
        {"fonts:destroy('DejaVuSans-12')", font + "'DejaVuSans-12' is in use (the GUI's default font)"},
        {"fonts:destroy('Own')", font + "'Own' is in use (window 'root/text')"},
        {"fonts:destroy(fonts:get('Item'))", font + "'Item' is in use (an item of window 'root/list')"},
        {"fonts:destroy('Markup')", font + "'Markup' is in use (the text of window 'root/markup')"},
        {"fonts:destroyAll()", "error in function 'destroyAll': the font '"},
        {"images:destroy('TaharezLook/PopupMenuFrameTopLeft')",
         image + "'TaharezLook/PopupMenuFrameTopLeft' is in use (the look '"},
        {"images:destroy('TaharezLook/MouseArrow')",
         image + "'TaharezLook/MouseArrow' is in use (window 'root/picture')"},
        {"images:destroy('Test/Cursor')", image + "'Test/Cursor' is in use (the mouse cursor)"},
        {"images:destroy(images:get('Test/InUse'))",
         image + "'Test/InUse' is in use (a reference the rich text or a script holds (addRef))"},
        {"images:destroy('Test/Named')", image + "'Test/Named' is in use (the text of window 'root/named')"},
        {"images:destroyImageCollection('TaharezLook')",
         "error in function 'destroyImageCollection': the image 'TaharezLook/"},
        {"images:addFromImageFile('Pictures', 'TaharezLook.png') images:destroyImageCollection('Pictures')",
         "error in function 'destroyImageCollection': the image 'Pictures', outside the collection, shows its texture"},
        {"images:destroyAll()", "error in function 'destroyAll': the image '"},
        {"CEGUI.SchemeManager:getSingleton():destroy('TaharezLook')", "error in function 'destroy': " + scheme},
        {"CEGUI.SchemeManager:getSingleton():get('TaharezLook'):unloadResources()",
         "error in function 'unloadResources': " + scheme},
        {"CEGUI.SchemeManager:getSingleton():destroyAll()", "error in function 'destroyAll': " + scheme},
        {"fonts:destroy('Unused')", "ok"},
        {"images:destroy('Test/Unused')", "ok"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("outcome = try(function() ") + c.call + " end)"), "") << c.call;
        EXPECT_EQ(Global("outcome").substr(0, c.start.size()), c.start) << c.call;
    }
    ASSERT_EQ(Run(R"(
        deadFont = try(function() return unusedFont:getLineSpacing() end)
        deadImage = try(function() return unusedImage:getName() end)
    )"),
              "");
    EXPECT_EQ(Global("deadFont"), "error in function 'getLineSpacing': argument #1 is a destroyed object");
    EXPECT_EQ(Global("deadImage"), "error in function 'getName': argument #1 is a destroyed object");
    Draw();
}

// A window takes a font or an image after it was made in many ways, each known as it happens: a
// property written by a script or a layout, a setter past the properties, a look's property naming
// an image not defined yet when the window was made (and one written after the look was defined
// anew under the window), a user string. Each is in use until the window lets go of it (its value
// changed, the window destroyed). An image made by name alone, with no texture, draws nothing.
TEST_F(GuiResourcesTest, WhatAWindowTakesAfterItWasMadeIsInUseUntilItLetsGo) {
    const std::string suffix(CEGUI::PropertyDefinitionBase::UserStringNameSuffix.c_str());
    const std::string look =
        "<Falagard version=\"7\"><WidgetLook name=\"Test/Pictured\">"
        "<PropertyDefinition name=\"Picture\" initialValue=\"Test/Initial\" redrawOnWrite=\"true\" type=\"Image\"/>"
        "<ImagerySection name=\"main\"><ImageryComponent><Area>"
        "<Dim type=\"LeftEdge\"><AbsoluteDim value=\"0\"/></Dim><Dim type=\"TopEdge\"><AbsoluteDim value=\"0\"/></Dim>"
        "<Dim type=\"Width\"><AbsoluteDim value=\"8\"/></Dim><Dim type=\"Height\"><AbsoluteDim value=\"8\"/></Dim>"
        "</Area><ImageProperty name=\"Picture\"/></ImageryComponent></ImagerySection>"
        "<StateImagery name=\"Enabled\"><Layer><Section section=\"main\"/></Layer></StateImagery>"
        "</WidgetLook></Falagard>";
    ASSERT_EQ(Run("pictured = [[" + look + R"(]]
        CEGUI.WidgetLookManager:getSingleton():parseLookNFeelSpecificationFromString(pictured)
        CEGUI.WindowFactoryManager:getSingleton():addFalagardWindowMapping("Test/Pictured", "DefaultWindow",
                                                                            "Test/Pictured", "Core/Default")
        for _, name in ipairs({"Written", "Set", "Layout", "Initial", "AfterLook", "User", "Gone"}) do
            images:create("BasicImage", "Test/" .. name)
        end
        fonts:createFreeTypeFont("LateFont", 10, true, "DejaVuSans.ttf", "")
        context:setDefaultFont("DejaVuSans-12")
    )"),
              "");
    struct Case {
        const char* take;  // gives the window `w` the image "Test/<image>" (or the font)
        const char* image;
        const char* letGo;  // and takes it away
    } cases[] = {
        {"w = window('DefaultWindow', 'written') w:setProperty('MouseCursorImage', 'Test/Written')", "Written",
         "w:setProperty('MouseCursorImage', '')"},
        {"w = window('DefaultWindow', 'set') w:setMouseCursor(images:get('Test/Set'))", "Set",
         "w:setMouseCursor(images:get('TaharezLook/MouseArrow'))"},
        {"w = wm:loadLayoutFromString([[<GUILayout version='4'><Window type='TaharezLook/StaticImage' name='layout'>"
         "<Property name='Image' value='Test/Layout'/></Window></GUILayout>]]) root:addChild(w)",
         "Layout", "w:setProperty('Image', '')"},
        {"images:destroy('Test/Initial') w = window('Test/Pictured', 'initial') images:create('BasicImage', "
         "'Test/Initial')",
         "Initial", "w:setProperty('Picture', 'Test/Gone')"},
        {"w = window('Test/Pictured', 'afterLook') "
         "CEGUI.WidgetLookManager:getSingleton():parseLookNFeelSpecificationFromString(pictured) "
         "w:setProperty('Picture', 'Test/AfterLook')",
         "AfterLook", "wm:destroyWindow(w)"},
        {"w = window('Test/Pictured', 'user') w:setUserString('Picture' .. suffix, 'Test/User')", "User",
         "w:setUserString('Picture' .. suffix, '')"},
    };
    ASSERT_EQ(Run("suffix = '" + suffix + "'"), "");
    for (const Case& c : cases) {
        const std::string name = std::string("Test/") + c.image;
        ASSERT_EQ(Run(c.take), "") << c.take;
        Draw();
        ASSERT_EQ(Run("outcome = try(function() images:destroy('" + name + "') end)"), "") << c.take;
        const std::string refused = "error in function 'destroy': the image '" + name + "' is in use";
        EXPECT_EQ(Global("outcome").substr(0, refused.size()), refused) << c.take;
        ASSERT_EQ(Run(c.letGo), "") << c.letGo;
        Draw();
        ASSERT_EQ(Run("outcome = try(function() images:destroy('" + name + "') end)"), "") << c.letGo;
        EXPECT_EQ(Global("outcome"), "ok") << c.letGo;
    }
    // A font written as a property, and one set on a multi-line box, whose class has a font step of its own.
    const struct {
        const char* take;
        const char* window;
    } fontCases[] = {
        {"w = window('TaharezLook/StaticText', 'text', 'text') w:setProperty('Font', 'LateFont')", "root/text"},
        {"w = window('TaharezLook/MultiLineEditbox', 'box', 'text') w:setFont('LateFont')", "root/box"},
    };
    for (const auto& c : fontCases) {
        ASSERT_EQ(Run(std::string(c.take) + R"(
            inUse = try(function() fonts:destroy('LateFont') end)
            wm:destroyWindow(w)
            gone = try(function() fonts:destroy('LateFont') end)
            fonts:createFreeTypeFont("LateFont", 10, true, "DejaVuSans.ttf", "")
        )"),
                  "")
            << c.take;
        EXPECT_EQ(Global("inUse"),
                  std::string("error in function 'destroy': the font 'LateFont' is in use (window '") + c.window + "')")
            << c.take;
        EXPECT_EQ(Global("gone"), "ok") << c.take;
    }
}

// Every window holding the same property shares one stand-in for it, and the last window to go takes
// it away: making and destroying windows leaves as many as before.
TEST_F(GuiResourcesTest, WindowsShareTheirPropertiesStandInsAndTakeThemAway) {
    const size_t before = gui::WatchedPropertyCount();
    ASSERT_EQ(Run(R"(
        for i = 1, 50 do window("TaharezLook/StaticImage", "picture" .. i) end
        for i = 1, 50 do window("TaharezLook/Button", "button" .. i) end
    )"),
              "");
    const size_t during = gui::WatchedPropertyCount();
    EXPECT_GT(during, before);
    EXPECT_LT(during, before + 20);
    // A window indexed again (its look set again) keeps the stand-ins it holds, not stand-ins of them.
    ASSERT_EQ(Run(R"(
        for i = 1, 50 do root:getChild("button" .. i):setLookNFeel("TaharezLook/Button") end
    )"),
              "");
    EXPECT_EQ(gui::WatchedPropertyCount(), during);
    ASSERT_EQ(Run(R"(
        for i = 1, 50 do wm:destroyWindow(root:getChild("picture" .. i)) wm:destroyWindow(root:getChild("button" .. i)) end
        wm:cleanDeadPool()
    )"),
              "");
    EXPECT_EQ(gui::WatchedPropertyCount(), before);
}

// A font replaced under its name (XREA_REPLACE) is replaced where it was used: the GUI's default font
// and a window's own font; values of the old one are dead.
TEST_F(GuiResourcesTest, AFontReplacedUnderItsNameIsReplacedWhereItWasUsed) {
    ASSERT_EQ(Run(R"(
        context:setDefaultFont("DejaVuSans-12")
        old = fonts:get("DejaVuSans-12")
        local text = window("TaharezLook/StaticText", "text", "own font")
        text:setFont("DejaVuSans-12")
    )"),
              "");
    Draw();
    ASSERT_EQ(Run(R"(
        fonts:createFromFile("DejaVuSans-12.font", "", CEGUI.XREA_REPLACE)
        replaced = tostring(fonts:get("DejaVuSans-12") ~= old)
        default = context:getDefaultFont():getProperty("Name")
        own = root:getChild("text"):getFont():getProperty("Name")
        oldValue = try(function() return old:getLineSpacing() end)
    )"),
              "");
    Draw();
    EXPECT_EQ(Global("replaced"), "true");
    EXPECT_EQ(Global("default"), "DejaVuSans-12");
    EXPECT_EQ(Global("own"), "DejaVuSans-12");
    EXPECT_EQ(Global("oldValue"), "error in function 'getLineSpacing': argument #1 is a destroyed object");
}

// An image the client's own code frees (a mesh window, with its render texture's image) is dead in the
// scripts; a second mesh window of the same name under another parent gets an image of its own and
// frees neither the first one's image nor, when it goes, the other's.
TEST_F(GuiResourcesTest, ImagesTheClientFreesAreDeadAndMeshWindowsFreeOnlyTheirOwn) {
    ASSERT_EQ(Run(R"(
        local a, b = window("DefaultWindow", "a"), window("DefaultWindow", "b")
        first = wm:createWindow("CEGUI/MeshWindow", "mesh")
        a:addChild(first)
        firstImage = images:get("meshEffect/Effect")
        second = wm:createWindow("CEGUI/MeshWindow", "mesh")
        b:addChild(second)
        secondImage = images:get("meshEffect#2/Effect")
        afterSecond = try(function() return firstImage:getName() end)
        wm:destroyWindow(first)
    )"),
              "");
    Windows().cleanDeadPool();
    Draw();
    ASSERT_EQ(Run(R"(
        afterFirstGone = try(function() return firstImage:getName() end)
        secondStays = try(function() return secondImage:getName() end)
        wm:destroyWindow(second)
    )"),
              "");
    Windows().cleanDeadPool();
    ASSERT_EQ(Run("secondGone = try(function() return secondImage:getName() end)"), "");
    EXPECT_EQ(Global("afterSecond"), "ok");
    EXPECT_EQ(Global("afterFirstGone"), "error in function 'getName': argument #1 is a destroyed object");
    EXPECT_EQ(Global("secondStays"), "ok");
    EXPECT_EQ(Global("secondGone"), "error in function 'getName': argument #1 is a destroyed object");
}

// The animation manager's, animations' and affectors' destroy entries free animations, affectors, key
// frames and instances: their values are dead.
TEST_F(GuiResourcesTest, AnimationPartsTheirOwnersDestroyAreDead) {
    ASSERT_EQ(Run(R"(
        local manager = CEGUI.AnimationManager:getSingleton()
        local animation = manager:createAnimation("test")
        animation:setDuration(1)
        local affector = animation:createAffector("Alpha", "float")
        local keyFrame = affector:createKeyFrame(0.5, "1")
        local instance = manager:instantiateAnimation(animation)
        manager:destroyAnimationInstance(instance)
        local reads = {try(function() return instance:getPosition() end)}
        local second = manager:instantiateAnimation(animation)
        affector:destroyKeyFrame(keyFrame)
        reads[#reads + 1] = try(function() return keyFrame:getPosition() end)
        animation:destroyAffector(affector)
        reads[#reads + 1] = try(function() return affector:getTargetProperty() end)
        manager:destroyAnimation(animation)
        reads[#reads + 1] = try(function() return animation:getDuration() end)
        reads[#reads + 1] = try(function() return second:getPosition() end)
        result = table.concat(reads, "\n")
    )"),
              "");
    const std::string dead = "': argument #1 is a destroyed object";
    EXPECT_EQ(Global("result"), "error in function 'getPosition" + dead + "\nerror in function 'getPosition" + dead +
                                    "\nerror in function 'getTargetProperty" + dead +
                                    "\nerror in function 'getDuration" + dead + "\nerror in function 'getPosition" +
                                    dead);
}

// Parts a script reached through the library's getters (of an animation loaded from a string, which no
// script made) go dead with what they belong to, whichever entry frees them; what stays answers.
TEST_F(GuiResourcesTest, AnimationPartsReachedByGettersAreDeadWithTheirOwners) {
    ASSERT_EQ(Run(R"(
        local manager = CEGUI.AnimationManager:getSingleton()
        manager:loadAnimationsFromString([[<Animations>
          <AnimationDefinition name="Loaded" duration="1">
            <Affector property="Alpha" interpolator="float">
              <KeyFrame position="0" value="0"/><KeyFrame position="1" value="1"/>
            </Affector>
          </AnimationDefinition>
          <AnimationDefinition name="Kept" duration="1"/>
        </Animations>]])
        local first = manager:instantiateAnimation("Loaded")
        local second = manager:instantiateAnimation("Kept")
        local third = manager:instantiateAnimation("Loaded")
        local animation = manager:getAnimation("Loaded")
        local affector = animation:getAffectorAtIdx(0)
        local keyFrame = affector:getKeyFrameAtIdx(1)
        local instances = {}
        for i = 0, manager:getNumAnimationInstances() - 1 do
            instances[#instances + 1] = manager:getAnimationInstanceAtIdx(i)
        end
        local definition = first:getDefinition()
        local reads = {}
        local function read(what, f) reads[#reads + 1] = what .. ": " .. try(f) end
        manager:destroyAllInstancesOfAnimation(animation)
        read("first", function() return first:getPosition() end)
        read("third", function() return third:getPosition() end)
        read("second", function() return second:getPosition() end)
        read("animation", function() return definition:getDuration() end)
        manager:destroyAnimation("Loaded")
        read("definition", function() return definition:getDuration() end)
        read("affector", function() return affector:getTargetProperty() end)
        read("key frame", function() return keyFrame:getPosition() end)
        local dead = 0
        for _, instance in ipairs(instances) do
            if try(function() return instance:getPosition() end) ~= "ok" then dead = dead + 1 end
        end
        reads[#reads + 1] = "instances: " .. dead .. " of " .. #instances .. " dead"
        manager:destroyAnimation("Kept")
        read("second", function() return second:getPosition() end)
        result = table.concat(reads, "\n")
    )"),
              "");
    const std::string dead = "': argument #1 is a destroyed object";
    EXPECT_EQ(Global("result"), "first: error in function 'getPosition" + dead +
                                    "\nthird: error in function 'getPosition" + dead +
                                    "\nsecond: ok\nanimation: ok\ndefinition: error in function 'getDuration" + dead +
                                    "\naffector: error in function 'getTargetProperty" + dead +
                                    "\nkey frame: error in function 'getPosition" + dead +
                                    "\ninstances: 2 of 3 dead\nsecond: error in function 'getPosition" + dead);
}

// The renderer's textures, geometry buffers and texture targets: a script destroys what it made (its
// values are dead then) and no texture an image shows; the GUI's own and the renderer itself stay.
TEST_F(GuiResourcesTest, ScriptsDestroyOnlyTheRenderersObjectsTheyMade) {
    ASSERT_EQ(Run(R"(
        renderer = CEGUI.System:getSingleton():getRenderer()
        d3d = tolua.cast(renderer, "CEGUI::Direct3D9Renderer")
        texture = d3d:createTexture(CEGUI.Sizef(4, 4))
        buffer = d3d:createGeometryBuffer()
        shown = d3d:createTexture(CEGUI.Sizef(4, 4))
        local image = tolua.cast(images:create("BasicImage", "Test/Shown"), "CEGUI::BasicImage")
        image:setTexture(shown)
        window("TaharezLook/StaticText", "text", "text")
    )"),
              "");
    Draw();
    const std::string own = "the GUI's own (a script destroys only what it made)";
    struct Case {
        const char* call;
        std::string outcome;
    } cases[] = {
        {"renderer:destroyAllTextures()", "error in function 'destroyAllTextures': the GUI draws with them"},
        {"d3d:destroyAllTextures()", "error in function 'destroyAllTextures': the GUI draws with them"},
        {"d3d:destroyAllGeometryBuffers()", "error in function 'destroyAllGeometryBuffers': the GUI draws with them"},
        {"renderer:destroyAllTextureTargets()",
         "error in function 'destroyAllTextureTargets': the GUI draws with them"},
        {"renderer:destroyTexture('TaharezLook')", "error in function 'destroyTexture': " + own},
        {"d3d:destroyTexture(renderer:getTexture('TaharezLook'))", "error in function 'destroyTexture': " + own},
        {"d3d:destroyTexture(shown)",
         "error in function 'destroyTexture': an image shows the texture (destroy the image first)"},
        {"CEGUI.Direct3D9Renderer.destroy(d3d)", "error in function 'destroy': the GUI draws with this renderer"},
        {"d3d:destroyTexture(texture)", "ok"},
        {"d3d:destroyGeometryBuffer(buffer)", "ok"},
        {"images:destroy('Test/Shown') renderer:destroyTexture(shown)", "ok"},
        {"texture:getSize()", "error in function 'getSize': argument #1 is a destroyed object"},
        {"buffer:getVertexCount()", "error in function 'getVertexCount': argument #1 is a destroyed object"},
        {"shown:getSize()", "error in function 'getSize': argument #1 is a destroyed object"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("outcome = try(function() ") + c.call + " end)"), "") << c.call;
        EXPECT_EQ(Global("outcome"), c.outcome) << c.call;
    }
    Draw();
}

}  // namespace

namespace {

// Holders only a script reaches, or that the GUI draws from elsewhere: imagery a script made
// (components, sections holding copies of them), list and tree items in no list, an item's markup,
// the mouse cursor and default font of a GUI context a script made. Each keeps its image or font: the
// destroy is a script error naming the holder, the image or font stays, and the holder reads and
// draws it afterwards.
TEST_F(GuiResourcesTest, WhatOnlyAScriptHoldsKeepsItsImagesAndFonts) {
    ASSERT_EQ(Run(R"(
        for i = 1, 8 do images:create("BasicImage", "Test/Pic" .. i) end
        for i = 1, 5 do fonts:createFreeTypeFont("Test/Font" .. i, 10, true, "DejaVuSans.ttf", "") end
        context:setDefaultFont("DejaVuSans-12")
        list = tolua.cast(window("TaharezLook/Listbox", "list"), "CEGUI::Listbox")
        tree = tolua.cast(window("TaharezLook/Tree", "tree"), "CEGUI::Tree")
        system = CEGUI.System:getSingleton()
    )"),
              "");
    const std::string image = "error in function 'destroy': the image 'Test/Pic";
    const std::string font = "error in function 'destroy': the font 'Test/Font";
    struct Case {
        const char* hold;     // gives a holder the image or font
        const char* destroy;  // the destroy refused
        std::string refusal;
        const char* use;  // reads or draws what the holder holds afterwards
    } cases[] = {
        {"ic = CEGUI.ImageryComponent:new_local() ic:setImage('Test/Pic1')", "images:destroy('Test/Pic1')",
         image + "1' is in use (an imagery component a script made)", "assert(ic:getImage():getName() == 'Test/Pic1')"},
        {"fc = CEGUI.FrameComponent:new_local() fc:setImage(CEGUI.FIC_TOP_LEFT_CORNER, images:get('Test/Pic2'))",
         "images:destroy(images:get('Test/Pic2'))", image + "2' is in use (a frame component a script made)",
         "assert(fc:getImage(CEGUI.FIC_TOP_LEFT_CORNER, root):getName() == 'Test/Pic2')"},
        {"section = CEGUI.ImagerySection:new_local('s') do local c = CEGUI.ImageryComponent:new_local() "
         "c:setImage('Test/Pic3') section:addImageryComponent(c) end collectgarbage() collectgarbage()",
         "images:destroy('Test/Pic3')", image + "3' is in use (an imagery section a script made)",
         "section:render(root)"},
        {"item = CEGUI.createListboxTextItem('x') item:setSelectionBrushImage('Test/Pic4')",
         "images:destroy('Test/Pic4')", image + "4' is in use (a list item in no list)",
         "assert(item:getSelectionBrushImage():getName() == 'Test/Pic4') item:setSelected(true) list:addItem(item)"},
        {"treeItem = CEGUI.createTreeItem('x') treeItem:setIcon(images:get('Test/Pic5'))",
         "images:destroy('Test/Pic5')", image + "5' is in use (a list item in no list)", "tree:addItem(treeItem)"},
        {"list:addItem(CEGUI.createListboxTextItem(\"[image='Test/Pic6'] marked\"))", "images:destroy('Test/Pic6')",
         image + "6' is in use (an item of window 'root/list')", ""},
        {"other = system:createGUIContext(system:getRenderer():getDefaultRenderTarget()) "
         "other:setDefaultFont('DejaVuSans-12') other:getMouseCursor():setImage('Test/Pic7')",
         "images:destroy('Test/Pic7')", image + "7' is in use (the mouse cursor of a GUI context a script made)",
         "assert(other:getMouseCursor():getImage():getName() == 'Test/Pic7')"},
        {"fontItem = CEGUI.createListboxTextItem('x') fontItem:setFont('Test/Font1')", "fonts:destroy('Test/Font1')",
         font + "1' is in use (a list item in no list)", "list:addItem(fontItem)"},
        {"fontTreeItem = CEGUI.createTreeItem('x') fontTreeItem:setFont(fonts:get('Test/Font2'))",
         "fonts:destroy('Test/Font2')", font + "2' is in use (a list item in no list)", "tree:addItem(fontTreeItem)"},
        {"list:addItem(CEGUI.createListboxTextItem(\"[font='Test/Font3']marked\"))", "fonts:destroy('Test/Font3')",
         font + "3' is in use (an item of window 'root/list')", ""},
        {"other:setDefaultFont('Test/Font4')", "fonts:destroy('Test/Font4')",
         font + "4' is in use (the default font of a GUI context a script made)",
         "assert(other:getDefaultFont():getProperty('Name') == 'Test/Font4')"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(c.hold), "") << c.hold;
        ASSERT_EQ(Run(std::string("outcome = try(function() ") + c.destroy + " end)"), "") << c.hold;
        EXPECT_EQ(Global("outcome"), c.refusal) << c.hold;
        if (Global("outcome") != c.refusal)
            continue;  // the holder would read what was freed
        ASSERT_EQ(Run(c.use), "") << c.hold;
        Draw();
    }
    ASSERT_EQ(Run(R"(
        local kept = {}
        for i = 1, 7 do kept[#kept + 1] = tostring(images:isDefined("Test/Pic" .. i)) end
        for i = 1, 4 do kept[#kept + 1] = tostring(fonts:isDefined("Test/Font" .. i)) end
        result = table.concat(kept, " ")
    )"),
              "");
    EXPECT_EQ(Global("result"), "true true true true true true true true true true true");
    // Let go, each goes: the imagery collected, the items deleted by their lists, the context destroyed.
    ASSERT_EQ(Run(R"(
        ic, fc, section = nil, nil, nil
        collectgarbage() collectgarbage()
        list:resetList() tree:resetList()
        system:destroyGUIContext(other)
        local gone = {}
        for i = 1, 7 do gone[#gone + 1] = try(function() images:destroy("Test/Pic" .. i) end) end
        for i = 1, 4 do gone[#gone + 1] = try(function() fonts:destroy("Test/Font" .. i) end) end
        result = table.concat(gone, " ")
    )"),
              "");
    EXPECT_EQ(Global("result"), "ok ok ok ok ok ok ok ok ok ok ok");
    Draw();
}

}  // namespace

namespace {

// What names an image changes as looks are defined, changed and erased, as items, windows' texts and
// imagery scripts made are changed: the image a look, an item, a text or imagery names now is kept,
// the one it named before goes.
TEST_F(GuiResourcesTest, LooksAndItemsKeepTheImagesTheyNameAsTheyChange) {
    const std::string look = "<Falagard version=\"7\"><WidgetLook name=\"Test/Look\">"
                             "<ImagerySection name=\"main\"><ImageryComponent><Area>"
                             "<Dim type=\"Width\"><AbsoluteDim value=\"8\"/></Dim>"
                             "<Dim type=\"Height\"><AbsoluteDim value=\"8\"/></Dim>"
                             "</Area><Image name=\"Test/Parsed\"/></ImageryComponent></ImagerySection>"
                             "<StateImagery name=\"Enabled\"><Layer><Section section=\"main\"/></Layer></StateImagery>"
                             "</WidgetLook></Falagard>";
    ASSERT_EQ(Run("look = [[" + look + R"(]]
        for _, name in ipairs({"Unused", "Parsed", "Added", "InPlace", "Brush1", "Brush2", "Marked", "Text1", "Text2",
                               "Text3", "Text4", "Made1", "Made2", "Made3", "Made4"}) do
            images:create("BasicImage", "Test/" .. name)
        end
        looks = CEGUI.WidgetLookManager:getSingleton()
        list = tolua.cast(window("TaharezLook/Listbox", "list"), "CEGUI::Listbox")
        item = CEGUI.createListboxTextItem("item")
        list:addItem(item)
        function imagery(name)
            local c = CEGUI.ImageryComponent:new_local()
            c:setImage(name)
            return c
        end
        text = window("TaharezLook/StaticText", "text", "plain")
    )"),
              "");
    // The library's own parser, which keeps the images its text names.
    ASSERT_TRUE(CEGUI::SetWindowRichText(root->getChild("text"), false));
    const std::string inUse = "error in function 'destroy': the image 'Test/";
    struct Case {
        const char* step;
        const char* image;    // destroyed after the step
        std::string outcome;  // start of the destroy's outcome
    } cases[] = {
        {"", "Unused", "ok"},  // the looks are read before the next look is defined
        {"looks:parseLookNFeelSpecificationFromString(look)", "Parsed",
         inUse + "Parsed' is in use (the look 'Test/Look')"},
        {"do local l = CEGUI.WidgetLookFeel:new_local('Test/Made', '') local s = "
         "CEGUI.ImagerySection:new_local('main') "
         "s:addImageryComponent(imagery('Test/Added')) l:addImagerySection(s) looks:addWidgetLook(l) end "
         "collectgarbage() collectgarbage()",
         "Added", inUse + "Added' is in use (the look 'Test/Made')"},
        {"looks:getWidgetLook('Test/Look'):getImagerySection('main'):addImageryComponent(imagery('Test/InPlace')) "
         "collectgarbage() collectgarbage()",
         "InPlace", inUse + "InPlace' is in use (the look 'Test/Look')"},
        {"looks:eraseWidgetLook('Test/Look')", "Parsed", "ok"},
        {"looks:eraseWidgetLook('Test/Made')", "Added", "ok"},
        {"item:setSelectionBrushImage('Test/Brush1')", "Brush1",
         inUse + "Brush1' is in use (an item of window 'root/list')"},
        {"item:setSelectionBrushImage('Test/Brush2')", "Brush1", "ok"},
        {"item:setText(\"[image='Test/Marked'] marked\")", "Marked",
         inUse + "Marked' is in use (an item of window 'root/list')"},
        {"item:setText('plain')", "Marked", "ok"},
        {"list:removeItem(item)", "Brush2", "ok"},
        // A window's text, parsed by the library's parser: what its markup names as the text changes.
        {"text:setText(\"[image='Test/Text1'] and [image = 'Test/Text2']\")", "Text1",
         inUse + "Text1' is in use (the text of window 'root/text')"},
        {"text:setText(\"\\\\[image='Test/Text1'] escaped, [image='Test/Text2'\")", "Text1", "ok"},
        {"", "Text2", "ok"},  // not closed
        {"text:setText(\"[image='Test/Text3']\") text:setTextParsingEnabled(false)", "Text3", "ok"},
        {"text:setText(\"[image='Test/Text4'] again\") text:setTextParsingEnabled(true)", "Text4",
         inUse + "Text4' is in use (the text of window 'root/text')"},
        {"wm:destroyWindow(text)", "Text4", "ok"},
        // Imagery a script made, asked about before and after it changes.
        {"made = CEGUI.ImageryComponent:new_local()", "Made1", "ok"},
        {"made:setImage('Test/Made2')", "Made2", inUse + "Made2' is in use (an imagery component a script made)"},
        {"made:setImage('Test/Made3')", "Made2", "ok"},
        {"section = CEGUI.ImagerySection:new_local('s') section:addImageryComponent(made) made = nil "
         "collectgarbage() collectgarbage()",
         "Made3", inUse + "Made3' is in use (an imagery section a script made)"},
        {"frame = CEGUI.FrameComponent:new_local() frame:setImage(CEGUI.FIC_BACKGROUND, 'Test/Made4')", "Made4",
         inUse + "Made4' is in use (a frame component a script made)"},
        {"section, frame = nil, nil collectgarbage() collectgarbage()", "Made3", "ok"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(c.step), "") << c.step;
        Draw();
        ASSERT_EQ(Run(std::string("outcome = try(function() images:destroy('Test/") + c.image + "') end)"), "")
            << c.step;
        // Past a destroy that should have been refused, the look or item would draw what was freed.
        ASSERT_EQ(Global("outcome").substr(0, c.outcome.size()), c.outcome) << c.step;
    }
}

// The names a look, a window's text and a list item hold are read into sorted lists, a long name (too long
// for the library's string to hold in itself) among short ones: sorted with the library's own swap of two
// strings, the short names swapped with long ones were lost, and their images went as nothing used them
// (a look of WindowsLook's had it read past its list). Each holder names twenty images, long and short in
// turn, and each of them stays while it is held.
TEST_F(GuiResourcesTest, EveryNameOfALongListOfLongAndShortNamesIsKept) {
    ASSERT_EQ(Run(R"(
        function names(holder)
            local list = {}
            for i = 1, 20 do
                list[i] = i % 2 == 0 and ("Test/" .. holder .. i)
                                      or ("Test/" .. holder .. "/" .. string.rep("n", 40) .. i)
                images:create("BasicImage", list[i])
            end
            return list
        end
        function markup(list)
            local text = {}
            for i, name in ipairs(list) do text[i] = "[image='" .. name .. "']" end
            return table.concat(text, " ")
        end
        held = {Look = names("Look"), Window = names("Window"), Item = names("Item")}
        local look = {"<Falagard version='7'><WidgetLook name='Test/Many'><ImagerySection name='main'>"}
        for _, name in ipairs(held.Look) do
            look[#look + 1] = "<ImageryComponent><Area><Dim type='Width'><AbsoluteDim value='8'/></Dim>" ..
                "<Dim type='Height'><AbsoluteDim value='8'/></Dim></Area><Image name='" .. name .. "'/></ImageryComponent>"
        end
        look[#look + 1] = "</ImagerySection><StateImagery name='Enabled'><Layer><Section section='main'/></Layer>" ..
            "</StateImagery></WidgetLook></Falagard>"
        CEGUI.WidgetLookManager:getSingleton():parseLookNFeelSpecificationFromString(table.concat(look))
        window("TaharezLook/StaticText", "text", markup(held.Window))
        local list = tolua.cast(window("TaharezLook/Listbox", "list"), "CEGUI::Listbox")
        list:addItem(CEGUI.createListboxTextItem(markup(held.Item)))
    )"),
              "");
    // The library's own parser, which keeps the images its text names.
    ASSERT_TRUE(CEGUI::SetWindowRichText(root->getChild("text"), false));
    Draw();
    ASSERT_EQ(Run(R"lua(
        users = {Look = "the look 'Test/Many'", Window = "the text of window 'root/text'",
                 Item = "an item of window 'root/list'"}
        local wrong = {}
        for holder, list in pairs(held) do
            for _, name in ipairs(list) do
                local outcome = try(function() images:destroy(name) end)
                local expected = "error in function 'destroy': the image '" .. name .. "' is in use (" .. users[holder] .. ")"
                if outcome ~= expected then wrong[#wrong + 1] = outcome end
            end
        end
        result = #wrong .. " wrong" .. (wrong[1] and (": " .. wrong[1]) or "")
    )lua"),
              "");
    EXPECT_EQ(Global("result"), "0 wrong");
    Draw();
}

// An image freed under a look where nothing asked first (native code: the destroy entries of the scripts
// ask) is not read when the looks are read again: the index reads the names of the images that are there.
TEST_F(GuiResourcesTest, TheLooksAreReadWithoutTheImagesFreedUnderThem) {
    CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
    images.create("BasicImage", "Test/Freed");
    images.create("BasicImage", "Test/Kept");
    std::string look = "<Falagard version='7'><WidgetLook name='Test/Freeing'><ImagerySection name='main'>";
    for (const char* image : {"Test/Freed", "Test/Kept"})
        look += std::string("<ImageryComponent><Area><Dim type='Width'><AbsoluteDim value='8'/></Dim>"
                            "<Dim type='Height'><AbsoluteDim value='8'/></Dim></Area><Image name='") +
                image + "'/></ImageryComponent>";
    look += "</ImagerySection></WidgetLook></Falagard>";
    CEGUI::WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(look.c_str());
    ASSERT_EQ(gui::LookDrawingImage("Test/Freed"), "Test/Freeing");
    images.destroy("Test/Freed");
    gui::NoteLooksChanged();
    EXPECT_EQ(gui::LookDrawingImage("Test/Kept"), "Test/Freeing");
    EXPECT_EQ(gui::LookDrawingImage("Test/Freed"), "");
    // The look would draw what was freed.
    CEGUI::WidgetLookManager::getSingleton().eraseWidgetLook("Test/Freeing");
}

// A font defined anew under its name is given again to what used the old one, and only to that: the
// windows and items with it as their own font take the new one, a list with it parses its items
// again, and a window with another font keeps it.
TEST_F(GuiResourcesTest, AFontDefinedAnewIsGivenToWhatUsedIt) {
    ASSERT_EQ(Run(R"(
        fonts:createFreeTypeFont("Test/Anew", 10, true, "DejaVuSans.ttf", "")
        context:setDefaultFont("DejaVuSans-12")
        old = fonts:get("Test/Anew")
        window("TaharezLook/StaticText", "user", "text"):setFont("Test/Anew")
        window("TaharezLook/StaticText", "other", "text"):setFont("DejaVuSans-12")
        window("TaharezLook/StaticText", "marked", "[font='Test/Anew']marked")
        window("TaharezLook/StaticText", "unmarked", "\\[font='Test/Anew'] escaped")
        item = CEGUI.createListboxTextItem("in no list")
        item:setFont("Test/Anew")
        local list = tolua.cast(window("TaharezLook/Listbox", "list"), "CEGUI::Listbox")
        list:setFont("Test/Anew")
        list:addItem(CEGUI.createListboxTextItem("drawn with the list's font"))
    )"),
              "");
    // The library's own parser, whose text pieces keep the font their markup names.
    CEGUI::Window* marked = root->getChild("marked");
    ASSERT_TRUE(CEGUI::SetWindowRichText(marked, false));
    Draw();
    auto drawnFont = [](const CEGUI::Window* window) {
        for (const CEGUI::RenderedStringComponent* c : CEGUI::RenderedStringComponents(window->getRenderedString()))
            if (auto* text = dynamic_cast<const CEGUI::RenderedStringTextComponent*>(c))
                return text->getFont();
        return static_cast<const CEGUI::Font*>(nullptr);
    };
    ASSERT_EQ(drawnFont(marked), &CEGUI::FontManager::getSingleton().get("Test/Anew"));
    ASSERT_EQ(Run(R"(
        fonts:createFromString([[<Font version='3' name='Test/Anew' filename='DejaVuSans.ttf' type='FreeType' size='12'/>]],
                               CEGUI.XREA_REPLACE)
        local new = fonts:get("Test/Anew")
        result = table.concat({tostring(new ~= old), tostring(rawequal(root:getChild("user"):getFont(), new)),
                               tostring(rawequal(item:getFont(), new)),
                               tostring(rawequal(root:getChild("list"):getFont(), new)),
                               root:getChild("other"):getFont():getProperty("Name")}, " ")
    )"),
              "");
    EXPECT_EQ(Global("result"), "true true true true DejaVuSans-12");
    // The marked-up text is parsed anew with the new font (the old one is freed).
    EXPECT_EQ(drawnFont(marked), &CEGUI::FontManager::getSingleton().get("Test/Anew"));
    Draw();
}

// The fonts and images a text's markup names are those the library's own parser takes from it: each
// text is parsed by it (with every name it could take defined) and read by the windows' index, and
// both give the names the text holds.
TEST_F(GuiResourcesTest, MarkupNamesAreThoseTheLibrarysParserTakes) {
    const std::string longName = "Test/" + std::string(122, 'L');  // 127 bytes
    const CEGUI::String latin1 = CEGUI::String("Test/") + CEGUI::utf32(0xC3) + CEGUI::utf32(0xA9);
    for (const char* name : {"Test/F1", "Test/F2"})
        CEGUI::GlyphPageFont::create(name, 10.0f, true, "DejaVuSans.ttf", "", CEGUI::ASM_Disabled,
                                     CEGUI::Sizef(256.0f, 256.0f), CEGUI::XREA_RETURN);
    for (const CEGUI::String& name :
         {CEGUI::String("Test/I1"), CEGUI::String("Test/I2"), CEGUI::String(longName.c_str()), latin1})
        CEGUI::ImageManager::getSingleton().create("BasicImage", name);
    struct Case {
        std::string text;
        std::vector<CEGUI::String> fonts;
        std::vector<CEGUI::String> images;
    } cases[] = {
        {"[font='Test/F1']a[image='Test/I1']", {"Test/F1"}, {"Test/I1"}},
        {"[ font = 'Test/F1' extra]a [image=  'Test/I2']b", {"Test/F1"}, {"Test/I2"}},
        {"\\[font='Test/F1']a x\\[image='Test/I1'] [image='Test/I2']", {}, {"Test/I2"}},
        {"[font=Test/F1]a[image=Test/I1][font='']b[image='']", {}, {}},
        {"[[font='Test/F1']a [image='Test/I1'", {}, {}},
        {"[Font='Test/F1']a[colour='FFFF0000']b[window='Test/I1']", {}, {}},
        {"[font='Test/F2]a'] [image='Test/I1'][image='Test/I1']", {"Test/F2"}, {"Test/I1"}},
        {"[image='" + longName + "MORE']", {}, {CEGUI::String(longName.c_str())}},
        {"[image='Test/\xC3\xA9']", {}, {latin1}},
    };
    for (const Case& c : cases) {
        const CEGUI::String text(reinterpret_cast<const CEGUI::utf8*>(c.text.c_str()));
        std::vector<CEGUI::String> fonts, images;
        gui::ReadMarkupNames(text, fonts, images);
        for (std::vector<CEGUI::String>* names : {&fonts, &images}) {
            std::sort(names->begin(), names->end());
            names->erase(std::unique(names->begin(), names->end()), names->end());
        }
        EXPECT_EQ(fonts, c.fonts) << c.text;
        EXPECT_EQ(images, c.images) << c.text;
        // The library's parser keeps no font a text names without a piece of text after it.
        CEGUI::BasicRenderedStringParser parser;
        const CEGUI::RenderedString parsed = parser.parse(text, nullptr, nullptr);
        for (const CEGUI::RenderedStringComponent* component : CEGUI::RenderedStringComponents(parsed)) {
            const auto* piece = dynamic_cast<const CEGUI::RenderedStringTextComponent*>(component);
            const auto* image = dynamic_cast<const CEGUI::RenderedStringImageComponent*>(component);
            if (piece && piece->getFont()) {
                EXPECT_TRUE(std::count(fonts.begin(), fonts.end(), piece->getFont()->getName())) << c.text;
            }
            if (image && image->getImage()) {
                EXPECT_TRUE(std::count(images.begin(), images.end(), image->getImage()->getName())) << c.text;
            }
        }
    }
}

}  // namespace
