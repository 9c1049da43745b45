// A menu item's Icon: the image its look draws where it puts an ImageProperty named "Icon", read
// back by scripts as it was set.
#include "gui/GuiManagerFixture.h"

#include "gui/system/GuiLogger.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <cstdint>
#include <vector>

using namespace CEGUI;

namespace {

// A menu item look with the icon in a 16 x 16 square 4 pixels in from its top-left corner, over a
// dark blue ground, and the text of the item right of it.
constexpr char kIconItemLook[] = R"(<Falagard version="7">
<WidgetLook name="Test/IconMenuItem">
  <NamedArea name="ContentSize"><Area>
    <Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
    <Dim type="Width"><AbsoluteDim value="80"/></Dim><Dim type="Height"><AbsoluteDim value="24"/></Dim>
  </Area></NamedArea>
  <ImagerySection name="item">
    <ImageryComponent><Area>
      <Dim type="LeftEdge"><AbsoluteDim value="0"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
      <Dim type="Width"><UnifiedDim scale="1" type="Width"/></Dim>
      <Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area>
      <Image name="TaharezLook/GenericBrush"/><Colours topLeft="FF000040" topRight="FF000040" bottomLeft="FF000040" bottomRight="FF000040"/>
      <VertFormat type="Stretched"/><HorzFormat type="Stretched"/>
    </ImageryComponent>
    <ImageryComponent><Area>
      <Dim type="LeftEdge"><AbsoluteDim value="4"/></Dim><Dim type="TopEdge"><AbsoluteDim value="4"/></Dim>
      <Dim type="Width"><AbsoluteDim value="16"/></Dim><Dim type="Height"><AbsoluteDim value="16"/></Dim></Area>
      <ImageProperty name="Icon"/>
      <VertFormat type="Stretched"/><HorzFormat type="Stretched"/>
    </ImageryComponent>
    <TextComponent><Area>
      <Dim type="LeftEdge"><AbsoluteDim value="24"/></Dim><Dim type="TopEdge"><AbsoluteDim value="0"/></Dim>
      <Dim type="RightEdge"><UnifiedDim scale="1" type="RightEdge"/></Dim>
      <Dim type="Height"><UnifiedDim scale="1" type="Height"/></Dim></Area>
    </TextComponent>
  </ImagerySection>
  <StateImagery name="EnabledNormal"><Layer><Section section="item"/></Layer></StateImagery>
  <StateImagery name="DisabledNormal"><Layer><Section section="item"/></Layer></StateImagery>
</WidgetLook>
</Falagard>)";

class MenuItemIconTest : public TaharezSheetTest {
protected:
    void SetUp() override {
        TaharezSheetTest::SetUp();
        if (HasFatalFailure())
            return;
        WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(kIconItemLook);
        WindowFactoryManager::getSingleton().addFalagardWindowMapping("Test/IconMenuItem", "CEGUI/MenuItem",
                                                                      "Test/IconMenuItem", "Core/MenuItem");
        // A red picture of 4 x 4 pixels.
        Texture& texture = gui->GetRenderer()->createTexture("icon-red", Sizef(4, 4));
        const std::vector<uint32_t> red(16, 0xFF0000FFu);  // RGBA bytes FF 00 00 FF
        texture.loadFromMemory(red.data(), Sizef(4, 4), Texture::PF_RGBA);
        BasicImage& image = static_cast<BasicImage&>(ImageManager::getSingleton().create("BasicImage", "Test/IconRed"));
        image.setTexture(&texture);
        image.setArea(Rectf(0, 0, 4, 4));
    }

    guitest::Pixel PixelAt(const std::vector<uint8_t>& pixels, float x, float y) {
        const size_t i = (static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// A menu bar with two items: an icon shows in the square its item's look gives it, nothing there
// without one, and an icon naming no image draws nothing and keeps the next item drawn.
TEST_F(MenuItemIconTest, AMenuItemDrawsItsIconWhereItsLookPutsIt) {
    Window* bar = Windows().createWindow("TaharezLook/Menubar", "bar");
    bar->setArea(UVector2(UDim(0, 20), UDim(0, 30)), USize(UDim(0, 200), UDim(0, 32)));
    root->addChild(bar);
    Window* item = Windows().createWindow("Test/IconMenuItem", "file");
    item->setText("File");
    bar->addChild(item);
    item->setProperty("Icon", "Test/IconRed");
    Window* next = Windows().createWindow("Test/IconMenuItem", "edit");
    next->setText("Edit");
    bar->addChild(next);
    next->setProperty("Icon", "Test/IconRed");

    const guitest::Pixel kRed{255, 0, 0, 255};
    const guitest::Pixel kGround{0, 0, 64, 255};
    std::vector<uint8_t> pixels = Draw();
    const Rectf at = item->getUnclippedOuterRect().get();
    ASSERT_GT(at.getWidth(), 20.0f);
    for (const Vector2f& p : {Vector2f(5, 5), Vector2f(19, 19), Vector2f(12, 12)})
        EXPECT_TRUE(guitest::Near(PixelAt(pixels, at.left() + p.d_x, at.top() + p.d_y), kRed)) << p;
    EXPECT_TRUE(guitest::Near(PixelAt(pixels, at.left() + 2, at.top() + 12), kGround)) << "left of the icon";
    EXPECT_TRUE(guitest::Near(PixelAt(pixels, at.left() + 12, at.top() + 22), kGround)) << "below the icon";

    for (const char* none : {"", "Test/NoSuchImage"}) {
        SCOPED_TRACE(none);
        item->setProperty("Icon", none);
        const unsigned long exceptions = CGuiLogger::ExceptionsMade();
        pixels = Draw();
        EXPECT_EQ(CGuiLogger::ExceptionsMade(), exceptions) << CGuiLogger::LastExceptionText();
        EXPECT_TRUE(guitest::Near(PixelAt(pixels, at.left() + 12, at.top() + 12), kGround));
        const Rectf nextAt = next->getUnclippedOuterRect().get();
        EXPECT_TRUE(guitest::Near(PixelAt(pixels, nextAt.left() + 12, nextAt.top() + 12), kRed));
        EXPECT_EQ(item->getProperty("Icon"), none);
    }
}

// Scripts set the icon by image name and read back what they set, with the property's help.
TEST_F(MenuItemIconTest, ScriptsReadTheIconBack) {
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local item = wm:createWindow("TaharezLook/MenuItem", "item")
        CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():addChild(item)
        before = item:getProperty("Icon")
        item:setProperty("Icon", "Test/IconRed")
        after = item:getProperty("Icon")
        help = item:getPropertyHelp("Icon")
    )"),
              "");
    EXPECT_EQ(Global("before"), "");
    EXPECT_EQ(Global("after"), "Test/IconRed");
    EXPECT_EQ(Global("help"), "Property to get/set the image for the MenuItem widget.  Value should be "
                              "\"set:[imageset name] image:[image name]\".");
}

}  // namespace
