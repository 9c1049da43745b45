// The one table of names CEGUI 0.8 gave to what 0.7 called otherwise: its event names are the
// library's own constants, no 0.7 name means two things, and the converter reads the same table.
#include "gui/system/LegacyNames.h"
#include "gui/system/LegacyGuiFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

// Every event constant of CEGUI 0.7.1 whose string CEGUI 0.8.7 spells otherwise, or that 0.8.7 fires from
// another object: class, constant and string as 0.7.1's sources give them, and 0.8.7's string. Taken
// line by line from the two libraries' lists of constants (class, constant, string), not from the
// table under test; the events 0.8.7 has no counterpart for are not among them.
struct EarlierEvent {
    // Also tells apart names that several classes shared: "CaratMoved" stands here once for
    // Combobox and once for MultiLineEditbox.
    const char* earlierClass;
    // The constant is no guide to its string in 0.7: Editbox's EventCaratMoved holds
    // "TextCaratMoved", while Combobox's constant of the same name holds "CaratMoved".
    const char* constant;
    // Kept letter for letter, misspellings included: "MuliselectModeChanged" is what an old layout
    // contains, so correcting it here would break the match.
    const char* earlier;
    // May equal the earlier string, as for "DefaultFontChanged", which is listed because another
    // object fires it now.
    const char* today;
};
// The order of the rows is free, since the test compares sets. A row added here needs its twin in
// the table behind gui::RenamedEvents, and the other way round, or both the set and the count
// comparison fail.
const EarlierEvent kEarlierEvents[] = {
    {"Checkbox", "EventCheckStateChanged", "CheckStateChanged", "SelectStateChanged"},
    {"Combobox", "EventCaratMoved", "CaratMoved", "CaretMoved"},
    {"Combobox", "EventEditboxFull", "EditboxFullEvent", "EditboxFull"},
    {"Combobox", "EventReadOnlyModeChanged", "ReadOnlyChanged", "ReadOnlyModeChanged"},
    {"Combobox", "EventTextAccepted", "TextAcceptedEvent", "TextAccepted"},
    {"Editbox", "EventCaratMoved", "TextCaratMoved", "CaretMoved"},
    {"Editbox", "EventMaskCodePointChanged", "MaskCPChanged", "MaskCodePointChanged"},
    {"Editbox", "EventMaskedRenderingModeChanged", "MaskRenderChanged", "MaskedRenderingModeChanged"},
    {"Editbox", "EventMaximumTextLengthChanged", "MaxTextLenChanged", "MaximumTextLengthChanged"},
    {"Editbox", "EventReadOnlyModeChanged", "ReadOnlyChanged", "ReadOnlyModeChanged"},
    {"Editbox", "EventTextSelectionChanged", "TextSelectChanged", "TextSelectionChanged"},
    {"Editbox", "EventValidationStringChanged", "ValidatorChanged", "ValidationStringChanged"},
    {"ItemListBase", "EventListContentsChanged", "ListItemsChanged", "ListContentsChanged"},
    {"ListHeader", "EventSegmentRenderOffsetChanged", "SegmentOffsetChanged", "SegmentRenderOffsetChanged"},
    {"Listbox", "EventHorzScrollbarModeChanged", "HorzScrollModeChanged", "HorzScrollbarModeChanged"},
    {"Listbox", "EventListContentsChanged", "ListItemsChanged", "ListContentsChanged"},
    {"Listbox", "EventMultiselectModeChanged", "MuliselectModeChanged", "MultiselectModeChanged"},
    {"Listbox", "EventSelectionChanged", "ItemSelectionChanged", "SelectionChanged"},
    {"Listbox", "EventVertScrollbarModeChanged", "VertScrollModeChanged", "VertScrollbarModeChanged"},
    {"MultiColumnList", "EventHorzScrollbarModeChanged", "HorzBarModeChanged", "HorzScrollbarModeChanged"},
    {"MultiColumnList", "EventListColumnMoved", "ColMoved", "ListColumnMoved"},
    {"MultiColumnList", "EventListColumnSized", "ColSized", "ListColumnSized"},
    {"MultiColumnList", "EventListContentsChanged", "ContentsChanged", "ListContentsChanged"},
    {"MultiColumnList", "EventNominatedSelectColumnChanged", "NomSelColChanged", "NominatedSelectColumnChanged"},
    {"MultiColumnList", "EventNominatedSelectRowChanged", "NomSelRowChanged", "NominatedSelectRowChanged"},
    {"MultiColumnList", "EventSelectionModeChanged", "SelectModeChanged", "SelectionModeChanged"},
    {"MultiColumnList", "EventSortColumnChanged", "SortColChanged", "SortColumnChanged"},
    {"MultiColumnList", "EventSortDirectionChanged", "SortDirChanged", "SortDirectionChanged"},
    {"MultiColumnList", "EventVertScrollbarModeChanged", "VertBarModeChanged", "VertScrollbarModeChanged"},
    {"MultiLineEditbox", "EventCaratMoved", "CaratMoved", "CaretMoved"},
    {"MultiLineEditbox", "EventEditboxFull", "EditboxFullEvent", "EditboxFull"},
    {"MultiLineEditbox", "EventReadOnlyModeChanged", "ReadOnlyChanged", "ReadOnlyModeChanged"},
    {"Scrollbar", "EventScrollPositionChanged", "ScrollPosChanged", "ScrollPositionChanged"},
    {"System", "EventDefaultFontChanged", "DefaultFontChanged", "DefaultFontChanged"},
    {"System", "EventDefaultMouseCursorChanged", "DefaultMouseCursorChanged", "DefaultImageChanged"},
    {"System", "EventGUISheetChanged", "GUISheetChanged", "RootWindowChanged"},
    {"System", "EventMouseMoveScalingChanged", "MouseMoveScalingChanged", "MouseMoveScalingFactorChanged"},
    {"System", "EventMultiClickAreaSizeChanged", "MultiClickAreaSizeChanged", "MouseButtonMultiClickToleranceChanged"},
    {"System", "EventMultiClickTimeoutChanged", "MultiClickTimeoutChanged", "MouseButtonMultiClickTimeoutChanged"},
    {"System", "EventSingleClickTimeoutChanged", "SingleClickTimeoutChanged", "MouseButtonClickTimeoutChanged"},
    {"TabControl", "EventSelectionChanged", "TabSelectionChanged", "SelectionChanged"},
    {"Thumb", "EventThumbPositionChanged", "ThumbPosChanged", "ThumbPositionChanged"},
    {"Tree", "EventHorzScrollbarModeChanged", "HorzScrollModeChanged", "HorzScrollbarModeChanged"},
    {"Tree", "EventListContentsChanged", "ListItemsChanged", "ListContentsChanged"},
    {"Tree", "EventMultiselectModeChanged", "MuliselectModeChanged", "MultiselectModeChanged"},
    {"Tree", "EventSelectionChanged", "ItemSelectionChanged", "SelectionChanged"},
    {"Tree", "EventVertScrollbarModeChanged", "VertScrollModeChanged", "VertScrollbarModeChanged"},
    {"Window", "EventChildAdded", "AddedChild", "ChildAdded"},
    {"Window", "EventChildRemoved", "RemovedChild", "ChildRemoved"},
    {"Window", "EventClippedByParentChanged", "ClippingChanged", "ClippedByParentChanged"},
    {"Window", "EventDestructionStarted", "DestructStart", "DestructionStarted"},
    {"Window", "EventInheritsAlphaChanged", "InheritAlphaChanged", "InheritsAlphaChanged"},
    {"Window", "EventInputCaptureGained", "CaptureGained", "InputCaptureGained"},
    {"Window", "EventInputCaptureLost", "CaptureLost", "InputCaptureLost"},
    {"Window", "EventMouseEnters", "MouseEnter", "MouseEntersSurface"},
    {"Window", "EventMouseLeaves", "MouseLeave", "MouseLeavesSurface"},
    {"Window", "EventRenderingEnded", "EndRender", "RenderingEnded"},
    {"Window", "EventRenderingStarted", "StartRender", "RenderingStarted"},
    {"Window", "EventWindowUpdated", "WindowUpdate", "Updated"},
    {"Window", "EventZOrderChanged", "ZChanged", "ZOrderChanged"},
};

// Flattens a row into one string, such as "Window EventMouseEnters MouseEnter ->
// MouseEntersSurface", so that whole rows can go into a set and a failed comparison prints them
// readably.
std::string Line(const char* earlierClass, const char* constant, const char* earlier, const std::string& today) {
    return std::string(earlierClass) + " " + constant + " " + earlier + " -> " + today;
}

// The table holds exactly the rows above, each with 0.7.1's own string ("ColSized" spelt "ColumnSized"
// fails), today's string read from the library's constant, and one meaning for each earlier name.
TEST(LegacyNamesTest, EventRowsAreTheEarlierLibrarysStringsAndTheLibrarysConstants) {
    std::set<std::string> expected;
    for (const EarlierEvent& e : kEarlierEvents)
        expected.insert(Line(e.earlierClass, e.constant, e.earlier, e.today));
    size_t count = 0;
    const gui::RenamedEvent* rows = gui::RenamedEvents(&count);
    // Filled completely before the second loop, because the checks there compare each earlier name
    // with the current names of all rows, not just of those already passed.
    std::set<std::string> table;
    std::set<std::string> todays;
    for (size_t i = 0; i < count; ++i) {
        table.insert(Line(rows[i].earlierClass, rows[i].earlierConstant, rows[i].earlierName, rows[i].todayName));
        todays.insert(rows[i].todayName);
    }
    EXPECT_EQ(table, expected);
    // The sets swallow duplicates, so a row entered twice in the table would pass the comparison
    // above; the plain count catches it.
    EXPECT_EQ(count, std::size(kEarlierEvents));
    for (size_t i = 0; i < count; ++i) {
        const gui::RenamedEvent& row = rows[i];
        // Names the row in each failure below, as the loop runs the same checks for all of them.
        SCOPED_TRACE(std::string(row.earlierClass) + "::" + row.earlierConstant);
        // The library names each event as its constant without "Event": the constant named is the one read.
        ASSERT_EQ(std::strncmp(row.todayConstant, "Event", 5), 0);
        // Skips the five letters of "Event", so "EventCaretMoved" has to give "CaretMoved". The
        // prefix assertion before it ends the test on a mismatch, which keeps this offset from
        // being applied to a constant of another form.
        EXPECT_EQ(row.todayName, row.todayConstant + 5);
        // Rows whose event moved to another object take this branch and skip the rest: a plain
        // rename would leave the event on the wrong object, and "DefaultFontChanged", being the
        // same in both versions, would fail the check against today's names.
        if (row.owner != gui::EventOwner::kSameObject) {
            // 0.7's System events are another object's today, whatever their names.
            EXPECT_EQ(gui::SystemEventMoved(row.earlierName), &row);
            // The plain rename leaves a moved event alone: "GUISheetChanged" comes back as it is,
            // not as "RootWindowChanged".
            EXPECT_EQ(gui::TodaysEventName(row.earlierName), row.earlierName);
            continue;
        }
        // The reverse of the branch above: an event that stayed with its object must not be
        // reported as moved.
        EXPECT_EQ(gui::SystemEventMoved(row.earlierName), nullptr);
        // One meaning for each earlier name, and never one of today's names.
        EXPECT_EQ(gui::TodaysEventName(row.earlierName), row.todayName);
        // Were an earlier name also a current one, a name already up to date would be renamed once
        // more.
        EXPECT_EQ(todays.count(row.earlierName), 0u);
        // The converter renames a layout's event from the same table.
        const std::string layout = std::string("<GUILayout><Window Type='DefaultWindow' Name='w'><Event Name='") +
                                   row.earlierName + "' Function='f'/></Window></GUILayout>";
        const gui::GuiFileReading reading = gui::ReadGuiFile(gui::GuiFileKind::Layout, layout.data(), layout.size());
        // The input spells the attribute "Name" with single quotes and the search wants "name"
        // with double quotes, so text passed through unconverted can't match. The closing quote
        // rules out a longer name that merely starts with the expected one.
        EXPECT_NE(reading.text.find("<Event name=\"" + row.todayName + "\""), std::string::npos) << reading.text;
    }
    // A name without a row in the table is returned unchanged.
    EXPECT_EQ(gui::TodaysEventName("Clicked"), "Clicked");
    // Strings 0.7.1 never used stay as they are.
    for (const char* name : {"EditboxFull", "TextAccepted", "TextSelectionChanged", "ChildWindowOrderChanged"})
        EXPECT_EQ(gui::TodaysEventName(name), name);
}

// Checks each property rename twice, by direct lookup and through a converted layout, then the
// imagery section names and the image values, whose form changed rather than their name.
TEST(LegacyNamesTest, PropertyNamesAndValueForms) {
    size_t count = 0;
    const gui::RenamedProperty* rows = gui::RenamedProperties(&count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(gui::TodaysPropertyName(rows[i].earlierName), rows[i].todayName);
        const std::string layout = std::string("<GUILayout><Window Type='DefaultWindow' Name='w'><Property Name='") +
                                   rows[i].earlierName + "' Value='1'/></Window></GUILayout>";
        const gui::GuiFileReading reading = gui::ReadGuiFile(gui::GuiFileKind::Layout, layout.data(), layout.size());
        // As for the events, the lower-case attribute and double quotes can only come from the
        // converter's output.
        EXPECT_NE(reading.text.find(std::string("<Property name=\"") + rows[i].todayName + "\""), std::string::npos)
            << reading.text;
    }
    // Names that did not change pass through, here a property and below the section "Frame" next
    // to the renamed "Carat".
    EXPECT_EQ(gui::TodaysPropertyName("Alpha"), "Alpha");
    EXPECT_EQ(gui::TodaysImagerySectionName("Carat"), "Caret");
    EXPECT_EQ(gui::TodaysImagerySectionName("Frame"), "Frame");

    // Image names between the forms: {0.7's, today's, 0.7's as read back}.
    const struct {
        const char* earlier;
        // Equal to the earlier form where the text isn't a complete set and image pair: a missing
        // image, an empty set name or a further word after the image leaves it untouched.
        const char* today;
        // Null where there is no way back to check. It can differ from the first form: " set:A
        // image:B " loses its extra spaces, and "A/B/C" is split at the first slash into set A and
        // image "B/C".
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
        // "set:A image:B" becomes "A/B", but the image name full_image is dropped, so "set:Icons
        // image:full_image" becomes plain "Icons".
        EXPECT_EQ(gui::TodaysImageName(c.earlier), c.today) << c.earlier;
        if (c.back) {
            // Starts from today's form, not from the result above, so a fault in one direction
            // can't hide one in the other. "Icons", having no slash, gets full_image back.
            EXPECT_EQ(gui::EarlierImageName(c.today), c.back) << c.today;
        }
    }
    // The property's name decides whether its value is converted: the same text is an image
    // reference under "Image" but ordinary wording under "Tooltip", where it must survive as
    // written.
    EXPECT_EQ(gui::TodaysPropertyValue("Image", "set:A image:B"), "A/B");
    EXPECT_EQ(gui::TodaysPropertyValue("Tooltip", "set:A image:B"), "set:A image:B");
}

}  // namespace
