// The list items: the entries of the library's lists and tree items that take items in or let them go
// keep an item in one list at a time, and the items a list deletes dead (GuiListItems.h).
#include "gui/scripting/GuiListItems.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/Window.h>
#include <CEGUI/widgets/ListboxItem.h>
#include <CEGUI/widgets/Tree.h>
#include <CEGUI/widgets/TreeItem.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace gui {

namespace {

// The entries of the library's lists (list box, combo box, multi-column list, tree) and of its tree
// items that take items in or let them go (GuiListItems.h). An item naming an owner is in a list
// already and is refused; so is a tree item's own addItem or removeItem while it is in no tree (the
// library takes its owner for the tree). After the call, the items that left the list are dead when
// the library deleted them and name no owner otherwise.
enum ListItemCall { kItemsIn = 1, kItemsOut = 2 };

int ListItemCallKind(const char* name) {
    for (const char* in : {"addItem", "insertItem", "addRow", "insertRow"})
        if (std::strcmp(name, in) == 0)
            return kItemsIn;
    for (const char* out : {"removeItem", "resetList", "removeRow", "removeColumn", "removeColumnWithID"})
        if (std::strcmp(name, out) == 0)
            return kItemsOut;
    return std::strcmp(name, "setItem") == 0 ? kItemsIn | kItemsOut : 0;
}

bool HasChild(CEGUI::TreeItem* parent, const CEGUI::TreeItem* child) {
    const CEGUI::TreeItem::LBItemList& below = parent->getItemList();
    return std::find(below.begin(), below.end(), child) != below.end();
}

// Upvalue 1: the guarded entry; 2: its name; 3: its kind (ListItemCall).
int ListItemEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    CEGUI::Window* list = LibraryObjectAt<CEGUI::Window>(L, 1, "const CEGUI::Window");
    CEGUI::TreeItem* parent = list ? nullptr : LibraryObjectAt<CEGUI::TreeItem>(L, 1, "const CEGUI::TreeItem");
    if (!list && !parent)
        return CallWrappedEntry(L);
    if (parent && !dynamic_cast<const CEGUI::Tree*>(OwnerOf(parent)))
        return luaL_error(L, "error in function '%s': the tree item is in no tree (add it to a tree first)", entry);
    // The item an entry takes in: its first item argument.
    CEGUI::ListboxItem* listItem = nullptr;
    CEGUI::TreeItem* treeItem = nullptr;
    for (int i = 2, top = lua_gettop(L); (kind & kItemsIn) && i <= top && !listItem && !treeItem; ++i) {
        listItem = LibraryObjectAt<CEGUI::ListboxItem>(L, i, "const CEGUI::ListboxItem");
        treeItem = listItem ? nullptr : LibraryObjectAt<CEGUI::TreeItem>(L, i, "const CEGUI::TreeItem");
        if ((listItem && OwnerOf(listItem)) || (treeItem && OwnerOf(treeItem)))
            return luaL_error(
                L,
                "error in function '%s': argument #%d is an item of a list already (an item is in one list at a time)",
                entry, i);
    }
    bool failed = false;
    {
        const std::vector<HeldListItem> before =
            (kind & kItemsOut) ? (list ? ItemsHeldBy(list) : ItemsBelow(parent)) : std::vector<HeldListItem>();
        failed = CallWrappedEntryProtected(L);
        if (!before.empty())
            ItemsLeft(before, list ? ItemsHeldBy(list) : ItemsBelow(parent));
        // A tree item brings the items below it into the tree; an item the call did not take (it
        // failed) stays the script's.
        const CEGUI::Window* tree = list ? list : OwnerOf(parent);
        if (treeItem && OwnerOf(treeItem) == tree)
            SetOwnerBelow(treeItem, tree);
        if (failed && listItem && OwnerOf(listItem) && !ListHolds(list, listItem))
            listItem->setOwnerWindow(nullptr);
        if (failed && treeItem && OwnerOf(treeItem) && !(list ? ListHolds(list, treeItem) : HasChild(parent, treeItem)))
            treeItem->setOwnerWindow(nullptr);
    }
    return failed ? lua_error(L) : lua_gettop(L);
}

// A list sets its items' owner as it takes them: a script setting one would let an item into two
// lists, or give a tree item a window for its tree.
int OwnerSettingEntry(lua_State* L) {
    return luaL_error(L, "error in function 'setOwnerWindow': a list sets the owner of its items as it takes them");
}

int ListItemRowKind(const GuardedEntryPlace& entry) {
    return entry.library ? ListItemCallKind(entry.name) : 0;
}

int OwnerSettingKind(const GuardedEntryPlace& entry) {
    return entry.library && std::strcmp(entry.name, "setOwnerWindow") == 0 &&
           (entry.className == "CEGUI::ListboxItem" || entry.className == "CEGUI::TreeItem");
}

const EntryWrapperRow kListItemRows[] = {
    {&ListItemRowKind, &ListItemEntry, EntryWrapping::kAround},
    {&OwnerSettingKind, &OwnerSettingEntry, EntryWrapping::kInstead},
};

}  // namespace

const EntryWrapperRows kListItemEntryRows = {kListItemRows, std::size(kListItemRows)};

}  // namespace gui
