// Image animations as docs/gui.md shows them to script authors: the animate file and the script
// run word for word (the file found by its name in the animations' folder, the frames drawn into
// the window, pixels read back), the entries' forms, and what a wrong call and a bad file say.
#include "gui/GuiManagerFixture.h"

#include "gui/animation/AnimateManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Milliseconds reported by DocsClock; tests add to it to move the animation on.
int g_docsMs = 0;
int64_t DocsClock() {
    return g_docsMs;
}

// The file and the script of docs/gui.md, "Image animations".
const char kBlinkAnimate[] = R"(<AnimateManager>
  <Animate Name="Blink" Loop="true" PlayTime="400">
    <Image ImageName="set:DriveIcons image:Lime" />
    <Image ImageName="DriveIcons/Blue" />
  </Animate>
</AnimateManager>)";
// The script expects a global "window" to exist already. "playing" is local, so code that wants to
// read it must be appended to this same chunk.
const char kDocsScript[] = R"(
CEGUI.ImageManager:getSingleton():loadImageset("DriveIcons.imageset")
local animates = CEGUI.AnimateManager:getSingleton()
animates:create("blink.animate")
local playing = animates:playAnimate(window, "Blink", 0, 0, 32, 32)
)";

// Fixture that adds a hand-set clock to the base's scripting and drawing, and measures which of
// the two icons is on screen.
class ImageAnimationDocsTest : public TaharezSheetTest {
protected:
    // The base brings up the GUI first; the clock is then replaced before any script can start an
    // animation.
    void SetUp() override {
        TaharezSheetTest::SetUp();
        gui::AnimateManager::setClock(&DocsClock);
        g_docsMs = 1000;
    }
    void TearDown() override {
        // Takes the hand-set clock out again before the base shuts down, so it does not stay
        // behind for other tests.
        gui::AnimateManager::setClock(nullptr);
        TaharezSheetTest::TearDown();
    }
    // Green and blue summed over the window's first 32 x 32 pixels at (20, 20).
    std::pair<long, long> GreenAndBlue() {
        const std::vector<uint8_t> pixels = Draw();
        long green = 0, blue = 0;
        // Both loops stop before 52, which gives 32 * 32 = 1024 pixels, the rectangle the script
        // passes to playAnimate. Comparing sums tells a green icon from a blue one without relying
        // on the shade of a single pixel.
        for (int y = 20; y < 52; ++y)
            for (int x = 20; x < 52; ++x) {
                const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
                green += pixels[i + 1];
                blue += pixels[i + 2];
            }
        return {green, blue};
    }
};

TEST_F(ImageAnimationDocsTest, TheDocsFileAndScriptPlayTheFramesInTheWindow) {
    tmp.write("gamedata/gui/animations/blink.animate", kBlinkAnimate);
    // Run returns the error text, so an empty string means success. The window is a global for the
    // docs script to use, and covers 20 to 84 both ways, so the 32x32 animation fills its top left
    // quarter.
    ASSERT_EQ(Run(R"(
        window = CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "window")
        window:setArea(CEGUI.URect(CEGUI.UDim(0, 20), CEGUI.UDim(0, 20), CEGUI.UDim(0, 84), CEGUI.UDim(0, 84)))
        CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():addChild(window)
    )"),
              "");
    // The extra statement joins the same chunk, where the local "playing" is still visible, and
    // copies it to a global that the test can read.
    ASSERT_EQ(Run(std::string(kDocsScript) + "shownPlaying = tostring(playing)"), "");
    EXPECT_EQ(Global("shownPlaying"), "true");
    ASSERT_EQ(Run("count = CEGUI.AnimateManager:getSingleton():getWindowAnimateCount(window)"), "");
    EXPECT_EQ(Global("count"), "1");

    // Two frames over 400 ms, looping: Lime (green) for the first 200, then Blue.
    const auto lime = GreenAndBlue();
    EXPECT_GT(lime.first, lime.second);
    // 250 * 2 / 400 rounds down to 1, the second image.
    g_docsMs += 250;
    const auto blue = GreenAndBlue();
    EXPECT_GT(blue.second, blue.first);
    g_docsMs += 200;  // 450: the second pass's first frame
    const auto again = GreenAndBlue();
    // 450 is 50 ms into the second pass. The same image in the same place must give exactly the
    // same sums.
    EXPECT_EQ(again, lime);

    // The full path from the data root is read as it stands, as before: its names are defined already.
    ASSERT_EQ(Run(std::string(kLuaTry) +
                  "again = try(function() "
                  "CEGUI.AnimateManager:getSingleton():create('gamedata/gui/animations/blink.animate') end)"),
              "");
    // The message repeats the path just as the script passed it.
    EXPECT_NE(Global("again").find("A animate named 'Blink' already exists. (animate file "
                                   "'gamedata/gui/animations/blink.animate')"),
              std::string::npos)
        << Global("again");
    // rfind with position 0 looks only at the start of the text, so this checks a prefix.
    EXPECT_EQ(Global("again").rfind("error in function 'create': ", 0), 0u) << Global("again");

    ASSERT_EQ(Run("CEGUI.AnimateManager:getSingleton():removeWindowAnimates(window) "
                  "count = CEGUI.AnimateManager:getSingleton():getWindowAnimateCount(window)"),
              "");
    EXPECT_EQ(Global("count"), "0");
    const auto none = GreenAndBlue();
    // Both sums are exactly 0 once the records are gone, so the window itself adds no green or
    // blue to the measurements above.
    EXPECT_EQ(none, std::make_pair(0L, 0L));
}

// A wrong call names the entry, the argument and the value refused; an unknown name plays nothing.
TEST_F(ImageAnimationDocsTest, AWrongCallNamesTheEntryTheArgumentAndTheValue) {
    tmp.write("gamedata/gui/animations/blink.animate", kBlinkAnimate);
    tmp.write("gamedata/gui/animations/frame.animate",
              R"(<AnimateManager><Animate Name="F"><Frame /></Animate></AnimateManager>)");
    // "window" and "m" are globals because each case below runs as a separate chunk. The imageset
    // is not loaded in this script: the checks read results and messages, not pixels.
    ASSERT_EQ(Run(std::string(kLuaTry) + R"(
        window = CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "window")
        m = CEGUI.AnimateManager:getSingleton()
        m:create("blink.animate")
        unknown = tostring(m:playAnimate(window, "Blnk", 0, 0, 32, 32))
    )"),
              "");
    // The misspelt name is no error; the call returns false.
    EXPECT_EQ(Global("unknown"), "false");
    const std::string play = "error in function 'playAnimate': ";
    const std::string create = "error in function 'create': ";
    // Each expected text is only the start of the message. Numbering counts the manager as
    // argument #1, since a colon call passes it first: the window is #2 and left is #4. With a dot
    // instead of a colon the window itself lands in #1. Types are not converted, so the number 7
    // is refused as a name and 1 as autoRemove.
    const struct {
        const char* call;
        std::string start;
    } cases[] = {
        {"m:playAnimate(window, 'Blink')", play + "argument #4 (left) is missing; a number expected, as in "
                                                  "manager:playAnimate(window, name, left, top, right, bottom[, "
                                                  "period[, autoRemove]])"},
        {"m:playAnimate('Blink', window, 0, 0, 1, 1)", play + "argument #2 (window) is the string \"Blink\"; a window "
                                                              "expected"},
        {"m:playAnimate(window, 7, 0, 0, 1, 1)", play + "argument #3 (name) is the number 7; a string expected"},
        {"m:playAnimate(window, 'Blink', 0, 0, 1, 1, 'slow')", play + "argument #8 (period) is the string \"slow\""},
        {"m:playAnimate(window, 'Blink', 0, 0, 1, 1, 100, 1)", play + "argument #9 (autoRemove) is the number 1"},
        {"m.playAnimate(window, 'Blink', 0, 0, 1, 1)", play + "argument #1 (self) is a CEGUI::Window; the manager"},
        {"m:create()", create + "argument #2 (fileName) is missing; a string expected, as in manager:create(fileName)"},
        {"m:create('')", create + "CEGUI::InvalidRequestException"},
        {"m:create('missing.animate')", create + "CEGUI::FileIOException"},
    };
    for (const auto& c : cases) {
        // The script's try catches the error and returns its text, so Run itself still has to
        // succeed.
        ASSERT_EQ(Run(std::string("result = try(function() ") + c.call + " end)"), "") << c.call;
        const std::string result = Global("result");
        // substr cuts the message to the expected length; a shorter message is compared whole and
        // fails.
        EXPECT_EQ(result.substr(0, c.start.size()), c.start) << c.call << "\n" << result;
    }
    ASSERT_EQ(Run("result = try(function() m:create('missing.animate') end)"), "");
    EXPECT_NE(Global("result").find("missing.animate was not found"), std::string::npos) << Global("result");
    ASSERT_EQ(Run("result = try(function() m:create('frame.animate') end)"), "");
    EXPECT_EQ(Global("result").rfind(create + "CEGUI::FileIOException", 0), 0u) << Global("result");
    // The file is named as the script gave it, without the folder in which it was found.
    EXPECT_NE(Global("result").find("'Frame' is unknown. (animate file 'frame.animate')"), std::string::npos)
        << Global("result");
    // The other animations' unknown interpolator: the library's message, and cegui.log says which type
    // was asked for and which there are.
    tmp.write("gamedata/gui/animations/fade.anims", R"(<Animations>
  <AnimationDefinition name="Fade" duration="1" replayMode="once">
    <Affector property="Alpha" interpolator="Float"><KeyFrame position="0" value="1" /></Affector>
  </AnimationDefinition>
</Animations>)");
    // Interpolator names are case-sensitive: "Float" is refused although "float" exists.
    ASSERT_EQ(Run("result = try(function() "
                  "CEGUI.PropertyAnimationManager:getSingleton():loadAnimationsFromXML('fade.anims') end)"),
              "");
    EXPECT_NE(Global("result").find("AnimationManager::getInterpolator: Interpolator of given type not found."),
              std::string::npos)
        << Global("result");
    // The exception does not repeat the type asked for; that detail is found only in the log.
    EXPECT_EQ(Global("result").find("Float"), std::string::npos) << Global("result");
    EXPECT_EQ(Global("result").rfind("error in function 'loadAnimationsFromXML': ", 0), 0u) << Global("result");
    const std::string log = tmp.read("docs/cegui.log");
    const size_t line =
        log.find("AnimationManager::getInterpolator: no interpolator of the type 'Float' (the types are ");
    // The test must stop here if the line is absent, because its position is where the next search
    // begins.
    ASSERT_NE(line, std::string::npos) << log;
    // Searching from that line for the quoted lower-case name finds it in the list of types; the
    // refused 'Float' does not match.
    EXPECT_NE(log.find("'float'", line), std::string::npos) << log;
}

}  // namespace
