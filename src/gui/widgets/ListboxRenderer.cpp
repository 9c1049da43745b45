/*
 * Draws a list box's base imagery, then its items in one column at a shared width, starting from
 * the scroll offsets and clipped to the item area. Widths and heights come from the rows the list
 * keeps if it is a KeptListboxRows, otherwise from measuring the items.
 */
#include "gui/widgets/ListboxRenderer.h"

#include "gui/widgets/ClientListbox.h"
#include "gui/widgets/WidgetAdditions.h"

#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxItem.h>
#include <CEGUI/widgets/Scrollbar.h>

#include <algorithm>
#include <vector>

namespace CEGUI {

const String ClientListboxRenderer::TypeName("Core/Listbox");

ClientListboxRenderer::ClientListboxRenderer(const String& type) : FalagardListbox(type) {}

// A size with either side non-zero counts as fixed, but only its width matters: with 120 by 0, a
// widest item of 80 gives 120 and one of 150 gives 150.
float ListboxLayoutWidth(float widestItem, const Sizef& fixedItemIconSize) {
    const bool fixed = fixedItemIconSize.d_width != 0.0f || fixedItemIconSize.d_height != 0.0f;
    return fixed && widestItem <= fixedItemIconSize.d_width ? fixedItemIconSize.d_width : widestItem;
}

void ClientListboxRenderer::render() {
    Listbox* list = static_cast<Listbox*>(d_window);
    cacheListboxBaseImagery();
    // The client's list box and drop list keep their items' sizes (brought up to date before they
    // are drawn).
    const auto* client = dynamic_cast<const KeptListboxRows*>(list);
    const std::vector<KeptListboxRows::Row>* rows = client ? &client->rows() : nullptr;
    const Rectf area(getListRenderArea());
    const float widest = client ? client->widestWidth() : list->getWidestItemWidth();
    const float width = std::max(area.getWidth(), ListboxLayoutWidth(widest, GetListboxFixedItemIconSize(list)));
    // Scrolling 30 pixels down starts the first item 30 pixels above the area.
    Vector2f at(area.left() - list->getHorzScrollbar()->getScrollPosition(),
                area.top() - list->getVertScrollbar()->getScrollPosition());
    const float alpha = list->getEffectiveAlpha();
    for (size_t i = 0; i < list->getItemCount() && at.d_y < area.bottom(); ++i) {
        ListboxItem* item = list->getListboxItemFromIndex(i);
        // A kept height is used only while the row at this index still names the same item;
        // otherwise the item is measured.
        const bool kept = rows && i < rows->size() && (*rows)[i].item == item;
        const Rectf rect(at, Sizef(width, kept ? (*rows)[i].size.d_height : item->getPixelSize().d_height));
        const Rectf clipper(rect.getIntersection(area));
        // Items wholly outside the area are not drawn (nor those below it looked at).
        if (clipper.getWidth() != 0.0f)
            item->draw(list->getGeometryBuffer(), rect, alpha, &clipper);
        // Undrawn items above the area must advance the position too, or those below would shift
        // up.
        at.d_y += rect.getHeight();
    }
}

}  // namespace CEGUI
