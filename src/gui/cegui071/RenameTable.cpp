/*
 * Translates the names a script written for CEGUI 0.7.1 uses for events, properties, images and
 * property values into today's, and turns properties, images and values back again. Constant
 * tables drive most of it, searched by exact, case-sensitive comparison, and the string
 * translators return a name the tables do not hold unchanged. Event rows take a detour: the
 * constant table holds only addresses of the library's strings, and the first lookup copies them
 * into a list that all later event lookups share. Property and value tables are plain literals and
 * are read directly.
 */
#include "gui/cegui071/RenameTable.h"

#include <CEGUI/Element.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/String.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/ItemListBase.h>
#include <CEGUI/widgets/ListHeader.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/MultiLineEditbox.h>
#include <CEGUI/widgets/Scrollbar.h>
#include <CEGUI/widgets/TabControl.h>
#include <CEGUI/widgets/Thumb.h>
#include <CEGUI/widgets/ToggleButton.h>
#include <CEGUI/widgets/Tree.h>

#include <iterator>
#include <map>
#include <vector>

namespace gui::cegui071 {

namespace {

// One renamed or moved event as it can be written down before the library's strings are readable.
// EventRows turns each into a RenamedEvent with the strings copied out.
struct EventRow {
    const char* class071;
    const char* constant071;
    const char* name071;
    const char* todayClass;
    const char* todayConstant;
    // An address only, because the order in which static objects of different translation units
    // are constructed is not fixed: reading the string while this table is initialised could meet
    // one not yet constructed.
    const CEGUI::String* today;
    // Kept apart from todayClass because the two can disagree: EventZOrderChanged is a constant of
    // Element, yet its row carries Window's namespace.
    const CEGUI::String* todayNamespace;
    // Decides which lookup finds the row: kSameObject rows feed TodaysEventName, the others
    // SystemEventMoved. TodaysGlobalEventName looks at both kinds.
    EventOwner owner;
};

// Takes both strings by reference and stores their addresses, so the arguments must be objects
// that outlive the table, such as the library's static constants or kNoNamespace. A temporary
// would leave a dangling pointer in the row.
constexpr EventRow Row(const char* class071, const char* constant071, const char* name071, const char* todayClass,
                       const char* todayConstant, const CEGUI::String& today, const CEGUI::String& todayNamespace,
                       EventOwner owner) {
    return {class071, constant071, name071, todayClass, todayConstant, &today, &todayNamespace, owner};
}

// The GUI context fires its events under no namespace of its own.
const CEGUI::String kNoNamespace;

// 0.7.1's class, its constant, the string 0.7.1 gave it; today's class and constant (the library's).
#define RENAMED(class071, constant071, name071, todayClass, todayConstant)                                             \
    Row(#class071, #constant071, name071, #todayClass, #todayConstant, CEGUI::todayClass::todayConstant,               \
        CEGUI::todayClass::EventNamespace, EventOwner::kSameObject)

// An event 0.7's System fired that today's GUI context or mouse cursor fires.
#define MOVED(constant071, name071, todayClass, todayConstant, todayNamespace, owner)                                  \
    Row("System", #constant071, name071, #todayClass, #todayConstant, CEGUI::todayClass::todayConstant,                \
        todayNamespace, owner)

// Every event constant of CEGUI 0.7.1 whose string 0.8.7 spells otherwise or fires from another object.
// Those 0.8.7 has no counterpart for are not here: Editbox "InvalidInputAttempt" and "TextInvalidated",
// Combobox "InvalidEntryAttempted" and "TextInvalidatedEvent" (today's "TextValidityChanged" asks
// another question, before the text changes).
const EventRow kEvents[] = {
    RENAMED(Window, EventClippedByParentChanged, "ClippingChanged", Window, EventClippedByParentChanged),
    RENAMED(Window, EventInheritsAlphaChanged, "InheritAlphaChanged", Window, EventInheritsAlphaChanged),
    RENAMED(Window, EventInputCaptureGained, "CaptureGained", Window, EventInputCaptureGained),
    RENAMED(Window, EventInputCaptureLost, "CaptureLost", Window, EventInputCaptureLost),
    RENAMED(Window, EventRenderingStarted, "StartRender", Window, EventRenderingStarted),
    RENAMED(Window, EventRenderingEnded, "EndRender", Window, EventRenderingEnded),
    RENAMED(Window, EventChildAdded, "AddedChild", Element, EventChildAdded),
    RENAMED(Window, EventChildRemoved, "RemovedChild", Element, EventChildRemoved),
    RENAMED(Window, EventDestructionStarted, "DestructStart", Window, EventDestructionStarted),
    // The window's own z-order code fires it, in the window's namespace.
    Row("Window", "EventZOrderChanged", "ZChanged", "Element", "EventZOrderChanged", CEGUI::Element::EventZOrderChanged,
        CEGUI::Window::EventNamespace, EventOwner::kSameObject),
    RENAMED(Window, EventMouseEnters, "MouseEnter", Window, EventMouseEntersSurface),
    RENAMED(Window, EventMouseLeaves, "MouseLeave", Window, EventMouseLeavesSurface),
    RENAMED(Window, EventWindowUpdated, "WindowUpdate", Window, EventUpdated),
    RENAMED(Scrollbar, EventScrollPositionChanged, "ScrollPosChanged", Scrollbar, EventScrollPositionChanged),
    RENAMED(Thumb, EventThumbPositionChanged, "ThumbPosChanged", Thumb, EventThumbPositionChanged),
    RENAMED(Checkbox, EventCheckStateChanged, "CheckStateChanged", ToggleButton, EventSelectStateChanged),
    RENAMED(Editbox, EventReadOnlyModeChanged, "ReadOnlyChanged", Editbox, EventReadOnlyModeChanged),
    RENAMED(Editbox, EventMaskedRenderingModeChanged, "MaskRenderChanged", Editbox, EventMaskedRenderingModeChanged),
    RENAMED(Editbox, EventMaskCodePointChanged, "MaskCPChanged", Editbox, EventMaskCodePointChanged),
    RENAMED(Editbox, EventMaximumTextLengthChanged, "MaxTextLenChanged", Editbox, EventMaximumTextLengthChanged),
    RENAMED(Editbox, EventValidationStringChanged, "ValidatorChanged", Editbox, EventValidationStringChanged),
    RENAMED(Editbox, EventCaratMoved, "TextCaratMoved", Editbox, EventCaretMoved),
    RENAMED(Editbox, EventTextSelectionChanged, "TextSelectChanged", Editbox, EventTextSelectionChanged),
    RENAMED(Combobox, EventReadOnlyModeChanged, "ReadOnlyChanged", Combobox, EventReadOnlyModeChanged),
    RENAMED(Combobox, EventCaratMoved, "CaratMoved", Combobox, EventCaretMoved),
    RENAMED(Combobox, EventEditboxFull, "EditboxFullEvent", Combobox, EventEditboxFull),
    RENAMED(Combobox, EventTextAccepted, "TextAcceptedEvent", Combobox, EventTextAccepted),
    RENAMED(MultiLineEditbox, EventReadOnlyModeChanged, "ReadOnlyChanged", MultiLineEditbox, EventReadOnlyModeChanged),
    RENAMED(MultiLineEditbox, EventCaratMoved, "CaratMoved", MultiLineEditbox, EventCaretMoved),
    RENAMED(MultiLineEditbox, EventEditboxFull, "EditboxFullEvent", MultiLineEditbox, EventEditboxFull),
    RENAMED(Listbox, EventListContentsChanged, "ListItemsChanged", Listbox, EventListContentsChanged),
    RENAMED(Listbox, EventSelectionChanged, "ItemSelectionChanged", Listbox, EventSelectionChanged),
    RENAMED(Listbox, EventMultiselectModeChanged, "MuliselectModeChanged", Listbox, EventMultiselectModeChanged),
    RENAMED(Listbox, EventVertScrollbarModeChanged, "VertScrollModeChanged", Listbox, EventVertScrollbarModeChanged),
    RENAMED(Listbox, EventHorzScrollbarModeChanged, "HorzScrollModeChanged", Listbox, EventHorzScrollbarModeChanged),
    RENAMED(Tree, EventListContentsChanged, "ListItemsChanged", Tree, EventListContentsChanged),
    RENAMED(Tree, EventSelectionChanged, "ItemSelectionChanged", Tree, EventSelectionChanged),
    RENAMED(Tree, EventMultiselectModeChanged, "MuliselectModeChanged", Tree, EventMultiselectModeChanged),
    RENAMED(Tree, EventVertScrollbarModeChanged, "VertScrollModeChanged", Tree, EventVertScrollbarModeChanged),
    RENAMED(Tree, EventHorzScrollbarModeChanged, "HorzScrollModeChanged", Tree, EventHorzScrollbarModeChanged),
    RENAMED(ItemListBase, EventListContentsChanged, "ListItemsChanged", ItemListBase, EventListContentsChanged),
    RENAMED(ListHeader, EventSegmentRenderOffsetChanged, "SegmentOffsetChanged", ListHeader,
            EventSegmentRenderOffsetChanged),
    RENAMED(MultiColumnList, EventSelectionModeChanged, "SelectModeChanged", MultiColumnList,
            EventSelectionModeChanged),
    RENAMED(MultiColumnList, EventNominatedSelectColumnChanged, "NomSelColChanged", MultiColumnList,
            EventNominatedSelectColumnChanged),
    RENAMED(MultiColumnList, EventNominatedSelectRowChanged, "NomSelRowChanged", MultiColumnList,
            EventNominatedSelectRowChanged),
    RENAMED(MultiColumnList, EventVertScrollbarModeChanged, "VertBarModeChanged", MultiColumnList,
            EventVertScrollbarModeChanged),
    RENAMED(MultiColumnList, EventHorzScrollbarModeChanged, "HorzBarModeChanged", MultiColumnList,
            EventHorzScrollbarModeChanged),
    RENAMED(MultiColumnList, EventListContentsChanged, "ContentsChanged", MultiColumnList, EventListContentsChanged),
    RENAMED(MultiColumnList, EventSortColumnChanged, "SortColChanged", MultiColumnList, EventSortColumnChanged),
    RENAMED(MultiColumnList, EventSortDirectionChanged, "SortDirChanged", MultiColumnList, EventSortDirectionChanged),
    RENAMED(MultiColumnList, EventListColumnSized, "ColSized", MultiColumnList, EventListColumnSized),
    RENAMED(MultiColumnList, EventListColumnMoved, "ColMoved", MultiColumnList, EventListColumnMoved),
    RENAMED(TabControl, EventSelectionChanged, "TabSelectionChanged", TabControl, EventSelectionChanged),
    MOVED(EventGUISheetChanged, "GUISheetChanged", GUIContext, EventRootWindowChanged, kNoNamespace,
          EventOwner::kGuiContext),
    MOVED(EventDefaultFontChanged, "DefaultFontChanged", GUIContext, EventDefaultFontChanged, kNoNamespace,
          EventOwner::kGuiContext),
    MOVED(EventMouseMoveScalingChanged, "MouseMoveScalingChanged", GUIContext, EventMouseMoveScalingFactorChanged,
          kNoNamespace, EventOwner::kGuiContext),
    MOVED(EventMultiClickAreaSizeChanged, "MultiClickAreaSizeChanged", GUIContext,
          EventMouseButtonMultiClickToleranceChanged, kNoNamespace, EventOwner::kGuiContext),
    MOVED(EventMultiClickTimeoutChanged, "MultiClickTimeoutChanged", GUIContext,
          EventMouseButtonMultiClickTimeoutChanged, kNoNamespace, EventOwner::kGuiContext),
    MOVED(EventSingleClickTimeoutChanged, "SingleClickTimeoutChanged", GUIContext, EventMouseButtonClickTimeoutChanged,
          kNoNamespace, EventOwner::kGuiContext),
    MOVED(EventDefaultMouseCursorChanged, "DefaultMouseCursorChanged", MouseCursor, EventDefaultImageChanged,
          CEGUI::MouseCursor::EventNamespace, EventOwner::kMouseCursor),
};

#undef MOVED
#undef RENAMED

// No name stands twice in either column, so the first match is the only one in both directions. No
// name on the left stands on the right either, so translating a name that is already today's
// leaves it alone; a new row should keep both rules. The one-axis properties, such as
// UnifiedWidth, are left out because they have no single counterpart here: each is one part of
// Position or Size.
const RenamedProperty kProperties[] = {
    {"UnifiedAreaRect", "Area"},
    {"UnifiedPosition", "Position"},
    {"UnifiedSize", "Size"},
    {"UnifiedMinSize", "MinSize"},
    {"UnifiedMaxSize", "MaxSize"},
    {"Tooltip", "TooltipText"},
    {"CustomTooltipType", "TooltipType"},
    {"ZOrderChangeEnabled", "ZOrderingEnabled"},
    {"RiseOnClick", "RiseOnClickEnabled"},
    {"MouseButtonDownAutoRepeat", "MouseAutoRepeatEnabled"},
    {"MaxEditTextLength", "MaxTextLength"},
    {"EditSelectionStart", "SelectionStart"},
    {"EditSelectionLength", "SelectionLength"},
    {"CaratIndex", "CaretIndex"},
};

// The rows with today's strings read, once the library's constants exist.
const std::vector<RenamedEvent>& EventRows() {
    // Built on the first call and kept for the rest of the run, so that call must come after the
    // library's string constants are constructed. A call from another static object's initialiser
    // could copy strings that are not ready, and the list is never rebuilt.
    static const std::vector<RenamedEvent> rows = [] {
        std::vector<RenamedEvent> out;
        out.reserve(std::size(kEvents));
        for (const EventRow& row : kEvents)
            out.push_back({row.class071, row.constant071, row.name071, row.todayClass, row.todayConstant,
                           std::string(row.today->c_str()), std::string(row.todayNamespace->c_str()), row.owner});
        return out;
    }();
    return rows;
}

// Index from a bare 0.7.1 event name to today's, for callers that have no class to go by. Events
// that moved to the GUI context or the mouse cursor are kept out, since subscribing to the new
// name on the same object would not reach them.
const std::map<std::string, std::string>& EventNames() {
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> out;
        // Several classes share one old name: ReadOnlyChanged has rows for Editbox, Combobox and
        // MultiLineEditbox. emplace leaves an existing key alone, so the row that comes first in
        // kEvents decides, and reordering the table can change the answer.
        for (const RenamedEvent& row : EventRows())
            if (row.owner == EventOwner::kSameObject)
                out.emplace(row.name071, row.todayName);
        return out;
    }();
    return names;
}

}  // namespace

// The pointer leads into the list EventRows keeps, which does not change once built, so it stays
// valid and the caller must not free it. The count is written unconditionally and must not be
// null.
const RenamedEvent* RenamedEvents(size_t* count) {
    const std::vector<RenamedEvent>& rows = EventRows();
    *count = rows.size();
    return rows.data();
}

const RenamedProperty* RenamedProperties(size_t* count) {
    *count = std::size(kProperties);
    return kProperties;
}

// Takes the name without a class prefix. A System event that moved comes back unchanged, like an
// unknown name, so a caller that cares has to ask SystemEventMoved as well.
std::string TodaysEventName(const std::string& name) {
    const auto& names = EventNames();
    const auto it = names.find(name);
    return it == names.end() ? name : it->second;
}

// Expects the bare name, "GUISheetChanged" and not "System/GUISheetChanged". The row returned
// tells by its owner whether the GUI context or the mouse cursor fires the event now; null means
// the name is not one of the moved ones. The row belongs to the shared list.
const RenamedEvent* SystemEventMoved(const std::string& name) {
    for (const RenamedEvent& row : EventRows())
        if (row.owner != EventOwner::kSameObject && name == row.name071)
            return &row;
    return nullptr;
}

// Translates a name of the form "Class/Event". With the class known, the row is matched on both
// parts, so "Combobox/ReadOnlyChanged" finds Combobox's own row where the bare name would find
// Editbox's.
std::string TodaysGlobalEventName(const std::string& name) {
    // Splits at the last slash, so whatever stands before it, further slashes included, counts as
    // the class part.
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return TodaysEventName(name);
    const std::string space = name.substr(0, slash);
    const std::string event = name.substr(slash + 1);
    // A match replaces the prefix too: "Checkbox/CheckStateChanged" comes out under ToggleButton's
    // namespace with the name of its EventSelectStateChanged.
    for (const RenamedEvent& row : EventRows())
        if (space == row.class071 && event == row.name071)
            return row.todayNamespace + "/" + row.todayName;
    // Reached when the class has no row for this event, as with a class that inherits it. The
    // prefix is kept and only the event part is looked up by name, so an unknown event gives the
    // input back.
    return space + "/" + TodaysEventName(event);
}

// One-axis names such as "UnifiedXPosition" pass through unchanged; IsOneAxisProperty is the way
// to recognise them.
std::string TodaysPropertyName(const std::string& name) {
    for (const RenamedProperty& row : kProperties)
        if (name == row.name071)
            return row.todayName;
    return name;
}

// The reverse lookup, giving pairs of an old name and a phrase saying what it corresponds to
// today. "Size" yields three: UnifiedSize with "'Size'", UnifiedWidth with "the width of 'Size'"
// and UnifiedHeight with "the height of 'Size'". A property that was not renamed yields an empty
// list.
std::vector<std::pair<std::string, std::string>> PropertyNamesOf071(const std::string& today) {
    std::vector<std::pair<std::string, std::string>> names;
    for (const RenamedProperty& row : kProperties)
        if (today == row.todayName)
            names.emplace_back(row.name071, "'" + today + "'");
    // The one-axis names are added by hand because kProperties maps whole properties only. They
    // must stay in step with the four names in IsOneAxisProperty.
    if (today == "Position") {
        names.emplace_back("UnifiedXPosition", "the x of 'Position'");
        names.emplace_back("UnifiedYPosition", "the y of 'Position'");
    } else if (today == "Size") {
        names.emplace_back("UnifiedWidth", "the width of 'Size'");
        names.emplace_back("UnifiedHeight", "the height of 'Size'");
    }
    return names;
}

bool IsOneAxisProperty(const std::string& name) {
    return name == "UnifiedXPosition" || name == "UnifiedYPosition" || name == "UnifiedWidth" ||
           name == "UnifiedHeight";
}

// Properties whose value is free text, which TodaysPropertyValue must not read as an image name.
// The tooltip is listed under its old and its new name, so the answer is the same before and after
// TodaysPropertyName.
bool IsTextProperty(const std::string& name) {
    return name == "Text" || name == "Tooltip" || name == "TooltipText" || name == "ValidationString";
}

std::string TodaysImagerySectionName(const std::string& name) {
    return name == "Carat" ? "Caret" : name;
}

// Turns "set:S image:I" into "S/I", and "set:S image:full_image" into "S". For "set:Look
// image:Button" the set name runs from 4 to 8, "image:" starts at 9, and the image name runs from
// 15 to the end, giving "Look/Button". Whatever does not fit the form is returned exactly as it
// came, so the function can be applied to values that are not images.
std::string TodaysImageName(const std::string& value) {
    // Leading whitespace is skipped here and does not reach the result. compare stops at the end
    // of the string, so a value shorter than the prefix simply fails to match.
    size_t p = value.find_first_not_of(" \t\r\n");
    if (p == std::string::npos || value.compare(p, 4, "set:") != 0)
        return value;
    p += 4;
    // A set name ends at the first whitespace, so one that contains a space does not fit the form:
    // the next word would have to begin with "image:".
    const size_t setEnd = value.find_first_of(" \t\r\n", p);
    if (setEnd == std::string::npos)
        return value;
    const std::string set = value.substr(p, setEnd - p);
    p = value.find_first_not_of(" \t\r\n", setEnd);
    if (p == std::string::npos || value.compare(p, 6, "image:") != 0)
        return value;
    p += 6;
    const size_t imageEnd = value.find_first_of(" \t\r\n", p);
    const std::string image = value.substr(p, imageEnd == std::string::npos ? std::string::npos : imageEnd - p);
    // Whitespace after the image name is accepted, but further text means this is some other kind
    // of value, which must not lose its tail.
    if (imageEnd != std::string::npos && value.find_first_not_of(" \t\r\n", imageEnd) != std::string::npos)
        return value;
    // "set: image:Button" gets this far with an empty set name; without this test it would become
    // "/Button".
    if (set.empty())
        return value;
    if (image == "full_image")
        return set;
    return set + "/" + image;
}

// The inverse of TodaysImageName: "Look/Button" becomes "set:Look image:Button", and "Look"
// becomes "set:Look image:full_image". It rewrites any value that is not empty without checking
// its form, so call it only for a value known to be an image name in today's form.
std::string ImageNameOf071(const std::string& value) {
    if (value.empty())
        return value;
    // Splits at the first slash, so later ones stay in the image part: "A/B/C" gives "set:A
    // image:B/C", which TodaysImageName turns back into "A/B/C".
    const size_t slash = value.find('/');
    if (slash == std::string::npos)
        return "set:" + value + " image:full_image";
    return "set:" + value.substr(0, slash) + " image:" + value.substr(slash + 1);
}

namespace {

// Values of a property that 0.8 spells otherwise (beside images): the static text's vertical
// formatting ("VertCentred" in 0.7.1's FalStaticTextProperties.cpp, today's VerticalTextFormatting
// "CentreAligned"; "TopAligned" and "BottomAligned" are the same in both).
struct RenamedValue {
    // Compared with the name as the caller passes it, without going through TodaysPropertyName. A
    // property that also had a row in kProperties would match under one of its two names only.
    const char* property;
    const char* value071;
    const char* todayValue;
};
const RenamedValue kValues[] = {
    {"VertFormatting", "VertCentred", "CentreAligned"},
};

}  // namespace

// The value table comes first because its rows are tied to a property, while the image form is
// recognised by its shape alone. Text is exempt from that second step: a window whose Text reads
// "set:A image:B" must keep it rather than show "A/B".
std::string TodaysPropertyValue(const std::string& name, const std::string& value) {
    for (const RenamedValue& row : kValues)
        if (name == row.property && value == row.value071)
            return row.todayValue;
    return IsTextProperty(name) ? value : TodaysImageName(value);
}

// Returns the table's own literal, which lives as long as the program, and not a pointer into the
// argument. Null means that no value of this property was renamed.
const char* PropertyWithRenamedValues(const std::string& name) {
    for (const RenamedValue& row : kValues)
        if (name == row.property)
            return row.property;
    return nullptr;
}

// Undoes the value table only: "CentreAligned" of VertFormatting becomes "VertCentred", while the
// same word under another property stays. Image names are not turned back here, unlike in
// TodaysPropertyValue; that takes a separate call to ImageNameOf071.
std::string PropertyValueOf071(const std::string& name, const std::string& value) {
    for (const RenamedValue& row : kValues)
        if (name == row.property && value == row.todayValue)
            return row.value071;
    return value;
}

}  // namespace gui::cegui071
