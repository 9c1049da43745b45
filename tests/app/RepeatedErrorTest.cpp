// A modder's handler that fails on every time pulse: the terminal and the script log get its report
// whole once, then about a line a second with how many times it came again, and the counts add up
// to every failure, the last ones said as the client ends. Headless: no X server is needed.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <regex>
#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// The repeat lines in `text`: their number, and the failures they count.
void CountRepeats(const std::string& text, size_t* lines, unsigned long* counted) {
    static const std::regex kRepeat(
        "The script error \"gamedata/script/game\\.lua:13: attempt to index upvalue 'state' \\(a nil value\\)\" "
        "came again ([0-9]+) times? in the last [0-9]+\\.[0-9] s");
    *lines = 0;
    *counted = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), kRepeat), end; it != end; ++it) {
        ++*lines;
        *counted += std::stoul((*it)[1].str());
    }
}

TEST(RepeatedError, AHandlerFailingOnEveryPulseIsReportedWholeOnceThenCounted) {
    testsupport::TempDir documents;
    // Twenty windows fail in each pulse, for ten frames: 200 failures, however slow the frames.
    documents.write("gamedata/script/game.lua",
                    "local manager = CGameManager:GetGameManager()\n"
                    "CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())\n"
                    "local wm = CEGUI.WindowManager:getSingleton()\n"
                    "local root = wm:createWindow('DefaultWindow', 'root')\n"
                    "CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)\n"
                    "for i = 1, 20 do\n"
                    "    local child = wm:createWindow('DefaultWindow', 'child' .. i)\n"
                    "    root:addChild(child)\n"
                    "    child:subscribeEvent('Updated', 'OnUpdated')\n"
                    "end\n"
                    "local state = nil\n"
                    "function OnUpdated(args)\n"
                    "    return state.count\n"
                    "end\n"
                    "function GameRunOnce()\n"
                    "    manager:Logic()\n"
                    "end\n"
                    "manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, 'GameRunOnce')\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "10"})) << TANKCLIENT_PATH;
    int status = -1;
    ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client.Output();

    const std::string log = documents.read("lua_log.txt");
    for (const std::string* said : {&client.Output(), &log}) {
        SCOPED_TRACE(said == &log ? "lua_log.txt" : "terminal");
        EXPECT_EQ(apptest::CountIn(*said, "stack traceback:"), 1u) << *said;
        EXPECT_EQ(apptest::CountIn(*said, "Unable to call Lua event handler: 'OnUpdated'"), 1u) << *said;
        size_t lines = 0;
        unsigned long counted = 0;
        CountRepeats(*said, &lines, &counted);
        EXPECT_EQ(counted, 199u) << *said;
        // At most one a frame (each frame may take over a second on a loaded machine) and the last.
        EXPECT_GE(lines, 1u) << *said;
        EXPECT_LE(lines, 12u) << *said;
    }
}

}  // namespace
