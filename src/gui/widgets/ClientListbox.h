#pragma once
// The list box ("CEGUI/Listbox", in place of the library's factory) and the combo box's drop list
// ("ComboDropList", likewise): CEGUI's, except that they measure each item once and keep its size
// until the item's parsed text changes (its text, font or colours, or the wrap width and switches it
// is parsed with, RichItemText.h). CEGUI measures every item glyph by glyph whenever the list's
// contents change; these lists take in an added item and set up their scroll bars from the kept
// totals, as CEGUI would from its own measuring. The client's list box renderer draws from the kept
// sizes. A list whose items wrap (ItemWordWrap) wraps them again when the scroll bars it shows
// change the width of its item area. Main thread only.
#include "gui/widgets/RichItemText.h"
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/widgets/ComboDropList.h>
#include <CEGUI/widgets/Listbox.h>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace CEGUI {

// The kept sizes of a list's items, in the order of the items, and their totals as CEGUI sums them.
class KeptListboxRows {
public:
    struct Row {
        ListboxItem* item = nullptr;
        Sizef size;
        ItemParseStamp stamp;
    };
    const std::vector<Row>& rows() const { return d_rows; }
    float totalHeight() const { return d_totalHeight; }
    float widestWidth() const { return d_widest; }

protected:
    KeptListboxRows() = default;
    ~KeptListboxRows() = default;

    std::vector<Row> d_rows;
    float d_totalHeight = 0.0f;
    float d_widest = 0.0f;
    // The items may have been sorted since they were followed (no event tells).
    bool d_maybeReordered = false;
};

// The list box behaviour on a list class of CEGUI's (Listbox or ComboDropList).
template <typename Base>
class ClientListboxOf : public ClientWindowType<Base>, public KeptListboxRows, public ItemKeepingList {
public:
    ClientListboxOf(const String& type, const String& name);

    // Brings the items' parsed texts and kept sizes up to date (an item changed since it was
    // measured is parsed and measured again) and sets the scroll bars up when one changed. True
    // when one changed.
    bool refreshItems() override;
    void noteItemChange(const ListboxItem* item) override;
    void updatedItemData() override;

protected:
    void onListContentsChanged(WindowEventArgs& e) override;
    void onSortModeChanged(WindowEventArgs& e) override;
    void onSized(ElementEventArgs& e) override;

private:
    uint32_t wrapWidth() const;
    Row measure(ListboxItem* item, uint32_t wrap, bool force) const;
    // Follows the list's items: added ones are parsed and measured, kept ones keep their sizes.
    // Those that left are added to `gone` when given.
    void followItems(std::vector<const ListboxItem*>* gone = nullptr);
    void sumRows();
    // Parses anew and measures the items whose parse changed (all with `force`); true when one did.
    bool remeasure(bool force);
    // CEGUI's scroll bar set-up, given the kept totals; settles the wrap width the bars leave.
    void layOut();
    // Measures again the noted items whose parse changed and brings the totals up to date; false
    // (nothing done) when the kept rows may not follow the list's order or the notes were too many.
    bool remeasureNoted();
    void forgetNotes();

    // Where each kept item's row is (while d_indexed), made when the notes are first looked up.
    std::unordered_map<const ListboxItem*, size_t> d_index;
    bool d_indexed = false;
    std::vector<const ListboxItem*> d_noted;
    bool d_notesOverflowed = false;
};

class ClientListbox : public ClientListboxOf<Listbox> {
public:
    static const String WidgetTypeName;
    ClientListbox(const String& type, const String& name);
};

// A combo box's drop list: as the list box, and it forgets the item last accepted when that item
// leaves the list, as CEGUI's drop list does.
class ClientComboDropList : public ClientListboxOf<ComboDropList> {
public:
    static const String WidgetTypeName;
    ClientComboDropList(const String& type, const String& name);
};

}  // namespace CEGUI
