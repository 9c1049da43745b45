// Scripts written for CEGUI 0.7: its event names reach the handlers when the library fires the events
// under today's names, its property names and one-axis properties set and read today's properties, and
// its image values set and read back in its form.
#include "gui/GuiManagerFixture.h"
#include "gui/system/LegacyNames.h"

#include <CEGUI/Window.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/Scrollbar.h>
#include <CEGUI/widgets/TabControl.h>
#include <CEGUI/widgets/ToggleButton.h>

#include <string>

using namespace CEGUI;

namespace {

// Drives real widgets hung below the sheet's root and checks through Lua how 0.7's names behave.
// Subscriptions made through the fixture count their runs in one Lua table, `counts`, keyed by
// event name and not by window, so two windows subscribed under one name would share a counter. A
// test subscribes first, then makes the change in C++ or fires the event, and then copies a
// counter into a Lua global to compare it as text. The property test goes the other way: a script
// sets values by the old names, and both Lua and C++ read them back.
class GuiEarlierNamesTest : public TaharezSheetTest {
protected:
    // The Lua code finds the window by this name below the root, so names must differ among the
    // root's children within a test.
    Window* Make(const char* type, const char* name) {
        Window* w = Windows().createWindow(type, name);
        root->addChild(w);
        return w;
    }
    // Lua that subscribes `event` of the root's child `name` by a counting handler.
    std::string Count(const char* name, const std::string& event) {
        // `counts or {}` keeps the counters of earlier subscriptions. Both names are pasted
        // between single quotes, so neither may contain one. An empty result means the
        // subscription ran without an error.
        return Run(std::string(kLuaTry) +
                   "counts = counts or {}\n"
                   "local w = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild('" +
                   name + "')\nw:subscribeEvent('" + event + "', function() counts['" + event + "'] = (counts['" +
                   event + "'] or 0) + 1 end)");
    }
    std::string Counted(const std::string& event) {
        // A handler that has not run has no entry, and `or 0` makes that read as "0", also when
        // nothing was subscribed yet. The value goes through a global because that is what
        // `Global` can read.
        Run("counted = counts and counts['" + event + "'] or 0");
        return Global("counted");
    }
};

// Every renamed event of the table, subscribed by its 0.7 name, runs when fired by today's.
TEST_F(GuiEarlierNamesTest, EveryEarlierEventNameReachesItsHandler) {
    // One plain window serves for every row: the events are fired by hand, so it need not be a
    // widget that would raise them itself.
    Make("DefaultWindow", "w");
    size_t count = 0;
    const gui::RenamedEvent* rows = gui::RenamedEvents(&count);
    for (size_t i = 0; i < count; ++i) {
        // A failed subscription ends the test here, since the count checked below would then say
        // nothing about the firing.
        ASSERT_EQ(Count("w", rows[i].earlierName), "");
        WindowEventArgs args(root->getChild("w"));
        root->getChild("w")->fireEvent(String(rows[i].todayName.c_str()), args);
        EXPECT_NE(Counted(rows[i].earlierName), "0") << rows[i].earlierName;
    }
}

// The library's own firing of the events 0.7's scripts name most, and a script firing by 0.7's name.
TEST_F(GuiEarlierNamesTest, LibraryEventsRunHandlersSubscribedByEarlierNames) {
    auto* bar = static_cast<Scrollbar*>(Make("TaharezLook/HorizontalScrollbar", "bar"));
    auto* check = static_cast<ToggleButton*>(Make("TaharezLook/Checkbox", "check"));
    auto* list = static_cast<Listbox*>(Make("TaharezLook/Listbox", "list"));
    auto* tabs = static_cast<TabControl*>(Make("TaharezLook/TabControl", "tabs"));
    Make("DefaultWindow", "gone");
    // The first element spells out the pair type, from which the list's type is deduced; the
    // braces after it convert to that type.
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
    // The sizes come before the position because the scroll bar limits it to document minus page,
    // here 100 - 10 = 90. So 20 stands as given and is a change, without which no event would
    // fire.
    bar->setDocumentSize(100);
    bar->setPageSize(10);
    bar->setScrollPosition(20);
    check->setSelected(true);
    // The list box takes ownership of the item and deletes it, so the test must not.
    auto* item = new ListboxTextItem("item");
    list->addItem(item);
    list->setItemSelectState(item, true);
    Window* a = Windows().createWindow("DefaultWindow", "a");
    Window* b = Windows().createWindow("DefaultWindow", "b");
    // The widgets above were hung before the global handlers were subscribed, so
    // 'Window/AddedChild' has to come from a later addition such as these pages.
    tabs->addTab(a);
    tabs->addTab(b);
    tabs->setSelectedTab("b");
    // Destroying only moves the window to the dead pool; cleaning the pool frees it. Its handler
    // was subscribed beforehand and its counter lives in Lua, so the count can be read after the
    // window is gone.
    Windows().destroyWindow(root->getChild("gone"));
    Windows().cleanDeadPool();
    for (const char* event : {"ScrollPosChanged", "CheckStateChanged", "ListItemsChanged", "ItemSelectionChanged",
                              "TabSelectionChanged", "DestructStart"})
        EXPECT_NE(Counted(event), "0") << event;
    // A global event that did not arrive leaves nil in the table, which would show as "nil" in
    // this text.
    Run("seen = tostring(globals['Checkbox/CheckStateChanged']) .. ' ' .. tostring(globals['Window/AddedChild'])");
    EXPECT_EQ(Global("seen"), "true true");

    // The reverse direction: subscribed by today's name, fired by the old one. This name has its
    // own counter, untouched by the scrolling above, so exactly one run is expected.
    ASSERT_EQ(Count("bar", "ScrollPositionChanged"), "");
    EXPECT_EQ(Run("local w = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild('bar')\n"
                  "w:fireEvent('ScrollPosChanged', CEGUI.WindowEventArgs:new(w))"),
              "");
    EXPECT_EQ(Counted("ScrollPositionChanged"), "1");
}

// A layout of 0.7's form names its handlers' events as 0.7 did: they run when the widgets change.
TEST_F(GuiEarlierNamesTest, EarlierLayoutsHandlersRun) {
    tmp.write("gamedata/gui/layouts/handlers.layout", R"(<GUILayout>
 <Window Type="DefaultWindow" Name="Sheet">
  <Window Type="TaharezLook/Checkbox" Name="Sheet/Check"><Event Name="CheckStateChanged" Function="OnCheck"/></Window>
  <Window Type="TaharezLook/HorizontalScrollbar" Name="Sheet/Bar"><Event Name="ScrollPosChanged" Function="OnBar"/></Window>
 </Window>
</GUILayout>)");
    // The layout refers to these functions by name, so they are defined as globals before a widget
    // changes.
    ASSERT_EQ(
        Run("checks, bars = 0, 0\nfunction OnCheck() checks = checks + 1 end\nfunction OnBar() bars = bars + 1 end"),
        "");
    Window* sheet = Windows().loadLayoutFromFile("handlers.layout");
    root->addChild(sheet);
    // The layout's "Sheet/Check" is found as "Check" below the sheet: the parent's prefix of the
    // old form is not part of the child's name.
    static_cast<ToggleButton*>(sheet->getChild("Check"))->setSelected(true);
    auto* bar = static_cast<Scrollbar*>(sheet->getChild("Bar"));
    // Without a larger document the position would be cut down. Setting the size must not count as
    // a scroll, as `bars` is expected to be exactly 1.
    bar->setDocumentSize(100);
    bar->setScrollPosition(30);
    EXPECT_EQ(Global("checks"), "1");
    EXPECT_EQ(Global("bars"), "1");
}

// 0.7's property names, one-axis properties and image values, set and read back.
TEST_F(GuiEarlierNamesTest, EarlierPropertyNamesAndValues) {
    Make("TaharezLook/Editbox", "edit");
    Make("TaharezLook/StaticImage", "picture");
    // A script that has used none of 0.7's forms reads today's.
    ASSERT_EQ(Run("local picture = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                  ":getChild('picture')\npicture:setProperty('Image', 'TaharezLook/ClientBrush')\n"
                  "before = picture:getProperty('Image') .. ' ' .. CEGUI.PropertyHelper:boolToString(true)"),
              "");
    // This check has to stay ahead of the script below: once that has used the old forms, the same
    // two calls return "set:TaharezLook image:ClientBrush" and "True".
    EXPECT_EQ(Global("before"), "TaharezLook/ClientBrush true");
    size_t count = 0;
    const gui::RenamedProperty* rows = gui::RenamedProperties(&count);
    for (size_t i = 0; i < count; ++i) {
        // Every row is asked of the edit box, so a property added to the table must be one an edit
        // box has. A missing one fails the Lua assert, whose error text makes the result
        // non-empty, and the loop goes on to the next row.
        EXPECT_EQ(Run(std::string("assert(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                                  ":getChild('edit'):isPropertyPresent('") +
                      rows[i].earlierName + "'))"),
                  "")
            << rows[i].earlierName;
    }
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
    // The rectangle starts as left 10, top 20, right 110, bottom 50. Setting x to 30 moves it and
    // keeps the width of 100, so right becomes 130; setting the height to 40 keeps the top, so
    // bottom becomes 20 + 40 = 60.
    EXPECT_EQ(Global("area"), "{{0,30},{0,20},{0,130},{0,60}} {0,20} {0,100}");
    // The text is set before the caret, which cannot stand past its end; 2 lies within the five
    // letters of "tanks". The tooltip looks like an image value but is plain text and must come
    // back unconverted.
    EXPECT_EQ(Global("texts"), "2 9 set:A image:B");
    // C++ still reads today's form after the script set the old one; only what Lua reads back is
    // turned into 0.7's form.
    EXPECT_EQ(std::string(root->getChild("picture")->getProperty("Image").c_str()), "TaharezLook/ClientBrush");
    EXPECT_EQ(Global("after"), "set:TaharezLook image:ClientBrush True set:TaharezLook image:ClientBrush");
}

}  // namespace
