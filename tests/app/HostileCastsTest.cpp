// The client run with a script that re-types its objects as what they are not: every such cast is
// a script error, the objects stay as they were, and the client runs on and ends with status 0.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// Each cast runs under its own pcall and prints one numbered line, held or refused with the
// message. One refusal therefore does not keep the later casts from running, and the output shows
// the outcome of each.
TEST(HostileCasts, CastsToWhatTheObjectIsNotAreScriptErrorsAndTheClientRunsOn) {
    testsupport::TempDir documents;
    // Four of the five entries go on to use the result, by a call or a field write, so a cast that
    // wrongly held would act on an object of another type. The fourth passes a file handle of
    // Lua's own io library, a userdata that belongs to none of the bound classes, and the fifth a
    // value the script has just constructed.
    documents.write("gamedata/script/game.lua",
                    "local gm = CGameManager:GetGameManager()\n"
                    "local casts = {\n"
                    "  function() tolua.cast(gm, 'CSHttpDownloader'):Release() end,\n"
                    "  function() tolua.cast(gm.m_pInputManager, 'CGameManager').m_bStartProfile = true end,\n"
                    "  function() tolua.cast(gm, 'IDownloaderListener') end,\n"
                    "  function() tolua.cast(io.stdout, 'CGameManager'):ReleaseInstance() end,\n"
                    "  function() tolua.cast(D3D_Engine._POINT3(1, 2, 3), 'CGameManager'):ReleaseInstance() end,\n"
                    "}\n"
                    "for i, cast in ipairs(casts) do\n"
                    "  local ok, message = pcall(cast)\n"
                    "  print(ok and ('cast ' .. i .. ' held') or ('cast ' .. i .. ' refused: ' .. message))\n"
                    "end\n"
                    "print('profile ' .. tostring(gm.m_bStartProfile))\n"
                    "io.stdout:flush()\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "3"})) << TANKCLIENT_PATH;
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
    // The exit code means something only after a normal exit, so WIFEXITED is tested first; a
    // client killed by a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client.Output();
    const std::string output = client.Output();
    // The numbers follow the order of the script's `casts` table, so reordering its entries means
    // renumbering these lines. The last line reads the flag back from the real game manager after
    // all the casts.
    for (const char* line :
         {"cast 1 refused: error in function 'cast': the object is a CGameManager, not a CSHttpDownloader",
          "cast 2 refused: error in function 'cast': the object is a CInputManager, not a CGameManager",
          "cast 3 refused: error in function 'cast': the object is a CGameManager, not a IDownloaderListener",
          "cast 4 refused: error in function 'cast': the value is a userdata of no class of the scripts, not a "
          "CGameManager",
          "cast 5 refused: error in function 'cast': the object is a D3D_Engine::_POINT3, not a CGameManager",
          "profile false"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    // Catches a cast added to the table without a line in the list above. The search covers the
    // whole output, so any other text containing " held" would fail it too.
    EXPECT_EQ(output.find(" held"), std::string::npos) << output;
}

}  // namespace
