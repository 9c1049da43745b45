#pragma once
// The tree ("CEGUI/Tree", in place of the library's factory) and its renderer ("Core/Tree", in place
// of the core module's): CEGUI's tree, except that each open nested level is drawn `ReduceSpace`
// pixels (float, "8") right of its parent level, where CEGUI puts it a fixed 20 pixels on. Items are
// drawn as CEGUI draws them: the open/close button in the first 10 x 10 pixels of the row, the text
// 20 pixels on, the row as wide as the item area or the widest item. A press finds the open/close
// buttons where they are drawn. Items read their text as rich text wrapped at the width their row
// leaves (RichItemText.h). The scroll bars follow the items as drawn (their heights after wrapping,
// the levels' indentation); with a look whose item area has no variants for shown scroll bars, the
// items keep clear of the scroll bars.
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/WindowRendererSets/Core/Tree.h>
#include <CEGUI/widgets/Tree.h>
#include <CEGUI/widgets/TreeItem.h>

#include <functional>

namespace CEGUI {

class ClientTree : public ClientWindowType<Tree> {
public:
    static const String WidgetTypeName;
    // The open/close button column before an item's text, and the button's side.
    static constexpr float ButtonColumn = 20.0f;
    static constexpr float ButtonSize = 10.0f;

    ClientTree(const String& type, const String& name);

    void setReduceSpace(float space);
    float getReduceSpace() const { return d_reduceSpace; }

    // The item area with the scroll bars shown (`horz`, `vert`) or not.
    using ItemAreaOf = std::function<Rectf(bool horz, bool vert)>;
    // Wraps the items' texts for the item area, shows the scroll bars the items need and sets them
    // up; the area the items are drawn in.
    Rectf layOutItems(const ItemAreaOf& areaOf);

protected:
    void populateGeometryBuffer() override;
    void onMouseButtonDown(MouseEventArgs& e) override;
    void onListContentsChanged(WindowEventArgs& e) override;
    void onSized(ElementEventArgs& e) override;

private:
    // Walks the open items as they are drawn: each item's row, its text rectangle and its button
    // (set as the item's button location); draws them when `geometry` is given.
    void placeItems(TreeItem::LBItemList& items, const Rectf& area, float widest, Vector2f& position,
                    GeometryBuffer* geometry, float alpha);
    float widestRow(TreeItem::LBItemList& items, int depth);
    bool refreshItemTexts(float areaWidth);
    // Lays the items out through the client's renderer (CEGUI's scroll bar set-up without it).
    void layOut();

    float d_reduceSpace = 8.0f;
};

class ClientTreeRenderer : public FalagardTree {
public:
    static const String TypeName;
    explicit ClientTreeRenderer(const String& type);
    // The look's item area for the scroll bars shown: its variant for them when it has one, else its
    // plain item area less the scroll bars.
    Rectf itemArea(bool horz, bool vert) const;

protected:
    void render() override;
};

}  // namespace CEGUI
