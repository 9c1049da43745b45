#pragma once
// The grid layout container ("GridLayoutContainer", in place of the library's factory): CEGUI's, with the
// client's part of a change of size linear in the cells and the cells bounded. The library fills a grid
// with a placeholder window a cell, and each window it adds has every child already there told that the
// drawing order changed: a grid's size cost the square of its cells in those tellings alone (1000 x 10
// cells took a minute, and a size of millions of cells never ended). Here the children are told once,
// after the whole change; and a grid holds at most as many cells as one call may make windows
// (kMaxGridCells), a size past it refused before anything changes. What stays is the library's own check
// of each added window's name against every child's, which any window with that many children pays.
// Main thread only.
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/widgets/GridLayoutContainer.h>

#include <cstddef>
#include <string>

namespace CEGUI {

class ClientGridLayoutContainer : public ClientWindowType<GridLayoutContainer> {
public:
    // The cells a grid may hold: each is a window, and one call makes no more (gui::kMaxWindowsPerCreation).
    static constexpr size_t kMaxGridCells = 10000;

    ClientGridLayoutContainer(const String& type, const String& name);
    // Made in place of the library's grids.
    static void Register();

    // Why a grid of `columns` x `rows` cells is refused ("" when it is not): a count that is no number of
    // cells from 0 on, more cells than kMaxGridCells, or a side longer than that.
    static std::string RefusedGridSize(double columns, double rows);
    // The library's change of size, the grid's children told of the new drawing order once it is done.
    void setGridDimensionsTellingOnce(size_t columns, size_t rows);

protected:
    // A window added with auto positioning goes into the next cell, which the library reads without looking
    // at the cells' count (an index skipped or set past them, or more windows than cells, read past its
    // children or asserted): a next cell past the cells is refused before anything changes.
    void addChild_impl(Element* element) override;
};

}  // namespace CEGUI
