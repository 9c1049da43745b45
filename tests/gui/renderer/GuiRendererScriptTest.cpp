// A script reaches the GUI renderer and the added font drawing through their entries: it fills
// rectangles and quads into a geometry buffer, draws text with the formatted drawing and reads
// the result record, makes textures in each form, and the pixels are read back.
#include "gui/GuiManagerFixture.h"
#include "support/TestInChildByCase.h"

#include <string>
#include <vector>

namespace {

// Each test runs Lua through `Run`, which gives back an empty string when the script succeeds. The
// scripts leave their results in Lua globals, and the C++ side reads those as text with `Global`.
// `SetUp` defines `renderer` and `drawBuffer` for the tests' scripts. Tests that draw first clear
// the screen with `ClearTo`, fill a buffer inside `drawBuffer`, and then check the screen through
// `Rgb` or `LitPixels`.
class GuiRendererScriptTest : public GuiManagerTest {
protected:
    void SetUp() override {
        // The 160 by 120 size is repeated in the clipping region below, in the display query and
        // in the pixel positions of the tests, so a change here must be made there too. A fatal
        // assertion leaves just the function it stands in, hence the check after the call.
        Start(160, 120, 160, 120);
        if (HasFatalFailure())
            return;
        // Both names are globals, so that later chunks can use them. `drawBuffer` calls `fill`
        // before `beginRendering`: an error raised while filling, as the justified text below does
        // on purpose, leaves no frame begun. The buffer is drawn while the default target is
        // active, and destroyed after the frame has ended.
        ASSERT_EQ(Run(R"(
            renderer = tolua.cast(CEGUI.System:getSingleton():getRenderer(), "CEGUI::Direct3D9Renderer")
            function drawBuffer(fill)
                local buffer = renderer:createGeometryBuffer()
                buffer:setClippingRegion(CEGUI.Rectf(0, 0, 160, 120))
                fill(buffer)
                local target = renderer:getDefaultRenderTarget()
                renderer:beginRendering()
                target:activate()
                buffer:draw()
                target:deactivate()
                renderer:endRendering()
                renderer:destroyGeometryBuffer(buffer)
            end
        )"),
                  "");
    }
};

TEST_F(GuiRendererScriptTest, ConstantsAndRendererQueries) {
    // Values checked from C++ are assigned without `local`, the others stay local. Memory is
    // compared with `before`, since the GUI may already hold textures of its own. `laGrowth` also
    // takes off `memoryGrowth`, so that it counts just the second texture: 16 x 8 x 2 = 256.
    ASSERT_EQ(Run(R"(
        assert(CEGUI.NoneMirror == 0 and CEGUI.HorizontalMirror == 1 and CEGUI.VerticalMirror == 2)
        assert(CEGUI.AllMirror == 3 and CEGUI.NoneMask == 0 and CEGUI.SrcMask == 1 and CEGUI.DesMask == 2)
        assert(CEGUI.NormalOp == 0 and CEGUI.MultiplyOp == 2 and CEGUI.SubtractOp == 4)
        assert(CEGUI.AddOp == 8 and CEGUI.AlphaOp == 16)
        assert(CEGUI.LeftAligned == 0 and CEGUI.Justified == 3 and CEGUI.WordWrapJustified == 7)
        identifier = renderer:getIdentifierString()
        local size = renderer:getDisplaySize()
        display = string.format("%g %g", size.width, size.height)
        local adjusted = renderer:getAdjustedSize(CEGUI.Sizef(30, 17))
        adjustedText = string.format("%g %g", adjusted.width, adjusted.height)
        luminance = tostring(renderer:isSupplyLuminanceTexture())
        local before = renderer:getTotalMemory()
        local rgba = renderer:createTexture(CEGUI.Sizef(16, 8))
        memoryGrowth = renderer:getTotalMemory() - before
        local la = renderer:createTexture(CEGUI.Sizef(16, 8), 2)
        laGrowth = renderer:getTotalMemory() - before - memoryGrowth
        badFormat = tostring(pcall(function() renderer:createTexture(CEGUI.Sizef(4, 4), 3) end))
        local empty = renderer:createTexture()
        emptySize = empty:getSize().width
        renderer:destroyTexture(rgba)
        renderer:destroyTexture(la)
        renderer:destroyTexture(empty)
        memoryAfter = renderer:getTotalMemory() - before
        device = tostring(renderer:getDevice() ~= nil)
    )"),
              "");
    EXPECT_NE(Global("identifier").find("Direct3D9Renderer"), std::string::npos);
    EXPECT_EQ(Global("display"), "160 120");
    EXPECT_EQ(Global("adjustedText"), "30 17");  // the layer has non-power-of-two textures
    EXPECT_EQ(Global("luminance"), "true");
    EXPECT_EQ(Global("memoryGrowth"), "512");  // 16 x 8 x 4 bytes
    EXPECT_EQ(Global("laGrowth"), "256");      // two bytes a pixel
    // `tostring` shows the first result of `pcall`, so "false" means that format 3 raised a script
    // error.
    EXPECT_EQ(Global("badFormat"), "false");
    // A texture made without a size is an object that can be asked its size, and its width is 0
    // until something gives it one.
    EXPECT_EQ(Global("emptySize"), "0");
    // All three textures are destroyed by then, so the total must be back where it began: what
    // creation adds, destruction takes off.
    EXPECT_EQ(Global("memoryAfter"), "0");
    EXPECT_EQ(Global("device"), "true");
    // Wrong arguments name the entry.
    EXPECT_NE(Run("renderer:createTexture('a')").find("createTexture"), std::string::npos);
    EXPECT_NE(Run("renderer:fillRect(1, 2)").find("fillRect"), std::string::npos);
}

// A renderer a script makes: however the script orders its calls, a texture target keeps its texture
// until the target goes, and the renderer's end frees what is left; the renderer destroyed is dead.
TEST_F(GuiRendererScriptTest, ScriptOrdersLeaveNoTargetOnAFreedTexture) {
    // The script's renderer shares the GUI's device but is a separate object, so it can be
    // destroyed here while the GUI's own goes on. `r`, `target` and `plain` are globals because
    // each case below runs as a chunk of its own. `try` turns an error into its message, and
    // success into "ok".
    ASSERT_EQ(Run(R"(
        r = CEGUI.Direct3D9Renderer:create(renderer:getDevice())
        target = r:createTextureTarget()
        plain = r:createTexture(CEGUI.Sizef(4, 4))
        function try(f)
            local ok, message = pcall(f)
            return ok and "ok" or tostring(message)
        end
    )"),
              "");
    // The order of the cases matters, as each starts from what the one before left. The first
    // frees `plain` but not the target's texture. After the resize to 16 by 4 that texture alone
    // is counted, 16 * 4 * 4 = 256 bytes, and destroying the target brings the total to 0. The
    // next case leaves a new target and a texture for the renderer's end to free, and the last one
    // calls the dead renderer.
    struct Case {
        const char* call;
        // Either "ok" or a part of the error message expected.
        const char* outcome;
    } cases[] = {
        {"r:destroyAllTextures()", "ok"},
        {"plain:getSize()", "error in function 'getSize': argument #1 is a destroyed object"},
        {"target:declareRenderSize(CEGUI.Sizef(8, 8)) assert(target:getTexture():getSize().width == 8)", "ok"},
        {"r:beginRendering() target:activate() target:clear() target:deactivate() r:endRendering()", "ok"},
        {"r:destroyTexture(target:getTexture())", "is a texture target's: it is destroyed with its target."},
        {"r:destroyAllTextures() target:declareRenderSize(CEGUI.Sizef(16, 4))", "ok"},
        {"assert(r:getTotalMemory() == 16 * 4 * 4)", "ok"},
        {"r:destroyTextureTarget(target)", "ok"},
        {"assert(r:getTotalMemory() == 0)", "ok"},
        {"target = r:createTextureTarget() r:createTexture(CEGUI.Sizef(4, 4)) CEGUI.Direct3D9Renderer:destroy(r)",
         "ok"},
        {"r:destroyAllTextures()", "error in function 'destroyAllTextures': argument #1 is a destroyed object"},
    };
    for (const Case& c : cases) {
        // The call becomes the body of a Lua function, so it may hold several statements. An error
        // inside it ends up in `outcome`, and `Run` itself must still succeed; a failure here
        // would mean that the chunk did not parse or that `try` is gone.
        ASSERT_EQ(Run(std::string("outcome = try(function() ") + c.call + " end)"), "") << c.call;
        const std::string outcome = Global("outcome");
        // "ok" is compared whole, because a search for it would also accept an error message that
        // happens to contain those letters. Messages are searched, as Lua may put a position
        // before them.
        if (std::string(c.outcome) == "ok")
            EXPECT_EQ(outcome, "ok") << c.call;
        else
            EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.call << ": " << outcome;
    }
}

// A buffer's active texture freed under it (a script's order, or a renderer's textures freed while buffers
// still name theirs): the buffer forgets it, and a script reading it back gets nil, not the freed texture.
TEST_F(GuiRendererScriptTest, ABufferForgetsItsActiveTextureAsTheTextureIsFreed) {
    // Three ways to free the texture are tried in turn, each with a new texture active in two
    // buffers: one of the renderer that owns the texture, one of the GUI's renderer. The third way
    // destroys `r`, so it must come last. Lua builds the message of `assert` even when the check
    // holds, hence the `kept and` before `getSize`.
    ASSERT_EQ(Run(R"(
        -- The textures of a renderer the script makes, the buffer its own or the GUI's.
        local r = CEGUI.Direct3D9Renderer:create(renderer:getDevice())
        local own, guis = r:createGeometryBuffer(), renderer:createGeometryBuffer()
        local function forgot(buffer)
            local kept = buffer:getActiveTexture()
            assert(kept == nil, "the freed texture, of width " .. tostring(kept and kept:getSize().width))
        end
        for i, free in ipairs({function(t) r:destroyTexture(t) end, function() r:destroyAllTextures() end,
                               function() CEGUI.Direct3D9Renderer:destroy(r) end}) do
            local t = r:createTexture(CEGUI.Sizef(4, 4))
            own:setActiveTexture(t)
            guis:setActiveTexture(t)
            free(t)
            forgot(guis)
            if i < 3 then forgot(own) end  -- the third frees `own` too
        end
        renderer:destroyGeometryBuffer(guis)
    )"),
              "");
}

TEST_F(GuiRendererScriptTest, FillsRectanglesAndQuadsWithClipAndBlend) {
    ClearTo(0xFF000000);
    // The four calls cover a rectangle with a clip, a quad given by its corners, a nil clip, and a
    // mask with a blend operation. Magenta must be filled before yellow, as the multiply works on
    // what is already there: (1, 0, 1) x (1, 1, 0) = (1, 0, 0). Without the blend the yellow would
    // show as 255, 255, 0.
    ASSERT_EQ(Run(R"(
        drawBuffer(function(buffer)
            -- A red square clipped to its left half, a green quad, and yellow multiplied over magenta.
            renderer:fillRect(buffer, CEGUI.Rectf(10, 10, 50, 50), CEGUI.ColourRect(CEGUI.Colour(1, 0, 0, 1)),
                              CEGUI.Rectf(0, 0, 30, 120))
            renderer:fillRect(buffer, CEGUI.Vector2f(80, 10), CEGUI.Vector2f(120, 10), CEGUI.Vector2f(120, 50),
                              CEGUI.Vector2f(80, 50), CEGUI.ColourRect(CEGUI.Colour(0, 1, 0, 1)))
            renderer:fillRect(buffer, CEGUI.Rectf(10, 70, 50, 110), CEGUI.ColourRect(CEGUI.Colour(1, 0, 1, 1)), nil)
            renderer:fillRect(buffer, CEGUI.Rectf(10, 70, 50, 110), CEGUI.ColourRect(CEGUI.Colour(1, 1, 0, 1)), nil,
                              CEGUI.NoneMask, CEGUI.MultiplyOp)
        end)
    )"),
              "");
    // Inside both the square and its clip, which ends at x = 30; the next point, at x = 40, is in
    // the square but past the clip.
    EXPECT_EQ(Rgb(20, 20), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(Rgb(40, 20), (std::vector<uint8_t>{0, 0, 0}));  // clipped away
    EXPECT_EQ(Rgb(100, 30), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(Rgb(30, 90), (std::vector<uint8_t>{255, 0, 0}));  // yellow x magenta
}

TEST_F(GuiRendererScriptTest, FormattedTextReportsLinesAndDraws) {
    ClearTo(0xFF000000);
    // In this raw string the `\n` reaches Lua as an escape, and Lua makes the line break of it.
    // `result`, `echoed` and `simple` are globals set inside the callback, so they can be read
    // once the buffer is gone. The justified call is expected to raise an error, which `pcall`
    // catches.
    ASSERT_EQ(Run(R"(
        local font = CEGUI.FontManager:getSingleton():createFromFile("DejaVuSans-12-NoScale.font")
        local white = CEGUI.ColourRect(CEGUI.Colour(1, 1, 1, 1))
        local none = CEGUI.ColourRect(CEGUI.Colour(0, 0, 0, 0))
        drawBuffer(function(buffer)
            result, echoed = GuiText.drawText(font, buffer, "ab\ncd", CEGUI.Rectf(5, 5, 150, 60), nil,
                                              CEGUI.LeftAligned, white, none)
            simple = GuiText.drawSimpleText(font, buffer, "xyz", CEGUI.Vector2f(5, 80), nil, white, none, 0, 1, 1)
        end)
        lines = result.d_lineCount
        height = result.d_totalHeight
        lineHeight = font:getLineSpacing()
        justified = tostring(pcall(function()
            drawBuffer(function(buffer)
                GuiText.drawText(font, buffer, "x", CEGUI.Rectf(0, 0, 10, 10), nil, CEGUI.Justified, white, none)
            end)
        end))
    )"),
              "");
    EXPECT_EQ(Global("lines"), "2");
    EXPECT_EQ(Global("echoed"), "ab\ncd");
    EXPECT_EQ(Global("simple"), "xyz");
    // Two lines must be at least two line spacings high, less one for rounding: with a spacing of
    // 14, say, 27 is enough.
    EXPECT_GE(std::stof(Global("height")), 2 * std::stof(Global("lineHeight")) - 1);
    EXPECT_EQ(Global("justified"), "false");
    EXPECT_GT(LitPixels(5, 5, 150, 60), 20);
    EXPECT_GT(LitPixels(5, 80, 150, 110), 10);
    // The strip between the two texts stays dark: the first keeps within its area, which ends at y
    // = 60, and the second does not reach above y = 78.
    EXPECT_EQ(LitPixels(5, 60, 150, 78), 0);
}

// What draws text or fills shapes needs a font and a geometry buffer to draw with: a script handing nil for
// either gets a script error naming what is missing. Each call could end the process: each runs in a child.
class GuiRendererCallsTest : public testsupport::ByCaseInChild<GuiRendererScriptTest> {};

TEST_F(GuiRendererCallsTest, DrawingWithoutAFontOrABufferIsAScriptError) {
    if (!Here())
        return;  // it ran in its child processes
    // The cases below call `try`, which the fixture's own script does not define.
    ASSERT_EQ(Run(kLuaTry), "");
    // These are valid arguments, kept as globals for the cases, so that a nil in a call is the
    // reason it fails.
    ASSERT_EQ(Run(R"(
        font = CEGUI.FontManager:getSingleton():createFromFile("DejaVuSans-12-NoScale.font")
        buffer = renderer:createGeometryBuffer()
        area, white = CEGUI.Rectf(0, 0, 10, 10), CEGUI.ColourRect(CEGUI.Colour(1, 1, 1, 1))
        at = CEGUI.Vector2f(0, 0)
    )"),
              "");
    // The first case hands nil for the font, the buffer and the text, and expects the font to be
    // named: the font is checked first. `fillRect` is tried both with a rectangle and with four
    // corners.
    const struct {
        const char* call;
        const char* missing;
    } cases[] = {
        {"GuiText.drawText(nil, nil, nil, area)", "font"},
        {"GuiText.drawText(font, nil, 'x', area)", "geometry buffer"},
        {"GuiText.drawText(nil, buffer, 'x', area, nil, CEGUI.LeftAligned, white, white)", "font"},
        {"GuiText.drawSimpleText(nil, buffer, 'x', at, nil, white, white, 0, 1, 1)", "font"},
        {"GuiText.drawSimpleText(font, nil, 'x', at, nil, white, white, 0, 1, 1)", "geometry buffer"},
        {"renderer:fillRect(nil, area, white, nil)", "geometry buffer"},
        {"renderer:fillRect(nil, at, at, at, at, white)", "geometry buffer"},
    };
    for (const auto& c : cases) {
        const testsupport::ChildCase running(c.call);
        if (!running)
            continue;
        ASSERT_EQ(Run(std::string("outcome = try(function() ") + c.call + " end)"), "") << c.call;
        // The word from the table completes the message, as in "no font to draw with (nil)". A
        // call that wrongly succeeded would leave an outcome without it and fail here.
        EXPECT_NE(Global("outcome").find(std::string("no ") + c.missing + " to draw with (nil)"), std::string::npos)
            << c.call << ": " << Global("outcome");
    }
    // With both, they draw.
    EXPECT_EQ(Run("GuiText.drawText(font, buffer, 'x', area) renderer:fillRect(buffer, area, white, nil)"), "");
}

}  // namespace
