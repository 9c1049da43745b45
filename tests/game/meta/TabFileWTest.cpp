// The UTF-32 tab tables: header, description and default rows, cells cut in place, the row
// message for a line with the wrong cell count, and the typed getters.
#include "game/meta/TabFileW.h"

#include "foundation/FileSystem.h"
#include "support/MetaTableWriters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using metatables::Utf32;

// The row message in GBK: "file:" name " 行 " line " 错误 列数与表头不附" " line:" cells " names:" columns.
std::string RowMessage(const std::string& file, int line, int cells, int columns) {
    return "file:" + file + " \xD0\xD0 " + std::to_string(line) +
           " \xB4\xED\xCE\xF3 \xC1\xD0\xCA\xFD\xD3\xEB\xB1\xED\xCD\xB7\xB2\xBB\xB8\xBD line:" + std::to_string(cells) +
           " names:" + std::to_string(columns);
}

const std::string kHeader = "ID\tName\tPosition  (x, y, z)\tSpeed\tArmed\n"
                            "编号\t名字\t位置\t速度\t武装\n"
                            "0\tnobody\t(0,0,1)\t1.5\t1\n";

int OpenText(CTabFileW& table, const std::string& utf8, const char* name = "t.txt") {
    const std::string bytes = Utf32(utf8);
    return table.OpenMemory(bytes.data(), bytes.size(), name);
}

TEST(TabFileW, ReadsHeaderDefaultsAndRows) {
    CTabFileW table;
    ASSERT_EQ(OpenText(table, kHeader + "7\tTank\r\t(1.5, 2, -3)\t\t0\n"
                                        "8\t坦克\t'1','2','3'\t2.25\t\r\n"),
              1);
    EXPECT_EQ(table.GetColumnCount(), 5);
    EXPECT_EQ(table.GetColumnNames()[2], L"Position");  // the first word of the header cell
    ASSERT_EQ(table.GetDescriptionRow().size(), 5u);
    EXPECT_EQ(std::wstring(table.GetDescriptionRow()[1]), L"名字");
    EXPECT_EQ(table.GetLineCounter(), 3);

    ASSERT_EQ(table.ReadRow(0), 1);
    int id = 0;
    std::wstring name;
    float speed = 0;
    bool armed = true;
    D3DXVECTOR3 p(9, 9, 9);
    EXPECT_EQ(table.GetInt(L"ID", id), 1);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(table.GetString(L"Name", name), 1);
    EXPECT_EQ(name, L"Tank");  // the CR ends the cell's text
    EXPECT_EQ(table.GetFloat(L"Speed", speed), 1);
    EXPECT_EQ(speed, 1.5f);  // empty: the default row's cell
    EXPECT_EQ(table.GetBool(L"Armed", armed), 1);
    EXPECT_FALSE(armed);
    EXPECT_EQ(table.GetPoint3(L"Position", &p), 1);
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, -3.0f);

    ASSERT_EQ(table.ReadRow(0), 1);
    EXPECT_EQ(table.GetString(L"Name", name), 1);
    EXPECT_EQ(name, L"坦克");
    EXPECT_EQ(table.GetPoint3(L"Position", &p), 1);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(table.GetBool(L"Armed", armed), 1);  // the CR before the LF is not part of the cell
    EXPECT_TRUE(armed);                            // empty: the default 1
    EXPECT_EQ(table.GetLineCounter(), 5);

    // A missing column leaves the output untouched.
    id = 77;
    EXPECT_EQ(table.GetInt(L"Missing", id), 0);
    EXPECT_EQ(id, 77);
    p = D3DXVECTOR3(4, 4, 4);
    EXPECT_EQ(table.GetPoint3(L"Missing", &p), 0);
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(table.ReadRow(0), 0);  // end of the text
}

TEST(TabFileW, PointCells) {
    struct Case {
        const char* cell;
        float x, y, z;
    } cases[] = {
        {"(1.5, 2, -3)", 1.5f, 2, -3}, {"'4','5','6'", 4, 5, 6}, {"7 8", 7, 8, 0}, {"", 0, 0, 1},  // the default cell
        {"(1, x, 3)", 1, 0, 0},        {"(2,3,4) 5", 2, 3, 4},
    };
    for (const Case& c : cases) {
        CTabFileW table;
        ASSERT_EQ(OpenText(table, kHeader + "1\ta\t" + c.cell + "\t1\t1\n"), 1) << c.cell;
        ASSERT_EQ(table.ReadRow(0), 1);
        D3DXVECTOR3 p(9, 9, 9);
        EXPECT_EQ(table.GetPoint3(L"Position", &p), 1);
        EXPECT_EQ(p.x, c.x) << c.cell;
        EXPECT_EQ(p.y, c.y) << c.cell;
        EXPECT_EQ(p.z, c.z) << c.cell;
    }
}

// A number cell is read as a wide stream reads it: whatever leads that parses, 0 for a cell that
// does not parse (an empty one whose default is empty too). The column exists, so the answer is 1.
TEST(TabFileW, NumberCellsReadAsAStreamReadsThem) {
    struct Case {
        const char* cell;
        int id;
        float speed;
    } cases[] = {
        {"12", 12, 12.0f},
        {"2.5", 2, 2.5f},
        {"-3x", -3, -3.0f},
        {"x", 0, 0.0f},
        {" ", 0, 0.0f},
        {"", 0, 0.0f},
        {"99999999999", 2147483647, 99999999999.0f},
    };
    const std::string header = "ID\tName\tPosition\tSpeed\tArmed\nd\td\td\td\td\n\t\t\t\t\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("cell '") + c.cell + "'");
        CTabFileW table;
        ASSERT_EQ(OpenText(table, header + c.cell + "\ta\t\t" + c.cell + "\t1\n"), 1);
        ASSERT_EQ(table.ReadRow(0), 1);
        int id = 77;
        float speed = 77.0f;
        EXPECT_EQ(table.GetInt(L"ID", id), 1);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(table.GetFloat(L"Speed", speed), 1);
        EXPECT_EQ(speed, c.speed);
    }
}

TEST(TabFileW, HeaderOnlyTableHasNoRows) {
    CTabFileW table;
    ASSERT_EQ(OpenText(table, kHeader), 1);
    EXPECT_EQ(table.ReadRow(0), 0);
}

TEST(TabFileW, DuplicateColumnNamesResolveToTheFirst) {
    CTabFileW table;
    ASSERT_EQ(OpenText(table, "ID\tID\nd\td\n0\t0\n5\t6\n"), 1);
    ASSERT_EQ(table.ReadRow(0), 1);
    int id = 0;
    EXPECT_EQ(table.GetInt(L"ID", id), 1);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(table.GetColumnCount(), 2);
}

// A wrong cell count stops reading with the row message: one cell too many, a last line without
// its LF, and a row written in another encoding (UTF-16 units inside the UTF-32 text have no
// TAB or LF units of their own).
TEST(TabFileW, MalformedRowsStopReadingWithTheRowMessage) {
    struct Case {
        std::string rows;
        int cells;
    } cases[] = {
        {"1\ta\t(0,0,0)\t1\t1\textra\n", 6},
        {"1\ta\t(0,0,0)\t1\t1", 4},
    };
    for (const Case& c : cases) {
        CTabFileW table;
        ASSERT_EQ(OpenText(table, kHeader + "2\tb\t\t\t\n" + c.rows, "tanks.tab"), 1);
        ASSERT_EQ(table.ReadRow(0), 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(table.ReadRow(0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), RowMessage("tanks.tab", 4, c.cells, 5));
        EXPECT_EQ(table.GetLineCounter(), 4);
    }

    std::string utf16;
    for (char ch : std::string("3\tc\t\t\t\n"))
        utf16 += std::string(1, ch) + std::string(1, '\0');
    std::string bytes = Utf32(kHeader) + utf16 + std::string(2, '\0') + Utf32("4\td\t\t\t\n");
    CTabFileW table;
    ASSERT_EQ(table.OpenMemory(bytes.data(), bytes.size(), "mixed.tab"), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(table.ReadRow(0), 0);
    // Its units pair up UTF-16 code units; only the final LF (with the padding) is a unit of its own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), RowMessage("mixed.tab", 3, 1, 5));
}

TEST(TabFileW, OpenRefusesIncompleteHeaders) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", ""},
        {"A\tB\n", ""},
        {"A\tB\nd\td\n", ""},
        {"A\tB\nd\td\n0\t0", RowMessage("h.tab", 2, 1, 2)},
        {"A\tB\nd\n0\t0\n", RowMessage("h.tab", 1, 1, 2)},
    };
    for (const Case& c : cases) {
        CTabFileW table;
        testing::internal::CaptureStdout();
        EXPECT_EQ(OpenText(table, c.text, "h.tab"), 0) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.text;
    }
}

class TabFileWFiles : public ::testing::Test {
protected:
    void SetUp() override {
        SetBundleDirectory(tmp.path().c_str());
        const std::wstring root(tmp.path().begin(), tmp.path().end());
        SetFileRootDirectoryW(root.c_str());
    }
    void TearDown() override {
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }
    testsupport::TempDir tmp;
};

// Through the file layer (lower-cased path, '\' as '/'); a trailing part of a unit is not read.
TEST_F(TabFileWFiles, OpensThroughTheFileLayer) {
    tmp.write("gamedata/scene/scenesound_1.txt", Utf32(kHeader + "3\tc\t\t\t\n") + "\x01\x02");
    CTabFileW table;
    ASSERT_EQ(table.Open("GameData\\Scene\\SceneSound_1.txt"), 1);
    ASSERT_EQ(table.ReadRow(0), 1);
    int id = 0;
    EXPECT_EQ(table.GetInt(L"ID", id), 1);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(table.Open("GameData\\Scene\\missing.txt"), 0);
    EXPECT_EQ(table.Open("gamedata/scene"), 0);  // a directory
}

}  // namespace
