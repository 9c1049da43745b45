// The progress text and the menu check item.
#include "gui/GuiManagerFixture.h"

#include "gui/widgets/AddedWindowTypes.h"
#include "gui/widgets/TouchInput.h"

#include <CEGUI/Window.h>

#include <string>

using namespace CEGUI;

namespace {

using AddedWindowTypesTest = GuiManagerTest;

TEST_F(AddedWindowTypesTest, ProgressTextFormatsAndBoundsItsText) {
    auto* text = static_cast<CProgressText*>(Windows().createWindow("CEGUI/ProgressText", "progress"));
    Context().setRootWindow(text);
    // A new window shows its text before any setter has been called.
    EXPECT_EQ(text->getText(), "0%");
    const struct {
        const char* affix;
        bool prefix;
        // May lie outside 0 to 1; the setter clamps it, so 1.7 is stored as 1.0 and -0.2 as 0.0.
        float progress;
        // The percentage is cut, not rounded: 0.4567 gives 45.67 and shows as "45%".
        const char* shown;
        // The fraction is kept in full, so 0.4567 reads back as such and not as the 0.45 on
        // display.
        float stored;
    } cases[] = {
        {"HP ", true, 0.4567f, "HP 45%", 0.4567f},
        {" done", false, 0.4567f, "45% done", 0.4567f},
        {"", true, 1.7f, "100%", 1.0f},
        {"", false, -0.2f, "0%", 0.0f},
        {"\xC3\xA9", true, 0.5f,
         "\xC3\xA9"
         "50%",
         0.5f},
    };
    // One window runs through all cases, so each also shows that the affix and side of the case
    // before it are replaced.
    for (const auto& c : cases) {
        text->setAffixText(c.affix);
        text->setPrefixFlag(c.prefix);
        text->setProgress(c.progress);
        EXPECT_EQ(text->getText(), c.shown) << c.affix;
        EXPECT_FLOAT_EQ(text->getProgress(), c.stored);
    }
    // A long affix is cut to the buffer, at a character boundary.
    std::string affix(250, 'a');
    affix += "\xE2\x82\xAC";  // a three-byte character across the 255th byte: bytes 254 to 256 after "100%"
    text->setAffixText(affix);
    text->setPrefixFlag(false);
    text->setProgress(1.0f);
    // Copied into a std::string so that size() counts UTF-8 bytes, which is what the limit is
    // given in.
    const std::string shown = text->getText().c_str();
    EXPECT_LE(shown.size(), CProgressText::MaxTextBytes);
    EXPECT_EQ(shown.substr(0, 4), "100%");
    // The four bytes of "100%" and the 250 letters make 254; the three-byte character would bring
    // it to 257.
    EXPECT_EQ(shown.size(), 4u + 250u);  // the euro sign did not fit whole
}

TEST_F(AddedWindowTypesTest, ProgressTextRedrawsOnlyOnChange) {
    auto* text = static_cast<CProgressText*>(Windows().createWindow("CEGUI/ProgressText", "progress"));
    Context().setRootWindow(text);
    int redraws = 0;
    // Scoped: the window is invalidated again when the GUI ends, after this test's counter is gone.
    Event::ScopedConnection counting =
        text->subscribeEvent(Window::EventInvalidated, Event::Subscriber([&](const EventArgs&) {
                                 ++redraws;
                                 return true;
                             }));
    text->setProgress(0.5f);
    // The count after one change is kept as the reference, since a single change may invalidate
    // the window more than once.
    const int afterChange = redraws;
    EXPECT_GT(afterChange, 0);
    text->setProgress(0.5f);
    text->setProgress(0.5f);
    EXPECT_EQ(redraws, afterChange);
}

TEST_F(AddedWindowTypesTest, MenuCheckItemTogglesOnClick) {
    Window* root = Windows().createWindow("DefaultWindow", "root");
    Context().setRootWindow(root);
    auto* item = static_cast<MenuCheckItem*>(Windows().createWindow("CEGUI/MenuCheckItem", "check"));
    // Covers 10 to 110 across and 10 to 40 down, so the touches at (50, 20) hit the item and those
    // at (500, 200) miss it.
    item->setArea(UVector2(UDim(0, 10), UDim(0, 10)), USize(UDim(0, 100), UDim(0, 30)));
    root->addChild(item);
    int checkedEvents = 0;
    item->subscribeEvent(MenuCheckItem::EventChecked, Event::Subscriber([&](const EventArgs&) {
                             ++checkedEvents;
                             return true;
                         }));
    // With false as second argument the state changes without firing the event, so the counter
    // stays at 0.
    item->setChecked(true, false);
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(checkedEvents, 0);
    touch::Press(Context(), Vector2f(50, 20));
    touch::Release(Context(), Vector2f(50, 20));
    EXPECT_FALSE(item->isChecked());
    // The event fires on unchecking too: this click took the item from checked to unchecked.
    EXPECT_EQ(checkedEvents, 1);
    // Released elsewhere: no toggle.
    touch::Press(Context(), Vector2f(50, 20));
    // The finger leaves the item before it lifts, so the press alone must not count as a click.
    touch::Move(Context(), Vector2f(500, 200));
    touch::Release(Context(), Vector2f(500, 200));
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(checkedEvents, 1);
}

}  // namespace
