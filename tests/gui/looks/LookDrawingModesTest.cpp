// Drawing modes in look files: blend operations, masks and mirroring on an imagery component's image
// or image property, and a self alpha on an image property or a text, drawn by the renderer.
#include "gui/GuiManagerFixture.h"

#include "gui/renderer/Direct3D9GeometryBuffer.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

std::string Area(int x, int y, int w, int h) {
    auto dim = [](const char* type, int v) {
        return std::string("<Dim type=\"") + type + "\"><AbsoluteDim value=\"" + std::to_string(v) + "\"/></Dim>";
    };
    return "<Area>" + dim("LeftEdge", x) + dim("TopEdge", y) + dim("Width", w) + dim("Height", h) + "</Area>";
}

std::string Imagery(int x, int y, int w, int h, const std::string& image, const std::string& colours = "FFFFFFFF") {
    return "<ImageryComponent>" + Area(x, y, w, h) + image + "<Colours topLeft=\"" + colours + "\" topRight=\"" +
           colours + "\" bottomLeft=\"" + colours + "\" bottomRight=\"" + colours +
           "\"/><VertFormat type=\"Stretched\"/><HorzFormat type=\"Stretched\"/></ImageryComponent>";
}

std::string Text(int x, int y, int w, int h, const std::string& text) {
    return "<TextComponent>" + Area(x, y, w, h) + text + "</TextComponent>";
}

// A look with an image property: a grey strip with red images drawn in several ways over it (20 pixels each),
// and below, on black, the same text twice, the second with a quarter of its alpha.
std::string ModesLook() {
    const std::string red = "<Image name=\"Test/ModesRed\" ";
    return "<Falagard version=\"7\"><WidgetLook name=\"Test/Modes\">"
           "<PropertyDefinition name=\"Image\" initialValue=\"\" redrawOnWrite=\"true\" type=\"Image\"/>"
           "<ImagerySection name=\"all\">" +
           Imagery(0, 0, 200, 20, "<Image name=\"TaharezLook/GenericBrush\"/>", "FF808080") +
           Imagery(0, 0, 20, 20, red + "/>") + Imagery(20, 0, 20, 20, red + "quadopMode=\"MultiplyOp\"/>") +
           Imagery(40, 0, 20, 20, "<ImageProperty name=\"Image\" selfAlpha=\"0.5\"/>") +
           Imagery(60, 0, 20, 20, "<ImageProperty name=\"Image\" quadopMode=\"MultiplyOp\"/>") +
           Imagery(80, 0, 20, 20, red + "quadopMode=\"NoSuchOp\" maskMode=\"NoSuchMask\"/>") +
           Imagery(100, 0, 20, 20, red + "mirrorMode=\"HorizontalMirror\"/>") +
           Imagery(0, 20, 200, 60, "<Image name=\"TaharezLook/GenericBrush\"/>", "FF000000") +
           Text(0, 20, 100, 30, "<Text string=\"MMMM\"/>") +
           Text(0, 50, 100, 30, "<Text string=\"MMMM\" selfAlpha=\"0.25\"/>") +
           "</ImagerySection><StateImagery name=\"Enabled\"><Layer><Section section=\"all\"/></Layer></StateImagery>"
           "<StateImagery name=\"Disabled\"><Layer><Section section=\"all\"/></Layer></StateImagery>"
           "</WidgetLook></Falagard>";
}

class LookDrawingModesTest : public TaharezSheetTest {
protected:
    void SetUp() override {
        TaharezSheetTest::SetUp();
        if (HasFatalFailure())
            return;
        Texture& texture = gui->GetRenderer()->createTexture("modes-red", Sizef(4, 4));
        const std::vector<uint32_t> red(16, 0xFF0000FFu);  // RGBA bytes FF 00 00 FF
        texture.loadFromMemory(red.data(), Sizef(4, 4), Texture::PF_RGBA);
        BasicImage& image =
            static_cast<BasicImage&>(ImageManager::getSingleton().create("BasicImage", "Test/ModesRed"));
        image.setTexture(&texture);
        image.setArea(Rectf(0, 0, 4, 4));
        WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(ModesLook());
        WindowFactoryManager::getSingleton().addFalagardWindowMapping("Test/Modes", "DefaultWindow", "Test/Modes",
                                                                      "Core/Default");
    }

    Window* MakeModes() {
        Window* w = Windows().createWindow("Test/Modes", "modes");
        w->setArea(UVector2(UDim(0, 10), UDim(0, 10)), USize(UDim(0, 200), UDim(0, 80)));
        root->addChild(w);
        w->setProperty("Image", "Test/ModesRed");
        return w;
    }

    static guitest::Pixel At(const std::vector<uint8_t>& pixels, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], 255};
    }
    // The brightest red of the rectangle (x0, y0)-(x1, y1).
    static int MaxRed(const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1) {
        int most = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                most = std::max(most, static_cast<int>(pixels[(static_cast<size_t>(y) * kSize + x) * 4]));
        return most;
    }
};

// Each image where its component puts it (the window at (10, 10)): plain red; red times the grey
// under it; red at half alpha over the grey; the window's image times the grey; unknown mode names
// draw as the first of their lists (plain); and the text with a quarter alpha a quarter as bright.
TEST_F(LookDrawingModesTest, ImagesAndTextsDrawWithTheirLooksModes) {
    Window* w = MakeModes();
    const std::vector<uint8_t> pixels = Draw();
    const struct {
        int x;
        guitest::Pixel expected;
    } cases[] = {{10, {255, 0, 0, 255}}, {30, {128, 0, 0, 255}},  {50, {191, 64, 64, 255}},   {70, {128, 0, 0, 255}},
                 {90, {255, 0, 0, 255}}, {110, {255, 0, 0, 255}}, {130, {128, 128, 128, 255}}};
    for (const auto& c : cases)
        EXPECT_TRUE(guitest::Near(At(pixels, 10 + c.x, 20), c.expected, 3)) << "at " << c.x;
    const int full = MaxRed(pixels, 10, 30, 110, 60);
    const int quarter = MaxRed(pixels, 10, 60, 110, 90);
    EXPECT_GT(full, 150);
    EXPECT_NEAR(quarter, full / 4, 12) << full;

    // The mirror mode reaches the renderer's batch of its image.
    const auto& batches = static_cast<Direct3D9GeometryBuffer&>(w->getGeometryBuffer()).getBatches();
    EXPECT_TRUE(std::any_of(batches.begin(), batches.end(), [](const Direct3D9GeometryBuffer::Batch& b) {
        return b.second.mirror == HorizontalMirror;
    }));
    // The window's image property reads as it was set.
    EXPECT_EQ(w->getProperty("Image"), "Test/ModesRed");
}

// The look read again while a window uses it: the window takes it and draws the same.
TEST_F(LookDrawingModesTest, ALookReadAgainDrawsTheSame) {
    MakeModes();
    const std::vector<uint8_t> before = Draw();
    WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(ModesLook());
    EXPECT_TRUE(Draw() == before);
}

// A script writes the look: the modes are written with its images and texts, under the names they
// were read with, and the written look read again draws the same.
TEST_F(LookDrawingModesTest, AScriptWritesTheLookWithItsModes) {
    MakeModes();
    const std::vector<uint8_t> before = Draw();
    // A stream a script opens writes into the documents folder, as io.open's files do.
    const std::string path = docs + "/written.looknfeel";
    ASSERT_EQ(Run("local looks = CEGUI.WidgetLookManager:getSingleton()\n"
                  "local file = CEGUI.FileStream:new_local()\n"
                  "file:open('written.looknfeel')\n"
                  "looks:writeWidgetLookToStream('Test/Modes', file)\n"
                  "file:close()\n"),
              "");
    std::ifstream in(path);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* part :
         {"<Image name=\"Test/ModesRed\" mirrorMode=\"NoneMirror\" maskMode=\"NoneMask\" quadopMode=\"MultiplyOp\" "
          "selfAlpha=\"-1\" />",
          "<ImageProperty name=\"Image\" mirrorMode=\"NoneMirror\" maskMode=\"NoneMask\" quadopMode=\"NormalOp\" "
          "selfAlpha=\"0.5\" />",
          "<Image name=\"Test/ModesRed\" mirrorMode=\"HorizontalMirror\" maskMode=\"NoneMask\" "
          "quadopMode=\"NormalOp\" selfAlpha=\"-1\" />",
          "<Image name=\"TaharezLook/GenericBrush\" mirrorMode=\"NoneMirror\" maskMode=\"NoneMask\" "
          "quadopMode=\"NormalOp\" selfAlpha=\"-1\" />",
          "<Text string=\"MMMM\" selfAlpha=\"0.25\" />", "<Text string=\"MMMM\" />"})
        EXPECT_NE(written.find(part), std::string::npos) << part << "\n" << written;
    EXPECT_EQ(written.find("TextProperty"), std::string::npos) << written;
    EXPECT_EQ(written.find("(mirrorMode"), std::string::npos) << written;

    WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(written);
    EXPECT_TRUE(Draw() == before);
}

}  // namespace
