#include "gui/widgets/ClientTree.h"

#include "gui/widgets/RichItemText.h"

#include <CEGUI/CoordConverter.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/TplWindowProperty.h>
#include <CEGUI/falagard/ImagerySection.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/widgets/Scrollbar.h>
#include <CEGUI/widgets/TreeItem.h>

#include <algorithm>
#include <cmath>

namespace CEGUI {

const String ClientTree::WidgetTypeName(Tree::WidgetTypeName);

ClientTree::ClientTree(const String& type, const String& name) : ClientWindowType<Tree>(type, name) {
    const String propertyOrigin("Tree");
    CEGUI_DEFINE_PROPERTY(ClientTree, float, "ReduceSpace",
                          "Property to get/set the 'subItem reduceSpace' setting of the tree.  Value is float.",
                          &ClientTree::setReduceSpace, &ClientTree::getReduceSpace, 8.0f);
}

void ClientTree::setReduceSpace(float space) {
    if (!std::isfinite(space) || space == d_reduceSpace)
        return;
    d_reduceSpace = space;
    invalidate();
}

float ClientTree::widestRow(TreeItem::LBItemList& items, int depth) {
    float widest = 0.0f;
    for (TreeItem* item : items) {
        const float indent = static_cast<float>(depth) * d_reduceSpace;
        widest = std::max(widest, item->getPixelSize().d_width + ButtonColumn + indent);
        if (item->getIsOpen())
            widest = std::max(widest, widestRow(item->getItemList(), depth + 1));
    }
    return widest;
}

void ClientTree::placeItems(TreeItem::LBItemList& items, const Rectf& area, float widest, Vector2f& position,
                            GeometryBuffer* geometry, float alpha) {
    for (TreeItem* item : items) {
        const float height = item->getPixelSize().d_height;
        const Rectf row(position, Sizef(std::max(area.getWidth(), widest), height));
        const Rectf clipper(row.getIntersection(area));
        const bool visible = clipper.getHeight() > 0.0f;
        if (geometry && visible) {
            Rectf text(row);
            text.d_min.d_x += ButtonColumn;
            item->draw(*geometry, text, alpha, &clipper);
        }
        position.d_y += height;
        if (item->getItemCount() == 0)
            continue;
        Rectf button(row.getPosition(), Sizef(ButtonSize, ButtonSize));
        item->setButtonLocation(button);
        const ImagerySection* imagery = item->getIsOpen() ? d_closeButtonImagery : d_openButtonImagery;
        if (geometry && visible && imagery)
            imagery->render(*this, button, nullptr, &clipper);
        if (item->getIsOpen()) {
            position.d_x += d_reduceSpace;
            placeItems(item->getItemList(), area, widest, position, geometry, alpha);
            position.d_x -= d_reduceSpace;
        }
    }
}

bool ClientTree::refreshItemTexts(float areaWidth) {
    return RefreshTreeItems(this, d_listItems, areaWidth, d_reduceSpace, ButtonColumn);
}

Rectf ClientTree::layOutItems(const ItemAreaOf& areaOf) {
    // The scroll bars come with the look.
    if (!d_horzScrollbar || !d_vertScrollbar)
        return getTreeRenderArea();
    bool horz = d_horzScrollbar->isVisible();
    bool vert = d_vertScrollbar->isVisible();
    float total = 0.0f;
    float widest = 0.0f;
    // Wrapping depends on the width the scroll bars leave, and they on the items' sizes: a few
    // rounds settle it.
    for (int round = 0; round < 4; ++round) {
        refreshItemTexts(areaOf(horz, vert).getWidth());
        total = getTotalItemsHeight();
        widest = widestRow(d_listItems, 0);
        bool v = d_forceVertScroll || total > areaOf(false, false).getHeight();
        const bool h = d_forceHorzScroll || widest > areaOf(false, v).getWidth();
        if (h && !v)
            v = d_forceVertScroll || total > areaOf(true, false).getHeight();
        if (h == horz && v == vert)
            break;
        horz = h;
        vert = v;
    }
    for (Scrollbar* bar : {d_horzScrollbar, d_vertScrollbar}) {
        const bool shown = bar == d_horzScrollbar ? horz : vert;
        if (bar->isVisible() != shown)
            bar->setVisible(shown);
        if (!shown)
            bar->setScrollPosition(0.0f);
    }
    const Rectf area = areaOf(horz, vert);
    const float itemHeight = d_listItems.empty() ? 10.0f : d_listItems.front()->getPixelSize().d_height;
    d_vertScrollbar->setDocumentSize(total);
    d_vertScrollbar->setPageSize(area.getHeight());
    d_vertScrollbar->setStepSize(std::max(1.0f, itemHeight));
    d_vertScrollbar->setScrollPosition(d_vertScrollbar->getScrollPosition());
    d_horzScrollbar->setDocumentSize(widest);
    d_horzScrollbar->setPageSize(area.getWidth());
    d_horzScrollbar->setStepSize(std::max(1.0f, area.getWidth() / 20.0f));
    d_horzScrollbar->setScrollPosition(d_horzScrollbar->getScrollPosition());
    return area;
}

void ClientTree::layOut() {
    const auto* renderer = dynamic_cast<const ClientTreeRenderer*>(getWindowRenderer());
    if (renderer && !getLookNFeel().empty()) {
        Rectf area = layOutItems([renderer](bool horz, bool vert) { return renderer->itemArea(horz, vert); });
        setItemRenderArea(area);
    } else {
        configureScrollbars();
    }
}

void ClientTree::populateGeometryBuffer() {
    cacheTreeBaseImagery();
    const Rectf area(getTreeRenderArea());
    // The client's renderer has laid the items out; this finds nothing to do then.
    if (refreshItemTexts(area.getWidth()))
        configureScrollbars();
    Vector2f position(area.left() - d_horzScrollbar->getScrollPosition(),
                      area.top() - d_vertScrollbar->getScrollPosition());
    placeItems(d_listItems, area, widestRow(d_listItems, 0), position, d_geometry, getEffectiveAlpha());
}

void ClientTree::onListContentsChanged(WindowEventArgs& e) {
    Tree::onListContentsChanged(e);
    layOut();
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
        const Rectf area(getTreeRenderArea());
        Vector2f position(area.left() - d_horzScrollbar->getScrollPosition(),
                          area.top() - d_vertScrollbar->getScrollPosition());
        placeItems(d_listItems, area, widestRow(d_listItems, 0), position, nullptr, 0.0f);
        const Rectf& button = item->getButtonLocation();
        if (item->getItemCount() > 0 && local.d_x >= button.left() && local.d_x <= button.right() &&
            local.d_y >= button.top() && local.d_y <= button.bottom()) {
            item->toggleIsOpen();
            if (item->getIsOpen()) {
                ensureItemIsVisible(item->getTreeItemFromIndex(item->getItemCount() - 1));
                ensureItemIsVisible(item);
                onBranchOpened(args);
            } else {
                onBranchClosed(args);
            }
            layOut();
        } else {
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
        area = client->layOutItems([this](bool horz, bool vert) { return itemArea(horz, vert); });
    } else {
        area = getTreeRenderArea();
        tree->doScrollbars();
    }
    tree->setItemRenderArea(area);
    getLookNFeel().getStateImagery(tree->isEffectiveDisabled() ? "Disabled" : "Enabled").render(*tree);
    tree->doTreeRender();
}

}  // namespace CEGUI
