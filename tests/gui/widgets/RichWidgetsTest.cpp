// CEGUI's stock widgets with the client's text and drawing, as a script author meets them with the
// TaharezLook scheme: buttons, list and tree items with their markup drawn, items and tooltips
// wrapping their text, tree levels ReduceSpace apart, the progress text's end ellipsis, scroll
// views that draw only the content in view, and a placeholder for characters the font lacks.
#include "gui/GuiManagerFixture.h"

#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/richtext/RichTextWindows.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/ClientTree.h"
#include "gui/widgets/ScrollView.h"

#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/Logger.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/Tooltip.h>
#include <CEGUI/widgets/TreeItem.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

bool Red(int r, int g, int b) {
    return r > 150 && g < 80 && b < 80;
}
bool Green(int r, int g, int b) {
    return g > 150 && r < 80 && b < 80;
}
bool Blue(int r, int g, int b) {
    return b > 150 && r < 80 && g < 80;
}
bool Lit(int r, int g, int b) {
    return r + g + b > 90;
}

class RichWidgetsTest : public GuiManagerTest {
protected:
    static constexpr int kSize = 320;

    void SetUp() override {
        Start(kSize, kSize, kSize, kSize);
        if (HasFatalFailure())
            return;
        // A font of fixed size from a font file (the client's FreeType font).
        tmp.write("gamedata/gui/fonts/widgets.font",
                  "<Font version='3' name='Widgets-14' filename='DejaVuSans.ttf' type='FreeType' size='14'/>");
        SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        font = &FontManager::getSingleton().createFromFile("widgets.font");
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

    using Test = std::function<bool(int, int, int)>;
    const uint8_t* PixelAt(int x, int y) const { return &pixels[(static_cast<size_t>(y) * kSize + x) * 4]; }
    int Count(int x0, int y0, int x1, int y1, const Test& test) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = PixelAt(x, y);
                n += test(p[0], p[1], p[2]);
            }
        return n;
    }
    // The leftmost (or topmost) column (row) of the rectangle holding a pixel that passes, or -1.
    int Leftmost(int x0, int y0, int x1, int y1, const Test& test) const {
        for (int x = x0; x < x1; ++x)
            if (Count(x, y0, x + 1, y1, test) > 0)
                return x;
        return -1;
    }
    int Topmost(int x0, int y0, int x1, int y1, const Test& test) const {
        for (int y = y0; y < y1; ++y)
            if (Count(x0, y, x1, y + 1, test) > 0)
                return y;
        return -1;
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

// A script builds a TaharezLook button, list box and tree whose texts carry markup: each draws the
// colours of its markup, not the codes.
TEST_F(RichWidgetsTest, StockButtonsListAndTreeItemsDrawTheirMarkup) {
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        local button = wm:createWindow("TaharezLook/Button", "button")
        button:setProperty("Area", "{{0,10},{0,10},{0,200},{0,60}}")
        button:setText("#cFF0000RED button#r#c00FF00green line")
        root:addChild(button)
        local list = tolua.cast(wm:createWindow("TaharezLook/Listbox", "list"), "CEGUI::Listbox")
        list:setProperty("Area", "{{0,10},{0,70},{0,200},{0,150}}")
        root:addChild(list)
        list:addItem(CEGUI.createListboxTextItem("#c0000FFblue item"))
        list:addItem(CEGUI.createListboxTextItem("two#rlines"))
        local tree = tolua.cast(wm:createWindow("TaharezLook/Tree", "tree"), "CEGUI::Tree")
        tree:setProperty("Area", "{{0,10},{0,160},{0,200},{0,260}}")
        root:addChild(tree)
        local parent = CEGUI.createTreeItem("#cFF0000parent")
        tree:addItem(parent)
        parent:addItem(CEGUI.createTreeItem("#c0000FFchild"))
        parent:toggleIsOpen()
    )"),
              "");
    Draw();
    EXPECT_GT(Count(10, 10, 200, 35, Red), 40);
    EXPECT_GT(Count(10, 35, 200, 60, Green), 40);
    EXPECT_EQ(Count(10, 10, 200, 35, Green), 0);
    EXPECT_GT(Count(10, 70, 200, 150, Blue), 40);
    EXPECT_GT(Count(10, 160, 200, 260, Red), 30);
    EXPECT_GT(Count(10, 160, 200, 260, Blue), 30);
    // A line break in an item makes it two lines high, as CEGUI measures it.
    auto* list = static_cast<Listbox*>(root->getChild("list"));
    const float line = font->getFontHeight();
    EXPECT_FLOAT_EQ(list->getListboxItemFromIndex(0)->getPixelSize().d_height, line);
    EXPECT_FLOAT_EQ(list->getListboxItemFromIndex(1)->getPixelSize().d_height, 2.0f * line);
}

// The parsed text a list item keeps (CEGUI keeps it protected).
struct ItemText : ListboxTextItem {
    static constexpr auto string = &ItemText::d_renderedString;
};

struct TreeText : TreeItem {
    static constexpr auto string = &TreeText::d_renderedString;
};

// The text of a parsed text's countdown, "none" without one.
std::string CountdownText(const RenderedString& rs) {
    for (const RenderedStringComponent* c : RenderedStringComponents(rs))
        if (const auto* time = dynamic_cast<const CGuiRenderedStringTimeComponent*>(c))
            return GuiUtf8(time->getText());
    return "none";
}

// Countdowns in a button's caption and in a list item count down with the GUI's time, and the
// drawing shows it.
TEST_F(RichWidgetsTest, CountdownsInButtonsAndListItemsTickWithTheGuisTime) {
    Window* button = Make("TaharezLook/Button", "button", 10, 10, 200, 40);
    button->setText(GuiStr("#(time,90.5,3)"));
    auto* list = static_cast<Listbox*>(Make("TaharezLook/Listbox", "list", 10, 60, 200, 100));
    auto* item = new ListboxTextItem(GuiStr("left #(time,10.5,3)"));
    list->addItem(item);
    Draw();
    EXPECT_EQ(CountdownText(button->getRenderedString()), "91");
    EXPECT_EQ(CountdownText(item->*ItemText::string), "11");
    const std::vector<uint8_t> before = pixels;
    gui->InjectTimePulse(1.0f);
    EXPECT_EQ(CountdownText(button->getRenderedString()), "90");
    EXPECT_EQ(CountdownText(item->*ItemText::string), "10");
    Draw();
    EXPECT_NE(Count(10, 10, 210, 50, Lit), 0);
    EXPECT_FALSE(std::equal(pixels.begin(), pixels.begin() + 50 * kSize * 4, before.begin()));
    EXPECT_FALSE(
        std::equal(pixels.begin() + 60 * kSize * 4, pixels.begin() + 160 * kSize * 4, before.begin() + 60 * kSize * 4));
}

// A countdown in a wrapped item goes on counting when the item is wrapped again at a new width:
// the scroll bar appears as rows are added, or the list or tree is narrowed. An item taken out is
// ticked no more.
TEST_F(RichWidgetsTest, CountdownsOfWrappedItemsKeepCountingWhenTheyWrapAgain) {
    const String text = GuiStr("a word wrapped item that counts #(time,600,3) seconds down");
    struct Case {
        const char* change;
        bool tree;
    } cases[] = {{"rows added", false}, {"narrowed", false}, {"narrowed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.change) + (c.tree ? " (tree)" : " (list)"));
        Window* window = Make(c.tree ? "TaharezLook/Tree" : "TaharezLook/Listbox", "list", 10, 10, 200, 200);
        auto* list = dynamic_cast<Listbox*>(window);
        auto* tree = dynamic_cast<Tree*>(window);
        auto* listItem = list ? new ListboxTextItem(text) : nullptr;
        auto* treeItem = tree ? new TreeItem(text) : nullptr;
        auto shown = [&] {
            return CountdownText(listItem ? listItem->*ItemText::string : treeItem->*TreeText::string);
        };
        if (list) {
            list->setProperty("ItemWordWrap", "true");
            list->addItem(listItem);
        } else {
            tree->addItem(treeItem);
        }
        Draw();
        const float height = listItem ? listItem->getPixelSize().d_height : treeItem->getPixelSize().d_height;
        EXPECT_GE(height, 2.0f * font->getFontHeight());  // wrapped
        EXPECT_EQ(shown(), "600");
        gui->InjectTimePulse(100.0f);
        EXPECT_EQ(shown(), "500");
        const float before = list ? list->getListRenderArea().getWidth() : 0.0f;
        if (std::string(c.change) == "rows added") {
            for (int i = 0; i < 12; ++i)
                list->addItem(new ListboxTextItem(GuiStr("row " + std::to_string(i))));
            EXPECT_LT(list->getListRenderArea().getWidth(), before);  // the scroll bar took its room
        } else {
            window->setWidth(UDim(0, 150));
        }
        Draw();
        EXPECT_EQ(shown(), "500");
        gui->InjectTimePulse(1.0f);
        EXPECT_EQ(shown(), "499");
        if (list)
            list->removeItem(listItem);
        else
            tree->removeItem(treeItem);
        gui->InjectTimePulse(1.0f);
        Windows().destroyWindow(window);
        Windows().cleanDeadPool();
    }
}

// An item changed in place (its text to one of the same shape, its colour or its font) draws as
// in a list or tree built afresh with the final items, rows and scroll bars alike, also once an
// item added later has the list laid out from its kept sizes. This holds when a script reads the
// item's size between the change and the next frame (the library parses it again at once, into
// pieces of the same class and number, maybe at the same address), and for items that keep the
// library's parse (list items with text parsing off, any item while the rich parser is not the
// default).
TEST_F(RichWidgetsTest, ItemsChangedInPlaceDrawAsInAListBuiltAfresh) {
    tmp.write("gamedata/gui/fonts/big.font",
              "<Font version='3' name='Widgets-22' filename='DejaVuSans.ttf' type='FreeType' size='22'/>");
    Font* big = &FontManager::getSingleton().createFromFile("big.font");
    enum Change { Text, Colour, FontOf };
    struct Case {
        const char* type;
        bool wrap;
        bool parsing;  // a tree's: the rich parser is the default
        Change change;
        bool read;  // the item's size read right after the change
    };
    std::vector<Case> cases;
    for (const char* type : {"TaharezLook/Listbox", "TaharezLook/Tree"})
        for (bool wrap : {false, true})
            for (bool parsing : {true, false})
                for (Change change : {Text, Colour, FontOf})
                    for (bool read : {false, true})
                        // Tree items always wrap.
                        if (std::string(type) == "TaharezLook/Listbox" || !wrap)
                            cases.push_back({type, wrap, parsing, change, read});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.wrap ? " wrapped" : "") + (c.parsing ? "" : " unparsed") + " change " +
                     std::to_string(c.change) + (c.read ? " read" : ""));
        const bool tree = std::string(c.type) == "TaharezLook/Tree";
        if (tree && !c.parsing)
            System::getSingleton().setDefaultCustomRenderedStringParser(nullptr);
        // The third item's text, before and after the change.
        const String before = GuiStr("iii");
        const String after = GuiStr(c.change == Text ? "WWWWWWWWWWWW" : "iii");
        // Builds the list with its third item as it is before the change or after, and draws it.
        auto build = [&](bool changed, ListboxTextItem** listItem, TreeItem** treeItem) {
            Window* window = Make(c.type, "list", 10, 10, 150, 120);
            auto* list = dynamic_cast<Listbox*>(window);
            auto* tree = dynamic_cast<Tree*>(window);
            if (list && c.wrap)
                list->setProperty("ItemWordWrap", "true");
            for (int i = 0; i < 7; ++i) {
                const String text = i != 2 ? GuiStr("row " + std::to_string(i)) : changed ? after : before;
                if (list) {
                    auto* item = new ListboxTextItem(text);
                    item->setTextParsingEnabled(c.parsing);
                    if (i == 2 && changed && c.change == Colour)
                        item->setTextColours(0xFFFF0000);
                    if (i == 2 && changed && c.change == FontOf)
                        item->setFont(big);
                    list->addItem(item);
                    *listItem = i == 2 ? item : *listItem;
                } else {
                    auto* item = new TreeItem(text);
                    if (i == 2 && changed && c.change == Colour)
                        item->setTextColours(0xFFFF0000);
                    if (i == 2 && changed && c.change == FontOf)
                        item->setFont(big);
                    tree->addItem(item);
                    *treeItem = i == 2 ? item : *treeItem;
                }
            }
            Draw();
            return window;
        };
        struct Picture {
            std::vector<uint8_t> rows;
            float height = 0.0f;
            float width = 0.0f;
        };
        // Adds an item at the end and takes the list's picture and extent; destroys it.
        auto picture = [&](Window* window) {
            auto* list = dynamic_cast<Listbox*>(window);
            auto* tree = dynamic_cast<Tree*>(window);
            if (list)
                list->addItem(new ListboxTextItem(GuiStr("added")));
            else
                tree->addItem(new TreeItem(GuiStr("added")));
            Draw();
            Picture p;
            for (int y = 10; y < 130; ++y)
                p.rows.insert(p.rows.end(), PixelAt(10, y), PixelAt(160, y));
            p.height = list ? list->getVertScrollbar()->getDocumentSize() : tree->getVertScrollbar()->getDocumentSize();
            p.width = list ? list->getHorzScrollbar()->getDocumentSize() : tree->getHorzScrollbar()->getDocumentSize();
            Windows().destroyWindow(window);
            Windows().cleanDeadPool();
            return p;
        };
        ListboxTextItem* listItem = nullptr;
        TreeItem* treeItem = nullptr;
        const Picture fresh = picture(build(true, &listItem, &treeItem));
        Window* window = build(false, &listItem, &treeItem);
        if (listItem) {
            if (c.change == Text)
                listItem->setText(after);
            if (c.change == Colour)
                listItem->setTextColours(0xFFFF0000);
            if (c.change == FontOf)
                listItem->setFont(big);
            if (c.read)
                listItem->getPixelSize();
            static_cast<Listbox*>(window)->handleUpdatedItemData();
        } else {
            if (c.change == Text)
                treeItem->setText(after);
            if (c.change == Colour)
                treeItem->setTextColours(0xFFFF0000);
            if (c.change == FontOf)
                treeItem->setFont(big);
            if (c.read)
                treeItem->getPixelSize();
            static_cast<Tree*>(window)->handleUpdatedItemData();
        }
        const Picture changed = picture(window);
        EXPECT_EQ(changed.height, fresh.height);
        EXPECT_EQ(changed.width, fresh.width);
        EXPECT_TRUE(changed.rows == fresh.rows);
        System::getSingleton().setDefaultCustomRenderedStringParser(GetRichTextParser());
    }
    FontManager::getSingleton().destroy(*big);
}

// A window's DisabledTextColourMod keeps the look's colours off its text: a disabled button's
// caption keeps the text colour instead of taking the look's grey (an explicit colour code keeps
// its colour either way).
TEST_F(RichWidgetsTest, DisabledTextColourModKeepsTheLooksColoursOffTheText) {
    Window* button = Make("TaharezLook/Button", "button", 10, 10, 200, 40);
    button->setText(GuiStr("MMMM"));
    button->setEnabled(false);
    // The rich text's own colour, light beige; the look greys it to half.
    auto beige = [](int r, int g, int b) { return r > 180 && g > 170 && b > 140 && r > b + 10; };
    Draw();
    EXPECT_EQ(Count(10, 10, 210, 50, beige), 0);
    button->setProperty("DisabledTextColourMod", "true");
    Draw();
    EXPECT_GT(Count(10, 10, 210, 50, beige), 40);
    button->setProperty("DisabledTextColourMod", "false");
    Draw();
    EXPECT_EQ(Count(10, 10, 210, 50, beige), 0);
}

// Each open level of a tree lies ReduceSpace pixels right of its parent; a press on a nested
// item's open/close button, where it is drawn, opens its branch.
TEST_F(RichWidgetsTest, TreeLevelsLieReduceSpaceApartAndPressesFindTheirButtons) {
    auto* tree = static_cast<Tree*>(Make("TaharezLook/Tree", "tree", 10, 10, 200, 150));
    ASSERT_NE(dynamic_cast<ClientTree*>(tree), nullptr);
    ASSERT_NE(dynamic_cast<ClientTreeRenderer*>(tree->getWindowRenderer()), nullptr);
    auto* parent = new TreeItem(GuiStr("#cFF0000parent"));
    auto* child = new TreeItem(GuiStr("#c00FF00child"));
    auto* grandchild = new TreeItem(GuiStr("#c0000FFgrandchild"));
    tree->addItem(parent);
    parent->addItem(child);
    child->addItem(grandchild);
    parent->toggleIsOpen();
    struct Case {
        const char* space;
        int childX = -1;
    } cases[] = {{"8"}, {"30"}};
    int parentX = -1;
    for (Case& c : cases) {
        tree->setProperty("ReduceSpace", c.space);
        Draw();
        parentX = Leftmost(10, 10, 210, 160, Red);
        c.childX = Leftmost(10, 10, 210, 160, Green);
        ASSERT_GE(parentX, 0);
        ASSERT_GE(c.childX, 0);
        EXPECT_EQ(Count(10, 10, 210, 160, Blue), 0);  // the grandchild's branch is closed
    }
    EXPECT_NEAR(cases[0].childX - parentX, 8, 1);
    EXPECT_EQ(cases[1].childX - cases[0].childX, 22);

    // The child's button is at its level, 30 pixels on; the press opens the grandchild's branch.
    int opened = 0;
    tree->subscribeEvent(Tree::EventBranchOpened, Event::Subscriber([&opened](const EventArgs&) {
                             ++opened;
                             return true;
                         }));
    const Rectf button = child->getButtonLocation();
    const Vector2f centre =
        tree->getUnclippedOuterRect().get().getPosition() + button.getPosition() + Vector2f(5.0f, 5.0f);
    gui->InjectFingerDown(static_cast<int>(centre.d_x), static_cast<int>(centre.d_y));
    gui->InjectFingerUp(static_cast<int>(centre.d_x), static_cast<int>(centre.d_y), 0, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(child->getIsOpen());
    Draw();
    const int grandchildX = Leftmost(10, 10, 210, 160, Blue);
    EXPECT_EQ(grandchildX - cases[1].childX, 30);
}

// List box items wrap at the list's width when its ItemWordWrap is on; a tooltip's text wraps at
// its MaxWidth.
TEST_F(RichWidgetsTest, ListItemsWrapWhenAskedAndTooltipsAtTheirMaxWidth) {
    auto* list = static_cast<Listbox*>(Make("TaharezLook/Listbox", "list", 10, 10, 150, 200));
    auto* item = new ListboxTextItem(GuiStr("#c00FF00aaaa aaaa aaaa aaaa aaaa"));
    list->addItem(item);
    Draw();
    const float line = font->getFontHeight();
    EXPECT_FLOAT_EQ(item->getPixelSize().d_height, line);
    const int clipped = Count(10, 10, 160, 210, Green);
    list->setProperty("ItemWordWrap", "true");
    Draw();
    EXPECT_GE(item->getPixelSize().d_height, 2.0f * line);
    EXPECT_LE(item->getPixelSize().d_width, list->getListRenderArea().getWidth());
    // All of the text shows now: more of it than the one clipped line showed.
    EXPECT_GT(Count(10, 10, 160, 210, Green), clipped + clipped / 3);
    EXPECT_EQ(Leftmost(10, 10, 160, 210, Green), Leftmost(10, 10, 160, 40, Green));
    list->setProperty("ItemWordWrap", "false");
    Draw();
    EXPECT_FLOAT_EQ(item->getPixelSize().d_height, line);

    auto* tip = static_cast<Tooltip*>(Windows().createWindow("TaharezLook/Tooltip", "tip"));
    root->addChild(tip);
    tip->setText(GuiStr("a tooltip with a text long enough to need a few lines of it"));
    // The tooltip's size is its text's and its frame's.
    const Sizef wrapped = tip->getTextSize();
    tip->setProperty("MaxWidth", "2000");
    const Sizef oneLine = tip->getTextSize();
    const float frame = oneLine.d_height - line;
    EXPECT_GT(oneLine.d_width, 400.0f);
    EXPECT_LE(wrapped.d_width, 220.0f + frame);
    EXPECT_GE(wrapped.d_height, oneLine.d_height + line);
    tip->setProperty("MaxWidth", "100");
    EXPECT_LE(tip->getTextSize().d_width, 100.0f + frame);
    EXPECT_GE(tip->getTextSize().d_height, oneLine.d_height + 3.0f * line);
}

// A tooltip shown over a window draws its text with the outline every text starts with, heavier
// than CEGUI's own drawing of it, and keeps the outline's ink inside its look's text area (the look's
// frame its margin), on one line and wrapped at its MaxWidth; an outline code in its text outlines it
// in its colour.
TEST_F(RichWidgetsTest, TooltipTextDrawsOutlinedInsideItsLooksTextArea) {
    Window* host = Make("TaharezLook/StaticText", "host", 150, 150, 150, 100);
    host->setTooltipType("TaharezLook/Tooltip");
    host->setTooltipText(GuiStr("Your name"));
    Tooltip* tip = host->getTooltip();
    gui->InjectFingerMove(160, 200);
    for (int i = 0; i < 5; ++i)
        gui->InjectTimePulse(0.2f);
    ASSERT_TRUE(tip->isVisible());

    // The tooltip's picture, in its own pixels.
    struct Picture {
        int width = 0, height = 0;
        std::vector<int> rgb;
        const int* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    };
    auto shot = [&] {
        Draw();
        const Rectf box = tip->getUnclippedOuterRect().get();
        Picture p;
        p.width = static_cast<int>(box.getWidth());
        p.height = static_cast<int>(box.getHeight());
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const uint8_t* px = PixelAt(static_cast<int>(box.left()) + x, static_cast<int>(box.top()) + y);
                p.rgb.insert(p.rgb.end(), {px[0], px[1], px[2]});
            }
        return p;
    };
    // The text's ink: where the picture differs from the look drawn at the same size without text.
    struct Ink {
        Rectf bounds{1e9f, 1e9f, -1e9f, -1e9f};
        int pixels = 0;
        int weight = 0;  // the summed change of the pixels' channels
    };
    auto ink = [&](const String& text, const char* maxWidth) {
        tip->setProperty("MaxWidth", maxWidth);
        tip->setText(text);
        const Picture with = shot();
        const Sizef size = tip->getPixelSize();
        tip->setText("");
        tip->setSize(USize(cegui_absdim(size.d_width), cegui_absdim(size.d_height)));
        const Picture without = shot();
        tip->setText(text);
        Ink out;
        for (int y = 0; y < with.height; ++y)
            for (int x = 0; x < with.width; ++x) {
                int change = 0;
                for (int c = 0; c < 3; ++c)
                    change += std::abs(with.At(x, y)[c] - without.At(x, y)[c]);
                if (change == 0)
                    continue;
                ++out.pixels;
                out.weight += change;
                out.bounds.d_min.d_x = std::min(out.bounds.d_min.d_x, static_cast<float>(x));
                out.bounds.d_min.d_y = std::min(out.bounds.d_min.d_y, static_cast<float>(y));
                out.bounds.d_max.d_x = std::max(out.bounds.d_max.d_x, static_cast<float>(x + 1));
                out.bounds.d_max.d_y = std::max(out.bounds.d_max.d_y, static_cast<float>(y + 1));
            }
        return out;
    };
    const struct {
        const char* text;
        const char* maxWidth;
        int lines;
    } cases[] = {{"Your name", "220", 1}, {"a tooltip text long enough to wrap", "100", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Ink drawn = ink(GuiStr(c.text), c.maxWidth);
        const Rectf area = WidgetLookManager::getSingleton()
                               .getWidgetLook(tip->getLookNFeel())
                               .getNamedArea("TextArea")
                               .getArea()
                               .getPixelRect(*tip);
        EXPECT_GE(tip->getRenderedString().getLineCount(), static_cast<size_t>(c.lines));
        EXPECT_GT(drawn.pixels, 40 * c.lines);
        EXPECT_GE(drawn.bounds.left(), area.left());
        EXPECT_GE(drawn.bounds.top(), area.top());
        EXPECT_LE(drawn.bounds.right(), area.right());
        EXPECT_LE(drawn.bounds.bottom(), area.bottom());
        if (c.lines > 1)
            continue;
        // CEGUI's own parser draws each glyph once, without an outline.
        ASSERT_TRUE(SetWindowRichText(tip, false));
        const Ink once = ink(GuiStr(c.text), c.maxWidth);
        ASSERT_TRUE(SetWindowRichText(tip, true));
        EXPECT_GT(drawn.weight, once.weight * 3 / 2);
    }
    // Its parsing switched off and on again, the text is parsed as a tooltip's once more, wrapped
    // and with room for its outline (drawn again for whatever reason).
    tip->setProperty("MaxWidth", "100");
    tip->setText(GuiStr("a tooltip text long enough to wrap"));
    const Picture before = shot();
    tip->setTextParsingEnabled(false);
    tip->setTextParsingEnabled(true);
    tip->invalidate();
    EXPECT_TRUE(shot().rgb == before.rgb);
    tip->setProperty("MaxWidth", "220");
    tip->setText(GuiStr("#eFF0000Your name"));
    Draw();
    const Rectf box = tip->getUnclippedOuterRect().get();
    EXPECT_GT(Count(static_cast<int>(box.left()), static_cast<int>(box.top()), static_cast<int>(box.right()),
                    static_cast<int>(box.bottom()), Red),
              20);
}

// The progress text draws as the client's static text does: "EndEllipsis" ends a line too long
// for it in three dots at its right edge, where "LeftAligned" lets the letters run to the edge.
TEST_F(RichWidgetsTest, ProgressTextEndsTooLongALineInDots) {
    WindowFactoryManager::getSingleton().addFalagardWindowMapping("TaharezLook/ProgressText", "CEGUI/ProgressText",
                                                                  "TaharezLook/StaticText", "FalagardEx/ProgressText");
    Window* progress = Make("TaharezLook/ProgressText", "progress", 10, 10, 120, 30);
    progress->setProperty("FrameEnabled", "false");
    progress->setProperty("BackgroundEnabled", "false");
    progress->setProperty("VertFormatting", "TopAligned");
    ASSERT_EQ(Run(R"(
        local p = tolua.cast(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild("progress"),
                             "CEGUI::CProgressText")
        p:setAffixText("MMMMMMMMMMMM")
        p:setPrefixFlag(false)
        p:setProgress(0.45)
    )"),
              "");
    const int top = 10, capBottom = 10 + static_cast<int>(font->getBaseline()) - 3;
    progress->setProperty("HorzFormatting", "LeftAligned");
    Draw();
    const int right = 10 + static_cast<int>(progress->getPixelSize().d_width);
    EXPECT_GT(Count(right - 12, top, right, capBottom, Lit), 10);  // a letter cut at the edge
    progress->setProperty("HorzFormatting", "EndEllipsis");
    EXPECT_EQ(progress->getProperty("HorzFormatting"), "EndEllipsis");
    Draw();
    EXPECT_EQ(Count(right - 12, top, right, capBottom, Lit), 0);  // no letter there
    EXPECT_GE(Count(right - 16, capBottom, right, 10 + static_cast<int>(font->getFontHeight()), Lit), 3);  // dots
    EXPECT_GT(Count(10, top, 40, capBottom, Lit), 20);  // the text's start
}

// A scroll view of a few hundred rows draws only the rows in view: the same picture as drawing
// them all, with a fraction of the draws; the rows it leaves out stay visible, also to what asks
// while the GUI draws.
TEST_F(RichWidgetsTest, ScrollViewsDrawOnlyTheContentInView) {
    auto* view = static_cast<ScrollView*>(Windows().createWindow("CEGUI/ScrollView", "view"));
    root->addChild(view);
    view->setPosition(UVector2(UDim(0, 20), UDim(0, 20)));
    view->initWithViewSize(Sizef(200, 150));
    constexpr int kRows = 300;
    for (int i = 0; i < kRows; ++i) {
        Window* row = Windows().createWindow("TaharezLook/StaticText");
        row->setArea(UVector2(UDim(0, 0), UDim(0, 30.0f * i)), USize(UDim(0, 200), UDim(0, 28)));
        row->setText(GuiStr("#c00FF00row " + std::to_string(i)));
        view->addChild(row);
    }
    view->setContentSize(Sizef(200, 30.0f * kRows));
    ASSERT_TRUE(view->isFilterRenderFlag());
    // A drawing handler of the first row asks after the last one.
    Window* last = view->getContainer()->getChildAtIdx(kRows - 1);
    std::vector<bool> lastVisible;
    Event::ScopedConnection asking = view->getContainer()->getChildAtIdx(0)->subscribeEvent(
        Window::EventRenderingStarted, Event::Subscriber([&](const EventArgs&) {
            lastVisible.push_back(last->isVisible());
            return false;
        }));
    // Nothing but the view's own changes makes the GUI draw anew.
    auto drawsOfAFrame = [this]() {
        const uint before = gui->GetRenderer()->getDrawCount();
        Draw();
        return gui->GetRenderer()->getDrawCount() - before;
    };
    for (const float y : {0.0f, -4321.0f}) {
        SCOPED_TRACE(y);
        view->setContainerPosition(0.0f, y);
        view->setFilterRenderFlag(true);
        const uint filtered = drawsOfAFrame();
        const std::vector<uint8_t> picture = pixels;
        EXPECT_GT(Count(20, 20, 220, 170, Green), 100);
        view->setFilterRenderFlag(false);
        const uint all = drawsOfAFrame();
        EXPECT_TRUE(pixels == picture) << "the same picture";
        EXPECT_LT(filtered * 10, all) << filtered << " draws against " << all;
    }
    view->setFilterRenderFlag(true);
    drawsOfAFrame();
    EXPECT_EQ(view->getFilteredOutCount(), 0u);
    ASSERT_FALSE(lastVisible.empty());
    EXPECT_EQ(std::count(lastVisible.begin(), lastVisible.end(), false), 0);
    for (size_t i = 0; i < view->getContainer()->getChildCount(); ++i)
        ASSERT_TRUE(view->getContainer()->getChildAtIdx(i)->isVisible()) << i;
}

// Rows a drag brings into view are drawn and hit where they show, and rows it takes out of view
// are hit no more: the picture and the hits of a view set at the drag's end before its first
// drawing.
TEST_F(RichWidgetsTest, RowsDraggedIntoViewShowAndAreHitWhereTheyLie) {
    constexpr int kRows = 120;
    auto makeView = [this]() {
        auto* view = static_cast<ScrollView*>(Windows().createWindow("CEGUI/ScrollView", "view"));
        root->addChild(view);
        view->setPosition(UVector2(UDim(0, 20), UDim(0, 20)));
        view->initWithViewSize(Sizef(200, 150));
        for (int i = 0; i < kRows; ++i) {
            Window* row = Windows().createWindow("TaharezLook/StaticText", "row" + std::to_string(i));
            row->setArea(UVector2(UDim(0, 0), UDim(0, 30.0f * i)), USize(UDim(0, 200), UDim(0, 28)));
            row->setText(GuiStr("#c00FF00row " + std::to_string(i)));
            view->addChild(row);
        }
        view->setContentSize(Sizef(200, 30.0f * kRows));
        return view;
    };
    // Points in the view (rows show there) and below it (rows out of view lie there).
    const std::vector<Vector2f> points = {{100, 25}, {100, 94}, {150, 168}, {100, 200}, {100, 300}};
    auto hits = [&]() {
        std::vector<std::string> names;
        for (const Vector2f& p : points) {
            const Window* hit = root->getTargetChildAtPosition(p);
            names.push_back(hit ? hit->getName().c_str() : "");
        }
        return names;
    };
    const float end = -1234.0f;
    ScrollView* dragged = makeView();
    // Down past the end a frame at a time, then back up to it.
    for (float y = 0.0f; y > end - 600.0f; y -= 47.0f) {
        dragged->setContainerPosition(0.0f, y);
        Draw();
    }
    for (float y = end - 600.0f; y < end; y += 29.0f) {
        dragged->setContainerPosition(0.0f, y);
        Draw();
    }
    dragged->setContainerPosition(0.0f, end);
    Draw();
    const std::vector<uint8_t> picture = pixels;
    const std::vector<std::string> draggedHits = hits();
    EXPECT_EQ(draggedHits[0], "row41");  // (25 - 20 + 1234) / 30
    EXPECT_EQ(draggedHits[3], "");
    Windows().destroyWindow(dragged);
    Windows().cleanDeadPool();

    ScrollView* set = makeView();
    set->setContainerPosition(0.0f, end);
    Draw();
    EXPECT_TRUE(pixels == picture) << "the same picture";
    EXPECT_GT(Count(20, 20, 220, 170, Green), 100);
    EXPECT_EQ(hits(), draggedHits);
}

// A row of a scroll view that moves or changes size shows where it lies now, a scroll view nested
// as a row like any other row; a row the content no longer clips may show anywhere.
TEST_F(RichWidgetsTest, RowsThatChangeShowWhereTheyLieNow) {
    auto* view = static_cast<ScrollView*>(Windows().createWindow("CEGUI/ScrollView", "view"));
    root->addChild(view);
    view->setPosition(UVector2(UDim(0, 20), UDim(0, 120)));
    view->initWithViewSize(Sizef(200, 150));
    view->setContentSize(Sizef(200, 1000));
    // Two nested views below the view's area and above it, each showing a green row.
    auto nested = [&](const char* name, float y, float height) {
        auto* inner = static_cast<ScrollView*>(Windows().createWindow("CEGUI/ScrollView", name));
        inner->initWithViewSize(Sizef(200, 150));
        inner->setArea(UVector2(UDim(0, 0), UDim(0, y)), USize(UDim(0, 200), UDim(0, height)));
        view->addChild(inner);
        Window* row = Windows().createWindow("TaharezLook/StaticText");
        row->setArea(UVector2(UDim(0, 0), UDim(0, 110)), USize(UDim(0, 200), UDim(0, 28)));
        row->setText(GuiStr("#c00FF00inner row"));
        inner->addChild(row);
        return inner;
    };
    ScrollView* moved = nested("moved", 400, 150);
    ScrollView* sized = nested("sized", -100, 50);
    Draw();
    EXPECT_EQ(Count(0, 0, kSize, kSize, Green), 0);

    // Up to the view's top: its row at 110 from the view's top.
    moved->setPosition(UVector2(UDim(0, 0), UDim(0, 0)));
    Draw();
    EXPECT_GT(Count(20, 230, 220, 258, Green), 50);
    // Down into the view's top: its row at -100 + 110.
    sized->setSize(USize(UDim(0, 200), UDim(0, 150)));
    Draw();
    EXPECT_GT(Count(20, 120, 220, 160, Green), 50);

    // A row above the view's area may show anywhere once the content no longer clips it.
    Window* loose = Windows().createWindow("TaharezLook/StaticText", "loose");
    loose->setArea(UVector2(UDim(0, 0), UDim(0, -80)), USize(UDim(0, 200), UDim(0, 28)));
    view->addChild(loose);
    auto* content = static_cast<ScrollViewContent*>(view->getContainer());
    auto showing = [&]() {
        std::vector<std::string> names;
        content->forEachShowing(view->getShownArea(false),
                                [&](Window* child) { names.push_back(child->getName().c_str()); });
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(showing(), (std::vector<std::string>{"moved", "sized"}));
    loose->setClippedByParent(false);
    EXPECT_EQ(showing(), (std::vector<std::string>{"loose", "moved", "sized"}));
}

// The rows in view are drawn in their z order, which a row moved in front changes.
TEST_F(RichWidgetsTest, RowsInViewDrawInTheirZOrder) {
    auto* view = static_cast<ScrollView*>(Windows().createWindow("CEGUI/ScrollView", "view"));
    root->addChild(view);
    view->setPosition(UVector2(UDim(0, 20), UDim(0, 20)));
    view->initWithViewSize(Sizef(200, 150));
    view->setContentSize(Sizef(200, 3000));
    auto add = [&](const char* colour, float y) {
        Window* row = Windows().createWindow("TaharezLook/StaticText");
        row->setArea(UVector2(UDim(0, 0), UDim(0, y)), USize(UDim(0, 200), UDim(0, 28)));
        row->setText(GuiStr(std::string("#c") + colour + "MMMMMMMM"));
        view->addChild(row);
        return row;
    };
    Window* red = add("FF0000", 10);
    for (int i = 0; i < 40; ++i)
        add("0000FF", 200.0f + 30.0f * static_cast<float>(i));
    add("00FF00", 10);
    Draw();
    EXPECT_GT(Count(20, 30, 220, 58, Green), 50);
    EXPECT_EQ(Count(20, 30, 220, 58, Red), 0);
    red->moveToFront();
    Draw();
    EXPECT_GT(Count(20, 30, 220, 58, Red), 50);
    EXPECT_EQ(Count(20, 30, 220, 58, Green), 0);
}

// A character the font has no glyph for is drawn as a box where it stands, in a static text and in
// an edit box; the text keeps it. A character above U+FFFF is no GUI text: a window's text drops it
// (no box).
TEST_F(RichWidgetsTest, CharactersTheFontLacksShowAsBoxes) {
    // A Chinese character and an emoji: DejaVu Sans has neither.
    const String chinese = GuiStr("#cFFFFFFa\xE4\xB8\x80"
                                  "b");
    String emoji("#cFFFFFFa");
    emoji += static_cast<utf32>(0x1F9D9);  // a mage
    emoji += 'b';
    const struct {
        const char* type;
        String text;
        String kept;
    } cases[] = {{"TaharezLook/StaticText", chinese, chinese},
                 {"TaharezLook/Editbox", chinese, chinese},
                 {"TaharezLook/Editbox", emoji, GuiStr("#cFFFFFFab")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Window* window = Make(c.type, "field", 10, 10, 200, 40);
        window->setText(GuiStr("#cFFFFFFab"));
        if (window->isPropertyPresent("FrameEnabled")) {
            window->setProperty("FrameEnabled", "false");
            window->setProperty("BackgroundEnabled", "false");
        }
        Draw();
        const int plain = Count(10, 10, 210, 50, Lit);
        window->setText(c.text);
        Draw();
        EXPECT_EQ(window->getText(), c.kept);
        // The box's outline adds lit pixels (about twice its height and width).
        if (c.kept == c.text)
            EXPECT_GT(Count(10, 10, 210, 50, Lit), plain + static_cast<int>(font->getBaseline()));
        else
            EXPECT_EQ(Count(10, 10, 210, 50, Lit), plain);
        Windows().destroyWindow(window);
        Windows().cleanDeadPool();
    }
}

// What a script reads back of the added properties and switches.
TEST_F(RichWidgetsTest, AScriptReadsThePropertiesBack) {
    WindowFactoryManager::getSingleton().addFalagardWindowMapping("TaharezLook/ProgressText", "CEGUI/ProgressText",
                                                                  "TaharezLook/StaticText", "FalagardEx/ProgressText");
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local out = {}
        local function read(label, value) out[#out + 1] = label .. "=" .. tostring(value) end
        local tree = wm:createWindow("TaharezLook/Tree")
        read("ReduceSpace", tree:getProperty("ReduceSpace"))
        read("help", tree:getPropertyHelp("ReduceSpace"))
        tree:setProperty("ReduceSpace", "12.5")
        read("ReduceSpace", tree:getProperty("ReduceSpace"))
        local layout = wm:loadLayoutFromString([[<GUILayout version="4"><Window type="TaharezLook/Tree" name="t">
            <Property name="ReduceSpace" value="4" /></Window></GUILayout>]])
        read("layout", layout:getProperty("ReduceSpace"))
        local tip = wm:createWindow("TaharezLook/Tooltip")
        read("MaxWidth", tip:getProperty("MaxWidth"))
        tip:setProperty("MaxWidth", "150")
        read("MaxWidth", tip:getProperty("MaxWidth"))
        local list = wm:createWindow("TaharezLook/Listbox")
        read("ItemWordWrap", list:getProperty("ItemWordWrap"))
        local progress = wm:createWindow("TaharezLook/ProgressText")
        read("HorzFormatting", progress:getProperty("HorzFormatting"))
        progress:setProperty("HorzFormatting", "EndEllipsis")
        read("HorzFormatting", progress:getProperty("HorzFormatting"))
        read("BorderColours", progress:getProperty("BorderColours"))
        local view = tolua.cast(wm:createWindow("CEGUI/ScrollView"), "CEGUI::ScrollView")
        read("filter", view:isFilterRenderFlag())
        reads = table.concat(out, "\n")
    )"),
              "");
    EXPECT_EQ(Global("reads"),
              "ReduceSpace=8\n"
              "help=Property to get/set the 'subItem reduceSpace' setting of the tree.  Value is float.\n"
              "ReduceSpace=12.5\n"
              "layout=4\n"
              "MaxWidth=220\n"
              "MaxWidth=150\n"
              "ItemWordWrap=false\n"
              "HorzFormatting=LeftAligned\n"
              "HorzFormatting=EndEllipsis\n"
              "BorderColours=tl:7F000000 tr:7F000000 bl:7F000000 br:7F000000\n"
              "filter=true");
    EXPECT_TRUE(IsRichTextParser(System::getSingleton().getDefaultCustomRenderedStringParser()));
    EXPECT_EQ(tmp.read("docs/cegui.log").find("ReduceSpace"), std::string::npos);
}

}  // namespace
