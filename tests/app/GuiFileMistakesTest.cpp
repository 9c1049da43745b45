// A modder's GUI files with mistakes in them, as the client reads them from the game's data: a
// file that is not well-formed XML is refused naming that file (not the scheme that named it) and
// the line and column where it breaks, a file that is missing or not what its name says is named
// with the file that asked for it, a misspelt name with the window and the nearest names, in the
// script's error and in the GUI's log; a look that names an image nobody defined, or a layout a
// property its window lacks, is named with its file once on the terminal, in the script log and in
// the GUI's log. Headless: no X server is needed.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// Goes in front of every script these tests write, since each one uses CEGUI's singletons right
// after it: the GUI is set up first, at the width and height the game manager gives. It ends in a
// line break, so the script's own text can simply be appended.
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

// The scheme ties the window type Mod/Box to the look that LookFile writes. Three names have to
// agree for that: the file mod.looknfeel, the look Mod/Box and the mapping's lookNFeel. The tests
// store it as mod.scheme in gamedata/gui/schemes/, the name their scripts load it by.
const char kScheme[] =
    "<?xml version=\"1.0\" ?>\n"
    "<GUIScheme version=\"5\" name=\"Mod\">\n"
    "    <LookNFeel filename=\"mod.looknfeel\" />\n"
    "    <WindowRendererSet filename=\"CEGUICoreWindowRendererSet\" />\n"
    "    <FalagardMapping windowType=\"Mod/Box\" targetType=\"DefaultWindow\" renderer=\"Core/Default\" "
    "lookNFeel=\"Mod/Box\" />\n"
    "</GUIScheme>\n";

// A layout whose window (on line 3) has `count` attributes, and the column of the first past the bound.
std::string ManyAttributes(int count) {
    // The attributes type and name written here count towards `count`, which is why the numbering
    // below begins at 2.
    std::string text =
        "<?xml version=\"1.0\" ?>\n<GUILayout version=\"4\">\n    <Window type=\"DefaultWindow\" name=\"W\"";
    // Attribute aN is number N + 1 of the element, type and name being the first two. The last one
    // written is a(count - 1), which makes `count` in all, each with a name of its own, so that no
    // attribute given twice is refused before the bound is reached.
    for (int i = 2; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    // The window closes itself and the layout is closed after it, so the number of attributes is
    // the one thing wrong with the text.
    return text + " />\n</GUILayout>\n";
}
// Works the expected column out from the text itself, so it follows any change to the window's
// opening or to the way the attributes are written.
int ManyAttributesColumn() {
    // 1100 attributes are enough to contain a1024, the 1025th and so the first past 1024.
    // Everything before it is the same as in the text with 40,000, so the column found here holds
    // for that one too.
    const std::string text = ManyAttributes(1100);
    // The search begins with the four spaces of the indent, so `line` is the offset of the line's
    // first character and not of its '<'.
    const size_t line = text.find("    <Window");
    // The search finds the space before the attribute: one step moves on to its name, the other
    // turns an offset from 0 into a column from 1. Worked through: 41 characters up to name="W",
    // then 56 for a2 to a9, 720 for a10 to a99, 8100 for a100 to a999 and 240 for a1000 to a1023
    // put the space at offset 9157, so the column is 9159.
    return static_cast<int>(text.find(" a1024=", line) - line) + 2;
}

// Runs the client headless on `documents` for three frames; its output.
std::string RunOnDocuments(const testsupport::TempDir& documents) {
    // A client that does not start or end is reported in the returned text, not by an assertion:
    // gtest's fatal assertions work only in functions that return void. The callers print this
    // text when a check on it fails, so the reason shows up there.
    RunningClient client;
    // With a number of frames given, the client is expected to end by itself; no signal is sent as
    // in the tests of the other files.
    if (!client.Start(documents.path(), {"--headless", "--frames", "3"}))
        return "the client did not start";
    int status = -1;
    // One wait covers the start, the frames and the end, so it is given both bounds added up. It
    // also means that the log files are read only after the client has ended.
    if (!client.WaitForEnd(kStartBound + kEndBound, &status))
        return "the client did not end:\n" + client.Output();
    return client.Output();
}

// Each mistake fails the script's call with an error that names the file that holds it (not the scheme
// that named that file) and what to mend, and the GUI's log has it too.
TEST(GuiFileMistakes, EachIsRefusedNamingItsFileAndWhatToMend) {
    // Put before a call that needs the TaharezLook types registered, as the nearest names expected
    // there are theirs. The space at the end separates the two Lua statements, which share a line
    // inside the pcall.
    const char* const kTaharez = "CEGUI.SchemeManager:getSingleton():createFromFile('TaharezLook.scheme') ";
    // One mistake for each row: the file to write, the call that makes the client read it, and
    // what the error and the GUI's log must and must not say. The rows run apart from each other,
    // so two of them may use the same file name, as wide.layout and typo.layout do.
    const struct Case {
        const char* what;
        // Empty when the mistake is in the script's call itself; no file is written then.
        const char* file;  // under gamedata/gui/
        // Lines and columns in the expected errors count from 1 in this text as written, with a CR
        // LF pair as one line end and a tab as one column. For the value not in quotes, the tab is
        // column 1, <Window begins at 2, type at 10 and name at 41, so F is at column 46. An end
        // tag that does not match is placed at its '<', an attribute given twice at the second
        // one's name. Changing the indent or an earlier attribute of a row moves the numbers in
        // its error.
        std::string text;
        std::string call;                 // the script's load
        // Each piece is looked for on its own, in no order. A row can so leave out the parts that
        // depend on the machine or on the data, such as the directories after "looked in" or how
        // many types the loaded schemes give.
        std::vector<std::string> said;    // in the script's error
        // Filled in where the log holds less than the error: for the misspelt property it is
        // checked only for the sentence about the set, while the window and the nearest name are
        // expected in the script's error alone.
        std::vector<std::string> logged;  // in cegui.log (none: what the error says)
        // Words that would show the error blaming the wrong file, such as mod.scheme for a broken
        // look, or falling back on a general message that does not help a modder, such as "see
        // error(s) above".
        const char* unsaid;               // not in the error ("": nothing to check)
        // These two come last and have defaults so that rows without a second file can leave them
        // out. The font row uses them: bad.font is sound XML, and the mistake is in the bad.ttf it
        // names.
        const char* other = "";           // one more file (under gamedata/gui/) and its text
        std::string otherText = "";
    } cases[] = {
        {"a layout with an element not closed",
         "layouts/broken.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout version=\"4\">\n"
         "    <Window type=\"DefaultWindow\" name=\"Root\">\n"
         "        <Property name=\"Area\" value=\"{{0,0},{0,0},{1,0},{1,0}}\" />\n"
         "        <Window type=\"DefaultWindow\" name=\"Ok\">\n"
         "            <Property name=\"Text\" value=\"OK\" />\n"
         "    </Window>\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('broken.layout')",
         {"GUI file broken.layout is not well-formed XML: line 8, column 1: The end tag </GUILayout> closes <Window>, "
          "opened on line 3 (write </Window> before it)."},
         {},
         "mod.scheme"},
        {"a look broken, named by a scheme",
         "looknfeel/mod.looknfeel",
         LookFile("NoSuch/Image", false),
         "CEGUI.SchemeManager:getSingleton():createFromFile('mod.scheme')",
         {"GUI file mod.looknfeel is not well-formed XML: line 14, column 9: The end tag </ImagerySection> closes "
          "<ImageryComponent>, opened on line 5 (write </ImageryComponent> before it)."},
         {},
         "mod.scheme"},
        {"a layout of CEGUI 0.7's form with an element not closed",
         "layouts/old.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout>\n"
         "    <Window Type=\"DefaultWindow\" Name=\"Root\">\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('old.layout')",
         {"GUI file old.layout is not well-formed XML: line 4, column 1: The end tag </GUILayout> closes <Window>, "
          "opened on line 3 (write </Window> before it)."},
         {},
         "mod.scheme"},
        // Indented with tabs: a tab is one column.
        {"a layout indented with tabs, an element not closed",
         "layouts/tabbed.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout version=\"4\">\n"
         "\t<Window type=\"DefaultWindow\" name=\"Root\">\n"
         "\t\t<Window type=\"DefaultWindow\" name=\"Ok\">\n"
         "\t</Window>\n"
         "\t</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('tabbed.layout')",
         {"GUI file tabbed.layout is not well-formed XML: line 6, column 2: The end tag </GUILayout> closes <Window>, "
          "opened on line 3 (write </Window> before it)."},
         {},
         "mod.scheme"},
        // What TinyXML reads leniently, every other XML tool refuses.
        {"a layout with an attribute value not in quotes",
         "layouts/unquoted.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout version=\"4\">\n"
         "\t<Window type=\"TaharezLook/FrameWindow\" name=F>\n"
         "\t</Window>\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('unquoted.layout')",
         {"GUI file unquoted.layout is not well-formed XML: line 3, column 46: The value of the attribute name in "
          "<Window> is not in quotes (write name=\"F\")."},
         {},
         "mod.scheme"},
        {"a look with a bare '&' in a value, named by a scheme",
         "looknfeel/mod.looknfeel",
         LookFile("Tom & Jerry"),
         "CEGUI.SchemeManager:getSingleton():createFromFile('mod.scheme')",
         {"GUI file mod.looknfeel is not well-formed XML: line 12, column 34: A bare '&' in an attribute's value "
          "(write &amp; for the character itself)."},
         {},
         "mod.scheme"},
        {"a layout of CEGUI 0.7's form with an attribute value not in quotes",
         "layouts/oldunquoted.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout>\n"
         "    <Window Type=\"DefaultWindow\" Name=Root>\n"
         "        <Property Name=\"Text\" Value=\"Tom &amp; Jerry\" />\n"
         "    </Window>\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('oldunquoted.layout')",
         {"GUI file oldunquoted.layout is not well-formed XML: line 3, column 39: The value of the attribute Name in "
          "<Window> is not in quotes (write Name=\"Root\")."},
         {},
         "mod.scheme"},
        {"a layout of CEGUI 0.7's form with a bare '&' in a value",
         "layouts/oldamp.layout",
         "<?xml version=\"1.0\" ?>\n"
         "<GUILayout>\n"
         "    <Window Type=\"DefaultWindow\" Name=\"Root\">\n"
         "        <Property Name=\"Text\" Value=\"Tom & Jerry\" />\n"
         "    </Window>\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('oldamp.layout')",
         {"GUI file oldamp.layout is not well-formed XML: line 4, column 42: A bare '&' in an attribute's value (write "
          "&amp; for the character itself)."},
         {},
         "mod.scheme"},
        // The check's own words, in both forms: the end tag that does not match and the one to write, the
        // attribute given twice, a stray '&' between attributes.
        {"a layout with an end tag misspelt",
         "layouts/misspelt.layout",
         "<?xml version=\"1.0\" ?>\n<GUILayout version=\"4\">\n    <Window type=\"DefaultWindow\" name=\"Root\">\n"
         "    </Windw>\n</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('misspelt.layout')",
         {"GUI file misspelt.layout is not well-formed XML: line 4, column 5: The end tag </Windw> closes <Window>, "
          "opened on line 3 (write </Window> in its place)."},
         {},
         "Error"},
        {"a layout saved with CR LF line ends, an end tag misspelt",
         "layouts/crlf.layout",
         "<?xml version=\"1.0\" ?>\r\n<GUILayout version=\"4\">\r\n\r\n    <Window type=\"DefaultWindow\" "
         "name=\"Root\">\r\n"
         "    </Windw>\r\n</GUILayout>\r\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('crlf.layout')",
         {"GUI file crlf.layout is not well-formed XML: line 5, column 5: The end tag </Windw> closes <Window>, "
          "opened on line 4 (write </Window> in its place)."},
         {},
         ""},
        {"a layout with an attribute given twice",
         "layouts/twice.layout",
         "<?xml version=\"1.0\" ?>\n<GUILayout version=\"4\">\n    <Window type=\"DefaultWindow\" name=\"A\" "
         "name=\"B\" />\n"
         "</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('twice.layout')",
         {"GUI file twice.layout is not well-formed XML: line 3, column 43: The attribute name is given twice in "
          "<Window> (keep one)."},
         {},
         "Error"},
        {"a layout of CEGUI 0.7's form with a stray '&' between attributes",
         "layouts/oldstray.layout",
         "<?xml version=\"1.0\" ?>\n<GUILayout>\n    <Window Type=\"DefaultWindow\" & Name=\"Root\" />\n</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('oldstray.layout')",
         {"GUI file oldstray.layout is not well-formed XML: line 3, column 34: '&' inside the tag <Window> where an "
          "attribute's name, '>' or '/>' belongs (an '&' belongs in a value: write it there as &amp;)."},
         {},
         "Error"},
        // Bytes that are not UTF-8, at the check's own place in the file, in both forms.
        {"a layout with a byte that is not UTF-8",
         "layouts/latin.layout",
         "<?xml version=\"1.0\" ?>\n<GUILayout version=\"4\">\n    <Window type=\"DefaultWindow\" name=\"W\">\n"
         "        <Property name=\"Text\" value=\"caf\xE9\" />\n    </Window>\n</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('latin.layout')",
         {"GUI file latin.layout is not well-formed XML: line 4, column 41: Bytes that are not UTF-8 (the text is "
          "read as UTF-8 unless its XML declaration names another encoding: write encoding=\"ISO-8859-1\""},
         {},
         "Error"},
        {"a layout of CEGUI 0.7's form with a byte that is not UTF-8",
         "layouts/oldlatin.layout",
         "<?xml version=\"1.0\" ?>\n<GUILayout>\n    <Window Type=\"DefaultWindow\" Name=\"W\">\n"
         "        <Property Name=\"Text\" Value=\"caf\xE9\" />\n    </Window>\n</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('oldlatin.layout')",
         {"GUI file oldlatin.layout is not well-formed XML: line 4, column 41: Bytes that are not UTF-8"},
         {},
         "Error"},
        // Encodings named that the client does not read, what a document type would define, bounds.
        {"a layout naming an encoding nothing knows",
         "layouts/koi.layout",
         "<?xml version=\"1.0\" encoding=\"KOI9-X\"?>\n<GUILayout version=\"4\"/>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('koi.layout')",
         {"GUI file koi.layout is refused: line 1, column 31: The XML declaration names the encoding 'KOI9-X', which "
          "the client does not know"},
         {},
         ""},
        {"a layout naming UTF-16 in 8-bit characters",
         "layouts/wide.layout",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<GUILayout version=\"4\"/>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('wide.layout')",
         {"GUI file wide.layout is not well-formed XML: line 1, column 31: The XML declaration names the encoding "
          "'UTF-16', but is itself written in 8-bit characters"},
         {},
         ""},
        {"a layout with a document type's subset",
         "layouts/subset.layout",
         "<?xml version=\"1.0\" ?>\n<!DOCTYPE GUILayout [<!ENTITY foo \"bar\">]>\n<GUILayout version=\"4\"/>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('subset.layout')",
         {"GUI file subset.layout is refused: line 2, column 21: The document type declaration has an internal "
          "subset ('[...]'): the client reads no document type definitions"},
         {},
         "no root element"},
        {"a layout with an entity nothing defines after its document type",
         "layouts/entity.layout",
         "<?xml version=\"1.0\" ?>\n<!DOCTYPE GUILayout>\n<GUILayout version=\"4\">\n"
         "    <Window type=\"DefaultWindow\" name=\"W\">\n        <Property name=\"Text\" value=\"a&foo;b\" />\n"
         "    </Window>\n</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('entity.layout')",
         {"GUI file entity.layout is not well-formed XML: line 5, column 39: The entity &foo; is not defined"},
         {},
         ""},
        {"a layout whose window has 40,000 attributes",
         "layouts/wide.layout",
         ManyAttributes(40000),
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('wide.layout')",
         {"GUI file wide.layout is refused: line 3, column " + std::to_string(ManyAttributesColumn()) +
          ": The element <Window> has more than 1024 attributes, more than the client reads."},
         {},
         ""},
        {"a layout importing a layout that is not there",
         "layouts/outer.layout",
         "<?xml version=\"1.0\" ?>\n<GUILayout version=\"4\">\n    <Window type=\"DefaultWindow\" name=\"Root\">\n"
         "        <LayoutImport filename=\"nosuch.layout\" />\n    </Window>\n</GUILayout>\n",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('outer.layout')",
         {"GUI file outer.layout asks for nosuch.layout, which was not found (looked in "},
         {},
         "see error(s) above"},
        // A file that is not what its name says, or not there.
        {"a font file that is not a font",
         "fonts/bad.font",
         "<?xml version=\"1.0\" ?>\n<Font version=\"3\" name=\"Bad\" filename=\"bad.ttf\" type=\"FreeType\" "
         "size=\"10\"/>\n",
         "CEGUI.FontManager:getSingleton():createFromFile('bad.font')",
         {"GUI font file bad.ttf refused: FreeType cannot read it as a font (damaged or not a font)"},
         {},
         "Failed to create face",
         "fonts/bad.ttf",
         "plain text, not a font\n"},
        {"a scheme naming an imageset that is not there",
         "schemes/lost.scheme",
         "<?xml version=\"1.0\" ?>\n<GUIScheme version=\"5\" name=\"Lost\">\n"
         "    <Imageset filename=\"nosuch.imageset\" />\n</GUIScheme>\n",
         "CEGUI.SchemeManager:getSingleton():createFromFile('lost.scheme')",
         {"CEGUI::FileIOException: GUI file lost.scheme asks for nosuch.imageset, which was not found (looked in "},
         {},
         "loadRawDataContainer"},
        // Names misspelt: the file, the window and the nearest names.
        {"a window type misspelt in a layout of CEGUI 0.7's form",
         "layouts/typo.layout",
         "<?xml version=\"1.0\" ?>\n<GUILayout>\n    <Window Type=\"TaharezLook/FrameWindw\" Name=\"Lobby/Main\" />\n"
         "</GUILayout>\n",
         std::string(kTaharez) + "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('typo.layout')",
         {"GUI file typo.layout: the window 'Lobby/Main' is of the type 'TaharezLook/FrameWindw', which nothing "
          "registers. The schemes loaded give ",
          "'TaharezLook/...' types, none of this name: check its spelling. The nearest: 'TaharezLook/FrameWindow'."},
         {},
         "no WindowFactory is available"},
        {"a window type misspelt in a layout",
         "layouts/typo.layout",
         "<?xml version=\"1.0\" ?>\n<GUILayout version=\"4\">\n"
         "    <Window type=\"TaharezLook/Buton\" name=\"Ok\" />\n</GUILayout>\n",
         std::string(kTaharez) + "CEGUI.WindowManager:getSingleton():loadLayoutFromFile('typo.layout')",
         {"GUI file typo.layout: the window 'Ok' is of the type 'TaharezLook/Buton', which nothing registers. ",
          "The nearest: 'TaharezLook/Button'."},
         {},
         "no WindowFactory is available"},
        {"a property misspelt by a script",
         "",
         "",
         "CEGUI.WindowManager:getSingleton():createWindow('DefaultWindow', 'Name'):setProperty('Txet', 'x')",
         {"There is no Property named 'Txet' available in the set. The window 'Name' (DefaultWindow) has no "
          "property of this name. The nearest: 'Text'."},
         {"There is no Property named 'Txet' available in the set."},
         ""},
    };
    // Each case has its own directory and its own run of the client, so neither a file nor a log
    // line of an earlier case can meet the checks of a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir documents;
        if (*c.file)
            documents.write(std::string("gamedata/gui/") + c.file, c.text);
        if (*c.other)
            documents.write(std::string("gamedata/gui/") + c.other, c.otherText);
        // Written for every case, though only the calls that name mod.scheme load it. For the
        // others it just lies there, and the mod.looknfeel it asks for need not exist.
        documents.write("gamedata/gui/schemes/mod.scheme", kScheme);
        // The pcall keeps the script running after the error, and print puts a tab between its
        // results, so a failed call comes out as "false", a tab and the message. The line "end"
        // marks where the message stops, as it may run over several lines. The flush hands the
        // text over without waiting for the buffer to fill.
        documents.write("gamedata/script/game.lua", std::string(kStart) + "print(pcall(function() " + c.call +
                                                        " end))\n"
                                                        "print('end')\n"
                                                        "io.stdout:flush()\n");
        const std::string output = RunOnDocuments(documents);
        const size_t at = output.find("false\t");
        // A call that succeeded prints "true" and leaves nothing to cut out: substr from npos
        // would throw. The case is marked as failed and the loop goes on, so the remaining
        // mistakes are still tried.
        if (at == std::string::npos) {
            ADD_FAILURE() << "the call did not fail:\n" << output;
            continue;
        }
        // Cuts out the call's result, from "false" up to the line "end", so that the checks do not
        // take words the client prints elsewhere for the error's own. The marker is searched from
        // `at` on, past any earlier line of that kind. If it is missing, the length becomes huge
        // and substr stops at the end of the output.
        const std::string error = output.substr(at, output.find("\nend\n", at) - at);
        for (const std::string& said : c.said)
            EXPECT_NE(error.find(said), std::string::npos) << error;
        // An empty string is found in any text, at position 0, so without this test the rows with
        // nothing to check would fail.
        if (*c.unsaid) {
            EXPECT_EQ(error.find(c.unsaid), std::string::npos) << error;
        }
        const std::string log = documents.read("cegui.log");
        // Both branches are const vectors of the case, so the loop walks one of them in place and
        // no copy is made.
        for (const std::string& logged : c.logged.empty() ? c.said : c.logged)
            EXPECT_NE(log.find(logged), std::string::npos) << log;
    }
}

// A layout in another encoding than UTF-8, in either form, shows the characters it holds: the text is
// decoded from what its XML declaration names (or, for UTF-16, from its byte-order mark) before any
// reader acts on it.
TEST(GuiFileMistakes, LayoutsInOtherEncodingsShowTheirCharacters) {
    // Builds a layout of the version 4 form whose XML declaration names `encoding`. It converts
    // nothing: `text` must already hold the bytes of that encoding, and for UTF-16 the caller
    // widens the whole result.
    auto today = [](const char* encoding, const std::string& text) {
        return std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
               "\"?>\n<GUILayout version=\"4\">\n    <Window type=\"DefaultWindow\" name=\"W\">\n"
               "        <Property name=\"Text\" value=\"" +
               text + "\" />\n    </Window>\n</GUILayout>\n";
    };
    // The byte-order mark of little-endian UTF-16, which must be the first two bytes of the file.
    std::string utf16 = "\xFF\xFE";
    // Each character becomes two bytes, the low one first: '<' turns into 3C 00. This is right for
    // ASCII only, so the é is written as &#233; and left to the XML reader. The zero is appended
    // as a character, because the string literal "\0" would add nothing.
    for (const char c : today("UTF-16", "caf&#233;"))
        utf16 += std::string(1, c) + '\0';
    const struct Case {
        const char* file;
        // The bytes are written as escapes, whatever encoding this source is saved in. "\xFC" and
        // "ber" are separate literals because b and e are hex digits and would be taken into the
        // escape. In last.layout the bytes FF FE stand inside an ISO-8859-1 text, where they are
        // the two letters ÿ and þ and no byte-order mark.
        std::string text;
        // For euro.layout, byte 80 of windows-1252 is the euro sign, e2 82 ac in UTF-8, and " 100"
        // follows as 20 31 30 30. Hex keeps the comparison free of what a terminal or a log makes
        // of such characters.
        const char* shown;  // the window's text, its bytes in UTF-8 as hex
    } cases[] = {
        {"latin.layout",
         today("ISO-8859-1", "Caf\xE9 \xFC"
                             "ber"),
         "436166c3a920c3bc626572"},
        {"latinend.layout", today("ISO-8859-1", "\xE9"), "c3a9"},
        {"oldlatin.layout",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<GUILayout>\n    <Window Type=\"DefaultWindow\" "
         "Name=\"W\">\n        <Property Name=\"Text\" Value=\"Caf\xE9 \xFC"
         "ber\" />\n    </Window>\n</GUILayout>\n",
         "436166c3a920c3bc626572"},
        {"euro.layout", today("windows-1252", "\x80 100"), "e282ac20313030"},
        {"china.layout", today("GB2312", "\xD6\xD0\xB9\xFA"), "e4b8ade59bbd"},
        {"last.layout", today("ISO-8859-1", "\xF8\xFF\xFE"), "c3b8c3bfc3be"},
        {"wide.layout", utf16, "636166c3a9"},
    };
    // All the layouts share one directory and one run of the client, so their file names must
    // differ.
    testsupport::TempDir documents;
    std::string script = std::string(kStart) + "local wm = CEGUI.WindowManager:getSingleton()\n"
                                               "for _, file in ipairs({";
    for (const Case& c : cases) {
        documents.write(std::string("gamedata/gui/layouts/") + c.file, c.text);
        // Lua allows a comma after the last entry of a table, so the list needs no special case
        // for its end.
        script += std::string("'") + c.file + "', ";
    }
    // Each file is loaded in a pcall of its own: one that fails prints its error in place of the
    // hex, and the rest are still tried. The text is taken before the window is destroyed. The
    // pattern '.' matches single bytes, so é gives c3a9, and the parentheses around gsub drop its
    // second result, the number of replacements.
    script += "}) do\n"
              "    local ok, shown = pcall(function()\n"
              "        local window = wm:loadLayoutFromFile(file)\n"
              "        local text = window:getText()\n"
              "        wm:destroyWindow(window)\n"
              "        return (text:gsub('.', function(c) return string.format('%02x', c:byte()) end))\n"
              "    end)\n"
              "    print('shown', file, shown)\n"
              "end\n"
              "io.stdout:flush()\n";
    documents.write("gamedata/script/game.lua", script);
    const std::string output = RunOnDocuments(documents);
    // The whole line is compared, from "shown" to the line break. The tab before the name keeps
    // latin.layout from matching the line of oldlatin.layout, and the line break at the end
    // refuses a text with more characters than expected.
    for (const Case& c : cases)
        EXPECT_NE(output.find(std::string("shown\t") + c.file + "\t" + c.shown + "\n"), std::string::npos)
            << c.file << "\n"
            << output;
}

// A mistake the GUI passes over (the look draws nothing in the image's place, the window goes without
// the property's value) is named with its file once, on the terminal, in the script log and in the
// GUI's log, though the file is read twice.
TEST(GuiFileMistakes, OnesPassedOverAreNamedWithTheirFileOnce) {
    // Unlike the mistakes above, these do not make a call fail, so there is one sentence to look
    // for and no error to cut out.
    const struct Case {
        const char* what;
        const char* file;  // under gamedata/gui/
        std::string text;
        // Run without a pcall, as the calls are expected to succeed. The window is made the root
        // of the default GUI context, so that it is part of what the three frames draw. The
        // layout's script loads the same file a second time, which must not bring the sentence up
        // again.
        const char* script;
        const char* said;
    } cases[] = {
        {"a look naming an undefined image", "looknfeel/mod.looknfeel", LookFile("NoSuch/Image"),
         "CEGUI.SchemeManager:getSingleton():createFromFile('mod.scheme')\n"
         "local box = CEGUI.WindowManager:getSingleton():createWindow('Mod/Box', 'box')\n"
         "CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(box)\n",
         "Look Mod/Box in mod.looknfeel names the image NoSuch/Image, which is not defined: the look draws nothing "
         "in its place"},
        {"a layout setting a property its window does not have", "layouts/prop.layout",
         "<?xml version=\"1.0\" ?>\n<GUILayout version=\"4\">\n    <Window type=\"DefaultWindow\" name=\"Panel\">\n"
         "        <Property name=\"Txet\" value=\"Hello\" />\n    </Window>\n</GUILayout>\n",
         "local wm = CEGUI.WindowManager:getSingleton()\n"
         "CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(wm:loadLayoutFromFile('prop.layout'))\n"
         "wm:loadLayoutFromFile('prop.layout')\n",
         "GUI file prop.layout: the window 'Panel' (DefaultWindow) has no property 'Txet': its value is not set. The "
         "nearest: 'Text'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir documents;
        documents.write(std::string("gamedata/gui/") + c.file, c.text);
        documents.write("gamedata/gui/schemes/mod.scheme", kScheme);
        documents.write("gamedata/script/game.lua", std::string(kStart) + c.script);
        const std::string output = RunOnDocuments(documents);
        // A count of exactly one catches both a mistake passed over in silence and one repeated
        // for each reading or frame.
        EXPECT_EQ(apptest::CountIn(output, c.said), 1u) << output;
        // The three places are counted apart, so a sentence that reaches the terminal but not a
        // log, or a log twice, fails at the place concerned and prints that text.
        EXPECT_EQ(apptest::CountIn(documents.read("lua_log.txt"), c.said), 1u) << documents.read("lua_log.txt");
        EXPECT_EQ(apptest::CountIn(documents.read("cegui.log"), c.said), 1u) << documents.read("cegui.log");
    }
}

}  // namespace
