// The client run with a start script that tries what the GUI library holds for scripts: a CEGUI 0.7
// size's fields kept past the size, names the library would cut or that are taken; each attempt is a
// script error or works on the script's own values, and the client ends with status 0. And a GUI of
// many windows does not hold the end past its grace.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

const char kStartGui[] = "local manager = CGameManager:GetGameManager()\n"
                         "CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())\n"
                         "wm = CEGUI.WindowManager:getSingleton()\n"
                         "root = wm:createWindow('DefaultWindow', 'bounded')\n"
                         "CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)\n";

TEST(ScriptBounds, SizesFieldsAndNamesAreScriptErrorsOrTheScriptsOwnAndTheClientRunsOn) {
    const std::vector<apptest::ScriptCase> cases = {
        {"local x = CEGUI.USize(CEGUI.UDim(0, 12345), CEGUI.UDim(0, 2)).x collectgarbage() "
         "local keep = {} for i = 1, 2000 do keep[i] = CEGUI.UDim(i, 9) end collectgarbage() "
         "assert(x.offset == 12345, 'read ' .. x.offset) x.offset = 7777 "
         "for i, u in ipairs(keep) do assert(u.offset == 9, 'UDim ' .. i .. ' changed by the write') end",
         "ok"},
        {"local w = root:createChild('DefaultWindow', 'least') local y = w:getMinSize().y wm:destroyWindow(w) "
         "return y.offset",
         "argument #1 is a destroyed object"},
        {"wm:createWindow('DefaultWindow', 'a\\0b')", "argument #3 holds a NUL byte (at byte 2 of 3)"},
        {"local old = wm:createWindow('DefaultWindow', 'Old') wm:createWindow('DefaultWindow', 'Dup') "
         "root:addChild(old) local ok = pcall(old.setName, old, 'Dup') assert(old:getName() == 'Old') "
         "old:setName('Dup')",
         "another window is named 'Dup' (full names are unique): the window keeps its name 'Old'"},
    };
    apptest::ExpectScriptCases(kStartGui, cases);
}

// The GUI's teardown after SIGTERM destroys its windows only while the end is within its grace (made
// short here): the windows left then are the process's end's to free, and the client ends soon after.
// The windows are made a thousand a frame, ten trees of a thousand under the root and two thousand of
// no parent, so that the start's first-frame bound does not hold them: and in trees, as the library
// checks a new child's name against each of its siblings' (ten thousand siblings cost it 16 s of an
// idle core, and a busy machine several times that), where the count, not the shape, is the point.
TEST(ScriptBounds, AGuiOfManyWindowsDoesNotHoldTheEndPastItsGrace) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua",
                    std::string(kStartGui) +
                        "local frames = 0\n"
                        "function MakeSome()\n"
                        "  frames = frames + 1\n"
                        "  if frames <= 10 then\n"
                        "    local tree = root:createChild('DefaultWindow')\n"
                        "    for i = 1, 999 do tree:createChild('DefaultWindow') end\n"
                        "  elseif frames <= 12 then\n"
                        "    for i = 1, 1000 do wm:createWindow('DefaultWindow') end\n"
                        "  end\n"
                        "  if frames == 12 then print('the windows are made') io.stdout:flush() end\n"
                        "  return true\n"
                        "end\n"
                        "CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "
                        "'MakeSome')\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless"}, {"TANKCLIENT_END_GRACE_MS=100"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the windows are made", kStartBound)) << client.Output();
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Signal(SIGTERM));
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << client.Output();
    const long long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    std::printf("12,000 windows: ended %lld ms after SIGTERM\n", took);
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << client.Output();
    EXPECT_NE(client.Output().find("the client's end is past its grace: the GUI's "), std::string::npos)
        << client.Output();
    EXPECT_NE(client.Output().find("windows left are not freed"), std::string::npos) << client.Output();
}

}  // namespace
