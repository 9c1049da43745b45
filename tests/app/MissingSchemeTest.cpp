// A script asking for a scheme the bundle and the library lack: the client says once which file
// was not found and every place it looked (the documents directory, the bundle, the library's data
// folders), with the data path as the file layer reads it.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

TEST(MissingScheme, TheErrorNamesThePlacesSearchedOnce) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua",
                    "local manager = CGameManager:GetGameManager()\n"
                    "CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())\n"
                    "CEGUI.SchemeManager:getSingleton():createFromFile('Nowhere.scheme')\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "2"})) << TANKCLIENT_PATH;
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
    const std::string& out = client.Output();
    const std::string said =
        "Nowhere.scheme was not found (looked in " + documents.path() + "/gamedata/gui/schemes/nowhere.scheme, ";
    EXPECT_EQ(apptest::CountIn(out, said), 1u) << out;
    EXPECT_EQ(apptest::CountIn(out, "Nowhere.scheme"), apptest::CountIn(out, said) * 2)
        << out;  // the name and the library's path
    EXPECT_NE(out.find("/gamedata/gui/schemes/nowhere.scheme and "), std::string::npos) << out;
    EXPECT_NE(out.find("/{schemes,imagesets,fonts,layouts,looknfeel,animations,xml_schemas,lua_scripts}/"
                       "Nowhere.scheme)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Gui//"), std::string::npos) << out;
}

}  // namespace
