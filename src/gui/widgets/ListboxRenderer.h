#pragma once
// The list box renderer ("Core/Listbox", in place of the core module's): CEGUI's Falagard list box,
// except that a list box with a FixedItemIconSize other than 0 by 0 lays its items out that wide
// when no item is wider: each item then gets the larger of the list's item area and that width,
// where CEGUI gives it the larger of the area and the widest item.
#include <CEGUI/WindowRendererSets/Core/Listbox.h>

namespace CEGUI {

class ClientListboxRenderer : public FalagardListbox {
public:
    static const String TypeName;
    explicit ClientListboxRenderer(const String& type);
    void render() override;
};

// The width the items are laid out with before the item area's width is taken into account.
float ListboxLayoutWidth(float widestItem, const Sizef& fixedItemIconSize);

}  // namespace CEGUI
