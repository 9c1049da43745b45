#include "gui/widgets/ListboxRenderer.h"

#include "gui/widgets/WidgetExtensions.h"

#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxItem.h>
#include <CEGUI/widgets/Scrollbar.h>

#include <algorithm>

namespace CEGUI {

const String ClientListboxRenderer::TypeName("Core/Listbox");

ClientListboxRenderer::ClientListboxRenderer(const String& type) : FalagardListbox(type) {}

float ListboxLayoutWidth(float widestItem, const Sizef& fixedItemIconSize) {
    const bool fixed = fixedItemIconSize.d_width != 0.0f || fixedItemIconSize.d_height != 0.0f;
    return fixed && widestItem <= fixedItemIconSize.d_width ? fixedItemIconSize.d_width : widestItem;
}

void ClientListboxRenderer::render() {
    Listbox* list = static_cast<Listbox*>(d_window);
    cacheListboxBaseImagery();
    const Rectf area(getListRenderArea());
    const float width =
        std::max(area.getWidth(), ListboxLayoutWidth(list->getWidestItemWidth(), GetListboxFixedItemIconSize(list)));
    Vector2f at(area.left() - list->getHorzScrollbar()->getScrollPosition(),
                area.top() - list->getVertScrollbar()->getScrollPosition());
    const float alpha = list->getEffectiveAlpha();
    for (size_t i = 0; i < list->getItemCount(); ++i) {
        ListboxItem* item = list->getListboxItemFromIndex(i);
        const Rectf rect(at, Sizef(width, item->getPixelSize().d_height));
        const Rectf clipper(rect.getIntersection(area));
        // Items wholly outside the area are not drawn.
        if (clipper.getWidth() != 0.0f)
            item->draw(list->getGeometryBuffer(), rect, alpha, &clipper);
        at.d_y += rect.getHeight();
    }
}

}  // namespace CEGUI
