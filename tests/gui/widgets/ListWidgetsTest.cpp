// The list widgets as a script author meets them with the TaharezLook scheme: list box,
// multi-column list, tree and combo box items draw their underlines (the "#u" code and hyperlink
// text), and the combo box's drop list and the multi-column list, which keep their items' sizes,
// lay out and draw their items after any change as CEGUI's measuring of every item would. A scroll
// view's rows out of view wait for their updates until they come into view, and its drawing, which
// walks only the rows in view, leaves every row where it was in the z order.
#include "gui/GuiManagerFixture.h"

#include "gui/richtext/HyperLinkManager.h"
#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/ClientListbox.h"
#include "gui/widgets/ClientMultiColumnList.h"
#include "gui/widgets/ClientTree.h"
#include "gui/widgets/ScrollView.h"
#include "gui/widgets/StaticTextRenderer.h"

#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/widgets/ComboDropList.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/ListHeader.h>
#include <CEGUI/widgets/ListHeaderSegment.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/Scrollbar.h>
#include <CEGUI/widgets/Tree.h>
#include <CEGUI/widgets/TreeItem.h>

#include <functional>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

bool ListGreen(int r, int g, int b) {
    return g > 150 && r < 90 && b < 90;
}

class ListWidgetsTest : public GuiManagerTest {
protected:
    static constexpr int kSize = 320;

    void SetUp() override {
        Start(kSize, kSize, kSize, kSize);
        if (HasFatalFailure())
            return;
        tmp.write("gamedata/gui/fonts/lists.font",
                  "<Font version='3' name='Lists-14' filename='DejaVuSans.ttf' type='FreeType' size='14'/>");
        SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        font = &FontManager::getSingleton().createFromFile("lists.font");
        root = Windows().createWindow("DefaultWindow", "root");
        Context().setRootWindow(root);
        Context().setDefaultFont(font);
    }

    void Draw() {
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFF000000);
        gui->Render();
        pixels = view->ReadPixels();
    }

    const uint8_t* PixelAt(int x, int y) const { return &pixels[(static_cast<size_t>(y) * kSize + x) * 4]; }

    // The longest run of green pixels along one pixel row of the rectangle.
    int LongestGreenRun(int x0, int y0, int x1, int y1) const {
        int longest = 0;
        for (int y = y0; y < y1; ++y) {
            int run = 0;
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = PixelAt(x, y);
                run = ListGreen(p[0], p[1], p[2]) ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    }

    Window* Make(const char* type, const char* name, int x, int y, int w, int h) {
        Window* window = Windows().createWindow(type, name);
        window->setArea(UVector2(UDim(0, static_cast<float>(x)), UDim(0, static_cast<float>(y))),
                        USize(UDim(0, static_cast<float>(w)), UDim(0, static_cast<float>(h))));
        root->addChild(window);
        return window;
    }

    Font* font = nullptr;
    Window* root = nullptr;
    std::vector<uint8_t> pixels;
};

// Items of the list box, the multi-column list, the tree and the combo box's drop list draw a line
// under "#u" text and under hyperlink text (always), as static texts do; a plain item draws none.
// The item's letters are all upright strokes ("i"), so a long run of pixels along one row is the
// line.
TEST_F(ListWidgetsTest, ItemsDrawTheirUnderlines) {
    const char* kinds[] = {"TaharezLook/Listbox", "TaharezLook/MultiColumnList", "TaharezLook/Tree",
                           "TaharezLook/Combobox"};
    const struct {
        const char* text;
        bool underlined;
    } texts[] = {{"#c00FF00iiiiiiiiiiiiiiiiiiii", false},
                 {"#c00FF00#uiiiiiiiiiiiiiiiiiiii", true},
                 {"#c00FF00#aBiiiiiiiiiiiiiiiiiiii#aE", true}};
    for (const char* kind : kinds)
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(kind) + " " + t.text);
            const String text = GuiStr(t.text);
            Window* window = Make(kind, "list", 20, 20, 260, 200);
            if (auto* combo = dynamic_cast<Combobox*>(window)) {
                combo->addItem(new ListboxTextItem(text));
                combo->addItem(new ListboxTextItem(GuiStr("#c0000FFsecond")));
                combo->showDropList();
            } else if (auto* grid = dynamic_cast<MultiColumnList*>(window)) {
                grid->addColumn("A", 0, UDim(0.9f, 0));
                grid->setItem(new ListboxTextItem(text), 0, grid->addRow());
            } else if (auto* list = dynamic_cast<Listbox*>(window)) {
                list->addItem(new ListboxTextItem(text));
            } else if (auto* tree = dynamic_cast<Tree*>(window)) {
                tree->addItem(new TreeItem(text));
            }
            Draw();
            // The item's text: its letters are 20 "i" of some 4 pixels each.
            const int run = LongestGreenRun(20, 20, 280, 220);
            ASSERT_GT(run, 0) << "the item shows";
            if (t.underlined)
                EXPECT_GT(run, 50);
            else
                EXPECT_LT(run, 10);
            Windows().destroyWindow(window);
            Windows().cleanDeadPool();
        }
}

// A link in a list's item moves as the list scrolls, its item neither parsed nor refreshed anew: the
// end of the list's drawing leaves the link one rectangle, where it is drawn now (the one of the
// drawing before would take presses where the link no longer is).
TEST_F(ListWidgetsTest, AnItemsLinkIsWhereTheScrolledListDrawsIt) {
    auto* list = static_cast<Listbox*>(Make("TaharezLook/Listbox", "list", 20, 20, 260, 120));
    for (int i = 0; i < 20; ++i)
        list->addItem(new ListboxTextItem(GuiStr(i == 4 ? "#aBgo#aE" : "item")));
    Draw();
    HyperLinkManager& links = HyperLinkManager::getSingleton();
    ASSERT_NE(links.getLink("go"), nullptr);
    ASSERT_EQ(links.getLink("go")->getRects().size(), 1u);
    const Rectf before = links.getLink("go")->getRects()[0].screenArea();
    list->getVertScrollbar()->setScrollPosition(before.getHeight() * 3);
    Draw();
    ASSERT_NE(links.getLink("go"), nullptr);
    ASSERT_EQ(links.getLink("go")->getRects().size(), 1u);
    EXPECT_LT(links.getLink("go")->getRects()[0].screenArea().top(), before.top());
}

// A multi-column list's grid as texts ("" for an empty cell), row by row.
using Grid = std::vector<std::vector<std::string>>;

ListboxTextItem* GridItem(const std::string& text) {
    return text.empty() ? nullptr : new ListboxTextItem(GuiStr(text));
}

// CEGUI's own search for the item at a point, protected in its class.
struct GridAccess : MultiColumnList {
    using MultiColumnList::getItemAtPoint;
};

// After each kind of change (rows added at the end and in front, cells set and emptied, rows
// removed at the end and in the middle, an item's text changed in place, a sort, columns added and
// removed) the multi-column list's scroll bar holds what CEGUI measures of every row, and it draws
// what a list built afresh with the same cells draws.
TEST_F(ListWidgetsTest, MultiColumnListsLayOutEveryChangeAsIfBuiltAfresh) {
    auto make = [this](const char* name) {
        auto* grid = static_cast<MultiColumnList*>(Make("TaharezLook/MultiColumnList", name, 10, 10, 300, 150));
        grid->addColumn("A", 0, UDim(0.3f, 0));
        grid->addColumn("B", 1, UDim(0.3f, 0));
        grid->addColumn("C", 2, UDim(0.3f, 0));
        return grid;
    };
    auto texts = [](MultiColumnList* grid) {
        Grid g;
        for (uint r = 0; r < grid->getRowCount(); ++r) {
            g.emplace_back();
            for (uint c = 0; c < grid->getColumnCount(); ++c) {
                const ListboxItem* item = grid->getItemAtGridReference(MCLGridRef(r, c));
                g.back().push_back(item ? GuiUtf8(item->getText()) : "");
            }
        }
        return g;
    };
    auto* grid = make("grid");
    ASSERT_NE(dynamic_cast<ClientMultiColumnList*>(grid), nullptr);
    const std::string tall = "#c00FF00tall#rtwo";
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"rows added at the end",
         [&]() {
             for (int i = 0; i < 12; ++i) {
                 const uint row = grid->addRow(GridItem("#c00FF00a" + std::to_string(i)), 0);
                 grid->setItem(GridItem("b" + std::to_string(i)), 1, row);
                 if (i % 3 == 0)
                     grid->setItem(GridItem(tall), 2, row);
             }
         }},
        {"a row in front", [&]() { grid->insertRow(GridItem(tall), 1, 0); }},
        {"a cell set in the middle", [&]() { grid->setItem(GridItem(tall), 0, 5); }},
        {"a tall cell emptied", [&]() { grid->setItem(nullptr, MCLGridRef(5, 0)); }},
        {"the last row removed", [&]() { grid->removeRow(grid->getRowCount() - 1); }},
        {"a row removed in the middle", [&]() { grid->removeRow(3); }},
        {"a text changed in place",
         [&]() {
             grid->getItemAtGridReference(MCLGridRef(2, 1))->setText(GuiStr(tall));
             grid->handleUpdatedItemData();
         }},
        {"sorted",
         [&]() {
             grid->setSortColumn(1);
             grid->setSortDirection(ListHeaderSegment::Descending);
             grid->addRow(GridItem("z"), 1);
         }},
        {"unsorted, a row added",
         [&]() {
             grid->setSortDirection(ListHeaderSegment::None);
             grid->addRow(GridItem(tall), 2);
         }},
        {"a column added", [&]() { grid->addColumn("D", 3, UDim(0.1f, 0)); }},
        {"a column removed", [&]() { grid->removeColumn(0); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        Draw();
        const std::vector<uint8_t> picture = pixels;
        EXPECT_EQ(grid->getVertScrollbar()->getDocumentSize(), grid->getTotalRowsHeight());
        // The item under a point, from the kept heights, is the one CEGUI's measuring finds, and so
        // is its row.
        ListboxItem* (MultiColumnList::*cegui)(const Vector2f&) const = &GridAccess::getItemAtPoint;
        int found = 0;
        for (float y = 0.0f; y < 170.0f; y += 7.0f)
            for (float x = 0.0f; x < 320.0f; x += 23.0f) {
                const ListboxItem* item = (grid->*cegui)(Vector2f(x, y));
                const auto* kept = static_cast<ClientMultiColumnList*>(grid);
                EXPECT_EQ(kept->itemAt(Vector2f(x, y)), item) << x << ", " << y;
                EXPECT_EQ(kept->rowAt(Vector2f(x, y)), item ? static_cast<int>(grid->getItemRowIndex(item)) : -1)
                    << x << ", " << y;
                found += item != nullptr;
            }
        EXPECT_GT(found, 0);
        // The same cells in a list built afresh, in place of the changed one.
        const Grid cells = texts(grid);
        grid->hide();
        auto* fresh = static_cast<MultiColumnList*>(Make("TaharezLook/MultiColumnList", "fresh", 10, 10, 300, 150));
        for (uint c = 0; c < grid->getColumnCount(); ++c)
            fresh->addColumn(grid->getHeaderSegmentForColumn(c).getText(), c, grid->getColumnHeaderWidth(c));
        // Sorted as the changed list is: the rows come in its order and stay there.
        fresh->setSortColumn(grid->getSortColumn());
        fresh->setSortDirection(grid->getSortDirection());
        for (const auto& row : cells) {
            const uint r = fresh->addRow();
            for (uint c = 0; c < row.size(); ++c)
                fresh->setItem(GridItem(row[c]), MCLGridRef(r, c));
        }
        Draw();
        EXPECT_EQ(fresh->getVertScrollbar()->getDocumentSize(), grid->getVertScrollbar()->getDocumentSize());
        EXPECT_TRUE(pixels == picture) << "the same picture";
        Windows().destroyWindow(fresh);
        Windows().cleanDeadPool();
        grid->show();
    }
}

// A combo box's drop list is the client's and sets its scroll bar up as CEGUI's measuring of every
// item would, after items are added, changed in place and removed.
// Taps on one spot of a multi-column list's column header, as a finger taps (nothing hovers
// between them): each lands with the pointer over the header and sorts the list.
TEST_F(ListWidgetsTest, TapsOnOneSpotOfAColumnHeaderEachSort) {
    auto* grid = static_cast<MultiColumnList*>(Make("TaharezLook/MultiColumnList", "grid", 10, 10, 300, 120));
    grid->addColumn("Name", 0, cegui_reldim(0.5f));
    Context().setMouseButtonMultiClickTimeout(1e-6f);  // no tap makes a double click
    ListHeaderSegment& header = grid->getHeaderSegmentForColumn(0);
    int sorts = 0;
    header.subscribeEvent(ListHeaderSegment::EventSegmentClicked, Event::Subscriber([&](const EventArgs&) {
                              ++sorts;
                              return false;
                          }));
    const Rectf at = header.getUnclippedOuterRect().get();
    const int x = static_cast<int>(at.left() + at.getWidth() / 2), y = static_cast<int>(at.top() + at.getHeight() / 2);
    for (int tap = 1; tap <= 3; ++tap) {
        gui->InjectFingerDown(x, y);
        gui->InjectFingerUp(x, y, x, y);
        EXPECT_EQ(sorts, tap);
    }
}

// A tree made without a look (the bare "CEGUI/Tree", which a script may make) has no scroll bars: it draws its
// items unscrolled, where it once read the scroll bars it lacks.
TEST_F(ListWidgetsTest, ATreeWithoutALookDrawsItsItemsUnscrolled) {
    auto* tree = dynamic_cast<Tree*>(Windows().createWindow("CEGUI/Tree", "bare"));
    ASSERT_NE(tree, nullptr);
    root->addChild(tree);
    // Sizing it is the library's error (its scroll bar set-up asks for the bars by name); the size is taken.
    EXPECT_THROW(tree->setArea(UVector2(UDim(0, 10), UDim(0, 10)), USize(UDim(0, 200), UDim(0, 200))),
                 UnknownObjectException);
    auto* parent = new TreeItem("parent");
    tree->addItem(parent);
    parent->addItem(new TreeItem("child"));
    Draw();
    // Drawn: the item with children was given its open/close button.
    EXPECT_EQ(parent->getButtonLocation().getSize(), Sizef(ClientTree::ButtonSize, ClientTree::ButtonSize));
}

TEST_F(ListWidgetsTest, ComboDropListsKeepTheirItemsSizes) {
    auto* combo = static_cast<Combobox*>(Make("TaharezLook/Combobox", "combo", 10, 10, 200, 150));
    ComboDropList* drop = combo->getDropList();
    ASSERT_NE(dynamic_cast<ClientComboDropList*>(drop), nullptr);
    std::vector<ListboxTextItem*> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back(new ListboxTextItem(GuiStr(i % 4 ? "item " + std::to_string(i) : "two#rlines")));
        combo->addItem(items.back());
    }
    combo->showDropList();
    Draw();
    EXPECT_EQ(drop->getVertScrollbar()->getDocumentSize(), drop->getTotalItemsHeight());
    EXPECT_EQ(drop->getHorzScrollbar()->getDocumentSize(), drop->getWidestItemWidth());
    items[3]->setText(GuiStr("a much wider item than any other#rof two lines"));
    combo->handleUpdatedListItemData();
    Draw();
    EXPECT_EQ(drop->getVertScrollbar()->getDocumentSize(), drop->getTotalItemsHeight());
    EXPECT_EQ(drop->getHorzScrollbar()->getDocumentSize(), drop->getWidestItemWidth());
    combo->removeItem(items[0]);
    combo->removeItem(items[3]);
    Draw();
    EXPECT_EQ(drop->getVertScrollbar()->getDocumentSize(), drop->getTotalItemsHeight());
    EXPECT_EQ(drop->getHorzScrollbar()->getDocumentSize(), drop->getWidestItemWidth());
}

// A view of 200 rows of 30 pixels, 150 high, at (20, 20).
ScrollView* MakeRowsView(Window* root, WindowManager& windows, int rows) {
    auto* view = static_cast<ScrollView*>(windows.createWindow("CEGUI/ScrollView", "view"));
    root->addChild(view);
    view->setPosition(UVector2(UDim(0, 20), UDim(0, 20)));
    view->initWithViewSize(Sizef(200, 150));
    for (int i = 0; i < rows; ++i) {
        Window* row = windows.createWindow("TaharezLook/StaticText", "row" + std::to_string(i));
        row->setArea(UVector2(UDim(0, 0), UDim(0, 30.0f * i)), USize(UDim(0, 200), UDim(0, 28)));
        row->setText(GuiStr("#c00FF00row " + std::to_string(i)));
        view->addChild(row);
    }
    view->setContentSize(Sizef(200, 30.0f * rows));
    return view;
}

// The time pulse updates the rows in view; a row out of view is updated when it comes into view,
// by the time gone by since its last update.
TEST_F(ListWidgetsTest, ScrollViewRowsOutOfViewCatchUpWhenTheyComeIntoView) {
    ScrollView* view = MakeRowsView(root, Windows(), 200);
    Draw();
    std::vector<float> near, far;
    Window* content = view->getContainer();
    Event::ScopedConnection nearUpdates = content->getChild("row1")->subscribeEvent(
        Window::EventUpdated, Event::Subscriber([&](const EventArgs& a) {
            near.push_back(static_cast<const UpdateEventArgs&>(a).d_timeSinceLastFrame);
            return false;
        }));
    Event::ScopedConnection farUpdates = content->getChild("row150")->subscribeEvent(
        Window::EventUpdated, Event::Subscriber([&](const EventArgs& a) {
            far.push_back(static_cast<const UpdateEventArgs&>(a).d_timeSinceLastFrame);
            return false;
        }));
    for (int i = 0; i < 4; ++i)
        gui->InjectTimePulse(0.5f);
    EXPECT_EQ(near, std::vector<float>(4, 0.5f));
    EXPECT_TRUE(far.empty());
    view->setContainerPosition(0.0f, -30.0f * 150);
    gui->InjectTimePulse(0.25f);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_FLOAT_EQ(far[0], 2.25f);
    gui->InjectTimePulse(0.25f);
    EXPECT_EQ(far.size(), 2u);
    EXPECT_FLOAT_EQ(far.back(), 0.25f);
    EXPECT_EQ(near.size(), 4u);
}

// A countdown in a row that has never shown counts from when the row was made, like one that shows:
// the row's first drawing starts it as far on as the time gone by.
TEST_F(ListWidgetsTest, ACountdownInARowNeverShownCountsFromWhenItWasMade) {
    ScrollView* view = MakeRowsView(root, Windows(), 40);
    Window* content = view->getContainer();
    Window* row = content->getChild("row30");
    row->setText(GuiStr("#(time,600,3)"));
    Window* shown = Windows().createWindow("TaharezLook/StaticText", "shown");
    shown->setArea(UVector2(UDim(0, 240), UDim(0, 20)), USize(UDim(0, 100), UDim(0, 28)));
    shown->setText(GuiStr("#(time,600,3)"));
    root->addChild(shown);
    const auto countdown = [](Window* w) -> std::string {
        auto* renderer = dynamic_cast<RichStaticTextRenderer*>(w->getWindowRenderer());
        if (!renderer)
            return "no renderer";
        for (RenderedStringComponent* c : RenderedStringComponents(renderer->getRichString()))
            if (auto* time = dynamic_cast<CGuiRenderedStringTimeComponent*>(c))
                return time->getText().c_str();
        return "no countdown";
    };
    for (int second = 0; second < 6; ++second) {
        gui->InjectTimePulse(1.0f);
        Draw();
    }
    EXPECT_EQ(countdown(shown), "594");
    view->setContainerPosition(0.0f, -30.0f * 30);
    Draw();
    EXPECT_EQ(countdown(row), "594");
    gui->InjectTimePulse(1.0f);
    Draw();
    EXPECT_EQ(countdown(row), countdown(shown));
}

// A drawing walks only the rows in view; rows added, destroyed and brought to the front by a
// handler while it draws, and all the others, keep their places in the z order afterwards.
TEST_F(ListWidgetsTest, ScrollViewDrawingsLeaveTheRowsZOrderWhole) {
    ScrollView* view = MakeRowsView(root, Windows(), 40);
    Window* content = view->getContainer();
    Draw();
    auto order = [&]() {
        std::vector<std::string> names;
        for (size_t i = 0; i < content->getChildCount(); ++i)
            names.push_back(content->getChildAtIdx(i)->getName().c_str());
        std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
            return content->getChild(a)->getZIndex() < content->getChild(b)->getZIndex();
        });
        return names;
    };
    std::vector<std::string> before = order();
    Draw();
    EXPECT_EQ(order(), before);
    // While the view draws: row 2 (in view) goes, a new row comes, row 1 goes to the front.
    bool done = false;
    Event::ScopedConnection changing = content->getChild("row0")->subscribeEvent(
        Window::EventRenderingStarted, Event::Subscriber([&](const EventArgs&) {
            if (done)
                return false;
            done = true;
            Windows().destroyWindow(content->getChild("row2"));
            Window* added = Windows().createWindow("TaharezLook/StaticText", "added");
            added->setArea(UVector2(UDim(0, 0), UDim(0, 900)), USize(UDim(0, 200), UDim(0, 28)));
            content->addChild(added);
            content->getChild("row1")->moveToFront();
            return false;
        }));
    content->getChild("row0")->invalidate();
    Draw();
    ASSERT_TRUE(done);
    before.erase(std::find(before.begin(), before.end(), "row2"));
    before.erase(std::find(before.begin(), before.end(), "row1"));
    before.push_back("added");
    before.push_back("row1");
    const std::vector<std::string> after = order();
    ASSERT_EQ(after.size(), before.size());
    // The rows out of view (from row 5 on) kept their order; those drawn, row 1 last brought to
    // the front, are in front of them.
    auto outOfView = [](std::vector<std::string> names) {
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& n) {
                                       return n == "added" || n == "row0" || n == "row1" || n == "row3" || n == "row4";
                                   }),
                    names.end());
        return names;
    };
    EXPECT_EQ(outOfView(after), outOfView(before));
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 35), outOfView(before));
    EXPECT_EQ(after.back(), "row1");
    EXPECT_NE(std::find(after.begin(), after.end(), "added"), after.end());
    // Every row is drawn and hit again where it shows.
    view->setContainerPosition(0.0f, -30.0f * 30);
    Draw();
    const Window* hit = root->getTargetChildAtPosition(Vector2f(100, 25));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(std::string(hit->getName().c_str()), "added");
    EXPECT_GT(LongestGreenRun(20, 20, 220, 170), 0);
}

}  // namespace
