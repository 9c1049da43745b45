// CEGUI's own Lua module and the files the library reads keep the scripts' rules: its loaders read
// none of the client's own files and nothing outside the bundle and the documents folder, its file
// writers keep io.open's rule, a scheme loads no native module but the client's own, and fonts and
// textures of sizes the client cannot make are refused with a line.
#include "gui/GuiManagerFixture.h"
#include "gui/system/GuiResourceProvider.h"

#include <CEGUI/FontManager.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs `snippet` in try() and gives what it returned ("ok") or the error it raised.
class GuiLibraryDoorsTest : public GuiManagerTest {
protected:
    void SetUp() override {
        GuiManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        // A readable account file that is also a script: run through a loader, it would set `leaked`.
        tmp.write("docs/account.cfg", kAccount);
        ASSERT_EQ(Run(kLuaTry), "");
    }

    std::string Try(const std::string& snippet) {
        const std::string error = Run("result = try(function() " + snippet + " end)");
        return error.empty() ? Global("result") : "could not run: " + error;
    }

    static constexpr char kAccount[] = "leaked = 'yes' -- user=player password=secret\n";
    testsupport::TempDir outside;  // neither the bundle nor the documents folder
};

TEST_F(GuiLibraryDoorsTest, TheLoadersReadNoneOfTheClientsFilesAndNothingOutside) {
    namespace fs = std::filesystem;
    const std::string layout =
        "<?xml version='1.0'?><GUILayout version='4'><Window type='DefaultWindow' name='Out'/></GUILayout>";
    const std::string secret = outside.write("secret.layout", layout);
    fs::create_directories(docs + "/gamedata/gui/layouts");
    fs::create_symlink(secret, docs + "/gamedata/gui/layouts/linked.layout");
    fs::create_symlink(outside.path(), docs + "/gamedata/gui/layouts/folder");
    fs::create_symlink(docs + "/account.cfg", docs + "/gamedata/gui/layouts/account.layout");
    // Names inside files.
    tmp.write("gamedata/gui/imagesets_pvr/evil.imageset",
              "<?xml version='1.0'?><Imageset version='2' name='Evil' imagefile='../../../account.cfg'/>");
    tmp.write("gamedata/gui/layouts/import.layout",
              "<?xml version='1.0'?><GUILayout version='4'><LayoutImport filename='account.cfg' "
              "resourceGroup='none'/></GUILayout>");
    tmp.write("gamedata/gui/schemes/evil.scheme",
              "<?xml version='1.0'?><GUIScheme version='5' name='EvilNames'><LookNFeel filename='account.cfg' "
              "resourceGroup='none'/></GUIScheme>");

    const char* const kOwn = "the client's own file account.cfg is out of the GUI's reach";
    const char* const kOut = "lies outside the bundle, the documents folder and the GUI library's data";
    struct Case {
        const char* snippet;
        const char* error;
    } cases[] = {
        {"CEGUI.System:getSingleton():executeScriptFile('account.cfg')", kOwn},
        {"CEGUI.System:getSingleton():executeScriptFile('Account.CFG', 'none')", kOwn},
        {"CEGUI.System:getSingleton():executeScriptFile('../../../account.cfg', 'schemes')", kOwn},
        {"CEGUI.System:getSingleton():executeScriptFile('./gamedata/../account.cfg', 'none')", kOwn},
        {"CEGUI.WindowManager:getSingleton():loadLayoutFromFile('../../../account.cfg')", kOwn},
        {"CEGUI.WindowManager:getSingleton():loadLayoutFromFile('account.cfg', 'none')", kOwn},
        {"CEGUI.WindowManager:getSingleton():loadLayoutFromFile('account.layout')", kOwn},
        {"CEGUI.WindowManager:getSingleton():loadLayoutFromFile('linked.layout')", kOut},
        {"CEGUI.WindowManager:getSingleton():loadLayoutFromFile('folder/secret.layout')", kOut},
        // The import's own refusal is the error (the library's says "imported layout load failure" alone).
        {"CEGUI.WindowManager:getSingleton():loadLayoutFromFile('import.layout')", kOwn},
        {"CEGUI.SchemeManager:getSingleton():createFromFile('account.cfg', 'none')", kOwn},
        {"CEGUI.SchemeManager:getSingleton():createFromFile('evil.scheme')", kOwn},
        {"CEGUI.FontManager:getSingleton():createFromFile('account.cfg', 'none')", kOwn},
        {"CEGUI.FontManager:getSingleton():createFreeTypeFont('F', 10, true, 'account.cfg', 'none')", kOwn},
        {"CEGUI.FontManager:getSingleton():createPixmapFont('P', 'account.cfg', 'none')", kOwn},
        {"CEGUI.ImageManager:getSingleton():loadImageset('account.cfg', 'none')", kOwn},
        {"CEGUI.ImageManager:getSingleton():loadImageset('evil.imageset')", kOwn},
        {"CEGUI.ImageManager:getSingleton():addFromImageFile('I', 'account.cfg', 'none')", kOwn},
        {"CEGUI.WidgetLookManager:getSingleton():parseLookNFeelSpecificationFromFile('account.cfg', 'none')", kOwn},
        {"CEGUI.AnimationManager:getSingleton():loadAnimationsFromXML('account.cfg', 'none')", kOwn},
        {"CEGUI.PropertyAnimationManager:getSingleton():loadAnimationsFromXML('account.cfg', 'none')", kOwn},
        {"CEGUI.System:getSingleton():getRenderer():createTexture('T1', 'account.cfg', 'none')", kOwn},
        {"CEGUI.System:getSingleton():getRenderer():createTexture('T2'):loadFromFile('account.cfg', 'none')", kOwn},
    };
    for (const Case& c : cases) {
        const std::string result = Try(c.snippet);
        EXPECT_NE(result.find(c.error), std::string::npos) << c.snippet << "\n" << result;
    }
    EXPECT_EQ(Global("leaked"), "<nil>");
    EXPECT_NE(tmp.read("docs/cegui.log").find(std::string("GUI file account.cfg refused: ") + kOwn), std::string::npos);
    // The same names reach the GUI's files: a layout through a link inside the documents folder.
    fs::create_directories(docs + "/gamedata/gui/shared");
    tmp.write("docs/gamedata/gui/shared/inner.layout", layout);
    fs::create_symlink(docs + "/gamedata/gui/shared/inner.layout", docs + "/gamedata/gui/layouts/inner.layout");
    EXPECT_EQ(Try("CEGUI.WindowManager:getSingleton():loadLayoutFromFile('inner.layout')"), "ok");
    EXPECT_EQ(tmp.read("docs/account.cfg"), kAccount);
}

TEST_F(GuiLibraryDoorsTest, TheFileWritersKeepTheWriteRuleOfIoOpen) {
    namespace fs = std::filesystem;
    const std::string kept = outside.write("kept.txt", "outside\n");
    fs::create_symlink(kept, docs + "/link.txt");
    tmp.write("docs/versionid.dat", "1.0\n");
    ASSERT_EQ(Run("wm = CEGUI.WindowManager:getSingleton() w = wm:createWindow('DefaultWindow', 'saved')"), "");
    const char* const kOwn = "is out of the scripts' reach";
    struct Case {
        const char* snippet;
        const char* error;
    } cases[] = {
        {"CEGUI.FileStream:new_local():open('account.cfg')", kOwn},
        {"CEGUI.FileStream:new_local():open('ACCOUNT.cfg')", kOwn},
        {"CEGUI.FileStream:new_local():open('sub/../account.cfg')", kOwn},
        {"CEGUI.FileStream:new():open('versionid.dat')", kOwn},
        {"CEGUI.FileStream:new_local():open('lua_log.txt')", kOwn},
        {"CEGUI.FileStream:new_local():open('link.txt')", "a link stands at its place"},
        {"CEGUI.FileStream:new_local():open('../outside.txt')", "not a file name inside the documents folder"},
        {"CEGUI.FileStream:new_local():open('')", "not a file name inside the documents folder"},
        {"wm:saveLayoutToFile(w, 'account.cfg')", kOwn},
        {"wm:saveLayoutToFile(w, './Account.Cfg')", kOwn},
        {"wm:saveLayoutToFile(w, 'versionid.dat')", kOwn},
        {"wm:saveLayoutToFile(w, 'link.txt')", "a link stands at its place"},
        {"wm:saveLayoutToFile(w, 'gamedata')", "something other than a file stands there"},
        // A stream never opened, or closed, is no place to write: the library's writer closed tags it had not
        // opened on it.
        {"wm:writeLayoutToStream(w, CEGUI.FileStream:new_local())",
         "argument #3 is a stream that is not open (FileStream:open it first)"},
        {"local s = CEGUI.FileStream:new_local() s:open('closed.txt') s:close() "
         "CEGUI.WidgetLookManager:getSingleton():writeWidgetLookSeriesToStream('', s)",
         "argument #3 is a stream that is not open"},
    };
    fs::create_directories(docs + "/gamedata");
    for (const Case& c : cases) {
        const std::string result = Try(c.snippet);
        EXPECT_NE(result.find(c.error), std::string::npos) << c.snippet << "\n" << result;
    }
    // An absolute name is a name inside the documents folder, as io.open takes it.
    const std::string absolute = outside.path() + "/made.txt";
    Try("s = CEGUI.FileStream:new_local() s:open('" + absolute + "') s:close()");
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_EQ(tmp.read("docs/account.cfg"), kAccount);
    EXPECT_EQ(tmp.read("docs/versionid.dat"), "1.0\n");
    EXPECT_FALSE(fs::exists(tmp.path() + "/outside.txt"));
    std::ifstream kept_in(kept);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept_in)), std::istreambuf_iterator<char>()), "outside\n");

    // Names the rule allows land in the documents folder, in lower case, as io.open's do; a number is a name
    // too (it was written where the process ran).
    EXPECT_EQ(Try("wm:saveLayoutToFile(w, 'Saved.Layout')"), "ok");
    EXPECT_EQ(Try("local s = CEGUI.FileStream:new_local() s:open(12345) s:close() wm:saveLayoutToFile(w, 54321)"),
              "ok");
    EXPECT_TRUE(fs::exists(docs + "/12345"));
    EXPECT_TRUE(fs::exists(docs + "/54321"));
    EXPECT_FALSE(fs::exists("12345"));
    EXPECT_FALSE(fs::exists("54321"));
    EXPECT_NE(tmp.read("docs/saved.layout").find("saved"), std::string::npos);
    EXPECT_EQ(Try("local s = CEGUI.FileStream:new_local() s:open('Look.txt') "
                  "CEGUI.WindowManager:getSingleton():writeLayoutToStream(w, s) s:close()"),
              "ok");
    EXPECT_NE(tmp.read("docs/look.txt").find("saved"), std::string::npos);
}

TEST_F(GuiLibraryDoorsTest, ASchemeLoadsNoNativeModuleButTheClientsOwn) {
    struct Case {
        const char* element;
        std::string module;
    } cases[] = {
        {"WindowSet", docs + "/x"},
        {"WindowSet", docs + "/x.so"},
        {"WindowRendererSet", docs + "/x"},
        {"WindowRendererSet", "../../../../" + docs + "/x.so"},
        {"WindowRendererSet", "CEGUIExpatParser"},
        {"WindowRendererSet", "libCEGUICoreWindowRendererSet.so"},
        {"WindowRendererSet", "/usr/lib/x86_64-linux-gnu/cegui-0.8/libCEGUICoreWindowRendererSet.so"},
        {"WindowSet", "CEGUICoreWindowRendererSet"},
        {"WindowRendererSet", "m"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "Evil" + std::to_string(++n);
        const std::string scheme =
            "<GUIScheme version='5' name='" + name + "'><" + c.element + " filename='" + c.module + "'/></GUIScheme>";
        const std::string result = Try("CEGUI.SchemeManager:getSingleton():createFromString([[" + scheme + "]])");
        EXPECT_NE(result.find("scheme '" + name + "': the " + c.element + " module '" + c.module + "' is refused"),
                  std::string::npos)
            << scheme << "\n"
            << result;
        // Nothing of the scheme stays for loadResources to load again.
        EXPECT_FALSE(CEGUI::SchemeManager::getSingleton().isDefined(name)) << scheme;
    }
    // No library was loaded from the documents folder.
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_EQ(mapped.find(docs), std::string::npos);
    // The client's own module, by the name the stock schemes give it.
    EXPECT_EQ(Try("CEGUI.SchemeManager:getSingleton():createFromString([[<GUIScheme version='5' name='Core'>"
                  "<WindowRendererSet filename='CEGUICoreWindowRendererSet'/></GUIScheme>]])"),
              "ok");
    EXPECT_TRUE(CEGUI::SchemeManager::getSingleton().isDefined("Core"));
}

TEST_F(GuiLibraryDoorsTest, FontsOfSizesTheClientCannotDrawAreRefusedCleanly) {
    const size_t mapped = gui->GetResourceProvider()->getFontFilesHeld();
    struct Case {
        const char* snippet;
        const char* error;
    } cases[] = {
        {"fm:createFromString([[<Font version='3' name='A' filename='DejaVuSans.ttf' type='FreeType' "
         "size='100000'/>]])",
         "The font 'A' is refused: 100000 points are"},
        {"fm:createFromString([[<Font version='3' name='B' filename='DejaVuSans.ttf' type='FreeType' "
         "size='20000'/>]])",
         "The font 'B' is refused: 20000 points are"},
        {"fm:createFromString([[<Font version='3' name='C' filename='DejaVuSans.ttf' type='FreeType' size='100' "
         "autoScaled='vertical' nativeHorzRes='1' nativeVertRes='1'/>]])",
         "The font 'C' is refused: 100 points are"},
        {"fm:createFromString([[<Font version='3' name='D' filename='DejaVuSans.ttf' type='FreeType' size='-3'/>]])",
         "its size is not a positive number of points"},
        {"fm:createFreeTypeFont('E', 2000, true, 'DejaVuSans.ttf', 'fonts')", "The font 'E' is refused"},
        {"fm:createFreeTypeFont('F', 0/0, true, 'DejaVuSans.ttf', 'fonts')", "not a positive number"},
        {"fm:createFreeTypeFont('G', 100, true, 'DejaVuSans.ttf', 'fonts', CEGUI.ASM_Both, CEGUI.Sizef(1, 1))",
         "The font 'G' is refused"},
        // The larger of the two axes' scales: across, 1 pixel of native resolution is the display's width.
        {"fm:createFreeTypeFont('H', 10, true, 'DejaVuSans.ttf', 'fonts', CEGUI.ASM_Both, CEGUI.Sizef(1, 480))",
         "The font 'H' is refused: 10 points are"},
        // The constants are whole numbers of their enumerations.
        {"fm:createFreeTypeFont('I', 10, true, 'DejaVuSans.ttf', 'fonts', 0/0)", "argument #7 is not a CEGUI.ASM_"},
        {"fm:createFreeTypeFont('J', 10, true, 'DejaVuSans.ttf', 'fonts', CEGUI.ASM_Both, CEGUI.Sizef(640, 480), "
         "1e300)",
         "argument #9 is not a CEGUI.XREA_"},
    };
    ASSERT_EQ(Run("fm = CEGUI.FontManager:getSingleton()"), "");
    for (const Case& c : cases) {
        const std::string result = Try(c.snippet);
        EXPECT_NE(result.find(c.error), std::string::npos) << c.snippet << "\n" << result;
    }
    EXPECT_EQ(gui->GetResourceProvider()->getFontFilesHeld(), mapped);
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"})
        EXPECT_FALSE(CEGUI::FontManager::getSingleton().isDefined(name)) << name;

    // A large font a script makes draws its glyphs one at a time, each in a page the renderer makes;
    // its size is bound as a font file's.
    ASSERT_EQ(Run("big = fm:createFreeTypeFont('Big', 300, true, 'DejaVuSans.ttf', 'fonts') "
                  "width = big:getTextExtent('W', 1)"),
              "");
    EXPECT_GT(std::stod(Global("width")), 100.0);
    EXPECT_NE(Try("big:setProperty('PointSize', '20000')").find("stays at 300 points"), std::string::npos);
    ASSERT_EQ(Run("size = big:getProperty('PointSize') width2 = big:getTextExtent('W', 1)"), "");
    EXPECT_EQ(Global("size"), "300");
    EXPECT_EQ(Global("width2"), Global("width"));
}

TEST_F(GuiLibraryDoorsTest, TexturesOfSizesTheDeviceCannotMakeAreScriptErrors) {
    ASSERT_EQ(Run("r = CEGUI.System:getSingleton():getRenderer() largest = r:getMaxTextureSize()"), "");
    const std::string largest = Global("largest");
    const std::string over = std::to_string(std::stoi(largest) + 1);
    const std::string cases[][2] = {
        {"16384, 16384", "cannot be made"},
        {"1e6, 1e6", "cannot be made"},
        {"1e12, 1", "cannot be made"},
        {"-1, -1", "each side is a number of at least 1"},
        {"0, 16", "at least 1"},
        {"0/0, 16", "at least 1"},
        {"1/0, 1", "at least 1"},
        {over + ", 1", "larger than the device's largest texture"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string result = Try("r:createTexture('t" + std::to_string(++n) + "', CEGUI.Sizef(" + c[0] + "))");
        EXPECT_NE(result.find(c[1]), std::string::npos) << c[0] << "\n" << result;
        EXPECT_EQ(Try("return r:isTextureDefined('t" + std::to_string(n) + "') and error('made')"), "ok") << c[0];
    }
    // The renderer as the client's class takes the same bound.
    EXPECT_NE(Try("tolua.cast(r, 'CEGUI::Direct3D9Renderer'):createTexture('big', CEGUI.Sizef(1e6, 1e6))")
                  .find("cannot be made"),
              std::string::npos);
    EXPECT_EQ(Try("r:createTexture('fits', CEGUI.Sizef(" + largest + ", 64))"), "ok");
}

}  // namespace
