/*
 * Exercises a reader for tab-separated tables that start with three header lines: column names, a
 * second line with the same number of cells, and defaults for empty cells. A test writes a file
 * into a temporary directory and opens it by relative name; ReadRow then steps to the next row,
 * and GetValue and GetString take its cells by column name. A malformed header fails at Open, a
 * malformed data row when it is reached. The fixture points process-wide directory settings at the
 * temporary directory and resets them afterwards.
 */
#include "foundation/TableFile.h"

#include "foundation/FileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class TableFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(tmp.path() + "/docs");
        SetBundleDirectory(tmp.path().c_str());
        SetDocumentsDirectory((tmp.path() + "/docs").c_str());
        // Widens the path one char at a time, which assumes that it is plain ASCII.
        std::wstring root(tmp.path().begin(), tmp.path().end());
        SetFileRootDirectoryW(root.c_str());
    }
    // Runs before tmp is destroyed, so the global settings no longer name the directory when it
    // goes away.
    void TearDown() override {
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }
    testsupport::TempDir tmp;
};

// A directory under a table's name is refused, not read as a file of 2^63 bytes.
TEST_F(TableFile, ADirectoryIsNoTable) {
    std::filesystem::create_directories(tmp.path() + "/table.txt");
    CTableFile table;
    EXPECT_FALSE(table.Open("table.txt"));
    EXPECT_FALSE(table.ReadRow(0));
}

TEST_F(TableFile, ReadsRowsWithDefaultsAndKeepsAnUnterminatedLastLine) {
    // The second name cell is "name  comment": the column name ends at the blank, so "name" is
    // found and "comment" is not a column. The third line supplies the defaults 0 and "nobody".
    tmp.write("t.txt", "id\tname  comment\r\n"
                       "ID\tName\r\n"
                       "0\tnobody\r\n"
                       "1\t\r\n"
                       " 2\tbob\r\n"
                       "12abc\tabc");
    CTableFile table;
    ASSERT_TRUE(table.Open("t.txt"));
    int32_t id = -1;
    std::string name;

    ASSERT_TRUE(table.ReadRow(0));
    EXPECT_TRUE(table.GetValue("id", id));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(table.GetString("name", name));
    EXPECT_EQ(name, "nobody");  // empty cell: the default; no '\r' in the column name

    ASSERT_TRUE(table.ReadRow(0));
    EXPECT_TRUE(table.GetValue("id", id));
    // The cell holds " 2"; the leading blank does not disturb the number.
    EXPECT_EQ(id, 2);
    EXPECT_TRUE(table.GetString("name", name));
    EXPECT_EQ(name, "bob");

    ASSERT_TRUE(table.ReadRow(0));  // last line without a line end keeps its last cell
    EXPECT_TRUE(table.GetValue("id", id));
    // "12abc" gives its leading digits.
    EXPECT_EQ(id, 12);
    id = 77;
    // "abc" has no leading digits. The call fails and leaves id as it was, so a caller can preset
    // a fallback value.
    EXPECT_FALSE(table.GetValue("name", id));
    EXPECT_EQ(id, 77);
    EXPECT_TRUE(table.GetString("name", name));
    EXPECT_EQ(name, "abc");
    EXPECT_FALSE(table.GetString("missing", name));
    EXPECT_FALSE(table.GetValue("comment", id));
    EXPECT_EQ(name, "abc");

    EXPECT_FALSE(table.ReadRow(0));
}

TEST_F(TableFile, RowWithTheWrongCellCountStopsReading) {
    // The names line sets two columns, and the first data row has three cells.
    tmp.write("bad.txt", "a\tb\nA\tB\n0\t0\n1\t2\t3\n4\t5\n");
    CTableFile table;
    ASSERT_TRUE(table.Open("bad.txt"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(table.ReadRow(0));
    const std::string out = testing::internal::GetCapturedStdout();
    // The message is not valid UTF-8, so it is spelled in escapes and compared byte for byte; it
    // has no line end.
    EXPECT_EQ(out, "file:bad.txt \xD0\xD0 3 \xB4\xED\xCE\xF3 \xC1\xD0\xCA\xFD\xD3\xEB\xB1\xED\xCD\xB7\xB2\xBB\xB8\xBD"
                   " line:3 names:2");
}

TEST_F(TableFile, OpenFailsWithoutItsThreeHeaderLines) {
    const char* files[] = {
        "",                       // empty
        "a\tb\n",                 // no second line
        "a\tb\nA\tB\n",           // no defaults line
        "a\tb\nA\n0\t0\n",        // second line too short
        "a\tb\nA\tB\n0\t0\t0\n",  // defaults line too long
    };
    int i = 0;
    for (const char* content : files) {
        const std::string name = "f" + std::to_string(i++) + ".txt";
        tmp.write(name, content);
        CTableFile table;
        // Swallows whatever Open prints about the bad header; its wording is not checked here.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(table.Open(name.c_str())) << name;
        testing::internal::GetCapturedStdout();
    }
    CTableFile table;
    EXPECT_FALSE(table.Open("missing.txt"));
    EXPECT_FALSE(table.ReadRow(0));
}

TEST_F(TableFile, DuplicateColumnNamesResolveToTheFirst) {
    // The second cell of the row is empty, so a lookup that took the second "k" would give its
    // default "d2" instead of "x".
    tmp.write("dup.txt", "k\tk\n-\t-\nd1\td2\nx\t\n");
    CTableFile table;
    ASSERT_TRUE(table.Open("dup.txt"));
    ASSERT_TRUE(table.ReadRow(0));
    std::string v;
    EXPECT_TRUE(table.GetString("k", v));
    EXPECT_EQ(v, "x");
}

}  // namespace
