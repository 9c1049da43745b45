// The list items: the entries of the library's lists and tree items that take items in or let them go
// keep an item in one list at a time, and the items a list deletes dead (GuiListItems.h).
#include "game/script/ScriptErrors.h"
#include "gui/scripting/GuiListItems.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/widgets/RichItemText.h"

#include <CEGUI/Window.h>
#include <CEGUI/widgets/ComboDropList.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxItem.h>
#include <CEGUI/widgets/MultiColumnList.h>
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
// library takes its owner for the tree). The items a call lets go are known before it runs, and only
// those are looked at: the item removeItem names, the one setItem replaces, a row, a column; all of
// them for resetList. Those the library deletes go dead before the call, since the list's own
// handlers of the change run inside it; after the call, the others name no owner.
enum ListItemCall {
    kItemsIn = 1,
    kOneItemOut = 2,
    kReplacesItem = 4,
    kRowOut = 8,
    kColumnOut = 16,
    kColumnWithIdOut = 32,
    kAllOut = 64
};

int ListItemCallKind(const char* name) {
    for (const char* in : {"addItem", "insertItem", "addRow", "insertRow"})
        if (std::strcmp(name, in) == 0)
            return kItemsIn;
    if (std::strcmp(name, "removeItem") == 0)
        return kOneItemOut;
    if (std::strcmp(name, "setItem") == 0)
        return kItemsIn | kReplacesItem;
    if (std::strcmp(name, "removeRow") == 0)
        return kRowOut;
    if (std::strcmp(name, "removeColumn") == 0)
        return kColumnOut;
    if (std::strcmp(name, "removeColumnWithID") == 0)
        return kColumnWithIdOut;
    return std::strcmp(name, "resetList") == 0 ? kAllOut : 0;
}

bool HasChild(CEGUI::TreeItem* parent, const CEGUI::TreeItem* child) {
    const CEGUI::TreeItem::LBItemList& below = parent->getItemList();
    return std::find(below.begin(), below.end(), child) != below.end();
}

// The number at `index` as the library's entries take an index or an id; false for what they would
// not take as one (no number, negative, too large).
bool IndexArgument(lua_State* L, int index, CEGUI::uint& out) {
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    const lua_Number value = lua_tonumber(L, index);
    if (!(value >= 0 && value < 4294967296.0))
        return false;
    out = static_cast<CEGUI::uint>(value);
    return true;
}

// The index of the column whose id is `id`, as getColumnWithID finds it, without the exception
// (and the library's log line) for none; false for none.
bool ColumnWithId(const CEGUI::MultiColumnList& grid, CEGUI::uint id, CEGUI::uint& index) {
    for (CEGUI::uint i = 0, columns = grid.getColumnCount(); i < columns; ++i)
        if (grid.getHeaderSegmentForColumn(i).getID() == id) {
            index = i;
            return true;
        }
    return false;
}

// The cell setItem(item, gridReference) or setItem(item, columnId, row) names; false when there is
// none (the entry refuses the call).
bool ReplacedCell(lua_State* L, const CEGUI::MultiColumnList& grid, CEGUI::MCLGridRef& cell) {
    if (const auto* ref = LibraryObjectAt<CEGUI::MCLGridRef>(L, 3, "const CEGUI::MCLGridRef")) {
        cell = *ref;
    } else {
        CEGUI::uint id = 0, row = 0, column = 0;
        if (!IndexArgument(L, 3, id) || !IndexArgument(L, 4, row) || !ColumnWithId(grid, id, column))
            return false;
        cell = CEGUI::MCLGridRef(row, column);
    }
    return cell.row < grid.getRowCount() && cell.column < grid.getColumnCount();
}

// The items the call at hand takes out of `list` (or out of the tree item `parent`), each after the
// item it is below; `passed` is set to the argument that names one of them (removeItem's item).
std::vector<OwnedListItem> ItemsTheCallLetsGo(lua_State* L, int kind, CEGUI::Window* list, CEGUI::TreeItem* parent,
                                              int& passed) {
    std::vector<OwnedListItem> leaving;
    passed = 0;
    if (kind & kAllOut)
        return list ? ItemsOwnedBy(list) : ItemsBelow(parent);
    if (kind & kOneItemOut) {
        if (auto* item = LibraryObjectAt<CEGUI::ListboxItem>(L, 2, "const CEGUI::ListboxItem")) {
            const auto* box = dynamic_cast<const CEGUI::Listbox*>(list);
            const auto* combo = dynamic_cast<const CEGUI::Combobox*>(list);
            if ((box && box->isListboxItemInList(item)) || (combo && combo->isListboxItemInList(item)))
                leaving.push_back(OwnedItemOf(item));
        } else if (auto* treeItem = LibraryObjectAt<CEGUI::TreeItem>(L, 2, "const CEGUI::TreeItem")) {
            // A tree removes an item of its own, not one below another item.
            bool owned = false;
            if (parent) {
                owned = HasChild(parent, treeItem);
            } else if (const auto* tree = dynamic_cast<const CEGUI::Tree*>(list)) {
                owned = IsTopItemOf(*tree, treeItem);
            }
            if (owned)
                leaving = ItemAndItemsBelow(treeItem);
        }
        if (!leaving.empty())
            passed = 2;
        return leaving;
    }
    const auto* grid = dynamic_cast<const CEGUI::MultiColumnList*>(list);
    if (!grid)
        return leaving;
    const auto add = [&](CEGUI::uint row, CEGUI::uint column) {
        if (CEGUI::ListboxItem* item = grid->getItemAtGridReference(CEGUI::MCLGridRef(row, column)))
            leaving.push_back(OwnedItemOf(item));
    };
    CEGUI::uint index = 0;
    if (kind & kReplacesItem) {
        CEGUI::MCLGridRef cell(0, 0);
        if (ReplacedCell(L, *grid, cell))
            add(cell.row, cell.column);
    } else if ((kind & kRowOut) && IndexArgument(L, 2, index) && index < grid->getRowCount()) {
        for (CEGUI::uint column = 0, columns = grid->getColumnCount(); column < columns; ++column)
            add(index, column);
    } else if (kind & (kColumnOut | kColumnWithIdOut)) {
        CEGUI::uint id = 0;
        const bool found = (kind & kColumnOut) ? IndexArgument(L, 2, index)
                                               : IndexArgument(L, 2, id) && ColumnWithId(*grid, id, index);
        if (found && index < grid->getColumnCount())
            for (CEGUI::uint row = 0, rows = grid->getRowCount(); row < rows; ++row)
                add(row, index);
    }
    return leaving;
}

// The script's values of the item at `index` go dead before the call, yet the entry must be given the
// item: it gets a box of its own, which the scripts never see. Returns the box's reference in the
// registry, for ForgetPrivateBox.
int PassInPrivateBox(lua_State* L, int index) {
    void* object = *static_cast<void**>(lua_touserdata(L, index));
    lua_getmetatable(L, index);
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = object;
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_replace(L, index);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Empties the box PassInPrivateBox made, so that collecting it frees nothing.
void ForgetPrivateBox(lua_State* L, int reference) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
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
        return scripterrors::RaiseFormatted(
            L, "error in function '%s': the tree item is in no tree (add it to a tree first)", entry);
    // The item an entry takes in: its first item argument.
    CEGUI::ListboxItem* listItem = nullptr;
    CEGUI::TreeItem* treeItem = nullptr;
    for (int i = 2, top = lua_gettop(L); (kind & kItemsIn) && i <= top && !listItem && !treeItem; ++i) {
        listItem = LibraryObjectAt<CEGUI::ListboxItem>(L, i, "const CEGUI::ListboxItem");
        treeItem = listItem ? nullptr : LibraryObjectAt<CEGUI::TreeItem>(L, i, "const CEGUI::TreeItem");
        if ((listItem && OwnerOf(listItem)) || (treeItem && OwnerOf(treeItem)))
            return scripterrors::RaiseFormatted(
                L,
                "error in function '%s': argument #%d is an item of a list already (an item is in one list at a time)",
                entry, i);
    }
    bool failed = false;
    {
        int passed = 0;
        const std::vector<OwnedListItem> leaving =
            (kind & ~kItemsIn) ? ItemsTheCallLetsGo(L, kind, list, parent, passed) : std::vector<OwnedListItem>();
        const int privateBox = passed ? PassInPrivateBox(L, passed) : LUA_NOREF;
        const std::vector<bool> deleted = ItemsAboutToLeave(leaving);
        // The results are above the arguments' place: emptying the box touches none of them.
        failed = CallWrappedEntryProtected(L);
        if (privateBox != LUA_NOREF)
            ForgetPrivateBox(L, privateBox);
        ItemsHaveLeft(leaving, deleted, failed);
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
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

// A list sets its items' owner as it takes them: a script setting one would let an item into two
// lists, or give a tree item a window for its tree.
int OwnerSettingEntry(lua_State* L) {
    return scripterrors::RaiseFormatted(
        L, "error in function 'setOwnerWindow': a list sets the owner of its items as it takes them");
}

int ListItemRowKind(const GuardedEntryPlace& entry) {
    return entry.library ? ListItemCallKind(entry.name) : 0;
}

int OwnerSettingKind(const GuardedEntryPlace& entry) {
    return entry.library && std::strcmp(entry.name, "setOwnerWindow") == 0 &&
           (entry.className == "CEGUI::ListboxItem" || entry.className == "CEGUI::TreeItem");
}

// The client's lists keep their items' sizes (RichItemText.h), but the library's
// handleUpdatedItemData and handleUpdatedListItemData are not virtual: called on such a list, they
// measure every item. A script's call goes to the list's own update instead, which measures again
// only the items whose parse changed; the items' setters note the item for it.
enum ItemDataUpdateKind { kListboxUpdate = 1, kGridUpdate = 2, kComboUpdate = 3 };

int ItemDataUpdateKindOf(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    if (std::strcmp(entry.name, "handleUpdatedItemData") == 0) {
        if (entry.className == "CEGUI::Listbox")
            return kListboxUpdate;
        return entry.className == "CEGUI::MultiColumnList" ? kGridUpdate : 0;
    }
    return std::strcmp(entry.name, "handleUpdatedListItemData") == 0 && entry.className == "CEGUI::Combobox"
               ? kComboUpdate
               : 0;
}

// The window at `index` when it is of the entry's class (a combo box, whose drop list is looked at
// in the call), or a list of it keeping its items' sizes; else null.
CEGUI::Window* ListToUpdate(lua_State* L, int index, int kind) {
    CEGUI::Window* window = LibraryObjectAt<CEGUI::Window>(L, index, "const CEGUI::Window");
    if (kind == kComboUpdate)
        return dynamic_cast<CEGUI::Combobox*>(window);
    const bool ofClass = kind == kGridUpdate ? dynamic_cast<CEGUI::MultiColumnList*>(window) != nullptr
                                             : dynamic_cast<CEGUI::Listbox*>(window) != nullptr;
    return ofClass && dynamic_cast<CEGUI::ItemKeepingList*>(window) ? window : nullptr;
}

// The update itself, run inside the guard as the library's entry would be (exceptions caught there).
template <int Kind>
int ItemDataUpdateBody(lua_State* L) {
    CEGUI::Window* window = ListToUpdate(L, 1, Kind);
    auto* combo = dynamic_cast<CEGUI::Combobox*>(window);
    auto* keeping = dynamic_cast<CEGUI::ItemKeepingList*>(combo ? combo->getDropList() : window);
    if (keeping)
        keeping->updatedItemData();
    else if (combo)
        combo->handleUpdatedListItemData();
    return 0;
}

// Upvalue 1: the guarded entry; 2: its name; 3: its kind (ItemDataUpdateKind).
int ItemDataUpdateEntry(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    if (lua_gettop(L) != 1 || !ListToUpdate(L, 1, kind))
        return CallWrappedEntry(L);
    lua_pushcfunction(L, kind == kComboUpdate  ? &ItemDataUpdateBody<kComboUpdate>
                         : kind == kGridUpdate ? &ItemDataUpdateBody<kGridUpdate>
                                               : &ItemDataUpdateBody<kListboxUpdate>);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushboolean(L, 1);
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushcclosure(L, &GuardedEntry, 5);
    lua_insert(L, 1);
    lua_call(L, 1, LUA_MULTRET);
    return lua_gettop(L);
}

int ItemSettingKind(const GuardedEntryPlace& entry) {
    return entry.library && (entry.className == "CEGUI::ListboxItem" || entry.className == "CEGUI::ListboxTextItem") &&
           std::strncmp(entry.name, "set", 3) == 0 && std::strcmp(entry.name, "setOwnerWindow") != 0;
}

// Upvalues as ItemDataUpdateEntry's: the item set is noted in its list when that keeps its items'
// sizes, and what it names is read again (GuiListItems.h).
int ItemSettingEntry(lua_State* L) {
    CEGUI::ListboxItem* item = LibraryObjectAt<CEGUI::ListboxItem>(L, 1, "const CEGUI::ListboxItem");
    const bool failed = CallWrappedEntryProtected(L);
    if (item) {
        NoteItemNames(item);
        // The item's list is the list's own to change; the item only names it.
        if (auto* keeping = dynamic_cast<CEGUI::ItemKeepingList*>(const_cast<CEGUI::Window*>(item->getOwnerWindow())))
            keeping->noteItemChange(item);
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

int TreeItemSettingKind(const GuardedEntryPlace& entry) {
    return entry.library && entry.className == "CEGUI::TreeItem" && std::strncmp(entry.name, "set", 3) == 0 &&
           std::strcmp(entry.name, "setOwnerWindow") != 0;
}

// Upvalues as ItemDataUpdateEntry's: what the tree item names is read again (GuiListItems.h).
int TreeItemSettingEntry(lua_State* L) {
    CEGUI::TreeItem* item = LibraryObjectAt<CEGUI::TreeItem>(L, 1, "const CEGUI::TreeItem");
    const bool failed = CallWrappedEntryProtected(L);
    if (item)
        NoteItemNames(item);
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

int ItemMakingKind(const GuardedEntryPlace& entry) {
    return entry.library &&
           (std::strcmp(entry.name, "createListboxTextItem") == 0 || std::strcmp(entry.name, "createTreeItem") == 0);
}

// Upvalues as ItemDataUpdateEntry's: the item made is known from now on, with what its text names.
int ItemMakingEntry(lua_State* L) {
    const int results = CallWrappedEntry(L);
    if (results > 0) {
        const int made = lua_gettop(L);
        if (auto* item = LibraryObjectAt<CEGUI::ListboxItem>(L, made, "const CEGUI::ListboxItem"))
            NoteItemNames(item);
        else
            NoteItemNames(LibraryObjectAt<CEGUI::TreeItem>(L, made, "const CEGUI::TreeItem"));
    }
    return results;
}

const EntryWrapperRow kListItemRows[] = {
    {&ListItemRowKind, &ListItemEntry, EntryWrapping::kAround},
    {&OwnerSettingKind, &OwnerSettingEntry, EntryWrapping::kInstead},
    {&ItemDataUpdateKindOf, &ItemDataUpdateEntry, EntryWrapping::kAround},
    {&ItemSettingKind, &ItemSettingEntry, EntryWrapping::kOutside},
    {&TreeItemSettingKind, &TreeItemSettingEntry, EntryWrapping::kOutside},
    {&ItemMakingKind, &ItemMakingEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kListItemEntryRows = {kListItemRows, std::size(kListItemRows)};

}  // namespace gui
