// A script's message box on a headless client is one line on the terminal: the script's control
// characters are escaped (a window-title escape, colours, a line of its own) and the whole of each
// string is shown, past a NUL byte.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

namespace {

using apptest::kStartBound;
using apptest::RunningClient;

TEST(HeadlessMessageBox, TheLineEscapesTheScriptsControlCharacters) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua", "CGuiManager:GetGuiManager():ShowSystemMsgBox('Cap\\0tion', "
                                                "'\\27]0;owned\\7\\27[31mred\\nnext\\0hidden')\n"
                                                "print('the box answered') io.stdout:flush()\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "2"})) << TANKCLIENT_PATH;
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << client.Output();
    EXPECT_NE(client.Output().find("MessageBox [Cap\\x00tion]: \\x1b]0;owned\\x07\\x1b[31mred\\nnext\\x00hidden "
                                   "(\xE7\xA1\xAE\xE5\xAE\x9A)\n"),
              std::string::npos)
        << client.Output();
    EXPECT_EQ(client.Output().find('\x1b'), std::string::npos) << client.Output();
    EXPECT_NE(client.Output().find("the box answered"), std::string::npos) << client.Output();
}

}  // namespace
