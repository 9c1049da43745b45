/*
 * Looks up the measured heap cost of a window by the name of its look in a fixed table and gives
 * it in bytes. The table is constant and nothing is kept between calls, so a changed figure is a
 * changed row and nothing else.
 */
#include "gui/looks/WindowBytes.h"

#include <cstring>

namespace gui {

namespace {

// One row of the table, which is a plain array in the order written, so a new look may be added at
// any place.
struct LookKiB {
    const char* look;
    size_t kib;
};

// Each stock look's window with the windows the look makes inside it, made and drawn at 256 x 256 in
// KiB, the heap's growth rounded up.
const LookKiB kLookKiB[] = {
    {"TaharezLook/AltProgressBar", 27},
    {"TaharezLook/Button", 27},
    {"TaharezLook/Checkbox", 22},
    {"TaharezLook/ComboDropList", 241},
    {"TaharezLook/ComboEditbox", 24},
    {"TaharezLook/Combobox", 463},
    {"TaharezLook/Editbox", 24},
    {"TaharezLook/FrameWindow", 227},
    {"TaharezLook/GroupBox", 33},
    {"TaharezLook/HorizontalScrollbar", 362},
    {"TaharezLook/HorizontalScrollbarThumb", 20},
    {"TaharezLook/ImageButton", 26},
    {"TaharezLook/ItemListbox", 267},
    {"TaharezLook/Label", 20},
    {"TaharezLook/LargeVerticalScrollbar", 379},
    {"TaharezLook/LargeVerticalScrollbarThumb", 20},
    {"TaharezLook/ListHeader", 18},
    {"TaharezLook/ListHeaderSegment", 19},
    {"TaharezLook/Listbox", 248},
    {"TaharezLook/ListboxItem", 21},
    {"TaharezLook/MenuItem", 22},
    {"TaharezLook/Menubar", 31},
    {"TaharezLook/MultiColumnList", 266},
    {"TaharezLook/MultiLineEditbox", 258},
    {"TaharezLook/PopupMenu", 21},
    {"TaharezLook/ProgressBar", 100},
    {"TaharezLook/RadioButton", 22},
    {"TaharezLook/ScrollablePane", 262},
    {"TaharezLook/Slider", 172},
    {"TaharezLook/SliderThumb", 19},
    {"TaharezLook/Spinner", 365},
    {"TaharezLook/StaticImage", 33},
    {"TaharezLook/StaticText", 258},
    {"TaharezLook/TabButton", 22},
    {"TaharezLook/TabButtonPane", 19},
    {"TaharezLook/TabContentPane", 19},
    {"TaharezLook/TabControl", 125},
    {"TaharezLook/Titlebar", 27},
    {"TaharezLook/Tooltip", 20},
    {"TaharezLook/Tree", 244},
    {"TaharezLook/VUMeter", 18},
    {"TaharezLook/VerticalScrollbar", 362},
    {"TaharezLook/VerticalScrollbarThumb", 20},
};

}  // namespace

// The figure covers the window's look-made children as well, so a caller that adds their cost
// again counts them twice.
size_t MeasuredLookBytes(const CEGUI::String& look) {
    if (look.empty())
        return 0;
    // Compares whole names with case counting, row after row. "TaharezLook/Button" finds 27, and
    // 27 << 10 gives 27648 bytes.
    for (const LookKiB& row : kLookKiB)
        if (std::strcmp(look.c_str(), row.look) == 0)
            return row.kib << 10;
    // No row holds 0, so a result of 0 can only mean that the look has no figure.
    return 0;
}

}  // namespace gui
