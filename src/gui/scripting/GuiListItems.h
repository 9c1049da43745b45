#pragma once
// The items CEGUI's list widgets hold (list box, combo box, multi-column list, tree, and the items
// below a tree item) and what becomes of them when they leave a list. The library deletes an item
// that leaves marked auto-deleted (the default) together with the auto-deleted items below it, and
// leaves the others to whoever made them, still naming the list as their owner; a list's items go
// when the list is freed, after its destruction started. An item that names an owner is in a list:
// one item in two lists would be deleted twice or drawn after it was freed, and a tree item uses its
// owner as its tree. So the script guard (GuiListItemEntries.cpp) lets an item into a list only while
// it names no owner, and what these functions do after a list lets items go keeps that true: the
// values of deleted items go dead (foundation/ScriptValues.h), and the items that live on name no
// owner, nor do the items below them.
#include <CEGUI/String.h>

#include <utility>
#include <vector>

namespace CEGUI {
class Font;
class ListboxItem;
class Tree;
class TreeItem;
class Window;
}  // namespace CEGUI

namespace gui {

struct OwnedListItem {
    CEGUI::ListboxItem* listItem = nullptr;  // one of the two
    CEGUI::TreeItem* treeItem = nullptr;
    bool autoDeleted = false;
    int parent = -1;  // index of the tree item it is below; -1 for an item of the list itself
    // The list (or tree) it named when collected.
    const CEGUI::Window* owner = nullptr;

    const void* Address() const;
};

// Every item `list` holds (a tree's with all the items below them), each after the item it is below;
// empty for a window that is no list.
std::vector<OwnedListItem> ItemsOwnedBy(const CEGUI::Window* list);
// The items below `item`, each after the item it is below (`item` itself is not among them).
std::vector<OwnedListItem> ItemsBelow(CEGUI::TreeItem* item);

// `item` as OwnedListItem holds it (a list item has no items below it).
OwnedListItem OwnedItemOf(CEGUI::ListboxItem* item);
// `item` and the items below it, each after the item it is below.
std::vector<OwnedListItem> ItemAndItemsBelow(CEGUI::TreeItem* item);
// Whether `item` is one of the tree's own items (not one below another item).
bool IsTopItemOf(const CEGUI::Tree& tree, const CEGUI::TreeItem* item);

// The items a call is about to take out of their list, known before it runs (the item it removes,
// the one it replaces, a row, a column, or all of them): those the library will delete
// (auto-deleted, and below an item it deletes or taken out themselves) go dead now, before any
// handler of the change can reach them; the other list items name no owner from now (the library
// clears the owner of some it lets go, not those of resetList or of a multi-column list). Returns,
// for each item, whether it went dead.
std::vector<bool> ItemsAboutToLeave(const std::vector<OwnedListItem>& leaving);
// Once the call is done: the items that left and live on, and everything below them, name no owner,
// unless a handler of the change put one back into a list meanwhile (the owners were cleared before
// it ran: a list item's by ItemsAboutToLeave, a tree item's by the tree): an item naming a list stays
// that list's. After a call that `failed`, an item its list kept names it.
void ItemsHaveLeft(const std::vector<OwnedListItem>& leaving, const std::vector<bool>& deleted, bool failed);

// `list` is being destroyed (it is freed later): the items it will delete go dead now, and the
// others are taken out of it (and out of the deleted items they are below) with no owner, so that
// they are free to join another list whatever the script does with them meanwhile.
void ReleaseItemsOfDestroyedList(CEGUI::Window* list);

// The owner of `item` (an item, or its list) and whether it is a list that `item` is in.
const CEGUI::Window* OwnerOf(const CEGUI::ListboxItem* item);
const CEGUI::Window* OwnerOf(CEGUI::TreeItem* item);
bool ListHolds(const CEGUI::Window* list, const CEGUI::ListboxItem* item);
bool ListHolds(const CEGUI::Window* list, CEGUI::TreeItem* item);

// Every item below `item` names `owner` (a tree item added to a tree brings the items below it).
void SetOwnerBelow(CEGUI::TreeItem* item, const CEGUI::Window* owner);

// The fonts and images the items name, kept as scripts make and change them (every item is made by
// a script, through CEGUI.createListboxTextItem or CEGUI.createTreeItem, and changed through its
// setters), so that a font's or an image's destruction asks only the items that name it, in a list or
// in none. An item names its own font, its selection brush, a tree item's icon, and every value of
// its text's markup (a parsed item keeps pointers to the images and fonts its tags name). The items a
// list deletes are forgotten as they go dead. Main thread only.
void NoteItemNames(CEGUI::ListboxItem* item);
void NoteItemNames(CEGUI::TreeItem* item);
// Once the fonts in `freed` (each with its name) are gone: the item holds the font now defined under
// the name of its own font when that is among them (none when no font has the name), or its own font
// again, and parses its text again (it keeps pointers to the fonts it was parsed with, its owner's
// or the default one included).
void SetItemFontAgain(const OwnedListItem& item,
                      const std::vector<std::pair<const CEGUI::Font*, CEGUI::String>>& freed);
// Every item is forgotten (the GUI ends).
void ForgetAllItemNames();

// The live items naming the font or the image `name`.
std::vector<OwnedListItem> ItemsNamingFont(const CEGUI::String& name);
std::vector<OwnedListItem> ItemsNamingImage(const CEGUI::String& name);
// Every live item made (for a change that reaches all of them: the GUI's default font replaced).
std::vector<OwnedListItem> AllItems();

}  // namespace gui
