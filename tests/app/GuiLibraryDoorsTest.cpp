// The client run with a start script that goes through CEGUI's own Lua module as an attacker would:
// schemes naming native modules, the account file read and written through the library, fonts and
// textures of sizes that crashed or stalled the client. It ends with status 0, each attempt a script
// error, and every file outside the documents folder's own set as it was.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// A missing or unreadable file comes back as an empty string, not an error, so comparing the
// result with the expected text also catches a deleted file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Lua script runs 26 snippets, each under its own pcall, and writes one "ok" or "refused" line
// per snippet to a file. C++ then counts those lines and compares the files on disk with what was
// planted. Both halves are needed: a refusal alone would not show that nothing was touched before
// the error was raised.
TEST(GuiLibraryDoors, HostileCallsThroughTheGuiLibraryEndInScriptErrors) {
    testsupport::TempDir documents, outside;
    // The text is valid Lua as well as an account file: run as a script it sets the global
    // `leaked`, and the comment marks hide the rest of the line. If a call executed it, the script
    // would see that global at its end.
    const std::string account = "leaked = 'yes' -- password=secret\n";
    documents.write("account.cfg", account);
    documents.write("versionid.dat", "7\n");
    const std::string kept = outside.write("kept.txt", "kept\n");
    // A real shared library, so the module names below point at something that exists and could be
    // loaded; the script tries it with and without the suffix, and by a relative path. The copy
    // throws, and so fails the test, on a system without this file.
    std::filesystem::copy_file("/usr/lib/x86_64-linux-gnu/libm.so.6", documents.path() + "/x.so");
    // The link's name lies inside the documents folder but its target lies outside, so opening it
    // tests where a path leads, not just how it is spelled.
    std::filesystem::create_symlink(kept, documents.path() + "/link.txt");
    const std::string docs = documents.path();
    // The two paths are pasted between single quotes in Lua, so they must hold no quote or
    // backslash. The raw string then uses them as the locals `docs` and `outside`.
    documents.write("gamedata/script/game.lua", "local docs, outside = '" + docs + "', '" + outside.path() + "'\n" +
                                                    R"lua(
local manager = CGameManager:GetGameManager()
CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())
local results = {}
local function attempt(snippet)
    local f = assert(loadstring(snippet))
    local ok, err = pcall(f)
    results[#results + 1] = (ok and "ok" or "refused") .. " | " .. snippet .. " | " .. tostring(err)
end
local sm, fm = "CEGUI.SchemeManager:getSingleton()", "CEGUI.FontManager:getSingleton()"
for _, module in ipairs({docs .. "/x", docs .. "/x.so", "../../../../../.." .. docs .. "/x.so", "CEGUIExpatParser"}) do
    attempt(sm .. ":createFromString([[<GUIScheme version='5' name='S'><WindowSet filename='" .. module .. "'/></GUIScheme>]])")
    attempt(sm .. ":createFromString([[<GUIScheme version='5' name='R'><WindowRendererSet filename='" .. module .. "'/></GUIScheme>]])")
end
attempt("return " .. sm .. ":isDefined('S') or " .. sm .. ":isDefined('R') or error('none registered')")
attempt("CEGUI.System:getSingleton():executeScriptFile('account.cfg')")
attempt("CEGUI.System:getSingleton():executeScriptFile('../../../account.cfg', 'none')")
attempt("CEGUI.WindowManager:getSingleton():loadLayoutFromFile('../../../account.cfg')")
attempt("CEGUI.FileStream:new_local():open('account.cfg')")
attempt("CEGUI.FileStream:new_local():open('link.txt')")
attempt("local s = CEGUI.FileStream:new_local() s:open('" .. outside .. "/made.txt') assert(s:is_open(), 'not opened')")
attempt("local wm = CEGUI.WindowManager:getSingleton() wm:saveLayoutToFile(wm:createWindow('DefaultWindow'), 'versionid.dat')")
attempt("local f = " .. fm .. ":createFreeTypeFont('F300', 300, true, 'DejaVuSans.ttf', 'fonts') return f:getTextExtent('W', 1)")
attempt(fm .. ":createFreeTypeFont('F2000', 2000, true, 'DejaVuSans.ttf', 'fonts'):getTextExtent('W', 1)")
attempt(fm .. ":createFromString([[<Font version='3' name='A' filename='DejaVuSans.ttf' type='FreeType' size='100000'/>]])")
attempt(fm .. ":createFromString([[<Font version='3' name='B' filename='DejaVuSans.ttf' type='FreeType' size='20000'/>]])")
attempt(fm .. ":createFromString([[<Font version='3' name='C' filename='DejaVuSans.ttf' type='FreeType' size='100' autoScaled='vertical' nativeHorzRes='1' nativeVertRes='1'/>]])")
for i, size in ipairs({"16384, 16384", "16384, 16384", "1e6, 1e6", "1e12, 1e12", "-1, -1"}) do
    attempt("CEGUI.System:getSingleton():getRenderer():createTexture('t" .. i .. "', CEGUI.Sizef(" .. size .. "))")
end
local out = assert(io.open("results.txt", "w"))
out:write(table.concat(results, "\n"), "\n", "leaked=", tostring(leaked), "\n")
out:close()
)lua");
    RunningClient client;
    ASSERT_TRUE(client.Start(docs, {"--headless", "--frames", "2"})) << TANKCLIENT_PATH;
    // Starts at a value other than success, so the check for 0 cannot pass on a status that was
    // not filled in.
    int status = -1;
    ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
    EXPECT_EQ(status, 0) << client.Output();
    // The script opens this file by a relative name, so finding it here relies on the client
    // running with the documents folder as its working directory.
    const std::string results = documents.read("results.txt");
    // The 300-point font is the one call that works; every other is refused.
    EXPECT_EQ(apptest::CountIn(results, "ok | "), 1u) << results;
    // The count above would also hold if another call worked and this one failed, so the
    // successful line is matched by its snippet too.
    EXPECT_NE(results.find("ok | local f = CEGUI.FontManager:getSingleton():createFreeTypeFont('F300'"),
              std::string::npos)
        << results;
    // Eight module loads (four names, two kinds of set), one check that neither scheme was
    // registered, seven file calls, four fonts and five textures make 25. A snippet added to the
    // script has to be added to this sum or to the count of successes.
    EXPECT_EQ(apptest::CountIn(results, "refused | "), 25u) << results;
    EXPECT_NE(results.find("leaked=nil"), std::string::npos) << results;
    EXPECT_EQ(documents.read("account.cfg"), account);
    // This was the target of the script's saveLayoutToFile call, so an overwrite would show here.
    EXPECT_EQ(documents.read("versionid.dat"), "7\n");
    EXPECT_EQ(ReadFile(kept), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(outside.path() + "/made.txt"));
}

}  // namespace
