#include "gui/scripting/GuiListItems.h"

#include "foundation/ScriptValues.h"
#include "gui/text/GuiString.h"

#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/Image.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxItem.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/Tree.h>
#include <CEGUI/widgets/TreeItem.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace gui {

namespace {

// A tree's own items are a protected member of the tree.
struct OwnedItemsTreeAccess : CEGUI::Tree {
    using CEGUI::Tree::d_listItems;
};

// Appends `top` and the items below it, each after its parent, walking without recursion (a script
// may nest items deeply); an item met twice is not walked again.
void CollectTreeItems(CEGUI::TreeItem* top, int parent, std::vector<OwnedListItem>& out,
                      std::unordered_set<const void*>& seen) {
    std::vector<std::pair<CEGUI::TreeItem*, int>> pending{{top, parent}};
    while (!pending.empty()) {
        const std::pair<CEGUI::TreeItem*, int> next = pending.back();
        pending.pop_back();
        if (!next.first || !seen.insert(next.first).second)
            continue;
        OwnedListItem owned;
        owned.treeItem = next.first;
        owned.autoDeleted = next.first->isAutoDeleted();
        owned.parent = next.second;
        owned.owner = next.first->getOwnerWindow();
        out.push_back(owned);
        const int index = static_cast<int>(out.size()) - 1;
        const CEGUI::TreeItem::LBItemList& below = next.first->getItemList();
        for (auto child = below.rbegin(); child != below.rend(); ++child)
            pending.emplace_back(*child, index);
    }
}

void AddListItem(CEGUI::ListboxItem* item, std::vector<OwnedListItem>& out) {
    if (item)
        out.push_back(OwnedItemOf(item));
}

template <typename List>
void CollectIndexedItems(const List& list, std::vector<OwnedListItem>& out) {
    for (size_t i = 0, count = list.getItemCount(); i < count; ++i)
        AddListItem(list.getListboxItemFromIndex(i), out);
}

void ClearOwner(const OwnedListItem& owned) {
    if (owned.listItem)
        owned.listItem->setOwnerWindow(nullptr);
    else if (owned.treeItem)
        owned.treeItem->setOwnerWindow(nullptr);
}

// ---- The names the items use ------------------------------------------------------------------------------
// An item's own font and a tree item's icon have no getters (getFont answers the owner's font when
// the item has none).
struct ItemFontAccess : CEGUI::ListboxTextItem {
    using CEGUI::ListboxTextItem::d_font;
};
struct TreeItemAccess : CEGUI::TreeItem {
    using CEGUI::TreeItem::d_font;
    using CEGUI::TreeItem::d_iconImage;
};

struct ItemNames {
    OwnedListItem item;  // which of the two, as made
    std::vector<CEGUI::String> fonts;
    std::vector<CEGUI::String> images;
};

using Namers = std::map<CEGUI::String, std::set<const void*>>;

struct ItemNameIndex {
    std::unordered_map<const void*, ItemNames> items;
    Namers fonts;
    Namers images;
};

ItemNameIndex& TheItemNames() {
    static ItemNameIndex* index = new ItemNameIndex();
    return *index;
}

void Unlist(Namers& namers, const std::vector<CEGUI::String>& names, const void* item) {
    for (const CEGUI::String& name : names) {
        auto at = namers.find(name);
        if (at == namers.end())
            continue;
        at->second.erase(item);
        if (at->second.empty())
            namers.erase(at);
    }
}

void ForgetItemNames(const void* item) {
    ItemNameIndex& index = TheItemNames();
    auto at = index.items.find(item);
    if (at == index.items.end())
        return;
    Unlist(index.fonts, at->second.fonts, item);
    Unlist(index.images, at->second.images, item);
    index.items.erase(at);
}

// The value of every tag of `text`'s markup ("[image='Pic']" gives "Pic"): the images and fonts it may
// name. A colour's value is among them too, which at most keeps an image of that name from going.
void AddMarkupValues(const CEGUI::String& text, std::vector<CEGUI::String>& out) {
    for (size_t at = text.find('['); at != CEGUI::String::npos; at = text.find('[', at + 1)) {
        const size_t end = text.find(']', at);
        if (end == CEGUI::String::npos)
            return;
        const size_t equals = text.find('=', at);
        if (equals == CEGUI::String::npos || equals > end)
            continue;
        size_t first = equals + 1, last = end;
        while (first < last && (text[first] == ' ' || text[first] == '\'' || text[first] == '"'))
            ++first;
        while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\'' || text[last - 1] == '"'))
            --last;
        if (last > first)
            out.push_back(text.substr(first, last - first));
    }
}

void AddName(std::vector<CEGUI::String>& out, const CEGUI::Image* image) {
    if (image)
        out.push_back(image->getName());
}

void AddName(std::vector<CEGUI::String>& out, const CEGUI::Font* font) {
    if (font)
        out.push_back(font->getName());
}

void IndexItemNames(const void* address, ItemNames names) {
    ForgetItemNames(address);
    ItemNameIndex& index = TheItemNames();
    for (std::vector<CEGUI::String>* list : {&names.fonts, &names.images})
        CEGUI::SortUniqueStrings(*list);
    for (const CEGUI::String& name : names.fonts)
        index.fonts[name].insert(address);
    for (const CEGUI::String& name : names.images)
        index.images[name].insert(address);
    index.items.emplace(address, std::move(names));
}

OwnedListItem OwnedNow(const OwnedListItem& made) {
    if (made.listItem)
        return OwnedItemOf(made.listItem);
    OwnedListItem owned;
    owned.treeItem = made.treeItem;
    owned.autoDeleted = made.treeItem->isAutoDeleted();
    owned.owner = made.treeItem->getOwnerWindow();
    return owned;
}

std::vector<OwnedListItem> ItemsNamed(const Namers& namers, const CEGUI::String& name) {
    std::vector<OwnedListItem> items;
    auto at = namers.find(name);
    if (at == namers.end())
        return items;
    for (const void* address : at->second) {
        items.push_back(OwnedNow(TheItemNames().items.at(address).item));
    }
    return items;
}

// Which items of `items` (a snapshot, parents first) the library deletes when those in `left` leave
// their list: an auto-deleted item that left itself, or whose parent is deleted.
std::vector<bool> DeletedItems(const std::vector<OwnedListItem>& items, const std::vector<bool>& left) {
    std::vector<bool> deleted(items.size(), false);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!left[i] || !items[i].autoDeleted)
            continue;
        const int parent = items[i].parent;
        const bool parentLeft = parent >= 0 && left[static_cast<size_t>(parent)];
        deleted[i] = !parentLeft || deleted[static_cast<size_t>(parent)];
    }
    return deleted;
}

}  // namespace

const void* OwnedListItem::Address() const {
    return listItem ? static_cast<const void*>(listItem) : static_cast<const void*>(treeItem);
}

std::vector<OwnedListItem> ItemsOwnedBy(const CEGUI::Window* list) {
    std::vector<OwnedListItem> items;
    if (const auto* box = dynamic_cast<const CEGUI::Listbox*>(list)) {
        CollectIndexedItems(*box, items);
    } else if (const auto* combo = dynamic_cast<const CEGUI::Combobox*>(list)) {
        // A combo box's items are its drop list's: one made without a look has none, and a script may have
        // destroyed it or taken it away (the combo box's own calls then raise).
        if (combo->isChild(CEGUI::Combobox::DropListName))
            if (const auto* drop = dynamic_cast<const CEGUI::Listbox*>(combo->getChild(CEGUI::Combobox::DropListName)))
                CollectIndexedItems(*drop, items);
    } else if (const auto* grid = dynamic_cast<const CEGUI::MultiColumnList*>(list)) {
        for (CEGUI::uint row = 0, rows = grid->getRowCount(); row < rows; ++row)
            for (CEGUI::uint column = 0, columns = grid->getColumnCount(); column < columns; ++column)
                AddListItem(grid->getItemAtGridReference(CEGUI::MCLGridRef(row, column)), items);
    } else if (const auto* tree = dynamic_cast<const CEGUI::Tree*>(list)) {
        std::unordered_set<const void*> seen;
        for (CEGUI::TreeItem* top : tree->*(&OwnedItemsTreeAccess::d_listItems))
            CollectTreeItems(top, -1, items, seen);
    }
    return items;
}

std::vector<OwnedListItem> ItemsBelow(CEGUI::TreeItem* item) {
    std::vector<OwnedListItem> items;
    if (!item)
        return items;
    std::unordered_set<const void*> seen{item};
    for (CEGUI::TreeItem* child : item->getItemList())
        CollectTreeItems(child, -1, items, seen);
    return items;
}

OwnedListItem OwnedItemOf(CEGUI::ListboxItem* item) {
    OwnedListItem owned;
    owned.listItem = item;
    owned.autoDeleted = item->isAutoDeleted();
    owned.owner = item->getOwnerWindow();
    return owned;
}

std::vector<OwnedListItem> ItemAndItemsBelow(CEGUI::TreeItem* item) {
    std::vector<OwnedListItem> items;
    std::unordered_set<const void*> seen;
    CollectTreeItems(item, -1, items, seen);
    return items;
}

std::vector<bool> ItemsAboutToLeave(const std::vector<OwnedListItem>& leaving) {
    const std::vector<bool> deleted = DeletedItems(leaving, std::vector<bool>(leaving.size(), true));
    for (size_t i = 0; i < leaving.size(); ++i) {
        if (deleted[i]) {
            ScriptValues::Gone(leaving[i].Address());
            ForgetItemNames(leaving[i].Address());
        } else if (leaving[i].listItem)
            leaving[i].listItem->setOwnerWindow(nullptr);
    }
    return deleted;
}

bool IsTopItemOf(const CEGUI::Tree& tree, const CEGUI::TreeItem* item) {
    const auto& top = tree.*(&OwnedItemsTreeAccess::d_listItems);
    return std::find(top.begin(), top.end(), item) != top.end();
}

void ItemsHaveLeft(const std::vector<OwnedListItem>& leaving, const std::vector<bool>& deleted, bool failed) {
    // A list item that left names no owner now (ItemsAboutToLeave cleared it): one naming a list was
    // put back by a handler of the change, and stays. A call that failed may have kept an item: it
    // names its list again.
    // Tree items below one that left still name the tree; those the tree holds again (put back) stay
    // its, the others are cleared: the tree's items tell, gathered once per tree.
    const CEGUI::Window* gathered = nullptr;
    std::unordered_set<const void*> owned;
    for (size_t i = 0; i < leaving.size(); ++i) {
        const OwnedListItem& item = leaving[i];
        // An item the library was to delete that a failed call left in its list lives on: it names
        // what it named before.
        if (deleted[i] && failed && item.owner &&
            (item.listItem ? ListHolds(item.owner, item.listItem) : ListHolds(item.owner, item.treeItem))) {
            if (item.listItem)
                NoteItemNames(item.listItem);
            else
                NoteItemNames(item.treeItem);
        }
        if (deleted[i] || !item.owner)
            continue;
        if (item.listItem) {
            if (failed && !OwnerOf(item.listItem) && ListHolds(item.owner, item.listItem))
                item.listItem->setOwnerWindow(item.owner);
            continue;
        }
        const CEGUI::Window* owner = OwnerOf(item.treeItem);
        if (owner != item.owner)
            continue;
        if (owner != gathered) {
            owned.clear();
            for (const OwnedListItem& in : ItemsOwnedBy(owner))
                owned.insert(in.Address());
            gathered = owner;
        }
        if (!owned.count(item.Address()))
            ClearOwner(item);
    }
}

void ReleaseItemsOfDestroyedList(CEGUI::Window* list) {
    const std::vector<OwnedListItem> items = ItemsOwnedBy(list);
    if (items.empty())
        return;
    const std::vector<bool> leaving(items.size(), true);
    const std::vector<bool> deleted = DeletedItems(items, leaving);
    for (size_t i = 0; i < items.size(); ++i) {
        const OwnedListItem& owned = items[i];
        if (deleted[i]) {
            ScriptValues::Gone(owned.Address());
            ForgetItemNames(owned.Address());
            continue;
        }
        ClearOwner(owned);
        // An item of the list itself, or below an item the list deletes, is taken out of what holds
        // it; below an item that lives on, it stays with that item.
        if (owned.parent >= 0 && !deleted[static_cast<size_t>(owned.parent)])
            continue;
        if (owned.parent >= 0) {
            CEGUI::TreeItem::LBItemList& siblings = items[static_cast<size_t>(owned.parent)].treeItem->getItemList();
            siblings.erase(std::remove(siblings.begin(), siblings.end(), owned.treeItem), siblings.end());
        } else if (auto* box = dynamic_cast<CEGUI::Listbox*>(list)) {
            box->removeItem(owned.listItem);
        } else if (auto* combo = dynamic_cast<CEGUI::Combobox*>(list)) {
            combo->removeItem(owned.listItem);
        } else if (auto* grid = dynamic_cast<CEGUI::MultiColumnList*>(list)) {
            grid->setItem(nullptr, grid->getItemGridReference(owned.listItem));
        } else if (auto* tree = dynamic_cast<CEGUI::Tree*>(list)) {
            tree->removeItem(owned.treeItem);
        }
    }
}

const CEGUI::Window* OwnerOf(const CEGUI::ListboxItem* item) {
    return item ? item->getOwnerWindow() : nullptr;
}

const CEGUI::Window* OwnerOf(CEGUI::TreeItem* item) {
    return item ? item->getOwnerWindow() : nullptr;
}

bool ListHolds(const CEGUI::Window* list, const CEGUI::ListboxItem* item) {
    const std::vector<OwnedListItem> items = ItemsOwnedBy(list);
    return std::any_of(items.begin(), items.end(), [item](const OwnedListItem& h) { return h.listItem == item; });
}

bool ListHolds(const CEGUI::Window* list, CEGUI::TreeItem* item) {
    const std::vector<OwnedListItem> items = ItemsOwnedBy(list);
    return std::any_of(items.begin(), items.end(), [item](const OwnedListItem& h) { return h.treeItem == item; });
}

void SetOwnerBelow(CEGUI::TreeItem* item, const CEGUI::Window* owner) {
    for (const OwnedListItem& owned : ItemsBelow(item))
        owned.treeItem->setOwnerWindow(owner);
}

void NoteItemNames(CEGUI::ListboxItem* item) {
    if (!item)
        return;
    ItemNames names;
    names.item.listItem = item;
    AddName(names.images, item->getSelectionBrushImage());
    if (auto* text = dynamic_cast<CEGUI::ListboxTextItem*>(item)) {
        AddName(names.fonts, text->*(&ItemFontAccess::d_font));
        if (text->isTextParsingEnabled()) {
            AddMarkupValues(text->getText(), names.fonts);
            AddMarkupValues(text->getText(), names.images);
        }
    }
    IndexItemNames(item, std::move(names));
}

void NoteItemNames(CEGUI::TreeItem* item) {
    if (!item)
        return;
    ItemNames names;
    names.item.treeItem = item;
    AddName(names.images, item->getSelectionBrushImage());
    AddName(names.images, item->*(&TreeItemAccess::d_iconImage));
    AddName(names.fonts, item->*(&TreeItemAccess::d_font));
    // A tree item's text is always parsed.
    AddMarkupValues(item->getText(), names.fonts);
    AddMarkupValues(item->getText(), names.images);
    IndexItemNames(item, std::move(names));
}

void SetItemFontAgain(const OwnedListItem& item,
                      const std::vector<std::pair<const CEGUI::Font*, CEGUI::String>>& freed) {
    auto* text = dynamic_cast<CEGUI::ListboxTextItem*>(item.listItem);
    if (!text && !item.treeItem)
        return;
    const CEGUI::Font* own = text ? text->*(&ItemFontAccess::d_font) : item.treeItem->*(&TreeItemAccess::d_font);
    for (const auto& font : freed) {
        if (own == font.first) {
            CEGUI::FontManager& fonts = CEGUI::FontManager::getSingleton();
            own = fonts.isDefined(font.second) ? &fonts.get(font.second) : nullptr;
            break;
        }
    }
    if (text)
        text->setFont(const_cast<CEGUI::Font*>(own));
    else
        item.treeItem->setFont(own);
}

void ForgetAllItemNames() {
    TheItemNames() = ItemNameIndex();
}

std::vector<OwnedListItem> ItemsNamingFont(const CEGUI::String& name) {
    return ItemsNamed(TheItemNames().fonts, name);
}

std::vector<OwnedListItem> ItemsNamingImage(const CEGUI::String& name) {
    return ItemsNamed(TheItemNames().images, name);
}

std::vector<OwnedListItem> AllItems() {
    std::vector<OwnedListItem> items;
    for (const auto& entry : TheItemNames().items)
        items.push_back(OwnedNow(entry.second.item));
    return items;
}

}  // namespace gui
