// A look tiles its images across a window's whole area, seen or not: what bounds the tiles a frame
// draws is the window's size, whose default largest is the display's.
#include "gui/GuiManagerFixture.h"
#include "gui/widgets/ScrollView.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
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

// The window type "Test/Tiled" of the tiled look, its tile an image that counts its drawings.
class LookTilingTest : public TaharezSheetTest {
protected:
    void SetUp() override {
        TaharezSheetTest::SetUp();
        if (HasFatalFailure())
            return;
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
    }

    void TearDown() override {
        if (ImageManager* images = ImageManager::getSingletonPtr(); images && images->isDefined("Test/Tile")) {
            images->destroy("Test/Tile");
            images->removeImageType("Test/CountingImage");
        }
        TaharezSheetTest::TearDown();
    }
};

// A display a script made four million pixels wide, and a window sized so by the script: the window
// stops at the largest screen, and so do the tiles its look draws in a frame.
TEST_F(LookTilingTest, TilesStopAtTheLargestScreenHoweverWideAScriptMakesTheDisplay) {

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
}

// A window whose largest size a script set past the largest screen, or to none: its pixel size stops at the
// largest screen before its size events fire, so that the tiles its look draws stop there too; set so by its
// own size, or by its parent's size as it changes. A side of NaN is none. A scroll view's content keeps the
// longer size it was let have.
TEST_F(LookTilingTest, AWindowsLargestSizeStopsAtTheLargestScreenBeforeItsSizeEventsFire) {
    const float wide = 4294967296.0f;
    const struct {
        const char* type;
        USize largest, size;
        float parentWidth;   // the parent's width set after the window's size, 0 for none
        float displayWidth;  // the display's width set then, 0 for none
        float width;         // the window's pixel width then
    } cases[] = {
        {"Test/Tiled", USize(UDim(0, 0), UDim(0, 0)), USize(UDim(0, wide), UDim(0, 4)), 0, 0, 16384},
        {"Test/Tiled", USize(UDim(0, wide), UDim(0, wide)), USize(UDim(0, wide), UDim(0, 4)), 0, 0, 16384},
        {"Test/Tiled", USize(UDim(1e9f, 0), UDim(1, 0)), USize(UDim(1e6f, 0), UDim(0, 4)), kSize * 2, 0, 16384},
        {"Test/Tiled", USize(UDim(4, 0), UDim(1, 0)), USize(UDim(0, wide), UDim(0, 4)), 0, 16384, 16384},
        {"Test/Tiled", USize(UDim(0, 0), UDim(0, 0)), USize(UDim(std::nanf(""), 0), UDim(0, 4)), 0, 0, 0},
        {"Test/Tiled", USize(UDim(0, 0), UDim(0, 0)), USize(UDim(INFINITY, 0), UDim(0, 4)), kSize, 0, 16384},
        {"DefaultWindow", USize(UDim(0, 1e7f), UDim(0, 1e7f)), USize(UDim(0, 60000), UDim(0, 4)), 0, 0, 16384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.size.d_width.d_scale) + ", " +
                     std::to_string(c.size.d_width.d_offset));
        Window* parent = Windows().createWindow("DefaultWindow");
        root->addChild(parent);
        Window* strip = Windows().createWindow(c.type);
        parent->addChild(strip);
        float widest = 0.0f;
        strip->subscribeEvent(Element::EventSized, Event::Subscriber([&](const EventArgs&) {
                                  widest = std::max(widest, strip->getPixelSize().d_width);
                                  return true;
                              }));
        strip->setMaxSize(c.largest);
        strip->setSize(c.size);
        if (c.parentWidth > 0)
            parent->setSize(USize(UDim(0, c.parentWidth), UDim(0, kSize)));
        if (c.displayWidth > 0)
            System::getSingleton().notifyDisplaySizeChanged(Sizef(c.displayWidth, kSize));
        EXPECT_EQ(strip->getPixelSize().d_width, c.width);
        EXPECT_LE(widest, c.width);
        CountingImage::drawn = 0;
        Draw();
        EXPECT_LE(CountingImage::drawn, 16384 / 4);
        Windows().destroyWindow(parent);
        Windows().cleanDeadPool();
        System::getSingleton().notifyDisplaySizeChanged(Sizef(kSize, kSize));
    }
    // A scroll view's content, as long as its rows.
    auto* view = static_cast<ScrollView*>(Windows().createWindow("CEGUI/ScrollView"));
    root->addChild(view);
    view->initWithViewSize(Sizef(100, 100));
    view->setContentSize(Sizef(100, 60000));
    EXPECT_EQ(view->getContainer()->getPixelSize().d_height, 60000.0f);
    Windows().destroyWindow(view);
    Windows().cleanDeadPool();
}

}  // namespace
