// Fonts and images in the scripts' hands: a font or image the GUI uses (the context, a window, a
// list item, a look, a reference, markup) is not destroyed, schemes are not unloaded under windows,
// a font replaced under its name is replaced where it was used, and the values of fonts and images
// go dead whoever frees them (the client's own code too). Everything is drawn after each step.
#include "gui/GuiManagerFixture.h"
#include "gui/windows/WindowResourceIndex.h"

#include <CEGUI/falagard/PropertyDefinitionBase.h>

#include <string>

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
        images:create("BasicImage", "Test/Held"):addRef()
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
        {"images:destroy(images:get('Test/Held'))",
         image + "'Test/Held' is in use (a reference the rich text or a script holds (addRef))"},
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
