// The one table of names CEGUI 0.8 gave to what 0.7 called otherwise: its event names are the
// library's own constants, no 0.7 name means two things, and the converter reads the same table.
#include "gui/cegui071/RenameTable.h"
#include "gui/cegui071/GuiFiles.h"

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
struct Cegui071Event {
    // Class and constant only identify a row in the comparison and in failure messages. The lookup
    // functions take the event string alone, so a string shared by several classes must lead to
    // one new name: "ListItemsChanged" of ItemListBase, Listbox and Tree is "ListContentsChanged"
    // for all three.
    const char* class071;
    const char* constant;
    // Kept letter for letter, odd spellings included: "MuliselectModeChanged" is the string
    // scripts and layouts would carry, and correcting it here would break the match with the
    // table.
    const char* earlier;
    // Can equal the earlier string: DefaultFontChanged of System has a row because another object
    // fires it today, not because its name changed.
    const char* today;
};
// Row order is free, since the test compares sets, but a repeated row is not: the test also
// compares the number of rows. A rename added to the table under test needs its row here too.
const Cegui071Event kCegui071Events[] = {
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

// Flattens a row into one string, so that whole rows can be compared as set members and a mismatch
// prints readably, for example "Window EventMouseEnters MouseEnter -> MouseEntersSurface".
std::string Line(const char* class071, const char* constant, const char* earlier, const std::string& today) {
    return std::string(class071) + " " + constant + " " + earlier + " -> " + today;
}

// The table holds exactly the rows above, each with 0.7.1's own string ("ColSized" spelt "ColumnSized"
// fails), today's string read from the library's constant, and one meaning for each earlier name.
TEST(Cegui071RenameTableTest, EventRowsAreTheCegui071LibrarysStringsAndTheLibrarysConstants) {
    std::set<std::string> expected;
    for (const Cegui071Event& e : kCegui071Events)
        expected.insert(Line(e.class071, e.constant, e.earlier, e.today));
    // Filled in by RenamedEvents; the returned pointer carries no length of its own, so each loop
    // over the rows is bounded by this count.
    size_t count = 0;
    const gui::cegui071::RenamedEvent* rows = gui::cegui071::RenamedEvents(&count);
    std::set<std::string> table;
    std::set<std::string> todays;
    for (size_t i = 0; i < count; ++i) {
        table.insert(Line(rows[i].class071, rows[i].constant071, rows[i].name071, rows[i].todayName));
        // Gathers the new names of all rows, the System ones included. The set has to be complete
        // before the second loop asks whether an earlier name is among them, which is why the rows
        // are walked twice.
        todays.insert(rows[i].todayName);
    }
    EXPECT_EQ(table, expected);
    // The sets above merge equal rows, so a row entered twice in the table would pass that
    // comparison; the plain count catches it.
    EXPECT_EQ(count, std::size(kCegui071Events));
    for (size_t i = 0; i < count; ++i) {
        // A reference and not a copy, because SystemEventMoved is checked by address below: it has
        // to return the table's own entry.
        const gui::cegui071::RenamedEvent& row = rows[i];
        // Adds the row, such as "Window::EventMouseEnters", to each failure message in this pass
        // of the loop.
        SCOPED_TRACE(std::string(row.class071) + "::" + row.constant071);
        // The library names each event as its constant without "Event": the constant named is the one read.
        ASSERT_EQ(std::strncmp(row.todayConstant, "Event", 5), 0);
        // The assertion before this line ensures that the first five characters exist, so the
        // pointer can step over them: "EventCaretMoved" gives "CaretMoved".
        EXPECT_EQ(row.todayName, row.todayConstant + 5);
        if (row.owner != gui::cegui071::EventOwner::kSameObject) {
            // 0.7's System events are another object's today, whatever their names.
            EXPECT_EQ(gui::cegui071::SystemEventMoved(row.name071), &row);
            // The plain rename leaves such a name as it is, since a new name alone would not reach
            // the object that fires the event: "GUISheetChanged" comes back unchanged here and is
            // found through SystemEventMoved. The continue then skips the checks for plain
            // renames, which DefaultFontChanged would fail, being an earlier and a current name at
            // once.
            EXPECT_EQ(gui::cegui071::TodaysEventName(row.name071), row.name071);
            continue;
        }
        // The two lookups exclude each other: an event that stayed on its object must not be
        // reported as moved.
        EXPECT_EQ(gui::cegui071::SystemEventMoved(row.name071), nullptr);
        // One meaning for each earlier name, and never one of today's names.
        EXPECT_EQ(gui::cegui071::TodaysEventName(row.name071), row.todayName);
        // If an earlier name were also a current one, a script using the current meaning would
        // have its event renamed by mistake.
        EXPECT_EQ(todays.count(row.name071), 0u);
        // The converter renames a layout's event from the same table.
        const std::string layout = std::string("<GUILayout><Window Type='DefaultWindow' Name='w'><Event Name='") +
                                   row.name071 + "' Function='f'/></Window></GUILayout>";
        const gui::cegui071::GuiFileReading reading =
            gui::cegui071::ReadGuiFile(gui::cegui071::GuiFileKind::Layout, layout.data(), layout.size());
        // The input has Name in single quotes, the search wants lower-case name in double quotes,
        // so only converted output can match: CaratMoved must come out as <Event
        // name="CaretMoved". The closing quote rules out a longer name that merely begins the same
        // way.
        EXPECT_NE(reading.text.find("<Event name=\"" + row.todayName + "\""), std::string::npos) << reading.text;
    }
    // A name without a row in the table passes through unchanged.
    EXPECT_EQ(gui::cegui071::TodaysEventName("Clicked"), "Clicked");
    // Strings 0.7.1 never used stay as they are.
    for (const char* name : {"EditboxFull", "TextAccepted", "TextSelectionChanged", "ChildWindowOrderChanged"})
        EXPECT_EQ(gui::cegui071::TodaysEventName(name), name);
}

// The expected property names come from the table itself, so the loop shows that the lookup and
// the converter agree with it; the fixed cases after the loop pin actual names and value forms.
TEST(Cegui071RenameTableTest, PropertyNamesAndValueForms) {
    size_t count = 0;
    const gui::cegui071::RenamedProperty* rows = gui::cegui071::RenamedProperties(&count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(gui::cegui071::TodaysPropertyName(rows[i].name071), rows[i].todayName);
        // The value is only filler: the check below looks at the property's name and not at what
        // becomes of the value.
        const std::string layout = std::string("<GUILayout><Window Type='DefaultWindow' Name='w'><Property Name='") +
                                   rows[i].name071 + "' Value='1'/></Window></GUILayout>";
        const gui::cegui071::GuiFileReading reading =
            gui::cegui071::ReadGuiFile(gui::cegui071::GuiFileKind::Layout, layout.data(), layout.size());
        EXPECT_NE(reading.text.find(std::string("<Property name=\"") + rows[i].todayName + "\""), std::string::npos)
            << reading.text;
    }
    EXPECT_EQ(gui::cegui071::TodaysPropertyName("Alpha"), "Alpha");
    EXPECT_EQ(gui::cegui071::TodaysImagerySectionName("Carat"), "Caret");
    EXPECT_EQ(gui::cegui071::TodaysImagerySectionName("Frame"), "Frame");

    // Image names between the forms: {0.7's, today's, 0.7's as read back}.
    const struct {
        // Extra spaces around the two parts are dropped. Text that does not fit the form comes
        // back untouched: no image part, a space inside the image name, or an empty set name.
        const char* earlier;
        // Expected result of the first conversion and also the input of the way back. The image
        // name full_image is left out, so "set:Icons image:full_image" is just "Icons", and a name
        // without a slash gains full_image again on return.
        const char* today;
        // Null where the text was not converted, so there is no way back to check. "A/B/C" splits
        // at its first slash only, giving set A and image "B/C".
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
        EXPECT_EQ(gui::cegui071::TodaysImageName(c.earlier), c.today) << c.earlier;
        if (c.back) {
            // The way back yields the tidy form rather than the original text: " set:A  image:B "
            // becomes "A/B" and then "set:A image:B".
            EXPECT_EQ(gui::cegui071::ImageNameOf071(c.today), c.back) << c.today;
        }
    }
    // The property's name decides whether a value is converted. The same text under Tooltip is
    // words for the player to read and has to survive as written, even though it looks like an
    // image name.
    EXPECT_EQ(gui::cegui071::TodaysPropertyValue("Image", "set:A image:B"), "A/B");
    EXPECT_EQ(gui::cegui071::TodaysPropertyValue("Tooltip", "set:A image:B"), "set:A image:B");
}

}  // namespace
