#include "gui/widgets/ClientMultiColumnList.h"

#include "gui/windows/PixelAlign.h"

#include <CEGUI/CoordConverter.h>
#include <CEGUI/widgets/ListHeader.h>
#include <CEGUI/widgets/ListHeaderSegment.h>
#include <CEGUI/widgets/ListboxItem.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/Scrollbar.h>

#include <algorithm>
#include <iterator>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace CEGUI {

namespace {

// An item standing for all of a list's rows while CEGUI sets its scroll bars up: as high as all of
// them together, so that CEGUI's set-up takes one row's height instead of measuring every row.
class TotalRowsItem : public ListboxItem {
public:
    explicit TotalRowsItem(float height) : ListboxItem(String()), d_height(height) {}
    Sizef getPixelSize() const override { return Sizef(0.0f, d_height); }
    void draw(GeometryBuffer&, const Rectf&, float, const Rectf*) const override {}

private:
    float d_height;
};

bool SameColours(const ColourRect& a, const ColourRect& b) {
    return a.d_top_left == b.d_top_left && a.d_top_right == b.d_top_right && a.d_bottom_left == b.d_bottom_left &&
           a.d_bottom_right == b.d_bottom_right;
}

}  // namespace

const String ClientMultiColumnList::WidgetTypeName(MultiColumnList::WidgetTypeName);

ClientMultiColumnList::ClientMultiColumnList(const String& type, const String& name)
    : ClientWindowType<MultiColumnList>(type, name) {}

bool ClientMultiColumnList::sameRow(size_t index) const {
    const ListRow& row = d_grid[index];
    const KeptRow& kept = d_kept[index];
    return RowId(row) == kept.id && row.d_items == kept.items;
}

float ClientMultiColumnList::measureCell(ListboxItem* item, ItemParseStamp* stamp, bool force) const {
    if (!item) {
        *stamp = ItemParseStamp();
        return 0.0f;
    }
    RefreshListItemText(item, 0, force);
    *stamp = TakeStamp(item);
    // Measured anew, drawn anew (an item made where a freed one was may carry its address).
    redrawCell(item);
    return item->getPixelSize().d_height;
}

ClientMultiColumnList::KeptRow ClientMultiColumnList::measureRow(const ListRow& row) const {
    KeptRow kept;
    kept.id = RowId(row);
    kept.items = row.d_items;
    kept.stamps.resize(row.d_items.size());
    kept.heights.resize(row.d_items.size());
    for (size_t i = 0; i < row.d_items.size(); ++i) {
        kept.heights[i] = measureCell(row.d_items[i], &kept.stamps[i], false);
        kept.height = std::max(kept.height, kept.heights[i]);
    }
    return kept;
}

bool ClientMultiColumnList::updateRow(KeptRow& kept, const ListRow& row) {
    if (kept.items.size() != row.d_items.size()) {
        // The columns changed: the row is taken in anew.
        forgetRow(kept);
        const float before = kept.height;
        kept = measureRow(row);
        return kept.height != before;
    }
    bool changed = false;
    for (size_t i = 0; i < row.d_items.size(); ++i) {
        if (row.d_items[i] == kept.items[i])
            continue;
        if (kept.items[i]) {
            ForgetTickingItem(this, kept.items[i]);
            forgetCell(kept.items[i]);
        }
        kept.items[i] = row.d_items[i];
        kept.heights[i] = measureCell(row.d_items[i], &kept.stamps[i], false);
        changed = true;
    }
    if (!changed)
        return false;
    const float before = kept.height;
    kept.height = 0.0f;
    for (float height : kept.heights)
        kept.height = std::max(kept.height, height);
    return kept.height != before;
}

void ClientMultiColumnList::forgetRow(const KeptRow& kept) {
    for (const ListboxItem* item : kept.items)
        if (item) {
            ForgetTickingItem(this, item);
            forgetCell(item);
        }
}

void ClientMultiColumnList::followRows() {
    const size_t known = d_kept.size();
    const size_t now = d_grid.size();
    // Each change CEGUI tells of is one row added, set or removed: unless the rows may have been
    // sorted, the row it touched is found without walking the others.
    const bool inOrder = getSortDirection() == ListHeaderSegment::None && !d_maybeReordered &&
                         (known == 0 || d_kept.front().items.size() == getColumnCount());
    if (inOrder && now == known + 1 && (known == 0 || RowId(d_grid[known - 1]) == d_kept[known - 1].id)) {
        // A row added at the end (the usual way to fill a list).
        d_kept.push_back(measureRow(d_grid.back()));
        if (d_indexed)
            indexRow(known);
        d_totalHeight += d_kept.back().height;
        d_hint = known;
        return;
    }
    if (inOrder && now == known) {
        // A cell set: in the row the last change touched, the one after it or the last one.
        for (size_t row : {d_hint, d_hint + 1, now - 1}) {
            if (row >= now || RowId(d_grid[row]) != d_kept[row].id || d_grid[row].d_items == d_kept[row].items)
                continue;
            const float before = d_kept[row].height;
            if (d_indexed)
                for (const ListboxItem* item : d_kept[row].items)
                    d_index.erase(item);
            if (updateRow(d_kept[row], d_grid[row]))
                d_totalHeight += d_kept[row].height - before;
            if (d_indexed)
                indexRow(row);
            d_hint = row;
            return;
        }
    }
    if (inOrder && now + 1 == known && (now == 0 || RowId(d_grid[now - 1]) == d_kept[now - 1].id)) {
        // The last row removed.
        forgetRow(d_kept.back());
        if (d_indexed)
            for (const ListboxItem* item : d_kept.back().items)
                d_index.erase(item);
        const float height = d_kept.back().height;
        d_kept.pop_back();
        // Sums of whole pixel heights stay exact.
        if (height == static_cast<float>(static_cast<int>(height)))
            d_totalHeight -= height;
        else
            sumRows();
        d_hint = now == 0 ? 0 : now - 1;
        return;
    }
    followAll();
}

void ClientMultiColumnList::followAll() {
    const size_t known = d_kept.size();
    const size_t now = d_grid.size();
    // The rows that differ lie between the runs both lists start and end with.
    const size_t common = std::min(known, now);
    size_t front = 0;
    while (front < common && sameRow(front))
        ++front;
    size_t back = 0;
    while (back < common - front && RowId(d_grid[now - 1 - back]) == d_kept[known - 1 - back].id &&
           d_grid[now - 1 - back].d_items == d_kept[known - 1 - back].items)
        ++back;
    std::unordered_map<const void*, KeptRow> kept;
    for (size_t i = front; i < known - back; ++i)
        if (d_kept[i].id && !kept.count(d_kept[i].id))
            kept.emplace(d_kept[i].id, std::move(d_kept[i]));
        else
            forgetRow(d_kept[i]);
    std::vector<KeptRow> middle;
    middle.reserve(now - back - front);
    for (size_t i = front; i < now - back; ++i) {
        auto it = kept.find(RowId(d_grid[i]));
        if (it != kept.end()) {
            updateRow(it->second, d_grid[i]);
            middle.push_back(std::move(it->second));
            kept.erase(it);
        } else {
            middle.push_back(measureRow(d_grid[i]));
        }
    }
    // What is left of the kept rows left the list (their items may be deleted already).
    for (const auto& left : kept)
        forgetRow(left.second);
    d_kept.erase(d_kept.begin() + static_cast<std::ptrdiff_t>(front),
                 d_kept.begin() + static_cast<std::ptrdiff_t>(known - back));
    d_kept.insert(d_kept.begin() + static_cast<std::ptrdiff_t>(front), std::make_move_iterator(middle.begin()),
                  std::make_move_iterator(middle.end()));
    d_hint = front;
    d_maybeReordered = false;
    d_indexed = false;
    d_index.clear();
    sumRows();
}

void ClientMultiColumnList::sumRows() {
    // As CEGUI sums them: in the rows' order.
    d_totalHeight = 0.0f;
    for (const KeptRow& row : d_kept)
        d_totalHeight += row.height;
}

void ClientMultiColumnList::layOut() {
    ListItemGrid all(1);
    TotalRowsItem totals(d_totalHeight);
    all.front().d_items.assign(getColumnCount(), nullptr);
    if (!all.front().d_items.empty())
        all.front().d_items.front() = &totals;
    else
        all.clear();
    d_grid.swap(all);
    try {
        configureScrollbars();
    } catch (...) {
        d_grid.swap(all);
        throw;
    }
    d_grid.swap(all);
}

float ClientMultiColumnList::rowHeight(uint row) const {
    if (row < d_kept.size() && row < d_grid.size() && RowId(d_grid[row]) == d_kept[row].id)
        return d_kept[row].height;
    return getHighestRowItemHeight(row);
}

bool ClientMultiColumnList::cellAt(const Vector2f& pt, uint& row, uint& column) const {
    const ListHeader* header = getListHeader();
    const Rectf area(getListRenderArea());
    float y = area.d_min.d_y - getVertScrollbar()->getScrollPosition();
    if (pt.d_y < y)
        return false;
    // As CEGUI's search goes: a row found, but no column, goes on to the next rows, the columns'
    // widths still adding up.
    float x = area.d_min.d_x - getHorzScrollbar()->getScrollPosition();
    for (uint i = 0; i < getRowCount(); ++i) {
        y += rowHeight(i);
        if (pt.d_y >= y)
            continue;
        for (uint j = 0; j < getColumnCount(); ++j) {
            x += AbsoluteAligned(header->getSegmentFromColumn(j).getWidth(), header->getPixelSize().d_width);
            if (pt.d_x < x) {
                row = i;
                column = j;
                return true;
            }
        }
    }
    return false;
}

ListboxItem* ClientMultiColumnList::itemAt(const Vector2f& pt) const {
    uint row = 0, column = 0;
    return cellAt(pt, row, column) ? d_grid[row][column] : nullptr;
}

int ClientMultiColumnList::rowAt(const Vector2f& pt) const {
    uint row = 0, column = 0;
    return cellAt(pt, row, column) && d_grid[row][column] ? static_cast<int>(row) : -1;
}

bool ClientMultiColumnList::refreshItems() {
    if (!remeasure(false))
        return false;
    layOut();
    invalidateForItems();
    return true;
}

bool ClientMultiColumnList::remeasure(bool force) {
    force = ItemParseSettingsChanged(this, 0, 0.0f) || force;
    bool changed = false;
    if (d_kept.size() != d_grid.size()) {
        followAll();
        changed = true;
    } else {
        for (size_t i = 0; i < d_grid.size(); ++i)
            if (!sameRow(i)) {
                followAll();
                changed = true;
                break;
            }
    }
    // Every changed item is found here: the notes are done with.
    forgetNotes();
    for (KeptRow& row : d_kept) {
        bool rowChanged = false;
        for (size_t i = 0; i < row.items.size(); ++i)
            if (row.items[i] && (force || StampOf(row.items[i]) != row.stamps[i])) {
                row.heights[i] = measureCell(row.items[i], &row.stamps[i], force);
                rowChanged = true;
            }
        if (!rowChanged)
            continue;
        row.height = 0.0f;
        for (float height : row.heights)
            row.height = std::max(row.height, height);
        changed = true;
    }
    if (changed)
        sumRows();
    return changed;
}

void ClientMultiColumnList::indexRow(size_t index) {
    const KeptRow& row = d_kept[index];
    for (size_t column = 0; column < row.items.size(); ++column)
        if (row.items[column])
            d_index[row.items[column]] = {index, column};
}

void ClientMultiColumnList::forgetNotes() {
    d_noted.clear();
    d_notesOverflowed = false;
}

void ClientMultiColumnList::noteItemChange(const ListboxItem* item) {
    if (d_notesOverflowed)
        return;
    // More notes than cells: walking the items costs less than looking the notes up.
    if (d_noted.size() >= d_kept.size() * std::max<size_t>(getColumnCount(), 1)) {
        d_noted.clear();
        d_notesOverflowed = true;
        return;
    }
    if (d_noted.empty() || d_noted.back() != item)
        d_noted.push_back(item);
}

bool ClientMultiColumnList::remeasureNoted() {
    // The kept rows follow every content change; only sorting moves rows without telling.
    if (d_notesOverflowed || getSortDirection() != ListHeaderSegment::None || d_maybeReordered ||
        d_kept.size() != d_grid.size())
        return false;
    if (!d_indexed) {
        d_index.clear();
        for (size_t i = 0; i < d_kept.size(); ++i)
            indexRow(i);
        d_indexed = true;
    }
    bool resum = false;
    for (const ListboxItem* noted : d_noted) {
        auto it = d_index.find(noted);
        if (it == d_index.end())
            continue;
        KeptRow& row = d_kept[it->second.first];
        const size_t column = it->second.second;
        if (StampOf(row.items[column]) == row.stamps[column])
            continue;
        row.heights[column] = measureCell(row.items[column], &row.stamps[column], false);
        const float before = row.height;
        row.height = 0.0f;
        for (float height : row.heights)
            row.height = std::max(row.height, height);
        // Sums of whole pixel heights stay exact (an unchanged height leaves any sum as it is).
        const auto whole = [](float height) { return height == static_cast<float>(static_cast<int>(height)); };
        if (row.height == before)
            continue;
        if (whole(before) && whole(row.height))
            d_totalHeight += row.height - before;
        else
            resum = true;
    }
    d_noted.clear();
    if (resum)
        sumRows();
    return true;
}

void ClientMultiColumnList::updatedItemData() {
    resortList();
    // Settings the parse depends on that changed call for every item parsed anew.
    const bool settingsChanged = ItemParseSettingsChanged(this, 0, 0.0f);
    if (settingsChanged || !remeasureNoted())
        remeasure(settingsChanged);
    layOut();
    invalidateForItems();
}

void ClientMultiColumnList::onListContentsChanged(WindowEventArgs& e) {
    // CEGUI's handling, with the rows followed in place of measuring them all.
    followRows();
    layOut();
    invalidateForItems();
    fireEvent(EventListContentsChanged, e, EventNamespace);
}

void ClientMultiColumnList::invalidateForItems() {
    struct Flag {
        bool& flag;
        explicit Flag(bool& f) : flag(f) { flag = true; }
        ~Flag() { flag = false; }
    } forItems(d_invalidatingForItems);
    invalidate();
}

void ClientMultiColumnList::onInvalidated(WindowEventArgs& e) {
    if (!d_invalidatingForItems)
        d_redrawAll = true;
    ClientWindowType<MultiColumnList>::onInvalidated(e);
}

void ClientMultiColumnList::beginDrawingCells() {
    if (d_redrawAll)
        d_drawn.clear();
    d_redrawAll = false;
    ++d_drawing;
}

void ClientMultiColumnList::drawCell(ListboxItem& item, GeometryBuffer& buffer, const Rectf& rect, float alpha,
                                     const Rectf& clipper) {
    auto* into = dynamic_cast<Direct3D9GeometryBuffer*>(&buffer);
    // Only the stock text item's drawing is known to follow from what is compared here.
    if (!into || typeid(item) != typeid(ListboxTextItem)) {
        item.draw(buffer, rect, alpha, &clipper);
        return;
    }
    const bool selected = item.isSelected();
    DrawnCell& cell = d_drawn[&item];
    cell.drawing = d_drawing;
    if (cell.valid && cell.selected == selected && cell.disabled == item.isDisabled() && cell.rect == rect &&
        cell.clipper == clipper && cell.alpha == alpha &&
        (!selected || (cell.brush == item.getSelectionBrushImage() &&
                       SameColours(cell.selectionColours, item.getSelectionColours())))) {
        into->appendKept(cell.geometry);
        return;
    }
    cell.valid = false;
    const uint from = into->getVertexCount();
    item.draw(buffer, rect, alpha, &clipper);
    // The kept copy is the list's own: where the GUI's memory has no room for it, the cell is drawn
    // anew next time.
    const size_t bytes = (into->getVertexCount() - from) * sizeof(Direct3D9GeometryBuffer::D3DVertex);
    if (!gui::GuiMemoryFits(bytes + 256) || !into->keepSince(from, &cell.geometry))
        return;
    cell.valid = true;
    cell.selected = selected;
    cell.disabled = item.isDisabled();
    cell.brush = item.getSelectionBrushImage();
    cell.selectionColours = item.getSelectionColours();
    cell.rect = rect;
    cell.clipper = clipper;
    cell.alpha = alpha;
}

void ClientMultiColumnList::endDrawingCells() {
    for (auto it = d_drawn.begin(); it != d_drawn.end();)
        it = it->second.drawing == d_drawing ? std::next(it) : d_drawn.erase(it);
}

void ClientMultiColumnList::onSized(ElementEventArgs& e) {
    // CEGUI's handling (the window's, then the scroll bars) from the kept total.
    Window::onSized(e);  // NOLINT(bugprone-parent-virtual-call): the list's own step is replaced here
    layOut();
}

void ClientMultiColumnList::onSortColumnChanged(WindowEventArgs& e) {
    ClientWindowType<MultiColumnList>::onSortColumnChanged(e);
    d_maybeReordered = true;
}

void ClientMultiColumnList::onSortDirectionChanged(WindowEventArgs& e) {
    ClientWindowType<MultiColumnList>::onSortDirectionChanged(e);
    d_maybeReordered = true;
}

const String ClientMultiColumnListRenderer::TypeName("Core/MultiColumnList");

ClientMultiColumnListRenderer::ClientMultiColumnListRenderer(const String& type) : FalagardMultiColumnList(type) {}

void ClientMultiColumnListRenderer::render() {
    auto* list = static_cast<MultiColumnList*>(d_window);
    auto* client = dynamic_cast<ClientMultiColumnList*>(list);
    if (!client) {
        FalagardMultiColumnList::render();
        return;
    }
    cacheListboxBaseImagery();
    const ListHeader* header = list->getListHeader();
    const Rectf area(getListRenderArea());
    const float left = area.left() - list->getHorzScrollbar()->getScrollPosition();
    const float headerWidth = header->getPixelSize().d_width;
    std::vector<float> widths(list->getColumnCount());
    for (uint j = 0; j < widths.size(); ++j)
        widths[j] = AbsoluteAligned(header->getColumnWidth(j), headerWidth);
    const float alpha = list->getEffectiveAlpha();
    client->beginDrawingCells();
    float top = area.top() - list->getVertScrollbar()->getScrollPosition();
    // The rows above the area are passed by their heights, those below it not looked at.
    for (uint i = 0; i < list->getRowCount() && top < area.bottom(); ++i) {
        const float height = client->rowHeight(i);
        if (top + height > area.top()) {
            float x = left;
            for (uint j = 0; j < widths.size(); ++j) {
                if (ListboxItem* item = list->getItemAtGridReference(MCLGridRef(i, j))) {
                    const Rectf rect(Vector2f(x, top), Sizef(widths[j], height));
                    const Rectf clipper(rect.getIntersection(area));
                    if (clipper.getWidth() != 0.0f)
                        client->drawCell(*item, list->getGeometryBuffer(), rect, alpha, clipper);
                }
                x += widths[j];
            }
        }
        top += height;
    }
    client->endDrawingCells();
}

}  // namespace CEGUI
