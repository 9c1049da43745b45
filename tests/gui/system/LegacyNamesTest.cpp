// The one table of names CEGUI 0.8 gave to what 0.7 called otherwise: its event names are the
// library's own constants, no 0.7 name means two things, and the converter reads the same table.
#include "gui/system/LegacyNames.h"
#include "gui/system/LegacyGuiFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(LegacyNamesTest, EventRowsAreTheLibrarysConstantsAndOneMeaningEach) {
    size_t count = 0;
    const gui::RenamedEvent* rows = gui::RenamedEvents(&count);
    ASSERT_GT(count, 0u);
    std::set<std::string> todays;
    for (size_t i = 0; i < count; ++i)
        todays.insert(rows[i].todayName);
    for (size_t i = 0; i < count; ++i) {
        const gui::RenamedEvent& row = rows[i];
        SCOPED_TRACE(std::string(row.earlierClass) + "::" + row.earlierConstant);
        // The library names each event as its constant without "Event": the constant named is the one read.
        ASSERT_EQ(std::strncmp(row.todayConstant, "Event", 5), 0);
        EXPECT_EQ(row.todayName, row.todayConstant + 5);
        ASSERT_EQ(std::strncmp(row.earlierConstant, "Event", 5), 0);
        EXPECT_NE(row.todayName, row.earlierName);
        // One meaning for each earlier name, and never one of today's names.
        EXPECT_EQ(gui::TodaysEventName(row.earlierName), row.todayName);
        EXPECT_EQ(todays.count(row.earlierName), 0u);
        // The converter renames a layout's event from the same table.
        const std::string layout = std::string("<GUILayout><Window Type='DefaultWindow' Name='w'><Event Name='") +
                                   row.earlierName + "' Function='f'/></Window></GUILayout>";
        const gui::GuiFileReading reading = gui::ReadGuiFile(gui::GuiFileKind::Layout, layout.data(), layout.size());
        EXPECT_NE(reading.text.find("<Event name=\"" + row.todayName + "\""), std::string::npos) << reading.text;
    }
    EXPECT_EQ(gui::TodaysEventName("Clicked"), "Clicked");
}

TEST(LegacyNamesTest, PropertyNamesAndValueForms) {
    size_t count = 0;
    const gui::RenamedProperty* rows = gui::RenamedProperties(&count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(gui::TodaysPropertyName(rows[i].earlierName), rows[i].todayName);
        const std::string layout = std::string("<GUILayout><Window Type='DefaultWindow' Name='w'><Property Name='") +
                                   rows[i].earlierName + "' Value='1'/></Window></GUILayout>";
        const gui::GuiFileReading reading = gui::ReadGuiFile(gui::GuiFileKind::Layout, layout.data(), layout.size());
        EXPECT_NE(reading.text.find(std::string("<Property name=\"") + rows[i].todayName + "\""), std::string::npos)
            << reading.text;
    }
    EXPECT_EQ(gui::TodaysPropertyName("Alpha"), "Alpha");
    EXPECT_EQ(gui::TodaysImagerySectionName("Carat"), "Caret");
    EXPECT_EQ(gui::TodaysImagerySectionName("Frame"), "Frame");

    // Image names between the forms: {0.7's, today's, 0.7's as read back}.
    const struct {
        const char* earlier;
        const char* today;
        const char* back;
    } images[] = {
        {"set:A image:B", "A/B", "set:A image:B"},
        {" set:A  image:B ", "A/B", "set:A image:B"},
        {"set:Icons image:full_image", "Icons", "set:Icons image:full_image"},
        {"set:A", "set:A", nullptr},
        {"set:A image:B C", "set:A image:B C", nullptr},
        {"set: image:B", "set: image:B", nullptr},
        {"A/B/C", "A/B/C", "set:A image:B/C"},
        {"", "", ""},
    };
    for (const auto& c : images) {
        EXPECT_EQ(gui::TodaysImageName(c.earlier), c.today) << c.earlier;
        if (c.back) {
            EXPECT_EQ(gui::EarlierImageName(c.today), c.back) << c.today;
        }
    }
    EXPECT_EQ(gui::TodaysPropertyValue("Image", "set:A image:B"), "A/B");
    EXPECT_EQ(gui::TodaysPropertyValue("Tooltip", "set:A image:B"), "set:A image:B");
}

}  // namespace
