// The GUI's resource provider over the file layer, its sound provider, and the text helpers at the
// GUI's boundary.
#include "foundation/FileSystem.h"
#include "gui/GuiManagerFixture.h"
#include "gui/system/GuiFileAsking.h"
#include "gui/system/GuiResourceProvider.h"
#include "gui/system/GuiSoundProvider.h"
#include "gui/text/GuiString.h"
#include "support/TempDir.h"

#include <CEGUI/DataContainer.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Logger.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace CEGUI;

namespace {

class GuiResourceProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        docs = tmp.path() + "/docs";
        std::filesystem::create_directories(docs);
        SetBundleDirectory(tmp.path().c_str());
        SetDocumentsDirectory(docs.c_str());
        const std::wstring root(tmp.path().begin(), tmp.path().end());
        SetFileRootDirectoryW(root.c_str());
        provider.setResourceGroupDirectory("layouts", "gamedata/gui/layouts/");
    }
    void TearDown() override {
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }

    // The bytes read, "<empty>" when the container stayed empty, or "<refused> " and the message of
    // the exception that refused the file.
    std::string Load(const char* name, const char* group) {
        RawDataContainer data;
        try {
            provider.loadRawDataContainer(name, data, group);
        } catch (const CEGUI::FileIOException& e) {
            EXPECT_EQ(data.getDataPtr(), nullptr);
            return std::string("<refused> ") + e.getMessage().c_str();
        }
        if (!data.getDataPtr())
            return data.getSize() == 0 ? "<empty>" : "<size without data>";
        std::string bytes(reinterpret_cast<const char*>(data.getDataPtr()), data.getSize());
        provider.unloadRawDataContainer(data);
        EXPECT_EQ(data.getDataPtr(), nullptr);
        EXPECT_EQ(data.getSize(), 0u);
        return bytes;
    }

    testsupport::TempDir tmp;
    testsupport::TempDir library;
    std::string docs;
    CGuiResourceProvider provider;
};

TEST_F(GuiResourceProviderTest, ReadsWholeFilesDocumentsFirstThenTheBundle) {
    tmp.write("gamedata/gui/layouts/main.layout", "bundle copy");
    tmp.write("docs/gamedata/gui/layouts/main.layout", "downloaded copy");
    tmp.write("gamedata/gui/layouts/only.layout", std::string("a\0b", 3));
    tmp.write("gamedata/notes.txt", "unmapped group");
    tmp.write("gamedata/gui/layouts/empty.layout", "");
    std::filesystem::create_directories(tmp.path() + "/gamedata/gui/layouts/folder.layout");

    struct Case {
        const char* name;
        const char* group;
        std::string expected;
    };
    const Case cases[] = {
        {"Main.layout", "layouts", "downloaded copy"},
        {"only.layout", "layouts", std::string("a\0b", 3)},
        {"gamedata/notes.txt", "never mapped", "unmapped group"},
        {"empty.layout", "layouts", "<empty>"},
        {"", "layouts", "<empty>"},
        // What cannot be given is refused with the file's name and why.
        {"missing.layout", "layouts",
         "<refused> missing.layout was not found (looked in " + docs + "/gamedata/gui/layouts/missing.layout and " +
             tmp.path() + "/gamedata/gui/layouts/missing.layout)"},
        {"folder.layout", "layouts", "<refused> folder.layout was not found"},  // the file layer opens files only
        {"../../outside.layout", "layouts", "<refused> ../../outside.layout was not found"},
    };
    const std::string refused = "<refused> ", named = "GUI file ";
    for (const Case& c : cases) {
        std::string loaded = Load(c.name, c.group);
        if (c.expected.compare(0, refused.size(), refused) != 0) {
            EXPECT_EQ(loaded, c.expected) << c.name;
            continue;
        }
        EXPECT_EQ(loaded.compare(0, refused.size() + named.size(), refused + named), 0) << loaded;
        loaded.erase(refused.size(), named.size());
        EXPECT_EQ(loaded.substr(0, c.expected.size()), c.expected) << c.name;
    }

    RawDataContainer never;
    provider.unloadRawDataContainer(never);
    EXPECT_EQ(never.getDataPtr(), nullptr);
    EXPECT_EQ(never.getSize(), 0u);
}

TEST_F(GuiResourceProviderTest, TheLibraryDirectoryServesBareNamesTheBundleLacks) {
    library.write("schemes/Stock.scheme", "stock scheme");
    library.write("looknfeel/Stock.looknfeel", "stock looks");
    tmp.write("gamedata/gui/layouts/stock.scheme", "bundle wins");
    EXPECT_EQ(Load("Stock.scheme", "schemes").find("<refused> "), 0u);
    provider.setFallbackDirectory(library.path());
    // A name found nowhere names every place searched, the library's folders too.
    EXPECT_EQ(Load("Missing.scheme", "schemes"),
              "<refused> GUI file Missing.scheme was not found (looked in " + docs + "/missing.scheme, " + tmp.path() +
                  "/missing.scheme and " + library.path() +
                  "/{schemes,imagesets,fonts,layouts,looknfeel,animations,xml_schemas,lua_scripts}/Missing.scheme)");
    EXPECT_EQ(Load("Stock.scheme", "schemes"), "stock scheme");
    EXPECT_EQ(Load("Stock.looknfeel", "looknfeels"), "stock looks");
    EXPECT_EQ(Load("stock.scheme", "layouts"), "bundle wins");
    EXPECT_EQ(Load("..", "schemes").find("<refused> "), 0u);
}

// The GUI log's lines about GUI files, kept.
class KeptLog : public CEGUI::Logger {
public:
    void logEvent(const String& message, LoggingLevel) override {
        if (message.compare(0, 9, "GUI file ") == 0)
            lines.push_back(message.c_str());
    }
    void setLogFilename(const String&, bool) override {}
    std::vector<std::string> lines;
};

// The file layer looks names up in lower case: a file of the game's folders named otherwise (a modder's
// "TaharezLook.scheme" copied as it ships) is never read, and the log says so in one line naming both,
// and whether the library's own file of the name is read in its place.
TEST_F(GuiResourceProviderTest, AFileNamedInAnotherCaseIsNamedInTheLog) {
    KeptLog log;
    provider.setResourceGroupDirectory("schemes", "gamedata/gui/schemes/");
    const std::string modders = tmp.write("gamedata/gui/schemes/TaharezLook.scheme", "the modder's");
    const std::string downloaded = tmp.write("docs/gamedata/gui/schemes/Lobby.SCHEME", "downloaded");
    tmp.write("gamedata/gui/schemes/plain.scheme", "plain");
    library.write("schemes/TaharezLook.scheme", "stock");

    EXPECT_EQ(Load("TaharezLook.scheme", "schemes").find("<refused> "), 0u);
    provider.setFallbackDirectory(library.path());
    EXPECT_EQ(Load("TaharezLook.scheme", "schemes"), "stock");
    EXPECT_EQ(Load("lobby.scheme", "schemes").find("<refused> "), 0u);
    EXPECT_EQ(Load("Plain.scheme", "schemes"), "plain");
    const std::string lookedUp =
        " is not read, the game's file names being looked up in lower case (gamedata/gui/schemes/";
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "GUI file TaharezLook.scheme: " + modders + lookedUp + "taharezlook.scheme)",
                             "GUI file TaharezLook.scheme: " + modders + lookedUp +
                                 "taharezlook.scheme); CEGUI's own file of the name is read in its place",
                             "GUI file lobby.scheme: " + downloaded + lookedUp + "lobby.scheme)",
                         }));
}

// The file that was opened is judged, not only its name: a link the name check never saw (the
// bundle's copy, where the documents folder has none; a link swapped in after the check) that
// leads to the player's account file is refused as the account file itself.
TEST_F(GuiResourceProviderTest, AnOpenedFileThatIsTheAccountFileIsRefused) {
    const std::string account = tmp.write("docs/account.cfg", "password = secret\n");
    tmp.write("gamedata/gui/layouts/plain.layout", "plain");
    std::filesystem::create_symlink(account, tmp.path() + "/gamedata/gui/layouts/linked.layout");
    const std::string refused = "<refused> GUI file linked.layout refused: the client's own file account.cfg is out "
                                "of the GUI's reach";
    EXPECT_EQ(Load("linked.layout", "layouts"), refused);

    // A link put in the name's place and taken away again, over and over, while the file is read.
    const std::string name = docs + "/gamedata/gui/layouts/swapped.layout";
    tmp.write("docs/gamedata/gui/layouts/regular", "regular");
    std::filesystem::create_symlink(account, docs + "/gamedata/gui/layouts/link");
    std::filesystem::copy_file(docs + "/gamedata/gui/layouts/regular", name);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int i = 0; !stop.load(); ++i) {
            const std::string spare = docs + "/gamedata/gui/layouts/spare";
            std::error_code ignored;
            if (i % 2)
                std::filesystem::copy_file(docs + "/gamedata/gui/layouts/regular", spare, ignored);
            else
                std::filesystem::create_symlink(account, spare, ignored);
            std::filesystem::rename(spare, name, ignored);
        }
    });
    int secrets = 0;
    for (int i = 0; i < 3000; ++i)
        secrets += Load("swapped.layout", "layouts").find("secret") != std::string::npos;
    stop.store(true);
    swapper.join();
    EXPECT_EQ(secrets, 0);
}

// A file reached through a link is given only when it lies in the bundle or the documents folder,
// not in a folder beside them whose name begins with theirs.
TEST_F(GuiResourceProviderTest, ALinkToAFolderBesideTheBundleIsRefused) {
    const std::string beside = tmp.path() + "-beside";
    std::filesystem::create_directories(beside);
    std::ofstream(beside + "/secret.layout") << "beside";
    tmp.write("gamedata/gui/layouts/inner.layout", "inside");
    std::filesystem::create_directories(docs + "/gamedata/gui/layouts");
    std::filesystem::create_symlink(tmp.path() + "/gamedata/gui/layouts/inner.layout",
                                    docs + "/gamedata/gui/layouts/inner-link.layout");
    std::filesystem::create_symlink(beside + "/secret.layout", docs + "/gamedata/gui/layouts/secret.layout");
    EXPECT_EQ(Load("inner-link.layout", "layouts"), "inside");
    EXPECT_EQ(Load("secret.layout", "layouts"),
              "<refused> GUI file secret.layout refused: it lies outside the bundle, the documents folder and the "
              "GUI library's data");
    std::filesystem::remove_all(beside);
}

// Font files are read whole into memory the font holds until it unloads them, as other files are: the
// bytes are the file's, writes stay private, and the file cut short meanwhile (a script may write it)
// leaves them whole, where a mapping would fault at the first byte past the file's new end.
TEST_F(GuiResourceProviderTest, FontFilesAreHeldWholeUntilUnloaded) {
    std::ifstream in(CLIENT_CEGUI_DATA_DIR "/fonts/DejaVuSans.ttf", std::ios::binary);
    const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(font.size(), 4096u);
    tmp.write("gamedata/gui/fonts/face.ttf", font);
    tmp.write("gamedata/gui/fonts/other.otf", font);
    tmp.write("gamedata/gui/fonts/cut.ttf", font.substr(0, 4096));
    tmp.write("gamedata/gui/fonts/empty.ttc", "");
    tmp.write("gamedata/gui/fonts/face.font", "<Font/>");
    provider.setResourceGroupDirectory("fonts", "GameData/Gui/fonts/");

    RawDataContainer data;
    provider.loadRawDataContainer("face.ttf", data, "fonts");
    ASSERT_NE(data.getDataPtr(), nullptr);
    EXPECT_EQ(provider.getFontFilesHeld(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.getDataPtr()), data.getSize()), font);
    data.getDataPtr()[0] = 'F';  // private: the file keeps its byte
    std::filesystem::resize_file(tmp.path() + "/gamedata/gui/fonts/face.ttf", 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.getDataPtr()) + 1, data.getSize() - 1), font.substr(1));
    tmp.write("gamedata/gui/fonts/face.ttf", font);
    provider.unloadRawDataContainer(data);
    EXPECT_EQ(data.getDataPtr(), nullptr);
    EXPECT_EQ(provider.getFontFilesHeld(), 0u);
    EXPECT_EQ(Load("face.ttf", "fonts"), font);

    EXPECT_EQ(Load("Other.OTF", "fonts"), font);
    // A damaged font file is refused, not held, naming the file and why.
    EXPECT_EQ(Load("cut.ttf", "fonts"),
              "<refused> GUI font file cut.ttf refused: FreeType cannot read it as a font (damaged or not a font)");
    EXPECT_EQ(Load("empty.ttc", "fonts"), "<empty>");
    EXPECT_EQ(Load("face.font", "fonts"), "<Font/>");
    EXPECT_EQ(provider.getFontFilesHeld(), 0u);
}

TEST(GuiSoundProviderTest, SoundsGoToTheGamesAudioWithTheRestartFlag) {
    static std::vector<std::vector<int>> calls;
    calls.clear();
    CGuiSoundProvider provider;
    EXPECT_FALSE(provider.playSound(3, 0));  // no audio installed
    CGuiSoundProvider::setAudioPlayer([](int id, int restart, int argument) {
        calls.push_back({id, restart, argument});
        return true;
    });
    EXPECT_FALSE(PlayGuiSound(3, 0));  // no GUI system running
    EXPECT_TRUE(provider.playSound(7, 1));
    EXPECT_FALSE(provider.playSound(-5, 0));
    CGuiSoundProvider::setAudioPlayer(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<int>{7, 1, 0}));
}

TEST(GuiStringTest, NarrowTextIsUtf8AndTheAnsiHelpersCountDoubleBytes) {
    EXPECT_EQ(GuiStr(std::string("abc")).length(), 3u);
    const char* chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // two characters, six bytes
    EXPECT_EQ(GuiStr(chinese).length(), 2u);
    EXPECT_EQ(GuiStr("a\xF0\x9F\x98\x80z").length(), 2u);  // above U+FFFF: dropped
    EXPECT_EQ(GuiStr("\xFF").length(), 1u);                // malformed: one replacement
    EXPECT_EQ(GuiUtf8(GuiStr(chinese)), chinese);

    const String mixed = GuiStr(std::string("a") + chinese);
    EXPECT_EQ(ansi_stream_len(mixed), 5u);
    EXPECT_EQ(ansi_stream_len(mixed, 1, 1), 2u);
    EXPECT_THROW(ansi_stream_len(mixed, 1, 4), std::out_of_range);

    String ab = GuiStr(std::string("ab") + "\xE4\xB8\xAD");
    EXPECT_EQ(GuiUtf8(erase_rbegin_ansi(ab, 1)), "ab");
    String abc = GuiStr("abc");
    EXPECT_TRUE(erase_rbegin_ansi(abc, 3).empty());
    String keep = GuiStr("abc");
    EXPECT_EQ(erase_rbegin_ansi(keep, 0).length(), 3u);

    EXPECT_LT(ansi_compare(GuiStr("a"), GuiStr("b")), 0);
    EXPECT_EQ(ansi_compare(GuiStr(chinese), GuiStr(chinese)), 0);
    EXPECT_EQ(convertWsToStr(L""), "");
}

// Text handed to the library is decoded as the library decodes it (characters above U+FFFF kept), but a text
// that ends inside a sequence is not read past: its missing bytes count as zeros. Each text sits in a block of
// its own size, so that a read past it is a sanitizer's report.
TEST(GuiStringTest, TextCutInsideASequenceIsDecodedWithoutReadingPastIt) {
    struct Case {
        std::string text;
        std::vector<utf32> decoded;
    };
    const std::vector<Case> cases = {
        {"abc", {'a', 'b', 'c'}},
        {"a\xE4\xB8\xAD", {'a', 0x4E2D}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"a\xE4", {'a', 0x4000}},
        {"\xC3", {0xC0}},
        {"z\xFF", {'z', 0x1C0000}},
        {"\xF0\x9F\x98", {0x1F600}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<char[]> block(new char[c.text.size() + 1]);
        std::memcpy(block.get(), c.text.c_str(), c.text.size() + 1);
        const String decoded = LibraryStr(block.get());
        EXPECT_EQ(std::vector<utf32>(decoded.begin(), decoded.end()), c.decoded) << c.text;
    }
}

// Names of 32 code units and more mixed with short ones, repeats among them: each kept once, in order. The
// library's swap of a long string with a short one loses the short one's characters, and a sort in place
// swaps through it.
TEST(GuiStringTest, SortedNamesKeepEveryNameLongOrShort) {
    std::vector<String> names;
    std::vector<std::string> expected;
    for (int i = 0; i < 36; ++i) {
        const std::string name = i % 2 ? "Look/" + std::string(40, static_cast<char>('a' + i % 26)) + std::to_string(i)
                                       : "L" + std::to_string(i);
        expected.push_back(name);
        names.insert(names.begin(), String(name.c_str()));
        if (i % 5 == 0)
            names.push_back(String(name.c_str()));
    }
    std::sort(expected.begin(), expected.end());
    SortUniqueStrings(names);
    std::vector<std::string> sorted;
    for (const String& name : names)
        sorted.push_back(name.c_str());
    EXPECT_EQ(sorted, expected);
}

// The scheme file that asks for a file the library loads for its scheme is found by a query: asked again,
// it gives the same file (the provider asks once to name it in the refusal, a reader may ask again); the
// load's end at a refusal is a step of its own.
class GuiFileAskingTest : public TaharezSheetTest {};
TEST_F(GuiFileAskingTest, TheSchemeAskingForAFileIsAnsweredAlikeUntilItsLoadEnds) {
    gui::NoteSchemeFile("TaharezLook", "taharezlook.scheme");
    gui::NoteSchemeResources("---- Begining resource loading for GUI scheme 'TaharezLook' ----");
    EXPECT_EQ(gui::GuiFileAskingFor("TaharezLook.imageset"), "taharezlook.scheme");
    EXPECT_EQ(gui::GuiFileAskingFor("TaharezLook.looknfeel"), "taharezlook.scheme");
    EXPECT_EQ(gui::GuiFileAskingFor("Other.imageset"), "");  // not among the scheme's files
    EXPECT_EQ(gui::GuiFileAskingFor("TaharezLook.imageset"), "taharezlook.scheme");
    gui::EndSchemeResourcesAtRefusal();
    EXPECT_EQ(gui::GuiFileAskingFor("TaharezLook.imageset"), "");
}

}  // namespace
