// A modder's GUI files with mistakes in them, as the client reads them from the game's data: a
// file whose XML breaks is refused naming that file (not the scheme that named it) and the line
// and column where it breaks, in the script's error and in the GUI's log; a look that names an
// image nobody defined is named, with its file, once on the terminal, in the script log and in the
// GUI's log. Headless: no X server is needed.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

const char kStart[] = "local manager = CGameManager:GetGameManager()\n"
                      "CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())\n";

// A look of its own file, drawing the image `image` (its line 14 closes the imagery section).
std::string LookFile(const std::string& image, bool closed = true) {
    return std::string("<?xml version=\"1.0\" ?>\n"
                       "<Falagard version=\"7\">\n"
                       "    <WidgetLook name=\"Mod/Box\">\n"
                       "        <ImagerySection name=\"main\">\n"
                       "            <ImageryComponent>\n"
                       "                <Area>\n"
                       "                    <Dim type=\"LeftEdge\"><AbsoluteDim value=\"0\" /></Dim>\n"
                       "                    <Dim type=\"TopEdge\"><AbsoluteDim value=\"0\" /></Dim>\n"
                       "                    <Dim type=\"Width\"><UnifiedDim scale=\"1\" type=\"Width\" /></Dim>\n"
                       "                    <Dim type=\"Height\"><UnifiedDim scale=\"1\" type=\"Height\" /></Dim>\n"
                       "                </Area>\n"
                       "                <Image name=\"") +
           image + "\" />\n" + (closed ? "            </ImageryComponent>\n" : "\n") +
           "        </ImagerySection>\n"
           "        <StateImagery name=\"Enabled\"><Layer><Section section=\"main\" /></Layer></StateImagery>\n"
           "    </WidgetLook>\n"
           "</Falagard>\n";
}

const char kScheme[] =
    "<?xml version=\"1.0\" ?>\n"
    "<GUIScheme version=\"5\" name=\"Mod\">\n"
    "    <LookNFeel filename=\"mod.looknfeel\" />\n"
    "    <WindowRendererSet filename=\"CEGUICoreWindowRendererSet\" />\n"
    "    <FalagardMapping windowType=\"Mod/Box\" targetType=\"DefaultWindow\" renderer=\"Core/Default\" "
    "lookNFeel=\"Mod/Box\" />\n"
    "</GUIScheme>\n";

// Runs the client headless on `documents` for three frames; its output.
std::string RunOnDocuments(const testsupport::TempDir& documents) {
    RunningClient client;
    if (!client.Start(documents.path(), {"--headless", "--frames", "3"}))
        return "the client did not start";
    int status = -1;
    if (!client.WaitForEnd(kStartBound + kEndBound, &status))
        return "the client did not end:\n" + client.Output();
    return client.Output();
}

TEST(GuiFileMistakes, BrokenXmlIsRefusedNamingItsFileLineAndColumn) {
    const struct Case {
        const char* what;
        const char* file;  // under gamedata/gui/
        std::string text;
        const char* call;  // the script's load
        std::string said;
    } cases[] = {
        {"a layout with an element not closed", "layouts/broken.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout version=\"4\">\n"
         "    <Window type=\"DefaultWindow\" name=\"Root\">\n"
         "        <Property name=\"Area\" value=\"{{0,0},{0,0},{1,0},{1,0}}\" />\n"
         "        <Window type=\"DefaultWindow\" name=\"Ok\">\n"
         "            <Property name=\"Text\" value=\"OK\" />\n"
         "    </Window>\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('broken.layout')",
         "GUI file broken.layout is not well-formed XML: line 8, column 1: Error reading end tag."},
        {"a look broken, named by a scheme", "looknfeel/mod.looknfeel", LookFile("NoSuch/Image", false),
         "CEGUI.SchemeManager:getSingleton():createFromFile('mod.scheme')",
         "GUI file mod.looknfeel is not well-formed XML: line 14, column 9: Error reading end tag."},
        {"a layout of CEGUI 0.7's form with an element not closed", "layouts/old.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout>\n"
         "    <Window Type=\"DefaultWindow\" Name=\"Root\">\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('old.layout')",
         "GUI file old.layout refused: it is not well-formed XML: Error reading end tag. (line 4, column 1)"},
        // Indented with tabs: a tab is one column.
        {"a layout indented with tabs, an element not closed", "layouts/tabbed.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout version=\"4\">\n"
         "\t<Window type=\"DefaultWindow\" name=\"Root\">\n"
         "\t\t<Window type=\"DefaultWindow\" name=\"Ok\">\n"
         "\t</Window>\n"
         "\t</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('tabbed.layout')",
         "GUI file tabbed.layout is not well-formed XML: line 6, column 2: Error reading end tag."},
        // What TinyXML reads leniently, every other XML tool refuses.
        {"a layout with an attribute value not in quotes", "layouts/unquoted.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout version=\"4\">\n"
         "\t<Window type=\"TaharezLook/FrameWindow\" name=F>\n"
         "\t</Window>\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('unquoted.layout')",
         "GUI file unquoted.layout is not well-formed XML: line 3, column 46: The value of the attribute name in "
         "<Window> is not in quotes (write name=\"F\")."},
        {"a look with a bare '&' in a value, named by a scheme", "looknfeel/mod.looknfeel",
         LookFile("Tom & Jerry"), "CEGUI.SchemeManager:getSingleton():createFromFile('mod.scheme')",
         "GUI file mod.looknfeel is not well-formed XML: line 12, column 34: A bare '&' in an attribute's value "
         "(write &amp; for the character itself)."},
        {"a layout of CEGUI 0.7's form with an attribute value not in quotes", "layouts/oldunquoted.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout>\n"
         "    <Window Type=\"DefaultWindow\" Name=Root>\n"
         "        <Property Name=\"Text\" Value=\"Tom &amp; Jerry\" />\n"
         "    </Window>\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('oldunquoted.layout')",
         "GUI file oldunquoted.layout refused: it is not well-formed XML: The value of the attribute Name in <Window> "
         "is not in quotes (write Name=\"Root\"). (line 3, column 39)"},
        {"a layout of CEGUI 0.7's form with a bare '&' in a value", "layouts/oldamp.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout>\n"
         "    <Window Type=\"DefaultWindow\" Name=\"Root\">\n"
         "        <Property Name=\"Text\" Value=\"Tom & Jerry\" />\n"
         "    </Window>\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('oldamp.layout')",
         "GUI file oldamp.layout refused: it is not well-formed XML: A bare '&' in an attribute's value (write &amp; "
         "for the character itself). (line 4, column 42)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir documents;
        documents.write(std::string("gamedata/gui/") + c.file, c.text);
        documents.write("gamedata/gui/schemes/mod.scheme", kScheme);
        documents.write("gamedata/script/game.lua", std::string(kStart) + "print(pcall(function() " + c.call +
                                                        " end))\n"
                                                        "io.stdout:flush()\n");
        const std::string output = RunOnDocuments(documents);
        const size_t at = output.find("false\t");
        ASSERT_NE(at, std::string::npos) << output;
        const std::string error = output.substr(at, output.find('\n', at) - at);
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(error.find("mod.scheme"), std::string::npos) << error;
        EXPECT_NE(documents.read("cegui.log").find(c.said), std::string::npos) << documents.read("cegui.log");
    }
}

TEST(GuiFileMistakes, ALookNamingAnUndefinedImageIsNamedWithItsFileOnce) {
    testsupport::TempDir documents;
    documents.write("gamedata/gui/looknfeel/mod.looknfeel", LookFile("NoSuch/Image"));
    documents.write("gamedata/gui/schemes/mod.scheme", kScheme);
    documents.write("gamedata/script/game.lua",
                    std::string(kStart) +
                        "CEGUI.SchemeManager:getSingleton():createFromFile('mod.scheme')\n"
                        "local box = CEGUI.WindowManager:getSingleton():createWindow('Mod/Box', 'box')\n"
                        "CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(box)\n");
    const std::string output = RunOnDocuments(documents);
    const std::string said =
        "Look Mod/Box in mod.looknfeel names the image NoSuch/Image, which is not defined: the look draws nothing "
        "in its place";
    EXPECT_EQ(apptest::CountIn(output, said), 1u) << output;
    EXPECT_EQ(apptest::CountIn(documents.read("lua_log.txt"), said), 1u) << documents.read("lua_log.txt");
    EXPECT_EQ(apptest::CountIn(documents.read("cegui.log"), said), 1u) << documents.read("cegui.log");
}

}  // namespace
