#include "gui/widgets/ClientListbox.h"

#include "gui/richtext/RichTextWrap.h"
#include "gui/widgets/WidgetAdditions.h"

#include <CEGUI/widgets/ListboxItem.h>

#include <algorithm>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace CEGUI {

namespace {

// An item standing for all of a list's items while CEGUI sets its scroll bars up: as high as all of
// them together and as wide as the widest, so that CEGUI's set-up sums one item instead of
// measuring every one.
class TotalsItem : public ListboxItem {
public:
    explicit TotalsItem(const Sizef& size) : ListboxItem(String()), d_size(size) {}
    Sizef getPixelSize() const override { return d_size; }
    void draw(GeometryBuffer&, const Rectf&, float, const Rectf*) const override {}

private:
    Sizef d_size;
};

}  // namespace

const String ClientListbox::WidgetTypeName(Listbox::WidgetTypeName);

ClientListbox::ClientListbox(const String& type, const String& name) : ClientListboxOf<Listbox>(type, name) {}

const String ClientComboDropList::WidgetTypeName(ComboDropList::WidgetTypeName);

ClientComboDropList::ClientComboDropList(const String& type, const String& name)
    : ClientListboxOf<ComboDropList>(type, name) {}

template <typename Base>
ClientListboxOf<Base>::ClientListboxOf(const String& type, const String& name) : ClientWindowType<Base>(type, name) {}

template <typename Base>
uint32_t ClientListboxOf<Base>::wrapWidth() const {
    return GetListboxItemWordWrap(this) && this->getWindowRenderer() ? WrapWidth(this->getListRenderArea().getWidth())
                                                                     : 0;
}

template <typename Base>
KeptListboxRows::Row ClientListboxOf<Base>::measure(ListboxItem* item, uint32_t wrap, bool force) const {
    RefreshListItemText(item, wrap, force);
    Row row;
    row.item = item;
    row.stamp = TakeStamp(item);
    row.size = item->getPixelSize();
    return row;
}

template <typename Base>
void ClientListboxOf<Base>::followItems(std::vector<const ListboxItem*>* gone) {
    const uint32_t wrap = wrapWidth();
    const auto& items = this->d_listItems;
    const size_t known = d_rows.size();
    const size_t now = items.size();
    // An item added at the end of an unsorted list (the usual way to fill one): only it is new.
    if (!this->isSortEnabled() && !d_maybeReordered && now == known + 1 &&
        (known == 0 || items[known - 1] == d_rows.back().item)) {
        d_rows.push_back(measure(items.back(), wrap, false));
        if (d_indexed)
            d_index.emplace(items.back(), known);
        d_totalHeight += d_rows.back().size.d_height;
        d_widest = std::max(d_widest, d_rows.back().size.d_width);
        return;
    }
    // The last item or the first removed (the usual ways to empty one): only it left.
    if (!this->isSortEnabled() && !d_maybeReordered && now + 1 == known &&
        (now == 0 || items[now - 1] == d_rows[now - 1].item || items.front() == d_rows[1].item)) {
        const bool last = now == 0 || items[now - 1] == d_rows[now - 1].item;
        const auto left = last ? d_rows.end() - 1 : d_rows.begin();
        ForgetTickingItem(this, left->item);
        if (gone)
            gone->push_back(left->item);
        const Sizef size = left->size;
        // Removing the first item moves every other one's row.
        d_indexed = d_indexed && last;
        if (d_indexed)
            d_index.erase(left->item);
        d_rows.erase(left);
        // Sums of whole pixel heights stay exact; the widest is sought again only when it left.
        if (size.d_width >= d_widest || size.d_height != static_cast<float>(static_cast<int>(size.d_height)))
            sumRows();
        else
            d_totalHeight -= size.d_height;
        return;
    }
    // Otherwise the items that differ lie between the runs both lists start and end with.
    const size_t common = std::min(known, now);
    size_t front = 0;
    while (front < common && d_rows[front].item == items[front])
        ++front;
    size_t back = 0;
    while (back < common - front && d_rows[known - 1 - back].item == items[now - 1 - back])
        ++back;
    std::unordered_map<const ListboxItem*, Row> kept;
    for (size_t i = front; i < known - back; ++i)
        kept.emplace(d_rows[i].item, d_rows[i]);
    std::vector<Row> middle;
    middle.reserve(now - back - front);
    for (size_t i = front; i < now - back; ++i) {
        auto it = kept.find(items[i]);
        if (it != kept.end()) {
            middle.push_back(it->second);
            kept.erase(it);
        } else {
            middle.push_back(measure(items[i], wrap, false));
        }
    }
    // What is left of the kept ones left the list (and may be deleted already).
    for (const auto& left : kept) {
        ForgetTickingItem(this, left.first);
        if (gone)
            gone->push_back(left.first);
    }
    d_rows.erase(d_rows.begin() + static_cast<std::ptrdiff_t>(front),
                 d_rows.begin() + static_cast<std::ptrdiff_t>(known - back));
    d_rows.insert(d_rows.begin() + static_cast<std::ptrdiff_t>(front), middle.begin(), middle.end());
    d_maybeReordered = false;
    d_indexed = false;
    d_index.clear();
    sumRows();
}

template <typename Base>
void ClientListboxOf<Base>::sumRows() {
    // As CEGUI sums them: in the items' order.
    d_totalHeight = 0.0f;
    d_widest = 0.0f;
    for (const Row& row : d_rows) {
        d_totalHeight += row.size.d_height;
        d_widest = std::max(d_widest, row.size.d_width);
    }
}

template <typename Base>
bool ClientListboxOf<Base>::remeasure(bool force) {
    const uint32_t wrap = wrapWidth();
    const auto& items = this->d_listItems;
    force = ItemParseSettingsChanged(this, wrap, 0.0f) || force;
    bool changed = false;
    if (d_rows.size() != items.size() ||
        !std::equal(d_rows.begin(), d_rows.end(), items.begin(),
                    [](const Row& row, const ListboxItem* item) { return row.item == item; })) {
        followItems();
        changed = true;
    }
    // Every changed item is found here: the notes are done with.
    forgetNotes();
    for (Row& row : d_rows)
        if (force || StampOf(row.item) != row.stamp) {
            row = measure(row.item, wrap, force);
            changed = true;
        }
    if (changed)
        sumRows();
    return changed;
}

template <typename Base>
void ClientListboxOf<Base>::layOut() {
    bool changed = true;
    // Wrapping depends on the width the scroll bars leave, and they on the items' sizes: a few
    // rounds settle it.
    for (int round = 0; round < 4 && changed; ++round) {
        typename Base::LBItemList all{nullptr};
        TotalsItem totals(Sizef(d_widest, d_totalHeight));
        all.front() = &totals;
        this->d_listItems.swap(all);
        try {
            this->configureScrollbars();
        } catch (...) {
            this->d_listItems.swap(all);
            throw;
        }
        this->d_listItems.swap(all);
        changed = ItemParseSettingsChanged(this, wrapWidth(), 0.0f) && remeasure(true);
    }
}

template <typename Base>
bool ClientListboxOf<Base>::refreshItems() {
    if (!remeasure(false))
        return false;
    layOut();
    this->invalidate();
    return true;
}

template <typename Base>
void ClientListboxOf<Base>::forgetNotes() {
    d_noted.clear();
    d_notesOverflowed = false;
}

template <typename Base>
void ClientListboxOf<Base>::noteItemChange(const ListboxItem* item) {
    if (d_notesOverflowed)
        return;
    // More notes than items: walking the items costs less than looking the notes up.
    if (d_noted.size() >= d_rows.size()) {
        d_noted.clear();
        d_notesOverflowed = true;
        return;
    }
    if (d_noted.empty() || d_noted.back() != item)
        d_noted.push_back(item);
}

template <typename Base>
bool ClientListboxOf<Base>::remeasureNoted() {
    const auto& items = this->d_listItems;
    // The kept rows follow every content change; only sorting moves items without telling.
    if (d_notesOverflowed || this->isSortEnabled() || d_maybeReordered || d_rows.size() != items.size())
        return false;
    if (!d_indexed) {
        d_index.clear();
        d_index.reserve(d_rows.size());
        for (size_t i = 0; i < d_rows.size(); ++i)
            d_index.emplace(d_rows[i].item, i);
        d_indexed = true;
    }
    const uint32_t wrap = wrapWidth();
    bool resum = false;
    for (const ListboxItem* noted : d_noted) {
        auto it = d_index.find(noted);
        if (it == d_index.end())
            continue;
        Row& row = d_rows[it->second];
        if (StampOf(row.item) == row.stamp)
            continue;
        const Sizef before = row.size;
        row = measure(row.item, wrap, false);
        const auto whole = [](float height) { return height == static_cast<float>(static_cast<int>(height)); };
        // Sums of whole pixel heights stay exact (an unchanged height leaves any sum as it is); the
        // widest is sought again only when it narrowed.
        const bool sameHeight = row.size.d_height == before.d_height;
        if ((before.d_width >= d_widest && row.size.d_width < before.d_width) ||
            (!sameHeight && (!whole(before.d_height) || !whole(row.size.d_height)))) {
            resum = true;
        } else {
            d_totalHeight += row.size.d_height - before.d_height;
            d_widest = std::max(d_widest, row.size.d_width);
        }
    }
    d_noted.clear();
    if (resum)
        sumRows();
    return true;
}

template <typename Base>
void ClientListboxOf<Base>::updatedItemData() {
    if (this->isSortEnabled())
        this->resortList();
    // Settings the parse depends on that changed call for every item parsed anew.
    const bool settingsChanged = ItemParseSettingsChanged(this, wrapWidth(), 0.0f);
    if (settingsChanged || !remeasureNoted())
        remeasure(settingsChanged);
    layOut();
    this->invalidate();
}

template <typename Base>
void ClientListboxOf<Base>::onListContentsChanged(WindowEventArgs& e) {
    // CEGUI's handling, with the items followed in place of measuring them all.
    std::vector<const ListboxItem*> gone;
    followItems(&gone);
    if constexpr (std::is_same_v<Base, ComboDropList>) {
        // The drop list's own part: the item last accepted is forgotten once it left the list.
        if (this->d_lastClickSelected && std::find(gone.begin(), gone.end(), this->d_lastClickSelected) != gone.end())
            this->d_lastClickSelected = nullptr;
    }
    layOut();
    this->invalidate();
    this->fireEvent(Listbox::EventListContentsChanged, e, Listbox::EventNamespace);
}

template <typename Base>
void ClientListboxOf<Base>::onSortModeChanged(WindowEventArgs& e) {
    ClientWindowType<Base>::onSortModeChanged(e);
    d_maybeReordered = true;
}

template <typename Base>
void ClientListboxOf<Base>::onSized(ElementEventArgs& e) {
    ClientWindowType<Base>::onSized(e);
    if (ItemParseSettingsChanged(this, wrapWidth(), 0.0f)) {
        remeasure(true);
        layOut();
    }
}

template class ClientListboxOf<Listbox>;
template class ClientListboxOf<ComboDropList>;

}  // namespace CEGUI
