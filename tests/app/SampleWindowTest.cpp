// The sample as a new player meets it in a real window (an X server of the test's own, xdotool as
// the mouse): the window's title names the documents directory given relatively as its whole path,
// and the rich-text window's close button, pressed, hides it as the sample window's does. Skipped
// where Xvfb or xdotool is missing.
#include "RunningClient.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using apptest::Clock;
using apptest::kStartBound;
using apptest::RunningClient;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SampleWindow, TheRichTextWindowsCloseButtonHidesItAndTheTitleNamesTheWholeDocumentsPath) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is missing";
    testsupport::XServer server;
    if (!server.StartPrivate("1280x800x24"))
        GTEST_SKIP() << "Xvfb cannot start";
    testsupport::TempDir place;
    // Given relatively, as a player types it in the folder they are in.
    const std::string relative = std::filesystem::relative(place.path() + "/docs").string();
    ASSERT_EQ(relative.front() == '/', false) << relative;
    RunningClient client;
    ASSERT_TRUE(client.Start(relative, {"--size", "1136x640"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("applicationDidBecomeActive", kStartBound)) << client.Output();
    std::string window = apptest::Xdotool("search --onlyvisible --name '^Tank - '");
    ASSERT_NE(window, "<failed>");
    window = window.substr(0, window.find('\n'));

    // The title: the whole path, the home folder written "~".
    std::string shown = std::filesystem::weakly_canonical(place.path() + "/docs").string();
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.size() > 1 && shown.compare(0, home.size(), home) == 0 && shown[home.size()] == '/')
        shown = "~" + shown.substr(home.size());
    EXPECT_EQ(apptest::Xdotool("getwindowname " + window), "Tank - " + shown + "\n");

    // The player clicks into the name field (the GUI then stays through the round's sights), then
    // presses the rich-text window's close button; each is pressed again while the GUI is away.
    const std::string log = place.path() + "/docs/lua_log.txt";
    const auto deadline = Clock::now() + kStartBound;
    auto pressUntilLogged = [&](int x, int y, const char* line) {
        while (ReadAll(log).find(line) == std::string::npos && Clock::now() < deadline && client.Pid() > 0) {
            apptest::Xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                             " click 1");
            client.WaitForOutput("\x01 nothing the client prints", std::chrono::seconds(1));
        }
        return ReadAll(log).find(line) != std::string::npos;
    };
    ASSERT_TRUE(pressUntilLogged(567, 314, "gui.lua: the window is in use")) << ReadAll(log) << client.Output();
    ASSERT_TRUE(pressUntilLogged(1095, 538, "gui.lua: rich-text window closed")) << ReadAll(log) << client.Output();
    EXPECT_EQ(ReadAll(log).find("gui.lua: window closed"), std::string::npos) << "the sample window stays";
}

}  // namespace
