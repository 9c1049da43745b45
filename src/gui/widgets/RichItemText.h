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
// alpha; the window is redrawn when its picture changes. Only the items whose text holds such a
// piece are visited, so an idle frame costs nothing per item. A countdown keeps counting when its
// item is parsed anew for a new width or new switches. Main thread only.
#include <CEGUI/widgets/TreeItem.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <typeinfo>

namespace CEGUI {

class ListboxItem;
class Window;

class RichItemText {
public:
    // Subscribes to the lists' and tooltips' events; Remove lets go of them.
    static void Install();
    static void Remove();
};

// A list that keeps its items' parsed texts and sizes itself (the client's list box, combo drop list
// and multi-column list): it follows its own content changes, and RefreshListItems hands it the
// bringing up to date of its items in place of walking them.
class ItemKeepingList {
public:
    // Parses anew and measures the items changed since they were measured and lays the list out
    // again when one changed. True when one changed.
    virtual bool refreshItems() = 0;

    // Something of one of the list's items was set (its text, font, colours...): the next
    // updatedItemData looks at it. Items not in the list are passed over.
    virtual void noteItemChange(const ListboxItem* item) = 0;

    // What CEGUI's handleUpdatedItemData does (the items sorted again where the list sorts them, the
    // scroll bars set up, the list redrawn), with the items measured again only where their parse
    // changed: the noted ones while the kept sizes follow the list's order, else every one whose
    // stamp changed.
    virtual void updatedItemData() = 0;

protected:
    ItemKeepingList() = default;
    ~ItemKeepingList() = default;
};

// Gives the item the rich parse, wrapped at `wrap` pixels (0: not wrapped), unless it has it
// already and `force` is false. True when the item was parsed anew.
bool RefreshListItemText(ListboxItem* item, uint32_t wrap, bool force);
bool RefreshTreeItemText(TreeItem* item, uint32_t wrap, bool force);

// Brings every text item of a list box or multi-column list up to date and lays the list out
// again when one changed. True when one changed.
bool RefreshListItems(Window* list);

// Brings a tree item at nesting depth `depth` up to date: it wraps at the width of its row,
// `areaWidth` less `depth` times `levelIndent`, the open/close button column `buttonColumn` and its
// icon (as wide as a line). True when it was parsed anew.
bool RefreshTreeItemAt(TreeItem* item, int depth, float areaWidth, float levelIndent, float buttonColumn, bool force);

// Records what the items of `owner` are parsed with (the wrap width, the nesting indentation, the
// owner's font and switches): true when that changed since the last call, so that its items are
// parsed anew (their countdowns going on). False while items keep CEGUI's parse.
bool ItemParseSettingsChanged(const Window* owner, uint32_t wrap, float indent);

// What identifies an item's parsed text as it is now: its first piece (address and class), the
// number of pieces and whether the item holds it as current. A stamp is taken (TakeStamp) of a parse
// whose first piece is of one of the client's classes: a rich piece, or a mark put before the
// library's own parse or an empty one. CEGUI drops an item's parse when its text, font or colours
// change and makes its own parse anew (freeing the old pieces before it makes the new ones, which may
// land at the same addresses) only of pieces of its own classes, and the client stamps every parse
// it makes; so a stamp differs from the one taken whenever the item was parsed anew since, and a
// list measures the item again.
struct ItemParseStamp {
    const void* first = nullptr;  // the first piece, and its class
    const std::type_info* type = nullptr;
    size_t count = 0;
    bool valid = false;
    bool operator==(const ItemParseStamp& o) const {
        return first == o.first && type == o.type && count == o.count && valid == o.valid;
    }
    bool operator!=(const ItemParseStamp& o) const { return !(*this == o); }
};
// The stamp of the item's parse as it is; an item of a class other than the text item's has the
// same stamp always (it is measured once).
ItemParseStamp StampOf(const ListboxItem* item);
ItemParseStamp StampOf(const TreeItem* item);
// Makes the item's parse current (CEGUI's own, where the client leaves it that) and marks it where
// its first piece is not the client's; its stamp.
ItemParseStamp TakeStamp(ListboxItem* item);
ItemParseStamp TakeStamp(TreeItem* item);

// Items leaving their list: their ticking pieces are ticked no more. The tree's are those for which
// `gone` is true; HasTickingTreeItems tells whether any of a tree's are noted.
void ForgetTickingItem(const Window* owner, const ListboxItem* item);
void ForgetTickingTreeItems(const Window* owner, const std::function<bool(const TreeItem*)>& gone);
bool HasTickingTreeItems(const Window* owner);

// Parses a tooltip's text anew and wraps it at its MaxWidth, with room for its outline.
void WrapTooltipText(Window* tooltip);

// Ticks the countdowns and blinking pieces of a window's parsed text and of those of its items that
// hold any (noted when they are parsed) by `elapsed` seconds. True when the window's picture changed.
bool TickWindowRichText(Window* window, float elapsed);

}  // namespace CEGUI
