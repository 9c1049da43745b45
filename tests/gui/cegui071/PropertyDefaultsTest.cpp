// Every property CEGUI 0.7.1 registered on its stock windows, read by a script that speaks 0.7's forms
// from every stock window type as it is made: the default is the one 0.7.1 declared, the value is the
// default unless the type or its look sets another, and isPropertyDefault says whether the two answer
// alike. A script written for 0.8 keeps today's answers.
#include "gui/GuiManagerFixture.h"

#include <string>

namespace {

// Compared by content once it reaches Lua as the global ABSENT. A row with this in `answered`
// passes only if getProperty, getPropertyDefault and isPropertyDefault each raise an error; one of
// them answering is enough to report "given". The declared default in such a row is kept for the
// reader and is not compared.
constexpr const char* kAbsent = "<absent>";

// A property 0.7.1 registered on a class (its elements' and window renderers' *Properties.h, the ones
// its classes added), with the default 0.7.1 declared for it. `answered`: where today's answer is not
// that default (in value: 0.7.1 wrote "0.010000" and read back "0.01"), what it is and why; kAbsent
// for a property today's library lacks, which stays CEGUI's unknown-property error.
struct Declared {
    // Written unquoted into the script as declared.<cls>, so it has to be a plain Lua identifier.
    // It must also be "Window" or be listed in some StockType's `classes`; otherwise no window is
    // asked for the property and the script reports the row as "on no type".
    const char* cls;
    // The same name may stand under several classes, as "ReadOnly" does for Combobox, Editbox and
    // MultiLineEditbox. The script records what it has visited as class and name together, so one
    // class's row does not hide that another's was never reached.
    const char* name;
    // Compared after the numbers in both texts are brought to one form: "0.500000" and "0.5" both
    // become "0.5", and "min:0.000000 max:1.000000" becomes "min:0 max:1". Text around the numbers
    // must match exactly, case included, which is why "top" against "Top" needs an `answered`.
    const char* declared;
    // Null, the value of rows that give only three strings, means that `declared` is what the
    // default must be. When set, it is compared letter for letter without the number folding, so
    // it has to be spelled as the library returns it: "0" for RowCount, not "0.000000".
    const char* answered = nullptr;
};

// A row is checked on every type that lists its class, so one row can mean several checks: an
// ItemListBase row is tried on the Menubar, the PopupMenu and the ItemListbox, and a Window row on
// the whole of kTypes. If one of those types starts with another value, that type needs a row in
// kAtCreation too, since without one the value read must be the default itself.
const Declared kDeclared[] = {
    {"Window", "Alpha", "1"},
    {"Window", "AlwaysOnTop", "False"},
    {"Window", "ClippedByParent", "True"},
    {"Window", "DestroyedByParent", "True"},
    {"Window", "Disabled", "False"},
    {"Window", "Font", ""},
    {"Window", "ID", "0"},
    {"Window", "InheritsAlpha", "True"},
    {"Window", "MouseCursorImage", ""},
    {"Window", "RestoreOldCapture", "False"},
    {"Window", "Text", ""},
    {"Window", "Visible", "True"},
    {"Window", "ZOrderChangeEnabled", "True"},
    {"Window", "WantsMultiClickEvents", "True"},
    {"Window", "MouseButtonDownAutoRepeat", "False"},
    {"Window", "AutoRepeatDelay", "0.3"},
    {"Window", "AutoRepeatRate", "0.06"},
    {"Window", "DistributeCapturedInputs", "False"},
    {"Window", "CustomTooltipType", ""},
    {"Window", "Tooltip", ""},
    {"Window", "InheritsTooltipText", "True"},
    {"Window", "RiseOnClick", "True"},
    {"Window", "VerticalAlignment", "Top"},
    {"Window", "HorizontalAlignment", "Left"},
    {"Window", "UnifiedAreaRect", "{{0,0},{0,0},{0,0},{0,0}}"},
    {"Window", "UnifiedPosition", "{{0,0},{0,0}}"},
    {"Window", "UnifiedXPosition", "{0,0}"},
    {"Window", "UnifiedYPosition", "{0,0}"},
    {"Window", "UnifiedSize", "{{0,0},{0,0}}"},
    {"Window", "UnifiedWidth", "{0,0}"},
    {"Window", "UnifiedHeight", "{0,0}"},
    {"Window", "UnifiedMinSize", "{{0,0},{0,0}}"},
    {"Window", "UnifiedMaxSize", "{{1,0},{1,0}}"},
    {"Window", "MousePassThroughEnabled", "False"},
    {"Window", "WindowRenderer", ""},
    {"Window", "LookNFeel", ""},
    {"Window", "DragDropTarget", "True"},
    {"Window", "AutoRenderingSurface", "False"},
    // Not given: 0.7 turned a window about three axes, today a quaternion does.
    {"Window", "Rotation", "x:0 y:0 z:0", "w:1 x:0 y:0 z:0"},
    {"Window", "XRotation", "0", kAbsent},
    {"Window", "YRotation", "0", kAbsent},
    {"Window", "ZRotation", "0", kAbsent},
    {"Window", "NonClient", "False"},
    {"Window", "TextParsingEnabled", "True"},
    {"FalagardEditbox", "BlinkCaret", "False"},
    {"FalagardEditbox", "BlinkCaretTimeout", "0.66"},
    {"FalagardListHeader", "SegmentWidgetType", ""},
    {"FalagardMultiLineEditbox", "BlinkCaret", "False"},
    {"FalagardMultiLineEditbox", "BlinkCaretTimeout", "0.66"},
    {"FalagardProgressBar", "VerticalProgress", "False"},
    {"FalagardProgressBar", "ReversedProgress", "False"},
    {"FalagardScrollbar", "VerticalScrollbar", "False"},
    {"FalagardSlider", "VerticalSlider", "False"},
    {"FalagardSlider", "ReversedDirection", "False"},
    {"FalagardStatic", "FrameEnabled", "True"},
    {"FalagardStatic", "BackgroundEnabled", "True"},
    {"FalagardStaticImage", "Image", ""},
    {"FalagardStaticText", "TextColours", "tl:FFFFFFFF tr:FFFFFFFF bl:FFFFFFFF br:FFFFFFFF"},
    {"FalagardStaticText", "VertFormatting", "VertCentred"},
    {"FalagardStaticText", "HorzFormatting", "LeftAligned"},
    {"FalagardStaticText", "VertScrollbar", "False"},
    {"FalagardStaticText", "HorzScrollbar", "False"},
    {"FalagardStaticText", "HorzExtent", "0"},
    {"FalagardStaticText", "VertExtent", "0"},
    {"FalagardTabControl", "TabButtonType", ""},
    {"Checkbox", "Selected", "False"},
    {"Combobox", "SortList", "False"},
    {"Combobox", "ForceHorzScrollbar", "False"},
    {"Combobox", "ForceVertScrollbar", "False"},
    {"Combobox", "ReadOnly", "False"},
    {"Combobox", "ValidationString", ".*"},
    {"Combobox", "MaxEditTextLength", "1073741824"},
    {"Combobox", "EditSelectionStart", "0"},
    {"Combobox", "EditSelectionLength", "0"},
    {"Combobox", "CaratIndex", "0"},
    {"Combobox", "SingleClickMode", "False"},
    {"DragContainer", "DraggingEnabled", "True"},
    {"DragContainer", "DragAlpha", "0.500000"},
    {"DragContainer", "DragThreshold", "8.000000"},
    {"DragContainer", "DragCursorImage", ""},
    {"DragContainer", "StickyMode", "True"},
    {"DragContainer", "FixedDragOffset", "{{0,0},{0,0}}"},
    {"DragContainer", "UseFixedDragOffset", "False"},
    {"Editbox", "ReadOnly", "False"},
    {"Editbox", "MaskText", "False"},
    {"Editbox", "MaskCodepoint", "42"},
    {"Editbox", "ValidationString", ".*"},
    {"Editbox", "CaratIndex", "0"},
    {"Editbox", "SelectionStart", "0"},
    {"Editbox", "SelectionLength", "0"},
    {"Editbox", "MaxTextLength", "1073741824"},
    {"FrameWindow", "SizingEnabled", "True"},
    {"FrameWindow", "FrameEnabled", "True"},
    // 0.7.1 declared no default ("") and read "True" from a new frame window.
    {"FrameWindow", "TitlebarEnabled", "", "True"},
    {"FrameWindow", "CloseButtonEnabled", "True"},
    {"FrameWindow", "RollUpEnabled", "True"},
    {"FrameWindow", "RollUpState", "False"},
    {"FrameWindow", "DragMovingEnabled", "True"},
    {"FrameWindow", "SizingBorderThickness", "8"},
    {"FrameWindow", "NSSizingCursorImage", ""},
    {"FrameWindow", "EWSizingCursorImage", ""},
    {"FrameWindow", "NWSESizingCursorImage", ""},
    {"FrameWindow", "NESWSizingCursorImage", ""},
    {"ItemEntry", "Selectable", "False"},
    {"ItemEntry", "Selected", "False"},
    {"ItemListBase", "AutoResizeEnabled", "False"},
    {"ItemListBase", "SortEnabled", "False"},
    {"ItemListBase", "SortMode", "Ascending"},
    {"ItemListbox", "MultiSelect", "False"},
    {"ListHeader", "ColumnsSizable", "True"},
    {"ListHeader", "ColumnsMovable", "True"},
    {"ListHeader", "SortSettingEnabled", "True"},
    {"ListHeader", "SortColumnID", "0"},
    {"ListHeader", "SortDirection", "None"},
    {"ListHeaderSegment", "Clickable", "True"},
    {"ListHeaderSegment", "Sizable", "True"},
    {"ListHeaderSegment", "Dragable", "True"},
    {"ListHeaderSegment", "SortDirection", "None"},
    {"ListHeaderSegment", "SizingCursorImage", ""},
    {"ListHeaderSegment", "MovingCursorImage", ""},
    {"Listbox", "Sort", "False"},
    {"Listbox", "MultiSelect", "False"},
    {"Listbox", "ForceHorzScrollbar", "False"},
    {"Listbox", "ForceVertScrollbar", "False"},
    {"Listbox", "ItemTooltips", "False"},
    {"MenuBase", "ItemSpacing", "10.000000"},
    {"MenuBase", "AllowMultiplePopups", "False"},
    {"MultiColumnList", "ColumnsSizable", "True"},
    {"MultiColumnList", "ColumnsMovable", "True"},
    {"MultiColumnList", "ForceHorzScrollbar", "False"},
    {"MultiColumnList", "ForceVertScrollbar", "False"},
    {"MultiColumnList", "NominatedSelectionColumnID", "0"},
    {"MultiColumnList", "NominatedSelectionRow", "0"},
    {"MultiColumnList", "SelectionMode", "RowSingle"},
    // Not given: today's list keeps its sort column in its header alone.
    {"MultiColumnList", "SortColumnID", "0", kAbsent},
    {"MultiColumnList", "SortDirection", "None"},
    {"MultiColumnList", "SortSettingEnabled", "True"},
    {"MultiColumnList", "ColumnHeader", ""},
    // 0.7.1 declared no default ("") and read "0" from a new list.
    {"MultiColumnList", "RowCount", "", "0"},
    {"MultiLineEditbox", "ReadOnly", "False"},
    {"MultiLineEditbox", "WordWrap", "True"},
    {"MultiLineEditbox", "CaratIndex", "0"},
    {"MultiLineEditbox", "SelectionStart", "0"},
    {"MultiLineEditbox", "SelectionLength", "0"},
    {"MultiLineEditbox", "MaxTextLength", "1073741824"},
    {"MultiLineEditbox", "SelectionBrushImage", ""},
    {"MultiLineEditbox", "ForceVertScrollbar", "False"},
    {"PopupMenu", "FadeInTime", "0.000000"},
    {"PopupMenu", "FadeOutTime", "0.000000"},
    {"ProgressBar", "StepSize", "0.010000"},
    {"ProgressBar", "CurrentProgress", "0.000000"},
    {"RadioButton", "Selected", "False"},
    {"RadioButton", "GroupID", "0"},
    {"ScrollablePane", "ForceHorzScrollbar", "False"},
    {"ScrollablePane", "ForceVertScrollbar", "False"},
    {"ScrollablePane", "ContentPaneAutoSized", "True"},
    {"ScrollablePane", "ContentArea", "l:0.000000 t:0.000000 r:0.000000 b:0.000000"},
    {"ScrollablePane", "HorzStepSize", "0.100000"},
    {"ScrollablePane", "HorzOverlapSize", "0.010000"},
    {"ScrollablePane", "HorzScrollPosition", "0.000000"},
    {"ScrollablePane", "VertStepSize", "0.100000"},
    {"ScrollablePane", "VertOverlapSize", "0.010000"},
    {"ScrollablePane", "VertScrollPosition", "0.000000"},
    {"Scrollbar", "DocumentSize", "1.000000"},
    {"Scrollbar", "PageSize", "0.000000"},
    {"Scrollbar", "StepSize", "1.000000"},
    {"Scrollbar", "OverlapSize", "0.000000"},
    {"Scrollbar", "ScrollPosition", "0.000000"},
    {"ScrolledContainer", "ContentPaneAutoSized", "True"},
    {"ScrolledContainer", "ContentArea", "l:0.000000 t:0.000000 r:0.000000 b:0.000000"},
    {"ScrolledContainer", "ChildExtentsArea", "l:0.000000 t:0.000000 r:0.000000 b:0.000000"},
    {"ScrolledItemListBase", "ForceVertScrollbar", "False"},
    {"ScrolledItemListBase", "ForceHorzScrollbar", "False"},
    {"Slider", "CurrentValue", "0.000000"},
    {"Slider", "ClickStepSize", "0.010000"},
    {"Slider", "MaximumValue", "1.000000"},
    {"Spinner", "CurrentValue", "0.000000"},
    {"Spinner", "StepSize", "1.000000"},
    {"Spinner", "MaximumValue", "32767.000000"},
    {"Spinner", "MinimumValue", "-32768.000000"},
    {"Spinner", "TextInputMode", "Integer"},
    {"TabControl", "TabHeight", "{0.050000,0.000000}"},
    {"TabControl", "TabTextPadding", "{0.000000,5.000000}"},
    // 0.7.1 declared "top" and read "Top".
    {"TabControl", "TabPanePosition", "top", "Top"},
    {"Thumb", "HotTracked", "True"},
    {"Thumb", "VertFree", "False"},
    {"Thumb", "HorzFree", "False"},
    {"Thumb", "VertRange", "min:0.000000 max:1.000000"},
    {"Thumb", "HorzRange", "min:0.000000 max:1.000000"},
    {"Titlebar", "DraggingEnabled", "True"},
    {"Tooltip", "HoverTime", "0.400000"},
    {"Tooltip", "DisplayTime", "7.500000"},
    // Not given: today's tooltips do not fade.
    {"Tooltip", "FadeTime", "0.330000", kAbsent},
    {"Tree", "Sort", "False"},
    {"Tree", "MultiSelect", "False"},
    {"Tree", "ForceHorzScrollbar", "False"},
    {"Tree", "ForceVertScrollbar", "False"},
    {"Tree", "ItemTooltips", "False"},
};

// The stock window types: each with the classes of 0.7.1 whose properties it had (Window's too), as
// 0.7.1's TaharezLook scheme mapped them to a class and a window renderer.
struct StockType {
    // Handed to createWindow as it stands, and also the first half of the key into atCreation. An
    // AtCreation row has to spell the type in the same way to be found.
    const char* type;
    // The script puts "Window " in front and splits the result at blanks, so "" still gets the
    // Window rows. A name that has no rows in kDeclared leaves ipairs with nil, which raises an
    // error and ends the whole script instead of adding a line to `failures`.
    const char* classes;  // separated by blanks
};

// The windows are made one at a time in this order, named "Stock1", "Stock2" and so on, and each
// is destroyed before the next is made. Types that share their classes, such as the three progress
// bars, are still listed apart because their looks can set different values: VUMeter alone among
// them starts with VerticalProgress "True". The TaharezLook names exist only once the scheme is
// loaded, which the test does first.
const StockType kTypes[] = {
    {"DefaultWindow", ""},
    {"CEGUI/PushButton", ""},
    {"DragContainer", "DragContainer"},
    {"ScrolledContainer", "ScrolledContainer"},
    {"CEGUI/Tree", "Tree"},
    {"TaharezLook/Button", ""},
    {"TaharezLook/Checkbox", "Checkbox"},
    {"TaharezLook/ImageButton", ""},
    {"TaharezLook/RadioButton", "RadioButton"},
    {"TaharezLook/FrameWindow", "FrameWindow"},
    {"TaharezLook/Titlebar", "Titlebar"},
    {"TaharezLook/Editbox", "Editbox FalagardEditbox"},
    {"TaharezLook/MultiLineEditbox", "MultiLineEditbox FalagardMultiLineEditbox"},
    {"TaharezLook/Menubar", "ItemListBase MenuBase"},
    {"TaharezLook/PopupMenu", "ItemListBase MenuBase PopupMenu"},
    {"TaharezLook/MenuItem", "ItemEntry"},
    {"TaharezLook/AlternateProgressBar", "ProgressBar FalagardProgressBar"},
    {"TaharezLook/ProgressBar", "ProgressBar FalagardProgressBar"},
    {"TaharezLook/VUMeter", "ProgressBar FalagardProgressBar"},
    {"TaharezLook/VerticalScrollbar", "Scrollbar FalagardScrollbar"},
    {"TaharezLook/HorizontalScrollbar", "Scrollbar FalagardScrollbar"},
    {"TaharezLook/VerticalScrollbarThumb", "Thumb"},
    {"TaharezLook/HorizontalScrollbarThumb", "Thumb"},
    {"TaharezLook/LargeVerticalScrollbar", "Scrollbar FalagardScrollbar"},
    {"TaharezLook/LargeVerticalScrollbarThumb", "Thumb"},
    {"TaharezLook/TabButton", ""},
    {"TaharezLook/TabControl", "TabControl FalagardTabControl"},
    {"TaharezLook/TabContentPane", ""},
    {"TaharezLook/ComboDropList", "Listbox"},
    {"TaharezLook/ComboEditbox", "Editbox FalagardEditbox"},
    {"TaharezLook/Combobox", "Combobox"},
    {"TaharezLook/Listbox", "Listbox"},
    {"TaharezLook/ListHeader", "ListHeader FalagardListHeader"},
    {"TaharezLook/ListHeaderSegment", "ListHeaderSegment"},
    {"TaharezLook/MultiColumnList", "MultiColumnList"},
    {"TaharezLook/Slider", "Slider FalagardSlider"},
    {"TaharezLook/SliderThumb", "Thumb"},
    {"TaharezLook/ScrollablePane", "ScrollablePane"},
    {"TaharezLook/Spinner", "Spinner"},
    {"TaharezLook/Tooltip", "Tooltip"},
    {"TaharezLook/StaticImage", "FalagardStatic FalagardStaticImage"},
    {"TaharezLook/StaticText", "FalagardStatic FalagardStaticText"},
    {"TaharezLook/ItemListbox", "ItemListBase ScrolledItemListBase ItemListbox"},
    {"TaharezLook/ListboxItem", "ItemEntry"},
    {"TaharezLook/GroupBox", ""},
};

// Stands in the `value` column and reaches Lua as the global RAISES. For such a row getProperty
// and isPropertyDefault must both raise an error, while getPropertyDefault must still answer: that
// check comes earlier in the script, so the list header's SortColumnID is still held to its
// default of "0".
constexpr const char* kRaises = "<raises>";

// What a new window of a type holds other than the default: set by its class (as 0.7.1's classes set
// them) or by its look. kRaises: reading fails, as in 0.7.1 (a header without columns has no sort
// column). Besides these, every window is made sized by its type and has its type's look and window
// renderer: the area, size, width, height, "LookNFeel" and "WindowRenderer" are not compared.
struct AtCreation {
    // A window type, not a class as in Declared: two types with the same classes may differ here,
    // as TaharezLook/Editbox and TaharezLook/Checkbox do in their Window properties.
    const char* type;
    // Joined to the type with a blank to make the lookup key, for example "TaharezLook/Tooltip
    // Alpha". It is looked up only for properties that kDeclared gives to one of the type's
    // classes.
    const char* name;
    // Compared letter for letter with what getProperty returns, with no folding of numbers.
    // PopupMenu's ItemSpacing is therefore "2", although its declared default is written
    // "10.000000", and images are written in the "set:... image:..." form.
    const char* value;
};

// A row changes only the value expected, not the default. For DragContainer's StickyMode the
// default must still be "True", the value must be "False", and isPropertyDefault must then say
// false, because the script holds it to whether value and default are the same text. A property
// without a row here must read as its default on a new window, apart from the six names the script
// does not compare.
const AtCreation kAtCreation[] = {
    {"DragContainer", "StickyMode", "False"},  // 0.7.1 declared "True" and made it false
    {"TaharezLook/FrameWindow", "UnifiedMinSize", "{{0.1,0},{0.1,0}}"},
    {"TaharezLook/FrameWindow", "AutoRenderingSurface", "True"},
    {"TaharezLook/FrameWindow", "NSSizingCursorImage", "set:TaharezLook image:MouseNoSoCursor"},
    {"TaharezLook/FrameWindow", "EWSizingCursorImage", "set:TaharezLook image:MouseEsWeCursor"},
    {"TaharezLook/FrameWindow", "NWSESizingCursorImage", "set:TaharezLook image:MouseNwSeCursor"},
    {"TaharezLook/FrameWindow", "NESWSizingCursorImage", "set:TaharezLook image:MouseNeSwCursor"},
    {"TaharezLook/Titlebar", "AlwaysOnTop", "True"},
    {"TaharezLook/Titlebar", "NonClient", "True"},
    {"TaharezLook/Editbox", "MouseCursorImage", "set:TaharezLook image:MouseTextBar"},
    {"TaharezLook/Editbox", "TextParsingEnabled", "False"},
    {"TaharezLook/MultiLineEditbox", "Text", "\n"},  // its text always ends in a line break
    {"TaharezLook/MultiLineEditbox", "MouseCursorImage", "set:TaharezLook image:MouseTextBar"},
    {"TaharezLook/MultiLineEditbox", "TextParsingEnabled", "False"},
    {"TaharezLook/MultiLineEditbox", "SelectionBrushImage", "set:TaharezLook image:MultiLineEditboxSelectionBrush"},
    {"TaharezLook/PopupMenu", "ClippedByParent", "False"},
    {"TaharezLook/PopupMenu", "Visible", "False"},
    {"TaharezLook/PopupMenu", "AutoResizeEnabled", "True"},
    {"TaharezLook/PopupMenu", "ItemSpacing", "2"},
    {"TaharezLook/MenuItem", "WantsMultiClickEvents", "False"},
    {"TaharezLook/VUMeter", "VerticalProgress", "True"},
    {"TaharezLook/VerticalScrollbar", "VerticalScrollbar", "True"},
    {"TaharezLook/VerticalScrollbarThumb", "VertFree", "True"},
    {"TaharezLook/HorizontalScrollbarThumb", "HorzFree", "True"},
    {"TaharezLook/LargeVerticalScrollbar", "VerticalScrollbar", "True"},
    {"TaharezLook/LargeVerticalScrollbarThumb", "VertFree", "True"},
    {"TaharezLook/TabControl", "TabHeight", "{0,-1}"},  // "to be worked out", as in 0.7.1
    {"TaharezLook/TabControl", "TabTextPadding", "{0,6}"},
    {"TaharezLook/TabControl", "TabButtonType", "TaharezLook/TabButton"},
    {"TaharezLook/ComboDropList", "Visible", "False"},
    {"TaharezLook/ComboDropList", "DistributeCapturedInputs", "True"},
    {"TaharezLook/ComboEditbox", "MouseCursorImage", "set:TaharezLook image:MouseTextBar"},
    {"TaharezLook/ComboEditbox", "TextParsingEnabled", "False"},
    {"TaharezLook/ListHeader", "SortColumnID", kRaises},
    {"TaharezLook/ListHeader", "SegmentWidgetType", "TaharezLook/ListHeaderSegment"},
    {"TaharezLook/ListHeaderSegment", "SizingCursorImage", "set:TaharezLook image:MouseEsWeCursor"},
    {"TaharezLook/ListHeaderSegment", "MovingCursorImage", "set:TaharezLook image:MouseMoveCursor"},
    {"TaharezLook/Slider", "WantsMultiClickEvents", "False"},
    {"TaharezLook/Slider", "MouseButtonDownAutoRepeat", "True"},
    {"TaharezLook/Slider", "VerticalSlider", "True"},
    {"TaharezLook/SliderThumb", "VertFree", "True"},
    {"TaharezLook/Tooltip", "Alpha", "0"},
    {"TaharezLook/Tooltip", "AlwaysOnTop", "True"},
    {"TaharezLook/Tooltip", "ClippedByParent", "False"},
    {"TaharezLook/Tooltip", "DestroyedByParent", "False"},
    {"TaharezLook/Tooltip", "Visible", "False"},
    {"TaharezLook/Tooltip", "MousePassThroughEnabled", "True"},
    {"TaharezLook/ListboxItem", "Selectable", "True"},
};

// Turns a C string into a double-quoted Lua literal, so that table texts can be pasted into a
// script and come out of Lua's parser unchanged. `text` must not be null, which is why TablesAsLua
// tests `answered` before passing it.
std::string LuaString(const char* text) {
    // The quotes are part of the result, so callers add none: Alpha comes back as "Alpha" with its
    // quotes, ready to stand as a value or between the brackets of a table key.
    std::string out = "\"";
    // A raw line break inside a quoted Lua string is a syntax error, so it becomes a backslash and
    // an n; a quote or a backslash gets a backslash in front, and other characters are copied. The
    // MultiLineEditbox text, a single line break, thus becomes four characters: quote, backslash,
    // n, quote. The branches are wrapped in std::string to give the conditional one type and to
    // keep the backslash and the character from being added as pointer and number.
    for (const char* c = text; *c; ++c)
        out += *c == '\n' ? std::string("\\n") : *c == '"' || *c == '\\' ? std::string("\\") + *c : std::string(1, *c);
    // An empty text gives a pair of quotes, the empty Lua string. That is a real value and not
    // nil, so a default declared as "" is still compared.
    return out + "\"";
}

// The tables above as Lua: declared[class] = {{name, declared, answered}, ...}, types = {{type, {classes}}},
// atCreation["type name"] = value.
std::string TablesAsLua() {
    // These are Lua globals, set before anything that uses them. `declared` has to exist as a
    // table here because the statements that follow index it for each row.
    std::string lua = "ABSENT, RAISES = " + LuaString(kAbsent) + ", " + LuaString(kRaises) + "\ndeclared = {}\n";
    // Each row becomes two statements, for example declared.Window = declared.Window or {} and
    // then table.insert(declared.Window, {"Alpha", "1"}). The first makes the class's list only if
    // it is not there yet, so the rows of a class need not stand together, and the insert keeps
    // their order. A null `answered` adds no third element, so the script reads nil from row[3]
    // and falls back to the declared default.
    for (const Declared& row : kDeclared)
        lua += "declared." + std::string(row.cls) + " = declared." + row.cls + " or {}\ntable.insert(declared." +
               row.cls + ", {" + LuaString(row.name) + ", " + LuaString(row.declared) +
               (row.answered ? ", " + LuaString(row.answered) : "") + "})\n";
    // Written as a list so that ipairs keeps the order of kTypes. The classes travel as one string
    // with their blanks, as in {"TaharezLook/Slider", "Slider FalagardSlider"}, and are split by
    // the script.
    lua += "types = {\n";
    for (const StockType& type : kTypes)
        lua += "  {" + LuaString(type.type) + ", " + LuaString(type.classes) + "},\n";
    // Closes `types` and opens a table that is looked up by key and not walked, so the order of
    // its rows does not matter.
    lua += "}\natCreation = {\n";
    // The key holds a blank and often a slash, so it must be a bracketed string:
    // ["TaharezLook/Slider VerticalSlider"] = "True". The script builds the same text from type,
    // blank and name; a change to the joining here has to be made there as well.
    for (const AtCreation& row : kAtCreation)
        lua +=
            "  [" + LuaString((std::string(row.type) + " " + row.name).c_str()) + "] = " + LuaString(row.value) + ",\n";
    // The text ends in complete statements and a line break, so a script can be appended to it and
    // run as one chunk.
    return lua + "}\n";
}

// Checks every type against the tables; `failures` lists what differs, one line each.
constexpr char kCheckEveryType[] = R"(
    local wm = CEGUI.WindowManager:getSingleton()
    -- The same text, the numbers in it compared as numbers: 0.7.1 declared "0.010000" and read "0.01".
    local function canon(s)
        return (string.gsub(s, "%-?%d+%.?%d*", function(n) return string.format("%.9g", tonumber(n)) end))
    end
    local notCompared = {UnifiedAreaRect = true, UnifiedSize = true, UnifiedWidth = true, UnifiedHeight = true,
                         LookNFeel = true, WindowRenderer = true}
    local out, seen = {}, {}
    local function fail(line) out[#out + 1] = line end
    for i, t in ipairs(types) do
        local w = wm:createWindow(t[1], "Stock" .. i)
        local classes = "Window " .. t[2]
        for class in string.gmatch(classes, "%S+") do
            for _, row in ipairs(declared[class]) do
                local name, declaredDefault, answered = row[1], row[2], row[3]
                seen[class .. " " .. name] = true
                local key = t[1] .. " " .. name
                local okValue, value = pcall(w.getProperty, w, name)
                local okDefault, default = pcall(w.getPropertyDefault, w, name)
                local okIs, isDefault = pcall(w.isPropertyDefault, w, name)
                if answered == ABSENT then
                    if okValue or okDefault or okIs then fail(key .. ": given") end
                elseif not okDefault then
                    fail(key .. ": getPropertyDefault raised " .. tostring(default))
                elseif (answered and default ~= answered) or (not answered and canon(default) ~= canon(declaredDefault)) then
                    fail(key .. ": default " .. default .. ", 0.7.1 declared " .. declaredDefault)
                elseif atCreation[key] == RAISES then
                    if okValue or okIs then fail(key .. ": read") end
                elseif not okValue or not okIs then
                    fail(key .. ": raised " .. tostring(okValue and isDefault or value))
                elseif isDefault ~= (value == default) then
                    fail(key .. ": isPropertyDefault " .. tostring(isDefault) .. " for " .. value .. " against " .. default)
                elseif not notCompared[name] and value ~= (atCreation[key] or default) then
                    fail(key .. ": reads " .. value .. " at creation")
                end
            end
        end
        wm:destroyWindow(w)
    end
    for class, rows in pairs(declared) do
        for _, row in ipairs(rows) do
            if not seen[class .. " " .. row[1]] then fail(class .. " " .. row[1] .. ": on no type") end
        end
    end
    failures = table.concat(out, "\n")
)";

// Adds nothing to the fixture; it gives these tests a suite name of their own. They rely on Run,
// whose result is "" when the script went through, and on Global, which reads a Lua global back as
// text.
class Cegui071PropertyDefaultsTest : public GuiManagerTest {};

// Runs in two steps: put the script into 0.7's way of answering, then compare all types in one go.
// Differences are gathered in `failures` instead of stopping at the first one.
TEST_F(Cegui071PropertyDefaultsTest, EveryStockTypeAnswersAsCegui071DidAtCreation) {
    // Reading UnifiedXPosition is the use of a 0.7 form that turns the answers over to 0.7.1's.
    // Loading the scheme and making a window do not do that, as the next test shows. It has to
    // happen before the tables are checked, because the first Window rows, from Alpha on, have
    // names that 0.8 shares. The scheme must be loaded first too, since most of the types come
    // from it.
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow"):getProperty("UnifiedXPosition")
    )"),
              "");
    // Tables and script go in as one chunk. Each of the three reads is wrapped in pcall, so an
    // error becomes a finding and the loop goes on. For each property the checks run in order
    // (absent, default, expected error, isPropertyDefault, value) and only the first that fails is
    // reported. ProgressBar's StepSize passes like this: default "0.01" and declared "0.010000"
    // both fold to "0.01", the value "0.01" is the same text as the default, so isPropertyDefault
    // must be true, and with no AtCreation row the value may not differ.
    ASSERT_EQ(Run(TablesAsLua() + kCheckEveryType), "");
    // The script ending without an error says nothing about the answers, so they are looked at
    // here. Joining an empty list gives "", and otherwise the message shows one line per
    // difference, such as a type and property followed by "reads ... at creation".
    EXPECT_EQ(Global("failures"), "");
}

// Today's answers until the script uses one of 0.7's forms; then 0.7.1's, and what a script writes
// reads back as written, at the default or not.
TEST_F(Cegui071PropertyDefaultsTest, TodaysAnswersUntilTheScriptSpeaks071AndWritesReadBack) {
    // `bar`, `edit`, `w` and `answers` are globals on purpose: the second script asks the same
    // windows, which shows that the change of answers also reaches windows made before it. No name
    // used here is a 0.7 form, and adding one would spoil the first half of the test.
    // MaxTextLength is compared with its default and with 0.7.1's number, so that today's own
    // number need not be written down.
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        bar, edit, w = wm:createWindow("TaharezLook/ProgressBar"), wm:createWindow("TaharezLook/Editbox"),
                       wm:createWindow("TaharezLook/Button")
        function answers(window, name)
            return window:getProperty(name) .. "," .. window:getPropertyDefault(name) .. "," ..
                   tostring(window:isPropertyDefault(name))
        end
        local r = {answers(bar, "StepSize"), answers(w, "MaxSize"),
                   tostring(edit:getProperty("MaxTextLength") == edit:getPropertyDefault("MaxTextLength")),
                   tostring(edit:getProperty("MaxTextLength") == "1073741824")}
        result = table.concat(r, "|")
    )"),
              "");
    // Each group is value, default, isPropertyDefault. StepSize reads 0.01 against today's default
    // of 0, so it is not at its default; MaxSize is all zeros on both sides. The last two entries
    // say that the edit box's MaxTextLength equals today's default and that this is not
    // 1073741824.
    EXPECT_EQ(Global("result"), "0.01,0,false|{{0,0},{0,0}},{{0,0},{0,0}},true|true|false");
    // The read of UnifiedMaxSize has to come first, because it is the 0.7 form that switches the
    // answers. After it, names that 0.8 shares follow 0.7.1 as well: MaxSize now has the default
    // {{1,0},{1,0}} and StepSize has 0.01. The three properties are then written twice, first away
    // from the default and then back to it, to show that a written value is returned as written
    // and that isPropertyDefault follows it both ways.
    ASSERT_EQ(Run(R"(
        local r = {answers(w, "UnifiedMaxSize"), answers(w, "MaxSize"), answers(bar, "StepSize"),
                   answers(edit, "MaxTextLength")}
        w:setProperty("UnifiedMaxSize", "{{0,200},{0,100}}")
        edit:setProperty("MaxTextLength", "10")
        bar:setProperty("StepSize", "0.5")
        r[#r + 1] = answers(w, "UnifiedMaxSize") .. " " .. answers(edit, "MaxTextLength") .. " " ..
                    answers(bar, "StepSize")
        -- 0.7.1's spelling of each default, written, is that default.
        w:setProperty("UnifiedMaxSize", "{{1,0},{1,0}}")
        edit:setProperty("MaxTextLength", "1073741824")
        bar:setProperty("StepSize", "0.01")
        r[#r + 1] = answers(w, "UnifiedMaxSize") .. " " .. answers(edit, "MaxTextLength") .. " " ..
                    answers(bar, "StepSize")
        -- One axis of the position moved: the other is still at its default.
        w:setProperty("UnifiedXPosition", "{0,5}")
        r[#r + 1] = tostring(w:isPropertyDefault("UnifiedXPosition")) .. "," ..
                    tostring(w:isPropertyDefault("UnifiedYPosition"))
        -- 0.7.1's fonts declared no defaults: a font's property is at its default when it reads "" (today's
        -- library takes this one's "false" as its default).
        local font = CEGUI.FontManager:getSingleton():createFreeTypeFont("Plain", 10, false, "DejaVuSans.ttf")
        r[#r + 1] = font:getProperty("Antialiased") .. "," .. font:getPropertyDefault("Antialiased") .. "," ..
                    tostring(font:isPropertyDefault("Antialiased"))
        result = table.concat(r, "|")
    )"),
              "");
    // The literals join into one string of eight entries split by "|"; the fifth and sixth hold
    // three answers each, split by blanks. The fifth is the state after the first writes, for
    // example 0.5 against 0.01 and false, and the sixth the state after the defaults were written
    // back. "false,true" is the moved X position beside the untouched Y. In the last entry the
    // font's default is empty, hence the two commas together, and "False" is not "", so it is not
    // at its default.
    EXPECT_EQ(Global("result"),
              "{{1,0},{1,0}},{{1,0},{1,0}},true|{{1,0},{1,0}},{{1,0},{1,0}},true|0.01,0.01,true|"
              "1073741824,1073741824,true|"
              "{{0,200},{0,100}},{{1,0},{1,0}},false 10,1073741824,false 0.5,0.01,false|"
              "{{1,0},{1,0}},{{1,0},{1,0}},true 1073741824,1073741824,true 0.01,0.01,true|false,true|False,,false");
}

}  // namespace
