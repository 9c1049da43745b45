#pragma once
// The tree ("CEGUI/Tree", in place of the library's factory) and its renderer ("Core/Tree", in place
// of the core module's): CEGUI's tree, except that each open nested level is drawn `ReduceSpace`
// pixels (float, "8") right of its parent level, where CEGUI puts it a fixed 20 pixels on. Items are
// drawn as CEGUI draws them: the open/close button in the first 10 x 10 pixels of the row, the text
// 20 pixels on, the row as wide as the item area or the widest item. A press finds the open/close
// buttons where they are drawn. Items read their text as rich text wrapped at the width their row
// leaves (RichItemText.h). The scroll bars follow the items as drawn (their heights after wrapping,
// the levels' indentation); with a look whose item area has no variants for shown scroll bars, the
// items keep clear of the scroll bars. The tree keeps its shown items in drawing order with their
// sizes, each measured once and again only when its parsed text changes: an item added at the end
// (or below the last shown item's branch) is taken in alone, and a redraw lays the items out only
// when they changed (items opened, closed, added or parsed anew since).
#include "gui/widgets/RichItemText.h"
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/WindowRendererSets/Core/Tree.h>
#include <CEGUI/widgets/Tree.h>
#include <CEGUI/widgets/TreeItem.h>

#include <functional>
#include <vector>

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
    // up; the area the items are drawn in. With `verify`, first looks whether the shown items
    // changed (a script may open or close a branch, or set an item's text, without telling).
    Rectf layOutItems(const ItemAreaOf& areaOf, bool verify);

protected:
    void populateGeometryBuffer() override;
    void onMouseButtonDown(MouseEventArgs& e) override;
    void onListContentsChanged(WindowEventArgs& e) override;
    void onSized(ElementEventArgs& e) override;

private:
    // A shown item (its branch and those above it open), in drawing order.
    struct Row {
        TreeItem* item = nullptr;
        int depth = 0;
        Sizef size;
        ItemParseStamp stamp;
        bool open = false;
        size_t children = 0;
    };
    // Walks the shown items as they are drawn: each item's row, its text rectangle and its button
    // (set as the item's button location); draws them when `geometry` is given.
    void placeItems(const Rectf& area, Vector2f position, GeometryBuffer* geometry, float alpha);
    Row makeRow(TreeItem* item, int depth, bool force) const;
    // Appends the rows of an added `item` and of its shown items.
    void appendRows(TreeItem* item, int depth);
    // Follows the shown items anew: kept rows whose parse is current keep their sizes (all are parsed
    // anew with `force`).
    void rebuildRows(bool force);
    // Takes in what one change of the contents did; false when it was not an addition at the end.
    bool followAddition();
    // Whether the rows are still the shown items as they are (opened, closed, parsed).
    bool rowsCurrent() const;
    void sumRows(size_t from);
    float rowWidth(const Row& row) const;
    // Lays the items out through the client's renderer (CEGUI's scroll bar set-up without it).
    void layOut();
    // The scroll bars come with the look: a tree made without one (the bare "CEGUI/Tree") has none, and
    // draws and takes presses unscrolled.
    bool hasScrollbars() const;
    Vector2f scrollOffset() const;

    float d_reduceSpace = 8.0f;
    std::vector<Row> d_rows;
    float d_totalHeight = 0.0f;
    float d_widest = 0.0f;
    float d_rowsWidth = -1.0f;  // the item area's width the rows were parsed for
    // The rows of the last branch shown at the end: row index of each item from the last top-level
    // item down through the last shown child of each open one.
    std::vector<size_t> d_lastBranch;
    size_t d_topCount = 0;
    bool d_dirty = true;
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
