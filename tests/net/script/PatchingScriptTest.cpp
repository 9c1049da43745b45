// The patching entries as scripts use them: the sample bundle's patching.lua drives a
// GameAssetsManager from version 5 to 8 over chained patches served on 127.0.0.1, its events
// reaching the script's handler (file records through TUnpackFile:cast); then a malicious patch
// that is refused and changes nothing; and the text filter and width entries.
#include "GameScriptFixture.h"
#include "HttpTestServer.h"
#include "PatchArchiveWriter.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/script/LuaManager.h"
#include "net/PatchUpdate.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using nettest::MakePatch;
using nettest::VersionBytes;

// SetUp puts the sample bundle and the scripts in place before the game starts; the sample script
// itself is loaded later, by the tests that need it. The server is a member, so it is up before
// SetUp and still there when TearDown runs.
class PatchingScriptTest : public nettest::GameScriptTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(http.ok());
        UseSampleBundle();
        UseGameScripts();
        StartGame();
    }
    void TearDown() override {
        // Dropping the global and collecting at once lets go of what the sample script alone held
        // while the Lua state is still up, before the base's TearDown. Where the script was not
        // loaded the assignment changes nothing.
        Run("SamplePatch = nil; collectgarbage()");
        GameScriptTest::TearDown();
    }
    void LoadSampleScript() {
        std::ifstream in(bundle + "/gamedata/script/patching.lua");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // A missing file reads as empty text, which would run without an error, so it is caught
        // here.
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(Run(text), "");
    }
    // Runs the frame's delivery until the update has ended (bounded).
    void RunUpdate() {
        ASSERT_EQ(Eval("SamplePatch.Start('" + http.Url() + "/files')"), "true");
        // At most 2000 rounds of 5 ms, so about 10 seconds of sleep. Running out is no failure
        // here: the result stays nil and the caller's check of SamplePatch.result reports it.
        for (int i = 0; i < 2000 && Eval("SamplePatch.result") == "nil"; ++i) {
            ASSERT_EQ(Run("SamplePatch.Logic()"), "");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    nettest::HttpTestServer http;
};

TEST_F(PatchingScriptTest, SampleScriptUpdatesFromFiveToEight) {
    tmp.write("versionid.dat", VersionBytes(5));
    http.SetFile("VersionID.dat", VersionBytes(8));
    http.SetFile("5_6.7z", MakePatch(6, {{"data\\six.txt", "6"}}, {}, {}));
    http.SetFile("6_7.7z", MakePatch(7, {{"data\\seven.txt", "7"}}, {}, {}));
    // The last step changes the file the first one added, so data/six.txt ends as "six" and not
    // "6" when the chain is applied in order.
    http.SetFile("7_8.7z", MakePatch(8, {}, {{"data\\six.txt", "six"}}, {}));
    LoadSampleScript();
    // The handler's records, kept past it.
    ASSERT_EQ(Run(R"(
        kept = {}
        nameTypes = {}
        local cast = TUnpackFile.cast
        TUnpackFile.cast = function(self, handle)
            local record = cast(self, handle)
            kept[#kept + 1] = record
            -- The name's pointer, as a class-less wide string; assigning it back keeps the name.
            if record then
                nameTypes[#nameTypes + 1] = tolua.type(record.pFileName)
                record.pFileName = record.pFileName
            end
            return record
        end
    )"),
              "");
    RunUpdate();
    EXPECT_EQ(Eval("SamplePatch.result"), std::to_string(PUWM_PATCHSUCCESS));
    EXPECT_EQ(Eval("table.concat(SamplePatch.files, ',')"), "data\\six.txt,data\\seven.txt,data\\six.txt");
    // A record is dead once its handler returned: no read of the event's freed copy.
    EXPECT_EQ(Eval("#kept"), "3");
    EXPECT_EQ(Eval("table.concat(nameTypes, ',')"), "LPWSTR,LPWSTR,LPWSTR");
    // pcall answers false and the message; select(2, ...) picks the message.
    EXPECT_EQ(Eval("select(2, pcall(function() return kept[2].pFileName end))"),
              "invalid 'self' in accessing variable 'pFileName': the object was deleted");
    // A method call fails in its argument check, where self is argument #1, so the wording differs
    // from that of a field.
    EXPECT_EQ(Eval("select(2, pcall(function() return kept[1]:GetFileName() end))"),
              "eval:1: error in function 'GetFileName'.\n     argument #1 is a deleted 'TUnpackFile' object.\n");
    EXPECT_EQ(Eval("select(2, pcall(function() return kept[3].iOpt end))"),
              "invalid 'self' in accessing variable 'iOpt': the object was deleted");
    EXPECT_EQ(tmp.read("versionid.dat"), VersionBytes(8));
    EXPECT_EQ(tmp.read("data/six.txt"), "six");
    // A handle is a record only while its event is handled.
    EXPECT_EQ(Eval("TUnpackFile:cast(1)"), "nil");
    EXPECT_EQ(Eval("TUnpackFile.ADD .. TUnpackFile.MODIFY .. TUnpackFile.REMOVE"), "012");
}

TEST_F(PatchingScriptTest, MaliciousPatchIsRefusedAndChangesNothing) {
    tmp.write("versionid.dat", VersionBytes(5));
    tmp.write("data/keep.txt", "keep");
    http.SetFile("VersionID.dat", VersionBytes(6));
    // The bad entry is the one in add.txt; the change to data\keep.txt is well formed and brings
    // its content. Applying just that part would leave "changed" in the file, which the last check
    // would show.
    http.SetFile("5_6.7z", nettest::Write7z({{"versionid.dat", VersionBytes(6)},
                                             {"add.txt", nettest::FileList({"C:\\boot.ini"})},
                                             {"modify.txt", nettest::FileList({"data\\keep.txt"})},
                                             {"remove.txt", nettest::FileList({})},
                                             {"modify/data/keep.txt", "changed"}}));
    LoadSampleScript();
    RunUpdate();
    EXPECT_EQ(Eval("SamplePatch.result"), std::to_string(PUWM_PATCHFAILED));
    EXPECT_EQ(tmp.read("versionid.dat"), VersionBytes(5));
    EXPECT_EQ(tmp.read("data/keep.txt"), "keep");
}

TEST_F(PatchingScriptTest, TextEntries) {
    EXPECT_EQ(Eval("StrEncode.GetWorldCount('')"), "0");
    // The letters count 1 each and the three-byte character 2: 1 + 1 + 2 = 4. The doubled
    // backslashes leave the escapes for Lua to read.
    EXPECT_EQ(Eval("StrEncode.GetWorldCount('ab\\228\\184\\173')"), "4");
    EXPECT_EQ(Eval("StrEncode.GetWorldCount('\\195\\191')"), "2");
    // A byte that is not valid UTF-8 counts 1, so 1 + 1 + 1 = 3.
    EXPECT_EQ(Eval("StrEncode.GetWorldCount('a\\255b')"), "3");
    // One word to a line. Case does not matter: "Worse" is found in "WORSE" below.
    ASSERT_EQ(Run("StringFilter.SetChatFilter('bad\\nWorse')"), "");
    // A filter that wrote into the text it was given would change the Lua string itself, so the
    // same s is filtered twice and looked at again afterwards.
    EXPECT_EQ(Run("s = 'a WORSE day'; r1 = StringFilter.ReplaceFiltChatText(s); r2 = "
                  "StringFilter.ReplaceFiltChatText(s)"),
              "");
    EXPECT_EQ(Eval("r1 == r2 and r1 ~= s and s == 'a WORSE day'"), "true");
    EXPECT_EQ(Eval("StringFilter.FiltChatText('so bad')"), "true");
    EXPECT_EQ(Eval("StringFilter.FiltNameText('anything')"), "false");
    EXPECT_EQ(Run("EnterDebug()"), "");
}

}  // namespace
