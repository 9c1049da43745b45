// A bundle folder that does not exist, is no folder or holds no main script is refused as every
// other bad option is: status 2 and a line naming the value, before anything starts.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

namespace {

using apptest::kStartBound;
using apptest::RunningClient;

TEST(BundleOption, AFolderWithoutTheMainScriptIsRefusedWithStatus2) {
    testsupport::TempDir bundles;
    bundles.write("file/plain", "not a folder");
    bundles.write("noscript/gamedata/script/other.lua", "print('not the main script')\n");
    ASSERT_EQ(mkdir((bundles.path() + "/empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((bundles.path() + "/noscript/gamedata/script/game.lua").c_str(), 0755), 0)
        << "a folder named like the main script";
    const std::string refused =
        "--bundle takes a folder holding the game's main script gamedata/script/game.lua, not \"";
    const struct Case {
        std::string bundle;
        std::string line;
    } cases[] = {
        {bundles.path() + "/nonexistent", refused + bundles.path() + "/nonexistent\": No such file or directory"},
        {bundles.path() + "/file/plain", refused + bundles.path() + "/file/plain\": it is not a folder"},
        {bundles.path() + "/empty", refused + bundles.path() + "/empty\": it has no gamedata/script/game.lua"},
        {bundles.path() + "/noscript", refused + bundles.path() + "/noscript\": it has no gamedata/script/game.lua"},
        // As every option's empty value.
        {"", "--bundle needs DIR: the value given is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        testsupport::TempDir documents;
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--bundle", c.bundle, "--headless", "--frames", "3"}))
            << TANKCLIENT_PATH;
        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kStartBound, &status)) << "the client still runs:\n" << client.Output();
        ASSERT_TRUE(WIFEXITED(status)) << client.Output();
        EXPECT_EQ(WEXITSTATUS(status), 2) << client.Output();
        EXPECT_NE(client.Output().find(c.line), std::string::npos) << client.Output();
        // Refused before the shell started: nothing was drawn, nothing written in the documents.
        EXPECT_EQ(client.Output().find("applicationDidBecomeActive"), std::string::npos) << client.Output();
    }
}

}  // namespace
