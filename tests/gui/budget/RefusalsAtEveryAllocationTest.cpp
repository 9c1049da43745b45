// Refusals at every allocation: a script's work through the GUI (windows of the stock look made, laid out and
// filled: lists, a combo box's drop list, columns, tabs; a validation string, an animation stepping a watched
// image property in the time pulse, the drawing, into a window's own surface too) run again and again with one counted block refused, the Nth,
// over the range of N the work makes at a stride. Wherever the refusal lands, the client goes on: inside a
// script's call it ends as that call's error, in the time pulse and the drawing as their failure; never as
// std::terminate.
#include "gui/GuiManagerFixture.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "heap/CountedHeap.h"
#include "support/OwnProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The stride of the sweep past its first 64 blocks: CLIENT_REFUSAL_SWEEP_STRIDE in the environment (1 for
// every block, a long run by hand), else some 500 runs over the range, 200 under the sanitizers (whose run
// is some four times slower), so that the suite stays short.
unsigned long SweepStride(unsigned long made) {
    if (const char* asked = std::getenv("CLIENT_REFUSAL_SWEEP_STRIDE")) {
        char* end = nullptr;
        const unsigned long stride = std::strtoul(asked, &end, 10);
        if (end != asked && *end == '\0' && stride > 0)
            return stride;
    }
    unsigned long runs = 500;
#if defined(__SANITIZE_ADDRESS__)
    runs = 200;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    runs = 200;
#endif
#endif
    return std::max(1ul, made / runs);
}

// CEGUI 0.7.1's stock data (the looks a game of that time started from): CLIENT_CEGUI071_DATA, else
// shared/reference/cegui-0.7.1/datafiles in a folder the checkout is in; empty where neither is.
std::filesystem::path StockData071() {
    namespace fs = std::filesystem;
    if (const char* given = std::getenv("CLIENT_CEGUI071_DATA"))
        return fs::is_directory(given) ? fs::path(given) : fs::path();
    for (fs::path at = fs::absolute(CLIENT_TEST_DATA); !at.empty(); at = at.parent_path()) {
        const fs::path folder = at / "shared" / "reference" / "cegui-0.7.1" / "datafiles";
        if (fs::is_directory(folder))
            return folder;
        if (at == at.parent_path())
            break;
    }
    return fs::path();
}

// The files the process holds open.
size_t OpenFiles() {
    namespace fs = std::filesystem;
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char kWork[] = R"lua(
local wm = CEGUI.WindowManager:getSingleton()
local am = CEGUI.AnimationManager:getSingleton()
local steps = {
  function() local f = root:createChild('TaharezLook/FrameWindow', 'frame') f:setText('frame')
    f:setProperty('Area', '{{0,0},{0,0},{1,0},{1,0}}') end,
  function() root:createChild('TaharezLook/ScrollablePane', 'pane') end,
  function() local e = tolua.cast(root:createChild('TaharezLook/Editbox', 'edit'), 'CEGUI::Editbox') e:setText(string.rep('ab', 40))
    e:setValidationString('(a|b)*') end,
  function() local l = tolua.cast(root:createChild('TaharezLook/Listbox', 'list'), 'CEGUI::Listbox')
    for i = 1, 4 do l:addItem(CEGUI.createListboxTextItem('item ' .. i)) end end,
  function() root:addChild(wm:loadLayoutFromString("<GUILayout version='4'><Window type='TaharezLook/Button' "
    .. "name='button'><Property name='Text' value='b'/></Window></GUILayout>")) end,
  function() local s = root:createChild('TaharezLook/StaticImage', 'image')
    if not pcall(function() am:getAnimation('Flip') end) then
      am:loadAnimationsFromString("<Animations><AnimationDefinition name='Flip' duration='1' replayMode='loop'>"
        .. "<Affector property='Image' interpolator='String'>"
        .. "<KeyFrame position='0' value='TaharezLook/ButtonLeftNormal'/>"
        .. "<KeyFrame position='0.5' value='TaharezLook/ButtonMiddleNormal'/></Affector>"
        .. "</AnimationDefinition></Animations>")
    end
    local a = am:instantiateAnimation('Flip') a:setTargetWindow(s) a:start() end,
  function() local c = tolua.cast(root:createChild('TaharezLook/Combobox', 'combo'), 'CEGUI::Combobox')
    c:addItem(CEGUI.createListboxTextItem('one')) c:addItem(CEGUI.createListboxTextItem('two')) c:showDropList() end,
  function() local m = tolua.cast(root:createChild('TaharezLook/MultiColumnList', 'columns'), 'CEGUI::MultiColumnList')
    m:addColumn('c', 1, CEGUI.UDim(0.5, 0)) m:addRow(CEGUI.createListboxTextItem('cell'), 1) end,
  function() local t = tolua.cast(root:createChild('TaharezLook/TabControl', 'tabs'), 'CEGUI::TabControl')
    local page = wm:createWindow('DefaultWindow', 'page') page:setText('page') t:addTab(page) end,
  function() local s = root:createChild('TaharezLook/StaticImage', 'surfaced')
    s:setProperty('Area', '{{0,0},{0,0},{0,40},{0,30}}') s:setProperty('Image', 'TaharezLook/ButtonLeftNormal')
    s:setProperty('AutoRenderingSurface', 'true') end,
}
failures = ''
for i, step in ipairs(steps) do
  local result = try(step)
  if result ~= 'ok' then failures = failures .. i .. ': ' .. result .. '\n' end
end
)lua";

const char kUndo[] = R"lua(
local wm = CEGUI.WindowManager:getSingleton()
local am = CEGUI.AnimationManager:getSingleton()
for i = am:getNumAnimationInstances(), 1, -1 do am:destroyAnimationInstance(am:getAnimationInstanceAtIdx(i - 1)) end
for i = root:getChildCount(), 1, -1 do wm:destroyWindow(root:getChildAtIdx(i - 1)) end
wm:cleanDeadPool()
)lua";

class RefusalsAtEveryAllocationTest : public TaharezSheetTest {
protected:
    void SetUp() override {
        TaharezSheetTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Run(kLuaTry), "");
        ASSERT_EQ(Run("root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"), "");
    }

    void TearDown() override {
        gui::RefuseCountedGuiBlock(0);
        TaharezSheetTest::TearDown();
    }

    // The work, a few frames of it, and its undoing; the script's failures.
    std::string Work() {
        EXPECT_EQ(Run(kWork), "");
        const std::string failures = Global("failures");
        for (int frame = 0; frame < 3; ++frame) {
            gui->InjectTimePulse(0.3f);
            gui->Render();
        }
        return failures;
    }

    void Undo() {
        gui::RefuseCountedGuiBlock(0);
        EXPECT_EQ(Run(kUndo), "");
    }
};

// The windows destroyed since the last frame (the library's dead pool) are freed by the frame's drawing at its
// end, or by a script's cleanDeadPool: a block refused there would leave the windows freed so far listed, to
// be freed again by the next clean (a double free). Each block of the clean refused in turn, the next clean
// frees what is left.
TEST_F(RefusalsAtEveryAllocationTest, TheDeadPoolIsFreedWholeWhateverBlockIsRefused) {
    if (!testsupport::RunsInItsOwnProcess())
        return;
    const char destroyMany[] = R"lua(
      local wm = CEGUI.WindowManager:getSingleton()
      for _, kind in ipairs({'TaharezLook/FrameWindow', 'TaharezLook/Listbox', 'TaharezLook/Combobox'}) do
        wm:destroyWindow(root:createChild(kind, kind))
      end
    )lua";
    const struct {
        const char* name;
        std::function<void()> clean;
    } ways[] = {
        {"the frame's end", [this] { gui->Render(); }},
        {"a script's call", [this] { Run("CEGUI.WindowManager:getSingleton():cleanDeadPool()"); }},
    };
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Once for what the first clean keeps (the first drawing's), then for the blocks a clean makes.
        ASSERT_EQ(Run(destroyMany), "");
        way.clean();
        ASSERT_EQ(Run(destroyMany), "");
        const unsigned long first = gui::CountedGuiBlocks();
        way.clean();
        const unsigned long made = gui::CountedGuiBlocks() - first;
        ASSERT_GT(made, 0u);
        for (unsigned long n = 1; n <= made; ++n) {
            SCOPED_TRACE(n);
            ASSERT_EQ(Run(destroyMany), "");
            ASSERT_FALSE(windows.isDeadPoolEmpty());
            gui::RefuseCountedGuiBlock(n);
            ASSERT_TRUE(heap::RefusalPending());  // set: a mode that set nothing would land nothing
            way.clean();
            // The refusal landed: a sweep whose refusals never came would pass refusing nothing.
            EXPECT_FALSE(heap::RefusalPending());
            gui::RefuseCountedGuiBlock(0);
            way.clean();
            ASSERT_TRUE(windows.isDeadPoolEmpty());
        }
    }
}

TEST_F(RefusalsAtEveryAllocationTest, ARefusedBlockAnywhereEndsAsACallsErrorOrAFramesFailure) {
    if (!testsupport::RunsInItsOwnProcess())
        return;
    // The work once whole, for what it keeps (the glyphs it drew, its animation's definition), then again
    // for the number of counted blocks it makes: the first run makes five times as many, and a sweep over
    // those would refuse nothing past the fifth of its range.
    ASSERT_EQ(Work(), "");
    Undo();
    const unsigned long first = gui::CountedGuiBlocks();
    ASSERT_EQ(Work(), "");
    const unsigned long made = gui::CountedGuiBlocks() - first;
    Undo();
    ASSERT_GT(made, 1000u);
    // Every N for the first blocks, then a stride over the whole range and an eighth past it.
    const unsigned long stride = SweepStride(made);
    unsigned long runs = 0;
    unsigned long refusedInCalls = 0;
    unsigned long within = 0;
    unsigned long landed = 0;
    for (unsigned long n = 1; n <= made + made / 8; n += n < 64 ? 1 : stride) {
        SCOPED_TRACE(n);
        const unsigned long refusalsBefore = gui::GuiMemoryRefusals();
        gui::RefuseCountedGuiBlock(n);
        ASSERT_TRUE(heap::RefusalPending());  // set: a mode that set nothing would land nothing
        ASSERT_EQ(Run(kWork), "");
        const bool inCalls = !heap::RefusalPending() && gui::GuiMemoryRefusals() > refusalsBefore;
        const std::string failures = Global("failures");
        // Refused inside a script's call: that call (or a later one, refused for what the first left)
        // failed with the refusal, whatever the library made of it.
        if (inCalls) {
            ++refusedInCalls;
            EXPECT_NE(failures.find("is refused: the GUI's memory for scripts holds"), std::string::npos) << failures;
        }
        for (int frame = 0; frame < 3; ++frame) {
            gui->InjectTimePulse(0.3f);
            gui->Render();
        }
        if (n <= made - made / 100) {
            ++within;
            landed += heap::RefusalPending() ? 0 : 1;
        }
        Undo();
        ++runs;
        if (HasFailure())
            break;
    }
    std::printf("%lu counted blocks, %lu runs at a stride of %lu, %lu refused inside a script's call\n", made, runs,
                stride, refusedInCalls);
    // The refusals landed: each N within the blocks the work made came before the work was done, most inside a
    // script's call; a mode that refused nothing would pass every run above. Those in the last hundredth of
    // the range need not (a run makes a few blocks fewer than the one measured, for what earlier runs left),
    // nor those past it, an eighth more.
    std::printf("%lu of the %lu refusals within the work's blocks landed\n", landed, within);
    EXPECT_EQ(landed, within);
    EXPECT_GT(refusedInCalls, within / 2);
    // The GUI works on after all of them.
    ASSERT_EQ(Work(), "");
    EXPECT_EQ(Run("result = root:getChild('frame'):getText()"), "");
    EXPECT_EQ(Global("result"), "frame");
    // And a GUI started after this one loads the same looks: none of these windows is left known by a look
    // it does not have (a window whose look failed half way once was, its pointer kept past the GUI's end).
    RefusalsAtEveryAllocationTest::TearDown();
    RefusalsAtEveryAllocationTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Work(), "");
}

// The stock looks' files loaded with one counted block refused, the Nth, over every block a file's loading
// makes (at the sweep's stride): CEGUI 0.7.1's looks where its stock data is reachable, copied into the
// documents as a modder would (lower-case names, converted as they are read), else CEGUI 0.8.7's own.
// Wherever the refusal lands the load ends as the call's error with the refusal, or loads whole, and the
// file loads whole afterwards, holding what it held before the refused loads: nothing they made is left.
// The look reader is where the library frees a value before it copies its replacement
// (Dimension::setBaseDimension): a refusal there once left the handler freeing the old value again.
TEST_F(RefusalsAtEveryAllocationTest, ARefusedBlockWhileAStockLookFileLoadsEndsAsTheLoadsError) {
    if (!testsupport::RunsInItsOwnProcess())
        return;
    namespace fs = std::filesystem;
    const fs::path stock = StockData071();
    // Each look file with the imageset its images come from, loaded first so that the looks find them.
    std::vector<std::pair<std::string, std::string>> files = {{"TaharezLook.looknfeel", "TaharezLook.imageset"},
                                                              {"WindowsLook.looknfeel", "WindowsLook.imageset"},
                                                              {"Vanilla.looknfeel", "Vanilla.imageset"}};
    if (!stock.empty()) {
        for (const char* kind : {"looknfeel", "imagesets"}) {
            const fs::path to =
                fs::path(docs) / "gamedata" / "gui" / (kind == std::string("looknfeel") ? kind : "imagesets_pvr");
            fs::create_directories(to);
            for (const auto& entry : fs::directory_iterator(stock / kind))
                fs::copy_file(entry.path(), to / Lower(entry.path().filename().string()),
                              fs::copy_options::overwrite_existing);
        }
    }
    std::printf("the stock looks: %s\n", stock.empty() ? "CEGUI 0.8.7's (CEGUI 0.7.1's stock data was not found)"
                                                       : ("CEGUI 0.7.1's, from " + stock.string()).c_str());
    ASSERT_EQ(Run("looks = CEGUI.WidgetLookManager:getSingleton()"), "");
    for (const auto& [file, imageset] : files) {
        SCOPED_TRACE(file);
        // The images a look names, where the client can read their picture (0.7.1's Vanilla is a run-length
        // coded TGA, which it cannot: those looks draw nothing in their images' place).
        Run("CEGUI.ImageManager:getSingleton():loadImageset('" + imageset + "')");
        const std::string load =
            "result = try(function() looks:parseLookNFeelSpecificationFromFile('" + file + "') end)";
        // Loaded once for what a first load keeps, then again for the blocks a load makes (each load after
        // the first replaces the looks of the same names).
        ASSERT_EQ(Run(load), "");
        ASSERT_EQ(Global("result"), "ok");
        const unsigned long first = gui::CountedGuiBlocks();
        ASSERT_EQ(Run(load), "");
        const unsigned long made = gui::CountedGuiBlocks() - first;
        ASSERT_GT(made, 100u);
        const unsigned long stride = SweepStride(made);
        unsigned long runs = 0, refused = 0, landed = 0;
        // What the file loaded holds, once a load has been refused (the text of a script's last error is kept
        // for it, in a buffer that grows once).
        gui::RefuseCountedGuiBlock(1);
        ASSERT_EQ(Run(load), "");
        ASSERT_EQ(Run(load), "");
        const size_t held = gui::GuiMemoryInUse();
        const size_t opened = OpenFiles();
        for (unsigned long n = 1; n <= made; n += n < 64 ? 1 : stride) {
            SCOPED_TRACE(n);
            gui::RefuseCountedGuiBlock(n);
            ASSERT_TRUE(heap::RefusalPending());
            ASSERT_EQ(Run(load), "");
            landed += heap::RefusalPending() ? 0 : 1;
            gui::RefuseCountedGuiBlock(0);
            const std::string result = Global("result");
            if (result != "ok") {
                ++refused;
                EXPECT_NE(result.find("is refused: the GUI's memory for scripts holds"), std::string::npos) << result;
            }
            ++runs;
            if (HasFailure())
                break;
        }
        std::printf("%s: %lu counted blocks, %lu runs at a stride of %lu, %lu refused the load, %lu landed\n",
                    file.c_str(), made, runs, stride, refused, landed);
        EXPECT_EQ(landed, runs);
        EXPECT_GT(refused, runs / 2);
        ASSERT_EQ(Run(load), "");
        EXPECT_EQ(Global("result"), "ok");
        // What the refused loads made is freed, the parts the library's reader was reading among them, and
        // the files they opened are closed.
        EXPECT_EQ(gui::GuiMemoryInUse(), held);
        EXPECT_EQ(OpenFiles(), opened);
    }
    // The looks work: a window of each kind drawn.
    ASSERT_EQ(Run("CEGUI.SchemeManager:getSingleton():createFromFile('WindowsLook.scheme')"), "");
    ASSERT_EQ(Run("root:addChild(CEGUI.WindowManager:getSingleton():createWindow('WindowsLook/FrameWindow', 'f'))"),
              "");
    gui->Render();
}

}  // namespace
