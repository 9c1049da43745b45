// What once ended the client or went around the GUI's memory count: a font the library refuses after the
// provider handed over its file, what a font holds (FreeType's face, the library's glyph entries), PCRE's
// memory and its recursion, a call that frees yet makes a window for each cell it empties, and the charges
// given back as their objects go.
#include "gui/GuiManagerFixture.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/system/GuiResourceProvider.h"
#include "gui/text/FreeTypeHeap.h"
#include "gui/text/GlyphPageFont.h"

#include <CEGUI/FontManager.h>
#include <CEGUI/Window.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

// clang names its sanitizers by feature alone.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BY_FEATURE 1
#endif
#endif
#ifndef SANITIZED_BY_FEATURE
#define SANITIZED_BY_FEATURE 0
#endif
#if defined(__SANITIZE_ADDRESS__) || SANITIZED_BY_FEATURE
#include <sanitizer/allocator_interface.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

long long GrownSince(size_t before) {
    return static_cast<long long>(gui::GuiMemoryInUse()) - static_cast<long long>(before);
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the process's heap holds, by its own figure: a sanitizer's allocator gives no mallinfo2, but the bytes
// asked of it.
long long HeapHeld() {
#if defined(__SANITIZE_ADDRESS__) || SANITIZED_BY_FEATURE
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

// FreeType allocates on the counted heap: a face opened in counted work is counted until it is closed, and
// refused past the bound.
TEST(FreeTypeHeap, AFaceOpenedInCountedWorkIsCountedAndRefusedPastTheBound) {
    const std::string face = FileBytes(CLIENT_CEGUI_DATA_DIR "/fonts/DejaVuSans.ttf");
    ASSERT_GT(face.size(), size_t{100000});
    const auto* bytes = reinterpret_cast<const FT_Byte*>(face.data());
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), FT_Err_Ok);
    const size_t before = gui::GuiMemoryInUse();
    FT_Face opened = nullptr;
    {
        gui::CountedGuiWork work;
        ASSERT_EQ(FT_New_Memory_Face(library, bytes, static_cast<FT_Long>(face.size()), 0, &opened), FT_Err_Ok);
        ASSERT_EQ(FT_Set_Pixel_Sizes(opened, 0, 14), FT_Err_Ok);
        ASSERT_EQ(FT_Load_Char(opened, 'A', FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT), FT_Err_Ok);
    }
    EXPECT_EQ(opened->memory, gui::CountedFreeTypeMemory());
    // The face, its size, its glyph slot and the autohinter's tables of the face's glyphs.
    EXPECT_GT(GrownSince(before), 8000);
    FT_Done_Face(opened);
    EXPECT_EQ(gui::GuiMemoryInUse(), before);
    gui::SetGuiMemoryBudgetForTests(before + 1000);
    {
        gui::CountedGuiWork work;
        EXPECT_EQ(FT_New_Memory_Face(library, bytes, static_cast<FT_Long>(face.size()), 0, &opened),
                  FT_Err_Out_Of_Memory);
    }
    gui::SetGuiMemoryBudgetForTests(0);
    EXPECT_EQ(gui::GuiMemoryInUse(), before);
    EXPECT_EQ(FT_Done_FreeType(library), FT_Err_Ok);
}

// A bitmap font of one 16-pixel strike, in BDF (FreeType reads it whatever the file's name).
std::string BitmapFont() {
    std::string font =
        "STARTFONT 2.1\nFONT -misc-test-medium-r-normal--16-160-75-75-c-80-iso10646-1\nSIZE 16 75 75\n"
        "FONTBOUNDINGBOX 8 16 0 -2\nSTARTPROPERTIES 4\nFONT_ASCENT 14\nFONT_DESCENT 2\n"
        "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\n"
        "SWIDTH 500 0\nDWIDTH 8 0\nBBX 8 16 0 -2\nBITMAP\n";
    for (int row = 0; row < 16; ++row)
        font += row % 2 ? "18\n" : "24\n";
    return font + "ENDCHAR\nENDFONT\n";
}

class GuiMemoryFaultsTest : public TaharezSheetTest {
protected:
    void SetUp() override {
        TaharezSheetTest::SetUp();
        if (HasFatalFailure())
            return;
        givenBackPastZero = gui::GuiMemoryGivenBackPastZero();
        ASSERT_EQ(Run(kLuaTry), "");
        ASSERT_EQ(Run(R"(
            CEGUI.FontManager:getSingleton():createFromFile('DejaVuSans-10.font')
            CEGUI.System:getSingleton():getDefaultGUIContext():setDefaultFont('DejaVuSans-10')
            wm = CEGUI.WindowManager:getSingleton()
            root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        )"),
                  "");
    }

    void TearDown() override {
        gui::SetGuiMemoryBudgetForTests(0);
        EXPECT_EQ(gui::GuiMemoryGivenBackPastZero(), givenBackPastZero) << "a charge was given back twice";
        TaharezSheetTest::TearDown();
    }

    size_t givenBackPastZero = 0;
};

// The library's font refuses a bitmap face asked at a size it has no strike for, after the provider handed
// it the file, which it frees as it frees its own data; made by a script's call or from a font file.
TEST_F(GuiMemoryFaultsTest, ABitmapFontAskedAtASizeItLacksFailsAsTheScriptsCall) {
    tmp.write("gamedata/gui/fonts/bitmap.ttf", BitmapFont());
    tmp.write("gamedata/gui/fonts/bitmap.font",
              "<?xml version='1.0'?><Font version='3' name='BitmapFile' filename='bitmap.ttf' type='FreeType' "
              "size='10'/>");
    const size_t held = gui->GetResourceProvider()->getFontFilesHeld();
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"CEGUI.FontManager:getSingleton():createFreeTypeFont('Bitmap', 10, true, 'bitmap.ttf', 'fonts')",
         "error in function 'createFreeTypeFont'"},
        {"CEGUI.FontManager:getSingleton():createFromFile('bitmap.font')", "error in function 'createFromFile'"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(std::string("result = try(function() ") + c.call + " end)"), "") << c.call;
        EXPECT_NE(Global("result").find(c.error), std::string::npos) << Global("result");
        EXPECT_EQ(gui->GetResourceProvider()->getFontFilesHeld(), held) << c.call;
    }
    Draw();
}

// The fonts made of one font file share its bytes, read once and charged once at their size: each font is
// charged its estimate alone. A font set up anew (a new size) keeps to the shared bytes; a file rewritten
// meanwhile is read anew for the fonts made after, and those made before keep what they drew; the bytes go
// with the last font of them.
TEST_F(GuiMemoryFaultsTest, TheFontsOfOneFileShareItsBytesChargedOnce) {
    CEGUI::CGuiResourceProvider& provider = *gui->GetResourceProvider();
    std::ifstream in(CLIENT_CEGUI_DATA_DIR "/fonts/DejaVuSans.ttf", std::ios::binary);
    const std::string face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream serifIn(CLIENT_CEGUI_DATA_DIR "/fonts/DejaVuSerif.ttf", std::ios::binary);
    const std::string serif((std::istreambuf_iterator<char>(serifIn)), std::istreambuf_iterator<char>());
    ASSERT_GT(face.size(), size_t{100000});
    const std::string path = tmp.write("gamedata/gui/fonts/face.ttf", face);
    const size_t held = provider.getFontFilesHeld();
    const size_t copies = provider.getFontFileCopies();
    const size_t before = gui::GuiMemoryInUse();
    ASSERT_EQ(Run("fm = CEGUI.FontManager:getSingleton() fm:createFreeTypeFont('F1', 9, true, 'face.ttf', 'fonts')"),
              "");
    // What a font holds beside the file.
    const long long font = GrownSince(before) - static_cast<long long>(face.size());
    ASSERT_GT(font, 0);
    ASSERT_EQ(Run("for n = 2, 8 do fm:createFreeTypeFont('F' .. n, 8 + n, true, 'face.ttf', 'fonts') end"), "");
    EXPECT_EQ(provider.getFontFilesHeld(), held + 8);
    EXPECT_EQ(provider.getFontFileCopies(), copies + 1);
    EXPECT_GE(GrownSince(before), static_cast<long long>(face.size()) + 7 * font);
    EXPECT_LT(GrownSince(before), static_cast<long long>(face.size() + face.size() / 2) + 9 * font);
    // Set up anew at another size, a font keeps to the shared bytes.
    ASSERT_EQ(Run("fm:get('F1'):setProperty('PointSize', '20') width = fm:get('F1'):getTextExtent('wide')"), "");
    EXPECT_GT(std::stof(Global("width")), 20.0f);
    EXPECT_EQ(provider.getFontFileCopies(), copies + 1);
    // Rewritten in place, the file is read anew for the font made after; those made before draw as they did.
    // Of the same size, its time of modification set back as `touch -d` does: its time of change tells it.
    ASSERT_EQ(Run("narrow = fm:get('F2'):getTextExtent('wide')"), "");
    ASSERT_LT(serif.size(), face.size());
    struct stat written = {};
    ASSERT_EQ(stat(path.c_str(), &written), 0);
    // The system's clock for the time of change moves a tick at a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tmp.write("gamedata/gui/fonts/face.ttf", serif + std::string(face.size() - serif.size(), '\0'));
    const timespec times[2] = {written.st_atim, written.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(Run("fm:createFreeTypeFont('Serif', 10, true, 'face.ttf', 'fonts') "
                  "again = fm:get('F2'):getTextExtent('wide')"),
              "");
    EXPECT_EQ(provider.getFontFileCopies(), copies + 2);
    EXPECT_EQ(Global("again"), Global("narrow"));
    ASSERT_EQ(Run("for n = 1, 8 do fm:destroy('F' .. n) end fm:destroy('Serif')"), "");
    EXPECT_EQ(provider.getFontFilesHeld(), held);
    EXPECT_EQ(provider.getFontFileCopies(), copies);
    EXPECT_LT(std::llabs(GrownSince(before)), 65536);
}

// Two fonts of one bitmap file, one set up anew at a size the face has no strike for: the call fails, and the
// other font draws on from the shared bytes, before and after the first goes; the file goes with the last.
TEST_F(GuiMemoryFaultsTest, AFontOfASharedFileFailingToBeSetUpAnewLeavesTheOthersDrawing) {
    tmp.write("gamedata/gui/fonts/bitmap.ttf", BitmapFont());
    const size_t held = gui->GetResourceProvider()->getFontFilesHeld();
    const size_t copies = gui->GetResourceProvider()->getFontFileCopies();
    ASSERT_EQ(Run("fm = CEGUI.FontManager:getSingleton() "
                  "fm:createFreeTypeFont('B1', 13, true, 'bitmap.ttf', 'fonts') "
                  "fm:createFreeTypeFont('B2', 13, true, 'bitmap.ttf', 'fonts') "
                  "result = try(function() fm:get('B1'):setProperty('PointSize', '10') end) "
                  "width = fm:get('B2'):getTextExtent('AA')"),
              "");
    EXPECT_NE(Global("result"), "ok");
    EXPECT_EQ(Global("width"), "16");
    ASSERT_EQ(Run("fm:destroy('B1') width = fm:get('B2'):getTextExtent('AA')"), "");
    EXPECT_EQ(Global("width"), "16");
    EXPECT_EQ(gui->GetResourceProvider()->getFontFilesHeld(), held + 1);
    EXPECT_EQ(gui->GetResourceProvider()->getFontFileCopies(), copies + 1);
    ASSERT_EQ(Run("fm:destroy('B2')"), "");
    EXPECT_EQ(gui->GetResourceProvider()->getFontFilesHeld(), held);
}

// A font is counted as what it holds in the heap, by the heap's own figure: the library's glyph entry of each
// code point of its face (some 35,000 in a Chinese face), FreeType's face, and its file once.
TEST_F(GuiMemoryFaultsTest, WhatAFontHoldsIsCountedAsTheHeapHoldsIt) {
    const struct {
        const char* file;
        const char* path;
    } faces[] = {
        {"latin.ttf", CLIENT_CEGUI_DATA_DIR "/fonts/DejaVuSans.ttf"},
        {"cjk.ttc", CLIENT_SAMPLE_BUNDLE "/gamedata/gui/fonts/wqy-microhei.ttc"},
    };
    for (const auto& f : faces) {
        const std::string bytes = FileBytes(f.path);
        if (bytes.empty())
            continue;  // no Chinese font in the sample bundle (fonts-wqy-microhei)
        tmp.write(std::string("gamedata/gui/fonts/") + f.file, bytes);
        const long long heapBefore = HeapHeld();
        const size_t before = gui::GuiMemoryInUse();
        ASSERT_EQ(
            Run(std::string("for n = 1, 4 do CEGUI.FontManager:getSingleton():createFreeTypeFont('Held' .. n, 10, "
                            "true, '") +
                f.file + "', 'fonts') end"),
            "")
            << f.file;
        const long long heap = HeapHeld() - heapBefore;
        EXPECT_GT(heap, static_cast<long long>(bytes.size())) << f.file;
        // The count is of the allocator's chunks, a sanitizer's figure of the bytes asked.
        EXPECT_GE(GrownSince(before), heap - heap / 10) << f.file;
        EXPECT_LE(GrownSince(before), heap + heap / 4) << f.file;
        ASSERT_EQ(Run("for n = 1, 4 do CEGUI.FontManager:getSingleton():destroy('Held' .. n) end"), "") << f.file;
        EXPECT_LT(std::llabs(GrownSince(before)), 65536) << f.file;
    }
}

// Past the bound a font is refused whole: the call fails naming it and what it held, and nothing of it stays.
// A glyph whose rendering FreeType was refused memory for fails the call as well, and is rendered when next
// asked for.
TEST_F(GuiMemoryFaultsTest, AFontOrAGlyphPastTheBoundIsRefusedAndLeavesNothing) {
    const std::string face = FileBytes(CLIENT_CEGUI_DATA_DIR "/fonts/DejaVuSans.ttf");
    tmp.write("gamedata/gui/fonts/face.ttf", face);
    CEGUI::CGuiResourceProvider& provider = *gui->GetResourceProvider();
    ASSERT_EQ(Run("fm = CEGUI.FontManager:getSingleton()"), "");
    const struct {
        const char* what;
        const char* before;  // what is made before the bound is set
        size_t room;         // left below the bound: the file would fit, the font's glyph entries do not
        const char* refused;
    } cases[] = {
        // What the font holds is counted as it is made, its file charged as it is shared, after.
        {"the first font of its file", "", face.size() + 65536,
         "error in function 'createFreeTypeFont': the font file 'face.ttf' of "},
        {"a font of a file shared already", "fm:createFreeTypeFont('Sharer', 12, true, 'face.ttf', 'fonts')", 65536,
         "error in function 'createFreeTypeFont': the font 'Past' of "},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(c.before), "") << c.what;
        const size_t held = provider.getFontFilesHeld();
        gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() + c.room);
        ASSERT_EQ(Run("result = try(function() fm:createFreeTypeFont('Past', 10, true, 'face.ttf', 'fonts') end) "
                      "defined = tostring(fm:isDefined('Past'))"),
                  "")
            << c.what;
        EXPECT_EQ(Global("result").rfind(c.refused, 0), 0u) << c.what << ": " << Global("result");
        EXPECT_NE(Global("result").find("bytes is refused: the GUI's memory for scripts holds"), std::string::npos);
        EXPECT_EQ(Global("defined"), "false") << c.what;
        EXPECT_EQ(provider.getFontFilesHeld(), held) << c.what;
        EXPECT_LE(gui::GuiMemoryInUse(), gui::GuiMemoryBudget()) << c.what;
        gui::SetGuiMemoryBudgetForTests(0);
    }
    ASSERT_EQ(Run("fm:destroy('Sharer')"), "");

    ASSERT_EQ(Run("fm:createFreeTypeFont('Glyphs', 10, true, 'face.ttf', 'fonts')"), "");
    auto* font = dynamic_cast<CEGUI::GlyphPageFont*>(&CEGUI::FontManager::getSingleton().get("Glyphs"));
    ASSERT_NE(font, nullptr);
    // FreeType's first glyph of a face makes its autohinter's tables, some kilobytes.
    gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() + 1024);
    ASSERT_EQ(Run("result = try(function() return fm:get('Glyphs'):getTextExtent('A') end)"), "");
    gui::SetGuiMemoryBudgetForTests(0);
    EXPECT_NE(Global("result").find("is refused: the GUI's memory for scripts holds"), std::string::npos)
        << Global("result");
    EXPECT_EQ(font->getRenderedGlyphCount(), 0u);
    ASSERT_EQ(Run("width = fm:get('Glyphs'):getTextExtent('A')"), "");
    EXPECT_GT(std::stof(Global("width")), 4.0f);
    EXPECT_EQ(font->getRenderedGlyphCount(), 1u);
    ASSERT_EQ(Run("fm:destroy('Glyphs')"), "");
}

// A text refused for the bound, wherever the refusal lands (the library's copy, what the window makes of the
// text after it), leaves the window's text as it was; one taken is the text asked for. Tried at every room
// below the bound up to where the call is taken.
TEST_F(GuiMemoryFaultsTest, ATextRefusedPastTheBoundLeavesTheTextAsItWas) {
    // A text of nothing above U+FFFF is set without a copy of it: within room for the library's conversion of
    // the script's string and the window's own, four bytes a character each.
    ASSERT_EQ(Run("w = root:createChild('DefaultWindow')"), "");
    gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() + 2 * 4 * 8000 + 4096);
    ASSERT_EQ(Run("result = try(function() w:setText(string.rep('x', 8000)) end) wm:destroyWindow(w)"), "");
    gui::SetGuiMemoryBudgetForTests(0);
    EXPECT_EQ(Global("result"), "ok");
    ASSERT_EQ(Run("t = string.rep('x', 8000) .. '\\240\\159\\152\\128'"), "");
    const char* const types[] = {"DefaultWindow", "TaharezLook/Editbox", "TaharezLook/StaticText",
                                 "TaharezLook/MultiLineEditbox"};
    const char* const calls[] = {"w:setText(t)", "w:appendText(t)", "w:insertText(t, 3)", "w:setProperty('Text', t)"};
    for (const char* type : types) {
        for (const char* call : calls) {
            bool taken = false;
            for (size_t room = 0; !taken && room < (size_t{2} << 20); room += 5000) {
                ASSERT_EQ(Run(std::string("w = root:createChild('") + type +
                              "') w:setProperty('Area', '{{0,0},{0,0},{0,200},{0,100}}') w:setText('before') "
                              "was = w:getText()"),
                          "");
                gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() + room);
                ASSERT_EQ(Run(std::string("result = try(function() ") + call + " end)"), "");
                gui::SetGuiMemoryBudgetForTests(0);
                // The emoji is dropped from a text taken.
                ASSERT_EQ(Run("local now = w:getText() before = tostring(now == was) taken = tostring(now:find("
                              "string.rep('x', 8000), 1, true) ~= nil and not now:find('\\240', 1, true)) "
                              "wm:destroyWindow(w) wm:cleanDeadPool()"),
                          "");
                taken = Global("result") == "ok";
                if (taken) {
                    EXPECT_EQ(Global("taken"), "true") << type << " " << call;
                } else {
                    EXPECT_NE(Global("result").find("is refused: the GUI's memory for scripts holds"),
                              std::string::npos)
                        << type << " " << call << ": " << Global("result");
                    EXPECT_EQ(Global("before"), "true")
                        << type << " " << call << " at " << room << " bytes: " << Global("result");
                }
            }
            EXPECT_TRUE(taken) << type << " " << call;
        }
    }
}

// PCRE allocates through the counted heap: a compiled pattern is counted where the script's call made it.
TEST_F(GuiMemoryFaultsTest, APatternPcreCompilesIsCountedAndRefusedPastTheBound) {
    ASSERT_EQ(Run("edit = tolua.cast(root:createChild('TaharezLook/Editbox'), 'CEGUI::Editbox')"), "");
    const size_t before = gui::GuiMemoryInUse();
    // A group repeated is compiled once a repetition: 1,500 classes of 33 bytes each.
    ASSERT_EQ(Run("edit:setValidationString('(?:[a-z]){1500}')"), "");
    EXPECT_GE(GrownSince(before), 50000);
    ASSERT_EQ(Run("edit:setValidationString('') wm:destroyWindow(edit) wm:cleanDeadPool()"), "");
    EXPECT_LT(GrownSince(before), 16384);
    // Past the bound, the compiled pattern is refused and the call fails with it.
    ASSERT_EQ(Run("edit = tolua.cast(root:createChild('TaharezLook/Editbox'), 'CEGUI::Editbox')"), "");
    gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() + 20000);
    ASSERT_EQ(Run("result = try(function() edit:setValidationString('(?:[a-z]){1500}') end)"), "");
    EXPECT_NE(Global("result").find("is refused: the GUI's memory for scripts holds"), std::string::npos)
        << Global("result");
    EXPECT_LE(gui::GuiMemoryInUse(), gui::GuiMemoryBudget());
}

// PCRE's matcher recurses a level for each repetition of a group: on a long text it is bounded, and the
// text is taken as not valid.
TEST_F(GuiMemoryFaultsTest, AValidationStringOnALongTextMatchesWithinItsBounds) {
    const struct {
        const char* text;
        const char* pattern;
        const char* state;  // the box's match state: 0 valid, 1 invalid, 2 partial
    } cases[] = {
        {"string.rep('a', 20000)", "(a|b)*", "1"},
        {"string.rep('ab', 1000)", "(a|b)*", "0"},
        {"string.rep('a', 20000)", "a*", "0"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(std::string("edit = tolua.cast(root:createChild('TaharezLook/Editbox'), 'CEGUI::Editbox') "
                                  "edit:setMaxTextLength(100000) edit:subscribeEvent('TextValidityChanged', function() "
                                  "return true end) "
                                  "edit:setText(") +
                      c.text + ") result = try(function() edit:setValidationString('" + c.pattern +
                      "') end) state = edit:getTextMatchState()"),
                  "")
            << c.pattern;
        EXPECT_EQ(Global("result"), "ok") << c.pattern;
        EXPECT_EQ(Global("state"), c.state) << c.pattern;
        ASSERT_EQ(Run("wm:destroyWindow(edit) wm:cleanDeadPool()"), "");
    }
    EXPECT_NE(tmp.read("docs/cegui.log").find("is too long to match with the validation string '(a|b)*'"),
              std::string::npos);
}

// A call that frees what it names is let in past the bound, yet what it makes is counted: emptying a
// grid's cell gives it a stand-in window.
TEST_F(GuiMemoryFaultsTest, WhatACallThatFreesMakesIsCounted) {
    ASSERT_EQ(Run("grid = tolua.cast(root:createChild('GridLayoutContainer'), 'CEGUI::GridLayoutContainer') "
                  "grid:setGridDimensions(5, 4) kids = {} "
                  "for x = 0, 4 do for y = 0, 3 do kids[#kids + 1] = root:createChild('DefaultWindow') "
                  "grid:addChildToPosition(kids[#kids], x, y) end end"),
              "");
    const size_t before = gui::GuiMemoryInUse();
    ASSERT_EQ(Run("for x = 0, 4 do for y = 0, 3 do grid:removeChildFromPosition(x, y) end end"), "");
    // Each emptying made a window.
    EXPECT_GE(GrownSince(before), 20 * 1000);
    // Past the bound and the room a call that frees has above it, the emptying is refused.
    ASSERT_EQ(Run("for x = 0, 4 do for y = 0, 3 do grid:addChildToPosition(kids[x * 4 + y + 1], x, y) end end"), "");
    ASSERT_TRUE(gui::ChargeGuiMemory(gui::kFreeingCallRoom * 2, gui::GuiCharge::kDroppable, "a test's charge"));
    gui::SetGuiMemoryBudgetForTests(gui::GuiMemoryInUse() - gui::kFreeingCallRoom);
    ASSERT_EQ(Run("result = try(function() grid:removeChildFromPosition(0, 0) end)"), "");
    EXPECT_NE(Global("result").find("error in function 'removeChildFromPosition'"), std::string::npos)
        << Global("result");
    EXPECT_NE(Global("result").find("is refused: the GUI's memory for scripts holds"), std::string::npos)
        << Global("result");
    gui::SetGuiMemoryBudgetForTests(0);
    gui::GiveGuiMemory(gui::kFreeingCallRoom * 2);
    ASSERT_EQ(Run("for _, k in ipairs(kids) do wm:destroyWindow(k) end wm:destroyWindow(grid) wm:cleanDeadPool()"), "");
}

// What the renderer and the fonts charge beside the count is given back once, as their objects go (the
// fixture's end sees a charge given back twice).
TEST_F(GuiMemoryFaultsTest, EachChargeIsGivenBackAsItsObjectGoes) {
    const struct {
        const char* what;
        const char* make;
        const char* undo;
    } cases[] = {
        {"a font",
         "CEGUI.FontManager:getSingleton():createFreeTypeFont('Charged', 12, true, 'DejaVuSans.ttf', 'fonts')",
         "CEGUI.FontManager:getSingleton():destroy('Charged')"},
        {"a window's rendering surface",
         "w = root:createChild('TaharezLook/FrameWindow') w:setProperty('AutoRenderingSurface', 'true') "
         "w:setProperty('Area', '{{0,0},{0,0},{1,0},{1,0}}')",
         "wm:destroyWindow(w) wm:cleanDeadPool()"},
    };
    for (const auto& c : cases) {
        // Once first, for what the first of its kind leaves made (glyphs, the look's images).
        ASSERT_EQ(Run(c.make), "") << c.what;
        Draw();
        ASSERT_EQ(Run(c.undo), "") << c.what;
        Draw();
        const size_t before = gui::GuiMemoryInUse();
        ASSERT_EQ(Run(c.make), "") << c.what;
        Draw();
        EXPECT_GT(GrownSince(before), 65536) << c.what;
        ASSERT_EQ(Run(c.undo), "") << c.what;
        Draw();
        // Back where it was: a charge given back twice takes it lower, or, with nothing else counted, past zero.
        EXPECT_LT(std::llabs(GrownSince(before)), 65536) << c.what;
        EXPECT_EQ(gui::GuiMemoryGivenBackPastZero(), givenBackPastZero) << c.what;
    }
}

// A geometry buffer's handlers draw with the device in the GUI's drawing (a mesh window's effect, whose
// program GL links with blocks of the counted heap): their blocks are counted, never refused, as a draw's.
TEST_F(GuiMemoryFaultsTest, WhatAGeometryBuffersHandlersDrawIsNeverRefused) {
    CEGUI::Window* frame = root->createChild("TaharezLook/FrameWindow", "frame");
    frame->setText("frame");
    auto* buffer = dynamic_cast<CEGUI::Direct3D9GeometryBuffer*>(&frame->getGeometryBuffer());
    ASSERT_NE(buffer, nullptr);
    // Each handler's own next block is the one refused.
    int drawn = 0;
    for (const CEGUI::String& name : {CEGUI::Direct3D9GeometryBuffer::EventRenderGeometryStarted,
                                      CEGUI::Direct3D9GeometryBuffer::EventRenderGeometryEnded})
        buffer->subscribeEvent(name, CEGUI::Event::Subscriber([&drawn](const CEGUI::EventArgs&) {
                                   gui::RefuseCountedGuiBlock(1);
                                   const std::vector<int> made(64, 1);
                                   gui::RefuseCountedGuiBlock(0);
                                   drawn += made[0];
                                   return true;
                               }));
    gui->InjectTimePulse(0.0f);
    gui->Render();
    EXPECT_EQ(drawn, 2);
}

}  // namespace
