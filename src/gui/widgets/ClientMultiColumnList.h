#pragma once
// The multi-column list ("MultiColumnList", in place of the library's factory) and its renderer
// ("Core/MultiColumnList", in place of the core module's): CEGUI's, except that the list measures
// each item once and keeps its size, and each row's height, until the item's parsed text changes
// (RichItemText.h). CEGUI measures every item of every row glyph by glyph whenever a row is added,
// set or removed, and again for every row its renderer walks; this list takes in the rows and
// cells a change touched, sets its scroll bars up from the kept total, and its renderer draws the
// rows in view from the kept heights. A list drawn again only because items changed (a scoreboard's
// cells set every frame) draws anew only the cells whose item or place changed: the geometry of the
// others is kept from the last drawing and appended as it was. Main thread only.
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/widgets/RichItemText.h"
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/WindowRendererSets/Core/MultiColumnList.h>
#include <CEGUI/widgets/MultiColumnList.h>

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace CEGUI {

class ClientMultiColumnList : public ClientWindowType<MultiColumnList>, public ItemKeepingList {
public:
    static const String WidgetTypeName;

    ClientMultiColumnList(const String& type, const String& name);

    // Brings the items' parsed texts and kept sizes up to date (an item changed since it was
    // measured is parsed and measured again) and sets the scroll bars up when one changed. True
    // when one changed.
    bool refreshItems() override;
    void noteItemChange(const ListboxItem* item) override;
    void updatedItemData() override;

    // The height of row `row` as CEGUI measures it: the kept one while the kept rows follow the
    // list's, else measured.
    float rowHeight(uint row) const;
    float totalHeight() const { return d_totalHeight; }
    // The item at a point as CEGUI's own search for it finds it (the point taken as that search
    // takes it), with the kept row heights in place of measuring every row above it.
    ListboxItem* itemAt(const Vector2f& pt) const;
    // The row of the item itemAt finds, or -1 when it finds none.
    int rowAt(const Vector2f& pt) const;

    // The renderer's drawing of the cells: begun once a drawing, each cell in view drawn (or its kept
    // geometry appended) into `buffer`, ended once (the cells not drawn are forgotten).
    void beginDrawingCells();
    void drawCell(ListboxItem& item, GeometryBuffer& buffer, const Rectf& rect, float alpha, const Rectf& clipper);
    void endDrawingCells();

protected:
    void onInvalidated(WindowEventArgs& e) override;
    void onListContentsChanged(WindowEventArgs& e) override;
    void onSized(ElementEventArgs& e) override;
    void onSortColumnChanged(WindowEventArgs& e) override;
    void onSortDirectionChanged(WindowEventArgs& e) override;

private:
    // A row as it was last followed: its identity (the row's own item storage, which moves with the
    // row when CEGUI inserts, removes or sorts rows), its items with their stamps and heights, and
    // the highest of them.
    struct KeptRow {
        const void* id = nullptr;
        std::vector<ListboxItem*> items;
        std::vector<ItemParseStamp> stamps;
        std::vector<float> heights;
        float height = 0.0f;
    };

    // The cell at a point as CEGUI's search finds it (the cell may be empty); false for none.
    bool cellAt(const Vector2f& pt, uint& row, uint& column) const;
    static const void* RowId(const ListRow& row) { return row.d_items.data(); }
    bool sameRow(size_t index) const;
    float measureCell(ListboxItem* item, ItemParseStamp* stamp, bool force) const;
    KeptRow measureRow(const ListRow& row) const;
    // Brings kept row `kept` up to the grid's row `row` of the same identity: the cells whose item
    // changed are measured, the items that left forgotten. True when its height changed.
    bool updateRow(KeptRow& kept, const ListRow& row);
    void forgetRow(const KeptRow& kept);
    // Follows the list's rows after a change: the rows and cells it touched are measured, the
    // others keep their sizes.
    void followRows();
    void followAll();
    // Parses anew and measures the items whose parse changed (all with `force`), following the
    // rows first where they changed; true when one did.
    bool remeasure(bool force);
    void sumRows();
    // CEGUI's scroll bar set-up, given the kept total.
    void layOut();
    // Measures again the noted items whose parse changed and brings the total up to date; false
    // (nothing done) when the kept rows may not follow the list's order or the notes were too many.
    bool remeasureNoted();
    void forgetNotes();
    void indexRow(size_t index);

    std::vector<KeptRow> d_kept;
    float d_totalHeight = 0.0f;
    // The row the last change touched: the next one usually touches it or the next.
    size_t d_hint = 0;
    // The rows may have been sorted since they were followed (no content event tells).
    bool d_maybeReordered = false;
    // Where each kept item is, row and column (while d_indexed), made when the notes are first
    // looked up.
    std::unordered_map<const ListboxItem*, std::pair<size_t, size_t>> d_index;
    bool d_indexed = false;
    std::vector<const ListboxItem*> d_noted;
    bool d_notesOverflowed = false;

    // A cell as it was last drawn: what its drawing depends on beside the list's own state, and the
    // geometry it gave.
    struct DrawnCell {
        // The geometry is the cell's as the rest says: the item was not measured since (its text, font
        // and colours, which CEGUI parses, are measured anew, before any drawing, whenever they change).
        bool valid = false;
        bool selected = false;
        bool disabled = false;
        const Image* brush = nullptr;
        ColourRect selectionColours;
        Rectf rect, clipper;
        float alpha = 0.0f;
        unsigned drawing = 0;
        KeptGeometry geometry;
    };
    // Redraws the list for its items' changes, which the kept cells follow (forgetCell).
    void invalidateForItems();
    void forgetCell(const ListboxItem* item) const { d_drawn.erase(item); }
    // Its kept geometry is not used again (its allocations are, for the cell's next drawing).
    void redrawCell(const ListboxItem* item) const {
        const auto it = d_drawn.find(item);
        if (it != d_drawn.end())
            it->second.valid = false;
    }
    mutable std::unordered_map<const ListboxItem*, DrawnCell> d_drawn;
    // Anything else asked for the list to be drawn again (its size, scrolling, look, alpha, a ticking
    // text...): the next drawing draws every cell anew.
    bool d_redrawAll = true;
    bool d_invalidatingForItems = false;
    unsigned d_drawing = 0;
};

class ClientMultiColumnListRenderer : public FalagardMultiColumnList {
public:
    static const String TypeName;
    explicit ClientMultiColumnListRenderer(const String& type);
    // Draws the rows in view only, with the client's list's kept row heights.
    void render() override;
};

}  // namespace CEGUI
