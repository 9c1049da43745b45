// The list widgets as a script author meets them with the TaharezLook scheme: list box,
// multi-column list, tree and combo box items draw their underlines (the "#u" code and hyperlink
// text).
#include "gui/GuiManagerFixture.h"

#include "gui/text/GuiString.h"

#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/widgets/ComboDropList.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/ListHeader.h>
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

}  // namespace
