#pragma once
// Rich text in list box, multi-column list and tree items and in tooltips. CEGUI parses its stock
// text items with a parser of their own class, not the system's; the client gives each item the
// rich parse in its place (the owner's DisabledTextAlphaMod and DisabledTextColourMod switches, or
// colour modulation ignored for an item without owner; line breaks on), which CEGUI's item
// measuring and drawing then use. An item is parsed anew when CEGUI has parsed it again (its text,
// font or colours changed) or what its parse depends on changed, before its list is drawn and when
// the list's contents change; the list is laid out again when an item's size may have changed.
// Items wrap their rich text: list box items when the list box's ItemWordWrap is on, at the width
// of its item area; tree items at the width their row leaves (ClientTree.h). Tooltips wrap their
// text at their MaxWidth when it or the text changes. Items with text parsing switched off, and
// all items while the rich parser is not the system's default, keep CEGUI's parse.
//
// The parsed texts of windows (other than static texts, which tick their own) and of their items
// tick on each window's update: countdowns count down and blinking text follows the shared blink
// alpha; the window is redrawn when its picture changes. Main thread only.
#include <CEGUI/widgets/TreeItem.h>

#include <cstdint>

namespace CEGUI {

class ListboxItem;
class Window;

class RichItemText {
public:
    // Subscribes to the lists' and tooltips' events; Remove lets go of them.
    static void Install();
    static void Remove();
};

// Gives the item the rich parse, wrapped at `wrap` pixels (0: not wrapped), unless it has it
// already and `force` is false. True when the item was parsed anew.
bool RefreshListItemText(ListboxItem* item, uint32_t wrap, bool force);
bool RefreshTreeItemText(TreeItem* item, uint32_t wrap, bool force);

// Brings every text item of a list box or multi-column list up to date and lays the list out
// again when one changed. True when one changed.
bool RefreshListItems(Window* list);

// Brings the items of a tree (`items`, its top level) up to date: an item at nesting depth d wraps
// at the width of its row, `itemAreaWidth` less d times `levelIndent`, the open/close button column
// `buttonColumn` and its icon (as wide as a line). True when one changed.
bool RefreshTreeItems(Window* tree, const TreeItem::LBItemList& items, float itemAreaWidth, float levelIndent,
                      float buttonColumn);

// Parses a tooltip's text anew and wraps it at its MaxWidth.
void WrapTooltipText(Window* tooltip);

// Ticks the countdowns and blinking pieces of a window's parsed text and of its items' by `elapsed`
// seconds. True when the window's picture changed.
bool TickWindowRichText(Window* window, float elapsed);

}  // namespace CEGUI
