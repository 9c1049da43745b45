// What a script hands the library is checked against what the library asserts or takes for granted, one
// kind of precondition in one place for every entry of that kind, before the call. The kinds, a row each, in
// their rooms (GuiPreconditions.h). Later rows wrap further out: where an entry is of two kinds, the later
// kind's check runs first.
// The other kinds have their places with their concerns: a handler and an event's arguments in
// GuiLentEventArgs.cpp (every subscribeEvent and fireEvent), a look, a window renderer or a window type
// in GuiLookEntries.cpp.
#include "gui/scripting/GuiPreconditions.h"

#include <iterator>

namespace gui {

namespace {

const EntryWrapperRow kPreconditionRows[] = {
    // An index (a child's, a tab's, a tree item's, a layout cell's) is within what the object holds: the
    // library reads its vectors at any index it is given, or asserts. GuiBoundsPreconditions.cpp
    {&IndexTakingKind, &IndexTakingEntry, EntryWrapping::kOutside},
    // A grid's size is within the cells a grid holds (a window each). GuiBoundsPreconditions.cpp
    {&GridSizeKind, &GridSizeEntry, EntryWrapping::kOutside},
    // A window handed as a child (destroyChild, swapChildren, a layout container's moves) is a child of the
    // window: the library asserts it. GuiTreePreconditions.cpp
    {&ChildTakingKind, &ChildTakingEntry, EntryWrapping::kOutside},
    // A window moved beside another in its parent's drawing order (moveInFront, moveBehind) stands in it,
    // and so does the other: the library erases and inserts where it finds them. GuiTreePreconditions.cpp
    {&DrawOrderKind, &DrawOrderEntry, EntryWrapping::kOutside},
    // The windows of a move to the back keep their parents while the library moves them: the siblings are
    // told of the change once it is done. GuiTreePreconditions.cpp
    {&MoveToBackKind, &MoveToBackEntry, EntryWrapping::kOutside},
    // A mouse button injected is one of the five the library counts clicks of: it indexes its click
    // trackers by the button. GuiValuePreconditions.cpp
    {&MouseButtonKind, &MouseButtonEntry, EntryWrapping::kOutside},
    // The windows the library is working on are not freed under it (cleanDeadPool in a handler).
    // GuiTreePreconditions.cpp
    {&DeadPoolKind, &DeadPoolEntry, EntryWrapping::kOutside},
    // A window destroyed is one the window manager holds: one still being made (a handler of its making
    // reached it) would be taken apart and then held as live. GuiTreePreconditions.cpp
    {&UnmadeWindowKind, &UnmadeWindowEntry, EntryWrapping::kOutside},
    // An aspect ratio handed over is a finite number above 0, which the library asserts (above 0) as it keeps
    // a window's aspect. Before the enumerations: Size:scaleToAspect's mode is checked first.
    // GuiValuePreconditions.cpp
    {&RatioTakingKind, &RatioTakingEntry, EntryWrapping::kOutside},
    // A size clamped between a least and a most: the least is not past the most, which the library asserts.
    // GuiValuePreconditions.cpp
    {&SizeRangeKind, &SizeRangeEntry, EntryWrapping::kOutside},
    // A value of one of the library's enumerations is one it has: it asserts on any other when it writes it
    // as text, or indexes an array by it. GuiValuePreconditions.cpp
    {&EnumerationTakingKind, &EnumerationTakingEntry, EntryWrapping::kOutside},
    // A window's rendering surface is not a GUI context, which would draw the window drawing it.
    // GuiTreePreconditions.cpp
    {&SurfaceTakingKind, &SurfaceTakingEntry, EntryWrapping::kOutside},
    // An iterator reads and steps only within its container. GuiBoundsPreconditions.cpp
    {&IteratorStepKind, &IteratorStepEntry, EntryWrapping::kOutside},
    // A look's part is not assigned from itself: the library's assignments free what they hold before they
    // copy what they are given. GuiSelfAssignmentPreconditions.cpp
    {&SelfAssignmentKind, &SelfAssignmentEntry, EntryWrapping::kOutside},
    // What a dimension holds is a block of its own: the values of it go dead with the dimension.
    // GuiSelfAssignmentPreconditions.cpp
    {&HeldDimensionKind, &HeldDimensionEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kPreconditionEntryRows = {kPreconditionRows, std::size(kPreconditionRows)};

}  // namespace gui
