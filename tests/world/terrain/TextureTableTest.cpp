/*
 * Checks the terrain's texture table from its text to the textures held in memory. The first tests
 * hand text straight to the reader and look at the entries, the defaults and the messages for
 * lines it could not take. The manager tests write tables into a temporary bundle directory and
 * load them through a manager whose load, flat and release hooks are counting fakes. An entry's id
 * is its place in the table, so an unreadable entry must keep its place for the later ids to hold.
 * Textures are loaded at the first reference to an entry and given back with the last one.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/FileSystem.h"
#include "support/TempDir.h"
#include "world/terrain/TerrainTextureManager.h"
#include "world/terrain/TextureTable.h"

using namespace D3D_Engine;

namespace {

// Shorthand for the tests that need no list of skipped lines. The size is passed along because the
// reader takes a pointer and a length.
bool Read(const std::string& text, std::vector<TTexInfo>& out, std::string& error, const wchar_t* dir = L"tex") {
    return ReadTextureTable(text.data(), text.size(), dir, out, error);
}

TEST(TextureTableTest, EntriesTakeTheirFilesAndParametersAndKeepDefaults) {
    // The table mixes "\r\n" with "\n", has a blank line and an indented, tab-separated one. None
    // of these may use up an entry or shift the ids.
    const std::string text = "TTTable\r\nTextureNum = 4\r\n"
                             "\"grass\" \"d=g1.dds|n=g1n.dds\" \"f=10|w=2\"\r\n"
                             "\r\n"
                             "  \"rock\"\t\"rock.dds\" \"\"\r\n"
                             "\"sand\" \"D=s.dds|x.dds\" \"A=0.5|o=3|q=1|m=7|i=abc\"\n"
                             "\"mud\"\r\n";
    std::vector<TTexInfo> e;
    std::string error;
    ASSERT_TRUE(Read(text, e, error)) << error;
    ASSERT_EQ(e.size(), 4u);
    EXPECT_STREQ(e[0].name, "grass");
    EXPECT_EQ(std::wstring(e[0].diffuse), L"tex\\g1.dds");
    EXPECT_EQ(std::wstring(e[0].normal), L"tex\\g1n.dds");
    EXPECT_FLOAT_EQ(e[0].f, 10.0f);
    EXPECT_FLOAT_EQ(e[0].w, 2.0f);
    // The first line names only f and w, so a and m show their defaults, 1 and -1.
    EXPECT_FLOAT_EQ(e[0].a, 1.0f);
    EXPECT_EQ(e[0].m, -1);
    EXPECT_STREQ(e[1].name, "rock");
    // A file item without a letter in front is the diffuse map.
    EXPECT_EQ(std::wstring(e[1].diffuse), L"tex\\rock.dds");
    EXPECT_EQ(std::wstring(e[1].normal), L"");
    EXPECT_FLOAT_EQ(e[1].f, 30.0f);
    EXPECT_FLOAT_EQ(e[1].i, 0.0f);
    // A later diffuse item replaces an earlier one; o and unknown letters change nothing.
    EXPECT_EQ(std::wstring(e[2].diffuse), L"tex\\x.dds");
    // The letters are matched in either case: this line writes D= and A= in capitals.
    EXPECT_FLOAT_EQ(e[2].a, 0.5f);
    EXPECT_FLOAT_EQ(e[2].o, 0.0f);
    // The text abc holds no number, so i ends up as 0.
    EXPECT_FLOAT_EQ(e[2].i, 0.0f);
    EXPECT_EQ(e[2].m, 7);
    // A quoted name alone is a valid entry, with no files.
    EXPECT_EQ(std::wstring(e[3].diffuse), L"");
    // Without a directory the file names stay bare. The new entries replace those of the first
    // call and are not appended, so e[0] is grass again.
    ASSERT_TRUE(ReadTextureTable(text.data(), text.size(), nullptr, e, error));
    EXPECT_EQ(std::wstring(e[0].diffuse), L"g1.dds");
}

// A line that cannot be read costs its own entry only: it keeps its place with the defaults and no
// files, the entries after it keep their ids, and the reader says which line and why. A count past
// the last line makes no entries for the lines that are not there.
TEST(TextureTableTest, AnUnreadableLineCostsOnlyItsOwnEntry) {
    // The name limit is tested from both sides: 127 characters fit, 128 do not.
    const std::string longName(128, 'n'), fits(127, 'n');
    // The path limit applies to the joined path: "tex", a backslash and 124 characters make 128,
    // one too many.
    const std::string longPath(124, 'p');
    const std::string longNameLine = "\"" + longName + "\" \"a.dds\" \"\"\n";
    const std::string longPathLine = "\"path\" \"" + longPath + "\" \"\"\n";
    const std::string longNormalLine = "\"normal\" \"n=" + longPath + "\" \"\"\n";
    const std::string text = "TTTable\nTextureNum = 7\n\"grass\" \"g.dds\" \"f=10\"\na a.dds\n" + longNameLine + "\n" +
                             longPathLine + longNormalLine + "\"rock\" \"rock.dds\" \"w=2\"\n";
    std::vector<TTexInfo> e;
    std::vector<std::string> skipped;
    std::string error;
    ASSERT_TRUE(ReadTextureTable(text.data(), text.size(), L"tex", e, error, &skipped)) << error;
    ASSERT_EQ(e.size(), 6u);
    EXPECT_STREQ(e[0].name, "grass");
    EXPECT_FLOAT_EQ(e[0].f, 10.0f);
    // The whole entry falls back, not just the field that was too long: entry 4 fails on its
    // normal map and loses its name as well.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_STREQ(e[i].name, "") << i;
        EXPECT_EQ(std::wstring(e[i].diffuse), L"") << i;
        EXPECT_EQ(std::wstring(e[i].normal), L"") << i;
        EXPECT_FLOAT_EQ(e[i].f, 30.0f) << i;
        EXPECT_FLOAT_EQ(e[i].w, 1.0f) << i;
    }
    EXPECT_STREQ(e[5].name, "rock");
    EXPECT_EQ(std::wstring(e[5].diffuse), L"tex\\rock.dds");
    EXPECT_FLOAT_EQ(e[5].w, 2.0f);
    const std::vector<std::string> expected = {
        "texture 1 (line 4) has no quoted name: it has no textures",
        "texture 2 (line 5) has a name longer than 127 characters: it has no textures",
        "texture 3 (line 7) has a texture path longer than 127 characters: it has no textures",
        "texture 4 (line 8) has a texture path longer than 127 characters: it has no textures",
        "the table names 7 textures but holds 6 lines: texture 6 has none",
    };
    EXPECT_EQ(skipped, expected);
    TTexInfo info;
    // The single-entry reader returns the index it was asked for, or -1. Entries 3 and 4 are not
    // in the loop below because without a directory their 124-character paths are within the
    // limit.
    EXPECT_EQ(ReadTextureTableEntry(text.data(), text.size(), 5, nullptr, info), 5);
    EXPECT_STREQ(info.name, "rock");
    for (int index : {1, 2, 6, 7, -1}) {
        TTexInfo untouched;
        // 42 is a marker: a failed read must not write to the caller's entry.
        untouched.m = 42;
        EXPECT_EQ(ReadTextureTableEntry(text.data(), text.size(), index, nullptr, untouched), -1) << index;
        EXPECT_EQ(untouched.m, 42) << index;
    }

    // Only a file that is not a TTTable is refused, and leaves the output as it was.
    e.assign(1, TTexInfo());
    // The header word has to match in full; having TTTable as its beginning is not enough.
    EXPECT_FALSE(Read("TTTablex\nTextureNum = 1\n\"a\" \"a.dds\" \"\"\n", e, error));
    EXPECT_NE(error.find("not a TTTable"), std::string::npos) << error;
    EXPECT_EQ(e.size(), 1u);
    // The count is the largest int. The entries have to follow the lines that exist, since making
    // room for the named count would ask for billions of them.
    const std::string many = "TTTable\nTextureNum = 2147483647\n\"a\" \"a.dds\" \"\"\n";
    ASSERT_TRUE(ReadTextureTable(many.data(), many.size(), nullptr, e, error, &skipped));
    EXPECT_EQ(e.size(), 1u);
    // The missing entries are reported as one range and not one by one. The list also no longer
    // holds the five messages of the earlier call, so each read starts it afresh.
    EXPECT_EQ(skipped, std::vector<std::string>{"the table names 2147483647 textures but holds 1 line: textures 1 to "
                                                "2147483646 have none"});
    // 123 characters plus "tex" and the backslash make exactly 127, the longest path that fits.
    ASSERT_TRUE(Read("TTTable\nTextureNum = 1\n\"" + fits + "\" \"" + std::string(123, 'p') + "\" \"\"\n", e, error));
    EXPECT_EQ(std::string(e[0].name), fits);
    EXPECT_EQ(std::wstring(e[0].diffuse).size(), 127u);
}

// The hooks are free functions, so their counts live in globals. SetUp puts them back to 0, or one
// test's loads would show in the next.
int g_loads = 0, g_flats = 0, g_releases = 0;
// The path is ignored and every call returns a new texture, so the tables can name picture files
// that do not exist.
Texture* FakeLoad(const wchar_t*) {
    ++g_loads;
    return Texture::CreateNew();
}
Texture* FakeFlat() {
    ++g_flats;
    return Texture::CreateNew();
}
// Counts the call and then really gives the texture back, so the fakes leave nothing behind.
void FakeRelease(Texture* t) {
    ++g_releases;
    ReleaseTexture(t);
}

class TextureManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_loads = g_flats = g_releases = 0;
        SetBundleDirectory(m_dir.path().c_str());
        // Grass has a diffuse and a normal map, rock only a diffuse map: the two cases that the
        // shader mode treats differently.
        m_dir.write("tttable.txt", "TTTable\r\nTextureNum = 2\r\n\"grass\" \"d=g.dds|n=gn.dds\" \"\"\r\n"
                                   "\"rock\" \"rock.dds\" \"\"\r\n");
    }
    void TearDown() override { SetBundleDirectory(nullptr); }
    testsupport::TempDir m_dir;
    const TerrainTextureLoader m_loader = {FakeLoad, FakeFlat, FakeRelease};
};

TEST_F(TextureManagerTest, ReferencesLoadOnceAndReleaseOnce) {
    CTerrainTextureManager table(m_loader);
    table.SetShaderMode(true);
    ASSERT_EQ(table.Load(L"tttable.txt", L"tex"), 1);
    ASSERT_EQ(table.GetCount(), 2);
    EXPECT_EQ(std::wstring(table.GetInfo(1)->diffuse), L"tex\\rock.dds");
    TTerrainTexturePair* a = table.AddRef(0);
    TTerrainTexturePair* b = table.AddRef(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Load itself read no pictures, or rock's would be counted here too. The second AddRef returns
    // the same pair and only raises the count.
    EXPECT_EQ(g_loads, 2) << "diffuse and normal map, once";
    // ReleaseRef returns the references that remain; the textures go only when that reaches 0.
    EXPECT_EQ(table.ReleaseRef(0), 1);
    EXPECT_EQ(g_releases, 0);
    // While an entry is referenced Release refuses and keeps the table, so the pairs that were
    // handed out stay valid.
    EXPECT_EQ(table.Release(), 0) << "still referenced";
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.ReleaseRef(0), 0);
    EXPECT_EQ(g_releases, 2);
    // One release too many stays at 0 and does not count below it.
    EXPECT_EQ(table.ReleaseRef(0), 0);
    // Without a normal map file, the shader mode gets a flat normal texture.
    ASSERT_NE(table.AddRef(1), nullptr);
    EXPECT_EQ(g_flats, 1);
    table.ReleaseRef(1);
    // Ids outside the table are turned away at both ends: AddRef gives null and ReleaseRef gives
    // 0.
    EXPECT_EQ(table.AddRef(2), nullptr);
    EXPECT_EQ(table.AddRef(-1), nullptr);
    EXPECT_EQ(table.ReleaseRef(5), 0);
    EXPECT_EQ(table.Release(), 1);
    EXPECT_EQ(table.GetCount(), 0);
}

TEST_F(TextureManagerTest, FixedFunctionModeLoadsNoNormalMapsAndBadTablesLeaveItEmpty) {
    CTerrainTextureManager table(m_loader);
    table.SetShaderMode(false);
    ASSERT_EQ(table.Load(L"tttable.txt", nullptr), 1);
    ASSERT_NE(table.AddRef(0), nullptr);
    // This AddRef takes a second reference although it stands inside a check, hence the two
    // ReleaseRef calls below.
    EXPECT_EQ(table.AddRef(0)->normal, nullptr);
    // Only the diffuse map was loaded, although grass names a normal map.
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(g_flats, 0);
    table.ReleaseRef(0);
    table.ReleaseRef(0);
    // Index -1 asks for the number of textures: 0 for a missing file, -1 for a file with the wrong
    // header. For any other index the answer is the index itself, or -1 if there is no such entry.
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"tttable.txt", -1, nullptr, nullptr), 2);
    TTexInfo info;
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"tttable.txt", 1, &info, nullptr), 1);
    EXPECT_STREQ(info.name, "rock");
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"tttable.txt", 2, &info, nullptr), -1);
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"missing.txt", -1, nullptr, nullptr), 0);
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"missing.txt", 0, &info, nullptr), -1);
    m_dir.write("bad.txt", "TERRAIN\r\n");
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"bad.txt", -1, nullptr, nullptr), -1);
    // Load returns 1 for a refused table as well. The earlier entries are gone, so only the count
    // and the error text tell the difference.
    ASSERT_EQ(table.Load(L"bad.txt", nullptr), 1);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_FALSE(table.GetLastError().empty());
    EXPECT_EQ(table.AddRef(0), nullptr);
}

// A table with one line the reader cannot take: that entry has no textures and the log names it;
// the others load under their own ids.
TEST_F(TextureManagerTest, AnEntryThatCannotBeReadIsSkippedWithALineAndTheOthersLoad) {
    m_dir.write("broken.txt", "TTTable\r\nTextureNum = 4\r\n\"grass\" \"g.dds\" \"\"\r\n"
                              "grass2 g2.dds\r\n\"rock\" \"rock.dds\" \"\"\r\n");
    CTerrainTextureManager table(m_loader);
    table.SetShaderMode(false);
    // The log lines go to standard output. They are compared as a whole, so an extra line would
    // fail the test too.
    testing::internal::CaptureStdout();
    ASSERT_EQ(table.Load(L"broken.txt", L"tex"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Texture table broken.txt: texture 1 (line 4) has no quoted name: it has no textures\n"
              "Texture table broken.txt: the table names 4 textures but holds 3 lines: texture 3 has none\n");
    EXPECT_NE(table.GetLastError().find("texture 1 (line 4)"), std::string::npos) << table.GetLastError();
    ASSERT_EQ(table.GetCount(), 3);
    EXPECT_EQ(std::wstring(table.GetInfo(2)->diffuse), L"tex\\rock.dds");
    ASSERT_NE(table.AddRef(2), nullptr);
    EXPECT_NE(table.AddRef(0)->diffuse, nullptr);
    // The skipped entry still gives a pair, but one without textures. A caller has to check the
    // textures themselves, not just the pair.
    TTerrainTexturePair* skipped = table.AddRef(1);
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->diffuse, nullptr);
    // Grass and rock, one diffuse map each; the skipped entry asked the loader for nothing.
    EXPECT_EQ(g_loads, 2);
    EXPECT_EQ(table.AddRef(3), nullptr);
    for (int i = 0; i < 3; ++i)
        table.ReleaseRef(i);

    // This is the count written in the file, 4, while the loaded table has the 3 entries that have
    // lines.
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"broken.txt", -1, nullptr, nullptr), 4);
    TTexInfo info;
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"broken.txt", 0, &info, nullptr), 0);
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"broken.txt", 1, &info, nullptr), -1);
    // The failed read left the entry as the previous call had filled it.
    EXPECT_STREQ(info.name, "grass");
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"broken.txt", 2, &info, nullptr), 2);
    EXPECT_STREQ(info.name, "rock");
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"broken.txt", 3, &info, nullptr), -1);
}

}  // namespace
