// Image animations: definitions read from animate files, the frame shown at each time, playing
// records drawn into their window (pixels read back), and removal rules.
#include "gui/GuiManagerFixture.h"

#include "gui/animation/AnimateManager.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/Texture.h>
#include <CEGUI/Window.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace CEGUI;
using gui::Animate;
using gui::AnimateManager;

namespace {

// Milliseconds that FakeClock reports. The value moves only when a test assigns it, so each
// drawing happens at an exact time. It has 64 bits because one test runs across 2^31.
int64_t g_ms = 0;
int64_t FakeClock() {
    return g_ms;
}

// Fixture with a 320x192 GUI, a clock set by hand and four images, Anim/f0 to Anim/f3, each of one
// colour. A pixel read back therefore tells which frame was drawn.
class AnimateTest : public GuiManagerTest {
protected:
    // Start comes first because the textures and images below are made through the renderer and
    // the ImageManager of the running GUI.
    void SetUp() override {
        Start(320, 192, 320, 192);
        AnimateManager::setClock(&FakeClock);
        g_ms = 5000;
        // Four one-colour frames: red, green, blue, white.
        const uint32_t colours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        for (int i = 0; i < 4; ++i) {
            const std::string name = "frame" + std::to_string(i);
            Texture& texture = gui->GetRenderer()->createTexture(name, Sizef(4, 4));
            // PF_RGBA takes the bytes in memory order, so on a little-endian machine 0xFF0000FF
            // lies as FF 00 00 FF, opaque red, and 0xFFFF0000 as 00 00 FF FF, opaque blue.
            const std::vector<uint32_t> pixels(16, colours[i]);
            texture.loadFromMemory(pixels.data(), Sizef(4, 4), Texture::PF_RGBA);
            // The cast holds because the type asked for is "BasicImage". The part of the name
            // before the slash acts as the imageset: "set:Anim image:f0" in an animate file finds
            // Anim/f0.
            auto& image = static_cast<BasicImage&>(
                ImageManager::getSingleton().create("BasicImage", "Anim/f" + std::to_string(i)));
            image.setTexture(&texture);
            image.setArea(Rectf(0, 0, 4, 4));
        }
        // An image of another imageset, which no animation uses.
        auto& other = static_cast<BasicImage&>(ImageManager::getSingleton().create("BasicImage", "Other/f0"));
        // It shares frame0's texture and has the same area as Anim/f0, so only the name can make
        // the two behave differently.
        other.setTexture(&gui->GetRenderer()->getTexture("frame0"));
        other.setArea(Rectf(0, 0, 4, 4));
    }
    // The clock is set through a static function, not on one manager object, so it is taken out
    // here; otherwise g_ms could go on driving tests that follow.
    void TearDown() override {
        AnimateManager::setClock(nullptr);
        GuiManagerTest::TearDown();
    }
    AnimateManager& Manager() { return AnimateManager::getSingleton(); }
    // Writes the file under a lower-case path but asks for it as "GameData/Gui", so on a
    // case-sensitive file system the lookup has to ignore case. Exceptions from create pass
    // through, which lets tests wrap Load in EXPECT_THROW.
    void Load(const std::string& name, const std::string& xml) {
        tmp.write("gamedata/gui/animations/" + name, xml);
        Manager().create("GameData/Gui/animations/" + name);
    }
    // Reads the whole view back and picks one pixel of four bytes from rows 320 wide: (120, 70)
    // starts at byte (70 * 320 + 120) * 4 = 90080. Alpha is always returned as 255, so comparisons
    // cover colour only. The coordinates are not checked and must lie inside the view.
    guitest::Pixel Read(int x, int y) {
        const std::vector<uint8_t> pixels = view->ReadPixels();
        const size_t i = (static_cast<size_t>(y) * 320 + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], 255};
    }
};

// Spin mixes the two ways of naming an image, "set:Anim image:f0" and "Anim/f3". Spin and Once
// share id 7 to show which one the id finds, and NoId gives no id at all.
const char kSpinAnimateFile[] = R"(<AnimateManager>
  <Animate Name="Spin" Loop="true" PlayTime="1000" FaceMotionID="7">
    <Image ImageName="set:Anim image:f0" /><Image ImageName="set:Anim image:f1" />
    <Image ImageName="set:Anim image:f2" /><Image ImageName="Anim/f3" />
  </Animate>
  <Animate Name="Once" PlayTime="1000" FaceMotionID="7">
    <Image ImageName="set:Anim image:f0" /><Image ImageName="set:Anim image:f1" />
    <Image ImageName="set:Anim image:f2" /><Image ImageName="set:Anim image:f3" />
    <Image ImageName="set:Missing image:f0" />
  </Animate>
  <Animate Name="NoId"><Image ImageName="set:Anim image:f0" /></Animate>
</AnimateManager>)";

// Four frames in 1000 ms last 250 ms each, and the frame is elapsed * 4 / 1000 rounded down: 249
// gives 0, 250 gives 1, 999 gives 3. At 1000 the looping Spin is back at frame 0 while Once has
// none left. A negative time has no frame in either.
TEST_F(AnimateTest, FramesFollowThePlayTime) {
    Load("spin.xml", kSpinAnimateFile);
    Animate* spin = Manager().getAnimate("Spin");
    Animate* once = Manager().getAnimate("Once");
    ASSERT_TRUE(spin && once);
    EXPECT_EQ(once->getFrameCount(), 4u);  // the missing imageset adds nothing
    EXPECT_TRUE(Manager().isAnimationImageset("Anim"));
    EXPECT_FALSE(Manager().isAnimationImageset("Missing"));
    EXPECT_EQ(Manager().getAnimateByID(7), spin);  // the first of an id keeps it
    const struct {
        int elapsed;
        int spinFrame;  // -1: none
        int onceFrame;
    } cases[] = {{0, 0, 0}, {249, 0, 0}, {250, 1, 1}, {999, 3, 3}, {1000, 0, -1}, {-1, -1, -1}};
    for (const auto& c : cases) {
        // With -1 as the period the definition's own PlayTime counts, as the changes at 250 and
        // 1000 show.
        const Image* s = spin->getFrame(c.elapsed, -1);
        const Image* o = once->getFrame(c.elapsed, -1);
        // A null frame is compared as "none", so a missing image fails the check instead of being
        // dereferenced.
        EXPECT_EQ(s ? s->getName() : String("none"),
                  c.spinFrame < 0 ? String("none") : String("Anim/f" + std::to_string(c.spinFrame)))
            << c.elapsed;
        EXPECT_EQ(o ? o->getName() : String("none"),
                  c.onceFrame < 0 ? String("none") : String("Anim/f" + std::to_string(c.onceFrame)))
            << c.elapsed;
    }
    // A period of 0 leaves no time to divide among the frames, so even a looping animation returns
    // null.
    EXPECT_EQ(spin->getFrame(100, 0), nullptr);

    // Destroying definitions leaves no id entry behind, the default id -1 included.
    const size_t ids = Manager().getIdEntryCount();
    Manager().destroyAnimate("NoId");
    Manager().destroyAnimate("Spin");
    // One entry goes for id -1 with NoId and one for id 7 with Spin.
    EXPECT_EQ(Manager().getIdEntryCount(), ids - 2);
    EXPECT_EQ(Manager().getAnimateByID(-1), nullptr);
    // Once still exists and was read with id 7, but it does not inherit the entry when Spin goes.
    EXPECT_EQ(Manager().getAnimateByID(7), nullptr);
    // An unknown name is ignored; an exception here would fail the test.
    Manager().destroyAnimate("Unknown");
}

TEST_F(AnimateTest, AnimationImagesetsKeepTheirSizeWhenTheDisplayChanges) {
    // Frames made for a 640x384 display on a 320x192 one: auto-scaled images draw at half size.
    for (const char* name : {"Anim/f0", "Anim/f3", "Other/f0"}) {
        auto& image = static_cast<BasicImage&>(ImageManager::getSingleton().get(name));
        image.setNativeResolution(Sizef(640, 384));
        image.setAutoScaled(ASM_Both);
    }
    auto size = [](const char* name) { return ImageManager::getSingleton().get(name).getRenderedSize(); };
    // 4 * 320 / 640 = 2 across and 4 * 192 / 384 = 2 down. This is checked before the load, so the
    // change to 4x4 below can only come from reading the animations.
    ASSERT_EQ(size("Anim/f0"), Sizef(2, 2));
    Load("spin.xml", kSpinAnimateFile);
    // The animations' imageset draws at its own size; another imageset still scales.
    EXPECT_EQ(size("Anim/f0"), Sizef(4, 4));
    EXPECT_EQ(size("Anim/f3"), Sizef(4, 4));
    // The new display size makes auto-scaled images work out their size again: Other/f0 becomes 4
    // * 1280 / 640 = 8, while Anim/f0 must stay at 4.
    ImageManager::getSingleton().notifyDisplaySizeChanged(Sizef(1280, 768));
    EXPECT_EQ(size("Anim/f0"), Sizef(4, 4));
    EXPECT_EQ(size("Other/f0"), Sizef(8, 8));
}

TEST_F(AnimateTest, FileFaults) {
    EXPECT_THROW(Manager().create(""), InvalidRequestException);
    // An unknown element inside an Animate is reported as a file error, whereas an Image outside
    // any Animate, in the next case, raises a GenericException.
    EXPECT_THROW(Load("frame.xml", R"(<AnimateManager><Animate Name="A"><Frame /></Animate></AnimateManager>)"),
                 FileIOException);
    EXPECT_THROW(Load("early.xml", R"(<AnimateManager><Image ImageName="set:Anim image:f0" /></AnimateManager>)"),
                 GenericException);
    Load("b.xml", R"(<AnimateManager><Animate Name="B" /></AnimateManager>)");
    // Definitions are added as they are read, so C is already in place when the second B ends the
    // load.
    EXPECT_THROW(Load("b2.xml", R"(<AnimateManager><Animate Name="C" /><Animate Name="B" /></AnimateManager>)"),
                 AlreadyExistsException);
    EXPECT_NE(Manager().getAnimate("C"), nullptr);  // read before the fault: kept
}

TEST_F(AnimateTest, PlayingRecordsDrawTheCurrentFrame) {
    Load("spin.xml", kSpinAnimateFile);
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    Window* face = Windows().createWindow("DefaultWindow", "face");
    // The window covers x 100 to 140 and y 50 to 90, so (120, 70) is its centre and (90, 70) lies
    // 10 pixels to its left.
    face->setArea(UVector2(UDim(0, 100), UDim(0, 50)), USize(UDim(0, 40), UDim(0, 40)));
    root->addChild(face);
    // A clip rectangle of all -1 stands for no clipping.
    const Rectf noClip(-1, -1, -1, -1);
    // The GUI clock counts past what 32 bits of milliseconds hold (24.8 days) during the pass.
    g_ms = (int64_t{1} << 31) - 500;
    ASSERT_TRUE(Manager().playAnimate(face, "Once", Rectf(0, 0, 40, 40), noClip, Colour(1, 1, 1, 1)));
    // An unknown name returns false and adds no record, so the count below stays at 1.
    EXPECT_FALSE(Manager().playAnimate(face, "Nothing", Rectf(0, 0, 40, 40), noClip, Colour(1, 1, 1, 1)));
    EXPECT_EQ(Manager().getWindowAnimateCount(face), 1);
    const struct {
        int at;
        guitest::Pixel colour;
    } frames[] = {{0, {255, 0, 0, 255}}, {300, {0, 255, 0, 255}}, {600, {0, 0, 255, 255}}, {900, {255, 255, 255, 255}}};
    // The start is 500 ms below 2^31, so the drawings at 0 and 300 come before that limit and
    // those at 600 and 900 after it.
    const int64_t start = g_ms;
    for (const auto& f : frames) {
        g_ms = start + f.at;
        // The pulse carries no elapsed time, so the frame shown can only follow from g_ms.
        gui->InjectTimePulse(0.0f);
        // Clearing to black first keeps the previous frame's pixels from passing for a new
        // drawing.
        ClearTo(0xFF000000);
        gui->Render();
        EXPECT_TRUE(guitest::Near(Read(120, 70), f.colour)) << f.at;
        EXPECT_TRUE(guitest::Near(Read(90, 70), guitest::Pixel{0, 0, 0, 255})) << f.at;
    }
    // Past the end of a pass that does not loop: the record goes at that drawing.
    g_ms = start + 1000;
    gui->InjectTimePulse(0.0f);
    ClearTo(0xFF000000);
    gui->Render();
    EXPECT_EQ(Manager().getWindowAnimateCount(face), 0);
    EXPECT_TRUE(guitest::Near(Read(120, 70), guitest::Pixel{0, 0, 0, 255}));

    // A destroyed window takes its records with it.
    ASSERT_TRUE(Manager().playAnimate(face, "Spin", Rectf(0, 0, 40, 40), noClip, Colour(1, 1, 1, 1)));
    // Spin loops and would not run out by itself, so only the window's destruction can bring the
    // count to 0.
    Windows().destroyWindow(face);
    EXPECT_EQ(Manager().getWindowAnimateCount(face), 0);
}

// Each window draws its own records in the order they started, whatever other windows play in
// between; a window's destruction or an animation's removal takes only the records it names.
TEST_F(AnimateTest, EachWindowDrawsItsRecordsInTheOrderTheyStarted) {
    Load("colours.xml", R"(<AnimateManager>
  <Animate Name="Red" Loop="true" PlayTime="1000"><Image ImageName="Anim/f0" /></Animate>
  <Animate Name="Green" Loop="true" PlayTime="1000"><Image ImageName="Anim/f1" /></Animate>
  <Animate Name="Blue" Loop="true" PlayTime="1000"><Image ImageName="Anim/f2" /></Animate>
</AnimateManager>)");
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    Window* a = Windows().createWindow("DefaultWindow", "a");
    Window* b = Windows().createWindow("DefaultWindow", "b");
    // Window a covers x 20 to 60 and b x 200 to 240, both y 50 to 90. The points (40, 70) and
    // (220, 70) are their centres.
    a->setArea(UVector2(UDim(0, 20), UDim(0, 50)), USize(UDim(0, 40), UDim(0, 40)));
    b->setArea(UVector2(UDim(0, 200), UDim(0, 50)), USize(UDim(0, 40), UDim(0, 40)));
    root->addChild(a);
    root->addChild(b);
    const Rectf whole(0, 0, 40, 40), noClip(-1, -1, -1, -1);
    const Colour white(1, 1, 1, 1);
    // Interleaved: a plays red then green, b green then red, and each window's last shows.
    ASSERT_TRUE(Manager().playAnimate(a, "Red", whole, noClip, white));
    ASSERT_TRUE(Manager().playAnimate(b, "Green", whole, noClip, white));
    ASSERT_TRUE(Manager().playAnimate(a, "Green", whole, noClip, white));
    ASSERT_TRUE(Manager().playAnimate(b, "Red", whole, noClip, white));
    // Blue fills only b's top left 10x10 corner, so (204, 54) shows blue while (220, 70) still
    // shows the red record under it.
    ASSERT_TRUE(Manager().playAnimate(b, "Blue", Rectf(0, 0, 10, 10), noClip, white));
    auto draw = [&] {
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFF000000);
        gui->Render();
    };
    const guitest::Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    draw();
    EXPECT_TRUE(guitest::Near(Read(40, 70), green));
    EXPECT_TRUE(guitest::Near(Read(220, 70), red));
    EXPECT_TRUE(guitest::Near(Read(204, 54), blue));
    EXPECT_EQ(Manager().getWindowAnimateCount(a), 2);
    EXPECT_EQ(Manager().getWindowAnimateCount(b), 3);

    // Removing an animation takes its records from every window, in place.
    Manager().destroyAnimate("Green");
    draw();
    // With green gone, the red record that a started first shows again. In b green lay under red,
    // so the picture stays the same and only the count, from 3 to 2, shows the removal.
    EXPECT_TRUE(guitest::Near(Read(40, 70), red));
    EXPECT_TRUE(guitest::Near(Read(220, 70), red));
    EXPECT_EQ(Manager().getWindowAnimateCount(a), 1);
    EXPECT_EQ(Manager().getWindowAnimateCount(b), 2);

    Windows().destroyWindow(a);
    draw();
    EXPECT_EQ(Manager().getWindowAnimateCount(a), 0);
    // Red and blue are both still there, in the same order, although a's records went.
    EXPECT_EQ(Manager().getWindowAnimateCount(b), 2);
    EXPECT_TRUE(guitest::Near(Read(220, 70), red));
    EXPECT_TRUE(guitest::Near(Read(204, 54), blue));
}

}  // namespace
