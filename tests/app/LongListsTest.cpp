// The client with a start script that fills a combo box with 10,000 items and a multi-column list
// with 4,000 rows of 3 columns, as a shop or a ranking fills them, reaches its first frame and ends
// in order. The script prints how long the fills took (for the record, not checked).
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// Runs the client headless on a script that fills both lists while it loads and defines and
// registers OnFrame afterwards, so the first-frame line cannot appear before the lists are full.
// The script prints the counts the widgets report; the test waits for the frame line, then for the
// end of the process, and checks the exit status and those counts in the collected output. Both
// prints flush, so their text does not sit in a buffer while the test waits.
constexpr char kStartScript[] = R"(
local manager = CGameManager:GetGameManager()
local gui = CGuiManager:GetGuiManager()
assert(gui:Initialize(manager:GetWidth(), manager:GetHeight()), "the GUI did not start")
CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
CEGUI.FontManager:getSingleton():createFromFile("DejaVuSans-10.font")
local context = CEGUI.System:getSingleton():getDefaultGUIContext()
context:setDefaultFont("DejaVuSans-10")
local wm = CEGUI.WindowManager:getSingleton()
local root = wm:createWindow("DefaultWindow", "root")
context:setRootWindow(root)

local started = os.clock()
local combo = tolua.cast(wm:createWindow("TaharezLook/Combobox", "shop"), "CEGUI::Combobox")
combo:setProperty("Area", "{{0,10},{0,10},{0,150},{0,160}}")
root:addChild(combo)
for i = 1, 10000 do
    combo:addItem(CEGUI.createListboxTextItem("#cFFCC00item " .. i .. "#n costs " .. (i % 97)))
end
local comboDone = os.clock()
local grid = tolua.cast(wm:createWindow("TaharezLook/MultiColumnList", "ranking"), "CEGUI::MultiColumnList")
grid:setProperty("Area", "{{0,160},{0,10},{0,150},{0,160}}")
root:addChild(grid)
grid:addColumn("Name", 0, CEGUI.UDim(0.4, 0))
grid:addColumn("Level", 1, CEGUI.UDim(0.3, 0))
grid:addColumn("State", 2, CEGUI.UDim(0.3, 0))
for i = 1, 4000 do
    local row = grid:addRow()
    grid:setItem(CEGUI.createListboxTextItem("#cFFCC00player " .. i), 0, row)
    grid:setItem(CEGUI.createListboxTextItem("level " .. (i % 60)), 1, row)
    grid:setItem(CEGUI.createListboxTextItem("#c00FF00online"), 2, row)
end
local gridDone = os.clock()
print(string.format("lists filled: %d items and %d rows; combo box %.2f s, multi-column list %.2f s",
                    combo:getItemCount(), grid:getRowCount(), comboDone - started, gridDone - comboDone))
io.stdout:flush()

local frames = 0
function OnFrame()
    frames = frames + 1
    if frames == 1 then
        print("the lists' first frame")
        io.stdout:flush()
    end
    return true
end
manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "OnFrame")
)";

TEST(LongLists, AStartScriptFillsAComboBoxAndAMultiColumnListAndReachesItsFirstFrame) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua", kStartScript);
    RunningClient client;
    // OnFrame prints in its first call, and the frame limit lets the client end without being
    // stopped by the test.
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "3"})) << TANKCLIENT_PATH;
    // The fills come before this line, so kStartBound has to cover them as well as the start.
    ASSERT_TRUE(client.WaitForOutput("the lists' first frame", kStartBound)) << client.Output();
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << client.Output();
    // WEXITSTATUS has a meaning only after a normal exit, so an end by a signal stops the test
    // here.
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << client.Output();
    // A dropped item or row would change these counts.
    EXPECT_NE(client.Output().find("lists filled: 10000 items and 4000 rows"), std::string::npos) << client.Output();
    // The EXPECT above does not stop the test, and substr throws when it starts at npos, hence the
    // check before cutting out the line with the timings.
    const size_t at = client.Output().find("lists filled");
    if (at != std::string::npos)
        std::printf("%s\n", client.Output().substr(at, client.Output().find('\n', at) - at).c_str());
}

}  // namespace
