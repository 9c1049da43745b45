// Scripts written for CEGUI 0.7: its event names reach the handlers when the library fires the events
// under today's names, its property names and one-axis properties set and read today's properties, and
// its image values set and read back in its form.
#include "gui/GuiManagerFixture.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/cegui071/RenameTable.h"
#include "platform/IGuiManager.h"

#include <CEGUI/Font.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/ItemEntry.h>
#include <CEGUI/widgets/ItemListBase.h>
#include <CEGUI/widgets/ListHeader.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/MultiLineEditbox.h>
#include <CEGUI/widgets/Scrollbar.h>
#include <CEGUI/widgets/TabControl.h>
#include <CEGUI/widgets/Thumb.h>
#include <CEGUI/widgets/ToggleButton.h>
#include <CEGUI/widgets/Tree.h>
#include <CEGUI/widgets/TreeItem.h>

#include <set>
#include <string>

using namespace CEGUI;

namespace {

// Drives CEGUI widgets through Lua scripts and native calls to check that names and values in the
// 0.7 form work on today's library. The fixture runs Lua with Run, which yields an empty string on
// success, and reads Lua globals back as text with Global, so results pass from script to test
// through global variables. A table of happenings pairs each renamed event with code that provokes
// it, and one test walks the whole table. In each test subscriptions come before the change that
// should fire them. Widgets hang below the fixture's root, where scripts find them by name.
class Cegui071NamesInScriptsTest : public TaharezSheetTest {
public:
    using TaharezSheetTest::Draw;
    using TaharezSheetTest::root;
    using TaharezSheetTest::Windows;
    // The table's lambdas and the free helpers are not members of the fixture, so they need this
    // public way to the protected context; the using-declarations above open the other members for
    // the same reason.
    CEGUI::GUIContext& Ctx() { return Context(); }

protected:
    // The name is what the scripts later pass to getChild on the root, so it must match the Lua
    // text. It must also be unused below the root, since CEGUI refuses a second child of the same
    // name under one parent.
    Window* Make(const char* type, const char* name) {
        Window* w = Windows().createWindow(type, name);
        root->addChild(w);
        return w;
    }
    // Lua that subscribes `event` of the root's child `name` by a counting handler.
    std::string Count(const char* name, const std::string& event) {
        // The counter is keyed by the event's name alone, so two widgets subscribed to one event
        // would share it. `counts or {}` keeps the counts of earlier calls. Both arguments are
        // pasted between single quotes in the Lua text, so neither may contain a quote. The result
        // is Run's, which callers compare with an empty string.
        return Run(std::string(kLuaTry) +
                   "counts = counts or {}\n"
                   "local w = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild('" +
                   name + "')\nw:subscribeEvent('" + event + "', function() counts['" + event + "'] = (counts['" +
                   event + "'] or 0) + 1 end)");
    }
    // Copies one entry of `counts` into the global `counted`, because Global reads a plain global
    // and not a table field. An event that never ran, or a `counts` not yet made, gives 0. The
    // answer is text, so callers compare with "0" or "1".
    std::string Counted(const std::string& event) {
        Run("counted = counts and counts['" + event + "'] or 0");
        return Global("counted");
    }
};

// One event of 0.7 made to happen: the widget it is subscribed on ("" for the system, else its path
// below the root, made as `type` named "w"), and what makes the library fire it.
struct Happening {
    // Together with name071 this gives two keys: "Window ZChanged" is compared with the rename
    // table, and "Window/ZChanged" is the name of the global event.
    const char* class071;
    const char* name071;
    const char* type;
    const char* path;
    // A plain function pointer, so the lambdas can capture nothing and get all they need as
    // arguments. The window passed is the one created as "w", even where the path subscribes on a
    // child of it, as the thumb's row does.
    void (*act)(Cegui071NamesInScriptsTest& test, Window* w);
};

// The cast is unchecked: T must fit the type named in the same row of the table, or the behaviour
// is undefined.
template <typename T>
T* As(Window* w) {
    return static_cast<T*>(w);
}

// Drags with the left button from the middle of `at`, given in screen pixels, by dx to the side.
// The pointer is placed before the button goes down because the press goes to the window under it,
// and it moves while the button is held. For a rectangle from x 20 to 40 and a dx of 30, the press
// is at 30 and the release at 60.
void Press(Cegui071NamesInScriptsTest& test, const Rectf& at, float dx) {
    const Vector2f centre = at.getPosition() + Vector2f(at.getWidth() / 2, at.getHeight() / 2);
    test.Ctx().injectMousePosition(centre.d_x, centre.d_y);
    test.Ctx().injectMouseButtonDown(LeftButton);
    test.Ctx().injectMousePosition(centre.d_x + dx, centre.d_y);
    test.Ctx().injectMouseButtonUp(LeftButton);
}

// Activates the box first, since keys and characters go to the active window. Key::Unknown leaves
// out the key and a zero character leaves out the text. The key comes before the character, so End
// puts the caret behind the existing text and the character is then typed there.
void TypeInto(Cegui071NamesInScriptsTest& test, Window* box, Key::Scan key, char32_t c) {
    box->activate();
    if (key != Key::Unknown) {
        test.Ctx().injectKeyDown(key);
        test.Ctx().injectKeyUp(key);
    }
    if (c)
        test.Ctx().injectChar(c);
}

// The IDs 1 and 2 differ from the positions 0 and 1. Of the calls in the table,
// setNominatedSelectionColumnID takes an ID, while setSortColumn, setColumnHeaderWidth and
// moveColumn take positions: ID 2 and position 1 are both column "b".
void TwoColumns(MultiColumnList* list) {
    list->addColumn("a", 1, UDim(0.5f, 0));
    list->addColumn("b", 2, UDim(0.5f, 0));
}

// CEGUI's setters commonly fire only on a real change, so the rows set values that a fresh widget
// does not have yet. The class and event names here must match the rename table exactly, as the
// test checks at its end: a new row there needs a new row here. Types and paths must also agree
// with the casts in the lambdas.
const Happening kHappenings[] = {
    {"Window", "ClippingChanged", "DefaultWindow", "w", [](auto&, Window* w) { w->setClippedByParent(false); }},
    {"Window", "InheritAlphaChanged", "DefaultWindow", "w", [](auto&, Window* w) { w->setInheritsAlpha(false); }},
    {"Window", "CaptureGained", "DefaultWindow", "w", [](auto&, Window* w) { w->activate(), w->captureInput(); }},
    {"Window", "CaptureLost", "DefaultWindow", "w",
     [](auto&, Window* w) { w->activate(), w->captureInput(), w->releaseInput(); }},
    {"Window", "StartRender", "TaharezLook/StaticText", "w", [](auto& t, Window*) { t.Draw(); }},
    {"Window", "EndRender", "TaharezLook/StaticText", "w", [](auto& t, Window*) { t.Draw(); }},
    {"Window", "AddedChild", "DefaultWindow", "w",
     [](auto& t, Window* w) { w->addChild(t.Windows().createWindow("DefaultWindow")); }},
    {"Window", "RemovedChild", "DefaultWindow", "w",
     [](auto& t, Window* w) {
         // Once removed, the child has no parent that would destroy it along with itself, so the
         // row destroys it by hand.
         Window* child = t.Windows().createWindow("DefaultWindow");
         w->addChild(child);
         w->removeChild(child);
         t.Windows().destroyWindow(child);
     }},
    {"Window", "DestructStart", "DefaultWindow", "w", [](auto& t, Window* w) { t.Windows().destroyWindow(w); }},
    {"Window", "ZChanged", "DefaultWindow", "w",
     [](auto& t, Window* w) {
         // A window added later lies in front of "w", which gives moveToFront something to change;
         // as the only child, "w" would already be at the front. The test removes "front" after
         // the row.
         t.root->addChild(t.Windows().createWindow("DefaultWindow", "front"));
         w->moveToFront();
     }},
    {"Window", "MouseEnter", "DefaultWindow", "w", [](auto& t, Window*) { t.Ctx().injectMousePosition(50, 30); }},
    {"Window", "MouseLeave", "DefaultWindow", "w",
     [](auto& t, Window*) { t.Ctx().injectMousePosition(50, 30), t.Ctx().injectMousePosition(250, 250); }},
    {"Window", "WindowUpdate", "DefaultWindow", "w", [](auto& t, Window*) { t.Ctx().injectTimePulse(0.1f); }},
    {"Scrollbar", "ScrollPosChanged", "TaharezLook/HorizontalScrollbar", "w",
     [](auto&, Window* w) {
         // A document of 100 with a page of 10 lets the position run from 0 to 90, so 20 is within
         // range and differs from the starting position.
         As<Scrollbar>(w)->setDocumentSize(100), As<Scrollbar>(w)->setPageSize(10);
         As<Scrollbar>(w)->setScrollPosition(20);
     }},
    {"Thumb", "ThumbPosChanged", "TaharezLook/HorizontalScrollbar", "w/__auto_thumb__",
     [](auto& t, Window* w) {
         // The sizes come first because they give the thumb a range to slide in and fix where it
         // lies. Its rectangle is read only afterwards, and the drag then takes it 30 pixels to
         // the right.
         As<Scrollbar>(w)->setDocumentSize(100), As<Scrollbar>(w)->setPageSize(10);
         Press(t, As<Scrollbar>(w)->getThumb()->getUnclippedOuterRect().get(), 30);
     }},
    {"Checkbox", "CheckStateChanged", "TaharezLook/Checkbox", "w",
     [](auto&, Window* w) { As<ToggleButton>(w)->setSelected(true); }},
    {"Editbox", "ReadOnlyChanged", "TaharezLook/Editbox", "w",
     [](auto&, Window* w) { As<Editbox>(w)->setReadOnly(true); }},
    {"Editbox", "MaskRenderChanged", "TaharezLook/Editbox", "w",
     [](auto&, Window* w) { As<Editbox>(w)->setTextMasked(true); }},
    {"Editbox", "MaskCPChanged", "TaharezLook/Editbox", "w",
     [](auto&, Window* w) { As<Editbox>(w)->setMaskCodePoint('#'); }},
    {"Editbox", "MaxTextLenChanged", "TaharezLook/Editbox", "w",
     [](auto&, Window* w) { As<Editbox>(w)->setMaxTextLength(5); }},
    {"Editbox", "ValidatorChanged", "TaharezLook/Editbox", "w",
     [](auto&, Window* w) { As<Editbox>(w)->setValidationString("[a-z]*"); }},
    {"Editbox", "TextCaratMoved", "TaharezLook/Editbox", "w",
     [](auto& t, Window* w) { w->setText("abc"), TypeInto(t, w, Key::End, 0); }},
    {"Editbox", "TextSelectChanged", "TaharezLook/Editbox", "w",
     [](auto&, Window* w) { w->setText("abc"), As<Editbox>(w)->setSelection(0, 2); }},
    {"Combobox", "ReadOnlyChanged", "TaharezLook/Combobox", "w",
     [](auto&, Window* w) { As<Combobox>(w)->setReadOnly(true); }},
    {"Combobox", "CaratMoved", "TaharezLook/Combobox", "w",
     [](auto& t, Window* w) { w->setText("abc"), TypeInto(t, As<Combobox>(w)->getEditbox(), Key::End, 0); }},
    {"Combobox", "EditboxFullEvent", "TaharezLook/Combobox", "w",
     [](auto& t, Window* w) {
         // The text already fills the limit of two characters. End puts the caret behind "ab", and
         // the "c" typed there would be the third character, which is what makes the box report
         // that it is full.
         As<Combobox>(w)->setMaxTextLength(2), w->setText("ab");
         TypeInto(t, As<Combobox>(w)->getEditbox(), Key::End, 'c');
     }},
    {"Combobox", "TextAcceptedEvent", "TaharezLook/Combobox", "w",
     [](auto& t, Window* w) { TypeInto(t, As<Combobox>(w)->getEditbox(), Key::Return, 0); }},
    {"MultiLineEditbox", "ReadOnlyChanged", "TaharezLook/MultiLineEditbox", "w",
     [](auto&, Window* w) { As<MultiLineEditbox>(w)->setReadOnly(true); }},
    {"MultiLineEditbox", "CaratMoved", "TaharezLook/MultiLineEditbox", "w",
     [](auto& t, Window* w) { w->setText("abc"), TypeInto(t, w, Key::End, 0); }},
    {"MultiLineEditbox", "EditboxFullEvent", "TaharezLook/MultiLineEditbox", "w",
     [](auto& t, Window* w) {
         // Same trick as for the combobox: two characters at a limit of two, then a third one
         // typed at the end.
         w->setText("ab"), As<MultiLineEditbox>(w)->setMaxTextLength(2);
         TypeInto(t, w, Key::End, 'c');
     }},
    {"Listbox", "ListItemsChanged", "TaharezLook/Listbox", "w",
     [](auto&, Window* w) { As<Listbox>(w)->addItem(new ListboxTextItem("one")); }},
    {"Listbox", "ItemSelectionChanged", "TaharezLook/Listbox", "w",
     [](auto&, Window* w) {
         // The item must be in the list before it is selected, as CEGUI throws for an item the
         // list does not hold. The list deletes it later, because list items are made with
         // automatic deletion on by default.
         auto* item = new ListboxTextItem("one");
         As<Listbox>(w)->addItem(item);
         As<Listbox>(w)->setItemSelectState(item, true);
     }},
    {"Listbox", "MuliselectModeChanged", "TaharezLook/Listbox", "w",
     [](auto&, Window* w) { As<Listbox>(w)->setMultiselectEnabled(true); }},
    {"Listbox", "VertScrollModeChanged", "TaharezLook/Listbox", "w",
     [](auto&, Window* w) { As<Listbox>(w)->setShowVertScrollbar(true); }},
    {"Listbox", "HorzScrollModeChanged", "TaharezLook/Listbox", "w",
     [](auto&, Window* w) { As<Listbox>(w)->setShowHorzScrollbar(true); }},
    {"Tree", "ListItemsChanged", "TaharezLook/Tree", "w",
     [](auto&, Window* w) { As<Tree>(w)->addItem(new TreeItem("one")); }},
    {"Tree", "ItemSelectionChanged", "TaharezLook/Tree", "w",
     [](auto&, Window* w) {
         // As with the list box, the tree must hold the item before it can select it, and it takes
         // over deleting it.
         auto* item = new TreeItem("one");
         As<Tree>(w)->addItem(item);
         As<Tree>(w)->setItemSelectState(item, true);
     }},
    {"Tree", "MuliselectModeChanged", "TaharezLook/Tree", "w",
     [](auto&, Window* w) { As<Tree>(w)->setMultiselectEnabled(true); }},
    {"Tree", "VertScrollModeChanged", "TaharezLook/Tree", "w",
     [](auto&, Window* w) { As<Tree>(w)->setShowVertScrollbar(true); }},
    {"Tree", "HorzScrollModeChanged", "TaharezLook/Tree", "w",
     [](auto&, Window* w) { As<Tree>(w)->setShowHorzScrollbar(true); }},
    {"ItemListBase", "ListItemsChanged", "TaharezLook/ItemListbox", "w",
     [](auto& t, Window* w) {
         // Entries of this list are windows themselves, so they come from the window manager and
         // not from `new`. The cast relies on the named type being built on ItemEntry.
         As<ItemListBase>(w)->addItem(static_cast<ItemEntry*>(t.Windows().createWindow("TaharezLook/ListboxItem")));
     }},
    {"ListHeader", "SegmentOffsetChanged", "TaharezLook/ListHeader", "w",
     [](auto&, Window* w) {
         // The column is 300 pixels wide and the test makes "w" 200 pixels wide, so the header has
         // something to scroll and an offset of 10 is a sensible one.
         As<ListHeader>(w)->addColumn("a", 1, UDim(0, 300));
         As<ListHeader>(w)->setSegmentOffset(10);
     }},
    {"MultiColumnList", "SelectModeChanged", "TaharezLook/MultiColumnList", "w",
     [](auto&, Window* w) { As<MultiColumnList>(w)->setSelectionMode(MultiColumnList::RowMultiple); }},
    {"MultiColumnList", "NomSelColChanged", "TaharezLook/MultiColumnList", "w",
     [](auto&, Window* w) {
         // ID 2 is the second column. The first one is nominated from the start, so choosing it
         // would change nothing.
         TwoColumns(As<MultiColumnList>(w)), As<MultiColumnList>(w)->setNominatedSelectionColumnID(2);
     }},
    {"MultiColumnList", "NomSelRowChanged", "TaharezLook/MultiColumnList", "w",
     [](auto&, Window* w) {
         auto* list = As<MultiColumnList>(w);
         // Two rows are needed for row 1 to exist; row 0 is the nominated one to begin with.
         TwoColumns(list), list->addRow(), list->addRow();
         list->setNominatedSelectionRow(1);
     }},
    {"MultiColumnList", "VertBarModeChanged", "TaharezLook/MultiColumnList", "w",
     [](auto&, Window* w) { As<MultiColumnList>(w)->setShowVertScrollbar(true); }},
    {"MultiColumnList", "HorzBarModeChanged", "TaharezLook/MultiColumnList", "w",
     [](auto&, Window* w) { As<MultiColumnList>(w)->setShowHorzScrollbar(true); }},
    {"MultiColumnList", "ContentsChanged", "TaharezLook/MultiColumnList", "w",
     [](auto&, Window* w) { TwoColumns(As<MultiColumnList>(w)); }},
    {"MultiColumnList", "SortColChanged", "TaharezLook/MultiColumnList", "w",
     [](auto&, Window* w) { TwoColumns(As<MultiColumnList>(w)), As<MultiColumnList>(w)->setSortColumn(1); }},
    {"MultiColumnList", "SortDirChanged", "TaharezLook/MultiColumnList", "w",
     [](auto&, Window* w) {
         TwoColumns(As<MultiColumnList>(w));
         As<MultiColumnList>(w)->setSortDirection(ListHeaderSegment::Descending);
     }},
    {"MultiColumnList", "ColSized", "TaharezLook/MultiColumnList", "w",
     [](auto&, Window* w) {
         // Position 0 is the column with ID 1; its width goes from half the list to a fixed 40
         // pixels.
         TwoColumns(As<MultiColumnList>(w)), As<MultiColumnList>(w)->setColumnHeaderWidth(0, UDim(0, 40));
     }},
    {"MultiColumnList", "ColMoved", "TaharezLook/MultiColumnList", "w",
     [](auto&, Window* w) { TwoColumns(As<MultiColumnList>(w)), As<MultiColumnList>(w)->moveColumn(0, 1); }},
    {"TabControl", "TabSelectionChanged", "TaharezLook/TabControl", "w",
     [](auto& t, Window* w) {
         // The first page added is selected by itself, so a second one is needed for a change of
         // selection. setSelectedTab finds the page by its window name, not by its text.
         Window* a = t.Windows().createWindow("DefaultWindow", "a");
         Window* b = t.Windows().createWindow("DefaultWindow", "b");
         a->setText("a"), b->setText("b");
         As<TabControl>(w)->addTab(a), As<TabControl>(w)->addTab(b);
         As<TabControl>(w)->setSelectedTab("b");
     }},
    {"System", "GUISheetChanged", "DefaultWindow", "",
     [](auto& t, Window* w) { t.Ctx().setRootWindow(w), t.Ctx().setRootWindow(t.root); }},
    {"System", "DefaultFontChanged", "DefaultWindow", "",
     [](auto& t, Window*) { t.Ctx().setDefaultFont(static_cast<Font*>(nullptr)); }},
    {"System", "MouseMoveScalingChanged", "DefaultWindow", "",
     [](auto& t, Window*) { t.Ctx().setMouseMoveScalingFactor(2); }},
    {"System", "MultiClickAreaSizeChanged", "DefaultWindow", "",
     [](auto& t, Window*) { t.Ctx().setMouseButtonMultiClickTolerance(Sizef(20, 20)); }},
    {"System", "MultiClickTimeoutChanged", "DefaultWindow", "",
     [](auto& t, Window*) { t.Ctx().setMouseButtonMultiClickTimeout(0.5f); }},
    {"System", "SingleClickTimeoutChanged", "DefaultWindow", "",
     [](auto& t, Window*) { t.Ctx().setMouseButtonClickTimeout(0.5f); }},
    {"System", "DefaultMouseCursorChanged", "DefaultWindow", "",
     [](auto& t, Window*) { t.Ctx().getMouseCursor().setDefaultImage("TaharezLook/MouseArrow"); }},
};

// Every event 0.7 named otherwise than today (or fired from its System), subscribed by 0.7's name on the
// object 0.7 fired it from, runs its handler when the library fires it for real: by the widget's own
// calls, injected input, a time pulse, a drawing.
TEST_F(Cegui071NamesInScriptsTest, EveryCegui071EventNameRunsItsHandlerWhenTheEventHappens) {
    // RenamedEvents gives the rows and writes their number to `count`. The rows go into a set of
    // "class name" strings, which is compared at the end with what the loop went through.
    size_t count = 0;
    const gui::cegui071::RenamedEvent* rows = gui::cegui071::RenamedEvents(&count);
    std::set<std::string> rowsTable;
    for (size_t i = 0; i < count; ++i)
        rowsTable.insert(std::string(rows[i].class071) + " " + rows[i].name071);
    std::set<std::string> happened;
    for (const Happening& h : kHappenings) {
        const std::string line = std::string(h.class071) + " " + h.name071;
        SCOPED_TRACE(line);
        happened.insert(line);
        // Done anew for each row because the DefaultFontChanged row leaves the context without a
        // font. It stands before the script, which resets the counters, so this change cannot be
        // taken for the one under test.
        Ctx().setDefaultFont("DejaVuSans-12");
        // Every row gets a fresh widget covering x 10 to 210 and y 10 to 110. The mouse rows
        // depend on this area: the point (50, 30) lies inside it and (250, 250) outside.
        Window* w = Windows().createWindow(h.type, "w");
        w->setArea(URect(UDim(0, 10), UDim(0, 10), UDim(0, 210), UDim(0, 110)));
        root->addChild(w);
        // An empty path subscribes on the System object. For the thumb's row the text ends in
        // getChild('w/__auto_thumb__').
        const std::string target = *h.path ? "CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                                             ":getChild('" +
                                                 std::string(h.path) + "')"
                                           : "CEGUI.System:getSingleton()";
        // Also as a global event, by 0.7's namespace (its class's name) and name.
        const std::string global = std::string(h.class071) + "/" + h.name071;
        // Both counters start at zero for each row. The global subscription is kept in
        // `connection`, because unlike the one on "w" it does not go away with the widget.
        ASSERT_EQ(Run("ran, ranGlobal = 0, 0\n" + target + ":subscribeEvent('" + h.name071 +
                      "', function() ran = ran + 1 end)\n"
                      "connection = CEGUI.GlobalEventSet:getSingleton():subscribeEvent('" +
                      global + "', function() ranGlobal = ranGlobal + 1 end)"),
                  "");
        // Only now is the event provoked. From here on `w` may be gone, as the DestructStart row
        // destroys it, so the code below does not use the pointer again.
        h.act(*this, w);
        // Asks for at least one run, not exactly one, since an action may fire its event more than
        // once: the GUISheetChanged row sets the root window twice, there and back.
        EXPECT_NE(Global("ran"), "0");
        // 0.8.7's GUI context tells its own subscribers only of a new default font.
        if (global != "System/DefaultFontChanged") {
            EXPECT_NE(Global("ranGlobal"), "0") << global;
        }
        // Left connected, the handlers of earlier rows could go on raising ranGlobal, and a later
        // row could then pass without its own event.
        ASSERT_EQ(Run("connection:disconnect()"), "");
        // Puts the pointer outside the widget's area, so that the next row's move to (50, 30)
        // really enters its window.
        Ctx().injectMousePosition(250, 250);
        Ctx().setRootWindow(root);
        // Looked up again by name because the row itself may have destroyed the widget already.
        if (root->isChild("w"))
            Windows().destroyWindow(root->getChild("w"));
        if (root->isChild("front"))
            Windows().destroyWindow(root->getChild("front"));
        // destroyWindow only puts windows in the dead pool; they are really deleted here, before
        // the next row makes another "w".
        Windows().cleanDeadPool();
    }
    // Equality works both ways: a renamed event with no happening fails, and so does a happening
    // for an event the table does not list.
    EXPECT_EQ(happened, rowsTable);
}

// A chat box written for 0.7 closes on Escape: every key the shell passes reaches the focused edit box's
// KeyDown handler with its scan code (Escape, an F-key, a letter), and the box still takes its text.
TEST_F(Cegui071NamesInScriptsTest, EveryKeyReachesTheFocusedBoxsKeyDownHandler) {
    Make("TaharezLook/Editbox", "chat")->setArea(URect(UDim(0, 10), UDim(0, 10), UDim(0, 210), UDim(0, 40)));
    // The handler writes down each scan code and hides the box on Escape. The same arguments can
    // be cast to WindowEventArgs because key arguments derive from them in CEGUI. The script
    // activates the box last, which gives it the focus checked below.
    ASSERT_EQ(Run(R"(
        local chat = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild('chat')
        keys = ''
        chat:subscribeEvent('KeyDown', function(e)
            local key = CEGUI.toKeyEventArgs(e)
            keys = keys .. key.scancode .. ' '
            if key.scancode == CEGUI.Key.Escape then
                CEGUI.toWindowEventArgs(e).window:hide()
            end
        end)
        chat:activate()
    )"),
              "");
    platform::IGuiManager* shell = CGuiManager::ShellAccessor(0);
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(shell->GuiEditHasFocus());
    // The text goes in before the keys, while the box is still visible; the Escape at the end of
    // the loop hides it.
    shell->InjectEditText("hi");
    // Each key goes down and up again, but only KeyDown is subscribed, so three keys leave three
    // entries: 63 for F5, 30 for A and 1 for Escape. Escape must be last, as it hides the box the
    // others are meant for.
    for (int scan : {Key::F5, Key::A, Key::Escape}) {
        shell->InjectKey(scan, true, 0);
        shell->InjectKey(scan, false, 0);
    }
    EXPECT_EQ(Global("keys"), "63 30 1 ");
    EXPECT_FALSE(root->getChild("chat")->isVisible());
    // Still "hi": the key A sent by scan code adds no letter, as characters travel separately
    // through InjectEditText.
    EXPECT_EQ(std::string(root->getChild("chat")->getText().c_str()), "hi");
}

// 0.8 sends an element's events (Sized, Moved, ParentSized, ChildAdded, ...) with ElementEventArgs where
// 0.7 sent WindowEventArgs: a handler casting them as 0.7's did gets the window. Arguments not lent to a
// handler stay refused, and a failing handler fails the script's setArea only once the library is done
// with it.
TEST_F(Cegui071NamesInScriptsTest, ElementEventsCastAsTheWindowsArguments) {
    Window* panel = Make("DefaultWindow", "panel");
    Window* child = Windows().createWindow("DefaultWindow", "child");
    // Half of the panel in both directions, so the child's pixel size shows whether the panel's
    // new size was passed on to its children.
    child->setArea(URect(UDim(0, 0), UDim(0, 0), UDim(0.5f, 0), UDim(0.5f, 0)));
    panel->addChild(child);
    ASSERT_EQ(Run(std::string(kLuaTry) + R"(
        local panel = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild('panel')
        seen = ''
        for _, event in ipairs({'Sized', 'Moved', 'AddedChild', 'RemovedChild'}) do
            panel:subscribeEvent(event, function(e)
                seen = seen .. event .. ':' .. CEGUI.toWindowEventArgs(e).window:getName() .. ' '
            end)
        end
        panel:subscribeEvent('ParentSized', function(e) kept = CEGUI.toWindowEventArgs(e) end)
        panel:setSize(CEGUI.USize(CEGUI.UDim(0, 100), CEGUI.UDim(0, 60)))
        panel:setPosition(CEGUI.UVector2(CEGUI.UDim(0, 5), CEGUI.UDim(0, 5)))
        local extra = CEGUI.WindowManager:getSingleton():createWindow('DefaultWindow', 'extra')
        panel:addChild(extra)
        panel:removeChild(extra)
        CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():setSize(
            CEGUI.USize(CEGUI.UDim(0, 200), CEGUI.UDim(0, 200)))
        keptAfter = try(function() return kept.window end)

        panel:subscribeEvent('Moved', function(e) error('handler failed') end)
        movedAfter = 0
        panel:subscribeEvent('Moved', function(e) movedAfter = movedAfter + 1 end)
        failed = try(function()
            panel:setArea(CEGUI.URect(CEGUI.UDim(0, 1), CEGUI.UDim(0, 1), CEGUI.UDim(0, 81), CEGUI.UDim(0, 41)))
        end)
    )"),
              "");
    // In order: setSize, setPosition, addChild and removeChild, then the final setArea, which both
    // moves and resizes. The child events carry the name of the added or removed window, not the
    // panel's. Resizing the root adds nothing, as the panel's size is absolute; it only fires
    // ParentSized, which fills `kept`. The last "Moved:panel" shows that the recording handler
    // also ran for the move whose other handler failed.
    EXPECT_EQ(Global("seen"), "Sized:panel Moved:panel AddedChild:extra RemovedChild:extra Moved:panel Sized:panel ");
    EXPECT_NE(Global("keptAfter"), "ok");  // lent for the handler only
    EXPECT_NE(Global("failed").find("handler failed"), std::string::npos) << Global("failed");
    // The setArea whose move the failing handler was told of went on: the move's other handler ran, the
    // window was resized and its child laid out.
    EXPECT_EQ(Global("movedAfter"), "1");
    // The area from 1 to 81 and from 1 to 41 makes the panel 80 by 40, so the child at one half is
    // 40 by 20.
    EXPECT_FLOAT_EQ(child->getPixelSize().d_width, 40.0f);
    EXPECT_FLOAT_EQ(child->getPixelSize().d_height, 20.0f);

    // Arguments a script made itself are lent to no handler: they stay what they are.
    ASSERT_EQ(Run(std::string(kLuaTry) + R"(
        local args = CEGUI.ElementEventArgs:new(
            CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild('panel'))
        refused = try(function() return CEGUI.toWindowEventArgs(args) end)
    )"),
              "");
    // Checks the message as well as the failure, so that some other error in the script, such as a
    // missing window, does not count as the refusal.
    EXPECT_NE(Global("refused").find("not a CEGUI::WindowEventArgs"), std::string::npos) << Global("refused");
}

// The library's own firing of the events 0.7's scripts name most, and a script firing by 0.7's name.
TEST_F(Cegui071NamesInScriptsTest, LibraryEventsRunHandlersSubscribedByCegui071Names) {
    auto* bar = static_cast<Scrollbar*>(Make("TaharezLook/HorizontalScrollbar", "bar"));
    auto* check = static_cast<ToggleButton*>(Make("TaharezLook/Checkbox", "check"));
    auto* list = static_cast<Listbox*>(Make("TaharezLook/Listbox", "list"));
    auto* tabs = static_cast<TabControl*>(Make("TaharezLook/TabControl", "tabs"));
    Make("DefaultWindow", "gone");
    // All are subscribed before anything is changed. No event name occurs twice in the list, which
    // matters because the counters are kept by event name and not by widget.
    for (const auto& e : {std::pair<const char*, const char*>{"bar", "ScrollPosChanged"},
                          {"check", "CheckStateChanged"},
                          {"list", "ListItemsChanged"},
                          {"list", "ItemSelectionChanged"},
                          {"tabs", "TabSelectionChanged"},
                          {"gone", "DestructStart"}})
        ASSERT_EQ(Count(e.first, e.second), "") << e.second;
    // Global events by 0.7's namespace, the class's name, and 0.7's name.
    ASSERT_EQ(Run("globals = {}\nfor _, name in ipairs({'Checkbox/CheckStateChanged', 'Window/AddedChild'}) do\n"
                  "  CEGUI.GlobalEventSet:getSingleton():subscribeEvent(name, function() globals[name] = true end)\n"
                  "end"),
              "");
    // The range is set up first: with 100 and 10 the position can go up to 90, so 20 is a real
    // change.
    bar->setDocumentSize(100);
    bar->setPageSize(10);
    bar->setScrollPosition(20);
    check->setSelected(true);
    auto* item = new ListboxTextItem("item");
    list->addItem(item);
    list->setItemSelectState(item, true);
    Window* a = Windows().createWindow("DefaultWindow", "a");
    Window* b = Windows().createWindow("DefaultWindow", "b");
    // Adding the pages also puts windows below others after the global subscription was made,
    // which gives Window/AddedChild something to report.
    tabs->addTab(a);
    tabs->addTab(b);
    tabs->setSelectedTab("b");
    // The widgets made by Make stay alive until the fixture ends, except this one, whose
    // destruction is the event being counted.
    Windows().destroyWindow(root->getChild("gone"));
    Windows().cleanDeadPool();
    for (const char* event : {"ScrollPosChanged", "CheckStateChanged", "ListItemsChanged", "ItemSelectionChanged",
                              "TabSelectionChanged", "DestructStart"})
        EXPECT_NE(Counted(event), "0") << event;
    // tostring turns a missing entry into "nil", so a global handler that did not run shows up in
    // the comparison and does not break the script.
    Run("seen = tostring(globals['Checkbox/CheckStateChanged']) .. ' ' .. tostring(globals['Window/AddedChild'])");
    EXPECT_EQ(Global("seen"), "true true");

    // Subscribes by today's name, which has a counter of its own starting at zero, after the
    // scrollbar has already moved. The script then fires by 0.7's name, so a count of exactly 1
    // shows that the name was translated on firing too.
    ASSERT_EQ(Count("bar", "ScrollPositionChanged"), "");
    EXPECT_EQ(Run("local w = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild('bar')\n"
                  "w:fireEvent('ScrollPosChanged', CEGUI.WindowEventArgs:new(w))"),
              "");
    EXPECT_EQ(Counted("ScrollPositionChanged"), "1");
}

// Removing an event frees its subscriptions whichever form names the event at either end: the GUI's
// memory for scripts is back where it was once the script's connections are collected.
TEST_F(Cegui071NamesInScriptsTest, RemovingAnEventFreesItsSubscriptionsInEitherNamesForm) {
    struct Case {
        const char* subscribed;
        const char* removed;
    };
    // Covers old name then new, new then old, and old at both ends.
    for (const Case& c : {Case{"MouseEnter", "MouseEntersSurface"}, Case{"MouseEntersSurface", "MouseEnter"},
                          Case{"MouseEnter", "MouseEnter"}}) {
        // The window of the previous round goes first: its name is needed again, and it must not
        // be freed between the two measurements. In the first round there is none.
        if (root->isChild("w"))
            root->destroyChild("w");
        Make("DefaultWindow", "w");
        // Measured after the window is made, so that only what the script allocates and gives back
        // lies between the two readings.
        const size_t before = gui::GuiMemoryInUse();
        // Three subscriptions make a leftover show more clearly than one. The script drops the
        // connections it is handed, and collectgarbage makes Lua release them at once; without it
        // they could still hold memory at the second reading.
        ASSERT_EQ(Run(std::string("local w = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                                  ":getChild('w')\nfor i = 1, 3 do w:subscribeEvent('") +
                      c.subscribed + "', function() end) end\nw:removeEvent('" + c.removed + "') collectgarbage()"),
                  "")
            << c.subscribed << " / " << c.removed;
        EXPECT_EQ(gui::GuiMemoryInUse(), before) << c.subscribed << " / " << c.removed;
    }
}

// A layout of 0.7's form names its handlers' events as 0.7 did: they run when the widgets change.
TEST_F(Cegui071NamesInScriptsTest, Cegui071LayoutsHandlersRun) {
    // In 0.7's form a child's name repeats its parent's, as in "Sheet/Check". After loading, the
    // child is found under the plain name "Check".
    tmp.write("gamedata/gui/layouts/handlers.layout", R"(<GUILayout>
 <Window Type="DefaultWindow" Name="Sheet">
  <Window Type="TaharezLook/Checkbox" Name="Sheet/Check"><Event Name="CheckStateChanged" Function="OnCheck"/></Window>
  <Window Type="TaharezLook/HorizontalScrollbar" Name="Sheet/Bar"><Event Name="ScrollPosChanged" Function="OnBar"/></Window>
 </Window>
</GUILayout>)");
    // The layout names its handlers only as text, so the global functions are defined before it is
    // loaded.
    ASSERT_EQ(
        Run("checks, bars = 0, 0\nfunction OnCheck() checks = checks + 1 end\nfunction OnBar() bars = bars + 1 end"),
        "");
    Window* sheet = Windows().loadLayoutFromFile("handlers.layout");
    root->addChild(sheet);
    static_cast<ToggleButton*>(sheet->getChild("Check"))->setSelected(true);
    auto* bar = static_cast<Scrollbar*>(sheet->getChild("Bar"));
    // Sets the range only and leaves the position at 0; the single move to 30 is what gives the
    // count of exactly 1.
    bar->setDocumentSize(100);
    bar->setScrollPosition(30);
    EXPECT_EQ(Global("checks"), "1");
    EXPECT_EQ(Global("bars"), "1");
}

// 0.7's property names, one-axis properties and image values, set and read back.
TEST_F(Cegui071NamesInScriptsTest, Cegui071PropertyNamesAndValues) {
    Make("TaharezLook/Editbox", "edit");
    Make("TaharezLook/StaticImage", "picture");
    // A script that has used none of 0.7's forms reads today's.
    ASSERT_EQ(Run("local picture = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                  ":getChild('picture')\npicture:setProperty('Image', 'TaharezLook/ClientBrush')\n"
                  "before = picture:getProperty('Image') .. ' ' .. CEGUI.PropertyHelper:boolToString(true)"),
              "");
    EXPECT_EQ(Global("before"), "TaharezLook/ClientBrush true");
    size_t count = 0;
    const gui::cegui071::RenamedProperty* rows = gui::cegui071::RenamedProperties(&count);
    // Each old name must be known on the edit box. A failed Lua assert makes Run return an error
    // text, which is then reported with the name.
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(Run(std::string("assert(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                                  ":getChild('edit'):isPropertyPresent('") +
                      rows[i].name071 + "'))"),
                  "")
            << rows[i].name071;
    }
    // The order matters: the area is set whole and then changed one axis at a time, and the text
    // is set before the caret index, which cannot go past the end of the text. Everything runs in
    // one script, so the values are read back after 0.7's forms were used.
    const char* script = R"(
        local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        local edit, picture = root:getChild('edit'), root:getChild('picture')
        local H = CEGUI.PropertyHelper
        edit:setProperty('UnifiedAreaRect', '{{0,10},{0,20},{0,110},{0,50}}')
        edit:setProperty('UnifiedXPosition', '{0,30}')
        edit:setProperty('UnifiedHeight', '{0,40}')
        area = edit:getProperty('Area') .. ' ' .. edit:getProperty('UnifiedYPosition') .. ' ' ..
               edit:getProperty('UnifiedWidth')
        edit:setProperty('Text', 'tanks')
        edit:setProperty('CaratIndex', '2')
        edit:setProperty('MaxEditTextLength', '9')
        edit:setProperty('Tooltip', 'set:A image:B')
        texts = edit:getProperty('CaretIndex') .. ' ' .. edit:getProperty('MaxTextLength') .. ' ' ..
                edit:getProperty('TooltipText')
        picture:setProperty('Image', 'set:TaharezLook image:ClientBrush')
        after = picture:getProperty('Image') .. ' ' .. H:boolToString(true) .. ' ' ..
                H:imageToString(H:stringToImage('set:TaharezLook image:ClientBrush'))
    )";
    ASSERT_EQ(Run(script), "");
    // The first area runs from x 10 to 110 and y 20 to 50. Moving x to 30 keeps the width of 100,
    // so the right edge becomes 130; a height of 40 from y 20 puts the bottom at 60. The position
    // in y and the width read back unchanged as 20 and 100.
    EXPECT_EQ(Global("area"), "{{0,30},{0,20},{0,130},{0,60}} {0,20} {0,100}");
    // The tooltip looks like an image value of 0.7 but is plain text, so it must come back exactly
    // as it was written.
    EXPECT_EQ(Global("texts"), "2 9 set:A image:B");
    // Native code still sees today's form of the value; the 0.7 form appears only in what the
    // script reads.
    EXPECT_EQ(std::string(root->getChild("picture")->getProperty("Image").c_str()), "TaharezLook/ClientBrush");
    // The same image and the same boolean that read "TaharezLook/ClientBrush true" at the start
    // now come back in 0.7's form, with a capital "True", since this script has used that form.
    EXPECT_EQ(Global("after"), "set:TaharezLook image:ClientBrush True set:TaharezLook image:ClientBrush");
}

}  // namespace
