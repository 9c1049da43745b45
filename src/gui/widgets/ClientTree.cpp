/*
 * Keeps the shown items as a flat list of rows with measured sizes, and uses it to set up the
 * scroll bars, draw the items and place their buttons. A frame starts in
 * ClientTreeRenderer::render: layOutItems wraps the texts and settles the scroll bars, the
 * resulting area is stored, and doTreeRender leads to populateGeometryBuffer and placeItems.
 * Content changes, resizes and presses on buttons go through layOut, which calls the same
 * layOutItems when the client's renderer and a look are there. The paths share d_rows, the sums
 * taken from it, and d_dirty, which marks rows that must be rebuilt before use.
 */
#include "gui/widgets/ClientTree.h"

#include "gui/richtext/RichTextWrap.h"

#include <CEGUI/CoordConverter.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/TplWindowProperty.h>
#include <CEGUI/falagard/ImagerySection.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/widgets/Scrollbar.h>
#include <CEGUI/widgets/TreeItem.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace CEGUI {

const String ClientTree::WidgetTypeName(Tree::WidgetTypeName);

ClientTree::ClientTree(const String& type, const String& name) : ClientWindowType<Tree>(type, name) {
    const String propertyOrigin("Tree");
    CEGUI_DEFINE_PROPERTY(ClientTree, float, "ReduceSpace",
                          "Property to get/set the 'subItem reduceSpace' setting of the tree.  Value is float.",
                          &ClientTree::setReduceSpace, &ClientTree::getReduceSpace, 8.0f);
}

// NaN would pass the equality test and then spoil each nested row's width and position, hence the
// finite check. The rows are not marked dirty here: the next layOutItems hands the new value to
// ItemParseSettingsChanged, whose answer decides on a forced rebuild.
void ClientTree::setReduceSpace(float space) {
    if (!std::isfinite(space) || space == d_reduceSpace)
        return;
    d_reduceSpace = space;
    invalidate();
}

// For example, a text 100 wide at depth 2 with the default 8 pixels a level gives 100 + 20 + 16 =
// 136.
float ClientTree::rowWidth(const Row& row) const {
    const float indent = static_cast<float>(row.depth) * d_reduceSpace;
    return row.size.d_width + ButtonColumn + indent;
}

// Needs d_rowsWidth set beforehand. The item is refreshed first, because the stamp and the size
// read below must belong to the parse made for this width and depth.
ClientTree::Row ClientTree::makeRow(TreeItem* item, int depth, bool force) const {
    RefreshTreeItemAt(item, depth, d_rowsWidth, d_reduceSpace, ButtonColumn, force);
    Row row;
    row.item = item;
    row.depth = depth;
    row.stamp = TakeStamp(item);
    row.size = item->getPixelSize();
    row.open = item->getIsOpen();
    row.children = item->getItemCount();
    return row;
}

// Goes depth first, parent before children, which is the drawing order; a closed item's children
// get no rows. The sums are left alone, so the caller follows up with sumRows from the old row
// count.
void ClientTree::appendRows(TreeItem* item, int depth) {
    d_rows.push_back(makeRow(item, depth, false));
    if (d_rows.back().open)
        for (TreeItem* child : item->getItemList())
            appendRows(child, depth + 1);
}

// Adds only the rows from `from` on to the running sums, so the rows before it must be unchanged
// since they were summed. The widest row can shrink only when summing restarts at 0.
void ClientTree::sumRows(size_t from) {
    // As CEGUI sums them: in drawing order.
    if (from == 0) {
        d_totalHeight = 0.0f;
        d_widest = 0.0f;
        d_lastBranch.clear();
    }
    for (size_t i = from; i < d_rows.size(); ++i) {
        const Row& row = d_rows[i];
        d_totalHeight += row.size.d_height;
        d_widest = std::max(d_widest, rowWidth(row));
        // Drops the branch entries at this depth and below, then adds this row. Rows of depths 0,
        // 1, 1, 0, 1 leave {0}, {0, 1}, {0, 2}, {3} and finally {3, 4}.
        d_lastBranch.resize(static_cast<size_t>(row.depth));
        d_lastBranch.push_back(i);
    }
}

void ClientTree::rebuildRows(bool force) {
    // Old rows are looked up by address only. An item already taken out of the tree may still be a
    // key here, so the keys must not be dereferenced.
    std::unordered_map<const TreeItem*, Row> kept;
    kept.reserve(d_rows.size());
    for (const Row& row : d_rows)
        kept.emplace(row.item, row);
    d_rows.clear();
    // Walks the shown items; a kept row whose parse is current keeps its size, an item shown anew
    // is parsed for its row's width.
    std::function<void(TreeItem*, int)> add = [&](TreeItem* item, int depth) {
        auto it = kept.find(item);
        // The depth counts as well as the stamp: an item moved to another level has a different
        // indentation, and so a different width left for its text.
        if (!force && it != kept.end() && it->second.depth == depth && it->second.stamp == StampOf(item)) {
            Row row = it->second;
            row.open = item->getIsOpen();
            row.children = item->getItemCount();
            d_rows.push_back(row);
        } else {
            // An item without a kept row is forced, since it may have been parsed for an older
            // width while its branch was closed and no rebuild reached it.
            d_rows.push_back(makeRow(item, depth, force || it == kept.end()));
        }
        if (d_rows.back().open)
            for (TreeItem* child : item->getItemList())
                add(child, depth + 1);
    };
    for (TreeItem* item : d_listItems)
        add(item, 0);
    d_topCount = d_listItems.size();
    sumRows(0);
    // Items taken out of the tree tick no more.
    if (HasTickingTreeItems(this)) {
        // Collects the items of closed branches too. They have no rows but are still in the tree,
        // so d_rows could not serve as the list of what to keep.
        std::unordered_set<const TreeItem*> held;
        std::function<void(const TreeItem::LBItemList&)> hold = [&](const TreeItem::LBItemList& items) {
            for (TreeItem* item : items) {
                held.insert(item);
                hold(item->getItemList());
            }
        };
        hold(d_listItems);
        ForgetTickingTreeItems(this, [&held](const TreeItem* item) { return held.count(item) == 0; });
    }
}

// Tries to append rows instead of rebuilding them all. Sorting may put a new item anywhere, and
// dirty rows give nothing reliable to append to, so both are refused; on false the caller marks
// the tree dirty.
bool ClientTree::followAddition() {
    if (isSortEnabled() || d_dirty)
        return false;
    const size_t count = d_listItems.size();
    const size_t before = d_rows.size();
    // An item added at the end of the top level.
    if (count == d_topCount + 1 &&
        (d_topCount == 0 || (!d_lastBranch.empty() && d_listItems[count - 2] == d_rows[d_lastBranch.front()].item))) {
        // The item before the new one is still the last top-level row's item, or the tree was
        // empty, so the new rows belong after all others.
        d_topCount = count;
        appendRows(d_listItems.back(), 0);
        sumRows(before);
        return true;
    }
    // From here the top level must be as it was, with the same count and the same last item; the
    // change is then looked for further down.
    if (count != d_topCount || d_lastBranch.empty() || d_listItems.back() != d_rows[d_lastBranch.front()].item)
        return false;
    // An item added at the end of one of the last branch's items: its rows come last.
    for (size_t k = d_lastBranch.size(); k-- > 0;) {
        Row& parent = d_rows[d_lastBranch[k]];
        TreeItem* item = parent.item;
        if (item->getItemCount() != parent.children + 1)
            continue;
        // True when one of this item's children is the next entry of the last branch, so that rows
        // already stand below it.
        const bool lastShown = k + 1 < d_lastBranch.size();
        // Opened or closed since (a script toggles an item it fills): its rows must come last.
        if (item->getIsOpen() != parent.open) {
            // Appending cannot take out the rows of the children already listed, so this case is
            // left to a full rebuild.
            if (lastShown)
                return false;
            parent.open = item->getIsOpen();
            parent.children = item->getItemCount();
            if (parent.open)
                for (TreeItem* child : item->getItemList())
                    appendRows(child, parent.depth + 1);
            sumRows(before);
            return true;
        }
        // Makes sure the new child is the last one. With children A, B, C, appending X leaves C at
        // index 2 and passes; inserting X in front puts B there and fails.
        if (parent.open && parent.children > 0 &&
            (!lastShown || item->getItemList()[parent.children - 1] != d_rows[d_lastBranch[k + 1]].item))
            return false;
        // Counted for a closed item too: placeItems gives it a button once it has children, and
        // rowsCurrent would otherwise report a difference.
        ++parent.children;
        if (parent.open) {
            d_lastBranch.resize(k + 1);
            appendRows(item->getItemList().back(), parent.depth + 1);
            sumRows(before);
        }
        return true;
    }
    return false;
}

// Walks the live items and the rows side by side with one index shared by all levels, stopping at
// the first difference. Rows are compared by address before anything else.
bool ClientTree::rowsCurrent() const {
    size_t i = 0;
    std::function<bool(const TreeItem::LBItemList&, int)> same = [&](const TreeItem::LBItemList& items, int depth) {
        for (TreeItem* item : items) {
            if (i >= d_rows.size())
                return false;
            const Row& row = d_rows[i++];
            if (row.item != item || row.depth != depth || row.open != item->getIsOpen() ||
                row.children != item->getItemCount() || row.stamp != StampOf(item))
                return false;
            if (row.open && !same(item->getItemList(), depth + 1))
                return false;
        }
        return true;
    };
    // Rows left over after the walk mean that items at the end have gone, which the walk alone
    // would not notice.
    return same(d_listItems, 0) && i == d_rows.size();
}

// `position` is the first row's corner with the scroll offset already taken off. With rows 20 high
// scrolled by 30, the first lies at -30 to -10 and is not drawn, and the second is clipped to its
// lower half.
void ClientTree::placeItems(const Rectf& area, Vector2f position, GeometryBuffer* geometry, float alpha) {
    int depth = 0;
    for (const Row& row : d_rows) {
        for (; depth < row.depth; ++depth)
            position.d_x += d_reduceSpace;
        for (; depth > row.depth; --depth)
            position.d_x -= d_reduceSpace;
        TreeItem* item = row.item;
        const float height = row.size.d_height;
        const Rectf rect(position, Sizef(std::max(area.getWidth(), d_widest), height));
        const Rectf clipper(rect.getIntersection(area));
        const bool visible = clipper.getHeight() > 0.0f;
        if (geometry && visible) {
            Rectf text(rect);
            text.d_min.d_x += ButtonColumn;
            item->draw(*geometry, text, alpha, &clipper);
        }
        // Moves on before the childless rows are skipped, since they take up height as well.
        position.d_y += height;
        if (row.children == 0)
            continue;
        Rectf button(rect.getPosition(), Sizef(ButtonSize, ButtonSize));
        // Set for rows out of view and without a geometry buffer too, because onMouseButtonDown
        // calls this method just for these locations.
        item->setButtonLocation(button);
        const ImagerySection* imagery = row.open ? d_closeButtonImagery : d_openButtonImagery;
        if (geometry && visible && imagery)
            imagery->render(*this, button, nullptr, &clipper);
    }
}

// Without scroll bars it returns at once and leaves d_dirty as it is, so populateGeometryBuffer
// still does the rebuild.
Rectf ClientTree::layOutItems(const ItemAreaOf& areaOf, bool verify) {
    // The scroll bars come with the look.
    if (!hasScrollbars())
        return getTreeRenderArea();
    bool horz = d_horzScrollbar->isVisible();
    bool vert = d_vertScrollbar->isVisible();
    const bool changed = d_dirty || (verify && !rowsCurrent());
    // Wrapping depends on the width the scroll bars leave, and they on the items' sizes: a few
    // rounds settle it.
    for (int round = 0; round < 4; ++round) {
        // Must be set before the rebuild, as makeRow parses the items for this width.
        d_rowsWidth = areaOf(horz, vert).getWidth();
        const bool rewrap = ItemParseSettingsChanged(this, WrapWidth(d_rowsWidth), d_reduceSpace);
        if (rewrap || (round == 0 && changed))
            rebuildRows(rewrap);
        d_dirty = false;
        // Each bar takes room from the other, so the vertical one is tested again once the
        // horizontal one is needed. In a 200 x 100 area with bars 15 thick, items 210 wide and 95
        // high need the horizontal bar, and the 85 left in height then calls for the vertical one.
        bool v = d_forceVertScroll || d_totalHeight > areaOf(false, false).getHeight();
        const bool h = d_forceHorzScroll || d_widest > areaOf(false, v).getWidth();
        if (h && !v)
            v = d_forceVertScroll || d_totalHeight > areaOf(true, false).getHeight();
        // The bars needed are those the rows were wrapped for, so the layout has settled.
        if (h == horz && v == vert)
            break;
        horz = h;
        vert = v;
    }
    for (Scrollbar* bar : {d_horzScrollbar, d_vertScrollbar}) {
        const bool shown = bar == d_horzScrollbar ? horz : vert;
        if (bar->isVisible() != shown)
            bar->setVisible(shown);
        // scrollOffset reads the position of a hidden bar too; an old one left here would keep the
        // items shifted with no bar to move them back.
        if (!shown)
            bar->setScrollPosition(0.0f);
    }
    const Rectf area = areaOf(horz, vert);
    const float itemHeight = d_rows.empty() ? 10.0f : d_rows.front().size.d_height;
    d_vertScrollbar->setDocumentSize(d_totalHeight);
    d_vertScrollbar->setPageSize(area.getHeight());
    d_vertScrollbar->setStepSize(std::max(1.0f, itemHeight));
    // Setting the position to itself makes the bar clamp it to the new sizes: at 200 with the
    // document now 150 and the page 100, it becomes 50.
    d_vertScrollbar->setScrollPosition(d_vertScrollbar->getScrollPosition());
    d_horzScrollbar->setDocumentSize(d_widest);
    d_horzScrollbar->setPageSize(area.getWidth());
    d_horzScrollbar->setStepSize(std::max(1.0f, area.getWidth() / 20.0f));
    d_horzScrollbar->setScrollPosition(d_horzScrollbar->getScrollPosition());
    return area;
}

// Passes no `verify`, so a caller that knows the rows are out of date must set d_dirty first.
// Without the client's renderer or a look, the rebuild is put off until drawing.
void ClientTree::layOut() {
    const auto* renderer = dynamic_cast<const ClientTreeRenderer*>(getWindowRenderer());
    if (renderer && !getLookNFeel().empty()) {
        Rectf area = layOutItems([renderer](bool horz, bool vert) { return renderer->itemArea(horz, vert); }, false);
        setItemRenderArea(area);
    } else {
        d_dirty = true;
        if (hasScrollbars())
            configureScrollbars();
    }
}

void ClientTree::populateGeometryBuffer() {
    cacheTreeBaseImagery();
    const Rectf area(getTreeRenderArea());
    // The client's renderer has laid the items out; without it they are followed here.
    if (d_dirty) {
        d_rowsWidth = area.getWidth();
        rebuildRows(ItemParseSettingsChanged(this, WrapWidth(d_rowsWidth), d_reduceSpace));
        d_dirty = false;
        if (hasScrollbars())
            configureScrollbars();
    }
    placeItems(area, area.getPosition() - scrollOffset(), d_geometry, getEffectiveAlpha());
}

bool ClientTree::hasScrollbars() const {
    return d_horzScrollbar && d_vertScrollbar;
}

Vector2f ClientTree::scrollOffset() const {
    if (!hasScrollbars())
        return Vector2f(0.0f, 0.0f);
    return Vector2f(d_horzScrollbar->getScrollPosition(), d_vertScrollbar->getScrollPosition());
}

void ClientTree::onListContentsChanged(WindowEventArgs& e) {
    // CEGUI's handling, with an added item taken in alone where it can be.
    if (!followAddition())
        d_dirty = true;
    // Laid out before the event is fired, so that handlers find the scroll bars already set up.
    layOut();
    invalidate();
    fireEvent(EventListContentsChanged, e, EventNamespace);
}

void ClientTree::onSized(ElementEventArgs& e) {
    Tree::onSized(e);
    layOut();
}

void ClientTree::onMouseButtonDown(MouseEventArgs& e) {
    // CEGUI's handling, with the buttons found where this tree draws them (without drawing).
    Window::onMouseButtonDown(e);  // NOLINT(bugprone-parent-virtual-call): Tree's looks where Tree draws them
    if (e.button != LeftButton)
        return;
    const Vector2f local(CoordConverter::screenToWindow(*this, e.position));
    TreeItem* item = getItemAtPoint(local);
    TreeEventArgs args(this);
    args.treeItem = item;
    if (item) {
        if (d_dirty || !rowsCurrent()) {
            // layOut does not check the rows itself, so a difference found here has to be passed
            // on through the flag.
            d_dirty = true;
            layOut();
        }
        const Rectf area(getTreeRenderArea());
        // The null geometry buffer draws nothing; the call only brings the button locations up to
        // date for the test below.
        placeItems(area, area.getPosition() - scrollOffset(), nullptr, 0.0f);
        const Rectf& button = item->getButtonLocation();
        // The child count is tested first because placeItems skips childless items, whose stored
        // button location may be an old one.
        if (item->getItemCount() > 0 && local.d_x >= button.left() && local.d_x <= button.right() &&
            local.d_y >= button.top() && local.d_y <= button.bottom()) {
            item->toggleIsOpen();
            if (item->getIsOpen()) {
                // There is at least one child here, so the index cannot wrap below zero. The
                // item's own call comes second and so has the last say over the scroll position.
                ensureItemIsVisible(item->getTreeItemFromIndex(item->getItemCount() - 1));
                ensureItemIsVisible(item);
                onBranchOpened(args);
            } else {
                onBranchClosed(args);
            }
            d_dirty = true;
            layOut();
        } else {
            // After the clearing, the toggle below selects the pressed item even if it was
            // selected before. With Control in a multi-select tree nothing is cleared, and the
            // same toggle can also deselect it.
            if (!(e.sysKeys & Control) || !d_multiselect)
                clearAllSelections_impl();
            item->setSelected(!item->isSelected());
            d_lastSelected = item->isSelected() ? item : nullptr;
            onSelectionChanged(args);
        }
    } else if ((!(e.sysKeys & Control) || !d_multiselect) && clearAllSelections_impl()) {
        onSelectionChanged(args);
    }
    ++e.handled;
}

const String ClientTreeRenderer::TypeName("Core/Tree");

ClientTreeRenderer::ClientTreeRenderer(const String& type) : FalagardTree(type) {}

// With no bar shown the suffix is empty and the plain area is used. A variant is returned
// untouched, while the plain area is cut: 200 wide with a 15 wide vertical bar gives 185. The bars
// must exist for the flags to be true.
Rectf ClientTreeRenderer::itemArea(bool horz, bool vert) const {
    const WidgetLookFeel& look = getLookNFeel();
    const String name("ItemRenderingArea");
    const String variant = name + (horz && vert ? "HVScroll" : horz ? "HScroll" : vert ? "VScroll" : "");
    if (variant != name && look.isNamedAreaDefined(variant))
        return look.getNamedArea(variant).getArea().getPixelRect(*d_window);
    Rectf area = look.getNamedArea(name).getArea().getPixelRect(*d_window);
    Tree* tree = static_cast<Tree*>(d_window);
    if (vert)
        area.d_max.d_x -= tree->getVertScrollbar()->getPixelSize().d_width;
    if (horz)
        area.d_max.d_y -= tree->getHorzScrollbar()->getPixelSize().d_height;
    return area;
}

void ClientTreeRenderer::render() {
    Tree* tree = static_cast<Tree*>(d_window);
    Rectf area;
    if (auto* client = dynamic_cast<ClientTree*>(tree)) {
        area = client->layOutItems([this](bool horz, bool vert) { return itemArea(horz, vert); }, true);
    } else {
        area = getTreeRenderArea();
        tree->doScrollbars();
    }
    // Stored before drawing, because populateGeometryBuffer reads the area back through
    // getTreeRenderArea to place and clip the rows.
    tree->setItemRenderArea(area);
    getLookNFeel().getStateImagery(tree->isEffectiveDisabled() ? "Disabled" : "Enabled").render(*tree);
    tree->doTreeRender();
}

}  // namespace CEGUI
