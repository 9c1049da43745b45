// Icon images: the icon list, direct icons, atlas placement row by row and across atlases, slot
// recycling that keeps to each slot's size, the fallback icon, icons drawn in rich text, and direct
// icons' pictures destroyed once nothing uses them.
#include "gui/GuiManagerFixture.h"

#include "gui/animation/AnimateManager.h"
#include "gui/renderer/Direct3D9Texture.h"
#include "gui/richtext/IconImageManager.h"
#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextWindows.h"
#include "gui/text/GuiString.h"
#include "support/ImageWriters.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/Window.h>

#include <functional>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

// An RGB picture `w` x `h`: the left half red, the right half blue.
std::string HalvesPng(uint32_t w, uint32_t h) {
    testsupport::PngFile png;
    png.width = w;
    png.height = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool left = x < w / 2;
            png.data.insert(png.data.end(),
                            {static_cast<uint8_t>(left ? 255 : 0), 0, static_cast<uint8_t>(left ? 0 : 255)});
        }
    return testsupport::WritePng(png);
}

class IconImageTest : public GuiManagerTest {
protected:
    void SetUp() override {
        Start(320, 192, 320, 192);
        if (HasFatalFailure())
            return;
        tmp.write("gamedata/gui/bitmap/halves.png", HalvesPng(64, 32));
        tmp.write("gamedata/gui/bitmap/wide.png", HalvesPng(600, 40));
        tmp.write("gamedata/gui/bitmap/big.png", HalvesPng(1024, 512));
        icons = CImageManager::GetImageManager(true);
        ASSERT_NE(icons, nullptr);
    }

    void WriteList(const std::vector<std::string>& rows) {
        std::string text = "ID\tStartX\tStartY\tWidth\tHeight\tSourceFileName\tImageName\tIconManager\n"
                           "id\tx\ty\tw\th\tfile\tname\tcategory\n"
                           "0\t0\t0\t0\t0\t\t\t-1\n";
        for (const std::string& row : rows)
            text += row + "\n";
        tmp.write("gamedata/system/iconlist.txt", text);
        ASSERT_TRUE(icons->Initialize());
    }

    const Image* ImageOf(const CIconsInfo* icon) {
        if (!icon || icon->m_strImageSet.empty() ||
            !ImageManager::getSingleton().isDefined(GuiStr(icon->m_strImageSet)))
            return nullptr;
        return &ImageManager::getSingleton().get(GuiStr(icon->m_strImageSet));
    }

    // Keeps the icon's image referenced (as a drawn rich-text icon does).
    void Hold(int id) { AddImageRef(ImageOf(icons->GetIconsInfo(id))); }

    // Draws the GUI over black and counts the red pixels of (10, 10)-(110, 60).
    int DrawnRedPixels() {
        ClearTo(0xFF000000);
        gui->Render();
        const std::vector<uint8_t> pixels = view->ReadPixels();
        int red = 0;
        for (int y = 10; y < 60; ++y)
            for (int x = 10; x < 110; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * 320 + x) * 4];
                red += p[0] > 200 && p[1] < 50 && p[2] < 50;
            }
        return red;
    }

    // A window of `type` over (10, 10)-(110, 60) without frame or background, on a fresh root.
    Window* PlainWindow(const char* type) {
        if (!Context().getRootWindow()) {
            SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
            Context().setRootWindow(Windows().createWindow("DefaultWindow", "root"));
        }
        Window* window = Windows().createWindow(type);
        window->setArea(UVector2(UDim(0, 10), UDim(0, 10)), USize(UDim(0, 100), UDim(0, 50)));
        for (const char* off : {"FrameEnabled", "BackgroundEnabled"})
            if (window->isPropertyPresent(off))
                window->setProperty(off, "false");
        Context().getRootWindow()->addChild(window);
        return window;
    }

    CImageManager* icons = nullptr;
};

TEST_F(IconImageTest, TheListGivesDirectIconsNamedImagesAndTheFallback) {
    Texture& texture = gui->GetRenderer()->createTexture("coins", Sizef(16, 16));
    BasicImage& coin = static_cast<BasicImage&>(ImageManager::getSingleton().create("BasicImage", "Common/Coin"));
    coin.setTexture(&texture);
    coin.setArea(Rectf(4, 2, 12, 14));
    WriteList({"1\t32\t0\t32\t32\thalves.png\t\t-1", "1\t0\t0\t8\t8\tother.png\t\t-1",
               "2\t0\t0\t0\t0\t\tCommon/Coin\t-1", "3\t0\t0\t32\t32\tmissing.png\t\t1",
               "4\t0\t0\t32\t32\tmissing.png\t\t-1", "5\t60\t0\t32\t32\thalves.png\t\t-1",
               "0\t0\t0\t32\t32\thalves.png\t\t1"});

    CIconsInfo* direct = icons->GetIconsInfo(1);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->m_strSourceFileName, "halves.png");  // the first row with the id
    EXPECT_EQ(direct->m_strImageSet, "halves.png/halves.png_1");
    EXPECT_EQ(direct->m_strResourceGroup, "bitmap");
    EXPECT_NE(ImageOf(direct), nullptr);
    EXPECT_EQ(ImageOf(direct)->getRenderedSize(), Sizef(32, 32));

    CIconsInfo* named = icons->GetIconsInfo(2);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->m_strImageSet, "Common/Coin");
    EXPECT_EQ(named->m_strResourceGroup, "imagesets");
    EXPECT_EQ((std::vector<int>{named->m_iStartX, named->m_iStartY, named->m_iWidth, named->m_iHeight}),
              (std::vector<int>{4, 2, 8, 12}));

    // A broken atlas icon falls back to icon 0; a broken direct one, a rectangle outside its
    // picture and an unknown id give nothing.
    EXPECT_EQ(icons->GetIconsInfo(3), icons->GetIconsInfo(0));
    EXPECT_NE(icons->GetIconsInfo(0), nullptr);
    EXPECT_EQ(icons->GetIconsInfo(4), nullptr);
    EXPECT_EQ(icons->GetIconsInfo(5), nullptr);
    EXPECT_EQ(icons->GetIconsInfo(99), nullptr);

    tmp.write("gamedata/system/iconlist.txt", "");
    CImageManager* fresh = icons;
    EXPECT_FALSE(fresh->Initialize() && fresh->GetIconsInfo(1));
}

TEST_F(IconImageTest, AtlasesFillRowByRowAndOpenANewAtlasWhenFull) {
    std::vector<std::string> rows;
    for (int id = 1; id <= 4; ++id)
        rows.push_back(std::to_string(id) + "\t0\t0\t300\t40\twide.png\t\t1");
    for (int id = 11; id <= 15; ++id)
        rows.push_back(std::to_string(id) + "\t0\t0\t512\t512\tbig.png\t\t2");
    WriteList(rows);

    struct Place {
        int id;
        int x;
        int y;
    };
    for (const Place& p : {Place{1, 0, 0}, Place{2, 300, 0}, Place{3, 600, 0}, Place{4, 0, 40}, Place{11, 0, 0},
                           Place{12, 512, 0}, Place{13, 0, 512}, Place{14, 512, 512}, Place{15, 0, 0}}) {
        SCOPED_TRACE(p.id);
        CIconsInfo* icon = icons->GetIconsInfo(p.id);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->m_iAtlasX, p.x);
        EXPECT_EQ(icon->m_iAtlasY, p.y);
        Hold(p.id);
    }
    // The source pictures were loaded only to copy the icons out of them.
    EXPECT_FALSE(gui->GetRenderer()->isTextureDefined("wide.png"));
    EXPECT_FALSE(gui->GetRenderer()->isTextureDefined("big.png"));
    EXPECT_EQ(icons->GetAtlasCount(1), 1u);
    EXPECT_EQ(icons->GetAtlasCount(2), 2u);
    EXPECT_EQ(icons->GetAtlasName(2, 1), "__IconImageset_2_1");
    EXPECT_EQ(icons->GetIconsInfo(15)->m_strImageSet, "__IconImageset_2_1/big.png_15");

    // The atlas holds the icons' pixels: icon 2 (the left half of wide.png) is red at its place.
    auto* atlas = dynamic_cast<Direct3D9Texture*>(&gui->GetRenderer()->getTexture("__IconImageset_1_0"));
    ASSERT_NE(atlas, nullptr);
    std::vector<uint8_t> pixels(1024 * 1024 * 4);
    atlas->blitToMemory(pixels.data());
    auto at = [&](int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * 1024 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(310, 20), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(10, 60), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(10, 90), (std::vector<int>{0, 0, 0}));  // nothing below the second row
}

TEST_F(IconImageTest, UnreferencedSlotsAreReusedOnlyByIconsThatFitInThem) {
    WriteList({"1\t0\t0\t32\t32\thalves.png\t\t3", "2\t32\t0\t32\t32\thalves.png\t\t3",
               "3\t0\t0\t64\t32\thalves.png\t\t3", "4\t0\t0\t16\t16\thalves.png\t\t3"});
    CIconsInfo* first = icons->GetIconsInfo(1);
    ASSERT_NE(first, nullptr);
    Hold(1);
    EXPECT_EQ(icons->GetIconsInfo(2)->m_iAtlasX, 32);  // icon 1 is referenced: the cursor moves on
    // Icon 1 let go: the larger icon 3 does not fit in its slot and goes to the cursor.
    ReleaseImageRef(ImageOf(first));
    Hold(2);
    CIconsInfo* wide = icons->GetIconsInfo(3);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->m_iAtlasX, 64);
    EXPECT_FALSE(first->m_strImageSet.empty());
    Hold(3);
    // The smaller icon 4 takes icon 1's slot; icon 1 loads again elsewhere when asked for.
    CIconsInfo* small = icons->GetIconsInfo(4);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->m_iAtlasX, 0);
    EXPECT_EQ(small->m_iAtlasY, 0);
    EXPECT_TRUE(first->m_strImageSet.empty());
    EXPECT_EQ(ImageOf(small)->getRenderedSize(), Sizef(16, 16));
    Hold(4);
    CIconsInfo* again = icons->GetIconsInfo(1);
    ASSERT_EQ(again, first);
    EXPECT_EQ(again->m_iAtlasX, 128);
}

// A window showing an atlas icon through the library's image property holds no reference; its slot
// is still not given to another icon while the window names it (the window would draw a freed image).
TEST_F(IconImageTest, AtlasSlotsAWindowShowsAreNotReused) {
    WriteList(
        {"1\t0\t0\t32\t32\thalves.png\t\t3", "2\t0\t0\t16\t16\thalves.png\t\t3", "3\t0\t0\t16\t16\thalves.png\t\t3"});
    CIconsInfo* shown = icons->GetIconsInfo(1);
    ASSERT_NE(shown, nullptr);
    const std::string image = shown->m_strImageSet;
    Window* window = PlainWindow("TaharezLook/StaticImage");
    window->setProperty("Image", GuiStr(image));
    CIconsInfo* second = icons->GetIconsInfo(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_iAtlasX, 32);  // at the cursor, not in icon 1's slot
    EXPECT_EQ(shown->m_strImageSet, image);
    window->invalidate();
    EXPECT_GE(DrawnRedPixels(), 32 * 32 - 8);

    // Once the window lets go, the slot goes to the next icon that fits.
    window->setProperty("Image", "");
    Hold(2);
    CIconsInfo* third = icons->GetIconsInfo(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->m_iAtlasX, 0);
    EXPECT_EQ(third->m_iAtlasY, 0);
    EXPECT_TRUE(shown->m_strImageSet.empty());
}

TEST_F(IconImageTest, RichTextDrawsIconsFromTheList) {
    WriteList({"7\t0\t0\t32\t32\thalves.png\t\t1"});
    Window* text = PlainWindow("TaharezLook/StaticText");
    text->setText(GuiStr("#(icon,7)#(icon,8)"));
    gui->InjectTimePulse(0.0f);
    EXPECT_GE(DrawnRedPixels(), 32 * 32 - 8);
    EXPECT_EQ(GetImageRefCount(ImageOf(icons->GetIconsInfo(7))) >= 1, true);  // the drawn icon holds it
}

// The list read again (Initialize, Release) forgets the icons, not what a window shows of them: the atlas
// keeps its places, so an icon asked for first does not go over one shown, and an icon asked for again
// finds the very image a rich text still draws (made anew, the old one would be drawn freed).
TEST_F(IconImageTest, IconsShownStayWhatTheyAreWhenTheListIsReadAgain) {
    WriteList({"1\t0\t0\t32\t32\thalves.png\t\t1", "2\t32\t0\t32\t32\thalves.png\t\t1"});
    Window* text = PlainWindow("TaharezLook/StaticText");
    text->setText(GuiStr("#(icon,1)"));
    gui->InjectTimePulse(0.0f);
    ASSERT_GE(DrawnRedPixels(), 32 * 32 - 8);
    const Image* shown = ImageOf(icons->GetIconsInfo(1));
    ASSERT_NE(shown, nullptr);

    ASSERT_TRUE(icons->Initialize());
    CIconsInfo* blue = icons->GetIconsInfo(2);
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(blue->m_iAtlasX, 32);  // beside icon 1, whose pixels stay
    CIconsInfo* again = icons->GetIconsInfo(1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ImageOf(again), shown);
    EXPECT_EQ(again->m_iAtlasX, 0);
    text->invalidate();
    EXPECT_GE(DrawnRedPixels(), 32 * 32 - 8);
}

// An image of an atlas icon's name that something holds already (a script made it) is not made anew under
// it: the icon fails (it falls back to icon 0, here none), and the image stays as it was.
TEST_F(IconImageTest, AnIconIsNotMadeOverAnImageOfItsNameThatIsHeld) {
    Image& held = ImageManager::getSingleton().create("BasicImage", "__IconImageset_1_0/halves.png_1");
    AddImageRef(&held);
    WriteList({"1\t0\t0\t32\t32\thalves.png\t\t1"});
    EXPECT_EQ(icons->GetIconsInfo(1), nullptr);
    ASSERT_TRUE(ImageManager::getSingleton().isDefined("__IconImageset_1_0/halves.png_1"));
    EXPECT_EQ(&ImageManager::getSingleton().get("__IconImageset_1_0/halves.png_1"), &held);
    ReleaseImageRef(&held);
}

// A direct icon's picture (its source texture and the images over it) goes at the first time
// pulse after nothing uses any of its images, whoever used it last: a window that showed it then
// draws nothing (no freed image or texture is touched), and the icon loads again when asked for.
TEST_F(IconImageTest, DirectIconPicturesGoAtThePulseAfterTheirLastUse) {
    tmp.write("gamedata/gui/bitmap/solo.png", HalvesPng(32, 32));
    WriteList({"1\t0\t0\t32\t32\thalves.png\t\t-1", "2\t32\t0\t32\t32\thalves.png\t\t-1",
               "3\t0\t0\t32\t32\tsolo.png\t\t-1", "4\t0\t0\t16\t16\tsolo.png\t\t1"});
    Renderer* renderer = gui->GetRenderer();
    auto defined = [](const std::string& image) { return ImageManager::getSingleton().isDefined(GuiStr(image)); };

    // Loaded and never used: gone at the next pulse, and back on the next call. Atlas icons stay.
    CIconsInfo* unused = icons->GetIconsInfo(3);
    CIconsInfo* atlas = icons->GetIconsInfo(4);
    ASSERT_TRUE(unused && atlas);
    const std::string atlasImage = atlas->m_strImageSet;
    EXPECT_TRUE(renderer->isTextureDefined("solo.png"));
    gui->InjectTimePulse(0.1f);
    EXPECT_FALSE(renderer->isTextureDefined("solo.png"));
    EXPECT_FALSE(defined("solo.png/solo.png_3"));
    EXPECT_TRUE(unused->m_strImageSet.empty());
    EXPECT_EQ(icons->GetIconPictureCount(), 0u);
    EXPECT_TRUE(defined(atlasImage));
    ASSERT_EQ(icons->GetIconsInfo(3), unused);
    EXPECT_TRUE(defined(unused->m_strImageSet));

    struct Holder {
        const char* name;
        const char* type;
        std::function<void(Window&, const std::string&)> show;
    };
    const Holder holders[] = {
        {"the library's image property", "TaharezLook/StaticImage",
         [](Window& w, const std::string& image) { w.setProperty("Image", GuiStr(image)); }},
        {"a rich-text icon", "TaharezLook/StaticText",
         [](Window& w, const std::string&) { w.setText(GuiStr("#(icon,1)")); }},
        {"the library's text markup (a window that keeps the library's parser)", "TaharezLook/Label",
         [](Window& w, const std::string& image) {
             SetWindowRichText(&w, false);
             w.setText(GuiStr("[image='" + image + "']"));
         }},
    };
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.name);
        CIconsInfo* shown = icons->GetIconsInfo(1);
        ASSERT_NE(shown, nullptr);
        const std::string image = shown->m_strImageSet;
        ASSERT_NE(icons->GetIconsInfo(2), nullptr);  // another image of the same picture, unused
        Window* window = PlainWindow(holder.type);
        holder.show(*window, image);
        DrawnRedPixels();
        for (int pulse = 0; pulse < 3; ++pulse)
            gui->InjectTimePulse(0.1f);
        EXPECT_TRUE(renderer->isTextureDefined("halves.png"));
        EXPECT_TRUE(defined(image));
        EXPECT_TRUE(defined("halves.png/halves.png_2"));
        window->invalidate();  // drawn afresh from the images the window holds, not from its cache
        EXPECT_GE(DrawnRedPixels(), 32 * 32 - 8);

        // Let go: the window shows nothing; the picture goes at the pulse after it was drawn so.
        if (window->isPropertyPresent("Image"))
            window->setProperty("Image", "");
        window->setText("");
        DrawnRedPixels();
        gui->InjectTimePulse(0.1f);
        EXPECT_FALSE(renderer->isTextureDefined("halves.png"));
        EXPECT_FALSE(defined(image));
        EXPECT_FALSE(defined("halves.png/halves.png_2"));
        EXPECT_TRUE(shown->m_strImageSet.empty());
        EXPECT_EQ(DrawnRedPixels(), 0);
        Windows().destroyWindow(window);
    }

    // A script's own reference keeps it too, until released.
    const Image* held = ImageOf(icons->GetIconsInfo(1));
    AddImageRef(held);
    gui->InjectTimePulse(0.1f);
    EXPECT_TRUE(renderer->isTextureDefined("halves.png"));
    ReleaseImageRef(held);
    gui->InjectTimePulse(0.1f);
    EXPECT_FALSE(renderer->isTextureDefined("halves.png"));
}

// An animation whose frame names a direct icon's image keeps the icon's picture while the
// animation is defined, and draws it; once the animation goes, so does the picture. A frame whose
// image went by other hands draws nothing (it names its image, it holds no pointer to it).
TEST_F(IconImageTest, AnimationFramesKeepTheIconPicturesTheyNameAndNeverDrawAGoneImage) {
    WriteList({"1\t0\t0\t32\t32\thalves.png\t\t-1"});
    Renderer* renderer = gui->GetRenderer();
    gui::AnimateManager& animations = gui::AnimateManager::getSingleton();
    CIconsInfo* icon = icons->GetIconsInfo(1);
    ASSERT_NE(icon, nullptr);
    const std::string image = icon->m_strImageSet;
    animations.createAnimate("IconSpin", -1, true, 1000, false, 0)->defineAnimateKey(ImageOf(icon));
    Window* window = PlainWindow("DefaultWindow");
    const Rectf noClip(-1, -1, -1, -1);
    ASSERT_TRUE(animations.playAnimate(window, "IconSpin", Rectf(0, 0, 32, 32), noClip, Colour(1, 1, 1, 1)));
    for (int pulse = 0; pulse < 3; ++pulse)
        gui->InjectTimePulse(0.1f);
    EXPECT_TRUE(renderer->isTextureDefined("halves.png"));
    EXPECT_EQ(icon->m_strImageSet, image);
    EXPECT_GE(DrawnRedPixels(), 16 * 32 - 8);

    // Defined but not playing still keeps it: the animation may start at any time.
    animations.removeWindowAnimates(window);
    gui->InjectTimePulse(0.1f);
    EXPECT_TRUE(renderer->isTextureDefined("halves.png"));

    animations.destroyAnimate("IconSpin");
    gui->InjectTimePulse(0.1f);
    EXPECT_FALSE(renderer->isTextureDefined("halves.png"));
    EXPECT_FALSE(ImageManager::getSingleton().isDefined(GuiStr(image)));

    // An image destroyed under a playing animation: the frame shows nothing and the record stays.
    auto& loose = static_cast<BasicImage&>(ImageManager::getSingleton().create("BasicImage", "Loose/red"));
    Texture& looseTexture = renderer->createTexture("loose.png", Sizef(32, 32));
    const std::vector<uint32_t> red(32 * 32, 0xFF0000FFu);
    looseTexture.loadFromMemory(red.data(), Sizef(32, 32), Texture::PF_RGBA);
    loose.setTexture(&looseTexture);
    loose.setArea(Rectf(0, 0, 32, 32));
    animations.createAnimate("Loose", -1, true, 1000, false, 0)->defineAnimateKey(&loose);
    ASSERT_TRUE(animations.playAnimate(window, "Loose", Rectf(0, 0, 32, 32), noClip, Colour(1, 1, 1, 1)));
    EXPECT_GE(DrawnRedPixels(), 32 * 32 - 8);
    ImageManager::getSingleton().destroy("Loose/red");
    window->invalidate();
    EXPECT_EQ(DrawnRedPixels(), 0);
    EXPECT_EQ(animations.getWindowAnimateCount(window), 1);
    EXPECT_EQ(animations.getAnimate("Loose")->getFrame(0, -1), nullptr);
    animations.destroyAnimate("Loose");
    renderer->destroyTexture("loose.png");
}

// What a script gives a direct icon's image to keeps its picture as long as it holds it, whatever
// it is (imagery it made, a list or tree item in no list, a look, the cursor of a GUI context it
// made): the pulses do not free it under the holder, which reads and draws it afterwards, with no
// script error; once the holder lets go, the picture goes at the next pulse.
TEST_F(IconImageTest, WhatAScriptGivesAnIconsImageKeepsItsPictureUntilItLetsGo) {
    WriteList({"1\t0\t0\t32\t32\thalves.png\t\t-1"});
    PlainWindow("DefaultWindow");  // the scheme and a root window
    ASSERT_EQ(Run("sys = CEGUI.System:getSingleton() wm = CEGUI.WindowManager:getSingleton() "
                  "im = CEGUI.ImageManager:getSingleton() root = sys:getDefaultGUIContext():getRootWindow() "
                  "function shown(type, cast) local w = wm:createWindow(type) "
                  "w:setArea(CEGUI.URect(CEGUI.UDim(0, 10), CEGUI.UDim(0, 10), CEGUI.UDim(0, 110), CEGUI.UDim(0, 60))) "
                  "root:addChild(w) return tolua.cast(w, cast) end"),
              "");
    struct Case {
        const char* holder;
        const char* hold;   // gives `held` the image named `pic`
        const char* use;    // reads it through the holder, or shows it (then drawn)
        const char* letGo;  // the holder lets go of it
    } cases[] = {
        {"an imagery component", "held = CEGUI.ImageryComponent:new_local() held:setImage(pic)",
         "assert(held:getImage():getName() == pic)", "held = nil"},
        {"a frame component", "held = CEGUI.FrameComponent:new_local() held:setImage(CEGUI.FIC_LEFT_EDGE, pic)",
         "assert(held:getImage(CEGUI.FIC_LEFT_EDGE, root):getName() == pic)", "held = nil"},
        {"a look a script made",
         "held = CEGUI.WidgetLookFeel:new_local('Icon/Made', '') local section = CEGUI.ImagerySection:new_local('x') "
         "local imagery = CEGUI.ImageryComponent:new_local() imagery:setImage(pic) "
         "section:addImageryComponent(imagery) held:addImagerySection(section)",
         "assert(held:getImagerySection('x'))", "held = nil"},
        {"a list item in no list, then in a list",
         "held = CEGUI.createListboxTextItem('x') held:setSelectionBrushImage(pic)",
         "assert(held:getSelectionBrushImage():getName() == pic) list = shown('TaharezLook/Listbox', "
         "'CEGUI::Listbox') list:addItem(held) held:setSelected(true)",
         "wm:destroyWindow(list) held = nil"},
        {"a tree item's icon in no tree, then in a tree", "held = CEGUI.createTreeItem('x') held:setIcon(im:get(pic))",
         "tree = shown('TaharezLook/Tree', 'CEGUI::Tree') tree:addItem(held)", "wm:destroyWindow(tree) held = nil"},
        {"a look in the look manager",
         "CEGUI.WidgetLookManager:getSingleton():parseLookNFeelSpecificationFromString("
         "\"<Falagard version='7'><WidgetLook name='Icon/Look'><ImagerySection name='x'><ImageryComponent>"
         "<Image name='\" .. pic .. \"'/></ImageryComponent></ImagerySection></WidgetLook></Falagard>\")",
         "assert(CEGUI.WidgetLookManager:getSingleton():getWidgetLook('Icon/Look'):getImagerySection('x'))",
         "CEGUI.WidgetLookManager:getSingleton():eraseWidgetLook('Icon/Look')"},
        {"the cursor of a GUI context a script made",
         "held = sys:createGUIContext(sys:getRenderer():getDefaultRenderTarget()) "
         "held:getMouseCursor():setImage(pic) held:getMouseCursor():show()",
         "assert(held:getMouseCursor():getImage():getName() == pic)", "sys:destroyGUIContext(held) held = nil"},
    };
    Renderer* renderer = gui->GetRenderer();
    auto defined = [](const std::string& image) { return ImageManager::getSingleton().isDefined(GuiStr(image)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        ASSERT_EQ(Run(std::string("pic = CImageManager:GetImageManager(true):GetIconsInfo(1).m_strImageSet ") + c.hold),
                  "");
        const std::string image = Global("pic");
        ASSERT_TRUE(defined(image)) << image;
        for (int pulse = 0; pulse < 3; ++pulse)
            gui->InjectTimePulse(0.1f);
        EXPECT_TRUE(defined(image));
        EXPECT_TRUE(renderer->isTextureDefined("halves.png"));
        EXPECT_EQ(Run(c.use), "");
        DrawnRedPixels();
        gui->InjectTimePulse(0.1f);
        EXPECT_TRUE(defined(image));
        DrawnRedPixels();

        EXPECT_EQ(Run(std::string(c.letGo) + " collectgarbage('collect')"), "");
        DrawnRedPixels();
        gui->InjectTimePulse(0.1f);
        EXPECT_FALSE(defined(image));
        EXPECT_FALSE(renderer->isTextureDefined("halves.png"));
        EXPECT_EQ(icons->GetIconPictureCount(), 0u);
    }
}

// An atlas slot whose image a script's list item in no list holds is not given to another icon; once
// the item lets go of it, it is.
TEST_F(IconImageTest, AtlasSlotsAScriptsItemHoldsAreNotReused) {
    WriteList(
        {"1\t0\t0\t32\t32\thalves.png\t\t3", "2\t0\t0\t16\t16\thalves.png\t\t3", "3\t0\t0\t16\t16\thalves.png\t\t3"});
    ASSERT_EQ(Run("pic = CImageManager:GetImageManager(true):GetIconsInfo(1).m_strImageSet "
                  "item = CEGUI.createListboxTextItem('x') item:setSelectionBrushImage(pic)"),
              "");
    const std::string image = Global("pic");
    CIconsInfo* second = icons->GetIconsInfo(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_iAtlasX, 32);  // at the cursor, not in icon 1's slot
    EXPECT_EQ(Run("assert(item:getSelectionBrushImage():getName() == pic)"), "");
    Hold(2);

    ASSERT_EQ(Run("CEGUI.ImageManager:getSingleton():create('BasicImage', 'Other/Brush') "
                  "item:setSelectionBrushImage('Other/Brush')"),
              "");
    CIconsInfo* third = icons->GetIconsInfo(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->m_iAtlasX, 0);
    EXPECT_EQ(third->m_iAtlasY, 0);
    EXPECT_FALSE(ImageManager::getSingleton().isDefined(GuiStr(image)));
}

// A record a script kept is dead once its manager forgets it, whether the list is read again or
// released: a write or read through it is a script error, not a store into freed memory. A record got
// again afterwards is live.
TEST_F(IconImageTest, ARecordKeptPastItsListIsDead) {
    WriteList({"1\t0\t0\t32\t32\thalves.png\t\t-1"});
    for (const char* forget : {"icons:Initialize()", "icons:Release()"}) {
        SCOPED_TRACE(forget);
        ASSERT_EQ(Run("icons = CImageManager:GetImageManager(true) icons:Initialize() "
                      "kept = icons:GetIconsInfo(1) assert(kept.m_iWidth == 32)"),
                  "");
        ASSERT_EQ(Run(forget), "");
        for (const char* use : {"kept.m_strImageSet = '0'", "return kept.m_iWidth"})
            EXPECT_NE(Run(use).find("the object was deleted"), std::string::npos) << use;
        EXPECT_EQ(Run("icons:Initialize() assert(icons:GetIconsInfo(1).m_iWidth == 32)"), "");
    }
}

}  // namespace
