// A modder's handler that fails on every time pulse: the terminal and the script log get its report
// whole once, then about a line a second with how many times it came again, quoting the head of the
// error, and the counts add up to every failure, the last ones said as the client ends. Headless: no X
// server is needed.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <regex>
#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// The repeat lines in `text` (those of the error whose quoted head is `head`): their number, the
// failures they count and the longest.
void CountRepeats(const std::string& text, const std::string& head, size_t* lines, unsigned long* counted,
                  size_t* longest) {
    static const std::regex kCount("\" came again ([0-9]+) times? in the last [0-9]+\\.[0-9] s$");
    const std::string start = "The script error \"" + head + "\" came again ";
    *lines = 0;
    *counted = 0;
    *longest = 0;
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        std::smatch count;
        if (!std::regex_search(line, count, kCount))
            continue;
        ++*lines;
        *counted += std::stoul(count[1].str());
        *longest = std::max(*longest, line.size());
    }
}

// A modder's handler that fails on every pulse: its report is written whole once, on the terminal and
// in the script log, then counted about once a second (the last count as the client ends); each count
// line quotes the head of the error's first line, however long the message.
TEST(RepeatedError, AHandlerFailingOnEveryPulseIsReportedWholeOnceThenCounted) {
    const std::string longText = std::string(1 << 20, 'x');
    const std::string place = "gamedata/script/game.lua:13: ";
    const struct Case {
        const char* what;
        std::string handler;  // OnUpdated's body, on line 13 of game.lua
        std::string whole;    // the report's first line
        std::string head;     // as the count lines quote it
    } cases[] = {
        {"a short message", "    return state.count\n",
         "gamedata/script/game.lua:13: attempt to index upvalue 'state' (a nil value)",
         "gamedata/script/game.lua:13: attempt to index upvalue 'state' (a nil value)"},
        {"a message of a megabyte", "    error(string.rep('x', 1024 * 1024))\n", place + longText,
         place + std::string(160 - place.size(), 'x') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
                        "function OnUpdated(args)\n" +
                            c.handler +
                            "end\n"
                            "function GameRunOnce()\n"
                            "    manager:Logic()\n"
                            "end\n"
                            "manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, 'GameRunOnce')\n");
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "10"})) << TANKCLIENT_PATH;
        int status = -1;
        ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output().substr(0, 4096);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client.Output().substr(0, 4096);

        const std::string log = documents.read("lua_log.txt");
        for (const std::string* said : {&client.Output(), &log}) {
            SCOPED_TRACE(said == &log ? "lua_log.txt" : "terminal");
            EXPECT_EQ(apptest::CountIn(*said, "stack traceback:"), 1u) << said->substr(0, 4096);
            EXPECT_EQ(apptest::CountIn(*said, "Unable to call Lua event handler: 'OnUpdated'"), 1u)
                << said->substr(0, 4096);
            EXPECT_EQ(apptest::CountIn(*said, c.whole + "\n"), 1u) << said->substr(0, 4096);
            size_t lines = 0, longest = 0;
            unsigned long counted = 0;
            CountRepeats(*said, c.head, &lines, &counted, &longest);
            EXPECT_EQ(counted, 199u) << said->substr(0, 4096);
            // At most one a frame (each frame may take over a second on a loaded machine) and the last.
            EXPECT_GE(lines, 1u) << said->substr(0, 4096);
            EXPECT_LE(lines, 12u) << said->substr(0, 4096);
            EXPECT_LE(longest, 300u);
            // The whole report once, and nothing more of its size.
            EXPECT_LT(said->size(), c.whole.size() + 256 * 1024);
        }
    }
}

}  // namespace
