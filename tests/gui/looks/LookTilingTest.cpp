// A look tiles its images across a window's whole area, seen or not: what bounds the tiles a frame
// draws is the window's size, whose default largest is the display's.
#include "gui/GuiManagerFixture.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <cstdint>
#include <vector>

using namespace CEGUI;

namespace {

// An image that counts the tiles drawn of it.
class CountingImage : public BasicImage {
public:
    explicit CountingImage(const String& name) : BasicImage(name) {}
    explicit CountingImage(const XMLAttributes& attributes) : BasicImage(attributes) {}

    void render(GeometryBuffer& buffer, const Rectf& dest, const Rectf* clip,
                const ColourRect& colours) const override {
        ++drawn;
        BasicImage::render(buffer, dest, clip, colours);
    }

    static long drawn;
};

long CountingImage::drawn = 0;

// A strip of 4-pixel tiles across the window's width.
const char* const kTiledLook =
    "<Falagard version=\"7\"><WidgetLook name=\"Test/Tiled\"><ImagerySection name=\"all\"><ImageryComponent>"
    "<Area><Dim type=\"LeftEdge\"><AbsoluteDim value=\"0\"/></Dim><Dim type=\"TopEdge\"><AbsoluteDim "
    "value=\"0\"/></Dim>"
    "<Dim type=\"Width\"><UnifiedDim scale=\"1\" type=\"Width\"/></Dim>"
    "<Dim type=\"Height\"><AbsoluteDim value=\"4\"/></Dim></Area>"
    "<Image name=\"Test/Tile\"/><VertFormat type=\"Stretched\"/><HorzFormat type=\"Tiled\"/></ImageryComponent>"
    "</ImagerySection><StateImagery name=\"Enabled\"><Layer><Section section=\"all\"/></Layer></StateImagery>"
    "<StateImagery name=\"Disabled\"><Layer><Section section=\"all\"/></Layer></StateImagery>"
    "</WidgetLook></Falagard>";

class LookTilingTest : public TaharezSheetTest {};

// A display a script made four million pixels wide, and a window sized so by the script: the window
// stops at the largest screen, and so do the tiles its look draws in a frame.
TEST_F(LookTilingTest, TilesStopAtTheLargestScreenHoweverWideAScriptMakesTheDisplay) {
    ImageManager& images = ImageManager::getSingleton();
    images.addImageType<CountingImage>("Test/CountingImage");
    Texture& texture = gui->GetRenderer()->createTexture("tiling-white", Sizef(4, 4));
    const std::vector<uint32_t> white(16, 0xFFFFFFFFu);
    texture.loadFromMemory(white.data(), Sizef(4, 4), Texture::PF_RGBA);
    auto& tile = static_cast<CountingImage&>(images.create("Test/CountingImage", "Test/Tile"));
    tile.setTexture(&texture);
    tile.setArea(Rectf(0, 0, 4, 4));
    WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(kTiledLook);
    WindowFactoryManager::getSingleton().addFalagardWindowMapping("Test/Tiled", "DefaultWindow", "Test/Tiled",
                                                                  "Core/Default");

    System::getSingleton().notifyDisplaySizeChanged(Sizef(4e6f, kSize));
    Window* strip = Windows().createWindow("Test/Tiled", "strip");
    root->addChild(strip);
    strip->setSize(USize(UDim(0, 4e6f), UDim(0, 4)));
    CountingImage::drawn = 0;
    Draw();
    EXPECT_LE(strip->getPixelSize().d_width, 16384.0f);
    EXPECT_GT(CountingImage::drawn, 0);
    EXPECT_LE(CountingImage::drawn, 16384 / 4);

    Windows().destroyWindow(strip);
    Windows().cleanDeadPool();
    images.destroy("Test/Tile");
    images.removeImageType("Test/CountingImage");
}

}  // namespace
