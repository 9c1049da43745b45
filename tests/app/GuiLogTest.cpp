// The GUI log as a modder reads it after two mistakes of theirs, a layout that is not there and a
// typo in a widget type: each error on one line, named by what the modder wrote, by its kind and
// reason, with no backtrace and no place in the sources the library or the client was built from.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

TEST(GuiLog, AModdersMistakeIsOneLineNamedByWhatTheyWrote) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua",
                    "local manager = CGameManager:GetGameManager()\n"
                    "CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())\n"
                    "CEGUI.SchemeManager:getSingleton():createFromFile('TaharezLook.scheme')\n"
                    "local wm = CEGUI.WindowManager:getSingleton()\n"
                    "print(pcall(wm.loadLayoutFromFile, wm, 'MyMissing.layout'))\n"
                    "print(pcall(wm.createWindow, wm, 'TaharezLook/Buton', 'ok'))\n"
                    "io.stdout:flush()\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "2"})) << TANKCLIENT_PATH;
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
    const std::string log = documents.read("cegui.log");
    ASSERT_NE(client.Output().find("TaharezLook/Buton"), std::string::npos) << client.Output();

    const struct {
        const char* written;  // by the modder
        const char* kind;
    } rows[] = {{"MyMissing.layout", "(Error)\tCEGUI::FileIOException: "},
                {"'TaharezLook/Buton'", "(Error)\tCEGUI::UnknownObjectException: "}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        std::string said;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.find(row.written) != std::string::npos)
                said += line + "\n";
        EXPECT_EQ(apptest::CountIn(said, "\n"), 1u) << said;
        EXPECT_EQ(said.rfind(row.kind, 0), 0u) << said;
    }
    for (const char* unwanted : {"Backtrace", "\t#0 ", "\t#1 ", ".cpp:", "/src/gui/", "in function '"})
        EXPECT_EQ(log.find(unwanted), std::string::npos) << unwanted << "\n" << log;
}

}  // namespace
