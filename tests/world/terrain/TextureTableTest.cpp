#include <gtest/gtest.h>

#include <string>

#include "foundation/FileSystem.h"
#include "support/TempDir.h"
#include "world/terrain/TerrainTextureManager.h"
#include "world/terrain/TextureTable.h"

using namespace D3D_Engine;

namespace {

bool Read(const std::string& text, std::vector<TTexInfo>& out, std::string& error, const wchar_t* dir = L"tex") {
    return ReadTextureTable(text.data(), text.size(), dir, out, error);
}

TEST(TextureTableTest, EntriesTakeTheirFilesAndParametersAndKeepDefaults) {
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
    EXPECT_FLOAT_EQ(e[0].a, 1.0f);
    EXPECT_EQ(e[0].m, -1);
    EXPECT_STREQ(e[1].name, "rock");
    EXPECT_EQ(std::wstring(e[1].diffuse), L"tex\\rock.dds");
    EXPECT_EQ(std::wstring(e[1].normal), L"");
    EXPECT_FLOAT_EQ(e[1].f, 30.0f);
    EXPECT_FLOAT_EQ(e[1].i, 0.0f);
    // A later diffuse item replaces an earlier one; o and unknown letters change nothing.
    EXPECT_EQ(std::wstring(e[2].diffuse), L"tex\\x.dds");
    EXPECT_FLOAT_EQ(e[2].a, 0.5f);
    EXPECT_FLOAT_EQ(e[2].o, 0.0f);
    EXPECT_FLOAT_EQ(e[2].i, 0.0f);
    EXPECT_EQ(e[2].m, 7);
    EXPECT_EQ(std::wstring(e[3].diffuse), L"");
    ASSERT_TRUE(ReadTextureTable(text.data(), text.size(), nullptr, e, error));
    EXPECT_EQ(std::wstring(e[0].diffuse), L"g1.dds");
}

TEST(TextureTableTest, OverLongFieldsAndShortTablesAreRefused) {
    const std::string longName(128, 'n'), fits(127, 'n');
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"name", "TTTable\nTextureNum = 1\n\"" + longName + "\" \"a.dds\" \"\"\n", "name longer"},
        {"path", "TTTable\nTextureNum = 1\n\"a\" \"" + std::string(124, 'p') + "\" \"\"\n", "path longer"},
        {"normal path", "TTTable\nTextureNum = 1\n\"a\" \"n=" + std::string(124, 'p') + "\" \"\"\n", "path longer"},
        {"count", "TTTable\nTextureNum = 3\n\"a\" \"a.dds\" \"\"\n", "holds 1 lines"},
        {"magic", "TTTablex\nTextureNum = 1\n\"a\" \"a.dds\" \"\"\n", "not a TTTable"},
        {"unquoted", "TTTable\nTextureNum = 1\na a.dds\n", "no quoted name"},
    };
    for (const Case& c : cases) {
        std::vector<TTexInfo> e(1);
        std::string error;
        EXPECT_FALSE(Read(c.text, e, error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(e.size(), 1u) << "output untouched";
    }
    std::vector<TTexInfo> e;
    std::string error;
    ASSERT_TRUE(Read("TTTable\nTextureNum = 1\n\"" + fits + "\" \"" + std::string(123, 'p') + "\" \"\"\n", e, error));
    EXPECT_EQ(std::string(e[0].name), fits);
    EXPECT_EQ(std::wstring(e[0].diffuse).size(), 127u);
}

int g_loads = 0, g_flats = 0, g_releases = 0;
Texture* FakeLoad(const wchar_t*) {
    ++g_loads;
    return Texture::CreateNew();
}
Texture* FakeFlat() {
    ++g_flats;
    return Texture::CreateNew();
}
void FakeRelease(Texture* t) {
    ++g_releases;
    ReleaseTexture(t);
}

class TextureManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_loads = g_flats = g_releases = 0;
        SetBundleDirectory(m_dir.path().c_str());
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
    EXPECT_EQ(g_loads, 2) << "diffuse and normal map, once";
    EXPECT_EQ(table.ReleaseRef(0), 1);
    EXPECT_EQ(g_releases, 0);
    EXPECT_EQ(table.Release(), 0) << "still referenced";
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.ReleaseRef(0), 0);
    EXPECT_EQ(g_releases, 2);
    EXPECT_EQ(table.ReleaseRef(0), 0);
    // Without a normal map file, the shader mode gets a flat normal texture.
    ASSERT_NE(table.AddRef(1), nullptr);
    EXPECT_EQ(g_flats, 1);
    table.ReleaseRef(1);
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
    EXPECT_EQ(table.AddRef(0)->normal, nullptr);
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(g_flats, 0);
    table.ReleaseRef(0);
    table.ReleaseRef(0);
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"tttable.txt", -1, nullptr, nullptr), 2);
    TTexInfo info;
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"tttable.txt", 1, &info, nullptr), 1);
    EXPECT_STREQ(info.name, "rock");
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"tttable.txt", 2, &info, nullptr), -1);
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"missing.txt", -1, nullptr, nullptr), 0);
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"missing.txt", 0, &info, nullptr), -1);
    m_dir.write("bad.txt", "TERRAIN\r\n");
    EXPECT_EQ(CTerrainTextureManager::ReadEntry(L"bad.txt", -1, nullptr, nullptr), -1);
    ASSERT_EQ(table.Load(L"bad.txt", nullptr), 1);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_FALSE(table.GetLastError().empty());
    EXPECT_EQ(table.AddRef(0), nullptr);
}

}  // namespace
